/*
 * Converts a document's raw option fields into values that dialog controls can show, and converts
 * the edited values back. Loading normalises switches to 0 or 1, replaces out-of-range numbers
 * with usable ones and unpacks words that hold several settings; storing packs them again, so each
 * packed format has a decoder and an encoder that must change together. Between the two, the
 * enabling functions answer from the working copy which controls are live, and the checking
 * functions correct typed numbers. The document is the only lasting state; apart from constant
 * tables, nothing is kept here between calls.
 */
#include "OptionSettings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KPPrefs.h"

namespace {

// Document switches may hold any non-zero value; passing them through here leaves exactly 0 or 1
// in the working copies.
UInt8 OptBit(bool on) { return on ? 1 : 0; }

bool OptInRange(SInt32 v, SInt32 lo, SInt32 hi) { return v >= lo && v <= hi; }

// Compares code unit by code unit, so names that differ in case or in Unicode composition count as
// different. The lengths must match first, which also keeps the unused tail of the arrays out of
// the comparison.
bool SameUniName(const HFSUniStr255& a, const HFSUniStr255& b) {
  return a.length == b.length && std::memcmp(a.unicode, b.unicode, sizeof(UniChar) * a.length) == 0;
}

// Engine layout of the document's nine permission words.
enum : int {
  kPermFlags = 0,
  kPermFileRule = 1,
  kPermFileBits = 2,
  // Only bit 0 of this word belongs to the dialog; StorePermissions keeps the others.
  kPermFileOption = 3,
  kPermFolderRule = 4,
  kPermFolderBits = 5,
};
enum : UInt16 {
  // These two bits are the reverse of the dialog's: the engine has files in 0x1 and folders in
  // 0x2, while kPermDlgFolderBox is 0x1 and kPermDlgFileBox 0x2. They must be translated one by
  // one, never copied as a mask.
  kEngineFilePerms = 0x1,
  kEngineFolderPerms = 0x2,
};

}  // namespace

// --- compare options -------------------------------------------------------

CompareOptions LoadCompareOptions(const DocWinInfo* doc) {
  CompareOptions o;
  o.dateRule = doc->compareByte2 ? 2 : 1;
  o.allowDateDifference = OptBit(doc->compareByte8);
  o.allowedSeconds = SInt32(doc->compareLong);
  o.altRule = OptBit(doc->compareByte6);
  o.forkSizes = OptBit(doc->compareByte3);
  o.ckid = OptBit(doc->compareByte4);
  o.useClockOffsets = OptBit(doc->compareByte5);
  o.typeCreator = OptBit(doc->compareByte7);
  return o;
}

// The alternative rule is read from the working copy, so the answer follows the check box before
// OK, while the master state comes from the document.
bool CompareItemEnabled(const CompareOptions& o, const DocWinInfo* doc, SInt16 item) {
  switch (item) {
    case 4:
    case 5:
    case 6:
      return o.altRule == 0;
    case 9:
    case 11:
    case 20:
      return doc->noMaster == 0;
    default:
      return true;
  }
}

// "-90" gives 90 and "5000000000" gives INT_MAX, both with *corrected set; "45" gives 45 with it
// clear. Reading in 64 bits is what lets a number too large for SInt32 be noticed and clamped
// instead of wrapping.
SInt32 ReadAllowance(const std::string& text, bool* corrected) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  long long clamped = v < 0 ? -v : v;
  if (clamped > INT_MAX) clamped = INT_MAX;
  *corrected = v < 0 || v > INT_MAX;
  return SInt32(clamped);
}

void StoreCompareOptions(const CompareOptions& o, DocWinInfo* doc) {
  doc->compareByte2 = OptBit(o.dateRule == 2);
  doc->compareByte8 = o.allowDateDifference;
  // The document field is unsigned, so a negative allowance would turn into a huge one; it is
  // stored as 0 instead.
  doc->compareLong = UInt32(o.allowedSeconds < 0 ? 0 : o.allowedSeconds);
  doc->compareByte6 = o.altRule;
  doc->compareByte3 = o.forkSizes;
  doc->compareByte4 = o.ckid;
  doc->compareByte5 = o.useClockOffsets;
  doc->compareByte7 = o.typeCreator;
  doc->docModified = 1;
}

