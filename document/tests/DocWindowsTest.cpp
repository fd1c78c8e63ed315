// The current window and its record, on windows of the headless toolkit.
#include <gtest/gtest.h>

#include "DocDefaults.h"
#include "DocWindows.h"

namespace {

// Checks that gCurrentWindow and gCurrentDoc stay in step as windows gain records, become current
// and are disposed. Window creates each window and lists it, so TearDown can dispose those a test
// left open. The current window and record are globals that outlive a test, so InitDocumentGlobals
// runs both before and after each one.
class DocWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDocumentGlobals(); }
  void TearDown() override {
    for (WindowRef w : windows_) {
      // A test may already have disposed this window through DisposeDocWinInfoWindow, and it must
      // not be disposed twice.
      if (IsValidWindowPtr(w)) DisposeWindow(w);
    }
    // The about window was among those just disposed, so the global would otherwise point to a
    // dead window.
    gAboutWindow = nullptr;
    InitDocumentGlobals();
  }
  WindowRef Window() {
    Rect bounds{100, 100, 300, 400};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &w), noErr);
    windows_.push_back(w);
    return w;
  }
  std::vector<WindowRef> windows_;
};

TEST_F(DocWindowsTest, NewRecordBelongsToItsWindowAndIsCurrent) {
  WindowRef w = Window();
  DocWinInfo* doc = NewDocWinInfo(w);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(GetWindowRefConPtr(w), doc);
  EXPECT_EQ(gCurrentWindow, w);
  EXPECT_EQ(gCurrentDoc, doc);
  EXPECT_EQ(doc->windowKind, 0);  // zeroed; the caller fills it
  DisposeDocWinInfoWindow(w);
}

TEST_F(DocWindowsTest, CurrentRecordFollowsTheWindow) {
  WindowRef a = Window();
  WindowRef b = Window();
  WindowRef about = Window();
  WindowRef plain = Window();  // a window without a record
  DocWinInfo* docA = NewDocWinInfo(a);
  DocWinInfo* docB = NewDocWinInfo(b);
  gAboutWindow = about;
  struct Case {
    WindowRef window;
    DocWinInfo* expected;
  } cases[] = {
      {a, docA}, {b, docB}, {about, GetDefaultDocWinInfo()}, {nullptr, GetDefaultDocWinInfo()},
      {a, docA}, {plain, GetDefaultDocWinInfo()},
  };
  // The order matters: docA is current just before the plain window, so the default record
  // expected there cannot be left over from an earlier step.
  for (const Case& c : cases) {
    EXPECT_EQ(SetCurrentDocument(c.window), c.expected);
    EXPECT_EQ(gCurrentDoc, c.expected);
    EXPECT_EQ(gCurrentWindow, c.window);
  }
  DisposeDocWinInfoWindow(a);
  DisposeDocWinInfoWindow(b);
}

TEST_F(DocWindowsTest, DisposingTheCurrentWindowLeavesNoWindowCurrent) {
  WindowRef a = Window();
  WindowRef b = Window();
  DocWinInfo* docA = NewDocWinInfo(a);
  ASSERT_NE(NewDocWinInfo(b), nullptr);
  // Disposing a window that is not current keeps the current one.
  SetCurrentDocument(a);
  DisposeDocWinInfoWindow(b);
  EXPECT_FALSE(IsValidWindowPtr(b));
  EXPECT_EQ(gCurrentWindow, a);
  EXPECT_EQ(gCurrentDoc, docA);
  // With the current window gone, the record falls back to the default one, so gCurrentDoc is not
  // left null.
  DisposeDocWinInfoWindow(a);
  EXPECT_FALSE(IsValidWindowPtr(a));
  EXPECT_EQ(gCurrentWindow, nullptr);
  EXPECT_EQ(gCurrentDoc, GetDefaultDocWinInfo());
}

}  // namespace
