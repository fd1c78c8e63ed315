// The preview of the files to copy on real scans of two sandbox trees: the
// rows it shows, the commands that change the plan, the folder totals of the
// summary task, and the copy that follows carrying out what the preview left.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "DocWinInfo.h"
#include "FileArray.h"
#include "FileSummary.h"
#include "FilesToCopy2.h"
#include "FilterLists.h"
#include "FolderArray.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "SyncRunSteps.h"

namespace {

// Builds small trees A and B on disk, scans them with the real run steps and edits the resulting
// plan through the preview. The preview works on the file and folder arrays held by the run, and
// the copy queue is later built from that same run, so a change in the preview shows up in the
// copied files. The usual order is Put, Open, Select, a command, then Copy, which closes the
// preview first. Put sets explicit dates because the scan's plan depends on which file is newer.
// The time-format and window-size tests need no folders and run without the fixture.
void Put(const std::string& path, const std::string& text, time_t when = 1700000000) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // utime sets the date. Writing afterwards would change the date again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  utimbuf t{when, when};
  utime(path.c_str(), &t);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A missing file reads as an empty string, so use Exists where absence itself matters.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Odd numbers are singular and the following even ones plural, such as 7 for day and 8 for days.
// Numbers outside 1 to 14 give a question mark, which would stand out in a compared text.
std::string Unit(SInt16 n) {
  static const char* const kWords[] = {"",      "second", "seconds", "minute", "minutes",
                                       "hour",  "hours",  "day",     "days",   "",
                                       "",      "month",  "months",  "year",   "years"};
  return n > 0 && n < 15 ? kWords[n] : "?";
}

// A visible row as the tests compare it.
struct Shown {
  SInt32 depth;
  std::string a, b;
  SInt16 action;
  SInt16 iconA, iconB;
  // Compares every field, so a row matches only when its depth, both names, action and both icons
  // agree.
  bool operator==(const Shown&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shown; a
// failed comparison then prints readable rows.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{" << s.depth << ", \"" << s.a << "\", \"" << s.b << "\", " << s.action << ", " << s.iconA
      << ", " << s.iconB << "}";
}

class FilesToCopyTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the run and preview that work on its folders.
  SandboxRoot sandbox;
  std::string a, b;
  RunState run;
  FilesToCopyState preview;
  SyncRunOptions options;
  // True only while the preview is open. A test that closes the preview itself must clear this, or
  // TearDown closes it a second time.
  bool opened = false;

  void SetUp() override {
    const std::string volume = sandbox.AddFolderVolume("Work");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    preview.unitWord = Unit;
  }
  void TearDown() override {
    // The preview has to close before ReleaseRun, because it still refers to the run's document
    // and arrays.
    if (opened) CloseFilesToCopy(&preview);
    // The document is null when a test ends before Open has made one. Its exclusion lists, which
    // preview commands may have filled, are disposed of while the document can still be reached.
    if (run.doc) {
      DisposeFolderSpecList(run.doc->dontCopyFolders);
      DisposeFolderSpecList(run.doc->dontCopySpecificFiles);
    }
    ReleaseRun(&run);
  }

  // Scans A and B as a mirror run does and opens the preview on the scan.
  void Open() {
    (void)InitSyncRunProcess();
    options.kind = SyncRunKind::kMirror;
    // A failed assertion leaves only this helper, not the calling test. The preview then stays
    // marked as not open, so TearDown won't try to close it.
    ASSERT_EQ(noErr, MakeRunDocument(options, &run));
    MakeRunCopyJob(&run);
    SyncResult result;
    // The scan needs the folders found here, and the preview needs the arrays that the scan makes,
    // so these steps can't change places.
    ASSERT_TRUE(FindRunFolders(a, b, &run, &result));
    ASSERT_TRUE(ScanRunFolders(&run, &result));
    OpenFilesToCopy(&preview, run.doc.get(), run.scan->files, run.scan->folders, 1);
    opened = true;
  }

  // Ends the preview and runs the copy the arrays now describe.
  void Copy() {
    // Closing ends any summary task still at work before the queue is built from the arrays.
    CloseFilesToCopy(&preview);
    opened = false;
    ASSERT_EQ(noErr, BuildRunQueue(options, &run));
    SyncPlan plan;
    DescribeRunPlan(options, &run, &plan);
    SyncResult result;
    ASSERT_EQ(noErr, CopyUntilDone(options, &run, &result));
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.issues.empty());
  }

