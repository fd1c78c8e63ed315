// The seam to a display back end, with a recording stand-in for the back end:
// what the model tells it, text measured in its font, and its input turned
// into the model's clicks, keys, menu choices and closes.
#include <gtest/gtest.h>

#include <set>

#include "Appearance.h"
#include "AppleEvents.h"
#include "Dialogs.h"
#include "Drag.h"
#include "Menus.h"
#include "ProcessClock.h"
#include "Scrap.h"
#include "ToolkitDefinitions.h"
#include "ToolkitDisplay.h"
#include "TrackingAreas.h"

namespace {

// Every character is 10 pixels wide, 'i' 3: not the model's fixed metrics.
struct RecordingDisplay final : ToolkitDisplay {
  // Sets, so a window reported several times still counts once. The handles serve as keys and are
  // not followed, which lets a test look one up after its window has been disposed.
  std::set<WindowRef> changed, disposed;
  int menus = 0, scraps = 0;
  void WindowChanged(WindowRef w) override { changed.insert(w); }
  void WindowDisposed(WindowRef w) override { disposed.insert(w); }
  void MenusChanged() override { ++menus; }
  void ScrapChanged() override { ++scraps; }
  // Walks the UTF-8 bytes and skips continuation bytes (10xxxxxx), so a character of several bytes
  // counts once: the three-byte ellipsis is 10 wide, "Wii" is 10 + 3 + 3 = 16. Font, size and
  // style play no part in the width.
  SInt16 MeasureText(SInt16, SInt16, Style, const std::string& text) override {
    SInt16 w = 0;
    for (char c : text)
      if ((UInt8(c) & 0xC0) != 0x80) w = SInt16(w + (c == 'i' ? 3 : 10));
    return w;
  }
  // The ascent follows the size, so size 12 gives 11; descent, widest character and leading are
  // constant. A test can thus tell that its text size got here.
  FontInfo MeasureFont(SInt16, SInt16 size, Style) override { return FontInfo{SInt16(size - 1), 4, 10, 2}; }
};

struct ToolkitDisplayTest : ::testing::Test {
  RecordingDisplay display;
  WindowRef window = nullptr;
  // The toolkit keeps its state globally, so leftovers are cleared before anything is built. The
  // display is attached before the window is created, otherwise the notices about creating and
  // showing it would be missed.
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ClearMenuBarForTesting();
    SetToolkitDisplay(&display);
    std::string message;
    // Bounds are top, left, bottom, right. The window's content starts at 100 down and 50 across
    // on the screen, and the controls' bounds count from that corner: the check box covers 10 to
    // 30 down and 10 to 200 across.
    ASSERT_EQ(noErr, AddToolkitDefinitions("Seam", "window <Main> class document bounds 100 50 300 450 title <Main>\n"
                                                   "control checkbox id 'seam' 1 bounds 10 10 30 200 title <Check>\n"
                                                   "control edittext id 'seam' 2 bounds 40 10 60 200\n"
                                                   "control button id 'seam' 3 bounds 150 300 170 380 title <Go>\n"
                                                   "end\n",
                                           &message))
        << message;
    WindowDefinition def;
    bool nib = false;
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the window
    // without checking it.
    ASSERT_TRUE(FindNibWindowDefinition("Seam", "Main", &def, &nib));
    ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &window));
    ShowWindow(window);
  }
  // The display is a member of the fixture and is destroyed after this runs, so the toolkit's
  // pointer to it has to be cleared here. The windows go first, while the display can still be
  // told.
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetToolkitDisplay(nullptr);
    ClearMenuBarForTesting();
    ResetEventLoopForTesting();
    UseRealClock();
  }
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one. The lookup is made afresh at each call, in the fixture's window.
  ControlRef Control(SInt32 n) {
    ControlID id{FourCC("seam"), n};
    ControlRef c = nullptr;
    EXPECT_EQ(noErr, GetControlByID(window, &id, &c));
    return c;
  }
  // The Post functions put input in a queue, so nothing shows in the model until this runs. A zero
  // timeout does not wait for more, and the result is dropped because running out of time is the
  // normal end. Several passes leave room for events posted while others are handled.
  static void RunQueued() {
    for (int i = 0; i < 4; ++i) (void)RunCurrentEventLoop(0);
  }
};

