// Catalog iteration: HFS+ order, hidden sidecars, batches, vanished and unreadable folders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

// Runs the folder iterator over a small tree built in a fresh sandbox for each test. Most tests
// fill the folder, then either drain it through the shared listing helper, which opens, reads
// batches and closes, or drive the iterator by hand to change the disk between open and read. The
// folder must exist before a reference to it is made, so setup creates it first. Results are
// judged by item order, by the count returned and by the error that ends the iteration.
class IteratorTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string Dir() { return sandbox.Path("/tree"); }
  void SetUp() override { mkdir(Dir().c_str(), 0755); }

  // Names of the folder's items in the order the iterator gives them.
  std::vector<std::string> List(ItemCount batch, OSErr* lastErr = nullptr) {
    const FSRef dir = RefOf(Dir());
    FSIterator it;
    std::vector<std::string> out;
    // A failed open gives an empty list and leaves *lastErr alone, so callers preset it to noErr
    // and then expect errFSNoMoreItems to tell an empty folder from a failure.
    if (FSOpenIterator(&dir, kFSIterateFlat, &it) != noErr) return out;
    std::vector<HFSUniStr255> names(batch);
    OSErr err;
    do {
      ItemCount n = 0;
      err = FSGetCatalogInfoBulk(it, batch, &n, nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr,
                                 names.data());
      // Names are taken before err is tested because the call that reports errFSNoMoreItems can
      // still deliver items: ten items in batches of 3 arrive as 3, 3, 3 and 1.
      for (ItemCount i = 0; i < n; ++i) out.push_back(HostName(names[i]));
    } while (err == noErr);
    if (lastErr) *lastErr = err;
    EXPECT_EQ(FSCloseIterator(it), noErr);
    return out;
  }
};

TEST_F(IteratorTest, ItemsComeInHFSPlusOrder) {
  // Case folds, ignorables drop out, punctuation and digits sort by unit value,
  // precomposed and decomposed forms stay apart.
  const std::vector<std::string> expected = {
      "#hash", "10", "2", "a", "B", "c", "e\xCC\x81", "Zebra", "\xC3\xA9", "\xD0\x96"};
  // Created in reverse, so creation order cannot pass for sorted order.
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) WriteFile(Dir() + "/" + *it, "x");
  OSErr last = noErr;
  EXPECT_EQ(List(3, &last), expected);
  EXPECT_EQ(last, errFSNoMoreItems);
}

TEST_F(IteratorTest, SidecarsAndTheStoreAreHidden) {
  WriteFile(Dir() + "/doc", "x");
  WriteFile(Dir() + "/._doc", EmptyAppleDouble());       // ours, beside its item: hidden
  WriteFile(Dir() + "/._orphan", EmptyAppleDouble());    // no item beside it: someone's file
  WriteFile(Dir() + "/notes", "x");
  WriteFile(Dir() + "/._notes", "plain text, no header");  // not ours: someone's file
  WriteFile(Dir() + "/.hidden", "dot files are items");
  EXPECT_EQ(List(10), (std::vector<std::string>{"._notes", "._orphan", ".hidden", "doc", "notes"}));
}

TEST_F(IteratorTest, EmptyFolderEndsAtOnce) {
  OSErr last = noErr;
  EXPECT_TRUE(List(5, &last).empty());
  EXPECT_EQ(last, errFSNoMoreItems);
}

TEST_F(IteratorTest, ItemsRemovedAfterOpenAreSkipped) {
  for (const char* n : {"a", "b", "c"}) WriteFile(Dir() + "/" + n, "x");
  const FSRef dir = RefOf(Dir());
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&dir, kFSIterateFlat, &it), noErr);
  unlink((Dir() + "/b").c_str());
  HFSUniStr255 names[5];
  FSCatalogInfo infos[5];
  ItemCount n = 0;
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 5, &n, nullptr, kFSCatInfoNodeFlags, infos, nullptr, nullptr, names),
            errFSNoMoreItems);
  // The removed item leaves no gap: the two survivors fill entries 0 and 1, and n counts only
  // those.
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(HostName(names[0]), "a");
  EXPECT_EQ(HostName(names[1]), "c");
  (void)FSCloseIterator(it);
}

