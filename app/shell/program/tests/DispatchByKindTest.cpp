// Window events reach the part that owns the window's kind, through the
// handlers each part plugs in; kinds without handlers reach nothing.
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

// A test double of every kind's handlers: records "<kind> <event>".
std::vector<std::string> gDispatched;
SInt32 KindOf(WindowRef w) { return w ? static_cast<DocWinInfo*>(GetWindowRefConPtr(w))->windowKind : -1; }
void Note(WindowRef w, const char* what) { gDispatched.push_back(std::to_string(KindOf(w)) + " " + what); }

WindowKindHandlers RecordingHandlers() {
  WindowKindHandlers h{};
  h.close = [](WindowRef w) { Note(w, "close"); };
  h.controlClick = [](WindowRef w, ControlRef, ControlPartCode, Point) { Note(w, "control"); };
  h.contentClick = [](WindowRef w, Point, EventModifiers) { Note(w, "content"); };
  h.backgroundClick = [](WindowRef w, Point, EventModifiers) { Note(w, "background"); };
  h.keyDown = [](WindowRef w, char, EventModifiers) { Note(w, "key"); };
  h.update = [](WindowRef w) { Note(w, "update"); };
  h.moved = [](WindowRef w, DocWinInfo*) { Note(w, "moved"); };
  h.activate = [](WindowRef w, Boolean) { Note(w, "activate"); };
  h.resized = [](WindowRef w) { Note(w, "resized"); };
  return h;
}

struct DispatchByKind : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    gDispatched.clear();
    DocumentWindowsUI windows{};
    windows.documentWindow = windows.scanWindow = windows.logWindow = RecordingHandlers();
    InstallDocumentWindowsUI(windows);
    RunControllerUI run{};
    run.waitingListWindow = RecordingHandlers();
    InstallRunControllerUI(run);
    CompanionUI companion{};
    companion.scheduleListWindow = RecordingHandlers();
    InstallCompanionUI(companion);
  }
  // Every dispatcher once for `window`, made current first.
  void DispatchAll(WindowRef window) {
    (void)SetCurrentDocument(window);
    const Point where{10, 10};
    CloseWindowByKind();
    ControlClickByKind(window, nullptr, kControlButtonPart, where);
    ContentClickByKind(where, 0);
    BackgroundClickByKind(window, where, 0);
    KeyDownByKind('a', 0);
    UpdateByKind();
    WindowMovedByKind(window);
    ActivateByKind(true);
    WindowResizedByKind();
  }
};

TEST_F(DispatchByKind, EachOwnedKindGetsEveryEventAndOnlyDocumentAndLogWindowsTheBackgroundClick) {
  const struct {
    SInt32 kind;
    bool background;
  } kinds[] = {{kDocumentWindowKind, true},
               {kWaitingListWindowKind, false},
               {kScheduleListWindowKind, false},
               {kScanProgressWindowKind, false},
               {kLogWindowKind, true}};
  for (const auto& k : kinds) {
    gDispatched.clear();
    DispatchAll(MakeWindow(k.kind));
    std::vector<std::string> expected;
    for (const char* e : {"close", "control", "content", "background", "key", "update", "moved", "activate", "resized"}) {
      if (std::string(e) == "background" && !k.background) continue;
      expected.push_back(std::to_string(k.kind) + " " + e);
    }
    EXPECT_EQ(expected, gDispatched) << "kind " << k.kind;
  }
}

TEST_F(DispatchByKind, KindsThatTakeTheirEventsThemselvesReachNoKindHandler) {
  for (SInt32 kind : {SInt32(0), SInt32(kStatusWindowKind), SInt32(6), SInt32(7), SInt32(9),
                      SInt32(kRunCompleteWindowKind), SInt32(kSystemDiskWindowKind), SInt32(12)}) {
    gDispatched.clear();
    DispatchAll(MakeWindow(kind));
    EXPECT_TRUE(gDispatched.empty()) << "kind " << kind;
  }
}

TEST_F(DispatchByKind, AKindWhosePartIsNotPluggedInDoesNothing) {
  ResetAppInterfaces();
  DispatchAll(MakeWindow(kDocumentWindowKind));
  DispatchAll(MakeWindow(kWaitingListWindowKind));
  EXPECT_TRUE(gDispatched.empty());
}

TEST_F(DispatchByKind, ADialogThatMovedReachesNoHandler) {
  DialogRef dialog = GetNewDialog(2001, nullptr, reinterpret_cast<WindowRef>(-1));
  ASSERT_NE(nullptr, dialog);
  WindowMovedByKind(GetDialogWindow(dialog));
  EXPECT_TRUE(gDispatched.empty());
  DisposeDialog(dialog);
}

TEST_F(DispatchByKind, AWindowClosedByItsKindLeavesTheFrontAndACancelledCloseStays) {
  WindowRef status = MakeWindow(kStatusWindowKind);  // no kind handler: hidden
  EXPECT_TRUE(DoCloseWindow(status));
  EXPECT_FALSE(IsWindowVisible(status));
  DocumentWindowsUI windows = DocumentWindows();
  windows.documentWindow.close = [](WindowRef w) {
    Note(w, "close");
    gCloseCancelled = true;  // the user cancelled the save question
  };
  InstallDocumentWindowsUI(windows);
  WindowRef doc = MakeWindow(kDocumentWindowKind, "Kept");
  WindowRef log = MakeWindow(kLogWindowKind);
  SelectWindow(doc);
  EXPECT_FALSE(CloseAllWindows());
  EXPECT_TRUE(IsWindowVisible(doc));
  EXPECT_TRUE(IsWindowVisible(log));  // behind the cancelled one: never reached
  EXPECT_EQ(std::vector<std::string>{"1 close"}, gDispatched);
}

}  // namespace
