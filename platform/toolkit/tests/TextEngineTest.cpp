// The text engine's start-up: the defaults are kept as given, a bad call
// changes nothing.
#include "TextEngine.h"

#include <gtest/gtest.h>

#include "MacErrors.h"

namespace {

TEST(TextEngine, StartKeepsTheDefaultFontsAndABadCallChangesNothing) {
  const TXNMacOSPreferredFontDescription fonts[2] = {{0, 12 << 16, 0, normal}, {3, 10 << 16, 1, bold}};
  ItemCount before = TXNInitTextensionCount();
  ASSERT_EQ(TXNInitTextension(fonts, 2, 0x5), noErr);
  EXPECT_EQ(TXNInitTextensionCount(), before + 1);
  EXPECT_EQ(TXNInitTextension(nullptr, 1, 0), paramErr);
  EXPECT_EQ(TXNInitTextensionCount(), before + 1);

  TXNMacOSPreferredFontDescription got[3] = {};
  TXNInitOptions options = 0;
  ASSERT_EQ(TXNGetTextensionDefaults(got, 1, &options), 2u);  // only one copied
  EXPECT_EQ(options, 0x5u);
  EXPECT_EQ(got[0].pointSize, 12 << 16);
  EXPECT_EQ(got[1].fontID, 0u);  // beyond the capacity: untouched
  ASSERT_EQ(TXNGetTextensionDefaults(got, 3, nullptr), 2u);
  EXPECT_EQ(got[1].fontID, 3u);
  EXPECT_EQ(got[1].fontStyle, bold);

  ASSERT_EQ(TXNInitTextension(nullptr, 0, 0), noErr);  // no defaults at all
  EXPECT_EQ(TXNGetTextensionDefaults(nullptr, 0, nullptr), 0u);
}

}  // namespace
