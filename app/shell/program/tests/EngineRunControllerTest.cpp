// The program's run controller runs an opened document with the engine:
// the kind decides the run, the master side its direction; documents it
// cannot run are told so and left alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "AppFixture.h"
#include "FileBasics.h"
#include "FileM.h"
#include "HFSUniUtils.h"
#include "PlainDocumentWindow.h"
#include "ProgramSupport.h"
#include "SampleDocument.h"

namespace {

// Runs sample documents through the engine against real folders in a sandbox and checks both the
// files left behind and the messages told. Each test starts with folder A holding sub/one.txt and
// folder B holding extra.txt. Make writes a document naming the two folders, OpenAndRun opens it
// and gives the controller one beat, and then Tree shows what the folders hold while Progress
// gives the run's text. The last two tests leave the folders out and look at windows, menus and
// the waiting runs.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  // Cutting root.size() + 1 characters drops the root and its slash, so A's "sub/one.txt" comes
  // out the same whatever the sandbox path; root must be passed without a trailing slash.
  // Directories count as entries too.
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    paths.insert(e.path().string().substr(root.size() + 1));
  return paths;
}

struct EngineRun : AppTest {
  std::string a, b, documents = sandbox.Home() + "/Documents";
  // open_memstream owns and may move this buffer while the stream is open, so text and size hold
  // good only just after a flush or close.
  char* text = nullptr;
  size_t size = 0;
  FILE* progress = nullptr;

  void SetUp() override {
    AppTest::SetUp();
    UseRealClock();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());  // the registry's lists
    const std::string volume = sandbox.AddFolderVolume("Data");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a + "/sub");
    std::filesystem::create_directories(b);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a run reads it.
    std::ofstream(a + "/sub/one.txt") << "one";
    std::ofstream(b + "/extra.txt") << "extra";
    std::filesystem::create_directories(documents);
    UInt32 now = 0;
    GetDateTime(&now);
    InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
    // Opened before the run controller is installed, because the controller is handed this stream
    // to write to.
    progress = open_memstream(&text, &size);
    InstallDocumentWindowsUI(PlainDocumentWindowsUI());
    InstallRunControllerUI(EngineRunControllerUI(progress));
  }
  void TearDown() override {
    (void)CloseAllWindows();
    SaveAndClosePrefs();
    // Closing comes before the free: fclose still flushes into the buffer and sets its final
    // address, which the caller must then free.
    std::fclose(progress);
    std::free(text);
    AppTest::TearDown();
  }
  std::string Progress() {
    // The flush brings text and size up to date. The stream is not rewound, so the result holds
    // everything told since SetUp, not just the latest run.
    std::fflush(progress);
    return std::string(text, size);
  }
  // Opens the document as a queued 'odoc' would and lets the heartbeat run it.
  void OpenAndRun(const std::string& package, bool startNow = false) {
    FSSpec spec;
    ASSERT_EQ(noErr, FSSpecFromHostPath(package, &spec));
    HFSUniStr255 name;
    ASSERT_EQ(noErr, GetFSSpecUniName(&spec, &name));
    OpenDocument(&name, spec.vRefNum, spec.parID, startNow, false, 0, false);
    // One beat is enough here: the tests look for the finished result straight after this call,
    // without pumping further.
    RunController().checkFileCopy();
  }
  // Returns the package path. With masterSide 1 the document stays as MakeSampleDocument wrote it;
  // with 2 its data file is read, changed and written back. The checks are EXPECTs because an
  // ASSERT cannot be used in a function that returns a value.
  std::string Make(const std::string& name, UInt16 kind, bool startWhenOpened, int masterSide = 1) {
    const std::string package = MakeSampleDocument(documents, name, kind, a, b, startWhenOpened);
    if (masterSide == 2) {
      // The same document with B as its master.
      DocWinInfo* doc = NewDocWinInfoRecord();
      const std::string data = package + "/data/" + name;
      EXPECT_EQ(noErr, ReadAppFileWErr(doc, data.c_str()));
      doc->masterSide = 2;
      EXPECT_EQ(noErr, WriteAppFileWErr(doc, data.c_str()));
      // The handles go first, since they are reached through the record that is disposed next.
      DisposeDocHandles(doc);
      DisposeDocWinInfoRecord(doc);
    }
    return package;
  }
};

