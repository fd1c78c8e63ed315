// The checking builds make the look each vouch saves and abort when the
// caller's word was wrong; a right word passes unnoticed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "ShortcutChecks.h"

namespace {

// Drives each vouch of the metadata store twice over an item it misdescribes: once in a death
// test, where the check must abort with the vouch's own message, and once with ShortcutChecksOff,
// where the same call must come back. Each case first prepares a fresh file, then calls the
// function that vouches and uses the shortcut. A second test stacks truthful vouches on one file
// and then reads back what was written. The vouches are scope objects, so braces decide how long
// each holds.
class ShortcutCheck : public MetaSandbox {
 protected:
  void SetUp() override {
    // The threadsafe style runs each death test in a child that starts the test program anew, so
    // the flag has to be set before the first EXPECT_DEATH.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MetaSandbox::SetUp();
  }
};

TEST_F(ShortcutCheck, AWrongVouchIsCaught) {
  // Without the checks nothing would abort, and every EXPECT_DEATH below would fail.
  if (!kCheckShortcuts) GTEST_SKIP() << "this build does not check the shortcuts";
  struct Case {
    const char* what;
    void (*prepare)(const std::string& file);  // makes the vouch wrong
    void (*use)(const std::string& file);      // vouches and takes the shortcut
    const char* message;
  } cases[] = {
      {"locked item vouched unlocked",
       [](const std::string& file) { ASSERT_EQ(noErr, MetaSetLocked(file.c_str(), 1)); },
       [](const std::string& file) {
         MetaAssumeUnlocked assume(file.c_str());
         (void)MetaSetCreateDate(file.c_str(), UTCDateTime{0, 7, 0});
       },
       "shortcut check failed: MetaAssumeUnlocked: the item is locked"},
      {"item with a sidecar vouched without",
       [](const std::string& file) {
         ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "fork", 4));
       },
       [](const std::string& file) {
         MetaAssumeNoSidecar assume(file.c_str());
         UInt64 size = 0;
         (void)MetaGetResourceForkSize(file.c_str(), &size);
       },
       "shortcut check failed: MetaAssumeNoSidecar: the item has a sidecar"},
      {"item with an attribute vouched bare",
       [](const std::string& file) {
         // Planted with the system call, under the host name: the store's "planted" is
         // "user.planted" on disk, and the expected message uses the store's name.
         ASSERT_EQ(0, lsetxattr(file.c_str(), "user.planted", "p", 1, 0));
       },
       [](const std::string& file) {
         MetaAssumeBare bare(file.c_str());
         (void)MetaRemoveXattr(file.c_str(), "planted");
       },
       "shortcut check failed: MetaAssumeBare: the item holds planted"},
      {"item with a sidecar vouched bare",
       [](const std::string& file) {
         // The same sidecar as in the earlier case, but a bare vouch covers sidecars as well as
         // attributes, so it must fail with its own message.
         ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "fork", 4));
       },
       [](const std::string& file) {
         MetaAssumeBare bare(file.c_str());
         (void)MetaSetBackupDate(file.c_str(), UTCDateTime{0, 0, 0});
       },
       "shortcut check failed: MetaAssumeBare: the item has a sidecar"},
      {"descriptor of another volume",
       [](const std::string&) {},
       [](const std::string& file) {
         // /dev/null opens without trouble but lies on the device file system, not on the one
         // holding the test file.
         const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
         { MetaThroughDescriptor through(file.c_str(), fd); }
         close(fd);
       },
       "shortcut check failed: MetaThroughDescriptor: the descriptor is on another volume"},
      {"descriptor closed",
       [](const std::string&) {},
       [](const std::string& file) {
         const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
         // Closed before the vouch, so fd is a number that names no open descriptor.
         close(fd);
         MetaThroughDescriptor through(file.c_str(), fd);
       },
       "shortcut check failed: MetaThroughDescriptor: the descriptor is not open"},
      {"descriptor on a link",
       [](const std::string&) {},
       [](const std::string& file) {
         const std::string link = file + ".lnk";
         (void)symlink("nowhere", link.c_str());
         // O_PATH with O_NOFOLLOW opens the link itself; with O_NOFOLLOW alone the open would
         // fail. The link's target need not exist.
         const int fd = open(link.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
         {
           MetaThroughDescriptor through(link.c_str(), fd);
           MetaAssumeUnlocked unlocked(link.c_str());
           (void)MetaSetCreateDate(link.c_str(), UTCDateTime{0, 7, 0});
         }
         close(fd);
       },
       "shortcut check failed: MetaThroughDescriptor: the descriptor is on a link"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file for each case, file0 to file6, so that a lock, sidecar or attribute from one case
    // can't trip the check of the next.
    const std::string file = MakeFile("file" + std::to_string(n++));
    c.prepare(file);
    // The call runs in a child process, whose error output must match the message. The abort ends
    // only the child, so the loop goes on here.
    EXPECT_DEATH(c.use(file), c.message);
    // The same wrong word is taken as given where the checks are off.
    {
      ShortcutChecksOff off;
      c.use(file);
    }
    // The first case leaves its file locked. The other files were never locked, and unlocking them
    // must still report noErr.
    ASSERT_EQ(noErr, MetaSetLocked(file.c_str(), 0));
  }
}

// Right words pass: each vouch over an item that is what the caller says,
// used the way the copy engine uses them.
TEST_F(ShortcutCheck, RightVouchesPass) {
  const std::string file = MakeFile("made");
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // All four vouches hold for the same path at once, and end in reverse order at the closing
    // brace, before fd is closed.
    MetaAssumeBare bare(file.c_str());
    MetaAssumeNoSidecar noSidecar(file.c_str());
    MetaAssumeUnlocked unlocked(file.c_str());
    MetaThroughDescriptor through(file.c_str(), fd);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    UInt64 size = 1;
    EXPECT_EQ(noErr, MetaGetResourceForkSize(file.c_str(), &size));
    EXPECT_EQ(0u, size);
    const UInt8 zero[kMetaFinderInfoSize] = {};
    EXPECT_EQ(noErr, MetaSetFinderInfo(file.c_str(), zero));
    EXPECT_EQ(noErr, MetaSetBackupDate(file.c_str(), UTCDateTime{0, 0, 0}));
    EXPECT_EQ(noErr, MetaSetCreateDate(file.c_str(), UTCDateTime{0, 9, 0}));
    EXPECT_EQ(0, MetaSetXattr(file.c_str(), "own", "o", 1, 0));
    // The item was vouched bare, yet "own" was added within the scope, so its removal must still
    // succeed.
    EXPECT_EQ(0, MetaRemoveXattr(file.c_str(), "own"));
    // Locking ends the unlocked vouch: the lock is real, and so is the unlock.
    EXPECT_EQ(noErr, MetaSetLocked(file.c_str(), 1));
    EXPECT_EQ(noErr, MetaSetLocked(file.c_str(), 0));
  }
  close(fd);
  UTCDateTime created{};
  // Read after the vouches have ended, so the 9 set above must have reached the file itself.
  ASSERT_EQ(noErr, MetaGetCreateDate(file.c_str(), &created));
  EXPECT_EQ(9u, UInt32(created.lowSeconds));  // packed: read by value
}

}  // namespace
