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

// Opens of `path` through the fault seam while alive (the table is
// restored after).
struct CountedOpens {
  static inline int opens = 0;
  static inline std::string target;
  SysCallTable saved = gSysCalls;
  explicit CountedOpens(const std::string& path) {
    opens = 0;
    target = path;
    gSysCalls.open = [](const char* p, int flags, mode_t mode) {
      if (target == p) ++opens;
      return kRealSysCalls.open(p, flags, mode);
    };
  }
  ~CountedOpens() { gSysCalls = saved; }
};

// A new folder that mkdirat already gave the source's owner and mode is not
// opened again to set them; one that lacks them is (the 0750 and 0710 cases
// above check the mode it then gets).
TEST_F(CreateFixture, FolderThatHasItsModeIsNotOpenedToSetIt) {
  const mode_t mask = umask(0);
  umask(mask);
  for (const mode_t mode : {mode_t(0777 & ~mask), mode_t(0700)}) {
    const std::string name = mode == 0700 ? "Own" : "Plain";
    const std::string s = src + "/" + name;
    ASSERT_EQ(0, mkdir(s.c_str(), mode));
    ASSERT_EQ(0, chmod(s.c_str(), mode));
    const SInt32 si = AddChildRecord(s, name, 0);
    const SInt32 di = Placeholder(name, 1);
    Load(si, name, di);
    ctx->sysVersionNo = 0x1060;
    CountedOpens counted(dst + "/" + name);
    DoStartCopyingFolder(ctx);
    EXPECT_FALSE(ReadErrorPosted()) << name;
    EXPECT_EQ(mode, Mode(dst + "/" + name)) << name;
    EXPECT_EQ(mode == 0700 ? 1 : 0, CountedOpens::opens) << name;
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
