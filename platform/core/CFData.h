// CFData: an immutable or mutable run of bytes.
#pragma once

#include "CFBase.h"

struct __CFData;
using CFDataRef = const __CFData*;
using CFMutableDataRef = __CFData*;

[[nodiscard]] CFTypeID CFDataGetTypeID();
// A new data object holding a copy of `length` bytes (bytes may be NULL when length is 0).
[[nodiscard]] CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
// A new empty mutable data object; capacity 0 means unlimited.
[[nodiscard]] CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
[[nodiscard]] CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                       CFDataRef theData);
[[nodiscard]] CFIndex CFDataGetLength(CFDataRef theData);
// Pointer to the bytes, valid until the object is changed or freed.
[[nodiscard]] const UInt8* CFDataGetBytePtr(CFDataRef theData);
[[nodiscard]] UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData);
// Copies the bytes of `range` (which must lie inside the data) to buffer.
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer);
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length);
// New bytes are zero.
void CFDataSetLength(CFMutableDataRef theData, CFIndex length);
