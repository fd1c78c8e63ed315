// The documents' alerts in the application: the sync database's memory and
// write dialogs, the package's stop alerts and the documents' dialogs and
// texts in the application's resource file.
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "DocDefaults.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "FolderArray.h"
#include "Files.h"
#include "FormatUtils.h"
#include "PackageAlerts.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"
#include "SyncDB.h"
#include "SyncDBAlerts.h"
#include "SysCalls.h"

namespace {

using PackageAlertsTest = ShellTest;

// Each byte becomes one UTF-16 unit, which is right for plain ASCII only. The text must fit the
// 255 units of an HFSUniStr255, as the loop stops only at the terminating null.
HFSUniStr255 Uni(const char* ascii) {
  HFSUniStr255 n{};
  while (*ascii) n.unicode[n.length++] = UInt8(*ascii++);
  return n;
}

// The flag is kept apart from the text so that a dialog that never came up is not mistaken for one
// with an empty message.
struct SeenDialog {
  bool seen = false;
  std::string message;
};

TEST_F(PackageAlertsTest, SyncDatabaseAlertsShowTheirTextsAndAnswerThemselvesWhenUnwatched) {
  SetEventLoopVirtualIdleLimit(60);
  struct Case {
    const char* title;
    std::function<void(const DocWinInfo*)> show;
    const char* message;  // '@': the size as the byte-size formatter writes it
    UInt64 size;
  };
  // The error code picks the dialog: dskFulErr brings up "Disk Full", while ioErr brings up the
  // general one with its number, -36, in the text.
  const Case cases[] = {
      {"Disk Full", [](const DocWinInfo* d) { SyncDBWriteAlert(d, dskFulErr, 3 * 1024 * 1024); },
       "The sync database of \"Trip\" (@) could not be saved because the disk is full.", 3 * 1024 * 1024},
      {"Sync Database Not Saved", [](const DocWinInfo* d) { SyncDBWriteAlert(d, ioErr, 2048); },
       "Error -36 while saving the sync database of \"Trip\" (@).", 2048},
      {"Not Enough Memory", [](const DocWinInfo* d) { SyncDBMemoryAlert(d, 5 * 1024 * 1024); },
       "There is not enough memory to keep the sync database of \"Trip\" (@ needed).", 5 * 1024 * 1024},
  };
  for (const Case& c : cases) {
    // Left alone in a run nobody watches; answered at once in such a run;
    // answered at once in a run previewed by the user.
    for (int mode : {0, 1, 2}) {
      // Mode 0 has no preview and no click, mode 1 no preview and a click, mode 2 a preview and a
      // click.
      UInt8 preview = mode == 2;
      bool click = mode >= 1;
      SCOPED_TRACE(std::string(c.title) + " mode " + std::to_string(mode));
      DocWinInfo doc{};
      doc.docName = Uni("Trip");
      doc.previewBeforeCopy = preview;
      UIDriver driver;
      SeenDialog seen;
      driver.When(c.title, [&](UIDriver& d) {
        seen.seen = true;
        // The text must be read while the dialog is up. Item 2 holds the message.
        seen.message = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed(c.title)), 2);
        if (click) {
          EXPECT_EQ(noErr, d.ClickButtonTitled(c.title, "OK"));
        }
      });
      // Taken just before the alert, so that the unanswered mode can measure how long the dialog
      // stayed.
      UInt32 start = TickCount();
      c.show(&doc);
      ASSERT_TRUE(seen.seen);
      Str255 sizeText;
      FormatByteSize(c.size, sizeText);
      std::string expected = c.message;
      // The size is put in by the same formatter the message is expected to use, so the test does
      // not fix the formatter's own wording.
      expected.replace(expected.find('@'), 1, S(sizeText));
      // Position 0 means the message begins with the expected text; more text may follow it.
      EXPECT_EQ(0u, seen.message.find(expected)) << seen.message;
      if (!click) {
        // An unanswered dialog must stay for its full time and not vanish at once.
        EXPECT_GE(TickCount() - start, kSyncDBAlertTicks);
      }
      EXPECT_EQ(0u, gModalDefaultDeadline);  // never left to answer a later dialog
      EXPECT_TRUE(GetWindowList().empty());
    }
  }
}

