// Whole runs over two real trees: a scan, the database it leaves, and the
// next scan's conflict check.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "CheckFoldersRH.h"
#include "EditConflict.h"
#include "FolderPairing.h"
#include "FolderSearchRH.h"
#include "ScriptedScanCallbacks.h"
#include "SyncDBTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Runs real folder scans over the trees A and B on a sandbox volume and looks at the marks the
// conflict check sets. A typical test writes files, scans once to store a database, changes the
// trees, then scans again and runs the check. One scan context is held at a time: a new scan frees
// the one before it, and the check and the flag lookup read the current one, so both need a scan
// first. File dates are offsets in seconds from this base, which makes edited and unchanged files
// exact to the second.
constexpr time_t kBase = 1700000000;

class TwoTreesTest : public SyncDBTest {
 protected:
  void SetUp() override {
    SyncDBTest::SetUp();
    volume_ = sandbox_.AddFolderVolume("Work");
    // Globals outlive a single test, so they are set afresh for each one.
    gDateSlackSeconds = 0;
    gConflictsFolderName = HFSUniStr255{};
    doc_->syncKind = kSyncKindNoMaster;
    doc_->noMaster = 1;
    doc_->masterSide = 0;
    // Without this switch the tests that expect a file to be marked for deletion could not pass.
    doc_->syncDeletedFiles = 1;
    doc_->askEditConflicts = 0;
    doc_->editConflictHandling = 3;
    doc_->typeConflictHandling = 3;
    fs::create_directories(volume_ + "/A");
    fs::create_directories(volume_ + "/B");
  }
  void TearDown() override { DisposeScan(); }

