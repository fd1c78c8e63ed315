// Expansion of diagnostic templates, as a table of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DebugLog.h"
#include "TestText.h"

namespace {

// Runs one template through FormatDebugLineInto and returns the result as a string. The position
// must be zero beforehand, as it counts the characters written, and the text begins at text + 1,
// so the byte before it is skipped.
std::string Format(const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                   const DebugLogParams* params = nullptr) {
  DebugLine line;
  line.position = 0;
  FormatDebugLineInto(&line, tmpl, a1, a2, a3, params);
  return std::string(reinterpret_cast<const char*>(line.text + 1), line.position);
}

TEST(DebugLine, CaretCodes) {
  static const char kName[] = "volume";
  static const UInt8 kBytes[] = {0x00, 0xAB, 0x7F};
  struct Case {
    const char* tmpl;
    LogArg a1, a2, a3;
    const char* expect;
  };
  // Hex takes four digits up to 0xFFFF and eight above it, so 255 gives 0x00FF and 65536 gives
  // 0x00010000. Ticks run at 60 a second: 3930 / 60 is 65.5 seconds, printed as 1.05.500. Dates
  // count seconds from 1904, and 3240000000 / 86400 is 37500 days, which lands on 9/2/2006.
  const Case cases[] = {
      {"x^1y", -5, 0, 0, "x-5y"},
      {"^2 ^3", 0, 12, -34, "12 -34"},
      {"^x2", 0, 255, 0, "0x00FF"},
      {"^x2", 0, 65536, 0, "0x00010000"},
      {"^x1", -1, 0, 0, "0xFFFFFFFF"},
      {"^y ^z", 0, 1, 0x12345, "0x0001 0x00012345"},
      {"^o1", 420, 0, 0, "o000644"},
      {"^o3", 0, 0, 0x10000, "o00000200000"},
      {"^u1", -1, 0, 0, "4294967295"},
      {"^u3", 0, 0, 7, "7"},
      {"^k1", 3930, 0, 0, "ticks = 1.05.500"},
      {"^k1", 90, 0, 0, "ticks = 01.500"},
      {"^T1", 0, 0, 0, "1/1/1904 0:00:00"},
      {"^T2", 0, 3240000000u, 0, "9/2/2006 0:00:00"},
      {"[^a]", kName, 0, 0, "[volume]"},
      {"^b^B", 0, kName, 0, "volumevolume"},
      {"^c^A", 0, 0, kName, "volumevolume"},
      {"^s2", 0, kName, 0, "volume"},
      {"^a", nullptr, 0, 0, ""},
      {"^m", 0, kBytes, 3, "00AB7F"},
      {"^q", 0, 0, 0, "q"},
      {"^^", 0, 0, 0, "^"},
      {"end^", 0, 0, 0, "end"},
      {"sel^x", 0x1234, 0, 0, "sel0x1234"},  // selector missing at the end: a1
      {"^v1", 0, 0, 0, "1"},                  // no text area: the selector prints
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.tmpl, c.a1, c.a2, c.a3), c.expect) << c.tmpl;
}

TEST(DebugLine, TextParameters) {
  DebugLogParams params = {};
  std::string longText(200, 'L');
  // A parameter is a length byte followed by its characters, without a terminator. Selector 9
  // yields the first parameter, while 3, left empty by the zero initialiser, prints nothing.
  params[0][0] = 3;
  std::memcpy(params[0] + 1, "one", 3);
  params[1][0] = UInt8(longText.size());
  std::memcpy(params[1] + 1, longText.data(), longText.size());
  EXPECT_EQ(Format("^v1|^v2", 0, 0, 0, &params), "one|" + longText);
  EXPECT_EQ(Format("^v9", 0, 0, 0, &params), "one");
  EXPECT_EQ(Format("^v3.", 0, 0, 0, &params), ".");
}

TEST(DebugLine, LineIsCutAt255) {
  std::string tmpl(300, 'a');
  EXPECT_EQ(Format(tmpl.c_str(), 0, 0, 0).size(), 255u);
  std::string nearEnd(250, 'b');
  nearEnd += "^x1";
  // 250 characters leave room for five more, so the ten characters of 0x12345678 are cut after
  // 0x123.
  EXPECT_EQ(Format(nearEnd.c_str(), 0x12345678, 0, 0), std::string(250, 'b') + "0x123");
}

TEST(DebugLine, WrittenWithCarriageReturn) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  std::string tmpl(300, 'a');
  WriteDebugLine(f, tmpl.c_str(), 0, 0, 0, nullptr);
  WriteDebugLine(f, "", 0, 0, 0, nullptr);
  std::fclose(f);
  // 255 kept characters and their carriage return, then the lone return of the empty line: 256 +
  // 1.
  ASSERT_EQ(size, 257u);
  EXPECT_EQ(buf[255], '\r');
  EXPECT_EQ(buf[256], '\r');
  std::free(buf);
  WriteLineToFile(PStr("ignored"), nullptr);  // a NULL file writes nothing
}

}  // namespace
