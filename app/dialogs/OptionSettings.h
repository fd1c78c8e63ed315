// The working values of the Options menu's dialogs and how they are read
// from and written back to a document: the compare, clock-offset and
// conflict options, the completion, alias and move dialogs, run as root,
// the start options, the auto-connect retry settings, the attribute
// options (extended attributes, ACLs, PC compatibility, permissions), the
// verify, fast-scan and file-allocation options.
//
// Each dialog takes a working copy with Load...(doc), lets the person change
// it, and on OK hands it to Store...(), which writes exactly the document
// fields the dialog owns; Cancel drops the copy, so the document stays as
// it was. The corrections of out-of-range entries live here too, so a
// window and a test correct alike.
//
// Main thread only.
#pragma once

#include <string>

#include "DocWinInfo.h"
#include "MacTypes.h"

// --- compare options (DLOG 195) and clock offsets (DLOG 196) -------------

struct CompareOptions {
  SInt16 dateRule = 1;         // radio 4-5: 2 when whole-hour differences count as equal
  UInt8 allowDateDifference = 0;  // check box 6
  SInt32 allowedSeconds = 0;   // text 22, never negative
  UInt8 altRule = 0;           // check box 18; disables 4 to 6
  UInt8 forkSizes = 0;         // check box 9
  UInt8 ckid = 0;              // check box 11
  UInt8 useClockOffsets = 0;   // check box 13
  UInt8 typeCreator = 0;       // check box 20
};

[[nodiscard]] CompareOptions LoadCompareOptions(const DocWinInfo* doc);
// Whether an item of the compare dialog is enabled: 4, 5 and 6 only while
// the alternative rule is off; 9, 11 and 20 only while a master side is in
// force. Every other item is enabled.
[[nodiscard]] bool CompareItemEnabled(const CompareOptions& o, const DocWinInfo* doc, SInt16 item);
// The allowance typed in item 22: a negative number is replaced by its
// absolute value, and *corrected says that the field must be rewritten
// (with a beep). Text that is not a number reads as 0.
[[nodiscard]] SInt32 ReadAllowance(const std::string& text, bool* corrected);
// OK: the seven switches and the allowance; sets docModified.
void StoreCompareOptions(const CompareOptions& o, DocWinInfo* doc);

// The clock-offset dialog's OK: true when the typed offsets need the
// confirmation of DLOG 197 (either changed and either outside -24..24).
[[nodiscard]] bool ClockOffsetsNeedConfirmation(SInt32 startA, SInt32 startB, SInt32 a, SInt32 b);
// After the clock-offset dialog's OK: both offsets stored; a non-zero one
// switches the working copy's useClockOffsets on.
void StoreClockOffsets(SInt32 a, SInt32 b, CompareOptions* o, DocWinInfo* doc);

// --- conflict options (DLOG 165) -----------------------------------------

struct ConflictOptions {
  UInt8 noConflictCheck = 0;  // check box 4; disables 7 to 14
  UInt8 askEdit = 1;          // check box 7
  SInt16 editChoice = 3;      // radio 8-10
  UInt8 askType = 1;          // check box 11
  SInt16 typeChoice = 3;      // radio 12-14
};

[[nodiscard]] ConflictOptions LoadConflictOptions(const DocWinInfo* doc);  // choices outside 1..3 read 3
[[nodiscard]] bool ConflictItemEnabled(const ConflictOptions& o, SInt16 item);
void StoreConflictOptions(const ConflictOptions& o, DocWinInfo* doc);

// --- completion (DLOG 153) -------------------------------------------------

enum : UInt16 {
  kEjectA = 0x0001,
  kEjectB = 0x0002,
  kEjectAIfMounted = 0x0004,
  kEjectBIfMounted = 0x0008,
  kForceUnmountA = 0x0040,
  kForceUnmountB = 0x0080,
};

struct CompletionOptions {
  UInt8 actionOn = 0;       // check box 4
  SInt16 action = 1;        // radio 5-8: 1 close, 2 quit, 3 shut down, 4 sleep
  UInt16 ejectBits = 0;     // check boxes 9, 10, 16, 17, 19, 20 (the six bits above)
  UInt8 openAfterRun = 0;   // check box 13
  UInt8 isDocument = 0;     // the chosen file is a synchronisation document
  UInt8 startDocument = 0;  // check box 15
  UInt8 showRunComplete = 0;  // check box 18
  bool sameVolume = false;  // folders A and B on one volume: the B boxes are hidden
  HFSUniStr255 fileName{};  // the chosen file's name (item 23)
};

