// Handles and pointers on the C heap.
#include "MacMemory.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The record behind a Handle. `master` comes first, so a Handle (char**) is the address of
// the record itself.
struct HandleBlock {
  char* master;    // the block's bytes; never NULL while the handle lives
  Size size;       // logical size in bytes
  Size capacity;   // bytes allocated at `master` (>= size, >= 1)
  SInt8 state;     // kHandle...Mask flags
};
// BlockOf and AllocateHandle convert between Handle and record by address alone, which holds only
// while master is the first member.
static_assert(offsetof(HandleBlock, master) == 0);

// One value per thread, overwritten by successes as well as failures, so it must be read before
// the next memory call.
thread_local OSErr tLastMemError = noErr;

OSErr Record(OSErr err) {
  tLastMemError = err;
  return err;
}

HandleBlock* BlockOf(Handle h) { return reinterpret_cast<HandleBlock*>(h); }

bool SizeAllowed(Size n) { return n >= 0 && n <= MaxAllocationSize(); }

// Moves the block to a new capacity; false (block unchanged) when memory runs out.
bool Reallocate(HandleBlock* b, Size capacity) {
  // Asks for at least one byte, because realloc with size 0 may free the block and return NULL.
  void* p = std::realloc(b->master, static_cast<size_t>(std::max<Size>(capacity, 1)));
  if (p == nullptr) return false;
  b->master = static_cast<char*>(p);
  b->capacity = std::max<Size>(capacity, 1);
  return true;
}

// Grows the capacity to hold `needed` bytes, by at least half again so that growing record
// by record is amortised; falls back to the exact size when the larger block is refused.
OSErr GrowCapacity(HandleBlock* b, Size needed) {
  if (needed <= b->capacity) return noErr;
  if (b->state & kHandleLockedMask) return memFullErr;  // a locked block never moves
  // Capacity 100 and needed 101 give 150; needed 400 gives 400, since half again is too little.
  // The cap at MaxAllocationSize applies to the spare room too.
  Size generous = std::min(std::max(needed, b->capacity + b->capacity / 2), MaxAllocationSize());
  if (generous > needed && Reallocate(b, generous)) return noErr;
  return Reallocate(b, needed) ? noErr : memFullErr;
}

Handle AllocateHandle(Size byteCount, bool clear) {
  if (!SizeAllowed(byteCount)) {
    Record(memFullErr);
    return nullptr;
  }
  auto* b = new (std::nothrow) HandleBlock{nullptr, 0, 0, 0};
  if (b == nullptr) {
    Record(memFullErr);
    return nullptr;
  }
  // An empty handle still gets one byte, so its master pointer is not NULL.
  size_t bytes = static_cast<size_t>(std::max<Size>(byteCount, 1));
  b->master = static_cast<char*>(clear ? std::calloc(bytes, 1) : std::malloc(bytes));
  if (b->master == nullptr) {
    delete b;
    Record(memFullErr);
    return nullptr;
  }
  b->size = byteCount;
  b->capacity = static_cast<Size>(bytes);
  Record(noErr);
  // The caller gets the address of the master pointer, so *h stays current when Reallocate moves
  // the bytes.
  return &b->master;
}

// Header in front of every NewPtr block; keeps the data 16-byte aligned.
struct alignas(16) PtrHeader {
  Size size;  // size asked for
};

// Valid only for pointers that came from NewPtr or NewPtrClear; others have no header in front.
PtrHeader* HeaderOf(Ptr p) { return reinterpret_cast<PtrHeader*>(p) - 1; }

Size SystemBytes(bool freeOnly) {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return 0;
  // sysinfo reports its memory fields in multiples of mem_unit; a unit of 0 is taken as single
  // bytes.
  unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
  unsigned long long total =
      freeOnly ? (unsigned long long)(si.freeram + si.bufferram + si.freeswap) * unit
               : (unsigned long long)(si.totalram + si.totalswap) * unit;
  return static_cast<Size>(std::min<unsigned long long>(total, 1ULL << 40));
}

}  // namespace

OSErr MemError() { return tLastMemError; }

