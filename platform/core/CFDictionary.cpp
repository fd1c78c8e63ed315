// CFDictionary: pairs in insertion order, found by the key callbacks' equality.
// The dictionaries of the system are small (messages, property lists), so a look-up
// is a linear scan that compares hashes first.
#include "CFDictionary.h"

#include <vector>

#include "CFInternal.h"
#include "CFString.h"

namespace {
// Keeps key-value pairs in a vector and routes ownership, equality and hashing through callback
// tables copied into each dictionary. The public functions check the reference first: readers go
// through Dict, changers through MutableDict, which turns an immutable dictionary into null.
// Inserts and replacements meet in Put, which relies on Find for the scan and on Make to take
// references; Drop gives those references back. Keys stay unique because Put looks before it
// appends and CopyOf starts from entries that are already unique.
const void* TypeRetain(CFAllocatorRef, const void* value) { return CFRetain(value); }
void TypeRelease(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean TypeEqual(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode TypeHash(const void* value) { return CFHash(value); }
// Takes its reference through CFStringCreateCopy instead of CFRetain, so the stored key may be a
// different object from the one passed in. TypeRelease gives that reference back.
const void* CopyStringRetain(CFAllocatorRef, const void* value) {
  return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
}
}  // namespace

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, TypeRetain, TypeRelease, nullptr,
                                                                TypeEqual, TypeHash};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0, CopyStringRetain, TypeRelease,
                                                                      nullptr, TypeEqual, TypeHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, TypeRetain, TypeRelease, nullptr,
                                                                    TypeEqual};

struct __CFDictionary : CFObject {
  struct Entry {
    const void* key;    // retained through keyCallBacks
    const void* value;  // retained through valueCallBacks
    CFHashCode hash;    // hash of key
  };

  __CFDictionary() : CFObject(kCFTypeIDDictionary) {}
  ~__CFDictionary() override {
    for (const Entry& e : entries) Drop(e);
  }

  // Order does not matter: with equal sizes and unique keys, finding each key of this dictionary
  // in the other one is enough. Keys are matched by the other dictionary's callbacks, values by
  // this one's.
  bool Equals(const CFObject& other) const override {
    const auto& o = static_cast<const __CFDictionary&>(other);
    if (o.entries.size() != entries.size()) return false;
    for (const Entry& e : entries) {
      const Entry* oe = o.Find(e.key);
      if (oe == nullptr) return false;
      bool same = valueCallBacks.equal != nullptr ? valueCallBacks.equal(e.value, oe->value) != 0
                                                  : e.value == oe->value;
      if (!same) return false;
    }
    return true;
  }

  CFHashCode HashKey(const void* key) const {
    return keyCallBacks.hash != nullptr ? keyCallBacks.hash(key) : CFHashCode(reinterpret_cast<uintptr_t>(key));
  }
  // The result points into entries, so an append or erase can invalidate it. The stored hash is
  // compared first, which spares the equality callback for keys whose hashes differ.
  const Entry* Find(const void* key) const {
    CFHashCode h = HashKey(key);
    for (const Entry& e : entries) {
      if (e.hash != h) continue;
      if (keyCallBacks.equal != nullptr ? keyCallBacks.equal(e.key, key) != 0 : e.key == key) return &e;
    }
    return nullptr;
  }
  // Takes one reference to the key and one to the value, so an entry made here must later go
  // through Drop exactly once. The hash comes from the key passed in, not from what the retain
  // callback returned.
  Entry Make(const void* key, const void* value) const {
    return Entry{keyCallBacks.retain != nullptr ? keyCallBacks.retain(nullptr, key) : key,
                 valueCallBacks.retain != nullptr ? valueCallBacks.retain(nullptr, value) : value,
                 HashKey(key)};
  }
  // Only releases the references; taking the entry out of the vector is the caller's task.
  void Drop(const Entry& e) const {
    if (keyCallBacks.release != nullptr) keyCallBacks.release(nullptr, e.key);
    if (valueCallBacks.release != nullptr) valueCallBacks.release(nullptr, e.value);
  }

  std::vector<Entry> entries;                   // in insertion order
  CFDictionaryKeyCallBacks keyCallBacks{};      // copied at creation
  CFDictionaryValueCallBacks valueCallBacks{};  // copied at creation
  bool isMutable = false;                       // made by CFDictionaryCreateMutable...
};

