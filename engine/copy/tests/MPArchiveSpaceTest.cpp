// Making room in and pruning an archive folder, on real trees in a sandbox;
// writing back the current groups' records; catalog permissions from lstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "CatInfoPermissions.h"
#include "Files.h"
#include "FolderArray.h"
#include "MPArchive.h"
#include "MPArchiveSpace.h"
#include "MacErrors.h"
#include "Metadata.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

// Archive folders of groups and dated archives are built on disk, then scanned, pruned or thinned
// out for room, and the tests check which of them survive. An archive's age comes from the seconds
// at the start of its name, counted back from kRunTime, so the tests depend neither on the clock
// nor on file dates. MakeArchive fills the shared request, and each test sets its day limits or
// data size before the call. A separate fixture covers writing group records back through the
// engine's folder table, and the last test covers catalog permissions.
constexpr UInt32 kRunTime = 3000000000u;
constexpr UInt32 kDay = 86400;
constexpr UInt64 kMB = 1ull << 20;

// Uses lstat so that a link counts as present even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A failed lookup is recorded, but the test goes on with whatever is in the ref.
FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  return ref;
}

// An archive folder with groups and dated archives, on a volume of the sandbox.
struct ArchiveTree : ::testing::Test {
  SandboxRoot sandbox;
  std::string archive;
  // The request keeps a pointer to this, so both live in the fixture. It stays 0 as long as no
  // deletion has begun.
  std::atomic<SInt32> action{0};
  ArchiveSpaceRequest request{};

  // Kept apart from SetUp so that ArchiveVolume can put the archive on a volume of its own.
  void MakeArchive(const std::string& volume) {
    archive = volume + "/Archive";
    ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
    request.referenceTime = kRunTime;
    request.action = &action;
    request.freeMargin = 1;
  }
  void SetUp() override { MakeArchive(sandbox.AddFolderVolume("Arch")); }

  // "<group>/<time> run" holding one file of `bytes`; returns its path.
  std::string AddArchive(const std::string& group, UInt32 time, UInt64 bytes,
                         const std::string& suffix = " run") {
    std::string g = archive + "/" + group;
    // Not checked, since an earlier call may have made the group already. The dated folder below
    // must be new, so its mkdir is checked.
    mkdir(g.c_str(), 0755);
    // For example, kRunTime - 10 gives "2999999990 run".
    std::string a = g + "/" + std::to_string(time) + suffix;
    EXPECT_EQ(0, mkdir(a.c_str(), 0755));
    EXPECT_EQ(0, mkdir((a + "/Docs").c_str(), 0755));
    WriteBytes(a + "/Docs/file", bytes);
    return a;
  }
  FSRef ArchiveRef() { return RefOf(archive); }
};

TEST_F(ArchiveTree, ScanFindsDatedGroupsAndArchivesOnly) {
  AddArchive("Current Group", kRunTime - 10, 100);
  AddArchive("2900000000 closed", kRunTime - 100 * kDay, 100);
  AddArchive("misc", kRunTime - 200 * kDay, 100);  // no leading digits: not a group
  ASSERT_EQ(0, mkdir((archive + "/Current Group/notes").c_str(), 0755));
  std::string outside = sandbox.Path("/Library/outside");
  ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
  ASSERT_EQ(0, mkdir((outside + "/2800000000 x").c_str(), 0755));
  // The link's name begins with a number and its target holds a dated folder, so a scan that
  // followed links would count a third group.
  ASSERT_EQ(0, symlink(outside.c_str(), (archive + "/2700000000 link").c_str()));

  GroupFolderSizeRecord current{};
  current.fileCount = 77;
  GroupFolderList list;
  FSRef ref = ArchiveRef();
  // The order matters: the first scan fills the list with groups, and the second goes through that
  // list to find the archives of each.
  ASSERT_EQ(noErr, ScanGroupFolders(&ref, &list, &current));
  ASSERT_EQ(noErr, ScanAllArchiveFolders(&list));
  ASSERT_EQ(2u, list.groups.size());
  for (const GroupFolderEntry& g : list.groups) {
    ASSERT_NE(nullptr, g.archives);
    ASSERT_EQ(1u, g.archives->entries.size()) << g.hostName;  // "notes" is passed over
    if (g.hostName == "Current Group") {
      // The current group has no number in its name and is still listed, with time 0. A closed
      // group's time is read from its name.
      EXPECT_EQ(0u, g.time);
      EXPECT_EQ(kRunTime - 10, g.archives->entries[0].time);
      EXPECT_EQ(1, g.record.fileCount);  // rebuilt from the group, not the caller's record
    } else {
      EXPECT_EQ("2900000000 closed", g.hostName);
      EXPECT_EQ(2900000000u, g.time);
    }
  }
  DisposeGroupFolderList(&list);
  // The list holds a descriptor on the archive folder, and disposing of it must not leave that
  // open.
  EXPECT_EQ(-1, list.archiveFD);
}

