// The edit-conflict check on hand-built scans against a stored database.
#include <gtest/gtest.h>

#include "AppHooks.h"
#include "EditConflict.h"
#include "ScanWindowHooks.h"
#include "SyncDBTestUtil.h"
#include "TwoSidedScan.h"

namespace {

// The last run left "f" (and, in "sub", "k") at the given dates on both sides.
class EditConflictTest : public SyncDBTest {
 protected:
  void StoreLastRun(bool withSub = false, UInt32 dateA = 1000, UInt32 dateB = 1000) {
    TwoSidedScan last;
    last.AddFilePair("f", last.topA, true, dateA, true, dateB);
    if (withSub) {
      SInt32 sub = last.AddFolderPair("sub", last.topA, true, true);
      last.AddFilePair("k", sub, true, 500, true, 500);
    }
    FolderArray* folders = last.folders;
    last.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, last.files, doc_.get());
    ASSERT_TRUE(std::filesystem::exists(DBPath()));
  }
  Boolean Check(TwoSidedScan& now) {
    return CheckConflicts(now.folders, now.files, doc_.get(), 100, 200);
  }
};

constexpr UInt32 kCopy = kFileCopy;

}  // namespace

TEST_F(EditConflictTest, FilePairDecisions) {
  struct Case {
    const char* what;
    bool presentA;
    UInt32 dateA;
    UInt32 copyA;
    bool presentB;
    UInt32 dateB;
    UInt32 copyB;
    UInt32 expectA;  // flags of A's record after the check (side and presence left out)
    UInt32 expectB;
  };
  const Case cases[] = {
      {"edited on both sides: the copied file gets the conflict mark", true, 2000, 0, true, 3000,
       kCopy, 0, kCopy | kFileEditConflict},
      {"edited on one side only: a plain copy", true, 1000, 0, true, 3000, kCopy, 0, kCopy},
      {"deleted on B, unchanged on A: deleted on A", true, 1000, kCopy, false, 0, 0, kFileDelete,
       0},
      {"deleted on B, A changed by one second: copied back", true, 1001, kCopy, false, 0, 0, kCopy,
       0},
      {"deleted on A, unchanged on B: deleted on B", false, 0, 0, true, 1000, kCopy, 0,
       kFileDelete},
  };
  doc_->syncDeletedFiles = 1;
  doc_->editConflictHandling = 3;
  for (const Case& c : cases) {
    StoreLastRun();
    TwoSidedScan now;
    SInt32 a = now.AddFilePair("f", now.topA, c.presentA, c.dateA, c.presentB, c.dateB, c.copyA,
                               c.copyB);
    ASSERT_TRUE(Check(now)) << c.what;
    UInt32 mask = ~(kFileSideA | kFileSideB | kFilePresent);
    EXPECT_EQ(now.File(a)->flags & mask, c.expectA) << c.what;
    EXPECT_EQ(now.File(now.B(a))->flags & mask, c.expectB) << c.what;
  }
}

