// Shortening a name to a width with the text engine's measure.
#include <gtest/gtest.h>

#include "HFSUniDraw.h"
#include "HFSUniUtils.h"
#include "QuickDraw.h"

namespace {

HFSUniStr255 U(const char* utf8) {
  HFSUniStr255 s;
  UTF8ToUniStr(utf8, &s);
  return s;
}

TEST(HFSUniDraw, TruncateToWidth) {
  TextSize(12);  // characters 6 pixels wide
  struct Case {
    const char* name;
    SInt16 maxWidth;
    int units;
    SInt16 width;
  };
  const Case cases[] = {
      {"abcdefghij", 100, 10, 60},
      {"abcdefghij", 30, 5, 30},
      {"abcdefghij", 31, 5, 30},
      {"abcdefghij", 2, 1, 6},  // never below one unit
      {"", 10, 0, 0},
  };
  for (const Case& c : cases) {
    HFSUniStr255 name = U(c.name);
    SInt16 width = -1;
    EXPECT_EQ(TruncateUniStrToWidth(&name, c.maxWidth, &width), c.width) << c.name << c.maxWidth;
    EXPECT_EQ(name.length, c.units) << c.name << " " << c.maxWidth;
    EXPECT_EQ(width, c.width);
  }
}

}  // namespace
