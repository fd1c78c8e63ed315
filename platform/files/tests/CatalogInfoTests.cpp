// Catalog fields: Finder info, lock, dates, permissions, links.
#include <gtest/gtest.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "Files.h"
#include "FilesTestUtil.h"
#include "Metadata.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

// Fixture for the catalog information tests. GoogleTest builds a new object for each test, so each
// starts with its own sandbox holding one file, "/doc", with the text "content". The tests change
// an item through FSSetCatalogInfo, the Meta calls or plain system calls, then read it back with
// FSGetCatalogInfo; mixing those routes shows whether the layer notices changes it did not make
// itself.
class CatalogInfoTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  // Builds a new string at each call, so File().c_str() is valid only within the expression that
  // uses it; a pointer kept longer would dangle.
  std::string File() { return sandbox.Path("/doc"); }
  void SetUp() override { WriteFile(File(), "content"); }
};

// A Unix time as the catalog shows it (seconds since 1904, 1/65536 s).
UTCDateTime UTCFromTimespecForTest(const struct timespec& ts) {
  // 2082844800 is the number of seconds from the start of 1904 to the start of 1970. The sum is
  // made in 64 bits because it outgrows 32 bits once the Unix time passes 2212122495; from there
  // on highSeconds becomes 1.
  const UInt64 secs = UInt64(ts.tv_sec) + 2082844800u;
  UTCDateTime d{};
  d.highSeconds = UInt16(secs >> 32);
  d.lowSeconds = UInt32(secs);
  // Truncates, so the result stays below 65536: 500000000 ns gives 32768 (0x8000) and 999999999 ns
  // gives 65535. The product needs 64 bits, as nanoseconds times 65536 can reach about 6.5e13.
  d.fraction = UInt16((UInt64(ts.tv_nsec) * 65536u) / 1000000000u);
  return d;
}

// A date given by its low 32 bits, with highSeconds left at 0. Date(3000000000) is 917155200 in
// Unix time, which is 3000000000 - 2082844800.
UTCDateTime Date(UInt32 low, UInt16 fraction = 0) {
  UTCDateTime d{};
  d.lowSeconds = low;
  d.fraction = fraction;
  return d;
}

TEST_F(CatalogInfoTest, FinderInfoRoundTripsInHostOrderAndIsStoredBigEndian) {
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  // The flags are a multi-byte value, so they reveal the byte order as the type and creator codes
  // do: the word is 0x400C, and the stored copy must hold 0x40 at byte 8 and 0x0C at byte 9
  // whatever order the host uses.
  FileInfo fi{FourCC("TEXT"), FourCC("Krev"), kIsInvisible | 0x000C, {10, 20}, 0};
  std::memcpy(info.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
  UInt8 stored[32];
  ASSERT_EQ(MetaGetFinderInfo(File().c_str(), stored), noErr);
  // The stored bytes have no terminating zero, so the length of 8 (type, then creator) is given
  // outright.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 8), "TEXTKrev");
  EXPECT_EQ(stored[8], 0x40);
  EXPECT_EQ(stored[9], 0x0C);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &back, nullptr, nullptr, nullptr), noErr);
  // The way back must undo the swap made on storing: the 16 bytes equal what was handed in, not
  // what is on disk.
  EXPECT_EQ(std::memcmp(back.finderInfo, info.finderInfo, 16), 0);
}

