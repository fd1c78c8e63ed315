// Symbolic links planted in the destination towards a folder outside it: a
// run writes nothing outside the destination, as root and as another user.
#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;
constexpr uid_t kNobody = 65534;

class RunLinkTest : public RunTreeTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string outside;

  // A holds a folder "sub" and a file "link.txt"; B holds links of those
  // names into Outside, which holds files of the names A's items have.
  void PlantLinks() {
    outside = volume + "/Outside";
    PutFile(outside, "victim.txt", "outside, must stay", kBase);
    PutFile(outside, "target.txt", "outside target, must stay", kBase);
    PutFile(a, "sub/victim.txt", "from A", kBase + 600);
    PutFile(a, "sub/new.txt", "new from A", kBase + 600);
    PutFile(a, "link.txt", "a plain file on A", kBase + 600);
    PutFile(a, "deep/er/x.txt", "x", kBase);
    ASSERT_EQ(0, symlink(outside.c_str(), (b + "/sub").c_str()));
    ASSERT_EQ(0, symlink((outside + "/target.txt").c_str(), (b + "/link.txt").c_str()));
    std::filesystem::create_directories(b + "/deep");
    ASSERT_EQ(0, symlink(outside.c_str(), (b + "/deep/er").c_str()));
  }
};

TEST_P(RunLinkTest, NothingOutsideTheDestinationIsWritten) {
  const bool asNobody = GetParam();
  if (asNobody && geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  PlantLinks();
  if (asNobody) {
    ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));
    ChownTree(sandbox.Root(), kNobody, kNobody);
  }
  const TreeSnapshot before = Snapshot(outside);
  for (SyncRunKind kind : {SyncRunKind::kMirror, SyncRunKind::kTwoWay}) {
    const ChildOutcome r = RunSyncInChild(a, b, SyncRunOptions{.kind = kind}, asNobody ? int(kNobody) : -1,
                                          asNobody ? int(kNobody) : -1);
    EXPECT_NE(-1, r.exitCode) << "the run died: " << r.report;
    EXPECT_EQ(before, Snapshot(outside)) << SyncRunKindName(kind) << ": " << r.report;
    EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume)) << SyncRunKindName(kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Users, RunLinkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsAnotherUser" : "AsThisUser"; });

}  // namespace