// The range test covers both offsets once either has changed. Going from 0 and 30 to 1 and 30 asks
// again because of the untouched 30, while leaving 0 and 30 as they were does not ask.
bool ClockOffsetsNeedConfirmation(SInt32 startA, SInt32 startB, SInt32 a, SInt32 b) {
  const bool changed = a != startA || b != startB;
  return changed && (!OptInRange(a, -24, 24) || !OptInRange(b, -24, 24));
}

// The offsets go straight into the document, but the switch is set only in the working copy and
// reaches the document through StoreCompareOptions. Two zero offsets leave the switch as it was.
void StoreClockOffsets(SInt32 a, SInt32 b, CompareOptions* o, DocWinInfo* doc) {
  doc->compareValue1 = UInt32(a);
  doc->compareValue2 = UInt32(b);
  if (a != 0 || b != 0) o->useClockOffsets = 1;
}

// --- conflict options ------------------------------------------------------

ConflictOptions LoadConflictOptions(const DocWinInfo* doc) {
  ConflictOptions o;
  o.noConflictCheck = OptBit(doc->dontCheckConflicts);
  o.askEdit = OptBit(doc->askEditConflicts);
  o.askType = OptBit(doc->askTypeConflicts);
  // The word is tested as a signed number, so 0, 4 and 0xFFFF (-1) all become 3, and a radio group
  // always has one button to select.
  const auto choice = [](UInt16 v) { return SInt16(OptInRange(SInt16(v), 1, 3) ? SInt16(v) : 3); };
  o.editChoice = choice(doc->editConflictHandling);
  o.typeChoice = choice(doc->typeConflictHandling);
  return o;
}

bool ConflictItemEnabled(const ConflictOptions& o, SInt16 item) {
  if (item >= 7 && item <= 14) return o.noConflictCheck == 0;
  return true;
}

void StoreConflictOptions(const ConflictOptions& o, DocWinInfo* doc) {
  doc->dontCheckConflicts = o.noConflictCheck;
  doc->askEditConflicts = o.askEdit;
  doc->editConflictHandling = UInt16(o.editChoice);
  doc->askTypeConflicts = o.askType;
  doc->typeConflictHandling = UInt16(o.typeChoice);
  doc->docModified = 1;
}

// --- completion -------------------------------------------------------------

bool FoldersOnOneVolume(const DocWinInfo* doc) {
  // Volume IDs decide whenever both are known. With only one known the answer is no, and the dates
  // and names are not consulted; they serve only when both IDs are zero.
  if (doc->volumeIDA != 0 && doc->volumeIDB != 0) return doc->volumeIDA == doc->volumeIDB;
  if (doc->volumeIDA != 0 || doc->volumeIDB != 0) return false;
  return doc->volCreateDateA == doc->volCreateDateB && SameUniName(doc->volumeUniNameA, doc->volumeUniNameB);
}

CompletionOptions LoadCompletionOptions(const DocWinInfo* doc) {
  CompletionOptions o;
  o.actionOn = OptBit(doc->afterRunEnabled);
  o.action = OptInRange(SInt16(doc->afterRunAction), 1, 4) ? SInt16(doc->afterRunAction) : 1;
  // Only the six bits with check boxes enter the working copy, so 0x0031 loads as 0x0001.
  o.ejectBits = doc->completionFlags &
                (kEjectA | kEjectB | kEjectAIfMounted | kEjectBIfMounted | kForceUnmountA | kForceUnmountB);
  o.openAfterRun = OptBit(doc->openFileAfterRun);
  o.startDocument = OptBit(doc->completionByte3);
  o.isDocument = OptBit(doc->completionByte4);
  o.showRunComplete = OptBit(doc->completionByte7);
  o.fileName = doc->openFileName;
  o.sameVolume = FoldersOnOneVolume(doc);
  if (o.sameVolume) o.ejectBits &= UInt16(~kEjectB);
  return o;
}

