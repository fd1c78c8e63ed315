// The scan totals on hand-built file arrays.
#include <gtest/gtest.h>

#include <cstddef>

#include "FolderPairingTestUtil.h"
#include "SandboxRoot.h"
#include "ScanTotals.h"
#include "ScanTotalsTestLog.h"

using namespace pairing_test;

namespace {

// The fields lie back to back: six counters of 4 bytes take bytes 0 to 23, four sums of 8 bytes
// take 24 to 55, and newerReplaced takes the last 4. Side B's sums are in the opposite order to
// side A's, deletions before presence, so a tidy-up of the declaration would move data. A size of
// 60 also rules out tail padding to a multiple of 8.
TEST(ScanTotalsTest, RecordLayoutIsTheSixtyBytesThatTravel) {
  EXPECT_EQ(sizeof(ScanTotals), 60u);
  EXPECT_EQ(offsetof(ScanTotals, filesPresentA), 0u);
  EXPECT_EQ(offsetof(ScanTotals, filesToDeleteA), 4u);
  EXPECT_EQ(offsetof(ScanTotals, filesReplacedOnA), 8u);
  EXPECT_EQ(offsetof(ScanTotals, filesPresentB), 12u);
  EXPECT_EQ(offsetof(ScanTotals, filesToDeleteB), 16u);
  EXPECT_EQ(offsetof(ScanTotals, filesReplacedOnB), 20u);
  EXPECT_EQ(offsetof(ScanTotals, bytesPresentA), 24u);
  EXPECT_EQ(offsetof(ScanTotals, bytesToDeleteA), 32u);
  EXPECT_EQ(offsetof(ScanTotals, bytesToDeleteB), 40u);
  EXPECT_EQ(offsetof(ScanTotals, bytesPresentB), 48u);
  EXPECT_EQ(offsetof(ScanTotals, newerReplaced), 56u);
}

TEST(ScanTotalsTest, NullOrEmptyArrayGivesZeroes) {
  ScanTotals t;
  // The fill pattern makes a field that ComputeScanTotals leaves unwritten show up in the memcmp
  // below.
  std::memset(&t, 0xAB, sizeof t);
  ComputeScanTotals(nullptr, &t);
  const ScanTotals zero{};
  EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
  Arrays a;
  std::memset(&t, 0xAB, sizeof t);
  ComputeScanTotals(a.ctx()->files, &t);
  EXPECT_EQ(std::memcmp(&t, &zero, sizeof t), 0);
}

struct ReplaceCase {
  const char* what;
  const char* name;
  // Side A is the source and side B the destination it overwrites, so bSeconds greater than
  // aSeconds means a newer file is lost.
  UInt32 aSeconds, bSeconds;
  UInt16 aFraction, bFraction;
  int newer;  // expected newerReplaced
};

// Seconds alone decide what is newer: 5000 against 6000 counts, while equal seconds with fraction
// 9 against 0 do not. The two desktop bookkeeping files are replaced like others but stay out of
// newerReplaced.
TEST(ScanTotalsTest, ReplacementsAndNewerFilesReplaced) {
  SandboxRoot sandbox;
  // The ring is started once, before the loop, so the lines read after it cover all six cases
  // together.
  StartLogRing();
  const ReplaceCase cases[] = {
      {"equal seconds", "doc", 5000, 5000, 0, 0, 0},
      {"equal seconds, later fraction", "doc", 5000, 5000, 0, 9, 0},
      {"newer destination", "doc", 5000, 6000, 0, 0, 1},
      {"newer .DS_Store is not counted", ".DS_Store", 5000, 6000, 0, 0, 0},
      {"newer Desktop DB is not counted", "desktop db", 5000, 6000, 0, 0, 0},
      {"older destination", "doc", 6000, 5000, 0, 0, 0},
  };
  for (const ReplaceCase& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    SInt32 topA = t.BeginSide(1);
    SInt32 a = t.AddFile(k.name, topA, {.modSeconds = k.aSeconds, .dataSize = 100, .fraction = k.aFraction});
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile(k.name, topB, {.modSeconds = k.bSeconds, .dataSize = 7, .fraction = k.bFraction});
    t.EndSides();
    // The pair is linked in both directions, and the copy mark sits on the source record alone.
    t.File(a)->counterpart = b;
    t.File(b)->counterpart = a;
    t.File(a)->flags |= kFileCopy;
    ScanTotals s;
    ComputeScanTotals(t.ctx()->files, &s);
    EXPECT_EQ(s.filesReplacedOnB, 1);
    EXPECT_EQ(s.filesReplacedOnA, 0);
    EXPECT_EQ(s.newerReplaced, k.newer);
    EXPECT_EQ(s.filesPresentA, 1);
    EXPECT_EQ(s.filesPresentB, 1);
    EXPECT_EQ(UInt64{s.bytesPresentA}, 100u);
    EXPECT_EQ(UInt64{s.bytesPresentB}, 7u);
  }
  std::vector<std::string> lines = LogRingLines();
  EXPECT_EQ(CountLines(lines, "FolderSearchRH:CheckForReplacement: A newer file 'doc' will be "
                              "replaced by an older version."),
            1);
  // Just one case may log, so a total of one line shows that the bookkeeping files, the older
  // destination and the equal dates stayed silent.
  EXPECT_EQ(lines.size(), 1u);
  StopDebugLog();
}

TEST(ScanTotalsTest, DeletionsPlaceholdersAndLargeSums) {
  Arrays t;
  SInt32 topA = t.BeginSide(1);
  SInt32 big = t.AddFile("big", topA, {.dataSize = 5000000000ull});
  SInt32 gone = t.AddFile("gone", topA, {.dataSize = 3000000000ull});
  SInt32 lone = t.AddFile("lone", topA, {.dataSize = 1});
  t.BeginSide(2);
  t.EndSides();
  t.File(gone)->flags |= kFileDelete | kFileCopy;  // a delete mark wins over a copy mark
  // The resource fork counts as well: 3000000000 + 10 gives the 3000000010 bytes to delete.
  t.File(gone)->rsrcSize = 10;
  // a file copied to where it does not exist: its counterpart is a placeholder
  HFSUniStr255 n = Name("lone");
  SInt32 ph = AddNewFile(t.ctx()->folders, t.ctx()->files, &n, t.ctx()->firstFolderB,
                         t.ctx()->firstFolderB, nullptr, kFileSideB);
  ASSERT_GE(ph, 0);
  t.File(lone)->counterpart = ph;
  t.File(ph)->counterpart = lone;
  t.File(lone)->flags |= kFileCopy;
  ScanTotals s;
  ComputeScanTotals(t.ctx()->files, &s);
  EXPECT_EQ(s.filesPresentA, 3);
  // 5000000000 + 3000000010 + 1 = 8000000011, which does not fit in 32 bits. The file marked for
  // deletion still counts as present.
  EXPECT_EQ(UInt64{s.bytesPresentA}, 8000000011ull);
  EXPECT_EQ(s.filesToDeleteA, 1);
  EXPECT_EQ(UInt64{s.bytesToDeleteA}, 3000000010ull);
  // The placeholder is a record without a file behind it, so the copy of "lone" replaces nothing
  // and side B has no file present.
  EXPECT_EQ(s.filesReplacedOnB, 0);
  EXPECT_EQ(s.filesPresentB, 0);
  EXPECT_EQ(s.newerReplaced, 0);
  (void)big;
}

}  // namespace
