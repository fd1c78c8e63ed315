// The engine's process-wide texts and settings, and the GlobalsBlock that
// carries them from the application to the root helper.
//
// The strings are loaded once at start-up (InitEngineGlobals) on the main
// thread; the header line changes with every queued run and the options when
// the preferences change. Readers on other threads only read them while a
// run is active, when nothing changes them.
#pragma once

#include "MacTypes.h"

// --- the global strings --------------------------------------------------------

extern Str31 gFlagOneText;      // 'STR ' 1999: what ^f prints when number 1 equals 1
extern Str31 gFlagOtherText;    // 'STR ' 1998: what ^f prints otherwise
extern Str31 gCapFlagOneText;   // 'STR ' 1997: what ^F prints when number 1 equals 1
extern Str31 gCapFlagOtherText; // 'STR ' 1996: what ^F prints otherwise
extern Str31 gZeroSizeText;     // 'STR#' 600 item 1: the text of a zero size
extern Str31 gUnderOneKBText;   // 'STR#' 600 item 2: a size below 1 KB (byte-count formatter)
extern Str31 gBytesWord;        // 'STR#' 600 item 3: the byte unit word
extern Str31 gKilobytesWord;    // 'STR#' 600 item 4: the kilobyte unit word
extern Str31 gMegabytesWord;    // 'STR#' 600 item 5: the megabyte unit word
extern Str31 gGigabytesWord;    // 'STR#' 600 item 7: the gigabyte unit word
extern Str31 gSizeItem6Text;    // 'STR#' 600 item 6: carried, no reader

// The 51 sync-log phrases, 'STR ' 2000+N for N in kLogPhraseNumbers order.
inline constexpr int kLogPhraseCount = 51;
extern const SInt16 kLogPhraseNumbers[kLogPhraseCount];
extern HFSUniStr255 gLogPhrases[kLogPhraseCount];
// The phrase of message number N, or NULL when N is not one of the phrases.
const HFSUniStr255* LogPhrase(SInt16 n);

// The run header line, itself a template expanded when the run starts.
extern HFSUniStr255 gSyncHeaderLine;

// Separators from the international resources.
extern char gThousandsSeparator;  // digit grouping, ',' by default
extern char gDecimalSeparator;    // '.' by default
extern char gTimeSeparator;       // ':' by default; not carried in the block
extern Handle gIntl0Handle;       // the 'itl0' resource, or NULL
extern Handle gIntl1Handle;       // the 'itl1' resource, or NULL

// --- engine settings from the preferences ---------------------------------------

extern UInt8 gLogEachItem;           // a sync-log line for each copied, moved, deleted or replaced item
extern UInt8 gLogFullPaths;          // those lines carry the item's path instead of its name
extern UInt8 gWaitForEachWrite;      // the read task waits after every piece until it is written
extern UInt8 gFindVolumesByName;     // find volumes by name only
extern UInt8 gSkipSpaceCheck;        // the write task does not check free space first
extern UInt8 gCheckAndRetryModDate;  // read the modification date back and set it again when it differs
extern UInt32 gChangedFileOptions;   // what the read task does when a source changes while read
extern UInt32 gReadPermsWithStat;    // the walk re-reads owner, group and mode with stat
extern Boolean gSkipFolderIteratorError;  // the walk skips a folder whose iterator cannot be opened

extern SInt32 gSettingsRecordSize;  // size of the packed document settings record: 9,696

// --- the block --------------------------------------------------------------------

inline constexpr size_t kGlobalsBlockSize = 26996;

// Offsets of the block's fields; host byte order; unused bytes are zero.
enum GlobalsBlockOffset : size_t {
  kGBFlagOneText = 0,
  kGBFlagOtherText = 32,
  kGBCapFlagOneText = 64,
  kGBCapFlagOtherText = 96,
  kGBZeroSizeText = 128,
  kGBUnderOneKBText = 160,
  kGBBytesWord = 192,
  kGBKilobytesWord = 224,
  kGBMegabytesWord = 256,
  kGBGigabytesWord = 288,
  kGBSizeItem6Text = 320,
  kGBLogPhrases = 352,  // 51 slots of 512 bytes
  kGBSyncHeaderLine = 26464,
  kGBThousandsSeparator = 26976,
  kGBDecimalSeparator = 26977,
  kGBLogEachItem = 26978,
  kGBLogFullPaths = 26979,
  kGBWaitForEachWrite = 26980,
  kGBFindVolumesByName = 26982,
  kGBSkipSpaceCheck = 26983,
  kGBCheckAndRetryModDate = 26984,
  kGBChangedFileOptions = 26988,
  kGBReadPermsWithStat = 26992,
};

// The 26,996-byte block sent as parameter 'Frmt'. Only its bytes cross the
// process boundary; the block exists only while a copy request is sent.
struct GlobalsBlock {
  UInt8 bytes[kGlobalsBlockSize];  // the packed globals, see GlobalsBlockOffset
};
static_assert(sizeof(GlobalsBlock) == kGlobalsBlockSize);

// Start-up: gSettingsRecordSize, then the separators, then the strings.
void InitEngineGlobals();
// Separators from 'itl0' (defaults ':', ',' and '.'), and the 'itl1' handle.
void LoadIntlSeparators();
// The eleven Str31 strings from 'STR#' 600 and 'STR ' 1996..1999.
void LoadGlobalStrings();
// Copies every global into the block; the caller has zeroed it.
void PackGlobalsBlock(GlobalsBlock* block);
// Copies every field of the block back into the globals, with the same cuts.
void UnpackGlobalsBlock(const GlobalsBlock* block);
// Copies a string into a 32-byte slot; a length of 32 or more becomes 31.
void CopyStr31(ConstStr255Param source, StringPtr destination);
