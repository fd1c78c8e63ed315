// Globals of the document record and the settings of a new document.
#include "DocDefaults.h"

#include <cstring>
#include <new>

#include "Aliases.h"
#include "DebugLog.h"
#include "DocWindows.h"
#include "Files.h"
#include "FilesClassic.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "TextEngine.h"
#include "TextUtils.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

// Builds the record of a new document and the globals behind it. InitNewDocWinInfo works in
// layers: common defaults, then placeholder folder names, then the overrides for master copy and
// backup, so later steps replace values set by earlier ones and their order matters. The setters
// write only some of the fields and count on the zeroed record that NewDocWinInfoRecord supplies.
// Unique IDs come from the clock and from gLastUniqueID, which InitDocumentGlobals seeds.
DocWinInfo* gCurrentDoc = nullptr;
UInt32 gDocSettingsSize = kDocSettingsSize;
UInt32 gLastUniqueID = 0;
SInt32 gUntitledCounter = 1;

namespace {

DocWinInfo gDefaultDocWinInfo;

// Seconds between 1904-01-01 and 1970-01-01.
constexpr UInt64 kMacEpochOffset = 2082844800ULL;

// Adds in 64 bits, then keeps the low 32: Unix time 0 gives 2082844800, and the result wraps in
// 2040.
UInt32 CurrentMacSeconds() { return UInt32(UInt64(ProcessWallSeconds()) + kMacEpochOffset); }

}  // namespace

void InitDocumentGlobals() {
  std::memset(static_cast<void*>(&gDefaultDocWinInfo), 0, sizeof gDefaultDocWinInfo);
  gDefaultDocWinInfo.windowKind = 0;
  gDocSettingsSize = kDocSettingsSize;
  // Code that reads gCurrentDoc before a document exists finds this zeroed record instead of null.
  gCurrentDoc = &gDefaultDocWinInfo;
  gCurrentWindow = nullptr;
  gLastUniqueID = CurrentMacSeconds();
  gUntitledCounter = 1;
}

DocWinInfo* GetDefaultDocWinInfo() { return &gDefaultDocWinInfo; }

// Takes the clock if it is ahead of the last ID, else the last ID plus one, so documents made
// within one second still differ. With the last ID and the clock both at 1000, the document gets
// 1001 and the next one in that second 1002.
void MakeDocumentUniqueID(DocWinInfo* doc) {
  doc->uniqueID = CurrentMacSeconds();
  if (gLastUniqueID < doc->uniqueID) {
    gLastUniqueID = doc->uniqueID;
  } else {
    gLastUniqueID = gLastUniqueID + 1;
    doc->uniqueID = gLastUniqueID;
  }
}

void InitMLTE() {
  static bool started = false;  // main thread only
  if (started) return;
  // The font size is 16.16 fixed point: 12 << 16 = 786432 stands for 12 points.
  const TXNMacOSPreferredFontDescription systemFont = {0, Fixed(12) << 16, kTextEncodingMacRoman, normal};
  OSStatus err = TXNInitTextension(&systemFont, 1, 0);
  if (err != noErr) {
    LogMessage(kLogClassError, "DocDefaults:InitMLTE: ERROR ^1 from 'TXNInitTextension'.", err);
    return;
  }
  // Set only after success, so a failed start is tried again on the next call.
  started = true;
}

// Returns null when memory runs out, so callers must check before using the record.
DocWinInfo* NewDocWinInfoRecord() {
  DocWinInfo* doc = new (std::nothrow) DocWinInfo;
  if (doc != nullptr) std::memset(static_cast<void*>(doc), 0, sizeof *doc);
  return doc;
}

void DisposeDocWinInfoRecord(DocWinInfo* doc) { delete doc; }

void InitFileFilterSettings(FileFilterSettings* settings, UInt64 now) {
  std::memset(settings, 0, sizeof *settings);
  settings->DefaultRuleKind = 2;
  settings->DateKind = 3;
  // Splits the 64-bit seconds into 16 high and 32 low bits: 0x100000005 gives 1 and 5.
  settings->DateValue.highSeconds = UInt16(now >> 32);
  settings->DateValue.lowSeconds = UInt32(now);
  settings->DateValue.fraction = 0;
}

// A masterSide of 0 decides alone, whatever the flags say. With a side set, master copy needs
// noMaster 0 and masterCopyFlag exactly 1; other combinations give the plain master kind.
UInt16 DeriveSyncKind(const DocWinInfo* doc) {
  if (doc->masterSide == 0) return kSyncKindNoMaster;
  if (doc->noMaster == 0 && doc->masterCopyFlag == 1) return kSyncKindMasterCopy;
  return kSyncKindMaster;
}

