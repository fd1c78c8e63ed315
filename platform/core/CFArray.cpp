// CFArray: a vector of values with the caller's retain and release callbacks.
#include "CFArray.h"

#include <vector>

#include "CFInternal.h"

namespace {
// These fit CFRetain, CFRelease and CFEqual to the callback signatures, dropping the allocator.
// CFRetain returns its argument, so the array stores the very pointer it was given.
const void* TypeRetain(CFAllocatorRef, const void* value) { return CFRetain(value); }
void TypeRelease(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean TypeEqual(const void* a, const void* b) { return CFEqual(a, b); }
}  // namespace

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, TypeRetain, TypeRelease, nullptr, TypeEqual};

// Each pointer in values has gone through Retain once and is owed one Release, either when it
// leaves the array or in the destructor. Code that changes values directly must keep that balance.
struct __CFArray : CFObject {
  __CFArray() : CFObject(kCFTypeIDArray) {}
  ~__CFArray() override {
    for (const void* v : values) Release(v);
  }

  // Arrays are equal when they have the same length and match position by position. This array's
  // equal callback decides; the one in other is not consulted.
  bool Equals(const CFObject& other) const override {
    const auto& o = static_cast<const __CFArray&>(other);
    if (o.values.size() != values.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!Same(values[i], o.values[i])) return false;
    return true;
  }

  // The callback may return a different pointer from v, so callers must store the result and not
  // the value they passed in.
  const void* Retain(const void* v) const { return callBacks.retain != nullptr ? callBacks.retain(nullptr, v) : v; }
  void Release(const void* v) const {
    if (callBacks.release != nullptr) callBacks.release(nullptr, v);
  }
  bool Same(const void* a, const void* b) const {
    return callBacks.equal != nullptr ? callBacks.equal(a, b) != 0 : a == b;
  }

  std::vector<const void*> values;  // the elements, each retained through callBacks
  CFArrayCallBacks callBacks{};     // copied at creation; all NULL for raw pointers
  bool isMutable = false;           // made by CFArrayCreateMutable...
  CFIndex capacity = 0;             // mutable only: most values allowed, 0 = unlimited
};

namespace {

__CFArray* Arr(const void* a) { return CFCast<__CFArray>(a, kCFTypeIDArray); }
// Gate for the calls that modify an array: one made by CFArrayCreate or CFArrayCreateCopy gives
// null here, and those calls then return without effect.
__CFArray* MutableArr(const void* a) {
  __CFArray* arr = Arr(a);
  return arr != nullptr && arr->isMutable ? arr : nullptr;
}

// A zero or negative capacity is stored as 0, which Full reads as no limit.
__CFArray* NewArray(const CFArrayCallBacks* callBacks, bool isMutable, CFIndex capacity) {
  auto* a = new __CFArray;
  if (callBacks != nullptr) a->callBacks = *callBacks;
  a->isMutable = isMutable;
  a->capacity = capacity > 0 ? capacity : 0;
  return a;
}

bool RangeInside(const __CFArray* a, CFRange r) {
  // The sign checks come first because a negative value cast to size_t would turn huge. With 3
  // values, {1, 2} fits as 1 + 2 = 3, {2, 2} does not, and {3, 0} is a valid empty range.
  return r.location >= 0 && r.length >= 0 && std::size_t(r.location) + std::size_t(r.length) <= a->values.size();
}

bool Full(const __CFArray* a) { return a->capacity > 0 && a->values.size() >= std::size_t(a->capacity); }

}  // namespace

CFTypeID CFArrayGetTypeID() { return kCFTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
  // A null list is accepted when numValues is 0 and gives an empty array.
  if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
  __CFArray* a = NewArray(callBacks, false, 0);
  for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->Retain(values[i]));
  return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  __CFArray* src = Arr(theArray);
  if (src == nullptr) return nullptr;
  // The copy takes over the source's callbacks and retains each value again, so the two arrays can
  // be released in either order.
  __CFArray* a = NewArray(&src->callBacks, false, 0);
  for (const void* v : src->values) a->values.push_back(a->Retain(v));
  return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  return NewArray(callBacks, true, capacity);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef theArray) {
  __CFArray* src = Arr(theArray);
  if (src == nullptr) return nullptr;
  __CFArray* a = NewArray(&src->callBacks, true, capacity);
  for (const void* v : src->values) a->values.push_back(a->Retain(v));
  return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  __CFArray* a = Arr(theArray);
  return a == nullptr ? 0 : CFIndex(a->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  __CFArray* a = Arr(theArray);
  if (a == nullptr || idx < 0 || std::size_t(idx) >= a->values.size()) return nullptr;
  return a->values[std::size_t(idx)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) {
  __CFArray* a = Arr(theArray);
  // A range that runs past the end is not clipped; it gives the same kCFNotFound as a failed
  // search, and CFArrayContainsValue then answers false.
  if (a == nullptr || !RangeInside(a, range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->Same(a->values[std::size_t(i)], value)) return i;
  return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
  return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
  __CFArray* a = MutableArr(theArray);
  // Fullness is tested before Retain, so a refused value never gains a reference that nothing
  // would release.
  if (a == nullptr || Full(a)) return;
  a->values.push_back(a->Retain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
  __CFArray* a = MutableArr(theArray);
  if (a == nullptr || Full(a) || idx < 0 || std::size_t(idx) > a->values.size()) return;
  a->values.insert(a->values.begin() + idx, a->Retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
  __CFArray* a = MutableArr(theArray);
  if (a == nullptr || idx < 0 || std::size_t(idx) > a->values.size()) return;
  // Writing at the end grows the array, so it goes through the append and its capacity check. A
  // replacement keeps the count and works on a full array too.
  if (std::size_t(idx) == a->values.size()) return CFArrayAppendValue(theArray, value);
  const void* old = a->values[std::size_t(idx)];
  // The new value is retained before the old one is released: if both are the same object and the
  // array holds its last reference, the other order would free it first.
  a->values[std::size_t(idx)] = a->Retain(value);
  a->Release(old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  __CFArray* a = MutableArr(theArray);
  if (a == nullptr || idx < 0 || std::size_t(idx) >= a->values.size()) return;
  const void* old = a->values[std::size_t(idx)];
  // The slot is gone before the release runs, so a release callback that looks at the array no
  // longer finds the value.
  a->values.erase(a->values.begin() + idx);
  a->Release(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
  __CFArray* a = MutableArr(theArray);
  if (a == nullptr) return;
  std::vector<const void*> old;
  // Swapping the values out first means the array is already empty while the release callbacks
  // run.
  old.swap(a->values);
  for (const void* v : old) a->Release(v);
}
