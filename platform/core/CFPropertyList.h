// Property lists in the XML format (version 1.0): dictionaries with string keys, arrays,
// strings, integers, reals, booleans, data and dates.
//
// The reader takes untrusted input (messages from another process, files on disk): it
// refuses binary property lists, bounds nesting at kCFPropertyListMaxDepth, and reports
// every malformed construct as an error instead of guessing. Text is UTF-8; bytes that
// are not well formed are kept through the lossless escape of TextUtils.h.
#pragma once

#include "CFArray.h"
#include "CFBase.h"
#include "CFData.h"
#include "CFDate.h"
#include "CFDictionary.h"
#include "CFNumber.h"
#include "CFString.h"

using CFPropertyListRef = CFTypeRef;

enum : CFOptionFlags {
  kCFPropertyListImmutable = 0,                   // every object immutable
  kCFPropertyListMutableContainers = 1,           // dictionaries and arrays mutable
  kCFPropertyListMutableContainersAndLeaves = 2,  // strings and data mutable too
};

enum CFPropertyListFormat : CFIndex {
  kCFPropertyListOpenStepFormat = 1,
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200,
};

// Deepest nesting of dictionaries and arrays read or written.
inline constexpr int kCFPropertyListMaxDepth = 128;

// The XML text of a property list (header, DOCTYPE, <plist version="1.0">, tab indentation,
// dictionary keys in order of CFStringCompare). NULL when the object or something inside it
// is not a property-list type, a dictionary key is not a string, or nesting is too deep.
[[nodiscard]] CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList);

// Reads an XML property list. NULL on failure, with *errorString (may be NULL) set to a new
// description that the caller releases. mutabilityOption: kCFPropertyList... above.
[[nodiscard]] CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                                CFOptionFlags mutabilityOption,
                                                                CFStringRef* errorString);

// True when the object could be written in the format (XML only).
[[nodiscard]] Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
