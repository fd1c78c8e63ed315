// The engine's archive steps on real trees: making room before a file is
// written into an archive, pruning old archives in a run, the group
// messages of the write task, and closing a full group.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "ItemOpsFixture.h"
#include "MPArchive.h"
#include "MPArchiveEngine.h"
#include "MPArchiveSpace.h"
#include "MPCopyWriteSteps.h"
#include "TextUtils.h"

namespace {

// Tests the archive side of the copy engine on real folders. One fixture puts an archive folder on
// side B and calls single engine steps directly, a derived one moves that folder to a small
// mounted volume where free space can run out, and the prune test drives a whole run through the
// engine fixture. Dated archives are made relative to one fixed run time, so their ages never
// depend on the clock. The group tests check the context's counters as well as the record files on
// disk.
constexpr UInt32 kRunTime = 3000000000u;
constexpr UInt32 kDay = 86400;
constexpr UInt64 kMB = 1ull << 20;

// Reads the group's size record back from its file, so a test sees what was really written and not
// the counters in memory.
GroupFolderSizeRecord RecordOnDisk(const std::string& group) {
  GroupFolderSizeRecord r{};
  EXPECT_EQ(noErr, ReadFolderGroupSize(group, &r, nullptr));
  return r;
}

// An archive folder (side B) beside the destination, with a context whose
// archive fields name it.
struct ArchiveEngineFixture : ItemOpsFixture {
  std::string archive;
  SInt32 archiveIndex = -1;

