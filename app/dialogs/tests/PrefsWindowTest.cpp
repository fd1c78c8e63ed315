// The preferences window driven through the UI driver: its pages and
// counter, the validation of typed numbers by its timer, and the rules of
// its controls.
#include <gtest/gtest.h>

#include <cstring>

#include "CarbonEvents.h"
#include "EngineGlobals.h"
#include "KPPrefsCore.h"
#include "ProcessClock.h"
#include "PrefsWindow.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace {

constexpr const char* kPrefsWindowName = "GeneralPrefs";

// Drives the window through control numbers under the signature 'pref'. Page 1 holds the 1xx
// controls, page 2 the 9xx ones, and page n from 3 to 9 those of the hundred n - 1, so 807 is on
// page 9. Controls 1, 3, 4 and 5 are the page popup, previous, the counter and next.
class PrefsWindowTest : public ::testing::Test {
 protected:
  // The virtual clock lets the window's timer run just when a test calls Advance. The services are
  // global and a test may leave callbacks in them, so they are emptied here; gPrefsChanged is
  // cleared after the defaults are set, so that a test starts with no change noted.
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ResetPrefsWindowForTesting();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_CONFLICT_TEST_RSRC));
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    ASSERT_EQ(noErr, InitDefaultPrefs(PrefsAppInfo{}, 3800000000u));
    gPrefsChanged = false;
    SetPrefsWindowServices(PrefsWindowServices{});
  }
  // The preferences window is reset before the remaining windows are disposed, and the preferences
  // go after the windows that show them. PrefsArrayH is set to null so that nothing finds the
  // disposed array before the next SetUp.
  void TearDown() override {
    ResetPrefsWindowForTesting();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  static ControlRef Control(SInt32 id) {
    WindowRef w = UIDriver::FindWindowNamed(kPrefsWindowName);
    ControlID cid{FourCC("pref"), id};
    ControlRef c = nullptr;
    if (w == nullptr || GetControlByID(w, &cid, &c) != noErr) return nullptr;
    return c;
  }
  static bool Visible(SInt32 id) { return Control(id) != nullptr && IsControlVisible(Control(id)); }
  static bool Enabled(SInt32 id) { return Control(id) != nullptr && IsControlEnabled(Control(id)); }
  static SInt32 Value(SInt32 id) { return Control(id) == nullptr ? -1 : GetControl32BitValue(Control(id)); }
  static std::string Text(SInt32 id) { return Control(id) == nullptr ? "<none>" : GetControlTextUTF8(Control(id)); }
  OSStatus Click(SInt32 id, SInt32 item = 0) { return driver_.Click(kPrefsWindowName, {FourCC("pref"), id}, item); }
  void GoToPage(SInt32 page) { ASSERT_EQ(noErr, Click(1, page)); }
  static PrefsRecord* P() { return GetPrefsRecord(); }

  UIDriver driver_;
};

TEST_F(PrefsWindowTest, PagesFollowThePopupAndTheArrowsWithTheirCounter) {
  ShowPrefsWindow();
  ASSERT_NE(nullptr, UIDriver::FindWindowNamed(kPrefsWindowName));
  EXPECT_EQ("1 of 9", Text(4));
  // The nib's extra fourth item is gone: nine pages.
  std::vector<std::string> items = GetControlItemsUTF8(Control(1));
  ASSERT_EQ(9u, items.size());
  EXPECT_EQ("Files to Copy", items[3]);
  EXPECT_EQ(9, GetControl32BitMaximum(Control(1)));

  ASSERT_EQ(noErr, Click(3));  // previous on page 1
  EXPECT_EQ("1 of 9", Text(4));
  EXPECT_TRUE(Visible(101));

  ASSERT_EQ(noErr, Click(5));
  EXPECT_EQ("2 of 9", Text(4));
  EXPECT_EQ(2, Value(1));
  EXPECT_TRUE(Visible(902));
  EXPECT_FALSE(Visible(101));

  GoToPage(9);
  EXPECT_EQ("9 of 9", Text(4));
  EXPECT_TRUE(Visible(801));
  EXPECT_FALSE(Visible(902));
  ASSERT_EQ(noErr, Click(5));  // next on page 9
  EXPECT_EQ("9 of 9", Text(4));

  ASSERT_EQ(noErr, Click(3));
  EXPECT_EQ("8 of 9", Text(4));
  EXPECT_TRUE(Visible(701));
  EXPECT_FALSE(Visible(801));
}