TEST_F(PackageAlertsTest, LockedOrUnwritablePackageStopsTheSaveWithItsAlert) {
  SandboxRoot sandbox;
  std::string package = sandbox.Path("/Users/Shut.talvane");
  std::filesystem::create_directories(package + "/data");
  DocWinInfo doc{};
  doc.docName = Uni("Shut");
  doc.inPackage = 1;
  Boolean isDir = false;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &doc.packageRef, &isDir));
  // The lock is set on the package folder itself, through the flag that the Get Info window shows
  // as locked.
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&doc.packageRef, kFSCatInfoNodeFlags, &info));
  UIDriver driver;
  SeenDialog seen;
  driver.When("StandardAlert", [&](UIDriver& d) {
    seen.seen = true;
    seen.message = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert")), 5);
    EXPECT_EQ(kAlertStopAlert, GetStandardAlertType(GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"))));
    // Return presses the default button and ends the alert; without it the call below would keep
    // waiting.
    d.PressKey('\r');
  });
  // The check shows the alert itself before it answers false, so a caller has no message of its
  // own to add.
  EXPECT_FALSE(PackageIsWritable(&doc));
  ASSERT_TRUE(seen.seen);
  EXPECT_EQ("The document \"Shut\" can't be saved because it is locked. Unlock it in its Get Info "
            "window, then save again.",
            seen.message);
  // The lock belongs to the folder on disk and not to the record, so it stays until it is cleared
  // here.
  info.nodeFlags = 0;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&doc.packageRef, kFSCatInfoNodeFlags, &info));

  // A package the user may not write to (root writes anywhere: only the
  // message is checked then).
  SeenDialog second;
  // A second record is used because the first is already marked as seen and would hide an alert
  // that failed to appear.
  driver.When("StandardAlert", [&](UIDriver& d) {
    second.seen = true;
    second.message =
        GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert")), 5);
    d.PressKey('\r');
  });
  // The alert is called directly with its key, as removing the write permission would not stop a
  // test run as root.
  ShowCantSaveDocumentAlert(kCantSaveNotWritableKey, &doc.docName);
  ASSERT_TRUE(second.seen);
  EXPECT_EQ("The document \"Shut\" can't be saved because you don't have permission to write to it.",
            second.message);
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(PackageAlertsTest, ApplicationResourcesHoldTheDocumentsDialogsAndTexts) {
  for (SInt16 id : {159, 160, 161, 183, 184, 185}) {
    // The window reference -1 asks for the front position. A null result means that the dialog
    // could not be built from its resources.
    DialogRef d = GetNewDialog(id, nullptr, reinterpret_cast<WindowRef>(-1));
    EXPECT_NE(nullptr, d) << id;
    if (d) DisposeDialog(d);
  }
  for (auto [list, index] : {std::pair{660, 1}, {2700, 3}, {2200, 1}, {2200, 3}}) {
    Str255 text;
    // Indexes count from 1. A missing list or index gives an empty string, so a nonzero length
    // proves that the text is there.
    GetIndString(text, SInt16(list), SInt16(index));
    EXPECT_NE(0, text[0]) << list << " " << index;
  }
  for (SInt16 id : {2008, 2009, 2010, 2038, 2039, 2040, 2149}) {
    EXPECT_NE(nullptr, GetResource(FourCC("STR "), id)) << id;
  }
}

}  // namespace

namespace {

// The whole road: a database that cannot be stored because the disk is full
// brings up dialog 183, and the previous database stays.
TEST_F(PackageAlertsTest, DiskFullWhileStoringTheDatabaseShowsTheDiskFullDialog) {
  SetEventLoopVirtualIdleLimit(60);
  SandboxRoot sandbox;
  std::string package = sandbox.Path("/Users/Trip.talvane");
  std::filesystem::create_directories(package + "/data");
  std::filesystem::create_directories(package + "/db");
  { std::ofstream(package + "/db/syncDB") << "old"; }
  DocWinInfo doc{};
  doc.docName = Uni("Trip");
  doc.inPackage = 1;
  Boolean isDir = false;
  // The record refers to two folders: packageRef is the package itself, while the volume and
  // folder numbers set below name its data folder.
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &doc.packageRef, &isDir));
  FSRef data;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((package + "/data").c_str()), &data, &isDir));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&data, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  doc.docVRefNum = info.volume;
  doc.docDirID = SInt32(info.nodeID);
  FolderArray* folders = NewFolderArray();
  SyncInfoArray* sync = nullptr;
  ASSERT_TRUE(NewSyncInfoArray(&sync, 1, &doc));
  UIDriver driver;
  bool seen = false;
  // The handler only notes the dialog and presses nothing, so the dialog has to end by itself for
  // the test to go on.
  driver.When("Disk Full", [&](UIDriver&) { seen = true; });
  {
    // The fault covers the store alone. Set earlier it could break the writing of the sandbox
    // files, and its scope ends before the old database is read back.
    ScopedSysCallFault fault("write", ENOSPC);
    // Both arrays are passed by address because the call takes them over: they come back as null
    // even though the store failed, and the test must not dispose of them.
    WriteFileInfo(&folders, &sync, &doc);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(nullptr, folders);
  EXPECT_EQ(nullptr, sync);
  // The old content proves that the failed store neither emptied nor replaced the existing
  // database.
  std::ifstream in(package + "/db/syncDB");
  std::string old;
  in >> old;
  EXPECT_EQ("old", old);
}

}  // namespace

namespace {

TEST_F(PackageAlertsTest, OpeningAFileThatIsNotADocumentSaysSo) {
  SandboxRoot sandbox;
  std::filesystem::create_directories(sandbox.Path("/Users"));
  { std::ofstream(sandbox.Path("/Users/Junk")) << "no tagged records here"; }
  FSRef folder;
  Boolean isDir = false;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(sandbox.Path("/Users").c_str()), &folder, &isDir));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&folder, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  DocWinInfo* doc = NewDocWinInfoRecord();
  ASSERT_NE(nullptr, doc);
  // The file is found by volume, folder and name together, so all three must be set before the
  // read.
  doc->docVRefNum = info.volume;
  doc->docDirID = SInt32(info.nodeID);
  doc->docName = Uni("Junk");
  UIDriver driver;
  SeenDialog seen;
  driver.When("StandardAlert", [&](UIDriver& d) {
    seen.seen = true;
    seen.message = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert")), 5);
    d.PressKey('\r');
  });
  // The read reports the problem twice: in an alert for the user and in the result for the caller.
  EXPECT_EQ(kNotADocumentErr, ReadAppFile(doc));
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ("\"Junk\" is not a Talvane document.", seen.message);
  // The handles hang off the record, so they are released while it still exists.
  DisposeDocHandles(doc);
  DisposeDocWinInfoRecord(doc);
}

}  // namespace
