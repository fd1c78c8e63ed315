// The engine's questions to the user as dialogs: aliases that can't be
// resolved or lead back into the scanned folder, folders reached twice, and
// entries of the document's lists that can't be found; asked for a scan
// here or, through the shared block, for a scan in the root helper. Each
// honours the unattended-run preferences: it may be left out with a preset
// answer or answer itself after the set minutes. Main thread only.
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"
#include "ScanCallbacks.h"

// Dialog IDs and items.
enum : SInt16 {
  kAliasResolveErrorDLOG = 133,
  kAliasNotFoundDLOG = 156,
  kFolderAlreadyScannedDLOG = 178,
  kAliasWithinTopFolderDLOG = 179,
  kCantFindCopyEntryDLOG = 167,
  kCantFindDontCopyEntryDLOG = 168,
};
enum : SInt16 {
  kAliasStopItem = 1,
  kAliasPathItem = 6,
  kAliasGoOnItem = 8,
  kAliasDontAskItem = 9,
  kCantFindChooseItem = 1,
  kCantFindStopItem = 2,
  kCantFindDropItem = 3,
  kCantFindMessageItem = 4,
  kCantFindText6Item = 6,
  kCantFindPathItem = 8,
  kCantFindText9Item = 9,
};

// An alias dialog with the item's path text: the item hit, 1 (stop) or 8
// (go on). `checkBox` (may be NULL) is the don't-ask-again box, in and out.
[[nodiscard]] SInt16 ShowAliasErrorDialog(SInt16 dialogID, Handle path, SInt16 error, Boolean* checkBox);
// 2 stop, 3 go on.
[[nodiscard]] SInt16 AliasResolveErrorDialog(Handle path, SInt16 error);
// 2 stop, 3 go on, 4 go on and don't ask again during this scan.
[[nodiscard]] SInt16 AliasWithinTopFolderDialog(Handle path);
// 2 stop, 3 go on.
[[nodiscard]] SInt16 FolderAlreadyScannedDialog(Handle path);
// The can't-find dialog `dialogID` (167 an entry of a copy list, 168 of a
// don't-copy list) about `path`; with `entry` the user may choose the item
// again (the entry then holds it). The item hit: 1 chosen again, 2 stop,
// 3 drop the entry.
[[nodiscard]] SInt16 CantFindFolderDialog(SInt16 dialogID, Handle path, FolderSpec* entry, Boolean specificItems);
// The root helper's can't-find question: the dialog without an entry; 1.
[[nodiscard]] SInt16 AskCantFindFolderRemote(Boolean inCopyList, Boolean specificItems, Handle path);
// A question of the root helper by its kind (1..7): the answer it expects.
[[nodiscard]] UInt16 AnswerRootHelperQuestion(UInt32 kind, Handle path, SInt32 error);

// The engine's questions of a scan in this process, answered with these
// dialogs; the scan window's cancel flag stops the scan.
class DialogScanCallbacks : public ScanCallbacks {
 public:
  Boolean IsScanCancelled() override;
  void CountScannedFolder() override {}
  void CountScannedFile() override {}
  void CountMatchedFolder() override {}
  SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) override;
  SInt16 AskAliasWithinTopFolder(const FSRef* alias) override;
  Boolean AskFolderAlreadyScanned(const FSRef* folder) override;
  SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) override;
};

// Installs these dialogs as the answerer of the root helper's questions and
// of this process's scans, and the shell's alerts as the front ends' dialogs.
void InstallRootLinkUI();
