// The cache of open folder descriptors: a descriptor names the folder it was
// opened on, so a folder replaced at its path (outside the layer) is opened
// afresh, and the cache never holds more than its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Files.h"
#include "FilesTestUtil.h"
#include "FolderFds.h"
#include "KeptFolders.h"
#include "SandboxRoot.h"

namespace {

OSErr CreateFileIn(const FSRef& folder, const char* name) {
  const HFSUniStr255 u = Uni(name);
  return FSCreateFileUnicode(&folder, u.length, u.unicode, kFSCatInfoNone, nullptr, nullptr, nullptr);
}

class FolderFdTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  FSKeepFolderDescriptors keep;  // as a copy run keeps them
  std::string dir;
  void SetUp() override {
    dir = sandbox.Path("/A");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    WriteFile(dir + "/f", "old");
  }

  std::string ReadFork(const FSRef& ref) {
    HFSUniStr255 data;
    (void)FSGetDataForkName(&data);
    FSIORefNum fork = 0;
    if (FSOpenFork(&ref, data.length, data.unicode, fsRdPerm, &fork) != noErr) return "<no open>";
    char buf[16] = {};
    ByteCount got = 0;
    (void)FSReadFork(fork, fsFromStart, 0, sizeof buf, buf, &got);
    (void)FSCloseFork(fork);
    return std::string(buf, got);
  }

  // The folder is renamed aside outside the layer and a new one with a file
  // of the same name takes its path.
  void ReplaceFolder() {
    ASSERT_EQ(0, rename(dir.c_str(), sandbox.Path("/A2").c_str()));
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    WriteFile(dir + "/f", "new");
  }
};

TEST_F(FolderFdTest, AFolderReplacedAtItsPathIsOpenedAfreshForAFork) {
  EXPECT_EQ("old", ReadFork(RefOf(dir + "/f")));  // the old folder is cached at the path
  ReplaceFolder();
  EXPECT_EQ("new", ReadFork(RefOf(dir + "/f")));
}

TEST_F(FolderFdTest, AFolderReplacedAtItsPathIsOpenedAfreshForADelete) {
  EXPECT_EQ("old", ReadFork(RefOf(dir + "/f")));
  ReplaceFolder();
  const FSRef ref = RefOf(dir + "/f");
  ASSERT_EQ(noErr, FSDeleteObject(&ref));
  EXPECT_FALSE(Exists(dir + "/f"));
  EXPECT_EQ("old", ReadFile(sandbox.Path("/A2/f")));
}

TEST_F(FolderFdTest, AFolderReplacedAtItsPathIsOpenedAfreshForARename) {
  EXPECT_EQ("old", ReadFork(RefOf(dir + "/f")));
  ReplaceFolder();
  const FSRef ref = RefOf(dir + "/f");
  const HFSUniStr255 g = Uni("g");
  ASSERT_EQ(noErr, FSRenameUnicode(&ref, g.length, g.unicode, 0, nullptr));
  EXPECT_EQ("new", ReadFile(dir + "/g"));
  EXPECT_EQ("old", ReadFile(sandbox.Path("/A2/f")));
  EXPECT_FALSE(Exists(sandbox.Path("/A2/g")));
}

TEST_F(FolderFdTest, TheCacheKeepsAtMostItsBound) {
  for (int i = 0; i < 300; ++i) {
    const std::string sub = dir + "/d" + std::to_string(i);
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    const FSRef ref = RefOf(sub);
    ASSERT_EQ(noErr, CreateFileIn(ref, "x"));
  }
  EXPECT_LE(CachedFolderFdCount(), 256u);
  EXPECT_GE(CachedFolderFdCount(), 200u);
}

// The folder used least lately goes first: one used between all the others
// stays, the first of those others has gone.
TEST_F(FolderFdTest, TheCacheLetsGoOfTheFolderUsedLeastLately) {
  const FSRef busy = RefOf(dir);
  for (int i = 0; i < 300; ++i) {
    const std::string sub = dir + "/d" + std::to_string(i);
    ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
    ASSERT_EQ(noErr, CreateFileIn(RefOf(sub), "x"));
    ASSERT_EQ(noErr, CreateFileIn(busy, ("x" + std::to_string(i)).c_str()));
  }
  struct stat st {};
  ASSERT_EQ(0, lstat(dir.c_str(), &st));
  EXPECT_NE(nullptr, KeptFolderFd(st));
  ASSERT_EQ(0, lstat((dir + "/d0").c_str(), &st));
  EXPECT_EQ(nullptr, KeptFolderFd(st));
  ASSERT_EQ(0, lstat((dir + "/d299").c_str(), &st));
  EXPECT_NE(nullptr, KeptFolderFd(st));
}

// A path whose folders pass through a link names the item where it really
// is: a file made in a folder named that way arrives there.
TEST_F(FolderFdTest, AFolderNamedThroughALinkIsTheFolderItLeadsTo) {
  ASSERT_EQ(0, symlink(dir.c_str(), sandbox.Path("/L").c_str()));
  ASSERT_EQ(0, mkdir((dir + "/in").c_str(), 0755));
  const FSRef in = RefOf(sandbox.Path("/L/in"));
  EXPECT_EQ(dir + "/in", PathOf(in));
  ASSERT_EQ(noErr, CreateFileIn(in, "made"));
  EXPECT_TRUE(Exists(dir + "/in/made"));
  Boolean isDir = 1;
  FSRef link;
  const std::string linkPath = sandbox.Path("/L");
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(linkPath.c_str()), &link, &isDir));
  EXPECT_FALSE(isDir) << "the last element is the link itself";
}

// Outside every scope nothing is kept; the last scope's end closes what was.
TEST(FolderFdScope, NoFolderDescriptorOutlivesTheLastScope) {
  SandboxRoot sandbox;
  const std::string dir = sandbox.Path("/S");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  const FSRef ref = RefOf(dir);
  ASSERT_EQ(noErr, CreateFileIn(ref, "outside"));
  EXPECT_EQ(0u, CachedFolderFdCount());
  {
    FSKeepFolderDescriptors outer;
    {
      FSKeepFolderDescriptors inner;
      ASSERT_EQ(noErr, CreateFileIn(ref, "inner"));
    }
    EXPECT_LT(0u, CachedFolderFdCount()) << "an inner scope's end closes nothing";
    ASSERT_EQ(noErr, CreateFileIn(ref, "outer"));
  }
  EXPECT_EQ(0u, CachedFolderFdCount());
  EXPECT_TRUE(Exists(dir + "/outside") && Exists(dir + "/inner") && Exists(dir + "/outer"));
}

}  // namespace
