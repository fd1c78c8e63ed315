// The heartbeat drives the run controller every tick and, once a second, the
// deferred events, the documents' upkeep, the companion and the preferences;
// the application's commands reach the parts that own them.
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

// Replaces the parts behind the application with callbacks that append a word to one shared list,
// so a test can check which parts were reached and in what order. SetUp installs the callbacks and
// empties the list. The tests then drive the timers by moving the event loop's clock, choose
// Window menu items directly, or send command events through the application's handler, and
// compare the list with the expected words.
std::vector<std::string> gBeats;

struct Heartbeat : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    gBeats.clear();
    DocumentWindowsUI windows{};
    windows.checkOpenDocuments = []() { gBeats.push_back("documents"); };
    windows.showStatusWindow = []() { gBeats.push_back("status"); };
    windows.selectLogWindow = []() { gBeats.push_back("log"); };
    // A lambda without captures cannot reach the fixture object, which is why gMainLog is static
    // and the list is global.
    windows.mainLogWindow = []() -> WindowRef { return gMainLog; };
    windows.copyLogSelection = []() { gBeats.push_back("copy"); };
    windows.newDocument = [](UInt16) { gBeats.push_back("new"); };
    InstallDocumentWindowsUI(windows);
    RunControllerUI run{};
    run.checkFileCopy = []() { gBeats.push_back("tick"); };
    run.showWaitingListWindow = []() { gBeats.push_back("waiting list"); };
    InstallRunControllerUI(run);
    CompanionUI companion{};
    companion.wendralPeriodicTask = []() { gBeats.push_back("companion"); };
    companion.showScheduleListWindow = []() { gBeats.push_back("schedule"); };
    companion.showSystemDiskWindow = []() { gBeats.push_back("system disk"); };
    InstallCompanionUI(companion);
    SettingsDialogsUI dialogs{};
    dialogs.showStartOptions = [](DocWinInfo*) -> Boolean {
      // The busy flag is sampled while the dialog is up, as it is expected to be clear again once
      // the command returns.
      gBeats.push_back((gBusyFlags & kSettingsDialogBusy) ? "start options while busy" : "start options");
      // True plays the user's OK; the completion dialog below returns false and plays Cancel.
      return true;
    };
    dialogs.getCompletionOptions = [](DocWinInfo*) -> Boolean { return false; };
    InstallSettingsDialogsUI(dialogs);
    // Static, so a window left from an earlier test would otherwise still be seen here.
    gMainLog = nullptr;
  }
  static WindowRef gMainLog;
  // Wraps the id in a command event, hands it straight to the application's handler and returns
  // the handler's answer. The event is released only after the handler has used it.
  static OSStatus Command(UInt32 id) {
    EventRef event = nullptr;
    EXPECT_EQ(noErr, CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &event));
    HICommand command{0, id, {nullptr, 0}};
    EXPECT_EQ(noErr, SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command));
    const OSStatus result = AppCommandHandler(nullptr, event, nullptr);
    ReleaseEvent(event);
    return result;
  }
};
WindowRef Heartbeat::gMainLog = nullptr;

TEST_F(Heartbeat, EveryTickRunsTheControllerAndEveryTenthTheOnceASecondTasksFirst) {
  // This queued event is what produces "new" on the tenth beat; the nine beats before it must
  // leave it waiting.
  AddEventToQueue(kOpenAppEvent, nullptr, 0, 0, 0);
  gPrefsChanged = false;
  ASSERT_EQ(noErr, SetupPeriodicTasks());
  AdvanceEventLoopClock(1.95);
  EXPECT_TRUE(gBeats.empty());  // the first beat comes 2 s after the loop starts
  // The clock now stands at 1.95 + 0.9 = 2.85 s, so beats 0.1 s apart from 2.0 to 2.8 make nine
  // ticks. The next step reaches 2.95 s and takes in the tenth, at 2.9 s.
  AdvanceEventLoopClock(0.9);   // beats at 2.0 .. 2.8
  EXPECT_EQ(std::vector<std::string>(9, "tick"), gBeats);
  gBeats.clear();
  AdvanceEventLoopClock(0.1);   // the tenth beat
  EXPECT_EQ((std::vector<std::string>{"new", "documents", "companion", "tick"}), gBeats);
}

TEST_F(Heartbeat, TheWindowMenusOwnItemsReachTheirParts) {
  ASSERT_TRUE(SetUpMenuBar());
  // Six choices give five words: item 0 is no item and must reach nothing.
  for (MenuItemIndex item : {0, 1, 2, 3, 4, 5}) DoWindowMenu(item);
  EXPECT_EQ((std::vector<std::string>{"waiting list", "status", "schedule", "log", "system disk"}), gBeats);
}

TEST_F(Heartbeat, OptionDialogsHoldBackTheDeferredEventsAndMarkTheDocumentOnlyOnOK) {
  WindowRef w = MakeWindow(kDocumentWindowKind, "Doc");
  DocWinInfo* doc = SetCurrentDocument(w);
  EXPECT_EQ(noErr, Command(FourCC("OStr")));
  EXPECT_EQ(std::vector<std::string>{"start options while busy"}, gBeats);
  EXPECT_EQ(0u, gBusyFlags);
  EXPECT_EQ(1, doc->docModified);
  // Cleared so that a change mark left by the first dialog cannot hide whether the cancelled one
  // sets it.
  doc->docModified = 0;
  EXPECT_EQ(noErr, Command(FourCC("Cmpl")));
  EXPECT_EQ(0, doc->docModified);
}

TEST_F(Heartbeat, CopyIsTheLogWindowsOnlyWhenTheMainLogIsInFront) {
  gMainLog = MakeWindow(kLogWindowKind, "Log");
  WindowRef doc = MakeWindow(kDocumentWindowKind, "Doc");  // in front of the log
  EXPECT_EQ(eventNotHandledErr, Command(FourCC("copy")));
  SelectWindow(gMainLog);
  EXPECT_EQ(noErr, Command(FourCC("copy")));
  EXPECT_EQ(noErr, Command(FourCC("stat")));
  // A single "copy" shows that the refused command, sent while the document was in front, did not
  // reach the log either.
  EXPECT_EQ((std::vector<std::string>{"copy", "status"}), gBeats);
  EXPECT_EQ(eventNotHandledErr, Command(FourCC("zzzz")));
  (void)doc;
}

}  // namespace
