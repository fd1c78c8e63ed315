// CFDictionary: key-value pairs with retain, release, equality and hash callbacks.
//
// With kCFTypeDictionaryKeyCallBacks / kCFTypeDictionaryValueCallBacks keys
// and values are CF objects, retained while held, keys compared with CFEqual
// and CFHash. With NULL callbacks keys and values are raw pointers compared
// by address.
#pragma once

#include "CFBase.h"

using CFDictionaryRetainCallBack = const void* (*)(CFAllocatorRef allocator, const void* value);
using CFDictionaryReleaseCallBack = void (*)(CFAllocatorRef allocator, const void* value);
using CFDictionaryCopyDescriptionCallBack = CFStringRef (*)(const void* value);
using CFDictionaryEqualCallBack = Boolean (*)(const void* value1, const void* value2);
using CFDictionaryHashCallBack = CFHashCode (*)(const void* value);

struct CFDictionaryKeyCallBacks {
  CFIndex version;                                      // 0
  CFDictionaryRetainCallBack retain;                    // NULL: keys not retained
  CFDictionaryReleaseCallBack release;                  // NULL: keys not released
  CFDictionaryCopyDescriptionCallBack copyDescription;  // unused here
  CFDictionaryEqualCallBack equal;                      // NULL: pointer equality
  CFDictionaryHashCallBack hash;                        // NULL: pointer hash
};

struct CFDictionaryValueCallBacks {
  CFIndex version;                                      // 0
  CFDictionaryRetainCallBack retain;                    // NULL: values not retained
  CFDictionaryReleaseCallBack release;                  // NULL: values not released
  CFDictionaryCopyDescriptionCallBack copyDescription;  // unused here
  CFDictionaryEqualCallBack equal;                      // NULL: pointer equality
};

extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

struct __CFDictionary;
using CFDictionaryRef = const __CFDictionary*;
using CFMutableDictionaryRef = __CFDictionary*;

[[nodiscard]] CFTypeID CFDictionaryGetTypeID();
[[nodiscard]] CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys,
                                                 const void** values, CFIndex numValues,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks);
[[nodiscard]] CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef theDict);
[[nodiscard]] CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
    const CFDictionaryValueCallBacks* valueCallBacks);
[[nodiscard]] CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator,
                                                                   CFIndex capacity,
                                                                   CFDictionaryRef theDict);

[[nodiscard]] CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
// The value for key, or NULL (a NULL value is indistinguishable; use ...IfPresent).
[[nodiscard]] const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key);
[[nodiscard]] Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key,
                                                    const void** value);
[[nodiscard]] Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key);
// Fills keys and values (either may be NULL) with count entries, in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values);

// Adds the pair when the key is absent; nothing otherwise.
void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
// Adds or replaces.
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
// Replaces when the key is present; nothing otherwise.
void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict);
