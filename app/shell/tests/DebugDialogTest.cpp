// The debug settings window and the entry-count dialog, driven headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "DebugDialog.h"
#include "DebugLog.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "UIDriver.h"

namespace {

// The foundation's compiled resources, which hold the debug windows, as the
// application's resource file.
OSErr OpenFoundationResources() { return OpenApplicationResources(TALVANE_FOUNDATION_RSRC); }

// Gives each test a virtual clock, one known screen, the debug windows' resources and a log that
// starts with the memory ring as its sink. Tests queue driver actions first and then call the
// dialog function, which runs those actions while its window is open.
class DebugDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    SetScreenRects({Rect{0, 0, 900, 1440}});
    driver_ = std::make_unique<UIDriver>();
    ASSERT_EQ(OpenFoundationResources(), noErr);
    // Ends a log that may still be running before the globals are set, so that InitDebugLog below
    // starts from these values and not from those of an earlier test.
    StopDebugLog();
    SetDebugBaseFolder("");
    gLogSinkRequest = kLogMemoryRing;
    gLoggingFlags = 0;
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  }
  void TearDown() override {
    StopDebugLog();
    // Windows go first, while the event loop and the resource file they came from are still in
    // place.
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    driver_.reset();
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // Finds a control by its number under the 'dbug' signature. It works while the dialog is open,
  // so it belongs inside a driver action. A failed lookup is reported but does not stop the test,
  // and null is returned.
  ControlRef Control(SInt32 n) {
    ControlRef c = nullptr;
    ControlID id{FourCC("dbug"), n};
    EXPECT_EQ(GetControlByID(UIDriver::FindWindowNamed("DebugDialog"), &id, &c), noErr);
    return c;
  }

  SandboxRoot sandbox_;
  std::unique_ptr<UIDriver> driver_;  // made after the event loop is reset
};

// Box 8 shows the folder-scan bit that is already set, and clicking box 14 adds the
// file-system-events bit. 0x1000 has no box in the window, so OK, which builds the word from the
// boxes, drops it.
TEST_F(DebugDialogTest, OkTakesTheCheckBoxesAndClearsOtherBits) {
  UInt32 flags = kLogMemoryRing | kLogFolderScan | 0x1000;
  driver_->When("DebugDialog", [&](UIDriver& d) {
    EXPECT_EQ(GetControl32BitValue(Control(8)), 1);
    EXPECT_EQ(GetControl32BitValue(Control(14)), 0);
    EXPECT_EQ(d.Click("DebugDialog", ControlID{FourCC("dbug"), 14}), noErr);
    EXPECT_EQ(d.ClickButtonTitled("DebugDialog", "OK"), noErr);
  });
  EXPECT_TRUE(GetDebugLoggingSettings(&flags));
  EXPECT_EQ(flags, kLogMemoryRing | kLogFolderScan | kLogFSEvents);
}

// Box 7 is clicked before Cancel, yet the word keeps its exact value, including the 0x1000 bit
// that OK would have cleared.
TEST_F(DebugDialogTest, CancelLeavesTheWord) {
  UInt32 flags = kLogMemoryRing | 0x1000;
  driver_->When("DebugDialog", [](UIDriver& d) {
    d.Click("DebugDialog", ControlID{FourCC("dbug"), 7});
    d.ClickButtonTitled("DebugDialog", "Cancel");
  });
  EXPECT_FALSE(GetDebugLoggingSettings(&flags));
  EXPECT_EQ(flags, kLogMemoryRing | 0x1000);
}

// Box 4 is the memory ring, on at the start, and box 5 the debug file. With both off, control 6
// must be disabled at once, and checking either sink enables it again. The tests are made between
// clicks because the change must not wait for OK.
TEST_F(DebugDialogTest, UncheckingBothSinksDisablesTheUnitAtOnce) {
  UInt32 flags = kLogMemoryRing;
  driver_->When("DebugDialog", [&](UIDriver& d) {
    EXPECT_TRUE(IsControlEnabled(Control(6)));
    d.Click("DebugDialog", ControlID{FourCC("dbug"), 4});
    EXPECT_FALSE(IsControlEnabled(Control(6)));
    d.Click("DebugDialog", ControlID{FourCC("dbug"), 5});
    EXPECT_TRUE(IsControlEnabled(Control(6)));
    d.ClickButtonTitled("DebugDialog", "Cancel");
  });
  EXPECT_FALSE(GetDebugLoggingSettings(&flags));
}

TEST_F(DebugDialogTest, TurningTheFileOnOpensItWithTheVersionLine) {
  driver_->When("DebugDialog", [](UIDriver& d) {
    d.Click("DebugDialog", ControlID{FourCC("dbug"), 5});
    d.ClickButtonTitled("DebugDialog", "OK");
  });
  DoDebugSettingsDialog();
  // The mask keeps the low four bits, where both sinks are, so other logging flags do not matter
  // here.
  EXPECT_EQ(GetLoggingFlags() & 0xF, kLogMemoryRing | kLogDebugFile);
  // The file is read back through a separate stream, so what the log still holds in its buffer has
  // to be written out first.
  FlushDebugFile();
  FILE* f = std::fopen(GetDebugFilePath(), "rb");
  ASSERT_NE(f, nullptr);
  char line[128] = {};
  size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  // Searching backwards from position 0 can match at the very start only, so this is a test for
  // the prefix.
  EXPECT_EQ(std::string(line, n).rfind("DebugLog: App's UID = ", 0), 0u);
}

// Accepting the dialog untouched gives its preset count, 1023 for true and 120 for false. Item 4
// is the text field, item 1 accepts and item 2 cancels, which is reported as 0.
TEST_F(DebugDialogTest, EntryCountDialogs) {
  driver_->When("*", [](UIDriver& d) { d.ClickItem("*", 1); });
  EXPECT_EQ(AskDebugEntryCount(true), 1023);
  driver_->When("*", [](UIDriver& d) { d.ClickItem("*", 1); });
  EXPECT_EQ(AskDebugEntryCount(false), 120);
  driver_->When("*", [](UIDriver& d) {
    DialogItemType type;
    Handle item;
    Rect box;
    GetDialogItem(GetCurrentModalDialog(), 4, &type, &item, &box);
    // A Pascal string: length byte 2, then the digits. The literal is split because a hex escape
    // would otherwise take the digits 3 and 7 as part of itself.
    SetDialogItemText(item, reinterpret_cast<const UInt8*>("\x02" "37"));
    d.ClickItem("*", 1);
  });
  EXPECT_EQ(AskDebugEntryCount(false), 37);
  driver_->When("*", [](UIDriver& d) { d.ClickItem("*", 2); });
  EXPECT_EQ(AskDebugEntryCount(true), 0);
}

}  // namespace
