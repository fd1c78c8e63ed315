// The read-me document's RTF as styled text, and its lines broken to the
// text view's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadMeText.h"

namespace {

TextStyle Styled(bool b, bool i, bool u, int size) {
  TextStyle s;
  s.bold = b;
  s.italic = i;
  s.underline = u;
  s.size = size;
  return s;
}

TEST(ReadMeStyles, GroupsKeepTheirStylesAndRunsFollowTheText) {
  struct Case {
    const char* rtf;
    const char* text;
    std::vector<StyleRun> runs;
  };
  const TextStyle plain;
  const Case cases[] = {
      {"{\\rtf1 a{\\b b}c}", "abc", {{0, plain}, {1, Styled(true, false, false, 12)}, {2, plain}}},
      {"{\\rtf1\\fs28 Big\\par\\plain small}", "Big\rsmall", {{0, Styled(false, false, false, 14)}, {4, plain}}},
      {"{\\rtf1 \\i x\\i0 y\\ul z\\ulnone w}", "xyzw",
       {{0, Styled(false, true, false, 12)}, {1, plain}, {2, Styled(false, false, true, 12)}, {3, plain}}},
      // A style switched on and off with no text between makes no run.
      {"{\\rtf1 a\\b\\b0 b}", "ab", {{0, plain}}},
      {"{\\rtf1 caf\\'e9 \\u8364? \\'80}", "caf\xC3\xA9 \xE2\x82\xAC \xE2\x82\xAC", {{0, plain}}},
      {"{\\rtf1{\\fonttbl{\\f0 Helvetica;}}{\\*\\expandedcolortbl;;}{\\info{\\title T}}x}", "x", {{0, plain}}},
      {"", "", {}},
      // More closing braces than opening ones end the document there.
      {"{\\rtf1 a}}b", "a", {{0, plain}}},
  };
  for (const Case& c : cases) {
    const StyledText s = RtfStyledText(c.rtf);
    EXPECT_EQ(s.text, c.text) << c.rtf;
    ASSERT_EQ(s.runs.size(), c.runs.size()) << c.rtf;
    for (std::size_t i = 0; i < s.runs.size(); ++i) {
      EXPECT_EQ(s.runs[i].start, c.runs[i].start) << c.rtf << " run " << i;
      EXPECT_TRUE(s.runs[i].style == c.runs[i].style) << c.rtf << " run " << i;
    }
  }
}

TEST(ReadMeStyles, LinesBreakAtTheLastBlankThatFits) {
  // One unit a byte, two for bold bytes.
  const auto measure = [](const std::string& span, const TextStyle& style) {
    return int(span.size()) * (style.bold ? 2 : 1);
  };
  struct Case {
    const char* rtf;
    int width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"aaa bbb ccc", 7, "aaa bbb\rccc"},
      {"aaa bbb ccc", 11, "aaa bbb ccc"},
      {"aaa bbb ccc", 3, "aaa\rbbb\rccc"},
      {"abcdefghij k", 4, "abcdefghij\rk"},  // a word longer than the line stays whole
      {"aa bb\\par cc dd", 5, "aa bb\rcc dd"},
      {"aa {\\b bb} cc", 7, "aa bb\rcc"},  // the bold word counts double
  };
  for (const Case& c : cases) {
    StyledText s = RtfStyledText(c.rtf);
    const std::vector<StyleRun> runs = s.runs;
    WrapStyledText(&s, c.width, measure);
    EXPECT_EQ(s.text, c.wrapped) << c.rtf << " at " << c.width;
    EXPECT_EQ(s.runs.size(), runs.size()) << c.rtf;
  }
}

}  // namespace