// What a new item is made with is all it holds: the stale sidecar of an
// earlier item of its name lends it nothing, and it can be made locked.
TEST_F(CatalogInfoTest, ItemsAreMadeWithTheirCatalogInfoAndNothingElse) {
  // Files and folders are made by different calls, so both go through the same checks. The two
  // rounds use different names, and the second does not meet what the first left.
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    const std::string name = folder ? "made folder" : "made file";
    const std::string path = sandbox.Path("/" + name);
    // The old item is a file in both rounds. It gets a resource fork, Finder info and a backup
    // date, so that each of them would show on the new item if its sidecar were taken over.
    WriteFile(path, "old");
    UInt8 oldInfo[32] = {'O', 'L', 'D', '!'};
    ASSERT_EQ(MetaWriteWholeResourceFork(path.c_str(), "fork", 4), noErr);
    ASSERT_EQ(MetaSetFinderInfo(path.c_str(), oldInfo), noErr);
    ASSERT_EQ(MetaSetBackupDate(path.c_str(), Date(77)), noErr);
    ASSERT_EQ(unlink(path.c_str()), 0);  // behind the layer's back: its sidecar stays
    // Finder info and backup date stay zero here yet are named in the bitmap below. Reading zeros
    // back therefore tells the new item's values from the old "OLD!" and 77.
    FSCatalogInfo info{};
    info.createDate = Date(3000000000u);
    info.contentModDate = Date(3100000000u);
    // The lock is asked for in the same call as the dates. A locked item refuses new dates with
    // fLckdErr, so a create that locked first and dated afterwards would fail here.
    info.nodeFlags = kFSNodeLockedMask;
    const FSCatalogInfoBitmap which = kFSCatInfoFinderInfo | kFSCatInfoCreateDate |
                                      kFSCatInfoContentMod | kFSCatInfoBackupDate |
                                      kFSCatInfoNodeFlags;
    const FSRef parent = RefOf(sandbox.Path("/"));
    const HFSUniStr255 u = Uni(name);
    FSRef made{};
    ASSERT_EQ(folder ? FSCreateDirectoryUnicode(&parent, u.length, u.unicode, which, &info, &made,
                                                nullptr, nullptr)
                     : FSCreateFileUnicode(&parent, u.length, u.unicode, which, &info, &made,
                                           nullptr),
              noErr);
    FSCatalogInfo back{};
    ASSERT_EQ(FSGetCatalogInfo(&made, which | kFSCatInfoRsrcSizes, &back, nullptr, nullptr, nullptr),
              noErr);
    const UInt8 zero[16] = {};
    EXPECT_EQ(std::memcmp(back.finderInfo, zero, 16), 0);
    EXPECT_EQ(UInt32(back.createDate.lowSeconds), 3000000000u);
    EXPECT_EQ(UInt32(back.contentModDate.lowSeconds), 3100000000u);
    EXPECT_EQ(UInt32(back.backupDate.lowSeconds), 0u);
    EXPECT_TRUE(back.nodeFlags & kFSNodeLockedMask);
    if (!folder) {
      EXPECT_EQ(UInt64(back.rsrcLogicalSize), 0u);
    }
    // A locked item refuses deletion, so the lock is taken off before the sandbox goes away.
    info.nodeFlags = 0;
    ASSERT_EQ(FSSetCatalogInfo(&made, kFSCatInfoNodeFlags, &info), noErr);
  }
}

// A stale sidecar that can't be removed fails the create, and the create is
// undone: no item is left that would show the old item's metadata.
int FailSidecarUnlink(int dir, const char* path, int flags) {
  // Looks at the last path component alone: "/x/._stale file" is refused because its leaf starts
  // with "._", while "/x/stale file" goes through. The undo of the create needs that second kind
  // of unlink to work. A path without a slash is taken whole.
  const char* slash = std::strrchr(path, '/');
  if (std::strncmp(slash ? slash + 1 : path, "._", 2) == 0) {
    // The caller reads the cause from errno, as after a real failed call; EIO is what the test
    // expects to come back as ioErr.
    errno = EIO;
    return -1;
  }
  // Goes to kRealSysCalls, not gSysCalls: the latter holds this very function while the test runs,
  // and calling through it would recurse without end.
  return kRealSysCalls.unlinkat(dir, path, flags);
}

TEST_F(CatalogInfoTest, AStaleSidecarThatCantBeRemovedFailsTheCreate) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    const std::string name = folder ? "stale folder" : "stale file";
    const std::string path = sandbox.Path("/" + name);
    WriteFile(path, "old");
    ASSERT_EQ(MetaWriteWholeResourceFork(path.c_str(), "fork", 4), noErr);
    ASSERT_EQ(unlink(path.c_str()), 0);  // behind the layer's back: its sidecar stays
    const FSRef parent = RefOf(sandbox.Path("/"));
    const HFSUniStr255 u = Uni(name);
    FSRef made{};
    // Put in after the setup and taken out before the first check, with no early return between
    // the two, so a failing expectation can't leave the fault in place for later tests.
    gSysCalls.unlinkat = FailSidecarUnlink;
    // No catalog information is passed, so the failure can't come from setting a field; clearing
    // away the old sidecar is what is left to fail.
    const OSErr err = folder ? FSCreateDirectoryUnicode(&parent, u.length, u.unicode, 0, nullptr,
                                                        &made, nullptr, nullptr)
                             : FSCreateFileUnicode(&parent, u.length, u.unicode, 0, nullptr, &made,
                                                   nullptr);
    gSysCalls = kRealSysCalls;
    EXPECT_EQ(err, ioErr);
    struct stat st;
    // lstat has to fail: a file or folder still standing under this name would be the half-made
    // item.
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the create was not undone";
  }
}

