/*
 * Checks that XML property lists are written in a fixed layout, read back to equal values, and
 * refused when malformed. Small helpers turn text into data and back, and one parser wrapper
 * releases the input data and hands back either a tree or an error text. The writer tests build
 * trees by hand, and the reader tests start from literal XML. A parsed tree belongs to the caller
 * and one release frees it, while the values taken out of it are only borrowed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CoreFoundation.h"

namespace {

// The length comes from the string and not from a terminator, so any byte may occur in the text.
// The caller releases the result.
CFDataRef DataOf(const std::string& text) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
}

// Data has no terminating NUL, so the length must be passed along.
std::string TextOf(CFDataRef d) {
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), std::size_t(CFDataGetLength(d)));
}

// Parses text; on failure returns NULL and leaves the error text in *error.
CFPropertyListRef Parse(const std::string& text, CFOptionFlags options, std::string* error) {
  CFDataRef d = DataOf(text);
  CFStringRef err = nullptr;
  CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, d, options, &err);
  // Released before the tree is used, so parsed values cannot rely on the input bytes.
  CFRelease(d);
  // On success *error is left untouched, so callers pass in an empty string and can test it
  // afterwards.
  if (err != nullptr) {
    *error = CFStringToStdString(err);
    CFRelease(err);
  }
  return p;
}

// Serves both as the exact output expected from the writer and as reader input with three
// top-level keys. Tabs, line ends and key order all count, because the comparison is byte for
// byte.
const char kLaunchJob[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.example.helper</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>/Library/Tools/helper</string>\n"
    "\t\t<string>-x</string>\n"
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "</dict>\n"
    "</plist>\n";

TEST(CFPropertyList, WritesTheStandardLayoutWithSortedKeys) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // Keys go in as RunAtLoad, ProgramArguments, Label, the reverse of sorted order, so a writer
  // that kept insertion order would fail.
  CFDictionarySetValue(d, CFSTR("RunAtLoad"), kCFBooleanTrue);
  CFMutableArrayRef args = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(args, CFSTR("/Library/Tools/helper"));
  CFArrayAppendValue(args, CFSTR("-x"));
  CFDictionarySetValue(d, CFSTR("ProgramArguments"), args);
  CFDictionarySetValue(d, CFSTR("Label"), CFSTR("com.example.helper"));
  CFRelease(args);
  CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(TextOf(xml), kLaunchJob);
  CFRelease(xml);
  CFRelease(d);
}

TEST(CFPropertyList, EveryTypeRoundTrips) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The smallest 64-bit integer, written as a subtraction because 9223372036854775808 does not fit
  // a signed literal before the minus applies.
  SInt64 big = -9223372036854775807LL - 1;
  // 0.1 has no exact binary form, so the writer must print enough digits for the same double to be
  // read back.
  double real = 0.1;
  const UInt8 bytes[] = {0, 1, 2, 0xFE, 0xFF};
  CFNumberRef n1 = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
  CFNumberRef n2 = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
  CFDataRef data = CFDataCreate(nullptr, bytes, sizeof bytes);
  // A whole number of seconds, since the date text carries no fraction.
  CFDateRef date = CFDateCreate(nullptr, 123456789.0);
  // Covers characters that need escaping in XML, a two-byte letter, and a lone 0xFF that is not
  // valid UTF-8 and has to survive the round trip as well.
  CFStringRef text = CFStringCreateWithCString(nullptr, "a<b & \"c\" \xC3\xA9 \xFF", kCFStringEncodingUTF8);
  CFDictionarySetValue(d, CFSTR("int"), n1);
  CFDictionarySetValue(d, CFSTR("real"), n2);
  CFDictionarySetValue(d, CFSTR("data"), data);
  CFDictionarySetValue(d, CFSTR("date"), date);
  CFDictionarySetValue(d, CFSTR("text"), text);
  CFDictionarySetValue(d, CFSTR("no"), kCFBooleanFalse);
  CFDictionarySetValue(d, CFSTR("empty"), CFSTR(""));
  // The dictionary retains its values, so the local references can go now.
  for (CFTypeRef o : {CFTypeRef(n1), CFTypeRef(n2), CFTypeRef(data), CFTypeRef(date), CFTypeRef(text)}) CFRelease(o);
  CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d);
  ASSERT_NE(xml, nullptr);
  CFStringRef err = nullptr;
  CFPropertyListRef back = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, &err);
  // The message is built only when the assertion fails, which is also the only time err is
  // expected to be set.
  ASSERT_NE(back, nullptr) << CFStringToStdString(err);
  EXPECT_TRUE(CFEqual(back, d)) << TextOf(xml);
  CFRelease(back);
  CFRelease(xml);
  CFRelease(d);
}

TEST(CFPropertyList, MutabilityOption) {
  std::string error;
  CFPropertyListRef fixed = Parse(kLaunchJob, kCFPropertyListImmutable, &error);
  ASSERT_NE(fixed, nullptr) << error;
  // An immutable dictionary ignores changes.
  CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(fixed)), CFSTR("x"), CFSTR("y"));
  // Still the three keys of the sample; the container parsed as mutable below accepts the same
  // change and reaches four.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(fixed)), 3);
  CFRelease(fixed);
  CFPropertyListRef open = Parse(kLaunchJob, kCFPropertyListMutableContainers, &error);
  ASSERT_NE(open, nullptr);
  CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(open)), CFSTR("x"), CFSTR("y"));
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(open)), 4);
  CFRelease(open);
}

// One document and whether it must parse. The text is a std::string because the nesting cases are
// built at run time.
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class CFPropertyListRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CFPropertyListRead, AcceptsOrRefuses) {
  std::string error;
  CFPropertyListRef p = Parse(GetParam().text, kCFPropertyListImmutable, &error);
  EXPECT_EQ(p != nullptr, GetParam().ok) << error;
  // A refusal must come with an error text and a success without one, so a silent failure does not
  // pass.
  EXPECT_EQ(error.empty(), GetParam().ok);
  if (p != nullptr) CFRelease(p);
}

// Builds arrays nested to the given depth; 2 gives two opening tags followed by two closing tags
// inside the plist element.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<array>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return "<plist version=\"1.0\">" + s + "</plist>";
}

// Nesting is accepted at the limit and refused two levels above it; one level above is not
// covered. The overflow case is the largest signed 64-bit value plus one. The date has month 13,
// nbsp is not among the entities XML predefines, and D800 is half of a surrogate pair, not a
// character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CFPropertyListRead,
    ::testing::Values(
        ReadCase{"bare_value", "<string>x</string>", true},
        ReadCase{"entities", "<plist><string>&lt;&amp;&#233;&#x1F600;</string></plist>", true},
        ReadCase{"cdata", "<plist><string><![CDATA[a<b]]></string></plist>", true},
        ReadCase{"comment_between", "<plist><!-- c --><dict><!-- d --></dict></plist>", true},
        ReadCase{"hex_integer", "<plist><integer>0x10</integer></plist>", true},
        ReadCase{"nested_at_limit", Nested(kCFPropertyListMaxDepth), true},
        ReadCase{"binary_refused", "bplist00\xD1\x01\x02", false},
        ReadCase{"nested_too_deep", Nested(kCFPropertyListMaxDepth + 2), false},
        ReadCase{"unclosed_dict", "<plist><dict><key>a</key><string>b</string></plist>", false},
        ReadCase{"key_without_value", "<plist><dict><key>a</key></dict></plist>", false},
        ReadCase{"value_without_key", "<plist><dict><string>b</string></dict></plist>", false},
        ReadCase{"integer_overflow", "<plist><integer>9223372036854775808</integer></plist>", false},
        ReadCase{"integer_garbage", "<plist><integer>12ab</integer></plist>", false},
        ReadCase{"bad_base64", "<plist><data>@@@@</data></plist>", false},
        ReadCase{"bad_date", "<plist><date>2001-13-01T00:00:00Z</date></plist>", false},
        ReadCase{"unknown_entity", "<plist><string>&nbsp;</string></plist>", false},
        ReadCase{"nul_reference", "<plist><string>&#0;</string></plist>", false},
        ReadCase{"surrogate_reference", "<plist><string>&#xD800;</string></plist>", false},
        ReadCase{"unknown_element", "<plist><set/></plist>", false},
        ReadCase{"trailing_text", "<plist><true/></plist>junk", false},
        ReadCase{"truncated", "<plist><string>abc", false},
        ReadCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CFPropertyList, ReadsValuesExactly) {
  std::string error;
  CFPropertyListRef p = Parse(
      "<plist><dict><key>n</key><integer>-42</integer><key>r</key><real>2.5</real>"
      "<key>d</key><data>AAEC/w==</data><key>t</key><date>2001-01-01T00:01:00Z</date>"
      "<key>s</key><string>&#233;</string></dict></plist>",
      kCFPropertyListImmutable, &error);
  ASSERT_NE(p, nullptr) << error;
  // Everything fetched from here on is borrowed from the tree and valid only until p is released.
  auto d = static_cast<CFDictionaryRef>(p);
  SInt32 n = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("n"))), kCFNumberSInt32Type, &n));
  EXPECT_EQ(n, -42);
  double r = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("r"))), kCFNumberFloat64Type, &r));
  EXPECT_EQ(r, 2.5);
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(d, CFSTR("d")));
  // AAEC/w== decodes to 00 01 02 FF: four bytes, the last being 0xFF.
  ASSERT_EQ(CFDataGetLength(data), 4);
  EXPECT_EQ(CFDataGetBytePtr(data)[3], 0xFF);
  // The text is one minute after the start of 2001, where absolute time is 0.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(d, CFSTR("t")))), 60.0);
  // Decimal 233 is 0xE9, so the reference must become a single unit.
  EXPECT_EQ(CFStringGetCharacterAtIndex(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("s"))), 0), 0xE9);
  CFRelease(p);
}

TEST(CFPropertyList, WriterRefusesWhatIsNotAPropertyList) {
  // A valid CF object, but of a type property lists cannot hold.
  CFUUIDRef u = CFUUIDCreate(nullptr);
  EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, u), nullptr);
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The type callbacks accept a boolean as a key, so the validity check has to catch it.
  CFDictionarySetValue(d, kCFBooleanTrue, CFSTR("non-string key"));
  EXPECT_FALSE(CFPropertyListIsValid(d, kCFPropertyListXMLFormat_v1_0));
  CFRelease(d);
  // An array holding itself would never end.
  CFMutableArrayRef loop = CFArrayCreateMutable(nullptr, 0, nullptr);
  // The array was made without callbacks, so it does not retain itself; with the type callbacks
  // the release below would leave one reference and leak it.
  CFArrayAppendValue(loop, loop);
  EXPECT_EQ(CFPropertyListCreateXMLData(nullptr, loop), nullptr);
  CFRelease(loop);
  CFRelease(u);
}

}  // namespace
