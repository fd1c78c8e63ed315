// The program's windows on a real X server (Xvfb): the document window, the
// status window of a run and its run-complete window, the log viewer of the
// Window menu, the preferences and the About window, each shown by the
// program's own tables and menus, and the modal dialogs (copy error, folder
// filter and folder name, type and creator picker, Add Name, archive
// options, recent documents), the scheduled-documents window and the
// companion's dialogs, each on the screen as its drawing and written
// as a PNG of its size into the snapshot folder. A click on the document
// window's Start button, through the X server, runs the document. The
// Talvane program itself, started with a display and --snapshot, writes its
// document window's picture. With TALVANE_SCREENSHOTS set, the pictures are copied
// there (scripts/screenshots).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AddName.h"
#include "AppFixture.h"
#include "ArchiveOptions.h"
#include "AttributeOptions.h"
#include "CopyComplete.h"
#include "DisplayRender.h"
#include "FileBasics.h"
#include "FileFilter2.h"
#include "FileM.h"
#include "FilesToCopyWindow.h"
#include "FolderFilter.h"
#include "GtkDisplay.h"
#include "HFSUniUtils.h"
#include "LogWindow.h"
#include "MacMemory.h"
#include "MainWindow.h"
#include "MultipleItemsDialog.h"
#include "OptionDialogs.h"
#include "PreRunChecks.h"
#include "PrefsWindow.h"
#include "Processes.h"
#include "ProgramSupport.h"
#include "RecentMenu.h"
#include "RunControl.h"
#include "RunViewsAndDialogs.h"
#include "RunWindows.h"
#include "SampleDocument.h"
#include "ScreenTesting.h"
#include "ScanOptions.h"
#include "ScanProgress.h"
#include "ScanWindowHooks.h"
#include "StartOptions.h"
#include "StatusWindow.h"
#include "SyncRunSteps.h"
#include "ToolkitDisplay.h"
#include "TypeCreator.h"
#include "VerifyOptions.h"
#include "VolumeID.h"
#include "Wendral.h"

extern char** environ;

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-4\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxkbcommon\nleak:libharfbuzz\nleak:libEGL\n"
         "leak:libGLX\nleak:libepoxy\nleak:libgdk_pixbuf\nleak:libpixman\nleak:libfreetype\n";
}

namespace {

// The exit status, or -1 when the process did not end within `seconds`.
int WaitFor(pid_t pid, double seconds) {
  int status = 0;
  for (int i = 0; i < int(seconds * 20); ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (g_main_context_pending(nullptr)) (void)g_main_context_iteration(nullptr, false);
    usleep(50000);
  }
  kill(pid, SIGKILL);
  (void)waitpid(pid, &status, 0);
  return -1;
}

struct ProgramScreen : AppTest {
  std::string a, b, documents = sandbox.Home() + "/Documents";

  void SetUp() override {
    AppTest::SetUp();
    UseRealClock();
    if (!TheScreen().installed) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(TheScreen().up) << "no X server or GTK on it";
    UseGestaltSystem();
    const std::string volume = sandbox.AddFolderVolume("Data");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a + "/Reports");
    std::filesystem::create_directories(b);
    std::ofstream(a + "/Reports/2025.txt") << "The 2025 report.\n";
    std::ofstream(a + "/todo.txt") << "buy milk\n";
    std::filesystem::create_directories(documents);
    FSSpec home;
    ASSERT_EQ(noErr, FSSpecFromHostPath(documents, &home));
    (void)MakeUniqueVolumeID(home.vRefNum);
    // The program's start-up: its tables, then the preferences.
    InstallRunControllerUI(EngineRunControllerUI(nullptr));
    InstallRunViewsAndDialogs(MainDocumentWindowsUI());
    ASSERT_TRUE(SetUpMenuBar());
    UInt32 now = 0;
    GetDateTime(&now);
    InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
    DocumentWindows().initStatus();
  }
  void TearDown() override {
    if (TheScreen().up) {
      (void)CloseAllWindows();
      DisposeRunViewsAndDialogs();
      SaveAndClosePrefs();
    }
    AppTest::TearDown();
  }

  WindowRef Open(const std::string& package) {
    FSSpec spec;
    EXPECT_EQ(noErr, FSSpecFromHostPath(package, &spec));
    HFSUniStr255 name;
    EXPECT_EQ(noErr, GetFSSpecUniName(&spec, &name));
    OpenDocument(&name, spec.vRefNum, spec.parID, false, false, 0, false);
    return FrontWindow();
  }

