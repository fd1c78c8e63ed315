// Two-way runs over real trees with the pair's sync database: edits made on
// both sides since the last run keep the replaced copy in the conflicts
// folder, deletions spread only for files unchanged since, and a damaged
// or unwritable database never costs a file.
#include <cstdlib>
#include <optional>

#include "FolderSearchRH.h"
#include "MacErrors.h"
#include "RunTreeFixture.h"
#include "SysCalls.h"
#include "TextUtils.h"
#include "VolumeID.h"

namespace {

constexpr time_t kBase = 1700000000;

using Files = std::map<std::string, std::string>;  // relative path -> content

// The conflicts folder's name as the application's resources give it
// ('STR#' 670 item 1); the resources are open once a run has been made.
std::string ConflictsFolderName() {
  Str255 item{};
  GetIndString(item, 670, 1);
  return std::string(reinterpret_cast<const char*>(item + 1), item[0]);
}

class RunTwoWayTest : public RunTreeTest {
 protected:
  std::string db;

  void SetUp() override {
    RunTreeTest::SetUp();
    db = sandbox.Root() + "/pair.syncdb";
  }

  SyncResult TwoWay(SyncPlan* plan = nullptr, SyncRunOptions options = {}) {
    options.syncDatabasePath = db;
    return Run(SyncRunKind::kTwoWay, plan, options);
  }

  // The files of one side outside its conflicts folder.
  static Files FilesOf(const std::string& root) {
    Files out;
    const std::string conflicts = ConflictsFolderName() + "/";
    for (const auto& [rel, item] : Snapshot(root))
      if (item.kind == 'f' && rel.rfind(conflicts, 0) != 0) out[rel] = item.content;
    return out;
  }
  // The files of one side's conflicts folder.
  static Files ConflictsOf(const std::string& root) {
    Files out;
    const std::string folder = root + "/" + ConflictsFolderName();
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& [rel, item] : Snapshot(folder))
      if (item.kind == 'f') out[rel] = item.content;
    return out;
  }

  // The last run leaves `files` on both sides, alike.
  void LastRunLeaves(const Files& files) {
    for (const auto& [rel, content] : files) {
      PutFile(a, rel, content, kBase);
      PutFile(b, rel, content, kBase);
    }
    SyncPlan plan;
    const SyncResult r = TwoWay(&plan);
    ASSERT_TRUE(r.finished) << FormatSyncResult(r);
    ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
    ASSERT_TRUE(r.syncDatabaseSaved) << FormatSyncResult(r);
    ASSERT_EQ(0, plan.filesToCopy + plan.filesToDelete) << FormatSyncPlan(plan);
  }
};

// One change made after the last run.
struct Change {
  char side;             // 'A' or 'B'
  const char* rel;       // the file
  const char* content;   // its new content; nullptr deletes it
  int minutes;           // its date, in minutes after the last run's files
};

struct TwoWayCase {
  const char* what;
  Files lastRun;             // on both sides after the last run
  std::vector<Change> changes;
  Files expectA;             // both sides' files after the run (conflicts folders apart)
  Files conflictsA;          // A's conflicts folder after the run
  Files conflictsB;          // B's conflicts folder after the run
  int editConflicts;         // the conflicts the run reports
};

