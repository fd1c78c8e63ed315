// Save As into a new package and Revert, on real trees in a sandbox root.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "DocCommands.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "KPPrefsCore.h"
#include "ListedDocs.h"
#include "ListedDocsOpen.h"
#include "SyncDBTestUtil.h"
#include "SysCalls.h"
#include "TwoSidedScan.h"

namespace fs = std::filesystem;

namespace {

// Saves a stored document under a new name, reverts it and lists it in the preferences, then
// compares the files on disk with the record in memory. SetUp stores the value 91 and a one-entry
// sync database; a test then changes compareLong, so the number read back tells which version a
// file holds. The record moves to the new package only when a save succeeds, and the tests check
// both outcomes.
std::string Name(const HFSUniStr255& s) {
  std::string out;
  for (UInt16 i = 0; i < s.length; ++i) out += char(s.unicode[i]);
  return out;
}

class DocCommandsTest : public SyncDBTest {
 protected:
  std::string target;  // the folder a Save As writes into

  void SetUp() override {
    SyncDBTest::SetUp();
    target = sandbox_.Path("/Users/saved");
    fs::create_directories(target);
    doc_->compareLong = 91;
    ASSERT_EQ(WriteAppFile(doc_.get()), noErr);
    TwoSidedScan scan;
    scan.AddFilePair("kept", scan.topA, true, 10, true, 20);
    FolderArray* folders = scan.folders;
    // The array is now reached through the local pointer alone, so the scan's destructor cannot
    // dispose it a second time.
    scan.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, scan.files, doc_.get());
    ReleaseSyncDBResources(doc_.get());
    DisposeDocHandles(doc_.get());
    // Tests start with the handles dropped and the data fork open; TearDown closes whichever fork
    // the record holds by then, the new document's after a successful Save As.
    ASSERT_TRUE(OpenAppFile(&doc_->docName, doc_->docVRefNum, doc_->docDirID, &doc_->dataForkRef));
  }
  void TearDown() override { CloseAppFile(doc_->dataForkRef); }

  void TargetFolder(FSVolumeRefNum* vRefNum, SInt32* dirID) const {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(target.c_str()), &ref, nullptr), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    *vRefNum = info.volume;
    *dirID = SInt32(info.nodeID);
  }
  static UInt32 StoredValue(const std::string& path) {
    // A separate record takes the data, so doc_ stays as the test left it. A file that does not
    // read gives 0, which no test stores.
    SyncDocPtr back(NewDocWinInfoRecord());
    if (ReadAppFileWErr(back.get(), path.c_str()) != noErr) return 0;
    return back->compareLong;
  }
  // Entries of the folder besides the hidden ones a save may leave.
  int ScratchFolders() const {
    int n = 0;
    // rfind from position 0 matches only at the start of a name, so this counts the save's hidden
    // folders, and 0 means none stayed behind.
    for (const auto& e : fs::directory_iterator(target))
      if (e.path().filename().string().rfind(".Talvane Save As", 0) == 0) ++n;
    return n;
  }
  OSErr SaveAs(const char* name) {
    FSVolumeRefNum vRefNum = 0;
    SInt32 dirID = 0;
    // Looked up anew for each save, because a test may have deleted and remade the folder, which
    // can change its ID.
    TargetFolder(&vRefNum, &dirID);
    const HFSUniStr255 uniName = Uni(name);
    return SaveNewFile(doc_.get(), &uniName, vRefNum, dirID);
  }
};

TEST_F(DocCommandsTest, SaveAsWritesTheNewPackageWithItsDatabase) {
  doc_->compareLong = 92;
  doc_->docModified = 1;
  ASSERT_EQ(SaveAs("Copy"), noErr);
  // The extension goes on the package only: "Copy" becomes Copy.talvane, with the data file
  // data/Copy inside.
  EXPECT_EQ(StoredValue(target + "/Copy.talvane/data/Copy"), 92u);
  EXPECT_TRUE(fs::is_regular_file(target + "/Copy.talvane/db/syncDB"));
  EXPECT_EQ(StoredValue(package_ + "/data/Doc"), 91u) << "the old document changed";
  EXPECT_EQ(ScratchFolders(), 0);
  EXPECT_EQ(doc_->docModified, 0);
  EXPECT_EQ(Name(doc_->docName), "Copy");
  std::string path;
  ASSERT_EQ(GetDocDataFilePath(doc_.get(), &path), noErr);
  EXPECT_EQ(fs::canonical(path), fs::canonical(target + "/Copy.talvane/data/Copy"));
  EXPECT_NE(doc_->dataForkRef, 0);
  // The database reads back from the new place.
  ReleaseSyncDBResources(doc_.get());
  // With the handles in memory gone, the read below has to take the database from the new package.
  DisposeDocHandles(doc_.get());
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  ASSERT_NE(doc_->syncFileInfoH, nullptr);
  // The two sides of the file pair "kept" make one entry, and the top folder pair adds none.
  EXPECT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount, 1);
}