// Folders A and B lie on one volume: both volume IDs set and equal, or both
// zero with equal creation dates and volume names.
[[nodiscard]] bool FoldersOnOneVolume(const DocWinInfo* doc);
// The working copy; an action outside 1..4 reads 1, and on one volume the
// eject-B bit is dropped.
[[nodiscard]] CompletionOptions LoadCompletionOptions(const DocWinInfo* doc);
// A file chosen to open after the run counts as a document when its Finder
// type is 'Tlvd' or its name ends with ".talvane".
[[nodiscard]] bool IsSyncDocumentFile(OSType fileType, const HFSUniStr255& name);
// The choose button's success: the name, and for a document both switches.
void NoteChosenAfterRunFile(CompletionOptions* o, OSType fileType, const HFSUniStr255& name);
// OK: every value, ejectFlags rebuilt from the six bits (the per-run bits
// 0x10 and 0x20 and every other bit cleared). The alias handle is the
// caller's to replace.
void StoreCompletionOptions(const CompletionOptions& o, DocWinInfo* doc);

// --- aliases (DLOG 177) and move (DLOG 186) ------------------------------

// Radio 4-6: 1 no alias resolved, 2 everywhere, 3 only in the top folders.
[[nodiscard]] SInt16 LoadAliasChoice(const DocWinInfo* doc);
void StoreAliasChoice(SInt16 choice, DocWinInfo* doc);

struct MoveOptions {
  UInt8 moveMode = 0;            // check box 4
  UInt8 deleteEmptyFolders = 0;  // check box 5, dimmed while 4 is off
};
[[nodiscard]] MoveOptions LoadMoveOptions(const DocWinInfo* doc);
// OK: both switches. A document switched to move mode without a master
// side gets folder A as its master, and the master is put in force, so no
// move ever runs as a two-way document. Sets docModified.
void StoreMoveOptions(const MoveOptions& o, DocWinInfo* doc);

// --- run as root -----------------------------------------------------------

// The run-as-root box confirmed as `checked`; `authenticated` is the result
// of the authentication that checking it needs. Checked and authenticated:
// RunAsRoot on with the document's settings hash. Cleared: RunAsRoot off
// and a hash that no longer matches. Checked without authentication:
// nothing changes and the result is false. Otherwise docModified is set.
bool ApplyRunAsRoot(DocWinInfo* doc, bool checked, bool authenticated);

// --- start options ---------------------------------------------------------

struct StartOptions {
  UInt8 whenOpened = 0;   // check box 3
  UInt8 trigger2 = 0;     // check box 2
  UInt8 trigger5 = 0;     // check box 5
  UInt16 flags = 0;       // startFlags
  UInt16 repeatUnit = 3;  // 1 minute .. 6 year
  bool repeatOn = false;  // check box 18
  SInt16 repeatCount = 1;  // 1..999
  UInt16 weekdays = 0xFE;  // bit 0 only on marked days; bits 1..7 Sunday..Saturday
  UInt32 nextStartTime = 0;
  UInt32 avoidFrom = 0;    // bit 31 defined, bit 30 in effect, bits 0-27 seconds after midnight
  UInt32 avoidTo = 0;
  SInt16 scheduleMode = 1;  // 1..3
  bool countdownOn = true;  // check box 26
  SInt32 countdownSeconds = 6;  // field 27
  UInt32 changeNumber = 1;  // field 12
  UInt16 changeUnit = 2;    // 1 seconds, 2 minutes, 3 hours
  UInt8 openBeforeRun = 0;  // check box 29
};

enum : UInt16 {
  kStartFlagBox4 = 0x0001,
  kStartAtTime = 0x0002,
  kStartTrigger2Copy = 0x0008,
  kStartOnChanges = 0x0010,
  kWatchFolderA = 0x0020,
  kWatchFolderB = 0x0040,
};
enum : UInt32 {
  kWindowDefined = 0x80000000,
  kWindowInEffect = 0x40000000,
  kWindowSecondsMask = 0x0FFFFFFF,
};

