// The companion's own dialogs from the program's resources, answered through
// the UI driver: the install offer, the update question, the remove
// confirmation with its check box, the quit countdown and the closing note
// of the uninstall.
#include <functional>
#include <memory>

#include "CarbonEvents.h"
#include "CompanionFixture.h"
#include "Dialogs.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"

namespace {

// Queues an answer with the UI driver, then calls the dialog function, which blocks until that
// answer closes the dialog. The order matters: an action queued after the call would come too
// late. Once the call returns, a test checks the returned answer and its effect on preferences,
// output parameters or the process list. The countdown tests register the test's own process as
// the companion, so both set-up and teardown put back the shared state: prompts, event loop,
// windows, resources and process registration.
class CompanionDialogsTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_COMPANION_TEST_RSRC));
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWendralPrompts(WendralPrompts{});
    InstallCompanionPrompts();
    driver_ = std::make_unique<UIDriver>();
  }
  void TearDown() override {
    driver_.reset();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    UnregisterProcess();
    SetWendralPrompts(WendralPrompts{});
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    CompanionTest::TearDown();
  }
  // The text of a dialog's static text item.
  static std::string ItemText(DialogItemIndex item) {
    DialogRef dialog = GetDialogFromWindow(FrontWindow());
    if (dialog == nullptr) return std::string();
    Handle h = nullptr;
    DialogItemType type = 0;
    Rect box;
    GetDialogItem(dialog, item, &type, &h, &box);
    // The text is a Pascal string with its length in byte 0, so "10" is held as 2, '1', '0'.
    // Zeroing it first makes an item without a handle give an empty string.
    Str255 text{};
    if (h != nullptr) GetDialogItemText(h, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
  }
  std::unique_ptr<UIDriver> driver_;
};

TEST_F(CompanionDialogsTest, TheInstallOfferCanTurnFurtherOffersOff) {
  GetPrefsRecord()->pWendralNeverOffer = 0;
  driver_->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 1)); });
  EXPECT_TRUE(AskInstallWendral());
  EXPECT_EQ(0, GetPrefsRecord()->pWendralNeverOffer) << "the box was not ticked";
  // Ticking the box leaves the dialog open, so the answering click is queued from inside the first
  // action and comes as a later step.
  driver_->When("*", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.ClickItem("*", 4));
    d.When("*", [](UIDriver& e) { EXPECT_EQ(noErr, e.ClickItem("*", 1)); });
  });
  EXPECT_TRUE(AskInstallWendral());
  EXPECT_NE(0, GetPrefsRecord()->pWendralNeverOffer);
  EXPECT_TRUE(gPrefsChanged);
  // Not offered again: nothing is shown.
  EXPECT_FALSE(AskInstallWendral());
  // No action was queued for the third call, so a dialog shown there would have had no answer.
  EXPECT_FALSE(driver_->HasPendingActions());
  GetPrefsRecord()->pWendralNeverOffer = 0;
}

TEST_F(CompanionDialogsTest, TheUpdateQuestionNamesBothVersions) {
  GetPrefsRecord()->pWendralNeverOffer = 0;
  std::string shown;
  // The snapshot has to be taken before the click, while the dialog is still up. Item 2 declines
  // and gives false; item 1 below accepts.
  driver_->When("*", [&shown](UIDriver& d) {
    shown = UIDriver::Snapshot();
    EXPECT_EQ(noErr, d.ClickItem("*", 2));
  });
  EXPECT_FALSE(AskUpdateWendral("5.5", "5.4"));
  EXPECT_NE(std::string::npos, shown.find("Wendral 5.5")) << shown;
  EXPECT_NE(std::string::npos, shown.find("Wendral 5.4 is running")) << shown;
  driver_->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 1)); });
  EXPECT_TRUE(AskUpdateWendral("5.5", "5.4"));
}

TEST_F(CompanionDialogsTest, TheRemoveConfirmationAnswersItsCheckBox) {
  struct Case {
    std::vector<DialogItemIndex> clicks;
    bool confirmed;
    bool deleteFiles;
  };
  // The third case ticks the box and then cancels, and the answer must still be false for deleting
  // files.
  for (const Case& c : {Case{{1}, true, false}, Case{{4, 1}, true, true}, Case{{4, 2}, false, false}}) {
    SCOPED_TRACE(c.clicks.size());
    // Each click is its own step, as a user makes them.
    std::function<void(UIDriver&, size_t)> click = [&click, c](UIDriver& d, size_t at) {
      EXPECT_EQ(noErr, d.ClickItem("*", c.clicks[at]));
      if (at + 1 < c.clicks.size()) d.When("*", [&click, at](UIDriver& e) { click(e, at + 1); });
    };
    driver_->When("*", [&click](UIDriver& d) { click(d, 0); });
    // Starting from true shows that the prompt writes false itself in the cases that expect it.
    Boolean deleteFiles = true;
    EXPECT_EQ(c.confirmed, GetWendralPrompts().confirmRemove(&deleteFiles));
    EXPECT_EQ(c.deleteFiles, bool(deleteFiles));
  }
  driver_->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 2)); });
  EXPECT_FALSE(GetWendralPrompts().confirmRemoveOpen());
}

TEST_F(CompanionDialogsTest, TheQuitCountdownEndsAsSoonAsTheCompanionIsGone) {
  // The result tells whether the companion is still running after the wait, so false means the way
  // is clear.
  EXPECT_FALSE(WaitForWendralQuit()) << "not running: no countdown";
  ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/Applications/Wendral.app"));
  std::string first;
  driver_->When("*", [&first](UIDriver&) {
    first = ItemText(4);
    // Dropping the registration during the first step makes the next look at the process list find
    // the companion gone, long before the count runs out.
    UnregisterProcess();  // the companion quits
  });
  EXPECT_FALSE(WaitForWendralQuit());
  EXPECT_EQ("10", first);
}

TEST_F(CompanionDialogsTest, TheQuitCountdownGivesUpAfterTenSeconds) {
  ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/Applications/Wendral.app"));
  const UInt32 start = EventTickCount();
  EXPECT_TRUE(WaitForWendralQuit());
  const UInt32 waited = EventTickCount() - start;
  // Ticks run at about 60 a second, so 600 is the full ten seconds; the upper bound leaves two
  // more for slow closing.
  EXPECT_GE(waited, 600u);
  EXPECT_LT(waited, 720u);
  EXPECT_EQ(nullptr, GetDialogFromWindow(FrontWindow())) << "the dialog is gone";
}

TEST_F(CompanionDialogsTest, TheUninstallsClosingNoteHasItsQuitButtonAndListsWhatFailed) {
  std::string message;
  std::string button;
  driver_->When("StandardAlert", [&](UIDriver& d) {
    message = UIDriver::Snapshot();
    EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", "Quit"));
  });
  UninstallDoneAlert("Wendral could not be removed.\n");
  EXPECT_NE(std::string::npos, message.find("The uninstall has finished.")) << message;
  EXPECT_NE(std::string::npos, message.find("Wendral could not be removed.")) << message;
  // An action still pending would mean that the alert never appeared and its text was never
  // captured.
  EXPECT_FALSE(driver_->HasPendingActions());
}

}  // namespace