TEST(ArchiveSpaceCheck, DeletableSpaceIsFreeSpacePlusEveryGroup) {
  struct Case {
    UInt32 freeBlocks;
    UInt64 freeBytes;
    UInt32 groupBlocks;
    UInt64 groupBytes;
    UInt64 neededBlocks;
    UInt64 neededBytes;
    OSErr result;
  };
  // Free space and groups add up to 10 + 5 = 15 blocks and 40960 + 20480 = 61440 bytes. An exact
  // fit passes, a 16th block fails even for 100 bytes, and one byte too many fails with a
  // different error although the blocks suffice.
  const Case cases[] = {
      {10, 40960, 5, 20480, 15, 61440, noErr},
      {10, 40960, 5, 20480, 16, 100, kArchiveVolumeTooSmallErr},
      {10, 40960, 5, 20480, 15, 61441, kArchiveSpaceNotDeletableErr},
      {0, 0, 0, 0, 0, 0, noErr},
  };
  for (const Case& c : cases) {
    GroupFolderList list;
    for (int i = 0; i < 2; ++i) {
      GroupFolderEntry g{};
      // Splits the total over two groups without losing the odd unit: 5 blocks become 3 and 2. A
      // check that looked at one group only would come out too low.
      g.record.blockCount = c.groupBlocks - (i == 0 ? c.groupBlocks / 2 : c.groupBlocks - c.groupBlocks / 2);
      g.record.byteCount = c.groupBytes - (i == 0 ? c.groupBytes / 2 : c.groupBytes - c.groupBytes / 2);
      list.groups.push_back(g);
    }
    FSVolumeInfo info{};
    info.freeBlocks = c.freeBlocks;
    info.freeBytes = c.freeBytes;
    // The function takes bytes before blocks, the reverse of the order in Case.
    EXPECT_EQ(c.result, IsTotalSpaceSufficient(&list, c.neededBytes, c.neededBlocks, &info))
        << c.neededBlocks << " " << c.neededBytes;
  }
}

TEST_F(ArchiveTree, PruneDeletesOldArchivesAndEmptiedGroupsButNeverTheCurrentGroup) {
  std::string oldest = AddArchive("2990000000 a", kRunTime - 40 * kDay, 1000);
  // Neither file is a dated archive, yet both would make a plain rmdir of the emptied group fail.
  WriteBytes(archive + "/2990000000 a/GroupFolderSize", 32);
  WriteBytes(archive + "/2990000000 a/.DS_Store", 10);
  std::string mixedOld = AddArchive("2995000000 b", kRunTime - 35 * kDay, 1000);
  std::string mixedNew = AddArchive("2995000000 b", kRunTime - 5 * kDay, 1000);
  // One day past the limit of 30, so being in the current group does not protect an archive.
  std::string currentOld = AddArchive("Current Group", kRunTime - 31 * kDay, 1000);
  request.pruneDays = 30;
  FSRef ref = ArchiveRef();
  ASSERT_EQ(noErr, PruneOldArchives(&ref, &request));
  EXPECT_FALSE(Exists(oldest));
  EXPECT_FALSE(Exists(archive + "/2990000000 a"));  // emptied closed group, with its files
  EXPECT_FALSE(Exists(mixedOld));
  // The group of this archive also lost one of 35 days, so age is judged for each archive and not
  // for the group.
  EXPECT_TRUE(Exists(mixedNew + "/Docs/file"));
  EXPECT_TRUE(Exists(archive + "/2995000000 b"));
  EXPECT_FALSE(Exists(currentOld));
  EXPECT_TRUE(Exists(archive + "/Current Group"));  // emptied, but never removed
  EXPECT_EQ(kDeletingArchiveAction, action.load());
}

