// Whole runs over real trees: each kind leaves the trees as it promises, the
// plan counts and lists what the run then does, and a second run finds
// nothing left to do.
#include <algorithm>

#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

// Dates in these tests are offsets in seconds from this fixed moment, so which file is newer does
// not depend on when the tests run.
constexpr time_t kBase = 1700000000;

using SyncRunTest = RunTreeTest;

// The whole line must match, sides and arrow included; a line that merely contains the text does
// not count.
bool Lists(const SyncPlan& plan, const std::string& line) {
  return std::find(plan.operations.begin(), plan.operations.end(), line) != plan.operations.end();
}

TEST_F(SyncRunTest, MirrorMakesBACopyOfAAndPlansWhatItDoes) {
  PutFile(a, "same.txt", "same", kBase);
  PutFile(b, "same.txt", "same", kBase);
  // This pair differs in length and in date, A's being an hour newer. Its 11 bytes are the first
  // part of the byte totals checked below.
  PutFile(a, "changed.txt", "new content", kBase + 3600);
  PutFile(b, "changed.txt", "old", kBase);
  // The folder exists on A alone, so this one call accounts for a folder to create and a file to
  // copy.
  PutFile(a, "sub/inner.txt", std::string(300000, 'i'), kBase);
  PutFile(b, "extra.txt", "extra", kBase);
  // A folder that only B has must go together with its file, so the plan counts two deleted files
  // (extra.txt and gone/g.txt) and one deleted folder.
  PutFile(b, "gone/g.txt", "g", kBase);
  SyncPlan plan;
  const SyncResult result = Run(SyncRunKind::kMirror, &plan);
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(2, plan.filesToCopy);
  EXPECT_EQ(2, plan.filesToDelete);
  EXPECT_EQ(1, plan.foldersToCreate);
  EXPECT_EQ(1, plan.foldersToDelete);
  // Files on both sides are counted before anything changes: same, changed and sub/inner on A;
  // same, changed, extra and gone/g on B.
  EXPECT_EQ(3, plan.totals.filesPresentA);
  EXPECT_EQ(4, plan.totals.filesPresentB);
  EXPECT_EQ(UInt64(11 + 300000), plan.bytesToCopy);
  EXPECT_TRUE(Lists(plan, "DELETE_FILE B/extra.txt")) << FormatSyncPlan(plan);
  EXPECT_TRUE(Lists(plan, "DELETE_FOLDER B/gone")) << FormatSyncPlan(plan);
  EXPECT_TRUE(Lists(plan, "COPY_FILE A/changed.txt -> B")) << FormatSyncPlan(plan);
  EXPECT_TRUE(Lists(plan, "COPY_FOLDER A/sub -> B/sub")) << FormatSyncPlan(plan);
  EXPECT_TRUE(Lists(plan, "COPY_FILE A/sub/inner.txt -> B/sub")) << FormatSyncPlan(plan);
  // Only written files count as done here. The two deletions, the new folder and the removed
  // folder do not raise this number above 2.
  EXPECT_EQ(2, result.itemsDone);
  EXPECT_EQ(UInt64(11 + 300000), result.bytesWritten);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  EXPECT_TRUE(TempFiles(volume).empty());

  // Nothing is left to do.
  const SyncResult again = Run(SyncRunKind::kMirror, &plan);
  ASSERT_EQ(noErr, again.err) << FormatSyncResult(again);
  // The plan object of the first run was passed again, so zeros here also show that a run replaces
  // the earlier counts instead of adding to them.
  EXPECT_EQ(0, plan.filesToCopy + plan.filesToDelete + plan.foldersToCreate + plan.foldersToDelete)
      << FormatSyncPlan(plan);
  EXPECT_EQ(0, again.itemsDone);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
}

TEST_F(SyncRunTest, TwoWayGivesEachSideTheOthersNewerItems) {
  // A's edit is 600 seconds newer, so it has to replace B's text. The two files below exist on one
  // side only and have to cross in opposite directions.
  PutFile(a, "both.txt", "A's newer edit", kBase + 600);
  PutFile(b, "both.txt", "B's older text", kBase);
  PutFile(a, "only-a/a.txt", "a", kBase);
  PutFile(b, "only-b.txt", "b", kBase);
  SyncPlan plan;
  const SyncResult result = Run(SyncRunKind::kTwoWay, &plan);
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  // The three copies are both.txt and only-a/a.txt towards B, and only-b.txt towards A.
  EXPECT_EQ(3, plan.filesToCopy) << FormatSyncPlan(plan);
  EXPECT_EQ(0, plan.filesToDelete);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  EXPECT_EQ("A's newer edit", ReadAll(b + "/both.txt"));
  EXPECT_EQ("b", ReadAll(a + "/only-b.txt"));
}

TEST_F(SyncRunTest, UpdateCopiesFromAAndKeepsBsExtras) {
  PutFile(a, "x.txt", "x", kBase);
  PutFile(b, "extra.txt", "keep me", kBase);
  const SyncResult result = Run(SyncRunKind::kUpdate);
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  EXPECT_EQ("x", ReadAll(b + "/x.txt"));
  EXPECT_EQ("keep me", ReadAll(b + "/extra.txt"));
  // An update goes one way: B's extra file is neither deleted from B nor brought over to A.
  EXPECT_FALSE(std::filesystem::exists(a + "/extra.txt"));
}

