// The verify engine: compares the items of an operation queue on their two
// sides (side A the element's source, side B its destination) and writes
// every difference to the sync log.
//
// One task, VerifyTask, reads both files itself into two buffers allocated
// once per pass. Before a data fork is read its cached pages are written out
// and dropped, so the bytes compared are the ones on the disk.
//
// Threads: the task alone reads and writes the comparison state. The caller's
// thread sends control messages and polls the status; the five status fields
// and the two counters are shared under verifyRegion. Everything else in the
// context belongs to the task while it runs.
#pragma once

#include <atomic>

#include "Files.h"
#include "MPCopy.h"
#include "MPCopyQueue.h"
#include "MacTypes.h"
#include "Multiprocessing.h"
#include "ThreadSafety.h"

struct FolderArray;
struct FolderRecord;

inline constexpr OSType kMPVerifySignature = FourCC("MPVF");
inline constexpr SInt32 kVerifyBufferSize = 10485760;     // 0xA00000, one piece of a fork
inline constexpr UInt32 kVerifyDefaultOptions = 0x100033fc;

// Verify options word bits.
enum : UInt32 {
  kVerifyOptionsSet = 0x10000000,       // the word is set; else the default is used
  kVerifyCompareAll = 0x00000008,       // bits 0x0FF0 become 0x03F0
  kVerifyCmpOwners = 0x00000010,        // owner and group
  kVerifyCmpModes = 0x00000020,         // POSIX modes
  kVerifyCmpAllModeBits = 0x00020000,   // all mode bits; else only 0x9FF
  kVerifyCmpTypeCreator = 0x00000040,   // Finder type and creator
  kVerifyCmpDates = 0x00000080,         // creation and modification dates
  kVerifyCmpSizes = 0x00000100,         // data and resource fork sizes
  kVerifyCmpForks = 0x00000200,         // fork lists and contents
  kVerifyForkSelectMask = 0x00000C00,   // which forks are compared
  kVerifyCmpAliasForks = 0x00100000,    // forks of alias files too
  kVerifyContinueItem = 0x00002000,     // go on with an item after a difference
  kVerifyEndAtFirstMiscompare = 0x00004000,  // end the pass after the first attribute difference
};

// Verify states (verifyState).
enum : SInt32 {
  kVerifyStateIdle = 0,
  kVerifyStateThisOp = 1,
  kVerifyStateNextOp = 2,
  kVerifyStateUidGid = 3,
  kVerifyStateModes = 4,
  kVerifyStateCatInfo = 5,
  kVerifyStateForkLists = 6,
  kVerifyStateOpenFork = 7,
  kVerifyStateReadForks = 8,
  kVerifyStateCompareData = 9,
  kVerifyStateForksDone = 10,
  kVerifyStateFolderPerms = 11,
  kVerifyStateEnd = 12,
};

// Verify error message numbers.
enum : SInt32 {
  kVerifyErrFolderMissing = 201,  // a folder record is missing (code -3)
  kVerifyErrMakeRef = 202,        // an FSRef cannot be made
  kVerifyErrCatInfo = 203,        // catalog information cannot be read
  kVerifyErrForkList = 204,       // a fork listing fails
  kVerifyErrOpenForkA = 205,      // a fork of side A cannot be opened
  kVerifyErrReadFork = 206,       // a fork cannot be read
};

inline constexpr SInt32 kVerifyPathUnits = 2047;

// The folder path of one side as last built for the sync log.
struct VerifyPathRecord {
  SInt32 folderIndex;       // FolderArray index of the current item's folder (-2 none)
  SInt32 itemIsFolder;      // 1: the item is itself that folder
  SInt32 loggedIndex;       // folderIndex the text was built for (-1 never)
  SInt32 loggedIsFolder;    // itemIsFolder the text was built for
  UInt16 length;            // units of text
  UniChar text[kVerifyPathUnits];  // the path text
};