// The set-up: out-of-range values take the defaults (unit 3, count 1, all
// weekdays, mode 1, a negative countdown 6 s, a change interval of 1 or
// less 60 s); the interval in the largest unit that divides it.
[[nodiscard]] StartOptions LoadStartOptions(const DocWinInfo* doc);
// The countdown field's number: outside 0..999 it becomes 6 (a larger one
// would overflow the stored word and could switch the countdown off).
// *corrected says that the field must be rewritten with a beep.
[[nodiscard]] SInt32 CheckCountdownSeconds(SInt32 seconds, bool* corrected);
// The idle check of the change-interval field (12) with the unit of the two
// pop-ups: outside 1..999 it becomes 1; in seconds, 1 or less becomes 2.
[[nodiscard]] UInt32 CheckChangeNumber(SInt32 number, UInt16 unit, bool* corrected);
// The time-window dialog's OK: from and to as seconds after midnight.
void SetAvoidWindow(StartOptions* o, UInt32 fromSeconds, UInt32 toSeconds, bool inEffect);
// The stored countdown word: (seconds + 1) × 2, plus 1 with the countdown off.
[[nodiscard]] UInt16 EncodeCountdown(bool on, SInt32 seconds);
// OK: the fields of the document the dialog owns; watchSince becomes `now`
// when watching was switched on or its folders changed. Sets docModified.
void StoreStartOptions(const StartOptions& o, DocWinInfo* doc, UInt32 now);

// --- auto-connect retry settings (DLOG 501) --------------------------------

struct RetrySettings {
  SInt16 mode = 1;      // radio 10-12
  SInt32 retries = 0;   // 0..20
  SInt32 interval = 5;  // seconds, 1..3600
};
// The values shown: retries clamped to 0..20, an interval above 3600 shows
// 3600 and one of 0 or less 5, a mode outside 1..3 shows 1.
[[nodiscard]] RetrySettings LoadRetrySettings(const DocWinInfo* doc, SInt16 side);
// The OK check: 0 when both numbers are valid; otherwise the item of string
// list 2210 to show (1 retries, 2 interval), with that number clamped.
[[nodiscard]] SInt16 CheckRetrySettings(RetrySettings* r);
void StoreRetrySettings(const RetrySettings& r, DocWinInfo* doc, SInt16 side);

// --- attribute options -----------------------------------------------------

// Extended attributes: radio 1, 2, 3 for modes 1, 2 and anything else; OK
// stores 1, 2 and 0. ACLs: radio 2 for 1, 3 for 2, else 1; OK stores 0, 1, 2.
[[nodiscard]] SInt16 ExtAttrRadio(UInt32 mode);
[[nodiscard]] UInt32 ExtAttrModeOf(SInt16 radio);
[[nodiscard]] SInt16 ACLRadio(UInt32 mode);
[[nodiscard]] UInt32 ACLModeOf(SInt16 radio);

struct PCCompatOptions {
  UInt8 on = 0;                 // box 4
  UInt8 noResourceForkCopy = 1;    // box 5
  UInt8 noResourceForkReplace = 1;  // box 6
};
[[nodiscard]] PCCompatOptions LoadPCCompat(const DocWinInfo* doc);
void StorePCCompat(const PCCompatOptions& o, DocWinInfo* doc);

