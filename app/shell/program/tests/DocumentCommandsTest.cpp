// The File menu's document commands driven through the UI driver in a
// sandbox root, on the program's plain document window with a New of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "AppFixture.h"
#include "DocCommands.h"
#include "DocUpkeep.h"
#include "DocumentCommands.h"
#include "FileBasics.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "FileM.h"
#include "PlainDocumentWindow.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

// New: an untitled plain window with a new document's settings.
void NewModelDocument(UInt16 kind) {
  // Counts across all tests in the process, so two untitled windows never share a title.
  static SInt32 counter = 1;
  const std::string title = "untitled " + std::to_string(counter++);
  HFSUniStr255 name{};
  for (char c : title) name.unicode[name.length++] = UniChar(c);
  WindowRef window = PlainDocumentWindowsUI().openMainWindow(&name, 0, 0, 0);
  ASSERT_NE(window, nullptr);
  DocWinInfo* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
  // A Pascal string: the length byte 1, then the letter. The literal is split because "\x01A"
  // would be read as the single character 0x1A.
  static const unsigned char kA[] = "\x01" "A";
  static const unsigned char kB[] = "\x01" "B";
  ASSERT_EQ(InitNewDocWinInfo(doc, kind, 0, 3800000000ULL, {kA, kB}), noErr);
  doc->docWindow = window;
  doc->windowKind = kDocumentWindowKind;
  // The window keeps its untitled title, but the record carries no name until a save gives it one.
  doc->docName = HFSUniStr255{};
  ShowWindow(window);
  SelectWindow(window);
  (void)SetCurrentDocument(window);
}

// Reads the file into a record of its own, so the answer comes from the disk and not from an open
// window. A failed read gives 0, which is why the tests store values other than 0. The handles
// must be disposed before the record that holds them.
UInt32 StoredValue(const std::string& path) {
  DocWinInfo* back = NewDocWinInfoRecord();
  const UInt32 value = ReadAppFileWErr(back, path.c_str()) == noErr ? back->compareLong : 0;
  DisposeDocHandles(back);
  DisposeDocWinInfoRecord(back);
  return value;
}

struct DocumentCommands : AppTest {
  std::string folder;
  // Made after the event loop's reset, whose idle source it is.
  std::unique_ptr<UIDriver> driverHolder;

  void SetUp() override {
    AppTest::SetUp();
    driverHolder = std::make_unique<UIDriver>();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
    folder = sandbox.Home() + "/Documents";
    fs::create_directories(folder);
    InstallShellAppHooks();
    // Fetches the hooks just installed and changes one field, so the shell's other hooks stay in
    // place.
    AppHooks hooks = GetAppHooks();
    hooks.copyDocumentList = CopyDocumentList;
    InstallAppHooks(hooks);
    DocumentWindowsUI ui = PlainDocumentWindowsUI();
    ui.newDocument = NewModelDocument;
    InstallDocumentWindowsUI(ui);
    InstallDocumentCommands();
  }
  void TearDown() override {
    // Closes from the front until no window is left. Clearing docModified keeps the save question
    // away, and a window without a record is disposed directly. If a close is refused the loop has
    // to stop, or it would meet the same window forever.
    for (WindowRef w = FrontWindow(); w != nullptr; w = FrontWindow()) {
      DocWinInfo* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(w));
      if (doc == nullptr) {
        DisposeWindow(w);
        continue;
      }
      doc->docModified = 0;
      if (!DoCloseWindow(w)) break;
    }
    // The driver is an idle source of the event loop, so it goes before the base class takes its
    // part down, the reverse of SetUp.
    driverHolder.reset();
    AppTest::TearDown();
  }
  // The next chooser is answered with `path` by its action button
  // ("Save", or "Choose" to open), or cancelled when `path` is empty.
  void AnswerChooser(const std::string& path, const std::string& action = "Save") {
    // Must be called before the command that opens the chooser. The path and action are captured
    // by value, because the answer runs after this method has returned.
    driverHolder->When("NavChooser", [path, action](UIDriver& d) {
      if (path.empty()) {
        EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Cancel"));
        return;
      }
      EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, path));
      EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", action));
    });
  }
  // OK in the new-document dialog.
  void AnswerNewDocumentDialog() {
    driverHolder->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 1)); });
  }
  void AnswerAlert(DialogItemIndex item) {
    driverHolder->When("StandardAlert", [item](UIDriver& d) { (void)d.ClickItem("StandardAlert", item); });
  }
  static DocWinInfo* Front() { return static_cast<DocWinInfo*>(GetWindowRefConPtr(FrontWindow())); }
  // A new document saved as `name` in the documents folder.
  DocWinInfo* NewSaved(const char* name, UInt32 value) {
    // Each answer is queued just ahead of its command: OK for the new-document dialog, then the
    // path for Save As. The value in compareLong serves as a marker that later shows which
    // settings a file holds.
    AnswerNewDocumentDialog();
    DoFileMenu(kFileNew);
    DocWinInfo* doc = Front();
    EXPECT_NE(doc, nullptr);
    if (doc == nullptr) return nullptr;
    doc->compareLong = value;
    AnswerChooser(folder + "/" + name);
    DoFileMenu(kFileSaveAs);
    // An answer left over here would be taken by some later dialog and make that step fail in a
    // confusing place.
    EXPECT_FALSE(driverHolder->HasPendingActions());
    return doc;
  }
};