// The type is tested first, so a file of the document type counts whatever its name. The suffix
// comparison is exact, including case.
bool IsSyncDocumentFile(OSType fileType, const HFSUniStr255& name) {
  if (fileType == FourCC("Tlvd")) return true;
  static const char kSuffix[] = ".talvane";
  // The terminating zero is not part of the suffix, which leaves 8 characters.
  const UInt16 n = sizeof kSuffix - 1;
  // Without this test the index below would start before the array for a short name. A
  // 12-character name is compared at positions 4 to 11.
  if (name.length < n) return false;
  for (UInt16 i = 0; i < n; ++i)
    if (name.unicode[name.length - n + i] != UniChar(kSuffix[i])) return false;
  return true;
}

void NoteChosenAfterRunFile(CompletionOptions* o, OSType fileType, const HFSUniStr255& name) {
  o->fileName = name;
  o->isDocument = OptBit(IsSyncDocumentFile(fileType, name));
  // Choosing a document switches starting on, but choosing another kind of file leaves
  // startDocument unchanged.
  if (o->isDocument) o->startDocument = 1;
}

void StoreCompletionOptions(const CompletionOptions& o, DocWinInfo* doc) {
  doc->afterRunEnabled = o.actionOn;
  doc->afterRunAction = UInt16(o.action);
  UInt16 bits = o.ejectBits;
  // Repeats the rule applied on loading, so an eject-B bit set in the working copy since then is
  // not stored either.
  if (o.sameVolume) bits &= UInt16(~kEjectB);
  doc->completionFlags =
      bits & (kEjectA | kEjectB | kEjectAIfMounted | kEjectBIfMounted | kForceUnmountA | kForceUnmountB);
  doc->openFileAfterRun = o.openAfterRun;
  doc->completionByte3 = o.startDocument;
  doc->completionByte4 = o.isDocument;
  doc->completionByte7 = o.showRunComplete;
  doc->openFileName = o.fileName;
  doc->docModified = 1;
}

// --- aliases and move --------------------------------------------------------

SInt16 LoadAliasChoice(const DocWinInfo* doc) {
  if (doc->multiItemsOption == 0) return 1;
  return doc->multiItemsByte != 0 ? 3 : 2;
}

// A choice other than 2 or 3 is stored as 1, with both fields zero.
void StoreAliasChoice(SInt16 choice, DocWinInfo* doc) {
  doc->multiItemsOption = OptBit(choice == 2 || choice == 3);
  doc->multiItemsByte = OptBit(choice == 3);
  doc->docModified = 1;
}

MoveOptions LoadMoveOptions(const DocWinInfo* doc) {
  return MoveOptions{OptBit(doc->directionReversed), OptBit(doc->completionByte6)};
}

void StoreMoveOptions(const MoveOptions& o, DocWinInfo* doc) {
  doc->directionReversed = o.moveMode;
  doc->completionByte6 = o.deleteEmptyFolders;
  // A master side already chosen is kept. Switching move mode off later does not take back a side
  // assigned here.
  if (o.moveMode != 0 && doc->masterSide == 0) {
    doc->masterSide = 1;
    // A move deletes the sources: it needs the master in force.
    doc->noMaster = 0;
  }
  doc->docModified = 1;
}

// --- run as root -------------------------------------------------------------

bool ApplyRunAsRoot(DocWinInfo* doc, bool checked, bool authenticated) {
  if (checked) {
    if (!authenticated) return false;
    doc->runAsRoot = 1;
    // The hash is taken after runAsRoot is set, so it is computed from the document in its new
    // state. Keep this order.
    doc->settingsHash = DocSettingsHash(doc);
  } else {
    doc->runAsRoot = 0;
    // A value never equals its own complement, so the stored hash cannot match the one computed
    // for the settings as they are now.
    doc->settingsHash = ~DocSettingsHash(doc);
  }
  doc->docModified = 1;
  return true;
}

// --- start options -------------------------------------------------------------