// A pair the database does not know was made on both sides since the last
// run (in a folder the database knows, or in one made since): both copies
// are new, so the one about to be replaced is an edit conflict, never simply
// overwritten. Without a database (a first run) the newer copy wins.
TEST_F(EditConflictTest, PairTheDatabaseDoesNotKnowWasMadeOnBothSides) {
  struct Case {
    const char* what;
    bool database;     // the last run left a database
    bool inNewFolder;  // the pair lies in a folder made on both sides since
    bool presentB;     // B has the file too
    UInt32 copyA;      // A's copy replaces B's
    UInt32 copyB;      // B's copy replaces A's
    bool conflict;     // the copied file carries the edit-conflict mark
  };
  const Case cases[] = {
      {"made on both sides", true, false, true, 0, kCopy, true},
      {"made on both sides, A's copy newer", true, false, true, kCopy, 0, true},
      {"made on both sides in a folder made on both sides", true, true, true, kCopy, 0, true},
      {"made on one side only: a plain copy", true, false, false, kCopy, 0, false},
      {"made on both sides alike: nothing to copy", true, false, true, 0, 0, false},
      {"no database (a first run): the newer copy wins", false, false, true, 0, kCopy, false},
  };
  doc_->editConflictHandling = 3;
  for (const Case& c : cases) {
    std::filesystem::remove_all(package_ + "/db");
    if (c.database) StoreLastRun();
    TwoSidedScan now;
    now.AddFilePair("f", now.topA, true, 1000, true, 1000);
    SInt32 folder = c.inNewFolder ? now.AddFolderPair("new", now.topA, true, true) : now.topA;
    SInt32 g = now.AddFilePair("g", folder, true, 2000, c.presentB, c.presentB ? 3000 : 0, c.copyA,
                               c.copyB);
    ASSERT_TRUE(Check(now)) << c.what;
    FileRecord* copied = c.copyA ? now.File(g) : now.File(now.B(g));
    FileRecord* replaced = c.copyA ? now.File(now.B(g)) : now.File(g);
    EXPECT_EQ((copied->flags & kFileEditConflict) != 0, c.conflict) << c.what;
    EXPECT_EQ(replaced->flags & kFileEditConflict, 0u) << c.what;
    EXPECT_EQ(FileHeader(now.files)->editConflictCount, c.conflict ? 1 : 0) << c.what;
    EXPECT_EQ(FileHeader(now.files)->moveEditConflicts, c.conflict ? 1 : 0) << c.what;
    // Handling 3 keeps the planned copy; the replaced copy is moved aside.
    EXPECT_EQ(now.File(g)->flags & kCopy, c.copyA) << c.what;
    EXPECT_EQ(now.File(now.B(g))->flags & kCopy, c.copyB) << c.what;
  }
}

// Handling 1, chosen in the dialog or set without asking, leaves both copies
// of a pair made on both sides alone, and the database made after the run
// does not record them as in step: the next check finds the conflict again.
TEST_F(EditConflictTest, HandlingOneLeavesAPairMadeOnBothSidesToBeFoundAgain) {
  doc_->editConflictHandling = 1;
  for (UInt8 ask : {UInt8(0), UInt8(1)}) {
    doc_->askEditConflicts = ask;
    StoreLastRun();
    {
      TwoSidedScan now;
      SInt32 g = now.AddFilePair("g", now.topA, true, 2000, true, 3000, 0, kCopy);
      ASSERT_TRUE(Check(now)) << int(ask);
      EXPECT_EQ((now.File(g)->flags | now.File(now.B(g))->flags) & kCopy, 0u) << int(ask);
      EXPECT_EQ(FileHeader(now.files)->editConflictCount, 1) << int(ask);
      // Nothing is copied, so the database of this run comes from the scan.
      FolderArray* folders = now.folders;
      now.folders = nullptr;
      SaveFileInfoFromFileArray(&folders, now.files, doc_.get());
    }
    TwoSidedScan next;
    SInt32 g = next.AddFilePair("g", next.topA, true, 2000, true, 3000, 0, kCopy);
    ASSERT_TRUE(Check(next)) << int(ask);
    EXPECT_EQ(FileHeader(next.files)->editConflictCount, 1) << int(ask);
    EXPECT_EQ((next.File(g)->flags | next.File(next.B(g))->flags) & kCopy, 0u) << int(ask);
  }
}

TEST_F(EditConflictTest, ConflictCountsAndMoveSwitchGoIntoTheFileArrayHeader) {
  StoreLastRun();
  doc_->editConflictHandling = 3;
  TwoSidedScan now;
  SInt32 a = now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
  ASSERT_TRUE(Check(now));
  EXPECT_EQ(FileHeader(now.files)->editConflictCount, 1);
  EXPECT_EQ(FileHeader(now.files)->moveEditConflicts, 1);
  // Handling 3 keeps the planned copy; the queue builder moves the replaced file aside.
  EXPECT_NE(now.File(now.B(a))->flags & kFileCopy, 0u);
  // Both copies stay on disk: nothing is marked for deletion.
  EXPECT_EQ((now.File(a)->flags | now.File(now.B(a))->flags) & kFileDelete, 0u);
}