TEST_F(ToolkitDisplayTest, ModelTellsTheDisplayWhatChanged) {
  EXPECT_TRUE(display.changed.count(window));
  // Forgets the notices from SetUp, so that the next check can be met only by the move.
  display.changed.clear();
  MoveWindow(window, 60, 120, false);
  EXPECT_TRUE(display.changed.count(window));
  WindowRef other;
  Rect r{200, 200, 300, 300};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &other));
  DisposeWindow(other);
  EXPECT_TRUE(display.disposed.count(other));
  int menus = display.menus;
  // The literal is split because F is a hexadecimal digit: written in one piece, the escape would
  // swallow it. The first byte is the length of the Pascal string.
  Str255 title = "\x04" "File";
  MenuRef m = NewMenu(128, title);
  InsertMenu(m, 0);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(m, "Open", FourCC("open")));
  DisableMenuItem(m, 1);
  // Four menu calls follow the reading of the counter, but three notices are expected, so not
  // every call is announced.
  EXPECT_EQ(menus + 3, display.menus);
  ScrapRef scrap;
  ASSERT_EQ(noErr, ClearCurrentScrap());
  ASSERT_EQ(noErr, GetCurrentScrap(&scrap));
  ASSERT_EQ(noErr, PutScrapFlavor(scrap, FourCC("TEXT"), 0, 2, "hi"));
  // Clearing and putting a flavor give one notice each; fetching the current scrap gives none. The
  // counter began at 0 with the fixture.
  EXPECT_EQ(2, display.scraps);
}

TEST_F(ToolkitDisplayTest, TextIsMeasuredAndTruncatedInTheDisplaysFont) {
  SetPort(window);
  TextSize(12);
  Str255 two = "\x02" "ii";
  // Three characters from offset 0, 3 pixels each; the space and what follows are outside the
  // range.
  EXPECT_EQ(9, TextWidth("iii ii", 0, 3));  // the display's widths
  EXPECT_EQ(6, StringWidth(two));
  FontInfo info;
  GetFontInfo(&info);
  EXPECT_EQ(11, info.ascent);
  MoveTo(10, 20);
  DrawUTF8Text("Wii");
  // The pen started at 10 across, so the recorded text must end at 26.
  EXPECT_EQ(16, GetWindowDisplayList(window).back().rect.right - 10);
  // "iiiiiiiiii" is 30 pixels: it fits 30, where the fixed metrics (6 a character) would cut it.
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  CFStringAppendCString(text, "iiiiiiiiii", kCFStringEncodingUTF8);
  // Starts as the opposite of what is expected, so the call has to write it.
  Boolean truncated = true;
  ASSERT_EQ(noErr, TruncateThemeText(text, kThemeSmallSystemFont, kThemeStateActive, 30, truncEnd, &truncated));
  EXPECT_FALSE(truncated);
  // Now 30 + 20 = 50 pixels, too wide for 30.
  CFStringAppendCString(text, "WW", kCFStringEncodingUTF8);
  ASSERT_EQ(noErr, TruncateThemeText(text, kThemeSmallSystemFont, kThemeStateActive, 30, truncEnd, &truncated));
  EXPECT_TRUE(truncated);
  char out[64] = {};
  ASSERT_TRUE(CFStringGetCString(text, out, sizeof out, kCFStringEncodingUTF8));
  // The result is 28 pixels wide; a seventh i would make it 31.
  EXPECT_EQ(std::string("iiiiii\u2026"), out);  // 18 + the ellipsis's 10
  CFRelease(text);
}

TEST_F(ToolkitDisplayTest, ClicksAndKeysFromTheScreenActOnTheModel) {
  // Points are vertical first and local to the window's content: 20 down and 15 across is inside
  // the check box, 50 down is inside the edit field.
  PostDisplayMouseDown(window, Point{20, 15}, 0);  // the check box
  PostDisplayMouseDown(window, Point{50, 15}, 0);  // the field takes the keys
  for (char c : std::string("ab")) PostDisplayKey(window, c, 0);
  // Character 8 is the backspace: it removes the b, so "ab" becomes "a" and then "ac".
  PostDisplayKey(window, 8, 0);
  PostDisplayKey(window, 'c', 0);
  RunQueued();
  EXPECT_EQ(1, GetControl32BitValue(Control(1)));
  EXPECT_EQ(Control(2), GetDisplayKeyFocus(window));
  EXPECT_EQ("ac", GetControlTextUTF8(Control(2)));
}

