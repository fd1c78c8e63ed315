// The GTK back end on a real X server (Xvfb): windows drawn from the model
// and answered by clicks and keys sent through the X server (xdotool), the
// menu bar, the file chooser, snapshots equal to the screen, and text that
// is measured and truncated in the font drawn.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Appearance.h"
#include "DataBrowser.h"
#include "DateTimeUtils.h"
#include "DisplayRender.h"
#include "GtkDisplay.h"
#include "Icons.h"
#include "ImageView.h"
#include "Lists.h"
#include "MacMemory.h"
#include "MacTextEditor.h"
#include "Navigation.h"
#include "ProcessClock.h"
#include "SandboxRoot.h"
#include "ScreenTesting.h"
#include "Scrap.h"
#include "ToolkitDefinitions.h"
#include "TrackingAreas.h"
#include "UIDriver.h"

extern char** environ;

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by its C name and ignores leaks whose stack matches one of these
  // patterns, so a leak in the code under test is still reported when no listed library is in its
  // stack.
  return "leak:libgtk-4\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxkbcommon\nleak:libharfbuzz\nleak:libEGL\n"
         "leak:libGLX\nleak:libepoxy\nleak:libgdk_pixbuf\nleak:libpixman\nleak:libfreetype\n";
}

namespace {

double Now() { return double(ProcessMonotonicNanos()) / 1e9; }

// Runs a helper program to its end while serving GLib's main context, because the helper may be
// waiting for this very process: `xdotool search --sync` blocks until a window appears, and GTK
// has to run here for that. The result is the exit status, or -1 when the program could not be
// started, ended by a signal or ran longer than 20 seconds. It does not run the model's event loop
// itself, so callers follow it with RunUntil or are already inside a modal loop.
int RunServing(const std::vector<std::string>& args) {
  pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  int status = 0;
  const double deadline = Now() + 20;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      // The kill is followed by a blocking waitpid so that the child is reaped and does not stay
      // behind as a zombie.
      kill(pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      return -1;
    }
    while (g_main_context_pending(nullptr)) (void)g_main_context_iteration(nullptr, false);
    usleep(5000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the model's loop (and GTK with it) until `done` or `seconds` pass.
template <typename Done>
bool RunUntil(Done done, double seconds = 10) {
  // The condition is tested before the deadline, so one that already holds returns true without
  // running the loop. Otherwise the loop runs in slices of 0.02 seconds, and the condition is
  // asked again after each slice.
  const double deadline = Now() + seconds;
  while (!done()) {
    if (Now() > deadline) return false;
    (void)RunCurrentEventLoop(0.02);
  }
  return true;
}

// This program's screen, on display numbers apart from the program tests'.
XvfbScreen& DisplayScreen() { return TheScreen(90, "talvane-display"); }

// Gives each test an empty model on the shared screen. The windows, menus and definitions are
// process-wide, so leftovers of a test that stopped at an ASSERT would otherwise reach the next
// one. A machine without Xvfb skips the tests, while an installed Xvfb on which GTK does not come
// up is a failure. TearDown runs in both cases, so it must cope with a model that SetUp did not
// clear.
struct GtkDisplayTest : ::testing::Test {
  void SetUp() override {
    UseRealClock();
    if (!DisplayScreen().installed) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(DisplayScreen().up) << "no X server or GTK on it";
    ClearToolkitDefinitions();
    ClearMenuBarForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ClearMenuBarForTesting();
  }
};

// Clicks through the X server at a point of the window's content.
void ClickAt(WindowRef w, int h, int v) {
  // The origin is asked for only once the window is placed, as it would mean nothing earlier. With
  // an origin of (300, 340), content point (30, 12) is clicked at (330, 352). An ASSERT that fails
  // here leaves this helper only; the calling test records the failure and goes on.
  ASSERT_TRUE(WaitUntilDisplayed(w, 10));
  int x, y;
  ASSERT_TRUE(GetDisplayContentOrigin(w, &x, &y));
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x + h), std::to_string(y + v), "click", "1"}));
}

// Clicks the middle of the control's bounds: a button with top 90, left 300, bottom 110 and right
// 380 is clicked at h 340, v 100.
void ClickControlOnScreen(WindowRef w, ControlRef c) {
  Rect b;
  (void)GetControlBounds(c, &b);
  ClickAt(w, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
}

TEST_F(GtkDisplayTest, ArgumentsDecideTheDisplayAndTheSnapshotFolder) {
  // `words` starts with the program's own name, as argv does. A trailing `--snapshot` with no word
  // after it leaves the display on and the folder empty.
  struct Case {
    std::vector<std::string> words;
    bool wanted;
    std::string folder;
  };
  const Case cases[] = {
      {{"Talvane"}, true, ""},
      {{"Talvane", "--headless"}, false, ""},
      {{"Talvane", "--snapshot", "/tmp/shots"}, true, "/tmp/shots"},
      {{"Talvane", "--snapshot"}, true, ""},
      {{"--headless"}, true, ""},  // the program's own name is no switch
  };
  for (const Case& c : cases) {
    std::string folder;
    EXPECT_EQ(c.wanted, DisplayWantedByArguments(c.words, &folder)) << c.words.back();
    EXPECT_EQ(c.folder, folder) << c.words.back();
  }
}

TEST_F(GtkDisplayTest, AlertOnTheScreenIsItsSnapshotAndAnswersAClick) {
  DialogRef alert;
  CFStringRef message = CFStringCreateWithCString(nullptr, "The disk is full.", kCFStringEncodingUTF8);
  AlertStdCFStringAlertParamRec params;
  ASSERT_EQ(noErr, GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne));
  params.cancelText = kAlertDefaultButtonText();  // "Cancel"
  ASSERT_EQ(noErr, CreateStandardAlert(kAlertStopAlert, message, nullptr, &params, &alert));
  CFRelease(message);
  WindowRef w = GetDialogWindow(alert);
  // Starting at 1, the worst value, makes the last check fail if the driver's action never ran.
  double difference = 1;
  UIDriver driver;
  // RunStandardAlert does not return until an item is hit, so the comparison and the click have to
  // be made from inside its loop. The driver runs this action when the alert is up, and the click
  // then ends the loop.
  driver.When("StandardAlert", [&](UIDriver&) {
    difference = ScreenDifference(w);
    ControlRef cancel;
    ASSERT_EQ(noErr, GetDialogItemAsControl(alert, 2, &cancel));
    ClickControlOnScreen(w, cancel);
  });
  DialogItemIndex hit = 0;
  ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
  EXPECT_EQ(2, hit);  // Cancel, where the click was
  EXPECT_LT(difference, 0.005);
}