TEST_F(DocumentCommands, NewThenSaveAsMakesThePackageOfEachKind) {
  for (UInt16 kind : {1, 2, 4}) {
    SCOPED_TRACE(kind);
    const std::string name = "Kind" + std::to_string(kind);
    // Passing the kind straight in skips the dialog, so only the chooser needs an answer. Kind 4,
    // for example, stores 44 in Kind4.talvane/data/Kind4.
    NewDocument(kind);
    DocWinInfo* doc = Front();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->syncKind, kind);
    doc->compareLong = 40 + kind;
    AnswerChooser(folder + "/" + name);
    DoFileMenu(kFileSaveAs);
    const std::string package = folder + "/" + name + ".talvane";
    EXPECT_EQ(StoredValue(package + "/data/" + name), 40u + kind);
    EXPECT_TRUE(fs::is_directory(package + "/data"));
    // The window is visible in front: its previews are there.
    EXPECT_TRUE(fs::is_regular_file(package + "/QuickLook/Preview.jpeg"));
    EXPECT_TRUE(fs::is_regular_file(package + "/QuickLook/Thumbnail.jpeg"));
    EXPECT_EQ(UIDriver::FindWindowNamed(name), FrontWindow()) << "the window was not retitled";
  }
}

TEST_F(DocumentCommands, TheNewDocumentDialogChoosesTheKindByButtonOrKey) {
  // "B" twice checks the second, then the third kind.
  std::vector<std::string> seen;
  // The choice starts at kind 1, so the first key moves it to 2 and the second to 4, the value
  // checked after OK.
  for (int i = 0; i < 2; ++i) driverHolder->When("*", [](UIDriver& d) { d.PressKey('b'); });
  driverHolder->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 1)); });
  UInt16 kind = 1;
  EXPECT_TRUE(ChooseNewDocumentKind(&kind));
  EXPECT_EQ(kind, 4);
  // Cancel changes nothing.
  driverHolder->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 2)); });
  kind = 2;
  EXPECT_FALSE(ChooseNewDocumentKind(&kind));
  EXPECT_EQ(kind, 2);
  // A click on the first kind, then OK.
  driverHolder->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 4)); });
  driverHolder->When("*", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("*", 1)); });
  EXPECT_TRUE(ChooseNewDocumentKind(&kind));
  EXPECT_EQ(kind, 1);
  // With only the second kind offered, no dialog is shown.
  PrefsAppInfo app{};
  // This fixture opens no preferences, so the test makes default ones and narrows the kinds on
  // offer.
  ASSERT_EQ(InitDefaultPrefs(app, 3800000000u), noErr);
  GetPrefsRecord()->pNewDocumentFlags = 0x2 | 0x10 | 0x40;
  kind = 1;
  EXPECT_TRUE(ChooseNewDocumentKind(&kind));
  EXPECT_EQ(kind, 2);
  // The preferences are global, so they are disposed and the pointer and the changed flag reset;
  // otherwise the next test would start with a stale handle.
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
  gPrefsChanged = false;
}

TEST_F(DocumentCommands, ACancelledSaveAsWritesNothing) {
  AnswerNewDocumentDialog();
  DoFileMenu(kFileNew);
  AnswerChooser("");
  DoFileMenu(kFileSaveAs);
  // The folder must be empty, so not even a package folder may be made before the chooser is
  // answered.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(Front()->dataForkRef, 0);
}

