// Folder handlers on real trees: deletion with invisible contents and its
// depth limit, case-only rename with locks, folder dates.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "ItemOpsFixture.h"

namespace {

// Folder handlers are run directly against real folders, with no queue or read task in between. A
// typical test makes folders on disk, adds records for them, puts a record's index into ctx with
// Load, calls one handler, and then compares the disk with the state and error fields left in ctx.
// MakeVictim has to run before Nest or before victimIndex is loaded, since both build on what it
// sets. Contents are written before locks are set, and locks are cleared at the end so that they
// can't hold up the removal of the sandbox.
struct FolderOpsFixture : ItemOpsFixture {
  std::string victim;
  SInt32 victimIndex = -1;
  void MakeVictim() {
    victim = dst + "/Old";
    ASSERT_EQ(0, mkdir(victim.c_str(), 0755));
    victimIndex = AddChildRecord(victim, "Old", 1);
    ASSERT_GE(victimIndex, 0);
  }
  // Invisible folders nested `levels` deep below the victim, a file in the
  // deepest.
  void Nest(int levels) {
    // Nest(2) gives Old/.d0/.d1/.hidden, while Nest(0) puts .hidden straight into the victim.
    std::string p = victim;
    for (int i = 0; i < levels; ++i) {
      p += "/.d" + std::to_string(i);
      ASSERT_EQ(0, mkdir(p.c_str(), 0755));
    }
    WriteFile(p + "/.hidden", "x");
  }
};

TEST_F(FolderOpsFixture, DeletesAFolderHoldingOnlyInvisibleItems) {
  MakeVictim();
  WriteFile(victim + "/.DS_Store", "ds");
  ASSERT_EQ(0, mkdir((victim + "/.inner").c_str(), 0755));
  WriteFile(victim + "/.inner/.x", "x");
  // The lock sits two levels down, so the deletion has to clear locks on nested items and not just
  // on the folder it was given.
  SetLocked(victim + "/.inner/.x", true);
  Load(victimIndex, "");
  DoStartDeletingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_FALSE(Exists(victim));
  // The record has to follow the disk: a folder that is gone must not stay marked as existing.
  EXPECT_EQ(0, mpcGetFolderPtr(ctx, victimIndex, -1)->exists);
  EXPECT_EQ(DELETING_FOLDERS_ACTION, ctx->copyAction.load());
}

TEST_F(FolderOpsFixture, AVisibleItemKeepsTheFolderAndReportsTwentySix) {
  MakeVictim();
  WriteFile(victim + "/.DS_Store", "ds");
  WriteFile(victim + "/keep.txt", "data");
  Load(victimIndex, "");
  DoStartDeletingFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(26, ctx->readErrorType.load());
  EXPECT_EQ(kInvisibleItemsStop, ctx->readErrorCode.load());
  // Only the visible file is checked. Whether .DS_Store is still there after the stop is left
  // open.
  EXPECT_EQ("data", ReadFile(victim + "/keep.txt"));
  EXPECT_EQ(1, mpcGetFolderPtr(ctx, victimIndex, -1)->exists);
}

struct DepthCase {
  int levels;
  OSErr expected;
};

class DepthTest : public FolderOpsFixture, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(DepthTest, InvisibleNestingLimit) {
  MakeVictim();
  Nest(GetParam().levels);
  FSRef ref = RefOf(victim);
  // The depth is a counter owned by the caller and shared by the nested calls, so it must be back
  // at 0 on return, also when the limit stopped the descent.
  SInt32 depth = 0;
  EXPECT_EQ(GetParam().expected, DeleteInvisibleItems(ctx, &ref, &depth));
  EXPECT_EQ(0, depth);
  // Only the contents are removed here: the victim itself is still there to be listed. After a
  // stop it must not be empty.
  EXPECT_EQ(GetParam().expected == noErr, Entries(victim).empty());
}

// The edge lies between the last two cases: .d0 to .d3 are deleted, and one more folder, .d4,
// stops the deletion.
INSTANTIATE_TEST_SUITE_P(Levels, DepthTest,
                         ::testing::Values(DepthCase{0, noErr}, DepthCase{1, noErr},
                                           DepthCase{4, noErr}, DepthCase{5, kInvisibleItemsStop}));

TEST_F(FolderOpsFixture, LockedFolderInLockedParentIsDeletedAndTheParentRelocked) {
  MakeVictim();
  WriteFile(victim + "/.DS_Store", "ds");
  SetLocked(victim, true);
  SetLocked(dst, true);
  Load(victimIndex, "");
  // Both locks are in the way: the victim's own, and that of dst, from which its entry is removed.
  // The handler has to lift both and put back the one whose folder remains.
  DoStartDeletingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted()) << ctx->readErrorType.load() << " " << ctx->readErrorCode.load();
  EXPECT_FALSE(Exists(victim));
  EXPECT_TRUE(IsLocked(dst));
  SetLocked(dst, false);
}

TEST_F(FolderOpsFixture, FolderAndParentAreRelockedWhenTheFolderCannotBeEmptied) {
  MakeVictim();
  WriteFile(victim + "/visible", "v");
  SetLocked(victim, true);
  SetLocked(dst, true);
  Load(victimIndex, "");
  DoStartDeletingFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  // Failure must undo the unlocking as well: both folders still exist here, so both locks have to
  // be back.
  EXPECT_TRUE(IsLocked(victim));
  EXPECT_TRUE(IsLocked(dst));
  SetLocked(victim, false);
  SetLocked(dst, false);
}

