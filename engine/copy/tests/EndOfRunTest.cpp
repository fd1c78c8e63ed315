// End-of-run jobs on real trees: folder dates, emptied source folders, the
// bootable-copy clean-up (never through a planted link) and the dyld tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "CommandRunner.h"
#include "EndOfRun.h"
#include "ItemOpsFixture.h"

namespace {

struct EndOfRunFixture : ItemOpsFixture {
  SInt32 Child(const std::string& path, const std::string& name, SInt32 parent, SInt16 depth, UInt16 side) {
    EXPECT_EQ(0, mkdir(path.c_str(), 0755));
    const SInt32 i = AddChildRecord(path, name, parent);
    // AddChildRecord takes no depth or side, so both are filled in on the stored record, found
    // again by its index.
    FolderRecord* f = mpcGetFolderPtr(ctx, i, -1);
    f->depth = depth;
    f->aORb = side;
    return i;
  }
  static void MkdirP(const std::string& p) {
    // Starts at 1 so that the leading slash gives no empty prefix: "/a/b" makes "/a", then "/a/b".
    // Results are ignored because the upper folders usually exist already.
    for (size_t at = 1; at <= p.size(); ++at)
      if (at == p.size() || p[at] == '/') mkdir(p.substr(0, at).c_str(), 0755);
  }
};

struct KeepCase {
  SInt16 keepFirstLevel;
  bool firstLevelGone;
};

class EmptySourceTest : public EndOfRunFixture, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(EmptySourceTest, EmptiedFoldersGoDeepestFirstAndFilledOnesStay) {
  ctx->masterSide = 1;
  ctx->keepFirstLevelFolders = GetParam().keepFirstLevel;
  mpcGetFolderPtr(ctx, 0, -1)->depth = 0;
  const SInt32 chain = Child(src + "/chain", "chain", 0, 1, 1);
  Child(src + "/chain/mid", "mid", chain, 2, 1);
  // The index of "mid" was not kept, so it is reached as chain + 1. This holds only while records
  // get consecutive indexes and nothing is added between the two.
  Child(src + "/chain/mid/deep", "deep", chain + 1, 3, 1);
  // A folder holding nothing but .DS_Store counts as empty and goes; "full" has the same file
  // beside real data and must stay.
  Child(src + "/onlyds", "onlyds", 0, 1, 1);
  WriteFile(src + "/onlyds/.DS_Store", "x");
  Child(src + "/full", "full", 0, 1, 1);
  WriteFile(src + "/full/.DS_Store", "x");
  WriteFile(src + "/full/keep.txt", "data");
  DeleteEmptySourceFolders(ctx);
  EXPECT_TRUE(Exists(src));  // the top folder always stays
  EXPECT_FALSE(Exists(src + "/chain/mid"));
  // With KeepCase{1, false} the depth 1 folder stays although everything below it went; with {0,
  // true} it goes as well.
  EXPECT_EQ(!GetParam().firstLevelGone, Exists(src + "/chain"));
  EXPECT_EQ(!GetParam().firstLevelGone, Exists(src + "/onlyds"));
  EXPECT_EQ("data", ReadFile(src + "/full/keep.txt"));
  EXPECT_TRUE(Exists(dst));  // the other side is never touched
}

INSTANTIATE_TEST_SUITE_P(Keep, EmptySourceTest, ::testing::Values(KeepCase{0, true}, KeepCase{1, false}));

TEST_F(EndOfRunFixture, MarkedFoldersGetTheirCounterpartsDates) {
  const SInt32 s = Child(src + "/S", "S", 0, 1, 1);
  const SInt32 d = Child(dst + "/S", "S", 1, 1, 2);
  const SInt32 u = Child(dst + "/U", "U", 1, 1, 2);
  mpcGetFolderPtr(ctx, d, -1)->counterpart = s;
  mpcGetFolderPtr(ctx, d, -1)->flags2 |= kFolder2RestoreDates;
  mpcGetFolderPtr(ctx, u, -1)->counterpart = s;  // no mark: keeps its dates
  // A date far in the past, so that the freshly made U cannot match it by chance.
  timeval tv[2] = {{1200000000, 0}, {1200000000, 0}};
  ASSERT_EQ(0, utimes((src + "/S").c_str(), tv));
  DoSetFolderDates(ctx);
  struct stat st{};
  ASSERT_EQ(0, stat((dst + "/S").c_str(), &st));
  EXPECT_EQ(1200000000, st.st_mtime);
  ASSERT_EQ(0, stat((dst + "/U").c_str(), &st));
  EXPECT_NE(1200000000, st.st_mtime);
}

TEST_F(EndOfRunFixture, ExtraneousFilesSwapFilesAndSpecialFolders) {
  mpcGetFolderPtr(ctx, 1, -1)->counterpart = 0;
  MkdirP(dst + "/private/var/db");
  MkdirP(dst + "/private/var/vm");
  MkdirP(dst + "/System/Library");
  WriteFile(dst + "/private/var/db/volinfo.database", "x");
  WriteFile(dst + "/System/Library/Extensions.kextcache", "x");
  WriteFile(dst + "/private/var/vm/swapfile0", "x");
  // A two-digit number, so matching a single digit after "swapfile" is not enough; sleepimage
  // beside it must survive.
  WriteFile(dst + "/private/var/vm/swapfile12", "x");
  WriteFile(dst + "/private/var/vm/sleepimage", "keep");
  MkdirP(src + "/Network");
  // Giving a folder to another owner needs root, so without it the test stops here.
  ASSERT_EQ(0, chown((src + "/Network").c_str(), 7, 8));
  ASSERT_EQ(0, chmod((src + "/Network").c_str(), 01775));
  DoDeleteExtraneousFiles(ctx, 1);
  EXPECT_FALSE(Exists(dst + "/private/var/db/volinfo.database"));
  EXPECT_FALSE(Exists(dst + "/System/Library/Extensions.kextcache"));
  EXPECT_FALSE(Exists(dst + "/private/var/vm/swapfile0"));
  EXPECT_FALSE(Exists(dst + "/private/var/vm/swapfile12"));
  EXPECT_EQ("keep", ReadFile(dst + "/private/var/vm/sleepimage"));
  struct stat st{};
  ASSERT_EQ(0, lstat((dst + "/Network").c_str(), &st));
  EXPECT_EQ(7u, st.st_uid);
  EXPECT_EQ(8u, st.st_gid);
  // The mask 07777 includes the sticky bit of 01775; comparing under 0777 would let its loss pass
  // unnoticed.
  EXPECT_EQ(01775u, st.st_mode & 07777);
  EXPECT_FALSE(Exists(dst + "/Volumes"));  // the source has none
}

TEST_F(EndOfRunFixture, CleanUpNeverFollowsALinkOutOfTheDestination) {
  mpcGetFolderPtr(ctx, 1, -1)->counterpart = 0;
  const std::string outside = sandbox.Path("/outside");
  MkdirP(outside + "/vm");
  WriteFile(outside + "/vm/swapfile0", "system swap");
  WriteFile(outside + "/volinfo.database", "system db");
  MkdirP(dst + "/private/var");
  // Here the link is a folder on the way to the file, not the file itself, so checking only the
  // last path component would still delete the outside swap file.
  ASSERT_EQ(0, symlink((outside + "/vm").c_str(), (dst + "/private/var/vm").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (dst + "/private/var/db").c_str()));
  // 0700 differs from the 0777 given to the source's Network, so a mode set through the link would
  // show.
  ASSERT_EQ(0, mkdir((outside + "/net").c_str(), 0700));
  ASSERT_EQ(0, symlink((outside + "/net").c_str(), (dst + "/Network").c_str()));
  MkdirP(src + "/Network");
  ASSERT_EQ(0, chmod((src + "/Network").c_str(), 0777));
  DoDeleteExtraneousFiles(ctx, 1);
  EXPECT_EQ("system swap", ReadFile(outside + "/vm/swapfile0"));
  EXPECT_EQ("system db", ReadFile(outside + "/volinfo.database"));
  struct stat st{};
  ASSERT_EQ(0, stat((outside + "/net").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
}

TEST_F(EndOfRunFixture, DyldToolIsTheSystemsOwnWithTheDestinationAsRoot) {
  std::vector<std::vector<std::string>> seen;
  CommandRecorder prev = SetCommandRecorder([&](const std::vector<std::string>& argv, const CommandOptions&) {
    seen.push_back(argv);
    return 0;
  });
  // A tool of the same name inside the copy must not be the one started: the destination may
  // appear only as the -root argument.
  const std::string dyldLookalike = dst + "/usr/bin/update_dyld_shared_cache";
  MkdirP(dst + "/usr/bin");
  WriteFile(dyldLookalike, "#!/bin/sh\n");
  WriteTaskUpdateDyldCache(ctx, 1);
  // Put back before the assertions, because the recorder refers to the local `seen` and a failed
  // ASSERT leaves the function at once.
  SetCommandRecorder(prev);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ((std::vector<std::string>{"/usr/bin/update_dyld_shared_cache", "-force", "-root", dst}), seen[0]);
  EXPECT_EQ(UPDATING_DYLD_CACHE_ACTION, ctx->copyAction.load());
}

TEST(EndOfRunStandIns, DyldStandInAcceptsTheCommand) {
  RegisterEndOfRunCommandStandIns();
  EXPECT_TRUE(HasCommandStandIn(kUpdateDyldProgram));
  RegisterCommandStandIn(kUpdateDyldProgram, {});
}

TEST(OpenFolderBelow, RefusesLinksAndParentSteps) {
  SandboxRoot box;
  const std::string root = box.Path("/r");
  ASSERT_EQ(0, mkdir(root.c_str(), 0755));
  ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0755));
  // The link leads to "a" inside the root and is still refused, so the rule is no links at all,
  // not merely none that lead outside.
  ASSERT_EQ(0, symlink("a", (root + "/l").c_str()));
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // A leading slash is taken as relative to the descriptor, and an empty path opens the root
  // itself. "a/.." is refused although it would end at the root again.
  const struct {
    const char* path;
    bool ok;
  } cases[] = {{"/a", true}, {"a/", true}, {"", true}, {"/l", false}, {"a/..", false}, {"/missing", false}};
  for (const auto& c : cases) {
    const int got = OpenFolderBelow(fd, c.path);
    EXPECT_EQ(c.ok, got >= 0) << c.path;
    if (got >= 0) close(got);
  }
  close(fd);
}

}  // namespace