StartOptions LoadStartOptions(const DocWinInfo* doc) {
  StartOptions o;
  o.whenOpened = OptBit(doc->startWhenOpened);
  o.trigger2 = OptBit(doc->startOptionListed1);
  o.trigger5 = OptBit(doc->startOptionListed2);
  o.flags = doc->startOptionFlags;
  // The low four bits hold the unit and 0x100 the repeat switch: 0x102 is unit 2 with repeating
  // on.
  const UInt16 unit = doc->startRepeat & 0xF;
  o.repeatUnit = unit >= 1 && unit <= 6 ? unit : 3;
  o.repeatOn = (doc->startRepeat & 0x100) != 0;
  const SInt16 count = SInt16(doc->startWord3);
  o.repeatCount = OptInRange(count, 1, 999) ? count : 1;
  // Bit 0 is not a weekday, so a word of 0 or 1 names no day and becomes all seven. Otherwise the
  // word is taken whole, bit 0 included.
  o.weekdays = (doc->startWeekdays & 0xFE) == 0 ? UInt16(0xFE) : doc->startWeekdays;
  o.nextStartTime = doc->nextStartTime;
  o.avoidFrom = doc->startWindow1;
  o.avoidTo = doc->startWindow2;
  const SInt16 mode = SInt16(doc->startWord4);
  o.scheduleMode = OptInRange(mode, 1, 3) ? mode : 1;
  const SInt16 countdown = SInt16(doc->countdownSeconds);
  // Undoes EncodeCountdown. An even word means on, and half the word less 1 gives the seconds: 14
  // reads as on with 6, 15 as off with 6. A word of 0 gives -1 and so falls back to 6, switched
  // on.
  o.countdownOn = (countdown & 1) == 0;
  o.countdownSeconds = (countdown >> 1) - 1;
  if (o.countdownSeconds < 0) o.countdownSeconds = 6;
  UInt32 seconds = doc->startLong5;
  if (seconds <= 1) seconds = 60;
  // Hours must be tried before minutes, since every multiple of 3600 is also one of 60. 7200 shows
  // as 2 hours, 5400 as 90 minutes and 45 as 45 seconds.
  if (seconds % 3600 == 0) {
    o.changeUnit = 3;
    o.changeNumber = seconds / 3600;
  } else if (seconds % 60 == 0) {
    o.changeUnit = 2;
    o.changeNumber = seconds / 60;
  } else {
    o.changeUnit = 1;
    o.changeNumber = seconds;
  }
  o.openBeforeRun = OptBit(doc->openFileBeforeStart);
  return o;
}

// The fallback is 6 on either side of the range, not the nearer limit: 1000 becomes 6, not 999.
SInt32 CheckCountdownSeconds(SInt32 seconds, bool* corrected) {
  *corrected = !OptInRange(seconds, 0, 999);
  return *corrected ? 6 : seconds;
}

UInt32 CheckChangeNumber(SInt32 number, UInt16 unit, bool* corrected) {
  *corrected = false;
  if (!OptInRange(number, 1, 999)) {
    *corrected = true;
    number = 1;
  }
  // Runs after the range check, so 0 seconds becomes 1 and then 2. One second cannot be kept,
  // because LoadStartOptions reads a stored interval of 1 as 60 seconds.
  if (unit == 1 && number <= 1) {
    *corrected = true;
    number = 2;
  }
  return UInt32(number);
}

// The remainder keeps each time within one day, so 86400 becomes 0 and the seconds never reach the
// flag bits. The in-effect bit is kept only in avoidFrom: 22:00 in effect is 79200 with both bits,
// 0xC0013560.
void SetAvoidWindow(StartOptions* o, UInt32 fromSeconds, UInt32 toSeconds, bool inEffect) {
  o->avoidFrom = (fromSeconds % 86400) | kWindowDefined | (inEffect ? UInt32(kWindowInEffect) : 0u);
  o->avoidTo = (toSeconds % 86400) | kWindowDefined;
}

UInt16 EncodeCountdown(bool on, SInt32 seconds) {
  bool corrected = false;
  // Corrects silently, as there is no field to rewrite at this point. With the range held to
  // 0..999 the largest word is 2001, and 6 seconds gives 14 when on and 15 when off.
  seconds = CheckCountdownSeconds(seconds, &corrected);
  return UInt16((seconds + 1) * 2 + (on ? 0 : 1));
}