TEST_F(DocumentCommands, CloseOfAChangedDocumentHonoursEachAnswer) {
  DocWinInfo* doc = NewSaved("Doc", 1);
  ASSERT_NE(doc, nullptr);
  const std::string data = folder + "/Doc.talvane/data/Doc";
  WindowRef window = static_cast<WindowRef>(doc->docWindow);
  // The file holds 1 and the window 2 from here on, so the stored value tells whether an answer
  // wrote: still 1 after Cancel, 2 after Save.
  doc->compareLong = 2;
  doc->docModified = 1;
  // Cancel keeps the window and stops the command.
  AnswerAlert(kAlertStdAlertCancelButton);
  DoFileMenu(kFileClose);
  EXPECT_TRUE(gCommandStopped);
  EXPECT_EQ(FrontWindow(), window);
  EXPECT_EQ(StoredValue(data), 1u);
  // Save writes it and closes.
  AnswerAlert(kAlertStdAlertOKButton);
  DoFileMenu(kFileClose);
  EXPECT_FALSE(gCommandStopped);
  EXPECT_EQ(StoredValue(data), 2u);
  EXPECT_EQ(CountDocumentWindows(), 0);

  // Don't Save closes without writing.
  doc = NewSaved("Other", 5);
  ASSERT_NE(doc, nullptr);
  // The file keeps 5 although the window has 6, which shows that closing without saving drops the
  // change.
  doc->compareLong = 6;
  doc->docModified = 1;
  AnswerAlert(kAlertStdAlertOtherButton);
  DoFileMenu(kFileClose);
  EXPECT_EQ(CountDocumentWindows(), 0);
  EXPECT_EQ(StoredValue(folder + "/Other.talvane/data/Other"), 5u);
}

TEST_F(DocumentCommands, CloseOfAnUnchangedDocumentAsksNothing) {
  ASSERT_NE(NewSaved("Doc", 1), nullptr);
  DoFileMenu(kFileClose);  // an alert would find no answer and fail the loop
  EXPECT_EQ(CountDocumentWindows(), 0);
}

TEST_F(DocumentCommands, RevertRestoresTheSavedSettingsAndLists) {
  DocWinInfo* doc = NewSaved("Doc", 7);
  ASSERT_NE(doc, nullptr);
  doc->compareLong = 8;
  // The saved file has no such handle, so a revert must clear what was added since, and not just
  // restore the plain fields.
  doc->archiveFolderPathA = NewHandle(12);
  doc->docModified = 1;
  AnswerAlert(kAlertStdAlertOKButton);
  DoFileMenu(kFileRevert);
  EXPECT_EQ(doc->compareLong, 7u);
  EXPECT_EQ(doc->archiveFolderPathA, nullptr);
  EXPECT_EQ(doc->docModified, 0);
  // A document without changes is not reverted (no alert).
  doc->compareLong = 9;
  // docModified is still 0 after the revert, so the command does nothing and the 9 stays. The flag
  // decides, not a comparison with the file.
  DoFileMenu(kFileRevert);
  EXPECT_EQ(doc->compareLong, 9u);
}

TEST_F(DocumentCommands, OpenOfAFlatDocumentConvertsItAtItsSave) {
  {
    // Writes a single file with no package around it. Opening it gives 11, and the save after the
    // change to 12 must put a package in its place and remove the flat file.
    DocWinInfo* flat = NewDocWinInfoRecord();
    static const unsigned char kA[] = "\x01" "A";
    static const unsigned char kB[] = "\x01" "B";
    ASSERT_EQ(InitNewDocWinInfo(flat, 2, 0, 3800000000ULL, {kA, kB}), noErr);
    flat->compareLong = 11;
    ASSERT_EQ(WriteAppFileWErr(flat, (folder + "/Flat").c_str()), noErr);
    DisposeDocHandles(flat);
    DisposeDocWinInfoRecord(flat);
  }
  AnswerChooser(folder + "/Flat", "Choose");
  DoFileMenu(kFileOpenNoStart);
  ASSERT_EQ(CountDocumentWindows(), 1);
  DocWinInfo* doc = Front();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->compareLong, 11u);
  doc->compareLong = 12;
  DoFileMenu(kFileSave);
  EXPECT_FALSE(gCommandStopped);
  EXPECT_FALSE(fs::exists(folder + "/Flat"));
  EXPECT_EQ(StoredValue(folder + "/Flat.talvane/data/Flat"), 12u);
}

TEST_F(DocumentCommands, SaveAsOntoTheDocumentsOwnFileSavesInPlace) {
  DocWinInfo* doc = NewSaved("Doc", 1);
  ASSERT_NE(doc, nullptr);
  doc->compareLong = 3;
  // The path already ends in .talvane, and the save must go to that same package and leave one
  // window open.
  AnswerChooser(folder + "/Doc.talvane");
  DoFileMenu(kFileSaveAs);
  EXPECT_EQ(StoredValue(folder + "/Doc.talvane/data/Doc"), 3u);
  EXPECT_EQ(CountDocumentWindows(), 1);
}

