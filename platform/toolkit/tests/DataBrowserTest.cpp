// The Data Browser model: rows, cells, notifications, selection, geometry, editing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DataBrowser.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "Menus.h"
#include "UIDriver.h"
#include "ProcessClock.h"

namespace {

constexpr DataBrowserPropertyID kName = FourCC("name");
constexpr DataBrowserPropertyID kIcon = FourCC("icon");

// What the program behind the browser holds and saw.
struct Program {
  // Index 0 is a filler: 0 doubles as kDataBrowserNoItem, so rows start at ID 1 and names[1] is
  // "alpha".
  std::vector<std::string> names{"", "alpha", "beta", "gamma", "delta"};  // by item ID
  std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>> seen;
  int drawn = 0;
};
// The callbacks below have no argument for program data, so they reach the running test's Program
// through this pointer. SetUp points it at the fixture's member for each test.
Program* gProgram;

// One callback serves both directions. With setValue false it hands the name to the browser; with
// setValue true it stores the edited text back into names.
OSStatus ItemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean setValue) {
  // The icon column is drawn by Draw and has no text, so asking for its data is answered with an
  // error, as is an ID past the end of names.
  if (property != kName || item >= gProgram->names.size()) return errDataBrowserPropertyNotFound;
  if (setValue) {
    CFStringRef text;
    EXPECT_EQ(noErr, GetDataBrowserItemDataText(data, &text));
    // The length counts UTF-16 units, and one unit takes at most 3 bytes in UTF-8, which gives the
    // bound used for the copy: "bravo" has 5 units, so up to 15 bytes are searched for the
    // terminator and 5 are kept.
    CFIndex n = CFStringGetLength(text);
    char buffer[64] = {};
    (void)CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    gProgram->names[item] = std::string(buffer, strnlen(buffer, size_t(n) * 3));
    CFRelease(text);
    return noErr;
  }
  // The string is created here and therefore released here. The result waits in err so that the
  // release also happens when setting the text fails.
  CFStringRef s = CFStringCreateWithCString(nullptr, gProgram->names[item].c_str(), kCFStringEncodingUTF8);
  OSStatus err = SetDataBrowserItemDataText(data, s);
  CFRelease(s);
  return err;
}

// Messages are kept in order of arrival. The tests rely on that order, comparing the whole list or
// looking at the last entry.
void Notification(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
  gProgram->seen.emplace_back(item, message);
}

// Only the icon column is custom, so another property arriving here fails the test. The width of
// 20 is the one SetUp gives that column.
void Draw(ControlRef, DataBrowserItemID, DataBrowserPropertyID property, DataBrowserItemState, const Rect* r, SInt16,
          Boolean) {
  EXPECT_EQ(kIcon, property);
  EXPECT_EQ(20, r->right - r->left);
  ++gProgram->drawn;
}

struct DataBrowserTest : ::testing::Test {
  Program program;
  WindowRef window = nullptr;
  ControlRef browser = nullptr;
  void SetUp() override {
    // With a virtual clock, time moves only when a test advances it, so whether two clicks make a
    // double click doesn't depend on the speed of the machine.
    UseVirtualClock(1.7e9);
    // Must precede the installation of the callbacks, which dereference the pointer without
    // checking it.
    gProgram = &program;
    Rect r{100, 100, 400, 500};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &window));
    // Rects are top, left, bottom, right, so the browser is 306 wide. Without the 16 of the scroll
    // bar its rows end at 300.
    Rect b{10, 10, 210, 316};
    ASSERT_EQ(noErr, CreateControl(window, &b, kControlKindDataBrowser, nullptr, 0, 0, 0, &browser));
    // The structure is initialized before its fields are set, so the callbacks a test doesn't name
    // keep the values of the Init call rather than stack garbage.
    DataBrowserCallbacks callbacks;
    ASSERT_EQ(noErr, InitDataBrowserCallbacks(&callbacks));
    callbacks.itemDataCallback = ItemData;
    callbacks.itemNotificationCallback = Notification;
    ASSERT_EQ(noErr, SetDataBrowserCallbacks(browser, &callbacks));
    DataBrowserCustomCallbacks custom;
    ASSERT_EQ(noErr, InitDataBrowserCustomCallbacks(&custom));
    custom.drawItemCallback = Draw;
    ASSERT_EQ(noErr, SetDataBrowserCustomCallbacks(browser, &custom));
    // Column order fixes the geometry that later tests expect: icon from 10 to 30, name from 30 to
    // 230.
    ASSERT_EQ(noErr, AddDataBrowserListViewColumn(browser, kIcon, 20, true));
    ASSERT_EQ(noErr, AddDataBrowserListViewColumn(browser, kName, 200, false));
    ASSERT_EQ(noErr, SetDataBrowserTableViewRowHeight(browser, 24));
  }
  void TearDown() override {
    // The fixture's program is still alive here, so a callback made during the disposal finds
    // valid data behind gProgram.
    DisposeWindow(window);
    UseRealClock();
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void Add(std::vector<DataBrowserItemID> ids) {
    ASSERT_EQ(noErr, AddDataBrowserItems(browser, kDataBrowserNoItem, ids.size(), ids.data(), 0));
  }
  // Gives the IDs of the rows in the given state, in row order. The browser sizes the handle, so
  // the count comes from its bytes: 12 bytes are 3 IDs of 4 bytes each. They are copied out before
  // the handle is disposed of.
  std::vector<DataBrowserItemID> Items(DataBrowserItemState state) {
    Handle h = NewHandle(0);
    EXPECT_EQ(noErr, GetDataBrowserItems(browser, kDataBrowserNoItem, false, state, h));
    std::vector<DataBrowserItemID> ids(size_t(GetHandleSize(h)) / 4);
    if (!ids.empty()) std::memcpy(ids.data(), *h, ids.size() * 4);
    DisposeHandle(h);
    return ids;
  }
};