TEST_F(GtkDisplayTest, CheckAlertTakesAClickOnItsBoxThenOnOK) {
  std::string message;
  // Bounds are top, left, bottom, right, so this dialog is 130 high and 400 wide. Items are
  // numbered in the order they are written: the button is 1, the checkbox 2 and the text 3. The
  // title is also the name the driver waits for.
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3000 class movableModal bounds 200 300 330 700 title <Check>\n"
                                             "control button bounds 90 300 110 380 title <OK> default\n"
                                             "control checkbox bounds 50 20 70 300 title <Don't ask again>\n"
                                             "control statictext bounds 12 20 40 380 text <Replace the file?>\n"
                                             "end\n",
                                         &message))
      << message;
  DialogRef d = GetNewDialog(3000, nullptr, nullptr);
  ASSERT_NE(nullptr, d);
  ShowWindow(GetDialogWindow(d));
  UIDriver driver;
  ControlRef box, ok;
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 2, &box));
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 1, &ok));
  driver.When("Check", [&](UIDriver&) { ClickControlOnScreen(GetDialogWindow(d), box); });
  std::vector<DialogItemIndex> hits;
  // Each ModalDialog call returns with one item hit, and the loop ends on item 1. The click on OK
  // is registered only after the hit on the checkbox has come back, so the two clicks cannot
  // arrive in the wrong order.
  for (DialogItemIndex hit = 0; hit != 1;) {
    ModalDialog(nullptr, &hit);
    // A return without a hit would leave `hit` at 0 and the loop would go round again, so the test
    // stops here instead.
    ASSERT_NE(0, hit) << "the loop ended with no click";
    hits.push_back(hit);
    if (hit == 2) {
      // The dialog only reports the hit; flipping the box is the caller's work, as 1 - 0 = 1. If
      // the model flipped it too, the value would end at 0 and the check after the loop would
      // fail.
      SetControl32BitValue(box, 1 - GetControl32BitValue(box));
      driver.When("Check", [&](UIDriver&) { ClickControlOnScreen(GetDialogWindow(d), ok); });
    }
  }
  EXPECT_EQ((std::vector<DialogItemIndex>{2, 1}), hits);
  EXPECT_EQ(1, GetControl32BitValue(box));
  DisposeDialog(d);
}

constexpr DataBrowserPropertyID kName = FourCC("name");
// The empty entry at index 0 lets the item IDs 1 to 3 index the table directly.
const char* const kRows[] = {"", "Documents", "Pictures", "Music"};

// Supplies the browser's text on request. Requests to store a value, other properties and IDs
// outside 1 to 3 are refused, and the range check also keeps the lookup in `kRows` within the
// table. The string is created here, so it is released here once the text has been handed over.
OSStatus RowData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                 Boolean setValue) {
  if (setValue || property != kName || item < 1 || item > 3) return errDataBrowserPropertyNotFound;
  CFStringRef s = CFStringCreateWithCString(nullptr, kRows[item], kCFStringEncodingUTF8);
  OSStatus err = SetDataBrowserItemDataText(data, s);
  CFRelease(s);
  return err;
}

TEST_F(GtkDisplayTest, DialogWithAListAndADataBrowserTakesClicksOnRowsAndCells) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 3001 class movableModal bounds 150 300 420 760 title <Pick>\n"
                                             "control button bounds 230 360 250 440 title <OK> default\n"
                                             "control databrowser bounds 10 10 120 220\n"
                                             "control list bounds 10 240 120 440\n"
                                             "end\n",
                                         &message))
      << message;
  DialogRef d = GetNewDialog(3001, nullptr, nullptr);
  ASSERT_NE(nullptr, d);
  WindowRef w = GetDialogWindow(d);
  ShowWindow(w);
  ControlRef ok, browser, listControl;
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 1, &ok));
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 2, &browser));
  ASSERT_EQ(noErr, GetDialogItemAsControl(d, 3, &listControl));
  DataBrowserCallbacks callbacks;
  ASSERT_EQ(noErr, InitDataBrowserCallbacks(&callbacks));
  // The callback is in place before the column and the rows are added, so that a row's text can be
  // asked for as soon as the row exists.
  callbacks.itemDataCallback = RowData;
  ASSERT_EQ(noErr, SetDataBrowserCallbacks(browser, &callbacks));
  ASSERT_EQ(noErr, AddDataBrowserListViewColumn(browser, kName, 190, false));
  const DataBrowserItemID ids[] = {1, 2, 3};
  ASSERT_EQ(noErr, AddDataBrowserItems(browser, kDataBrowserNoItem, 3, ids, 0));
  // The list's view has the same bounds as the list control of the dialog, so that clicks on the
  // control fall on the cells. ListBounds makes four rows of one column, and the cell size is 16
  // high with the width left to the List Manager by the 0.
  Rect view{10, 240, 120, 440};
  ListBounds cells{0, 0, 4, 1};
  ListHandle list = LNew(&view, &cells, Point{16, 0}, 0, w, true, false, false, false);
  ASSERT_NE(nullptr, list);
  for (SInt16 row = 0; row < 4; ++row) {
    std::string text = "Volume " + std::to_string(row + 1);
    LSetCell(text.data(), SInt16(text.size()), Cell{row, 0}, list);
  }
  // The control is given the handle itself, by its address and size. Test and control then share
  // one list, which is why LGetSelect can see what the click selected.
  ASSERT_EQ(noErr, SetControlData(listControl, 0, kControlListBoxListHandleTag, sizeof list, &list));

  Rect row2;
  ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(browser, 2, kDataBrowserItemNoProperty,
                                                kDataBrowserPropertyContentPart, &row2));
  UIDriver driver;
  double difference = 1;
  // All three clicks are made in one action, and OK comes last because its hit is what makes
  // ModalDialog return. The screen is compared first, before a selection changes the drawing.
  driver.When("Pick", [&](UIDriver&) {
    difference = ScreenDifference(w);
    ClickAt(w, row2.left + 30, (row2.top + row2.bottom) / 2);  // the second row of the browser
    // The list starts at v 10 with rows 16 high, so the row with index 2 covers 42 up to 58 and 50
    // is its middle. The h of 280 lies between the list's edges 240 and 440.
    ClickAt(w, 280, 10 + 2 * 16 + 8);                          // the third cell of the list
    ClickControlOnScreen(w, ok);
  });
  DialogItemIndex hit = 0;
  ModalDialog(nullptr, &hit);
  EXPECT_EQ(1, hit);
  EXPECT_TRUE(IsDataBrowserItemSelected(browser, 2));
  EXPECT_FALSE(IsDataBrowserItemSelected(browser, 1));
  Cell selected{0, 0};
  // With true as its first argument, LGetSelect searches on from the given cell and stores the
  // first selected one there. Starting at row 0, it would stop early if one of the first two rows
  // were selected.
  ASSERT_TRUE(LGetSelect(true, &selected, list));
  EXPECT_EQ(2, selected.v);
  EXPECT_LT(difference, 0.005);
  LDispose(list);
  DisposeDialog(d);
}