// The verify engine's context; one zero-filled block in one process.
struct MPVerifyContext {
  OSType signature;              // 'MPVF'
  SInt32 sysVersionNo;           // system version as 0x10M0
  SInt32 syncKind;               // sync kind of the run (0 in a verify-only run)
  SInt32 masterSide;             // master side of the run (0 in a verify-only run)
  SInt32 verifyBufferSize;       // 10,485,760
  UInt8* bufferA;                // side A's piece (verifyBufferSize bytes, owned)
  UInt8* bufferB;                // side B's piece (owned)
  SInt32 bytesInA;               // bytes of the current piece in bufferA
  SInt32 bytesInB;               // bytes of the current piece in bufferB
  UInt64 offsetA;                // fork offset of bufferA's piece
  UInt64 offsetB;                // fork offset of bufferB's piece
  SInt32 verifyAction GUARDED_BY(verifyRegion);        // CopyAction shown
  SInt32 verifyItemIndex GUARDED_BY(verifyRegion);     // file items started
  UTCDateTime verifyItemModDate GUARDED_BY(verifyRegion);  // side A's content modification date
  UInt64 verifyItemSize GUARDED_BY(verifyRegion);      // side A's data + resource sizes
  HFSUniStr255 verifyItemName GUARDED_BY(verifyRegion);  // side A's name
  MPTaskID verifyTaskID;         // the task; NULL once it ended
  MPQueueID verifyControlQueue;  // control messages to the task
  SInt32 verifyIndex;            // queue index of the current element
  SInt32 verifyState;            // the state run at the next turn
  std::atomic<UInt32> verifyErrorFlags;  // 0x1: a verify error is posted
  SInt32 verifyErrorCode;        // the posted error's code
  SInt32 verifyErrorType;        // its message number (201..206)
  HFSUniStr255 verifyErrorName;  // the item of the error (empty: the FSRef is the item)
  FSRef verifyErrorRef;          // the item's folder, or the item itself
  SInt32 verifyErrorRefValid;    // verifyErrorRef holds an FSRef
  SInt32 verifyErrorIndex;       // queue index of the failing element (-1 none)
  FolderArray* folderArrayH;     // the run's folders (borrowed)
  FSRef refA;                    // side A's item
  FSRef refB;                    // side B's item
  UInt64 forkLeftA;              // bytes of side A's open fork not yet read
  UInt64 forkLeftB;              // the same for side B
  UInt64 forkSizeA;              // size of side A's fork being compared
  HFSUniStr255 forkNameA;        // its name
  UInt64 forkSizeB;              // size of side B's fork being compared
  HFSUniStr255 forkNameB;        // its name
  CatPositionRec forkIterA;      // fork iteration of side A
  CatPositionRec forkIterB;      // fork iteration of side B
  UInt32 opWord;                 // the element's op word
  FSCatalogInfo catInfoA;        // side A's catalog information
  FSCatalogInfo catInfoB;        // side B's catalog information
  HFSUniStr255 nameA;            // side A's name
  FSRef parentRefA;              // side A's folder
  SInt32 parentIDA;              // side A's directory ID or folder index
  SInt16 vRefNumA;               // side A's volume (0: index; 1: the folder itself by index)
  SInt16 vRefNumB;               // the same for side B
  SInt32 parentIDB;              // side B's directory ID or folder index
  HFSUniStr255 nameB;            // side B's name
  FSRef parentRefB;              // side B's folder
  std::atomic<SInt32> verifyDone;     // the queue is finished
  std::atomic<SInt32> verifyStopped;  // the task was stopped
  FSIORefNum forkRefA;           // side A's open fork (0 none)
  FSIORefNum forkRefB;           // side B's open fork (0 none)
  std::atomic<SInt32> resetStatusCounts;  // the next poll rebases the counters
  SInt32 headerLogged;           // the verify header line was written
  SInt32 itemMismatch;           // the current item has an attribute difference
  SInt32 stopItemAtFirstDiff;    // end an item at its first difference
  SInt32 endAtFirstMiscompare;   // end the pass after an item with an attribute difference
  SInt32 cmpOwners;              // compare owner and group
  SInt32 cmpModes;               // compare modes
  SInt32 cmpAllModeBits;         // compare all mode bits (else 0x9FF)
  SInt32 cmpCatalog;             // run the catalog step
  SInt32 cmpTypeCreator;         // compare Finder type and creator
  SInt32 cmpDates;               // compare creation and modification dates
  SInt32 cmpSizes;               // compare fork sizes
  SInt32 hourTolerance;          // whole-hour date differences count as equal
  SInt32 dateToleranceSecs;      // date difference that counts as equal
  SInt32 cmpAliasForks;          // compare alias files' forks too
  SInt32 cmpForks;               // compare fork lists and contents
  SInt32 forkSelect;             // 0x400, 0x800, 0xC00 or 0
  SInt32 dumpBytes;              // bytes dumped from each side after a content difference
  SInt32 isSymlink;              // the pair is a symbolic link
  UInt8 isAliasA;                // side A is an alias file
  UInt8 isAliasB;                // side B is an alias file
  SInt32 itemBytesPending;       // itemSize is still to be added to bytesVerified
  UInt64 itemSize;               // the current file's size
  SInt32 fileMismatchCounted;    // the current file was counted as mismatched
  SInt32 filesMismatched;        // files with a difference
  SInt32 folderMismatchCounted;  // the current folder was counted as mismatched
  SInt32 foldersMismatched;      // folders with a difference
  UInt64 bytesVerified GUARDED_BY(verifyRegion);  // bytes of the files verified
  SInt32 filesVerified GUARDED_BY(verifyRegion);  // files verified
  SInt32 foldersVerified;        // folders verified
  MPCriticalRegionID verifyRegion;       // guards the status fields
  MPQueueID verifyTerminationQueue;      // the task posts 'stpv' here when it ends
  VerifyPathRecord pathA;        // side A's folder path
  VerifyPathRecord pathB;        // side B's folder path
  UInt16 scratchLength;          // units in scratch
  UniChar scratch[2046];         // used while a path is built
  SInt32 summaryReported;        // the end of the pass was reported once (status latch)
  HFSUniStr255 dataForkName;     // the system's data fork name
  HFSUniStr255 rsrcForkName;     // the system's resource fork name
  MPQueue verifyQueue;           // the operation queue
};