TEST_F(DataBrowserTest, RowsShowTheProgramsDataAndAreNotified) {
  Add({1, 2, 3});
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}), GetControlItemsUTF8(browser));
  EXPECT_EQ(3, program.drawn);  // the custom column, once a row
  EXPECT_EQ(paramErr, AddDataBrowserItems(browser, 0, 1, std::vector<DataBrowserItemID>{2}.data(), 0));  // already a row
  // The browser keeps the text it was given. A change in the program stays unseen until
  // UpdateDataBrowserItems makes it ask again.
  program.names[2] = "BETA";
  EXPECT_EQ("beta", GetDataBrowserCellTextUTF8(browser, 2, kName));
  DataBrowserItemID two = 2;
  ASSERT_EQ(noErr, UpdateDataBrowserItems(browser, 0, 1, &two, 0, kName));
  EXPECT_EQ("BETA", GetDataBrowserCellTextUTF8(browser, 2, kName));
  ASSERT_EQ(noErr, RemoveDataBrowserItems(browser, 0, 1, &two, 0));
  EXPECT_EQ((std::vector<DataBrowserItemID>{1, 3}), Items(kDataBrowserItemAnyState));
  ASSERT_EQ(noErr, RemoveDataBrowserItems(browser, 0, 0, nullptr, 0));  // every row
  EXPECT_TRUE(Items(kDataBrowserItemAnyState).empty());
  // The refused second add of row 2 and the update leave no entry. Removing every row reports the
  // remaining ones in row order, 1 then 3, and with nothing selected no selection message appears.
  const std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>> expected = {
      {1, kDataBrowserItemAdded},   {2, kDataBrowserItemAdded},   {3, kDataBrowserItemAdded},
      {2, kDataBrowserItemRemoved}, {1, kDataBrowserItemRemoved}, {3, kDataBrowserItemRemoved}};
  EXPECT_EQ(expected, program.seen);
}

// The cases build on each other: each starts from the selection the previous one left, so their
// order can't be changed. For the toggle, {1, 2, 3} loses 3 and gains 4, which is two row messages
// and one for the set.
TEST_F(DataBrowserTest, SelectionOperationsNotifyEachChange) {
  Add({1, 2, 3, 4});
  struct Case {
    std::vector<DataBrowserItemID> items;
    DataBrowserSetOption operation;
    std::vector<DataBrowserItemID> selected;  // in row order
    size_t notifications;                     // rows changed, plus the set when any did
  };
  const Case cases[] = {
      {{1, 3}, kDataBrowserItemsAssign, {1, 3}, 3},
      {{2}, kDataBrowserItemsAdd, {1, 2, 3}, 2},
      {{3, 4}, kDataBrowserItemsToggle, {1, 2, 4}, 3},
      {{1}, kDataBrowserItemsRemove, {2, 4}, 2},
      {{2, 4}, kDataBrowserItemsAssign, {2, 4}, 0},  // nothing changes: nothing notified
      {{9}, kDataBrowserItemsAdd, {2, 4}, 0},        // not a row
  };
  for (const Case& c : cases) {
    // Drops the messages of the adds and of the previous case, so that the size counts this
    // operation alone.
    program.seen.clear();
    ASSERT_EQ(noErr, SetDataBrowserSelectedItems(browser, c.items.size(), c.items.data(), c.operation));
    EXPECT_EQ(c.selected, Items(kDataBrowserItemIsSelected));
    EXPECT_EQ(c.notifications, program.seen.size());
    if (!program.seen.empty()) {
      // The message for the set comes after those for the single rows, so it has to be the last.
      EXPECT_EQ(kDataBrowserSelectionSetChanged, program.seen.back().second);
    }
  }
  // Removing a selected row changes the selection.
  program.seen.clear();
  DataBrowserItemID two = 2;
  ASSERT_EQ(noErr, RemoveDataBrowserItems(browser, 0, 1, &two, 0));
  EXPECT_EQ((std::vector<DataBrowserItemID>{4}), Items(kDataBrowserItemIsSelected));
  // The set message also follows the removal message of the row itself.
  EXPECT_EQ(kDataBrowserSelectionSetChanged, program.seen.back().second);
}

