// Runs made again and again over the same small trees, each time with the
// Nth call through gSysCalls failing with EIO, for every N the run makes.
// Whatever call fails: the source is untouched, every file the user had on
// a side it writes to is there whole (its old content or the new, never a
// torn or missing file; an edit conflict's replaced copy kept aside), a run
// that reports no error did everything, and the next run without a fault
// brings the pair in step and leaves no temporary file.
#include <cerrno>
#include <optional>
#include <tuple>

#include "MacErrors.h"
#include "RunTreeFixture.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

constexpr time_t kBase = 1700000000;

std::string ConflictsFolderName() {
  Str255 item{};
  GetIndString(item, 670, 1);
  return std::string(reinterpret_cast<const char*>(item + 1), item[0]);
}

bool IsTemp(const std::string& rel) {
  return std::filesystem::path(rel).filename().string().rfind("SyncTemp", 0) == 0;
}

// The files of a snapshot (temporary files of the engine left out), by path.
std::map<std::string, std::string> FilesOf(const TreeSnapshot& s, const std::string& skipPrefix = "") {
  std::map<std::string, std::string> out;
  for (const auto& [rel, item] : s)
    if (item.kind == 'f' && !IsTemp(rel) && (skipPrefix.empty() || rel.rfind(skipPrefix, 0) != 0))
      out[rel] = item.content;
  return out;
}

// A snapshot without the engine's temporary files.
TreeSnapshot WithoutTemps(TreeSnapshot s) {
  std::erase_if(s, [](const auto& e) { return IsTemp(e.first); });
  return s;
}

bool ReportsSuccess(const SyncResult& r) {
  return r.finished && r.err == noErr && r.issues.empty() && r.notDone.empty();
}

class RunFaultSweep : public RunTreeTest {
 protected:
  std::string db;
  TreeSnapshot startA, startB;
  std::optional<std::string> startDb;
  bool remembered = false;  // the trees each sweep starts from are taken

  void SetUp() override {
    RunTreeTest::SetUp();
    db = sandbox.Root() + "/pair.syncdb";
  }

  SyncRunOptions Options(SyncRunKind kind) {
    SyncRunOptions o;
    o.kind = kind;
    o.syncDatabasePath = db;
    o.ringSize = 256 * 1024;
    return o;
  }

  // Takes the trees and the database every run of a sweep starts from.
  void Remember() {
    startA = Snapshot(a);
    startB = Snapshot(b);
    if (std::filesystem::exists(db)) startDb = ReadAll(db);
  }
  // Puts them back.
  void Restore() {
    ASSERT_NO_FATAL_FAILURE(RestoreTree(a, startA));
    ASSERT_NO_FATAL_FAILURE(RestoreTree(b, startB));
    std::filesystem::remove(db);
    if (startDb) std::ofstream(db, std::ios::binary) << *startDb;
  }

  SyncResult RunOnce(SyncRunKind kind) {
    SyncPlan plan;
    SyncResult result;
    (void)RunSync(a, b, Options(kind), &plan, &result);
    return result;
  }

  // Runs the pair once per N from 1 on, the Nth call failing with `err`
  // (and, when `sticky`, every call after it, as on a disk that filled up),
  // until a run ends before its Nth call; `check` judges each outcome (a
  // gtest failure names N and the call). Returns how many runs were made.
  template <typename Check>
  int Sweep(SyncRunKind kind, int err, bool sticky, Check check) {
    if (!remembered) Remember();
    remembered = true;
    int n = 1;
    for (;; ++n) {
      Restore();
      if (HasFatalFailure()) return n;
      int calls = 0;
      std::string failed;  // the call that failed; empty when the run made fewer than n
      SyncResult r;
      {
        ScopedSysCallFault fault("*", err, n, sticky);
        r = RunOnce(kind);
        calls = fault.Calls();
        failed = fault.Failed();
      }
      SCOPED_TRACE(std::string(sticky ? "from call " : "call ") + std::to_string(n) + " (" + failed +
                   ") of " + std::to_string(calls) + " failed with errno " + std::to_string(err) +
                   "; " + FormatSyncResult(r));
      check(r);
      // The next run without a fault mends what the failed one left.
      const SyncResult again = RunOnce(kind);
      EXPECT_TRUE(ReportsSuccess(again)) << "the run after: " << FormatSyncResult(again);
      EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
      check(again);
      // The first failure is enough to show; a run the fault never reached ends the sweep.
      if (HasFailure() || failed.empty()) break;
    }
    return n;
  }
};