// Counts the press and declines it, so that it goes on to the control. Returning noErr would end
// it here and the check box would not change.
OSStatus CountPress(EventHandlerCallRef, EventRef, void* data) {
  ++*static_cast<int*>(data);
  return eventNotHandledErr;
}

TEST_F(ToolkitDisplayTest, APressOnADisabledControlReachesOnlyItsWindow) {
  int presses = 0;
  const EventTypeSpec press{kEventClassMouse, kEventMouseDown};
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(window), CountPress, 1, &press, &presses, nullptr));
  DisableControl(Control(1));
  PostDisplayMouseDown(window, Point{20, 15}, cmdKey);  // the check box
  RunQueued();
  EXPECT_EQ(1, presses);
  EXPECT_EQ(0, GetControl32BitValue(Control(1)));
  EnableControl(Control(1));
  PostDisplayMouseDown(window, Point{20, 15}, 0);
  RunQueued();
  EXPECT_EQ(2, presses);
  EXPECT_EQ(1, GetControl32BitValue(Control(1)));
}

TEST_F(ToolkitDisplayTest, PopUpChoiceFromTheScreenSetsTheItem) {
  Rect r{80, 10, 100, 200};
  ControlRef popup;
  ASSERT_EQ(noErr, CreateControl(window, &r, kControlKindPopupButton, nullptr, 0, 0, 0, &popup));
  SetControlItemsUTF8(popup, {"Mirror", "Two-way", "Backup"});
  // Items count from 1, so 3 is "Backup".
  PostDisplayPopUpChoice(popup, 3);
  PostDisplayPopUpChoice(popup, 9);  // no such item: nothing
  RunQueued();
  EXPECT_EQ(3, GetControl32BitValue(popup));
}

TEST_F(ToolkitDisplayTest, PointerMovesFromTheScreenMoveTheModelsMouse) {
  // The button carries a tool tip: its help tag shows while the pointer is
  // over it and goes when the pointer leaves it.
  CFStringRef tip = CFStringCreateWithCString(nullptr, "Runs the document", kCFStringEncodingUTF8);
  HMHelpContentRec help{};
  help.content[kHMMinimumContentIndex] = HMHelpContent{kHMCFStringContent, tip};
  ASSERT_EQ(noErr, HMSetControlHelpContent(Control(3), &help));
  // The tag is still expected to show the text after this release, so the help content must not
  // depend on the test's own reference.
  CFRelease(tip);
  std::string text;
  Rect hot{};
  PostDisplayMouseMoved(window, Point{160, 320});
  RunQueued();
  ASSERT_TRUE(GetCurrentHelpTag(&text, &hot));
  EXPECT_EQ("Runs the document", text);
  // Global: the window's content is at 100, 50.
  EXPECT_EQ(250, hot.top);
  EXPECT_EQ(350, hot.left);
  EXPECT_EQ(270, hot.bottom);
  EXPECT_EQ(430, hot.right);
  // A point inside the window that no control covers.
  PostDisplayMouseMoved(window, Point{100, 100});
  RunQueued();
  EXPECT_FALSE(GetCurrentHelpTag(&text, &hot));
  // The model's mouse is where the pointer is, and where a press was.
  SetPort(window);
  Point where{};
  // GetMouse answers in the coordinates of the current port, so the numbers are the local ones
  // posted above, not 200 and 150.
  GetMouse(&where);
  EXPECT_EQ(100, where.v);
  EXPECT_EQ(100, where.h);
  PostDisplayMouseDown(window, Point{5, 7}, 0);
  RunQueued();
  GetMouse(&where);
  EXPECT_EQ(5, where.v);
  EXPECT_EQ(7, where.h);
  EXPECT_FALSE(Button());
}

