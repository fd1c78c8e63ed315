// A caller's knowledge that an item holds none of some attributes
// (MetaKnownItemAttrs): reads of those on that item find none without a
// look, other names and other items are read as ever, and a write to the
// item's attributes through the store ends it.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "ShortcutChecks.h"

namespace {

class KnownItemAttrs : public MetaSandbox {
 protected:
  static UInt8 FirstFinderByte(const std::string& path) {
    UInt8 info[kMetaFinderInfoSize];
    EXPECT_EQ(noErr, MetaGetFinderInfo(path.c_str(), info));
    return info[0];
  }
};

TEST_F(KnownItemAttrs, NamesKnownAbsentAreNotLookedFor) {
  const std::string path = MakeFile("item");
  const std::string other = MakeFile("other");
  const UInt8 info[kMetaFinderInfoSize] = {'T', 'E', 'X', 'T'};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), info));
  ASSERT_EQ(noErr, MetaSetFinderInfo(other.c_str(), info));
  ASSERT_EQ(0, lsetxattr(path.c_str(), "user.kept", "v", 1, 0));
  {
    ShortcutChecksOff unchecked;  // the knowledge is wrong on purpose
    MetaKnownItemAttrs known(path.c_str(), {"user.com.apple.FinderInfo"});
    EXPECT_EQ(0, FirstFinderByte(path));   // taken as absent: not looked for
    EXPECT_EQ('T', FirstFinderByte(other));
    char value[4];
    EXPECT_EQ(1, MetaGetXattr(path.c_str(), "kept", value, sizeof value));
  }
  EXPECT_EQ('T', FirstFinderByte(path));
}

TEST_F(KnownItemAttrs, AWriteThroughTheStoreEndsTheKnowledge) {
  const std::string path = MakeFile("item");
  MetaKnownItemAttrs known(path.c_str(), {"user.com.apple.FinderInfo", "user.talvane.backupDate"});
  EXPECT_EQ(0, FirstFinderByte(path));
  const UInt8 info[kMetaFinderInfoSize] = {'P', 'I', 'C', 'T'};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), info));
  EXPECT_EQ('P', FirstFinderByte(path));
}

}  // namespace