// The attribute list the catalog information read answers the engine's
// listing of the same file that follows, while the file is unchanged.
TEST_F(CatalogInfoTest, TheListingOfTheCatalogInfoServesTheNextListing) {
  ASSERT_EQ(0, lsetxattr(File().c_str(), "user.kept", "1", 1, 0));
  // File systems stamp changes with a coarse clock, so two changes close together can carry the
  // same change time. Without the pause the file could look too freshly changed for its list to be
  // relied on.
  usleep(150'000);  // the change time settles
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  // Taken after the catalog call, so the difference below counts reads made by the listings alone.
  const UInt64 reads = MetaXattrListReads();
  char names[256];
  // The list comes without the "user." prefix, and its length counts the closing zero: "kept" and
  // a zero make 5. With "more" added it is 5 + 5 = 10.
  ASSERT_EQ(MetaListXattrs(File().c_str(), names, sizeof names), 5);
  EXPECT_STREQ(names, "kept");
  EXPECT_EQ(MetaXattrListReads(), reads);
  ASSERT_EQ(0, lsetxattr(File().c_str(), "user.more", "2", 1, 0));
  EXPECT_EQ(MetaListXattrs(File().c_str(), names, sizeof names), 10);
  // Setting an attribute moves the file's change time, so the kept list no longer answers and
  // exactly one new read is made.
  EXPECT_EQ(MetaXattrListReads(), reads + 1);
}

// Takes one reference through a whole lock cycle. Delete and rename answer fLckdErr, but opening
// the fork for writing answers permErr, so callers see two different errors for the same lock.
TEST_F(CatalogInfoTest, LockRefusesChangesUntilCleared) {
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info), noErr);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_TRUE(back.nodeFlags & kFSNodeLockedMask);
  EXPECT_EQ(FSDeleteObject(&ref), fLckdErr);
  const HFSUniStr255 name = Uni("renamed");
  EXPECT_EQ(FSRenameUnicode(&ref, name.length, name.unicode, 0, nullptr), fLckdErr);
  // Left unset, since the open is expected to fail; there is no fork to close afterwards.
  FSIORefNum fork;
  EXPECT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork), permErr);
  EXPECT_EQ(ReadFile(File()), "content");
  // Node flags can still be set on a locked item. If the lock refused this change too, nothing
  // could take it off through this call.
  info.nodeFlags = 0;
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info), noErr);
  EXPECT_EQ(FSDeleteObject(&ref), noErr);
  EXPECT_FALSE(Exists(File()));
}

TEST_F(CatalogInfoTest, DatesSetAndReadBack) {
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  // The four dates differ from one another, so a field stored in or read from another's place
  // would show.
  info.createDate = Date(3000000000u);
  // 0x8000 is half a second, exactly 500000000 ns, so it survives the trip through nanoseconds
  // without rounding.
  info.contentModDate = Date(3100000000u, 0x8000);
  info.accessDate = Date(3200000000u);
  info.backupDate = Date(3300000000u);
  info.attributeModDate = Date(1);  // accepted and ignored
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoAllDates, &info), noErr);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoAllDates, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt32(back.createDate.lowSeconds), 3000000000u);
  EXPECT_EQ(UInt32(back.contentModDate.lowSeconds), 3100000000u);
  EXPECT_EQ(UInt32(back.contentModDate.fraction), 0x8000);
  EXPECT_EQ(UInt32(back.accessDate.lowSeconds), 3200000000u);
  EXPECT_EQ(UInt32(back.backupDate.lowSeconds), 3300000000u);
  // Setting this date reports no error, but the value must not stick.
  EXPECT_NE(UInt32(back.attributeModDate.lowSeconds), 1u);
}