  void SetUpArchive(const std::string& volume) {
    archive = volume + "/Archive";
    ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
    archiveIndex = AddFolderRecordAt(folders, archive, "Archive", 2, -1);
    ASSERT_GE(archiveIndex, 0);
    // Index -1 means side A has no archive folder, so only operations for side B can find one.
    ctx->archiveFolderIndexA = -1;
    ctx->archiveFolderIndexB = archiveIndex;
    ctx->copyOptions = kCopyOptArchiveB;
    // The run's own time: an archive with this date is this run's archive, and group records are
    // stamped with it.
    ctx->archiveRefTime = kRunTime;
    ctx->groupSizes.b.groupSizeAtStart.blockSize = 4096;
    // The mask is the block size less one, as rounding up to whole blocks needs: 4096 and 4095.
    ctx->groupSizes.b.groupSizeAtStart.blockMask = 4095;
  }
  void SetUp() override {
    ItemOpsFixture::SetUp();
    SetUpArchive(sandbox.AddFolderVolume("Arch"));
  }
  // "<group>/<dated name>/Docs/file" of `bytes`; returns the dated folder.
  std::string AddArchive(const std::string& group, UInt32 time, UInt64 bytes) {
    const std::string g = archive + "/" + group;
    // The result is not checked, because a second archive in the same group finds the folder
    // already there.
    mkdir(g.c_str(), 0755);
    const std::string a = g + "/" + ArchiveName(time);
    // This one is checked: two archives with the same time in one group would get the same name,
    // and the second mkdir would fail.
    EXPECT_EQ(0, mkdir(a.c_str(), 0755));
    EXPECT_EQ(0, mkdir((a + "/Docs").c_str(), 0755));
    WriteBytes(a + "/Docs/file", bytes);
    return a;
  }
  bool WriteErrorPosted() const { return (ctx->copyErrorFlags & kCopyErrorIsWrite) != 0; }
};

// Making room needs a volume whose free space only the test changes.
struct ArchiveSpaceOnVolume : ArchiveEngineFixture {
  bool mounted = false;
  std::string small;
  void SetUp() override {
    // Calls the base fixture and not its direct parent, whose SetUp would put the archive on the
    // ordinary folder volume.
    ItemOpsFixture::SetUp();
    small = sandbox.AddMountedVolume("Small", &mounted, 64);
    // Where mounting is not possible the test is skipped before an archive is made, as there would
    // be no volume with a limited size to fill.
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    SetUpArchive(small);
  }
  OSErr MakeRoom(UInt64 dataSize, UInt16 opFlags = UInt16(COPY_FILE | OP_ARCHIVE_B)) {
    // The engine takes the archive bits from the file being written, so they are set here before
    // each call.
    ctx->writeFileDescription.opFlags = opFlags;
    FSCatalogInfo info{};
    info.dataLogicalSize = dataSize;
    const FSRef item = RefOf(dst);
    const HFSUniStr255 name = UniName("incoming");
    return MakeArchiveSpaceOnVolume(ctx, &info, VolOf(small), &item, &name);
  }
};

TEST_F(ArchiveSpaceOnVolume, OldestArchiveGoesFirstAndThisRunsArchiveNeverDoes) {
  const std::string oldest = AddArchive("Current Group", kRunTime - 30 * kDay, 20 * kMB);
  const std::string older = AddArchive("Current Group", kRunTime - 10 * kDay, 20 * kMB);
  // This run's archive already holds what the run archived so far.
  const std::string thisRun = AddArchive("Current Group", kRunTime, 20 * kMB);
  // The three archives take 60 MB of the small volume. Deleting the oldest frees 20 MB, enough for
  // a 10 MB file, so the second oldest must survive.
  ASSERT_EQ(noErr, MakeRoom(10 * kMB));
  EXPECT_FALSE(Exists(oldest));
  EXPECT_TRUE(Exists(older));
  EXPECT_TRUE(Exists(thisRun + "/Docs/file"));
  EXPECT_FALSE(WriteErrorPosted());
  EXPECT_EQ(kDeletingArchiveAction, ctx->copyAction.load());

  // More than every older archive frees: this run's archive stays, and the
  // file is stopped with the space error.
  EXPECT_EQ(kArchiveNothingToDeleteErr, MakeRoom(45 * kMB));
  // Even with this archive gone, about 44 MB is the most that can be free beside this run's 20 MB,
  // too little for 45 MB. The deletion is not undone when the request then fails.
  EXPECT_FALSE(Exists(older));
  // The file is opened at its end, so the position is its size; the archive must be whole, not
  // just present.
  EXPECT_EQ(20 * kMB, UInt64(std::ifstream(thisRun + "/Docs/file", std::ios::ate | std::ios::binary).tellg()));
  ASSERT_TRUE(WriteErrorPosted());
  EXPECT_EQ(kArchiveNothingToDeleteErr, ctx->writeErrorCode.load());
  EXPECT_EQ(kArchiveSpaceReadError, ctx->writeErrorType.load());
  // No archive item was named, so the error names the file being written.
  EXPECT_EQ(1, ctx->writeErrorRefValid);
  EXPECT_EQ("incoming", UniText(ctx->writeErrorName));
}

TEST_F(ArchiveSpaceOnVolume, NothingIsDoneOffTheArchivesVolumeOrWithoutAnArchiveBit) {
  // The two archives fill 60 MB, so a 20 MB file would force a deletion if any of the calls below
  // did the work.
  const std::string oldest = AddArchive("Current Group", kRunTime - 30 * kDay, 30 * kMB);
  AddArchive("Current Group", kRunTime - 20 * kDay, 30 * kMB);
  ctx->writeFileDescription.opFlags = UInt16(COPY_FILE | OP_ARCHIVE_B);
  FSCatalogInfo info{};
  info.dataLogicalSize = 20 * kMB;
  const FSRef item = RefOf(dst);
  // The file goes to the destination's volume, where deleting archives would free nothing for it.
  EXPECT_EQ(noErr, MakeArchiveSpaceOnVolume(ctx, &info, VolOf(dst), &item, nullptr));
  EXPECT_EQ(noErr, MakeRoom(20 * kMB, COPY_FILE));
  // Side A keeps no archive in this run.
  EXPECT_EQ(noErr, MakeRoom(20 * kMB, UInt16(COPY_FILE | OP_ARCHIVE_A)));
  EXPECT_TRUE(Exists(oldest));
  EXPECT_FALSE(WriteErrorPosted());
}

// PRUNE_OLD_ARCHIVES carried out by the read task in a run.
TEST_F(EngineFixture, PruneRunDeletesArchivesPastTheAgeLimitAndEmptiedClosedGroups) {
  const std::string archive = sandbox.Path("/Archive");
  ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
  const SInt32 archiveIndex = AddFolderRecordAt(folders, archive, "Archive", 1, -1);
  // The fixture's source and destination already hold indexes 0 and 1.
  ASSERT_EQ(2, archiveIndex);
  auto add = [&](const std::string& group, UInt32 time) {
    const std::string g = archive + "/" + group;
    mkdir(g.c_str(), 0755);
    const std::string a = g + "/" + ArchiveName(time);
    EXPECT_EQ(0, mkdir(a.c_str(), 0755));
    WriteFile(a + "/f", "x");
    return a;
  };
  const std::string old = add("Current Group", kRunTime - 30 * kDay);
  const std::string recent = add("Current Group", kRunTime - 5 * kDay);
  // A closed group has a name of its own instead of Current Group; here it starts with the time of
  // its only archive.
  const std::string closedGroup = std::to_string(kRunTime - 40 * kDay) + " closed";
  const std::string closedOld = add(closedGroup, kRunTime - 40 * kDay);
  job->archiveFlags = kArchiveSideA | kArchivePrune;
  job->archiveFolderIndexA = archiveIndex;
  job->firstGroupIndexA = -1;
  job->archiveFolderIndexB = -1;
  job->firstGroupIndexB = -1;
  // With a limit of 10 days, the archives aged 30 and 40 days go and the one aged 5 days stays.
  job->archiveLong3 = 10;  // prune days
  job->runStartTime = kRunTime;
  Init();
  Queue(PRUNE_OLD_ARCHIVES, "", 0, 0);
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(recent + "/f"));
  EXPECT_FALSE(Exists(closedOld));
  // Its only archive was past the limit, so the emptied group goes with it, while Current Group
  // still holds the recent archive.
  EXPECT_FALSE(Exists(archive + "/" + closedGroup));
  EXPECT_TRUE(Exists(archive + "/Current Group"));
}