TEST_F(ArchiveTree, NoPruneDaysDeletesNothing) {
  std::string old = AddArchive("Current Group", kRunTime - 400 * kDay, 10);
  // Zero and negative limits switch pruning off, even for an archive 400 days old.
  for (SInt32 days : {0, -5}) {
    request.pruneDays = days;
    FSRef ref = ArchiveRef();
    EXPECT_EQ(noErr, PruneOldArchives(&ref, &request));
    EXPECT_TRUE(Exists(old));
  }
  // A million days are 86400000000 seconds, far more than the 3000000000 of the run time, so the
  // cutoff would fall below zero.
  request.pruneDays = 1000000;  // further back than the clock goes: nothing is old enough
  FSRef ref = ArchiveRef();
  EXPECT_EQ(noErr, PruneOldArchives(&ref, &request));
  EXPECT_TRUE(Exists(old));
}

TEST_F(ArchiveTree, DeletionNeverFollowsALinkOutOfTheArchive) {
  std::string outside = sandbox.Path("/Library/precious");
  ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
  WriteBytes(outside + "/keep", 10);
  std::string a = AddArchive("Current Group", kRunTime - 60 * kDay, 10);
  // One link leads to a folder and lies deep in the archive, the other leads to a file and lies at
  // its top. Both must be removed as links, or the archive could not be deleted, and their targets
  // must stay.
  ASSERT_EQ(0, symlink(outside.c_str(), (a + "/Docs/link").c_str()));
  ASSERT_EQ(0, symlink((outside + "/keep").c_str(), (a + "/filelink").c_str()));
  request.pruneDays = 30;
  FSRef ref = ArchiveRef();
  ASSERT_EQ(noErr, PruneOldArchives(&ref, &request));
  EXPECT_FALSE(Exists(a));
  EXPECT_TRUE(Exists(outside + "/keep"));
}

TEST_F(ArchiveTree, LockedItemsAreUnlockedAndDeleted) {
  std::string a = AddArchive("Current Group", kRunTime - 60 * kDay, 10);
  // The lock is on a file two levels down, so unlocking has to happen item by item during the
  // deletion.
  ASSERT_EQ(noErr, MetaSetLocked((a + "/Docs/file").c_str(), true));
  request.pruneDays = 30;
  FSRef ref = ArchiveRef();
  ASSERT_EQ(noErr, PruneOldArchives(&ref, &request));
  EXPECT_FALSE(Exists(a));
}

TEST_F(ArchiveTree, SecondWayDeletesWhatTheFirstCouldNotWhateverTheName) {
  // Quotes, a dollar sign, backticks, a semicolon and a star all mean something to a shell. The
  // second way must still delete exactly this folder.
  std::string a = AddArchive("Current Group", kRunTime - 60 * kDay, 10, " it's $(x); `y` * \"z\"");
  WriteBytes(a + "/Docs/second", 10);
  request.pruneDays = 30;
  FSRef ref = ArchiveRef();
  {
    // The first deletion fails once: the first way leaves the tree behind.
    ScopedSysCallFault fault("unlinkat", EIO, 1, false);
    // Success is reported because the second way finished the work; the first failure must not
    // reach the caller.
    ASSERT_EQ(noErr, PruneOldArchives(&ref, &request));
  }
  EXPECT_FALSE(Exists(a));
}

