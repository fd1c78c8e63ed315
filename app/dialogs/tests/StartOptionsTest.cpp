// The start-options window and the completion dialog's file chooser, driven
// through the UI driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "AppHooks.h"
#include "Controls.h"
#include "DateTimeUtils.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "FilterDialogUtils.h"
#include "FolderPath.h"
#include "Navigation.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"
#include "KPPrefsCore.h"
#include "OptionDialogs.h"
#include "OptionSettings.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "StartOptions.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace start_options_test {

constexpr OSType kStrt = FourCC("strt");
constexpr const char* kWindow = "StartOptions";
ControlID Id(SInt32 n) { return ControlID{kStrt, n}; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int gCompanionNotes = 0;
int gDateRedraws = 0;
void CountCompanionNote(DocWinInfo*) { ++gCompanionNotes; }
void CountWindowChange(DocWinInfo*, UInt32 change) {
  if (change == kDocWindowDates) ++gDateRedraws;
}

struct StartOptionsTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_OPTIONS_TEST_RSRC));
    const std::filesystem::path nibs = std::filesystem::path(TALVANE_OPTIONS_NIB).parent_path();
    std::string message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("StartOptions", ReadFile(nibs / "StartOptions.nib"), &message)) << message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("", ReadFile(TALVANE_OPTION_DIALOGS), &message)) << message;
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    ASSERT_EQ(noErr, InitDefaultPrefs(PrefsAppInfo{}, 3800000000u));
    gPrefsChanged = false;
    AppHooks hooks = GetAppHooks();
    hooks.noteWendralDocChanged = CountCompanionNote;
    hooks.documentWindowChange = CountWindowChange;
    InstallAppHooks(hooks);
    gCompanionNotes = gDateRedraws = 0;
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
    SetStoredSettingDefaults(doc_, 3'800'000'000ull);
    doc_->syncKind = kSyncKindNoMaster;
    doc_->docModified = 0;
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    ClearToolkitDefinitions();
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    InstallAppHooks(AppHooks{});
    DisposeDocHandles(doc_);
    DisposeDocWinInfoRecord(doc_);
    UseRealClock();
  }
  static ControlRef Control(SInt32 id) {
    ControlID cid = Id(id);
    ControlRef c = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed(kWindow), &cid, &c);
    return c;
  }
  static std::string Text(SInt32 id) { return GetControlTextUTF8(Control(id)); }
  static SInt32 Value(SInt32 id) { return GetControl32BitValue(Control(id)); }
  static UInt32 Now() {
    UInt32 now = 0;
    GetDateTime(&now);
    return now;
  }
  // Sets a clock of the current modal dialog to a time of day.
  static void SetDialogClock(DialogItemIndex item, SInt16 hour, SInt16 minute) {
    ControlRef c = nullptr;
    ASSERT_EQ(noErr, GetDialogItemAsControl(GetCurrentModalDialog(), item, &c));
    LongDateRec date{};
    Size got = 0;
    (void)GetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date, &got);
    date.ld.hour = hour;
    date.ld.minute = minute;
    date.ld.second = 0;
    (void)SetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date);
  }
  static UInt32 DialogClockSeconds(DialogItemIndex item) {
    ControlRef c = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), item, &c);
    LongDateRec date{};
    Size got = 0;
    (void)GetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date, &got);
    return UInt32(date.ld.hour) * 3600 + UInt32(date.ld.minute) * 60 + UInt32(date.ld.second);
  }
  DocWinInfo* doc_ = nullptr;
};

}  // namespace start_options_test
using namespace start_options_test;

