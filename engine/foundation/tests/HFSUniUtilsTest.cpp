// Name operations: limits of copy and append, substrings, HFS+ equality and
// order, search, substitution and conversions.
#include <gtest/gtest.h>

#include "HFSUniUtils.h"
#include "TestText.h"

namespace {

TEST(HFSUniCopy, CountAbove255IsCutTo255) {
  HFSUniStr255 src = URepeat('x', 255);
  // The struct has room for 255 units, so a copy that trusted this count would read and write past
  // the end.
  src.length = 300;  // a damaged count
  HFSUniStr255 dst;
  CopyUniStr(&src, &dst);
  EXPECT_EQ(dst.length, 255);
}

TEST(HFSUniCopy, AppendStopsAtLimit) {
  struct Case {
    int have, add, maximum, expect;
  };
  const Case cases[] = {
      {200, 100, 255, 255}, {10, 5, 255, 15}, {0, 0, 255, 0},
      {30, 10, 31, 31},     {31, 10, 31, 31}, {40, 10, 31, 40},  // longer than max: left alone
  };
  // The maximum limits the resulting length, not the number of units added: 30 + 10 with a maximum
  // of 31 takes one unit from the source.
  for (const Case& c : cases) {
    HFSUniStr255 dst = URepeat('a', c.have), src = URepeat('b', c.add);
    AppendUniStrMax(&dst, &src, UInt16(c.maximum));
    EXPECT_EQ(dst.length, c.expect) << c.have << "+" << c.add << " max " << c.maximum;
    for (int i = c.have; i < dst.length; ++i) EXPECT_EQ(dst.unicode[i], 'b');
  }
  HFSUniStr255 dst = URepeat('a', 250), src = URepeat('b', 10);
  AppendUniStr(&dst, &src);
  EXPECT_EQ(dst.length, 255);
}

TEST(HFSUniCopy, SubstringIsClippedAtTheEnd) {
  struct Case {
    const char* src;
    int start, count;
    const char* expect;
  };
  // The start counts from 1, so 2 with a count of 3 takes bcd. A start of 0 or past the end gives
  // an empty string.
  const Case cases[] = {
      {"abcdef", 2, 3, "bcd"}, {"abcdef", 5, 10, "ef"}, {"abcdef", 7, 1, ""},
      {"abcdef", 0, 2, ""},    {"abcdef", 1, 0, ""},    {"abcdef", 6, 1, "f"},
  };
  for (const Case& c : cases) {
    // The destination starts with text in it, so the empty results show that it is really cleared.
    HFSUniStr255 src = U(c.src), dst = U("junk");
    CopyUniSubstring(&dst, &src, UInt16(c.start), UInt16(c.count));
    EXPECT_EQ(Utf8(dst), c.expect) << c.src << " " << c.start << " " << c.count;
  }
}

TEST(HFSUniCopy, UpperCaseTouchesOnlyASCIILetters) {
  // The brace and the backquote are the direct neighbours of z and a in ASCII, so a range check
  // that is off by one would change them.
  HFSUniStr255 src = U("abz{é`AZ"), dst;
  UpperCaseASCIIUniStr(&src, &dst);
  EXPECT_EQ(Utf8(dst), "ABZ{é`AZ");
}

TEST(HFSUniCompare, EqualityModes) {
  struct Case {
    const char *a, *b;
    bool hfs, exact;
  };
  const Case cases[] = {
      {"Report", "report", true, false},
      {"a", "ab", false, false},
      {"caf\xC3\xA9", "cafe\xCC\x81", false, false},  // precomposed vs decomposed
      {"same", "same", true, true},
      {"", "", true, true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true, false},  // É folds to é
  };
  for (const Case& c : cases) {
    HFSUniStr255 a = U(c.a), b = U(c.b);
    // The third argument chooses the mode: false ignores case, true compares unit by unit.
    EXPECT_EQ(bool(EqualUniStr(&a, &b, false)), c.hfs) << c.a << " / " << c.b;
    EXPECT_EQ(bool(EqualUniStr(&a, &b, true)), c.exact) << c.a << " / " << c.b;
  }
}

TEST(HFSUniCompare, OrderIsCaseInsensitive) {
  struct Case {
    const char *a, *b;
    int expect;
  };
  // The result is exactly -1, 0 or 1. Comparing raw units would put Banana before apple, since
  // capitals come first in ASCII. When one name is the start of the other, the shorter comes
  // first.
  const Case cases[] = {
      {"apple", "Banana", -1}, {"Banana", "apple", 1}, {"ABC", "abc", 0},
      {"ab", "abc", -1},       {"abc", "ab", 1},       {"", "a", -1},
  };
  for (const Case& c : cases) {
    HFSUniStr255 a = U(c.a), b = U(c.b);
    EXPECT_EQ(CompareUniStr(&a, &b), c.expect) << c.a << " / " << c.b;
  }
}

TEST(HFSUniSearch, SubstringAndAffixes) {
  HFSUniStr255 ab = U("ab"), xxab = U("xxab"), empty = U(""), log = U("log"),
               backup = U("Backup.LOG"), longer = U("xxabc");
  // The text looked for comes first, and the result is a position counted from 1, so 0 is free to
  // mean not found.
  EXPECT_EQ(FindUniSubstring(&ab, &xxab), 3);
  EXPECT_EQ(FindUniSubstring(&empty, &xxab), 0);
  EXPECT_EQ(FindUniSubstring(&longer, &xxab), 0);
  EXPECT_EQ(FindUniSubstring(&log, &xxab), 0);
  // Here the text searched comes first, the other way round from FindUniSubstring. Case is
  // ignored.
  EXPECT_TRUE(UniStrContains(&backup, &log));
  // An empty string is not contained in a name, yet the name begins and ends with it. Callers that
  // pass user input have to expect both answers.
  EXPECT_FALSE(UniStrContains(&backup, &empty));
  EXPECT_TRUE(UniStrBeginsWith(&backup, &empty));
  EXPECT_TRUE(UniStrEndsWith(&xxab, &ab));
  EXPECT_FALSE(UniStrEndsWith(&ab, &xxab));
  EXPECT_FALSE(UniStrBeginsWith(&xxab, &ab));
  EXPECT_TRUE(UniStrEndsWith(&backup, &empty));
}

TEST(HFSUniSubstitute, CaretCodes) {
  HFSUniStr255 a = U("A"), b = U("BB"), c3 = U("CCC");
  struct Case {
    const char* tmpl;
    const HFSUniStr255 *p1, *p2;
    int maximum;
    const char* expect;
  };
  // The maximum is applied piece by piece. For x^2y with 3, x and CCC would make 4 units, so the
  // two units of the code are written instead and y no longer fits. For x^2yz with 2, neither BB
  // nor the code fits after x, and y takes the last place.
  const Case cases[] = {
      {"Copy ^1 to ^2 (^9)", &a, nullptr, 255, "Copy A to ^2 (^9)"},
      {"Copy ^1 to ^2", &a, &b, 255, "Copy A to BB"},
      {"ends with ^", &a, &b, 255, "ends with ^"},
      {"x^2y", &a, &c3, 3, "x^2"},  // CCC would pass the maximum: the code stays
      {"x^2yz", &a, &b, 2, "xy"},  // neither fits: dropped, later units still go in
      {"^1^1^1", &a, &b, 2, "AA"},
  };
  for (const Case& c : cases) {
    HFSUniStr255 tmpl = U(c.tmpl), out;
    SubstituteCaretParams(&tmpl, &out, UInt16(c.maximum), nullptr, c.p1, c.p2, nullptr);
    EXPECT_EQ(Utf8(out), c.expect) << c.tmpl;
  }
}

TEST(HFSUniConvert, ByteStringRoundTrip) {
  HFSUniStr255 name = U("R\xC3\xA9sum\xC3\xA9"), back;
  Str255 p;
  UniStrToPString(&name, p);
  // Six characters become six bytes, since each has a single-byte form. Checked first because the
  // next line reads one of them.
  ASSERT_EQ(p[0], 6);
  EXPECT_EQ(p[2], 0x8E);  // é in Mac OS Roman
  PStringToUniStr(p, &back);
  EXPECT_TRUE(EqualUniStr(&name, &back, true));
}

TEST(HFSUniConvert, UnmappableNameLeavesDestination) {
  HFSUniStr255 name = U("\xE4\xB8\xAD");  // a Han character has no Mac OS Roman form
  // The two failures differ: a name that cannot be converted leaves the old text, while a null
  // name empties the destination.
  PStr p("keep");
  UniStrToPString(&name, p);
  EXPECT_EQ(Text(p), "keep");
  UniStrToPString(nullptr, p);
  EXPECT_EQ(p.bytes[0], 0);
}

TEST(HFSUniConvert, UTF8BytesMarkLoneSurrogates) {
  HFSUniStr255 name = U("a\xC3\xA9");
  // Adds the first half of a surrogate pair with no second half. It has no valid UTF-8 form, so a
  // question mark stands for it.
  name.unicode[name.length++] = 0xD800;
  char buf[16];
  ByteCount n = UniStrToUTF8Bytes(&name, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "a\xC3\xA9?");
  EXPECT_EQ(UniStrToUTF8Bytes(nullptr, buf, sizeof buf), 0u);
  // A null name still writes a closing zero, so the buffer can be read as a C string.
  EXPECT_EQ(buf[0], 0);
  // A character that does not fit whole is left out.
  EXPECT_EQ(UniStrToUTF8Bytes(&name, buf, 2), 1u);
}

TEST(HFSUniConvert, CStringBuffer) {
  HFSUniStr255 name = U("Caf\xC3\xA9");
  // The C string is in Mac OS Roman, one byte for é, and not in UTF-8.
  EXPECT_STREQ(UniStrToCString(&name), "Caf\x8E");
  EXPECT_STREQ(UniStrToCString(nullptr), "");
  PStr p("bytes");
  EXPECT_STREQ(PStringToCString(p), "bytes");
}

TEST(HFSUniSwap, SwapsUnitsAndLeavesOddByte) {
  UInt8 bytes[5] = {1, 2, 3, 4, 5};
  // Five bytes hold two whole units and one byte over, which has no partner and stays in place.
  SwapUniBytes(bytes, 5);
  const UInt8 expect[5] = {2, 1, 4, 3, 5};
  EXPECT_EQ(0, std::memcmp(bytes, expect, 5));
  EXPECT_EQ(SwapUInt16(0x1234), 0x3412);
}

}  // namespace