TEST_F(PrefsWindowTest, ClosingHidesTheWindowAndShowingAgainKeepsThePage) {
  ShowPrefsWindow();
  GoToPage(5);
  ASSERT_EQ(noErr, driver_.CloseWindow(kPrefsWindowName));
  EXPECT_EQ(nullptr, UIDriver::FindWindowNamed(kPrefsWindowName));
  ShowPrefsWindow();
  EXPECT_EQ("5 of 9", Text(4));
  EXPECT_TRUE(Visible(402));
}

TEST_F(PrefsWindowTest, ControlsThatAreNeverShownStayHidden) {
  ShowPrefsWindow();
  EXPECT_FALSE(Visible(106));  // above 10.4.x
  GoToPage(6);
  EXPECT_FALSE(Visible(506));
  EXPECT_TRUE(Visible(505));
  GoToPage(8);
  EXPECT_FALSE(Visible(705));
  // Changing pages hides and shows whole sets of controls, so a return to page 1 or 6 could bring
  // 106 or 506 back. The neighbours 105 and 505 show that the page itself is there.
  GoToPage(1);
  EXPECT_FALSE(Visible(106));
  EXPECT_TRUE(Visible(105));
  GoToPage(6);
  EXPECT_FALSE(Visible(506));
}

TEST_F(PrefsWindowTest, ATypedValueOutOfRangeIsCorrectedWithOneBeepWithinAVirtualSecond) {
  ShowPrefsWindow();
  GoToPage(3);
  EXPECT_EQ("50", Text(203));
  gPrefsChanged = false;
  int beeps = GetBeepCount();
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 203}, "150"));
  driver_.Advance(1.0);
  EXPECT_EQ("99", Text(203));
  EXPECT_EQ(99, P()->pBytesDeletedLimit);
  EXPECT_EQ(beeps + 1, GetBeepCount());
  EXPECT_TRUE(gPrefsChanged);
  // Three more virtual seconds give the timer further runs over the corrected field. 99 is in
  // range, so the beep count must stay where the one correction left it.
  driver_.Advance(3.0);
  EXPECT_EQ(beeps + 1, GetBeepCount());
}

TEST_F(PrefsWindowTest, TypedNumbersAreValidatedByTheirFieldsRules) {
  struct Case {
    SInt32 page, control;
    const char* typed;
    const char* shown;   // the field afterwards
    bool beep;
  };
  const Case cases[] = {
      {3, 206, "-4", "0", true},     // percent, 0 to 99
      {3, 213, "12", "12", false},
      {5, 403, "250", "99", true},   // the count of pFileChangeFlags
      {6, 504, "12000", "9999", true},
      {6, 508, "1", "2", true},      // 2 to 60
      {6, 508, "75", "60", true},
      {9, 807, "5", "5", false},     // neither corrected nor stored
  };
  // A fresh window for each case keeps the text of one case out of the next. The preferences
  // themselves are not reset, so the second case for 508 starts from the value that the first one
  // left. Where a field corrects its input, it moves to the nearer limit: for 2 to 60, 1 gives 2
  // and 75 gives 60.
  for (const Case& c : cases) {
    ShowPrefsWindow();
    GoToPage(c.page);
    int beeps = GetBeepCount();
    ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), c.control}, c.typed)) << c.control;
    driver_.Advance(1.0);
    EXPECT_EQ(c.shown, Text(c.control)) << c.control << " " << c.typed;
    EXPECT_EQ(beeps + (c.beep ? 1 : 0), GetBeepCount()) << c.control << " " << c.typed;
    ResetPrefsWindowForTesting();
  }
}