// A document with no schedule opens daily, every 1, on all weekdays, looking
// for changes every minute; OK stores those and a countdown of ten seconds
// as (10 + 1) × 2, and tells the companion and the window's dates.
TEST_F(StartOptionsTest, ANeverScheduledDocumentOpensDailyOnAllWeekdaysAndStoresItsCountdown) {
  doc_->startRepeat = 0;
  doc_->startWord3 = 0;
  doc_->startWeekdays = 0;
  doc_->startLong5 = 0;
  SInt32 unit = 0, changeUnit = 0, daysShown = 0;
  std::string count, change;
  std::vector<std::string> days;
  bool plural = true;
  UIDriver driver;
  driver.When(kWindow, [&](UIDriver& d) {
    unit = Value(20);
    plural = IsControlVisible(Control(34));
    count = Text(19);
    change = Text(12);
    changeUnit = Value(13);
    days = GetControlItemsUTF8(Control(22));
    daysShown = Value(22);
    EXPECT_EQ(noErr, d.Type(kWindow, Id(27), "10"));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(3, unit);
  EXPECT_FALSE(plural);
  EXPECT_EQ("1", count);
  EXPECT_EQ("1", change);
  EXPECT_EQ(2, changeUnit);  // 60 seconds shown as 1 minute
  EXPECT_EQ(1, daysShown);
  int marked = 0;
  for (const std::string& item : days) marked += item.rfind("\xE2\x9C\x93 ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(7, marked);
  EXPECT_EQ(22, doc_->countdownSeconds);
  EXPECT_EQ(3, doc_->startRepeat);
  EXPECT_EQ(1, doc_->startWord3);
  EXPECT_EQ(0xFE, doc_->startWeekdays);
  EXPECT_EQ(60u, doc_->startLong5);
  EXPECT_EQ(1, doc_->docModified);
  EXPECT_EQ(1, gCompanionNotes);
  EXPECT_EQ(1, gDateRedraws);
  // The countdown switched off adds 1 to the stored word.
  driver.When(kWindow, [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click(kWindow, Id(26)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(23, doc_->countdownSeconds);
  // A countdown that would overflow the stored word beeps and becomes 6.
  std::string corrected;
  int beeps = 0;
  driver.When(kWindow, [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click(kWindow, Id(26)));
    const int before = GetBeepCount();
    EXPECT_EQ(noErr, d.Type(kWindow, Id(27), "40000"));
    d.Advance(0.6);
    beeps = GetBeepCount() - before;
    corrected = Text(27);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(1, beeps);
  EXPECT_EQ("6", corrected);
  EXPECT_EQ(14, doc_->countdownSeconds);
}

// Cancel after changing every kind of entry leaves the document as it was
// and tells no one.
TEST_F(StartOptionsTest, CancelLeavesTheDocumentUntouched) {
  const DocWinInfo before = *doc_;
  UIDriver driver;
  driver.When(kWindow, [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click(kWindow, Id(3)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(14)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(18)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(21)));
    EXPECT_EQ(noErr, d.Type(kWindow, Id(19), "5"));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(22), 11));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(37)));
  });
  EXPECT_FALSE(ShowStartOptions(doc_));
  EXPECT_EQ(0, std::memcmp(&before, doc_, sizeof before));
  EXPECT_EQ(0, gCompanionNotes);
}

// A window from 22:00 to 02:00 is stored as two second counts, the second
// smaller than the first, with the defined and in-effect bits; the button's
// title takes the check mark. An undefined window opens as now to one hour
// later.
TEST_F(StartOptionsTest, AnAvoidWindowAcrossMidnightIsStoredAsTwoSecondCounts) {
  doc_->startWindow1 = doc_->startWindow2 = 0;
  const UInt32 nowOfDay = Now() % 86400 / 60 * 60;
  UInt32 openedFrom = 0, openedTo = 0;
  std::string title;
  UIDriver driver;
  driver.When(kWindow, [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click(kWindow, Id(14)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(23)));
  });
  driver.When("Time Window", [&](UIDriver& d) {
    openedFrom = DialogClockSeconds(5);
    openedTo = DialogClockSeconds(7);
    SetDialogClock(5, 22, 0);
    SetDialogClock(7, 2, 0);
    EXPECT_EQ(noErr, d.ClickItem("Time Window", 3));
  });
  driver.When("Time Window", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Time Window", 1)); });
  driver.When(kWindow, [&](UIDriver& d) {
    title = Text(23);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(nowOfDay, openedFrom);
  EXPECT_EQ((nowOfDay + 3600) % 86400, openedTo);
  EXPECT_EQ(0xC0000000u | 79200u, doc_->startWindow1);
  EXPECT_EQ(0x80000000u | 7200u, doc_->startWindow2);
  EXPECT_LT(doc_->startWindow2 & 0x0FFFFFFF, doc_->startWindow1 & 0x0FFFFFFF);
  EXPECT_EQ(0u, title.rfind("\xE2\x9C\x93 ", 0));
}

// Typing 0 or 1000 into the change interval turns it into 1 with a beep
// within half a second; with seconds on both pop-ups 1 turns into 2, and the
// plural pop-up is shown for it.
TEST_F(StartOptionsTest, AnOutOfRangeChangeIntervalIsCorrectedWithABeep) {
  doc_->startOptionFlags = kStartOnChanges;
  struct Case {
    const char* typed;
    SInt32 unitItem;  // 0: leave the unit
    const char* shown;
  };
  const Case cases[] = {{"1000", 0, "1"}, {"0", 0, "1"}, {"1", 1, "2"}, {"45", 1, "45"}};
  std::vector<std::string> shown;
  std::vector<int> beeps;
  bool pluralShown = false;
  UIDriver driver;
  driver.When(kWindow, [&](UIDriver& d) {
    for (const Case& c : cases) {
      if (c.unitItem != 0) {
        EXPECT_EQ(noErr, d.Click(kWindow, Id(IsControlVisible(Control(13)) ? 13 : 35), c.unitItem));
      }
      const int before = GetBeepCount();
      EXPECT_EQ(noErr, d.Type(kWindow, Id(12), c.typed));
      d.Advance(0.6);
      shown.push_back(Text(12));
      beeps.push_back(GetBeepCount() - before);
    }
    pluralShown = IsControlVisible(Control(35)) && !IsControlVisible(Control(13));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(shown, (std::vector<std::string>{"1", "1", "2", "45"}));
  EXPECT_EQ(beeps, (std::vector<int>{1, 1, 1, 0}));
  EXPECT_TRUE(pluralShown);
  EXPECT_EQ(45u, doc_->startLong5);
}

// The working-week item marks Monday to Friday and shows item 1; with the
// days box on, the stored mask is 0x7C plus bit 0.
TEST_F(StartOptionsTest, TheWorkingWeekItemMarksMondayToFriday) {
  doc_->startOptionFlags = kStartAtTime;
  doc_->startRepeat = 0x100 | 3;
  doc_->nextStartTime = Now() + 3600;
  std::vector<std::string> items;
  SInt32 shown = 0;
  bool daysEnabled = false;
  UIDriver driver;
  driver.When(kWindow, [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click(kWindow, Id(21)));
    daysEnabled = IsControlEnabled(Control(22));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(22), 11));
    items = GetControlItemsUTF8(Control(22));
    shown = Value(22);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_TRUE(daysEnabled);
  EXPECT_EQ(1, shown);
  ASSERT_EQ(11u, items.size());
  for (size_t i = 2; i <= 8; ++i) {
    EXPECT_EQ(i >= 3 && i <= 7, items[i].rfind("\xE2\x9C\x93 ", 0) == 0) << items[i];
  }
  EXPECT_EQ(0x7C | 1, doc_->startWeekdays);
  EXPECT_EQ(kStartAtTime, doc_->startOptionFlags & kStartAtTime);
}

// Without the date box the repeat and days controls are dimmed, and the
// change-watching controls follow their box; switching the date box on with
// a start time in the past moves the clocks to five minutes from now.
TEST_F(StartOptionsTest, TheControlsFollowTheirBoxes) {
  doc_->startOptionFlags = 0;
  doc_->nextStartTime = Now() - 86400;  // yesterday
  bool repeatOff = false, watchOff = false, repeatOn = false, daysOff = false, watchOn = false;
  UInt32 clocks = 0;
  UIDriver driver;
  driver.When(kWindow, [&](UIDriver& d) {
    repeatOff = !IsControlEnabled(Control(18)) && !IsControlEnabled(Control(23));
    watchOff = !IsControlEnabled(Control(7)) && !IsControlEnabled(Control(12));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(14)));
    // Switched on with a time in the past: the clocks move to five minutes on.
    LongDateRec date{}, time{};
    Size got = 0;
    (void)GetControlData(Control(17), 0, kControlClockLongDateTag, sizeof date, &date, &got);
    (void)GetControlData(Control(16), 0, kControlClockLongDateTag, sizeof time, &time, &got);
    date.ld.hour = time.ld.hour;
    date.ld.minute = time.ld.minute;
    date.ld.second = time.ld.second;
    LongDateTime seconds = 0;
    LongDateToSeconds(&date, &seconds);
    clocks = UInt32(UInt64(seconds));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(6)));
    repeatOn = IsControlEnabled(Control(18)) && IsControlEnabled(Control(25));
    daysOff = !IsControlEnabled(Control(21));  // needs repeat too
    watchOn = IsControlEnabled(Control(7)) && IsControlEnabled(Control(12)) && IsControlEnabled(Control(10));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(37)));
  });
  EXPECT_FALSE(ShowStartOptions(doc_));
  EXPECT_EQ(Now() + 300, clocks);
  EXPECT_TRUE(repeatOff);
  EXPECT_TRUE(watchOff);
  EXPECT_TRUE(repeatOn);
  EXPECT_TRUE(daysOff);
  EXPECT_TRUE(watchOn);
}

