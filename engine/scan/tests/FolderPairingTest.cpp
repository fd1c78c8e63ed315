// The pairing's decision rules on hand-built arrays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FolderPairing.h"
#include "FolderPairingTestUtil.h"
#include "FolderSearchRH.h"
#include "PairingFilters.h"
#include "SandboxRoot.h"
#include "ScanTotalsTestLog.h"

using namespace pairing_test;

namespace {

// The pairing and the deletion steps of a copy run, as the scan driver runs them.
Boolean RunPairing(Arrays& t) {
  // The switches are derived from the document, so the document has to be attached to the context
  // first.
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  PairingSwitches sw = DerivePairingSwitches(c);
  if (!PairScannedItems(c, sw)) return false;
  // The deletion steps run after a completed pairing and in this order: extras on the destination
  // are marked, then folders that still hold a remaining file lose their mark. The second step
  // needs the destination side: direction 1 (A to B) gives side 2, otherwise it is side 1.
  if (sw.deleteOnDestination) {
    MarkExtraFilesForDeletion(c, sw);
    KeepFoldersWithRemainingFiles(c, sw.direction == 1 ? 2 : 1);
  }
  return true;
}

class PairingTest : public testing::Test {
 protected:
  // The slack is a global that several tests change, so it is reset on both ends; a leftover value
  // would make different dates count as equal in the next test.
  void SetUp() override { gDateSlackSeconds = 0; gScanCancelled = false; }
  void TearDown() override { gDateSlackSeconds = 0; }
};

// One row of the decision table. The first number of kind is the direction: 0 for two-way, 1 for A
// to B, 2 for B to A. copyA and copyB say which file should carry the copy mark, that is, which
// file travels, not which one is replaced.
struct PairCase {
  const char* what;
  DocKind kind;
  UInt32 aSeconds, bSeconds;  // modification dates
  OSType aType, bType;
  UInt8 addOnly;
  UInt32 slack;
  UInt16 aFraction;
  Boolean copyA, copyB;  // expected marks
};

TEST_F(PairingTest, DecisionTableForAPairOfPresentFiles) {
  const OSType T = FourCC("TEXT"), X = FourCC("FXXX");
  // With a master the source replaces a file of another date, even a newer one; without it only a
  // newer source travels. Type FXXX overrides the dates: such a file is not copied itself, and in
  // a one-way run it is replaced when it lies on the destination, even if it is newer there. With
  // a slack of 2, dates of 1002 and 1000 are equal, while 1003 and 1000 are not.
  const PairCase cases[] = {
      {"two-way, A newer", {0, 1, 0}, 2000, 1000, T, T, 0, 0, 0, true, false},
      {"two-way, B newer", {0, 1, 0}, 1000, 2000, T, T, 0, 0, 0, false, true},
      {"two-way, equal dates", {0, 1, 0}, 1000, 1000, T, T, 0, 0, 0, false, false},
      {"two-way, only the fraction differs", {0, 1, 0}, 1000, 1000, T, T, 0, 0, 9, false, false},
      {"A to B with master: older A replaces newer B", {1, 0, 1}, 1000, 2000, T, T, 0, 0, 0, true, false},
      {"A to B without master: older A stays", {1, 1, 0}, 1000, 2000, T, T, 0, 0, 0, false, false},
      {"A to B without master: newer A travels", {1, 1, 0}, 2000, 1000, T, T, 0, 0, 0, true, false},
      {"B to A with master: older B replaces", {2, 0, 1}, 2000, 1000, T, T, 0, 0, 0, false, true},
      {"B to A without master: older B stays", {2, 1, 0}, 2000, 1000, T, T, 0, 0, 0, false, false},
      {"B to A without master: newer B travels", {2, 1, 0}, 1000, 2000, T, T, 0, 0, 0, false, true},
      {"add only never replaces", {0, 1, 0}, 2000, 1000, T, T, 1, 0, 0, false, false},
      {"A of type FXXX, B to A: B wins", {2, 1, 0}, 2000, 1000, X, T, 0, 0, 0, false, true},
      {"A of type FXXX, two-way: left alone", {0, 1, 0}, 2000, 1000, X, T, 0, 0, 0, false, false},
      {"A of type FXXX, A to B: left alone", {1, 0, 1}, 2000, 1000, X, T, 0, 0, 0, false, false},
      {"B of type FXXX, A to B: A wins", {1, 1, 0}, 1000, 2000, T, X, 0, 0, 0, true, false},
      {"within the slack: equal", {0, 1, 0}, 1002, 1000, T, T, 0, 2, 0, false, false},
      {"beyond the slack: newer wins", {0, 1, 0}, 1003, 1000, T, T, 0, 2, 0, true, false},
  };
  for (const PairCase& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    ApplyKind(t.doc(), k.kind);
    t.doc()->compareByte6 = k.addOnly;
    gDateSlackSeconds = k.slack;
    // Side A is filled before side B is begun, and EndSides closes both before the pairing reads
    // them. AddFile returns the record's index, which is also what counterpart holds after the
    // pairing.
    SInt32 topA = t.BeginSide(1);
    SInt32 a = t.AddFile("f", topA, {.modSeconds = k.aSeconds, .type = k.aType, .fraction = k.aFraction});
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile("f", topB, {.modSeconds = k.bSeconds, .type = k.bType});
    t.EndSides();
    ASSERT_TRUE(RunPairing(t));
    // The two files are linked even when neither is copied, so the pair itself is checked apart
    // from its marks.
    EXPECT_EQ(t.File(a)->counterpart, b);
    EXPECT_EQ((t.File(a)->flags & kFileCopy) != 0, k.copyA);
    EXPECT_EQ((t.File(b)->flags & kFileCopy) != 0, k.copyB);
    EXPECT_EQ(t.ctx()->filesToCopy, SInt32(k.copyA) + SInt32(k.copyB));
    // The total is kept twice, in the context and in the header of the file array, and the two
    // have to agree.
    EXPECT_EQ(FileHeader(t.ctx()->files)->filesToCopy, t.ctx()->filesToCopy);
    EXPECT_EQ(t.ctx()->filesToDelete, 0);
  }
}

// One side's file of a pair with equal dates: 'f' a plain file, 'l' a
// symbolic link, 'a' an alias.
struct SameDateFile {
  char kind;
  UInt64 dataSize, rsrcSize;
  UInt32 linkChecksum;  // 0: the link's text was not read
};

// One row for a pair whose dates count as equal. leftAndLogged goes with two unmarked files: it
// tells a difference that was noticed and reported from a pair that simply counts as the same.
struct SameDateCase {
  const char* what;
  DocKind kind;
  SameDateFile a, b;
  UInt8 skipResourceForks;  // the copy leaves resource forks out
  UInt32 bLater, slack;     // B's date lies bLater seconds after A's, within the slack
  OSType aType;
  Boolean copyA, copyB, leftAndLogged;
};

// Dates that count as equal say nothing of two different items: a one-way
// run copies its source side's file over the other, a two-way run leaves
// both and logs the pair.
TEST_F(PairingTest, EqualDatesDoNotHideADifferentItem) {
  // The samples differ in one respect at a time. f10 and f10r share the data size but not the
  // resource fork. l1 and l2 are equally long, so only the checksum of their text tells their
  // targets apart. The aliases have no data fork and differ in their resource fork, 300 against
  // 310.
  const SameDateFile f10{'f', 10, 0, 0}, f12{'f', 12, 0, 0}, f10r{'f', 10, 20, 0};
  const SameDateFile l1{'l', 10, 0, 1}, l2{'l', 10, 0, 2}, lUnread{'l', 10, 0, 0};
  const SameDateFile alias{'a', 0, 300, 0}, alias2{'a', 0, 310, 0};
  const OSType T = FourCC("TEXT"), X = FourCC("FXXX");
  // Some differences deliberately do not count. Alias records may differ without a copy, a
  // resource fork is ignored when the copy leaves it out, and a link whose text was not read
  // (checksum 0) gives no ground for replacing the other. A source of type FXXX stays put here
  // too, although the sizes are 12 and 10.
  const SameDateCase cases[] = {
      {"two-way, the same size", {0, 1, 0}, f10, f10, 0, 0, 0, T, false, false, false},
      {"two-way, sizes differ", {0, 1, 0}, f12, f10, 0, 0, 0, T, false, false, true},
      {"two-way, a link against a file", {0, 1, 0}, f10, l1, 0, 0, 0, T, false, false, true},
      {"A to B with master, sizes differ", {1, 0, 1}, f10, f12, 0, 0, 0, T, true, false, false},
      {"A to B without master, sizes differ", {1, 1, 0}, f12, f10, 0, 0, 0, T, true, false, false},
      {"B to A with master, sizes differ", {2, 0, 1}, f12, f10, 0, 0, 0, T, false, true, false},
      {"B to A without master, sizes differ", {2, 1, 0}, f10, f12, 0, 0, 0, T, false, true, false},
      {"A to B, resource forks differ", {1, 0, 1}, f10r, f10, 0, 0, 0, T, true, false, false},
      {"A to B, resource forks differ but the copy leaves them out", {1, 0, 1}, f10r, f10, 1, 0, 0, T,
       false, false, false},
      {"A to B, two aliases whose records differ", {1, 0, 1}, alias, alias2, 0, 0, 0, T, false, false,
       false},
      {"A to B, a link planted where A has a file", {1, 0, 1}, f10, l1, 0, 0, 0, T, true, false, false},
      {"B to A, a file planted where B has a link", {2, 0, 1}, f10, l1, 0, 0, 0, T, false, true, false},
      {"A to B, links to different targets", {1, 0, 1}, l1, l2, 0, 0, 0, T, true, false, false},
      {"A to B, links to one target", {1, 0, 1}, l1, l1, 0, 0, 0, T, false, false, false},
      {"A to B, a link whose text was not read", {1, 0, 1}, lUnread, l2, 0, 0, 0, T, false, false,
       false},
      {"A to B, dates within the slack, sizes differ", {1, 1, 0}, f12, f10, 0, 2, 2, T, true, false,
       false},
      {"A to B, A of type FXXX", {1, 0, 1}, f12, f10, 0, 0, 0, X, false, false, false},
  };
  SandboxRoot sandbox;
  for (const SameDateCase& k : cases) {
    SCOPED_TRACE(k.what);
    StartLogRing();
    Arrays t;
    ApplyKind(t.doc(), k.kind);
    t.doc()->pcCompat2 = k.skipResourceForks;
    gDateSlackSeconds = k.slack;
    // Adds one file and then patches in what AddFile is not told. For 'l' the link's type and
    // creator are written over the type passed in, so that argument matters just for plain files
    // and aliases.
    auto add = [&](const SameDateFile& spec, SInt32 top, UInt32 seconds, OSType type) {
      SInt32 i = t.AddFile("f", top, {.modSeconds = seconds, .dataSize = spec.dataSize, .type = type});
      FileRecord* r = t.File(i);
      r->rsrcSize = spec.rsrcSize;
      r->linkChecksum = spec.linkChecksum;
      if (spec.kind == 'l') {
        r->fileType = FourCC("slnk");
        r->creator = FourCC("rhap");
      }
      if (spec.kind == 'a') r->flags |= kFileAlias;
      return i;
    };
    // BeginSide is called as an argument and so runs before the body of add: the side is open by
    // the time its file goes in.
    SInt32 a = add(k.a, t.BeginSide(1), 1000000, k.aType);
    SInt32 b = add(k.b, t.BeginSide(2), 1000000 + k.bLater, T);
    t.EndSides();
    ASSERT_TRUE(RunPairing(t));
    EXPECT_EQ(t.File(a)->counterpart, b);
    EXPECT_EQ((t.File(a)->flags & kFileCopy) != 0, k.copyA);
    EXPECT_EQ((t.File(b)->flags & kFileCopy) != 0, k.copyB);
    EXPECT_EQ(t.ctx()->filesToCopy, SInt32(k.copyA) + SInt32(k.copyB));
    EXPECT_EQ(t.ctx()->filesToDelete, 0);
    // The line is expected exactly once or not at all. A one-way run settles the difference by
    // copying and logs nothing, so only the two-way rows with a difference expect it.
    EXPECT_EQ(CountLines(LogRingLines(),
                         "FolderSearchRH:PairFiles: the two files 'f' differ in size or kind but "
                         "have the same modification date; neither replaces the other."),
              k.leftAndLogged ? 1 : 0);
  }
  StopDebugLog();
}

// With wholeHours set, a difference of one or two hours counts as equal, but 90000 seconds, which
// is 25 hours, does not. The slack applies around the hour, less generously below it than above:
// with slack 2, 3602 and 3599 are equal but 3598 is not. A high word that differs by 1 means 2^32
// seconds, so equal low words must not hide it.
TEST_F(PairingTest, ModDateEquality) {
  struct Case {
    UInt16 highB;
    UInt32 difference, slack;
    Boolean wholeHours, equal;
  } cases[] = {
      {0, 3600, 0, true, true},    {0, 90000, 0, true, false}, {0, 3602, 2, true, true},
      {0, 3599, 2, true, true},    {0, 3598, 2, true, false},  {0, 3600, 0, false, false},
      {0, 2, 2, false, true},      {0, 3, 2, false, false},    {1, 0, 5, false, false},
      {0, 0, 0, false, true},      {0, 7200, 0, true, true},   {0, 3601, 0, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.difference << " s, slack " << k.slack);
    // The fractions are 3 and 0 in each case, so every row that expects equality also shows that
    // fractions are ignored.
    UTCDateTime a{0, 100000, 3}, b{k.highB, 100000 + k.difference, 0};
    EXPECT_EQ(CompareModDatesWith(&a, &b, k.slack, k.wholeHours), k.equal);
    // The same pair in reverse order guards the unsigned subtraction: the earlier date may come
    // first or second, and the result must not depend on it.
    EXPECT_EQ(CompareModDatesWith(&b, &a, k.slack, k.wholeHours), k.equal);
  }
}

// Exactly one class decides, the first that fits: owner, then group, then other. With mode 0040
// the owner 501 is refused although group 20 could read, because the owner's own bits are empty
// and the group bits are not consulted.
TEST_F(PairingTest, AccessTestFollowsThePosixClasses) {
  struct Case {
    UInt16 mode;
    UInt32 owner, group, uid, gid;
    Boolean canRead;
  } cases[] = {
      {0400, 501, 20, 501, 20, true},    {0040, 501, 20, 501, 20, false},
      {0040, 0, 20, 501, 20, true},      {0004, 0, 20, 501, 20, false},  // group class decides
      {0040, 0, 4242, 501, 20, false},   {0004, 0, 4242, 501, 20, true},  // other class decides
      {0000, 0, 0, 0, 0, true},                                            // root reads all
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << k.mode);
    FileRecord r{};
    // The permission bits lie in the upper half of flags, above the pairing's marks: 0400 octal
    // becomes 0x01000000. The cast comes before the shift so that a mode with its top bit set does
    // not overflow a signed int.
    r.flags = UInt32(k.mode) << 16;
    r.ownerID = k.owner;
    r.groupID = k.group;
    EXPECT_EQ(UserCanCopy(&r, nullptr, k.uid, k.gid), k.canRead);
  }
}

