// The texts the filter dialogs show: rule rows, codes and cut titles.
#include <gtest/gtest.h>

#include "FilterDialogUtils.h"

namespace utils_test {

FilterRule NameRule(const std::string& pattern, SInt32 kind) {
  FilterRule r{};
  UTF8ToUni(pattern, &r.Pattern);
  r.Kind = kind;
  return r;
}

const RuleWords kWords{"begins with", "contains", "ends with", "is"};

}  // namespace utils_test
using namespace utils_test;

TEST(FilterDialogUtils, RuleRowsShowTheWordAndThePatternInQuotes) {
  struct Case {
    SInt32 kind;
    SInt16 defaultKind;
    const char* expected;
  } cases[] = {
      {1, 2, "begins with \"x\""}, {4, 2, "is \"x\""},
      {0, 3, "ends with \"x\""},   // kind 0 takes the set's default
      {9, 1, "begins with \"x\""},  // so does a kind outside 1..4
      {0, 0, "contains \"x\""},    // and a default outside 1..4 reads as contains
  };
  for (const Case& c : cases) EXPECT_EQ(RuleRowText(NameRule("x", c.kind), c.defaultKind, kWords), c.expected);
  // at most 256 units in all: the closing quote is what goes
  std::string row = RuleRowText(NameRule(std::string(255, 'n'), 2), 2, kWords);
  EXPECT_EQ(row.size(), 255u);
  EXPECT_EQ(row.substr(0, 10), "contains \"");
}

TEST(FilterDialogUtils, CodesAreFourCharactersPaddedWithBlanks) {
  EXPECT_EQ(CodeToText(FourCC("TEXT")), "TEXT");
  EXPECT_EQ(CodeToText(0), "    ");
  EXPECT_EQ(TextToCode("ab"), FourCC("ab  "));
  EXPECT_EQ(TextToCode("sixchr"), FourCC("sixc"));
  EXPECT_EQ(TextToCode(""), FourCC("    "));
}

TEST(FilterDialogUtils, TitlesAreCutAtTheEndToTheirWidth) {
  EXPECT_EQ(TruncateToWidth("Orange", 126, 9), "Orange");  // 28 characters fit
  EXPECT_EQ(TruncateToWidth("Very Long Label Name", 45, 9), "Very Lo...");  // 10 characters fit
  EXPECT_EQ(TruncateToWidth("Red", 0, 9), "...");
}