TEST_F(DocCommandsTest, SaveAsReplacesAnItemOnlyAfterTheNewOneIsWritten) {
  fs::create_directories(target + "/Copy.talvane/data");
  std::ofstream(target + "/Copy.talvane/data/old") << "old";
  doc_->compareLong = 93;
  // The name already carries the extension, so it is not added twice and the data file is still
  // "Copy".
  ASSERT_EQ(SaveAs("Copy.talvane"), noErr);
  EXPECT_FALSE(fs::exists(target + "/Copy.talvane/data/old"));
  EXPECT_EQ(StoredValue(target + "/Copy.talvane/data/Copy"), 93u);
  EXPECT_EQ(ScratchFolders(), 0);
}

TEST_F(DocCommandsTest, SaveAsOntoAFullDiskKeepsTheReplacedItemAndTheOldDocument) {
  // Each call through gSysCalls in turn fails with ENOSPC, until a save
  // makes no more calls than the fault waits for.
  int n = 1;
  for (;; ++n) {
    fs::remove_all(target);
    fs::create_directories(target + "/Copy.talvane/data");
    std::ofstream(target + "/Copy.talvane/data/old") << "old";
    // An earlier round may have saved successfully and moved the record to the copy, so each round
    // points it back at the original package and opens that fork again.
    CloseAppFile(doc_->dataForkRef);
    doc_->dataForkRef = 0;
    MakePackageDoc(doc_.get(), package_);
    ASSERT_TRUE(OpenAppFile(&doc_->docName, doc_->docVRefNum, doc_->docDirID, &doc_->dataForkRef));
    const SInt32 oldDir = doc_->docDirID;
    const FSIORefNum oldFork = doc_->dataForkRef;
    doc_->compareLong = 94;
    doc_->docModified = 1;
    // Cleared each round, so that a set flag below comes from this round's failure.
    gCommandStopped = false;
    OSErr err;
    std::string failed;
    {
      // Only the nth call fails, so the save's own clean-up can still work. The block ends the
      // fault before the checks, which use the disk themselves, and the failed call's name must be
      // read before that.
      ScopedSysCallFault fault("*", ENOSPC, n, /*sticky=*/false);
      err = SaveAs("Copy");
      failed = fault.Failed();
    }
    SCOPED_TRACE("call " + std::to_string(n) + " (" + failed + ") failed; the save gave " +
                 std::to_string(err));
    if (err != noErr) {
      EXPECT_TRUE(gCommandStopped) << "the failure was not reported";
      EXPECT_TRUE(fs::is_regular_file(target + "/Copy.talvane/data/old")) << "the replaced item went";
      // After a failure the record must still describe the old document: same name, folder and
      // open fork, and still marked modified.
      EXPECT_EQ(Name(doc_->docName), "Doc");
      EXPECT_EQ(doc_->docDirID, oldDir);
      EXPECT_EQ(doc_->dataForkRef, oldFork);
      EXPECT_EQ(doc_->docModified, 1);
    } else {
      EXPECT_EQ(StoredValue(target + "/Copy.talvane/data/Copy"), 94u);
      EXPECT_FALSE(fs::exists(target + "/Copy.talvane/data/old"));
    }
    EXPECT_EQ(StoredValue(package_ + "/data/Doc"), 91u) << "the old document changed";
    // A failed clean-up after a save that succeeded may leave its hidden folder.
    if (err != noErr || failed.empty()) {
      EXPECT_EQ(ScratchFolders(), 0);
    }
    // An empty name means the fault was never reached: if a save makes 20 calls, round 21 is the
    // last.
    if (HasFailure() || failed.empty()) break;
  }
  // Guards against a sweep that ends early: n above 5 means at least five earlier rounds passed
  // with a call failing.
  EXPECT_GT(n, 5);
}