// Stores the command's ID through the user data, a UInt32 of the installing test. Returning
// eventNotHandledErr for an event without a command lets other handlers see it, while noErr ends
// its handling.
OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  if (GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd) != noErr)
    return eventNotHandledErr;
  *static_cast<UInt32*>(data) = cmd.commandID;
  return noErr;
}

TEST_F(GtkDisplayTest, MenuBarItemChosenOnTheScreenSendsItsCommand) {
  // A Pascal string starts with its length, here 4. The literal is split because F and E are
  // hexadecimal digits: written in one piece, the escape would take them in and no longer mean 4.
  Str255 fileTitle = "\x04" "File";
  Str255 editTitle = "\x04" "Edit";
  MenuRef file = NewMenu(129, fileTitle);
  MenuRef edit = NewMenu(130, editTitle);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "New", FourCC("new ")));
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "Open\u2026", FourCC("open")));
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(edit, "Copy", FourCC("copy")));
  DisableMenuItem(file, 1);  // the first item cannot be chosen
  SetItemCmd(file, 2, 'O');  // shown beside the item
  // Inserting before menu ID 0 puts a menu at the end, so File gets index 0 and Edit index 1. The
  // place queries below count menus from 0 but items from 1, so (0, 2) is Open.
  InsertMenu(file, 0);
  InsertMenu(edit, 0);
  DrawMenuBar();
  UInt32 command = 0;
  const EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  EventHandlerRef handler;
  ASSERT_EQ(noErr, InstallApplicationEventHandler(RecordCommand, 1, &spec, &command, &handler));
  int x = 0, y = 0;
  // The call gives false until the menu bar is on the screen, so it serves as the condition to
  // wait for and fills in x and y when it succeeds.
  ASSERT_TRUE(RunUntil([&] { return GetDisplayMenuTitlePlace(0, &x, &y); }));
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  ASSERT_TRUE(RunUntil([&] { return GetDisplayMenuItemPlace(0, 2, &x, &y); }));  // the menu opens
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  // An EXPECT, not an ASSERT, so that on failure the picture of the screen is still written and
  // the handler is still removed. The handler holds the address of the local `command` and must
  // not outlive it.
  EXPECT_TRUE(RunUntil([&] { return command != 0; }));
  if (command == 0) {
    cairo_surface_t* all = CaptureScreenArea(0, 0, 1440, 900);
    cairo_surface_write_to_png(all, "/tmp/gtk-debug-menu.png");
    cairo_surface_destroy(all);
  }
  EXPECT_EQ(FourCC("open"), command);
  (void)RemoveEventHandler(handler);
}