TEST_F(DataBrowserTest, ClicksSelectAndDoubleClicksAreNotified) {
  Add({1, 2});
  ASSERT_EQ(noErr, ClickDataBrowserItem(browser, 1, 0));
  // The virtual clock hasn't moved since the first click, so this one counts as the second half of
  // a double click.
  ASSERT_EQ(noErr, ClickDataBrowserItem(browser, 1, 0));
  EXPECT_EQ(kDataBrowserItemDoubleClicked, program.seen.back().second);
  AdvanceVirtualClock(1);
  program.seen.clear();
  ASSERT_EQ(noErr, ClickDataBrowserItem(browser, 1, 0));  // too late for a double click
  // Row 1 is selected already, so a single click on it changes nothing and sends nothing.
  EXPECT_TRUE(program.seen.empty());
  // With the command key the click adds row 2 and keeps row 1; a plain click would leave a single
  // row selected.
  ASSERT_EQ(noErr, ClickDataBrowserItem(browser, 2, cmdKey));
  EXPECT_EQ((std::vector<DataBrowserItemID>{1, 2}), Items(kDataBrowserItemIsSelected));
  EXPECT_EQ(errDataBrowserItemNotFound, ClickDataBrowserItem(browser, 7, 0));
}

TEST_F(DataBrowserTest, PartBoundsFollowRowsAndColumns) {
  // Rows stay in the order they were added, not sorted by ID: item 4 is row 0, item 2 is row 1 and
  // item 3 is row 2.
  Add({4, 2, 3});
  DataBrowserTableViewRowIndex row;
  ASSERT_EQ(noErr, GetDataBrowserTableViewItemRow(browser, 3, &row));
  EXPECT_EQ(2u, row);
  Rect r;
  ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(browser, 3, kName, kDataBrowserPropertyEnclosingPart, &r));
  // Row 2 begins at 10 + 2 * 24 = 58 and ends 24 lower. The name column starts after the 20 of the
  // icon column, at 30, and is 200 wide.
  EXPECT_EQ((std::vector<SInt16>{58, 30, 82, 230}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  // Without a property the bounds cover the whole row across the columns, up to the scroll bar at
  // 316 - 16 = 300.
  ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(browser, 4, kDataBrowserItemNoProperty, 0, &r));
  EXPECT_EQ((std::vector<SInt16>{10, 10, 34, 300}), (std::vector<SInt16>{r.top, r.left, r.bottom, r.right}));
  EXPECT_EQ(errDataBrowserItemNotFound, GetDataBrowserItemPartBounds(browser, 9, kName, 0, &r));
  EXPECT_EQ(errDataBrowserPropertyNotFound, GetDataBrowserItemPartBounds(browser, 4, FourCC("none"), 0, &r));
}

TEST_F(DataBrowserTest, EditSessionHandsTheTextToTheProgram) {
  Add({1, 2});
  ASSERT_EQ(noErr, SetDataBrowserEditItem(browser, 2, kName));
  EXPECT_EQ(kDataBrowserEditStarted, program.seen.back().second);
  ASSERT_EQ(noErr, SetDataBrowserEditText(browser, CFSTR("bravo")));
  // Naming no item ends the session. Only then does the text go to ItemData with setValue true,
  // and the row shows it without a separate update.
  ASSERT_EQ(noErr, SetDataBrowserEditItem(browser, kDataBrowserNoItem, 0));
  EXPECT_EQ("bravo", program.names[2]);
  EXPECT_EQ((std::vector<std::string>{"alpha", "bravo"}), GetControlItemsUTF8(browser));
  // Starts at 9 so that the check proves the call wrote the "no item" answer.
  DataBrowserItemID item = 9;
  ASSERT_EQ(noErr, GetDataBrowserEditItem(browser, &item, nullptr));
  EXPECT_EQ(kDataBrowserNoItem, item);
  EXPECT_EQ(paramErr, SetDataBrowserEditText(browser, CFSTR("x")));  // no session
}

