// Reference counting and the generic CF calls.
#include <cstdint>

#include "CFInternal.h"

CFTypeRef CFRetain(CFTypeRef cf) {
  const CFObject* obj = AsObject(cf);
  // Relaxed order is enough here, because the caller already holds a reference and the increment
  // publishes nothing.
  if (obj != nullptr && !obj->isConstant)
    const_cast<CFObject*>(obj)->retainCount.fetch_add(1, std::memory_order_relaxed);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  const CFObject* obj = AsObject(cf);
  if (obj == nullptr || obj->isConstant) return;
  auto* mut = const_cast<CFObject*>(obj);
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. acq_rel
  // makes what other threads wrote before their releases visible to the thread that deletes.
  if (mut->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete mut;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  const CFObject* obj = AsObject(cf);
  if (obj == nullptr) return 0;
  if (obj->isConstant) return 0x7FFFFFFF;
  return obj->retainCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf == nullptr ? 0 : AsObject(cf)->typeID; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (cf1 == nullptr || cf2 == nullptr) return false;
  const CFObject* a = AsObject(cf1);
  const CFObject* b = AsObject(cf2);
  // The type IDs must match first, since Equals in the array and data types casts its argument
  // without checking.
  return a->typeID == b->typeID && a->Equals(*b);
}

CFHashCode CFHash(CFTypeRef cf) { return cf == nullptr ? 0 : AsObject(cf)->Hash(); }