TEST_F(PrefsWindowTest, TheLogSizeLimitTakesEffectOnlyOnceInRange) {
  ShowPrefsWindow();
  GoToPage(9);
  gPrefsChanged = false;
  // 5 is below the range but is neither corrected nor stored: the limit stays 128 and no change is
  // noted. 512 is in range, so the same timer stores it.
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 807}, "5"));
  driver_.Advance(2.0);
  EXPECT_EQ(128u, P()->pLogSizeLimitKB);
  EXPECT_FALSE(gPrefsChanged);
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 807}, "512"));
  driver_.Advance(1.0);
  EXPECT_EQ(512u, P()->pLogSizeLimitKB);
  EXPECT_TRUE(gPrefsChanged);
}

// The typed count lives in the low byte and the options in the high bits. The default 0x0C000003
// with a typed 40, which is 0x28, becomes 0x0C000028. Item 2 of control 402 trades bit 26 for bit
// 25, giving 0x0A000028, item 3 trades it back, and item 1 of control 406 clears bit 27, giving
// 0x04000028. gChangedFileOptions has to follow the stored flags.
TEST_F(PrefsWindowTest, TheFileChangeCountReplacesTheLowByteOfTheFlags) {
  ShowPrefsWindow();
  GoToPage(5);
  EXPECT_EQ("3", Text(403));
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 403}, "40"));
  driver_.Advance(1.0);
  EXPECT_EQ(0x0C000028u, P()->pFileChangeFlags);
  EXPECT_EQ(0x0C000028u, gChangedFileOptions);
  // "Its contents" (bit 26) enables the fork choice; "its size" does not.
  ASSERT_EQ(noErr, Click(402, 2));
  EXPECT_EQ(0x0A000028u, P()->pFileChangeFlags);
  EXPECT_FALSE(Enabled(406));
  ASSERT_EQ(noErr, Click(402, 3));
  EXPECT_EQ(0x0C000028u, P()->pFileChangeFlags);
  EXPECT_TRUE(Enabled(406));
  ASSERT_EQ(noErr, Click(406, 1));
  EXPECT_EQ(0x04000028u, P()->pFileChangeFlags);
}

TEST_F(PrefsWindowTest, CheckingTheDefaultKindAgainChangesNothing) {
  P()->pNewDocumentFlags = 1;
  ShowPrefsWindow();
  GoToPage(2);
  gPrefsChanged = false;
  ASSERT_EQ(noErr, Click(902));
  EXPECT_EQ(1u, P()->pNewDocumentFlags);
  EXPECT_FALSE(gPrefsChanged);
}

