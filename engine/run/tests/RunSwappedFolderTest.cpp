// A destination folder swapped for a link to a folder outside the
// destination after the scan and before the copy: the run writes nothing
// into the link's target, whether this process or another user (through
// setpriv, owning the destination) makes the swap.
#include <cstdlib>

#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

// Parameterised by who makes the swap, the test does a mirror and then a two-way run on freshly
// built trees and compares snapshots of the outside folder from before and after. FolderSwap
// carries the paths to the beforeCopy hook through its untyped pointer and brings back whether the
// swap worked.
constexpr time_t kSwapTestBase = 1700000000;
constexpr uid_t kSwapUser = 65534;

struct FolderSwap {
  std::string folder;  // the destination folder swapped
  std::string aside;   // where it goes
  std::string target;  // what the link in its place names
  bool asNobody = false;
  bool done = false;
};

bool SwapBeforeCopy(void* refCon) {
  auto* s = static_cast<FolderSwap*>(refCon);
  if (s->asNobody) {
    // The inner sh gets the three paths as $0, $1 and $2. The && skips the link when the move
    // fails, so the exit status covers both steps.
    const std::string cmd = "setpriv --reuid=" + std::to_string(kSwapUser) + " --regid=" + std::to_string(kSwapUser) +
                            " --clear-groups -- sh -c 'mv \"$0\" \"$1\" && ln -s \"$2\" \"$0\"' \"" + s->folder +
                            "\" \"" + s->aside + "\" \"" + s->target + "\"";
    s->done = std::system(cmd.c_str()) == 0;
  } else {
    // The rename has to come first, because symlink fails while the name is still taken.
    s->done = rename(s->folder.c_str(), s->aside.c_str()) == 0 && symlink(s->target.c_str(), s->folder.c_str()) == 0;
  }
  return true;
}

class RunSwappedFolderTest : public RunTreeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunSwappedFolderTest, NothingIsWrittenThroughAFolderSwappedForALinkAfterTheScan) {
  const bool asNobody = GetParam();
  if (asNobody && geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  if (asNobody && std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
  const std::string outside = volume + "/Outside";
  for (SyncRunKind kind : {SyncRunKind::kMirror, SyncRunKind::kTwoWay}) {
    SCOPED_TRACE(SyncRunKindName(kind));
    // After the mirror pass B/sub is a link to Outside; remove_all deletes the link without
    // following it. Aside must be emptied too, or the next move would find an old "sub" there.
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::remove_all(outside);
    std::filesystem::remove_all(volume + "/Aside");
    PutFile(a, "sub/victim.txt", "from A", kSwapTestBase + 600);
    PutFile(a, "sub/new.txt", "new from A", kSwapTestBase + 600);
    PutFile(a, "sub/deep/x.txt", "x from A", kSwapTestBase + 600);
    PutFile(b, "sub/victim.txt", "old on B", kSwapTestBase);
    PutFile(b, "sub/deep/x.txt", "old x", kSwapTestBase);
    // These sit at the same relative paths as A's newer files, so a copy made through the link
    // would overwrite them, and new.txt would appear beside them.
    PutFile(outside, "victim.txt", "outside, must stay", kSwapTestBase);
    PutFile(outside, "deep/x.txt", "outside, must stay", kSwapTestBase);
    std::filesystem::create_directories(volume + "/Aside");
    if (asNobody) {
      // The other user must be able to pass through the root and to write in both B and Aside to
      // move the folder.
      ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));
      ChownTree(b, kSwapUser, kSwapUser);
      ChownTree(volume + "/Aside", kSwapUser, kSwapUser);
      ASSERT_EQ(0, chown(volume.c_str(), kSwapUser, kSwapUser));
    }
    const TreeSnapshot before = Snapshot(outside);
    FolderSwap swap{b + "/sub", volume + "/Aside/sub", outside, asNobody};
    SyncRunOptions options;
    options.beforeCopy = SwapBeforeCopy;
    options.beforeCopyRefCon = &swap;
    (void)Run(kind, nullptr, options);
    // Without a swap the outside folder would stay unchanged anyway and the checks below would
    // prove nothing.
    ASSERT_TRUE(swap.done) << "the folder was not swapped";
    EXPECT_EQ(before, Snapshot(outside));
    struct stat st;
    // lstat looks at the link itself, where stat would report the folder it names.
    ASSERT_EQ(0, lstat((b + "/sub").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(std::vector<std::string>{}, TempFiles(outside));
  }
}

INSTANTIATE_TEST_SUITE_P(Users, RunSwappedFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SwappedByAnotherUser" : "SwappedByThisUser"; });

}  // namespace