void StoreStartOptions(const StartOptions& o, DocWinInfo* doc, UInt32 now) {
  // The old flags are needed twice: for the bits the dialog does not own, which are carried over,
  // and to find out below what changed.
  const UInt16 before = doc->startOptionFlags;
  constexpr UInt16 kOwned = kStartFlagBox4 | kStartAtTime | kStartTrigger2Copy | kStartOnChanges |
                            kWatchFolderA | kWatchFolderB;
  UInt16 flags = UInt16(before & ~kOwned);
  flags |= o.flags & (kStartFlagBox4 | kStartAtTime | kStartOnChanges | kWatchFolderA | kWatchFolderB);
  // This bit mirrors trigger2 and is not taken from o.flags, so the two stored copies agree even
  // if only the switch was edited.
  if (o.trigger2) flags |= kStartTrigger2Copy;
  doc->startWhenOpened = o.whenOpened;
  doc->startOptionListed1 = o.trigger2;
  doc->startOptionListed2 = o.trigger5;
  doc->startOptionFlags = flags;
  doc->startWeekdays = o.weekdays;
  doc->startRepeat = UInt16(o.repeatUnit | (o.repeatOn ? 0x100 : 0));
  doc->startWord3 = UInt16(o.repeatCount);
  doc->nextStartTime = o.nextStartTime;
  // Mode 3 is stored only while repeating is on; without repeating it becomes 1.
  doc->startWord4 = UInt16(!o.repeatOn && o.scheduleMode == 3 ? 1 : o.scheduleMode);
  doc->countdownSeconds = EncodeCountdown(o.countdownOn, o.countdownSeconds);
  doc->startWindow1 = o.avoidFrom;
  doc->startWindow2 = o.avoidTo;
  doc->openFileBeforeStart = o.openBeforeRun;
  // The reverse of the split in LoadStartOptions: 90 with unit 2 is stored as 5400 seconds.
  const UInt32 unitSeconds = o.changeUnit == 3 ? 3600 : o.changeUnit == 2 ? 60 : 1;
  doc->startLong5 = o.changeNumber * unitSeconds;
  // The exclusive or leaves just the bits that differ. With watching on, adding folder A to folder
  // B turns 0x50 into 0x70, the difference is 0x20 and the time is renewed. A folder change while
  // watching stays off does not renew it, but a change of the watching switch itself does.
  const UInt16 changed = UInt16(before ^ flags);
  if ((changed & kStartOnChanges) != 0 ||
      ((flags & kStartOnChanges) != 0 && (changed & (kWatchFolderA | kWatchFolderB)) != 0))
    doc->startLong6 = now;
  doc->docModified = 1;
}

// --- auto-connect retry settings ------------------------------------------------

RetrySettings LoadRetrySettings(const DocWinInfo* doc, SInt16 side) {
  const SInt16 mode = SInt16(side == 2 ? doc->connectWord1B : doc->connectWord1A);
  const SInt16 retries = SInt16(side == 2 ? doc->connectWord2B : doc->connectWord2A);
  const SInt32 interval = SInt32(side == 2 ? doc->connectLongB : doc->connectLongA);
  RetrySettings r;
  r.mode = OptInRange(mode, 1, 3) ? mode : 1;
  r.retries = retries < 0 ? 0 : retries > 20 ? 20 : retries;
  r.interval = interval > 3600 ? 3600 : interval <= 0 ? 5 : interval;
  return r;
}

// Reports one problem per call, retries first. If both numbers are bad, the interval stays
// uncorrected until the next call, so check again after each correction. A typed interval of 0
// becomes 1 here, unlike the 5 used on loading.
SInt16 CheckRetrySettings(RetrySettings* r) {
  if (!OptInRange(r->retries, 0, 20)) {
    r->retries = r->retries < 0 ? 0 : 20;
    return 1;
  }
  if (!OptInRange(r->interval, 1, 3600)) {
    r->interval = r->interval < 1 ? 1 : 3600;
    return 2;
  }
  return 0;
}

// Stores the numbers as they stand; CheckRetrySettings is what holds them to their ranges.
void StoreRetrySettings(const RetrySettings& r, DocWinInfo* doc, SInt16 side) {
  if (side == 2) {
    doc->connectWord1B = UInt16(r.mode);
    doc->connectWord2B = UInt16(r.retries);
    doc->connectLongB = UInt32(r.interval);
  } else {
    doc->connectWord1A = UInt16(r.mode);
    doc->connectWord2A = UInt16(r.retries);
    doc->connectLongA = UInt32(r.interval);
  }
}

// --- attribute options --------------------------------------------------------