// The low three bits hold the default kind as 1, 2 or 4, and the same bit shifted left by 4 leaves
// that kind out. Radios 902, 904 and 906 choose the kinds; 903, 905 and 907 leave them out. For
// 0x14 kind 4 is the default and kind 1 is left out, so 907 and 902 are disabled. Control 910 sets
// bit 0x80 and 909 leaves it clear.
TEST_F(PrefsWindowTest, TheDefaultsRadiosNeverLeaveTheDefaultKindOut) {
  struct Case {
    UInt32 flags;                 // pNewDocumentFlags before
    SInt32 click;                 // control clicked (0: none)
    UInt32 after;                 // flags after
    std::vector<SInt32> enabled;  // of 902..907
    std::vector<SInt32> disabled;
  };
  const Case cases[] = {
      {0, 0, 2, {902, 904, 906, 903, 907}, {905}},         // 0 reads as kind 2
      {2, 0, 2, {902, 904, 906, 903, 907}, {905}},
      {2, 903, 0x12, {904, 906, 907}, {902, 905}},         // kind 1 left out: its radio goes
      {0x12, 906, 0x14, {904, 906, 903, 905}, {902, 907}}, // kind 4 now the default
      {1 | 0x20, 0, 1 | 0x20, {902, 906, 905, 907}, {904, 903}},
      {4, 909, 4, {902, 904, 903, 905}, {907}},
      {4, 910, 0x84, {902, 904, 903, 905}, {907}},
  };
  for (const Case& c : cases) {
    // The flags have to be in place before page 2 is opened, because the page reads and corrects
    // them then: in the first case, 0 becomes 2 without a click.
    P()->pNewDocumentFlags = c.flags;
    ShowPrefsWindow();
    GoToPage(2);
    if (c.click != 0) {
      EXPECT_EQ(noErr, Click(c.click)) << c.flags << " " << c.click;
    }
    EXPECT_EQ(c.after, P()->pNewDocumentFlags) << c.flags << " " << c.click;
    for (SInt32 id : c.enabled) EXPECT_TRUE(Enabled(id)) << c.flags << " " << id;
    for (SInt32 id : c.disabled) EXPECT_FALSE(Enabled(id)) << c.flags << " " << id;
    ResetPrefsWindowForTesting();
  }

  // Whatever the user clicks, one default kind stays and it is never left out.
  P()->pNewDocumentFlags = 2;
  ShowPrefsWindow();
  GoToPage(2);
  const SInt32 order[] = {903, 906, 905, 907, 902, 903, 904, 907, 905, 906, 903, 902, 905, 904, 906, 907};
  for (int round = 0; round < 3; ++round) {
    for (SInt32 id : order) {
      (void)Click(id);  // disabled controls refuse the click
      UInt32 f = P()->pNewDocumentFlags;
      UInt32 kinds = f & 7;
      ASSERT_TRUE(kinds == 1 || kinds == 2 || kinds == 4) << f;
      // The left-out bit of the default kind must be clear: with f = 0x14, kinds is 4 and kinds <<
      // 4 is 0x40, which f does not hold.
      ASSERT_EQ(0u, f & (kinds << 4)) << f;
      ASSERT_EQ(kinds & 1 ? 1 : 0, Value(902)) << f << " after " << id;
      ASSERT_EQ(kinds & 2 ? 1 : 0, Value(904)) << f << " after " << id;
      ASSERT_EQ(kinds & 4 ? 1 : 0, Value(906)) << f << " after " << id;
    }
  }
}

// Menu order and stored values differ. Items 2 and 3 of the mode popup store 3 and 2, and items 3
// and 4 of the answer popup store 4 and 3, so storing the item number unchanged would swap two
// choices. Item 3 of the mode popup enables 603 to 605; with item 2 the answer popup 605 is
// disabled.
TEST_F(PrefsWindowTest, FileErrorModesAndAnswersExchangeTheirValues) {
  ShowPrefsWindow();
  GoToPage(7);
  EXPECT_EQ(1, Value(602));
  EXPECT_FALSE(Enabled(603));
  ASSERT_EQ(noErr, Click(602, 3));
  EXPECT_EQ(2, P()->pCopyErrorMode);
  for (SInt32 id : {603, 604, 605}) EXPECT_TRUE(Enabled(id)) << id;
  ASSERT_EQ(noErr, Click(602, 2));
  EXPECT_EQ(3, P()->pCopyErrorMode);
  EXPECT_FALSE(Enabled(605));
  ASSERT_EQ(noErr, Click(602, 3));
  ASSERT_EQ(noErr, Click(605, 3));
  EXPECT_EQ(4, P()->pCopyErrorDefaultAnswer);
  ASSERT_EQ(noErr, Click(605, 4));
  EXPECT_EQ(3, P()->pCopyErrorDefaultAnswer);
  // The unit word follows the time-out.
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 603}, "1"));
  driver_.Advance(1.0);
  EXPECT_EQ("minute", Text(604));
  EXPECT_EQ(1, P()->pCopyErrorTimeout);
}

