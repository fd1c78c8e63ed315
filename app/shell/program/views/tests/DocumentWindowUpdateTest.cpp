// The document window is drawn by its update: the main loop hands the update
// event to DoUpdate, which draws the folder boxes, the arrow and the dates
// into the erased window; a modal dialog's filter does the same for the
// windows behind it.
#include <filesystem>
#include <fstream>
#include <string>

#include "Dialogs.h"
#include "FileBasics.h"
#include "HFSUniUtils.h"
#include "MainWindow.h"
#include "QuickDraw.h"
#include "RunViewsAndDialogs.h"
#include "SampleDocument.h"
#include "StatusWindow.h"
#include "TalvaneMain.h"
#include "UIDriver.h"
#include "VolumeID.h"
#include "WiredProgramFixture.h"

namespace {

struct DocumentWindowUpdate : WiredProgramFixture {
  void SetUp() override {
    AppTest::SetUp();
    WireProgram("Alpha", "Beta", MainDocumentWindowsUI(), AddMainLoopHooks);
  }
  void TearDown() override {
    (void)CloseAllWindows();
    DisposeStatusWindowForTesting();
    DisposeRunViewsAndDialogs();
    SaveAndClosePrefs();
    AppTest::TearDown();
  }

  WindowRef OpenProjects() {
    const std::string package = MakeSampleDocument(documents, "Projects", kSyncKindMasterCopy, a, b, false);
    FSSpec spec;
    EXPECT_EQ(noErr, FSSpecFromHostPath(package, &spec));
    HFSUniStr255 name;
    EXPECT_EQ(noErr, GetFSSpecUniName(&spec, &name));
    OpenDocument(&name, spec.vRefNum, spec.parID, false, false, 0, false);
    for (WindowRef w : GetWindowList())
      if (Record(w) != nullptr && Record(w)->windowKind == kDocumentWindowKind) return w;
    return nullptr;
  }

  static bool Drew(WindowRef w, const std::string& text) {
    for (const DrawOp& op : GetWindowDisplayList(w))
      if (op.kind == DrawOp::kText && op.text.find(text) != std::string::npos) return true;
    return false;
  }
  static int Icons(WindowRef w) {
    int n = 0;
    for (const DrawOp& op : GetWindowDisplayList(w)) n += op.kind == DrawOp::kIcon ? 1 : 0;
    return n;
  }
  // Runs the main loop's passes until the window has no update left.
  static int RunUntilDrawn(WindowRef w) {
    int passes = 0;
    while (IsWindowUpdatePending(w) && passes < 10) {
      (void)DoEvent();
      ++passes;
    }
    return passes;
  }
};

TEST_F(DocumentWindowUpdate, TheMainLoopDrawsAnOpenedDocumentsFolderBoxes) {
  WindowRef w = OpenProjects();
  ASSERT_NE(nullptr, w);
  ShowWindow(w);
  // Shown, only its controls are drawn; the folders come with its update.
  EXPECT_FALSE(Drew(w, "Alpha"));
  EXPECT_TRUE(IsWindowUpdatePending(w));
  EXPECT_EQ(1, RunUntilDrawn(w));
  EXPECT_FALSE(IsWindowUpdatePending(w));
  EXPECT_TRUE(Drew(w, "Alpha")) << UIDriver::Snapshot();
  EXPECT_TRUE(Drew(w, "Beta"));
  EXPECT_TRUE(Drew(w, "Data"));  // the volume under each folder's name
  EXPECT_EQ(2, Icons(w)) << UIDriver::Snapshot();
}

TEST_F(DocumentWindowUpdate, RepeatedUpdatesDrawTheSameAndRestoreTheCurrentWindowAndPort) {
  WindowRef w = OpenProjects();
  ASSERT_NE(nullptr, w);
  ShowWindow(w);
  ASSERT_EQ(1, RunUntilDrawn(w));
  const size_t drawn = GetWindowDisplayList(w).size();
  WindowRef other = MakeWindow(kWaitingListWindowKind);
  (void)RunUntilDrawn(other);
  for (int round = 0; round < 3; ++round) {
    (void)SetCurrentDocument(other);
    SetPort(other);
    InvalWindowRect(w, nullptr);
    EXPECT_EQ(1, RunUntilDrawn(w)) << round;
    EXPECT_EQ(drawn, GetWindowDisplayList(w).size()) << round;
    EXPECT_EQ(other, gCurrentWindow) << round;
    GrafPtr port = nullptr;
    GetPort(&port);
    EXPECT_EQ(other, port) << round;
  }
}

TEST_F(DocumentWindowUpdate, AModalDialogsFilterDrawsTheWindowBehindIt) {
  WindowRef w = OpenProjects();
  ASSERT_NE(nullptr, w);
  ShowWindow(w);
  ASSERT_EQ(1, RunUntilDrawn(w));
  // The window needs drawing again while a dialog is up.
  ClearWindowDisplayList(w);
  InvalWindowRect(w, nullptr);
  bool drawnBeforeAnswer = false;
  UIDriver driver;
  driver.When("*", [&](UIDriver&) {
    drawnBeforeAnswer = Drew(w, "Alpha") && !IsWindowUpdatePending(w);
    HitDialogItem(GetCurrentModalDialog(), 1);
  });
  NoteDlogWPosition(201, 3, 0);
  EXPECT_TRUE(drawnBeforeAnswer);
  EXPECT_TRUE(Drew(w, "Alpha"));
  EXPECT_TRUE(Drew(w, "Beta"));
}

}  // namespace
