// A folder the scan never looks into at a volume root ("dev") is never
// written through a source folder whose name differs from it only in case.
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;

TEST(RunExcludedFolderTest, ExcludedDestinationFolderNeverReceivesACaseVariantsContents) {
  for (SyncRunKind kind : {SyncRunKind::kMirror, SyncRunKind::kTwoWay}) {
    SandboxRoot box;
    const std::string a = box.AddFolderVolume("Source");
    const std::string b = box.AddFolderVolume("Target");
    PutFile(a, "DEV/notes.txt", "A's notes", kBase);
    PutFile(a, "DEV/sub/deep.txt", "A's deep file", kBase);
    PutFile(a, "plain.txt", "A's plain file", kBase);
    PutFile(b, "dev/existing", "B's device folder", kBase);
    const TreeSnapshot devBefore = Snapshot(b + "/dev");
    const TreeSnapshot aBefore = Snapshot(a);
    SyncRunOptions options;
    options.kind = kind;
    SyncPlan plan;
    SyncResult result;
    (void)RunSync(a, b, options, &plan, &result);
    EXPECT_TRUE(result.finished) << FormatSyncPlan(plan) << FormatSyncResult(result);
    // The folder that could not be made is reported, not dropped silently.
    const std::string report = FormatSyncResult(result);
    EXPECT_NE(std::string::npos, report.find("error -48")) << report;
    EXPECT_NE(std::string::npos, report.find("not done: " + b + ":DEV")) << report;
    EXPECT_EQ(devBefore, Snapshot(b + "/dev")) << FormatSyncPlan(plan) << FormatSyncResult(result);
    EXPECT_EQ("A's plain file", ReadAll(b + "/plain.txt")) << FormatSyncPlan(plan);
    // Nothing of A is lost either.
    TreeSnapshot aAfter = Snapshot(a);
    for (const auto& [path, item] : aBefore) EXPECT_EQ(item, aAfter[path]) << path;
  }
}

TEST(RunExcludedFolderTest, ExcludedDestinationFolderIsNeverReplacedByACaseVariantFile) {
  for (bool empty : {true, false}) {
    SandboxRoot box;
    const std::string a = box.AddFolderVolume("Source");
    const std::string b = box.AddFolderVolume("Target");
    PutFile(a, "DEV", "A's file named DEV", kBase);
    std::filesystem::create_directories(b + "/dev");
    if (!empty) PutFile(b, "dev/existing", "B's device folder", kBase);
    const TreeSnapshot devBefore = Snapshot(b + "/dev");
    SyncRunOptions options;
    SyncPlan plan;
    SyncResult result;
    (void)RunSync(a, b, options, &plan, &result);
    EXPECT_TRUE(result.finished) << empty;
    ASSERT_TRUE(std::filesystem::is_directory(b + "/dev")) << empty << FormatSyncResult(result);
    EXPECT_EQ(devBefore, Snapshot(b + "/dev")) << empty;
    EXPECT_EQ("A's file named DEV", ReadAll(a + "/DEV"));
    EXPECT_EQ(std::vector<std::string>{}, TempFiles(b)) << empty;
    const std::string report = FormatSyncResult(result);
    EXPECT_NE(std::string::npos, report.find("error -48")) << report;
  }
}

}  // namespace