SInt16 ExtAttrRadio(UInt32 mode) { return mode == 1 ? 1 : mode == 2 ? 2 : 3; }
// The third radio button stands for every mode but 1 and 2, so an unusual stored mode is replaced
// by 0 once it has gone through the dialog.
UInt32 ExtAttrModeOf(SInt16 radio) { return radio == 1 ? 1 : radio == 2 ? 2 : 0; }
// ACL buttons run one ahead of the modes: modes 0, 1 and 2 are buttons 1, 2 and 3.
SInt16 ACLRadio(UInt32 mode) { return mode == 1 ? 2 : mode == 2 ? 3 : 1; }
UInt32 ACLModeOf(SInt16 radio) { return radio == 2 ? 1 : radio == 3 ? 2 : 0; }

PCCompatOptions LoadPCCompat(const DocWinInfo* doc) {
  // A zero first field means the options were never stored, so the other three fields are ignored
  // and the structure's defaults apply.
  if (doc->pcCompat1 == 0) return PCCompatOptions{};
  return PCCompatOptions{OptBit(doc->pcCompat2), OptBit(doc->pcCompat3), OptBit(doc->pcCompat4)};
}

void StorePCCompat(const PCCompatOptions& o, DocWinInfo* doc) {
  // Marks the fields as valid; without it the next LoadPCCompat would show the defaults instead of
  // what was chosen.
  doc->pcCompat1 = 1;
  doc->pcCompat2 = o.on;
  doc->pcCompat3 = o.noResourceForkCopy;
  doc->pcCompat4 = o.noResourceForkReplace;
  doc->docModified = 1;
}

// The shift brings one octal digit down to the lowest three bits. For 0640 the shifts 6, 3 and 0
// yield 6, 4 and 0, which are pop-up values 1, 2 and 3.
SInt16 FolderClassPopup(UInt16 bits, int shift) {
  const UInt16 c = (bits >> shift) & 7;
  return c == 0 ? 3 : c == 4 ? 2 : 1;
}

SInt16 FileClassPopup(UInt16 bits, int shift) {
  // Files have the extra write-only entry, which moves "none" to 4. The value 3 therefore means
  // different things in the two pop-ups, and each must be converted by its own function.
  const UInt16 c = (bits >> shift) & 7;
  return c == 0 ? 4 : c == 2 ? 3 : c == 4 ? 2 : 1;
}

UInt16 FolderClassBits(SInt16 popup) { return popup == 3 ? 0 : popup == 2 ? 4 : 6; }
UInt16 FileClassBits(SInt16 popup) { return popup == 4 ? 0 : popup == 3 ? 2 : popup == 2 ? 4 : 6; }

namespace {

// Sends each digit through its pop-up value and back, so the result holds only digits the pop-ups
// can express and no bits above the three classes. 0640 comes out unchanged.
UInt16 PackFolderBits(UInt16 bits) {
  UInt16 out = 0;
  for (int shift : {6, 3, 0}) out |= UInt16(FolderClassBits(FolderClassPopup(bits, shift)) << shift);
  return out;
}

UInt16 PackFileBits(UInt16 bits) {
  UInt16 out = 0;
  for (int shift : {6, 3, 0}) out |= UInt16(FileClassBits(FileClassPopup(bits, shift)) << shift);
  return out;
}

}  // namespace

PermissionOptions LoadPermissions(const DocWinInfo* doc, bool userIsRoot) {
  const UInt16* w = doc->permissionOptions;
  PermissionOptions o;
  const UInt16 engine = w[kPermFlags];
  o.flags = UInt16(engine & (kPermDlgOwner | kPermDlgNone | kPermDlgBox32));
  // The two box bits trade places here: an engine word of 0x1 becomes kPermDlgFileBox, 0x2. The
  // three flags masked above have the same value in both layouts.
  if (engine & kEngineFolderPerms) o.flags |= kPermDlgFolderBox;
  if (engine & kEngineFilePerms) o.flags |= kPermDlgFileBox;
  const auto mode = [](UInt16 v) { return SInt16(v == 1 || v == 2 ? v : 1); };
  o.folderMode = mode(w[kPermFolderRule]);
  o.folderBits = PackFolderBits(w[kPermFolderBits]);
  o.execMode = SInt16(w[kPermFileOption] & 1);
  o.fileMode = mode(w[kPermFileRule]);
  o.fileBits = PackFileBits(w[kPermFileBits]);
  o.bootableCopy = doc->syncKind == kSyncKindBackup;
  o.hasMaster = doc->masterSide == 1 || doc->masterSide == 2;
  o.mayCopyOwner = userIsRoot || doc->runAsRoot != 0;
  // Must follow the flag translation, or the document's own bits would undo the forced ones.
  // StorePermissions then writes the forced flags back on OK.
  if (o.bootableCopy) {
    o.flags &= UInt16(~(kPermDlgNone | kPermDlgBox32));
    o.flags |= kPermDlgOwner;
  }
  return o;
}

