// The run views and the settings dialogs as the program wires them: a run
// shows the status window and then the run-complete window, the Window
// menu's log item brings up the log viewer, the Apple menu opens the About
// window under its item's title, the Edit menu the preferences window, and an
// opened document enters the recent menu through the hook table.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AEvent.h"
#include "AboutWindow.h"
#include "AppMenus.h"
#include "CopyComplete.h"
#include "CopyJobs.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FileM.h"
#include "HFSUniUtils.h"
#include "ListedDocs.h"
#include "ListedDocsOpen.h"
#include "LogWindow.h"
#include "MainWindow.h"
#include "Navigation.h"
#include "OptionsMenu.h"
#include "PlainDocumentWindow.h"
#include "PrefsWindow.h"
#include "ProgramSupport.h"
#include "RecentMenu.h"
#include "RunControl.h"
#include "RunViewsAndDialogs.h"
#include "SampleDocument.h"
#include "StartPath.h"
#include "StatusWindow.h"
#include "TalvaneMain.h"
#include "UIDriver.h"
#include "VolumeID.h"
#include "WiredProgramFixture.h"

namespace {

struct WiredProgram : WiredProgramFixture {
  void SetUp() override {
    AppTest::SetUp();
    WireProgram("A", "B", PlainDocumentWindowsUI(), AddRunViewAndDialogHooks);
    std::ofstream(a + "/one.txt") << "one";
  }
  void TearDown() override {
    (void)CloseAllWindows();
    ResetPrefsWindowForTesting();
    ResetAboutWindowForTesting();
    DisposeAllLogWindowsForTesting();
    DisposeStatusWindowForTesting();
    SaveAndClosePrefs();
    DisposeRecentList();
    AppTest::TearDown();
  }
  void Open(const std::string& package) {
    FSSpec spec;
    ASSERT_EQ(noErr, FSSpecFromHostPath(package, &spec));
    HFSUniStr255 name;
    ASSERT_EQ(noErr, GetFSSpecUniName(&spec, &name));
    OpenDocument(&name, spec.vRefNum, spec.parID, false, false, 0, false);
  }
  static WindowRef WindowTitled(const std::string& title) {
    for (WindowRef w : GetWindowList())
      if (GetWindowTitleUTF8(w) == title) return w;
    return nullptr;
  }
  static WindowRef RunCompleteWindow() {
    for (WindowRef w : GetWindowList())
      if (Record(w) != nullptr && Record(w)->windowKind == kRunCompleteWindowKind) return w;
    return nullptr;
  }
  static MenuItemIndex ItemWithText(MenuRef menu, const std::string& text) {
    for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i)
      if (GetMenuItemTextUTF8(menu, i) == text) return i;
    return 0;
  }
};

TEST_F(WiredProgram, ARunShowsTheStatusWindowThenTheRunCompleteWindow) {
  ASSERT_NE(nullptr, gStatusWindow);
  EXPECT_FALSE(IsWindowVisible(gStatusWindow));  // made hidden at start-up
  Open(MakeSampleDocument(documents, "Nightly", kSyncKindMasterCopy, a, b, true));
  ASSERT_EQ(nullptr, RunCompleteWindow());
  RunController().checkFileCopy();
  EXPECT_TRUE(std::filesystem::exists(b + "/one.txt"));
  EXPECT_TRUE(IsWindowVisible(gStatusWindow));
  StatusRecord* status = GetStatusRecord(gStatusWindow);
  ASSERT_NE(nullptr, status);
  EXPECT_EQ("Copying A  =>  B", GetStatusFieldText(status, 4));
  EXPECT_EQ(1, status->engine.itemsShownDone);
  EXPECT_EQ("1", GetStatusFieldText(status, 10));  // the items done, as shown
  // The run ended within the tick: the window is drawn with its last texts.
  const std::vector<DrawOp>& drawn = GetWindowDisplayList(gStatusWindow);
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const DrawOp& op) {
    return op.kind == DrawOp::kText && op.text == "The copy is complete.";
  }));
  WindowRef complete = RunCompleteWindow();
  ASSERT_NE(nullptr, complete);
  EXPECT_TRUE(IsWindowVisible(complete));
  EXPECT_EQ(complete, FrontWindow());
  DisposeCopyCompleteWindow(complete);
}