// What should happen to a file that exists on one side only. Copy and delete are expected
// separately, since a file may also get neither. The clash test further down reuses this struct as
// its list of run kinds.
struct LoneCase {
  const char* what;
  DocKind kind;
  UInt8 existingOnly;
  Boolean aOnlyCopied, aOnlyDeleted, bOnlyCopied, bOnlyDeleted;
};

TEST_F(PairingTest, LoneFilesByKind) {
  // "Existing items only" stops lone files from being copied but not from being deleted: in the
  // mirror only-a stays unmarked while only-b still goes.
  const LoneCase cases[] = {
      {"two-way copies both", {0, 1, 0}, 0, true, false, true, false},
      {"A to B mirror deletes B's extra", {1, 0, 1}, 0, true, false, false, true},
      {"A to B without deletions", {1, 1, 0}, 0, true, false, false, false},
      {"B to A mirror deletes A's extra", {2, 0, 1}, 0, false, true, true, false},
      {"existing items only", {0, 1, 0}, 1, false, false, false, false},
      {"existing items only in a mirror", {1, 0, 1}, 1, false, false, false, true},
  };
  for (const LoneCase& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    ApplyKind(t.doc(), k.kind);
    t.doc()->scanOption1 = k.existingOnly;
    SInt32 topA = t.BeginSide(1);
    SInt32 a = t.AddFile("only-a", topA);
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile("only-b", topB);
    t.EndSides();
    ASSERT_TRUE(RunPairing(t));
    EXPECT_EQ((t.File(a)->flags & kFileCopy) != 0, k.aOnlyCopied);
    EXPECT_EQ((t.File(a)->flags & kFileDelete) != 0, k.aOnlyDeleted);
    EXPECT_EQ((t.File(b)->flags & kFileCopy) != 0, k.bOnlyCopied);
    EXPECT_EQ((t.File(b)->flags & kFileDelete) != 0, k.bOnlyDeleted);
    EXPECT_EQ(t.ctx()->filesToDelete, SInt32(k.aOnlyDeleted) + SInt32(k.bOnlyDeleted));
    EXPECT_EQ(t.ctx()->filesToCopy, SInt32(k.aOnlyCopied) + SInt32(k.bOnlyCopied));
  }
}

