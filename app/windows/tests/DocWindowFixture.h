// The document window on a clean toolkit: its resources, the default
// preferences, the drag handlers, doubles of the services around the window
// (start, authority, folder chooser, master confirmation) and folders in a
// sandbox root.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "CarbonEvents.h"
#include "DocDefaults.h"
#include "DocWindowServices.h"
#include "DocWindows.h"
#include "DragSupport.h"
#include "Files.h"
#include "FolderPath.h"
#include "MacMemory.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "MainWindow.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"
#include "WindowsM.h"

struct DocWindowDoubles {
  static inline bool grantAuthority = false;
  static inline int authorityAsked = 0;
  static inline int folderDialogs = 0;
  static inline int starts = 0;
  static inline int startOptionsShown = 0;
  static Boolean ShowStartOptions(DocWinInfo*) {
    ++startOptionsShown;
    return true;
  }
  static Boolean Authenticate() {
    ++authorityAsked;
    return grantAuthority;
  }
  // The folder the folder dialog chooses ("" cancels it).
  static inline std::string chosenFolder;
  // Returns false with the record and both results untouched when the choice is empty or a lookup
  // fails, just as a cancelled dialog would. A side other than 1 counts as folder B.
  static Boolean SelectFolder(DocWinInfo* doc, SInt16 side, SInt32* dirID, FSVolumeRefNum* vRefNum) {
    ++folderDialogs;
    if (chosenFolder.empty()) return false;
    FSRef ref{};
    FSCatalogInfo info{};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(chosenFolder.c_str()), &ref, nullptr) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr)
      return false;
    FolderPathHandle path = nullptr;
    if (MakeFolderPathFSRef(&path, &ref) != noErr) return false;
    // A reference, so the old handle is disposed of and the new one stored in the same field; from
    // then on the record holds the path handle.
    Handle& field = side == 1 ? doc->folderPathA : doc->folderPathB;
    if (field) DisposeHandle(field);
    field = reinterpret_cast<Handle>(path);
    *dirID = SInt32(info.nodeID);
    *vRefNum = info.volume;
    return true;
  }
  // Start overwrites both values, and SetUp leaves them as they are, so read them only after a
  // start in the same test.
  static inline UInt8 startOptions[2] = {9, 9};
  static void Start(DocWinInfo*, UInt8 option1, UInt8 option2) {
    ++starts;
    startOptions[0] = option1;
    startOptions[1] = option2;
  }
};

struct DocWindowTest : ::testing::Test {
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    // A fatal failure here leaves SetUp at once; the test body is then skipped, but TearDown still
    // runs.
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_DOCWIN_TEST_RSRC));
    InitStandardModalFilter();
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    ASSERT_EQ(InitDefaultPrefs(PrefsAppInfo{}, 0), noErr);
    InitDocumentGlobals();
    InitWindowMenu(nullptr);  // the list of open documents
    DocWindowDoubles::grantAuthority = false;
    DocWindowDoubles::chosenFolder.clear();
    DocWindowDoubles::authorityAsked = DocWindowDoubles::folderDialogs = DocWindowDoubles::starts = 0;
    DocWindowDoubles::startOptionsShown = 0;
    DocWindowServices services{};
    services.authenticateUser = DocWindowDoubles::Authenticate;
    services.selectFolder = DocWindowDoubles::SelectFolder;
    services.doStartButton = DocWindowDoubles::Start;
    services.showStartOptions = DocWindowDoubles::ShowStartOptions;
    InstallDocWindowServices(services);
    InstallDragHandlers();
  }
  void TearDown() override {
    // The documents go first, while the drag handlers, services, preferences and resource file are
    // still in place.
    DisposeAllMainWindowsForTesting();
    RemoveDragHandlers();
    InstallDocWindowServices(DocWindowServices{});
    ResetWindowRegistry();
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    DisposePrefs(PrefsArrayH);
    PrefsArrayH = nullptr;
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // A new untitled document of the kind, shown; its record.
  DocWinInfo* NewDocument(UInt16 kind) {
    MainDocumentWindowsUI().newDocument(kind);
    // The new record is picked up from gCurrentDoc, so the result is whatever document is current
    // after the command.
    return gCurrentDoc;
  }
  static WindowRef WindowOf(DocWinInfo* doc) { return static_cast<WindowRef>(doc->docWindow); }
  static std::string Title(DocWinInfo* doc) { return Utf8(doc->docName); }
  static ControlRef Control(DocWinInfo* doc, SInt32 item) {
    const ControlID id{kMainControlSignature, item};
    ControlRef c = nullptr;
    // An item the window lacks gives null, so tests can also check that a control is absent.
    return GetControlByID(WindowOf(doc), &id, &c) == noErr ? c : nullptr;
  }
  // A point in global coordinates from one local to the document's window.
  static Point Global(DocWinInfo* doc, Point local) {
    Rect content{};
    (void)GetWindowBounds(WindowOf(doc), kWindowContentRgn, &content);
    // Points hold v before h: with the content at top 100, left 50, the local point v 20, h 30
    // becomes v 120, h 80.
    return Point{SInt16(content.top + local.v), SInt16(content.left + local.h)};
  }
  static Point Centre(const Rect& r) { return Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }

  // A folder in the sandbox (made when missing) and its reference.
  std::string Folder(const std::string& relative) {
    const std::string path = sandbox_.Root() + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }
  static FSRef RefOf(const std::string& path) {
    FSRef ref{};
    // A failed lookup is reported but doesn't stop the test; the caller then gets the zeroed
    // reference.
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    return ref;
  }
  // A Finder drag of the item at `path` ('hfs ' flavor; type 'fold' for a folder).
  static DragRef FinderDrag(const std::string& path, OSType type = FourCC("fold")) {
    FSRef ref = RefOf(path);
    HFSFlavor flavor{};
    flavor.fileType = type;
    flavor.fileCreator = FourCC("MACS");
    // Only the file spec is wanted from the catalog. The type comes from the caller and isn't
    // checked against the path, so a file needs its own type passed.
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &flavor.fileSpec, nullptr));
    DragRef drag = nullptr;
    EXPECT_EQ(noErr, NewDrag(&drag));
    EXPECT_EQ(noErr, AddDragItemFlavor(drag, 1, kHFSFlavorType, &flavor, sizeof flavor, 0));
    return drag;
  }
  // Drops it on the document's window at a local point; the drop's event is then delivered.
  static OSErr Drop(DragRef drag, DocWinInfo* doc, Point local) {
    // The drop's own result is kept while the drag is disposed of and waiting events are
    // delivered, so the window has handled the drop when this returns.
    const OSErr err = DropOnWindow(drag, WindowOf(doc), Global(doc, local));
    (void)DisposeDrag(drag);
    (void)RunCurrentEventLoop(0);
    return err;
  }
  static std::string Utf8(const HFSUniStr255& u) {
    std::string out;
    // Each UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair gives two.
    for (UInt16 i = 0; i < u.length; ++i) out += u.unicode[i] < 0x80 ? char(u.unicode[i]) : '?';
    return out;
  }
  static std::string Text(const Str255 s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

  SandboxRoot sandbox_;
};
