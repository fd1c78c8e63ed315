/*
 * Checks Pascal string copies, conversion between numbers and text, string comparison and the Mac
 * OS Roman table. A Str255 holds its length in byte 0 and its text after that, so P and FromP
 * carry C++ text in and out of that form. NumToString and StringToNum share a case type but are
 * not inverses over the whole range: the first writes 64-bit values, while the second wraps to 32
 * bits.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>

#include "TextUtils.h"

namespace {

// A Str255 from a C string (bytes taken as they are).
struct P {
  explicit P(const char* s) { CopyCStringToPascal(s, str); }
  Str255 str;
};

// The length comes from s[0] and the text starts at s + 1; no terminator is needed.
std::string FromP(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(TextUtils, ApplicationEncodingIsMacRoman) { EXPECT_EQ(GetApplicationTextEncoding(), 0u); }

TEST(TextUtils, PascalCopiesCutAt255AndRoundTrip) {
  // One length byte can count to 255 at most, so 45 of the 300 characters are dropped.
  std::string longText(300, 'x');
  Str255 p;
  CopyCStringToPascal(longText.c_str(), p);
  EXPECT_EQ(p[0], 255);
  // Room for 255 characters and the terminator that the C form adds.
  char back[256];
  CopyPascalStringToC(p, back);
  EXPECT_EQ(std::strlen(back), 255u);
  // A null source gives an empty string, replacing the old length of 255.
  CopyCStringToPascal(nullptr, p);
  EXPECT_EQ(p[0], 0);
  c2pstrcpy(p, "abc");
  p2cstrcpy(back, p);
  EXPECT_STREQ(back, "abc");
}

struct NumCase {
  long value;
  const char* text;
  friend void PrintTo(const NumCase& c, std::ostream* os) { *os << c.text; }
};

class NumToStringTable : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumToStringTable, WritesDecimal) {
  Str255 s;
  NumToString(GetParam().value, s);
  EXPECT_EQ(FromP(s), GetParam().text);
}

// The lowest 64-bit value is written as a subtraction because its positive digits do not fit in a
// long literal.
INSTANTIATE_TEST_SUITE_P(Values, NumToStringTable,
                         ::testing::Values(NumCase{0, "0"}, NumCase{7, "7"}, NumCase{-7, "-7"},
                                           NumCase{2147483647L, "2147483647"},
                                           NumCase{-2147483648L, "-2147483648"},
                                           NumCase{5000000000L, "5000000000"},
                                           NumCase{-9223372036854775807L - 1, "-9223372036854775808"}));

class StringToNumTable : public ::testing::TestWithParam<NumCase> {};

TEST_P(StringToNumTable, ReadsAsTheMacDoes) {
  P p(GetParam().text);
  // A nonzero start shows that the function stores 0 for text without digits.
  long n = 12345;
  StringToNum(p.str, &n);
  EXPECT_EQ(n, GetParam().value) << GetParam().text;
}

// ':' is 0x3A and counts as 10, so "2:" gives 2 * 10 + 10 = 30; 'A' is 0x41 and counts as 1. For
// "5000000000" the wrap leaves 5000000000 - 4294967296 = 705032704.
INSTANTIATE_TEST_SUITE_P(
    Values, StringToNumTable,
    ::testing::Values(NumCase{0, ""}, NumCase{42, "42"}, NumCase{-42, "-42"}, NumCase{42, "+42"},
                      NumCase{0, "-"}, NumCase{7, "007"},
                      // Every byte is a digit by its low four bits.
                      NumCase{30, "2:"}, NumCase{11, "1A"}, NumCase{1, " 1"},
                      // The value wraps modulo 2^32 and reads back as signed 32 bits.
                      NumCase{2147483647L, "2147483647"}, NumCase{-2147483648L, "2147483648"},
                      NumCase{-2147483648L, "-2147483648"}, NumCase{0, "4294967296"},
                      NumCase{705032704L, "5000000000"}));

struct EqualCase {
  const char* a;
  const char* b;
  bool caseSens;
  bool diacSens;
  bool equal;
  friend void PrintTo(const EqualCase& c, std::ostream* os) {
    // Bytes from 0x80 up are Mac OS Roman and not valid UTF-8 by themselves, so they are shown in
    // hex. The UInt8 casts keep a signed char from passing as a value below 0x80.
    auto show = [os](const char* t) {
      for (; *t; ++t) {
        if (UInt8(*t) < 0x80) *os << *t;
        else *os << "\\x" << std::hex << int(UInt8(*t)) << std::dec;
      }
    };
    show(c.a);
    *os << " / ";
    show(c.b);
  }
};

class EqualStringTable : public ::testing::TestWithParam<EqualCase> {};

TEST_P(EqualStringTable, FollowsTheFlags) {
  const EqualCase& c = GetParam();
  P a(c.a), b(c.b);
  EXPECT_EQ(EqualString(a.str, b.str, c.caseSens, c.diacSens) != 0, c.equal) << c.a << " / " << c.b;
  // RelString must return 0 exactly when EqualString finds the strings equal under the same flags.
  EXPECT_EQ(RelString(a.str, b.str, c.caseSens, c.diacSens) == 0, c.equal);
}

// Mac OS Roman bytes: 0x8E é, 0x83 É, 0x80 Ä, 0x8A ä.
INSTANTIATE_TEST_SUITE_P(
    Cases, EqualStringTable,
    ::testing::Values(EqualCase{"Report", "report", false, true, true},
                      EqualCase{"Report", "report", true, true, false},
                      EqualCase{"caf\x8E", "CAF\x83", false, true, true},
                      EqualCase{"caf\x8E", "cafe", false, true, false},
                      EqualCase{"caf\x8E", "cafe", false, false, true},
                      EqualCase{"caf\x8E", "CAFE", true, false, false},
                      EqualCase{"\x80pfel", "apfel", false, false, true},
                      EqualCase{"\x8Apfel", "\x80PFEL", false, true, true},
                      EqualCase{"a", "ab", false, false, false},
                      EqualCase{"", "", true, true, true}));

TEST(TextUtils, RelStringOrders) {
  // With case folded, "apple" comes before "Banana", although 'B' (0x42) is less than 'a' (0x61)
  // as a raw byte. A prefix such as "app" comes before the longer string.
  P a("apple"), b("Banana"), c("app");
  EXPECT_LT(RelString(a.str, b.str, false, true), 0);
  EXPECT_GT(RelString(b.str, a.str, false, true), 0);
  EXPECT_LT(RelString(c.str, a.str, false, true), 0);
}

// Our table must agree with ICU's Mac OS Roman converter on every byte, both ways.
TEST(TextUtils, MacRomanTableMatchesICUForAll256Bytes) {
  // ICU functions do nothing when handed a failed status, so err must start as U_ZERO_ERROR, and
  // the loop resets it for every byte.
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macos-0_2-10.2", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  for (int b = 0; b < 256; ++b) {
    char byte = char(b);
    UChar u[4];
    err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, u, 4, &byte, 1, &err);
    ASSERT_TRUE(U_SUCCESS(err));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(MacRomanToUnicode(UInt8(b)), u[0]) << "byte " << b;
    UInt8 back = 0;
    // Getting each byte back proves that no two bytes share a character.
    ASSERT_TRUE(UnicodeToMacRoman(MacRomanToUnicode(UInt8(b)), &back)) << "byte " << b;
    EXPECT_EQ(back, b);
  }
  ucnv_close(conv);
}

TEST(TextUtils, UnmappableCharactersHaveNoMacRomanByte) {
  UInt8 b = 0;
  EXPECT_FALSE(UnicodeToMacRoman(0x4E00, &b));  // CJK
  EXPECT_FALSE(UnicodeToMacRoman(0x202F, &b));  // narrow no-break space
  // A unit that escapes a raw byte in host names is still a lone surrogate, not a Mac OS Roman
  // character.
  EXPECT_FALSE(UnicodeToMacRoman(0xDC80, &b));
}

}  // namespace
