// The Unicode text box: measuring, alignment and cutting.
#include <gtest/gtest.h>

#include "MacTextEditor.h"
#include "MacWindows.h"
#include "QuickDraw.h"

namespace {

struct TextBoxTest : ::testing::Test {
  WindowRef window = nullptr;
  void SetUp() override {
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &window));
    SetPort(window);
    TextSize(12);  // 6 pixels a character, 16 a line
  }
  void TearDown() override {
    SetPort(nullptr);
    DisposeWindow(window);
  }
};

const UniChar kName[] = {'R', 0x00E9, 's', 'u', 'm', 0x00E9};  // "Résumé"

TEST_F(TextBoxTest, MeasuringDrawsNothingAndReturnsTheBounds) {
  Rect box{0, 0, 14, 20};
  TXNTextBoxOptionsData o{kTXNDontWrapTextMask | kTXNDontDrawTextMask | kTXNUseFontFallBackMask, 0, 0, 0, nullptr};
  ASSERT_EQ(noErr, TXNDrawUnicodeTextBox(kName, 6, &box, nullptr, &o));
  EXPECT_EQ(36, box.right);  // six units of 6, wider than the box asked
  EXPECT_EQ(16, box.bottom);
  EXPECT_TRUE(GetWindowDisplayList(window).empty());
  EXPECT_EQ(paramErr, TXNDrawUnicodeTextBox(nullptr, 3, &box, nullptr, &o));
  EXPECT_EQ(paramErr, TXNDrawUnicodeTextBox(kName, 6, nullptr, nullptr, &o));
}

TEST_F(TextBoxTest, FlushnessPlacesTheTextAndWrappingCutsIt) {
  struct Case {
    OptionBits tags;
    Fract flushness;
    SInt16 right;      // box right (left 10)
    SInt16 left;       // expected left of the drawn text
    const char* text;  // expected text
    SInt16 width;      // expected width
  };
  const Case cases[] = {
      {kTXNDontWrapTextMask, 0, 110, 10, "Résumé", 36},
      {kTXNDontWrapTextMask | kTXNSetFlushnessMask, kATSUCenterAlignment, 110, 42, "Résumé", 36},
      {kTXNDontWrapTextMask | kTXNSetFlushnessMask, kATSUEndAlignment, 110, 74, "Résumé", 36},
      {kTXNDontWrapTextMask, 0, 30, 10, "Résumé", 36},  // not wrapped: drawn whole past the box
      {0, 0, 30, 10, "Rés", 18},                        // cut at the box's edge
  };
  for (const Case& c : cases) {
    ClearWindowDisplayList(window);
    Rect box{20, 10, 40, c.right};
    TXNTextBoxOptionsData o{c.tags, c.flushness, 0, 0, nullptr};
    ASSERT_EQ(noErr, TXNDrawUnicodeTextBox(kName, 6, &box, nullptr, &o));
    ASSERT_EQ(1u, GetWindowDisplayList(window).size());
    const DrawOp& op = GetWindowDisplayList(window)[0];
    EXPECT_EQ(DrawOp::kText, op.kind);
    EXPECT_EQ(c.text, op.text);
    EXPECT_EQ(c.left, op.rect.left) << c.text << " right " << c.right;
    EXPECT_EQ(20, op.rect.top);
    EXPECT_EQ(c.width, op.rect.right - op.rect.left);
  }
}

}  // namespace