TEST_F(RunTwoWayTest, EditsAndDeletionsSinceTheLastRun) {
  const TwoWayCase cases[] = {
      {"edited on both sides, A's edit older: kept in A's conflicts folder",
       {{"x.txt", "v0"}},
       {{'A', "x.txt", "A's edit", 10}, {'B', "x.txt", "B's edit", 20}},
       {{"x.txt", "B's edit"}},
       {{"x.txt", "A's edit"}},
       {},
       1},
      {"edited on both sides, B's edit older: kept in B's conflicts folder",
       {{"sub/x.txt", "v0"}, {"y.txt", "y"}},
       {{'A', "sub/x.txt", "A's edit", 20}, {'B', "sub/x.txt", "B's edit", 10}},
       {{"sub/x.txt", "A's edit"}, {"y.txt", "y"}},
       {},
       {{"x.txt", "B's edit"}},
       1},
      {"made on both sides with one name: the older copy kept aside",
       {{"keep.txt", "k"}},
       {{'A', "new.txt", "made on A", 10}, {'B', "new.txt", "made on B", 20}},
       {{"keep.txt", "k"}, {"new.txt", "made on B"}},
       {{"new.txt", "made on A"}},
       {},
       1},
      {"made on both sides in a folder made on both sides",
       {{"keep.txt", "k"}},
       {{'A', "fresh/new.txt", "made on A", 20}, {'B', "fresh/new.txt", "made on B", 10}},
       {{"keep.txt", "k"}, {"fresh/new.txt", "made on A"}},
       {},
       {{"new.txt", "made on B"}},
       1},
      {"edited on one side only: copied, no conflict",
       {{"x.txt", "v0"}},
       {{'A', "x.txt", "A's edit", 10}},
       {{"x.txt", "A's edit"}},
       {},
       {},
       0},
      {"deleted on A, unchanged on B: deleted on B",
       {{"x.txt", "v0"}, {"keep.txt", "k"}},
       {{'A', "x.txt", nullptr, 0}},
       {{"keep.txt", "k"}},
       {},
       {},
       0},
      {"deleted on B, edited on A: the edit is copied back; the unchanged one goes",
       {{"edited.txt", "v0"}, {"gone.txt", "g"}},
       {{'B', "edited.txt", nullptr, 0}, {'B', "gone.txt", nullptr, 0},
        {'A', "edited.txt", "A's edit", 10}},
       {{"edited.txt", "A's edit"}},
       {},
       {},
       0},
  };
  for (const TwoWayCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::remove(db);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    LastRunLeaves(c.lastRun);
    if (HasFatalFailure()) return;
    for (const Change& ch : c.changes) {
      const std::string& root = ch.side == 'A' ? a : b;
      if (ch.content == nullptr) {
        ASSERT_TRUE(std::filesystem::remove(root + "/" + ch.rel)) << ch.rel;
      } else {
        PutFile(root, ch.rel, ch.content, kBase + 60 * ch.minutes);
      }
    }
    SyncPlan plan;
    const SyncResult r = TwoWay(&plan);
    ASSERT_TRUE(r.finished) << FormatSyncResult(r);
    ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
    EXPECT_TRUE(plan.syncDatabaseRead) << FormatSyncPlan(plan);
    EXPECT_TRUE(r.syncDatabaseSaved) << FormatSyncResult(r);
    EXPECT_EQ(c.editConflicts, plan.editConflicts) << FormatSyncPlan(plan);
    EXPECT_EQ(size_t(c.editConflicts), plan.conflicts.size()) << FormatSyncPlan(plan);
    EXPECT_EQ(c.expectA, FilesOf(a)) << FormatSyncPlan(plan);
    EXPECT_EQ(c.expectA, FilesOf(b)) << FormatSyncPlan(plan);
    EXPECT_EQ(c.conflictsA, ConflictsOf(a)) << FormatSyncPlan(plan);
    EXPECT_EQ(c.conflictsB, ConflictsOf(b)) << FormatSyncPlan(plan);
    EXPECT_TRUE(TempFiles(volume).empty());

    // The next run finds nothing to do: the conflicts folders stay each on
    // its own side and no conflict is found again.
    const TreeSnapshot afterA = Snapshot(a);
    const TreeSnapshot afterB = Snapshot(b);
    const SyncResult again = TwoWay(&plan);
    ASSERT_EQ(noErr, again.err) << FormatSyncResult(again);
    EXPECT_EQ(0, plan.filesToCopy + plan.filesToDelete + plan.foldersToCreate + plan.foldersToDelete)
        << FormatSyncPlan(plan);
    EXPECT_EQ(0, plan.editConflicts) << FormatSyncPlan(plan);
    EXPECT_EQ(afterA, Snapshot(a));
    EXPECT_EQ(afterB, Snapshot(b));
  }
}