// The run goes from B to A, so a folder found only on A is neither created on B nor removed. It
// therefore gets no counterpart, and the file in it has nothing to pair with.
TEST_F(PairingTest, FileInAFolderTheMasterLacksStaysUnmarkedWithoutDeletions) {
  Arrays t;
  ApplyKind(t.doc(), {2, 1, 0});
  SInt32 topA = t.BeginSide(1);
  SInt32 sub = t.AddFolder("sub", topA);
  SInt32 f = t.AddFile("f", sub);
  t.BeginSide(2);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  EXPECT_EQ(t.File(f)->counterpart, -1);
  EXPECT_EQ(t.File(f)->flags & (kFileCopy | kFileDelete), 0u);
  EXPECT_EQ(t.Folder(sub)->counterpart, -1);
}

// The names match with case ignored, so the two files form a pair instead of an extra and a
// missing file. A one-way run then corrects the spelling on the destination; a two-way run has no
// side whose spelling counts and leaves both names.
TEST_F(PairingTest, CaseOnlyDifferenceRenamesAndNeverDeletes) {
  struct Case {
    const char* what;
    DocKind kind;
    Boolean rename;
  } cases[] = {
      {"mirror A to B", {1, 0, 1}, true},
      {"two-way", {0, 1, 0}, false},
      {"B to A mirror: the target is B", {2, 0, 1}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    ApplyKind(t.doc(), k.kind);
    SInt32 topA = t.BeginSide(1);
    SInt32 a = t.AddFile("Report.txt", topA);
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile("report.TXT", topB);
    t.EndSides();
    ASSERT_TRUE(RunPairing(t));
    EXPECT_EQ(t.File(a)->counterpart, b);
    UInt32 all = t.File(a)->flags | t.File(b)->flags;
    EXPECT_EQ(all & (kFileCopy | kFileDelete), 0u);
    // The rename mark sits on the source file and speaks of its counterpart. For B to A that is
    // b's record, otherwise a's is read; itemsToRename covers both sides in the two-way case.
    SInt32 target = k.kind.direction == 2 ? b : a;
    EXPECT_EQ((t.File(target)->flags & kFileRenameCounterpart) != 0, k.rename);
    EXPECT_EQ(t.ctx()->itemsToRename, k.rename ? 1 : 0);
  }
}

// With case ignored, "a" on side A fits both files on side B. Pairing it with one would turn the
// other into an extra, so the whole group is left out of copying and deleting.
TEST_F(PairingTest, NamesThatClashOnOneSideAreLeftAlone) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});  // a mirror would otherwise delete one of them
  SInt32 topA = t.BeginSide(1);
  SInt32 a = t.AddFile("a", topA, {.modSeconds = 5000});
  SInt32 topB = t.BeginSide(2);
  SInt32 b1 = t.AddFile("A", topB);
  SInt32 b2 = t.AddFile("a", topB);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  for (SInt32 i : {a, b1, b2}) EXPECT_EQ(t.File(i)->flags & (kFileCopy | kFileDelete), 0u) << i;
  EXPECT_EQ(t.ctx()->filesToDelete, 0);
  EXPECT_EQ(t.ctx()->filesToCopy, 0);
}