// The check asks through the dialog the application installed, only when the
// document asks; its choice applies and its Cancel stops the run.
TEST_F(EditConflictTest, InstalledDialogIsAskedWhenTheDocumentAsks) {
  struct Case {
    UInt8 ask;
    Boolean answer;      // the dialog's OK (true) or Cancel
    int expectAsked;     // times the dialog was shown
    Boolean expectResult;
    UInt32 expectCopyB;  // the planned copy after the check
  };
  static int asked;
  static Boolean answer;
  const Case cases[] = {
      {0, true, 0, true, kCopy},    // not asked: handling 3 keeps the copy
      {1, true, 1, true, 0},        // asked, handling 1 chosen: nothing copied
      {1, false, 1, false, kCopy},  // asked and cancelled: the run stops
  };
  doc_->editConflictHandling = 3;
  for (const Case& c : cases) {
    StoreLastRun();
    doc_->askEditConflicts = c.ask;
    asked = 0;
    answer = c.answer;
    AppHooks hooks;
    hooks.conflictDialog = [](ConflictState* state) -> Boolean {
      ++asked;
      EXPECT_EQ(ConflictDialogID(state), 160);
      state->editHandling = 1;
      return answer;
    };
    InstallAppHooks(hooks);
    TwoSidedScan now;
    SInt32 a = now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
    Boolean result = Check(now);
    InstallAppHooks(AppHooks{});
    EXPECT_EQ(asked, c.expectAsked) << int(c.ask) << int(c.answer);
    EXPECT_EQ(result, c.expectResult) << int(c.ask) << int(c.answer);
    EXPECT_EQ(now.File(now.B(a))->flags & kCopy, c.expectCopyB) << int(c.ask) << int(c.answer);
  }
}

TEST_F(EditConflictTest, HandlingOneLeavesBothFilesAndRestoresTheStoredDates) {
  StoreLastRun(false, 1000, 1100);
  doc_->editConflictHandling = 1;
  doc_->askEditConflicts = 0;
  TwoSidedScan now;
  SInt32 a = now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
  ASSERT_TRUE(Check(now));
  EXPECT_EQ((now.File(a)->flags | now.File(now.B(a))->flags) & kFileCopy, 0u);
  EXPECT_EQ(UInt32(now.File(a)->modDateLow), 1000u);
  EXPECT_EQ(UInt32(now.File(now.B(a))->modDateLow), 1100u);
  EXPECT_EQ(FileHeader(now.files)->moveEditConflicts, 0);
}

TEST_F(EditConflictTest, EntryThatKnewOnlySideANeverMakesAnEditConflict) {
  StoreLastRun();
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  GetSyncInfo2Ptr(doc_->syncFileInfoH, 0)->flags = kSyncInfoKnowsA;
  FolderArray* folders = doc_->syncFolderInfoH;
  SyncInfoArray* sync = doc_->syncFileInfoH;
  doc_->syncFolderInfoH = nullptr;
  doc_->syncFileInfoH = nullptr;
  WriteFileInfo(&folders, &sync, doc_.get());
  TwoSidedScan now;
  SInt32 a = now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
  ASSERT_TRUE(Check(now));
  EXPECT_EQ(now.File(now.B(a))->flags & kFileEditConflict, 0u);
  EXPECT_EQ(FileHeader(now.files)->editConflictCount, 0);
}

TEST_F(EditConflictTest, TypeConflictMarksTheCopiedFile) {
  StoreLastRun();
  TwoSidedScan now;
  SInt32 a = now.AddFilePair("f", now.topA, true, 1000, true, 3000, 0, kCopy);
  now.File(a)->fileType = FourCC("PDF ");
  ASSERT_TRUE(Check(now));
  EXPECT_NE(now.File(now.B(a))->flags & kFilePackageMember, 0u);
  EXPECT_EQ(FileHeader(now.files)->typeConflictCount, 1);
}

