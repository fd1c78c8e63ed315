// The atomic word operations on std::atomic_ref. Each works on a plain word
// (also one in memory shared with another process: the operations are
// lock-free) and returns the value from before the change.
#include <atomic>

#include "Multiprocessing.h"

namespace {

static_assert(std::atomic_ref<SInt32>::is_always_lock_free);
static_assert(std::atomic_ref<UInt32>::is_always_lock_free);
static_assert(std::atomic_ref<UInt8>::is_always_lock_free);

// The byte holding bit `bit` (counted from the most significant bit of
// byte 0) and that bit's mask within it.
std::atomic_ref<UInt8> ByteOf(UInt32 bit, void* address) {
  return std::atomic_ref<UInt8>(static_cast<UInt8*>(address)[bit / 8]);
}
UInt8 MaskOf(UInt32 bit) { return UInt8(0x80u >> (bit % 8)); }

}  // namespace

SInt32 AddAtomic(SInt32 amount, SInt32* address) {
  // Atomic arithmetic wraps on overflow (two's complement), as on the Mac.
  return std::atomic_ref<SInt32>(*address).fetch_add(amount);
}

SInt32 IncrementAtomic(SInt32* address) { return AddAtomic(1, address); }

SInt32 DecrementAtomic(SInt32* address) { return AddAtomic(-1, address); }

UInt32 BitAndAtomic(UInt32 mask, UInt32* address) { return std::atomic_ref<UInt32>(*address).fetch_and(mask); }

UInt32 BitOrAtomic(UInt32 mask, UInt32* address) { return std::atomic_ref<UInt32>(*address).fetch_or(mask); }

UInt32 BitXorAtomic(UInt32 mask, UInt32* address) { return std::atomic_ref<UInt32>(*address).fetch_xor(mask); }

Boolean TestAndSet(UInt32 bit, void* address) {
  return (ByteOf(bit, address).fetch_or(MaskOf(bit)) & MaskOf(bit)) ? kTrue : kFalse;
}

Boolean TestAndClear(UInt32 bit, void* address) {
  return (ByteOf(bit, address).fetch_and(UInt8(~MaskOf(bit))) & MaskOf(bit)) ? kTrue : kFalse;
}

Boolean CompareAndSwap(UInt32 oldValue, UInt32 newValue, UInt32* address) {
  UInt32 expected = oldValue;
  return std::atomic_ref<UInt32>(*address).compare_exchange_strong(expected, newValue) ? kTrue : kFalse;
}