TEST_F(SyncRunTest, AMissingFolderIsAnErrorAndNothingRuns) {
  PutFile(a, "x.txt", "x", kBase);
  SyncPlan plan;
  SyncResult result;
  // RunSync is called directly because B has to be a path that does not exist. The error must come
  // back both as the return value and in the result, which the report is made from.
  EXPECT_EQ(dirNFErr, RunSync(a, volume + "/no such folder", SyncRunOptions{}, &plan, &result));
  EXPECT_FALSE(result.finished);
  EXPECT_EQ(dirNFErr, result.err);
  EXPECT_NE(std::string::npos, FormatSyncResult(result).find("not run"));
}

TEST_F(SyncRunTest, RenamedFolderArrivesWithItsFilesModesAndDates) {
  PutFile(a, "dir/secret.txt", "secret", kBase);
  PutFile(a, "dir/tool.sh", "#!/bin/sh", kBase);
  PutFile(a, "dir/sub/plain.txt", "plain", kBase);
  ASSERT_EQ(0, chmod((a + "/dir/secret.txt").c_str(), 0600));
  ASSERT_EQ(0, chmod((a + "/dir/tool.sh").c_str(), 0755));
  ASSERT_EQ(noErr, Run(SyncRunKind::kMirror).err);
  ASSERT_EQ(Snapshot(a), Snapshot(b));
  // To a mirror, this rename looks like one folder gone from A and another one new there. B still
  // holds the old name, so the second run has to drop that tree and build the new one with the
  // same contents.
  std::filesystem::rename(a + "/dir", a + "/renamed dir");
  SyncPlan plan;
  const SyncResult r = Run(SyncRunKind::kMirror, &plan);
  ASSERT_EQ(noErr, r.err) << FormatSyncResult(r);
  EXPECT_EQ(Snapshot(a), Snapshot(b)) << FormatSyncPlan(plan);
}

TEST_F(SyncRunTest, PrivateFileStaysPrivateWhenModesAreNotCopied) {
  PutFile(a, "secret.txt", "secret", kBase);
  ASSERT_EQ(0, chmod((a + "/secret.txt").c_str(), 0600));
  SyncRunOptions options;
  options.copyPermissions = false;
  ASSERT_EQ(noErr, Run(SyncRunKind::kMirror, nullptr, options).err);
  struct stat st;
  ASSERT_EQ(0, stat((b + "/secret.txt").c_str(), &st));
  // The mask 077 picks the bits for group and others, so the test fails if either gained any
  // access, while the owner's bits may differ from the source.
  EXPECT_EQ(0u, st.st_mode & 077) << std::oct << (st.st_mode & 07777);
}

// Whole seconds only. A path that cannot be read gives -1, which equals none of the expected
// dates, so the comparison fails.
time_t ModifiedOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Access and modification dates are both set. A failed ASSERT leaves only this helper, not the
// test that called it, although the test is still marked as failed.
void DateFolder(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

TEST_F(SyncRunTest, MirrorKeepsTheDatesOfFoldersThatHoldFiles) {
  PutFile(a, "outer/file.txt", "f", kBase);
  // The folder is dated after its file is put in, because adding an entry renews a folder's
  // modification date. The run faces the same problem on B and must date a folder after filling
  // it.
  DateFolder(a + "/outer", kBase + 10);
  ASSERT_EQ(noErr, Run(SyncRunKind::kMirror).err);
  EXPECT_EQ(kBase + 10, ModifiedOf(b + "/outer"));
}

TEST_F(SyncRunTest, MirrorKeepsTheDatesOfFoldersThatHoldOnlyFolders) {
  PutFile(a, "outer/inner/file.txt", "f", kBase);
  // The two folders get different dates, so a date given to the wrong level shows. Creating inner
  // changes outer's date on B even though outer holds no file itself.
  DateFolder(a + "/outer/inner", kBase + 10);
  DateFolder(a + "/outer", kBase + 20);
  ASSERT_EQ(noErr, Run(SyncRunKind::kMirror).err);
  EXPECT_EQ(kBase + 10, ModifiedOf(b + "/outer/inner"));
  EXPECT_EQ(kBase + 20, ModifiedOf(b + "/outer"));
}

TEST_F(SyncRunTest, KindNamesRoundTrip) {
  for (SyncRunKind k : {SyncRunKind::kMirror, SyncRunKind::kUpdate, SyncRunKind::kTwoWay}) {
    SyncRunKind back{};
    ASSERT_TRUE(ParseSyncRunKind(SyncRunKindName(k), &back));
    EXPECT_EQ(k, back);
  }
  SyncRunKind k{};
  // A word that names no kind must be refused, which the command line relies on to show its usage
  // text.
  EXPECT_FALSE(ParseSyncRunKind("sideways", &k));
}

}  // namespace
