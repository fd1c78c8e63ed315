// Names of one folder that the system holds equal ("x.txt" and "X.txt"), on
// real trees: whatever the sync kind, every item of such a name stays as it
// was on both sides, contents and dates, while the other items still
// synchronise. A precomposed accent and its decomposed form stay two names.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "LogRH.h"
#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;

using RunNameClashTest = RunTreeTest;

// One file of a tree, its folders made as needed.
struct File {
  std::string path;     // relative to the side's folder
  std::string content;  // its bytes
  time_t when = kBase;  // its modification date
  mode_t mode = 0644;   // its permission bits
};

struct ClashCase {
  const char* what;
  std::vector<File> a, b;
  // Items (and everything below them) that the run must leave as they were,
  // on both sides; every spelling of the clashing name is listed, so that an
  // item a run would add under one of them shows as a change too.
  std::vector<std::string> alone;
  // Items of side A that are not a clash: side B has the same afterwards.
  std::vector<std::string> synced;
};

// The entries of `tree` at or below one of `roots`.
TreeSnapshot Part(const TreeSnapshot& tree, const std::vector<std::string>& roots) {
  TreeSnapshot out;
  for (const auto& [path, item] : tree)
    for (const std::string& root : roots)
      if (path == root || path.rfind(root + "/", 0) == 0) out[path] = item;
  return out;
}

// The sync log sent to a temporary file while the object lives.
struct CapturedSyncLog {
  FILE* saved = gLogFile;  // the log in use before, put back at the end
  FILE* file = tmpfile();  // where the lines go meanwhile
  CapturedSyncLog() { gLogFile = file; }
  ~CapturedSyncLog() {
    gLogFile = saved;
    if (file) fclose(file);
  }
  CapturedSyncLog(const CapturedSyncLog&) = delete;
  CapturedSyncLog& operator=(const CapturedSyncLog&) = delete;

