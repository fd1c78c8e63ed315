// What a run makes of a pair whose dates say nothing: two different items
// with equal modification dates, and two equal files whose mode, owner or
// group differ. A one-way run makes the destination its source's copy; a
// two-way run, which has no side to believe, changes neither.
#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;
constexpr uid_t kNobody = 65534;

const SyncRunKind kAllKinds[] = {SyncRunKind::kMirror, SyncRunKind::kUpdate, SyncRunKind::kTwoWay};

// One side's item of the pair named "item": a file holding `text`, a link
// whose target is `text`, or a folder holding a file "inner.txt" of `text`.
struct Planted {
  char kind;
  std::string text;
};

void Plant(const std::string& root, const Planted& item, time_t when) {
  const std::string path = root + "/item";
  if (item.kind == 'f') {
    PutFile(root, "item", item.text, when);
  } else if (item.kind == 'l') {
    ASSERT_EQ(0, symlink(item.text.c_str(), path.c_str()));
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
  } else {
    PutFile(root, "item/inner.txt", item.text, when);
  }
}

// The items of a tree as a user sees them: without the "._" files in which
// the file layer keeps what a link cannot carry (a copied link gets one).
TreeSnapshot UserItems(const std::string& root) {
  TreeSnapshot out = Snapshot(root);
  std::erase_if(out, [](const auto& entry) {
    return std::filesystem::path(entry.first).filename().string().rfind("._", 0) == 0;
  });
  return out;
}

class RunCompareTest : public RunTreeTest {
 protected:
  // Empties A and B and forgets the pair's sync database, so each case
  // starts as a first run.
  void Clear() {
    for (const std::string& side : {a, b}) {
      std::filesystem::remove_all(side);
      std::filesystem::create_directories(side);
    }
    // Its folder goes too: made here by this process, it could keep a run
    // of another user from making the database.
    std::string db;
    ASSERT_EQ(noErr, DefaultSyncDatabasePath(a, b, &db));
    std::filesystem::remove_all(std::filesystem::path(db).parent_path());
  }
};

struct DifferentItemCase {
  const char* what;
  Planted onA, onB;
  bool kindsClash;  // a folder against a file: a run without deletions cannot replace it
};

// Equal dates say two files are the same; a different size or kind says they
// are not, and the difference wins.
TEST_F(RunCompareTest, EqualDatesDoNotHideADifferentItem) {
  const DifferentItemCase cases[] = {
      {"a longer file on A", {'f', "longer contents"}, {'f', "short"}, false},
      {"a shorter file on A", {'f', "short"}, {'f', "longer contents"}, false},
      {"a link planted where A has a file", {'f', "12345"}, {'l', "abcde"}, false},
      {"a file planted where A has a link", {'l', "abcde"}, {'f', "12345"}, false},
      {"a link to another target of the same length", {'l', "target-one"}, {'l', "target-two"}, false},
      {"a folder where A has a file", {'f', "file on A"}, {'d', "inner of B"}, true},
      {"a file where A has a folder", {'d', "inner of A"}, {'f', "file on B"}, true},
  };
  for (const DifferentItemCase& k : cases) {
    for (SyncRunKind kind : kAllKinds) {
      SCOPED_TRACE(std::string(k.what) + ", " + SyncRunKindName(kind));
      Clear();
      Plant(a, k.onA, kBase);
      Plant(b, k.onB, kBase);
      const TreeSnapshot beforeA = UserItems(a), beforeB = UserItems(b);
      SyncPlan plan;
      const SyncResult r = Run(kind, &plan);
      const std::string report = FormatSyncPlan(plan) + FormatSyncResult(r);
      EXPECT_EQ(beforeA, UserItems(a)) << "the source changed\n" << report;
      if (kind == SyncRunKind::kMirror || (kind == SyncRunKind::kUpdate && !k.kindsClash)) {
        EXPECT_TRUE(r.finished) << report;
        EXPECT_EQ(noErr, r.err) << report;
        EXPECT_EQ(beforeA, UserItems(b)) << report;
        // The copy is the source's: a second run finds nothing to do.
        const SyncResult again = Run(kind, &plan);
        EXPECT_EQ(noErr, again.err) << FormatSyncResult(again);
        EXPECT_EQ(0, plan.filesToCopy + plan.filesToDelete) << FormatSyncPlan(plan);
      } else {
        // Nothing tells which is right: both stay, and a clash the run
        // tried is reported, never passed over as done.
        EXPECT_EQ(beforeB, UserItems(b)) << report;
        EXPECT_EQ(k.kindsClash, !r.issues.empty()) << report;
        if (!k.kindsClash) {
          EXPECT_TRUE(r.finished) << report;
          EXPECT_EQ(0, plan.filesToCopy) << report;
        }
      }
    }
  }
}

// The mode, owner and group of one item: a file "item" (or a folder "item"
// holding a file "inner.txt") on each side, with equal contents and dates.
struct Attributes {
  mode_t mode;
  uid_t owner = 0;
  gid_t group = 0;
};

struct AttributeCase {
  const char* what;
  bool folder;
  Attributes onA, onB;
};

struct ItemState {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const ItemState&) const = default;
};

