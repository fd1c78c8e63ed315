// The application's answerer of the volume search (AskVolume): the mount
// window, the root alias and the "Can't find the disk" dialog. The
// application puts one in its hook table at start-up (AppHooks::volumeAskUI,
// beside ShellAppHooks()). Header only: it joins the shell to
// the scanning engine, so only a program that links both includes it.
// Main thread only.
#pragma once

#include "VolumeAskDialog.h"
#include "VolumeInfo.h"

class VolumeAskShellUI : public VolumeAskUI {
 public:
  // The remote-mount window; true when the volume was mounted, *cancelled
  // when the user gave up.
  using MountWindowProc = Boolean (*)(VolumeRecord* record, Boolean* cancelled);

  // Without a mount window an automatic mount fails and is not cancelled.
  explicit VolumeAskShellUI(MountWindowProc mountWindow = nullptr) : mountWindow_(mountWindow) {}

  // The Alias Manager is always there on this platform.
  Boolean AliasManagerPresent() override { return true; }

  Boolean RunRemoteMountWindow(VolumeRecord* record, Boolean* cancelled) override {
    *cancelled = false;
    return mountWindow_ != nullptr && mountWindow_(record, cancelled);
  }

  OSErr ResolveRootAlias(VolumeRecord* record) override { return ResolveVolumeRootAlias(record, nullptr); }

  SInt16 RunCantFindDiskDialog(const HFSUniStr255* volumeName, Boolean isServer,
                               SInt16 (*filter)(void* context), void* context) override {
    static_assert(SInt16(kVolumeDialogCancel) == SInt16(kCantFindDiskCancelItem) &&
                  SInt16(kVolumeDialogFound) == SInt16(kCantFindDiskFoundItem) &&
                  SInt16(kVolumeDialogDeadline) == SInt16(kCantFindDiskDeadlineItem));
    return ::RunCantFindDiskDialog(volumeName, isServer, filter, context);
  }

 private:
  MountWindowProc mountWindow_;  // the remote-mount window, or null
};