TEST_F(DocCommandsTest, SaveAsIntoAFolderThatIsGoneChangesNothing) {
  FSVolumeRefNum vRefNum = 0;
  SInt32 dirID = 0;
  TargetFolder(&vRefNum, &dirID);
  // The ID was taken while the folder existed, so the save gets one that no longer leads anywhere.
  fs::remove(target);
  const HFSUniStr255 name = Uni("Copy");
  gCommandStopped = false;
  EXPECT_NE(SaveNewFile(doc_.get(), &name, vRefNum, dirID), noErr);
  EXPECT_TRUE(gCommandStopped);
  EXPECT_EQ(Name(doc_->docName), "Doc");
  EXPECT_EQ(StoredValue(package_ + "/data/Doc"), 91u);
}

TEST_F(DocCommandsTest, RevertClearsWhatTheFileDoesNotHold) {
  ASSERT_EQ(ReadAppFile(doc_.get()), noErr);
  ASSERT_EQ(doc_->fileNameList, nullptr);
  doc_->compareLong = 5;
  // The stored file has neither of these handles, so reading it over the record would not be
  // enough; the revert has to clear them too.
  doc_->fileNameList = NewHandle(8);
  doc_->archiveFolderPathA = NewHandle(16);
  doc_->docModified = 1;
  ASSERT_EQ(RevertDocumentFile(doc_.get()), noErr);
  EXPECT_EQ(doc_->compareLong, 91u);
  EXPECT_EQ(doc_->fileNameList, nullptr);
  EXPECT_EQ(doc_->archiveFolderPathA, nullptr);
  EXPECT_EQ(doc_->docModified, 0);
}

TEST_F(DocCommandsTest, RevertOfAnUntitledDocumentDoesNothing) {
  SyncDocPtr untitled(NewDocWinInfoRecord());
  untitled->compareLong = 7;
  // A record that was never saved has no file to read, and the error must come before any field is
  // reset.
  EXPECT_EQ(RevertDocumentFile(untitled.get()), fnfErr);
  EXPECT_EQ(untitled->compareLong, 7u);
}

TEST_F(DocCommandsTest, AListedDocumentIsFoundByItsPackagesFolderAndName) {
  PrefsAppInfo app{};
  ASSERT_EQ(InitDefaultPrefs(app, 3800000000u), noErr);
  ListedDocEntry probe{};
  probe.name = doc_->docName;
  FSRef users;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(sandbox_.Path("/Users").c_str()), &users, nullptr), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&users, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  // The probe is built from /Users, the folder that holds the package, although the record's own
  // docDirID is the data folder two levels down.
  ASSERT_EQ(FillListedDocEntry(probe, info.volume, info.nodeID), noErr);
  doc_->openAtLaunch = 1;
  AddCurrentDocToList(doc_.get());
  const SInt16 n = FindListedDocument(probe, kListedOpenAtLaunch);
  ASSERT_NE(n, 0);
  // Listed again, the entry is replaced in place.
  doc_->openAtLaunch = 0;
  AddCurrentDocToList(doc_.get());
  // A result of 0 means not found: the entry marked open at launch must not remain beside the
  // unmarked one.
  EXPECT_EQ(FindListedDocument(probe, kListedOpenAtLaunch), 0);
  gPrefsChanged = false;
  RemoveCurrentDocFromList(doc_.get());
  EXPECT_EQ(FindListedDocument(probe, kListedAnyMask), 0);
  DisposeHandle(probe.pathH);
  DisposePrefs(PrefsArrayH);
  // The preferences are global, so a pointer left here would hand a disposed handle to later
  // tests.
  PrefsArrayH = nullptr;
  gPrefsChanged = false;
}

TEST(SaveAsName, AppendsTheExtensionOnce) {
  HFSUniStr255 name;
  const HFSUniStr255 plain = Uni("Backup");
  MakeSaveAsName(&plain, &name);
  EXPECT_EQ(Name(name), "Backup.talvane");
  const HFSUniStr255 withExt = Uni("Backup.talvane");
  MakeSaveAsName(&withExt, &name);
  EXPECT_EQ(Name(name), "Backup.talvane");
}

}  // namespace
