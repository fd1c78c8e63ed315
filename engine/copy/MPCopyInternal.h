// Helpers shared by the engine's own files; not for callers of the engine.
#pragma once

#include <cstdint>

#include "EngineGlobals.h"
#include "MPCopy.h"

// CopyReadState values with a handler here.
enum : SInt32 {
  kReadStateDone = 0,
  kReadStateThisOperation = 1,
  kReadStateNextElement = 2,
  kReadStateStartFile = 9,
  kReadStateOpenFork = 10,
  kReadStateReadFork = 11,
  kReadStateFileDone = 12,
  kReadStateLinkXAttrs = 26,     // DoStartCopyingFileXAttrs: a symbolic link's attributes
  kReadStateXAttrList = 27,      // DoReadXAttrList: all attributes in one message
  kReadStateXAttrOneByOne = 28,  // DoReadXAttrsOneByOne: one attribute per message
};

// Read-error message number of a source path that cannot be made.
inline constexpr SInt32 kReadErrPathMessage = 22;

// Largest data piece: half the ring.
inline SInt32 MaxPiece(const MPCopyContext* ctx) { return ctx->copyBufferSize / 2; }

inline void* ToParam(UInt64 v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
inline UInt32 FromParam(void* p) { return UInt32(reinterpret_cast<uintptr_t>(p)); }

// changedFileOptions for a run: the preference, or 0x0C000003 when none of
// its watch bits is set.
inline UInt32 CopyChangedFileOptions() {
  return (gChangedFileOptions & 0x07000000) ? gChangedFileOptions : 0x0C000003;
}

inline Boolean LoggingDetails() { return (GetLoggingFlags() & kLogFileCopyingDetails) != 0; }

// Enter and leave statusRegion with the 1,000 ms limit; a failure is logged
// with `who` and the caller goes on. For the thread-safety analysis the
// region is held from one call to the other: when entering failed (logged),
// the caller still updates the status fields, as it always has.
Boolean EnterStatusRegion(MPCopyContext* ctx, const char* enterFailLine)
    ACQUIRE(ctx->statusRegion);
void ExitStatusRegion(MPCopyContext* ctx, Boolean entered, const char* exitFailLine)
    RELEASE(ctx->statusRegion);

// Posts on the read task's message queue.
void PostReadMessage(MPCopyContext* ctx, UInt32 code, UInt32 second, UInt32 third);

// Write-task handlers of single messages.
void DoStartWritingFile(MPCopyContext* ctx, SInt32 offset);
void DoOpenNextForkForWrite(MPCopyContext* ctx, SInt32 offset, SInt32 length);
void DoWriteFork(MPCopyContext* ctx, SInt32 offset, SInt32 length);

// Status bookkeeping of the write task.
void AddItemDone(MPCopyContext* ctx);

// Bits of permOptions.flags the engine reads.
enum : UInt16 {
  kPermOptCopyOwners = 0x4,   // owners and groups are set (as root)
  kPermOptNoPerms = 0x8,      // permissions are not copied, only execute bits
  kPermOptNoReadBack = 0x10,  // the permissions set are not read back
};

struct FolderArray;
// Removes the temporary files of earlier runs that the scan listed on
// `folders` (FolderArray::leftoverTempFiles), on the sides this run writes
// to (ctx->masterSide as the job gives it: 0 both, 1 side B, 2 side A), and
// empties the list. One that cannot be removed (locked, no access) is
// logged and stays; the run goes on. Caller's thread, before the tasks start.
void RemoveLeftoverTempFiles(MPCopyContext* ctx, FolderArray* folders);
