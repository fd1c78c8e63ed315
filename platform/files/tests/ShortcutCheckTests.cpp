// The checking builds make the look the kept descriptor and fork runs save
// and abort when the promise behind them was broken; kept promises pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "CreatedFiles.h"
#include "Files.h"
#include "FilesTestUtil.h"
#include "ForkRunFixture.h"
#include "Metadata.h"
#include "SandboxRoot.h"
#include "ShortcutChecks.h"

namespace {

constexpr ByteCount kRun = (ByteCount(1) << 20) + 4096;  // long enough to be a run

class ShortcutCheckRuns : public ForkRunFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenFiles(kRun, kRun, '\0');
  }
  void ReadRun() {
    ByteCount n = 0;
    ASSERT_EQ(noErr, FSReadFork(src, fsFromStart | kForkRunMask, 0, kRun, buffer.data(), &n));
  }
  OSErr WriteRun() {
    return FSWriteFork(dst, fsFromStart | kForkRunMask, 0, kRun, buffer.data(), nullptr);
  }
};

TEST_F(ShortcutCheckRuns, ABufferChangedBetweenTheReadAndTheWriteIsCaught) {
  if (!kCheckShortcuts) GTEST_SKIP() << "this build does not check the shortcuts";
  ReadRun();
  buffer[kRun / 2] ^= 0x5A;
  EXPECT_DEATH((void)WriteRun(), "shortcut check failed: fork run: the buffer changed");
}

TEST_F(ShortcutCheckRuns, AnUnchangedBufferPasses) {
  ReadRun();
  ASSERT_EQ(noErr, WriteRun());
  EXPECT_TRUE(ReadFile(Dst()) == Pattern(kRun, 1));
}

class ShortcutCheckKept : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dirPath = sandbox.Path("/Folder");
    ASSERT_EQ(0, mkdir(dirPath.c_str(), 0755));
    dir = RefOf(dirPath);
  }
  FSRef Create(const std::string& name) {
    const HFSUniStr255 u = Uni(name);
    FSRef ref{};
    EXPECT_EQ(noErr, FSCreateFileUnicode(&dir, u.length, u.unicode, kFSCatInfoNone, nullptr, &ref,
                                         nullptr));
    return ref;
  }
  SandboxRoot sandbox;
  std::string dirPath;
  FSRef dir{};
};

// A file the thread keeps open, locked behind the layer's back: every use of
// the kept descriptor that takes it as never locked is caught.
TEST_F(ShortcutCheckKept, AKeptFileLockedBehindTheLayersBackIsCaught) {
  if (!kCheckShortcuts) GTEST_SKIP() << "this build does not check the shortcuts";
  struct Case {
    const char* what;
    void (*use)(const FSRef& ref);
  } cases[] = {
      {"fork opened",
       [](const FSRef& ref) {
         FSIORefNum fork = 0;
         (void)FSOpenFork(&ref, 0, nullptr, fsWrPerm, &fork);
       }},
      {"catalog information set",
       [](const FSRef& ref) {
         FSCatalogInfo info{};
         info.contentModDate = UTCDateTime{0, 3000000000u, 0};
         (void)FSSetCatalogInfo(&ref, kFSCatInfoContentMod, &info);
       }},
      {"descriptor asked for", [](const FSRef& ref) { (void)FSCreatedFileDescriptor(&ref, nullptr, 0); }},
  };
  FSKeepCreatedFileOpen keep;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "File" + std::to_string(n++);
    const FSRef ref = Create(name);
    const std::string path = dirPath + "/" + name;
    ASSERT_EQ(noErr, MetaSetLocked(path.c_str(), 1));
    EXPECT_DEATH(c.use(ref), "shortcut check failed: kept created file: the file is locked");
    ASSERT_EQ(noErr, MetaSetLocked(path.c_str(), 0));
  }
}

// A kept file whose mode changed behind the layer's back after it was made:
// handing out the owner and mode read then is caught.
TEST_F(ShortcutCheckKept, AKeptFileWhoseModeChangedBehindTheLayersBackIsCaught) {
  if (!kCheckShortcuts) GTEST_SKIP() << "this build does not check the shortcuts";
  FSKeepCreatedFileOpen keep;
  const FSRef ref = Create("File");
  ASSERT_EQ(0, chmod((dirPath + "/File").c_str(), 0600));
  struct stat made {};
  EXPECT_DEATH((void)FSCreatedFileDescriptor(&ref, nullptr, 0, &made),
               "shortcut check failed: kept created file: its owner or mode changed");
}

TEST_F(ShortcutCheckKept, AKeptFileNeverLockedPasses) {
  FSKeepCreatedFileOpen keep;
  const FSRef ref = Create("File");
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsWrPerm, &fork));
  ASSERT_EQ(noErr, FSWriteFork(fork, fsFromStart, 0, 4, "data", nullptr));
  ASSERT_EQ(noErr, FSCloseFork(fork));
  FSCatalogInfo info{};
  info.contentModDate = UTCDateTime{0, 3000000000u, 0};
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoContentMod, &info));
  EXPECT_GE(FSCreatedFileDescriptor(&ref, nullptr, 0), 0);
  EXPECT_EQ("data", ReadFile(dirPath + "/File"));
}

}  // namespace