TEST_F(EditConflictTest, WithoutADatabaseNothingIsDeleted) {
  doc_->syncDeletedFiles = 1;
  for (bool damaged : {false, true}) {
    std::filesystem::remove_all(package_ + "/db");
    if (damaged) {
      StoreLastRun();
      std::vector<UInt8> bytes = ReadBytes(DBPath());
      bytes.resize(bytes.size() / 2);
      WriteBytes(DBPath(), bytes);
    }
    TwoSidedScan now;
    SInt32 a = now.AddFilePair("f", now.topA, true, 1000, false, 0, kCopy, 0);
    ASSERT_TRUE(Check(now));
    EXPECT_EQ(now.File(a)->flags & (kFileDelete | kFileCopy), kCopy) << damaged;
  }
}

TEST_F(EditConflictTest, FolderDeletedOnOneSideTakesOnlyFilesKnownUnchanged) {
  doc_->syncDeletedFiles = 1;
  StoreLastRun(true);
  struct Case {
    const char* what;
    bool newFile;     // a file added on side A since the last run
    bool folderGoes;  // the folder is deleted
  };
  for (const Case& c : {Case{"only known files", false, true}, Case{"a new file inside", true, false}}) {
    TwoSidedScan now;
    SInt32 f = now.AddFilePair("f", now.topA, true, 1000, true, 1000);
    SInt32 sub = now.AddFolderPair("sub", now.topA, true, false);
    SInt32 k = now.AddFilePair("k", sub, true, 500, false, 0, kCopy, 0);
    SInt32 fresh = c.newFile ? now.AddFilePair("new", sub, true, 900, false, 0, kCopy, 0) : -1;
    ASSERT_TRUE(Check(now)) << c.what;
    EXPECT_EQ(now.File(k)->flags & (kFileDelete | kFileCopy), kFileDelete) << c.what;
    if (fresh >= 0) {
      EXPECT_EQ(now.File(fresh)->flags & (kFileDelete | kFileCopy), kCopy) << c.what;
    }
    EXPECT_EQ((now.Folder(sub)->flags1 & kFolder1Delete) != 0, c.folderGoes) << c.what;
    EXPECT_EQ((now.Folder(now.Folder(sub)->counterpart)->flags1 & kFolder1Delete) != 0, c.folderGoes)
        << c.what;
    EXPECT_EQ(now.File(f)->flags & kFileDelete, 0u) << c.what;
    EXPECT_EQ(now.Folder(now.topA)->flags1 & kFolder1Delete, 0) << c.what;
  }
}

TEST_F(EditConflictTest, TopFolderIsNeverDeletedEvenWithoutTopIDs) {
  doc_->syncDeletedFiles = 1;
  StoreLastRun();
  TwoSidedScan now;
  now.Folder(now.topB)->exists = 0;
  SInt32 a = now.AddFilePair("f", now.topA, true, 1000, false, 0, kCopy, 0);
  ASSERT_TRUE(CheckConflicts(now.folders, now.files, doc_.get(), 0, 0));
  EXPECT_EQ(now.Folder(now.topA)->flags1 & kFolder1Delete, 0);
  EXPECT_NE(now.File(a)->flags & kFileDelete, 0u);  // the known unchanged file still goes
}

TEST_F(EditConflictTest, NothingIsCheckedForAMasterSideOrWithBothSwitchesOff) {
  StoreLastRun();
  for (int variant = 0; variant < 2; ++variant) {
    doc_->masterSide = variant == 0 ? 1 : 0;
    doc_->dontCheckConflicts = 1;
    doc_->syncDeletedFiles = UInt8(variant == 0 ? 1 : 0);
    TwoSidedScan now;
    SInt32 a = now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
    ASSERT_TRUE(Check(now));
    EXPECT_EQ(now.File(now.B(a))->flags & kFileEditConflict, 0u) << variant;
  }
}

