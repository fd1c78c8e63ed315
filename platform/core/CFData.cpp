// CFData: bytes in a std::string.
#include <algorithm>
#include <cstring>
#include <string>

#include "CFData.h"
#include "CFInternal.h"

// The std::string serves as a plain byte buffer: its length is tracked apart from the content, so
// zero bytes are ordinary data.
struct __CFData : CFObject {
  __CFData() : CFObject(kCFTypeIDData) {}
  bool Equals(const CFObject& other) const override {
    return bytes == static_cast<const __CFData&>(other).bytes;
  }
  // Hashes the same bytes that Equals compares, so equal data hash alike whether mutable or not.
  // Changing the bytes changes the hash.
  CFHashCode Hash() const override { return std::hash<std::string>()(bytes); }

  std::string bytes;       // the data
  bool isMutable = false;  // made by CFDataCreateMutable...
  CFIndex capacity = 0;    // mutable only: most bytes allowed, 0 = unlimited
};

namespace {
__CFData* Data(const void* d) { return CFCast<__CFData>(d, kCFTypeIDData); }
// Gives null for data made by CFDataCreate, so the modifying calls leave it alone and
// CFDataGetMutableBytePtr returns null for it.
__CFData* MutableData(const void* d) {
  __CFData* data = Data(d);
  return data != nullptr && data->isMutable ? data : nullptr;
}
}  // namespace

CFTypeID CFDataGetTypeID() { return kCFTypeIDData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  // The length is checked before the cast to size_t, where -1 would become a huge count.
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  auto* d = new __CFData;
  d->bytes.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
  return d;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  auto* d = new __CFData;
  d->isMutable = true;
  d->capacity = std::max<CFIndex>(capacity, 0);
  return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDataRef theData) {
  CFMutableDataRef d = CFDataCreateMutable(alloc, capacity);
  // A source that is not a data object leaves the result empty but still valid, where
  // CFArrayCreateMutableCopy would return null.
  if (Data(theData) != nullptr) d->bytes = Data(theData)->bytes;
  return d;
}

CFIndex CFDataGetLength(CFDataRef theData) {
  return Data(theData) == nullptr ? 0 : CFIndex(Data(theData)->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef theData) {
  // The pointer leads into the object's own buffer. It lasts until the object is freed or its
  // length changes, as appending or resizing may move the bytes.
  return Data(theData) == nullptr ? nullptr : reinterpret_cast<const UInt8*>(Data(theData)->bytes.data());
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
  __CFData* d = MutableData(theData);
  return d == nullptr ? nullptr : reinterpret_cast<UInt8*>(d->bytes.data());
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer) {
  __CFData* d = Data(theData);
  // The whole range must lie inside the data, or buffer is left untouched. With 4 bytes, {2, 2}
  // copies the last two, while {3, 2} copies nothing, not even the one byte that exists.
  if (d == nullptr || range.location < 0 || range.length <= 0 ||
      std::size_t(range.location) + std::size_t(range.length) > d->bytes.size())
    return;
  std::memcpy(buffer, d->bytes.data() + range.location, std::size_t(range.length));
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
  __CFData* d = MutableData(theData);
  if (d == nullptr || bytes == nullptr || length <= 0) return;
  d->bytes.append(reinterpret_cast<const char*>(bytes), std::size_t(length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
  __CFData* d = MutableData(theData);
  if (d == nullptr || length < 0) return;
  // Shrinking cuts bytes off the end and growing adds zeros: "ab" set to length 4 becomes 'a',
  // 'b', 0, 0.
  d->bytes.resize(std::size_t(length), '\0');
}
