#include "RunWindows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DateTimeUtils.h"
#include "DocWinInfo.h"
#include "Files.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "RunControl.h"
#include "SandboxRoot.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Volumes.h"

namespace {

class RunWindowsTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_APPRUN_TEST_RSRC));
    InstallRunWindowServices({});
  }
  void TearDown() override {
    CloseDiskGoneDialog();
    DisposeWaitingListWindow();
    InstallRunWindowServices({});
    InstallRunControlHooks({});
    InitRunControl();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }
  static std::string ItemText(DialogRef dialog, DialogItemIndex item) {
    return GetDialogItemShownText(dialog, item);
  }
};

TEST_F(RunWindowsTest, TheDiskGoneDialogShowsItsTextsAndAnEmptyCount) {
  OpenDiskGoneDialog();
  DialogRef dialog = DiskGoneDialogRef();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDialogWindow(dialog)));
  SetDiskGoneMessage(kDiskGoneWaitMessage);
  EXPECT_EQ(ItemText(dialog, 1), "Ejecting disks");
  EXPECT_EQ(ItemText(dialog, 4), "Waiting for the ejected disk to go away...");
  EXPECT_EQ(ItemText(dialog, 16), "");
  // The wait never sets expectations: the bar keeps its first state.
  UIDriver driver;
  driver.Advance(2);
  EXPECT_FALSE(PollDiskGoneDialogNow());
  EXPECT_EQ(DiskGoneDialogProgress().value, 0);
  EXPECT_FALSE(DiskGoneDialogProgress().indeterminate);
  CloseDiskGoneDialog();
  EXPECT_EQ(DiskGoneDialogRef(), nullptr);
  EXPECT_FALSE(PollDiskGoneDialog());
}

TEST_F(RunWindowsTest, EscapeCommandPeriodAndTheCloseBoxEachCancelAtOnce) {
  struct Case {
    const char* what;
    void (*act)(UIDriver& driver);
  } cases[] = {
      {"escape", [](UIDriver& d) { d.PressKey(27); }},
      {"command-period",
       [](UIDriver& d) {
         d.Hold(cmdKey);
         d.PressKey('.');
         d.Release();
       }},
      {"close box", [](UIDriver& d) { EXPECT_EQ(noErr, d.CloseWindow("Ejecting")); }},
      {"cancel button", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Ejecting", 2)); }},
  };
  for (const Case& c : cases) {
    OpenDiskGoneDialog();
    ASSERT_NE(DiskGoneDialogRef(), nullptr);
    UIDriver driver;
    EXPECT_FALSE(PollDiskGoneDialogNow()) << c.what;
    c.act(driver);
    bool cancelled = false;
    for (int i = 0; i < 5 && !cancelled; ++i) cancelled = PollDiskGoneDialogNow();
    EXPECT_TRUE(cancelled) << c.what;
    EXPECT_TRUE(PollDiskGoneDialog()) << c.what;  // stays cancelled until the next open
    CloseDiskGoneDialog();
  }
  OpenDiskGoneDialog();
  EXPECT_FALSE(PollDiskGoneDialogNow());
}

TEST_F(RunWindowsTest, ExpectationsSetTheBarsMaximumOrMakeItIndeterminate) {
  OpenDiskGoneDialog();
  SetDiskGoneExpectations(10, 0);
  EXPECT_EQ(DiskGoneDialogProgress().maximum, 1024);
  UIDriver driver;
  driver.Advance(5);
  (void)PollDiskGoneDialogNow();
  EXPECT_EQ(DiskGoneDialogProgress().value, 512);
  SetDiskGoneExpectations(10, 4);
  EXPECT_EQ(DiskGoneDialogProgress().maximum, 2048);
  SetDiskGoneCount(2);
  driver.Advance(1);
  (void)PollDiskGoneDialogNow();
  EXPECT_EQ(DiskGoneDialogProgress().value, 102 + 512);
  EXPECT_EQ(ItemText(DiskGoneDialogRef(), 16), "2 items");
  // Both parts full and the time past by more than 5 seconds: indeterminate.
  SetDiskGoneCount(4);
  driver.Advance(17);
  (void)PollDiskGoneDialogNow();
  EXPECT_TRUE(DiskGoneDialogProgress().indeterminate);
  SetDiskGoneExpectations(0, 0);
  EXPECT_TRUE(DiskGoneDialogProgress().indeterminate);
}

TEST_F(RunWindowsTest, TheDiskGoneWaitShowsTheDialogForSixtySecondsAtMost) {
  const std::string volume = sandbox_.AddFolderVolume("Stays");
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(volume.c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  static bool shown;
  shown = false;
  const DiskGoneDialog dialog{[] {
                                OpenDiskGoneDialog();
                                SetDiskGoneMessage(kDiskGoneWaitMessage);
                              },
                              [] {
                                shown = shown || (DiskGoneDialogRef() != nullptr &&
                                                  IsWindowVisible(GetDialogWindow(DiskGoneDialogRef())));
                                return PollDiskGoneDialog();
                              },
                              CloseDiskGoneDialog};
  const DiskGoneClock clock{nullptr, [] { AdvanceEventLoopClock(0.5); }};
  const UInt32 start = TickCount();
  EXPECT_FALSE(WaitForDiskGone(info.volume, dialog, clock));
  EXPECT_TRUE(shown);
  EXPECT_GE(TickCount() - start, kDiskGoneTimeLimitTicks);
  EXPECT_LT(TickCount() - start, kDiskGoneTimeLimitTicks + 60);
  EXPECT_EQ(DiskGoneDialogRef(), nullptr);
}

}  // namespace
