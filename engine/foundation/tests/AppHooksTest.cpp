// The application's hook table: its defaults for a process without windows,
// and a question of the foundation reaching the installed application.
#include "AppHooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "Files.h"
#include "LogRH.h"
#include "SandboxRoot.h"
#include "SysCalls.h"
#include "TestText.h"

namespace {

// The hook is a plain function pointer and can carry no state of its own, so RecordAlert collects
// its calls here; SetUp empties the list before each test.
std::vector<std::pair<SInt16, SInt16>> gAlerts;

SInt16 RecordAlert(SInt16 strListID, SInt16 index) {
  gAlerts.emplace_back(strListID, index);
  return 1;
}

class AppHooksTest : public testing::Test {
 protected:
  void SetUp() override { gAlerts.clear(); }
  // The installed table outlives a single test, so the defaults are put back; otherwise later
  // tests would still call RecordAlert.
  void TearDown() override { InstallAppHooks(AppHooks{}); }
};

TEST_F(AppHooksTest, WithoutTheApplicationNothingIsShownAndEveryAnswerIsZero) {
  InstallAppHooks(AppHooks{});
  const AppHooks& h = GetAppHooks();
  ASSERT_NE(h.paramText, nullptr);
  ASSERT_NE(h.getParamText, nullptr);
  ASSERT_NE(h.errorDlog, nullptr);
  ASSERT_NE(h.modalDlog, nullptr);
  ASSERT_NE(h.fileErrorDialog, nullptr);
  ASSERT_NE(h.cantSaveDocumentAlert, nullptr);
  ASSERT_NE(h.keepWendralDocInfo, nullptr);
  ASSERT_NE(h.writeQuickLookPreview, nullptr);
  ASSERT_NE(h.openListedDocument, nullptr);
  ASSERT_NE(h.locateListedDocument, nullptr);
  ASSERT_NE(h.copyDocumentList, nullptr);
  ASSERT_NE(h.queueDocument, nullptr);
  // This is the one hook checked here whose default is null, so code that uses it cannot call it
  // without testing it first.
  EXPECT_EQ(h.volumeAskUI, nullptr);
  const UInt8 text[] = "\x04" "text";
  h.paramText(text, text, text, text);
  // The buffer starts with old text so that a length of 0 afterwards proves the default clears it
  // and does not simply leave it alone.
  Str255 out = "\x03" "old";
  h.getParamText(0, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(h.errorDlog(2600, 1), 0);
  EXPECT_EQ(h.modalDlog(183), 0);
  EXPECT_EQ(h.fileErrorDialog(147, 600), 0);
  HFSUniStr255 name = U("Doc");
  h.cantSaveDocumentAlert("CantSaveDocumentIsLocked", &name);
  h.keepWendralDocInfo(nullptr);
  FSRef package{};
  h.writeQuickLookPreview(nullptr, &package);
  EXPECT_NE(h.openListedDocument(&name, 1, 2), noErr);  // nothing is opened
  HFSUniStr255 chosen{};
  FSVolumeRefNum vRefNum = 0;
  UInt32 dirID = 0;
  EXPECT_FALSE(h.locateListedDocument(&name, &chosen, &vRefNum, &dirID));
  EXPECT_EQ(h.copyDocumentList(), nullptr);
  h.queueDocument(nullptr, 1, 1);
}

TEST_F(AppHooksTest, AFunctionLeftOutKeepsItsDefault) {
  AppHooks mine;
  // Only this member is assigned; the others keep what a fresh AppHooks or the installation gives
  // them, as the modalDlog call below shows.
  mine.errorDlog = RecordAlert;
  InstallAppHooks(mine);
  EXPECT_EQ(GetAppHooks().errorDlog, &RecordAlert);
  ASSERT_NE(GetAppHooks().modalDlog, nullptr);
  EXPECT_EQ(GetAppHooks().modalDlog(183), 0);
  InstallAppHooks(AppHooks{});
  EXPECT_NE(GetAppHooks().errorDlog, &RecordAlert);
}

// A sync log that cannot be opened is reported with the application's stop
// alert (STR# 2600 item 1), whatever order the program's libraries were
// linked in.
TEST_F(AppHooksTest, ASyncLogThatCannotBeOpenedShowsTheApplicationsAlert) {
  SandboxRoot sandbox;
  const std::string folder = sandbox.Root() + "/Logs";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The log exists with one byte before the test opens it, so the failure comes from the injected
  // fault and not from a missing file.
  std::ofstream(folder + "/Sync Log").put('x');
  FSRef ref;
  FSCatalogInfo info;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr),
            noErr);
  // The log folder is named by volume and directory ID, which is why both were requested from the
  // catalog above.
  gLogFolder = {info.volume, SInt32(info.nodeID)};
  AppHooks mine;
  mine.errorDlog = RecordAlert;
  InstallAppHooks(mine);
  UInt32 limitKB = 128;
  OSErr err;
  {
    // The fault lasts only for this block, so that file calls made after it work normally again.
    ScopedSysCallFault fault("open", EACCES);
    err = OpenLogFileForWrite(reinterpret_cast<const UInt8*>("\x08" "Sync Log"), false, &limitKB);
  }
  EXPECT_NE(err, noErr);
  // Exactly one alert is expected: a second report of the same failure would also fail the test.
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], std::make_pair(SInt16(2600), SInt16(1)));
  // The log state is global, so it is closed here to keep it from reaching other tests.
  CloseLogFile(&gLogFile);
}

}  // namespace