TEST_F(IteratorTest, VanishedFolderAnswersFnfErr) {
  mkdir((Dir() + "/gone").c_str(), 0755);
  WriteFile(Dir() + "/gone/f", "x");
  const FSRef gone = RefOf(Dir() + "/gone");
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&gone, kFSIterateFlat, &it), noErr);
  unlink((Dir() + "/gone/f").c_str());
  rmdir((Dir() + "/gone").c_str());
  // Starts nonzero so that the check for 0 proves the failing call wrote the count.
  ItemCount n = 7;
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 5, &n, nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr),
            fnfErr);
  EXPECT_EQ(n, 0u);
  (void)FSCloseIterator(it);
  EXPECT_EQ(FSOpenIterator(&gone, kFSIterateFlat, &it), fnfErr);
}

TEST_F(IteratorTest, UnreadableFolderAnswersErrno13) {
  mkdir((Dir() + "/private").c_str(), 0700);
  // Resolved before the child changes user, so the denial under test comes from opening the
  // iterator.
  const FSRef priv = RefOf(Dir() + "/private");
  chmod(Dir().c_str(), 0755);
  chmod(sandbox.Root().c_str(), 0755);
  // Root reads everything: ask as an ordinary user in a child process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user ID is dropped, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    FSIterator it;
    const OSErr err = FSOpenIterator(&priv, kFSIterateFlat, &it);
    // 13 is EACCES, passed through as a positive number. _exit ends the child without running the
    // test process's destructors or exit handlers.
    _exit(err == 13 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot change user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IteratorTest, BulkGivesCatalogInfoRefsAndSpecs) {
  mkdir((Dir() + "/sub").c_str(), 0755);
  WriteFile(Dir() + "/file", "12345");
  symlink("file", (Dir() + "/link").c_str());
  const FSRef dir = RefOf(Dir());
  FSCatalogInfo dirInfo;
  ASSERT_EQ(FSGetCatalogInfo(&dir, kFSCatInfoNodeID, &dirInfo, nullptr, nullptr, nullptr), noErr);
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&dir, kFSIterateFlat, &it), noErr);
  FSCatalogInfo infos[3];
  FSRef refs[3];
  FSSpec specs[3];
  ItemCount n = 0;
  // Exactly three items fill the batch of three, yet the end is already reported with them.
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 3, &n, nullptr, 0xCC5E, infos, refs, specs, nullptr), errFSNoMoreItems);
  (void)FSCloseIterator(it);
  ASSERT_EQ(n, 3u);
  // file, link, sub
  EXPECT_EQ(infos[0].dataLogicalSize, 5u);
  EXPECT_EQ(infos[0].parentDirID, dirInfo.nodeID);
  FileInfo linkInfo;
  // The link's own type and creator are expected, not those of the file it points to.
  std::memcpy(&linkInfo, infos[1].finderInfo, sizeof linkInfo);
  EXPECT_EQ(linkInfo.fileType, kSymLinkFileType);
  EXPECT_EQ(linkInfo.fileCreator, kSymLinkCreator);
  EXPECT_TRUE(infos[2].nodeFlags & kFSNodeIsDirectoryMask);
  for (int i = 0; i < 3; ++i) {
    FSCatalogInfo again;
    // Resolving each returned reference afresh shows that refs and infos describe the same item at
    // the same index.
    ASSERT_EQ(FSGetCatalogInfo(&refs[i], kFSCatInfoNodeID, &again, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(again.nodeID, infos[i].nodeID);
    EXPECT_EQ(specs[i].parID, SInt32(dirInfo.nodeID));
  }
}

}  // namespace