  static WindowRef OfKind(SInt32 kind) {
    for (WindowRef w : GetWindowList())
      if (Record(w) != nullptr && Record(w)->windowKind == kind) return w;
    return nullptr;
  }

  // The window is on the screen as drawn, and its picture, of its size, is
  // in the snapshot folder under `name`; it is kept as `keepAs` (or `name`).
  // The main loop's passes until no shown window waits for its update, as
  // the program draws its windows before anything else happens.
  static void DrawUpdates() {
    for (int n = 0; n < 50 && FindWindowNeedingUpdate() != nullptr; ++n) (void)DoEvent();
  }

  static bool DrewText(WindowRef w, const std::string& text) {
    for (const DrawOp& op : GetWindowDisplayList(w))
      if (op.kind == DrawOp::kText && op.text == text) return true;
    return false;
  }

  static void ExpectOnScreenAndSnapshot(WindowRef w, const std::string& name, const std::string& keepAs = "") {
    DrawUpdates();
    ::ExpectOnScreenAndSnapshot(w, name, keepAs);
  }
};

TEST_F(ProgramScreen, ARunsWindowsAreOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Projects", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  ShowWindow(document);
  ExpectOnScreenAndSnapshot(document, "Projects");
  // Its update drew the folder boxes: each folder's icon, name and volume.
  int icons = 0;
  const DrawOp* arrow = nullptr;
  for (const DrawOp& op : GetWindowDisplayList(document)) {
    icons += op.kind == DrawOp::kIcon ? 1 : 0;
    if (op.kind == DrawOp::kPicture && op.resourceID == 258) arrow = &op;  // from A, the master
  }
  EXPECT_EQ(2, icons);
  ASSERT_NE(nullptr, arrow);
  // The arrow is drawn as the desktop theme's picture its resource names,
  // not as a plain tile.
  cairo_surface_t* image = RenderWindowImage(document);
  int dark = 0;
  cairo_surface_flush(image);
  for (int row = arrow->rect.top; row < arrow->rect.bottom; ++row)
    for (int col = arrow->rect.left; col < arrow->rect.right; ++col)
      dark += cairo_image_surface_get_data(image)[row * cairo_image_surface_get_stride(image) + col * 4 + 1] < 100;
  cairo_surface_destroy(image);
  EXPECT_GT(dark, 20);
  EXPECT_TRUE(DrewText(document, "A"));
  EXPECT_TRUE(DrewText(document, "B"));
  EXPECT_TRUE(DrewText(document, "on Data"));
  DocumentWindows().doStartButton(Record(document));
  RunController().checkFileCopy();
  EXPECT_TRUE(std::filesystem::exists(b + "/todo.txt"));
  // The run-complete window comes in front of the status window: each is
  // looked at with nothing over it.
  WindowRef complete = OfKind(kRunCompleteWindowKind);
  ExpectOnScreenAndSnapshot(complete, "CopyComplete");
  // Show Log, clicked through the X server, brings up the run's log.
  WindowRef viewer = DocumentWindows().mainLogWindow();
  ASSERT_NE(nullptr, viewer);
  EXPECT_FALSE(IsWindowVisible(viewer));
  int x = 0, y = 0;
  ASSERT_TRUE(GetDisplayContentOrigin(complete, &x, &y));
  const pid_t click = Spawn({"xdotool", "mousemove", std::to_string(x + 352), std::to_string(y + 132), "click", "1"});
  EXPECT_EQ(0, WaitFor(click, 20));
  for (int i = 0; i < 200 && !IsWindowVisible(viewer); ++i) (void)RunCurrentEventLoop(0.02);
  EXPECT_TRUE(IsWindowVisible(viewer));
  HideWindow(viewer);
  HideWindow(complete);
  EXPECT_EQ("2", GetStatusFieldText(GetStatusRecord(gStatusWindow), 10));  // the files copied
  ExpectOnScreenAndSnapshot(gStatusWindow, "StatusWindow1");
  MenuRef menu = GetMenuHandle(kWindowMenuID);
  MenuItemIndex logItem = 0;
  for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i)
    if (GetMenuItemTextUTF8(menu, i) == "Application Log") logItem = i;
  ASSERT_NE(0, logItem);
  DoMenuCommand((SInt32(kWindowMenuID) << 16) | logItem);
  EXPECT_TRUE(IsWindowVisible(viewer));
  // The viewer's timer indexes the run's lines and shows them.
  LogWindowState* log = GetLogWindowState(viewer);
  ASSERT_NE(nullptr, log);
  for (int i = 0; i < 100 && log->lineCount == 0; ++i) (void)RunCurrentEventLoop(0.05);
  EXPECT_GT(log->lineCount, 0);
  (void)RunCurrentEventLoop(0.3);
  ExpectOnScreenAndSnapshot(viewer, "Log1");
}

