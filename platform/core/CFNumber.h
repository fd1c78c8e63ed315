// CFNumber and CFBoolean.
//
// A number keeps either a 64-bit integer or a double, by the type it was made
// with. CFNumberGetValue converts to the asked type and returns false when the
// value does not fit exactly (the stored value is still converted, truncated).
#pragma once

#include "CFBase.h"

using CFNumberType = CFIndex;
enum : CFNumberType {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
};

struct __CFNumber;
using CFNumberRef = const __CFNumber*;

[[nodiscard]] CFTypeID CFNumberGetTypeID();
// A new number from the value at valuePtr of theType; NULL for an unknown type.
[[nodiscard]] CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType,
                                         const void* valuePtr);
// The type the number was made with (the canonical one: SInt8..SInt64, Float32/Float64).
[[nodiscard]] CFNumberType CFNumberGetType(CFNumberRef number);
[[nodiscard]] Boolean CFNumberIsFloatType(CFNumberRef number);
// Writes the value as theType; false when the conversion loses information.
[[nodiscard]] Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
[[nodiscard]] CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber,
                                                 void* context);

struct __CFBoolean;
using CFBooleanRef = const __CFBoolean*;

// The two constant booleans; retain and release do nothing on them.
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

[[nodiscard]] CFTypeID CFBooleanGetTypeID();
[[nodiscard]] Boolean CFBooleanGetValue(CFBooleanRef boolean);