// A mirror: A is the master, B its copy, B's extras deleted.
TEST_F(RunFaultSweep, MirrorLosesNothingWhicheverCallFails) {
  PutFile(a, "same.txt", "same", kBase);
  PutFile(b, "same.txt", "same", kBase);
  PutFile(a, "changed.txt", "new content", kBase + 600);
  PutFile(b, "changed.txt", "old content", kBase);
  PutFile(a, "new/deep.txt", "deep new", kBase);
  PutFile(b, "extra.txt", "extra", kBase);
  PutFile(b, "gone/old.txt", "old and gone", kBase);
  ASSERT_EQ(0, chmod((a + "/changed.txt").c_str(), 0640));
  const TreeSnapshot src = Snapshot(a);
  const TreeSnapshot dst = Snapshot(b);
  const auto srcFiles = FilesOf(src);
  const auto dstFiles = FilesOf(dst);

  const auto check = [&](const SyncResult& r) {
    EXPECT_TRUE(Snapshot(a) == src) << "the source changed";
    const TreeSnapshot now = Snapshot(b);
    const auto nowFiles = FilesOf(now);
    for (const auto& [rel, old] : dstFiles) {
      const auto here = nowFiles.find(rel);
      const auto fresh = srcFiles.find(rel);
      if (here == nowFiles.end()) {
        EXPECT_TRUE(fresh == srcFiles.end()) << rel << " is missing";
        continue;
      }
      EXPECT_TRUE(here->second == old || (fresh != srcFiles.end() && here->second == fresh->second))
          << rel << " is torn: '" << here->second << "'";
    }
    for (const auto& [rel, content] : nowFiles) {
      if (dstFiles.count(rel)) continue;
      const auto fresh = srcFiles.find(rel);
      EXPECT_TRUE(fresh != srcFiles.end() && fresh->second == content)
          << rel << " appeared with '" << content << "'";
    }
    if (ReportsSuccess(r)) {
      EXPECT_TRUE(WithoutTemps(now) == src) << "success reported, B is no mirror";
    }
  };
  EXPECT_GT(Sweep(SyncRunKind::kMirror, EIO, false, check), 20);
  EXPECT_GT(Sweep(SyncRunKind::kMirror, ENOSPC, true, check), 20);
}

// A two-way run against the pair's sync database: an edit on each side
// travels, and a file edited on both sides keeps the older edit in its
// side's conflicts folder.
TEST_F(RunFaultSweep, TwoWayLosesNothingWhicheverCallFails) {
  for (const char* rel : {"both.txt", "a-edit.txt", "b-edit.txt", "sub/keep.txt"}) {
    PutFile(a, rel, "v0", kBase);
    PutFile(b, rel, "v0", kBase);
  }
  const SyncResult first = RunOnce(SyncRunKind::kTwoWay);
  ASSERT_TRUE(ReportsSuccess(first)) << FormatSyncResult(first);
  ASSERT_TRUE(std::filesystem::exists(db));
  PutFile(a, "both.txt", "A's edit", kBase + 600);
  PutFile(b, "both.txt", "B's edit", kBase + 1200);
  PutFile(a, "a-edit.txt", "edited on A", kBase + 600);
  PutFile(b, "b-edit.txt", "edited on B", kBase + 600);
  PutFile(a, "sub/a-new.txt", "made on A", kBase + 600);
  PutFile(b, "b-new.txt", "made on B", kBase + 600);
  const auto filesA = FilesOf(Snapshot(a));
  const auto filesB = FilesOf(Snapshot(b));
  const std::string conflicts = ConflictsFolderName() + "/";
  const std::map<std::string, std::string> expect = {
      {"both.txt", "B's edit"},     {"a-edit.txt", "edited on A"}, {"b-edit.txt", "edited on B"},
      {"sub/keep.txt", "v0"},       {"sub/a-new.txt", "made on A"}, {"b-new.txt", "made on B"}};

  const auto check = [&](const SyncResult& r) {
    const TreeSnapshot nowA = Snapshot(a);
    const TreeSnapshot nowB = Snapshot(b);
    for (const auto& [side, before, now, other] :
         {std::tuple{'A', &filesA, &nowA, &filesB}, std::tuple{'B', &filesB, &nowB, &filesA}}) {
      const auto files = FilesOf(*now, conflicts);
      for (const auto& [rel, old] : *before) {
        const auto here = files.find(rel);
        if (here == files.end()) {
          // Only the older edit of both.txt may be gone from its place, moved
          // aside before a copy that then failed; it is checked below.
          EXPECT_TRUE(side == 'A' && rel == "both.txt") << side << "/" << rel << " is missing";
          continue;
        }
        const auto theirs = other->find(rel);
        EXPECT_TRUE(here->second == old || (theirs != other->end() && here->second == theirs->second))
            << side << "/" << rel << " is torn: '" << here->second << "'";
      }
      for (const auto& [rel, content] : files) {
        if (before->count(rel)) continue;
        const auto theirs = other->find(rel);
        EXPECT_TRUE(theirs != other->end() && theirs->second == content)
            << side << "/" << rel << " appeared with '" << content << "'";
      }
    }
    // A's edit of both.txt is older: once B's edit replaces it, it is kept
    // in A's conflicts folder.
    const auto aFiles = FilesOf(nowA);
    const auto both = aFiles.find("both.txt");
    if (both == aFiles.end() || both->second != "A's edit") {
      bool kept = false;
      for (const auto& [rel, content] : aFiles)
        kept = kept || (rel.rfind(conflicts, 0) == 0 && content == "A's edit");
      EXPECT_TRUE(kept) << "A's edit of both.txt is lost";
    }
    if (ReportsSuccess(r)) {
      EXPECT_EQ(expect, FilesOf(nowA, conflicts)) << "success reported, A is not in step";
      EXPECT_EQ(expect, FilesOf(nowB, conflicts)) << "success reported, B is not in step";
    }
  };
  EXPECT_GT(Sweep(SyncRunKind::kTwoWay, EIO, false, check), 20);
  EXPECT_GT(Sweep(SyncRunKind::kTwoWay, ENOSPC, true, check), 20);
}

}  // namespace
