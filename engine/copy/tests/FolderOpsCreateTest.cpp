// Folder creation on real trees: the counterpart of a source folder with
// its lock, mode and attributes, an existing counterpart, and a plain
// folder queued twice.
#include <sys/stat.h>

#include <unistd.h>

#include "ItemOpsFixture.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

struct CreateFixture : ItemOpsFixture {
  // A destination record below `parent` for a folder not yet on disk.
  SInt32 Placeholder(const std::string& name, SInt32 parent) {
    FolderRecord r;
    InitFolderRecord(&r);
    HFSUniStr255 n = UniName(name);
    r.exists = 0;
    r.aORb = 2;
    r.parentIndex = parent;
    r.name = AddFolderNameToPool(folders, &n);
    return AddFolder(folders, &r);
  }
  mode_t Mode(const std::string& p) {
    struct stat st{};
    EXPECT_EQ(0, lstat(p.c_str(), &st));
    return st.st_mode & 07777;
  }
};

struct LockCase {
  bool copyLockState;
  bool expectLocked;
};

class CopyFolderLockTest : public CreateFixture, public ::testing::WithParamInterface<LockCase> {};

TEST_P(CopyFolderLockTest, MakesTheCounterpartWithModeAndLockRule) {
  const std::string s = src + "/Docs";
  ASSERT_EQ(0, mkdir(s.c_str(), 0750));
  ASSERT_EQ(0, MetaSetXattr(s.c_str(), "user.tag", "t", 1, 0));
  SetLocked(s, true);
  const SInt32 si = AddChildRecord(s, "Docs", 0);
  const SInt32 di = Placeholder("Docs", 1);
  Load(si, "Docs", di);
  ctx->copyLockState = GetParam().copyLockState;
  ctx->sysVersionNo = 0x1060;
  DoStartCopyingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted()) << ctx->readErrorType.load() << " " << ctx->readErrorCode.load();
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  ASSERT_TRUE(Exists(dst + "/Docs"));
  EXPECT_EQ(0750u, Mode(dst + "/Docs"));
  EXPECT_EQ(GetParam().expectLocked, IsLocked(dst + "/Docs"));
  char v[4] = {};
  EXPECT_EQ(1, MetaGetXattr((dst + "/Docs").c_str(), "user.tag", v, sizeof v));
  FolderRecord* d = mpcGetFolderPtr(ctx, di, -1);
  EXPECT_EQ(1, d->exists);
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&d->ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  EXPECT_EQ(info.nodeID, d->dirID);
  if (IsLocked(dst + "/Docs")) SetLocked(dst + "/Docs", false);
  SetLocked(s, false);
}

INSTANTIATE_TEST_SUITE_P(Lock, CopyFolderLockTest, ::testing::Values(LockCase{false, false}, LockCase{true, true}));

// The mode the counterpart gets is the source's when the folder is copied,
// not when its record was taken.
TEST_F(CreateFixture, ModeChangedAfterTheRecordWasTakenIsTheOneCopied) {
  const std::string s = src + "/Later";
  ASSERT_EQ(0, mkdir(s.c_str(), 0755));
  const SInt32 si = AddChildRecord(s, "Later", 0);
  const SInt32 di = Placeholder("Later", 1);
  ASSERT_EQ(0, chmod(s.c_str(), 0710));
  Load(si, "Later", di);
  ctx->sysVersionNo = 0x1060;
  DoStartCopyingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(0710u, Mode(dst + "/Later"));
}

TEST_F(CreateFixture, ExistingCounterpartGetsModeAndKeepsItsAttributes) {
  const std::string s = src + "/Pics", d = dst + "/Pics";
  ASSERT_EQ(0, mkdir(s.c_str(), 0755));
  ASSERT_EQ(0, mkdir(d.c_str(), 0700));
  WriteFile(d + "/kept.jpg", "jpg");
  ASSERT_EQ(0, MetaSetXattr(d.c_str(), "user.own", "o", 1, 0));
  ASSERT_EQ(0, MetaSetXattr(s.c_str(), "user.src", "s", 1, 0));
  const SInt32 si = AddChildRecord(s, "Pics", 0);
  const SInt32 di = Placeholder("Pics", 1);
  Load(si, "Pics", di);
  ctx->sysVersionNo = 0x1060;
  DoStartCopyingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(0755u, Mode(d));
  EXPECT_EQ("jpg", ReadFile(d + "/kept.jpg"));
  char v[4] = {};
  EXPECT_EQ(1, MetaGetXattr(d.c_str(), "user.own", v, sizeof v));
  EXPECT_EQ(1, MetaGetXattr(d.c_str(), "user.src", v, sizeof v));
  EXPECT_EQ(1, mpcGetFolderPtr(ctx, di, -1)->exists);
}