namespace {

void SetPlaceholderNames(DocWinInfo* doc, const NewDocumentTexts& texts) {
  auto set = [](Str255 dst, HFSUniStr255& uni, ConstStr255Param src) {
    // A null text leaves both forms of the name unchanged.
    if (src == nullptr) return;
    // The length byte is copied too, so a text of 5 characters moves 6 bytes.
    std::memcpy(dst, src, size_t(src[0]) + 1);
    // The placeholder is plain ASCII text; each byte becomes one unit.
    uni.length = src[0];
    for (int i = 0; i < src[0]; ++i) uni.unicode[i] = src[i + 1];
  };
  set(doc->folderNameA, doc->folderUniNameA, texts.folderAPlaceholder);
  set(doc->folderNameB, doc->folderUniNameB, texts.folderBPlaceholder);
}

}  // namespace

// Leaves the record's signature, unique ID and sync kind alone; SetCommonDefaults sets those.
void SetStoredSettingDefaults(DocWinInfo* doc, UInt64 now) {
  // Keeps only the low 32 bits of the time.
  doc->nextStartTime = UInt32(now);
  doc->lastRunTime = now;
  doc->previewBeforeCopy = 1;
  doc->afterRunAction = 1;
  InitFileFilterSettings(&doc->fileFilterCopy, now);
  InitFileFilterSettings(&doc->fileFilterDontCopy, now);
  InitFileFilterSettings(&doc->fileFilterSpare, now);
  // Permissions: copy no permissions; both mode rules "keep", both mode words rw-r--r--.
  doc->permissionOptions[0] = 8;
  doc->permissionOptions[1] = 1;
  // 420 is octal 0644. Element 3 is not written and keeps the value it had.
  doc->permissionOptions[2] = 420;
  doc->permissionOptions[4] = 1;
  doc->permissionOptions[5] = 420;
  doc->folderFilterCopyOnly.DefaultRuleKind = 2;
  doc->folderFilterDontCopy.DefaultRuleKind = 2;
  doc->scanWord3 = doc->scanWord4 = doc->filterWord5 = doc->filterWord6 = 2;
  doc->scanOption4 = 1;
  doc->syncDeletedFiles = 1;
  doc->noMaster = 1;
  doc->askEditConflicts = 1;
  doc->askTypeConflicts = 1;
  doc->editConflictHandling = 3;
  doc->typeConflictHandling = 3;
  doc->completionByte7 = 1;
  doc->countdownSeconds = 14;
  doc->archiveFlags = 64;
  doc->archiveLong2 = 5;
  doc->archiveLong3 = 30;
  doc->archiveLimit1 = doc->archiveLimit3 = 100;
  doc->archiveLimit2 = doc->archiveLimit4 = 600;
}

namespace {

void SetCommonDefaults(DocWinInfo* doc, UInt16 syncKind, UInt32 newDocumentFlags, UInt64 now) {
  doc->recordSignature = FourCC("Main");
  doc->windowKind = kDocumentWindowKind;
  MakeDocumentUniqueID(doc);
  SetStoredSettingDefaults(doc, now);
  // Has to follow SetStoredSettingDefaults, which has just stored 1 here: flags 0x80 give 0, flags
  // 0 give 1.
  doc->completionByte7 = (newDocumentFlags & 0x80) ? 0 : 1;
  doc->syncKind = syncKind;
}

// Runs after SetCommonDefaults, which would otherwise put noMaster and syncDeletedFiles back to 1.
// The three master fields set here are the combination DeriveSyncKind reports as master copy.
void SetMasterKindDefaults(DocWinInfo* doc) {
  doc->noMaster = 0;
  doc->masterSide = 1;
  doc->masterCopyFlag = 1;
  doc->dontCheckConflicts = 1;
  doc->syncDeletedFiles = 0;
  // Clears bit 1 and keeps the others: 0x07 becomes 0x05.
  doc->fastScanFlags &= UInt8(~0x02);
}

OSErr SetBackupKindDefaults(DocWinInfo* doc) {
  doc->permissionOptions[0] = 3;
  doc->runAsRoot = 1;
  Handle rules = NewHandleClear(Size(sizeof(FilterRule)));
  // On this failure the two fields set above are already changed.
  if (rules == nullptr) return memFullErr;
  // The pointer is good only while the handle's block stays put, so nothing between here and the
  // end of the copy may allocate or move memory.
  FilterRule* rule = reinterpret_cast<FilterRule*>(*rules);
  static const char kMobileDocuments[] = "Mobile Documents";
  // sizeof counts the closing zero byte, so 17 - 1 gives the 16 characters of the name.
  rule->Pattern.length = UInt16(sizeof kMobileDocuments - 1);
  for (size_t i = 0; i < sizeof kMobileDocuments - 1; ++i) rule->Pattern.unicode[i] = UInt8(kMobileDocuments[i]);
  // From here the record owns the handle, a list holding one rule.
  doc->dontCopyFolderNames = rules;
  doc->folderFilterDontCopy.AnyChecked = 1;
  doc->folderFilterDontCopy.NameRulesOn = 1;
  doc->folderFilterDontCopy.DefaultRuleKind = 4;
  doc->dropBoxB = 1;
  doc->previewBeforeCopy = 0;
  return noErr;
}

}  // namespace

