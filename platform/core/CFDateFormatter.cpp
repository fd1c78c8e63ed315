// CFDateFormatter on ICU's udat.
#include "CFDateFormatter.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "CFInternal.h"

// One ICU formatter per (locale, styles, zone), shared by every CFDateFormatter made with
// that key: opening or cloning one from the locale data costs far more than a text. ICU
// formatters are not for concurrent use, so each is used under its own lock. They live
// for the process.
struct CFSharedDateFormat {
  UDateFormat* format = nullptr;  // owned; never closed
  std::mutex mutex;               // guards `format`
};

struct __CFDateFormatter : CFObject {
  __CFDateFormatter() : CFObject(kCFTypeIDDateFormatter) {}

  CFSharedDateFormat* shared = nullptr;  // NULL when both styles are "none": empty texts
};

namespace {

UDateFormatStyle ICUStyle(CFDateFormatterStyle style) {
  switch (style) {
    case kCFDateFormatterShortStyle: return UDAT_SHORT;
    case kCFDateFormatterMediumStyle: return UDAT_MEDIUM;
    case kCFDateFormatterLongStyle: return UDAT_LONG;
    case kCFDateFormatterFullStyle: return UDAT_FULL;
    default: return UDAT_NONE;
  }
}

// The Olson name in TZ when ICU knows it, else empty (ICU's default zone is used).
std::u16string ZoneFromEnvironment() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return {};
  std::string name = tz[0] == ':' ? tz + 1 : tz;
  if (auto at = name.find("zoneinfo/"); at != std::string::npos) name = name.substr(at + 9);
  if (name.empty() || name.size() > 64) return {};
  std::u16string id(name.begin(), name.end());
  UChar canonical[128];
  UBool isSystem = false;
  UErrorCode err = U_ZERO_ERROR;
  ucal_getCanonicalTimeZoneID(id.data(), int32_t(id.size()), canonical, 128, &isSystem, &err);
  return U_SUCCESS(err) && isSystem ? id : std::u16string();
}

// The shared formatter for (locale, styles, zone); NULL when ICU cannot make one.
CFSharedDateFormat* FindFormat(const std::string& locale, CFDateFormatterStyle dateStyle,
                         CFDateFormatterStyle timeStyle, const std::u16string& zone) {
  static std::mutex mutex;
  static auto* formats = new std::map<std::string, CFSharedDateFormat*>;
  std::string key = locale + '|' + std::to_string(dateStyle) + '|' + std::to_string(timeStyle) + '|' +
                    std::string(zone.begin(), zone.end());
  std::lock_guard<std::mutex> lock(mutex);
  auto it = formats->find(key);
  if (it != formats->end()) return it->second;
  UErrorCode err = U_ZERO_ERROR;
  UDateFormat* format = udat_open(ICUStyle(timeStyle), ICUStyle(dateStyle), locale.c_str(),
                                  zone.empty() ? nullptr : zone.data(), zone.empty() ? 0 : int32_t(zone.size()),
                                  nullptr, 0, &err);
  if (U_FAILURE(err) || format == nullptr) {
    if (format != nullptr) udat_close(format);
    return nullptr;
  }
  auto* shared = new CFSharedDateFormat;
  shared->format = format;
  (*formats)[key] = shared;
  return shared;
}

}  // namespace

CFTypeID CFDateFormatterGetTypeID() { return kCFTypeIDDateFormatter; }

CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef, CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle) {
  auto* f = new __CFDateFormatter;
  if (dateStyle == kCFDateFormatterNoStyle && timeStyle == kCFDateFormatterNoStyle) return f;
  CFLocaleRef current = locale == nullptr ? CFLocaleCopyCurrent() : nullptr;
  const char* icuID = CFLocaleICUIdentifier(locale != nullptr ? locale : current);
  std::string id = icuID != nullptr ? icuID : "en_US";
  if (current != nullptr) CFRelease(current);
  std::u16string zone = ZoneFromEnvironment();
  f->shared = FindFormat(id, dateStyle, timeStyle, zone);
  if (f->shared == nullptr) {
    CFRelease(f);
    return nullptr;
  }
  return f;
}

CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef, CFDateFormatterRef formatter,
                                                        CFAbsoluteTime at) {
  auto* f = CFCast<__CFDateFormatter>(formatter, kCFTypeIDDateFormatter);
  if (f == nullptr) return nullptr;
  if (f->shared == nullptr) return CFStringCreateFromUnits(u"");
  UDate ms = (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0;
  std::u16string text(256, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  std::lock_guard<std::mutex> lock(f->shared->mutex);
  int32_t len = udat_format(f->shared->format, ms, text.data(), int32_t(text.size()), nullptr, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    text.assign(std::size_t(len) + 1, u'\0');
    err = U_ZERO_ERROR;
    len = udat_format(f->shared->format, ms, text.data(), int32_t(text.size()), nullptr, &err);
  }
  if (U_FAILURE(err)) return nullptr;
  text.resize(std::size_t(len));
  for (char16_t& c : text)
    if (c == 0x202F) c = u' ';  // narrow no-break space before AM/PM: a plain space
  return CFStringCreateFromUnits(std::move(text));
}

CFStringRef CFDateFormatterCreateStringWithDate(CFAllocatorRef alloc, CFDateFormatterRef formatter,
                                                CFDateRef date) {
  if (date == nullptr) return nullptr;
  return CFDateFormatterCreateStringWithAbsoluteTime(alloc, formatter, CFDateGetAbsoluteTime(date));
}
