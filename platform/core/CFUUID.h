// CFUUID: 128-bit identifiers; random ones are version 4 from the kernel's random source.
// The string form is canonical: 8-4-4-4-12 upper-case hexadecimal digits.
#pragma once

#include "CFBase.h"
#include "CFString.h"

struct CFUUIDBytes {
  UInt8 byte[16];  // the 16 bytes in order (byte 0 is the first printed)
};

struct __CFUUID;
using CFUUIDRef = const __CFUUID*;

[[nodiscard]] CFTypeID CFUUIDGetTypeID();
// A new random UUID; NULL only when no random bytes can be had.
[[nodiscard]] CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc);
[[nodiscard]] CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef alloc, CFUUIDBytes bytes);
// From the canonical form (either case, optional braces); NULL when malformed.
[[nodiscard]] CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr);
[[nodiscard]] CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
[[nodiscard]] CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);
