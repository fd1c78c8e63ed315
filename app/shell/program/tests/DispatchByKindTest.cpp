// Window events reach the part that owns the window's kind, through the
// handlers each part plugs in; kinds without handlers reach nothing.
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

// A test double of every kind's handlers: records "<kind> <event>".
std::vector<std::string> gDispatched;
// A window that is not null must carry a DocWinInfo record, because its kind is read from there. A
// null window is noted as -1, so an event sent without a window would still show in the list.
SInt32 KindOf(WindowRef w) { return w ? static_cast<DocWinInfo*>(GetWindowRefConPtr(w))->windowKind : -1; }
void Note(WindowRef w, const char* what) { gDispatched.push_back(std::to_string(KindOf(w)) + " " + what); }

// The same set is plugged in for every part. The kind in each note comes from the window that was
// passed, so a handler called with the wrong window gives itself away.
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

// Kinds are spread over three owners: the document windows part has the document, scan and log
// windows, the run controller the waiting list, and the companion the schedule list.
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
    // Some dispatchers are given the window and others work on the current one, which is why it is
    // made current first. Close can come first because the recording handler only makes a note and
    // leaves the window there for the rest.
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
    // The names stand in the order DispatchAll calls the dispatchers, since the whole lists are
    // compared. Document and log windows give nine notes, the others eight.
    for (const char* e : {"close", "control", "content", "background", "key", "update", "moved", "activate", "resized"}) {
      if (std::string(e) == "background" && !k.background) continue;
      expected.push_back(std::to_string(k.kind) + " " + e);
    }
    EXPECT_EQ(expected, gDispatched) << "kind " << k.kind;
  }
}

TEST_F(DispatchByKind, KindsThatTakeTheirEventsThemselvesReachNoKindHandler) {
  // The casts give the list a single element type, which a braced list in a range loop needs.
  for (SInt32 kind : {SInt32(0), SInt32(kStatusWindowKind), SInt32(6), SInt32(7), SInt32(9),
                      SInt32(kRunCompleteWindowKind), SInt32(kSystemDiskWindowKind), SInt32(12)}) {
    gDispatched.clear();
    DispatchAll(MakeWindow(kind));
    EXPECT_TRUE(gDispatched.empty()) << "kind " << kind;
  }
}

TEST_F(DispatchByKind, AKindWhosePartIsNotPluggedInDoesNothing) {
  // Takes out the handlers SetUp installed, so the dispatchers meet kinds they know with nothing
  // plugged in.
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
  // Works on a copy of the installed set and puts it back, so every handler but the document
  // window's close stays as it was.
  DocumentWindowsUI windows = DocumentWindows();
  windows.documentWindow.close = [](WindowRef w) {
    Note(w, "close");
    // The close handler returns nothing, so a cancel travels back through this global, and
    // CloseAllWindows stops at the first window that sets it.
    gCloseCancelled = true;  // the user cancelled the save question
  };
  InstallDocumentWindowsUI(windows);
  WindowRef doc = MakeWindow(kDocumentWindowKind, "Kept");
  WindowRef log = MakeWindow(kLogWindowKind);
  // The log window was made last, so the document has to be brought to the front to be the first
  // one asked.
  SelectWindow(doc);
  EXPECT_FALSE(CloseAllWindows());
  EXPECT_TRUE(IsWindowVisible(doc));
  EXPECT_TRUE(IsWindowVisible(log));  // behind the cancelled one: never reached
  EXPECT_EQ(std::vector<std::string>{"1 close"}, gDispatched);
}

// The point and modifiers each click handler received.
Point gClickWhere{-1, -1};
EventModifiers gClickModifiers = 0;