  // The lines that start with `prefix` (UTF-16 big-endian, a carriage return
  // after each line; other than ASCII shows as '?').
  std::vector<std::string> LinesStartingWith(const std::string& prefix) {
    fflush(file);
    rewind(file);
    std::vector<std::string> lines(1);
    for (int hi, lo; (hi = fgetc(file)) != EOF && (lo = fgetc(file)) != EOF;) {
      const unsigned u = unsigned(hi) << 8 | unsigned(lo);
      if (u == 0x0D) lines.emplace_back();
      else lines.back() += char(u < 0x80 ? u : '?');
    }
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
};

void Make(const std::string& root, const std::vector<File>& files) {
  for (const File& f : files) {
    PutFile(root, f.path, f.content, f.when);
    ASSERT_EQ(0, chmod((root + "/" + f.path).c_str(), f.mode)) << f.path;
  }
}

const char* const kE = "\xC3\xA9";          // é, one unit
const char* const kCapitalE = "\xC3\x89";   // É, one unit
const char* const kEDecomposed = "e\xCC\x81";  // e and a combining acute, two units
const char* const kZeroWidth = "\xE2\x80\x8C";  // zero-width non-joiner: the comparison skips it

TEST_F(RunNameClashTest, EveryItemOfAClashingNameStaysAsItWasInEveryKind) {
  const std::string e = kE, capitalE = kCapitalE, decomposed = kEDecomposed, zw = kZeroWidth;
  const ClashCase cases[] = {
      {"a case clash on A, B holding an older one of the names",
       {{"x.txt", "A's new x", kBase + 600}, {"X.txt", "A's X", kBase + 600}},
       {{"x.txt", "B's old x", kBase}},
       {"x.txt", "X.txt"},
       {}},
      {"three spellings, two of them on A",
       {{"a", "A's a", kBase + 600}, {"A", "A's A", kBase + 600}},
       {{"a", "B's a", kBase}},
       {"a", "A"},
       {}},
      {"a case clash only on B",
       {{"x.txt", "A's new x", kBase + 600}},
       {{"x.txt", "B's x", kBase}, {"X.txt", "B's X", kBase}},
       {"x.txt", "X.txt"},
       {}},
      {"a clash on A, B holding neither name",
       {{"x.txt", "A's x"}, {"X.txt", "A's X"}},
       {},
       {"x.txt", "X.txt"},
       {}},
      {"a file and a folder clash",
       {{"Foo", "A's file", kBase + 600}, {"foo/g", "A's g", kBase + 600}},
       {{"Foo", "B's file", kBase}, {"foo/g", "B's g", kBase}},
       {"Foo", "foo"},
       {}},
      {"folders that clash, with everything below them",
       {{"Sub/f", "A's Sub f", kBase, 0600},
        {"sub/f", "same f", kBase, 0600},
        {"sub/deep/d", "A's new d", kBase + 600}},
       {{"sub/f", "same f", kBase, 0644}, {"sub/extra", "B's extra"}, {"sub/deep/d", "B's d"}},
       {"Sub", "sub"},
       {}},
      {"a clash in a folder both sides hold",
       {{"dir/x.txt", "A's new x", kBase + 600}, {"dir/X.txt", "A's X", kBase + 600}},
       {{"dir/x.txt", "B's old x", kBase}},
       {"dir/x.txt", "dir/X.txt"},
       {}},
      {"folders that clash inside a folder only B holds",
       {},
       {{"gone/.cfg/.a", "B's a"}, {"gone/.CFG/.b", "B's b"}},
       {"gone/.cfg", "gone/.CFG"},
       {}},
      {"a clash of letters beyond ASCII",
       {{e + ".txt", "A's new e", kBase + 600}, {capitalE + ".txt", "A's E", kBase + 600}},
       {{e + ".txt", "B's old e", kBase}},
       {e + ".txt", capitalE + ".txt"},
       {}},
      {"composed and decomposed accents are two names",
       {{e + ".txt", "composed"}, {decomposed + ".txt", "decomposed"}},
       {},
       {},
       {e + ".txt", decomposed + ".txt"}},
      {"names that differ only in a unit the comparison ignores",
       {{"ab.txt", "A's new ab", kBase + 600}, {"a" + zw + "b.txt", "A's joined ab", kBase + 600}},
       {{"ab.txt", "B's old ab", kBase}},
       {"ab.txt", "a" + zw + "b.txt"},
       {}},
  };
  const SyncRunKind kinds[] = {SyncRunKind::kMirror, SyncRunKind::kUpdate, SyncRunKind::kTwoWay};
  int n = 0;
  for (const ClashCase& k : cases) {
    for (SyncRunKind kind : kinds) {
      SCOPED_TRACE(std::string(k.what) + ", " + SyncRunKindName(kind));
      // a pair of its own, so that no sync database of another case applies
      ++n;
      a = volume + "/A" + std::to_string(n);
      b = volume + "/B" + std::to_string(n);
      std::filesystem::create_directories(a);
      std::filesystem::create_directories(b);
      Make(a, k.a);
      Make(b, k.b);
      PutFile(a, "other.txt", "other", kBase);  // an item that travels in every kind
      PutFile(b, "only-b.txt", "b", kBase);
      const TreeSnapshot beforeA = Snapshot(a), beforeB = Snapshot(b);
      SyncPlan plan;
      CapturedSyncLog log;
      const SyncResult r = Run(kind, &plan);
      // each clash is written to the sync log; names that only look alike are not
      EXPECT_EQ(k.alone.empty(), log.LinesStartingWith("Name clash: ").empty());
      ASSERT_EQ(noErr, r.err) << FormatSyncPlan(plan) << FormatSyncResult(r);
      EXPECT_TRUE(r.finished);
      EXPECT_TRUE(r.issues.empty()) << FormatSyncResult(r);
      EXPECT_EQ(Part(beforeA, k.alone), Part(Snapshot(a), k.alone)) << FormatSyncPlan(plan);
      EXPECT_EQ(Part(beforeB, k.alone), Part(Snapshot(b), k.alone)) << FormatSyncPlan(plan);
      std::vector<std::string> synced = k.synced;
      synced.push_back("other.txt");
      EXPECT_EQ(Part(Snapshot(a), synced), Part(Snapshot(b), synced)) << FormatSyncPlan(plan);
      // B's own item goes as the kind says
      EXPECT_EQ(kind != SyncRunKind::kMirror, std::filesystem::exists(b + "/only-b.txt"));
      EXPECT_EQ(kind == SyncRunKind::kTwoWay, std::filesystem::exists(a + "/only-b.txt"));
    }
  }
}

// A two-way run keeps the pair's database: a folder deleted on B since the
// last run takes along, on A, the files the database knew unchanged there,
// but never an item of a name that now clashes.
TEST_F(RunNameClashTest, TwoWayDeletionLeavesAClashingNameAlone) {
  PutFile(a, "dir/x.txt", "x", kBase);
  PutFile(a, "dir/y.txt", "y", kBase);
  PutFile(a, "dir/.cfg/.a", "a", kBase);
  ASSERT_EQ(noErr, Run(SyncRunKind::kTwoWay).err);
  ASSERT_EQ(Snapshot(a), Snapshot(b));
  std::filesystem::remove_all(b + "/dir");
  PutFile(a, "dir/X.txt", "new on A", kBase);
  PutFile(a, "dir/.CFG/.b", "new on A", kBase);
  const std::vector<std::string> alone = {"dir/x.txt", "dir/X.txt", "dir/.cfg", "dir/.CFG"};
  const TreeSnapshot before = Snapshot(a);
  SyncPlan plan;
  const SyncResult r = Run(SyncRunKind::kTwoWay, &plan);
  ASSERT_EQ(noErr, r.err) << FormatSyncPlan(plan) << FormatSyncResult(r);
  EXPECT_TRUE(plan.syncDatabaseRead);
  EXPECT_EQ(Part(before, alone), Part(Snapshot(a), alone)) << FormatSyncPlan(plan);
  EXPECT_TRUE(Part(Snapshot(b), alone).empty()) << FormatSyncPlan(plan);
  // beside them the deletion goes on
  EXPECT_FALSE(std::filesystem::exists(a + "/dir/y.txt")) << FormatSyncPlan(plan);
}

}  // namespace
