/*
 * Checks the conversion between host file name bytes and UTF-16 HFS names, in two groups. The
 * UTF8Escape tests drive the plain converters, where a byte that is not part of valid UTF-8
 * becomes the lone unit U+DC00 plus that byte and turns back into it on the way out. The HostNames
 * tests drive whole names, where ':' on the host and '/' in HFS trade places and unusable names
 * are refused. Both tables convert each row forward and back, so a row proves that the two
 * directions are inverses.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "TextUtils.h"

namespace {

// The record's length is the size of s even when the copy stops at 255 units, so s must have at
// most 255 units for the two to agree.
HFSUniStr255 Name(const std::u16string& s) {
  HFSUniStr255 n{};
  n.length = UInt16(s.size());
  for (std::size_t i = 0; i < s.size() && i < 255; ++i) n.unicode[i] = s[i];
  return n;
}

// Reads n.length units, so the length must not exceed the 255 that the array holds.
std::u16string Units(const HFSUniStr255& n) { return std::u16string(n.unicode, n.unicode + n.length); }

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::u16string units;
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class UTF8Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(UTF8Escape, DecodesAndEncodesBack) {
  const EscapeCase& c = GetParam();
  std::u16string units;
  UTF8ToUTF16Escaped(c.bytes.data(), c.bytes.size(), &units);
  EXPECT_EQ(units, c.units);
  std::string back;
  // char16_t and UniChar are distinct types of the same width, hence the cast.
  ASSERT_TRUE(UTF16ToUTF8Escaped(reinterpret_cast<const UniChar*>(units.data()), units.size(), &back));
  EXPECT_EQ(back, c.bytes);
}

// A bad sequence is escaped byte by byte, not as a whole: E2 82 lacks its third byte and gives
// U+DCE2 U+DC82. C0 AF would be an overlong '/', ED A0 80 would be U+D800, and F4 90 80 80 would
// be U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8Escape,
    ::testing::Values(
        EscapeCase{"ascii", "abc", u"abc"},
        EscapeCase{"precomposed", "r\xC3\xA9sum\xC3\xA9", u"r\u00E9sum\u00E9"},
        EscapeCase{"decomposed_kept", "e\xCC\x81", u"e\u0301"},
        EscapeCase{"supplementary", "\xF0\x9F\x98\x80", u"\U0001F600"},
        EscapeCase{"latin1_byte", "caf\xE9", u"caf\xDCE9"},
        EscapeCase{"lone_continuation", "\x80", u"\xDC80"},
        EscapeCase{"truncated_sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
        EscapeCase{"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        EscapeCase{"encoded_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        EscapeCase{"above_max", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        EscapeCase{"bad_then_good", "\xFF\xC3\xA9", u"\xDCFF\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UTF8Escape, EveryByteValueSurvivesARoundTrip) {
  std::string all;
  // In ascending order no lead byte is followed by a continuation byte, so all 128 values from
  // 0x80 up are escaped. NUL is left out.
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  std::u16string units;
  UTF8ToUTF16Escaped(all.data(), all.size(), &units);
  std::string back;
  ASSERT_TRUE(UTF16ToUTF8Escaped(reinterpret_cast<const UniChar*>(units.data()), units.size(), &back));
  EXPECT_EQ(back, all);
}

TEST(UTF8Escape, OtherLoneSurrogatesHaveNoBytes) {
  // Escapes span U+DC80 to U+DCFF. U+DC7F and U+DD00 lie just outside, and an unpaired surrogate
  // there stands for no byte.
  for (UniChar u : {UniChar(0xD800), UniChar(0xDBFF), UniChar(0xDC00), UniChar(0xDC7F), UniChar(0xDD00)}) {
    std::string out;
    EXPECT_FALSE(UTF16ToUTF8Escaped(&u, 1, &out)) << std::hex << u;
  }
}

struct HostCase {
  const char* name;
  std::string host;
  std::u16string hfs;
  friend void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }
};

class HostNames : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNames, ConvertBothWays) {
  const HostCase& c = GetParam();
  HFSUniStr255 n{};
  ASSERT_EQ(HostNameToHFSUniStr255(c.host.data(), c.host.size(), &n), noErr);
  EXPECT_EQ(Units(n), c.hfs);
  std::string back;
  ASSERT_EQ(HFSUniStr255ToHostName(n, &back), noErr);
  EXPECT_EQ(back, c.host);
}

// The empty name converts both ways with noErr, and "..." passes although "." and ".." are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostNames,
    ::testing::Values(HostCase{"plain", "Report.txt", u"Report.txt"},
                      HostCase{"colon_is_slash", "a:b", u"a/b"},
                      HostCase{"dated", "12:31:99 backup", u"12/31/99 backup"},
                      HostCase{"invalid_utf8", "caf\xE9:x", u"caf\xDCE9/x"},
                      HostCase{"empty", "", u""},
                      HostCase{"dots_inside", "...", u"..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostNames, HostBytesThatCannotBeANameAreRefused) {
  // Starting from a filled record shows that a refused conversion clears the length.
  HFSUniStr255 n = Name(u"stale");
  EXPECT_EQ(HostNameToHFSUniStr255("a/b", 3, &n), bdNamErr);
  EXPECT_EQ(n.length, 0);
  // The explicit count of 3 makes the NUL part of the name instead of its end.
  EXPECT_EQ(HostNameToHFSUniStr255("a\0b", 3, &n), bdNamErr);
}

TEST(HostNames, HFSNamesThatWouldEscapeTheFolderAreRefused) {
  std::string out = "stale";
  // ':' would become '/', a path separator.
  EXPECT_EQ(HFSUniStr255ToHostName(Name(u"..:..:etc"), &out), bdNamErr);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(HFSUniStr255ToHostName(Name(u".."), &out), bdNamErr);
  EXPECT_EQ(HFSUniStr255ToHostName(Name(u"."), &out), bdNamErr);
  EXPECT_EQ(HFSUniStr255ToHostName(Name(std::u16string(u"a\0b", 3)), &out), bdNamErr);
}

TEST(HostNames, EscapesSpellingValidUTF8AreRefused) {
  // U+DCC3 U+DCA9 would write the bytes of 'é', the name of a different file.
  std::string out;
  EXPECT_EQ(HFSUniStr255ToHostName(Name(u"caf\xDCC3\xDCA9"), &out), bdNamErr);
  EXPECT_EQ(HFSUniStr255ToHostName(Name(u"caf\xD800"), &out), bdNamErr);
}

TEST(HostNames, LengthLimits) {
  std::string out;
  // 255 units of 'é' need 510 bytes: more than a name on disk holds.
  EXPECT_EQ(HFSUniStr255ToHostName(Name(std::u16string(255, u'\u00E9')), &out), bdNamErr);
  // 127 two-byte letters and one ASCII letter make 127 * 2 + 1 = 255 bytes, exactly the limit; 128
  // such letters make 256.
  EXPECT_EQ(HFSUniStr255ToHostName(Name(std::u16string(127, u'\u00E9') + u"a"), &out), noErr);
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(HFSUniStr255ToHostName(Name(std::u16string(128, u'\u00E9')), &out), bdNamErr);
  HFSUniStr255 bad = Name(u"x");
  // A length beyond the array must be refused, since those units do not exist.
  bad.length = 256;
  EXPECT_EQ(HFSUniStr255ToHostName(bad, &out), bdNamErr);

  HFSUniStr255 n{};
  std::string max(255, 'a');
  EXPECT_EQ(HostNameToHFSUniStr255(max.data(), max.size(), &n), noErr);
  EXPECT_EQ(n.length, 255);
  std::string over(256, 'a');
  // Too many host bytes give errFSNameTooLong, while an HFS name too long for the host gives
  // bdNamErr.
  EXPECT_EQ(HostNameToHFSUniStr255(over.data(), over.size(), &n), errFSNameTooLong);
  EXPECT_EQ(n.length, 0);
}

}  // namespace