// The clash is passed down from the folders: each f has a unique name within its own folder, yet
// which f on B belongs to the one on A depends on a folder that could not be paired.
TEST_F(PairingTest, FoldersThatClashAreLeftAloneWithTheirContents) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});
  SInt32 topA = t.BeginSide(1);
  SInt32 subA = t.AddFolder("sub", topA);
  SInt32 fa = t.AddFile("f", subA, {.modSeconds = 5000});
  SInt32 topB = t.BeginSide(2);
  SInt32 upper = t.AddFolder("Sub", topB);
  SInt32 lower = t.AddFolder("sub", topB);
  SInt32 f1 = t.AddFile("f", upper);
  SInt32 f2 = t.AddFile("f", lower);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  for (SInt32 i : {fa, f1, f2}) EXPECT_EQ(t.File(i)->flags & (kFileCopy | kFileDelete), 0u) << i;
  for (SInt32 f : {upper, lower}) EXPECT_EQ(t.Folder(f)->flags1 & kFolder1Delete, 0) << f;
  EXPECT_EQ(t.ctx()->filesToDelete + t.ctx()->foldersToDelete + t.ctx()->filesToCopy, 0);
}

// One item of a hand-built side: "dir/name" is a file, "dir/" a folder.
struct TreeItem {
  std::string path;
  UInt32 seconds = 1000;  // a file's modification date
  UInt32 ea = 0;          // a file's attribute checksum
};