TEST_F(DataBrowserTest, ScriptClicksRowsAndPicksMenuItems) {
  // The script finds the browser by this signature and number, and its window by the title, so
  // both are set before it runs.
  ControlID id{FourCC("list"), 1};
  ASSERT_EQ(noErr, SetControlID(browser, &id));
  SetWindowTitleWithCFString(window, CFSTR("Rows"));
  ShowWindow(window);
  Add({1, 2, 3});
  Str255 title = {4, 'E', 'd', 'i', 't'};
  MenuRef menu = NewMenu(130, title);
  InsertMenu(menu, 0);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(menu, "Copy", 0));
  UIDriver driver;
  std::string out, error;
  // Rows count from 1 here: the first click selects row 2, and the one with cmd held adds row 3.
  // The pick leaves a choice for the next MenuSelect, whose point then doesn't matter.
  ASSERT_EQ(noErr, driver.RunScript("row <Rows> 'list' 1 2\nhold cmd\nrow <Rows> 'list' 1 3\nrelease\npick 130 1\n",
                                    &out, &error))
      << error;
  EXPECT_EQ((std::vector<DataBrowserItemID>{2, 3}), Items(kDataBrowserItemIsSelected));
  EXPECT_EQ((130 << 16) | 1, MenuSelect(Point{5, 5}));
  // Row 0 is outside the 1-based range and makes the script fail.
  EXPECT_EQ(paramErr, driver.RunScript("row <Rows> 'list' 1 0\n", &out, &error));
  // The menu bar outlives the fixture, so menu 130 would otherwise still be there for the next
  // test.
  ClearMenuBarForTesting();
}

}  // namespace

namespace {

// The tag of each row: its name, none for "gamma"; disposals counted.
int gTagReleases = 0;
// Called once to supply a tag and again to dispose of it. The string belongs to this callback
// until the dispose request, which releases it and counts.
void RowHelp(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
             HMContentProvidedType* provided, HMHelpContentPtr content) {
  EXPECT_EQ(kIcon, property);  // the first column
  if (request == kHMDisposeContent) {
    CFRelease(content->content[kHMMinimumContentIndex].tagCFString);
    ++gTagReleases;
    return;
  }
  // No string is created on this path, so there is nothing to dispose of later and the counter
  // stays put.
  if (gProgram->names[item] == "gamma") {
    *provided = kHMContentNotProvided;
    return;
  }
  content->content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
  content->content[kHMMinimumContentIndex].tagCFString =
      CFStringCreateWithCString(nullptr, ("tag of " + gProgram->names[item]).c_str(), kCFStringEncodingUTF8);
  *provided = kHMContentProvided;
}

TEST_F(DataBrowserTest, ARowsHelpTagShowsOverTheRowAndARowWithoutOneHidesIt) {
  Add({1, 2, 3});
  std::string text;
  Rect hot{};
  EXPECT_EQ(noErr, HoverDataBrowserItem(browser, 2));  // no help callback yet: nothing
  EXPECT_FALSE(GetCurrentHelpTag(&text, &hot));
  // This set replaces the one from SetUp. It has no notification callback, so program.seen records
  // nothing from here on.
  DataBrowserCallbacks callbacks;
  ASSERT_EQ(noErr, InitDataBrowserCallbacks(&callbacks));
  callbacks.itemDataCallback = ItemData;
  callbacks.itemHelpContentCallback = RowHelp;
  ASSERT_EQ(noErr, SetDataBrowserCallbacks(browser, &callbacks));
  // The counter is global and keeps its value between tests, so a repeated run needs the reset.
  gTagReleases = 0;
  ASSERT_EQ(noErr, HoverDataBrowserItem(browser, 2));
  ASSERT_TRUE(GetCurrentHelpTag(&text, &hot));
  EXPECT_EQ("tag of beta", text);
  // Row 2 of 24 pixels in a browser at (10, 10) of a window whose content
  // starts at (100, 100), less the scroll bar.
  EXPECT_EQ(100 + 10 + 24, hot.top);
  // Global coordinates: window at 100, browser at 10, and the second row ends 48 below that, at
  // 158.
  EXPECT_EQ(100 + 10 + 48, hot.bottom);
  EXPECT_EQ(110, hot.left);
  EXPECT_EQ(100 + 316 - 16, hot.right);
  // The callback's string is already released while the tag still shows, so the tag doesn't depend
  // on it.
  EXPECT_EQ(1, gTagReleases);
  ASSERT_EQ(noErr, HoverDataBrowserItem(browser, 3));  // no tag: the shown one goes
  EXPECT_FALSE(GetCurrentHelpTag(nullptr, nullptr));
  EXPECT_EQ(1, gTagReleases);
  EXPECT_EQ(errDataBrowserItemNotFound, HoverDataBrowserItem(browser, 9));
  HideControl(browser);
  // Row 1 does have a tag, but a hidden browser shows none, and hovering over it is still no
  // error.
  ASSERT_EQ(noErr, HoverDataBrowserItem(browser, 1));
  EXPECT_FALSE(GetCurrentHelpTag(nullptr, nullptr));
}

}  // namespace