namespace {

// A Str255 copy of `name` cut to 31 bytes, as the record's short names are.
void ShortName(const HFSUniStr255& name, Str255 out) {
  std::memset(out, 0, sizeof(Str255));  // no bytes of an earlier name stay behind
  UniStrToPString(&name, out);
  // Shortening the length byte is enough: a 40-byte name keeps its bytes but reads as its first
  // 31.
  if (out[0] > 31) out[0] = 31;
}

Boolean IsEjectable(FSVolumeRefNum vRefNum) {
  GetVolParmsInfoBuffer parms{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = vRefNum;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = sizeof parms;
  // A volume that cannot be queried counts as not ejectable.
  if (PBHGetVolParmsSync(&pb) != noErr) return false;
  return (parms.vMExtendedAttributes & (1L << bIsEjectable)) != 0;
}

}  // namespace

// Collects the path and alias in locals first and touches the record only after both succeed, so
// an error leaves folder A as it was.
OSErr PresetStartupVolumeFolderA(DocWinInfo* doc) {
  FSVolumeRefNum vRefNum = 0;
  HFSUniStr255 name{};
  FSRef root;
  // Volume index 1 is the startup volume.
  OSErr err = FSGetVolumeInfo(0, 1, &vRefNum, kFSVolInfoNone, nullptr, &name, &root);
  Handle path = nullptr;
  if (err == noErr) err = MakeFolderPathFSRef(&path, &root);
  AliasHandle alias = nullptr;
  if (err == noErr) err = FSNewAlias(nullptr, &root, &alias);
  // The alias is made last, so on failure the path is the only thing to free.
  if (err != noErr) {
    DisposeHandle(path);
    return err;
  }
  // The old handles go only now that their replacements exist; the record then owns the new ones.
  DisposeHandle(doc->folderPathA);
  doc->folderPathA = path;
  DisposeHandle(doc->folderAliasA);
  doc->folderAliasA = reinterpret_cast<Handle>(alias);
  // Folder A is the volume's root here, so folder and volume share one name.
  doc->folderUniNameA = name;
  doc->volumeUniNameA = name;
  ShortName(name, doc->folderNameA);
  ShortName(name, doc->volumeNameA);
  doc->vRefNumA = vRefNum;
  doc->volumeIDA = MakeUniqueVolumeID(vRefNum);
  doc->volCreateDateA = GetVolumeCreationDate(vRefNum);
  doc->folderAIsVolume = 1;
  doc->ejectVolumeA = IsEjectable(vRefNum) ? 1 : 0;
  doc->autoConnectByte0 = 1;
  return noErr;
}

OSErr InitNewDocWinInfo(DocWinInfo* doc, UInt16 syncKind, UInt32 newDocumentFlags, UInt64 now,
                        const NewDocumentTexts& texts) {
  // The range test relies on the kinds being numbered from no master up to verify; a bad kind
  // leaves the record untouched.
  if (syncKind < kSyncKindNoMaster || syncKind > kSyncKindVerify) return paramErr;
  SetCommonDefaults(doc, syncKind, newDocumentFlags, now);
  SetPlaceholderNames(doc, texts);
  if (syncKind == kSyncKindMasterCopy || syncKind == kSyncKindBackup) SetMasterKindDefaults(doc);
  if (syncKind != kSyncKindBackup) return noErr;
  // Unlike the preset below, running out of memory ends the set-up and leaves the record partly
  // filled.
  if (OSErr err = SetBackupKindDefaults(doc); err != noErr) return err;
  // A failure is logged but not returned: the new document then keeps the folder A placeholder.
  if (OSErr err = PresetStartupVolumeFolderA(doc); err != noErr) {
    LogMessage(kLogClassError, "DocDefaults:InitNewDocWinInfo: ERROR ^1 presetting folder A to the startup volume.",
               err);
  }
  return noErr;
}