// The records of both sides by "A:path" / "B:path" (folders end in '/').
struct BuiltTrees {
  std::map<std::string, SInt32> files, folders;
};

// Returns the record of a folder and creates missing parents on the way. dir must be empty,
// meaning the top folder, or end in '/'. For "sub/deep/" the parent is "sub/" and the name "deep";
// the recursion ends at the empty string. The map keeps a folder from being added twice, and since
// its keys respect case, "Sub/" and "sub/" become two clashing folders.
SInt32 FolderOf(Arrays& t, SInt32 top, const std::string& side, const std::string& dir,
                BuiltTrees* built) {
  if (dir.empty()) return top;
  auto it = built->folders.find(side + dir);
  if (it != built->folders.end()) return it->second;
  std::string inner = dir.substr(0, dir.size() - 1);
  size_t slash = inner.rfind('/');
  std::string parentDir = slash == std::string::npos ? "" : inner.substr(0, slash + 1);
  SInt32 parent = FolderOf(t, top, side, parentDir, built);
  SInt32 f = t.AddFolder(inner.substr(parentDir.size()), parent);
  built->folders[side + dir] = f;
  return f;
}

void AddTree(Arrays& t, SInt32 top, const std::string& side, const std::vector<TreeItem>& items,
             BuiltTrees* built) {
  for (const TreeItem& item : items) {
    size_t slash = item.path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : item.path.substr(0, slash + 1);
    SInt32 folder = FolderOf(t, top, side, dir, built);
    // Without a slash, npos + 1 wraps round to 0, which is not the size of a non-empty path, so a
    // plain file name is not taken for a folder.
    if (slash + 1 == item.path.size()) continue;  // a folder alone
    SInt32 f = t.AddFile(item.path.substr(dir.size()), folder, {.modSeconds = item.seconds});
    t.File(f)->eaChecksum = item.ea;
    built->files[side + item.path] = f;
  }
}