TEST_F(ArchiveTree, ArchiveNeitherWayCanDeleteIsReported) {
  std::string older = AddArchive("Current Group", kRunTime - 60 * kDay, 10);
  FSRef ref = ArchiveRef();
  request.pruneDays = 30;
  {
    // With no count given, the fault lasts for the whole block, so both ways fail and EIO comes
    // back as ioErr.
    ScopedSysCallFault fault("unlinkat", EIO);
    EXPECT_EQ(ioErr, PruneOldArchives(&ref, &request));
  }
  EXPECT_TRUE(Exists(older + "/Docs/file"));
  // The item reported is the file that could not be removed, not the archive it lies in. Its ref
  // is made after the fault has ended.
  FSRef fileRef = RefOf(older + "/Docs/file");
  EXPECT_EQ(noErr, FSCompareFSRefs(&fileRef, &request.failedItem));
}

TEST_F(ArchiveTree, EnoughFreeSpaceDeletesNothing) {
  std::string a = AddArchive("Current Group", kRunTime - 60 * kDay, 10);
  // The archive is 60 days old, but making room does not go by age alone: with enough space free,
  // nothing is touched and the action stays 0.
  request.dataSize = 4096;
  FSRef ref = ArchiveRef();
  EXPECT_EQ(noErr, MakeArchiveSpace(&ref, &request));
  EXPECT_TRUE(Exists(a));
  EXPECT_EQ(0, action.load());
}

// The space tests need a volume whose free space only they change: a tmpfs.
struct ArchiveVolume : ArchiveTree {
  bool mounted = false;
  // Does not call the base SetUp, which would put the archive on an ordinary folder volume.
  void SetUp() override {
    std::string volume = sandbox.AddMountedVolume("Small", &mounted, 64);
    // Skipping here leaves SetUp before an archive is made, and GoogleTest then does not run the
    // test body.
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    MakeArchive(volume);
  }
};

TEST_F(ArchiveVolume, OldestArchivesGoFirstUntilTheItemFits) {
  std::string a = AddArchive("2990000000 closed", kRunTime - 30 * kDay, 20 * kMB);
  std::string b = AddArchive("Current Group", kRunTime - 20 * kDay, 20 * kMB);
  std::string c = AddArchive("Current Group", kRunTime - 10 * kDay, 20 * kMB);
  // The archives take up 60 MB and leave less than 10 MB free. Deleting the oldest gives back 20
  // MB, which is enough, so the search must stop there.
  request.dataSize = 10 * kMB;
  FSRef ref = ArchiveRef();
  ASSERT_EQ(noErr, MakeArchiveSpace(&ref, &request));
  EXPECT_FALSE(Exists(a));
  // The oldest archive was the only one in its closed group, so the emptied group goes with it.
  EXPECT_FALSE(Exists(archive + "/2990000000 closed"));
  EXPECT_TRUE(Exists(b));
  EXPECT_TRUE(Exists(c));
  EXPECT_EQ(kDeletingArchiveAction, action.load());
}

TEST_F(ArchiveVolume, ThisRunsArchiveIsNeverDeletedForRoom) {
  std::string a = AddArchive("Current Group", kRunTime - 20 * kDay, 20 * kMB);
  std::string b = AddArchive("Current Group", kRunTime - 10 * kDay, 20 * kMB);
  // Only its time, equal to the request's referenceTime, sets this archive apart from a and b.
  std::string run = AddArchive("Current Group", kRunTime, 20 * kMB);
  request.dataSize = 45 * kMB;  // more than deleting a and b frees
  FSRef ref = ArchiveRef();
  // An error does not mean that nothing was deleted: a and b are gone by the time the shortage is
  // certain.
  EXPECT_EQ(kArchiveNothingToDeleteErr, MakeArchiveSpace(&ref, &request));
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(Exists(b));
  EXPECT_TRUE(Exists(run + "/Docs/file"));
}

