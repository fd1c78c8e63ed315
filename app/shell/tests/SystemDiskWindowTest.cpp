// The system disk window: made once, hidden on close, shown again where it
// was, its position saved as it moves.
#include <gtest/gtest.h>

#include "Controls.h"
#include "DocWinInfo.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"
#include "SystemDiskWindow.h"

namespace {

// Follows the one system disk window through showing, moving, closing and showing again. Showing
// creates it the first time and reuses it later, and closing merely hides it, so the same
// WindowRef stays valid throughout a test. For that reason TearDown disposes of it explicitly,
// before the base fixture clears away the remaining windows.
struct SystemDiskWindowTest : ShellTest {
  SandboxRoot sandbox_;
  void TearDown() override {
    DisposeSystemDiskWindow();
    ShellTest::TearDown();
  }
};

TEST_F(SystemDiskWindowTest, ShownTwiceItIsTheSameWindowWithTheStartupVolumesName) {
  ShowSystemDiskWindow();
  WindowRef window = GetSystemDiskWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(FrontWindow(), window);
  // The window's reference constant points to its DocWinInfo, which carries the key its position
  // is saved under.
  const DocWinInfo* doc = static_cast<const DocWinInfo*>(GetWindowRefConPtr(window));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->windowKind, kSystemDiskWindowKind);
  EXPECT_EQ(doc->recordSignature, kSystemDiskPositionKey);
  EXPECT_EQ(GetWindowKind(window), 19);
  ControlRef name = nullptr;
  const ControlID id{FourCC("sdsk"), 2};
  ASSERT_EQ(GetControlByID(window, &id, &name), noErr);
  EXPECT_FALSE(GetControlTextUTF8(name).empty());
  ShowSystemDiskWindow();
  EXPECT_EQ(GetSystemDiskWindow(), window);
}

TEST_F(SystemDiskWindowTest, CloseHidesItAndItComesBackWhereItWas) {
  ShowSystemDiskWindow();
  WindowRef window = GetSystemDiskWindow();
  ASSERT_NE(window, nullptr);
  // Cleared after the window is shown, so that only the move below can set it.
  gPrefsChanged = false;
  Rect moved;
  ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &moved), noErr);
  // Moves the top left corner to (300, 250) and keeps the size: bottom is 250 plus the old height,
  // right is 300 plus the old width. The new Rect is complete before it is assigned, so the old
  // edges are still read correctly.
  moved = Rect{250, 300, SInt16(250 + moved.bottom - moved.top), SInt16(300 + moved.right - moved.left)};
  ASSERT_EQ(SetWindowBounds(window, kWindowContentRgn, &moved), noErr);
  EXPECT_TRUE(gPrefsChanged) << "the move was not saved";
  UIDriver driver;
  EXPECT_EQ(driver.CloseWindow("SystemDiskWindow"), noErr);
  // The reference survives the close; only visibility changes.
  EXPECT_EQ(GetSystemDiskWindow(), window);
  EXPECT_FALSE(IsWindowVisible(window));
  ShowSystemDiskWindow();
  EXPECT_TRUE(IsWindowVisible(window));
  Rect bounds;
  ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &bounds), noErr);
  EXPECT_EQ(bounds.left, 300);
  EXPECT_EQ(bounds.top, 250);
  HideSystemDiskWindow();
  EXPECT_FALSE(IsWindowVisible(window));
}

}  // namespace