// The preference says to skip the check while the box says to make it, so box and flag are
// opposites. pSkipDestSpaceCheck and gSkipSpaceCheck have to change together; both are set up by
// hand because writing the record does not touch the global.
TEST_F(PrefsWindowTest, TheSpaceCheckBoxShowsTheCheckBeingMade) {
  P()->pSkipDestSpaceCheck = 1;
  gSkipSpaceCheck = 1;
  ShowPrefsWindow();
  GoToPage(7);
  EXPECT_EQ(0, Value(607));
  ASSERT_EQ(noErr, Click(607));
  EXPECT_EQ(0, P()->pSkipDestSpaceCheck);
  EXPECT_EQ(0, gSkipSpaceCheck);
  ASSERT_EQ(noErr, Click(607));
  EXPECT_EQ(1, P()->pSkipDestSpaceCheck);
  EXPECT_EQ(1, gSkipSpaceCheck);
}

TEST_F(PrefsWindowTest, DiskErrorsPageCorrectsStoredValuesAndShowsTheUnitWord) {
  P()->pVolumeWaitMode = 7;
  P()->pVolumeWaitMinutes = 1;
  P()->pMountWaitSeconds = 0;
  ShowPrefsWindow();
  GoToPage(6);
  // Opening the page repairs stored values that are out of range. Mode 7 becomes 1 and 0 seconds
  // becomes 30, not the lower limit 2 that typed input is moved to.
  EXPECT_EQ(1, P()->pVolumeWaitMode);
  EXPECT_EQ(30, P()->pMountWaitSeconds);
  EXPECT_EQ("30", Text(508));
  EXPECT_EQ("minute", Text(505));
  ASSERT_EQ(noErr, driver_.Type(kPrefsWindowName, {FourCC("pref"), 504}, "4"));
  driver_.Advance(1.0);
  EXPECT_EQ(4, P()->pVolumeWaitMinutes);
  EXPECT_EQ("minutes", Text(505));
  ASSERT_EQ(noErr, Click(501));
  EXPECT_EQ(1, P()->pFindVolumesByName);
  EXPECT_EQ(1, gFindVolumesByName);
}

TEST_F(PrefsWindowTest, FontPopupsShowTheStoredFontAndStoreAChoice) {
  std::memcpy(P()->pPreviewFontName, "\x05Times", 6);  // the last font of the menu
  P()->pPreviewFontSize = 15;
  ShowPrefsWindow();
  GoToPage(4);
  std::vector<std::string> fonts = GetControlItemsUTF8(Control(302));
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ("Times", fonts.back());
  EXPECT_EQ(SInt32(fonts.size()), Value(302));
  EXPECT_EQ(14, P()->pPreviewFontSize);  // the last size not above 15
  EXPECT_EQ("14", GetControlItemsUTF8(Control(304))[size_t(Value(304)) - 1]);

  int fontCalls = 0;
  // The callback captures nothing, so it reaches the local counter through a static pointer. The
  // final count of 2 stands for the font and the size choice, and shows that opening page 9 did
  // not call the service.
  static int* calls = nullptr;
  calls = &fontCalls;
  PrefsWindowServices services;
  services.setLogWindowFont = [] { ++*calls; };
  SetPrefsWindowServices(services);
  GoToPage(9);
  ASSERT_EQ(noErr, Click(803, 2));
  EXPECT_EQ(GetControlItemsUTF8(Control(803))[1],
            std::string(reinterpret_cast<char*>(P()->pLogFontName + 1), P()->pLogFontName[0]));
  ASSERT_EQ(noErr, Click(805, 6));
  EXPECT_EQ(14, P()->pLogFontSize);
  EXPECT_EQ(2, fontCalls);
}

TEST_F(PrefsWindowTest, AStoredSoundThatIsGoneIsReplacedByTheFirstSound) {
  // A Pascal string takes its length byte plus its text, so this one is 5 bytes. The sound is not
  // in the menu that the service supplies, so showing the window stores "Glass" and marks the
  // change.
  std::memcpy(P()->pEndSoundName, "\x04Gone", 5);
  PrefsWindowServices services;
  services.buildSoundMenu = [](std::vector<std::string>* names) { *names = {"Glass", "Ping"}; };
  SetPrefsWindowServices(services);
  ShowPrefsWindow();
  EXPECT_EQ(std::string("\x05Glass", 6), std::string(reinterpret_cast<char*>(P()->pEndSoundName), 6));
  EXPECT_TRUE(gPrefsChanged);
  P()->pPlayEndSound = 0;
  // Choosing a sound also turns playing it on: pPlayEndSound goes from 0 to 1 and box 101 is
  // checked.
  ASSERT_EQ(noErr, Click(103, 2));
  EXPECT_EQ(std::string("\x04Ping", 5), std::string(reinterpret_cast<char*>(P()->pEndSoundName), 5));
  EXPECT_EQ(1, P()->pPlayEndSound);
  EXPECT_EQ(1, Value(101));
}

