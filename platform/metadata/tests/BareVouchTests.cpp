// A caller's vouch that an item it made holds nothing of the store's
// (MetaAssumeBare): removals of what the caller has not stored since find
// nothing without looking, a zero backup date is not written, and what the
// caller does store is removed again like anywhere else.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>
#include <string>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "ShortcutChecks.h"

namespace {

class BareVouch : public MetaSandbox {
 protected:
  // True when the item itself holds Linux attribute `name`.
  static bool Holds(const std::string& path, const char* name) {
    return lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
  }
};

TEST_F(BareVouch, NothingIsRemovedOrWrittenThatTheItemCannotHold) {
  const std::string file = MakeFile("file");
  // Put there behind the store's back: the vouch is the caller's promise.
  ASSERT_EQ(0, lsetxattr(file.c_str(), "user.planted", "p", 1, 0));
  const UInt8 zero[kMetaFinderInfoSize] = {};
  const UInt64 before = MetaItemWriteCount();
  {
    ShortcutChecksOff unchecked;  // the vouch is wrong on purpose
    MetaAssumeBare bare(file.c_str());
    EXPECT_EQ(-1, MetaRemoveXattr(file.c_str(), "planted"));
    EXPECT_EQ(ENODATA, errno);
    EXPECT_EQ(noErr, MetaSetFinderInfo(file.c_str(), zero));
    EXPECT_EQ(noErr, MetaSetBackupDate(file.c_str(), UTCDateTime{0, 0, 0}));
  }
  EXPECT_EQ(before, MetaItemWriteCount());
  EXPECT_TRUE(Holds(file, "user.planted"));
  EXPECT_FALSE(Holds(file, "user.talvane.backupDate"));
  UTCDateTime backup{1, 2, 3};
  ASSERT_EQ(noErr, MetaGetBackupDate(file.c_str(), &backup));
  EXPECT_EQ(0u, UInt32(backup.lowSeconds));  // packed: read by value
  // Without the vouch the same calls act.
  EXPECT_EQ(0, MetaRemoveXattr(file.c_str(), "planted"));
  EXPECT_FALSE(Holds(file, "user.planted"));
  EXPECT_GT(MetaItemWriteCount(), before);
}

TEST_F(BareVouch, WhatTheCallerStoresUnderTheVouchIsRemovedAgain) {
  const std::string file = MakeFile("file");
  const std::string other = MakeFile("other");
  UInt8 info[kMetaFinderInfoSize] = {};
  std::memcpy(info, "TEXTttxt", 8);
  const UInt8 zero[kMetaFinderInfoSize] = {};
  ASSERT_EQ(noErr, MetaSetFinderInfo(other.c_str(), info));
  {
    MetaAssumeBare bare(file.c_str());
    ASSERT_EQ(noErr, MetaSetFinderInfo(file.c_str(), info));
    ASSERT_EQ(noErr, MetaSetFinderInfo(file.c_str(), zero));
    ASSERT_EQ(0, MetaSetXattr(file.c_str(), "kept", "k", 1, 0));
    ASSERT_EQ(0, MetaRemoveXattr(file.c_str(), "kept"));
    ASSERT_EQ(noErr, MetaSetBackupDate(file.c_str(), UTCDateTime{0, 7, 0}));
    ASSERT_EQ(noErr, MetaSetBackupDate(file.c_str(), UTCDateTime{0, 0, 0}));
    // Other items are not vouched for.
    ASSERT_EQ(noErr, MetaSetFinderInfo(other.c_str(), zero));
  }
  UInt8 read[kMetaFinderInfoSize];
  ASSERT_EQ(noErr, MetaGetFinderInfo(file.c_str(), read));
  EXPECT_EQ(0, std::memcmp(read, zero, sizeof read));
  ASSERT_EQ(noErr, MetaGetFinderInfo(other.c_str(), read));
  EXPECT_EQ(0, std::memcmp(read, zero, sizeof read));
  EXPECT_FALSE(Holds(file, "user.kept"));
  UTCDateTime backup{};
  ASSERT_EQ(noErr, MetaGetBackupDate(file.c_str(), &backup));
  EXPECT_EQ(0u, UInt32(backup.lowSeconds));  // packed: read by value
}

TEST_F(BareVouch, ASidecarWrittenThereEndsTheVouch) {
  const std::string file = MakeFile("file");
  ASSERT_EQ(0, lsetxattr(file.c_str(), "user.planted", "p", 1, 0));
  MetaAssumeBare bare(file.c_str());
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "fork", 4));
  EXPECT_EQ(0, MetaRemoveXattr(file.c_str(), "planted"));
  EXPECT_FALSE(Holds(file, "user.planted"));
}

}  // namespace
