// The main loop ends once a pending quit has closed every window; a close
// the user cancels keeps the application running with nothing pending.
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

int gCloses = 0;          // document closes asked for
int gTicks = 0;           // heartbeat ticks seen
int gAfterRunCleared = 0; // pending after-run actions forgotten

struct MainLoop : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
    gCloses = gTicks = gAfterRunCleared = 0;
    DocumentWindowsUI windows{};
    // The first close is cancelled (the user keeps the document), the next one closes.
    windows.documentWindow.close = [](WindowRef w) {
      if (++gCloses == 1) gCloseCancelled = true;
      else HideWindow(w);
    };
    InstallDocumentWindowsUI(windows);
    RunControllerUI run{};
    run.quitWhileRunningDialog = []() { quittingTime = true; };
    run.clearPendingAfterRunAction = []() { ++gAfterRunCleared; };
    // Five seconds after the cancelled quit, the quit is asked for again.
    run.checkFileCopy = []() {
      if (++gTicks == 50) QuitPending = true;
    };
    InstallRunControllerUI(run);
  }
};

TEST_F(MainLoop, ACancelledCloseKeepsTheApplicationRunningUntilTheNextQuit) {
  WindowRef doc = MakeWindow(kDocumentWindowKind, "Unsaved");
  QuitPending = true;
  MAIN_LOOP();
  EXPECT_EQ(2, gCloses);
  EXPECT_EQ(1, gAfterRunCleared);
  EXPECT_GE(gTicks, 50);  // the loop went on after the cancel
  EXPECT_FALSE(IsWindowVisible(doc));
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("TalvaneMain:MAIN_LOOP: 'QuitPending' is = 1, "));
  EXPECT_NE(std::string::npos, log.find("TalvaneMain:MAIN_LOOP: 'quittingTime' is = 1, closing windows, "));
}

TEST_F(MainLoop, WithoutARunControllerAQuitEndsTheLoopAtOnce) {
  ResetAppInterfaces();
  QuitPending = true;
  MAIN_LOOP();
  EXPECT_TRUE(quittingTime);
}

}  // namespace