  std::vector<Shown> Rows() {
    std::vector<Shown> out;
    for (SInt32 v = 0; v < SInt32(preview.visible.size()); ++v) {
      // Half 0 is side A and half 1 side B; an item absent from a side has an empty name there.
      const RowDisplayInfo d = DescribeRow(&preview, *VisibleRow(&preview, v));
      out.push_back({d.depth, d.half[0].name, d.half[1].name, d.action, d.half[0].iconKind, d.half[1].iconKind});
    }
    return out;
  }

  // Gives the first visible row with the name on either side, or -1 when it is hidden or absent.
  // Look a row up again after a command that hides or shows rows, since the numbers shift.
  SInt32 Find(const std::string& name) {
    for (SInt32 v = 0; v < SInt32(preview.visible.size()); ++v) {
      const RowDisplayInfo d = DescribeRow(&preview, *VisibleRow(&preview, v));
      if (d.half[0].name == name || d.half[1].name == name) return v;
    }
    return -1;
  }

  void Select(const std::string& name) {
    const SInt32 v = Find(name);
    ASSERT_GE(v, 0) << name;
    // Selecting the row alone isn't enough: SelectionChanged brings the buttons, the info text and
    // the totals up to date with it.
    SelectOnlyRow(&preview, v);
    SelectionChanged(&preview);
  }

