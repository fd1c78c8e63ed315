// The file filter on records and the passes after the pairing.
#include <gtest/gtest.h>

#include "FolderPairing.h"
#include "FolderPairingTestUtil.h"
#include "PairingFilters.h"

using namespace pairing_test;

namespace {

// One row of the filter table: a single file given by name, data size and modification seconds,
// the filter set applied to it, and whether it should stay in the scan.
struct FilterCase {
  const char* what;
  const char* name;
  UInt64 size;
  UInt32 modSeconds;
  FileFilterSet set;
  Boolean included;
};

// Turns on the copy half alone and lets f add criteria to it. Here a file must match to be
// included, so a half without criteria excludes everything it is asked about. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture.
FileFilterSet CopyHalf(void (*f)(FileFilterHalf*)) {
  FileFilterSet s{};
  s.copy.on = true;
  f(&s.copy);
  return s;
}
// The mirror of CopyHalf: a match in this half excludes the file, and a half that finds no match
// leaves it included.
FileFilterSet DontCopyHalf(void (*f)(FileFilterHalf*)) {
  FileFilterSet s{};
  s.dontCopy.on = true;
  f(&s.dontCopy);
  return s;
}

// Size and date limits are exclusive in both directions. With a limit of 1024, a file of 1024
// bytes is neither smaller nor larger, while 1023 counts as smaller; a date of 500 is neither
// before nor after 500, while 501 is after.
TEST(PairingFiltersTest, FileFilterCriteria) {
  const FilterCase cases[] = {
      {"no half on", "a", 10, 100, FileFilterSet{}, true},
      {"copy half on without criteria excludes", "a", 10, 100, CopyHalf([](FileFilterHalf*) {}), false},
      {"smaller than: exactly the limit", "a", 1024, 100,
       CopyHalf([](FileFilterHalf* h) { h->sizeOn = true; h->sizeLimit = 1024; }), false},
      {"smaller than: below", "a", 1023, 100,
       CopyHalf([](FileFilterHalf* h) { h->sizeOn = true; h->sizeLimit = 1024; }), true},
      {"larger than: exactly the limit", "a", 1024, 100,
       CopyHalf([](FileFilterHalf* h) { h->sizeOn = h->sizeLarger = true; h->sizeLimit = 1024; }), false},
      {"before the fixed date: exactly at it", "a", 1, 500,
       CopyHalf([](FileFilterHalf* h) { h->dateOn = true; h->dateKind = 1; h->fixedDate = {0, 500, 0}; }), false},
      {"after the fixed date: exactly at it", "a", 1, 500,
       CopyHalf([](FileFilterHalf* h) { h->dateOn = true; h->dateKind = 2; h->fixedDate = {0, 500, 0}; }), false},
      {"after the fixed date", "a", 1, 501,
       CopyHalf([](FileFilterHalf* h) { h->dateOn = true; h->dateKind = 2; h->fixedDate = {0, 500, 0}; }), true},
      {"don't copy invisible: dot name", ".hidden", 1, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->invisibleOn = true; }), false},
      {"don't copy invisible: plain name", "shown", 1, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->invisibleOn = true; }), true},
      {"don't copy invisible: empty name", "", 1, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->invisibleOn = true; }), true},
      {"special name Icon U+0013", "Icon\x13", 1, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->specialNameOn = true; }), false},
      {"Icon with a carriage return is not special", "Icon\r", 1, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->specialNameOn = true; }), true},
      {"match all: one miss includes", ".x", 5000, 1,
       DontCopyHalf([](FileFilterHalf* h) {
         // With matchAll set, each criterion that is on has to hit. ".x" is invisible, but 5000 is
         // not below 10, so the half does not match and the file stays. The next row leaves
         // matchAll at 0, where the invisible hit alone excludes the same file.
         h->matchAll = 1; h->invisibleOn = true; h->sizeOn = true; h->sizeLimit = 10; }), true},
      {"match any: one hit excludes", ".x", 5000, 1,
       DontCopyHalf([](FileFilterHalf* h) { h->invisibleOn = true; h->sizeOn = true; h->sizeLimit = 10; }), false},
  };
  for (const FilterCase& k : cases) {
    SCOPED_TRACE(k.what);
    // New arrays for each row, because the filter writes its verdict into the file record and a
    // leftover flag would blur the next row.
    Arrays t;
    SInt32 top = t.BeginSide(1);
    SInt32 f = t.AddFile(k.name, top, {.modSeconds = k.modSeconds, .dataSize = k.size});
    t.BeginSide(2);
    t.EndSides();
    EXPECT_EQ(FileFilterIncludes(f, &k.set, t.ctx()), k.included);
    // The answer comes twice, as the return value and as kFileExcluded in the record, and the two
    // must agree.
    EXPECT_EQ((t.File(f)->flags & kFileExcluded) != 0, !k.included);
  }
}