Size MaxAllocationSize() {
  // Measured once, at the first call, so the limit stays the same for the life of the process.
  static const Size limit = SystemBytes(false);
  return limit;
}

Size MaxBlock() {
  Record(noErr);
  // Reads the system afresh on each call, so the result is an estimate of the moment and not a
  // promise that NewHandle will succeed.
  return SystemBytes(true);
}

Handle NewHandle(Size byteCount) { return AllocateHandle(byteCount, false); }

Handle NewHandleClear(Size byteCount) { return AllocateHandle(byteCount, true); }

void DisposeHandle(Handle h) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return;
  }
  HandleBlock* b = BlockOf(h);
  // Frees the bytes and then the record, whatever the lock flag says. The handle and every pointer
  // taken from it are dead afterwards.
  std::free(b->master);
  delete b;
  Record(noErr);
}

Size GetHandleSize(Handle h) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return 0;
  }
  Record(noErr);
  return BlockOf(h)->size;
}

void SetHandleSize(Handle h, Size newSize) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return;
  }
  if (!SizeAllowed(newSize)) {
    Record(memFullErr);
    return;
  }
  HandleBlock* b = BlockOf(h);
  // Succeeds even for a locked handle as long as newSize fits the capacity. Bytes gained by
  // growing are not cleared, even for a handle from NewHandleClear.
  OSErr err = GrowCapacity(b, newSize);
  if (err != noErr) {
    Record(err);
    return;
  }
  // Shrinking keeps the block where it is: callers may still hold *h.
  b->size = newSize;
  Record(noErr);
}

// Changes only the capacity; GetHandleSize stays the same. Reserving before HLock lets
// SetHandleSize grow a locked block up to this capacity without moving it.
void ReserveHandleCapacity(Handle h, Size capacity) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return;
  }
  if (!SizeAllowed(capacity)) {
    Record(memFullErr);
    return;
  }
  HandleBlock* b = BlockOf(h);
  if (capacity <= b->capacity) {
    Record(noErr);
    return;
  }
  if (b->state & kHandleLockedMask) {
    Record(memFullErr);
    return;
  }
  Record(Reallocate(b, capacity) ? noErr : memFullErr);
}

static void SetFlag(Handle h, SInt8 mask, bool on) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return;
  }
  HandleBlock* b = BlockOf(h);
  // Flags are single bits, not counters: one HUnlock undoes any number of HLock calls.
  b->state = on ? SInt8(b->state | mask) : SInt8(b->state & ~mask);
  Record(noErr);
}

void HLock(Handle h) { SetFlag(h, kHandleLockedMask, true); }
void HUnlock(Handle h) { SetFlag(h, kHandleLockedMask, false); }
void HLockHi(Handle h) { HLock(h); }
// Moves nothing; it only records whether the handle is NULL.
void MoveHHi(Handle h) { Record(h == nullptr ? nilHandleErr : noErr); }
void HPurge(Handle h) { SetFlag(h, kHandlePurgeableMask, true); }
void HNoPurge(Handle h) { SetFlag(h, kHandlePurgeableMask, false); }

SInt8 HGetState(Handle h) {
  if (h == nullptr) {
    // The 0 returned here equals a state with no flags set; MemError tells the two apart.
    Record(nilHandleErr);
    return 0;
  }
  Record(noErr);
  return BlockOf(h)->state;
}

void HSetState(Handle h, SInt8 flags) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return;
  }
  // Replaces all flags at once, which suits putting back a value saved from HGetState.
  BlockOf(h)->state = flags;
  Record(noErr);
}

OSErr HandToHand(Handle* theHndl) {
  if (theHndl == nullptr || *theHndl == nullptr) return Record(nilHandleErr);
  Handle src = *theHndl;
  Size n = BlockOf(src)->size;
  // The copy starts with no flags set, whatever the state of the source.
  Handle copy = NewHandle(n);
  if (copy == nullptr) return Record(memFullErr);
  if (n > 0) std::memcpy(*copy, *src, static_cast<size_t>(n));
  *theHndl = copy;
  return Record(noErr);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size) {
  // A NULL source is accepted only with size 0, which makes an empty handle.
  if (dstHndl == nullptr || size < 0 || (srcPtr == nullptr && size > 0)) return Record(paramErr);
  Handle h = NewHandle(size);
  if (h == nullptr) return Record(memFullErr);
  if (size > 0) std::memcpy(*h, srcPtr, static_cast<size_t>(size));
  *dstHndl = h;
  return Record(noErr);
}

OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size) {
  if (dstHndl == nullptr) return Record(nilHandleErr);
  if (size < 0 || (srcPtr == nullptr && size > 0)) return Record(paramErr);
  // Sets the size first so the copy has room. On failure the old contents and size remain.
  SetHandleSize(dstHndl, size);
  if (MemError() != noErr) return MemError();
  if (size > 0) std::memmove(*dstHndl, srcPtr, static_cast<size_t>(size));
  return Record(noErr);
}

OSErr PtrAndHand(const void* ptr1, Handle hand2, long size) {
  if (hand2 == nullptr) return Record(nilHandleErr);
  if (size < 0 || (ptr1 == nullptr && size > 0)) return Record(paramErr);
  Size old = BlockOf(hand2)->size;
  // Subtracting from the limit avoids overflow in old + size: with a limit of 1000 and old 900, a
  // size above 100 is refused.
  if (size > MaxAllocationSize() - old) return Record(memFullErr);
  // ptr1 may point into hand2's own block, which SetHandleSize can move.
  auto base = reinterpret_cast<std::uintptr_t>(*hand2);
  auto from = reinterpret_cast<std::uintptr_t>(ptr1);
  // Remembers the source as an offset, since its address goes stale if the block moves. An offset
  // of 8 is turned back into *hand2 + 8 after the resize.
  bool inside = from >= base && from < base + std::uintptr_t(old);
  Size insideOffset = inside ? Size(from - base) : 0;
  SetHandleSize(hand2, old + size);
  if (MemError() != noErr) return MemError();
  const void* src = inside ? *hand2 + insideOffset : ptr1;
  if (size > 0) std::memmove(*hand2 + old, src, static_cast<size_t>(size));
  return Record(noErr);
}

OSErr HandAndHand(Handle hand1, Handle hand2) {
  if (hand1 == nullptr || hand2 == nullptr) return Record(nilHandleErr);
  // hand1 and hand2 may be the same handle: PtrAndHand then sees a source inside its own block,
  // and the contents are doubled.
  return PtrAndHand(*hand1, hand2, BlockOf(hand1)->size);
}

// Offset of the first occurrence of len bytes at target in h from `from`, or -1.
static long FindBytes(Handle h, long from, const void* target, long len) {
  Size size = BlockOf(h)->size;
  // An empty target or one longer than the rest of the block counts as not found. Comparing with
  // size - from avoids overflow in from + len.
  if (len <= 0 || from < 0 || from > size || len > size - from) return -1;
  const char* data = *h;
  const char* hit = static_cast<const char*>(
      memmem(data + from, static_cast<size_t>(size - from), target, static_cast<size_t>(len)));
  return hit == nullptr ? -1 : static_cast<long>(hit - data);
}