TEST_F(ToolkitDisplayTest, ModalDialogKeepsClicksFromOtherWindowsAndTakesReturn) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 400 class movableModal bounds 100 100 200 400 title <Ask>\n"
                                             "control button bounds 60 200 80 280 title <OK> default\n"
                                             "end\n",
                                         &message));
  DialogRef d = GetNewDialog(400, nullptr, nullptr);
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(noErr, SetDialogDefaultItem(d, 1));
  ShowWindow(GetDialogWindow(d));
  SelectWindow(GetDialogWindow(d));
  // Both inputs are queued before ModalDialog starts, and its own loop takes them in order: the
  // click is refused first, then Return chooses the default item and ends the loop.
  PostDisplayMouseDown(window, Point{20, 15}, 0);  // behind the dialog: refused
  PostDisplayKey(GetDialogWindow(d), '\r', 0);
  DialogItemIndex hit = 0;
  // Read before the loop runs, since the refused click beeps inside it.
  int beeps = GetBeepCount();
  ModalDialog(nullptr, &hit);
  EXPECT_EQ(1, hit);
  EXPECT_EQ(0, GetControl32BitValue(Control(1)));
  EXPECT_EQ(beeps + 1, GetBeepCount());
  DisposeDialog(d);
}

// Stores the command for the test and returns noErr to end the event. An event without a command
// record is passed on and leaves the stored value alone.
OSStatus NoteCommand(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  if (GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd) != noErr)
    return eventNotHandledErr;
  *static_cast<UInt32*>(data) = cmd.commandID;
  return noErr;
}

TEST_F(ToolkitDisplayTest, MenuChoicesAndClosesFromTheScreenGoThroughTheModel) {
  Str255 title = "\x04" "File";
  MenuRef m = NewMenu(128, title);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(m, "Open", FourCC("open")));
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(m, "Close", FourCC("clos")));
  InsertMenu(m, 0);
  DisableMenuItem(m, 1);
  UInt32 command = 0;
  const EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  ASSERT_EQ(noErr, InstallApplicationEventHandler(NoteCommand, 1, &spec, &command, nullptr));
  PostDisplayMenuChoice(128, 1);  // disabled: nothing
  RunQueued();
  EXPECT_EQ(0u, command);
  SetItemCmd(m, 2, 'W');
  // The key arrives in lower case although the equivalent was set as a capital W.
  PostDisplayKey(window, 'w', cmdKey);  // its key equivalent
  RunQueued();
  EXPECT_EQ(FourCC("clos"), command);
  // A window without a close box stays; the one with it goes through the standard handler.
  PostDisplayClose(window);
  RunQueued();
  EXPECT_TRUE(IsValidWindowPtr(window));
  WindowRef closable;
  Rect r{300, 300, 400, 400};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &r, &closable));
  ShowWindow(closable);
  PostDisplayClose(closable);
  RunQueued();
  EXPECT_FALSE(IsValidWindowPtr(closable));
}

// The handler is installed without a context pointer, so it leaves its results in these globals
// and the test empties the list first.
std::vector<std::string> gDropped;  // paths the receive handler took
Point gDropPlace{0, 0};

OSErr TakeFiles(WindowRef, void*, DragRef drag) {
  UInt16 count = 0;
  (void)CountDragItems(drag, &count);
  for (UInt16 i = 1; i <= count; ++i) {
    DragItemRef item;
    char path[256] = {};
    // Goes in as the room in the buffer and comes back as the length of the data, which is what
    // sets the string's length below.
    Size size = sizeof path;
    if (GetDragItemReferenceNumber(drag, i, &item) == noErr &&
        GetFlavorData(drag, item, typeFileURL, path, &size, 0) == noErr)
      gDropped.emplace_back(path, size_t(size));
  }
  (void)GetDragMouse(drag, &gDropPlace, nullptr);
  return noErr;
}

TEST_F(ToolkitDisplayTest, FilesDroppedFromTheDesktopReachTheWindowsReceiveHandler) {
  gDropped.clear();
  ASSERT_EQ(noErr, InstallReceiveHandler(TakeFiles, window, nullptr));
  // One drop with two items, which the handler must see in this order. The point is local: 40 +
  // 100 = 140 down, 30 + 50 = 80 across.
  PostDisplayDrop(window, Point{40, 30}, {"/home/me/Photos", "/home/me/Notes.txt"});
  RunQueued();
  EXPECT_EQ((std::vector<std::string>{"/home/me/Photos", "/home/me/Notes.txt"}), gDropped);
  EXPECT_EQ(140, gDropPlace.v);  // global: the content starts at 100, 50
  EXPECT_EQ(80, gDropPlace.h);
  (void)RemoveReceiveHandler(TakeFiles, window);
}

}  // namespace
