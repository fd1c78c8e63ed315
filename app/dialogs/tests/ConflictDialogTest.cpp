// The conflict dialog on the headless toolkit, answered through the UI driver.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CarbonEvents.h"
#include "ConflictRecords.h"
#include "DocDefaults.h"
#include "EditConflict.h"
#include "EditConflictDialog.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace {

// Widens each byte to one UTF-16 unit, which is right for ASCII names of up to 255 characters. The
// cast to UInt8 keeps a byte above 127 from being sign-extended.
HFSUniStr255 Name(const char* s) {
  HFSUniStr255 n{};
  n.length = UInt16(std::strlen(s));
  for (UInt16 i = 0; i < n.length; ++i) n.unicode[i] = UInt8(s[i]);
  return n;
}

class ConflictDialogTest : public ::testing::Test {
 protected:
  // Clock, event loop, definitions and window positions are process-wide, so they are set anew
  // here and a test does not depend on the one before it.
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_CONFLICT_TEST_RSRC));
    std::ifstream in(TALVANE_CONFLICT_DIALOGS);
    std::stringstream text;
    text << in.rdbuf();
    std::string message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("", text.str(), &message)) << message;
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    doc_ = NewDocWinInfoRecord();
    // The state borrows the document; the fixture keeps ownership and releases it in TearDown.
    state_.doc = doc_;
    state_.fileName = Name("report.txt");
    state_.folderName = Name("Work");
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    DisposeDocWinInfoRecord(doc_);
    UseRealClock();
  }

  DocWinInfo* doc_ = nullptr;
  ConflictState state_;
};

}  // namespace

// The counts decide which window appears: edit conflicts alone open "Edit Conflicts", type
// conflicts alone "Type Conflicts", and both together "Conflicts". A step waits for its window by
// that name.
TEST_F(ConflictDialogTest, ChosenHandlingAppliesToThisRunOnly) {
  doc_->askEditConflicts = 1;
  doc_->editConflictHandling = 3;
  state_.editCount = 2;
  // Run and document both start at 3, so the checks at the end can tell which of the two the click
  // on item 6 changed.
  state_.editHandling = 3;
  UIDriver driver;
  std::string shown;
  driver.When("Edit Conflicts", [&](UIDriver& d) {
    DialogRef dialog = GetCurrentModalDialog();
    ASSERT_NE(dialog, nullptr);
    shown = GetDialogItemShownText(dialog, 4);
    (void)d.ClickItem("Edit Conflicts", 6);
  });
  // OK is a step of its own, answered after the one that picks item 6.
  driver.When("Edit Conflicts", [](UIDriver& d) { (void)d.ClickItem("Edit Conflicts", 1); });
  EXPECT_TRUE(EditConflictDialog(&state_));
  EXPECT_NE(shown.find("\"report.txt\" in the folder \"Work\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("(2 files in all.)"), std::string::npos) << shown;
  EXPECT_EQ(state_.editHandling, 1);
  EXPECT_EQ(doc_->editConflictHandling, 3);  // the document keeps its own value
}

TEST_F(ConflictDialogTest, CancelStopsTheRun) {
  doc_->askTypeConflicts = 1;
  state_.typeCount = 1;
  UIDriver driver;
  driver.When("Type Conflicts", [](UIDriver& d) { (void)d.ClickItem("Type Conflicts", 2); });
  EXPECT_FALSE(EditConflictDialog(&state_));
  // The test never sets this field; after Cancel it has to read 3.
  EXPECT_EQ(state_.typeHandling, 3);
}

TEST_F(ConflictDialogTest, BothKindsShowTheirCountsAndHandling) {
  doc_->askEditConflicts = 1;
  state_.editCount = 1;
  state_.typeCount = 3;
  state_.editHandling = 2;
  state_.typeHandling = 3;
  UIDriver driver;
  std::string typeText;
  driver.When("Conflicts", [&](UIDriver& d) {
    // Read before OK closes the window. The text has to reflect the incoming values: three files,
    // and handling 3, which is worded as a move into the conflicts folder.
    typeText = GetDialogItemShownText(GetCurrentModalDialog(), 10);
    (void)d.ClickItem("Conflicts", 1);
  });
  EXPECT_TRUE(EditConflictDialog(&state_));
  EXPECT_NE(typeText.find("3 files are of another kind"), std::string::npos) << typeText;
  EXPECT_NE(typeText.find("moved into the conflicts folder"), std::string::npos) << typeText;
  // OK with the preset radio keeps the handling in force for both kinds.
  EXPECT_EQ(state_.editHandling, 2);
  // The type handling came in as 3 and leaves as 2: OK gives both kinds the one preset choice,
  // which here matches the edit handling.
  EXPECT_EQ(state_.typeHandling, 2);
}