TEST_F(WiredProgram, TheWindowMenusLogItemBringsUpTheSyncLogViewer) {
  Open(MakeSampleDocument(documents, "Logged", kSyncKindMasterCopy, a, b, true));
  RunController().checkFileCopy();
  DisposeCopyCompleteWindow(RunCompleteWindow());
  // The first run's log gets its Window-menu item and its viewer.
  MenuRef menu = GetMenuHandle(kWindowMenuID);
  const MenuItemIndex item = ItemWithText(menu, "Application Log");
  ASSERT_NE(0, item);
  WindowRef viewer = DocumentWindows().mainLogWindow();
  ASSERT_NE(nullptr, viewer);
  EXPECT_FALSE(IsWindowVisible(viewer));
  DoMenuCommand((SInt32(kWindowMenuID) << 16) | item);
  EXPECT_TRUE(IsWindowVisible(viewer));
  EXPECT_EQ(viewer, FrontWindow());
  LogWindowState* s = GetLogWindowState(viewer);
  ASSERT_NE(nullptr, s);
  CheckLogFileChanges(s);  // the viewer's timer: the run's lines are indexed
  EXPECT_GT(s->lineCount, 0);
}

TEST_F(WiredProgram, TheWindowMenusStatusAndLogItemsBringUpTheirWindows) {
  ASSERT_NE(nullptr, gStatusWindow);
  DoMenuCommand((SInt32(kWindowMenuID) << 16) | 2);
  EXPECT_TRUE(IsWindowVisible(gStatusWindow));
  EXPECT_EQ(gStatusWindow, FrontWindow());
  Open(MakeSampleDocument(documents, "Daily", kSyncKindMasterCopy, a, b, true));
  RunController().checkFileCopy();
  DisposeCopyCompleteWindow(RunCompleteWindow());
  WindowRef viewer = DocumentWindows().mainLogWindow();
  ASSERT_NE(nullptr, viewer);
  DoMenuCommand((SInt32(kWindowMenuID) << 16) | 4);  // the main log
  EXPECT_TRUE(IsWindowVisible(viewer));
  EXPECT_EQ(viewer, FrontWindow());
}

TEST_F(WiredProgram, TheAppleMenuOpensTheAboutWindowUnderItsItemsTitle) {
  const std::string itemText = GetMenuItemTextUTF8(GetMenuHandle(kAppleMenuID), 1);
  DoMenuCommand((SInt32(kAppleMenuID) << 16) | 1);
  WindowRef front = FrontWindow();
  ASSERT_NE(nullptr, front);
  EXPECT_TRUE(IsWindowVisible(front));
  EXPECT_EQ(AboutWindowTitle(itemText), GetWindowTitleUTF8(front));
}

TEST_F(WiredProgram, TheEditMenusPreferencesItemOpensThePreferencesWindow) {
  DoMenuCommand((SInt32(kEditMenuID) << 16) | 8);
  WindowRef front = FrontWindow();
  ASSERT_NE(nullptr, front);
  EXPECT_EQ("Talvane Preferences", GetWindowTitleUTF8(front));
  EXPECT_TRUE(IsWindowVisible(front));
}

TEST_F(WiredProgram, AnOpenedDocumentEntersTheRecentMenu) {
  MenuRef recent = GetMenuHandle(kRecentMenuID);
  ASSERT_NE(nullptr, recent);
  EXPECT_EQ(0, ItemWithText(recent, "Weekly"));
  Open(MakeSampleDocument(documents, "Weekly", kSyncKindMasterCopy, a, b, false));
  EXPECT_EQ(1, CountRecentEntries());
  EXPECT_NE(0, ItemWithText(recent, "Weekly"));
  // A document the document layer saves comes through the hook table.
  FSSpec spec;
  ASSERT_EQ(noErr, FSSpecFromHostPath(MakeSampleDocument(documents, "Saved", kSyncKindMasterCopy, a, b, false), &spec));
  HFSUniStr255 name;
  ASSERT_EQ(noErr, GetFSSpecUniName(&spec, &name));
  GetAppHooks().addRecentDocument(&name, spec.vRefNum, UInt32(spec.parID));
  EXPECT_EQ(2, CountRecentEntries());
  EXPECT_NE(0, ItemWithText(recent, "Saved"));
}

