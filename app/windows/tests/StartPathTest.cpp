// The Start path on two sandbox trees with a scripted user: the in-sync
// message of an unattended start, the safety dialog, A equal to B, the
// countdown, the scan window and the three safety points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "CommandRunner.h"
#include "CopyJobs.h"
#include "DocDefaults.h"
#include "DocWindowServices.h"
#include "DocWindows.h"
#include "EngineGlobals.h"
#include "Files.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "KPPrefs.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "MainWindow.h"
#include "PreRunChecks.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "RunControl.h"
#include "SandboxRoot.h"
#include "ScanProgress.h"
#include "ScanWindowHooks.h"
#include "SingleCheck.h"
#include "StartPath.h"
#include "StatusWindow.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "VolumeID.h"
#include "WindowPositions.h"
#include "WindowsM.h"

namespace {

// Drives the Start path and its checks on real files in a sandbox, under a virtual clock that lets
// timeouts and countdowns run without a real wait. A typical test builds trees with File and
// Folder, gets a document from Document, registers its answers on a UIDriver by window title and
// then calls TryStartDocument. The answers have to be in place first, because the dialogs open and
// close inside that call. Results are read from the copy job queue, the waiting list, the sync
// log, the Start button and the disk. The queue, the list and gStartInProgress are globals, which
// SetUp clears.
struct StartPathTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    SetEventLoopVirtualIdleLimit(600);
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_STARTPATH_TEST_RSRC));
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    ASSERT_EQ(InitDefaultPrefs(PrefsAppInfo{}, 0), noErr);
    InitEngineGlobals();
    InitLogBuffers();
    InitDocumentGlobals();
    InitWindowMenu(nullptr);
    InstallDocWindowServices(DocWindowServices{});
    InstallStartPathServices(StartPathServices{});
    ClearCopyJobQueue();
    ClearWaitingList();
    // With this flag set, TryStartDocument puts its document on the waiting list. A test that
    // stopped at a failed assertion could leave it set and turn the next test's start into a wait.
    gStartInProgress = false;
    logs_ = sandbox_.Root() + "/Logs";
    std::filesystem::create_directories(logs_);
    FSRef ref{};
    FSCatalogInfo info{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(logs_.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    gLogFolder = {info.volume, SInt32(info.nodeID)};
    UInt32 limit = 1000;
    // A Pascal string: the 8 is the length of "Sync Log". The literal is split to keep the hex
    // escape apart from the text.
    static const UInt8 kName[] = "\x08" "Sync Log";
    ASSERT_EQ(OpenLogFileForWrite(kName, false, &limit), noErr);
    gMessageResFile = ApplicationResFile();
    OpenScanWindow();
  }
  // Works from the jobs down to the toolkit. Queued jobs and waiting documents go before the
  // windows, and the preferences and the resource file stay until the windows have been disposed.
  void TearDown() override {
    while (std::unique_ptr<CopyJob> job = DequeueCopyJob()) DisposeCopyJob(&job);
    ClearWaitingList();
    DisposeScanWindowForTesting();
    DisposeAllMainWindowsForTesting();
    DisposeStatusWindowForTesting();
    CloseLogFile(&gLogFile);
    ResetWindowRegistry();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // A file of `size` bytes modified at `mtime` (seconds since 1970).
  std::string File(const std::string& relative, size_t size, time_t mtime = 1600000000) {
    const std::string path = sandbox_.Root() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    // The stream is a temporary that closes at the end of its statement, so the time set here is
    // the last change to the file. Two files of equal size made with the default time agree in
    // size, date and content.
    struct utimbuf times{mtime, mtime};
    utime(path.c_str(), &times);
    return path;
  }
  std::string Folder(const std::string& relative) {
    const std::string path = sandbox_.Root() + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }
  // Chooses the folder for side 1 (A) or 2 (B) as the folder dialog does.
  static void Choose(DocWinInfo* doc, SInt16 side, const std::string& path) {
    FSRef ref{};
    FSCatalogInfo info{};
    // gtest's ASSERT macros return from the function they stand in, so this helper has to be void.
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
    FolderPathHandle stored = nullptr;
    ASSERT_EQ(noErr, MakeFolderPathFSRef(&stored, &ref));
    // The document owns its stored path, so the former handle is disposed before the new one takes
    // its place. Only side 1 means A; any other number goes to B.
    Handle& field = side == 1 ? doc->folderPathA : doc->folderPathB;
    if (field) DisposeHandle(field);
    field = stored;
    if (side == 1) SetSelectedFolderA(doc, SInt32(info.nodeID), info.volume);
    else SetSelectedFolderB(doc, SInt32(info.nodeID), info.volume);
  }
  // The new document is picked up from gCurrentDoc, so nothing may come between the two lines that
  // could change it. The preview is turned off to let a start go on to the queue without a window;
  // a test about the preview turns it on afterwards.
  DocWinInfo* Document(UInt16 kind, const std::string& a, const std::string& b) {
    MainDocumentWindowsUI().newDocument(kind);
    DocWinInfo* doc = gCurrentDoc;
    Choose(doc, 1, a);
    Choose(doc, 2, b);
    doc->previewBeforeCopy = 0;
    return doc;
  }
  std::string SyncLogText() {
    // The log is still open for writing, so text held in its buffer has to reach the file before a
    // second stream reads it.
    fflush(gLogFile);
    std::ifstream in(logs_ + "/Sync Log", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    // Units are stored high byte first. Carriage returns become newlines and anything from 0x80 up
    // a question mark, which lets the tests search the log for plain ASCII text.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const UInt16 u = UInt16((UInt8(bytes[i]) << 8) | UInt8(bytes[i + 1]));
      text += u == 0x0D ? '\n' : u < 0x80 ? char(u) : '?';
    }
    return text;
  }
  static std::string Utf8Of(const HFSUniStr255& u) {
    std::string out;
    for (UInt16 i = 0; i < u.length; ++i) out += u.unicode[i] < 0x80 ? char(u.unicode[i]) : '?';
    return out;
  }
  // A document without a main window state counts as disabled, so a test that expects true also
  // proves that the state exists.
  static bool StartEnabled(DocWinInfo* doc) {
    MainWindowState* s = GetMainWindowState(doc);
    return s != nullptr && s->startEnabled;
  }
  // The countdown takes the document window's title.
  static std::string TitleOf(DocWinInfo* doc) {
    Str255 title;
    GetWTitle(static_cast<WindowRef>(doc->docWindow), title);
    // Byte 0 of the title is its length and the text begins at byte 1, so the string is built from
    // both and needs no closing zero.
    return std::string(reinterpret_cast<const char*>(title + 1), title[0]);
  }
  static ControlRef UIDriverControl(const std::string& window, SInt32 id) {
    ControlRef c = nullptr;
    const ControlID cid{kSingleCheckSignature, id};
    (void)GetControlByID(UIDriver::FindWindowNamed(window), &cid, &c);
    return c;
  }
  // Gives an empty string when the window has no dialog, so a comparison of the text fails instead
  // of passing null on to the item lookup.
  static std::string ShownText(const std::string& window, DialogItemIndex item) {
    DialogRef d = GetDialogFromWindow(UIDriver::FindWindowNamed(window));
    return d != nullptr ? GetDialogItemShownText(d, item) : std::string();
  }

  SandboxRoot sandbox_;
  std::string logs_;
};

TEST_F(StartPathTest, IdenticalTreesStartedUnattendedShowTheInSyncMessageThatClosesItself) {
  // Both files get the same size, time and content, which leaves the scan nothing to copy.
  File("A/notes.txt", 100);
  File("B/notes.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  doc->lastSyncTime = 0;
  UIDriver driver;
  bool shown = false;
  UInt32 shownAt = 0;
  // The handler only notes the time and clicks nothing, so the message can go away by its timeout
  // alone.
  driver.When("In Sync", [&](UIDriver&) {
    shown = true;
    shownAt = TickCount();
  });
  TryStartDocument(doc, true, false);  // queued with "no preview": nobody watches
  ASSERT_TRUE(shown);
  // A tick is a sixtieth of a second, so 2 seconds are 120 ticks and the wait has to reach 108.
  // The handler notes the time when the message is already up, so the measured wait can be a
  // little shorter than the timeout.
  EXPECT_GE(TickCount() - shownAt, kInSyncTimeoutTicks - 12);  // closed by itself after 2 seconds
  EXPECT_EQ(UIDriver::FindWindowNamed("In Sync"), nullptr);
  // The deadline is a global and has to be back at 0, as SetUp left it, once the message is gone.
  EXPECT_EQ(gModalDefaultDeadline, 0u);
  EXPECT_EQ(CountCopyJobs(), 0);
  // Finding nothing to do counts as a sync: the time was set to 0 above and is filled in although
  // no job was queued.
  EXPECT_NE(doc->lastSyncTime, 0u);
  EXPECT_NE(SyncLogText().find("folders A and B are in sync"), std::string::npos) << SyncLogText();
  EXPECT_TRUE(StartEnabled(doc));
  EXPECT_FALSE(gStartInProgress);
}

TEST_F(StartPathTest, MirrorDeletingMoreThanTheLimitAsksWithSizesAndCancelKeepsEverything) {
  File("A/keep.txt", 100);
  // Three of the four files on B have no partner on A. Mirroring A would delete 3 of 4, which is
  // 75 percent and over the limit of 50.
  for (const char* name : {"B/keep.txt", "B/old1.txt", "B/old2.txt", "B/old3.txt"}) File(name, 3000);
  DocWinInfo* doc = Document(kSyncKindMasterCopy, Folder("A"), Folder("B"));
  ASSERT_EQ(doc->masterSide, 1);
  UIDriver driver;
  std::string message;
  driver.When("Safety Check", [&](UIDriver& d) {
    // The text has to be read before the click, since the dialog is gone afterwards. Item 2
    // declines the run; item 1 would run it anyway.
    message = ShownText("Safety Check", 4);
    EXPECT_EQ(noErr, d.ClickItem("Safety Check", 2));
  });
  TryStartDocument(doc, false, false);
  EXPECT_NE(message.find("KB"), std::string::npos) << message;   // the sizes of side B
  EXPECT_NE(message.find("50"), std::string::npos) << message;   // the limit
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
  EXPECT_FALSE(gStartInProgress);
  EXPECT_NE(SyncLogText().find("Copy not confirmed."), std::string::npos) << SyncLogText();  // the declined run
  EXPECT_TRUE(std::filesystem::exists(sandbox_.Root() + "/B/old1.txt"));
}

TEST_F(StartPathTest, RunAnywayQueuesExactlyOneJobCarryingTheScansArrays) {
  File("A/keep.txt", 100);
  for (const char* name : {"B/keep.txt", "B/old1.txt", "B/old2.txt", "B/old3.txt"}) File(name, 3000);
  DocWinInfo* doc = Document(kSyncKindMasterCopy, Folder("A"), Folder("B"));
  UIDriver driver;
  driver.When("Safety Check", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Safety Check", 1)); });
  TryStartDocument(doc, false, false);
  ASSERT_EQ(CountCopyJobs(), 1);
  EXPECT_FALSE(StartEnabled(doc));  // it stays off while the run is queued
  // Taking the job from the queue hands it to the test. TearDown disposes only the jobs still
  // queued, so this one has to be disposed here.
  std::unique_ptr<CopyJob> job = DequeueCopyJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(JobUniqueID(*job), doc->uniqueID);
  // The arrays are looked at through the job and not disposed on their own, so this has to come
  // before DisposeCopyJob.
  const CopyJobArrays arrays = PeekCopyJobArrays(*job);
  EXPECT_NE(arrays.folders, nullptr);
  EXPECT_NE(arrays.files, nullptr);
  DisposeCopyJob(&job);
}

TEST_F(StartPathTest, FolderAEqualToBGivesTheAlertAndQueuesNothing) {
  File("A/notes.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("A"));
  UIDriver driver;
  std::string message;
  // Item 5 holds the alert's main text and item 1 is the button that closes it. An alert that
  // never came would leave message empty and fail the comparison below.
  driver.When("StandardAlert", [&](UIDriver& d) {
    message = ShownText("StandardAlert", 5);
    EXPECT_EQ(noErr, d.ClickItem("StandardAlert", 1));
  });
  TryStartDocument(doc, false, false);
  EXPECT_EQ(message, "Folders A and B are the same folder.");
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
}

TEST_F(StartPathTest, CountdownCountsDownAndStarts) {
  File("A/new.txt", 100);
  Folder("B");
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  // The field holds a choice and not a number of seconds: CountdownSeconds turns 14 into 6, but 2
  // and 15 into 0.
  doc->countdownSeconds = 14;  // 6 seconds
  UIDriver driver;
  std::string first;
  UInt32 shownAt = 0;
  // The driver finds the countdown by this title, so it has to be read before the start.
  const std::string countdown = TitleOf(doc);
  driver.When(countdown, [&](UIDriver&) {
    first = ShownText(countdown, 4);
    shownAt = TickCount();
  });
  const UInt32 start = TickCount();
  TryStartDocument(doc, false, true);
  EXPECT_EQ(first, "6");
  // Six seconds are 360 ticks. The check sets only a lower bound, because the scan may take
  // virtual time as well.
  EXPECT_GE(TickCount() - start, 6u * 60);
  EXPECT_EQ(CountCopyJobs(), 1);
  (void)shownAt;
}

TEST_F(StartPathTest, OptionSkipsTheAutomaticStartAndCancelsTheCountdown) {
  File("A/new.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  doc->countdownSeconds = 14;
  {
    // Each half has its own driver in its own block, so neither the handler nor the held key of
    // one half reaches the other.
    UIDriver driver;
    driver.Hold(optionKey);
    TryStartDocument(doc, false, true);  // held when the start begins: skipped
    driver.Release();
  }
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
  {
    UIDriver driver;
    // The key goes down only once the countdown shows, so the test at the beginning of the start
    // has already passed and the countdown itself has to notice the key.
    driver.When(TitleOf(doc), [](UIDriver& d) {
      d.Advance(2);
      d.Hold(optionKey);  // held during the countdown
    });
    TryStartDocument(doc, false, true);
    driver.Release();
  }
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
  EXPECT_EQ(CountdownSeconds(14), 6);
  EXPECT_EQ(CountdownSeconds(2), 0);
  EXPECT_EQ(CountdownSeconds(15), 0);
}

TEST_F(StartPathTest, ScanWindowShowsTheIndeterminateBarThenTheComparingMessage) {
  // The first two arguments are the expected seconds and the expected items. With both at 0 there
  // is nothing to measure progress against, so the bar is indeterminate.
  StartScanProgress(0, 0, kScanMessageScanning);
  ASSERT_NE(gScanWindow, nullptr);
  EXPECT_TRUE(IsWindowVisible(gScanWindow));
  Boolean indeterminate = false;
  ASSERT_EQ(noErr, GetControlData(ScanWindowControl(kScanBarCNTL), 0, kControlProgressBarIndeterminateTag,
                                  sizeof indeterminate, &indeterminate, nullptr));
  EXPECT_TRUE(indeterminate);
  EXPECT_EQ(GetControlTextUTF8(ScanWindowControl(kScanMessageCNTL)), "Scanning folders A and B...");
  AddScannedItems(1200);
  // The clock moves on and the idle call runs before the text is read; keep this order when adding
  // another count.
  AdvanceVirtualClock(0.3);
  (void)IdleScanProgress();
  EXPECT_EQ(GetControlTextUTF8(ScanWindowControl(kScanCountCNTL)), "1,200 items");
  // The first compared items switch the message from scanning to comparing. The count then shows
  // compared items alone, so 7 appears and not 1,207.
  AddComparedItems(7);
  AdvanceVirtualClock(0.3);
  (void)IdleScanProgress();
  EXPECT_EQ(GetScanMessage(), kScanMessageComparing);
  EXPECT_EQ(GetControlTextUTF8(ScanWindowControl(kScanMessageCNTL)), "Comparing folders A and B...");
  EXPECT_EQ(GetControlTextUTF8(ScanWindowControl(kScanCountCNTL)), "7 items");
  StartScanProgress(100, 100, kScanMessageScanning);  // a second start within one display changes nothing
  EXPECT_EQ(GetScanMessage(), kScanMessageComparing);
  EndScanProgress();
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
}


// ---- the safety points -------------------------------------------------------------

TEST_F(StartPathTest, ClonedVolumeIDOnTwoOtherDisksStopsTheStartAndRemovesNothing) {
  const std::string x = sandbox_.AddFolderVolume("Photos");
  const std::string y = sandbox_.AddFolderVolume("Photos Copy");
  const std::string z = sandbox_.AddFolderVolume("Backup");
  FSVolumeRefNum vx = 0, vz = 0;
  // This lookup is wanted for the volume reference, which MakeVolumeID needs. The ID that the
  // document stores is read again after MakeVolumeID has run.
  const UInt32 id = GetVolumeIDFromPath(x.c_str(), &vx);
  (void)GetVolumeIDFromPath(z.c_str(), &vz);
  ASSERT_NE(MakeVolumeID(vx), 0u);
  ASSERT_NE(MakeVolumeID(vz), 0u);
  // The copy of the disk carries the same ID file.
  std::filesystem::copy_file(x + "/Talvane Volume ID", y + "/Talvane Volume ID");
  // Added volumes lie under Volumes in the sandbox, so side A is on Photos and side B on Backup.
  // Photos Copy takes no part in the sync, yet its copied ID is enough to stop the start.
  DocWinInfo* doc = Document(kSyncKindMasterCopy, Folder("Volumes/Photos/Pictures"), Folder("Volumes/Backup/Pictures"));
  doc->volumeIDA = GetVolumeIDFromPath(x.c_str(), &vx);
  ASSERT_NE(doc->volumeIDA, 0u);
  (void)id;
  UIDriver driver;
  std::string message;
  driver.When("StandardAlert", [&](UIDriver& d) {
    // The three text items are joined, so the search finds the sentence whichever of them holds
    // it.
    message = ShownText("StandardAlert", 5) + "|" + ShownText("StandardAlert", 4) + "|" + ShownText("StandardAlert", 3);
    EXPECT_EQ(noErr, d.ClickItem("StandardAlert", 1));
  });
  EXPECT_FALSE(CheckDuplicateVolumeIDs(doc));
  EXPECT_NE(message.find("Two disks carry the volume ID of Photos"), std::string::npos) << message;
  // Neither disk is the startup disk, so nothing tells the original from the copy, and both ID
  // files have to stay.
  EXPECT_TRUE(std::filesystem::exists(x + "/Talvane Volume ID"));
  EXPECT_TRUE(std::filesystem::exists(y + "/Talvane Volume ID"));
  EXPECT_NE(SyncLogText().find("Two disks carry the volume ID of Photos"), std::string::npos) << SyncLogText();
}

TEST_F(StartPathTest, StartupDiskIDCopiedOntoAnotherDiskIsRemovedThereAndTheStartGoesOn) {
  const std::string x = sandbox_.AddFolderVolume("Clone");
  FSVolumeRefNum startup = 0;
  (void)GetVolumeIDFromPath(sandbox_.Root().c_str(), &startup);
  // The sandbox root plays the startup disk, and the lookup above supplied its volume reference.
  ASSERT_NE(MakeVolumeID(startup), 0u);
  const UInt32 id = GetVolumeIDFromPath(sandbox_.Root().c_str(), &startup);
  ASSERT_NE(id, 0u);
  const std::string startupFile = sandbox_.Root() + "/Talvane Volume ID";
  ASSERT_TRUE(std::filesystem::exists(startupFile));
  std::filesystem::copy_file(startupFile, x + "/Talvane Volume ID");
  DocWinInfo* doc = Document(kSyncKindMasterCopy, Folder("A"), Folder("Volumes/Clone/B"));
  doc->volumeIDA = id;
  // One holder of the ID is the startup disk, which counts as the original. The file on Clone is
  // therefore the copy, and once it is removed the check can return true.
  EXPECT_TRUE(CheckDuplicateVolumeIDs(doc));
  EXPECT_TRUE(std::filesystem::exists(startupFile));
  EXPECT_FALSE(std::filesystem::exists(x + "/Talvane Volume ID"));
}

TEST_F(StartPathTest, UnixPathRebuildsTheStoredFolderAndKeepsTheSyncState) {
  File("A/a.txt", 10);
  File("C/c.txt", 10);
  const std::string file = File("plain.txt", 10);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  // The test compares the handle itself and not its 8 bytes, so a new handle with equal content
  // would still fail.
  Handle state = NewHandle(8);
  doc->fastScanInfoH = state;  // the sync state a new choice would throw away
  auto setUnixPath = [doc](const std::string& path) {
    if (doc->unixPathA) DisposeHandle(doc->unixPathA);
    // The extra byte holds the closing zero of the path, which memcpy copies along with the text.
    doc->unixPathA = NewHandle(Size(path.size() + 1));
    std::memcpy(*doc->unixPathA, path.c_str(), path.size() + 1);
  };
  setUnixPath(file);
  EXPECT_FALSE(FindFolderAByUnixPath(doc));  // a file is never taken for the folder
  EXPECT_EQ(Utf8Of(doc->folderUniNameA), "A");
  setUnixPath(Folder("C"));
  EXPECT_TRUE(FindFolderAByUnixPath(doc));
  // A path that led to a folder is used up: its handle is gone from the document, and the stored
  // folder is now C.
  EXPECT_EQ(doc->unixPathA, nullptr);
  EXPECT_EQ(Utf8Of(doc->folderUniNameA), "C");
  UInt32 dirID = 0;
  FSVolumeRefNum vRef = 0;
  FSRef ref{};
  // The name alone could change while the path still led to A, so the stored path is resolved and
  // its directory ID compared with that of C on disk.
  ASSERT_TRUE(FindUniDirectory(doc->folderPathA, doc->volumeIDA, doc->volCreateDateA, &dirID, &vRef, &ref));
  FSCatalogInfo info{};
  FSRef c{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(Folder("C").c_str()), &c, nullptr));
  ASSERT_EQ(noErr, FSGetCatalogInfo(&c, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  EXPECT_EQ(dirID, info.nodeID);
  EXPECT_EQ(doc->fastScanInfoH, state);
  EXPECT_EQ(doc->docModified, 0);
  DisposeHandle(state);  // the window keeps no fast-scan state of its own
  // The handle has just been disposed, so the field is cleared before TearDown disposes the
  // document's window.
  doc->fastScanInfoH = nullptr;
}

TEST_F(StartPathTest, ShareOfDeletionsIsCheckedForEveryStartAttendedOrNot) {
  PrefsRecord* prefs = GetPrefsRecord();
  prefs->pWarningDialogMode = 3;  // automatic starts skip the warnings
  prefs->pNoOlderReplacesNewerWarning = 0;
  ScanTotals totals{};
  // 8 of 10 files are 80 percent, over the limit of 50. Later 1 of 10, or 10 percent, leaves only
  // the older-file warning, which mode 3 skips for an automatic start.
  totals.filesPresentB = 10;
  totals.filesToDeleteB = 8;
  totals.newerReplaced = 3;
  UIDriver driver;
  int dialogs = 0;
  // The star stands for a window of any title, so an unexpected dialog would be counted as well.
  driver.When("*", [&](UIDriver&) { ++dialogs; });
  EXPECT_FALSE(CheckRunSafetyLimits(&totals, true));  // declined without waiting for anyone
  EXPECT_EQ(dialogs, 0);
  totals.filesToDeleteB = 1;
  EXPECT_TRUE(CheckRunSafetyLimits(&totals, true));  // the older-file warning is skipped
  // The document's fast-scan bits skip the warnings, not the deletions.
  totals.filesToDeleteB = 8;
  prefs->pWarningDialogMode = 2;
  prefs->pWarningDialogMinutes = 0;
  EXPECT_FALSE(CheckDeletionLimits(&totals, true));
  // 5 of 10 is exactly 50 percent and passes: the limit has to be exceeded, not just reached.
  totals.filesToDeleteB = 5;
  EXPECT_TRUE(CheckDeletionLimits(&totals, true));
}

TEST_F(StartPathTest, PercentagesAreWholeNumbersRoundedDown) {
  PrefsRecord* prefs = GetPrefsRecord();
  prefs->pNoOlderReplacesNewerWarning = 1;
  struct Case {
    UInt64 toDelete, present;
    bool warns;
  };
  // 51 of 100 exceeds the limit of 50. 509 of 1000 is 50.9 percent, which is cut to 50 and passes.
  // 0 of 0 has no percentage and has to pass without a division.
  for (const Case c : {Case{50, 100, false}, Case{51, 100, true}, Case{509, 1000, false}, Case{0, 0, false}}) {
    ScanTotals totals{};
    totals.bytesPresentA = c.present * 1024;
    totals.bytesToDeleteA = c.toDelete * 1024;
    // The handler refers to this round's asked, so the driver has to be made anew and end with the
    // round.
    UIDriver driver;
    bool asked = false;
    driver.When("Safety Check", [&](UIDriver& d) {
      asked = true;
      EXPECT_EQ(noErr, d.ClickItem("Safety Check", 2));
    });
    // Since the handler declines, a case that warns returns false, and one that does not warn
    // returns true without a question.
    EXPECT_EQ(CheckRunSafetyLimits(&totals, false), !c.warns) << c.toDelete << "/" << c.present;
    EXPECT_EQ(asked, c.warns) << c.toDelete << "/" << c.present;
  }
  // A side with no files present is never checked for files deleted.
  ScanTotals totals{};
  totals.filesToDeleteA = 5;
  EXPECT_TRUE(CheckRunSafetyLimits(&totals, false));
}


TEST_F(StartPathTest, ScanBarFillsFromTimeAndItemsAndTurnsIndeterminateWhenLate) {
  // Items expected: the maximum is 2048, half from the time and half from the items.
  StartScanProgress(10, 1000, kScanMessageScanning);
  EXPECT_EQ(GetScanProgress().barMaximum, 2048);
  EXPECT_FALSE(GetScanProgress().indeterminate);
  AdvanceVirtualClock(5);
  SetScannedItems(250);
  UpdateScanProgress();
  // 5 of 10 seconds give half of the time's 1024, which is 512, and 250 of 1000 items give a
  // quarter of the items' 1024, which is 256. Together the bar stands at 768.
  EXPECT_EQ(GetScanProgress().barValue, 512 + 256);
  // Full, and more than 5 seconds past the expected time: indeterminate for good.
  SetScannedItems(1000);
  // The clock now stands at 5 + 11 = 16 seconds, 6 past the expected 10, and all 1000 items are
  // in, so both conditions hold.
  AdvanceVirtualClock(11);
  UpdateScanProgress();
  EXPECT_TRUE(GetScanProgress().indeterminate);
  // One item would leave the bar far from full again, yet it must not turn back.
  SetScannedItems(1);
  UpdateScanProgress();
  EXPECT_TRUE(GetScanProgress().indeterminate);
  EndScanProgress();
  // The elapsed time can still be read after the display has ended.
  EXPECT_EQ(GetScanElapsedTime(), 16u);
  // Only a time expected: the time alone fills 1024.
  StartScanProgress(8, 0, kScanMessageScanning);
  EXPECT_EQ(GetScanProgress().barMaximum, 1024);
  AdvanceVirtualClock(2);
  UpdateScanProgress();
  // 2 of 8 seconds are a quarter of 1024, which is 256.
  EXPECT_EQ(GetScanProgress().barValue, 256);
  EndScanProgress();
}

TEST_F(StartPathTest, EscapeAndClosingTheScanWindowStopTheScan) {
  StartScanProgress(0, 0, kScanMessageScanning);
  ScanWindowKeyDown(gScanWindow, 'x', 0);
  EXPECT_FALSE(IsScanWindowCancelled());
  // 27 is the Escape character. Cancelling hides the window at once, but EndScanProgress is still
  // called to end the display.
  ScanWindowKeyDown(gScanWindow, 27, 0);
  EXPECT_TRUE(IsScanWindowCancelled());
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
  EndScanProgress();
  StartScanProgress(0, 0, kScanMessageScanning);
  // Command-period is the Mac's usual key for cancelling.
  ScanWindowKeyDown(gScanWindow, '.', cmdKey);
  EXPECT_TRUE(IsScanWindowCancelled());
  EndScanProgress();
  StartScanProgress(0, 0, kScanMessageScanning);
  ScanWindowCloseBox(gScanWindow);  // the program routes the close box of kind 5 here
  EXPECT_TRUE(IsScanWindowCancelled());
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
  EndScanProgress();
}


TEST_F(StartPathTest, StartsWhileAnotherStartsOrRunsWaitWithTheirOptions) {
  File("A/new.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  gStartInProgress = true;  // another document is inside its start
  TryStartDocument(doc, true, false);
  // The result is a place in the waiting list, so 0 already means that the document waits, and a
  // negative number that it does not.
  ASSERT_GE(DocumentIsQueued(doc->uniqueID), 0);
  // The entry keeps the two flags of the call in their order: true and false become 1 and 0.
  EXPECT_EQ(WaitingList().front().option1, 1);
  EXPECT_EQ(WaitingList().front().option2, 0);
  EXPECT_EQ(CountCopyJobs(), 0);
  // The list is emptied so that front() below is the second entry, and the flag is cleared so that
  // only the queued job can make the document wait.
  ClearWaitingList();
  gStartInProgress = false;
  // A run waits in the queue: the Start button puts the document on the list.
  DocWinInfo* other = Document(kSyncKindNoMaster, Folder("C"), Folder("D"));
  QueueCopyJob(nullptr, nullptr, 0, 2, 2, other, nullptr, 0, 0);
  DoStartButtonFor(doc, 0, 1);
  ASSERT_GE(DocumentIsQueued(doc->uniqueID), 0);
  EXPECT_EQ(WaitingList().front().option2, 1);
  // The one job is the one queued by hand above; the Start button added none.
  EXPECT_EQ(CountCopyJobs(), 1);
}

TEST_F(StartPathTest, OptionClickOnATwoWayDocumentOnlyAsksToResetTheSyncDatabase) {
  File("A/new.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  UIDriver driver;
  std::string asked;
  driver.When("StandardAlert", [&](UIDriver& d) {
    asked = ShownText("StandardAlert", 5);
    EXPECT_EQ(noErr, d.ClickItem("StandardAlert", 1));
  });
  driver.Hold(optionKey);
  DoStartButtonFor(doc, 0, 0);
  driver.Release();
  EXPECT_NE(asked.find("Delete the sync database"), std::string::npos) << asked;
  // A/new.txt would give a start something to copy, so an empty queue shows that no start followed
  // the question.
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
}

TEST_F(StartPathTest, VerifyRunNeverSaysInSyncAndAsksNothing) {
  File("A/same.txt", 100);
  File("B/same.txt", 100);
  DocWinInfo* doc = Document(kSyncKindVerify, Folder("A"), Folder("B"));
  // The trees are the same and the preview is on, yet a verify run has to be queued all the same.
  doc->previewBeforeCopy = 1;
  UIDriver driver;
  bool asked = false;
  driver.When("In Sync", [&](UIDriver&) { asked = true; });
  TryStartDocument(doc, false, false);
  EXPECT_FALSE(asked);
  EXPECT_EQ(CountCopyJobs(), 1);
}

TEST_F(StartPathTest, InSyncMessageCanBeSwitchedOffInThePreferences) {
  File("A/notes.txt", 100);
  File("B/notes.txt", 100);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  GetPrefsRecord()->pNoInSyncMessage = 1;
  UIDriver driver;
  bool shown = false;
  driver.When("In Sync", [&](UIDriver&) { shown = true; });
  // The time is measured too, so a start that sat out the timeout without showing its window would
  // fail.
  const UInt32 start = TickCount();
  TryStartDocument(doc, true, false);
  EXPECT_FALSE(shown);
  EXPECT_LT(TickCount() - start, kInSyncTimeoutTicks);
  EXPECT_EQ(CountCopyJobs(), 0);
  // The preference switches off the window only; the log still gets its line.
  EXPECT_NE(SyncLogText().find("folders A and B are in sync"), std::string::npos);
}


TEST_F(StartPathTest, OlderFilesReplacingNewerOnesAskFirstAndTheBoxSilencesTheWarning) {
  PrefsRecord* prefs = GetPrefsRecord();
  prefs->pNoOlderReplacesNewerWarning = 0;
  // Only newerReplaced is set, so the deletion limits have nothing to ask and the one possible
  // question is the older-file warning.
  ScanTotals totals{};
  totals.newerReplaced = 3;
  {
    UIDriver driver;
    std::string text;
    driver.When("WarningDialog", [&](UIDriver& d) {
      text = GetControlTextUTF8(UIDriverControl("WarningDialog", 3));
      EXPECT_EQ(noErr, d.Click("WarningDialog", ControlID{kSingleCheckSignature, 2}));  // Cancel
    });
    EXPECT_FALSE(CheckRunSafetyLimits(&totals, false));
    EXPECT_EQ(text, "3 newer files would be replaced by older ones.");
  }
  // Being static, the counter can be used by the lambda without a capture. It is set to 0 in a
  // statement of its own because a static is initialized only once, even if the test is repeated
  // in one process.
  static int boxUpdates;
  boxUpdates = 0;
  StartPathServices services{};
  services.updatePrefsWarningsCheckbox = [] { ++boxUpdates; };
  InstallStartPathServices(services);
  {
    UIDriver driver;
    driver.When("WarningDialog", [](UIDriver& d) {
      // The box has to be ticked before OK, which closes the dialog.
      EXPECT_EQ(noErr, d.Click("WarningDialog", ControlID{kSingleCheckSignature, 4}));  // don't warn again
      EXPECT_EQ(noErr, d.Click("WarningDialog", ControlID{kSingleCheckSignature, 1}));  // OK
    });
    EXPECT_TRUE(CheckRunSafetyLimits(&totals, false));
  }
  EXPECT_EQ(prefs->pNoOlderReplacesNewerWarning, 1);
  EXPECT_EQ(1, boxUpdates);  // the preferences window's box follows
  // No driver is left at this point, so a dialog would find nobody to answer it.
  EXPECT_TRUE(CheckRunSafetyLimits(&totals, false));  // not asked again
}


TEST_F(StartPathTest, OnlyABareDeviceNameOfADocumentIsMounted) {
  std::vector<std::vector<std::string>> run;
  // The recorder keeps the arguments and returns 0 as the command's result. It refers to run, so
  // the former recorder has to be put back before the test ends.
  CommandRecorder saved = SetCommandRecorder([&](const std::vector<std::string>& argv, const CommandOptions&) {
    run.push_back(argv);
    return 0;
  });
  auto mountName = [](const std::string& name) {
    // The name is stored as two-byte units with neither length nor closing zero, so the handle's
    // size alone tells its length: 8 bytes for the 4 letters of sdb1.
    Handle h = NewHandle(Size(name.size() * sizeof(UniChar)));
    auto* units = reinterpret_cast<UniChar*>(*h);
    for (size_t i = 0; i < name.size(); ++i) units[i] = UniChar(UInt8(name[i]));
    MountLocalDisk(0, h);
    DisposeHandle(h);
  };
  // A step to the parent folder, a slash within the name, a full path and an empty name are each
  // refused, and so is the null handle after the loop.
  for (const char* bad : {"../sda1", "sdb1/../../etc", "/dev/sdb1", ""}) mountName(bad);
  MountLocalDisk(0, nullptr);
  // EXPECT is used until the former recorder is back, because a failed ASSERT would leave the test
  // with this one still set.
  EXPECT_TRUE(run.empty());
  mountName("sdb1");
  (void)SetCommandRecorder(saved);
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0], (std::vector<std::string>{"diskutil", "mount", "/dev/sdb1"}));
}


TEST_F(StartPathTest, LocalScanCountsItsItemsInTheScanWindow) {
  // There are four files, so a count above four shows that folders are counted too. one.txt is on
  // both sides and gives the scan a pair to compare.
  for (const char* name : {"A/one.txt", "A/two.txt", "A/sub/three.txt", "B/one.txt"}) File(name, 10);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  TryStartDocument(doc, false, false);
  EXPECT_GT(GetScannedItems(), 4u);  // the folders and files of both sides
  EXPECT_GT(GetScanProgress().comparedItems, 0u);
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
  EXPECT_EQ(CountCopyJobs(), 1);
}

TEST_F(StartPathTest, ScanWindowAnswersTheScansCancelTestOnlyWhileItShows) {
  ScanWindowCallbacks callbacks;
  StartScanProgress(0, 0, kScanMessageScanning);
  callbacks.CountScannedFolder();
  callbacks.CountScannedFile();
  callbacks.CountMatchedFolder();
  // A matched folder counts as compared and not as scanned, so the three calls give 2 and 1.
  EXPECT_EQ(GetScannedItems(), 2u);
  EXPECT_EQ(GetScanProgress().comparedItems, 1u);
  EXPECT_FALSE(callbacks.IsScanCancelled());
  ScanWindowKeyDown(gScanWindow, 27, 0);  // Escape: the Stop button
  EXPECT_TRUE(callbacks.IsScanCancelled());
  EndScanProgress();
  EXPECT_FALSE(callbacks.IsScanCancelled());  // the engine's own run scans without the window
  callbacks.CountScannedFile();
  EXPECT_EQ(GetScannedItems(), 2u);  // nothing counted outside a display
}


TEST_F(StartPathTest, BootableCopyIsRefusedWithTheMessageOfItsStep) {
  const std::string other = sandbox_.AddFolderVolume("Other");
  const std::string target = sandbox_.AddFolderVolume("Target");
  FSVolumeRefNum startup = 0, vOther = 0, vTarget = 0;
  (void)GetVolumeIDFromPath(sandbox_.Root().c_str(), &startup);
  (void)GetVolumeIDFromPath(other.c_str(), &vOther);
  (void)GetVolumeIDFromPath(target.c_str(), &vTarget);
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  doc->syncKind = kSyncKindBackup;
  doc->masterSide = 1;
  doc->runAsRoot = 1;
  // The hash is taken after the settings above have been changed, so that it matches them.
  doc->settingsHash = DocSettingsHash(doc);
  // The sandbox's volumes lie on no partitioned disk: their scheme is
  // unknown, whose warning the user has silenced here.
  GetPrefsRecord()->pDontShowWarnings |= kDontShowPartition;
  struct Case {
    FSVolumeRefNum vRefA;
    UInt32 dirA;
    FSVolumeRefNum vRefB;
    UInt32 dirB;
    const char* message;
  };
  // Directory ID 2 is the root of a volume, so it stands for a whole disk, and 77 for a folder
  // within one. The cases spoil one condition each: separate disks, a destination other than the
  // startup disk, a whole source and a whole destination.
  for (const Case c : {Case{vOther, 2, vOther, 2, "Folders A and B are on one disk now, but were not when they were chosen."},
                       Case{vOther, 2, startup, 2, "A bootable copy cannot go onto the startup disk."},
                       Case{vOther, 77, vTarget, 2, "For a bootable copy the source must be a whole disk."},
                       Case{vOther, 2, vTarget, 77, "For a bootable copy the destination must be a whole disk."}}) {
    UIDriver driver;
    std::string shown;
    driver.When("StandardAlert", [&](UIDriver& d) {
      shown = ShownText("StandardAlert", 5);
      EXPECT_EQ(noErr, d.ClickItem("StandardAlert", 1));
    });
    EXPECT_FALSE(CheckBackupOK(doc, c.vRefA, c.dirA, c.vRefB, c.dirB)) << c.message;
    EXPECT_EQ(shown, c.message);
  }
  EXPECT_TRUE(CheckBackupOK(doc, vOther, 2, vTarget, 2));
  // The first letter is left out, so the search finds the word with a capital or a small c.
  EXPECT_NE(SyncLogText().find("ancel"), std::string::npos);  // each refusal logs the cancelled run
}


TEST_F(StartPathTest, ComparingFilesWarningAnsweredOKTurnsOnAOneSecondAllowance) {
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  doc->compareByte8 = 0;
  doc->compareLong = 0;
  doc->docModified = 0;
  UIDriver driver;
  driver.When("ComparingFilesWarning", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("ComparingFilesWarning", ControlID{FourCC("pcft"), 4}));  // don't show again
    EXPECT_EQ(noErr, d.Click("ComparingFilesWarning", ControlID{FourCC("pcft"), 1}));  // OK
  });
  EXPECT_TRUE(ShowComparingFilesWarning(doc));
  // The answer changes the document's own settings: compareByte8 turns the allowance on and
  // compareLong holds its seconds. The document therefore counts as modified.
  EXPECT_EQ(doc->compareByte8, 1);
  EXPECT_EQ(doc->compareLong, 1u);
  EXPECT_EQ(doc->docModified, 1);
  EXPECT_NE(GetPrefsRecord()->pDontShowWarnings & kDontShowComparingFiles, 0u);
  // Not asked again: the preference and the allowance both answer.
  EXPECT_TRUE(CheckComparingFilesWarning(doc, doc->vRefNumA, doc->vRefNumB));
}


TEST_F(StartPathTest, CancelledPreviewKeepsNothingAndGivesStartBack) {
  File("A/new.txt", 100);
  Folder("B");
  DocWinInfo* doc = Document(kSyncKindNoMaster, Folder("A"), Folder("B"));
  doc->previewBeforeCopy = 1;
  // An after-run action is set to show that a cancelled preview does not trigger it: the program
  // must not quit after a run that never took place.
  doc->afterRunEnabled = 1;
  doc->afterRunAction = kAfterRunQuit;
  UIDriver driver;
  bool previewed = false;
  driver.When("Files to Copy", [&](UIDriver& d) {
    previewed = true;
    EXPECT_EQ(noErr, d.Click("Files to Copy", ControlID{FourCC("fcp2"), 2}));  // Cancel
  });
  TryStartDocument(doc, false, false);
  EXPECT_TRUE(previewed);
  EXPECT_EQ(CountCopyJobs(), 0);
  EXPECT_TRUE(StartEnabled(doc));
  EXPECT_EQ(PendingRunAction(), 0);  // no after-run action
  EXPECT_NE(SyncLogText().find("Synchronization cancelled."), std::string::npos) << SyncLogText();
  EXPECT_EQ(GetScanProgress().messageKind, kScanMessagePreview);  // the preview prepared under the scan window
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
}

}  // namespace
