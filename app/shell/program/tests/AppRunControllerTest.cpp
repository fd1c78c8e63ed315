// The program's run controller with the engine: one run at a time, a start
// during a run waits on the waiting list and starts on the first tick after
// the run, and a quit asked for by a run waits for the waiting document.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "CopyFrontEnd.h"
#include "DocResources.h"
#include "RemoteScan.h"
#include "DebugLog.h"
#include "FileBasics.h"
#include "FileM.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "PlainDocumentWindow.h"
#include "ProgramSupport.h"
#include "AfterRun.h"
#include "RemoteMount.h"
#include "RunControl.h"
#include "RunControlUI.h"
#include "RunWindows.h"
#include "DocumentCommands.h"
#include "UIDriver.h"
#include "SampleDocument.h"
#include "TalvaneMain.h"
#include "WakeOnLan.h"

namespace {

// Steps the run controller by hand: tests call startRun and then checkFileCopy, one call per tick,
// and read what happened from a progress stream held in memory. AppRun makes two folders on a
// sandbox volume, opens sample documents that pair them, and installs the plain document windows
// and the run controller's UI, which writes to that stream. RemoteMountWindow builds on it with a
// pretend mounter, so the wait for a server volume can end by success, time-out or cancel. Run
// control, the quit flags and the installed UI are global, so SetUp and TearDown both reset run
// control and the flags.
struct AppRun : AppTest {
  std::string a, b, documents = sandbox.Home() + "/Documents";
  char* text = nullptr;
  size_t size = 0;
  FILE* progress = nullptr;

