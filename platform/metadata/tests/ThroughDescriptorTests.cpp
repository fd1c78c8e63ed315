// A caller that holds an item open has its attribute calls for the item's
// path go to that object (MetaThroughDescriptor), whatever the path names now.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"

namespace {

using ThroughDescriptor = MetaSandbox;

TEST_F(ThroughDescriptor, CallsForThePathReachTheObjectHeldOpen) {
  const std::string path = MakeFile("file");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string aside = Path("aside");
  ASSERT_EQ(0, rename(path.c_str(), aside.c_str()));
  MakeFile("file", "another object under the name");
  UInt8 info[kMetaFinderInfoSize] = {};
  std::memcpy(info, "TEXTttxt", 8);
  {
    MetaThroughDescriptor through(path.c_str(), fd);
    ASSERT_EQ(0, MetaSetXattr(path.c_str(), "set", "v", 1, 0));
    ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), info));
    ASSERT_EQ(noErr, MetaSetCreateDate(path.c_str(), UTCDateTime{0, 1234, 0}));
    char value[4] = {};
    EXPECT_EQ(1, MetaGetXattr(path.c_str(), "set", value, sizeof value));
    EXPECT_EQ(0, MetaRemoveXattr(path.c_str(), "set"));
    ASSERT_EQ(0, MetaSetXattr(path.c_str(), "kept", "k", 1, 0));
  }
  close(fd);
  EXPECT_GT(lgetxattr(aside.c_str(), "user.kept", nullptr, 0), 0);
  EXPECT_LT(lgetxattr(aside.c_str(), "user.set", nullptr, 0), 0);
  UInt8 read[kMetaFinderInfoSize] = {};
  ASSERT_EQ(noErr, MetaGetFinderInfo(aside.c_str(), read));
  EXPECT_EQ(0, std::memcmp(read, info, sizeof read));
  UTCDateTime created{};
  ASSERT_EQ(noErr, MetaGetCreateDate(aside.c_str(), &created));
  EXPECT_EQ(1234u, UInt32(created.lowSeconds));  // packed: read by value
  // The object now under the name got nothing.
  EXPECT_LT(lgetxattr(path.c_str(), "user.kept", nullptr, 0), 0);
  const UInt8 zero[kMetaFinderInfoSize] = {};
  ASSERT_EQ(noErr, MetaGetFinderInfo(path.c_str(), read));
  EXPECT_EQ(0, std::memcmp(read, zero, sizeof read));
}

}  // namespace