// Finds or selects a stretch of the block and puts len2 bytes from ptr2 in its place. Returns the
// offset just past the replacement, or -1 on an error or a failed search.
long Munger(Handle h, long offset, const void* ptr1, long len1, const void* ptr2, long len2) {
  if (h == nullptr) {
    Record(nilHandleErr);
    return -1;
  }
  Size size = BlockOf(h)->size;
  if (offset < 0 || offset > size || len2 < 0) {
    Record(paramErr);
    return -1;
  }
  long at = offset;
  long cut = len1;
  if (ptr1 != nullptr && len1 > 0) {
    at = FindBytes(h, offset, ptr1, len1);
    if (at < 0) {
      // A search without a match is no error, so callers must test the result and not MemError
      // alone.
      Record(noErr);
      return -1;
    }
  } else if (ptr1 == nullptr) {
    // Without a pattern the stretch starts at offset and is clipped to the block: size 10, offset
    // 4 and len1 -1 or 20 both cut 6 bytes.
    cut = (len1 < 0 || len1 > size - offset) ? static_cast<long>(size - offset) : len1;
  } else {
    cut = 0;  // insertion
  }
  // A NULL replacement only searches: the block stays as it is and the result is where the match
  // starts. A deletion needs a ptr2 that is not NULL and len2 0.
  if (ptr2 == nullptr) {
    Record(noErr);
    return at;
  }
  // With size 10, at 4, cut 3 and len2 5 the new size is 12; the 3 tail bytes move from 7 to 9,
  // and the result is 9.
  Size newSize = size - cut + len2;
  // Keep a copy of the replacement: it may point into the block, which can move.
  char* repl = static_cast<char*>(std::malloc(static_cast<size_t>(std::max<long>(len2, 1))));
  if (repl == nullptr) {
    Record(memFullErr);
    return -1;
  }
  if (len2 > 0) std::memcpy(repl, ptr2, static_cast<size_t>(len2));
  // Growth comes before the tail moves, to give it room. If it fails, the contents are still
  // unchanged.
  if (newSize > size) {
    SetHandleSize(h, newSize);
    if (MemError() != noErr) {
      std::free(repl);
      return -1;
    }
  }
  // Read only now, because SetHandleSize may have moved the block.
  char* data = *h;
  // The old and new places of the tail can overlap, so this must be memmove. It also has to run
  // before the replacement is written, which could otherwise overwrite the tail.
  std::memmove(data + at + len2, data + at + cut, static_cast<size_t>(size - at - cut));
  if (len2 > 0) std::memcpy(data + at, repl, static_cast<size_t>(len2));
  std::free(repl);
  if (newSize < size) SetHandleSize(h, newSize);
  Record(noErr);
  return at + len2;
}

Ptr NewPtr(Size byteCount) {
  if (!SizeAllowed(byteCount)) {
    Record(memFullErr);
    return nullptr;
  }
  auto* head = static_cast<PtrHeader*>(std::malloc(sizeof(PtrHeader) + static_cast<size_t>(byteCount)));
  if (head == nullptr) {
    Record(memFullErr);
    return nullptr;
  }
  head->size = byteCount;
  Record(noErr);
  // Points just past the header; DisposePtr and GetPtrSize step back over it.
  return reinterpret_cast<Ptr>(head + 1);
}

Ptr NewPtrClear(Size byteCount) {
  Ptr p = NewPtr(byteCount);
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(byteCount));
  return p;
}

void DisposePtr(Ptr p) {
  // A NULL pointer is ignored and still records noErr, unlike DisposeHandle.
  if (p != nullptr) std::free(HeaderOf(p));
  Record(noErr);
}

Size GetPtrSize(Ptr p) {
  if (p == nullptr) {
    Record(nilHandleErr);
    return 0;
  }
  Record(noErr);
  return HeaderOf(p)->size;
}

void SetPtrSize(Ptr p, Size newSize) {
  if (p == nullptr) {
    Record(nilHandleErr);
    return;
  }
  PtrHeader* head = HeaderOf(p);
  // A Ptr has no master pointer to update, so its block cannot move. It grows only into the slack
  // malloc left behind it, and beyond that the call records memFullErr.
  Size usable = static_cast<Size>(malloc_usable_size(head)) - static_cast<Size>(sizeof(PtrHeader));
  if (newSize < 0 || newSize > usable) {
    Record(memFullErr);
    return;
  }
  head->size = newSize;
  Record(noErr);
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount) {
  // memmove allows overlapping ranges. Zero and negative counts do nothing, which also keeps a
  // negative count from becoming a huge size_t. MemError is left untouched.
  if (byteCount > 0) std::memmove(destPtr, srcPtr, static_cast<size_t>(byteCount));
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) {
  BlockMove(srcPtr, destPtr, byteCount);
}

void BlockZero(void* destPtr, Size byteCount) {
  if (byteCount > 0) std::memset(destPtr, 0, static_cast<size_t>(byteCount));
}