// Each clash is run with each kind of copy, because the marks to be held back differ: copies in
// all of them, deletions in the mirrors, attribute copies where only the checksums differ.
TEST_F(PairingTest, EveryItemOfAClashingNameIsLeftAloneOnBothSides) {
  // The items are chosen so that they would be marked if they were paired. 5000 against 1000 calls
  // for a copy, and in "sub/f" equal dates with checksums 7 and 9 call for a copy of the
  // attributes alone.
  struct ClashCase {
    const char* what;
    std::vector<TreeItem> a, b;
    std::vector<std::string> alone;  // "A:x" files and "B:dir/" folders left alone
  } cases[] = {
      {"a case clash on A, B has one of the names",
       {{"x.txt", 5000}, {"X.txt", 5000}},
       {{"x.txt", 1000}},
       {"A:x.txt", "A:X.txt", "B:x.txt"}},
      {"a case clash only on B",
       {{"x.txt", 5000}},
       {{"X.txt", 1000}, {"x.txt", 1000}},
       {"A:x.txt", "B:x.txt", "B:X.txt"}},
      {"three names on A, a fourth spelling on B",
       {{"AB", 5000}, {"Ab", 5000}, {"ab", 5000}},
       {{"aB", 1000}},
       {"A:AB", "A:Ab", "A:ab", "B:aB"}},
      {"a clash on A, B has neither name",
       {{"X.txt"}, {"x.txt"}},
       {},
       {"A:X.txt", "A:x.txt"}},
      {"a file and a folder clash",
       {{"Foo", 5000}, {"foo/g", 5000}},
       {{"Foo", 1000}, {"foo/g", 1000}},
       {"A:Foo", "A:foo/", "A:foo/g", "B:Foo", "B:foo/", "B:foo/g"}},
      {"folders that clash, with everything below them",
       {{"Sub/f"}, {"sub/f", 1000, 7}, {"sub/deep/d", 5000}},
       {{"sub/F", 1000, 9}, {"sub/extra"}, {"sub/deep/d", 1000}},
       {"A:Sub/", "A:Sub/f", "A:sub/", "A:sub/f", "A:sub/deep/", "A:sub/deep/d", "B:sub/",
        "B:sub/F", "B:sub/extra", "B:sub/deep/", "B:sub/deep/d"}},
      {"a clash in a folder both sides hold",
       {{"dir/X.txt", 5000}, {"dir/x.txt", 5000}},
       {{"dir/x.txt", 1000}},
       {"A:dir/X.txt", "A:dir/x.txt", "B:dir/x.txt"}},
      {"clashing folders inside a folder only B holds",
       {},
       {{"gone/.CFG/.b"}, {"gone/.cfg/.a"}},
       {"B:gone/.CFG/", "B:gone/.CFG/.b", "B:gone/.cfg/", "B:gone/.cfg/.a"}},
      {"clashing folders inside a folder only A holds",
       {{"gone/.CFG/.b"}, {"gone/.cfg/.a"}},
       {},
       {"A:gone/.CFG/", "A:gone/.CFG/.b", "A:gone/.cfg/", "A:gone/.cfg/.a"}},
  };
  // Every kind also gets a file only on A and one only on B, which still
  // travel (or go) as the kind says.
  const LoneCase kinds[] = {
      {"A to B mirror", {1, 0, 1}, 0, true, false, false, true},
      {"A to B update", {1, 0, 0}, 0, true, false, false, false},
      {"A to B without master", {1, 1, 0}, 0, true, false, false, false},
      {"two-way", {0, 1, 0}, 0, true, false, true, false},
      {"B to A mirror", {2, 0, 1}, 0, false, true, true, false},
  };
  for (const ClashCase& k : cases) {
    for (const LoneCase& kind : kinds) {
      SCOPED_TRACE(std::string(k.what) + ", " + kind.what);
      Arrays t;
      ApplyKind(t.doc(), kind.kind);
      BuiltTrees built;
      SInt32 topA = t.BeginSide(1);
      SInt32 onlyA = t.AddFile("only-a", topA);
      AddTree(t, topA, "A:", k.a, &built);
      SInt32 topB = t.BeginSide(2);
      SInt32 onlyB = t.AddFile("only-b", topB);
      AddTree(t, topB, "B:", k.b, &built);
      t.EndSides();
      ASSERT_TRUE(RunPairing(t));
      // Presence in the map is asserted before each lookup: operator[] would insert a misspelled
      // name with index 0, and the checks would then look at some other record.
      for (const std::string& item : k.alone) {
        if (item.back() == '/') {
          ASSERT_TRUE(built.folders.count(item)) << item;
          FolderRecord* f = t.Folder(built.folders[item]);
          EXPECT_EQ(f->counterpart, -1) << item;
          EXPECT_EQ(f->flags1 & (kFolder1Delete | kFolder1CopyEA | kFolder1CopyACL), 0) << item;
        } else {
          ASSERT_TRUE(built.files.count(item)) << item;
          FileRecord* r = t.File(built.files[item]);
          EXPECT_EQ(r->counterpart, -1) << item;
          EXPECT_EQ(r->flags & (kFileCopy | kFileDelete | kFileRenameCounterpart |
                                kFileCopyEAOnly | kFileCopyACLOnly),
                    0u)
              << item;
        }
      }
      // no folder above a clash is deleted, and only the lone files are marked
      for (const auto& [path, f] : built.folders)
        EXPECT_EQ(t.Folder(f)->flags1 & kFolder1Delete, 0) << path;
      // The two lone files show that the run did its normal work; without them a pairing that
      // marked nothing at all would pass.
      EXPECT_EQ((t.File(onlyA)->flags & kFileCopy) != 0, kind.aOnlyCopied);
      EXPECT_EQ((t.File(onlyA)->flags & kFileDelete) != 0, kind.aOnlyDeleted);
      EXPECT_EQ((t.File(onlyB)->flags & kFileCopy) != 0, kind.bOnlyCopied);
      EXPECT_EQ((t.File(onlyB)->flags & kFileDelete) != 0, kind.bOnlyDeleted);
      FolderScanContext* c = t.ctx();
      SetScanDocument(c, t.doc());  // as the scan does when it starts
      // The totals must come from the lone files alone. For the A to B mirror that is one copy and
      // one deletion, whatever the clashing trees contain.
      EXPECT_EQ(c->filesToCopy, SInt32(kind.aOnlyCopied) + SInt32(kind.bOnlyCopied));
      EXPECT_EQ(c->filesToDelete, SInt32(kind.aOnlyDeleted) + SInt32(kind.bOnlyDeleted));
      EXPECT_EQ(c->foldersToDelete, 0);
      EXPECT_EQ(c->itemsToRename, 0);
      EXPECT_EQ(c->filesWithEADiffs + c->foldersWithEADiffs, 0);
    }
  }
}

