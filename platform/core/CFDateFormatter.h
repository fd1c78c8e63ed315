// CFDateFormatter: date and time texts in a locale's short, medium, long and full styles,
// made by ICU. The time zone is the one in TZ at creation (an Olson name, with or without a
// leading ':') when ICU knows it, else ICU's default (the system's zone, as ICU read it when
// the same locale and styles were first used).
//
// Formatters may be created, used and released on any thread; one formatter may be used
// from several threads at once.
//
// The narrow no-break space (U+202F) that newer locale data puts before AM/PM is written
// as a plain space, so texts convert to Mac OS Roman as they did on the Mac.
#pragma once

#include "CFBase.h"
#include "CFDate.h"
#include "CFLocale.h"
#include "CFString.h"

enum CFDateFormatterStyle : CFIndex {
  kCFDateFormatterNoStyle = 0,
  kCFDateFormatterShortStyle = 1,
  kCFDateFormatterMediumStyle = 2,
  kCFDateFormatterLongStyle = 3,
  kCFDateFormatterFullStyle = 4,
};

struct __CFDateFormatter;
using CFDateFormatterRef = __CFDateFormatter*;

[[nodiscard]] CFTypeID CFDateFormatterGetTypeID();
// A formatter for the locale (NULL: the current locale) and styles; NULL when ICU cannot
// make one. With both styles kCFDateFormatterNoStyle the texts are empty.
[[nodiscard]] CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef allocator, CFLocaleRef locale,
                                                       CFDateFormatterStyle dateStyle,
                                                       CFDateFormatterStyle timeStyle);
// The date's text; NULL on failure. The caller releases it.
[[nodiscard]] CFStringRef CFDateFormatterCreateStringWithDate(CFAllocatorRef allocator,
                                                              CFDateFormatterRef formatter,
                                                              CFDateRef date);
[[nodiscard]] CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef allocator,
                                                                      CFDateFormatterRef formatter,
                                                                      CFAbsoluteTime at);