TEST_F(PrefsWindowTest, ACompanionThatStopsTurnsTheRadioOffButKeepsThePreference) {
  static bool running = true;
  running = true;
  PrefsWindowServices services;
  services.isWendralRunning = [] { return Boolean(running); };
  SetPrefsWindowServices(services);
  P()->pWendralDisabled = 0;
  ShowPrefsWindow();
  GoToPage(8);
  EXPECT_EQ(2, Value(701));
  EXPECT_TRUE(Enabled(707));
  running = false;
  // The window learns by its timer that the companion stopped. The radio and the controls that
  // depend on it change, but pWendralDisabled stays 0, since the user did not turn anything off.
  driver_.Advance(1.0);
  EXPECT_EQ(1, Value(701));
  EXPECT_FALSE(Enabled(707));
  EXPECT_FALSE(Enabled(708));
  EXPECT_EQ(0, P()->pWendralDisabled);
}

TEST_F(PrefsWindowTest, DraggingTheWindowMarksThePreferencesChanged) {
  ShowPrefsWindow();
  gPrefsChanged = false;
  EventRef event = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassWindow, kEventWindowDragCompleted, 0, 0, &event));
  (void)SendEventToEventTarget(event, GetWindowEventTarget(UIDriver::FindWindowNamed(kPrefsWindowName)));
  ReleaseEvent(event);
  EXPECT_TRUE(gPrefsChanged);
  EXPECT_NE(0u, GetSavedWindowPosition(FourCC("Pref")));
}

TEST_F(PrefsWindowTest, APageWhoseNibFailsStaysEmptyAndIsNotTriedAgain) {
  // A "Defaults" nib without the page's window.
  std::string message;
  ASSERT_EQ(noErr, AddToolkitDefinitions("Defaults", "window <Other> class plain bounds 0 0 10 10\nend\n", &message))
      << message;
  ShowPrefsWindow();
  GoToPage(2);
  EXPECT_EQ("2 of 9", Text(4));
  EXPECT_EQ(nullptr, Control(902));
  GoToPage(3);
  EXPECT_TRUE(Visible(202));
  // Now the window would be found, but the page counts as loaded.
  ClearToolkitDefinitions();
  GoToPage(2);
  EXPECT_EQ(nullptr, Control(902));
  EXPECT_FALSE(Visible(202));
}

TEST_F(PrefsWindowTest, OtherPartsRefreshTheWarningsBoxAndTheCompanionPage) {
  static bool running = true;
  running = true;
  PrefsWindowServices services;
  services.isWendralRunning = [] { return Boolean(running); };
  SetPrefsWindowServices(services);
  UpdatePrefsWarningsCheckbox();  // no window yet: nothing
  RefreshWendralPrefsPage();
  ShowPrefsWindow();
  GoToPage(3);
  EXPECT_EQ(1, Value(215));
  // The record is changed behind the window's back, and UpdatePrefsWarningsCheckbox brings the box
  // into line. The preference suppresses the warning, so 1 gives an unchecked box.
  P()->pNoOlderReplacesNewerWarning = 1;
  UpdatePrefsWarningsCheckbox();
  EXPECT_EQ(0, Value(215));
  GoToPage(8);
  EXPECT_EQ(2, Value(701));
  P()->pWendralDisabled = 1;
  RefreshWendralPrefsPage();
  EXPECT_EQ(1, Value(701));
  EXPECT_FALSE(Enabled(707));
}