struct RenameFolderCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* label;
  bool folderLocked;
  bool parentLocked;
};

class RenameFolderTest : public FolderOpsFixture,
                         public ::testing::WithParamInterface<RenameFolderCase> {};

TEST_P(RenameFolderTest, CaseOnlyRenameKeepsInodeAndLocks) {
  const RenameFolderCase& c = GetParam();
  const std::string path = dst + "/photos";
  ASSERT_EQ(0, mkdir(path.c_str(), 0755));
  WriteFile(path + "/a.jpg", "jpg");
  const SInt32 index = AddChildRecord(path, "photos", 1);
  // Taken before the rename: the same inode afterwards proves that the folder was renamed in place
  // and not copied and deleted.
  const ino_t before = Inode(path);
  if (c.folderLocked) SetLocked(path, true);
  if (c.parentLocked) SetLocked(dst, true);
  // Record 0, the source folder, and the name supply the new spelling. The destination index leads
  // to the record that still says "photos".
  Load(0, "Photos", index);
  DoRenameFolder(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_EQ(0u, ctx->copyErrorFlags.load());
  // Comparing the whole listing also shows that neither the old spelling nor an intermediate name
  // is left.
  EXPECT_EQ(std::vector<std::string>{"Photos"}, Entries(dst));
  EXPECT_EQ(before, Inode(dst + "/Photos"));
  EXPECT_EQ("jpg", ReadFile(dst + "/Photos/a.jpg"));
  // Compared with the case's flag, so a folder that started unlocked must not end up locked
  // either.
  EXPECT_EQ(c.folderLocked, IsLocked(dst + "/Photos"));
  EXPECT_EQ(c.parentLocked, IsLocked(dst));
  if (c.folderLocked) SetLocked(dst + "/Photos", false);
  if (c.parentLocked) SetLocked(dst, false);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameFolderTest,
                         ::testing::Values(RenameFolderCase{"Plain", false, false},
                                           RenameFolderCase{"LockedFolder", true, false},
                                           RenameFolderCase{"LockedParent", false, true},
                                           RenameFolderCase{"BothLocked", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FolderOpsFixture, RenameFolderWithoutRecordReportsNineteen) {
  // No record was added at index 77, so the handler must report the bad index instead of using it.
  Load(0, "Photos", 77);
  DoRenameFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(19, ctx->readErrorType.load());
  EXPECT_EQ(997, ctx->readErrorCode.load());
}

TEST_F(FolderOpsFixture, FolderModTimesCopyCreationAndModificationDates) {
  const std::string s = src + "/Dated", d = dst + "/Dated";
  ASSERT_EQ(0, mkdir(s.c_str(), 0755));
  ASSERT_EQ(0, mkdir(d.c_str(), 0755));
  const SInt32 si = AddChildRecord(s, "Dated", 0);
  const SInt32 di = AddChildRecord(d, "Dated", 1);
  // The first entry is the access time and the second the modification time, so 1100000000 is the
  // value expected on the copy.
  timeval tv[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(0, utimes(s.c_str(), tv));
  Load(si, "", di);
  DoCopyFolderModTimes(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_FALSE(ReadErrorPosted());
  FSRef sr = RefOf(s), dr = RefOf(d);
  FSCatalogInfo a{}, b{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&sr, kFSCatInfoCreateDate | kFSCatInfoContentMod, &a, nullptr, nullptr, nullptr));
  ASSERT_EQ(noErr, FSGetCatalogInfo(&dr, kFSCatInfoCreateDate | kFSCatInfoContentMod, &b, nullptr, nullptr, nullptr));
  // EXPECT_EQ takes its arguments by reference, which can't bind to packed fields, hence the local
  // copies.
  const UInt32 aMod = a.contentModDate.lowSeconds, bMod = b.contentModDate.lowSeconds;  // packed fields
  const UInt32 aCreate = a.createDate.lowSeconds, bCreate = b.createDate.lowSeconds;
  EXPECT_EQ(aMod, bMod);
  EXPECT_EQ(aCreate, bCreate);
  struct stat st{};
  ASSERT_EQ(0, stat(d.c_str(), &st));
  // Comparing the two folders with each other would also pass if both had the same wrong date.
  // This pins the actual value.
  EXPECT_EQ(1100000000, st.st_mtime);
}

TEST_F(FolderOpsFixture, FolderModTimesOfAVanishedSourceReportThirtyNine) {
  const std::string s = src + "/Gone", d = dst + "/Gone";
  ASSERT_EQ(0, mkdir(s.c_str(), 0755));
  ASSERT_EQ(0, mkdir(d.c_str(), 0755));
  const SInt32 si = AddChildRecord(s, "Gone", 0);
  const SInt32 di = AddChildRecord(d, "Gone", 1);
  // Removed only after its record was made: Load still finds the record, but its ref no longer
  // leads to a folder.
  ASSERT_EQ(0, rmdir(s.c_str()));
  Load(si, "", di);
  DoCopyFolderModTimes(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(39, ctx->readErrorType.load());
}

}  // namespace