TEST_F(GtkDisplayTest, FileChooserOfTheDesktopAnswersTheNavigationChooser) {
  SandboxRoot sandbox;
  std::string chosen = sandbox.Home() + "/Notes.txt";
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before the chooser looks for it.
  std::ofstream(chosen) << "notes\n";
  NavDialogCreationOptions options;
  ASSERT_EQ(noErr, NavGetDefaultDialogCreationOptions(&options));
  // This title is what xdotool searches for below, so the two strings must stay the same.
  options.windowTitle = CFStringCreateWithCString(nullptr, "Choose the Notes", kCFStringEncodingUTF8);
  NavDialogRef nav;
  ASSERT_EQ(noErr, NavCreateChooseFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &nav));
  CFRelease(options.windowTitle);
  UIDriver driver;
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_TRUE(WaitUntilDisplayed(UIDriver::FindWindowNamed("NavChooser"), 10));
    // The `--sync` option waits until a visible window with this title exists. It is then given
    // the focus explicitly, since the test screen starts a bare X server with no window manager,
    // and keys sent without a window go to whichever has the focus.
    int found = RunServing({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Choose the Notes",
                            "windowfocus"});
    // With no desktop window to type into, nothing would answer NavDialogRun. Clicking a control
    // of the model's own chooser lets the run come to an end, and it has to happen before the
    // ASSERT below leaves this callback.
    if (found != 0) {
      cairo_surface_t* all = CaptureScreenArea(0, 0, 1440, 900);
      cairo_surface_write_to_png(all, "/tmp/gtk-debug-chooser.png");
      cairo_surface_destroy(all);
      (void)d.Click("NavChooser", ControlID{FourCC("navs"), 3});
    }
    ASSERT_EQ(0, found);
    // Control-L opens the chooser's location field, the full path is typed with 20 ms between
    // keys, and Return accepts it. The pause before Return is a `sleep` run through RunServing
    // rather than a blocking wait, so GTK can take in the typed path meanwhile.
    ASSERT_EQ(0, RunServing({"xdotool", "key", "ctrl+l"}));
    ASSERT_EQ(0, RunServing({"xdotool", "type", "--delay", "20", chosen}));
    (void)RunServing({"sleep", "0.3"});
    ASSERT_EQ(0, RunServing({"xdotool", "key", "Return"}));
  });
  ASSERT_EQ(noErr, NavDialogRun(nav));
  EXPECT_EQ(kNavUserActionChoose, NavDialogGetUserAction(nav));
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavDialogGetReply(nav, &reply));
  EXPECT_TRUE(reply.validRecord);
  char path[1024] = {};
  Size size = 0;
  AEKeyword key;
  DescType type;
  ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFileURL, &key, &type, path, sizeof path - 1, &size));
  EXPECT_EQ(chosen, std::string(path, size_t(size)));
  (void)NavDisposeReply(&reply);
  NavDialogDispose(nav);
}

TEST_F(GtkDisplayTest, LongNameIsTruncatedToFitItsBoxInTheDrawnFont) {
  const std::string name = "A rather long folder name that cannot fit - Backup of Wednesday";
  const SInt16 limit = 150;
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  CFStringAppendCString(text, name.c_str(), kCFStringEncodingUTF8);
  Boolean truncated = false;
  Rect content{200, 200, 260, 500};
  WindowRef w;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &content, &w));
  ShowWindow(w);
  SetPort(w);
  // Sets the port to the font and size that MeasureDisplayText is asked for below, so the width
  // measured belongs to the text that is drawn.
  TextFont(0);
  TextSize(12);
  ASSERT_EQ(noErr, TruncateThemeText(text, kThemeSmallSystemFont, kThemeStateActive, limit, truncMiddle, &truncated));
  EXPECT_TRUE(truncated);
  char shortened[256] = {};
  ASSERT_TRUE(CFStringGetCString(text, shortened, sizeof shortened, kCFStringEncodingUTF8));
  // The result has to be 131 to 150 wide: above the limit the text would overflow, and far below
  // it more of the name was cut than needed. Truncating in the middle keeps both ends, so the last
  // word must still be there.
  SInt16 drawnWidth = MeasureDisplayText(0, 12, normal, shortened);
  EXPECT_LE(drawnWidth, limit);
  EXPECT_GT(drawnWidth, limit - 20) << "as much of the name as fits stays";
  EXPECT_NE(std::string(shortened).find("Wednesday"), std::string::npos) << shortened;

  // Drawn in a box of that width: no ink right of the box.
  std::vector<UniChar> units(size_t(CFStringGetLength(text)));
  // The text was shortened in place, so the buffer was sized from its length after truncation,
  // counted in UTF-16 units.
  CFStringGetCharacters(text, CFRange{0, CFIndex(units.size())}, units.data());
  // Top 20, left 10, bottom 40 and right 160, so the box is exactly `limit` wide.
  Rect box{20, 10, 40, SInt16(10 + limit)};
  ASSERT_EQ(noErr, TXNDrawUnicodeTextBox(units.data(), units.size(), &box, nullptr, nullptr));
  cairo_surface_t* image = RenderWindowImage(w);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  int inkOutside = 0, inkInside = 0;
  for (int row = box.top; row < box.bottom; ++row) {
    for (int col = 0; col < cairo_image_surface_get_width(image); ++col) {
      // Looks at one colour byte of each pixel in the rows of the box, across the whole image. Ink
      // counts as outside from column 161 on, which leaves column 160 as allowance for a soft
      // edge. The count inside guards against passing because nothing was drawn.
      bool ink = data[row * stride + col * 4] < 160;
      if (ink && col >= box.right + 1) ++inkOutside;
      if (ink && col < box.right) ++inkInside;
    }
  }
  EXPECT_EQ(0, inkOutside);
  EXPECT_GT(inkInside, 100);
  cairo_surface_destroy(image);
  CFRelease(text);
}

TEST_F(GtkDisplayTest, SnapshotFolderGetsEachWindowAsOnTheScreen) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Shots", "window <Status> class document bounds 120 100 300 500 title <Status>\n"
                                                  "control statictext id 'stat' 1 bounds 20 20 40 380 text <Copying 3 of 12>\n"
                                                  "control progress id 'stat' 2 bounds 50 20 66 380 value 3 max 12\n"
                                                  "control button id 'stat' 3 bounds 140 300 160 380 title <Stop>\n"
                                                  "end\n",
                                         &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("Shots", "Status", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  EXPECT_LT(ScreenDifference(w), 0.005);
  // The window has the nib name Status, and that gives the file its name.
  const std::string png = DisplayScreen().snapshots + "/Status.png";
  ASSERT_TRUE(RunUntil([&] { return Exists(png); }));
  cairo_surface_t* written = cairo_image_surface_create_from_png(png.c_str());
  cairo_surface_t* drawn = RenderWindowImage(w);
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(written));
  ASSERT_EQ(cairo_image_surface_get_width(drawn), cairo_image_surface_get_width(written));
  ASSERT_EQ(cairo_image_surface_get_height(drawn), cairo_image_surface_get_height(written));
  int height = cairo_image_surface_get_height(drawn), width = cairo_image_surface_get_width(drawn);
  // Counts rows that differ, not pixels. PNG loses nothing, so the rows must be equal byte for
  // byte, with no tolerance as for the screen. Rows are compared separately, and only over width
  // times 4 bytes, because each surface has its own stride and padding is no part of the picture.
  int differ = 0;
  for (int row = 0; row < height; ++row)
    differ += std::memcmp(cairo_image_surface_get_data(drawn) + row * cairo_image_surface_get_stride(drawn),
                          cairo_image_surface_get_data(written) + row * cairo_image_surface_get_stride(written),
                          size_t(width) * 4) != 0;
  EXPECT_EQ(0, differ);
  cairo_surface_destroy(written);
  cairo_surface_destroy(drawn);
}

