// The verify engine's pure pieces: date tolerance, first difference, texts,
// options and the folder-index FIFO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HFSUniUtils.h"
#include "MPVerify.h"
#include "VerifyFixture.h"
#include "VerifyQueue.h"

namespace {

// Each UTF-16 unit is cut to one char, which is right only for the plain ASCII texts compared
// here.
std::string Text(const HFSUniStr255& s) {
  std::string out;
  for (UInt16 i = 0; i < s.length; ++i) out += char(s.unicode[i]);
  return out;
}

UTCDateTime Date(UInt16 high, UInt32 low) { return UTCDateTime{high, low, 0}; }

struct DateCase {
  const char* what;
  SInt32 hourTolerance;
  SInt32 seconds;
  UTCDateTime a, b;
  bool equal;
};

TEST(MPVerifyDates, ToleranceAndWholeHours) {
  // The hour cases turn on multiples of 3600. 13601 - 10000 is 3601, one second off a whole hour
  // and inside the tolerance of 2, while 13605 is five off. 24 hours (86400) is still accepted,
  // but 25 hours (90000) is not, though it is a whole number of hours.
  const DateCase cases[] = {
      {"identical, no tolerance", 0, 0, Date(0, 1000), Date(0, 1000), true},
      {"one second apart, no tolerance", 0, 0, Date(0, 1000), Date(0, 1001), false},
      {"within the tolerance", 0, 2, Date(0, 1000), Date(0, 1002), true},
      {"within the tolerance, reversed", 0, 2, Date(0, 1002), Date(0, 1000), true},
      {"beyond the tolerance", 0, 2, Date(0, 1000), Date(0, 1003), false},
      {"high seconds differ", 0, 2, Date(1, 1000), Date(0, 1000), false},
      {"exactly one hour, hour tolerance", 1, 0, Date(0, 10000), Date(0, 13600), true},
      {"one hour, no hour tolerance", 0, 2, Date(0, 10000), Date(0, 13600), false},
      {"one hour and one second, tolerance 2", 1, 2, Date(0, 10000), Date(0, 13601), true},
      {"one hour less one second, tolerance 2", 1, 2, Date(0, 10000), Date(0, 13599), true},
      {"one hour and five seconds, tolerance 2", 1, 2, Date(0, 10000), Date(0, 13605), false},
      {"exactly 24 hours", 1, 0, Date(0, 100000), Date(0, 186400), true},
      {"25 hours", 1, 0, Date(0, 100000), Date(0, 190000), false},
      {"half an hour", 1, 2, Date(0, 10000), Date(0, 11800), false},
  };
  for (const DateCase& c : cases) {
    // A fresh zeroed context for each case keeps one row's tolerances from reaching the next.
    MPVerifyContext ctx{};
    ctx.hourTolerance = c.hourTolerance;
    ctx.dateToleranceSecs = c.seconds;
    EXPECT_EQ(c.equal, bool(DatesEqual(&ctx, &c.a, &c.b))) << c.what;
  }
}

// The answer is the offset of the first differing byte, or -1 when there is none. If one side
// merely goes on longer, the answer is the length of the shorter: "abc" against "abcd" gives 3.
TEST(MPVerifyCompareBytes, FirstDifference) {
  struct Case {
    const char* what;
    std::string a, b;
    SInt64 at;
  } cases[] = {
      {"equal", "abcdefgh", "abcdefgh", -1},
      {"first byte", "Xbcdefgh", "abcdefgh", 0},
      {"inside the second word", "abcdeXgh", "abcdefgh", 5},
      {"last byte", "abcdefgX", "abcdefgh", 7},
      {"B longer, common part equal", "abc", "abcd", 3},
      {"A longer, common part equal", "abcde", "abc", 3},
      {"A empty", "", "a", 0},
      {"both empty", "", "", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.at, FindFirstDifference(reinterpret_cast<const UInt8*>(c.a.data()), SInt64(c.a.size()),
                                        reinterpret_cast<const UInt8*>(c.b.data()), SInt64(c.b.size())))
        << c.what;
  }
  // A difference past the first block of the search.
  std::vector<UInt8> a(10000, 7), b(10000, 7);
  b[9000] = 8;
  EXPECT_EQ(9000, FindFirstDifference(a.data(), 10000, b.data(), 10000));
}

TEST(MPVerifyTexts, SizeModeCodeAndDump) {
  HFSUniStr255 t;
  // The hex part widens in steps: 4 digits up to FFFF, 8 up to 32 bits and 16 beyond that.
  struct SizeCase {
    UInt64 n;
    const char* text;
  } sizes[] = {{0, "0 (0000 hex)"},
               {0xFFFF, "65535 (FFFF hex)"},
               {0x10000, "65536 (00010000 hex)"},
               {10485760, "10485760 (00A00000 hex)"},
               {0x100000000ull, "4294967296 (0000000100000000 hex)"}};
  for (const SizeCase& c : sizes) {
    FormatSizeWithHex(c.n, &t);
    EXPECT_EQ(c.text, Text(t));
  }
  // The letters cover the permission and set-ID bits, and an "s" takes the place of the "x". The
  // file type in 0100755 shows only in the octal number, which has at least three digits.
  struct ModeCase {
    UInt16 mode;
    const char* text;
  } modes[] = {{0644, "rw-r--r-- (644)"},
               {0100755, "rwxr-xr-x (100755)"},
               {04755, "rwsr-xr-x (4755)"},
               {02750, "rwxr-s--- (2750)"},
               {0, "--------- (000)"}};
  for (const ModeCase& c : modes) {
    FormatModeText(c.mode, &t);
    EXPECT_EQ(c.text, Text(t));
  }
  FormatFinderCodeText(FourCC("TEXT"), &t);
  EXPECT_EQ("'TEXT' (0x54455854)", Text(t));
  HFSUniStr255 hex, chars;
  // 0x00 and 0x7F are not printable and become dots in the character column. In the hex column a
  // space follows each byte, the last one included.
  const UInt8 bytes[] = {'A', 0x00, 0x7F, 'z'};
  FormatHexDumpLine(16, bytes, 4, &hex, &chars);
  EXPECT_EQ("00000010 41 00 7F 7A ", Text(hex));
  EXPECT_EQ("A..z", Text(chars));
  FormatHexDumpLine(0x123456789ull, bytes, 1, &hex, &chars);
  EXPECT_EQ("0000000123456789 41 ", Text(hex));
}

// Every phrase the verify pass writes has its text in the foundation's
// resources; without it the line would be written empty.
TEST(MPVerifyPhrases, EveryPhraseHasItsText) {
  ASSERT_EQ(noErr, LoadVerifyPhrases());
  std::vector<SInt16> numbers;
  // The range stops at 125 and 128 is added by itself, so 126 and 127 are not checked.
  for (SInt16 n = 85; n <= 125; ++n) numbers.push_back(n);
  numbers.push_back(128);
  for (SInt16 n : numbers) {
    HFSUniStr255 t;
    GetVerifyPhrase(n, &t);
    EXPECT_GT(t.length, 0) << "phrase " << n;
  }
  HFSUniStr255 t;
  // The text comes back with its ^ placeholders still unfilled.
  GetVerifyPhrase(89, &t);
  EXPECT_EQ("Contents differ: ^A at offset ^B in the ^C fork", Text(t));
  GetVerifyPhrase(128, &t);
  EXPECT_EQ("Verified ^1 files and ^2 folders (^A); ^B files and ^C folders differ.", Text(t));
}

TEST(MPVerifyOptions, DefaultWideningAndTolerance) {
  MPVerifyContext c{};
  ApplyVerifyOptions(&c, 0, 1, 5);  // not set: the default word
  EXPECT_TRUE(c.cmpOwners && c.cmpModes && c.cmpTypeCreator && c.cmpDates && c.cmpSizes && c.cmpForks);
  EXPECT_FALSE(c.cmpAllModeBits);
  EXPECT_FALSE(c.stopItemAtFirstDiff);
  EXPECT_FALSE(c.endAtFirstMiscompare);
  EXPECT_FALSE(c.cmpAliasForks);
  EXPECT_EQ(0, c.forkSelect);
  EXPECT_EQ(1, c.hourTolerance);
  EXPECT_EQ(5, c.dateToleranceSecs);

  ApplyVerifyOptions(&c, kVerifyOptionsSet | kVerifyCompareAll | 0xC00, 1, 5);
  EXPECT_TRUE(c.cmpForks && c.cmpOwners);
  EXPECT_EQ(0, c.forkSelect);         // widening clears the fork choice
  EXPECT_TRUE(c.stopItemAtFirstDiff);  // 0x2000 not set

  // The same context is used again and 1 and 5 are passed once more, so the zeros below show that
  // this call itself resets the tolerances.
  ApplyVerifyOptions(&c, kVerifyOptionsSet | kVerifyCmpSizes, 1, 5);
  EXPECT_TRUE(c.cmpCatalog);
  EXPECT_EQ(0, c.hourTolerance);  // tolerances only with date comparison
  EXPECT_EQ(0, c.dateToleranceSecs);
}

TEST(VerifyQueueFIFO, GrowsAndKeepsOrder) {
  IndexFIFO f;
  InitIndexFIFO(&f);
  EXPECT_EQ(-1, PopIndex(&f));
  for (SInt32 i = 0; i < 2500; ++i) ASSERT_EQ(noErr, PushIndex(&f, i));
  // 3072 is three times 1024 and the smallest such multiple that holds 2500 items. Doubling from
  // 1024 would have ended at 4096.
  EXPECT_EQ(3072, f.capacity);
  for (SInt32 i = 0; i < 2500; ++i) ASSERT_EQ(i, PopIndex(&f));
  EXPECT_EQ(-1, PopIndex(&f));
  EXPECT_EQ(0, f.count);
  // A full FIFO with items read moves the rest to the front instead of growing.
  for (SInt32 i = 0; i < 3072; ++i) ASSERT_EQ(noErr, PushIndex(&f, i));
  EXPECT_EQ(0, PopIndex(&f));
  EXPECT_EQ(1, PopIndex(&f));
  // All 3072 places had been filled and two were then read, so 3070 items remain. The new one fits
  // only if the free places at the front are used, and the loop below checks that moving the items
  // kept their order.
  ASSERT_EQ(noErr, PushIndex(&f, 9999));
  EXPECT_EQ(3072, f.capacity);
  for (SInt32 i = 2; i < 3072; ++i) ASSERT_EQ(i, PopIndex(&f));
  EXPECT_EQ(9999, PopIndex(&f));
  DisposeIndexFIFO(&f);
}

}  // namespace
