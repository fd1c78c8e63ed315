// CoreFoundation base: reference-counted objects, ranges, allocators.
//
// Every object made by a Create or Copy call starts with a retain count of 1
// and is owned by the caller, who releases it with CFRelease. Counts are
// atomic: objects may be retained and released from any thread; mutating an
// object (a mutable string, array or dictionary) is for one thread at a time.
// Allocators are accepted for the Mac signatures and ignored (the C heap is used).
#pragma once

#include <cstddef>

#include "MacTypes.h"

using CFIndex = long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;
using CFTypeID = unsigned long;
using CFTypeRef = const void*;

struct __CFAllocator;
using CFAllocatorRef = const __CFAllocator*;
// The default allocator (NULL, as on the Mac).
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
// Alternative spellings accepted where the Mac takes them; all mean the C heap.
inline constexpr CFAllocatorRef kCFAllocatorSystemDefault = nullptr;

struct __CFString;
using CFStringRef = const __CFString*;
using CFMutableStringRef = __CFString*;

struct CFRange {
  CFIndex location;  // first index
  CFIndex length;    // number of elements
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum CFComparisonResult : CFIndex {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1,
};

enum : CFIndex { kCFNotFound = -1 };

// Adds one reference and returns cf. cf must not be NULL.
CFTypeRef CFRetain(CFTypeRef cf);
// Drops one reference; the object is freed with the last one. cf must not be NULL.
void CFRelease(CFTypeRef cf);
// Current reference count (constant strings report a large fixed count).
[[nodiscard]] CFIndex CFGetRetainCount(CFTypeRef cf);
// Type of an object: compare with CFStringGetTypeID() and friends.
[[nodiscard]] CFTypeID CFGetTypeID(CFTypeRef cf);
// Value equality for objects of the same type (strings by units, numbers by value, ...).
[[nodiscard]] Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
// Hash consistent with CFEqual.
[[nodiscard]] CFHashCode CFHash(CFTypeRef cf);