// Owner and mode changes, and opens of `path`, through the fault seam while
// alive (the table is restored after).
struct CountedPermCalls {
  static inline int opens = 0;       // opens of the path
  static inline int byDescriptor = 0;  // fchown and fchmod
  static inline int byPath = 0;      // fchownat and fchmodat
  static inline std::string target;
  SysCallTable saved = gSysCalls;
  explicit CountedPermCalls(const std::string& path) {
    opens = byDescriptor = byPath = 0;
    target = path;
    gSysCalls.open = [](const char* p, int flags, mode_t mode) {
      if (target == p) ++opens;
      return kRealSysCalls.open(p, flags, mode);
    };
    gSysCalls.fchmod = [](int fd, mode_t mode) {
      ++byDescriptor;
      return kRealSysCalls.fchmod(fd, mode);
    };
    gSysCalls.fchown = [](int fd, uid_t u, gid_t g) {
      ++byDescriptor;
      return kRealSysCalls.fchown(fd, u, g);
    };
    gSysCalls.fchmodat = [](int d, const char* p, mode_t mode, int flags) {
      ++byPath;
      return kRealSysCalls.fchmodat(d, p, mode, flags);
    };
    gSysCalls.fchownat = [](int d, const char* p, uid_t u, gid_t g, int flags) {
      ++byPath;
      return kRealSysCalls.fchownat(d, p, u, g, flags);
    };
  }
  ~CountedPermCalls() { gSysCalls = saved; }
};

// A new folder gets its owner and mode from the create, on the create's own
// descriptor: it is never opened by its path for them, and a mode mkdirat
// already gave it is not set again. Owners are copied only when the job sets
// them; otherwise the folder keeps the task's.
struct NewFolderPermsCase {
  const char* name;
  mode_t mode;         // the source's mode (0: what mkdirat gives)
  uid_t owner;         // the source's owner and group (0: the task's)
  bool setOwners;      // the job copies owners
  int changes;         // chown and chmod calls expected on the descriptor
  uid_t expectOwner;   // the new folder's owner
};

class NewFolderPermsTest : public CreateFixture, public ::testing::WithParamInterface<NewFolderPermsCase> {};

TEST_P(NewFolderPermsTest, AreSetOnTheCreatesDescriptorOnlyWhereTheyDiffer) {
  const NewFolderPermsCase& c = GetParam();
  if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = c.mode ? c.mode : mode_t(0777 & ~mask);
  const std::string s = src + "/" + c.name;
  ASSERT_EQ(0, mkdir(s.c_str(), mode));
  ASSERT_EQ(0, chmod(s.c_str(), mode));
  if (c.owner != 0) {
    ASSERT_EQ(0, lchown(s.c_str(), c.owner, c.owner));
  }
  const SInt32 si = AddChildRecord(s, c.name, 0);
  const SInt32 di = Placeholder(c.name, 1);
  Load(si, c.name, di);
  ctx->sysVersionNo = 0x1060;
  ctx->setOwners = c.setOwners;
  CountedPermCalls counted(dst + "/" + c.name);
  DoStartCopyingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted()) << ctx->readErrorType.load() << " " << ctx->readErrorCode.load();
  EXPECT_EQ(mode, Mode(dst + "/" + c.name));
  struct stat st{};
  ASSERT_EQ(0, lstat((dst + "/" + c.name).c_str(), &st));
  EXPECT_EQ(c.expectOwner ? c.expectOwner : geteuid(), st.st_uid);
  EXPECT_EQ(0, CountedPermCalls::opens);
  EXPECT_EQ(0, CountedPermCalls::byPath);
  EXPECT_EQ(c.changes, CountedPermCalls::byDescriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewFolderPermsTest,
    ::testing::Values(NewFolderPermsCase{"AsMade", 0, 0, false, 0, 0},
                      NewFolderPermsCase{"Private", 0700, 0, false, 1, 0},
                      NewFolderPermsCase{"SetGroupID", 02770, 0, true, 1, 0},
                      NewFolderPermsCase{"OthersKeepOwn", 0755, 1234, false, 0, 0},
                      NewFolderPermsCase{"OthersGetTheirs", 0755, 1234, true, 2, 1234}),
    [](const auto& info) { return std::string(info.param.name); });