TEST_F(ArchiveVolume, KeepDaysProtectRecentArchives) {
  std::string old = AddArchive("Current Group", kRunTime - 20 * kDay, 20 * kMB);
  std::string recent = AddArchive("Current Group", kRunTime - 2 * kDay, 20 * kMB);
  AddArchive("Current Group", kRunTime - 1 * kDay, 20 * kMB);
  request.keepDays = 7;
  // Only the archive of 20 days is older than the 7 protected ones. The 20 MB it frees do not make
  // room for 25 MB, and the others may not be used to fill the gap.
  request.dataSize = 25 * kMB;
  FSRef ref = ArchiveRef();
  EXPECT_EQ(kArchiveNothingToDeleteErr, MakeArchiveSpace(&ref, &request));
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(recent));
}

TEST_F(ArchiveVolume, EmptyOldestArchiveDoesNotEndTheSearch) {
  std::string empty = archive + "/Current Group/" + std::to_string(kRunTime - 40 * kDay) + " empty";
  // Made here because the empty archive is put into the group before AddArchive is first called.
  mkdir((archive + "/Current Group").c_str(), 0755);
  ASSERT_EQ(0, mkdir(empty.c_str(), 0755));
  std::string a = AddArchive("Current Group", kRunTime - 30 * kDay, 30 * kMB);
  AddArchive("Current Group", kRunTime - 20 * kDay, 30 * kMB);
  request.dataSize = 10 * kMB;
  FSRef ref = ArchiveRef();
  ASSERT_EQ(noErr, MakeArchiveSpace(&ref, &request));
  // The empty archive is the oldest and goes first but frees next to nothing. That must not be
  // taken as a sign that further deletions are useless: the next one, of 30 MB, makes the room.
  EXPECT_FALSE(Exists(empty));
  EXPECT_FALSE(Exists(a));
}

TEST_F(ArchiveVolume, ItemLargerThanTheVolumeIsRefused) {
  std::string a = AddArchive("Current Group", kRunTime - 30 * kDay, 20 * kMB);
  request.dataSize = 100 * kMB;
  FSRef ref = ArchiveRef();
  // Refused before any deletion, since no amount of deleting could help. The archive is therefore
  // still there.
  EXPECT_EQ(kArchiveVolumeTooSmallErr, MakeArchiveSpace(&ref, &request));
  EXPECT_TRUE(Exists(a));
  // Within the volume, but more than all archives and the free space together:
  // the rest of the volume holds other files.
  WriteBytes(archive + "/../other", 30 * kMB);
  request.dataSize = 39 * kMB;
  // The other file and the archive hold 50 MB between them, and only the archive's 20 MB could be
  // won back. That is too little for 39 MB, so the archive must not be given up for nothing.
  EXPECT_EQ(kArchiveVolumeTooSmallErr, MakeArchiveSpace(&ref, &request));
  EXPECT_TRUE(Exists(a));
}

// The engine's current groups written back at the end of a run.
struct GroupSizesWriteBack : ::testing::Test {
  SandboxRoot sandbox;
  FolderArray* folders = NewFolderArray();
  std::string group;
  GroupSizeState sizes;

  void SetUp() override {
    group = sandbox.Path("/Current Group");
    ASSERT_EQ(0, mkdir(group.c_str(), 0755));
    FolderRecord r;
    InitFolderRecord(&r);
    r.ref = RefOf(group);
    r.exists = 1;
    // Side A alone gets a valid index. Side B keeps its default, which the test of an unknown
    // group relies on.
    sizes.a.currentGroupIndex = AddFolder(folders, &r);
    ASSERT_GE(sizes.a.currentGroupIndex, 0);
  }
  void TearDown() override {
    // Closes any record file that a test left open, before the folder table goes.
    CloseGroupFolderSizeFiles(&sizes);
    DisposeFolderArray(&folders);
  }
  GroupFolderSizeRecord OnDisk() {
    GroupFolderSizeRecord r{};
    // Reads by path and not through the descriptor held in sizes, so it shows what has really
    // reached the file.
    EXPECT_EQ(noErr, ReadFolderGroupSize(group, &r, nullptr));
    return r;
  }
};

