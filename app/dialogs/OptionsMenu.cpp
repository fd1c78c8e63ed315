/*
 * Tells which option groups a document uses and carries out the items of the Options menu. The
 * first walks a table that pairs each group's mask with a test on the document; the second goes
 * through a switch on the item number, within a stretch where the application's busy bit is set.
 * Both work directly on the DocWinInfo fields. The installed services are looked up at each
 * command, so they must be set before the first item is chosen.
 */
#include "OptionsMenu.h"

#include "ArchiveOptions.h"
#include "AttributeOptions.h"
#include "DocDefaults.h"
#include "FileFilter2.h"
#include "FolderFilter.h"
#include "OptionDialogs.h"
#include "OptionSettings.h"
#include "ScanOptions.h"
#include "Utility.h"
#include "VerifyOptions.h"

namespace {

// Null throughout until SetOptionsMenuServices copies a struct over it.
OptionsMenuServices gOptionsServices;

constexpr UInt32 kBusyOptionsMenu = 0x10;

// DLOGs of the one-check-box items.
enum : SInt16 {
  kAccessCheckDLOG = 209,
  kScanToggle19DLOG = 208,
  kCopyPermsToggleDLOG = 191,
  kRunAsRootDLOG = 192,
};

bool AnyCompareOption(const DocWinInfo* d) {
  return d->compareByte2 || d->compareByte8 || d->compareByte6 || d->compareByte3 || d->compareByte4 ||
         d->compareByte7 || d->compareByte5;
}

// Of entry 0 only bits 0, 1, 3 and 4 count (0x1B = 1 + 2 + 8 + 16), so a value of 0x04 alone
// leaves the group unused.
bool PermissionsInUse(const DocWinInfo* d) {
  // Flags 0x1B of the settings, or either mode rule other than copy.
  return (d->permissionOptions[0] & 0x1B) != 0 || d->permissionOptions[1] != 1 || d->permissionOptions[4] != 1;
}

bool StartOptionsInUse(const DocWinInfo* d) {
  // A file to open before the start counts only once its alias exists; the switch alone is not
  // enough.
  return d->startWhenOpened || d->startOptionListed2 || d->startOptionListed1 ||
         (d->openFileBeforeStart && d->beforeStartAlias != nullptr) || d->startOptionFlags != 0;
}

struct Group {
  UInt32 mask;
  bool (*inUse)(const DocWinInfo*);
};

// Some tests are reversed: conflicts count as used while dontCheckConflicts is 0, and extended
// attributes when the mode is anything but 1. A document of the verify kind counts under verify
// and never under archive, even with archiveByte3 set.
const Group kGroups[] = {
    {kGroupWakeOnLAN, [](const DocWinInfo* d) { return (d->wakeupA.flags & 1) != 0 || (d->wakeupB.flags & 1) != 0; }},
    {kGroupAutoConnect,
     [](const DocWinInfo* d) { return d->autoConnectA || d->autoConnectB || d->mountVolumeA || d->mountVolumeB; }},
    {kGroupStartOptions, StartOptionsInUse},
    {kGroupCompletion,
     [](const DocWinInfo* d) {
       return d->afterRunEnabled || (d->completionFlags & 0x3) != 0 || d->openFileAfterRun || d->completionByte7;
     }},
    {kGroupConflicts, [](const DocWinInfo* d) { return d->dontCheckConflicts == 0; }},
    {kGroupFileFilterCopy, [](const DocWinInfo* d) { return d->fileFilterCopy.AnyChecked != 0; }},
    {kGroupFileFilterDontCopy, [](const DocWinInfo* d) { return d->fileFilterDontCopy.AnyChecked != 0; }},
    {kGroupFolderFilterCopy, [](const DocWinInfo* d) { return d->folderFilterCopyOnly.AnyChecked != 0; }},
    {kGroupFolderFilterDontCopy, [](const DocWinInfo* d) { return d->folderFilterDontCopy.AnyChecked != 0; }},
    {kGroupFastScan, FastScanInUse},
    {kGroupCompare, AnyCompareOption},
    {kGroupRunAsRoot, [](const DocWinInfo* d) { return d->runAsRoot != 0; }},
    {kGroupAccessCheck, [](const DocWinInfo* d) { return d->scanOption8 != 0; }},
    {kGroupCopyPermsToggle, [](const DocWinInfo* d) { return d->scanOption4 != 0; }},
    {kGroupPCCompat, [](const DocWinInfo* d) { return d->pcCompat2 != 0; }},
    {kGroupPermissions, PermissionsInUse},
    {kGroupExtAttrs, [](const DocWinInfo* d) { return d->extAttrMode != 1; }},
    {kGroupACLs, [](const DocWinInfo* d) { return d->aclMode != 0; }},
    {kGroupMove, [](const DocWinInfo* d) { return d->directionReversed != 0; }},
    {kGroupVerify, [](const DocWinInfo* d) { return d->syncKind == kSyncKindVerify || (d->verifyFlags & 1) != 0; }},
    {kGroupArchive, [](const DocWinInfo* d) { return d->archiveByte3 != 0 && d->syncKind != kSyncKindVerify; }},
    {kGroupMultipleItems, [](const DocWinInfo* d) { return d->syncMultipleItems != 0; }},
    {kGroupAliases, [](const DocWinInfo* d) { return d->multiItemsOption != 0; }},
};

// True only for OK; the fallback dialog reports that as 1, and any other result is taken as
// cancelled.
Boolean CheckBox(SInt16 dlogID, Boolean* value) {
  if (gOptionsServices.checkBox) return gOptionsServices.checkBox(dlogID, value);
  Boolean dimmed = false;
  return CheckBoxDlog(dlogID, value, &dimmed) == 1;
}

// A one-check-box item on `byte`: OK stores the box and marks the document.
void CheckBoxItem(DocWinInfo* doc, SInt16 dlogID, UInt8* byte) {
  // The dialog edits a copy, so Cancel leaves the document's byte as it was.
  Boolean value = *byte != 0;
  if (!CheckBox(dlogID, &value)) return;
  *byte = value ? 1 : 0;
  // Set on every OK, even when the box was left unchanged.
  doc->docModified = 1;
}

// A plain switch: flipped, its check mark following.
void Toggle(DocWinInfo* doc, MenuItemIndex item, UInt8* byte) {
  *byte = *byte ? 0 : 1;
  // Without this service the byte still flips; only the menu mark stays behind.
  if (gOptionsServices.setItemCheck) gOptionsServices.setItemCheck(item, *byte != 0);
  doc->docModified = 1;
}

// A null dialog does nothing, which is how items 1, 3 and 31 behave when their service is unset,
// as they have no fallback.
void RunDialog(DocWinInfo* doc, Boolean (*dialog)(DocWinInfo*)) {
  if (dialog != nullptr && dialog(doc)) doc->docModified = 1;
}

void RunAsRootItem(DocWinInfo* doc) {
  Boolean value = doc->runAsRoot != 0;
  if (!CheckBox(kRunAsRootDLOG, &value)) return;
  if (value) {
    // Authentication is asked for only when switching on, and a missing service counts as a
    // refusal. ApplyRunAsRoot gets the outcome, and the note appears only if it returns true.
    const bool ok = gOptionsServices.authenticate != nullptr && gOptionsServices.authenticate();
    if (!ApplyRunAsRoot(doc, true, ok)) return;
    if (gOptionsServices.runAsRootNote) gOptionsServices.runAsRootNote();
  } else {
    (void)ApplyRunAsRoot(doc, false, false);
  }
}

// The dialogs of this library, where the application installed no other.
Boolean ConflictsItem(DocWinInfo* doc) { return ShowConflictOptions(doc); }
// This and the next two wrap dialogs that take an extra callback, giving them the one-argument
// form that RunDialog expects.
Boolean CompletionDialogItem(DocWinInfo* doc) { return GetCompletionOptions(doc, gOptionsServices.chooseAfterRunFile); }
Boolean MoveItem(DocWinInfo* doc) { return ShowMoveOptions(doc, gOptionsServices.afterMove); }
Boolean AliasesItem(DocWinInfo* doc) { return ShowAliasOptions(doc, gOptionsServices.multipleItemsInUseAlert); }

// The numbers are menu positions with separators counted (6, 9, 12, 26 and 30 have no case), so
// inserting a menu item shifts all the cases after it, the numbers passed to Toggle and those in
// the header. Items that bypass RunDialog do not get docModified from it.
void RunItem(DocWinInfo* doc, MenuItemIndex item) {
  switch (item) {
    case 1: RunDialog(doc, gOptionsServices.wakeupOptions); break;
    case 2: RunDialog(doc, gOptionsServices.autoConnect ? gOptionsServices.autoConnect : GetAutoConnectInfo); break;
    case 3: RunDialog(doc, gOptionsServices.startOptions); break;
    case 4: RunDialog(doc, gOptionsServices.completion ? gOptionsServices.completion : CompletionDialogItem); break;
    case 5: RunDialog(doc, gOptionsServices.conflicts ? gOptionsServices.conflicts : ConflictsItem); break;
    // The flag picks the filter: false edits the copy list, true the don't-copy list; items 10 and
    // 11 do the same for folders.
    case 7: (void)EditDocumentFileFilter(doc, false); break;
    case 8: (void)EditDocumentFileFilter(doc, true); break;
    case 10: (void)EditDocumentFolderFilter(doc, false); break;
    case 11: (void)EditDocumentFolderFilter(doc, true); break;
    case 13: RunDialog(doc, gOptionsServices.fastScan ? gOptionsServices.fastScan : ShowFastScanOptions); break;
    case 14: RunDialog(doc, gOptionsServices.compare ? gOptionsServices.compare : ShowCompareOptions); break;
    case 15: RunAsRootItem(doc); break;
    case 16: CheckBoxItem(doc, kAccessCheckDLOG, &doc->scanOption8); break;
    case 17: Toggle(doc, 17, &doc->scanOption1); break;
    case 18: Toggle(doc, 18, &doc->scanOption2); break;
    case 19: CheckBoxItem(doc, kScanToggle19DLOG, &doc->scanOption3); break;
    case 20: Toggle(doc, 20, &doc->syncDeletedFiles); break;
    case 21: CheckBoxItem(doc, kCopyPermsToggleDLOG, &doc->scanOption4); break;
    case 22: RunDialog(doc, gOptionsServices.pcCompat ? gOptionsServices.pcCompat : EditPCCompatibility); break;
    case 23: (gOptionsServices.permissions ? gOptionsServices.permissions : GetPermissions)(doc); break;
    case 24: RunDialog(doc, gOptionsServices.extAttrs ? gOptionsServices.extAttrs : GetExtAttrOptions); break;
    case 25: RunDialog(doc, gOptionsServices.acls ? gOptionsServices.acls : GetACLOptions); break;
    case 27: RunDialog(doc, gOptionsServices.move ? gOptionsServices.move : MoveItem); break;
    case 28: (gOptionsServices.verify ? gOptionsServices.verify : GetVerifyMoreOptions)(doc); break;
    case 29: GetArchiveOptions(doc); break;
    case 31: RunDialog(doc, gOptionsServices.multipleItems); break;
    case 32: RunDialog(doc, gOptionsServices.aliases ? gOptionsServices.aliases : AliasesItem); break;
    default: break;  // separators
  }
}

}  // namespace

Boolean OptionGroupsInUse(const DocWinInfo* doc, UInt32 mask) {
  if (doc == nullptr) return false;
  // The first group found in use settles the answer. Mask bits without a row are ignored, and a
  // mask of 0 gives false.
  for (const Group& g : kGroups)
    if ((mask & g.mask) != 0 && g.inUse(doc)) return true;
  return false;
}

void SetOptionsMenuServices(const OptionsMenuServices& services) { gOptionsServices = services; }

void DoOptionsMenu(MenuItemIndex item) {
  // Read once, so the item keeps to this document even if gCurrentDoc changes while a dialog is
  // up.
  DocWinInfo* doc = gCurrentDoc;
  if (doc == nullptr) return;
  UInt32* busy = gOptionsServices.busyWord;
  const UInt32 before = busy ? *busy : 0;
  if (busy) *busy |= kBusyOptionsMenu;
  RunItem(doc, item);
  // Puts back only the 0x10 bit and keeps whatever else changed meanwhile: 0x01 before and 0x13
  // after the item gives 0x03. If the bit was already set on entry, it stays set.
  if (busy) *busy = (*busy & ~kBusyOptionsMenu) | (before & kBusyOptionsMenu);
}