TEST_F(GtkDisplayTest, ClipboardOfTheModelIsTheDesktops) {
  ScrapRef scrap;
  ASSERT_EQ(noErr, ClearCurrentScrap());
  ASSERT_EQ(noErr, GetCurrentScrap(&scrap));
  const char roman[] = "Caf\x8E";  // "Café" in Mac OS Roman
  // The length 4 leaves out the literal's terminating zero. The byte 0x8E has to arrive as U+00E9,
  // so the test also covers the change from Mac OS Roman to UTF-8.
  ASSERT_EQ(noErr, PutScrapFlavor(scrap, FourCC("TEXT"), 0, 4, roman));
  std::string text;
  bool read = false;
  // A lambda without captures converts to the C callback GIO expects, so the places for the
  // results travel through the user data as a pair of pointers.
  auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<std::pair<std::string*, bool*>*>(data);
    // The text comes back newly allocated, or null on failure, and g_free accepts both. The flag
    // is set either way, so a failed read shows up as a wrong text at once and not as a timeout.
    char* got = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    if (got != nullptr) *out->first = got;
    g_free(got);
    *out->second = true;
  };
  std::pair<std::string*, bool*> out{&text, &read};
  gdk_clipboard_read_text_async(gdk_display_get_clipboard(gdk_display_get_default()), nullptr, done, &out);
  ASSERT_TRUE(RunUntil([&] { return read; }));
  EXPECT_EQ("Caf\u00E9", text);
}

TEST_F(GtkDisplayTest, KeysTypedOnTheScreenGoIntoTheClickedField) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Keys", "window <Name> class document bounds 300 300 400 600 title <Name>\n"
                                                 "control edittext id 'name' 1 bounds 20 20 42 280\n"
                                                 "end\n",
                                         &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("Keys", "Name", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  ControlRef field;
  ControlID id{FourCC("name"), 1};
  ASSERT_EQ(noErr, GetControlByID(w, &id, &field));
  ClickControlOnScreen(w, field);
  // The keys are sent to the focused window, not to a named field, so typing may start only when
  // the click has moved the focus.
  ASSERT_TRUE(RunUntil([&] { return GetDisplayKeyFocus(w) == field; }));
  // The surplus x is taken away by BackSpace, so both a character key and an editing key have to
  // get through. The result is polled because the keys pass through the event queue.
  ASSERT_EQ(0, RunServing({"xdotool", "type", "--delay", "10", "Backupx"}));
  ASSERT_EQ(0, RunServing({"xdotool", "key", "BackSpace"}));
  EXPECT_TRUE(RunUntil([&] { return GetControlTextUTF8(field) == "Backup"; })) << GetControlTextUTF8(field);
  EXPECT_LT(ScreenDifference(w), 0.005);
}

// Runs as the timer's callback. The flag, a local of the test, tells the test that the timer ended
// the loop and not the watchdog.
void QuitLoop(EventLoopTimerRef, void* fired) {
  *static_cast<bool*>(fired) = true;
  QuitApplicationEventLoop();
}

TEST_F(GtkDisplayTest, ModelTimersFireWhileTheLoopWaitsOnGtk) {
  bool fired = false;
  EventLoopTimerRef timer;
  // Due after 0.05 seconds, with an interval of 0 so that it fires once.
  ASSERT_EQ(noErr, InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0, QuitLoop, &fired, &timer));
  // Should the timer never fire, GTK's own clock ends the loop.
  guint watchdog = g_timeout_add(15000, [](gpointer) -> gboolean {
    QuitApplicationEventLoop();
    EventRef nudge;  // an event, so the loop looks at its quit flag
    if (CreateEvent(nullptr, kEventClassApplication, 0, 0, 0, &nudge) == noErr) {
      (void)PostEventToQueue(GetMainEventQueue(), nudge, kEventPriorityStandard);
      ReleaseEvent(nudge);
    }
    return G_SOURCE_REMOVE;
  }, nullptr);
  RunApplicationEventLoop();
  EXPECT_TRUE(fired);
  // The watchdog removes its own source when it runs, and g_source_remove complains about an ID
  // that is gone. It is therefore removed only when the timer came first.
  if (fired) g_source_remove(watchdog);
  (void)RemoveEventLoopTimer(timer);
}

// Dark pixels in a rectangle of a drawing.
// Pixels in `r` darker than `below` (green channel, 0..255).
int InkIn(cairo_surface_t* image, const Rect& r, int below = 128) {
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image), ink = 0;
  // Right and bottom are exclusive, so a rectangle from 20 to 100 across and 10 to 50 down holds
  // 80 * 40 = 3200 pixels. The default threshold finds solid marks and text; callers pass 250 to
  // find even faint traces where the background should be untouched.
  for (int row = r.top; row < r.bottom; ++row)
    for (int col = r.left; col < r.right; ++col) ink += data[row * stride + col * 4 + 1] < below;
  return ink;
}

