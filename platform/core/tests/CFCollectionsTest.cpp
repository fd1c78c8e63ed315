/*
 * Checks the Core Foundation containers and value types: arrays, dictionaries, numbers, booleans,
 * UUIDs and data. Ownership is tested through retain counts: a container made with the type
 * callbacks adds one reference for each value it holds and gives it back on removal, replacement
 * or destruction. Lookups mostly use a fresh constant with the same text as the stored object, so
 * they pass only when comparison is by value. Number conversions run from a table, the other tests
 * stand alone, and each test releases what it creates.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <set>
#include <string>

#include "CoreFoundation.h"

namespace {

// Returns a new string with a retain count of 1 that the caller must release; the counts expected
// below start from that.
CFStringRef Make(const char* s) { return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8); }

TEST(CFArray, TypeCallBacksRetainWhileHeld) {
  CFStringRef s = Make("item");
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, s);
  CFArrayAppendValue(a, CFSTR("other"));
  // One reference belongs to this test and one to the array.
  EXPECT_EQ(CFGetRetainCount(s), 2);
  EXPECT_EQ(CFArrayGetCount(a), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), s);
  // Index 2 is one past the end, and the expected answer is NULL rather than a crash.
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), nullptr);
  // The constant is a different object from s, so finding it at index 0 shows that the search
  // compares text and not addresses.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 2), CFSTR("item")), 0);
  CFArrayRef copy = CFArrayCreateCopy(nullptr, a);
  EXPECT_EQ(CFGetRetainCount(s), 3);
  EXPECT_TRUE(CFEqual(copy, a));
  // Only the original array gives up its reference here, taking the count from 3 to 2; the copy
  // still holds the string.
  CFArrayRemoveValueAtIndex(a, 0);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  EXPECT_FALSE(CFEqual(copy, a));
  CFRelease(copy);
  CFRelease(a);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRelease(s);
}

TEST(CFArray, NullCallBacksHoldRawPointers) {
  int x = 1, y = 2;
  const void* values[] = {&x, &y};
  // Without callbacks the array must neither retain nor compare through the pointers, since these
  // are plain ints and not CF objects.
  CFArrayRef a = CFArrayCreate(nullptr, values, 2, nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), &y);
  EXPECT_TRUE(CFArrayContainsValue(a, CFRangeMake(0, 2), &x));
  CFRelease(a);
  // A nonzero capacity is a hard limit here, while the 0 used in the test above means no limit.
  CFMutableArrayRef m = CFArrayCreateMutable(nullptr, 1, nullptr);
  CFArrayAppendValue(m, &x);
  CFArrayAppendValue(m, &y);  // past the capacity: ignored
  EXPECT_EQ(CFArrayGetCount(m), 1);
  // The array is full already, so this insert meets the limit, while the set below replaces the
  // one slot in use.
  CFArrayInsertValueAtIndex(m, 0, &y);
  CFArraySetValueAtIndex(m, 0, &y);
  CFArrayRemoveAllValues(m);
  EXPECT_EQ(CFArrayGetCount(m), 0);
  CFRelease(m);
}

TEST(CFDictionary, StringKeysByValue) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef key = Make("result");
  CFStringRef value = Make("Launch OK.");
  CFDictionarySetValue(d, key, value);
  EXPECT_EQ(CFGetRetainCount(value), 2);
  const void* got = nullptr;
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(d, CFSTR("result"), &got));
  EXPECT_EQ(got, value);
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(d, CFSTR("missing"), &got));
  // Add leaves an existing key alone, whereas Set below replaces the value and releases the old
  // one, which brings its count back to 1.
  CFDictionaryAddValue(d, CFSTR("result"), CFSTR("ignored"));
  EXPECT_EQ(CFDictionaryGetValue(d, key), value);
  CFDictionarySetValue(d, CFSTR("result"), CFSTR("replaced"));
  EXPECT_EQ(CFGetRetainCount(value), 1);
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, key), CFSTR("replaced")));
  SInt32 n = 7;
  CFNumberRef num = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
  CFDictionarySetValue(d, CFSTR("count"), num);
  // The dictionary holds its own reference by now, so the number outlives this release.
  CFRelease(num);
  EXPECT_EQ(CFDictionaryGetCount(d), 2);
  const void* keys[2];
  // Either output array may be NULL. Keys are expected in order of insertion: "result" went in
  // first, and replacing its value did not move it, so "count" is at index 1.
  CFDictionaryGetKeysAndValues(d, keys, nullptr);
  EXPECT_TRUE(CFEqual(keys[1], CFSTR("count")));
  CFDictionaryRef copy = CFDictionaryCreateCopy(nullptr, d);
  EXPECT_TRUE(CFEqual(copy, d));
  CFDictionaryRemoveValue(d, CFSTR("count"));
  EXPECT_EQ(CFDictionaryGetCount(d), 1);
  EXPECT_FALSE(CFEqual(copy, d));
  CFRelease(copy);
  CFRelease(d);
  CFRelease(key);
  CFRelease(value);
}

// One conversion: the number is created as madeAs and read as readAs. The value is a double even
// for integer cases, so it must be one that a double holds exactly.
struct NumberCase {
  const char* name;
  CFNumberType madeAs;
  double value;
  CFNumberType readAs;
  bool exact;
  double readBack;
  // Makes a failing case print its name instead of the raw bytes of the struct.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class CFNumberConversions : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CFNumberConversions, ReportLoss) {
  const NumberCase& c = GetParam();
  CFNumberRef n;
  if (c.madeAs == kCFNumberFloat64Type) {
    n = CFNumberCreate(nullptr, c.madeAs, &c.value);
  } else {
    // Every type other than Float64 is created as a 64-bit integer, whatever madeAs says.
    SInt64 v = SInt64(c.value);
    n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
  }
  ASSERT_NE(n, nullptr);
  double back = 0;
  bool exact;
  // The call writes through an untyped pointer, so the variable must have exactly the width of the
  // requested type. A new readAs type needs its own branch, or it would be read into a double.
  if (c.readAs == kCFNumberSInt32Type) {
    SInt32 v = 0;
    exact = CFNumberGetValue(n, c.readAs, &v);
    back = v;
  } else if (c.readAs == kCFNumberSInt8Type) {
    SInt8 v = 0;
    exact = CFNumberGetValue(n, c.readAs, &v);
    back = v;
  } else {
    double v = 0;
    exact = CFNumberGetValue(n, c.readAs, &v);
    back = v;
  }
  EXPECT_EQ(exact, c.exact);
  EXPECT_EQ(back, c.readBack);
  CFRelease(n);
}

// Narrowing keeps the low bits and reports loss: 4294967297 is 2^32 + 1 and gives 1, and 300 is
// 256 + 44 and gives 44. A real drops its fraction, so 2.5 gives 2 with loss, while 3.0 gives 3
// without.
INSTANTIATE_TEST_SUITE_P(
    Cases, CFNumberConversions,
    ::testing::Values(NumberCase{"int_to_int", kCFNumberSInt64Type, 42, kCFNumberSInt32Type, true, 42},
                      NumberCase{"big_to_int32", kCFNumberSInt64Type, 4294967297.0, kCFNumberSInt32Type, false, 1},
                      NumberCase{"int_to_sint8", kCFNumberSInt64Type, 300, kCFNumberSInt8Type, false, 44},
                      NumberCase{"real_to_int", kCFNumberFloat64Type, 2.5, kCFNumberSInt32Type, false, 2},
                      NumberCase{"whole_real_to_int", kCFNumberFloat64Type, 3.0, kCFNumberSInt32Type, true, 3},
                      NumberCase{"int_to_double", kCFNumberSInt64Type, -7, kCFNumberFloat64Type, true, -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFNumber, BooleansAreConstants) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  // Releasing a constant must have no effect, so it still has to read as true on the next line.
  CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  SInt32 one = 1;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &one);
  // The number 1 and the boolean true are different types and must not compare equal.
  EXPECT_FALSE(CFEqual(n, kCFBooleanTrue));
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type);
  CFRelease(n);
}

TEST(CFUUID, RandomUUIDsAreVersion4AndCanonical) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    CFUUIDRef u = CFUUIDCreate(nullptr);
    ASSERT_NE(u, nullptr);
    CFStringRef s = CFUUIDCreateString(nullptr, u);
    std::string text = CFStringToStdString(s);
    // The canonical form is 32 hex digits and 4 hyphens.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[8], '-');
    // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth, where
    // the variant bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    seen.insert(text);
    CFUUIDRef parsed = CFUUIDCreateFromString(nullptr, s);
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(CFEqual(parsed, u));
    CFRelease(parsed);
    CFRelease(s);
    CFRelease(u);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(CFUUID, ParsesKnownTextAndRejectsMalformed) {
  // Braces and lower-case digits are accepted on input; the text written back has no braces and is
  // all upper case.
  CFUUIDRef u = CFUUIDCreateFromString(nullptr, CFSTR("{0123abcd-4567-89ef-0123-456789ABCDEF}"));
  ASSERT_NE(u, nullptr);
  CFUUIDBytes b = CFUUIDGetUUIDBytes(u);
  EXPECT_EQ(b.byte[0], 0x01);
  EXPECT_EQ(b.byte[15], 0xEF);
  CFStringRef s = CFUUIDCreateString(nullptr, u);
  EXPECT_EQ(CFStringToStdString(s), "0123ABCD-4567-89EF-0123-456789ABCDEF");
  CFRelease(s);
  CFRelease(u);
  // The three refusals are a missing last digit, a plus sign where the first hyphen belongs, and a
  // final G that is not a hex digit.
  EXPECT_EQ(CFUUIDCreateFromString(nullptr, CFSTR("0123abcd-4567-89ef-0123-456789ABCDE")), nullptr);
  EXPECT_EQ(CFUUIDCreateFromString(nullptr, CFSTR("0123abcd+4567-89ef-0123-456789ABCDEF")), nullptr);
  EXPECT_EQ(CFUUIDCreateFromString(nullptr, CFSTR("0123abcd-4567-89ef-0123-456789ABCDEG")), nullptr);
}

TEST(CFData, CopiesAndGrows) {
  const UInt8 bytes[] = {1, 2, 3};
  CFDataRef d = CFDataCreate(nullptr, bytes, 3);
  CFMutableDataRef m = CFDataCreateMutableCopy(nullptr, 0, d);
  CFDataAppendBytes(m, bytes, 2);
  EXPECT_EQ(CFDataGetLength(m), 5);
  UInt8 out[2];
  // The data is now 1 2 3 1 2, so two bytes from offset 3 are the appended 1 and 2.
  CFDataGetBytes(m, CFRangeMake(3, 2), out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // Growing from 5 to 7 bytes must fill the new ones with zero. Cutting back to 3 leaves the
  // original bytes, which equal the immutable data again.
  CFDataSetLength(m, 7);
  EXPECT_EQ(CFDataGetBytePtr(m)[6], 0);
  EXPECT_FALSE(CFEqual(d, m));
  CFDataSetLength(m, 3);
  EXPECT_TRUE(CFEqual(d, m));
  CFRelease(m);
  CFRelease(d);
}

}  // namespace