// Setting a stored date looks once for the item's sidecar (for its lock and
// for the date's older copy there) and honours a lock however it is kept.
struct DateLockCase {
  // Also becomes the end of the test's name through the generator below, so it must be unique
  // among the cases and made of letters, digits and underscores.
  const char* name;
  bool folder;      // a folder, else a file
  bool sidecar;     // the item has a sidecar (holding a resource fork)
  int locked;       // 0 no; 1 through the store (the flag where it can be
                    // set, else its attribute); 2 by its attribute alone
};

// Joins the fixture, for its sandbox and "/doc", with GoogleTest's parameter interface, which
// supplies GetParam().
class SetDatesLockTest : public CatalogInfoTest, public ::testing::WithParamInterface<DateLockCase> {};

TEST_P(SetDatesLockTest, LooksForTheSidecarOnceAndRefusesALockedItem) {
  const DateLockCase& c = GetParam();
  const std::string item = c.folder ? sandbox.Path("/dir") : File();
  if (c.folder) {
    ASSERT_EQ(0, mkdir(item.c_str(), 0755));
  }
  if (c.sidecar) {
    ASSERT_EQ(noErr, MetaWriteWholeResourceFork(item.c_str(), "fork", 4));
  }
  // Case 1 lets the store choose how it keeps the lock. Case 2 writes the attribute directly, so
  // no file flag is set and the refusal has to come from reading the attribute.
  if (c.locked == 1) {
    ASSERT_EQ(noErr, MetaSetLocked(item.c_str(), 1));
  } else if (c.locked == 2) {
    const UInt8 one = 1;
    ASSERT_EQ(0, lsetxattr(item.c_str(), "user.talvane.locked", &one, 1, 0));
  }
  FSRef ref = RefOf(item);
  FSCatalogInfo info{};
  info.createDate = Date(3000000000u);
  info.contentModDate = Date(3100000000u);
  // Counted from here so that the looks made by the setup and by RefOf stay out of the difference.
  const UInt64 looks = MetaSidecarLooks();
  // The result is kept rather than asserted, because a locked case is meant to fail; the date is
  // read back either way to see whether anything was changed.
  const OSErr err = FSSetCatalogInfo(&ref, kFSCatInfoCreateDate | kFSCatInfoContentMod, &info);
  FSCatalogInfo back{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoCreateDate, &back, nullptr, nullptr, nullptr));
  if (c.locked) {
    EXPECT_EQ(fLckdErr, err);
    EXPECT_NE(3000000000u, UInt32(back.createDate.lowSeconds));
    ASSERT_EQ(noErr, MetaSetLocked(item.c_str(), 0));
  } else {
    EXPECT_EQ(noErr, err);
    // The difference spans the read-back above as well as the set, so both together, with two
    // dates and the lock check, may cost one look in all.
    EXPECT_EQ(1u, MetaSidecarLooks() - looks);
    EXPECT_EQ(3000000000u, UInt32(back.createDate.lowSeconds));
  }
}

// The unlocked cases pair file and folder with and without a sidecar, so the count of one look is
// checked even where the look finds nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SetDatesLockTest,
                         ::testing::Values(DateLockCase{"File", false, false, 0},
                                           DateLockCase{"Folder", true, false, 0},
                                           DateLockCase{"FileWithSidecar", false, true, 0},
                                           DateLockCase{"FolderWithSidecar", true, true, 0},
                                           DateLockCase{"LockedFile", false, false, 1},
                                           DateLockCase{"LockedFolderWithSidecar", true, true, 1},
                                           DateLockCase{"FolderLockedByAttribute", true, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogInfoTest, PermissionsCarryOwnerGroupAndFullMode) {
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  FSPermissionInfo p{};
  p.userID = 1234;
  p.groupID = 5678;
  p.mode = 0640;
  std::memcpy(info.permissions, &p, sizeof p);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoPermissions, &info), noErr);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoPermissions, &back, nullptr, nullptr, nullptr), noErr);
  FSPermissionInfo q;
  std::memcpy(&q, back.permissions, sizeof q);
  EXPECT_EQ(q.userID, 1234u);
  EXPECT_EQ(q.groupID, 5678u);
  // The mode comes back with the file type in it: 0640 was set, and 0100640 is read for a regular
  // file.
  EXPECT_EQ(q.mode, S_IFREG | 0640);
}