// Runs the base SetUp first and then replaces just the document window's three click handlers, so
// they also keep the point and modifiers. The start point of -1, -1 is one that no test clicks.
struct ContentClick : DispatchByKind {
  void SetUp() override {
    DispatchByKind::SetUp();
    gClickWhere = Point{-1, -1};
    gClickModifiers = 0;
    DocumentWindowsUI windows = DocumentWindows();
    windows.documentWindow.controlClick = [](WindowRef w, ControlRef, ControlPartCode part, Point where) {
      Note(w, part == kControlButtonPart ? "control button" : "control other");
      gClickWhere = where;
    };
    windows.documentWindow.contentClick = [](WindowRef w, Point where, EventModifiers modifiers) {
      Note(w, "content");
      gClickWhere = where;
      gClickModifiers = modifiers;
    };
    windows.documentWindow.backgroundClick = [](WindowRef w, Point where, EventModifiers modifiers) {
      Note(w, "background");
      gClickWhere = where;
      gClickModifiers = modifiers;
    };
    InstallDocumentWindowsUI(windows);
  }
  void TearDown() override {
    // gFeatures is shared by all tests, so the drag setting must not stay on after this one.
    gFeatures.dragMgr = false;
    DispatchByKind::TearDown();
  }
  // The point is global and takes the vertical value first, as Point does.
  static EventRecord MouseDownAt(SInt16 v, SInt16 h, EventModifiers modifiers) {
    EventRecord event{};
    event.what = mouseDown;
    event.where = Point{v, h};
    event.modifiers = modifiers;
    return event;
  }
};

TEST_F(ContentClick, TheFrontWindowsControlOrContentTakesTheClickInLocalCoordinates) {
  WindowRef w = MakeWindow(kDocumentWindowKind, "Front");  // content at global (100, 100)
  // The order is top, left, bottom, right. With the content at (100, 100), the click at 115, 150
  // becomes 15, 50 and falls inside; the click at 250, 300 becomes 150, 200 and misses the button
  // both ways.
  const Rect bounds{10, 20, 30, 120};
  ControlRef button = nullptr;
  ASSERT_EQ(noErr, CreateControl(w, &bounds, kControlKindPushButton, nullptr, 0, 0, 1, &button));
  (void)SetCurrentDocument(w);

  DoContentClick(w, MouseDownAt(115, 150, 0));  // on the button
  EXPECT_EQ(std::vector<std::string>{"1 control button"}, gDispatched);
  EXPECT_EQ(15, gClickWhere.v);
  EXPECT_EQ(50, gClickWhere.h);

  gDispatched.clear();
  DoContentClick(w, MouseDownAt(250, 300, shiftKey));  // off any control
  EXPECT_EQ(std::vector<std::string>{"1 content"}, gDispatched);
  EXPECT_EQ(150, gClickWhere.v);
  EXPECT_EQ(200, gClickWhere.h);
  EXPECT_EQ(shiftKey, gClickModifiers);
}

TEST_F(ContentClick, ABackgroundDocumentWindowStartsItsBackgroundClickOnlyWithTheDragManager) {
  const struct {
    SInt32 kind;
    bool dragMgr;
    bool background;
  } cases[] = {{kDocumentWindowKind, true, true},
               {kDocumentWindowKind, false, false},
               {kLogWindowKind, true, false},
               {kWaitingListWindowKind, true, false}};
  for (const auto& c : cases) {
    gDispatched.clear();
    gFeatures.dragMgr = c.dragMgr;
    // The window made last is in front, so the order of these two lines puts the tested one
    // behind.
    WindowRef back = MakeWindow(c.kind, "Back");
    WindowRef front = MakeWindow(kScanProgressWindowKind, "Front");
    ASSERT_EQ(front, FrontWindow());
    (void)SetCurrentDocument(back);
    DoContentClick(back, MouseDownAt(150, 160, cmdKey));
    if (c.background) {
      EXPECT_EQ(std::vector<std::string>{"1 background"}, gDispatched);
      EXPECT_EQ(150, gClickWhere.v);  // global: the window stays behind
      EXPECT_EQ(160, gClickWhere.h);
      EXPECT_EQ(cmdKey, gClickModifiers);
      EXPECT_EQ(front, FrontWindow());
    } else {
      EXPECT_TRUE(gDispatched.empty()) << "kind " << c.kind;
      EXPECT_EQ(back, FrontWindow()) << "kind " << c.kind;  // just brought forward
    }
  }
}

}  // namespace