TEST_F(GtkDisplayTest, RadioGroupShowsItsItemsAndAClickOnARowChoosesIt) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Radio", "window <When> class document bounds 300 300 420 640 title <When>\n"
                                                  "control radiogroup id 'when' 1 bounds 20 20 80 300 value 1 min 1 max 3 "
                                                  "items <Wait for an answer> <Cancel the start> <Skip the checks>\n"
                                                  "end\n",
                                          &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("Radio", "When", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  ControlRef group;
  ControlID id{FourCC("when"), 1};
  ASSERT_EQ(noErr, GetControlByID(w, &id, &group));
  // Three rows of 20 pixels: the chosen row's mark has its dot, the others
  // are empty, and each row has its text beside its mark.
  cairo_surface_t* image = RenderWindowImage(w);
  for (SInt16 row = 0; row < 3; ++row) {
    // The group starts at v 20, h 20, so the row centres are 30, 50 and 70 and the marks are
    // centred at h 28. `dot` is the 3 by 3 square around such a centre, hence 9 dark pixels for
    // the chosen row. The gap checked further down runs, for the first row, from 37 up to 43,
    // across the border between rows at 40.
    const SInt16 centreV = SInt16(20 + row * 20 + 10), markCentreH = 20 + 2 + 6;
    const Rect dot{SInt16(centreV - 1), SInt16(markCentreH - 1), SInt16(centreV + 2), SInt16(markCentreH + 2)};
    if (row == 0) EXPECT_EQ(9, InkIn(image, dot)) << row;
    else EXPECT_EQ(0, InkIn(image, dot)) << row;
    EXPECT_GT(InkIn(image, Rect{SInt16(centreV - 6), 40, SInt16(centreV + 7), 120}), 20) << "no text in row " << row;
    // Nothing joins a row's mark to the next row's.
    EXPECT_EQ(0, InkIn(image, Rect{SInt16(centreV + 7), 20, SInt16(centreV + 13), 40}, 250)) << row;
  }
  cairo_surface_destroy(image);
  Rect third;
  ASSERT_TRUE(RadioGroupItemBounds(group, 3, &third));
  // Item numbers start at 1, as the control's values do. A point inside the bounds reported for
  // item 3 must lead back to item 3, so that drawing and clicking agree on where the rows are.
  EXPECT_EQ(3, RadioGroupItemAt(group, Point{SInt16((third.top + third.bottom) / 2), SInt16(third.left + 5)}));
  ClickAt(w, third.left + 40, (third.top + third.bottom) / 2);
  EXPECT_TRUE(RunUntil([&] { return GetControl32BitValue(group) == 3; }));
  EXPECT_LT(ScreenDifference(w), 0.005);
  DisposeWindow(w);
}

TEST_F(GtkDisplayTest, IconsOfFoldersAndDisksAreTheDesktopThemesPictures) {
  Rect content{300, 300, 380, 600};
  WindowRef w;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &content, &w));
  ShowWindow(w);
  SetPort(w);
  // Three squares of 32 by 32 pixels side by side. The first two are drawn from an IconRef, the
  // third by a number, which gives the comparison its plain counterpart.
  const Rect folder{10, 10, 42, 42}, disk{10, 60, 42, 92}, byNumber{10, 110, 42, 142};
  for (const auto& [type, where] : {std::make_pair(kGenericFolderIcon, folder), std::make_pair(kGenericHardDiskIcon, disk)}) {
    IconRef icon = nullptr;
    ASSERT_EQ(noErr, GetIconRef(0, FourCC("macs"), type, &icon));
    ASSERT_EQ(noErr, PlotIconRef(&where, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, icon));
    (void)ReleaseIconRef(icon);
  }
  PlotIconID(&byNumber, 0, 0, 1000);
  cairo_surface_t* image = RenderWindowImage(w);
  // A picture has many colours; the place of an icon drawn by number is a
  // tile of one tint and its border.
  auto colours = [image](const Rect& r) {
    // Collects distinct pixel values, so a square of 1024 pixels with one tint and a border gives
    // a small set, while shading and smoothed edges give a large one.
    std::set<UInt32> seen;
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = r.top; row < r.bottom; ++row)
      for (int col = r.left; col < r.right; ++col) {
        UInt32 pixel;
        std::memcpy(&pixel, data + row * stride + col * 4, 4);
        seen.insert(pixel);
      }
    return seen.size();
  };
  EXPECT_GT(colours(folder), 30u);
  EXPECT_GT(colours(disk), 30u);
  EXPECT_LT(colours(byNumber), 30u);
  cairo_surface_destroy(image);
  DisposeWindow(w);
}

TEST_F(GtkDisplayTest, ClocksShowTheirTimeOrTheirDate) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Clocks", "window <When> class document bounds 300 300 360 600 title <When>\n"
                                                   "control clock id 'clck' 1 bounds 10 10 28 100\n"
                                                   "control clock id 'clck' 2 bounds 10 110 28 220 date\n"
                                                   "end\n",
                                           &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("Clocks", "When", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  ControlRef time, date;
  ControlID id{FourCC("clck"), 1};
  ASSERT_EQ(noErr, GetControlByID(w, &id, &time));
  id.id = 2;
  ASSERT_EQ(noErr, GetControlByID(w, &id, &date));
  // The first clock names no kind and gets variant 0; the word `date` in the definition gives the
  // second its variant.
  EXPECT_EQ(0, GetControlVariant(time));
  EXPECT_EQ(kControlClockDateVariant, GetControlVariant(date));
  // The areas lie 2 pixels inside the clocks' bounds, so that a frame is not counted as text.
  const Rect timeText{12, 12, 26, 98}, dateText{12, 112, 26, 218};
  cairo_surface_t* empty = RenderWindowImage(w);
  EXPECT_EQ(0, InkIn(empty, dateText));  // no date set yet
  cairo_surface_destroy(empty);
  LongDateRec when{};
  when.ld.year = 2026;
  when.ld.month = 12;
  when.ld.day = 17;
  when.ld.hour = 22;
  when.ld.minute = 5;
  // Both clocks receive the same full record. Which part of it appears is decided by the variant
  // alone.
  for (ControlRef c : {time, date}) ASSERT_EQ(noErr, SetControlData(c, 0, kControlClockLongDateTag, sizeof when, &when));
  cairo_surface_t* image = RenderWindowImage(w);
  const int timeInk = InkIn(image, timeText), dateInk = InkIn(image, dateText);
  cairo_surface_destroy(image);
  EXPECT_GT(timeInk, 20);
  EXPECT_GT(dateInk, timeInk);  // "2026-12-17" is longer than "22:05"
  DisposeWindow(w);
}