// ---- the write task's group messages ------------------------------------------

TEST_F(ArchiveEngineFixture, MoveRecordCountsIntoEverySideItsOpWordNames) {
  // Both sides get block sizes here, since the fixture sets only side B's size at the start and
  // the counters round by groupSize.
  for (GroupSizeSide* side : {&ctx->groupSizes.a, &ctx->groupSizes.b}) {
    side->groupSize.blockSize = 4096;
    side->groupSize.blockMask = 4095;
  }
  // Counts build up from case to case, as nothing is reset between them. Side A goes 1, 2, 2 and
  // side B 0, 1, 1; the last record would raise B to 2 if it were not discarded.
  struct Case {
    SInt32 opWord;
    SInt32 discard;
    SInt32 countA, countB;
  } cases[] = {
      {MOVE_FILE_TO_ARCHIVE | OP_ARCHIVE_A | OP_GROUP_SIZE_A, 0, 1, 0},
      {MOVE_FILE_TO_ARCHIVE | OP_GROUP_SIZE_A | OP_GROUP_SIZE_B, 0, 2, 1},
      {MOVE_FILE_TO_ARCHIVE | OP_GROUP_SIZE_B, 1, 2, 1},  // discarded after a write error
  };
  for (const Case& c : cases) {
    const MoveToArchiveRecord record{7, c.opWord, 5000, 10};
    // The record is placed at offset 64 instead of the start of the buffer, so the step must use
    // the offset it is given.
    std::memcpy(ctx->copyBuffer + 64, &record, sizeof record);
    ctx->discardWrites = c.discard;
    DoRecordMoveToArchive(ctx, 64, sizeof record);
    EXPECT_EQ(c.countA, ctx->groupSizes.a.groupSize.fileCount) << std::hex << c.opWord;
    EXPECT_EQ(c.countB, ctx->groupSizes.b.groupSize.fileCount) << std::hex << c.opWord;
  }
  // 5,000 bytes take two blocks, the 10-byte resource fork one more.
  EXPECT_EQ(6u, ctx->groupSizes.a.groupSize.blockCount);
  // Two records counted for side A, each with 5,000 data bytes and 10 resource bytes, give 10,020.
  EXPECT_EQ(2u * 5010, UInt64(ctx->groupSizes.a.groupSize.byteCount));
  // The stamp is the context's archive reference time, set by the fixture.
  EXPECT_EQ(kRunTime, ctx->groupSizes.b.groupSize.lastArchiveTime);
  EXPECT_EQ(1, ctx->groupSizes.b.groupSizeChanged);
}

