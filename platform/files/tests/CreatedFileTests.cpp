// A new file kept open between its creation and its first fork open.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "CreatedFiles.h"
#include "Files.h"
#include "FilesTestUtil.h"
#include "Metadata.h"
#include "SandboxRoot.h"

namespace {

// Descriptors this process has open.
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

class CreatedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dirPath = sandbox.Path("/Folder");
    mkdir(dirPath.c_str(), 0755);
    dir = RefOf(dirPath);
  }

  FSRef Create(const std::string& name) {
    const HFSUniStr255 u = Uni(name);
    FSRef ref{};
    EXPECT_EQ(noErr, FSCreateFileUnicode(&dir, u.length, u.unicode, kFSCatInfoNone, nullptr, &ref,
                                         nullptr));
    return ref;
  }

  OSErr Write(const FSRef& ref, const std::string& text) {
    FSIORefNum fork = 0;
    if (OSErr err = FSOpenFork(&ref, 0, nullptr, fsWrPerm, &fork)) return err;
    OSErr err = FSWriteFork(fork, fsFromStart, 0, text.size(), text.data(), nullptr);
    if (OSErr closeErr = FSCloseFork(fork); err == noErr) err = closeErr;
    return err;
  }

  SandboxRoot sandbox;
  std::string dirPath;
  FSRef dir;
};

TEST_F(CreatedFileTest, EachFileGetsItsOwnBytesAndNoDescriptorOutlivesTheScope) {
  const int before = OpenDescriptors();
  {
    FSKeepCreatedFileOpen keep;
    const FSRef first = Create("First");
    const FSRef second = Create("Second");  // the first one's descriptor goes
    EXPECT_EQ(noErr, Write(second, "two"));
    EXPECT_EQ(noErr, Write(first, "one"));
    const FSRef unused = Create("Unused");
    (void)unused;
    EXPECT_EQ(before + 1, OpenDescriptors());  // the last one, kept
  }
  EXPECT_EQ(before, OpenDescriptors());
  EXPECT_EQ("one", ReadFile(dirPath + "/First"));
  EXPECT_EQ("two", ReadFile(dirPath + "/Second"));
}

// The kept descriptor is the file itself: a new object given the file's name
// since is never written through it, and a file locked after its creation
// (behind the layer's back) is refused like any other.
TEST_F(CreatedFileTest, ReplacedOrLockedFileIsNotWrittenThroughTheKeptDescriptor) {
  FSKeepCreatedFileOpen keep;
  const FSRef replaced = Create("Replaced");
  ASSERT_EQ(0, rename((dirPath + "/Replaced").c_str(), (dirPath + "/Aside").c_str()));
  WriteFile(dirPath + "/Replaced", "other");
  EXPECT_EQ(noErr, Write(replaced, "new"));  // the reference follows its file
  EXPECT_EQ("new", ReadFile(dirPath + "/Aside"));
  EXPECT_EQ("other", ReadFile(dirPath + "/Replaced"));

  Create("Locked");
  FSRef locked;
  ASSERT_EQ(noErr, Child(dir, "Locked", &locked));
  Create("Later");  // the descriptor kept is now Later's
  ASSERT_EQ(noErr, MetaSetLocked((dirPath + "/Locked").c_str(), 1));
  EXPECT_EQ(permErr, Write(locked, "no"));
  ASSERT_EQ(noErr, MetaSetLocked((dirPath + "/Locked").c_str(), 0));
}

}  // namespace