  void SetUp() override {
    AppTest::SetUp();
    UseRealClock();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
    const std::string volume = sandbox.AddFolderVolume("Data");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::ofstream(a + "/one.txt") << "one";
    std::filesystem::create_directories(documents);
    UInt32 now = 0;
    GetDateTime(&now);
    InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
    // The stream allocates its own buffer and stores the address and length in text and size,
    // which are up to date only after a flush or close. The buffer belongs to the fixture, which
    // frees it in TearDown.
    progress = open_memstream(&text, &size);
    InstallDocumentWindowsUI(PlainDocumentWindowsUI());
    InstallRunControllerUI(AppRunControllerUI(progress));
    RunController().initRunControl();
    QuitPending = false;
    quittingTime = false;
  }
  // Run control and its hooks are cleared before the windows close, and the stream is closed after
  // them, because the installed UI was given that stream. fclose has to come before free, since
  // closing still writes to the buffer.
  void TearDown() override {
    InitRunControl();
    InstallRunControlHooks({});
    QuitPending = false;
    quittingTime = false;
    (void)CloseAllWindows();
    SaveAndClosePrefs();
    std::fclose(progress);
    std::free(text);
    AppTest::TearDown();
  }
  std::string Progress() {
    std::fflush(progress);
    return std::string(text, size);
  }
  // Builds a document from the current values of a and b, so a test can point them at another
  // volume before calling this. OpenDocument's result is not used; the record is found by name
  // among the windows, which are numbered from 1.
  DocWinInfo* Open(const std::string& name) {
    const std::string package = MakeSampleDocument(documents, name, kSyncKindMasterCopy, a, b, false);
    FSSpec spec;
    EXPECT_EQ(noErr, FSSpecFromHostPath(package, &spec));
    HFSUniStr255 uni;
    EXPECT_EQ(noErr, GetFSSpecUniName(&spec, &uni));
    OpenDocument(&uni, spec.vRefNum, spec.parID, false, false, 0, false);
    for (SInt16 n = 1; n <= CountDocumentWindows(); ++n) {
      auto* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(GetDocumentWindow(n)));
      if (doc != nullptr && UniToUTF8(doc->docName) == name) return doc;
    }
    // ADD_FAILURE lets the test go on, so callers check the returned pointer for null before they
    // use it.
    ADD_FAILURE() << name << " did not open";
    return nullptr;
  }
  // Keeps just the low byte of each unit, so the result is right for ASCII names such as the ones
  // used here.
  static std::string UniToUTF8(const HFSUniStr255& name) {
    std::string s;
    for (UInt16 i = 0; i < name.length; ++i) s += static_cast<char>(name.unicode[i]);
    return s;
  }
  // Searches everything written since SetUp, so the result is a total for the test and not the
  // number since the last call.
  size_t Count(const std::string& what) {
    const std::string out = Progress();
    size_t n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(AppRun, ASecondStartWaitsAndRunsOnTheFirstTickAfterTheFirstRun) {
  DocWinInfo* x = Open("X");
  DocWinInfo* y = Open("Y");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  x->afterRunEnabled = 1;
  // X asks for a quit after its run. With Y on the waiting list that quit has to be held back,
  // which the QuitPending checks below follow tick by tick.
  x->afterRunAction = kAfterRunQuit;
  RunController().startRun(x);
  RunController().checkFileCopy();  // X runs with the engine
  EXPECT_EQ(Count("run: starting 'X'"), 1u);
  RunController().startRun(y);
  // DocumentIsQueued gives a position counted from 0, so 0 means first in the list and -1 means
  // not in it.
  EXPECT_EQ(DocumentIsQueued(y->uniqueID), 0);
  RunController().checkFileCopy();  // X has ended
  RunController().checkFileCopy();  // X's run is finished
  EXPECT_EQ(Count("run: starting 'Y'"), 0u);
  EXPECT_FALSE(QuitPending);
  RunController().checkFileCopy();  // the first tick after: Y's start
  EXPECT_EQ(DocumentIsQueued(y->uniqueID), -1);
  RunController().checkFileCopy();
  EXPECT_EQ(Count("run: starting 'Y'"), 1u);
  EXPECT_FALSE(QuitPending);  // X's quit waits for Y's run
  // These ticks take Y to the end of its run. With the waiting list empty by then, the quit X
  // asked for finally shows in QuitPending.
  for (int i = 0; i < 3; ++i) RunController().checkFileCopy();
  EXPECT_TRUE(QuitPending);
  RunController().quitWhileRunningDialog();  // nothing runs or waits: quit at once
  EXPECT_TRUE(quittingTime);
  EXPECT_TRUE(std::filesystem::exists(b + "/one.txt"));
}

TEST_F(AppRun, TheWaitingDocumentIsInTheWaitingListWindowAndItsCloseIsConfirmed) {
  RunController().createWaitingListWindow();
  ASSERT_NE(WaitingListWindow(), nullptr);
  DocWinInfo* x = Open("X");
  DocWinInfo* y = Open("Y");
  ASSERT_NE(y, nullptr);
  RunController().startRun(x);
  RunController().checkFileCopy();
  RunController().startRun(y);
  EXPECT_TRUE(IsWindowVisible(WaitingListWindow()));
  UInt32 id = 0;
  // LGetCell reads length as the room in the buffer and writes back the bytes it copied, so it
  // must be set before the call. The cell holds the document's uniqueID, not its name.
  SInt16 length = sizeof id;
  LGetCell(&id, &length, Cell{0, 0}, WaitingListList());
  EXPECT_EQ(id, y->uniqueID);
  EXPECT_EQ(y->queuedFlag, 1);
  // Closing Y asks first; Cancel keeps it open and waiting.
  WindowRef yWindow = nullptr;
  for (SInt16 n = 1; n <= CountDocumentWindows(); ++n)
    if (GetWindowRefConPtr(GetDocumentWindow(n)) == y) yWindow = GetDocumentWindow(n);
  ASSERT_NE(yWindow, nullptr);
  UIDriver driver;
  // Item 2 of this alert is Cancel and item 1 confirms. Each answer is queued before the close
  // that brings up the alert, because CloseDocWindow does not return until the alert is answered.
  driver.When("Waiting Document", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Waiting Document", 2)); });
  EXPECT_FALSE(CloseDocWindow(yWindow));
  EXPECT_EQ(DocumentIsQueued(y->uniqueID), 0);
  driver.When("Waiting Document", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Waiting Document", 1)); });
  EXPECT_TRUE(CloseDocWindow(yWindow));
  // A confirmed close must also take Y off the waiting list, or a later tick would find the id of
  // a document that is no longer open.
  EXPECT_EQ(DocumentIsQueued(y->uniqueID), -1);
  DisposeWaitingListWindow();
}

TEST_F(AppRun, AQuitDuringARunShowsTheQuitDialogInsteadOfQuitting) {
  RunController().createWaitingListWindow();
  DocWinInfo* x = Open("X");
  DocWinInfo* y = Open("Y");
  ASSERT_NE(y, nullptr);
  RunController().startRun(x);
  RunController().checkFileCopy();
  RunController().startRun(y);  // Y waits
  // The main loop draws the windows before it asks about quitting; the
  // dialog's filter then runs the run on each event it sees.
  for (int n = 0; n < 20 && FindWindowNeedingUpdate() != nullptr; ++n) (void)DoEvent();
  QuitPending = true;
  UIDriver driver;
  bool posted = false;
  driver.When("Quit", [&posted](UIDriver& d) {
    // The notification exists only while the dialog is up, so its state is caught inside the
    // answer and checked after the dialog returns. By then it must have been removed again.
    posted = NMRequestPosted();
    EXPECT_EQ(noErr, d.ClickItem("Quit", 2));
  });
  RunController().quitWhileRunningDialog();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(NMRequestPosted());
  EXPECT_FALSE(quittingTime);
  EXPECT_FALSE(QuitPending);  // cancelled
  // Cancelling drops the quit and nothing else: Y keeps its place at the head of the waiting list.
  EXPECT_EQ(DocumentIsQueued(y->uniqueID), 0);
  // Stop and Quit: nothing more starts and the application may quit.
  QuitPending = true;
  driver.When("Quit", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Quit", 1)); });
  RunController().quitWhileRunningDialog();
  EXPECT_TRUE(quittingTime);
  // The list is emptied as part of stopping, so Y, which was still waiting, never gets a start
  // line in the progress text.
  EXPECT_EQ(CountQueuedDocuments(), 0);
  EXPECT_EQ(Count("run: starting 'Y'"), 0u);
  DisposeWaitingListWindow();
}

TEST_F(AppRun, ADiskWithEjectFlagsIsUnmountedOnceAfterTheRun) {
  bool mounted = false;
  const std::string volume = sandbox.AddMountedVolume("Backup", &mounted, 8);
  if (!mounted) GTEST_SKIP() << "this machine cannot mount a test volume";
  // Both folders move to the mounted volume before Open, which reads a and b when it makes the
  // document. Side A and side B then share one disk.
  a = volume + "/A";
  b = volume + "/B";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  std::ofstream(a + "/two.txt") << "two";
  // The running log is stopped first, so that the new one starts with the memory ring as its sink
  // and DumpDebugLog can read it back below.
  StopDebugLog();
  gLogSinkRequest = kLogMemoryRing;
  InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  DocWinInfo* x = Open("Ejects");
  ASSERT_NE(x, nullptr);
  // Both flags name the same disk here. Two flags must still lead to one eject request and one
  // unmount, which the two counts from the log check.
  x->completionFlags = kEjectAAfterRuns | kEjectBAfterRuns;
  RunController().startRun(x);
  for (int i = 0; i < 4; ++i) RunController().checkFileCopy();
  // The finished result is checked before the missing file, because a copy that never took place
  // would also leave no two.txt in B.
  EXPECT_EQ(Count("run: result of 'Ejects': result: finished"), 1u) << Progress();
  EXPECT_FALSE(std::filesystem::exists(volume + "/B/two.txt"));  // unmounted: its folder went
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  DumpDebugLog(0, kDebugRingSize, out);
  // Closing the stream is what makes text and length valid, so the log string is built only after
  // it. This buffer is separate from the fixture's own and is freed here.
  std::fclose(out);
  const std::string log(text, length);
  std::free(text);
  size_t ejects = 0, unmounts = 0;
  for (size_t at = log.find("FileCopy: EjectDisks: Eject of "); at != std::string::npos;
       at = log.find("FileCopy: EjectDisks: Eject of ", at + 1))
    ++ejects;
  for (size_t at = log.find("DiskArb:UnmountCallback: Unmount of disk with vRef = "); at != std::string::npos;
       at = log.find("DiskArb:UnmountCallback: Unmount of disk with vRef = ", at + 1))
    ++unmounts;
  EXPECT_EQ(ejects, 1u) << log;
  EXPECT_EQ(unmounts, 1u) << log;
  EXPECT_NE(log.find("FileCopy: EjectDisks: Eject of 'A' disk has been requested, vRef = "), std::string::npos);
  StopDebugLog();
}

TEST_F(AppRun, TheDisksComputerIsWokenBeforeTheScan) {
  // The address is zeroed, so the socket is bound to port 0 and the system picks a free one.
  // getsockname then reports the chosen port, which goes into the document's wake-up settings.
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at));
  socklen_t length = sizeof at;
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length));
  DocWinInfo* x = Open("Woken");
  ASSERT_NE(x, nullptr);
  x->wakeupA = WakeupInfo{kWakeupEnabled, 0, {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, ntohs(at.sin_port),
                          0x7F000001};
  RunController().startRun(x);
  EXPECT_EQ(Count("run: starting 'Woken'"), 0u);  // not scanned yet
  pollfd p{listener, POLLIN, 0};
  // Waiting at most 2000 ms makes a packet that never arrives fail the test here, where recv alone
  // would block for good.
  ASSERT_EQ(1, poll(&p, 1, 2000));
  UInt8 packet[200];
  // A wake-up packet is 6 bytes of 0xFF followed by the hardware address 16 times: 6 + 16 * 6 =
  // 102. The buffer is larger than that, so a longer packet would show up as a different count.
  ASSERT_EQ(102, recv(listener, packet, sizeof packet, 0));
  // The first copy of the address starts right after the 6 leading bytes.
  EXPECT_EQ(0, std::memcmp(packet + 6, x->wakeupA.macAddr, 6));
  close(listener);
  RunController().checkFileCopy();
  EXPECT_EQ(Count("run: starting 'Woken'"), 1u);
}

// The server-volume wait's window with a stand-in mounter.
struct RemoteMountWindow : AppRun {
  VolumeRecord record{};
  // These are static so that the hooks, which capture nothing, can reach them. They outlive a
  // single test, so SetUp has to set them afresh.
  static inline std::vector<std::string> launched;
  static inline bool mounted = false;
  static inline std::string temp;

  void SetUp() override {
    AppRun::SetUp();
    launched.clear();
    mounted = false;
    temp = sandbox.Path("/.talvane_tmp");
    std::filesystem::create_directories(temp);
    RemoteMountHooks hooks{};
    // Launches nothing: it notes the path of the file it was handed and reports success, which
    // leaves the outcome to volumeMounted.
    hooks.launchMounter = [](const std::string& path) {
      launched.push_back(path);
      return Boolean(true);
    };
    hooks.volumeMounted = [](const VolumeRecord&) { return Boolean(mounted); };
    hooks.tempFolder = [] { return temp; };
    InstallRemoteMountHooks(hooks);
    record.mountInfo = NewHandleClear(100);
    // Read high byte first, 0 and 100 make 100, which equals the size of the handle.
    reinterpret_cast<UInt8*>(*record.mountInfo)[0] = 0;
    reinterpret_cast<UInt8*>(*record.mountInfo)[1] = 100;
    record.name.length = 6;
    for (int i = 0; i < 6; ++i) record.name.unicode[i] = static_cast<UniChar>("Shared"[i]);
    GetPrefsRecord()->pMountWaitSeconds = 1;  // 2 seconds
  }
  void TearDown() override {
    DisposeHandle(record.mountInfo);
    InstallRemoteMountHooks({});
    AppRun::TearDown();
  }
  // lstat does not follow links, so even a link whose target is gone counts as a file left behind.
  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
};

TEST_F(RemoteMountWindow, AMountedVolumeEndsTheWaitWithTheFileWritten) {
  mounted = true;
  // Starts as the opposite of the expected answer, so the check below passes only if the call
  // really writes the flag.
  Boolean cancelled = true;
  UIDriver driver;
  std::string shownName;
  driver.When("MountRemoteVolume", [&shownName](UIDriver&) {
    ControlRef name = nullptr;
    const ControlID id{FourCC("ctmr"), 3};
    (void)GetControlByID(UIDriver::FindWindowNamed("MountRemoteVolume"), &id, &name);
    shownName = GetControlTextUTF8(name);
  });
  EXPECT_TRUE(RunRemoteMountWindow(&record, &cancelled));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(shownName, "Shared");
  ASSERT_EQ(launched.size(), 1u);
  struct stat st {};
  ASSERT_EQ(lstat(launched[0].c_str(), &st), 0);
  // Only the owner may read or write the file that holds the mount information.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The size follows the record's handle: its 100 bytes come on top of 627 others, 727 in all.
  EXPECT_EQ(st.st_size, 627 + 100);
}

TEST_F(RemoteMountWindow, ATimeOutRemovesTheFileAndIsNoCancel) {
  Boolean cancelled = true;
  // mounted is still false from SetUp and no answer is queued, so only the short wait set in the
  // preferences can end this call.
  EXPECT_FALSE(RunRemoteMountWindow(&record, &cancelled));
  EXPECT_FALSE(cancelled);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_FALSE(Exists(launched[0]));
}

TEST_F(RemoteMountWindow, CancelAndCommandPeriodEndTheWaitAsCancelled) {
  for (int how = 0; how < 2; ++how) {
    // Each pass expects exactly one launch, so the path noted by the pass before has to go.
    launched.clear();
    Boolean cancelled = false;
    UIDriver driver;
    driver.When("MountRemoteVolume", [how](UIDriver& d) {
      if (how == 0) {
        EXPECT_EQ(noErr, d.Click("MountRemoteVolume", ControlID{FourCC("ctmr"), 5}));
      } else {
        d.Hold(cmdKey);
        d.PressKey('.');
        d.Release();
      }
    });
    EXPECT_FALSE(RunRemoteMountWindow(&record, &cancelled));
    EXPECT_TRUE(cancelled) << how;
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_FALSE(Exists(launched[0])) << how;
  }
}

// A job carrying its scan's arrays runs through the copy front end: the
// files arrive, the whole-document run is not used, and a two-way run's
// sync information goes into the document's sync database.
TEST_F(AppRun, AJobWithItsScansArraysIsCopiedThroughTheFrontEnd) {
  // one.txt exists only in A and two.txt only in B, so a two-way run has to copy in both
  // directions for the checks at the end to hold.
  std::ofstream(b + "/two.txt") << "two";
  const std::string package = documents + "/Arrays.talvane";
  DocWinInfo* x = nullptr;
  {
    const std::string made = MakeSampleDocument(documents, "Arrays", kSyncKindNoMaster, a, b, false);
    ASSERT_FALSE(made.empty());
    FSSpec spec;
    ASSERT_EQ(noErr, FSSpecFromHostPath(made, &spec));
    HFSUniStr255 uni;
    ASSERT_EQ(noErr, GetFSSpecUniName(&spec, &uni));
    OpenDocument(&uni, spec.vRefNum, spec.parID, false, false, 0, false);
    for (SInt16 n = 1; n <= CountDocumentWindows(); ++n) {
      auto* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(GetDocumentWindow(n)));
      if (doc != nullptr && UniToUTF8(doc->docName) == "Arrays") x = doc;
    }
  }
  ASSERT_NE(x, nullptr);
  size_t before = 0;
  // Counts the package's files before the run. The count must be higher afterwards, because the
  // sync information is stored inside the package.
  for (const auto& e : std::filesystem::recursive_directory_iterator(package)) before += e.is_regular_file();
  FSRef refs[2];
  FSCatalogInfo info[2]{};
  for (int side = 0; side < 2; ++side) {
    const std::string& path = side == 0 ? a : b;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &refs[side], nullptr));
    ASSERT_EQ(noErr, FSGetCatalogInfo(&refs[side], kFSCatInfoVolume | kFSCatInfoNodeID, &info[side], nullptr,
                                      nullptr, nullptr));
  }
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  ScanCounts counts{};
  ASSERT_TRUE(CheckFolders(&refs[0], info[0].volume, info[0].nodeID, &refs[1], info[1].volume, info[1].nodeID,
                           &folders, &files, &counts, x));
  ASSERT_NE(nullptr, files);
  // The scan keeps the arrays' sizes in the document for the next scan.
  const UInt32 fileCount = UInt32(FileHeader(files)->filledFileEntries);
  // Cleared first, so the number compared below can only come from what the scan stored.
  x->lastFileArrayAllocSize = 0;
  ReadArrayAllocSizes(x);
  EXPECT_EQ(fileCount, x->lastFileArrayAllocSize);
  UInt32 now = 0;
  GetDateTime(&now);
  std::unique_ptr<CopyJob> job = MakeCopyJob(*x, info[0].volume, info[1].volume, now);
  job->keepSyncInfo = 1;
  job->runAsRoot = x->runAsRoot;
  // From here the arrays travel with the job, and the move on the next line gives the job to the
  // queue. The test uses none of them afterwards.
  AttachCopyJobArrays(job.get(), folders, files);
  AppendCopyJob(std::move(job));
  // Waits for the file as well as for idleness, since the queue alone could look idle before the
  // copy has begun. The limit is 500 ticks with 10 ms between them, about 5 seconds plus the work
  // itself.
  for (int i = 0; i < 500 && !(IsCopyIdle() && std::filesystem::exists(b + "/one.txt")); ++i) {
    RunController().checkFileCopy();
    usleep(10000);
  }
  EXPECT_TRUE(IsCopyIdle());
  EXPECT_TRUE(std::filesystem::exists(b + "/one.txt"));
  EXPECT_TRUE(std::filesystem::exists(a + "/two.txt"));
  EXPECT_EQ(Count("run: starting 'Arrays'"), 0u) << Progress();
  size_t after = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(package)) after += e.is_regular_file();
  EXPECT_GT(after, before);
}

}  // namespace