// The no-details flag dims every control listed here except 31.
bool PermissionControlEnabled(const PermissionOptions& o, SInt16 id) {
  const bool none = (o.flags & kPermDlgNone) != 0;
  switch (id) {
    case 31:
      // The box must stay able to switch the detailed settings back off.
      return !o.bootableCopy;
    case 32:
      return !o.bootableCopy && !none;
    case 27:
    case 21:
      return o.hasMaster && !none;
    // On a bootable copy LoadPermissions has forced this box on; keeping it disabled stops it from
    // being cleared.
    case 29:
      return !o.bootableCopy && !none && o.mayCopyOwner;
    case 4:
    case 5:
    case 13:
    case 14:
      return !none;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 24:
    case 25:
      // The detailed folder controls matter only when permissions are set rather than copied; the
      // file group below follows its own mode in the same way.
      return !none && o.folderMode == 2;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      return !none && o.fileMode == 2;
    default:
      return true;
  }
}

void StorePermissions(const PermissionOptions& o, DocWinInfo* doc) {
  UInt16* w = doc->permissionOptions;
  UInt16 engine = UInt16(o.flags & (kPermDlgOwner | kPermDlgNone | kPermDlgBox32));
  if (o.flags & kPermDlgFolderBox) engine |= kEngineFolderPerms;
  if (o.flags & kPermDlgFileBox) engine |= kEngineFilePerms;
  w[kPermFlags] = engine;
  w[kPermFileRule] = UInt16(o.fileMode);
  w[kPermFileBits] = PackFileBits(o.fileBits);
  // Replaces bit 0 alone: a word of 0x5 with execMode 0 becomes 0x4.
  w[kPermFileOption] = UInt16((w[kPermFileOption] & ~1u) | (o.execMode == 1 ? 1u : 0u));
  w[kPermFolderRule] = UInt16(o.folderMode);
  w[kPermFolderBits] = PackFolderBits(o.folderBits);
  doc->docModified = 1;
}

// --- verify, fast scan, file allocation --------------------------------------------

namespace {
// In the order of VerifyOptions::boxes, not of the control numbers. VerifyControlEnabled depends
// on the last entry being control 11.
constexpr UInt32 kVerifyBoxBits[6] = {0x10, 0x20, 0x40, 0x80, 0x100, 0x200};
}

VerifyOptions LoadVerifyOptions(const DocWinInfo* doc) {
  UInt32 flags = doc->verifyFlags;
  SInt32 number = SInt32(doc->verifyLong);
  // Without the set mark neither the flags nor the number can be relied on, so both are replaced
  // together. The defaults load as value4 and value6 at 1, all six boxes on, popup12 at 1, box13
  // on, value17 and value18 at 1, and box3 off.
  if ((flags & kVerifySet) == 0) {
    flags = kVerifyDefaultFlags;
    number = 32;
  }
  VerifyOptions o;
  o.verifyOnly = doc->syncKind == kSyncKindVerify;
  o.box3 = OptBit(flags & 0x1);
  o.value4 = (flags & 0x4) ? 1 : 2;
  o.value6 = (flags & 0x8) ? 1 : 2;
  for (int i = 0; i < 6; ++i) o.boxes[i] = OptBit(flags & kVerifyBoxBits[i]);
  // Bits 10 and 11 form a number from 0 to 3, shown one higher: 0x800 gives 2 and so entry 3.
  o.popup12 = SInt16(((flags >> 10) & 3) + 1);
  o.box13 = OptBit(flags & 0x1000);
  o.number = number;
  o.value17 = (flags & 0x2000) ? 1 : 2;
  o.value18 = (flags & 0x4000) ? 2 : 1;
  o.moreBits = doc->verifyFlags & kVerifyMoreBits;
  return o;
}