namespace {

__CFDictionary* Dict(const void* d) { return CFCast<__CFDictionary>(d, kCFTypeIDDictionary); }
// Null, another type and an immutable dictionary all give null, which makes the changing functions
// do nothing on them.
__CFDictionary* MutableDict(const void* d) {
  __CFDictionary* dict = Dict(d);
  return dict != nullptr && dict->isMutable ? dict : nullptr;
}

// A null table leaves the zeroed default in place, so its callbacks are null and the pointers are
// stored raw and compared by address.
__CFDictionary* NewDict(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v, bool isMutable) {
  auto* d = new __CFDictionary;
  if (k != nullptr) d->keyCallBacks = *k;
  if (v != nullptr) d->valueCallBacks = *v;
  d->isMutable = isMutable;
  return d;
}

// The two flags choose between add, set and replace. With A=1 stored, adding A=2 keeps 1, setting
// A=2 stores 2, and replacing an absent B changes nothing.
void Put(__CFDictionary* d, const void* key, const void* value, bool add, bool replace) {
  auto* found = const_cast<__CFDictionary::Entry*>(d->Find(key));
  if (found == nullptr) {
    if (add) d->entries.push_back(d->Make(key, value));
    return;
  }
  if (!replace) return;
  // The old entry is saved because its slot is overwritten in place. The pair keeps its position
  // in the order, and the key object is exchanged along with the value.
  __CFDictionary::Entry old = *found;
  *found = d->Make(key, value);  // retain the new pair before releasing the old one
  d->Drop(old);
}

// Appends without a look-up, since the source holds no duplicate keys. The copy takes its own
// references through the same callbacks and keeps the order.
__CFDictionary* CopyOf(const __CFDictionary* src, bool isMutable) {
  __CFDictionary* d = NewDict(&src->keyCallBacks, &src->valueCallBacks, isMutable);
  for (const auto& e : src->entries) d->entries.push_back(d->Make(e.key, e.value));
  return d;
}

}  // namespace

CFTypeID CFDictionaryGetTypeID() { return kCFTypeIDDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  // Null arrays are accepted only when numValues is 0.
  if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr))) return nullptr;
  __CFDictionary* d = NewDict(keyCallBacks, valueCallBacks, false);
  // A repeated key keeps its first position but takes the last value: keys A, B, A with values 1,
  // 2, 3 give A=3, B=2 and a count of 2.
  for (CFIndex i = 0; i < numValues; ++i) Put(d, keys[i], values[i], true, true);
  return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
  __CFDictionary* src = Dict(theDict);
  return src == nullptr ? nullptr : CopyOf(src, false);
}

// The capacity is ignored; the vector grows as pairs are added.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  return NewDict(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  __CFDictionary* src = Dict(theDict);
  return src == nullptr ? nullptr : CopyOf(src, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  __CFDictionary* d = Dict(theDict);
  return d == nullptr ? 0 : CFIndex(d->entries.size());
}

// The value comes back without an extra retain, so the caller must retain it to keep it beyond its
// stay in the dictionary.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  const void* value = nullptr;
  return CFDictionaryGetValueIfPresent(theDict, key, &value) ? value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
  __CFDictionary* d = Dict(theDict);
  const __CFDictionary::Entry* e = d == nullptr ? nullptr : d->Find(key);
  if (e == nullptr) return false;
  // Written only when the key is found; after a miss the caller's variable keeps its old content.
  if (value != nullptr) *value = e->value;
  return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
}

// Each array passed in needs room for CFDictionaryGetCount entries. No references are taken for
// the caller.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
  __CFDictionary* d = Dict(theDict);
  if (d == nullptr) return;
  for (std::size_t i = 0; i < d->entries.size(); ++i) {
    if (keys != nullptr) keys[i] = d->entries[i].key;
    if (values != nullptr) values[i] = d->entries[i].value;
  }
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (__CFDictionary* d = MutableDict(theDict)) Put(d, key, value, true, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (__CFDictionary* d = MutableDict(theDict)) Put(d, key, value, true, true);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (__CFDictionary* d = MutableDict(theDict)) Put(d, key, value, false, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
  __CFDictionary* d = MutableDict(theDict);
  if (d == nullptr) return;
  const __CFDictionary::Entry* e = d->Find(key);
  if (e == nullptr) return;
  // Copied first because e points into the vector, and the erase shifts later entries over that
  // slot.
  __CFDictionary::Entry old = *e;
  d->entries.erase(d->entries.begin() + (e - d->entries.data()));
  // Released last, so a release callback that looks at the dictionary finds the pair already gone.
  d->Drop(old);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
  __CFDictionary* d = MutableDict(theDict);
  if (d == nullptr) return;
  std::vector<__CFDictionary::Entry> old;
  // Emptying the dictionary before the releases means callbacks see it with no entries, and the
  // loop walks a vector they cannot change through it.
  old.swap(d->entries);
  for (const auto& e : old) d->Drop(e);
}
