// CFDate and absolute time: seconds since 2001-01-01 00:00:00 UTC.
//
// The current time comes from the process clock (ProcessClock.h), so tests
// that use the virtual clock see it.
#pragma once

#include "CFBase.h"

using CFTimeInterval = double;
using CFAbsoluteTime = CFTimeInterval;

// Seconds from 1970-01-01 to 2001-01-01.
inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
// Seconds from 1904-01-01 to 2001-01-01.
inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

[[nodiscard]] CFAbsoluteTime CFAbsoluteTimeGetCurrent();

struct __CFDate;
using CFDateRef = const __CFDate*;

[[nodiscard]] CFTypeID CFDateGetTypeID();
[[nodiscard]] CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
[[nodiscard]] CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);