// --- the engine (task, control, status) -------------------------------------------

// Makes the context and its task, which waits for 'sttv'. `queue`, when
// given, is moved whole into the context (the caller's is zeroed).
[[nodiscard]] OSStatus InitMPVerify(MPVerifyContext** context, MPQueue* queue, SInt32 masterSide,
                                    SInt32 syncKind, SInt32 sysVersionNo);
// The context's queue, for the verify-only builder; NULL for NULL.
[[nodiscard]] MPQueue* GetMPVerifyQueue(MPVerifyContext* context);
// Applies the options and starts the task; -1 for a NULL context.
[[nodiscard]] OSStatus StartMPVerify(MPVerifyContext* context, FolderArray* folders,
                                     Boolean rebaseStatus, UInt32 options, UInt32 dumpBytes,
                                     UInt32 hourTolerance, UInt32 toleranceSecs);
// Turns the options word into the comparison switches (StartMPVerify's step).
void ApplyVerifyOptions(MPVerifyContext* context, UInt32 options, UInt32 hourTolerance,
                        UInt32 toleranceSecs);
OSStatus SkipMPVerify(MPVerifyContext* context);
OSStatus RetryMPVerify(MPVerifyContext* context);
OSStatus RestartMPVerify(MPVerifyContext* context, Boolean skip);
OSStatus PauseMPVerify(MPVerifyContext* context);
OSStatus ContinueMPVerify(MPVerifyContext* context);
OSStatus StopMPVerify(MPVerifyContext* context);
OSStatus CancelMPVerify(MPVerifyContext* context);
// Status poll (CopyStatusFlags bits); reports the end of the pass once.
[[nodiscard]] UInt32 MPGetVerifyStatus(MPVerifyContext* context, CopyStatus* status);
// The posted verify error: code, message number, a handle with the item's
// path (the caller disposes of it) and whether the item is a file. Any out
// pointer may be NULL.
void MPGetVerifyErrors(MPVerifyContext* context, SInt32* code, SInt32* messageNumber,
                       Handle* pathH, Boolean* isFile);
