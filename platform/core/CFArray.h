// CFArray: an ordered list of values with retain and release callbacks.
//
// With kCFTypeArrayCallBacks the array retains each CF object it holds and
// releases it when removed or when the array is freed; with NULL callbacks
// it holds raw pointers and never touches them.
#pragma once

#include "CFBase.h"

using CFArrayRetainCallBack = const void* (*)(CFAllocatorRef allocator, const void* value);
using CFArrayReleaseCallBack = void (*)(CFAllocatorRef allocator, const void* value);
using CFArrayCopyDescriptionCallBack = CFStringRef (*)(const void* value);
using CFArrayEqualCallBack = Boolean (*)(const void* value1, const void* value2);

struct CFArrayCallBacks {
  CFIndex version;                                 // 0
  CFArrayRetainCallBack retain;                    // called when a value goes in; NULL: none
  CFArrayReleaseCallBack release;                  // called when a value goes out; NULL: none
  CFArrayCopyDescriptionCallBack copyDescription;  // unused here
  CFArrayEqualCallBack equal;                      // value equality; NULL: pointer equality
};

// Retain/release with CFRetain/CFRelease, equality with CFEqual.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

struct __CFArray;
using CFArrayRef = const __CFArray*;
using CFMutableArrayRef = __CFArray*;

[[nodiscard]] CFTypeID CFArrayGetTypeID();
// callBacks NULL: raw pointers. The callbacks are copied.
[[nodiscard]] CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                                       const CFArrayCallBacks* callBacks);
[[nodiscard]] CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef theArray);
// capacity 0 means unlimited; appending past a limit is ignored.
[[nodiscard]] CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                     const CFArrayCallBacks* callBacks);
[[nodiscard]] CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                         CFArrayRef theArray);

[[nodiscard]] CFIndex CFArrayGetCount(CFArrayRef theArray);
// The value at idx (0 <= idx < count); NULL when idx is out of range.
[[nodiscard]] const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
// First index in range whose value equals value (by the equal callback), or kCFNotFound.
[[nodiscard]] CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value);
[[nodiscard]] Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value);

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value);
// 0 <= idx <= count.
void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value);
// 0 <= idx < count replaces; idx == count appends.
void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx);
void CFArrayRemoveAllValues(CFMutableArrayRef theArray);