TEST_F(GtkDisplayTest, ThePointerOverAControlShowsItsHelpTag) {
  Rect content{300, 300, 380, 600};
  WindowRef w;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &content, &w));
  Rect bounds{20, 20, 40, 120};
  ControlRef button;
  ASSERT_EQ(noErr, CreateControl(w, &bounds, kControlKindPushButton, nullptr, 0, 0, 1, &button));
  CFStringRef tip = CFStringCreateWithCString(nullptr, "Starts the run", kCFStringEncodingUTF8);
  HMHelpContentRec help{};
  help.content[kHMMinimumContentIndex] = HMHelpContent{kHMCFStringContent, tip};
  ASSERT_EQ(noErr, HMSetControlHelpContent(button, &help));
  // The test gives up its own reference here, and the tag must still show the text later on.
  CFRelease(tip);
  ShowWindow(w);
  ASSERT_TRUE(WaitUntilDisplayed(w, 10));
  int x, y;
  ASSERT_TRUE(GetDisplayContentOrigin(w, &x, &y));
  std::string text;
  Rect hot{};
  // The pointer is only moved, not clicked. The point (60, 30) is inside the button, which spans
  // 20 to 120 across and 20 to 40 down; the later point (200, 60) is outside it but still in the
  // window, so the tag has to go without the pointer leaving the window. Both changes are polled
  // for, since they need the event loop to run.
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x + 60), std::to_string(y + 30)}));
  EXPECT_TRUE(RunUntil([&] { return GetCurrentHelpTag(&text, &hot) && text == "Starts the run"; }));
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x + 200), std::to_string(y + 60)}));
  EXPECT_TRUE(RunUntil([&] { return !GetCurrentHelpTag(&text, &hot); }));
  DisposeWindow(w);
}

TEST_F(GtkDisplayTest, TextRedrawnInPlaceReplacesTheOldText) {
  Rect content{300, 300, 360, 600};
  WindowRef w;
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &content, &w));
  Rect field{10, 10, 32, 290};
  ControlRef c;
  ASSERT_EQ(noErr, CreateControl(w, &field, kControlKindEditText, nullptr, 0, 0, 0, &c));
  SetControlTextUTF8(c, "Backup of the photo library");
  ShowWindow(w);
  // The area starts at h 60, beyond the end of the short text set later. Ink found there
  // afterwards could only be left over from the long text.
  const Rect tail{12, 60, 30, 280};  // where the long text runs on
  cairo_surface_t* before = RenderWindowImage(w);
  EXPECT_GT(InkIn(before, tail), 50);
  cairo_surface_destroy(before);
  SetControlTextUTF8(c, "Bac");
  // Redraws just this control, without the rest of the window being drawn again. The old text must
  // be cleared by that alone, and the last check shows that the new text was really drawn.
  Draw1Control(c);
  cairo_surface_t* after = RenderWindowImage(w);
  EXPECT_EQ(0, InkIn(after, tail));
  EXPECT_GT(InkIn(after, Rect{12, 12, 30, 40}), 10);
  cairo_surface_destroy(after);
}

