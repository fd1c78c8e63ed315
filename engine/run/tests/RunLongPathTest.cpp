// Items whose paths are longer than the Mac's 1 KB and 2 KB path buffers, on
// real trees: they copy like any other.
#include <climits>

#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;

using RunLongPathTest = RunTreeTest;

// A relative path of `depth` folders of 200 bytes each, then `leaf`.
std::string DeepPath(int depth, const std::string& leaf) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += std::string(199, char('a' + i % 26)) + std::to_string(i % 10) + "/";
  return path + leaf;
}

TEST_F(RunLongPathTest, FilesBelowPathsLongerThanTwoKilobytesCopy) {
  struct Case {
    int depth;  // folders of 200 bytes
  } cases[] = {{6}, {11}, {15}};  // about 1.2 KB, 2.2 KB and 3 KB
  for (const Case& c : cases) {
    const std::string rel = DeepPath(c.depth, "file.txt");
    ASSERT_LT(a.size() + rel.size(), size_t(PATH_MAX));
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(b);
    PutFile(a, rel, "deep contents " + std::to_string(c.depth), kBase);
    PutFile(a, "top.txt", "top", kBase);
    SyncPlan plan;
    const SyncResult r = Run(SyncRunKind::kMirror, &plan);
    EXPECT_TRUE(r.finished) << c.depth;
    EXPECT_TRUE(r.issues.empty()) << c.depth << ": " << r.issues.size() << " issues, first "
                                  << (r.issues.empty() ? 0 : r.issues[0].code) << " (" << (r.issues.empty() ? 0 : r.issues[0].number) << ")";
    EXPECT_TRUE(Snapshot(a) == Snapshot(b)) << c.depth << ": B differs from A";
    // A second run finds nothing to do.
    SyncPlan again;
    (void)Run(SyncRunKind::kMirror, &again);
    EXPECT_EQ(0, again.filesToCopy) << c.depth;
  }
}

}  // namespace
