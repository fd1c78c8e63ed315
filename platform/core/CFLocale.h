// CFLocale: the user's locale, as ICU's default locale (from LANG / LC_ALL).
// A "C" or POSIX environment counts as en_US.
#pragma once

#include "CFBase.h"

struct __CFLocale;
using CFLocaleRef = const __CFLocale*;

[[nodiscard]] CFTypeID CFLocaleGetTypeID();
// The current locale; the caller releases it.
[[nodiscard]] CFLocaleRef CFLocaleCopyCurrent();
// The locale's identifier, such as "en_US" (owned by the locale; do not release).
[[nodiscard]] CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale);