// Confirming a start time in the past shows DLOG 205 once; after its box
// was checked it never shows again.
TEST_F(StartOptionsTest, APastStartTimeNoteShowsUntilItsBoxIsChecked) {
  doc_->startOptionFlags = kStartAtTime;
  doc_->nextStartTime = Now() - 7200;
  int notes = 0;
  UIDriver driver;
  driver.When(kWindow, [](UIDriver& d) { EXPECT_EQ(noErr, d.Click(kWindow, Id(38))); });
  driver.When("Start Time", [&](UIDriver& d) {
    ++notes;
    EXPECT_EQ(noErr, d.ClickItem("Start Time", 4));
  });
  driver.When("Start Time", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Start Time", 1)); });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(1, notes);
  EXPECT_EQ(1, GetPrefsRecord()->pNoPastStartTimeNote);
  EXPECT_TRUE(gPrefsChanged);
  driver.When(kWindow, [](UIDriver& d) { EXPECT_EQ(noErr, d.Click(kWindow, Id(38))); });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(1, notes);
}

// Watching folder A with no folder chosen stores a copy of folder A's own
// path; a folder chosen for B replaces B's and sets the watch time stamp.
TEST_F(StartOptionsTest, WatchedFoldersTakeFolderAOrTheChosenFolder) {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  ASSERT_EQ(0, system(("mkdir -p '" + volume + "/A' '" + volume + "/Watched'").c_str()));
  FSRef a;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((volume + "/A").c_str()), &a, nullptr));
  ASSERT_EQ(noErr, MakeFolderPathFSRef(&doc_->folderPathA, &a));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&a, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  doc_->volumeIDA = MakeUniqueVolumeID(info.volume);
  doc_->volCreateDateA = GetVolumeCreationDate(info.volume);
  doc_->startLong6 = 0;
  std::string titleA, titleB, startA;
  UIDriver driver;
  driver.When(kWindow, [&](UIDriver& d) {
    titleA = Text(7);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(6)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(7)));
    EXPECT_EQ(noErr, d.Click(kWindow, Id(8)));
  });
  // The chooser of side A starts at folder A; cancelled, nothing changes.
  driver.When("NavChooser", [&](UIDriver& d) {
    (void)GetNavChooserOfWindow(UIDriver::FindWindowNamed("NavChooser"), nullptr, &startA);
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Cancel"));
  });
  driver.When(kWindow, [&](UIDriver& d) { EXPECT_EQ(noErr, d.Click(kWindow, Id(10))); });
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, volume + "/Watched"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
  driver.When(kWindow, [&](UIDriver& d) {
    titleB = Text(9);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_EQ(std::filesystem::canonical(volume + "/A"), std::filesystem::canonical(startA));
  EXPECT_NE(std::string::npos, titleA.find("\"A\" on \"Work\"")) << titleA;
  EXPECT_NE(std::string::npos, titleB.find("\"Watched\" on \"Work\"")) << titleB;
  ASSERT_NE(nullptr, doc_->watchPathA);
  EXPECT_NE(doc_->folderPathA, doc_->watchPathA);
  EXPECT_TRUE(EqualFolderPaths(doc_->folderPathA, doc_->watchPathA));
  HFSUniStr255 vol{}, item{};
  GetFolderPathNames(doc_->watchPathB, &vol, &item);
  EXPECT_EQ("Watched", UniToUTF8(item));
  EXPECT_EQ(kStartOnChanges | kWatchFolderA, doc_->startOptionFlags & (kStartOnChanges | kWatchFolderA | kWatchFolderB));
  EXPECT_EQ(Now(), doc_->startLong6);
}

// The completion dialog's Choose button: a file whose name ends in
// ".talvane" counts as a document, so its start box is checked and stored.
TEST_F(StartOptionsTest, AChosenTalvaneFileIsADocumentToStart) {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  std::ofstream(volume + "/Next.talvane") << "x";
  doc_->openFileAfterRun = 0;
  doc_->completionByte3 = 0;
  bool box15 = false;
  std::string shown;
  UIDriver driver;
  driver.When("When the Run Ends", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 14)); });
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, volume + "/Next.talvane"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
  driver.When("When the Run Ends", [&](UIDriver& d) {
    box15 = GetDialogItemCheck(GetCurrentModalDialog(), 15);
    ControlRef name = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 23, &name);
    shown = GetControlTextUTF8(name);
    EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 1));
  });
  EXPECT_TRUE(GetCompletionOptions(doc_));
  EXPECT_TRUE(box15);
  EXPECT_EQ("Next.talvane", shown);
  EXPECT_EQ(1, doc_->openFileAfterRun);
  EXPECT_EQ(1, doc_->completionByte3);
  EXPECT_NE(nullptr, doc_->openFileAlias);
  // Cancelled in the chooser: nothing changes.
  Handle kept = doc_->openFileAlias;
  driver.When("When the Run Ends", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 14)); });
  driver.When("NavChooser", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Cancel")); });
  driver.When("When the Run Ends", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 2)); });
  EXPECT_FALSE(GetCompletionOptions(doc_));
  EXPECT_EQ(kept, doc_->openFileAlias);
}

