/*
 * Checks string creation, encoding conversion, editing, comparison and reference counting. Strings
 * are sequences of UTF-16 units, so lengths, ranges and conversion counts are in units, while
 * buffer sizes are in bytes. Decoding and lossy encoding run from tables, with expected units or
 * bytes written out for each encoding. Most objects sit in a small scope holder that releases them
 * when a test ends or an assertion returns early; a few tests release by hand because they look at
 * the counts or edit the string.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "CFString.h"

namespace {

// Releases a CF object at the end of a scope.
struct Owned {
  // Takes over the caller's reference without retaining it. NULL is allowed, so the result of a
  // creation that may fail can be wrapped before it is checked.
  explicit Owned(CFTypeRef r) : ref(r) {}
  ~Owned() {
    if (ref != nullptr) CFRelease(ref);
  }
  // A copy would release the same reference a second time.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  CFTypeRef ref;
  // The casts are unchecked and the result is borrowed: it is valid only while the holder lives.
  CFStringRef str() const { return static_cast<CFStringRef>(ref); }
  CFDataRef data() const { return static_cast<CFDataRef>(ref); }
};

std::u16string Units(CFStringRef s) { return CFStringToU16String(s); }

// When ok is false the creation must return NULL and units is not looked at.
struct DecodeCase {
  const char* name;
  std::string bytes;
  CFStringEncoding encoding;
  bool ok;
  std::u16string units;
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class CFStringDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CFStringDecode, FromPascalAndCString) {
  const DecodeCase& c = GetParam();
  Str255 p;
  // The length has to fit one byte, so a case may hold at most 255 bytes. It may not contain a NUL
  // either, because the C string version would stop there.
  p[0] = UInt8(c.bytes.size());
  std::memcpy(p + 1, c.bytes.data(), c.bytes.size());
  Owned fromP(CFStringCreateWithPascalString(kCFAllocatorDefault, p, c.encoding));
  Owned fromC(CFStringCreateWithCString(kCFAllocatorDefault, c.bytes.c_str(), c.encoding));
  // These are assertions because the lines below would otherwise use a NULL string.
  ASSERT_EQ(fromP.ref != nullptr, c.ok);
  ASSERT_EQ(fromC.ref != nullptr, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(Units(fromP.str()), c.units);
  EXPECT_EQ(Units(fromC.str()), c.units);
}

// Byte E9 shows the differences: Latin-1 reads it as U+00E9, ASCII refuses it, and UTF-8, where it
// is malformed, keeps it as 0xDC00 + 0xE9 = 0xDCE9. In the Japanese case two bytes become one
// unit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CFStringDecode,
    ::testing::Values(
        DecodeCase{"macroman", "caf\x8E \xA5", kCFStringEncodingMacRoman, true, u"caf\u00E9 \u2022"},
        DecodeCase{"utf8", "caf\xC3\xA9", kCFStringEncodingUTF8, true, u"caf\u00E9"},
        DecodeCase{"utf8_invalid_escaped", "caf\xE9", kCFStringEncodingUTF8, true, u"caf\xDCE9"},
        DecodeCase{"ascii", "plain", kCFStringEncodingASCII, true, u"plain"},
        DecodeCase{"ascii_high_byte", "caf\xE9", kCFStringEncodingASCII, false, u""},
        DecodeCase{"latin1", "caf\xE9", kCFStringEncodingISOLatin1, true, u"caf\u00E9"},
        DecodeCase{"windows_latin1_euro", "\x80", kCFStringEncodingWindowsLatin1, true, u"\u20AC"},
        DecodeCase{"mac_chinese_trad_ascii", "log line", kCFStringEncodingMacChineseTrad, true, u"log line"},
        DecodeCase{"mac_japanese", "\x82\xA0", kCFStringEncodingMacJapanese, true, u"\u3042"},
        DecodeCase{"unknown_encoding", "x", 0x7777, false, u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFString, CharactersAndBytesRoundTrip) {
  // Four units but three characters, since the last two are the surrogate pair for U+1F600.
  const UniChar chars[] = {'R', 0x00E9, 0xD83D, 0xDE00};
  Owned s(CFStringCreateWithCharacters(nullptr, chars, 4));
  ASSERT_NE(s.ref, nullptr);
  EXPECT_EQ(CFStringGetLength(s.str()), 4);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s.str(), 1), 0x00E9);
  UniChar out[2] = {};
  CFStringGetCharacters(s.str(), CFRangeMake(2, 2), out);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  char utf8[16];
  ASSERT_TRUE(CFStringGetCString(s.str(), utf8, sizeof utf8, kCFStringEncodingUTF8));
  // One byte for R, two for U+00E9 and four for the pair, which must be joined and not encoded as
  // two halves.
  EXPECT_STREQ(utf8, "R\xC3\xA9\xF0\x9F\x98\x80");
  // FE FF marks big-endian order; it is consumed and leaves two units.
  const UInt8 be[] = {0xFE, 0xFF, 0x00, 'h', 0x00, 'i'};
  Owned fromBytes(CFStringCreateWithBytes(nullptr, be, sizeof be, kCFStringEncodingUnicode, true));
  EXPECT_EQ(Units(fromBytes.str()), u"hi");
  // Three bytes cannot form whole 16-bit units, so the result is NULL and there is nothing to
  // release.
  const UInt8 odd[] = {0x00, 'h', 0x00};
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, odd, sizeof odd, kCFStringEncodingUTF16BE, false), nullptr);
}

TEST(CFString, EscapedUTF8ComesBackAsTheSameBytes) {
  // FF and FE never occur in valid UTF-8, so they show that undecodable bytes are kept and
  // restored.
  const char bytes[] = "f\xFF\xFEile";
  Owned s(CFStringCreateWithCString(nullptr, bytes, kCFStringEncodingUTF8));
  char out[32];
  ASSERT_TRUE(CFStringGetCString(s.str(), out, sizeof out, kCFStringEncodingUTF8));
  EXPECT_STREQ(out, bytes);
  EXPECT_EQ(CFStringToStdString(s.str()), bytes);
}

TEST(CFString, GetCStringFailsWhenTooSmallOrUnmappable) {
  Owned s(CFStringCreateWithCString(nullptr, "abcd", kCFStringEncodingASCII));
  char buf[8] = "zzzzzzz";
  // Four characters need five bytes with the NUL. A failed call must still leave an empty string,
  // which the filler of z characters makes visible.
  EXPECT_FALSE(CFStringGetCString(s.str(), buf, 4, kCFStringEncodingASCII));
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(CFStringGetCString(s.str(), buf, 5, kCFStringEncodingASCII));
  EXPECT_STREQ(buf, "abcd");
  // U+4E00 has no Mac OS Roman byte, so the call fails although the buffer is large enough.
  const UniChar cjk[] = {'a', 0x4E00};
  Owned c(CFStringCreateWithCharacters(nullptr, cjk, 2));
  EXPECT_FALSE(CFStringGetCString(c.str(), buf, sizeof buf, kCFStringEncodingMacRoman));
}

TEST(CFString, PascalStringOutIsLimitedTo255Bytes) {
  std::string text(255, 'x');
  Owned s(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingMacRoman));
  Str255 p;
  // The size counts the length byte, so 256 leaves room for exactly 255 characters. One more
  // character, or a size of 100, must fail and not truncate.
  ASSERT_TRUE(CFStringGetPascalString(s.str(), p, 256, kCFStringEncodingMacRoman));
  EXPECT_EQ(p[0], 255);
  Owned longer(CFStringCreateWithCString(nullptr, (text + "y").c_str(), kCFStringEncodingMacRoman));
  EXPECT_FALSE(CFStringGetPascalString(longer.str(), p, 256, kCFStringEncodingMacRoman));
  EXPECT_FALSE(CFStringGetPascalString(s.str(), p, 100, kCFStringEncodingMacRoman));
  const UniChar e[] = {0x00E9};
  Owned accent(CFStringCreateWithCharacters(nullptr, e, 1));
  ASSERT_TRUE(CFStringGetPascalString(accent.str(), p, 256, kCFStringEncodingMacRoman));
  EXPECT_EQ(p[0], 1);
  // The Mac OS Roman byte for U+00E9; its UTF-8 form would take two.
  EXPECT_EQ(p[1], 0x8E);
}

// A lossByte of 0 means that nothing may be replaced, so the first unit without a mapping makes
// the whole conversion fail.
struct LossCase {
  const char* name;
  std::u16string units;
  CFStringEncoding encoding;
  UInt8 lossByte;
  bool ok;
  std::string bytes;
  friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class CFStringLossByte : public ::testing::TestWithParam<LossCase> {};

TEST_P(CFStringLossByte, ExternalRepresentation) {
  const LossCase& c = GetParam();
  Owned s(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(c.units.data()),
                                       CFIndex(c.units.size())));
  Owned d(CFStringCreateExternalRepresentation(nullptr, s.str(), c.encoding, c.lossByte));
  ASSERT_EQ(d.ref != nullptr, c.ok);
  if (!c.ok) return;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d.data())), CFDataGetLength(d.data())),
            c.bytes);
}

// An unmappable pair costs one loss byte and not two. The last literal is split because A is a hex
// digit and would be read as part of the escape before it; the length 4 keeps its final NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, CFStringLossByte,
    ::testing::Values(
        LossCase{"macroman_loss", u"a\u4E00b\u00E9", kCFStringEncodingMacRoman, '?', true, "a?b\x8E"},
        LossCase{"macroman_no_loss_byte", u"a\u4E00", kCFStringEncodingMacRoman, 0, false, ""},
        LossCase{"utf8_lone_surrogate", u"x\xD800y", kCFStringEncodingUTF8, '?', true, "x?y"},
        LossCase{"utf8_pair_whole", u"\U0001F600", kCFStringEncodingUTF8, '?', true, "\xF0\x9F\x98\x80"},
        LossCase{"ascii_pair_one_loss", u"\U0001F600!", kCFStringEncodingASCII, '?', true, "?!"},
        LossCase{"unicode_with_mark", u"A", kCFStringEncodingUnicode, 0, true, std::string("\xFF\xFE" "A\0", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFString, GetBytesStopsAtTheBufferOrTheFirstUnmappable) {
  const UniChar chars[] = {'a', 0x00E9, 0x4E00, 'z'};
  Owned s(CFStringCreateWithCharacters(nullptr, chars, 4));
  UInt8 buf[8];
  CFIndex used = -1;
  // The result counts units converted, and used counts bytes. Here a takes one byte and U+00E9
  // needs two, which would make three in a buffer of two.
  EXPECT_EQ(CFStringGetBytes(s.str(), CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buf, 2, &used), 1);
  EXPECT_EQ(used, 1);  // 'é' needs two more bytes
  // Two units fit Mac OS Roman, and the third stops the conversion because there is no loss byte.
  EXPECT_EQ(CFStringGetBytes(s.str(), CFRangeMake(0, 4), kCFStringEncodingMacRoman, 0, false, buf, 8, &used), 2);
  EXPECT_EQ(used, 2);
  // A NULL buffer only measures: with a loss byte all four units convert, to one byte each.
  EXPECT_EQ(CFStringGetBytes(s.str(), CFRangeMake(0, 4), kCFStringEncodingMacRoman, '?', false, nullptr, 0, &used), 4);
  EXPECT_EQ(used, 4);
}

TEST(CFString, MutableAppendAndCompare) {
  // A maximum of 0 means no limit; the string capped at 3 further down drops what does not fit.
  CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
  CFStringAppendCString(m, "Back", kCFStringEncodingUTF8);
  CFStringAppend(m, CFSTR("up"));
  // Source and target are the same string, so the append must cope with its source growing.
  CFStringAppend(m, m);
  EXPECT_EQ(CFStringToStdString(m), "BackupBackup");
  EXPECT_EQ(CFStringGetCharactersPtr(m), nullptr);
  // The comparison is by unit value, and B (0x42) comes before b (0x62).
  EXPECT_EQ(CFStringCompare(m, CFSTR("backupbackup"), 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(m, CFSTR("backupbackup"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompare(CFSTR("b"), CFSTR("A"), kCFCompareCaseInsensitive), kCFCompareGreaterThan);
  EXPECT_TRUE(CFStringHasPrefix(m, CFSTR("Back")));
  EXPECT_TRUE(CFStringHasSuffix(m, CFSTR("kup")));
  CFStringDelete(m, CFRangeMake(0, 6));
  EXPECT_EQ(CFStringToStdString(m), "Backup");
  CFRelease(m);

  CFMutableStringRef capped = CFStringCreateMutable(nullptr, 3);
  CFStringAppendCString(capped, "abcdef", kCFStringEncodingASCII);
  EXPECT_EQ(CFStringGetLength(capped), 3);
  CFRelease(capped);
}

TEST(CFString, RetainCountsAndConstants) {
  CFStringRef s = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingASCII);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRetain(s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(s);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  EXPECT_TRUE(CFEqual(s, CFSTR("x")));
  // Equal strings must have equal hashes, or a lookup by an equal key could miss its entry in a
  // hashed container.
  EXPECT_EQ(CFHash(s), CFHash(CFSTR("x")));
  EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());
  CFRelease(s);
  // Compares addresses: the same literal must give the same object each time.
  EXPECT_EQ(CFSTR("same"), CFSTR("same"));
  CFRelease(CFSTR("same"));  // constants ignore release
  EXPECT_EQ(CFStringToStdString(CFSTR("same")), "same");
}

TEST(CFString, CStringPtrOnlyForAsciiImmutableStrings) {
  Owned ascii(CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingMacRoman));
  ASSERT_NE(CFStringGetCStringPtr(ascii.str(), kCFStringEncodingMacRoman), nullptr);
  // ASCII text has the same bytes in Mac OS Roman and UTF-8, so one stored copy can serve both.
  // UTF-16 needs wider units and gets NULL, as does text with an accent.
  EXPECT_STREQ(CFStringGetCStringPtr(ascii.str(), kCFStringEncodingUTF8), "abc");
  EXPECT_EQ(CFStringGetCStringPtr(ascii.str(), kCFStringEncodingUnicode), nullptr);
  Owned accent(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8));
  EXPECT_EQ(CFStringGetCStringPtr(accent.str(), kCFStringEncodingUTF8), nullptr);
}

}  // namespace