// A mode without the owner's write access comes after the folder's
// attributes and lock, which an unprivileged task could not write once it is
// set; an ACL copy comes before the mode too (it would change the mode's
// group bits). Either way the folder ends with the source's mode, attributes
// and lock.
TEST_F(CreateFixture, ModeThatStopsLaterWritesIsSetLast) {
  for (const bool acl : {false, true}) {
    const std::string name = acl ? "WithACL" : "ReadOnly";
    const mode_t mode = acl ? 0750 : 0555;
    const std::string s = src + "/" + name;
    ASSERT_EQ(0, mkdir(s.c_str(), 0755));
    ASSERT_EQ(0, MetaSetXattr(s.c_str(), "user.tag", "t", 1, 0));
    ASSERT_EQ(0, chmod(s.c_str(), mode));
    SetLocked(s, true);
    const SInt32 si = AddChildRecord(s, name, 0);
    const SInt32 di = Placeholder(name, 1);
    Load(si, name, di);
    ctx->sysVersionNo = 0x1060;
    ctx->setOwners = 0;
    ctx->copyLockState = 1;
    ctx->aclMode = acl ? 1 : 0;
    DoStartCopyingFolder(ctx);
    EXPECT_FALSE(ReadErrorPosted()) << name << " " << ctx->readErrorCode.load();
    const std::string d = dst + "/" + name;
    EXPECT_EQ(mode, Mode(d)) << name;
    EXPECT_TRUE(IsLocked(d)) << name;
    SetLocked(d, false);
    SetLocked(s, false);
    char v[4] = {};
    EXPECT_EQ(1, MetaGetXattr(d.c_str(), "user.tag", v, sizeof v)) << name;
  }
}

// The plain create is tried first; a locked destination folder still takes
// the new folder and is locked again afterwards, and a read-only one gets
// its mode back.
TEST_F(CreateFixture, LockedOrReadOnlyParentTakesTheFolderAndKeepsItsState) {
  for (const bool locked : {true, false}) {
    const std::string name = locked ? "InLocked" : "InReadOnly";
    const std::string s = src + "/" + name;
    ASSERT_EQ(0, mkdir(s.c_str(), 0755));
    const SInt32 si = AddChildRecord(s, name, 0);
    const SInt32 di = Placeholder(name, 1);
    Load(si, name, di);
    ctx->sysVersionNo = 0x1060;
    if (locked) SetLocked(dst, true);
    else ASSERT_EQ(0, chmod(dst.c_str(), 0555));
    DoStartCopyingFolder(ctx);
    EXPECT_FALSE(ReadErrorPosted()) << name << " " << ctx->readErrorCode.load();
    EXPECT_TRUE(Exists(dst + "/" + name)) << name;
    EXPECT_EQ(1, mpcGetFolderPtr(ctx, di, -1)->exists) << name;
    if (locked) {
      EXPECT_TRUE(IsLocked(dst));
      SetLocked(dst, false);
    } else {
      EXPECT_EQ(0555u, Mode(dst));
      ASSERT_EQ(0, chmod(dst.c_str(), 0755));
    }
  }
  EXPECT_EQ(2, ctx->aliasProgress);
}

TEST_F(CreateFixture, MissingParentOnDiskSkipsWithoutError) {
  const std::string s = src + "/X";
  ASSERT_EQ(0, mkdir(s.c_str(), 0755));
  const SInt32 si = AddChildRecord(s, "X", 0);
  const SInt32 gone = Placeholder("Gone", 1);
  const SInt32 di = Placeholder("X", gone);
  Load(si, "X", di);
  DoStartCopyingFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_EQ(0, mpcGetFolderPtr(ctx, di, -1)->exists);
}

TEST_F(CreateFixture, CreateFolderQueuedTwiceCreatesItOnce) {
  const SInt32 di = Placeholder("Conflicts", 1);
  for (int i = 0; i < 2; ++i) {
    Load(1, "Conflicts", di);
    DoCreateFolder(ctx);
    EXPECT_FALSE(ReadErrorPosted()) << i;
    EXPECT_EQ(kReadStateNextElement, ctx->readState);
  }
  EXPECT_EQ(std::vector<std::string>{"Conflicts"}, Entries(dst));
  EXPECT_EQ(1, ctx->aliasProgress);
  EXPECT_EQ(1, mpcGetFolderPtr(ctx, di, -1)->exists);
}

}  // namespace
