// The resource compiler: definitions in, resources out.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "ResourceTestSupport.h"
#include "RezCompiler.h"

// Checks that resource definition text compiles to the exact bytes expected, both through the
// library call and through the command-line program. Most tests feed text to Compile, look an
// entry up with Find, and compare its data, name or attributes byte by byte. The parameterised
// cases call the compiler directly because they expect it to fail, and check its message and the
// untouched image. The program test runs the tool as a child process and compares its file with
// one built in this process from the same text.
extern char** environ;

namespace {

// Linear search by type, then by ID. The result points into the image's own vectors, so it is
// valid only while that image lives and its entries are not changed; nullptr means no match.
const ResourceFileEntry* Find(const ResourceFileImage& image, ResType type, ResID id) {
  for (const ResourceFileType& t : image.types) {
    if (t.type != type) continue;
    for (const ResourceFileEntry& e : t.entries) {
      if (e.id == id) return &e;
    }
  }
  return nullptr;
}

// Uses EXPECT because ASSERT cannot return from a function with a value. After a failed compile
// the test therefore goes on with whatever the image holds, which is why callers assert that Find
// succeeded before they dereference.
ResourceFileImage Compile(const std::string& text) {
  ResourceFileImage image;
  std::string message;
  EXPECT_EQ(CompileResourceDefinitions(text, "test.rdef", &image, &message), noErr) << message;
  return image;
}

TEST(ResourceCompiler, CompilesEachKindOfResource) {
  ResourceFileImage image = Compile(R"(
# comment
resource 'STR ' 1999 "one" purgeable {
  "Caf\u00e9 \"quoted\""   # UTF-8 escape, stored in MacRoman
}
resource 'STR#' 600 {
  "zero bytes"
  ""
  "Größe"
}
resource 'TEXT' 130 locked protected {
  "line one\n"
  "line two"
}
resource 'DITL' -4 {
  int16 1 int8 -1 int32 0x01020304 type 'ckid' hex "0A 0b"
  pstring "o" align 2 cstring "c" utf8 "é" utf16 "é𝄞" ustring "ab" text "x"
}
)");
  const ResourceFileEntry* str = Find(image, FourCC("STR "), 1999);
  ASSERT_NE(str, nullptr);
  // The leading 13 is the Pascal length byte: Caf and é make 4, the space 1, and the quoted word
  // with its two quotation marks 8. It counts MacRoman bytes, so é is one byte, 0x8E.
  EXPECT_EQ(str->data, (std::vector<UInt8>{13, 'C', 'a', 'f', 0x8E, ' ', '"', 'q', 'u', 'o', 't',
                                           'e', 'd', '"'}));
  EXPECT_TRUE(str->hasName);
  EXPECT_EQ(std::string(str->name.begin(), str->name.end()), "one");
  EXPECT_EQ(str->attributes, resPurgeable);

  const ResourceFileEntry* list = Find(image, FourCC("STR#"), 600);
  ASSERT_NE(list, nullptr);
  // A big-endian 16-bit count of 3, then each string behind its own length byte. The empty string
  // is just the 0 after "zero bytes", and "Größe" has length 5 since ö and ß take one byte each in
  // MacRoman.
  std::vector<UInt8> expected = {0, 3, 10, 'z', 'e', 'r', 'o', ' ', 'b', 'y', 't', 'e', 's', 0,
                                 5, 'G', 'r', 0x9A, 0xA7, 'e'};
  EXPECT_EQ(list->data, expected);
  EXPECT_FALSE(list->hasName);

  const ResourceFileEntry* text = Find(image, FourCC("TEXT"), 130);
  ASSERT_NE(text, nullptr);
  // Adjacent strings are joined with no length byte and no separator; the line break comes from
  // the escape in the first one.
  EXPECT_EQ(std::string(text->data.begin(), text->data.end()), "line one\nline two");
  EXPECT_EQ(text->attributes, resLocked | resProtected);

  const ResourceFileEntry* raw = Find(image, FourCC("DITL"), -4);
  ASSERT_NE(raw, nullptr);
  // Numbers are big-endian and items are packed without gaps. The first five items take 13 bytes
  // and the pstring 2 more, so align 2 adds one zero to go from 15 to 16. The utf8 item keeps é as
  // two bytes, utf16 writes the character beyond 16 bits as the surrogate pair D834 DD1E, and
  // ustring puts a 16-bit count of units before its text.
  std::vector<UInt8> rawExpected = {0, 1, 0xFF, 1, 2, 3, 4, 'c', 'k', 'i', 'd', 0x0A, 0x0B,
                                    1, 'o', 0, 'c', 0, 0xC3, 0xA9,
                                    0x00, 0xE9, 0xD8, 0x34, 0xDD, 0x1E,
                                    0, 2, 0, 'a', 0, 'b', 'x'};
  EXPECT_EQ(raw->data, rawExpected);
  // Types in the order first defined.
  ASSERT_EQ(image.types.size(), 4u);
  EXPECT_EQ(image.types[0].type, FourCC("STR "));
  EXPECT_EQ(image.types[3].type, FourCC("DITL"));
}

TEST(ResourceCompiler, InternationalDefaultsGiveUSConventions) {
  // A file that cannot be opened leaves the text empty, so the failure shows in the later checks
  // and not here.
  std::ifstream in(std::string(TALVANE_RESOURCES_DEFAULTS_DIR) + "/international_us.rdef");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ResourceFileImage image = Compile(text);
  const ResourceFileEntry* itl0 = Find(image, FourCC("itl0"), 0);
  ASSERT_NE(itl0, nullptr);
  // Asserted, not just expected, because the fixed offsets below reach index 31.
  ASSERT_EQ(itl0->data.size(), 32u);
  EXPECT_EQ(itl0->data[0], '.');   // decimal separator
  EXPECT_EQ(itl0->data[1], ',');   // thousands separator
  EXPECT_EQ(itl0->data[7], 0);     // month, day, year
  EXPECT_EQ(itl0->data[9], '/');   // date separator
  EXPECT_EQ(itl0->data[10], 255);  // 12-hour clock
  EXPECT_EQ(std::string(itl0->data.begin() + 12, itl0->data.begin() + 14), "AM");
  EXPECT_EQ(itl0->data[20], ':');  // time separator
  EXPECT_EQ(itl0->data[31], 1);    // version

  const ResourceFileEntry* itl1 = Find(image, FourCC("itl1"), 0);
  ASSERT_NE(itl1, nullptr);
  ASSERT_EQ(itl1->data.size(), 332u);
  EXPECT_EQ(itl1->data[0], 6);  // "Sunday"
  EXPECT_EQ(std::string(itl1->data.begin() + 1, itl1->data.begin() + 7), "Sunday");
  // Names sit in 16-byte slots, each starting with a length byte: seven days, then the months.
  // December is month index 11, so its slot starts at 18 * 16 = 288.
  size_t december = (7 + 11) * 16;
  EXPECT_EQ(std::string(itl1->data.begin() + long(december) + 1,
                        itl1->data.begin() + long(december) + 1 + itl1->data[december]),
            "December");
  EXPECT_EQ(itl1->data[307], 3);                    // abbreviation length
  EXPECT_EQ(itl1->data[312], ',');                  // second separator ", "
  EXPECT_EQ(itl1->data[330], 0x4E);
  EXPECT_EQ(itl1->data[331], 0x75);
}

TEST(ResourceCompiler, ItlFieldsOverrideDefaults) {
  ResourceFileImage image = Compile(R"(
resource 'itl0' 1 { decimalSeparator "," thousandsSeparator "." timeSeparator "h" dateOrder dmy }
)");
  const ResourceFileEntry* itl0 = Find(image, FourCC("itl0"), 1);
  ASSERT_NE(itl0, nullptr);
  EXPECT_EQ(itl0->data[0], ',');
  EXPECT_EQ(itl0->data[1], '.');
  // The value dmy is stored as 1, where the US defaults hold 0 for month, day, year.
  EXPECT_EQ(itl0->data[7], 1);
  EXPECT_EQ(itl0->data[20], 'h');
}

// A mistaken definition, and the line and words of its message.
struct Mistake {
  const char* text;     // the definitions
  const char* message;  // expected message
};

class CompilerMistake : public ::testing::TestWithParam<Mistake> {};

TEST_P(CompilerMistake, IsReportedWithItsLineAndNothingAdded) {
  ResourceFileImage image;
  // A type with no entries, put in beforehand so that a failed compile is caught whether it adds
  // to the image or clears it.
  image.types.push_back({FourCC("keep"), {}});
  std::string message;
  EXPECT_EQ(CompileResourceDefinitions(GetParam().text, "defs.rdef", &image, &message), paramErr);
  EXPECT_EQ(message, GetParam().message);
  ASSERT_EQ(image.types.size(), 1u);
  EXPECT_EQ(image.types[0].type, FourCC("keep"));
}

INSTANTIATE_TEST_SUITE_P(
    ResourceCompiler, CompilerMistake,
    ::testing::Values(
        Mistake{"resource 'STR ' 1 { \"a\" \"b\" }",
                "defs.rdef:1: a 'STR ' resource holds one string"},
        Mistake{"resource 'STR ' 1 {\n \"\xE4\xB8\xAD\"\n }",  // a CJK character
                "defs.rdef:2: text holds a character MacRoman lacks"},
        Mistake{"resource 'STR ' 1 { \"\xC3\x28\" }", "defs.rdef:1: text is not UTF-8"},
        Mistake{"resource 'STR#' 1 { \"a\" int8 1 }",
                "defs.rdef:1: a 'STR#' resource holds strings only"},
        Mistake{"resource 'abcd' 1 { \"bare\" }",
                "defs.rdef:1: expected an item such as hex, int16 or pstring"},
        Mistake{"resource 'abc' 1 { }",
                "defs.rdef:1: a four-character code needs exactly four characters in single quotes"},
        Mistake{"resource 'abcd' 40000 { }", "defs.rdef:1: number 40000 out of range"},
        Mistake{"resource 'abcd' 1 { int8 256 }", "defs.rdef:1: number 256 out of range"},
        Mistake{"resource 'abcd' 1 { hex \"ABC\" }", "defs.rdef:1: hex data has an odd number of digits"},
        Mistake{"resource 'abcd' 1 {}\n\nresource 'abcd' 1 {}",
                "defs.rdef:3: resource defined twice (ID 1)"},
        Mistake{"resource 'abcd' 1 shiny { }", "defs.rdef:1: unknown attribute 'shiny'"},
        Mistake{"resource 'abcd' 1 { \n", "defs.rdef:2: expected '}'"},
        Mistake{"resource 'STR ' 1 { \"unclosed }", "defs.rdef:1: string not closed"},
        Mistake{"resource 'itl0' 0 { decimalSeparator \"..\" }",
                "defs.rdef:1: text longer than 1 bytes"},
        Mistake{"resource 'itl1' 0 { days \"Sun\" }",
                "defs.rdef:1: expected a string in double quotes"},
        Mistake{"resource 'itl0' 0 { colour 1 }", "defs.rdef:1: unknown 'itl0' field 'colour'"},
        Mistake{"resource 'abcd' 1 { utf16 \"\\xff\" }",
                "defs.rdef:1: \\x bytes have no place in UTF-16 text"},
        Mistake{"data 'abcd' 1 { }", "defs.rdef:1: expected 'resource'"}));

TEST(ResourceCompiler, ProgramWritesTheResourceFile) {
  Sandbox box;
  std::string defs = box.Path("app.rdef");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it.
  std::ofstream(defs) << "resource 'STR#' 600 { \"a\" \"b\" }\nresource 'STR ' 230 \"p\" { \"Prefs\" }\n";
  std::string out = box.Path("app.rsrc");
  std::vector<std::string> args = {TALVANE_REZ_PATH, "-o", out, defs};
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so args must be complete before this loop and
  // stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a usable path. It returns an
  // error number directly.
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // Waiting also guarantees that the program has finished writing before its output is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<UInt8> bytes = ReadBytes(out);
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  ResourceFileImage expected;
  std::string message;
  std::ifstream in(defs);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The source name given here differs from the program's, yet the bytes must still match.
  ASSERT_EQ(CompileResourceDefinitions(text, "x", &expected, &message), noErr);
  std::vector<UInt8> expectedBytes;
  ASSERT_EQ(SerializeResourceFile(expected, &expectedBytes), noErr);
  EXPECT_EQ(bytes, expectedBytes);
  ASSERT_NE(Find(image, FourCC("STR "), 230), nullptr);
  EXPECT_EQ(Find(image, FourCC("STR#"), 600)->data, StrList({"a", "b"}));
}

TEST(ResourceCompiler, Utf8ToMacRoman) {
  std::vector<UInt8> out;
  EXPECT_TRUE(Utf8ToMacRoman("A\xC3\xA9\xE2\x84\xA2", &out));  // A é ™
  EXPECT_EQ(out, (std::vector<UInt8>{'A', 0x8E, 0xAA}));
  EXPECT_FALSE(Utf8ToMacRoman("\xE4\xB8\xAD", &out));  // a CJK character
  // These two bytes would decode to zero, which UTF-8 must write as a single byte.
  EXPECT_FALSE(Utf8ToMacRoman("\xC0\x80", &out));      // overlong
  EXPECT_FALSE(Utf8ToMacRoman("\xE2\x84", &out));      // truncated
}

}  // namespace
