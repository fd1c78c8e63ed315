/*
 * Checks the HFS ordering of UTF-16 names and the conversions between UTCDateTime, 32-bit Mac
 * seconds and CFAbsoluteTime. The ordering folds units one by one, skips those that fold to 0 and
 * compares the rest as numbers, with no normalisation or locale. Compare wraps the call for the
 * ordering tests and checks that its two outputs agree. The time tests share a fixture that pins
 * the time zone, because Mac seconds count local time.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "UnicodeUtilities.h"

namespace {

constexpr UCCollateOptions kHFS = UCCollateOptions(kUCCollateTypeHFSExtended) << kUCCollateTypeShiftBits;

SInt32 Compare(const std::u16string& a, const std::u16string& b, Boolean* eq = nullptr) {
  Boolean equivalent = false;
  // Starts at a value that means neither equal nor less, so an order that was never written does
  // not pass for either.
  SInt32 order = 99;
  EXPECT_EQ(UCCompareTextNoLocale(kHFS, reinterpret_cast<const UniChar*>(a.data()), a.size(),
                                  reinterpret_cast<const UniChar*>(b.data()), b.size(), &equivalent, &order),
            noErr);
  EXPECT_EQ(equivalent != 0, order == 0);
  if (eq != nullptr) *eq = equivalent;
  return order;
}

TEST(HFSCompare, OptionsWordIs0x1000000) { EXPECT_EQ(kHFS, 0x1000000u); }

struct CompareCase {
  const char* name;
  std::u16string a;
  std::u16string b;
  int order;  // sign of the expected order
  friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }
};

class HFSCompareTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(HFSCompareTable, GivesTheHFSOrder) {
  const CompareCase& c = GetParam();
  SInt32 order = Compare(c.a, c.b);
  // Only the sign is compared, so the size of the returned order does not matter. Swapping the
  // arguments must flip the sign.
  EXPECT_EQ((order > 0) - (order < 0), c.order);
  SInt32 reverse = Compare(c.b, c.a);
  EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
}

// The first folded unit that differs decides. In "precomposed_vs_decomposed" that is U+00E9
// against 'e' (0x65), hence 1. '_' (0x5F) precedes "Ax" because 'A' folds to 0x61. U+1F600 begins
// with the surrogate 0xD83D and so precedes U+FFFD, although its code point is higher.
INSTANTIATE_TEST_SUITE_P(
    Cases, HFSCompareTable,
    ::testing::Values(
        CompareCase{"ascii_case", u"a", u"A", 0},
        CompareCase{"word_case", u"Report", u"report", 0},
        CompareCase{"latin1_case", u"\u00C9T\u00C9", u"\u00E9t\u00E9", 0},
        CompareCase{"greek_case", u"\u03A3\u039F\u03A6\u0399\u0391", u"\u03C3\u03BF\u03C6\u03B9\u03B1", 0},
        CompareCase{"cyrillic_case", u"\u0414\u0410", u"\u0434\u0430", 0},
        CompareCase{"fullwidth_case", u"\uFF21", u"\uFF41", 0},
        CompareCase{"roman_numeral_case", u"\u2160", u"\u2170", 0},
        CompareCase{"georgian_capital", u"\u10A0", u"\u10D0", 0},
        // No normalisation: precomposed and decomposed stay different.
        CompareCase{"precomposed_vs_decomposed", u"r\u00E9sum\u00E9", u"re\u0301sume\u0301", 1},
        CompareCase{"ignorable_zero_width_joiner", u"ab", u"a\u200Db", 0},
        CompareCase{"ignorable_bom", u"\uFEFFname", u"name", 0},
        CompareCase{"prefix_is_less", u"ab", u"abc", -1},
        CompareCase{"empty_is_least", u"", u"a", -1},
        CompareCase{"folded_value_order", u"Zebra", u"apple", 1},
        CompareCase{"underscore_after_upper", u"_x", u"Ax", -1},
        CompareCase{"digits_before_letters", u"9", u"a", -1},
        CompareCase{"nul_sorts_last", std::u16string(u"a\0", 2), u"a\uFFFE", 1},
        // Letters HFS+ does not fold: Latin Extended Additional, circled letters.
        CompareCase{"extended_additional_not_folded", u"\u1E00", u"\u1E01", -1},
        CompareCase{"circled_not_folded", u"\u24B6", u"\u24D0", -1},
        CompareCase{"long_s_not_folded", u"\u017F", u"s", 1},
        CompareCase{"surrogates_as_units", u"\U0001F600", u"\uFFFD", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HFSCompare, SortingUsesFoldedUnits) {
  std::vector<std::u16string> names = {u"b", u"C", u"a", u"B.txt", u"\u00C4", u"_"};
  std::sort(names.begin(), names.end(), [](const auto& x, const auto& y) { return Compare(x, y) < 0; });
  // Folded: "_" (0x5F) < "a" < "b" < "b.txt" (longer) < "c" < "\u00E4" (0xE4).
  std::vector<std::u16string> want = {u"_", u"a", u"b", u"B.txt", u"C", u"\u00C4"};
  EXPECT_EQ(names, want);
}

TEST(HFSCompare, OtherCollationsAreRefused) {
  UniChar a = 'a';
  Boolean eq;
  SInt32 order;
  EXPECT_EQ(UCCompareTextNoLocale(0, &a, 1, &a, 1, &eq, &order), paramErr);
  // A null text pointer is refused when its length is nonzero, but with length 0 it is an empty
  // name, and two of those are equal.
  EXPECT_EQ(UCCompareTextNoLocale(kHFS, nullptr, 1, &a, 1, &eq, &order), paramErr);
  EXPECT_EQ(UCCompareTextNoLocale(kHFS, nullptr, 0, nullptr, 0, &eq, &order), noErr);
  EXPECT_TRUE(eq);
}

TEST(HFSCompare, FoldUnitMarksIgnorablesAndNul) {
  // 0 marks a unit to be skipped, so NUL itself needs another value; 0xFFFF places it after
  // everything else.
  EXPECT_EQ(HFSFoldUnit(0), 0xFFFF);
  EXPECT_EQ(HFSFoldUnit(0x200C), 0);
  EXPECT_EQ(HFSFoldUnit(0x206F), 0);
  EXPECT_EQ(HFSFoldUnit('Q'), 'q');
  // The lowercase of U+0178 lies in Latin-1, so folding can lower a value as well as raise it.
  EXPECT_EQ(HFSFoldUnit(0x0178), 0x00FF);
  EXPECT_EQ(HFSFoldUnit(0xDC80), 0xDC80);
}

// Pins the time zone for the conversions that depend on local time.
class UCTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer from getenv. hadTZ_ separates
    // an unset variable from an empty one, so TearDown can restore either.
    saved_ = old != nullptr ? old : "";
    hadTZ_ = old != nullptr;
    setenv("TZ", "America/New_York", 1);
    // Makes the C library read the changed TZ.
    tzset();
  }
  void TearDown() override {
    if (hadTZ_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTZ_ = false;
};

TEST_F(UCTime, UTCDateTimeConversions) {
  // Seconds count from the start of 1904, and the fraction is in units of 1/65536, so 0x8000 is
  // half a second.
  UTCDateTime d{0, 3061152000u, 0x8000};  // 2001-01-01 00:00:00.5 UTC
  CFAbsoluteTime t = -1;
  ASSERT_EQ(UCConvertUTCDateTimeToCFAbsoluteTime(&d, &t), noErr);
  EXPECT_DOUBLE_EQ(t, 0.5);
  UTCDateTime back{};
  ASSERT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(t, &back), noErr);
  // The record is packed: read its fields by value.
  UInt16 high = back.highSeconds, fraction = back.fraction;
  UInt32 low = back.lowSeconds;
  EXPECT_EQ(high, 0);
  EXPECT_EQ(low, 3061152000u);
  EXPECT_EQ(fraction, 0x8000);
  // Past 2040 the seconds need the high word.
  ASSERT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(2000000000.0, &back), noErr);
  high = back.highSeconds;
  EXPECT_EQ(high, 1);
  // One second before the start of 1904 would be negative.
  EXPECT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(-3061152001.0, &back), kUTCUnderflowErr);
  // The high and low words hold 48 bits of seconds, about 2.8e14, and 3e14 is beyond that.
  EXPECT_EQ(UCConvertCFAbsoluteTimeToUTCDateTime(3e14, &back), kUTCOverflowErr);
}

TEST_F(UCTime, MacSecondsAreLocalTime) {
  // 2001-01-01 00:00:00 in New York (UTC-5) is 05:00 UTC.
  CFAbsoluteTime t = 0;
  ASSERT_EQ(UCConvertSecondsToCFAbsoluteTime(3061152000u, &t), noErr);
  EXPECT_DOUBLE_EQ(t, 5 * 3600.0);
  // 2001-07-01 00:00:00 local is under daylight time (UTC-4).
  UInt32 july = 3061152000u + 181u * 86400u;
  ASSERT_EQ(UCConvertSecondsToCFAbsoluteTime(july, &t), noErr);
  EXPECT_DOUBLE_EQ(t, 181 * 86400.0 + 4 * 3600.0);
  UInt32 back = 0;
  ASSERT_EQ(UCConvertCFAbsoluteTimeToSeconds(t, &back), noErr);
  EXPECT_EQ(back, july);
  // -4e9 falls before 1904, and 2e9 needs more than the 32 bits that Mac seconds have.
  EXPECT_EQ(UCConvertCFAbsoluteTimeToSeconds(-4e9, &back), kUTCUnderflowErr);
  EXPECT_EQ(UCConvertCFAbsoluteTimeToSeconds(2e9, &back), kUTCOverflowErr);
}

}  // namespace
