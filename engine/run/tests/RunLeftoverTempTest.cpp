// The copy engine's temporary files ("SyncTemp<n>") that a run stopped in the
// middle of a file leaves behind. The next run, of any kind, never takes one
// for a user's file: it is not counted, copied or deleted as one and never
// makes the run fail. The run removes those on the sides it writes to and
// leaves those on a side it only reads. Names that merely look alike are
// user files.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "DebugLog.h"
#include "Files.h"
#include "MacErrors.h"
#include "Metadata.h"
#include "RunTreeFixture.h"
#include "SysCalls.h"

namespace {

constexpr time_t kBase = 1700000000;

// User files whose names only look like the engine's temporary names.
const char* const kLookAlikes[] = {"SyncTemplates.txt", "SyncTemp", "SyncTemp0", "SyncTemp01",
                                   "SyncTemp51",        "SyncTemp1.txt", "synctemp1"};

// Whether an operation of the plan names an item whose last name is `leaf`.
bool NamesLeaf(const SyncPlan& plan, const std::string& leaf) {
  for (const std::string& line : plan.operations) {
    std::istringstream words(line);
    for (std::string w; words >> w;)
      if (w == leaf || (w.size() > leaf.size() && w.ends_with("/" + leaf))) return true;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Snapshot of `root` in which the layer's sidecar files keep their bytes but
// not their dates (a sidecar is dated when it is written).
TreeSnapshot Contents(const std::string& root) {
  TreeSnapshot out = Snapshot(root);
  for (auto& [rel, item] : out)
    if (std::filesystem::path(rel).filename().string().starts_with("._")) item.modified = 0;
  return out;
}

std::string Report(const SyncPlan& plan, const SyncResult& result) {
  return FormatSyncPlan(plan) + FormatSyncResult(result);
}

// The run ended at its end with nothing reported.
void ExpectCleanRun(const SyncPlan& plan, const SyncResult& result) {
  EXPECT_EQ(noErr, result.err) << Report(plan, result);
  EXPECT_TRUE(result.finished) << Report(plan, result);
  EXPECT_TRUE(result.issues.empty()) << Report(plan, result);
}

// Stands for the kill of the process at the moment the write task renames a
// whole temporary file into place.
int KilledOnTempRename(int oldDir, const char* oldPath, int newDir, const char* newPath,
                       unsigned int flags) {
  if (std::filesystem::path(oldPath).filename().string().starts_with("SyncTemp")) raise(SIGKILL);
  return kRealSysCalls.renameat2(oldDir, oldPath, newDir, newPath, flags);
}

class RunLeftoverTempTest : public RunTreeTest, public ::testing::WithParamInterface<SyncRunKind> {};

TEST_P(RunLeftoverTempTest, LeftoversInBAreRemovedAndNeitherCountedCopiedNorDeleted) {
  const SyncRunKind kind = GetParam();
  PutFile(a, "sub/one.txt", "one", kBase);
  for (const char* name : kLookAlikes) PutFile(a, name, std::string("user file ") + name, kBase);
  PutFile(b, "SyncTemp1", "half of a file", kBase);
  PutFile(b, "sub/SyncTemp12", "another half", kBase);
  const TreeSnapshot sourceBefore = Snapshot(a);
  SyncPlan plan;
  const SyncResult result = Run(kind, &plan);
  ExpectCleanRun(plan, result);
  EXPECT_EQ(0, plan.totals.filesPresentB) << Report(plan, result);
  EXPECT_EQ(SInt32(std::size(kLookAlikes)) + 1, plan.totals.filesPresentA);
  EXPECT_EQ(SInt32(std::size(kLookAlikes)) + 1, plan.filesToCopy);
  EXPECT_EQ(0, plan.filesToDelete);
  EXPECT_FALSE(NamesLeaf(plan, "SyncTemp1")) << Report(plan, result);
  EXPECT_FALSE(NamesLeaf(plan, "SyncTemp12")) << Report(plan, result);
  // B is A's copy, look-alikes included, and A is as it was.
  EXPECT_EQ(sourceBefore, Snapshot(a));
  EXPECT_EQ(sourceBefore, Snapshot(b));
}

TEST_P(RunLeftoverTempTest, LeftoverOfAKilledRunIsRemovedByTheNextRun) {
  const SyncRunKind kind = GetParam();
  const std::string fresh(200000, 'n');
  PutFile(a, "sub/one.bin", fresh, kBase + 600);
  const std::string fork(5000, 'r');  // held in a sidecar file beside the data
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork((a + "/sub/one.bin").c_str(), fork.data(), fork.size()));
  PutFile(a, "sub/two.txt", "two", kBase);
  PutFile(b, "sub/one.bin", "old", kBase);
  SyncRunOptions options;
  options.kind = kind;
  const int status = RunInChild([&] {
    gSysCalls.renameat2 = KilledOnTempRename;
    SyncPlan plan;
    SyncResult result;
    (void)RunSync(a, b, options, &plan, &result);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(Exists(b + "/sub/SyncTemp1"));
  ASSERT_TRUE(Exists(b + "/sub/._SyncTemp1"));
  ASSERT_EQ("old", ReadAll(b + "/sub/one.bin"));

  SyncPlan plan;
  const SyncResult result = Run(kind, &plan);
  ExpectCleanRun(plan, result);
  EXPECT_EQ(1, plan.totals.filesPresentB) << Report(plan, result);
  EXPECT_EQ(0, plan.filesToDelete);
  EXPECT_FALSE(NamesLeaf(plan, "SyncTemp1")) << Report(plan, result);
  EXPECT_FALSE(Exists(b + "/sub/SyncTemp1"));
  EXPECT_FALSE(Exists(b + "/sub/._SyncTemp1"));
  EXPECT_FALSE(Exists(a + "/sub/SyncTemp1"));
  EXPECT_EQ(fresh, ReadAll(b + "/sub/one.bin"));
  EXPECT_EQ(Contents(a), Contents(b));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunLeftoverTempTest,
                         ::testing::Values(SyncRunKind::kMirror, SyncRunKind::kUpdate,
                                           SyncRunKind::kTwoWay),
                         [](const auto& info) {
                           return std::string(info.param == SyncRunKind::kMirror   ? "Mirror"
                                              : info.param == SyncRunKind::kUpdate ? "Update"
                                                                                   : "TwoWay");
                         });

using RunLeftoverSidesTest = RunTreeTest;

TEST_F(RunLeftoverSidesTest, LeftoverInTheSourceOfAOneWayRunIsLeftAlone) {
  for (const SyncRunKind kind : {SyncRunKind::kMirror, SyncRunKind::kUpdate}) {
    SCOPED_TRACE(SyncRunKindName(kind));
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(b);
    PutFile(a, "x.txt", "x", kBase);
    PutFile(a, "sub/SyncTemp3", "a source's leftover", kBase);
    const TreeSnapshot sourceBefore = Snapshot(a);
    SyncPlan plan;
    const SyncResult result = Run(kind, &plan);
    ExpectCleanRun(plan, result);
    EXPECT_EQ(1, plan.totals.filesPresentA) << Report(plan, result);
    EXPECT_EQ(1, plan.filesToCopy);
    EXPECT_EQ(sourceBefore, Snapshot(a));
    // The folder that holds it is A's as any other; the leftover stays at home.
    EXPECT_EQ((TreeSnapshot{{"x.txt", sourceBefore.at("x.txt")}, {"sub", sourceBefore.at("sub")}}),
              Snapshot(b));
  }
}

TEST_F(RunLeftoverSidesTest, TwoWayRunRemovesTheLeftoversOfBothSides) {
  PutFile(a, "a.txt", "a", kBase);
  PutFile(a, "SyncTemp2", "A's leftover", kBase);
  PutFile(b, "sub/b.txt", "b", kBase);
  PutFile(b, "sub/SyncTemp1", "B's leftover", kBase);
  SyncPlan plan;
  const SyncResult result = Run(SyncRunKind::kTwoWay, &plan);
  ExpectCleanRun(plan, result);
  EXPECT_EQ(2, plan.filesToCopy) << Report(plan, result);
  EXPECT_FALSE(NamesLeaf(plan, "SyncTemp1")) << Report(plan, result);
  EXPECT_FALSE(NamesLeaf(plan, "SyncTemp2")) << Report(plan, result);
  for (const std::string& path : {a + "/SyncTemp2", b + "/SyncTemp2", a + "/sub/SyncTemp1", b + "/sub/SyncTemp1"})
    EXPECT_FALSE(Exists(path)) << path;
  EXPECT_EQ("b", ReadAll(a + "/sub/b.txt"));
  EXPECT_EQ(Snapshot(a), Snapshot(b));
}

// The engine's diagnostic lines, read from its memory ring.
class RunLeftoverLogTest : public RunTreeTest {
 protected:
  void SetUp() override {
    RunTreeTest::SetUp();
    InitDebugLog("talvaneApp.log", "");  // the memory ring only
  }
  void TearDown() override { StopDebugLog(); }

  bool Logged(const std::string& text) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    DumpDebugLog(0, 2000, f);
    std::fclose(f);
    const std::string all(buf, size);
    std::free(buf);
    const bool found = all.find(text) != std::string::npos;
    if (!found) ADD_FAILURE() << all;
    return found;
  }
};

TEST_F(RunLeftoverLogTest, LockedLeftoverIsLoggedAndLeftAndTheRunGoesOn) {
  PutFile(a, "x.txt", "x", kBase);
  PutFile(b, "SyncTemp1", "locked leftover", kBase);
  FSRef ref{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((b + "/SyncTemp1").c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    SyncPlan plan;
    const SyncResult result = Run(SyncRunKind::kMirror, &plan);
    ExpectCleanRun(plan, result);
    EXPECT_EQ(run == 1 ? 0 : 1, plan.totals.filesPresentB) << Report(plan, result);
    EXPECT_EQ(0, plan.filesToDelete) << Report(plan, result);
    EXPECT_EQ("x", ReadAll(b + "/x.txt"));
    EXPECT_EQ("locked leftover", ReadAll(b + "/SyncTemp1"));
    EXPECT_TRUE(Logged("MPCopy:RemoveLeftoverTempFiles: ERROR " + std::to_string(fLckdErr) +
                       " removing the temporary file 'SyncTemp1'"));
  }
}

}  // namespace
