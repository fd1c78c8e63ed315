// Memory Manager: relocatable blocks (handles) and non-relocatable blocks (pointers).
//
// A Handle is a pointer to a master pointer that points at the block's bytes.
// Blocks live on the C heap; a handle's block grows with realloc, with spare
// capacity kept so that growing a block record by record costs amortised
// constant time. Sizes are 64-bit: a handle may hold several gigabytes.
//
// Every call that can fail records its result for MemError() on the calling
// thread (noErr on success). A failed allocation, including a negative size
// or one larger than the machine's memory, answers memFullErr and a null
// result; it never aborts the process.
//
// A block never moves when it shrinks or grows within its capacity.
//
// Locking: HLock/HUnlock keep a flag only. A locked block is never moved, so
// SetHandleSize on a locked handle succeeds only while the new size fits the
// block's current capacity (else memFullErr, the block unchanged), as on a
// Mac where a locked block cannot grow in place.
//
// Threads: any thread may allocate and dispose; a given handle or pointer is
// used by one thread at a time (the caller's lock guards it).
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

// Handle state flags returned by HGetState and taken by HSetState.
enum : SInt8 {
  kHandleIsResourceBit = 5,   // the handle belongs to a resource map
  kHandlePurgeableBit = 6,    // purgeable (kept only as a flag)
  kHandleLockedBit = 7,       // locked: the block does not move
  kHandleIsResourceMask = 0x20,
  kHandlePurgeableMask = 0x40,
  kHandleLockedMask = static_cast<SInt8>(0x80),
};

// Result of the last Memory Manager call made by this thread.
[[nodiscard]] OSErr MemError();

// --- Handles ---------------------------------------------------------------

// A new handle of byteCount bytes (contents undefined); NULL and memFullErr on failure.
// The master pointer is never NULL for a live handle, even for 0 bytes.
[[nodiscard]] Handle NewHandle(Size byteCount);
// As NewHandle, with the bytes set to zero.
[[nodiscard]] Handle NewHandleClear(Size byteCount);
// Frees the handle and its block; NULL is ignored.
void DisposeHandle(Handle h);
// Logical size in bytes; 0 and nilHandleErr for NULL.
[[nodiscard]] Size GetHandleSize(Handle h);
// Changes the logical size, keeping the first min(old, new) bytes; new bytes are undefined.
// On failure (memFullErr, nilHandleErr) the block is unchanged; check MemError().
void SetHandleSize(Handle h, Size newSize);
// Ensures room for `capacity` bytes without changing the logical size; memFullErr on failure.
void ReserveHandleCapacity(Handle h, Size capacity);

void HLock(Handle h);
void HUnlock(Handle h);
void HLockHi(Handle h);   // HLock (blocks never need moving high)
void MoveHHi(Handle h);   // nothing to do; noErr
void HPurge(Handle h);    // sets the purgeable flag; blocks are never purged
void HNoPurge(Handle h);  // clears the purgeable flag
[[nodiscard]] SInt8 HGetState(Handle h);
void HSetState(Handle h, SInt8 flags);

// Replaces *theHndl with a new handle holding a copy of its bytes; the original stays owned
// by the caller. On failure *theHndl is unchanged and the error is returned.
[[nodiscard]] OSErr HandToHand(Handle* theHndl);
// A new handle holding a copy of `size` bytes at srcPtr.
[[nodiscard]] OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
// Sets an existing handle to `size` bytes copied from srcPtr.
[[nodiscard]] OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size);
// Appends hand1's bytes to hand2.
[[nodiscard]] OSErr HandAndHand(Handle hand1, Handle hand2);
// Appends `size` bytes at ptr1 to hand2.
[[nodiscard]] OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);
// Searches h from `offset` for the len1 bytes at ptr1 and replaces them with the len2 bytes
// at ptr2. ptr1 NULL: replace len1 bytes at offset without searching (len1 < 0: to the end).
// len1 == 0 with ptr1 non-NULL: insert at offset. ptr2 NULL: only search.
// Returns the offset just past the replacement, or a negative value when the target was not
// found or memory ran out (MemError() tells which).
long Munger(Handle h, long offset, const void* ptr1, long len1, const void* ptr2, long len2);

// --- Pointers --------------------------------------------------------------

// A new non-relocatable block; NULL and memFullErr on failure.
[[nodiscard]] Ptr NewPtr(Size byteCount);
[[nodiscard]] Ptr NewPtrClear(Size byteCount);
// Frees a block from NewPtr; NULL is ignored.
void DisposePtr(Ptr p);
// Size asked for at creation or by the last successful SetPtrSize.
[[nodiscard]] Size GetPtrSize(Ptr p);
// Resizes in place; memFullErr when the block cannot grow where it is.
void SetPtrSize(Ptr p, Size newSize);

// Largest block that an allocation is expected to satisfy (free memory, at least 0).
[[nodiscard]] Size MaxBlock();
// Bytes that NewHandle/NewPtr refuse at once as larger than the machine can hold.
[[nodiscard]] Size MaxAllocationSize();

// --- Block moves -----------------------------------------------------------

// Copies byteCount bytes; the ranges may overlap. byteCount <= 0 does nothing.
void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);
void BlockZero(void* destPtr, Size byteCount);