// The reverse of LoadVerifyOptions; the default flags loaded and passed through here come out as
// the same word. A new bit has to be added to both functions, or it is lost on OK.
UInt32 VerifyFlagsOf(const VerifyOptions& o) {
  UInt32 flags = o.box3 ? 0x1 : 0;
  // Exactly one of the two bits is set. Loading looks only at 0x4, so 0x2 by itself reads as 2.
  flags |= o.value4 == 1 ? 0x4 : 0x2;
  if (o.value6 == 1) flags |= 0x8;
  for (int i = 0; i < 6; ++i)
    if (o.boxes[i]) flags |= kVerifyBoxBits[i];
  // Entry 1, or a value outside the pop-up, adds no bits; entry 4 adds 3 << 10, which is 0xC00.
  if (o.popup12 >= 2 && o.popup12 <= 4) flags |= UInt32(o.popup12 - 1) << 10;
  if (o.box13) flags |= 0x1000;
  if (o.value17 == 1) flags |= 0x2000;
  if (o.value18 == 2) flags |= 0x4000;
  // Adding the set mark makes the next load use these flags rather than the defaults, even if
  // every option is off.
  return flags | (o.moreBits & kVerifyMoreBits) | kVerifySet;
}

bool VerifyControlEnabled(const VerifyOptions& o, SInt16 id) {
  switch (id) {
    case 4:
      return !o.verifyOnly && o.box3 != 0;
    case 7:
    case 20:
    case 8:
    case 9:
    case 10:
    case 11:
      // Choosing 1 for value6 only dims these controls; their boxes keep their values and are
      // still stored.
      return o.value6 != 1;
    case 12:
      // Control 12 also depends on control 11, which is boxes[5].
      return o.value6 != 1 && o.boxes[5] != 0;
    default:
      return true;
  }
}

// Builds the bits from zero, so an unchecked box clears its old bit. The first box is 0x10000 and
// the fifth 0x100000.
void StoreVerifyMore(VerifyOptions* o, const UInt8 boxes[5]) {
  UInt32 bits = 0;
  for (int i = 0; i < 5; ++i)
    if (boxes[i]) bits |= UInt32(1) << (16 + i);
  o->moreBits = bits;
}

void StoreVerifyOptions(const VerifyOptions& o, DocWinInfo* doc) {
  doc->verifyFlags = VerifyFlagsOf(o);
  doc->verifyLong = UInt32(o.number);
  doc->docModified = 1;
}

bool FastScanPossible(const DocWinInfo* doc) {
  if (doc->syncKind == kSyncKindVerify) return false;
  if (doc->syncDeletedFiles != 0 && doc->masterSide == 0) return false;
  // The field is a negative switch: 0 means that conflicts are checked.
  if (doc->dontCheckConflicts == 0 && doc->masterSide == 0) return false;
  return true;
}

// The stored wish is left alone while a fast scan is impossible, so it takes effect again once the
// document's other settings allow it.
bool FastScanInUse(const DocWinInfo* doc) { return (doc->fastScanFlags & kFastScanUse) != 0 && FastScanPossible(doc); }

void StoreFastScanOptions(DocWinInfo* doc, bool use, bool bothHistories, bool skipLimits) {
  // Clears the three owned bits first, so a box switched off is really removed and the remaining
  // bits survive.
  UInt8 bits = UInt8(doc->fastScanFlags & ~(kFastScanUse | kFastScanBothHistories | kFastScanSkipLimits));
  if (use) bits |= kFastScanUse;
  if (bothHistories) bits |= kFastScanBothHistories;
  if (skipLimits) bits |= kFastScanSkipLimits;
  doc->fastScanFlags = bits;
  doc->docModified = 1;
}

void ReadAllocCount(const std::string& text, UInt32* count) {
  int value = 0;
  // Scanning goes through a local value, so *count changes only after a successful conversion.
  // Text after the number is ignored: "40 MB" stores 40, while "MB" leaves the old count.
  if (!text.empty() && std::sscanf(text.c_str(), "%d", &value) == 1) *count = UInt32(value);
}