TEST_F(PrefsWindowTest, TheCompanionRadioTurnsTheCompanionOnAndOff) {
  static int enabled = 0, disabled = 0, installs = 0;
  enabled = disabled = installs = 0;
  PrefsWindowServices services;
  services.enableWendral = [] { ++enabled; };
  services.disableWendral = [] { ++disabled; };
  // The companion counts as running while it was enabled more often than disabled: 1 > 0 is true
  // after the first click, then 1 > 1 is false.
  services.isWendralRunning = [] { return Boolean(enabled > disabled); };
  // An explicit request adds 1 and any other adds 100, so a total of 1 proves a single call and
  // that it was explicit.
  services.installWendralIfAllowed = [](Boolean explicitRequest) { installs += explicitRequest ? 1 : 100; };
  SetPrefsWindowServices(services);
  P()->pWendralDisabled = 1;
  ShowPrefsWindow();
  GoToPage(8);
  EXPECT_EQ(1, Value(701));
  ASSERT_EQ(noErr, Click(701, 2));
  EXPECT_EQ(1, enabled);
  EXPECT_EQ(0, P()->pWendralDisabled);
  EXPECT_TRUE(Enabled(707));
  ASSERT_EQ(noErr, Click(701, 1));
  EXPECT_EQ(1, disabled);
  EXPECT_EQ(1, P()->pWendralDisabled);
  EXPECT_FALSE(Enabled(708));
  ASSERT_EQ(noErr, Click(702));
  EXPECT_EQ(1, installs);
  ASSERT_EQ(noErr, Click(704));
  EXPECT_EQ(1, P()->pWendralNoAutoInstall);
}

TEST_F(PrefsWindowTest, TheLogCommandShowsTheMainLogWindow) {
  static int shown = 0;
  shown = 0;
  PrefsWindowServices services;
  services.selectMainLogWindow = [] { ++shown; };
  SetPrefsWindowServices(services);
  ShowPrefsWindow();
  // The command as a menu item sends it to the front window.
  EventRef event = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &event));
  HICommand command{};
  command.commandID = FourCC("log ");
  ASSERT_EQ(noErr, SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command));
  EXPECT_EQ(noErr, SendEventToEventTarget(event, GetWindowEventTarget(UIDriver::FindWindowNamed(kPrefsWindowName))));
  ReleaseEvent(event);
  EXPECT_EQ(1, shown);
}

TEST_F(PrefsWindowTest, LogSwitchesEnableEachOther) {
  ShowPrefsWindow();
  GoToPage(9);
  EXPECT_TRUE(Enabled(810));
  EXPECT_FALSE(Enabled(811));  // only with copied files logged
  ASSERT_EQ(noErr, Click(810));
  EXPECT_EQ(1, P()->pLogCopiedFiles);
  EXPECT_TRUE(Enabled(811));
  ASSERT_EQ(noErr, Click(811));
  EXPECT_EQ(1, P()->pLogDeletedFiles);
  // Box 809 disables 810 and 811 although both are on at that moment.
  ASSERT_EQ(noErr, Click(809));
  EXPECT_EQ(1, P()->pLogNoItemLines);
  EXPECT_FALSE(Enabled(810));
  EXPECT_FALSE(Enabled(811));
}

TEST_F(PrefsWindowTest, TheHelpButtonShowsThePreferencesHelp) {
  ShowPrefsWindow();
  std::string title;
  UIDriver answerer;  // made after the event loop was reset, so it is the loop's idle source
  answerer.When("*", [&title](UIDriver& d) {
    title = UIDriver::Snapshot();
    d.PressKey('\r');
  });
  // The handler runs while this click is still being handled: it notes the help window's contents
  // and presses Return, which lets the click finish.
  ASSERT_EQ(noErr, Click(2));
  EXPECT_NE(std::string::npos, title.find("Preferences")) << title;
  EXPECT_NE(nullptr, UIDriver::FindWindowNamed(kPrefsWindowName));
}

}  // namespace