TEST_F(GtkDisplayTest, PopUpButtonShowsItsMenuAndTakesTheItemClicked) {
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("PopUp", "window <Mode> class document bounds 300 300 400 600 title <Mode>\n"
                                                  "control popup id 'mode' 1 bounds 20 20 40 220 items <Mirror> <Two-way> <Backup>\n"
                                                  "end\n",
                                          &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("PopUp", "Mode", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  ControlRef popup;
  ControlID id{FourCC("mode"), 1};
  ASSERT_EQ(noErr, GetControlByID(w, &id, &popup));
  // The definition names no value, so the button starts on its first item. Values are item numbers
  // from 1, which makes Backup 3.
  ASSERT_EQ(1, GetControl32BitValue(popup));
  ClickControlOnScreen(w, popup);
  int x = 0, y = 0;
  // The item has a place only while the menu is open, so this waits for the click above to open
  // it.
  ASSERT_TRUE(RunUntil([&] { return GetDisplayPopUpItemPlace(3, &x, &y); }));
  ASSERT_EQ(0, RunServing({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  EXPECT_TRUE(RunUntil([&] { return GetControl32BitValue(popup) == 3; }));
}

TEST_F(GtkDisplayTest, FolderChooserOfTheDesktopAnswersWithAFolder) {
  SandboxRoot sandbox;
  std::string folder = sandbox.Home() + "/Photos";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  NavDialogCreationOptions options;
  ASSERT_EQ(noErr, NavGetDefaultDialogCreationOptions(&options));
  // The options are left as they are, without a title, so the window is searched for below under
  // the default title, "Choose a Folder".
  NavDialogRef nav;
  ASSERT_EQ(noErr, NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &nav));
  std::string location = sandbox.Home();
  // The starting folder is passed as a C string and has to be set before NavDialogRun. The folder
  // typed later is a full path, so the answer does not depend on this start.
  ASSERT_EQ(noErr, NavCustomControl(nav, kNavCtlSetLocation, location.data()));
  UIDriver driver;
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_TRUE(WaitUntilDisplayed(UIDriver::FindWindowNamed("NavChooser"), 10));
    int found = RunServing({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Choose a Folder", "windowfocus"});
    if (found != 0) (void)d.Click("NavChooser", ControlID{FourCC("navs"), 3});
    ASSERT_EQ(0, found);
    ASSERT_EQ(0, RunServing({"xdotool", "key", "ctrl+l"}));
    ASSERT_EQ(0, RunServing({"xdotool", "type", "--delay", "20", folder}));
    (void)RunServing({"sleep", "0.3"});
    ASSERT_EQ(0, RunServing({"xdotool", "key", "Return"}));
  });
  ASSERT_EQ(noErr, NavDialogRun(nav));
  EXPECT_EQ(kNavUserActionChoose, NavDialogGetUserAction(nav));
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavDialogGetReply(nav, &reply));
  char path[1024] = {};
  Size size = 0;
  AEKeyword key;
  DescType type;
  ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFileURL, &key, &type, path, sizeof path - 1, &size));
  EXPECT_EQ(folder, std::string(path, size_t(size)));
  (void)NavDisposeReply(&reply);
  NavDialogDispose(nav);
}

TEST_F(GtkDisplayTest, ProgramLinkingTheDisplayComesUpOnItsOwnUnlessHeadless) {
  // Each run gets a folder of its own, so a picture from the first run cannot be mistaken for one
  // from the headless run.
  const std::string shown = DisplayScreen().folder + "/probe-shown", headless = DisplayScreen().folder + "/probe-headless";
  ASSERT_EQ(0, mkdir(shown.c_str(), 0700));
  ASSERT_EQ(0, mkdir(headless.c_str(), 0700));
  // The probe is a separate program. Spawn passes this process's environment on, so it finds the
  // test's X server through DISPLAY. It has to end by itself with status 0 within RunServing's 20
  // seconds.
  EXPECT_EQ(0, RunServing({TALVANE_DISPLAY_PROBE, "--snapshot", shown}));
  EXPECT_TRUE(Exists(shown + "/Probe.png"));
  // The folder is named here as well, which shows that `--headless` wins over `--snapshot`.
  EXPECT_EQ(0, RunServing({TALVANE_DISPLAY_PROBE, "--headless", "--snapshot", headless}));
  EXPECT_FALSE(Exists(headless + "/Probe.png"));
}

// A PNG of `w` x `h` pixels of one grey.
void WritePicture(const std::string& path, int w, int h, double grey) {
  // With grey 0.0 every pixel is black, so InkIn can count the exact area a picture covers.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(s, path.c_str()));
  cairo_surface_destroy(s);
}

TEST_F(GtkDisplayTest, ImageViewsShowTheirPictureFittedIntoTheirBoundsAndNothingForAnUnreadableFile) {
  SandboxRoot sandbox;
  const std::string wide = sandbox.Root() + "/Wide.png", tall = sandbox.Root() + "/Tall.png",
                    damaged = sandbox.Root() + "/Damaged.png";
  WritePicture(wide, 40, 20, 0.0);
  WritePicture(tall, 10, 40, 0.0);
  {
    // The inner block closes the stream, so the text is on disk before the window definition loads
    // the file.
    std::ofstream out(damaged);
    out << "not a picture";
  }
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Images", "window <Pictures> class document bounds 300 300 420 600 title <P>\n"
                                                   "control image id 'imgv' 1 bounds 10 10 50 110 file <" + wide + ">\n"
                                                   "control image id 'imgv' 2 bounds 60 10 100 110 file <" + damaged + ">\n"
                                                   "end\n",
                                         &message))
      << message;
  WindowDefinition def;
  bool nib = false;
  ASSERT_TRUE(FindNibWindowDefinition("Images", "Pictures", &def, &nib));
  WindowRef w;
  ASSERT_EQ(noErr, CreateWindowFromDefinition(def, &w));
  ShowWindow(w);
  ControlRef picture, unreadable;
  ControlID id{FourCC("imgv"), 1};
  ASSERT_EQ(noErr, GetControlByID(w, &id, &picture));
  id.id = 2;
  ASSERT_EQ(noErr, GetControlByID(w, &id, &unreadable));
  // 40 x 20 into 100 x 40: 80 x 40, centred between 20 and 100.
  cairo_surface_t* image = RenderWindowImage(w);
  // The scale is the smaller of 100 / 40 = 2.5 and 40 / 20 = 2, so the picture fills the height.
  // The margins are checked up to column 18 and from 101 on, leaving out the columns next to the
  // picture, where scaling may leave a soft edge.
  EXPECT_EQ(80 * 40, InkIn(image, Rect{10, 20, 50, 100}));
  EXPECT_EQ(0, InkIn(image, Rect{10, 10, 50, 19}, 250));
  EXPECT_EQ(0, InkIn(image, Rect{10, 101, 50, 110}, 250));
  // An unreadable file shows nothing, not even a frame.
  EXPECT_EQ(0, InkIn(image, Rect{60, 10, 100, 110}, 250));
  cairo_surface_destroy(image);
  // Another picture set at run time is drawn in its place: 10 x 40 into
  // 100 x 40 keeps its size, centred between 55 and 65.
  const size_t before = WindowDrawingFingerprint(w);
  ASSERT_EQ(noErr, SetImageViewFile(picture, tall));
  // The fingerprint has to change with the file alone, before anything is rendered again.
  EXPECT_NE(before, WindowDrawingFingerprint(w));
  image = RenderWindowImage(w);
  // Here the scale is the smaller of 100 / 10 = 10 and 40 / 40 = 1. The remaining width of 90 is
  // split in two, so the picture starts at 10 + 45 = 55.
  EXPECT_EQ(10 * 40, InkIn(image, Rect{10, 55, 50, 65}));
  EXPECT_EQ(0, InkIn(image, Rect{10, 10, 50, 54}, 250));
  EXPECT_EQ(0, InkIn(image, Rect{10, 66, 50, 110}, 250));
  cairo_surface_destroy(image);
  // An empty path takes the picture away, and the view must then be as blank as the one with the
  // unreadable file.
  ASSERT_EQ(noErr, SetImageViewFile(picture, ""));
  image = RenderWindowImage(w);
  EXPECT_EQ(0, InkIn(image, Rect{10, 10, 50, 110}, 250));
  cairo_surface_destroy(image);
  EXPECT_LT(ScreenDifference(w), 0.005);
  DisposeWindow(w);
}

}  // namespace
