// Digit grouping, byte sizes, durations, byte-string substitution and the
// small helpers, as tables of cases.
#include <gtest/gtest.h>

#include "EngineGlobals.h"
#include "FormatUtils.h"
#include "TestText.h"
#include "ToolboxWrappers.h"

namespace {

// Unit words and separators as the resources would give them.
class FormatTest : public testing::Test {
 protected:
  // The separators and unit words are globals, and one test below swaps the separators. Setting
  // them before each test keeps the tests independent of their order.
  void SetUp() override {
    gThousandsSeparator = ',';
    gDecimalSeparator = '.';
    gTimeSeparator = ':';
    CopyStr31(PStr("Zero KB"), gZeroSizeText);
    CopyStr31(PStr("bytes"), gBytesWord);
    CopyStr31(PStr("KB"), gKilobytesWord);
    CopyStr31(PStr("MB"), gMegabytesWord);
    CopyStr31(PStr("GB"), gGigabytesWord);
  }
};

TEST_F(FormatTest, ByteSizes) {
  struct Case {
    UInt64 bytes;
    const char* expect;
  };
  // The unit changes at 999, not at 1024. 1022976 is exactly 999 KB and already shows as 0.97 MB,
  // while exactly 999 MB still shows as MB and one byte more moves it to GB. Above that the unit
  // stays GB and the number grows. Plain byte counts have no decimals.
  const Case cases[] = {
      {0, "Zero KB"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.00 KB"},
      {1535, "1.49 KB"},  // truncated, never rounded
      {1022975, "998.99 KB"},
      {1022976, "0.97 MB"},
      {1047527424, "999.00 MB"},
      {1047527425, "0.97 GB"},
      {5000000000000ULL, "4,656.61 GB"},
      {1234567, "1.17 MB"},
  };
  for (const Case& c : cases) {
    Str255 out;
    FormatByteSize(c.bytes, out);
    EXPECT_EQ(Text(out), c.expect) << c.bytes;
  }
}

// The sync log's sizes: whole kilobytes, rounded up, in the unit that fits
// (never a kilobyte count read as bytes).
TEST_F(FormatTest, KilobyteSizesRoundUpToWholeKilobytes) {
  // Rounding up comes first, then the choice of unit: 2000000 bytes are 1953.125 KB, so 1954 KB,
  // which is 1.908 MB and is cut to 1.90.
  const struct {
    UInt64 bytes;
    const char* expect;
  } cases[] = {{0, "Zero KB"}, {1, "1.00 KB"}, {1024, "1.00 KB"}, {1025, "2.00 KB"},
               {5000, "5.00 KB"}, {2000000, "1.90 MB"}};
  for (const auto& c : cases) {
    Str255 out;
    FormatKilobyteSize(c.bytes, out);
    EXPECT_EQ(Text(out), c.expect) << c.bytes;
  }
}

TEST_F(FormatTest, ByteSizesFollowTheSeparators) {
  gThousandsSeparator = '.';
  gDecimalSeparator = ',';
  Str255 out;
  // This value is large enough to need both separators in one text.
  FormatByteSize(5000000000000ULL, out);
  EXPECT_EQ(Text(out), "4.656,61 GB");
}

TEST_F(FormatTest, ThousandsSeparators) {
  struct Case {
    const char *in, *expect;
  };
  // A minus sign does not count as a digit, so -123456 gets one separator and none right after the
  // sign. An empty string becomes 0.
  const Case cases[] = {
      {"1234567", "1,234,567"}, {"123", "123"},     {"", "0"},
      {"1000", "1,000"},        {"12", "12"},       {"123456", "123,456"},
      {"-123456", "-123,456"},  {"-1234", "-1,234"}, {"-12", "-12"},
  };
  for (const Case& c : cases) {
    PStr s(c.in);
    AddThousandsSeparators(s);
    EXPECT_EQ(Text(s), c.expect) << c.in;
  }
}

TEST_F(FormatTest, HoursMinutesSeconds) {
  struct Case {
    SInt32 seconds;
    const char* expect;
  };
  // Hours have at least two digits but are not limited to two: 360000 seconds are 100 hours. 3725
  // is 3600 + 120 + 5.
  const Case cases[] = {
      {3725, "01:02:05"}, {360000, "100:00:00"}, {0, "00:00:00"}, {59, "00:00:59"}, {36000, "10:00:00"},
  };
  for (const Case& c : cases) {
    Str255 out;
    SecondsToHMSString(out, c.seconds);
    EXPECT_EQ(Text(out), c.expect) << c.seconds;
  }
}

TEST_F(FormatTest, ByteStringCaretCodes) {
  PStr a("A");
  struct Case {
    std::string text;
    std::string expect;
  };
  // A code whose parameter is null, or which has no parameter such as ^9, stays in the text as
  // typed. The long cases sit at the 255-byte limit of the string: 253 letters plus a code fill
  // it, and replacing ^1 with one letter leaves 254.
  const Case cases[] = {
      {"Copy ^1 to ^2 (^9)", "Copy A to ^2 (^9)"},
      {"ends ^", "ends ^"},
      {"^1^1", "AA"},
      {std::string(255, 'q'), std::string(255, 'q')},
      {std::string(253, 'q') + "^1", std::string(253, 'q') + "A"},
      {std::string(253, 'q') + "^2", std::string(253, 'q') + "^2"},
  };
  for (const Case& c : cases) {
    PStr s(c.text);
    SubstituteCaretParamsP(s, nullptr, a, nullptr, nullptr);
    EXPECT_EQ(Text(s), c.expect) << c.text;
  }
}

TEST(FormatSmall, DecimalCString) {
  struct Case {
    UInt64 value;
    int size;
    const char* expect;
  };
  // The size includes the closing zero. When the number does not fit, the low digits are kept:
  // 1234 in 3 bytes gives 34, and 1000 in 4 gives 000. The largest 64-bit value has 20 digits and
  // so needs 21 bytes.
  const Case cases[] = {
      {1234, 3, "34"}, {0, 5, "0"}, {1234, 5, "1234"}, {18446744073709551615ULL, 21, "18446744073709551615"},
      {100, 4, "100"}, {1000, 4, "000"},
  };
  for (const Case& c : cases) {
    char out[32];
    U64ToDecimalCString(c.value, out, c.size);
    EXPECT_STREQ(out, c.expect) << c.value << " in " << c.size;
  }
}

TEST(FormatSmall, EqualBytesAndCStringInPlace) {
  // With a count of zero the contents do not matter.
  EXPECT_TRUE(EqualBytes("a", "b", 0));
  EXPECT_TRUE(EqualBytes("abc", "abc", 3));
  EXPECT_FALSE(EqualBytes("abc", "abd", 3));
  PStr s("hello");
  EXPECT_STREQ(PStringToCStringInPlace(s), "hello");
  // A full string still has room for the closing zero, because the text can take over the place of
  // the length byte: 255 + 1 is 256 bytes.
  PStr full(std::string(255, 'z'));
  EXPECT_EQ(std::string(PStringToCStringInPlace(full)), std::string(255, 'z'));
}

TEST(ToolboxStrings, AppendAndCopyLimits) {
  PStr d(std::string(200, 'd'));
  PStr s(std::string(55, 'x') + std::string(45, 'y'));
  AppendPStr(d, s);
  // 55 bytes are left after the first 200, so the x part fits exactly and the y part is cut off.
  EXPECT_EQ(Text(d), std::string(200, 'd') + std::string(55, 'x'));
  PStr small("ab");
  PStr more("cd");
  AppendPStr(small, more);
  EXPECT_EQ(Text(small), "abcd");
  PStr name(std::string(40, 'n'));
  Str255 out;
  CopyPStr(name, out, 31);
  EXPECT_EQ(Text(out), std::string(31, 'n'));
  // out still holds 31 letters from the copy before, so this also shows that a shorter copy sets
  // the new length.
  CopyPStr(small, out, 31);
  EXPECT_EQ(Text(out), "abcd");
}

TEST(ToolboxStrings, UTCDateOrder) {
  struct Case {
    UTCDateTime x, y;
    bool later;
  };
  // The fields are high seconds, low seconds and fraction, compared in that order: a high word of
  // 1 beats the largest low word and fraction. Equal times are not later.
  const Case cases[] = {
      {{0, 100, 0}, {0, 100, 0}, false},
      {{0, 100, 2}, {0, 100, 1}, true},
      {{0, 100, 1}, {0, 100, 2}, false},
      {{1, 0, 0}, {0, 0xFFFFFFFF, 0xFFFF}, true},
      {{0, 0x80000000, 0}, {0, 1, 0}, true},  // low seconds compare unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(bool(IsUTCDateTimeLater(&c.x, &c.y)), c.later);
}

}  // namespace