// The file to open before a run: choosing one checks its box and shows its
// name; OK keeps its alias in the document.
TEST_F(StartOptionsTest, AFileChosenToOpenBeforeTheRunIsCheckedShownAndKept) {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  std::ofstream(volume + "/Prepare.command") << "x";
  doc_->openFileBeforeStart = 0;
  bool checked = false;
  std::string shown;
  UIDriver driver;
  driver.When(kWindow, [](UIDriver& d) { EXPECT_EQ(noErr, d.Click(kWindow, Id(30))); });
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, volume + "/Prepare.command"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
  driver.When(kWindow, [&](UIDriver& d) {
    checked = Value(29) == 1;
    shown = Text(31);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(38)));
  });
  EXPECT_TRUE(ShowStartOptions(doc_));
  EXPECT_TRUE(checked);
  EXPECT_EQ("Prepare.command", shown);
  EXPECT_EQ(1, doc_->openFileBeforeStart);
  ASSERT_NE(nullptr, doc_->beforeStartAlias);
  // Opened again, the window shows the kept file's name.
  driver.When(kWindow, [&](UIDriver& d) {
    shown = Text(31);
    EXPECT_EQ(noErr, d.Click(kWindow, Id(37)));
  });
  EXPECT_FALSE(ShowStartOptions(doc_));
  EXPECT_EQ("Prepare.command", shown);
}
