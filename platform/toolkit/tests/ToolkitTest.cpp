/*
 * Exercises the toolkit's model without attaching a display: windows, controls, menus, alerts,
 * dialogs, scrap, drawing, file chooser, drags and window proxies. Many tests turn a text
 * definition into a window or dialog, and a UIDriver then plays the user with clicks, keys and
 * scripts, while small handlers write what reached them into a record owned by the test. Where a
 * dialog runs its own loop, the answer has to be arranged before the loop starts, because the call
 * does not return until the dialog is done. The toolkit's state is global, so the fixture resets
 * it and sets the virtual clock before each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Dialogs.h"
#include "IBCarbonRuntime.h"
#include "Menus.h"
#include "ProcessClock.h"
#include "Scrap.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"

namespace {

// Windows are disposed both before and after a test, so one left by other code in the same process
// cannot be found by name or come to the front. Definitions and the menu bar are cleared on the
// way in.
struct ToolkitTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ClearMenuBarForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    // A single screen, 900 high and 1440 wide; rectangles are top, left, bottom, right.
    SetScreenRects({Rect{0, 0, 900, 1440}});
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ResetEventLoopForTesting();
    UseRealClock();
  }
};

// Shared by several tests, which rely on its details: the check box starts disabled, radio button
// One starts on, the popup has three items, and only the Go button carries a command. Control
// bounds are local to the content, which starts at 100 down and 50 across. The command is padded
// with spaces to the four characters of a code.
const char* kNib =
    "# a test nib\n"
    "window <Main> class document bounds 100 50 300 450 title <Main Window> closebox\n"
    "control button id 'main' 1 bounds 150 300 170 380 title <Go> command 'go  ' default\n"
    "control checkbox id 'main' 2 bounds 10 10 30 200 title <Check> disabled\n"
    "control radio id 'rgrp' 1 bounds 40 10 60 100 title <One> value 1\n"
    "control radio id 'rgrp' 2 bounds 40 110 60 200 title <Two>\n"
    "control popup id 'main' 3 bounds 70 10 90 200 items <A> <B> <C>\n"
    "end\n";

TEST_F(ToolkitTest, DefinitionMistakesNameTheirLine) {
  struct Case { const char* text; const char* message; };
  // Each text holds one mistake, and the expected message gives the line it is on, counted from 1.
  // The two range cases differ in kind: one has three numbers instead of four, the other has
  // 99999, which does not fit the 16 bits of a rectangle's side (at most 32767).
  const Case cases[] = {
      {"window <W> bounds 0 0 10 10\n", "line 1: 'end' missing"},
      {"control button bounds 0 0 1 1\n", "line 1: a control outside a window"},
      {"window <W> bounds 0 0 10\nend\n", "line 1: bad bounds"},
      {"window <W> bounds 0 0 10 10\ncontrol knob bounds 0 0 1 1\nend\n", "line 2: unknown control kind 'knob'"},
      {"window <W> bounds 0 0 10 10\ncontrol button id 'ab' 1 bounds 0 0 1 1\nend\n", "line 2: bad value for 'id'"},
      {"window <W> class round bounds 0 0 10 10\nend\n", "line 1: unknown window class"},
      {"end\n", "line 1: 'end' without a window"},
      {"window <W> bounds 0 0 10 99999\nend\n", "line 1: bad bounds"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by the case before cannot satisfy the check.
    std::vector<WindowDefinition> defs;
    std::string message;
    EXPECT_EQ(paramErr, ParseToolkitDefinitions(c.text, &defs, &message)) << c.text;
    EXPECT_EQ(c.message, message) << c.text;
  }
}

TEST_F(ToolkitTest, NibWindowHasExactGeometryAndControlsByID) {
  // The message pointer may be null when the caller does not want the text.
  ASSERT_EQ(noErr, AddToolkitDefinitions("Test", kNib, nullptr));
  IBNibRef nib;
  EXPECT_EQ(fnfErr, CreateNibReference(CFSTR("Missing"), &nib));
  ASSERT_EQ(noErr, CreateNibReference(CFSTR("Test"), &nib));
  WindowRef w;
  EXPECT_EQ(kIBCarbonRuntimeCantFindObject, CreateWindowFromNib(nib, CFSTR("Other"), &w));
  ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Main"), &w));
  // The window is used long after this, so it does not depend on the nib reference it came from.
  DisposeNibReference(nib);
  Rect content, structure, title;
  ASSERT_EQ(noErr, GetWindowBounds(w, kWindowContentRgn, &content));
  ASSERT_EQ(noErr, GetWindowBounds(w, kWindowStructureRgn, &structure));
  ASSERT_EQ(noErr, GetWindowBounds(w, kWindowTitleBarRgn, &title));
  EXPECT_EQ(100, content.top);
  // The title bar is 22 high and sits above the content: 100 - 22 = 78. The structure starts at
  // the same place, so nothing lies above the title bar.
  EXPECT_EQ(78, structure.top);
  EXPECT_EQ(78, title.top);
  EXPECT_EQ(100, title.bottom);
  // A window from a nib starts hidden, and FrontWindow passes over hidden windows, so there is no
  // front window until ShowWindow.
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(nullptr, FrontWindow());
  ShowWindow(w);
  EXPECT_EQ(w, FrontWindow());
  EXPECT_EQ("Main Window", GetWindowTitleUTF8(w));
  ControlRef c;
  ControlID missing{FourCC("main"), 9};
  EXPECT_EQ(errControlNotFound, GetControlByID(w, &missing, &c));
  // The variable was not initialised, so the null comes from the failed lookup: callers can test
  // the pointer as well as the error.
  EXPECT_EQ(nullptr, c);
  ControlID popup{FourCC("main"), 3};
  ASSERT_EQ(noErr, GetControlByID(w, &popup, &c));
  // The definition gives no value or range for the popup; it starts on item 1 and its maximum
  // follows from the three items.
  EXPECT_EQ(1, GetControl32BitValue(c));
  EXPECT_EQ(3, GetControl32BitMaximum(c));
  SetControl32BitValue(c, 7);  // kept within the range
  EXPECT_EQ(3, GetControl32BitValue(c));
}

// Appends instead of overwriting, so a test can check the number and order of commands as well as
// their codes. Returning noErr ends the event; one without a command record is passed on.
OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  if (GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd) != noErr)
    return eventNotHandledErr;
  static_cast<std::vector<UInt32>*>(data)->push_back(cmd.commandID);
  return noErr;
}

TEST_F(ToolkitTest, ClicksActLikeTheUser) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("Test", kNib, nullptr));
  IBNibRef nib;
  WindowRef w;
  ASSERT_EQ(noErr, CreateNibReference(CFSTR("Test"), &nib));
  ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Main"), &w));
  DisposeNibReference(nib);
  ShowWindow(w);
  std::vector<UInt32> commands;
  EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  // Installed on the window, not the button: the command is sent up from the control to the window
  // that holds it. The vector is handed over by address and must outlive the events.
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, &spec, &commands, nullptr));
  UIDriver driver;
  EXPECT_EQ(noErr, driver.Click("Main", ControlID{FourCC("main"), 1}));
  EXPECT_EQ(std::vector<UInt32>{FourCC("go  ")}, commands);
  // A disabled check box does not change.
  EXPECT_EQ(errControlNotFound, driver.Click("Main", ControlID{FourCC("main"), 2}));
  ControlRef check, one, two;
  ControlID ids[3] = {{FourCC("main"), 2}, {FourCC("rgrp"), 1}, {FourCC("rgrp"), 2}};
  ASSERT_EQ(noErr, GetControlByID(w, &ids[0], &check));
  ASSERT_EQ(noErr, GetControlByID(w, &ids[1], &one));
  ASSERT_EQ(noErr, GetControlByID(w, &ids[2], &two));
  // The refused click above left the value at its initial 0.
  EXPECT_EQ(0, GetControl32BitValue(check));
  // A radio button clears the others of its group.
  EXPECT_EQ(noErr, driver.Click("Main", ids[2]));
  // This button was on from its definition, so the 0 shows that clicking the other one cleared it.
  EXPECT_EQ(0, GetControl32BitValue(one));
  EXPECT_EQ(1, GetControl32BitValue(two));
  // The last argument picks the popup's second item.
  EXPECT_EQ(noErr, driver.Click("Main", ControlID{FourCC("main"), 3}, 2));
  // The close box: the standard handler disposes the window.
  EXPECT_EQ(noErr, driver.CloseWindow("Main"));
  // The handle is stale by now and is good for nothing but this check.
  EXPECT_FALSE(IsValidWindowPtr(w));
}

// What a window's mouse-down handler saw; it takes the presses made with
// the Command key.
struct Presses {
  // The two lists run in parallel: entry i of each belongs to the same press.
  std::vector<Point> where;
  std::vector<UInt32> modifiers;
};

// Reads both parameters before storing either, so an event that lacks one adds nothing and the
// lists keep the same length.
OSStatus RecordPress(EventHandlerCallRef, EventRef e, void* data) {
  auto* presses = static_cast<Presses*>(data);
  Point where{};
  UInt32 modifiers = 0;
  if (GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) != noErr ||
      GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers) !=
          noErr)
    return eventNotHandledErr;
  presses->where.push_back(where);
  presses->modifiers.push_back(modifiers);
  // Decides whether the control gets its turn: noErr ends a press made with the Command key here,
  // any other press goes on to the control.
  return (modifiers & cmdKey) ? noErr : eventNotHandledErr;
}

TEST_F(ToolkitTest, TheWindowSeesEachPressBeforeTheControlEvenADisabledOne) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("Test", kNib, nullptr));
  IBNibRef nib;
  WindowRef w;
  ASSERT_EQ(noErr, CreateNibReference(CFSTR("Test"), &nib));
  ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Main"), &w));
  DisposeNibReference(nib);
  ShowWindow(w);
  std::vector<UInt32> commands;
  Presses presses;
  const EventTypeSpec command{kEventClassCommand, kEventProcessCommand}, press{kEventClassMouse, kEventMouseDown};
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, &command, &commands, nullptr));
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(w), RecordPress, 1, &press, &presses, nullptr));
  PushMouseSamples({{{0, 0}, false}});  // the mouse away from every control
  UIDriver driver;
  const ControlID go{FourCC("main"), 1}, check{FourCC("main"), 2};
  // A plain click: the window sees it at the button's centre (content at
  // 100, 50; the button at 150, 300 to 170, 380), then the button acts.
  EXPECT_EQ(noErr, driver.Click("Main", go));
  // Fatal, because the next lines index the list.
  ASSERT_EQ(1u, presses.where.size());
  // The button's centre is 160 down and 340 across in the window; adding the content's origin
  // gives 260 and 390.
  EXPECT_EQ(260, presses.where[0].v);
  EXPECT_EQ(390, presses.where[0].h);
  EXPECT_EQ(std::vector<UInt32>{FourCC("go  ")}, commands);
  // Taken by the window: the button does nothing more.
  driver.Hold(cmdKey);
  // The click itself still succeeds, since the press was delivered; what is missing is a second
  // command.
  EXPECT_EQ(noErr, driver.Click("Main", go));
  EXPECT_EQ(2u, presses.where.size());
  EXPECT_EQ(1u, commands.size());
  // A disabled control still lets the window see the press.
  EXPECT_EQ(errControlNotFound, driver.Click("Main", check));
  ASSERT_EQ(3u, presses.where.size());
  // The third press, made on the disabled check box while the key was held.
  EXPECT_NE(0u, presses.modifiers[2] & cmdKey);
  driver.Release();
  // Without the key the handler declines the press, and the disabled control still refuses it. The
  // driver reports the same error either way, but the window has counted both presses.
  EXPECT_EQ(errControlNotFound, driver.Click("Main", check));
  EXPECT_EQ(4u, presses.where.size());
  ControlRef box = nullptr;
  ASSERT_EQ(noErr, GetControlByID(w, &check, &box));
  EXPECT_EQ(0, GetControl32BitValue(box));
  // The mouse over the control gives the press its place.
  PushMouseSamples({{{255, 360}, false}});
  // The mouse at 255, 360 is 155, 310 in the window, which is inside the button, so the press
  // lands there and not at the centre.
  EXPECT_EQ(noErr, driver.Click("Main", go));
  ASSERT_EQ(5u, presses.where.size());
  EXPECT_EQ(255, presses.where[4].v);
  EXPECT_EQ(360, presses.where[4].h);
  PushMouseSamples({});
}

TEST_F(ToolkitTest, RadioButtonsOfAnotherGroupAndRadioGroupsKeepTheirOwnValue) {
  // The first two radio buttons name no group and so share group 0; the next two are in group 1.
  // All have the same signature, so it is the group number that keeps the pairs apart. The radio
  // group is different: one control whose value, 1 to 3, is the button chosen in it.
  const char* nib =
      "window <Radios> class document bounds 100 100 300 400\n"
      "control radio id 'pick' 1 bounds 10 10 30 100\n"
      "control radio id 'pick' 2 bounds 40 10 60 100\n"
      "control radio id 'pick' 3 bounds 70 10 90 100 group 1\n"
      "control radio id 'pick' 4 bounds 100 10 120 100 group 1\n"
      "control radiogroup id 'pick' 5 bounds 130 10 170 100 value 1 min 1 max 3 items <a> <b> <c>\n"
      "end\n";
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Radios", nib, &message)) << message;
  IBNibRef ref;
  WindowRef w;
  ASSERT_EQ(noErr, CreateNibReference(CFSTR("Radios"), &ref));
  ASSERT_EQ(noErr, CreateWindowFromNib(ref, CFSTR("Radios"), &w));
  DisposeNibReference(ref);
  ShowWindow(w);
  UIDriver driver;
  // A control that is not found gives -1, which no check below expects, so a failed lookup cannot
  // pass for a button that is off.
  auto value = [w](SInt32 n) {
    ControlID id{FourCC("pick"), n};
    ControlRef c = nullptr;
    return GetControlByID(w, &id, &c) == noErr ? GetControl32BitValue(c) : -1;
  };
  ASSERT_EQ(noErr, driver.Click("Radios", ControlID{FourCC("pick"), 1}));
  ASSERT_EQ(noErr, driver.Click("Radios", ControlID{FourCC("pick"), 4}));
  EXPECT_EQ(1, value(1));  // group 1 leaves group 0 alone
  EXPECT_EQ(1, value(4));
  // Clears button 4, its neighbour in group 1, while button 1 in group 0 stays on.
  ASSERT_EQ(noErr, driver.Click("Radios", ControlID{FourCC("pick"), 3}));
  EXPECT_EQ(0, value(4));
  EXPECT_EQ(1, value(1));
  // A radio group takes the button clicked.
  ASSERT_EQ(noErr, driver.Click("Radios", ControlID{FourCC("pick"), 5}, 3));
  // It started at 1, so the 3 comes from the click.
  EXPECT_EQ(3, value(5));
  DisposeWindow(w);
}

TEST_F(ToolkitTest, StandardAlertButtonsKeysAndPosition) {
  WindowRef parent;
  Rect r{200, 300, 600, 1100};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &parent));
  ShowWindow(parent);
  // The key pressed and the button it should choose; 0 stands for a key that chooses none.
  struct Case { char key; DialogItemIndex expected; };
  for (Case c : {Case{'\r', 1}, Case{27, 2}, Case{'x', 0}}) {
    AlertStdCFStringAlertParamRec p;
    ASSERT_EQ(noErr, GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne));
    p.cancelText = kAlertDefaultButtonText();
    // Names the button that Escape (27) stands for, which is why that case expects 2.
    p.cancelButton = kAlertStdAlertCancelButton;
    p.position = kWindowCenterParentWindow;
    DialogRef alert;
    ASSERT_EQ(noErr, CreateStandardAlert(kAlertCautionAlert, CFSTR("Replace it?"), CFSTR("It is newer."), &p, &alert));
    Rect a, pr;
    (void)GetWindowBounds(GetDialogWindow(alert), kWindowStructureRgn, &a);
    (void)GetWindowBounds(parent, kWindowStructureRgn, &pr);
    // Compares the horizontal centres of the two outer frames. The parent's content runs from 300
    // to 1100, so its middle is 700.
    EXPECT_EQ((pr.left + pr.right) / 2, (a.left + a.right) / 2);
    UIDriver driver;
    // Set up before RunStandardAlert, which does not return until a button is chosen. The action
    // runs from inside that call, once the alert's window is there.
    driver.When("StandardAlert", [&](UIDriver& d) {
      d.PressKey(c.key);
      if (c.key == 'x') d.PressKey('\r');  // any other key does nothing
    });
    // Not a button number, so an answer that was never written would fail the check.
    DialogItemIndex hit = -1;
    ASSERT_EQ(noErr, RunStandardAlert(alert, nullptr, &hit));
    // For x the answer is still 1: the x leaves the alert open, and the Return sent after it picks
    // the default button.
    EXPECT_EQ(c.expected == 0 ? 1 : c.expected, hit);
  }
  DisposeWindow(parent);
}

TEST_F(ToolkitTest, MenusSendCommandsOnlyWhenEnabled) {
  // A Pascal string: the length, then four characters with no terminator.
  UInt8 title[5] = {4, 'F', 'i', 'l', 'e'};
  MenuRef file = NewMenu(129, title);
  InsertMenu(file, 0);
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "Open…", FourCC("open")));
  // The separator takes up a position of its own, so Quit is item 3 in the calls below.
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "-", 0));
  ASSERT_EQ(noErr, AppendMenuItemTextUTF8(file, "Quit", FourCC("quit")));
  SetItemCmd(file, 3, 'Q');
  std::vector<UInt32> commands;
  EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  ASSERT_EQ(noErr, InstallApplicationEventHandler(RecordCommand, 1, &spec, &commands, nullptr));
  UIDriver driver;
  EXPECT_EQ(noErr, driver.ChooseCommand(FourCC("quit")));
  EXPECT_FALSE(IsMenuItemEnabled(file, 2));  // a separator
  // Item 0 stands for the menu itself. Open is still enabled on its own, yet it cannot be chosen
  // while its menu is off.
  DisableMenuItem(file, 0);                  // the whole menu
  EXPECT_NE(noErr, driver.ChooseMenu(129, 1));
  EnableMenuItem(file, 0);
  // Finds the item by its command. The menu is enabled again by now, so the refusal that follows
  // is due to the item alone.
  DisableMenuCommand(file, FourCC("open"));
  EXPECT_NE(noErr, driver.ChooseMenu(129, 1));
  CheckMenuItem(file, 3, true);
  UInt16 mark;
  GetItemMark(file, 3, &mark);
  EXPECT_EQ(checkMark, mark);
  // The menu's ID is in the upper 16 bits and the item in the lower, so this is menu 129, item 3.
  // The lower-case q matches the equivalent set as Q.
  EXPECT_EQ((129 << 16) | 3, MenuKeyWithModifiers('q', cmdKey));
  // An extra Shift makes it a different key, and 0 means no item.
  EXPECT_EQ(0, MenuKeyWithModifiers('q', cmdKey | shiftKey));
  // One entry, from ChooseCommand: the refused choices sent nothing, and MenuKeyWithModifiers
  // looks an item up without sending its command.
  EXPECT_EQ(std::vector<UInt32>{FourCC("quit")}, commands);
}

TEST_F(ToolkitTest, ScriptErrorsAreReported) {
  struct Case { const char* script; const char* error; };
  const Case cases[] = {
      {"frobnicate\n", "unknown command: frobnicate"},
      {"click <W> 'ab' 1\n", "expected click <window> 'SIG' N: click <W> 'ab' 1"},
      {"advance -3\n", "expected advance SECONDS: advance -3"},
      {"click <Nowhere> 'abcd' 1\n", "window <Nowhere> never appeared"},
  };
  for (const auto& c : cases) {
    // A new driver for each script, so nothing queued or held by a failed one carries over.
    UIDriver driver;
    std::string out, error;
    EXPECT_EQ(paramErr, driver.RunScript(c.script, &out, &error)) << c.script;
    EXPECT_EQ(c.error, error) << c.script;
  }
}

TEST_F(ToolkitTest, ScriptAnswersTheDialogThatAnActionOpens) {
  // The caret and 0 in the text mark the place for the first ParamText string. Items are numbered
  // in the order they are defined: Yes is 1, No is 2 and the text is 3.
  ASSERT_EQ(noErr, AddToolkitDefinitions("", "dialog 500 class movableModal bounds 0 0 100 300\n"
                                             "control button bounds 60 200 80 280 title <Yes> default\n"
                                             "control button bounds 60 100 80 180 title <No>\n"
                                             "control statictext bounds 10 10 30 280 text <Sure, ^0?>\n"
                                             "end\n", nullptr));
  UInt8 who[4] = {3, 'B', 'o', 'b'};
  ParamText(who, nullptr, nullptr, nullptr);
  DialogItemIndex hit = 0;
  std::string seen;
  UIDriver driver;
  // Returning false leaves a line to the driver's own commands; true claims it. For ask, the hook
  // stays inside ModalDialog until an item is hit, so the script's answer has to be carried out
  // while this call is still running.
  driver.SetCommandHook([&](const std::vector<std::string>& words, std::string*, std::string*) {
    if (words[0] != "ask") return false;
    DialogRef d = GetNewDialog(500, nullptr, nullptr);
    ShowWindow(GetDialogWindow(d));
    ModalDialog(StdFilterProc, &hit);
    DisposeDialog(d);
    return true;
  });
  std::string out, error;
  // The snapshot comes before clickitem because the click closes the dialog, after which there
  // would be no items to list.
  ASSERT_EQ(noErr, driver.RunScript("hold shift\nask\nwhen <*> snapshot\nclickitem <*> 2\nrelease\n", &out, &error)) << error;
  EXPECT_EQ(2, hit);
  EXPECT_NE(std::string::npos, out.find("item 3 statictext <Sure, Bob?>")) << out;
  EXPECT_NE(std::string::npos, out.find("item 1 button <Yes> default")) << out;
  // The script's last line lets go of the Shift key that its first line held.
  EXPECT_EQ(0u, GetCurrentKeyModifiers());
}

TEST_F(ToolkitTest, DisplayListRecordsWhatWasDrawn) {
  WindowRef w;
  Rect r{100, 100, 200, 300};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  ShowWindow(w);
  // Font, size, face, colour and pen belong to the current port, so it must be set before them.
  SetPort(w);
  TextFont(3);
  TextSize(10);
  TextFace(bold);
  RGBColor red{65535, 0, 0};
  RGBForeColor(&red);
  MoveTo(10, 20);
  UInt8 hello[6] = {5, 'H', 'e', 'l', 'l', 'o'};
  DrawString(hello);
  Rect box{5, 5, 50, 60};
  FrameRect(&box);
  const auto& ops = GetWindowDisplayList(w);
  // Two drawing calls, two entries: setting the style and moving the pen record nothing. Fatal,
  // because the entries are indexed next.
  ASSERT_EQ(2u, ops.size());
  // Each entry carries the style in force when it was drawn, so it can be checked without the
  // port.
  EXPECT_EQ(DrawOp::kText, ops[0].kind);
  EXPECT_EQ("Hello", ops[0].text);
  EXPECT_EQ(3, ops[0].font);
  EXPECT_EQ(10, ops[0].size);
  EXPECT_EQ(bold, ops[0].face);
  EXPECT_EQ(65535, ops[0].fore.red);
  EXPECT_EQ(25, ops[0].rect.right - ops[0].rect.left);  // 5 characters of 5 pixels at size 10
  EXPECT_EQ(DrawOp::kFrameRect, ops[1].kind);
  EXPECT_EQ(25, StringWidth(hello));
  // Done before the window goes, so that the current port is not left pointing at it.
  SetPort(nullptr);
  DisposeWindow(w);
}

TEST_F(ToolkitTest, ClipboardKeepsFlavorsInOrder) {
  ASSERT_EQ(noErr, ClearCurrentScrap());
  ScrapRef scrap;
  ASSERT_EQ(noErr, GetCurrentScrap(&scrap));
  ASSERT_EQ(noErr, PutScrapFlavor(scrap, FourCC("TEXT"), kScrapFlavorMaskNone, 3, "abc"));
  // The length is passed because the data begins with a zero byte: these two bytes are the letter
  // a in big-endian UTF-16.
  ASSERT_EQ(noErr, PutScrapFlavor(scrap, FourCC("utxt"), kScrapFlavorMaskNone, 2, "\0a"));
  EXPECT_EQ((std::vector<ScrapFlavorType>{FourCC("TEXT"), FourCC("utxt")}), GetScrapFlavorTypes());
  char buf[8] = {};
  // The room in the buffer on the way in, the length of the data on the way out: 8 becomes 3.
  Size size = sizeof buf;
  ASSERT_EQ(noErr, GetScrapFlavorData(scrap, FourCC("TEXT"), &size, buf));
  EXPECT_EQ(3, size);
  // The data has no terminator of its own; the zeros the buffer was filled with end the string.
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(noTypeErr, GetScrapFlavorSize(scrap, FourCC("PICT"), &size));
  ASSERT_EQ(noErr, ClearCurrentScrap());
  EXPECT_TRUE(GetScrapFlavorTypes().empty());
}

}  // namespace

#include "Navigation.h"

namespace {

TEST_F(ToolkitTest, ChooserIsAnsweredThroughTheDriver) {
  struct Case { const char* path; const char* button; Boolean valid; };
  // One run that chooses a folder and one that cancels after typing a path, to show that the typed
  // path alone does not make a reply.
  for (Case c : {Case{"/sandbox/Photos", "Choose", true}, Case{"/x", "Cancel", false}}) {
    NavDialogCreationOptions options;
    ASSERT_EQ(noErr, NavGetDefaultDialogCreationOptions(&options));
    options.message = CFSTR("Choose folder A");
    NavDialogRef nav;
    ASSERT_EQ(noErr, NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &nav));
    UIDriver driver;
    std::string message, path = c.path, button = c.button;
    // Registered before NavDialogRun, which returns when a button has been clicked. The action
    // writes to message by reference, so the text can be checked after the chooser has closed.
    driver.When("NavChooser", [&](UIDriver& d) {
      message = GetControlTextUTF8([] {
        ControlID id{FourCC("navs"), 4};
        ControlRef ctl = nullptr;
        (void)GetControlByID(UIDriver::FindWindowNamed("NavChooser"), &id, &ctl);
        return ctl;
      }());
      EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, path));
      EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", button));
    });
    // Cancelling is not an error here: both runs return noErr, and validRecord in the reply tells
    // them apart.
    ASSERT_EQ(noErr, NavDialogRun(nav));
    EXPECT_EQ("Choose folder A", message);
    NavReplyRecord reply;
    ASSERT_EQ(noErr, NavDialogGetReply(nav, &reply));
    EXPECT_EQ(c.valid, reply.validRecord);
    long n = 0;
    ASSERT_EQ(noErr, AECountItems(&reply.selection, &n));
    // A cancelled chooser still gives a list that can be counted, with no items in it.
    EXPECT_EQ(c.valid ? 1 : 0, n);
    if (c.valid) {
      char buf[64];
      Size size = 0;
      // List items count from 1. The null pointers decline the item's keyword and actual type.
      ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFileURL, nullptr, nullptr, buf, sizeof buf, &size));
      // The path is as long as the returned size says; the buffer is not initialised, so nothing
      // may be read beyond it.
      EXPECT_EQ(path, std::string(buf, size_t(size)));
    }
    (void)NavDisposeReply(&reply);
    NavDialogDispose(nav);
  }
  EXPECT_TRUE(GetWindowList().empty());
}

}  // namespace

#include "Drag.h"

namespace {

struct DropLog {
  std::vector<DragTrackingMessage> messages;  // tracking messages seen
  std::string received;                       // 'furl' data of the first item
};

// Only notes the message; returning noErr lets the drag go on to the next one.
OSErr Track(DragTrackingMessage m, WindowRef, void* refCon, DragRef) {
  static_cast<DropLog*>(refCon)->messages.push_back(m);
  return noErr;
}

// Refuses a drag that has no items or whose first item lacks the flavor; the drop then returns
// this error to its caller. The log is written after the last check, so a refused drag leaves it
// unchanged.
OSErr Receive(WindowRef, void* refCon, DragRef drag) {
  UInt16 n = 0;
  DragItemRef item;
  if (CountDragItems(drag, &n) != noErr || n == 0 || GetDragItemReferenceNumber(drag, 1, &item) != noErr)
    return dragNotAcceptedErr;
  char buf[64];
  Size size = sizeof buf;
  if (GetFlavorData(drag, item, FourCC("furl"), buf, &size, 0) != noErr) return dragNotAcceptedErr;
  static_cast<DropLog*>(refCon)->received.assign(buf, size_t(size));
  return noErr;
}

TEST_F(ToolkitTest, DropReachesTheWindowsHandlers) {
  WindowRef w;
  Rect r{100, 100, 200, 300};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &r, &w));
  DropLog log;
  ASSERT_EQ(noErr, InstallTrackingHandler(Track, w, &log));
  ASSERT_EQ(noErr, InstallReceiveHandler(Receive, w, &log));
  DragRef drag;
  ASSERT_EQ(noErr, NewDrag(&drag));
  EXPECT_EQ(dragNotAcceptedErr, DropOnWindow(drag, w, Point{150, 150}));  // no item: refused
  ASSERT_EQ(noErr, AddDragItemFlavor(drag, 7, FourCC("furl"), "/sandbox/A", 10, 0));
  // The same item, 7, already has this flavor, and a second one is refused instead of replacing
  // the first.
  EXPECT_EQ(badDragFlavorErr, AddDragItemFlavor(drag, 7, FourCC("furl"), "x", 1, 0));
  // Drops whatever the refused attempt logged, so the list below describes one drag.
  log.messages.clear();
  // Has to come before TrackDrag, which takes its destination from here. It serves one drag: the
  // second TrackDrag below finds none and counts as cancelled.
  SetNextDragDestination(w, Point{150, 150});
  EXPECT_EQ(noErr, TrackDrag(drag, nullptr, nullptr));
  EXPECT_EQ("/sandbox/A", log.received);
  EXPECT_EQ((std::vector<DragTrackingMessage>{kDragTrackingEnterHandler, kDragTrackingEnterWindow,
                                              kDragTrackingInWindow, kDragTrackingLeaveWindow,
                                              kDragTrackingLeaveHandler}),
            log.messages);
  EXPECT_EQ(userCanceledErr, TrackDrag(drag, nullptr, nullptr));  // nowhere to drop
  // The handlers hold the address of a local log, so they are removed before it goes out of scope.
  ASSERT_EQ(noErr, RemoveReceiveHandler(Receive, w));
  ASSERT_EQ(noErr, RemoveTrackingHandler(Track, w));
  ASSERT_EQ(noErr, DisposeDrag(drag));
  EXPECT_EQ(badDragRefErr, CountDragItems(drag, nullptr));
  DisposeWindow(w);
}

}  // namespace

namespace {

TEST_F(ToolkitTest, AWindowsProxyIsAKindOfFileOrAFileAndOneReplacesTheOther) {
  WindowRef w = nullptr;
  const Rect bounds{40, 40, 140, 240};
  ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, 0, &bounds, &w));
  // Not zero, so the zeros expected further down must have been written by the call.
  OSType creator = 1, type = 1;
  FSSpec file{};
  EXPECT_EQ(errWindowDoesNotHaveProxy, GetWindowProxyFSSpec(w, &file));
  ASSERT_EQ(noErr, SetWindowProxyCreatorAndType(w, FourCC("Krev"), FourCC("Tlvd"), 0));
  ASSERT_EQ(noErr, GetWindowProxyCreatorAndType(w, &creator, &type));
  EXPECT_EQ(FourCC("Krev"), creator);
  EXPECT_EQ(FourCC("Tlvd"), type);
  // Zero-filled, so the unused bytes of the name are known when the whole record is compared.
  FSSpec given{};
  given.vRefNum = -100;
  given.parID = 42;
  // The name is a Pascal string: its length is in byte 0 and the characters start at byte 1.
  given.name[0] = 3;
  std::memcpy(given.name + 1, "doc", 3);
  ASSERT_EQ(noErr, SetWindowProxyFSSpec(w, &given));
  ASSERT_EQ(noErr, GetWindowProxyFSSpec(w, &file));
  EXPECT_EQ(0, std::memcmp(&given, &file, sizeof file));
  // With a file as the proxy the call still succeeds, but both codes are zero: setting the file
  // discarded the kind set before.
  ASSERT_EQ(noErr, GetWindowProxyCreatorAndType(w, &creator, &type));
  EXPECT_EQ(0u, creator);
  EXPECT_EQ(0u, type);
  ASSERT_EQ(noErr, RemoveWindowProxy(w));
  EXPECT_EQ(errWindowDoesNotHaveProxy, GetWindowProxyFSSpec(w, &file));
  DisposeWindow(w);
  // The handle's window is gone, and the call reports that as a bad parameter.
  EXPECT_EQ(paramErr, SetWindowProxyFSSpec(w, &given));
}

}  // namespace