// Only the destination's "sub" carries the filtered label. The exclusion has to cross to its
// counterpart and go down to "deep", so work on both sides is called off. The filter undoes marks
// and counts that pairing made, and therefore runs after it.
TEST(PairingFiltersTest, FolderLabelOnTheCounterpartExcludesBothTrees) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});
  t.doc()->folderFilterDontCopy.LabelsOn = 1;
  // The mask has one bit per label number, so label 2 is bit 2.
  t.doc()->folderFilterDontCopy.LabelMask = 1 << 2;
  SInt32 topA = t.BeginSide(1);
  SInt32 subA = t.AddFolder("sub", topA);
  SInt32 deepA = t.AddFolder("deep", subA);
  SInt32 fa = t.AddFile("f", deepA, {.modSeconds = 9});
  SInt32 topB = t.BeginSide(2);
  SInt32 subB = t.AddFolder("sub", topB);
  SInt32 extraB = t.AddFile("extra", subB);
  t.EndSides();
  // The label number sits one bit up in flags1: 2 << 1 stores 4.
  t.Folder(subB)->flags1 |= 2 << 1;  // label 2 on the destination's folder
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  PairingSwitches sw = DerivePairingSwitches(c);
  ASSERT_TRUE(PairScannedItems(c, sw));
  MarkExtraFilesForDeletion(c, sw);
  // Both marks must be there before the filter runs; otherwise the checks for cleared flags below
  // would pass even if it did nothing.
  ASSERT_NE(t.File(fa)->flags & kFileCopy, 0u);
  ASSERT_NE(t.File(extraB)->flags & kFileDelete, 0u);
  // The four counters are passed by address so that the pass can take back what pairing and the
  // deletion marking had counted.
  ApplyLabelFilters(t.doc(), c->folders, c->files, false, &c->foldersToCreate,
                    &c->foldersToDelete, &c->filesToCopy, &c->filesToDelete);
  EXPECT_EQ(t.File(fa)->flags & kFileCopy, 0u);
  EXPECT_EQ(t.File(extraB)->flags & kFileDelete, 0u);
  for (SInt32 f : {subA, deepA, subB}) EXPECT_NE(t.Folder(f)->skip, 0) << f;
  EXPECT_EQ(c->foldersToCreate, 0);  // deep's placeholder is skipped now
  EXPECT_EQ(c->filesToCopy, 0);
  EXPECT_EQ(c->filesToDelete, 0);
}

// The pcCompat3 byte alone drops the copy and keeps the deletion; the pcCompat4 byte drops both,
// with or without the other.
TEST(PairingFiltersTest, ResourceForkExclusion) {
  struct Case {
    UInt8 sources, targets;
    Boolean copyKept, deleteKept;
  } cases[] = {{0, 0, true, true}, {1, 0, false, true}, {0, 1, false, false}, {1, 1, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.sources) << int(k.targets));
    Arrays t;
    t.doc()->pcCompat3 = k.sources;
    t.doc()->pcCompat4 = k.targets;
    SInt32 top = t.BeginSide(1);
    SInt32 a = t.AddFile("a", top);
    SInt32 d = t.AddFile("d", top);
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile("a", topB);
    t.EndSides();
    // All three records get resource data, so the source, its target and the file to be deleted
    // can each fall under the exclusion.
    for (SInt32 i : {a, b, d}) t.File(i)->rsrcSize = 4;
    t.File(a)->counterpart = b;
    t.File(b)->counterpart = a;
    t.File(a)->flags |= kFileCopy;
    t.File(d)->flags |= kFileDelete;
    // The counts start in step with the two flags set by hand, one copy and one deletion, and must
    // still agree with the flags afterwards.
    SInt32 copies = 1, deletes = 1;
    ExcludeResourceFiles(ScanSettingsFromDocument(*t.doc()), t.ctx()->files, &copies, &deletes);
    EXPECT_EQ((t.File(a)->flags & kFileCopy) != 0, k.copyKept);
    EXPECT_EQ((t.File(d)->flags & kFileDelete) != 0, k.deleteKept);
    EXPECT_EQ(copies, k.copyKept ? 1 : 0);
    EXPECT_EQ(deletes, k.deleteKept ? 1 : 0);
  }
}