TEST_F(GroupSizesWriteBack, ChangedRecordIsWrittenIntoTheGroupThenThroughTheOpenFile) {
  sizes.a.groupSize.fileCount = 4;
  sizes.a.groupSize.byteCount = 1234;
  sizes.a.groupSizeChanged = 1;
  WriteGroupFolderSizes(&sizes, folders);
  EXPECT_EQ(0, sizes.a.groupSizeChanged);
  EXPECT_GE(sizes.a.groupSizeFile, 0);  // kept open for the next write
  EXPECT_EQ(4, OnDisk().fileCount);
  // Unchanged: not written.
  sizes.a.groupSize.fileCount = 9;
  WriteGroupFolderSizes(&sizes, folders);
  EXPECT_EQ(4, OnDisk().fileCount);
  // The count of 9 is already in memory. Raising the flag is what gets it written, so code that
  // changes a record has to set the flag too.
  sizes.a.groupSizeChanged = 1;
  WriteGroupFolderSizes(&sizes, folders);
  EXPECT_EQ(9, OnDisk().fileCount);
  CloseGroupFolderSizeFiles(&sizes);
  EXPECT_EQ(-1, sizes.a.groupSizeFile);
}

TEST_F(GroupSizesWriteBack, GroupMissingOrUnknownWritesNothing) {
  // Side B has no valid index: logged, nothing written, the flag cleared.
  sizes.b.groupSizeChanged = 1;
  // The folder goes after its record was made, so the record still says it exists. Writing must
  // neither trust that nor create the folder again.
  ASSERT_EQ(0, rmdir(group.c_str()));
  sizes.a.groupSizeChanged = 1;
  WriteGroupFolderSizes(&sizes, folders);
  EXPECT_FALSE(Exists(group));
  EXPECT_EQ(-1, sizes.a.groupSizeFile);
  EXPECT_EQ(-1, sizes.b.groupSizeFile);
  EXPECT_EQ(0, sizes.b.groupSizeChanged);
}

TEST(CatInfoPermissions, OwnerGroupAndModeComeFromTheItemItself) {
  SandboxRoot sandbox;
  std::string file = sandbox.Path("/f"), link = sandbox.Path("/l");
  WriteBytes(file, 1);
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
  struct Case {
    std::string path;
    UInt16 type;
  };
  for (const Case& c : {Case{file, S_IFREG}, Case{link, S_IFLNK}}) {
    FSRef ref = RefOf(c.path);
    FSCatalogInfo info{};
    // Stale values in owner, group and mode, so that a field left unfilled shows up in the
    // comparisons below.
    FSPermissionInfo stale{12345, 54321, 0, 0, 0777, 0};
    // The catalog info keeps permissions as a plain array, so the structure is copied in and out
    // byte by byte.
    std::memcpy(info.permissions, &stale, sizeof stale);
    FSGetCatInfoPermissions(nullptr, &ref, &info, nullptr);
    FSPermissionInfo got;
    std::memcpy(&got, info.permissions, sizeof got);
    struct stat st;
    ASSERT_EQ(0, lstat(c.path.c_str(), &st));
    EXPECT_EQ(st.st_uid, got.userID);
    EXPECT_EQ(st.st_gid, got.groupID);
    EXPECT_EQ(UInt16(st.st_mode), got.mode);
    // For the link this must be S_IFLNK. Permissions taken from its target would show S_IFREG.
    EXPECT_EQ(c.type, got.mode & S_IFMT);
  }
  // An item that cannot be reached keeps what the record had.
  FSRef none{};
  FSCatalogInfo info{};
  info.permissions[0] = 99;
  FSGetCatInfoPermissions(nullptr, &none, &info, nullptr);
  EXPECT_EQ(99u, info.permissions[0]);
}

}  // namespace