TEST_F(WiredProgram, TheAliasOptionOfADocumentSyncingItsMultipleItemsShowsTheInUseAlert) {
  Open(MakeSampleDocument(documents, "Pairs", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  doc->syncMultipleItems = 1;
  doc->multiItemsOption = 0;  // aliases not resolved
  doc->docModified = 0;
  AlertType type = kAlertPlainAlert;
  std::string message;
  UIDriver driver;
  driver.When("StandardAlert", [&](UIDriver& d) {
    DialogRef alert = GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"));
    ASSERT_NE(nullptr, alert);
    type = GetStandardAlertType(alert);
    message = GetDialogItemShownText(alert, 5);
    EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", "OK"));
  });
  DoOptionsMenu(32);
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(kAlertCautionAlert, type);
  EXPECT_EQ("This option can't be combined with multiple items.", message);
  EXPECT_EQ(0, doc->multiItemsOption);
  EXPECT_EQ(0, doc->docModified);
}

// The Options menu is the dialogs library's: its diamonds show the groups
// the document uses, and item 3 opens the start options with the deferred
// events held back; OK marks the document.
// A click on a folder box of the document window opens the folder chooser
// at the stored folder, and the folder chosen becomes that side's.
TEST_F(WiredProgram, AClickOnTheFolderBoxChoosesTheSidesFolder) {
  InstallRunViewsAndDialogs(MainDocumentWindowsUI());  // the program's document window
  Open(MakeSampleDocument(documents, "Chosen", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  const std::string other = sandbox.Path("/Other");
  ASSERT_EQ(0, mkdir(other.c_str(), 0755));
  doc->docModified = 0;
  std::string startedAt;
  UIDriver driver;
  driver.When("NavChooser", [&](UIDriver& d) {
    NavChooserKind kind{};
    EXPECT_TRUE(GetNavChooserOfWindow(UIDriver::FindWindowNamed("NavChooser"), &kind, &startedAt));
    EXPECT_EQ(kNavChooseFolder, kind);
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, other));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
  const Rect& box = GetMainWindowState(doc)->iconA;
  MainWindowContentClick(Point{SInt16((box.top + box.bottom) / 2), SInt16((box.left + box.right) / 2)}, 0);
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(a, startedAt);
  std::string nameA;
  for (UInt16 i = 0; i < doc->folderUniNameA.length; ++i) nameA += char(doc->folderUniNameA.unicode[i]);
  EXPECT_EQ("Other", nameA);
  EXPECT_EQ(1, doc->docModified);
}

// Deferred events wait while a start is being prepared.
TEST_F(WiredProgram, DeferredEventsWaitWhileAStartIsPrepared) {
  InstallRunViewsAndDialogs(MainDocumentWindowsUI());
  FSSpec spec;
  ASSERT_EQ(noErr, FSSpecFromHostPath(MakeSampleDocument(documents, "Waiting", kSyncKindMasterCopy, a, b, false), &spec));
  AddEventToQueueWithFSSpec(1, &spec, 0);
  gStartInProgress = true;
  ProcessQueuedEvents();
  EXPECT_EQ(1u, CountQueuedEvents());
  EXPECT_EQ(nullptr, WindowTitled("Waiting"));
  gStartInProgress = false;
  ProcessQueuedEvents();
  EXPECT_EQ(0u, CountQueuedEvents());
  EXPECT_NE(nullptr, WindowTitled("Waiting"));
}

TEST_F(WiredProgram, TheOptionsMenuMarksTheDocumentsGroupsAndOpensTheStartOptions) {
  Open(MakeSampleDocument(documents, "Scheduled", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  doc->startWhenOpened = 1;
  doc->docModified = 0;
  UpdateMenus();
  MenuRef options = GetMenuHandle(kOptionsMenuID);
  ASSERT_NE(nullptr, options);
  UInt16 mark = noMark;
  GetItemMark(options, 3, &mark);
  EXPECT_EQ(diamondMark, mark);
  GetItemMark(options, 27, &mark);  // not in move mode
  EXPECT_EQ(noMark, mark);
  bool busy = false, whenOpened = false;
  UIDriver driver;
  driver.When("StartOptions", [&](UIDriver& d) {
    busy = (gBusyFlags & 0x10) != 0;
    ControlID box{FourCC("strt"), 3};
    ControlRef c = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed("StartOptions"), &box, &c);
    whenOpened = c != nullptr && GetControl32BitValue(c) == 1;
    EXPECT_EQ(noErr, d.Click("StartOptions", box));
    EXPECT_EQ(noErr, d.Click("StartOptions", ControlID{FourCC("strt"), 38}));
  });
  DoMenuCommand((SInt32(kOptionsMenuID) << 16) | 3);
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_TRUE(busy);
  EXPECT_TRUE(whenOpened);
  EXPECT_EQ(0u, gBusyFlags & 0x10);
  EXPECT_EQ(0, doc->startWhenOpened);
  EXPECT_EQ(1, doc->docModified);
  UpdateMenus();
  GetItemMark(options, 3, &mark);
  EXPECT_EQ(noMark, mark);
}

// Move mode confirmed through the Options menu makes folder A the master of
// a document without one and retitles the menu's filter items at once.
TEST_F(WiredProgram, MoveModeFromTheOptionsMenuRetitlesItsFilterItems) {
  Open(MakeSampleDocument(documents, "Moving", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  doc->masterSide = 0;
  MenuRef options = GetMenuHandle(kOptionsMenuID);
  ASSERT_NE(nullptr, options);
  const std::string copyTitle = GetMenuItemTextUTF8(options, 7);
  UIDriver driver;
  driver.When("Move", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Move", 4)); });
  driver.When("Move", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Move", 1)); });
  DoMenuCommand((SInt32(kOptionsMenuID) << 16) | 27);
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(1, doc->directionReversed);
  EXPECT_EQ(1, doc->masterSide);
  EXPECT_EQ(1, doc->docModified);
  UInt16 mark = noMark;
  GetItemMark(options, 27, &mark);
  EXPECT_EQ(diamondMark, mark);
  Str255 moved;
  GetIndString(moved, kDirectionMenuStrings, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved + 1), moved[0]), GetMenuItemTextUTF8(options, 7));
  EXPECT_NE(copyTitle, GetMenuItemTextUTF8(options, 7));
}

// Control-A's file-allocation window is the dialogs library's; the counts
// typed there are in the document's file afterwards.
TEST_F(WiredProgram, TheFileAllocationCountsTypedAreStoredInTheDocumentsFile) {
  Open(MakeSampleDocument(documents, "Counts", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  ASSERT_NE(nullptr, SettingsDialogs().showFileAllocOptions);
  UIDriver driver;
  driver.When("FFAlloc", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 4}, "12000"));
    EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 6}, "340"));
    EXPECT_EQ(noErr, d.Click("FFAlloc", ControlID{FourCC("allc"), 1}));
  });
  SettingsDialogs().showFileAllocOptions(doc);
  EXPECT_FALSE(driver.HasPendingActions());
  doc->lastFileArrayAllocSize = doc->lastFolderArrayAllocSize = 0;
  ReadArrayAllocSizes(doc);  // from the document's file
  EXPECT_EQ(12000u, doc->lastFileArrayAllocSize);
  EXPECT_EQ(340u, doc->lastFolderArrayAllocSize);
}

// The counts typed in the file-allocation window size the arrays of the next
// start's scan (unless the window's box says to forget them, or a count is
// past the scan's ceiling); after the scan the document's file holds the
// scan's own counts, big-endian.
TEST_F(WiredProgram, AStartsScanHasRoomForTheStoredCountsAndStoresItsOwn) {
  for (const char* name : {"two.txt", "d/three.txt", "d/e/four.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(a + "/" + name).parent_path());
    std::ofstream(a + "/" + name) << name;
  }
  Open(MakeSampleDocument(documents, "Sized", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  struct Case {
    const char* what;
    const char* files;
    const char* folders;
    bool forget;         // the box "use the counts" switched off
    const UInt8* stored;  // bytes put into 'Arry' 1000 in place of the window, or null
    SInt32 fileCapacity, folderCapacity;
  };
  static const UInt8 kDamaged[8] = {0xFF, 0xFF, 0xFF, 0xF0, 0x7F, 0x00, 0x00, 0x01};
  const Case cases[] = {
      {"counts typed", "250000", "3000", false, nullptr, 250000, 3000},
      {"counts forgotten", "250000", "3000", true, nullptr, 100000, 1000},
      {"small counts", "20", "4", false, nullptr, 100000, 1000},
      {"a damaged record", nullptr, nullptr, false, kDamaged, 2000000, 200000},
  };
  PrefsRecord* prefs = GetPrefsRecord();
  ASSERT_NE(nullptr, prefs);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const bool forgetting = (prefs->pNewDocumentFlags & 0x100) != 0;
    if (k.stored != nullptr) {
      ASSERT_TRUE(OpenDocResourceFork(doc, true));
      const ResFileRefNum previous = CurResFile();
      UseResFile(doc->resRefNum);
      Handle h = NewHandle(8);
      std::memcpy(*h, k.stored, 8);
      ASSERT_TRUE(PutDocResource(doc, FourCC("Arry"), 1000, h));
      UseResFile(previous);
      CloseDocResourceFile(doc);
    } else {
      UIDriver driver;
      driver.When("FFAlloc", [&](UIDriver& d) {
        EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 4}, k.files));
        EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 6}, k.folders));
        if (k.forget != forgetting) {
          EXPECT_EQ(noErr, d.Click("FFAlloc", ControlID{FourCC("allc"), 7}));
        }
        EXPECT_EQ(noErr, d.Click("FFAlloc", ControlID{FourCC("allc"), 1}));
      });
      SettingsDialogs().showFileAllocOptions(doc);
      EXPECT_FALSE(driver.HasPendingActions());
      EXPECT_EQ(k.forget, (prefs->pNewDocumentFlags & 0x100) != 0);
    }
    doc->previewBeforeCopy = 0;
    TryStartDocument(doc, true, false);
    ASSERT_EQ(1, CountCopyJobs());
    std::unique_ptr<CopyJob> job = DequeueCopyJob();
    ASSERT_NE(nullptr, job);
    const CopyJobArrays arrays = PeekCopyJobArrays(*job);
    ASSERT_NE(nullptr, arrays.files);
    ASSERT_NE(nullptr, arrays.folders);
    EXPECT_EQ(k.fileCapacity, FileHeader(arrays.files)->totalFileArrayEntries);
    EXPECT_EQ(k.folderCapacity, FolderHeader(arrays.folders)->capacity);
    const UInt32 files = UInt32(FileHeader(arrays.files)->filledFileEntries);
    const UInt32 folders = UInt32(FolderHeader(arrays.folders)->count);
    EXPECT_EQ(8u, files);    // A's four files and their places in B
    EXPECT_EQ(6u, folders);  // the two top folders, and d and d/e on each side
    const UInt8 expected[8] = {UInt8(files >> 24),   UInt8(files >> 16),   UInt8(files >> 8),   UInt8(files),
                               UInt8(folders >> 24), UInt8(folders >> 16), UInt8(folders >> 8), UInt8(folders)};
    std::vector<UInt8> stored;
    ASSERT_TRUE(OpenDocResourceFork(doc, false));
    const ResFileRefNum previous = CurResFile();
    UseResFile(doc->resRefNum);
    if (Handle h = Get1Resource(FourCC("Arry"), 1000); h != nullptr)
      stored.assign(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    UseResFile(previous);
    CloseDocResourceFile(doc);
    EXPECT_EQ(std::vector<UInt8>(expected, expected + 8), stored);
    DisposeCopyJob(&job);
    EnableDocStartButton(doc, true);
  }
}

// Confirming the start options of a saved package keeps its entry in the
// preferences' document list under the folder the package lies in.
TEST_F(WiredProgram, TheStartOptionsListTheDocumentByTheFolderItsPackageLiesIn) {
  Open(MakeSampleDocument(documents, "Listed", kSyncKindMasterCopy, a, b, false));
  DocWinInfo* doc = gCurrentDoc;
  ASSERT_NE(nullptr, doc);
  ASSERT_TRUE(doc->inPackage);
  ASSERT_NE(0, doc->dataForkRef);
  doc->openAtLaunch = 1;
  UIDriver driver;
  driver.When("StartOptions", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("StartOptions", ControlID{FourCC("strt"), 38}));
  });
  EXPECT_TRUE(SettingsDialogs().showStartOptions(doc));
  FSRef folder;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(documents.c_str()), &folder, nullptr));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&folder, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  ListedDocEntry entry{};
  entry.name = doc->docName;
  ASSERT_EQ(noErr, FillListedDocEntry(entry, info.volume, info.nodeID));
  EXPECT_NE(0, FindListedDocument(entry, kListedAnyMask));
  DisposeHandle(entry.pathH);
}

}  // namespace