TEST_F(DocumentCommands, SaveAsOntoAnotherOpenDocumentClosesItAndReplacesItsPackage) {
  DocWinInfo* first = NewSaved("First", 1);
  ASSERT_NE(first, nullptr);
  DocWinInfo* second = NewSaved("Second", 2);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Front(), second);
  // The package's name finds the open document.
  HFSUniStr255 packageName{};
  // 13 is the length of "First.talvane". The lookup takes the package's name and its parent
  // folder's volume and node id, though the document's data file lies two levels further down.
  ASSERT_EQ(noErr, HostNameToHFSUniStr255("First.talvane", 13, &packageName));
  FSRef folderRef;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &folderRef, nullptr));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&folderRef, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  EXPECT_EQ(FindOpenDocumentWindow(&packageName, info.volume, SInt32(info.nodeID)),
            static_cast<WindowRef>(first->docWindow));
  AnswerChooser(folder + "/First.talvane");
  DoFileMenu(kFileSaveAs);
  EXPECT_FALSE(driverHolder->HasPendingActions());
  EXPECT_EQ(CountDocumentWindows(), 1);
  // The value 2 shows that the second document's settings took the place of the first's. The first
  // record went with its window, so it is not used after the save.
  EXPECT_EQ(StoredValue(folder + "/First.talvane/data/First"), 2u);
}

int gUninstalls = 0;

TEST_F(DocumentCommands, TheFileMenusUninstallItemRunsTheUninstall) {
  MenuRef file = GetMenuHandle(kFileMenuID);
  ASSERT_NE(file, nullptr);
  Str255 text;
  GetMenuItemText(file, kFileUninstall, text);
  // Byte 0 of the menu text is its length and the characters start at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Uninstall...");
  GetMenuItemText(file, kFileQuit, text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Quit");
  gUninstalls = 0;
  CompanionUI companion = Companion();
  companion.uninstallAll = []() {
    ++gUninstalls;
    // Answering false means the application goes on, so QuitPending must still be false after the
    // command.
    return Boolean(false);
  };
  InstallCompanionUI(companion);
  DoFileMenu(kFileUninstall);
  EXPECT_EQ(gUninstalls, 1);
  EXPECT_FALSE(QuitPending);
}

TEST_F(DocumentCommands, ARenamedDocumentIsRetitledAtTheNextUpkeep) {
  DocWinInfo* doc = NewSaved("Doc", 1);
  ASSERT_NE(doc, nullptr);
  // Without this the check could be put off by the wait between upkeeps and the step would see no
  // change. It is repeated before every check for the same reason.
  ForgetUpkeepWait();
  DocumentWindows().checkOpenDocuments();  // notes the file
  fs::rename(folder + "/Doc.talvane", folder + "/Renamed.talvane");
  ForgetUpkeepWait();
  DocumentWindows().checkOpenDocuments();
  EXPECT_EQ(UIDriver::FindWindowNamed("Renamed"), static_cast<WindowRef>(doc->docWindow));
  // One put in the Trash closes.
  const std::string trash = sandbox.Home() + "/.local/share/Trash/files";
  fs::create_directories(trash);
  // The move stays inside the sandbox's home, so the package keeps its identity and the upkeep can
  // follow the open document to the Trash.
  fs::rename(folder + "/Renamed.talvane", trash + "/Renamed.talvane");
  ForgetUpkeepWait();
  DocumentWindows().checkOpenDocuments();
  EXPECT_EQ(CountDocumentWindows(), 0);
}

}  // namespace

namespace {

TEST_F(DocumentCommands, SaveAsOntoAFullVolumeKeepsTheOldDocumentAndReportsTheError) {
  ASSERT_NE(NewSaved("Doc", 1), nullptr);
  AnswerNewDocumentDialog();
  DoFileMenu(kFileNew);
  DocWinInfo* doc = Front();
  ASSERT_NE(doc, nullptr);
  doc->compareLong = 2;
  // The name leads to the package of the first document, so the failed save has something to lose.
  AnswerChooser(folder + "/Doc");
  // The file-error dialog (answered by itself after its delay) shows the error.
  std::string reported;
  driverHolder->When("*", [&reported](UIDriver&) {
    reported = GetDialogItemShownText(GetDialogFromWindow(FrontWindow()), 3);
  });
  {
    // The fault lasts only for this block, so the reads and the folder listing below work normally
    // again.
    ScopedSysCallFault fault("write", ENOSPC);
    DoFileMenu(kFileSaveAs);
  }
  // A full disk is the system error -34; the search leaves out the sign so that it does not depend
  // on how the dialog draws it.
  EXPECT_NE(reported.find("34"), std::string::npos) << "the error shown: " << reported;
  EXPECT_TRUE(gCommandStopped);
  EXPECT_EQ(StoredValue(folder + "/Doc.talvane/data/Doc"), 1u) << "the old document was lost";
  EXPECT_EQ(doc->dataForkRef, 0) << "the untitled document took a file";
  EXPECT_EQ(doc->docModified, 1);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // The old package must be alone in the folder, so a temporary file left from the failed save
  // would be seen here.
  EXPECT_EQ(left, std::vector<std::string>{"Doc.talvane"});
}

}  // namespace
