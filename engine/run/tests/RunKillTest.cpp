// A run killed with SIGKILL at random points, many times over: after every
// kill each destination file is its old version or its new one (never a
// part), nothing outside the destination changed, and the next run
// completes the synchronisation and leaves no temporary file.
#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;
constexpr int kFiles = 16;
constexpr int kRounds = 2;
constexpr int kKillsPerRound = 3;  // each kills twice, then completes
// How many more the last round may take while no kill has yet landed in the
// middle of a run: how long the copy itself lasts of a whole run varies with
// the machine's load.
constexpr int kMoreKillsForMidRun = 12;

// File i's content in version v: sizes from empty to 250 KB, bytes that
// tell the version apart everywhere in the file.
std::string Version(int i, int v) {
  const size_t size = size_t(i % 6) * 50000 + size_t(i) * 13;
  std::string s(size, '\0');
  for (size_t k = 0; k < size; ++k) s[k] = char('a' + (k * 7 + size_t(i) + size_t(v) * 31) % 26);
  return "v" + std::to_string(v) + ":" + s;
}

std::string FileName(int i) { return "group " + std::to_string(i % 4) + "/file " + std::to_string(i) + ".bin"; }

class RunKillTest : public RunTreeTest {
 protected:
  std::string outside;

  void SetUp() override {
    RunTreeTest::SetUp();
    outside = volume + "/Outside";
    PutFile(outside, "keep.txt", "not part of the run", kBase);
  }

  // A holds version v of every file; B the even files in version v - 1, and
  // two extras.
  void WriteRound(int v) {
    for (int i = 0; i < kFiles; ++i) PutFile(a, FileName(i), Version(i, v), kBase + v * 1000);
    for (int i = 0; i < kFiles; i += 2) PutFile(b, FileName(i), Version(i, v - 1), kBase);
    PutFile(b, "extra.txt", "extra", kBase);
    PutFile(b, "gone/extra.txt", "extra", kBase);
  }

  // Every item of B is A's item, B's item before the run, or (until the
  // next complete run) a temporary file.
  void ExpectOldOrNew(const TreeSnapshot& before, const TreeSnapshot& source, int kill) {
    for (const auto& [rel, item] : Snapshot(b)) {
      if (std::filesystem::path(rel).filename().string().rfind("SyncTemp", 0) == 0) continue;
      const auto old = before.find(rel);
      const auto fresh = source.find(rel);
      const bool isOld = old != before.end() && old->second.content == item.content;
      const bool isNew = fresh != source.end() && fresh->second.content == item.content;
      EXPECT_TRUE(isOld || isNew) << "kill " << kill << ": " << rel << " is neither version ("
                                  << item.content.size() << " bytes)";
    }
    // Nothing of B's old files is gone unless the run was to delete it or
    // replace it.
    for (const auto& [rel, item] : before) {
      if (source.count(rel)) {
        EXPECT_TRUE(std::filesystem::exists(b + "/" + rel)) << "kill " << kill << ": lost " << rel;
      }
    }
  }

  // The child's run time once, to spread the kills over it.
  double TimeOneRun() {
    const auto start = std::chrono::steady_clock::now();
    SyncRunOptions options;
    options.listOperations = false;
    EXPECT_EQ(0, RunSyncInChild(a, b, options).exitCode);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(RunKillTest, EachFileIsOldOrNewAfterAKillAndTheNextRunCompletes) {
  std::mt19937 random(13);
  WriteRound(0);  // the run is timed on the trees of a round
  const double full = TimeOneRun();
  SyncRunOptions options;
  options.listOperations = false;
  int kills = 0;
  int midRun = 0;  // kills that left B part old and part new
  // The kills are spread over [0, window): a kill that changed nothing came
  // before the copy began and widens it, one that found the run done
  // narrows it, so the kills follow the run's time on a loaded machine too.
  double window = full;
  for (int v = 1; v <= kRounds; ++v) {
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(b);
    WriteRound(v);
    const TreeSnapshot source = Snapshot(a);
    const TreeSnapshot start = Snapshot(b);
    const TreeSnapshot others = Snapshot(outside);
    const bool last = v == kRounds;
    for (int k = 0; k < kKillsPerRound ||
                    (last && midRun == 0 && k < kKillsPerRound + kMoreKillsForMidRun);
         ++k) {
      // Every other time B starts over from the round's old state; else the
      // kill interrupts what an earlier kill left.
      if (k % 2 == 0) RestoreTree(b, start);
      for (int again = 0; again < 2; ++again, ++kills) {
        const TreeSnapshot before = Snapshot(b);
        const pid_t pid = fork();
        if (pid == 0) {
          SyncPlan plan;
          SyncResult result;
          (void)RunSync(a, b, options, &plan, &result);
          _exit(0);
        }
        ASSERT_GT(pid, 0);
        std::uniform_int_distribution<int> at(0, int(window * 1e6));
        usleep(useconds_t(at(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ExpectOldOrNew(start, source, kills);
        const TreeSnapshot after = Snapshot(b);
        if (after != before && after != source) ++midRun;
        if (before != source) {
          if (after == before) window = std::min(window * 1.5, full * 20);
          else if (after == source) window = std::max(window * 0.6, full * 0.01);
        }
        EXPECT_EQ(source, Snapshot(a)) << "kill " << kills << ": the source changed";
        EXPECT_EQ(others, Snapshot(outside)) << "kill " << kills;
        if (HasFailure()) return;
      }
      const ChildOutcome next = RunSyncInChild(a, b, options);
      ASSERT_EQ(0, next.exitCode) << next.report;
      EXPECT_EQ(source, Snapshot(b)) << "round " << v << ", kill " << kills;
      EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume)) << "round " << v << ", kill " << kills;
      EXPECT_EQ(TreeSnapshot{}, Snapshot(sandbox.Path("/.talvane_tmp"))) << "round " << v << ", kill " << kills;
    }
  }
  // The kills are spread over the run: some land in its middle.
  EXPECT_GT(midRun, 0);
}

}  // namespace