TEST_F(EngineRun, ADocumentThatStartsWhenOpenedRunsTwoWaysAndTellsItsSyncLog) {
  OpenAndRun(Make("Both", kSyncKindNoMaster, true));
  // The folders start with nothing in common, so a two-way run must leave both with the union: sub
  // and its file from A, extra.txt from B.
  EXPECT_EQ((std::set<std::string>{"sub", "sub/one.txt", "extra.txt"}), Tree(a));
  EXPECT_EQ((std::set<std::string>{"sub", "sub/one.txt", "extra.txt"}), Tree(b));
  const std::string out = Progress();
  EXPECT_NE(std::string::npos, out.find("run: starting 'Both'")) << out;
  EXPECT_NE(std::string::npos, out.find("run: two-way of '" + a + "' and '" + b + "'")) << out;
  EXPECT_NE(std::string::npos, out.find("log:   Copied one.txt")) << out;
  EXPECT_NE(std::string::npos, out.find("run: result of 'Both': result: finished")) << out;
  EXPECT_TRUE(RunController().isCopyIdle());
}

TEST_F(EngineRun, AMasterDocumentMirrorsFromItsMasterSide) {
  OpenAndRun(Make("FromB", kSyncKindMasterCopy, true, 2));
  EXPECT_EQ((std::set<std::string>{"extra.txt"}), Tree(a));  // B is the master: A becomes its copy
  EXPECT_EQ((std::set<std::string>{"extra.txt"}), Tree(b));
  EXPECT_NE(std::string::npos, Progress().find("run: mirror of '" + b + "' and '" + a + "'"));
}

TEST_F(EngineRun, ADocumentOpenedWithoutStartWaitsForItsStart) {
  OpenAndRun(Make("Later", kSyncKindMasterCopy, false));
  EXPECT_EQ((std::set<std::string>{"extra.txt"}), Tree(b));
  EXPECT_EQ(1, CountDocumentWindows());
  EXPECT_EQ(std::string::npos, Progress().find("run: starting"));
  // The start request of an open document runs it.
  OpenAndRun(documents + "/Later.talvane", true);
  // A is the master, so B gains sub/one.txt and loses extra.txt, which A never had.
  EXPECT_EQ((std::set<std::string>{"sub", "sub/one.txt"}), Tree(b));
  EXPECT_EQ(1, CountDocumentWindows());
}

TEST_F(EngineRun, DocumentsItCannotRunAreToldSoAndLeftAlone) {
  OpenAndRun(Make("Check", kSyncKindVerify, true));
  EXPECT_NE(std::string::npos, Progress().find("'Check' not run: a verify-only document is not run by this program"));
  const std::string gone = Make("Gone", kSyncKindNoMaster, true);
  // Removed only after Make, so the document names a folder that existed when it was written.
  std::filesystem::remove_all(a);
  OpenAndRun(gone);
  EXPECT_NE(std::string::npos, Progress().find("'Gone' not run: folder A 'A' cannot be found"));
  EXPECT_EQ((std::set<std::string>{"extra.txt"}), Tree(b));
}

TEST_F(EngineRun, TheFileMenusCloseClosesTheFrontDocumentAndGivesItsFileBack) {
  OpenAndRun(Make("Closing", kSyncKindMasterCopy, false));
  ASSERT_EQ(1, CountDocumentWindows());
  UpdateMenus();
  EXPECT_TRUE(ChooseMenuItem(GetMenuHandle(kFileMenuID), 5));
  EXPECT_EQ(0, CountDocumentWindows());
  EXPECT_EQ(nullptr, FrontWindow());
  // The enabled state is worked out by UpdateMenus, so it must run again after the close before
  // item 5 is checked.
  UpdateMenus();
  EXPECT_FALSE(IsMenuItemEnabled(GetMenuHandle(kFileMenuID), 5));
}

TEST_F(EngineRun, AStartWhileARunWaitsIsQueuedOnce) {
  WindowRef w = MakeWindow(kDocumentWindowKind, "Twice");
  DocWinInfo* doc = Record(w);
  doc->uniqueID = 42;
  RunController().startRun(doc);
  RunController().startRun(doc);
  // No beat is given between or after the two starts, so the run is still waiting; the second
  // start of the same document must not add another entry.
  EXPECT_EQ(1u, CountWaitingRuns());
  EXPECT_FALSE(RunController().isCopyIdle());
}

}  // namespace