ItemState StateOf(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

void PrintTo(const ItemState& s, std::ostream* os) {
  *os << "mode " << std::oct << s.mode << std::dec << " owner " << s.owner << " group " << s.group;
}

class RunAttributeTest : public RunCompareTest {
 protected:
  // Plants each side's item; with `treeOwner` not -1 both trees are given to
  // that user first. The item's owner comes before its mode, since a change
  // of owner clears the set-ID bits.
  void PlantPair(const AttributeCase& k, int treeOwner) {
    Clear();
    for (const auto& [root, attrs] : {std::pair{a, k.onA}, std::pair{b, k.onB}}) {
      if (k.folder) PutFile(root, "item/inner.txt", "inner", kBase);
      else PutFile(root, "item", "same contents", kBase);
      if (treeOwner != -1) ChownTree(root, uid_t(treeOwner), gid_t(treeOwner));
      const std::string path = root + "/item";
      ASSERT_EQ(0, lchown(path.c_str(), attrs.owner, attrs.group));
      ASSERT_EQ(0, chmod(path.c_str(), attrs.mode));
    }
  }

  // Runs each kind over each case, as user `runAs` (who owns both trees)
  // when it is not -1, and checks the outcome.
  void RunCases(const std::vector<AttributeCase>& cases, int runAs) {
    for (const AttributeCase& k : cases) {
      for (SyncRunKind kind : kAllKinds) {
        SCOPED_TRACE(std::string(k.what) + ", " + SyncRunKindName(kind));
        PlantPair(k, runAs);
        if (HasFatalFailure()) return;
        const ItemState wantA = StateOf(a + "/item"), wasB = StateOf(b + "/item");
        const TreeSnapshot beforeA = Snapshot(a);
        TreeSnapshot beforeB = Snapshot(b);
        std::string report;
        if (runAs == -1) {
          SyncPlan plan;
          const SyncResult r = Run(kind, &plan);
          report = FormatSyncPlan(plan) + FormatSyncResult(r);
          EXPECT_EQ(noErr, r.err) << report;
          EXPECT_EQ(0, plan.filesToCopy) << "only the attributes differ\n" << report;
          // Once done, it stays done.
          const SyncResult again = Run(kind, &plan);
          EXPECT_EQ(noErr, again.err) << FormatSyncResult(again);
          EXPECT_EQ(0, plan.queueElements) << FormatSyncPlan(plan);
        } else {
          const ChildOutcome out = RunSyncInChild(a, b, SyncRunOptions{.kind = kind}, runAs, runAs);
          report = out.report;
          EXPECT_EQ(0, out.exitCode) << report;
        }
        EXPECT_EQ(wantA, StateOf(a + "/item")) << "the source changed\n" << report;
        if (kind == SyncRunKind::kTwoWay)
          EXPECT_EQ(wasB, StateOf(b + "/item")) << "a two-way run has no master\n" << report;
        else
          EXPECT_EQ(wantA, StateOf(b + "/item")) << report;
        // Contents and dates stay; of the modes only the item's may change.
        EXPECT_EQ(beforeA, Snapshot(a)) << report;
        TreeSnapshot afterB = Snapshot(b);
        afterB["item"].mode = beforeB["item"].mode;
        EXPECT_EQ(beforeB, afterB) << report;
      }
    }
  }
};

// Mode changes of an otherwise unchanged pair reach the destination, set-ID
// and sticky bits the source dropped included.
const std::vector<AttributeCase> kModeCases = {
    {"set-user-ID dropped", false, {0755}, {04755}},
    {"set-group-ID dropped", false, {0755}, {02755}},
    {"mode narrowed from 0644 to 0600", false, {0600}, {0644}},
    {"set-group-ID dropped from a folder", true, {0755}, {02755}},
    {"sticky bit dropped from a folder", true, {0755}, {01755}},
    {"folder narrowed to 0700", true, {0700}, {0755}},
};

TEST_F(RunAttributeTest, ModeChangesReachTheDestination) { RunCases(kModeCases, -1); }

// A run that cannot change owners still clears a set-ID bit its source
// dropped, and carries the other mode changes.
TEST_F(RunAttributeTest, ModeChangesReachTheDestinationInARunThatCannotChangeOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "ModeChangesReachTheDestination is such a run here";
  ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));
  ChownTree(sandbox.Root(), kNobody, kNobody);
  std::vector<AttributeCase> cases = kModeCases;
  for (AttributeCase& k : cases) {
    k.onA.owner = k.onB.owner = kNobody;
    k.onA.group = k.onB.group = kNobody;
  }
  RunCases(cases, int(kNobody));
}

// Owner and group changes reach the destination in a run as root: owner
// first, then the mode, so that a set-user-ID bit survives the change.
TEST_F(RunAttributeTest, OwnerAndGroupChangesReachTheDestinationAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  const std::vector<AttributeCase> cases = {
      {"owner changed", false, {0644, 1234, 0}, {0644, 0, 0}},
      {"group changed", false, {0644, 0, 2345}, {0644, 0, 0}},
      {"a set-user-ID program given to another owner", false, {04755, 1234, 2345}, {04755, 0, 0}},
      {"folder owner and group changed", true, {0755, 1234, 2345}, {0755, 0, 0}},
  };
  RunCases(cases, -1);
}

}  // namespace