// The permissions dialog's values. Its flags use the dialog's own bits;
// they are mapped onto the copy engine's layout of the document's
// permission settings when loaded and stored, so a folder setting is never
// read as a file setting or the other way round.
enum : UInt16 {
  kPermDlgFolderBox = 0x0001,  // check box 27
  kPermDlgFileBox = 0x0002,    // check box 21
  kPermDlgOwner = 0x0004,      // check box 29
  kPermDlgNone = 0x0008,       // check box 31: no detailed settings
  kPermDlgBox32 = 0x0010,      // check box 32
};
struct PermissionOptions {
  UInt16 flags = kPermDlgNone;
  SInt16 folderMode = 1;   // 1 copy, 2 set
  UInt16 folderBits = 0644;
  SInt16 execMode = 0;     // 0 copy the execute bits, 1 clear them
  SInt16 fileMode = 1;
  UInt16 fileBits = 0644;
  bool bootableCopy = false;  // sync kind 4
  bool hasMaster = false;
  bool mayCopyOwner = false;  // the user is root or the document runs as root
};
// Pop-up values of one class (owner 6, group 3, others 0) of a mode word:
// folders 1 read and write, 2 read only, 3 none; files add 3 write only.
[[nodiscard]] SInt16 FolderClassPopup(UInt16 bits, int shift);
[[nodiscard]] SInt16 FileClassPopup(UInt16 bits, int shift);
[[nodiscard]] UInt16 FolderClassBits(SInt16 popup);
[[nodiscard]] UInt16 FileClassBits(SInt16 popup);
// The working copy: modes outside 1..2 read 1; a bootable copy has bits
// 0x8 and 0x10 cleared and the owner box forced on.
[[nodiscard]] PermissionOptions LoadPermissions(const DocWinInfo* doc, bool userIsRoot);
// The enabling of a control of the window (IDs as the dialog's table).
[[nodiscard]] bool PermissionControlEnabled(const PermissionOptions& o, SInt16 id);
// OK: the settings in the engine's layout (the reserved words kept);
// sets docModified.
void StorePermissions(const PermissionOptions& o, DocWinInfo* doc);

// --- verify, fast scan, file allocation ------------------------------------

enum : UInt32 {
  kVerifySet = 0x10000000,
  kVerifyDefaultFlags = 0x100033FC,
  kVerifyMoreBits = 0x001F0000,  // bits 16-20, the sub-dialog's
};
struct VerifyOptions {
  bool verifyOnly = false;  // sync kind 5: controls 3, 4 and 5 are absent
  UInt8 box3 = 0;
  SInt16 value4 = 2;   // 1 ↔ 0x4, 2 ↔ 0x2
  SInt16 value6 = 2;   // 1 ↔ 0x8
  UInt8 boxes[6] = {};  // controls 7, 20, 8, 9, 10, 11 ↔ 0x10 .. 0x200
  SInt16 popup12 = 1;  // 1 none, 2 0x400, 3 0x800, 4 0xC00
  UInt8 box13 = 0;
  SInt32 number = 32;  // field 14
  SInt16 value17 = 2;  // 1 ↔ 0x2000
  SInt16 value18 = 1;  // 2 ↔ 0x4000
  UInt32 moreBits = 0;  // bits 16-20 kept for the sub-dialog
};
// A document whose options were never set opens with 0x100033fc and 32.
[[nodiscard]] VerifyOptions LoadVerifyOptions(const DocWinInfo* doc);
[[nodiscard]] UInt32 VerifyFlagsOf(const VerifyOptions& o);
[[nodiscard]] bool VerifyControlEnabled(const VerifyOptions& o, SInt16 id);
// The sub-dialog's OK: its five boxes (21..25) replace bits 16-20 of the
// working copy; they reach the document only with the main dialog's OK.
void StoreVerifyMore(VerifyOptions* o, const UInt8 boxes[5]);
void StoreVerifyOptions(const VerifyOptions& o, DocWinInfo* doc);

enum : UInt8 {
  kFastScanUse = 0x1,
  kFastScanBothHistories = 0x2,
  kFastScanSkipLimits = 0x4,
};
// The fast scan can be used: not a verify-only document, and neither a
// document that syncs deletions nor one that checks conflicts lacks a
// master folder. (The system is always 10.5 or later here.)
[[nodiscard]] bool FastScanPossible(const DocWinInfo* doc);
// The fast scan will be used: possible and switched on.
[[nodiscard]] bool FastScanInUse(const DocWinInfo* doc);
// OK of the fast-scan window: boxes 3, 4 and 6 (box 6 shows bit 0x4 as it
// is); the other bits are kept.
void StoreFastScanOptions(DocWinInfo* doc, bool use, bool bothHistories, bool skipLimits);

// A count field of the file-allocation window, read as "%d" reads it: an
// empty text, or one that does not start with a number, keeps *count.
void ReadAllocCount(const std::string& text, UInt32* count);