TEST_F(EditConflictTest, HandlingOutsideOneToThreeBecomesThree) {
  doc_->editConflictHandling = 7;
  doc_->typeConflictHandling = 0;
  TwoSidedScan now;
  ASSERT_TRUE(Check(now));
  EXPECT_EQ(doc_->editConflictHandling, 3);
  EXPECT_EQ(doc_->typeConflictHandling, 3);
}

TEST(ConflictDialog, DialogChoice) {
  struct Case {
    SInt32 edits, types;
    UInt8 askEdit, askType;
    SInt16 dialog;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 161}, {1, 1, 0, 1, 161}, {1, 0, 1, 0, 160}, {1, 0, 0, 1, 0},
      {0, 2, 0, 1, 159}, {0, 2, 1, 0, 0},   {1, 1, 0, 0, 0},   {0, 0, 1, 1, 0},
  };
  DocWinInfo doc{};
  for (const Case& c : cases) {
    ConflictState s;
    s.doc = &doc;
    s.editCount = c.edits;
    s.typeCount = c.types;
    doc.askEditConflicts = c.askEdit;
    doc.askTypeConflicts = c.askType;
    EXPECT_EQ(ConflictDialogID(&s), c.dialog) << c.edits << c.types << int(c.askEdit) << int(c.askType);
  }
}

TEST_F(EditConflictTest, FolderUnderAnUnmatchedParentIsNeverMatchedByAccident) {
  // Last run: "p/x/f" on both sides.
  doc_->syncDeletedFiles = 1;
  {
    TwoSidedScan last;
    SInt32 p = last.AddFolderPair("p", last.topA, true, true);  // stored 2 and 3
    SInt32 x = last.AddFolderPair("x", p, true, true);
    last.AddFilePair("f", x, true, 10, true, 10);
    FolderArray* folders = last.folders;
    last.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, last.files, doc_.get());
  }
  // Now "p" is gone and a new folder "r" (scan index 3, the index stored "p"
  // had for its counterpart) holds an "x/f" of the same date, on side A only.
  TwoSidedScan now;
  ASSERT_EQ(now.AddFolder("w", now.topA, 1, true, 300), 2);
  SInt32 r = now.AddFolderPair("r", now.topA, true, false);
  ASSERT_EQ(r, 3);
  SInt32 x = now.AddFolderPair("x", r, true, false);
  SInt32 f = now.AddFilePair("f", x, true, 10, false, 0, kCopy, 0);
  ASSERT_TRUE(Check(now));
  // A new file that merely looks like one the database knew is copied, never deleted.
  EXPECT_EQ(now.File(f)->flags & (kFileDelete | kFileCopy), kCopy);
}

TEST_F(EditConflictTest, ScanWindowShowsTheCheckAndItsStopEndsTheRun) {
  StoreLastRun();
  doc_->askEditConflicts = 0;
  {
    StartScanProgress(0, 0, kScanMessageScanning);
    TwoSidedScan now;
    now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
    EXPECT_TRUE(Check(now));
    EXPECT_EQ(GetScanMessage(), kScanMessageConflicts);
    EXPECT_EQ(FileHeader(now.files)->editConflictCount, 1);
  }
  {
    // Stopped in the scan window: nothing is looked at and the run stops.
    StartScanProgress(0, 0, kScanMessageScanning);
    ScanWindowClose();
    TwoSidedScan now;
    now.AddFilePair("f", now.topA, true, 2000, true, 3000, 0, kCopy);
    EXPECT_FALSE(Check(now));
    EXPECT_EQ(FileHeader(now.files)->editConflictCount, 0);
  }
  StartScanProgress(0, 0, kScanMessageScanning);
  EXPECT_FALSE(IsScanWindowCancelled());
}