// Pairing runs here without the deletion steps. A verify run reuses filesToCopy as its number of
// pairs to compare, so the files left out by a clash must not raise it; they carry the archive
// mark instead.
TEST_F(PairingTest, VerifyComparesNoItemOfAClashingName) {
  Arrays t;
  ApplyKind(t.doc(), {0, 1, 0});
  t.doc()->syncKind = kSyncKindVerify;
  BuiltTrees built;
  SInt32 topA = t.BeginSide(1);
  AddTree(t, topA, "A:", {{"X.txt"}, {"x.txt"}, {"Sub/f"}, {"sub/f"}, {"same"}}, &built);
  SInt32 topB = t.BeginSide(2);
  AddTree(t, topB, "B:", {{"x.txt"}, {"sub/f"}, {"same"}}, &built);
  t.EndSides();
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  ASSERT_TRUE(PairScannedItems(c, DerivePairingSwitches(c)));
  for (const char* item : {"A:X.txt", "A:x.txt", "A:Sub/f", "A:sub/f", "B:x.txt", "B:sub/f"}) {
    FileRecord* r = t.File(built.files[item]);
    EXPECT_EQ(r->counterpart, -1) << item;
    EXPECT_NE(r->flags & kFileArchive, 0u) << item;  // not compared
  }
  EXPECT_EQ(t.File(built.files["A:same"])->counterpart, built.files["B:same"]);
  EXPECT_EQ(c->filesToCopy, 1);  // the one pair compared
}

// What an unread folder holds is not known, so a file missing from its list may still be there. On
// the source side a deletion could remove a file that does have an original; on the destination
// side the scan cannot tell what a copy would meet. The rule reaches down to "deep", which itself
// was not marked.
TEST_F(PairingTest, NothingUnderAFolderNotFullyReadIsDeletedOrReplaced) {
  struct Case {
    const char* what;
    Boolean sourceSide;  // the unread folder is on the master side (else the destination)
  } cases[] = {{"source folder unreadable", true}, {"destination folder unreadable", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    ApplyKind(t.doc(), {1, 0, 1});
    SInt32 topA = t.BeginSide(1);
    SInt32 subA = t.AddFolder("sub", topA);
    SInt32 olderA = t.AddFile("x", subA, {.modSeconds = 1000});
    // y has the same two dates as x but lies outside the unread folder. It is copied, which shows
    // that x is held back by the folder and not by its dates.
    SInt32 outside = t.AddFile("y", topA, {.modSeconds = 1000});
    SInt32 topB = t.BeginSide(2);
    SInt32 subB = t.AddFolder("sub", topB);
    SInt32 deepB = t.AddFolder("deep", subB);
    SInt32 newerB = t.AddFile("x", subB, {.modSeconds = 2000});
    SInt32 extraB = t.AddFile("extra", subB);
    SInt32 deepFile = t.AddFile("z", deepB);
    SInt32 outsideB = t.AddFile("y", topB, {.modSeconds = 2000});
    t.EndSides();
    MarkFolderNotFullyRead(t.ctx()->folders, k.sourceSide ? subA : subB);
    ASSERT_TRUE(RunPairing(t));
    EXPECT_EQ(t.File(olderA)->flags & kFileCopy, 0u);
    for (SInt32 i : {newerB, extraB, deepFile}) EXPECT_EQ(t.File(i)->flags & kFileDelete, 0u) << i;
    EXPECT_EQ(t.Folder(deepB)->flags1 & kFolder1Delete, 0);
    EXPECT_EQ(t.Folder(subB)->flags1 & kFolder1Delete, 0);
    // outside the unread folder the mirror still works
    EXPECT_NE(t.File(outside)->flags & kFileCopy, 0u);
    // The older y replaces this one through the copy, so it is a pair and not an extra to be
    // deleted.
    EXPECT_EQ(t.File(outsideB)->flags & kFileDelete, 0u);
    EXPECT_EQ(t.ctx()->foldersToDelete, 0);
    EXPECT_EQ(t.ctx()->filesToDelete, 0);
  }
}

// The filter leaves out .kept because of its leading dot, so the mirror must not delete it. That
// makes inner impossible to remove, and therefore outer too. What remains to be deleted is plain
// and g, two files, and the folder gone.
TEST_F(PairingTest, DestinationFolderHoldingAFilteredFileIsKeptWithItsParents) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});
  FileFilterSet filter{};
  filter.dontCopy.on = true;
  filter.dontCopy.invisibleOn = true;
  t.ctx()->scanFileFilter = &filter;
  t.BeginSide(1);
  SInt32 topB = t.BeginSide(2);
  SInt32 outer = t.AddFolder("outer", topB);
  SInt32 inner = t.AddFolder("inner", outer);
  SInt32 gone = t.AddFolder("gone", topB);
  SInt32 kept = t.AddFile(".kept", inner);
  SInt32 plain = t.AddFile("plain", inner);
  SInt32 goneFile = t.AddFile("g", gone);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  EXPECT_EQ(t.File(kept)->flags & kFileDelete, 0u);
  EXPECT_NE(t.File(plain)->flags & kFileDelete, 0u);
  EXPECT_NE(t.File(goneFile)->flags & kFileDelete, 0u);
  for (SInt32 f : {inner, outer}) {
    EXPECT_EQ(t.Folder(f)->flags1 & kFolder1Delete, 0) << f;
    // The folders are not merely unmarked: a second flag records that a deletion was planned and
    // then withdrawn.
    EXPECT_NE(t.Folder(f)->flags2 & kFolder2DeleteWithdrawn, 0) << f;
  }
  EXPECT_NE(t.Folder(gone)->flags1 & kFolder1Delete, 0);
  EXPECT_EQ(t.ctx()->foldersToDelete, 1);
  EXPECT_EQ(t.ctx()->filesToDelete, 2);
  // filter is declared after t and so is destroyed first; the context inside t must not keep a
  // pointer to it.
  t.ctx()->scanFileFilter = nullptr;
}

