/*
 * Checks date and time formatting against fixed English text, and the current time against a
 * virtual clock. Formatted output depends on the process-wide default locale and time zone, so a
 * fixture sets both before each test and restores them afterwards. The style table formats one
 * fixed instant through a shared helper. These settings belong to the whole process, so the tests
 * must not run in parallel threads.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <unicode/uloc.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "CFDateFormatter.h"
#include "ProcessClock.h"

namespace {

// Pins the locale to en_US and the zone to New York for the life of a test.
class DateFormatting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the default is about to be replaced.
    savedLocale_ = uloc_getDefault();
    UErrorCode err = U_ZERO_ERROR;
    uloc_setDefault("en_US", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    const char* tz = std::getenv("TZ");
    // Kept apart from the text because an unset TZ and an empty one are different states to
    // restore.
    hadTZ_ = tz != nullptr;
    savedTZ_ = hadTZ_ ? tz : "";
    setenv("TZ", "America/New_York", 1);
    // The C library may go on using the old zone until it rereads TZ.
    tzset();
  }
  void TearDown() override {
    UErrorCode err = U_ZERO_ERROR;
    uloc_setDefault(savedLocale_.c_str(), &err);
    if (hadTZ_)
      setenv("TZ", savedTZ_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // 2026-12-17 15:04:05 in New York (20:04:05 UTC) as absolute time.
  static CFAbsoluteTime Sample() {
    // Read as UTC by timegm, so the result does not depend on the pinned zone. Months count from
    // 0, so 11 is December.
    std::tm tm{};
    tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 17, tm.tm_hour = 20, tm.tm_min = 4, tm.tm_sec = 5;
    // Moves the origin from 1970 to 2001, where absolute time starts.
    return double(timegm(&tm)) - kCFAbsoluteTimeIntervalSince1970;
  }

  // Formats the sample in the current locale. A failure comes back as a marker text, so it shows
  // up as a mismatch in the comparison instead of a crash.
  static std::string Format(CFDateFormatterStyle date, CFDateFormatterStyle time) {
    CFLocaleRef locale = CFLocaleCopyCurrent();
    CFDateFormatterRef f = CFDateFormatterCreate(kCFAllocatorDefault, locale, date, time);
    CFRelease(locale);
    if (f == nullptr) return "<no formatter>";
    CFDateRef d = CFDateCreate(kCFAllocatorDefault, Sample());
    CFStringRef s = CFDateFormatterCreateStringWithDate(kCFAllocatorDefault, f, d);
    std::string out = s != nullptr ? CFStringToStdString(s) : "<no text>";
    if (s != nullptr) CFRelease(s);
    CFRelease(d);
    CFRelease(f);
    return out;
  }

  std::string savedLocale_;
  std::string savedTZ_;
  bool hadTZ_ = false;
};

struct StyleCase {
  const char* name;
  CFDateFormatterStyle date;
  CFDateFormatterStyle time;
  const char* text;
  friend void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class DateFormatterStyles : public DateFormatting, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(DateFormatterStyles, FormatInThePinnedLocaleAndZone) {
  EXPECT_EQ(Format(GetParam().date, GetParam().time), GetParam().text);
}

// December is in standard time, five hours behind UTC, hence 3:04 PM and EST. With both styles off
// the result must be an empty string and not NULL.
INSTANTIATE_TEST_SUITE_P(
    Styles, DateFormatterStyles,
    ::testing::Values(
        StyleCase{"short_date", kCFDateFormatterShortStyle, kCFDateFormatterNoStyle, "12/17/26"},
        StyleCase{"medium_date", kCFDateFormatterMediumStyle, kCFDateFormatterNoStyle, "Dec 17, 2026"},
        StyleCase{"long_date", kCFDateFormatterLongStyle, kCFDateFormatterNoStyle, "December 17, 2026"},
        StyleCase{"full_date", kCFDateFormatterFullStyle, kCFDateFormatterNoStyle, "Thursday, December 17, 2026"},
        StyleCase{"short_time", kCFDateFormatterNoStyle, kCFDateFormatterShortStyle, "3:04 PM"},
        StyleCase{"medium_time", kCFDateFormatterNoStyle, kCFDateFormatterMediumStyle, "3:04:05 PM"},
        StyleCase{"long_time", kCFDateFormatterNoStyle, kCFDateFormatterLongStyle, "3:04:05 PM EST"},
        StyleCase{"short_date_medium_time", kCFDateFormatterShortStyle, kCFDateFormatterMediumStyle,
                  "12/17/26, 3:04:05 PM"},
        StyleCase{"no_styles", kCFDateFormatterNoStyle, kCFDateFormatterNoStyle, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DateFormatting, TimeTextConvertsToMacRoman) {
  // The space before PM must be one Mac OS Roman has, or Str255 results would fail.
  CFDateFormatterRef f = CFDateFormatterCreate(nullptr, nullptr, kCFDateFormatterNoStyle, kCFDateFormatterShortStyle);
  ASSERT_NE(f, nullptr);
  CFStringRef s = CFDateFormatterCreateStringWithAbsoluteTime(nullptr, f, Sample());
  Str255 p;
  // No loss byte can be given here, so a narrow no-break space (U+202F), as newer ICU locale data
  // use, would make this fail. The 256 covers the length byte and 255 characters.
  EXPECT_TRUE(CFStringGetPascalString(s, p, 256, kCFStringEncodingMacRoman));
  CFRelease(s);
  CFRelease(f);
}

TEST_F(DateFormatting, LocaleIdentifier) {
  CFLocaleRef l = CFLocaleCopyCurrent();
  EXPECT_EQ(CFStringToStdString(CFLocaleGetIdentifier(l)), "en_US");
  CFRelease(l);
}

TEST(CFDate, CurrentTimeFollowsTheProcessClock) {
  // The clock counts seconds from 1970, and 978307200 of them reach the start of 2001, so absolute
  // time reads 100.
  UseVirtualClock(978307200.0 + 100.0);
  EXPECT_DOUBLE_EQ(CFAbsoluteTimeGetCurrent(), 100.0);
  AdvanceVirtualClock(2.5);
  EXPECT_DOUBLE_EQ(CFAbsoluteTimeGetCurrent(), 102.5);
  // The clock is shared by the process, so later tests would otherwise see the virtual time.
  UseRealClock();
  CFDateRef d = CFDateCreate(nullptr, 42.0);
  EXPECT_DOUBLE_EQ(CFDateGetAbsoluteTime(d), 42.0);
  CFRelease(d);
}

}  // namespace