  void Put(const std::string& rel, long seconds, const char* text = "content") {
    std::string p = volume_ + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    // The temporary stream is closed at the end of this statement. The date must be set after
    // that, or the write would replace it with the current time.
    std::ofstream(p, std::ios::binary) << text;
    timespec ts[2] = {{kBase + seconds, 0}, {kBase + seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(volume_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  using Top = SandboxFolder;
  Top TopOf(const std::string& rel) {
    Top t{};
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(LookUpSandboxFolder(volume_ + "/" + rel, &t), noErr) << rel;
    return t;
  }

  void Scan() {
    // The arrays are freed through the old context, so this must come before the context is
    // replaced.
    DisposeScan();
    context_ = std::make_unique<FolderScanContext>();
    a_ = TopOf("A");
    b_ = TopOf("B");
    context_->sysVersion = 0x1068;
    context_->copyOpenFiles = 1;
    ASSERT_TRUE(CheckFoldersRH(context_.get(), &a_.ref, a_.vRefNum, a_.dirID, &b_.ref, b_.vRefNum,
                               b_.dirID, doc_.get()))
        << context_->errType;
  }
  Boolean Check() {
    return CheckConflicts(context_->folders, context_->files, doc_.get(), a_.dirID, b_.dirID);
  }
  // A scan after which nothing is copied leaves the database.
  void ScanAndKeepDatabase() {
    Scan();
    // The save gets the address of the context's own folder pointer and may change it, so the
    // tests scan again before they look at folders.
    SaveFileInfoFromFileArray(&context_->folders, context_->files, doc_.get());
  }
  void DisposeScan() {
    // There is no context before the first scan, or when a test ends without one.
    if (!context_) return;
    DisposeScanContextLists(context_.get());
    DisposeFolderArray(&context_->folders);
    DisposeFileArray(&context_->files);
  }

  // The flags of the present file "A:path" or "B:path".
  UInt32 Flags(const std::string& key) {
    FileArray* files = context_->files;
    for (SInt32 i = 0; i < FileHeader(files)->filledFileEntries; ++i) {
      FileRecord* r = GetFileRecord(files, i, -1);
      // A file missing on one side can still have a record there. Skipping it keeps "B:sub/k" from
      // being found after B's copy is gone.
      if (!(r->flags & kFilePresent)) continue;
      std::string side = (r->flags & kFileSideA) ? "A:" : "B:";
      // The comparison is exact in case, so x.txt and X.txt are told apart.
      if (side + PathOf(r) == key) return r->flags;
    }
    // Returning 0 alone would satisfy a test that expects a flag to be clear, so a mistyped key is
    // reported as a failure.
    ADD_FAILURE() << "no file " << key;
    return 0;
  }
  std::string PathOf(const FileRecord* r) {
    const HFSUniStr255* n = GetFileName(context_->files, r);
    std::string path;
    for (UInt16 u = 0; u < n->length; ++u) path += char(n->unicode[u]);
    for (SInt32 f = r->chainFolder; f >= 0;) {
      FolderRecord* d = GetFolderRecord(context_->folders, f, -1);
      // The top folder has no parent and its name is left out: the file k in A's folder sub gives
      // "sub/k", and the caller adds the side.
      if (d->parentIndex < 0) break;
      const HFSUniStr255* dn = GetFolderName(context_->folders, d);
      std::string dir;
      for (UInt16 u = 0; u < dn->length; ++u) dir += char(dn->unicode[u]);
      path = dir + "/" + path;
      f = d->parentIndex;
    }
    return path;
  }

  std::string volume_;
  std::unique_ptr<FolderScanContext> context_;
  ScriptedScanCallbacks callbacks_;
  Top a_{}, b_{};
};

}  // namespace

TEST_F(TwoTreesTest, DatabaseAfterARunReadsBackToTheScannedPairs) {
  Put("A/same.txt", 0);
  Put("B/same.txt", 0);
  Put("A/sub/k", 10);
  Put("B/sub/k", 10);
  Put("A/onlyA", 20);
  ScanAndKeepDatabase();
  ASSERT_TRUE(fs::exists(DBPath()));
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  SyncInfoArray* sync = doc_->syncFileInfoH;
  // Three names were scanned but only two are on both sides; onlyA gets no entry.
  ASSERT_EQ(SyncHeader(sync)->eTotalRecordCount, 2);
  std::map<std::string, UInt32> dates;
  for (SInt32 i = 0; i < 2; ++i) {
    const SyncInfoEntry* e = GetSyncInfo2Ptr(sync, i);
    const HFSUniStr255* n = GetSyncInfoName(sync, e);
    ASSERT_NE(n, nullptr);
    std::string name;
    for (UInt16 u = 0; u < n->length; ++u) name += char(n->unicode[u]);
    EXPECT_EQ(e->flags, kSyncInfoKnowsA | kSyncInfoKnowsB) << name;
    EXPECT_EQ(UInt32(e->modDateA.lowSeconds), UInt32(e->modDateB.lowSeconds)) << name;
    dates[name] = e->modDateA.lowSeconds;
  }
  // Checked before the lookup below, because operator[] would add a missing name with date 0.
  EXPECT_EQ(dates.count("same.txt"), 1u);
  // The base cancels out in the difference, so the test doesn't depend on the epoch of the stored
  // dates.
  EXPECT_EQ(dates["k"] - dates["same.txt"], 10u);
}

TEST_F(TwoTreesTest, SecondScanFindsEditsDeletionsAndOneSidedChanges) {
  Put("A/both.txt", 0, "original");
  Put("B/both.txt", 0, "original");
  Put("A/sub/k", 0);
  Put("B/sub/k", 0);
  Put("A/one.txt", 0);
  Put("B/one.txt", 0);
  // The database now holds offset 0 for all three pairs; the changes below are measured against
  // that.
  ScanAndKeepDatabase();

  Put("A/both.txt", 100, "edited on A");
  Put("B/both.txt", 200, "edited on B");
  // A's copy keeps offset 0, the stored date, and so counts as unchanged.
  fs::remove(volume_ + "/B/sub/k");
  Put("A/one.txt", 50, "touched on A only");
  Scan();
  ASSERT_TRUE(Check());

  // Edited on both sides: reported, and the default handling moves the
  // replaced copy aside instead of overwriting it.
  EXPECT_NE(Flags("B:both.txt") & kFileEditConflict, 0u);
  EXPECT_EQ(FileHeader(context_->files)->editConflictCount, 1);
  EXPECT_EQ(FileHeader(context_->files)->moveEditConflicts, 1);
  EXPECT_EQ((Flags("A:both.txt") | Flags("B:both.txt")) & kFileDelete, 0u);
  // Deleted on B, unchanged on A: deleted on A.
  EXPECT_EQ(Flags("A:sub/k") & (kFileDelete | kFileCopy), kFileDelete);
  // Touched on one side: copied, no conflict.
  EXPECT_EQ(Flags("A:one.txt") & (kFileCopy | kFileEditConflict), kFileCopy);
  // The check changes marks only; both copies are on disk as they were.
  EXPECT_EQ(Read("A/both.txt"), "edited on A");
  EXPECT_EQ(Read("B/both.txt"), "edited on B");
}

TEST_F(TwoTreesTest, HandlingOneLeavesBothEditedCopiesOutOfTheRun) {
  Put("A/both.txt", 0);
  Put("B/both.txt", 0);
  ScanAndKeepDatabase();
  Put("A/both.txt", 100);
  Put("B/both.txt", 200);
  // Set after the database is stored, so only the second run uses handling 1.
  doc_->editConflictHandling = 1;
  Scan();
  ASSERT_TRUE(Check());
  EXPECT_EQ((Flags("A:both.txt") | Flags("B:both.txt")) & kFileCopy, 0u);
}

TEST_F(TwoTreesTest, FolderDeletedOnOneSideKeepsFilesAddedOnTheOther) {
  Put("A/dir/old", 0);
  Put("B/dir/old", 0);
  ScanAndKeepDatabase();
  fs::remove_all(volume_ + "/B/dir");
  // This file has no entry in the database, so its absence on B can't be read as a deletion.
  Put("A/dir/new", 30);
  Scan();
  ASSERT_TRUE(Check());
  EXPECT_EQ(Flags("A:dir/old") & (kFileDelete | kFileCopy), kFileDelete);
  EXPECT_EQ(Flags("A:dir/new") & kFileDelete, 0u);
}

TEST_F(TwoTreesTest, FolderDeletedOnOneSideKeepsWhatANameClashLeavesAlone) {
  Put("A/dir/x.txt", 0);
  Put("B/dir/x.txt", 0);
  Put("A/dir/.cfg/.a", 0);
  Put("B/dir/.cfg/.a", 0);
  Put("A/dir/y", 0);
  Put("B/dir/y", 0);
  ScanAndKeepDatabase();
  fs::remove_all(volume_ + "/B/dir");
  // Names that clash with the known ones, in the folder deleted on B.
  Put("A/dir/X.txt", 0, "new on A");
  // These names differ from the known ones only in case, so the sandbox disk must keep such names
  // apart for both files to exist.
  Put("A/dir/.CFG/.b", 0, "new on A");
  Scan();
  ASSERT_TRUE(Check());
  for (const char* file : {"A:dir/x.txt", "A:dir/X.txt", "A:dir/.cfg/.a", "A:dir/.CFG/.b"})
    EXPECT_EQ(Flags(file) & (kFileDelete | kFileCopy), 0u) << file;
  // beside them the deletion still goes on
  EXPECT_EQ(Flags("A:dir/y") & kFileDelete, kFileDelete);
  // and the folders holding them stay
  for (SInt32 i = 0; i < FolderHeader(context_->folders)->count; ++i) {
    FolderRecord* f = GetFolderRecord(context_->folders, i, -1);
    const HFSUniStr255* n = GetFolderName(context_->folders, f);
    std::string name;
    for (UInt16 u = 0; u < n->length; ++u) name += char(n->unicode[u]);
    EXPECT_EQ(f->flags1 & kFolder1Delete, 0) << name;
  }
}