// Stops the task, waits for it and frees everything.
OSStatus DisposeMPVerify(MPVerifyContext* context);
// The folder record at `index`, or NULL (logged with `location`).
[[nodiscard]] FolderRecord* mpvGetFolderPtr(MPVerifyContext* context, SInt32 index,
                                            SInt16 location);

// --- the task's steps (VerifyTask only) --------------------------------------------

void RunVerifyState(MPVerifyContext* context);
void DoThisOperation(MPVerifyContext* context);
void DoNextOperation(MPVerifyContext* context);
void DoEndVerifyOperations(MPVerifyContext* context);
void SetVerifyError(MPVerifyContext* context, SInt32 code, SInt32 messageNumber,
                    const FSRef* ref, const HFSUniStr255* name);
void DoStartVerifyingFile(MPVerifyContext* context);
void DoStartVerifyingFolder(MPVerifyContext* context);
void NextCompareStep(MPVerifyContext* context);
void DoCompareFileUID_GID(MPVerifyContext* context);
void DoCompareFileModes(MPVerifyContext* context);
void DoCompareFileCatInfo(MPVerifyContext* context);
void DoCompareForkLists(MPVerifyContext* context);
void DoOpenNextForkForRead(MPVerifyContext* context);
void DoReadForks(MPVerifyContext* context);
void DoCompareForkData(MPVerifyContext* context);
void ForksDone(MPVerifyContext* context);
void DoCompareFolderPerms(MPVerifyContext* context);
void CountFileMismatch(MPVerifyContext* context);
void CountFolderMismatch(MPVerifyContext* context);
void CloseReadForks(MPVerifyContext* context);
void LogVerifyFolderPaths(MPVerifyContext* context);
void BuildVerifyFolderPath(MPVerifyContext* context, VerifyPathRecord* path, SInt32 side);
void LogDataDifference(MPVerifyContext* context, SInt32 offset);
void LogVerifySummary(MPVerifyContext* context);

// --- comparisons and texts (pure) ---------------------------------------------------

// True when the dates are equal within the tolerances (fractions ignored).
[[nodiscard]] Boolean DatesEqual(const MPVerifyContext* context, const UTCDateTime* a,
                                 const UTCDateTime* b);
// Offset of the first differing byte of two pieces of `a` and `b` bytes:
// within the common part, else min(a, b) when the lengths differ; -1 when
// both are equal.
[[nodiscard]] SInt64 FindFirstDifference(const UInt8* pa, SInt64 a, const UInt8* pb, SInt64 b);
void FormatSizeWithHex(UInt64 n, HFSUniStr255* out);
void FormatModeText(UInt16 mode, HFSUniStr255* out);
void FormatFinderCodeText(OSType code, HFSUniStr255* out);
// One dump line: the position, the hex bytes (first string) and the characters (second).
void FormatHexDumpLine(UInt64 position, const UInt8* bytes, SInt32 count, HFSUniStr255* hex,
                       HFSUniStr255* chars);
void LogHexDumpLine(SInt16 phrase, UInt64 position, const UInt8* bytes, SInt32 count);
// Writes sync-log phrase n (its resource text, else the built-in text).
void LogVerifyPhrase(SInt16 n, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                     const HFSUniStr255* s2, const HFSUniStr255* s3);
// The template of phrase n: the loaded resource text, else the built-in one.
void GetVerifyPhrase(SInt16 n, HFSUniStr255* out);
// Writes a data fork's dirty pages out and drops its cached pages, so the
// next read comes from the disk. Best effort: errors are ignored.
void DropCachedPages(const FSRef* ref);
