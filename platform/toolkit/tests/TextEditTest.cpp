// TextEdit: selection edits through the scrap, style runs and drawing.
#include <gtest/gtest.h>

#include <string>

#include "MacMemory.h"
#include "MacWindows.h"
#include "Scrap.h"
#include "TextEdit.h"

namespace {

// The window becomes the current port before TEStyleNew, which takes no window argument and ties
// the record to the current port.
struct TextEditTest : ::testing::Test {
  WindowRef window = nullptr;
  TEHandle te = nullptr;
  void SetUp() override {
    Rect r{100, 100, 300, 400};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &window));
    SetPort(window);
    Rect box{10, 10, 60, 290};
    te = TEStyleNew(&box, &box);
    ASSERT_NE(nullptr, te);
  }
  void TearDown() override {
    TEDispose(te);
    SetPort(nullptr);
    DisposeWindow(window);
  }
  // The text has no terminating zero, so its length must come from the record.
  std::string Text() { return std::string(*TEGetText(te), size_t(TEGetTextLength(te))); }
  static std::string Scrap() {
    ScrapRef scrap;
    Size size = 0;
    if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, FourCC("TEXT"), &size) != noErr) return "<none>";
    std::string s(size_t(size), '\0');
    (void)GetScrapFlavorData(scrap, FourCC("TEXT"), &size, s.data());
    return s;
  }
};

TEST_F(TextEditTest, CutCopyPasteAndDeleteActOnTheSelection) {
  struct Case {
    SInt32 start, end;
    void (*edit)(TEHandle);
    const char* text;   // afterwards
    const char* scrap;  // afterwards
  };
  // Each case starts from the text and scrap the one before left behind, so their order matters.
  // The paste at 5 turns "beta gamma" into "beta alpha gamma", and deleting 0 to 5 then leaves the
  // scrap alone. In the last case 99 is brought back to the length 11, so the paste replaces the
  // whole text.
  const Case cases[] = {
      {6, 11, TECopy, "alpha beta gamma", "beta "},
      {0, 6, TECut, "beta gamma", "alpha "},
      {5, 5, TEPaste, "beta alpha gamma", "alpha "},
      {0, 5, TEDelete, "alpha gamma", "alpha "},
      {3, 3, TECut, "alpha gamma", "alpha "},  // an empty selection cuts nothing
      {0, 99, TEPaste, "alpha ", "alpha "},      // the selection is kept within the text
  };
  TESetText("alpha beta gamma", 16, te);
  for (const Case& c : cases) {
    TESetSelect(c.start, c.end, te);
    c.edit(te);
    EXPECT_EQ(c.text, Text());
    EXPECT_EQ(c.scrap, Scrap());
  }
  SInt32 a, b;
  TEGetSelection(&a, &b, te);
  EXPECT_EQ(6, a);  // the caret after the pasted text
  EXPECT_EQ(6, b);
}

TEST_F(TextEditTest, StyleRunsDrawEachPieceInItsStyle) {
  // The 15 bytes include the carriage return, which ends the first line.
  TESetText("Plain bold\rNext", 15, te);
  // Two runs: font 1 size 10 plain from 0, bold size 12 from 6.
  const UInt8 styl[] = {0x00, 0x02,
                        0, 0, 0, 0, 0, 14, 0, 11, 0, 1, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 6, 0, 16, 0, 13, 0, 1, 1, 0, 0, 12, 0xFF, 0xFF, 0, 0, 0, 0};
  ASSERT_EQ(noErr, TESetStyleRuns(styl, sizeof styl, te));
  // One byte less than the two runs take up. The drawing below still shows both styles, so the
  // refused call changed nothing.
  EXPECT_EQ(paramErr, TESetStyleRuns(styl, sizeof styl - 1, te));  // short: the runs stay
  ClearWindowDisplayList(window);
  TEUpdate(nullptr, te);
  const auto& ops = GetWindowDisplayList(window);
  // The first line is split where the style changes at 6, and the carriage return starts a new
  // piece without being drawn itself.
  ASSERT_EQ(3u, ops.size());
  EXPECT_EQ("Plain ", ops[0].text);
  EXPECT_EQ(10, ops[0].size);
  EXPECT_EQ("bold", ops[1].text);
  EXPECT_EQ(bold, ops[1].face);
  EXPECT_EQ(65535, ops[1].fore.red);
  EXPECT_EQ(ops[0].rect.right, ops[1].rect.left);  // on the same line, one after the other
  EXPECT_EQ("Next", ops[2].text);
  EXPECT_GT(ops[2].rect.top, ops[1].rect.top);  // the next line
}

TEST_F(TextEditTest, TheActiveRecordIsTheWindowsOwn) {
  EXPECT_EQ(nullptr, TEGetActive(window));
  TEActivate(te);
  EXPECT_EQ(te, TEGetActive(window));
  TEDeactivate(te);
  EXPECT_EQ(nullptr, TEGetActive(window));
}

}  // namespace