TEST_F(RunTwoWayTest, TheRunReportsEachConflictAndWhereTheOtherCopyGoes) {
  LastRunLeaves({{"notes/x.txt", "v0"}});
  PutFile(a, "notes/x.txt", "A's edit", kBase + 600);
  PutFile(b, "notes/x.txt", "B's edit", kBase + 1200);
  SyncPlan plan;
  const SyncResult r = TwoWay(&plan);
  ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
  EXPECT_EQ(std::vector<std::string>{"B/notes/x.txt"}, plan.conflicts);
  const std::string text = FormatSyncPlan(plan);
  EXPECT_NE(std::string::npos, text.find("1 edit conflicts")) << text;
  EXPECT_NE(std::string::npos, text.find("B/notes/x.txt")) << text;
  EXPECT_NE(std::string::npos,
            text.find("MOVE_FILE_TO_CONFLICTS A/notes/x.txt -> A/" + ConflictsFolderName()))
      << text;
}

// A damaged database counts as none: the run spreads no deletion and keeps
// every file, and writes a sound database that the next run uses.
TEST_F(RunTwoWayTest, DamagedDatabaseCountsAsNoneAndIsReplaced) {
  struct Damage {
    const char* what;
    void (*apply)(const std::string& path);
  };
  const Damage damages[] = {
      {"cut in half", [](const std::string& p) {
         std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
       }},
      {"emptied", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
      {"overwritten with text", [](const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::trunc) << "not a sync database\n";
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::remove(db);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    LastRunLeaves({{"x.txt", "x"}, {"y.txt", "y"}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(std::filesystem::remove(a + "/x.txt"));
    d.apply(db);
    SyncPlan plan;
    const SyncResult r = TwoWay(&plan);
    ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
    EXPECT_FALSE(plan.syncDatabaseRead);
    EXPECT_EQ(0, plan.filesToDelete) << FormatSyncPlan(plan);
    const Files both = {{"x.txt", "x"}, {"y.txt", "y"}};
    EXPECT_EQ(both, FilesOf(a));
    EXPECT_EQ(both, FilesOf(b));
    EXPECT_TRUE(r.syncDatabaseSaved) << FormatSyncResult(r);

    // The database written in its place works: a deletion now spreads.
    ASSERT_TRUE(std::filesystem::remove(a + "/x.txt"));
    const SyncResult next = TwoWay(&plan);
    ASSERT_EQ(noErr, next.err) << FormatSyncResult(next);
    EXPECT_TRUE(plan.syncDatabaseRead);
    EXPECT_EQ((Files{{"y.txt", "y"}}), FilesOf(b));
  }
}

// A database that cannot be written is reported, and the previous one stays
// whole for the next run.
TEST_F(RunTwoWayTest, FailedDatabaseWriteIsReportedAndKeepsThePreviousOne) {
  LastRunLeaves({{"x.txt", "x"}, {"y.txt", "y"}});
  const std::string before = ReadAll(db);
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(std::filesystem::remove(a + "/x.txt"));
  SyncResult r;
  {
    ScopedSysCallFault fault("renameat2", EIO, 1, true);
    r = TwoWay();
  }
  EXPECT_TRUE(r.finished) << FormatSyncResult(r);
  EXPECT_FALSE(std::filesystem::exists(b + "/x.txt")) << "the deletion spreads all the same";
  EXPECT_FALSE(r.syncDatabaseSaved);
  EXPECT_EQ(ioErr, r.syncDatabaseErr) << FormatSyncResult(r);
  EXPECT_NE(std::string::npos, FormatSyncResult(r).find("sync database could not be saved"));
  EXPECT_TRUE(before == ReadAll(db)) << "the previous database changed";
  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(sandbox.Root()))
    if (e.path().filename().string().find("pair.syncdb") != std::string::npos)
      beside.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"pair.syncdb"}, beside) << "a temporary file was left";

  SyncPlan plan;
  const SyncResult next = TwoWay(&plan);
  ASSERT_EQ(noErr, next.err) << FormatSyncResult(next);
  EXPECT_TRUE(plan.syncDatabaseRead);
  EXPECT_TRUE(next.syncDatabaseSaved);
  EXPECT_FALSE(before == ReadAll(db)) << "the new database was not written";
}

// Turns the fault on once the queue is built: every data write then fails
// as on a full disk.
bool FillTheDisk(void* fault) {
  static_cast<std::optional<ScopedSysCallFault>*>(fault)->emplace("pwrite", ENOSPC, 1, true);
  return true;
}

// A run that ends with an error leaves the previous database: had it
// recorded the copy that failed as done, the next run would take the newer
// edit, whose counterpart was already moved aside, for a file deleted on
// the other side and delete it.
TEST_F(RunTwoWayTest, RunEndingWithAnErrorKeepsThePreviousDatabase) {
  LastRunLeaves({{"x.txt", "v0"}});
  PutFile(a, "x.txt", "A's edit", kBase + 600);
  PutFile(b, "x.txt", "B's edit", kBase + 1200);
  const std::string before = ReadAll(db);
  std::optional<ScopedSysCallFault> fault;
  SyncRunOptions options;
  options.skipSpaceCheck = true;
  options.beforeCopy = FillTheDisk;
  options.beforeCopyRefCon = &fault;
  SyncPlan plan;
  const SyncResult r = TwoWay(&plan, options);
  fault.reset();
  EXPECT_FALSE(r.issues.empty()) << FormatSyncResult(r);
  EXPECT_EQ(1, plan.editConflicts) << FormatSyncPlan(plan);
  EXPECT_FALSE(r.syncDatabaseSaved);
  EXPECT_TRUE(before == ReadAll(db)) << "the previous database changed";
  // The copy that would have taken its place failed: A's edit is back in
  // its place, not left in the conflicts folder with its place empty.
  EXPECT_EQ((Files{}), ConflictsOf(a));
  EXPECT_EQ("A's edit", ReadAll(a + "/x.txt"));
  EXPECT_EQ("B's edit", ReadAll(b + "/x.txt"));

  const SyncResult next = TwoWay(&plan);
  ASSERT_EQ(noErr, next.err) << FormatSyncResult(next);
  EXPECT_EQ(0, plan.filesToDelete) << FormatSyncPlan(plan);
  EXPECT_EQ((Files{{"x.txt", "B's edit"}}), FilesOf(a));
  EXPECT_EQ((Files{{"x.txt", "B's edit"}}), FilesOf(b));
  EXPECT_EQ((Files{{"x.txt", "A's edit"}}), ConflictsOf(a));
}

// Mirror and update runs keep no database and find no conflict: the
// master's copy replaces the other as before.
TEST_F(RunTwoWayTest, MirrorAndUpdateKeepNoDatabase) {
  for (SyncRunKind kind : {SyncRunKind::kMirror, SyncRunKind::kUpdate}) {
    SCOPED_TRACE(SyncRunKindName(kind));
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    PutFile(a, "x.txt", "v0", kBase);
    PutFile(b, "x.txt", "v0", kBase);
    SyncRunOptions options;
    options.syncDatabasePath = db;
    ASSERT_EQ(noErr, Run(kind, nullptr, options).err);
    PutFile(a, "x.txt", "A's edit", kBase + 600);
    PutFile(b, "x.txt", "B's edit", kBase + 300);
    SyncPlan plan;
    const SyncResult r = Run(kind, &plan, options);
    ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
    EXPECT_TRUE(plan.syncDatabase.empty());
    EXPECT_EQ(0, plan.editConflicts);
    EXPECT_FALSE(r.syncDatabaseSaved);
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_EQ("A's edit", ReadAll(b + "/x.txt"));
    EXPECT_EQ(Files{}, ConflictsOf(b));
  }
}

// Without a database path a pair keeps its own file in the user's
// Application Support folder; another pair never shares it.
TEST_F(RunTwoWayTest, EachPairKeepsItsOwnDefaultDatabase) {
  const std::string c = volume + "/C";
  std::filesystem::create_directories(c);
  PutFile(a, "x.txt", "x", kBase);
  SyncPlan plan;
  SyncResult r;
  ASSERT_EQ(noErr, RunSync(a, b, SyncRunOptions{.kind = SyncRunKind::kTwoWay}, &plan, &r));
  const std::string first = plan.syncDatabase;
  const std::string folder = sandbox.Home() + "/.local/share/Talvane";
  const std::string prefix = folder + "/Sync DB ";
  ASSERT_EQ(prefix, first.substr(0, prefix.size()));
  EXPECT_EQ(64u, first.size() - prefix.size()) << first;
  EXPECT_TRUE(std::filesystem::is_regular_file(first));
  EXPECT_FALSE(plan.syncDatabaseRead);
  struct stat st;
  ASSERT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  std::string path;
  ASSERT_EQ(noErr, DefaultSyncDatabasePath(a + "/", b, &path));
  EXPECT_EQ(first, path);
  ASSERT_EQ(noErr, RunSync(a, b, SyncRunOptions{.kind = SyncRunKind::kTwoWay}, &plan, &r));
  EXPECT_EQ(first, plan.syncDatabase);
  EXPECT_TRUE(plan.syncDatabaseRead);

  for (const auto& [x, y] : {std::pair{a, c}, std::pair{b, a}}) {
    ASSERT_EQ(noErr, RunSync(x, y, SyncRunOptions{.kind = SyncRunKind::kTwoWay}, &plan, &r));
    EXPECT_NE(first, plan.syncDatabase);
    EXPECT_FALSE(plan.syncDatabaseRead) << x << " " << y;
  }
}

TEST_F(RunTwoWayTest, ADatabasePathThatCannotHoldAFileStopsTheRunBeforeItStarts) {
  PutFile(a, "x.txt", "x", kBase);
  const std::string folder = sandbox.Root() + "/a folder";
  std::filesystem::create_directories(folder);
  for (const std::string& path : {sandbox.Root() + "/no such folder/pair.syncdb", folder}) {
    SyncRunOptions options;
    options.kind = SyncRunKind::kTwoWay;
    options.syncDatabasePath = path;
    SyncPlan plan;
    SyncResult r;
    EXPECT_NE(noErr, RunSync(a, b, options, &plan, &r)) << path;
    EXPECT_FALSE(r.finished) << path;
    EXPECT_FALSE(std::filesystem::exists(b + "/x.txt")) << path;
  }
}

// The run sets up what the application's start-up would: the GMT offset a
// new volume ID file records is this machine's.
TEST_F(RunTwoWayTest, TheRunSetsTheGMTOffsetTheVolumeIDFileRecords) {
  const char* saved = getenv("TZ");
  const std::string oldZone = saved != nullptr ? saved : "";
  setenv("TZ", "IST-5:30", 1);
  tzset();
  SyncResult r = Run(SyncRunKind::kMirror);
  if (saved != nullptr) setenv("TZ", oldZone.c_str(), 1); else unsetenv("TZ");
  tzset();
  ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
  SandboxFolder top{};
  ASSERT_EQ(noErr, LookUpSandboxFolder(volume, &top));
  ASSERT_NE(0u, MakeVolumeID(top.vRefNum));
  const std::string record = ReadAll(volume + "/Talvane Volume ID");
  ASSERT_EQ(48u, record.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  const SInt32 offset = SInt32(UInt32(bytes[12]) << 24 | UInt32(bytes[13]) << 16 |
                               UInt32(bytes[14]) << 8 | bytes[15]);
  EXPECT_EQ(5 * 3600 + 30 * 60, offset);
}

TEST_F(RunTwoWayTest, TheToolKeepsTheDatabaseWhereItIsTold) {
  const std::string tool = TALVANE_SYNC_PROGRAM;
  const std::string common = "'" + tool + "' --machine-root='" + sandbox.Root() + "' ";
  EXPECT_EQ(2 << 8, std::system((common + "--kind=two-way --db= '" + a + "' '" + b + "' >/dev/null 2>&1").c_str()));
  LastRunLeaves({{"x.txt", "v0"}});  // leaves `db` for the tool to use
  PutFile(a, "x.txt", "A's edit", kBase + 600);
  PutFile(b, "x.txt", "B's edit", kBase + 1200);
  const std::string out = sandbox.Root() + "/tool.out";
  const int status = std::system((common + "--kind=two-way --db='" + db + "' '" + a + "' '" + b +
                                  "' >'" + out + "' 2>&1").c_str());
  EXPECT_EQ(0, status) << ReadAll(out);
  EXPECT_NE(std::string::npos, ReadAll(out).find("1 edit conflicts")) << ReadAll(out);
  EXPECT_EQ((Files{{"x.txt", "A's edit"}}), ConflictsOf(a));
  EXPECT_EQ("B's edit", ReadAll(a + "/x.txt"));
}

// A conflicting file that cannot be moved into the conflicts folder (the
// folder cannot be made, or the move fails) keeps its place: the copy that
// was to replace it is not made, the failure is reported, and the next run
// moves it aside and copies the newer edit.
TEST_F(RunTwoWayTest, ConflictThatCannotBeMovedAsideIsNotReplaced) {
  struct Case {
    const char* call;
    bool sticky;
  } cases[] = {{"mkdirat", true}, {"renameat2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::remove(db);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    LastRunLeaves({{"x.txt", "v0"}});
    if (HasFatalFailure()) return;
    PutFile(a, "x.txt", "A's edit", kBase + 600);
    PutFile(b, "x.txt", "B's edit", kBase + 1200);
    SyncResult r;
    {
      ScopedSysCallFault fault(c.call, EIO, 1, c.sticky);
      r = TwoWay();
    }
    EXPECT_FALSE(r.issues.empty()) << FormatSyncResult(r);
    EXPECT_FALSE(r.notDone.empty()) << FormatSyncResult(r);
    EXPECT_EQ("A's edit", ReadAll(a + "/x.txt")) << "replaced without being kept aside";
    EXPECT_EQ("B's edit", ReadAll(b + "/x.txt"));
    const SyncResult again = TwoWay();
    EXPECT_TRUE(again.finished && again.issues.empty()) << FormatSyncResult(again);
    EXPECT_EQ((Files{{"x.txt", "A's edit"}}), ConflictsOf(a));
    EXPECT_EQ("B's edit", ReadAll(a + "/x.txt"));
  }
}

// A database that is there but cannot be read stops the run before anything
// changes: read as none, the conflict would go unseen and the older edit
// would be replaced without being kept.
TEST_F(RunTwoWayTest, UnreadableDatabaseStopsTheRunBeforeAnythingChanges) {
  LastRunLeaves({{"x.txt", "v0"}});
  PutFile(a, "x.txt", "A's edit", kBase + 600);
  PutFile(b, "x.txt", "B's edit", kBase + 1200);
  const TreeSnapshot beforeA = Snapshot(a), beforeB = Snapshot(b);
  const std::string beforeDb = ReadAll(db);
  SyncResult r;
  {
    ScopedSysCallFault fault("read", EIO, 1, true);
    r = TwoWay();
  }
  EXPECT_EQ(ioErr, r.err) << FormatSyncResult(r);
  EXPECT_FALSE(r.finished) << FormatSyncResult(r);
  EXPECT_TRUE(Snapshot(a) == beforeA);
  EXPECT_TRUE(Snapshot(b) == beforeB);
  EXPECT_TRUE(ReadAll(db) == beforeDb);
  const SyncResult again = TwoWay();
  EXPECT_TRUE(again.finished && again.issues.empty()) << FormatSyncResult(again);
  EXPECT_EQ((Files{{"x.txt", "A's edit"}}), ConflictsOf(a));
}

}  // namespace