TEST_F(ArchiveEngineFixture, NewGroupClosesThePreviousRecordAndStartsAnEmptyOne) {
  const std::string oldGroup = archive + "/Current Group";
  ASSERT_EQ(0, mkdir(oldGroup.c_str(), 0755));
  GroupSizeSide& b = ctx->groupSizes.b;
  b.currentGroupIndex = AddFolderRecordAt(folders, oldGroup, "Current Group", 2, -1);
  b.groupSize = GroupFolderSizeRecord{4096, 4095, 3, 5, 12000, kRunTime - kDay, 0};
  // The record on disk now says 3 files and 12,000 bytes, and its file stays open in
  // groupSizeFile.
  ASSERT_EQ(noErr, WriteGroupFolderSize(oldGroup, &b.groupSize, &b.groupSizeFile));
  b.groupSize.fileCount = 4;
  b.groupSize.byteCount = 15000;
  // The counters in memory are now ahead of the file, and this flag marks them as still to be
  // written.
  b.groupSizeChanged = 1;
  // The read task renamed the full group and made the new one.
  const std::string closed = archive + "/" + ArchiveName(kRunTime - kDay);
  // An open file stays usable when its folder is renamed, so the old record can still be completed
  // under the closed group's name.
  ASSERT_EQ(0, rename(oldGroup.c_str(), closed.c_str()));
  ASSERT_EQ(0, mkdir(oldGroup.c_str(), 0755));
  const SInt32 newIndex = AddFolderRecordAt(folders, oldGroup, "Current Group", 2, -1);
  // DoNewGroupFolder is given only an index, so the new group's place under the archive folder has
  // to be in its record beforehand.
  mpcGetFolderPtr(ctx, newIndex, -1)->parentIndex = archiveIndex;
  DoNewGroupFolder(ctx, newIndex);
  EXPECT_EQ(newIndex, b.currentGroupIndex.load());
  EXPECT_EQ(0, b.groupSizeChanged);
  EXPECT_GE(b.groupSizeFile, 0);
  const GroupFolderSizeRecord before = RecordOnDisk(closed);
  // 4 files and 15,000 bytes, not the 3 and 12,000 written first, show that the pending counts
  // were saved before the switch.
  EXPECT_EQ(4, before.fileCount);
  EXPECT_EQ(15000u, UInt64(before.byteCount));
  const GroupFolderSizeRecord fresh = RecordOnDisk(oldGroup);
  EXPECT_EQ(0, fresh.fileCount);
  EXPECT_EQ(0u, fresh.blockCount);
  EXPECT_EQ(0u, UInt64(fresh.byteCount));
  // The step left the new group's record file open, so the test closes it.
  CloseGroupFolderSizeFiles(&ctx->groupSizes);
}

// ---- closing a full group (read task) ---------------------------------------