// Owner changes and mode changes through the fault seam while alive (the
// table is restored after).
struct CountedPermChanges {
  // Static because the replacements are lambdas without captures, the kind that converts to a
  // plain function pointer; they have no object to count in. Two of these alive at once would
  // share the counts.
  static inline int chowns = 0;
  static inline int chmods = 0;
  // Initialized before the constructor's body runs, so it holds the table as it was before the two
  // entries are replaced.
  SysCallTable saved = gSysCalls;
  CountedPermChanges() {
    // The counts outlive the object, so each use starts them again from zero.
    chowns = chmods = 0;
    gSysCalls.fchownat = [](int d, const char* p, uid_t u, gid_t g, int flags) {
      ++chowns;
      // Counts and then makes the real call, so the test can check the file's final owner and mode
      // as well as the number of calls.
      return kRealSysCalls.fchownat(d, p, u, g, flags);
    };
    gSysCalls.fchmodat = [](int d, const char* p, mode_t mode, int flags) {
      ++chmods;
      return kRealSysCalls.fchmodat(d, p, mode, flags);
    };
  }
  ~CountedPermChanges() { gSysCalls = saved; }
};

// Setting permissions sets only what the item lacks: an ID of all ones
// keeps the item's, an owner or mode it has already is not set again, and a
// chown (which clears set-ID bits) is always followed by the mode.
struct PermsCase {
  const char* name;
  mode_t startMode;
  UInt32 uid, gid;  // what is set (UInt32(-1): keep)
  mode_t mode;
  int chowns, chmods;  // calls expected
  uid_t endUid;        // 0: the task's own
};

class SetPermissionsTest : public CatalogInfoTest, public ::testing::WithParamInterface<PermsCase> {};

TEST_P(SetPermissionsTest, SetsOnlyWhatTheItemLacks) {
  const PermsCase& c = GetParam();
  const bool changesOwner = (c.uid != UInt32(-1) && c.uid != geteuid()) || c.endUid != 0;
  if (changesOwner && geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  // Sets the starting mode before the counting begins, by a direct call that does not pass through
  // the table.
  ASSERT_EQ(0, chmod(File().c_str(), c.startMode));
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  FSPermissionInfo p{};
  // In the table 0 stands for the task's own ID, not for root, and is replaced here. UInt32(-1)
  // goes through as it is, to ask that the item's ID be kept.
  p.userID = c.uid == 0 ? geteuid() : c.uid;
  p.groupID = c.gid == 0 ? getegid() : c.gid;
  p.mode = UInt16(c.mode);
  std::memcpy(info.permissions, &p, sizeof p);
  {
    CountedPermChanges counted;
    ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoPermissions, &info));
    EXPECT_EQ(c.chowns, CountedPermChanges::chowns);
    EXPECT_EQ(c.chmods, CountedPermChanges::chmods);
  }
  struct stat st{};
  ASSERT_EQ(0, lstat(File().c_str(), &st));
  // Masks off the file type but keeps the set-ID bits, which the chown case depends on.
  EXPECT_EQ(c.mode, st.st_mode & 07777);
  EXPECT_EQ(c.endUid ? c.endUid : geteuid(), st.st_uid);
}