// The user 4243 is not the owner 4242, and mode 0600 gives nothing to group or others, so the file
// cannot be read whichever of those classes applies. It is counted as not accessible instead of as
// a file to copy.
TEST_F(PairingTest, UnreadableFileIsCountedAndNotCopied) {
  Arrays t;
  ApplyKind(t.doc(), {0, 1, 0});
  t.doc()->scanOption8 = 1;
  t.ctx()->effectiveUID = 4243;
  t.ctx()->effectiveGID = 4243;
  SInt32 topA = t.BeginSide(1);
  SInt32 a = t.AddFile("secret", topA, {.mode = 0600, .owner = 4242});
  t.BeginSide(2);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  EXPECT_EQ(t.File(a)->flags & kFileCopy, 0u);
  EXPECT_EQ(t.ctx()->filesNotAccessible, 1);
  EXPECT_EQ(t.ctx()->filesToCopy, 0);
}

// A folder that has to be created gets a placeholder record on the destination side, with exists
// set to 0, and the source folder's counterpart points to it. The file inside can then be marked
// for copying although its target folder is not there yet.
TEST_F(PairingTest, NewFolderIsCreatedWithItsFiles) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});
  SInt32 topA = t.BeginSide(1);
  SInt32 sub = t.AddFolder("new", topA);
  SInt32 f = t.AddFile("f", sub);
  t.BeginSide(2);
  t.EndSides();
  ASSERT_TRUE(RunPairing(t));
  SInt32 placeholder = t.Folder(sub)->counterpart;
  // The index is asserted before use, since -1 stands for no counterpart and must not reach
  // Folder().
  ASSERT_GE(placeholder, 0);
  EXPECT_EQ(t.Folder(placeholder)->aORb, 2);
  EXPECT_EQ(t.Folder(placeholder)->exists, 0);
  EXPECT_NE(t.File(f)->flags & kFileCopy, 0u);
  EXPECT_EQ(t.ctx()->foldersToCreate, 1);
}

TEST_F(PairingTest, TopFolderInsideTheOtherSideStops) {
  Arrays t;
  ApplyKind(t.doc(), {0, 1, 0});
  SInt32 topA = t.BeginSide(1);
  SInt32 topB = t.BeginSide(2);
  HFSUniStr255 n = Name("A");
  UInt32 dirA = t.Folder(topA)->dirID;
  // The new child of B's top folder is given the directory ID of A's top folder, which is how the
  // arrays look when side A lies inside side B. The pairing has to notice the shared ID, stop, and
  // leave the reason in errType.
  ASSERT_GE(AddNewFolder(t.ctx()->folders, t.ctx()->files, nullptr, &n, 1, dirA, 1, nullptr, topB,
                         2 | kAddFolderExists, 0),
            0);
  t.EndSides();
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  EXPECT_FALSE(PairScannedItems(c, DerivePairingSwitches(c)));
  EXPECT_EQ(c->errType, kScanTopAInsideB);
}

}  // namespace
