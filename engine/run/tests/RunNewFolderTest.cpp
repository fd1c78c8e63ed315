// Folders a run makes in the destination keep naming themselves for the rest
// of the run, while the same run also makes links (a link is made in place of
// a file, whose inode the file system may hand to the next new folder).
#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;

// What one mirror of 30 files, a folder "sub" of 10 files and three dangling
// links (one beside sub, two in it) into an empty B did wrong ("" when
// nothing).
std::string MirrorWithNewFolderAndLink() {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  const std::string a = volume + "/A", b = volume + "/B";
  std::filesystem::create_directories(b);
  for (int i = 1; i <= 30; ++i)
    PutFile(a, "f" + std::to_string(i) + ".txt", "file " + std::to_string(i), kBase);
  for (int i = 1; i <= 10; ++i)
    PutFile(a, "sub/s" + std::to_string(i) + ".txt", "in sub " + std::to_string(i), kBase);
  for (const char* link : {"/a-link", "/sub/a-link", "/sub/s5-link"})
    if (symlink("nowhere/at/all", (a + link).c_str()) != 0) return "no link made in A";
  const TreeSnapshot expected = Snapshot(a);

  SyncRunOptions options;
  options.kind = SyncRunKind::kMirror;
  options.listOperations = false;
  SyncPlan plan;
  SyncResult r;
  (void)RunSync(a, b, options, &plan, &r);
  std::string wrong;
  if (!r.finished) wrong += "not finished; ";
  if (!r.issues.empty()) wrong += std::to_string(r.issues.size()) + " issues; ";
  const TreeSnapshot copied = Snapshot(b);
  for (const auto& [rel, item] : expected) {
    auto it = copied.find(rel);
    if (it == copied.end() || it->second.kind != item.kind || it->second.content != item.content)
      wrong += rel + " not copied; ";
  }
  for (const auto& [rel, item] : copied) {
    // A link's metadata lives in a sidecar "._<name>" beside it.
    const auto slash = rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1;
    const bool sidecar = rel.compare(slash, 2, "._") == 0 &&
                         expected.count(rel.substr(0, slash) + rel.substr(slash + 2));
    if (!expected.count(rel) && !sidecar) wrong += rel + " is extra; ";
  }
  return wrong.empty() ? "" : wrong + "\n" + FormatSyncResult(r);
}

// Repeated, since which inode a new folder gets depends on the order the
// read and write tasks reach the link and the folder in.
TEST(RunNewFolder, EveryFileArrivesInTheNewFolderIn40MirrorsWithDanglingLinks) {
  constexpr int kRuns = 40;
  int failed = 0;
  std::string first;
  for (int run = 0; run < kRuns; ++run) {
    const std::string wrong = MirrorWithNewFolderAndLink();
    if (wrong.empty()) continue;
    if (failed++ == 0) first = "run " + std::to_string(run) + ": " + wrong;
  }
  EXPECT_EQ(0, failed) << "runs gone wrong out of " << kRuns << "; the first:\n" << first;
}

}  // namespace