// In the last case the wanted mode equals the starting one, yet one chmod is expected: the chown
// turns 06755 into 0755, and the mode must be set again to bring 06000 back. A mode comparison
// made before the chown would miss this.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPermissionsTest,
    ::testing::Values(PermsCase{"HasThemAlready", 0640, 0, 0, 0640, 0, 0, 0},
                      PermsCase{"ModeOnly", 0640, 0, 0, 0600, 0, 1, 0},
                      PermsCase{"KeepsIDs", 0640, UInt32(-1), UInt32(-1), 0644, 0, 1, 0},
                      PermsCase{"KeepsIDsAndMode", 0644, UInt32(-1), UInt32(-1), 0644, 0, 0, 0},
                      PermsCase{"ChownThenSetIDModeAgain", 06755, 1234, 1234, 06755, 1, 1, 1234}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogInfoTest, IDsOfRootAndChildren) {
  const FSRef root = RefOf(sandbox.Root());
  FSCatalogInfo info{};
  HFSUniStr255 name;
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume,
                             &info, &name, nullptr, nullptr),
            noErr);
  // On HFS volumes the root folder has ID 2 and its parent the made-up ID 1. IDs below 16 are
  // reserved, hence the lower bound on the file's own ID further down.
  EXPECT_EQ(info.nodeID, 2u);
  EXPECT_EQ(info.parentDirID, 1u);
  EXPECT_NE(info.volume, 0);
  const FSRef file = RefOf(File());
  FSRef parent;
  FSCatalogInfo fileInfo{};
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoParentDirID | kFSCatInfoNodeID, &fileInfo, &name, nullptr, &parent),
            noErr);
  EXPECT_EQ(fileInfo.parentDirID, 2u);
  EXPECT_GE(fileInfo.nodeID, 16u);
  EXPECT_EQ(HostName(name), "doc");
  EXPECT_EQ(FSCompareFSRefs(&parent, &root), noErr);
}

TEST_F(CatalogInfoTest, LinkIsSlnkRhapAndReadsItsText) {
  const std::string link = sandbox.Path("/link");
  // The target does not exist, so a call that followed the link instead of reading the link itself
  // would fail.
  ASSERT_EQ(symlink("/some/where", link.c_str()), 0);
  FSRef ref = RefOf(link);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoDataSizes | kFSCatInfoNodeFlags,
                             &info, nullptr, nullptr, nullptr),
            noErr);
  FileInfo fi;
  std::memcpy(&fi, info.finderInfo, sizeof fi);
  EXPECT_EQ(fi.fileType, kSymLinkFileType);
  EXPECT_EQ(fi.fileCreator, kSymLinkCreator);
  // The data size of a link is the length of its text: "/some/where" has 11 bytes.
  EXPECT_EQ(info.dataLogicalSize, 11u);
  FSIORefNum fork;
  EXPECT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork), permErr);
  ASSERT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork), noErr);
  char buf[64];
  ByteCount got = 0;
  // Asks for 64 bytes where 11 exist: the read returns eofErr and still delivers the 11, with
  // their number in `got`.
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 0, sizeof buf, buf, &got), eofErr);
  EXPECT_EQ(std::string(buf, got), "/some/where");
  EXPECT_EQ(FSCloseFork(fork), noErr);
  // Deleting the link never touches its target.
  WriteFile(sandbox.Path("/target"), "keep");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(sandbox.Path("/target").c_str(), link.c_str()), 0);
  // The link was removed and made anew, so the reference is taken again for the new object.
  ref = RefOf(link);
  EXPECT_EQ(FSDeleteObject(&ref), noErr);
  EXPECT_EQ(ReadFile(sandbox.Path("/target")), "keep");
}

// Giving a file the link type and creator replaces it by a symbolic link whose text is the file's
// data. A file can't change its type in place, so the item is a new object, and the reference
// taken before must still find it.
TEST_F(CatalogInfoTest, SlnkFinderInfoTurnsAFinishedFileIntoALink) {
  WriteFile(File(), "../elsewhere/target");
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  FileInfo fi{kSymLinkFileType, kSymLinkCreator, 0, {0, 0}, 0};
  std::memcpy(info.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
  char buf[64] = {};
  // readlink adds no terminating zero; the cleared buffer and the byte held back supply it for the
  // string comparison. The text has 19 bytes.
  ASSERT_EQ(readlink(File().c_str(), buf, sizeof buf - 1), 19);
  EXPECT_STREQ(buf, "../elsewhere/target");
  // The reference still names it.
  FSCatalogInfo back{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &back, nullptr, nullptr, nullptr), noErr);
}

TEST_F(CatalogInfoTest, SetFailureOnReadOnlyPathMapsErrno) {
  FSRef ref = RefOf(File());
  FSCatalogInfo info{};
  FSPermissionInfo p{};
  p.mode = 0600;
  std::memcpy(info.permissions, &p, sizeof p);
  // Removed after its reference was made, so the set has a valid reference but no item behind it,
  // and must answer fnfErr.
  unlink(File().c_str());
  EXPECT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoPermissions, &info), fnfErr);
}

