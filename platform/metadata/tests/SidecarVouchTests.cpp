// A caller's vouch that an item has no sidecar (MetaAssumeNoSidecar): reads
// of that item take it without opening one, a sidecar the store writes or
// moves there on the same thread ends it, and other threads are unaffected.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "ShortcutChecks.h"

namespace {

using SidecarVouch = MetaSandbox;

TEST_F(SidecarVouch, VouchedItemReadsWithoutSidecarOthersAsTheyAre) {
  const std::string vouched = MakeFile("vouched");
  const std::string other = MakeFile("other");
  // Sidecars made behind the vouch's back: the caller's promise is what
  // counts for the vouched item, and only for it.
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(vouched.c_str(), "abc", 3));
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(other.c_str(), "defg", 4));
  {
    ShortcutChecksOff unchecked;  // the vouch is wrong on purpose
    MetaAssumeNoSidecar assume(vouched.c_str());
    EXPECT_EQ(0u, ForkSize(vouched));
    EXPECT_EQ(4u, ForkSize(other));
  }
  EXPECT_EQ(3u, ForkSize(vouched));
}

TEST_F(SidecarVouch, WritingOrMovingASidecarThereEndsTheVouch) {
  const std::string written = MakeFile("written");
  const std::string moved = MakeFile("moved");
  const std::string from = MakeFile("from");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(from.c_str(), "xy", 2));
  {
    MetaAssumeNoSidecar assume(written.c_str());
    const UInt64 before = MetaSidecarWriteCount();
    ASSERT_EQ(noErr, MetaWriteWholeResourceFork(written.c_str(), "fork", 4));
    EXPECT_GT(MetaSidecarWriteCount(), before);
    EXPECT_EQ(4u, ForkSize(written));
    std::vector<UInt8> fork;
    ASSERT_EQ(noErr, MetaReadWholeResourceFork(written.c_str(), &fork));
    EXPECT_EQ((std::vector<UInt8>{'f', 'o', 'r', 'k'}), fork);
  }
  {
    MetaAssumeNoSidecar assume(moved.c_str());
    ASSERT_EQ(noErr, MetaRenameSidecar(from.c_str(), moved.c_str()));
    EXPECT_EQ(2u, ForkSize(moved));
  }
  EXPECT_EQ(4u, ForkSize(written));
  EXPECT_EQ(2u, ForkSize(moved));
}

TEST_F(SidecarVouch, NestedScopesRestoreTheOuterVouch) {
  const std::string outer = MakeFile("outer");
  const std::string inner = MakeFile("inner");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(outer.c_str(), "o", 1));
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(inner.c_str(), "ii", 2));
  ShortcutChecksOff unchecked;  // both vouches are wrong on purpose
  MetaAssumeNoSidecar a(outer.c_str());
  {
    MetaAssumeNoSidecar b(inner.c_str());
    EXPECT_EQ(0u, ForkSize(inner));
    EXPECT_EQ(1u, ForkSize(outer));
  }
  EXPECT_EQ(0u, ForkSize(outer));
  EXPECT_EQ(2u, ForkSize(inner));
}

TEST_F(SidecarVouch, AnotherThreadSeesTheSidecarAndItsWritesDoNotCountHere) {
  const std::string file = MakeFile("file");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "shared", 6));
  ShortcutChecksOff unchecked;  // wrong on purpose here; the other thread checks
  MetaAssumeNoSidecar assume(file.c_str());
  const UInt64 before = MetaSidecarWriteCount();
  UInt64 seen = 0;
  OSErr wrote = noErr;
  std::thread other([&] {
    EXPECT_EQ(noErr, MetaGetResourceForkSize(file.c_str(), &seen));
    wrote = MetaWriteWholeResourceFork(MakeFile("elsewhere").c_str(), "e", 1);
  });
  other.join();
  EXPECT_EQ(6u, seen);
  EXPECT_EQ(noErr, wrote);
  EXPECT_EQ(before, MetaSidecarWriteCount());
  EXPECT_EQ(0u, ForkSize(file));
}

}  // namespace