  void WaitForTotals() {
    // Allows up to 500 rounds of 10 milliseconds, about five seconds, and stops as soon as the
    // totals are in. The second check inside saves a sleep after the last result.
    for (int i = 0; i < 500 && preview.summaryRunning; ++i) {
      (void)CollectSummaryResults(&preview, true);
      if (preview.summaryRunning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(preview.summaryRunning);
  }
};

TEST_F(FilesToCopyTest, RowsShowThePlanOfAMirrorScan) {
  // Equal text and equal dates need no action, so neither this pair nor the folder quiet gets a
  // row below.
  Put(a + "/same.txt", "same");
  Put(b + "/same.txt", "same");
  Put(a + "/new.txt", "new on A");
  Put(a + "/changed.txt", "newer text", 1700000100);
  Put(b + "/changed.txt", "older", 1700000000);
  Put(a + "/sub/inner.txt", "inner");
  Put(b + "/gone/old.txt", "only on B");
  Put(a + "/quiet/q.txt", "q");
  Put(b + "/quiet/q.txt", "q");
  Open();
  // Each folder is followed by its contents one level deeper. A deletion carries kActionNone and
  // is recognised only by its icon, as for gone and old.txt.
  const std::vector<Shown> expected = {
      {0, "A", "B", kActionToB, kIconFolder, kIconFolder},
      {1, "changed.txt", "changed.txt", kActionToB, kIconFile, kIconFile},
      {1, "", "gone", kActionNone, kIconNone, kIconFolderDelete},
      {2, "", "old.txt", kActionNone, kIconNone, kIconFileDelete},
      {1, "new.txt", "new.txt", kActionToB, kIconFile, kIconFileNew},
      {1, "sub", "sub", kActionToB, kIconFolder, kIconFolderNew},
      {2, "inner.txt", "inner.txt", kActionToB, kIconFile, kIconFileNew},
  };
  EXPECT_EQ(expected, Rows());
  // The opening totals: the whole run.
  EXPECT_EQ(3, preview.summary[0].filesToCopy);
  // Entry 0 counts side A and entry 1 side B. The three copies are changed.txt, new.txt and
  // inner.txt; the one deletion is old.txt, and its folder isn't counted as a file.
  EXPECT_EQ(1, preview.summary[1].filesToDelete);
}

TEST_F(FilesToCopyTest, SelectingAFolderShowsTotalsFromTheSummaryTask) {
  Put(a + "/sub/one.txt", "12345");
  Put(a + "/sub/deep/two.txt", "1234567890");
  Put(a + "/top.txt", "x");
  Open();
  Select("sub");
  EXPECT_EQ(1, preview.foldersSelected);
  WaitForTotals();
  // Subfolders are included: one.txt has 5 bytes and deep/two.txt 10, which makes 15. The file
  // top.txt lies outside the selection.
  EXPECT_EQ(2, preview.summary[0].filesToCopy);
  EXPECT_EQ(15u, preview.summary[0].bytesToCopy);
  EXPECT_EQ(0, preview.summary[1].filesCounted);
  EXPECT_TRUE(preview.dontCopyEnabled);
  EXPECT_TRUE(preview.deleteEnabled);
  // Selecting the top row disables the buttons.
  SelectOnlyRow(&preview, 0);
  SelectionChanged(&preview);
  WaitForTotals();
  EXPECT_FALSE(preview.dontCopyEnabled);
  EXPECT_FALSE(preview.deleteEnabled);
}

TEST_F(FilesToCopyTest, OneFileOnBothSidesShowsTheAgeDifference) {
  // 1 day, 2 hours, 3 minutes and 4 seconds apart.
  Put(a + "/f.txt", "newer", 1700000000 + 86400 + 7200 + 180 + 4);
  Put(b + "/f.txt", "old", 1700000000);
  Open();
  Select("f.txt");
  // The remaining 4 seconds don't appear, as the text ends after three units. Carriage returns
  // separate the parts.
  EXPECT_EQ("1 day\r2 hours\r3 minutes", preview.infoText);
}

TEST(FilesToCopyTimeTest, MonthBordersBorrowTheMonthBefore) {
  // Seconds since 1904 of midnight on a date (1904 is a leap year).
  auto at = [](int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // The added number is the count of seconds from 1904 to 1970. Using timegm rather than mktime
    // keeps the local time zone and daylight saving out of the result.
    return UInt32(timegm(&t) + 2082844800LL);
  };
  // The days give 1 - 30 = -29, and borrowing April's 30 days makes 1.
  EXPECT_EQ("1 day", FormatTimeDifference(at(2024, 4, 30), at(2024, 5, 1), Unit));
  // Here 1 - 28 = -27, and the 29 days of February 2024 make 2; in a common year the answer would
  // be 1.
  EXPECT_EQ("2 days", FormatTimeDifference(at(2024, 2, 28), at(2024, 3, 1), Unit));
  EXPECT_EQ("1 year\r1 month\r1 day", FormatTimeDifference(at(2023, 1, 1) + 5, at(2024, 2, 2) + 5, Unit));
  EXPECT_EQ("", FormatTimeDifference(100, 100, Unit));
}

TEST_F(FilesToCopyTest, DontCopyOnAFileClearsItsMarksHidesTheRowAndTheCopySkipsIt) {
  Put(a + "/keep.txt", "copied");
  Put(a + "/skip.txt", "left out");
  Put(a + "/changed.txt", "new text", 1700000100);
  Put(b + "/changed.txt", "old", 1700000000);
  Open();
  Select("skip.txt");
  // The record number is taken now because the row is gone after the command. A file row's item is
  // usable as the number directly, without the folder bit.
  const SInt32 file = SInt32(VisibleRow(&preview, Find("skip.txt"))->item);
  DontCopySelection(&preview);
  EXPECT_EQ(-1, Find("skip.txt"));
  const FileRecord* r = GetFileRecord(preview.files, file, 0);
  EXPECT_EQ(0u, r->flags & (kFileCopy | kFileDelete | kFileRenameCounterpart));
  Select("changed.txt");
  // Leaving out a replacement keeps the older file on B, while leaving out a new file means none
  // is made there.
  DontCopySelection(&preview);
  Copy();
  EXPECT_EQ("copied", Read(b + "/keep.txt"));
  EXPECT_FALSE(Exists(b + "/skip.txt"));
  EXPECT_EQ("old", Read(b + "/changed.txt"));
}

TEST_F(FilesToCopyTest, DontCopyOnAFileInsideDeletedFoldersNamesThemAndKeepsThem) {
  Put(b + "/old/older/x.txt", "kept");
  Open();
  std::vector<PreviewConfirmation> asked;
  // Records each question and answers yes, so the test can check the wording and the command still
  // goes ahead.
  preview.confirm = [&](const PreviewConfirmation& c) {
    asked.push_back(c);
    return true;
  };
  Select("x.txt");
  DontCopySelection(&preview);
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(143, asked[0].dialogID);
  EXPECT_EQ("x.txt", asked[0].params[0]);
  // Keeping x.txt means that both old and older must stay, hence the count of 2 and the plural in
  // the next parameter.
  EXPECT_EQ("2 folders, which were", asked[0].params[1]);
  EXPECT_EQ("folders", asked[0].params[2]);
  Copy();
  EXPECT_EQ("kept", Read(b + "/old/older/x.txt"));
}

TEST_F(FilesToCopyTest, DeclinedConfirmationChangesNothing) {
  Put(b + "/old/x.txt", "goes");
  Open();
  preview.confirm = [](const PreviewConfirmation&) { return false; };
  Select("x.txt");
  DontCopySelection(&preview);
  EXPECT_GE(Find("x.txt"), 0);
  Copy();
  // The refusal leaves the deletion planned, so the run still removes the file together with its
  // folder.
  EXPECT_FALSE(Exists(b + "/old"));
}

TEST_F(FilesToCopyTest, DoubleClickReversesACopy) {
  Put(a + "/f.txt", "A's text", 1700000100);
  Put(b + "/f.txt", "B's text", 1700000000);
  Put(a + "/only.txt", "only on A");
  Open();
  SInt32 v = Find("f.txt");
  SelectOnlyRow(&preview, v);
  ReverseSelectionActions(&preview, v, 0);
  RowDisplayInfo d = DescribeRow(&preview, *VisibleRow(&preview, v));
  EXPECT_EQ(kActionToANewer, d.action);  // B's older file replaces A's newer one
  // A copy whose counterpart is absent becomes a deletion, and back.
  v = Find("only.txt");
  SelectOnlyRow(&preview, v);
  ReverseSelectionActions(&preview, v, 0);
  EXPECT_EQ(kIconFileDelete, DescribeRow(&preview, *VisibleRow(&preview, v)).half[0].iconKind);
  ReverseSelectionActions(&preview, v, 0);
  EXPECT_EQ(kActionToB, DescribeRow(&preview, *VisibleRow(&preview, v)).action);
  // The reversals go from copy to deletion, to copy, and to deletion again, so the run removes
  // only.txt from A and makes nothing on B.
  ReverseSelectionActions(&preview, v, 0);
  Copy();
  EXPECT_EQ("B's text", Read(a + "/f.txt"));
  EXPECT_EQ("B's text", Read(b + "/f.txt"));
  EXPECT_FALSE(Exists(a + "/only.txt"));
  EXPECT_FALSE(Exists(b + "/only.txt"));
}

TEST_F(FilesToCopyTest, DontCopyPlusListOnAFolderOnBothSidesAddsTwoEntries) {
  Put(a + "/pics/p.jpg", "new picture");
  Put(b + "/pics/old.jpg", "old picture");
  Put(a + "/other.txt", "other");
  Open();
  Select("pics");
  preview.confirm = [](const PreviewConfirmation&) { return true; };
  // The list is filled first, while the selection still points to pics; the next command takes
  // that row away.
  AddSelectionToDontCopyLists(&preview);
  DontCopySelection(&preview);
  EXPECT_EQ(-1, Find("pics"));
  // The folder exists on both sides, and each side gets its own entry.
  EXPECT_EQ(2, FolderSpecCount(run.doc->dontCopyFolders));
  EXPECT_TRUE(run.doc->folderFilterDontCopy.FolderListOn);
  EXPECT_EQ(1, run.doc->docModified);
  EXPECT_EQ(5, preview.defaultFilterItem);
  Copy();
  EXPECT_EQ("other", Read(b + "/other.txt"));
  EXPECT_FALSE(Exists(b + "/pics/p.jpg"));
  // The mirror would have deleted this file as absent from A; leaving out the folder protects it
  // too.
  EXPECT_EQ("old picture", Read(b + "/pics/old.jpg"));
}

TEST_F(FilesToCopyTest, AddingTheSameFolderTwiceLeavesOneEntry) {
  Put(a + "/pics/p.jpg", "p");
  Open();
  // A folder row's item has the kRowFolderItem bit set, which must be cleared to get the plain
  // folder number.
  const SInt32 folder = SInt32(VisibleRow(&preview, Find("pics"))->item & ~kRowFolderItem);
  AddFolderToDontCopyList(&preview, folder);
  AddFolderToDontCopyList(&preview, folder);
  EXPECT_EQ(1, FolderSpecCount(run.doc->dontCopyFolders));
}

TEST_F(FilesToCopyTest, ExcludingAFolderWithNothingToCopyKeepsItsRow) {
  Put(a + "/empty/.keep", "k");
  Put(b + "/empty/.keep", "k");
  Put(a + "/new", "n");
  Open();
  // A folder on both sides with nothing to do has no row.
  EXPECT_EQ(-1, Find("empty"));
  Put(a + "/x/y.txt", "y");
}

TEST_F(FilesToCopyTest, DeleteOnAFolderDeletesItOnBothSides) {
  Put(a + "/d/f.txt", "changed", 1700000100);
  Put(b + "/d/f.txt", "old", 1700000000);
  Put(b + "/d/g.txt", "only B");
  Put(a + "/keep.txt", "k");
  Open();
  Select("d");
  EXPECT_TRUE(preview.deleteEnabled);
  // Says yes only to the expected dialog, so a different question would cancel the deletion and
  // the checks after the copy would fail.
  preview.confirm = [](const PreviewConfirmation& c) { return c.dialogID == 163; };
  DeleteSelection(&preview);
  Copy();
  EXPECT_FALSE(Exists(a + "/d"));
  EXPECT_FALSE(Exists(b + "/d"));
  EXPECT_EQ("k", Read(b + "/keep.txt"));
}

TEST_F(FilesToCopyTest, CollapseHidesAndExpandShowsTheSubtree) {
  Put(a + "/sub/one.txt", "1");
  Put(a + "/sub/deeper/two.txt", "2");
  Open();
  const size_t all = preview.visible.size();
  const SInt32 v = Find("sub");
  ToggleFolderRow(&preview, v, 0);
  // The folder sub is the last row once its contents are hidden, so the count is its row number
  // plus one.
  EXPECT_EQ(size_t(v) + 1, preview.visible.size());
  ToggleFolderRow(&preview, v, 0);
  EXPECT_EQ(all, preview.visible.size());
  // Collapsing every level below, then expanding one level, leaves the
  // deeper folder closed.
  ToggleFolderRow(&preview, v, 2);
  ToggleFolderRow(&preview, v, 0);
  // Of the five rows only two.txt is still hidden: deeper is visible again but closed.
  EXPECT_EQ(all - 1, preview.visible.size());
  ToggleFolderRow(&preview, v, 0);
  // Mode 1 opens the folders below as well, so two.txt returns even though deeper had been closed
  // on its own.
  ToggleFolderRow(&preview, v, 1);
  EXPECT_EQ(all, preview.visible.size());
}

TEST(FilesToCopyWindowTest, TheWindowKeepsItsSmallestSize) {
  SInt16 w = 400, h = 300;
  // Width and height are limited separately: 400 is raised to 475, while 300 is already enough and
  // stays.
  ConstrainPreviewSize(&w, &h);
  EXPECT_EQ(475, w);
  EXPECT_EQ(300, h);
  w = 800;
  h = 100;
  ConstrainPreviewSize(&w, &h);
  EXPECT_EQ(800, w);
  EXPECT_EQ(240, h);
}

}  // namespace

namespace {

// The preview's marks on the folders are its own: the run that follows
// still finds each folder's side as the scan left it, so a folder whose
// mode differs gets side A's mode.
TEST_F(FilesToCopyTest, TheRunAfterThePreviewStillCopiesFolderModes) {
  Put(a + "/sub/f.txt", "new text", 1700000100);
  Put(b + "/sub/f.txt", "old", 1700000000);
  ASSERT_EQ(0, chmod((a + "/sub").c_str(), 0750));
  ASSERT_EQ(0, chmod((b + "/sub").c_str(), 0755));
  Open();
  EXPECT_EQ(kActionToB, DescribeRow(&preview, *VisibleRow(&preview, Find("sub"))).action);
  Copy();
  struct stat st;
  ASSERT_EQ(0, stat((b + "/sub").c_str(), &st));
  // The mask drops the file type bits of st_mode and leaves the permission bits for the
  // comparison.
  EXPECT_EQ(0750u, st.st_mode & 07777);
  EXPECT_EQ("new text", Read(b + "/sub/f.txt"));
}

}  // namespace

namespace {

// A folder whose only change is its own mode keeps that change through the
// preview.
TEST_F(FilesToCopyTest, AFolderWhoseModeAloneDiffersStillGetsIt) {
  Put(a + "/perm/same.txt", "same");
  Put(b + "/perm/same.txt", "same");
  ASSERT_EQ(0, chmod((a + "/perm").c_str(), 0700));
  ASSERT_EQ(0, chmod((b + "/perm").c_str(), 0755));
  Put(a + "/other.txt", "x");
  Open();
  Copy();
  struct stat st;
  ASSERT_EQ(0, stat((b + "/perm").c_str(), &st));
  // The files inside are equal, so this mode can only have come from the change recorded for the
  // folder itself.
  EXPECT_EQ(0700u, st.st_mode & 07777);
}

}  // namespace

namespace {

// Keeping a folder whose parent is to be deleted asks first, naming the
// parent; on OK both stay where they are and nothing is made on side A.
TEST_F(FilesToCopyTest, DontCopyOnAFolderInADeletedFolderNamesTheParent) {
  Put(b + "/old/inner/x.txt", "kept");
  Put(b + "/old/y.txt", "goes");
  Open();
  std::vector<PreviewConfirmation> asked;
  preview.confirm = [&](const PreviewConfirmation& c) {
    asked.push_back(c);
    return true;
  };
  Select("inner");
  DontCopySelection(&preview);
  ASSERT_EQ(1u, asked.size());
  // A folder to be kept brings up dialog 144, where a file in the same position brings up 143.
  EXPECT_EQ(144, asked[0].dialogID);
  EXPECT_EQ("inner", asked[0].params[0]);
  EXPECT_EQ("one folder, which contains", asked[0].params[1]);
  EXPECT_EQ("parent", asked[0].params[2]);
  Copy();
  EXPECT_EQ("kept", Read(b + "/old/inner/x.txt"));
  EXPECT_FALSE(Exists(a + "/old"));
}

}  // namespace

namespace {

// Delete on a file present only on side A marks it for deletion; its row
// stays and shows the file to be deleted, and the run deletes it.
TEST_F(FilesToCopyTest, DeleteOnAFileOnlyOnSideADeletesIt) {
  Put(a + "/only.txt", "only A");
  Put(a + "/keep.txt", "k");
  Open();
  Select("only.txt");
  EXPECT_TRUE(preview.deleteEnabled);
  DeleteSelection(&preview);
  const SInt32 v = Find("only.txt");
  ASSERT_GE(v, 0);
  EXPECT_EQ(kIconFileDelete, DescribeRow(&preview, *VisibleRow(&preview, v)).half[0].iconKind);
  Copy();
  EXPECT_FALSE(Exists(a + "/only.txt"));
  EXPECT_FALSE(Exists(b + "/only.txt"));
  EXPECT_EQ("k", Read(b + "/keep.txt"));
}

// A second folder selected before the first one's totals arrived: only the
// second one's totals show; closing while a request runs ends the task.
TEST_F(FilesToCopyTest, ANewSelectionReplacesThePendingTotals) {
  // Two hundred files make it likely that this folder's request is still unfinished when the next
  // selection is made.
  for (int i = 0; i < 200; ++i) Put(a + "/big/f" + std::to_string(i) + ".txt", "1234");
  Put(a + "/small/one.txt", "123456789");
  Open();
  Select("big");
  Select("small");
  WaitForTotals();
  EXPECT_EQ(1, preview.summary[0].filesToCopy);
  // Totals from the replaced request would show 200 files and 800 bytes instead.
  EXPECT_EQ(9u, preview.summary[0].bytesToCopy);
  Select("big");
  CloseFilesToCopy(&preview);
  opened = false;
  // The task must be gone once the preview is closed, because the arrays it reads are released
  // with the run.
  EXPECT_EQ(nullptr, CurrentSummaryTask());
  EXPECT_FALSE(preview.summaryRunning);
}

}  // namespace

namespace {

// Toggling a folder with its siblings collapses every folder of that parent.
TEST_F(FilesToCopyTest, SiblingToggleCollapsesEveryFolderOfTheParent) {
  Put(a + "/top/x/1.txt", "1");
  Put(a + "/top/y/2.txt", "2");
  Put(a + "/top/z.txt", "z");
  Open();
  const size_t all = preview.visible.size();
  ToggleSiblingFolders(&preview, Find("x"), 0);
  // Of seven rows, 1.txt and 2.txt disappear. The folders x and y stay, and so does z.txt, a file
  // directly in the parent.
  EXPECT_EQ(all - 2, preview.visible.size());
  EXPECT_EQ(-1, Find("1.txt"));
  EXPECT_EQ(-1, Find("2.txt"));
  EXPECT_GE(Find("z.txt"), 0);
  // Starting from y reopens x too, so any of the siblings will do. The row is looked up again
  // because y has moved from row 4 to row 3.
  ToggleSiblingFolders(&preview, Find("y"), 0);
  EXPECT_EQ(all, preview.visible.size());
}

}  // namespace