// The fields a sidecar holds come from one look at it per call; the next
// call looks again, so a sidecar changed outside the layer is seen there.
TEST_F(CatalogInfoTest, TheSidecarIsLookedAtOncePerCallAndAgainAtTheNext) {
  const std::string donor = sandbox.Path("/donor");
  WriteFile(donor, "x");
  const UInt8 info[32] = {'T', 'E', 'X', 'T', 'K', 'r', 'e', 'v'};
  ASSERT_EQ(MetaWriteWholeResourceFork(File().c_str(), "fork", 4), noErr);
  ASSERT_EQ(MetaSetFinderInfo(File().c_str(), info), noErr);
  ASSERT_EQ(MetaSetBackupDate(File().c_str(), Date(77)), noErr);
  // Gives the donor a fork of 11 bytes against the 4 of "/doc", so the size alone tells whose
  // sidecar was read.
  ASSERT_EQ(MetaWriteWholeResourceFork(donor.c_str(), "longer fork", 11), noErr);
  FSRef ref = RefOf(File());
  FSCatalogInfo back{};
  const UInt64 looks = MetaSidecarLooks();
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoGettableInfo, &back, nullptr, nullptr, nullptr),
            noErr);
  // One look has to serve the fork size, Finder info, backup date and lock together.
  EXPECT_EQ(MetaSidecarLooks(), looks + 1);
  EXPECT_EQ(UInt64(back.rsrcLogicalSize), 4u);
  // The type is a 32-bit number in host order, so on a little-endian machine its bytes lie in
  // memory backwards.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.finderInfo), 4), "TXET");  // host order
  EXPECT_EQ(UInt32(back.backupDate.lowSeconds), 77u);
  EXPECT_FALSE(back.nodeFlags & kFSNodeLockedMask);
  // Someone else puts another sidecar in its place, then removes it.
  ASSERT_EQ(rename(MetaSidecarPath(donor.c_str()).c_str(), MetaSidecarPath(File().c_str()).c_str()),
            0);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoGettableInfo, &back, nullptr, nullptr, nullptr),
            noErr);
  EXPECT_EQ(UInt64(back.rsrcLogicalSize), 11u);
  ASSERT_EQ(unlink(MetaSidecarPath(File().c_str()).c_str()), 0);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes, &back, nullptr, nullptr, nullptr), noErr);
  // `back` still held 11 from the call before, so the zero was written by this one.
  EXPECT_EQ(UInt64(back.rsrcLogicalSize), 0u);
}

// Of an item with a sidecar, the store's attributes its listing did not
// show are not looked for on it; one set outside the layer since shows at
// the next call.
TEST_F(CatalogInfoTest, AnAttributeSetOutsideOnAnItemWithASidecarShowsAtTheNextCall) {
  ASSERT_EQ(MetaWriteWholeResourceFork(File().c_str(), "fork", 4), noErr);
  FSRef ref = RefOf(File());
  FSCatalogInfo back{};
  const FSCatalogInfoBitmap which = kFSCatInfoFinderInfo | kFSCatInfoBackupDate;
  // This first call sees the item without the two attributes. If that finding were kept for the
  // item, the call after they are set would still show zeros.
  ASSERT_EQ(FSGetCatalogInfo(&ref, which, &back, nullptr, nullptr, nullptr), noErr);
  const UInt8 zero[16] = {};
  EXPECT_EQ(std::memcmp(back.finderInfo, zero, 16), 0);
  EXPECT_EQ(UInt32(back.backupDate.lowSeconds), 0u);
  const UInt8 info[32] = {'T', 'E', 'X', 'T'};
  ASSERT_EQ(lsetxattr(File().c_str(), "user.com.apple.FinderInfo", info, sizeof info, 0), 0);
  // Laid out as the date's fields, high byte first: two bytes of high seconds (0), four of low
  // seconds (0xB2D05E00, which is 3000000000) and two of fraction (0).
  const UInt8 backup[8] = {0, 0, 0xB2, 0xD0, 0x5E, 0x00, 0, 0};
  ASSERT_EQ(lsetxattr(File().c_str(), "user.talvane.backupDate", backup, sizeof backup, 0), 0);
  ASSERT_EQ(FSGetCatalogInfo(&ref, which, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.finderInfo), 4), "TXET");  // host order
  EXPECT_EQ(UInt32(back.backupDate.lowSeconds), 3000000000u);
}

