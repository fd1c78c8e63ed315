// Files whose names start with "._" on real trees: only an AppleDouble file
// of ours beside its item is the item's metadata; any other "._" file is an
// ordinary user file, and none is ever the cause of its neighbour's copy
// failing.
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;

using RunDotUnderscoreTest = RunTreeTest;

TEST_F(RunDotUnderscoreTest, UserFilesNamedLikeSidecarsAreSynchronisedAndHarmNoNeighbour) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents (in A)
  } cases[] = {
      {"plain text beside its base item", {{"notes.txt", "my notes"}, {"._notes.txt", "just text, no header"}}},
      {"no base item", {{"._orphan", "an orphan's text"}}},
      {"short binary beside its base item", {{"data", "bytes"}, {"._data", std::string("\x00\x05\x16", 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    for (const auto& [name, content] : c.files) PutFile(a, name, content, kBase);
    SyncPlan plan;
    const SyncResult r = Run(SyncRunKind::kMirror, &plan);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.issues.empty()) << FormatSyncPlan(plan) << FormatSyncResult(r);
    for (const auto& [name, content] : c.files) {
      EXPECT_EQ(content, ReadAll(b + "/" + name)) << name << "\n" << FormatSyncPlan(plan);
      EXPECT_EQ(content, ReadAll(a + "/" + name)) << name;
    }
    // A second run finds nothing to do.
    SyncPlan again;
    (void)Run(SyncRunKind::kMirror, &again);
    EXPECT_EQ(0, again.filesToCopy) << FormatSyncPlan(again);
  }
}

}  // namespace
