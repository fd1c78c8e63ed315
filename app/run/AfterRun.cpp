/*
 * Opens the item chosen for after a run, launches a helper application, and keeps track of one
 * notification request. An alias is resolved to a file specification, checked by IsSyncDocument if
 * starting is wanted, and handed to one of two installed hooks. The hooks start out null, so until
 * InstallAfterRunFileHooks is called a resolved item is dropped silently. The notification
 * functions share one record and its posted flag.
 */
#include "AfterRun.h"

#include <cstring>
#include <string>

#include "Aliases.h"
#include "DebugLog.h"
#include "Files.h"
#include "FilesClassic.h"
#include "HFSUniUtils.h"
#include "LaunchServicesOpen.h"
#include "LogRH.h"
#include "PrivsetUtils.h"
#include "Resources.h"
#include "Scrap.h"

namespace {

AfterRunFileHooks gFileHooks{};

// The notification request: its record, whether it is posted, and the gate
// that lets it reach the Notification Manager (never opened).
NMRec gNMRequest{};
Boolean gNMPosted = false;
Boolean gNMGate = false;
Handle gNMIcon = nullptr;

}  // namespace

void InstallAfterRunFileHooks(const AfterRunFileHooks& hooks) { gFileHooks = hooks; }

Boolean IsSyncDocument(const FSSpec& item) {
  FSRef ref;
  if (FSpMakeFSRef(&item, &ref) != noErr) return false;
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, &name, nullptr,
                       nullptr) != noErr)
    return false;
  if ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) {
    static const char kSuffix[] = ".talvane";
    HFSUniStr255 suffix{};
    // The terminating zero is not part of the suffix: sizeof gives 9, the length is 8.
    suffix.length = sizeof kSuffix - 1;
    for (UInt16 i = 0; i < suffix.length; ++i) suffix.unicode[i] = static_cast<UniChar>(kSuffix[i]);
    return UniStrEndsWith(&name, &suffix);
  }
  FileInfo finder;
  // The catalog returns the Finder information as raw bytes, so it is copied into a FileInfo
  // before its type is read.
  std::memcpy(&finder, info.finderInfo, sizeof finder);
  return finder.fileType == FourCC("Tlvd");
}

void OpenFileByAlias(Handle alias, const HFSUniStr255* name, Boolean startIfDocument) {
  if (alias == nullptr) return;
  FSSpec target{};
  Boolean changed = false;
  if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed) != noErr) {
    LogMessageByNumber(16, 0, 0, name, nullptr, nullptr);
    return;
  }
  FSRef ref;
  FSCatalogInfo info{};
  if (FSpMakeFSRef(&target, &ref) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr)
    return;
  // A document to start never falls through to the Finder, even when no openAndStart hook is
  // installed.
  if (startIfDocument && IsSyncDocument(target)) {
    if (gFileHooks.openAndStart != nullptr) gFileHooks.openAndStart(&target);
    return;
  }
  if (gFileHooks.finderOpen != nullptr) (void)gFileHooks.finderOpen(&target);
}

void OpenDusmar() {
  const std::string path = GetSharedSupportToolPath("Dusmar");
  if (path.empty()) return;
  FSRef app;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &app, nullptr) != noErr) return;
  LSLaunchFSRefSpec spec{&app, 0, nullptr, nullptr, 0x110B00, nullptr};
  if (const OSStatus s = LSOpenFromRefSpec(&spec, nullptr); s != noErr) {
    LogMessage(kLogClassError,
               "OpenAFile:LaunchDusmar: ERROR ^1 from 'LSOpenFromRefSpec', so we can't open the "
               "'Dusmar' app.",
               s);
    return;
  }
  LogMessage(kLogClassProgress, "OpenAFile:LaunchDusmar: Launch of 'Dusmar' application was successful.");
}

void PostNMRequest() {
  if (gNMPosted) return;
  if (gNMGate) {
    gNMRequest = NMRec{};
    gNMRequest.nmMark = 1;
    if (gNMIcon == nullptr) gNMIcon = GetResource(FourCC("SICN"), 130);
    gNMRequest.nmIcon = gNMIcon;
    (void)NMInstall(&gNMRequest);
  }
  gNMPosted = true;
}

void RemoveNMRequest() {
  // Both flags are checked because a request posted with the gate closed was only marked and never
  // installed.
  if (gNMPosted && gNMGate) (void)NMRemove(&gNMRequest);
  gNMPosted = false;
}

// Unlike RemoveNMRequest, this does not call NMRemove, so it must not be used on a record that is
// still installed.
void ResetNMRequest() {
  gNMPosted = false;
  gNMRequest = NMRec{};
}

Boolean NMRequestPosted() { return gNMPosted; }