TEST_F(ProgramScreen, ClickingTheDocumentWindowsStartButtonOnTheScreenStartsTheRun) {
  WindowRef document = Open(MakeSampleDocument(documents, "Clicked", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  ShowWindow(document);
  SelectWindow(document);
  ASSERT_TRUE(WaitUntilDisplayed(document, 10));
  EXPECT_FALSE(std::filesystem::exists(b + "/todo.txt"));
  // The Start button's middle, from the window's layout: 212 370 232 454.
  int x = 0, y = 0;
  ASSERT_TRUE(GetDisplayContentOrigin(document, &x, &y));
  const pid_t click = Spawn({"xdotool", "mousemove", std::to_string(x + 412), std::to_string(y + 222), "click", "1"});
  EXPECT_EQ(0, WaitFor(click, 20));
  for (int i = 0; i < 400 && OfKind(kRunCompleteWindowKind) == nullptr; ++i) {
    (void)RunCurrentEventLoop(0.02);
    RunController().checkFileCopy();
  }
  EXPECT_TRUE(std::filesystem::exists(b + "/todo.txt"));
  EXPECT_TRUE(std::filesystem::exists(b + "/Reports/2025.txt"));
  EXPECT_EQ("buy milk\n", ReadFileText(b + "/todo.txt"));
  ASSERT_NE(nullptr, gStatusWindow);
  EXPECT_EQ("2", GetStatusFieldText(GetStatusRecord(gStatusWindow), 10));  // the files copied
  EXPECT_NE(nullptr, OfKind(kRunCompleteWindowKind));
}

TEST_F(ProgramScreen, TheWaitingListAndTheDiskGoneDialogAreOnTheScreenAndInTheSnapshotFolder) {
  WindowRef first = Open(MakeSampleDocument(documents, "Projects", kSyncKindMasterCopy, a, b, false));
  WindowRef second = Open(MakeSampleDocument(documents, "Photos", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  RunControlHooks hooks{};
  hooks.findDocument = FindDocumentByUniqueID;
  hooks.showWaitingList = ShowWaitingListWindow;
  InstallRunControlHooks(hooks);
  // The program's waiting list draws itself in its updates.
  RunControllerUI ui = RunController();
  ui.waitingListWindow.update = WaitingListUpdate;
  InstallRunControllerUI(ui);
  CreateWaitingListWindow();
  QueueDocument(Record(first)->uniqueID, 0, 0);
  QueueDocument(Record(second)->uniqueID, 0, 0);
  LSetSelect(true, Cell{1, 0}, WaitingListList());
  UpdateWaitingListButtons();
  SelectWindow(WaitingListWindow());
  ExpectOnScreenAndSnapshot(WaitingListWindow(), SnapshotNameOf(WaitingListWindow()), "WaitingList");
  ClearWaitingList();
  DisposeWaitingListWindow();
  InstallRunControlHooks({});
  InitRunControl();

  OpenDiskGoneDialog();
  SetDiskGoneMessage(kDiskGoneWaitMessage);
  ASSERT_NE(nullptr, DiskGoneDialogRef());
  WindowRef gone = GetDialogWindow(DiskGoneDialogRef());
  ExpectOnScreenAndSnapshot(gone, SnapshotNameOf(gone), "DiskGone");
  CloseDiskGoneDialog();
}

TEST_F(ProgramScreen, ThePreferencesAndAboutWindowsAreOnTheScreenAndInTheSnapshotFolder) {
  DoMenuCommand((SInt32(kEditMenuID) << 16) | 8);
  ExpectOnScreenAndSnapshot(FrontWindow(), "GeneralPrefs");
  DoMenuCommand((SInt32(kAppleMenuID) << 16) | 1);
  WindowRef about = FrontWindow();
  ASSERT_NE(nullptr, about);
  ExpectOnScreenAndSnapshot(about, GetWindowNibName(about));
}

TEST_F(ProgramScreen, TheFileFilterDialogIsOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Filtered", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  UIDriver driver;
  bool seen = false;
  driver.When("CopyFiles", [&](UIDriver& d) {
    seen = true;
    ExpectOnScreenAndSnapshot(FrontWindow(), "CopyFiles");
    EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{FourCC("cpyf"), 2}));  // Cancel
  });
  EXPECT_FALSE(EditDocumentFileFilter(Record(document), false));
  EXPECT_TRUE(seen);
}

TEST_F(ProgramScreen, TheProgramStartedWithADisplayWritesItsDocumentWindowsPicture) {
  const std::string package = MakeSampleDocument(documents, "Launched", kSyncKindMasterCopy, a, b, false);
  const std::string root = sandbox.Root(), shots = root + "/shots";
  std::filesystem::create_directories(shots);
  const pid_t app = Spawn({TALVANE_PROGRAM, "--machine-root=" + root, "--snapshot", shots, package}, root + "/out");
  ASSERT_GT(app, 0);
  for (int i = 0; i < 400 && !Exists(shots + "/Launched.png"); ++i) usleep(50000);
  const pid_t quit = Spawn({TALVANE_SEND_PROGRAM, "--machine-root=" + root, "--wait=20", "quit"});
  EXPECT_EQ(0, WaitFor(quit, 30));
  EXPECT_EQ(0, WaitFor(app, 60)) << ReadFileText(root + "/out");
  ASSERT_TRUE(Exists(shots + "/Launched.png")) << ReadFileText(root + "/out");
  cairo_surface_t* written = cairo_image_surface_create_from_png((shots + "/Launched.png").c_str());
  EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(written));
  // The document window's content: the bounds of its layout, DLOG 100.
  EXPECT_EQ(470, cairo_image_surface_get_width(written));
  EXPECT_EQ(250, cairo_image_surface_get_height(written));
  cairo_surface_destroy(written);
}

// A modal dialog opened by its entry function, with the driver's answer
// that closes it (its Cancel, or Stop) after its snapshot.
struct ModalDialogCase {
  const char* window;
  std::function<OSStatus(UIDriver&)> cancel;
  std::function<void(DocWinInfo*)> open;
};

// Opens the dialog of `c` and, when its window is up, checks it is on the
// screen as drawn and in the snapshot folder, then cancels it.
void SnapshotModal(const ModalDialogCase& c, DocWinInfo* doc) {
  SCOPED_TRACE(c.window);
  UIDriver driver;
  bool seen = false;
  driver.When(c.window, [&](UIDriver& d) {
    seen = true;
    WindowRef shown = FrontWindow();
    ASSERT_NE(nullptr, shown);
    ProgramScreen::ExpectOnScreenAndSnapshot(shown, SnapshotNameOf(shown));
    EXPECT_EQ(noErr, c.cancel(d));
  });
  c.open(doc);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(driver.HasPendingActions());
}

TEST_F(ProgramScreen, TheModalDialogsAreOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Dialogs", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  const auto item = [](const char* w, DialogItemIndex i) { return [w, i](UIDriver& d) { return d.ClickItem(w, i); }; };
  const auto button = [](const char* w, OSType signature, SInt32 id) {
    return [w, signature, id](UIDriver& d) { return d.Click(w, ControlID{signature, id}); };
  };
  const ModalDialogCase cases[] = {
      {"Don't Copy Folders", item("Don't Copy Folders", 2),
       [](DocWinInfo* doc) { EXPECT_FALSE(EditDocumentFolderFilter(doc, true)); }},
      {"GetTypeCreator", button("GetTypeCreator", FourCC("ftcr"), 2),
       [](DocWinInfo*) {
         Handle list = NewHandle(0);
         EXPECT_FALSE(ShowTypeCreatorDialog(nullptr, &list, 1));
         DisposeHandle(list);
       }},
      {"AddName", button("AddName", FourCC("addd"), 2),
       [](DocWinInfo*) {
         AddNameRequest request{};
         request.textList = 996;
         request.textItem = 1;
         request.ruleKind = 2;
         UTF8ToUniStr("draft", &request.name);
         EXPECT_FALSE(GetAddName(&request));
       }},
      {"ArchiveDialog", button("ArchiveDialog", FourCC("arch"), 2), [](DocWinInfo* doc) { GetArchiveOptions(doc); }},
      {"EditRecent", button("EditRecent", FourCC("rcnt"), 2), [](DocWinInfo*) { EXPECT_FALSE(EditRecentDialog()); }},
      {"Multiple Items", button("Multiple Items", FourCC("MuIt"), 6), [](DocWinInfo* doc) { GetMultipleItems(doc); }},
  };
  for (const ModalDialogCase& c : cases) SnapshotModal(c, Record(document));
  InstallRunWindowServices({});
  InstallRunControlHooks({});
}

// The start options and the other option windows and dialogs of the
// Options menu, each pictured and cancelled.
TEST_F(ProgramScreen, TheOptionDialogsAreOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Options", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  const auto item = [](const char* w, DialogItemIndex i) { return [w, i](UIDriver& d) { return d.ClickItem(w, i); }; };
  const auto button = [](const char* w, OSType signature, SInt32 id) {
    return [w, signature, id](UIDriver& d) { return d.Click(w, ControlID{signature, id}); };
  };
  const ModalDialogCase cases[] = {
      {"StartOptions", button("StartOptions", FourCC("strt"), 37),
       [](DocWinInfo* doc) { EXPECT_FALSE(ShowStartOptions(doc)); }},
      {"FastScan", button("FastScan", FourCC("fscn"), 8), [](DocWinInfo* doc) { EXPECT_FALSE(ShowFastScanOptions(doc)); }},
      {"FFAlloc", button("FFAlloc", FourCC("allc"), 2), [](DocWinInfo* doc) { ShowFileAllocOptions(doc); }},
      {"PermsDialog", button("PermsDialog", FourCC("perm"), 2), [](DocWinInfo* doc) { GetPermissions(doc); }},
      {"ExtAttr", button("ExtAttr", FourCC("xatr"), 2), [](DocWinInfo* doc) { EXPECT_FALSE(GetExtAttrOptions(doc)); }},
      {"ACLs", button("ACLs", FourCC("acls"), 2), [](DocWinInfo* doc) { EXPECT_FALSE(GetACLOptions(doc)); }},
      {"VerifyDialog", button("VerifyDialog", FourCC("verf"), 2), [](DocWinInfo* doc) { GetVerifyMoreOptions(doc); }},
      {"PC_Compat", button("PC_Compat", FourCC("mchk"), 2),
       [](DocWinInfo* doc) { EXPECT_FALSE(EditPCCompatibility(doc)); }},
      {"Conflict Options", item("Conflict Options", 2), [](DocWinInfo* doc) { EXPECT_FALSE(ShowConflictOptions(doc)); }},
      {"Aliases", item("Aliases", 2), [](DocWinInfo* doc) { EXPECT_FALSE(ShowAliasOptions(doc)); }},
      {"Move", item("Move", 2), [](DocWinInfo* doc) { EXPECT_FALSE(ShowMoveOptions(doc)); }},
      {"Compare Options", item("Compare Options", 2), [](DocWinInfo* doc) { EXPECT_FALSE(ShowCompareOptions(doc)); }},
      {"When the Run Ends", item("When the Run Ends", 2),
       [](DocWinInfo* doc) { EXPECT_FALSE(GetCompletionOptions(doc)); }},
      {"Automatic Connection", item("Automatic Connection", 2),
       [](DocWinInfo* doc) { EXPECT_FALSE(GetAutoConnectInfo(doc)); }},
  };
  for (const ModalDialogCase& c : cases) SnapshotModal(c, Record(document));
}

// The preview of the files to copy, of a scan of the sample folders.
TEST_F(ProgramScreen, ThePreviewOfTheFilesToCopyIsOnTheScreenAndInTheSnapshotFolder) {
  SyncRunOptions options;
  options.kind = SyncRunKind::kMirror;
  RunState run;
  ASSERT_EQ(noErr, MakeRunDocument(options, &run));
  MakeRunCopyJob(&run);
  SyncResult result;
  ASSERT_TRUE(FindRunFolders(a, b, &run, &result));
  ASSERT_TRUE(ScanRunFolders(&run, &result));
  UIDriver driver;
  bool seen = false;
  driver.When("Files to Copy", [&](UIDriver& d) {
    seen = true;
    ExpectOnScreenAndSnapshot(FrontWindow(), "FilesToCopy");
    EXPECT_EQ(noErr, d.Click("Files to Copy", ControlID{FourCC("fcp2"), 2}));
  });
  HFSUniStr255 nameA{}, nameB{}, volume{};
  UTF8ToUniStr("A", &nameA);
  UTF8ToUniStr("B", &nameB);
  UTF8ToUniStr("Data", &volume);
  EXPECT_FALSE(ShowFilesToCopy2(run.doc.get(), run.scan->files, run.scan->folders, &nameA, &volume, &nameB, &volume,
                                false, false, true, 1));
  EXPECT_TRUE(seen);
  ReleaseRun(&run);
}

// The folder-name entry, opened from the folder-filter dialog; the step that
// cancels the folder filter is queued only once the entry is pictured, as
// the folder filter stays shown under it.
TEST_F(ProgramScreen, TheRunControllersDialogsAreOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Waking", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  ASSERT_NE(nullptr, Open(MakeSampleDocument(documents, "Photos", kSyncKindMasterCopy, a, b, false)));
  RunWindowServices services{};
  services.documentAt = [](SInt16 n) {
    WindowRef w = GetDocumentWindow(n);
    return w != nullptr ? Record(w) : nullptr;
  };
  InstallRunWindowServices(services);
  RunControlHooks hooks{};
  hooks.findDocument = FindDocumentByUniqueID;
  InstallRunControlHooks(hooks);
  const auto item = [](const char* w, DialogItemIndex i) { return [w, i](UIDriver& d) { return d.ClickItem(w, i); }; };
  const ModalDialogCase cases[] = {
      {"Wake-on-LAN", item("Wake-on-LAN", 2), [](DocWinInfo* doc) { EXPECT_FALSE(GetWakeupOptions(doc)); }},
      {"Queue Documents", item("Queue Documents", 2), [](DocWinInfo*) { QueueDocumentsDialog(); }},
  };
  for (const ModalDialogCase& c : cases) SnapshotModal(c, Record(document));
}

TEST_F(ProgramScreen, TheFolderNameEntryIsOnTheScreenAndInTheSnapshotFolder) {
  WindowRef document = Open(MakeSampleDocument(documents, "Named", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  UIDriver driver;
  bool seen = false;
  driver.When("Don't Copy Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 14)); });
  driver.When("Folder Name", [&](UIDriver& d) {
    seen = true;
    WindowRef shown = FrontWindow();
    ASSERT_NE(nullptr, shown);
    ExpectOnScreenAndSnapshot(shown, SnapshotNameOf(shown));
    EXPECT_EQ(noErr, d.ClickItem("Folder Name", 2));
    d.When("Don't Copy Folders", [](UIDriver& e) { EXPECT_EQ(noErr, e.ClickItem("Don't Copy Folders", 2)); });
  });
  EXPECT_FALSE(EditDocumentFolderFilter(Record(document), true));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(driver.HasPendingActions());
}

// The copy-error dialog, with the path line its own drawing procedure draws.
TEST_F(ProgramScreen, TheCopyErrorDialogIsOnTheScreenAndInTheSnapshotFolder) {
  const auto item = [](const char* w, DialogItemIndex i) { return [w, i](UIDriver& d) { return d.ClickItem(w, i); }; };
  const ModalDialogCase c{"Copy Error", item("Copy Error", 1), [](DocWinInfo*) {
                            GetPrefsRecord()->pCopyErrorMode = 1;  // ask
                            GetPrefsRecord()->pNoCopyErrorBeep = 1;
                            StatusRecord* status = PrepareRunStatus(nullptr);
                            ASSERT_NE(nullptr, status);
                            const std::string path = "Data:A:Reports:2025.txt";
                            Handle h = NewHandle(Size(2 + 2 * path.size()));
                            const UInt16 count = UInt16(path.size());
                            std::memcpy(*h, &count, 2);
                            for (size_t i = 0; i < path.size(); ++i) {
                              const UInt16 unit = UInt8(path[i]);
                              std::memcpy(*h + 2 + 2 * i, &unit, 2);
                            }
                            EXPECT_EQ(kCopyErrorStop, CopyErrorDialog(status, -36, 101, h, true));
                            DisposeHandle(h);
                          }};
  SnapshotModal(c, nullptr);
}

// The scan window while a scan counts its items, and the countdown of an
// automatic start, taken before its Cancel.
TEST_F(ProgramScreen, TheScanWindowAndTheCountdownAreOnTheScreenAndInTheSnapshotFolder) {
  DocumentWindows().openScanWindow();
  ASSERT_NE(nullptr, gScanWindow);
  StartScanProgress(0, 0, kScanMessageScanning);
  AddScannedItems(1234);
  (void)RunCurrentEventLoop(0.3);
  (void)IdleScanProgress();
  ExpectOnScreenAndSnapshot(gScanWindow, SnapshotNameOf(gScanWindow), "ScanProgress");
  EndScanProgress();
  EXPECT_FALSE(IsWindowVisible(gScanWindow));
  WindowRef document = Open(MakeSampleDocument(documents, "Counted", kSyncKindMasterCopy, a, b, false));
  ASSERT_NE(nullptr, document);
  DocWinInfo* doc = Record(document);
  doc->countdownSeconds = 14;  // 6 seconds
  UIDriver driver;
  bool seen = false;
  driver.When("Counted", [&](UIDriver& d) {
    seen = true;
    WindowRef shown = FrontWindow();
    ASSERT_NE(nullptr, shown);
    // It takes the document window's title: the display names its picture
    // apart from the document window's.
    const std::string second = SnapshotNameOf(shown) + "-2";
    for (int i = 0; i < 100 && !Exists(TheScreen().snapshots + "/" + second + ".png"); ++i)
      (void)RunCurrentEventLoop(0.02);
    ExpectOnScreenAndSnapshot(shown, second, "Countdown");
    EXPECT_EQ(noErr, d.ClickItem("Counted", 2));
  });
  EXPECT_FALSE(RunStartCountdown(doc));
  EXPECT_TRUE(seen);
}

// Each page of the preferences window, chosen from its pop-up, is on the
// screen and kept under the page's name.
TEST_F(ProgramScreen, EachPreferencesPageIsOnTheScreenAndInTheSnapshotFolder) {
  DoMenuCommand((SInt32(kEditMenuID) << 16) | 8);
  WindowRef prefs = FrontWindow();
  ASSERT_NE(nullptr, prefs);
  const std::string name = SnapshotNameOf(prefs), png = TheScreen().snapshots + "/" + name + ".png";
  ControlID popupID{FourCC("pref"), 1};
  ControlRef popup = nullptr;
  ASSERT_EQ(noErr, GetControlByID(prefs, &popupID, &popup));
  const std::vector<std::string> pages = GetControlItemsUTF8(popup);
  ASSERT_EQ(9u, pages.size());
  ExpectOnScreenAndSnapshot(prefs, name);
  // The header's buttons hold their titles as drawn, clear of the page counter.
  ToolkitDisplay* display = ToolkitCurrentDisplay();
  ASSERT_NE(nullptr, display);
  Rect counterBounds{};
  ControlID counterID{FourCC("pref"), 4};
  ControlRef counterText = nullptr;
  ASSERT_EQ(noErr, GetControlByID(prefs, &counterID, &counterText));
  (void)GetControlBounds(counterText, &counterBounds);
  for (SInt32 id : {3, 5}) {
    ControlID buttonID{FourCC("pref"), id};
    ControlRef button = nullptr;
    ASSERT_EQ(noErr, GetControlByID(prefs, &buttonID, &button));
    Rect b{};
    (void)GetControlBounds(button, &b);
    Str255 title;
    GetControlTitle(button, title);
    const std::string t(reinterpret_cast<const char*>(title + 1), title[0]);
    EXPECT_LE(display->MeasureText(0, 12, normal, t), b.right - b.left) << t;
    EXPECT_TRUE(b.right <= counterBounds.left || b.left >= counterBounds.right) << t;
  }
  UIDriver driver;
  for (SInt32 page = 2; page <= SInt32(pages.size()); ++page) {
    SCOPED_TRACE(pages[size_t(page - 1)]);
    // The picture of the page before, written, is taken away; the new
    // page's is written in its place.
    std::filesystem::remove(png);
    ASSERT_EQ(noErr, driver.Click(GetWindowNibName(prefs), popupID, page));
    EXPECT_EQ(page, GetControl32BitValue(popup));
    // The page follows its pop-up, its counter with it, before its picture.
    ControlID counterID{FourCC("pref"), 4};
    ControlRef counter = nullptr;
    ASSERT_EQ(noErr, GetControlByID(prefs, &counterID, &counter));
    const std::string counted = std::to_string(page) + " of " + std::to_string(pages.size());
    for (int i = 0; i < 200 && GetControlTextUTF8(counter) != counted; ++i) (void)RunCurrentEventLoop(0.02);
    EXPECT_EQ(counted, GetControlTextUTF8(counter));
    // The drawing holds the texts of the page shown and none of the page left.
    std::vector<std::string> drawn;
    for (const DrawOp& op : GetWindowDisplayList(prefs))
      if (op.kind == DrawOp::kText) drawn.push_back(op.text);
    auto isDrawn = [&drawn](const std::string& t) { return std::find(drawn.begin(), drawn.end(), t) != drawn.end(); };
    size_t shownTexts = 0;
    for (ControlRef c : GetWindowControls(prefs)) {
      const std::string text = GetControlTextUTF8(c);
      if (GetControlModelKind(c) != kControlKindStaticText || text.empty()) continue;
      if (IsControlVisible(c)) {
        ++shownTexts;
        EXPECT_TRUE(isDrawn(text)) << text;
      } else {
        bool sharedWithShown = false;
        for (ControlRef v : GetWindowControls(prefs))
          sharedWithShown |= IsControlVisible(v) && GetControlTextUTF8(v) == text;
        if (!sharedWithShown) {
          EXPECT_FALSE(isDrawn(text)) << text;
        }
      }
    }
    EXPECT_GT(shownTexts, 1u);  // the counter and the page's own labels
    std::string kept = "Prefs";
    for (unsigned char ch : pages[size_t(page - 1)])
      if (std::isalnum(ch)) kept += char(ch);
    ExpectOnScreenAndSnapshot(prefs, name, kept);
  }
}

// The scheduled-documents window with a running companion's rows, one of
// them overdue, and the companion's dialogs.
TEST_F(ProgramScreen, TheScheduledDocumentsWindowAndTheCompanionsDialogsAreOnTheScreen) {
  ASSERT_EQ(noErr, SetProcessRegistryFolder(sandbox.Path("/.talvane_tmp/.talvane_processes")));
  ASSERT_EQ(noErr, RegisterProcess("Wendral", kWendralSignature, FourCC("APPL"), "/Applications/Wendral.app"));
  UInt32 now = 0;
  GetDateTime(&now);
  const struct {
    const char* name;
    UInt32 flags;
    UInt32 next;
  } records[] = {{"Weekly Backup", kWendralTimedStart | kWendralRepeating, now + 3600},
                 {"Photos", kWendralTimedStart, now - 60},
                 {"Projects", kWendralStartOption8, 0}};
  UInt32 id = 1;
  for (const auto& r : records) {
    WendralInfo* info = NewWendralInfo();
    ASSERT_NE(nullptr, info);
    info->uniqueID = id++;
    info->schedule.flags = r.flags;
    info->schedule.repeatUnit = 4;
    info->schedule.repeatCount = 1;
    info->nextStartTime = r.next;
    UTF8ToUniStr(r.name, &info->docName);
    AppendWendralInfo(info);
  }
  InstallCompanion();  // the window's kind handlers, as the program has them
  CreateScheduleListWindow();
  ShowScheduleListWindow();
  ASSERT_EQ(3u, ScheduleListRows().size());
  SelectScheduleListRow(0, true);
  ExpectOnScreenAndSnapshot(ScheduleListWindow(), SnapshotNameOf(ScheduleListWindow()), "ScheduledDocuments");

  SetWendralPrompts(WendralPrompts{});
  InstallCompanionPrompts();
  GetPrefsRecord()->pWendralNeverOffer = 0;
  const auto item = [](const char* w, DialogItemIndex i) { return [w, i](UIDriver& d) { return d.ClickItem(w, i); }; };
  const ModalDialogCase cases[] = {
      {"Install Wendral", item("Install Wendral", 2), [](DocWinInfo*) { EXPECT_FALSE(AskInstallWendral()); }},
      {"Update Wendral", item("Update Wendral", 2), [](DocWinInfo*) { EXPECT_FALSE(AskUpdateWendral("5.5", "5.4")); }},
      {"Remove Schedules", item("Remove Schedules", 2),
       [](DocWinInfo*) {
         Boolean deleteFiles = false;
         EXPECT_FALSE(GetWendralPrompts().confirmRemove(&deleteFiles));
       }},
      {"Schedule of an Open Document", item("Schedule of an Open Document", 2),
       [](DocWinInfo*) { EXPECT_FALSE(GetWendralPrompts().confirmRemoveOpen()); }},
      {"Quitting Wendral", [](UIDriver&) { UnregisterProcess(); return OSStatus(noErr); },
       [](DocWinInfo*) { EXPECT_FALSE(WaitForWendralQuit()); }},
  };
  for (const ModalDialogCase& c : cases) SnapshotModal(c, nullptr);
  UnregisterProcess();
  ResetScheduleListForTesting();
  DisposeWendralInfoList();
}

}  // namespace