TEST_F(ArchiveEngineFixture, ClosedGroupTakesItsNewestArchivesNameNumberedWhenTaken) {
  struct Case {
    const char* label;
    bool withArchives;
    bool nameTaken;
    std::string expected;
  } cases[] = {
      {"newest archive", true, false, ArchiveName(kRunTime - 2 * kDay)},
      {"name taken", true, true, ArchiveName(kRunTime - 2 * kDay) + " #2"},
      {"no archive inside", false, false, "queued name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the archive folder between cases but keeps the folder itself, so archiveIndex stays
    // good. The star is outside the quotes so that the shell expands it.
    ASSERT_EQ(0, system(("rm -rf '" + archive + "'/*").c_str()));
    const std::string group = archive + "/Current Group";
    ASSERT_EQ(0, mkdir(group.c_str(), 0755));
    if (c.withArchives) {
      // The older archive is there to show that the newest one, 2 days old, gives the group its
      // name.
      AddArchive("Current Group", kRunTime - 9 * kDay, 1);
      AddArchive("Current Group", kRunTime - 2 * kDay, 1);
    }
    if (c.nameTaken) {
      // A folder already has the name the group should take, which forces the numbered form ending
      // in #2.
      ASSERT_EQ(0, mkdir((archive + "/" + ArchiveName(kRunTime - 2 * kDay)).c_str(), 0755));
    }
    const SInt32 index = AddFolderRecordAt(folders, group, "Current Group", 2, -1);
    // The queued name is used only when the group holds no archive to take a name from.
    Load(index, "queued name");
    DoRenameGroupFolder(ctx);
    EXPECT_EQ(kReadStateNextElement, ctx->readState);
    EXPECT_FALSE(ReadErrorPosted());
    EXPECT_FALSE(Exists(group));
    EXPECT_TRUE(Exists(archive + "/" + c.expected));
  }
}

TEST_F(ArchiveEngineFixture, GroupThatCannotBeRenamedIsReported) {
  const std::string group = archive + "/Current Group";
  ASSERT_EQ(0, mkdir(group.c_str(), 0755));
  const SInt32 index = AddFolderRecordAt(folders, group, "Current Group", 2, -1);
  // The target must not be empty: rename replaces an empty folder, but fails on one that holds a
  // file.
  ASSERT_EQ(0, mkdir((archive + "/taken").c_str(), 0755));
  WriteFile(archive + "/taken/x", "x");
  Load(index, "taken");
  DoRenameGroupFolder(ctx);
  ASSERT_TRUE(ReadErrorPosted());
  EXPECT_EQ(38, ctx->readErrorType.load());
  EXPECT_TRUE(Exists(group));
  // The folder that was in the way keeps its contents, and the group keeps its old name.
  EXPECT_EQ("x", ReadFile(archive + "/taken/x"));
}

TEST_F(ArchiveEngineFixture, CreatedGroupBecomesCurrentAndTheWriteTaskIsTold) {
  const HFSUniStr255 name = UniName("Current Group");
  FolderRecord r;
  InitFolderRecord(&r);
  r.aORb = 2;
  r.parentIndex = archiveIndex;
  r.name = AddFolderNameToPool(folders, &name);
  // Only the record is added; the folder does not exist on disk until the step creates it.
  const SInt32 index = AddFolder(folders, &r);
  Load(archiveIndex, "Current Group", index);
  // The count before the step is kept, so the checks below measure only the messages it adds.
  const SInt32 pending = ctx->writeMsgPending;
  DoCreateGroupFolder(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_TRUE(Exists(archive + "/Current Group"));
  // The record is marked as existing once the folder is made, so later steps can rely on it.
  EXPECT_EQ(1, mpcGetFolderPtr(ctx, index, -1)->exists);
  EXPECT_EQ(index, ctx->groupSizes.b.currentGroupIndex.load());
  EXPECT_EQ(pending + 1, ctx->writeMsgPending.load());
  // Queued a second time: made once, no second message.
  DoCreateGroupFolder(ctx);
  EXPECT_EQ(pending + 1, ctx->writeMsgPending.load());
  EXPECT_FALSE(ReadErrorPosted());
}

}  // namespace