// An item with a sidecar shows its stored creation date, and without one
// the birth time its file system keeps.
TEST_F(CatalogInfoTest, AnItemWithASidecarShowsItsStoredCreationDateElseItsBirth) {
  ASSERT_EQ(MetaWriteWholeResourceFork(File().c_str(), "fork", 4), noErr);
  struct statx x;
  ASSERT_EQ(statx(AT_FDCWD, File().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &x),
            0);
  struct timespec born {};
  // statx reports in stx_mask which fields it filled in. Where the file system gives no birth
  // time, the modification time is the expected value instead.
  born.tv_sec = (x.stx_mask & STATX_BTIME) ? x.stx_btime.tv_sec : x.stx_mtime.tv_sec;
  born.tv_nsec = (x.stx_mask & STATX_BTIME) ? x.stx_btime.tv_nsec : x.stx_mtime.tv_nsec;
  const UTCDateTime expected = UTCFromTimespecForTest(born);
  FSRef ref = RefOf(File());
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoCreateDate, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt16(back.createDate.highSeconds), UInt16(expected.highSeconds));
  EXPECT_EQ(UInt32(back.createDate.lowSeconds), UInt32(expected.lowSeconds));
  // The fraction is compared too, so the layer must cut nanoseconds down the same way as the
  // helper above.
  EXPECT_EQ(UInt16(back.createDate.fraction), UInt16(expected.fraction));
  ASSERT_EQ(MetaSetCreateDate(File().c_str(), Date(3000000000u)), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoCreateDate, &back, nullptr, nullptr, nullptr), noErr);
  // Once a date is stored it wins over the birth time, which has not changed.
  EXPECT_EQ(UInt32(back.createDate.lowSeconds), 3000000000u);
}

// A lock kept in an item's sidecar (a link holds no attributes of its own)
// shows in its node flags.
TEST_F(CatalogInfoTest, ALockKeptInTheSidecarShows) {
  const std::string link = sandbox.Path("/link");
  ASSERT_EQ(symlink("doc", link.c_str()), 0);
  const UInt8 info[32] = {'s', 'l', 'n', 'k'};
  // Linux allows no "user." attributes on a symbolic link, so the Finder info goes to the sidecar,
  // which the next check confirms.
  ASSERT_EQ(MetaSetFinderInfo(link.c_str(), info), noErr);
  ASSERT_TRUE(Exists(sandbox.Path("/._link")));
  FSRef ref = RefOf(link);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &back, nullptr, nullptr, nullptr), noErr);
  // Having a sidecar must not by itself count as being locked.
  EXPECT_FALSE(back.nodeFlags & kFSNodeLockedMask);
  ASSERT_EQ(MetaSetLocked(link.c_str(), 1), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_TRUE(back.nodeFlags & kFSNodeLockedMask);
  ASSERT_EQ(MetaSetLocked(link.c_str(), 0), noErr);
}

// A folder's valence counts what the catalog shows: our sidecars are left
// out, a "._" file of someone else's is an item like any other.
TEST_F(CatalogInfoTest, ValenceLeavesOutOurSidecarsOnly) {
  const std::string folder = sandbox.Path("/folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFile(folder + "/a", "a");
  WriteFile(folder + "/b", "b");
  // Carries a sidecar's kind of name but plain text inside, so it has to be told apart by more
  // than its "._" prefix.
  WriteFile(folder + "/._theirs", "not a sidecar");
  ASSERT_EQ(MetaWriteWholeResourceFork((folder + "/a").c_str(), "fork", 4), noErr);
  // Without this check the test could pass emptily: had no sidecar been made, the count would be 3
  // as well.
  ASSERT_TRUE(Exists(folder + "/._a"));
  FSRef ref = RefOf(folder);
  FSCatalogInfo back{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoValence, &back, nullptr, nullptr, nullptr), noErr);
  // The folder holds four entries; "a", "b" and "._theirs" count, and "._a" does not.
  EXPECT_EQ(back.valence, 3u);
}

}  // namespace