// Both pairs are set up alike except for the name, so a missing archive mark on the first can only
// come from ".DS_Store".
TEST(PairingFiltersTest, ArchiveMarksSpareDSStore) {
  Arrays t;
  SInt32 topA = t.BeginSide(1);
  SInt32 a1 = t.AddFile(".DS_Store", topA);
  SInt32 a2 = t.AddFile("doc", topA);
  SInt32 topB = t.BeginSide(2);
  SInt32 b1 = t.AddFile(".DS_Store", topB);
  SInt32 b2 = t.AddFile("doc", topB);
  t.EndSides();
  t.Folder(topB)->flags2 |= kFolder2ArchiveEnabled;
  for (auto [x, y] : {std::pair{a1, b1}, std::pair{a2, b2}}) {
    // Stands in for the pairing pass: links in both directions, and the copy flag on the source
    // record.
    t.File(x)->counterpart = y;
    t.File(y)->counterpart = x;
    t.File(x)->flags |= kFileCopy;
  }
  MarkArchiveFiles(t.ctx(), t.ctx()->folders, t.ctx()->files);
  // Joining the flags of both records checks that neither side of the .DS_Store pair is marked;
  // for "doc" the mark is expected on both sides.
  EXPECT_EQ((t.File(a1)->flags | t.File(b1)->flags) & kFileArchive, 0u);
  EXPECT_NE(t.File(a2)->flags & kFileArchive, 0u);
  EXPECT_NE(t.File(b2)->flags & kFileArchive, 0u);
}

// Only f and g are files, so "empty" and "emptier" are the folders with nothing to receive.
TEST(PairingFiltersTest, EmptyPlaceholderFoldersAreSkipped) {
  Arrays t;
  ApplyKind(t.doc(), {1, 1, 0});
  SInt32 topA = t.BeginSide(1);
  SInt32 outer = t.AddFolder("outer", topA);
  SInt32 inner = t.AddFolder("inner", outer);
  SInt32 emptier = t.AddFolder("emptier", outer);
  SInt32 empty = t.AddFolder("empty", topA);
  SInt32 withFile = t.AddFolder("files", topA);
  t.AddFile("f", withFile);
  t.AddFile("g", inner);
  t.BeginSide(2);
  t.EndSides();
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  ASSERT_TRUE(PairScannedItems(c, DerivePairingSwitches(c)));
  // Side two has no subfolders, so pairing adds a placeholder for each of outer, inner, emptier,
  // empty and files.
  ASSERT_EQ(c->foldersToCreate, 5);
  SkipEmptyFolders(c);
  SInt32 outerB = t.Folder(outer)->counterpart;
  SInt32 emptyB = t.Folder(empty)->counterpart;
  SInt32 filesB = t.Folder(withFile)->counterpart;
  EXPECT_EQ(t.Folder(outerB)->skip, 0);  // it holds a folder to be created
  EXPECT_EQ(t.Folder(filesB)->skip, 0);  // it receives a file
  EXPECT_NE(t.Folder(emptyB)->skip, 0);
  // "emptier" is skipped although its parent is kept: the decision is made for each folder, not
  // for a whole branch.
  EXPECT_NE(t.Folder(t.Folder(emptier)->counterpart)->skip, 0);
  EXPECT_EQ(c->foldersToCreate, 3);      // outer, outer/inner and files
}

TEST(PairingFiltersTest, BootCopyLeavesMachineFilesAndRecounts) {
  Arrays t;
  ApplyKind(t.doc(), {1, 0, 1});
  t.doc()->syncKind = kSyncKindBackup;
  SInt32 topA = t.BeginSide(1);
  SInt32 sys = t.AddFolder("System", topA);
  SInt32 lib = t.AddFolder("Library", sys);
  // The date 9 against 5 on the other side makes pairing choose a copy, which the assertion on
  // filesToCopy confirms before the exclusions run.
  SInt32 kc = t.AddFile("Extensions.kextcache", lib, {.modSeconds = 9});
  SInt32 topB = t.BeginSide(2);
  SInt32 sysB = t.AddFolder("System", topB);
  SInt32 libB = t.AddFolder("Library", sysB);
  SInt32 kcB = t.AddFile("Extensions.kextcache", libB, {.modSeconds = 5});
  t.EndSides();
  FolderScanContext* c = t.ctx();
  SetScanDocument(c, t.doc());  // as the scan does when it starts
  ASSERT_TRUE(PairScannedItems(c, DerivePairingSwitches(c)));
  ASSERT_EQ(c->filesToCopy, 1);
  ApplyBootCopyExclusions(c, 1);
  EXPECT_EQ(t.File(kc)->flags & kFileCopy, 0u);
  // The destination's cache is not merely left uncopied: it is marked for deletion, so the counts
  // go from one copy to one deletion.
  EXPECT_NE(t.File(kcB)->flags & kFileDelete, 0u);
  EXPECT_EQ(c->filesToCopy, 0);
  EXPECT_EQ(c->filesToDelete, 1);
}

}  // namespace
