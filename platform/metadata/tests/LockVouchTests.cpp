// A caller's vouch that an item is unlocked (MetaAssumeUnlocked) as seen by
// the lock calls themselves: they take it without touching the item, and a
// lock set inside the scope ends it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

class LockVouch : public MetaSandbox {};

TEST_F(LockVouch, VouchedPathReadsUnlockedAndUnlocksWithoutTouchingTheItem) {
  const std::string vouched = MakeFile("vouched");
  const std::string other = MakeFile("other");
  ASSERT_EQ(noErr, MetaSetLocked(other.c_str(), true));
  {
    MetaAssumeUnlocked assume(vouched.c_str());
    // Any attribute removal would fail: none may be made for the vouched item.
    ScopedSysCallFault fault("lremovexattr", EIO);
    EXPECT_EQ(noErr, MetaSetLocked(vouched.c_str(), false));
    EXPECT_EQ(0, fault.Calls());
    Boolean locked = 1;
    EXPECT_EQ(noErr, MetaIsLocked(vouched.c_str(), &locked));
    EXPECT_FALSE(locked);
    // Another path is still read from the item.
    EXPECT_EQ(noErr, MetaIsLocked(other.c_str(), &locked));
    EXPECT_TRUE(locked);
  }
  {
    // Without the vouch the unlock goes to the item (and meets the fault).
    ScopedSysCallFault fault("lremovexattr", EIO);
    EXPECT_NE(noErr, MetaSetLocked(vouched.c_str(), false));
    EXPECT_GE(fault.Calls(), 1);
  }
  ASSERT_EQ(noErr, MetaSetLocked(other.c_str(), false));
}

TEST_F(LockVouch, LockingTheVouchedItemEndsTheVouch) {
  const std::string file = MakeFile("file");
  const UTCDateTime date = {0, 7, 0};
  {
    MetaAssumeUnlocked assume(file.c_str());
    ASSERT_EQ(noErr, MetaSetLocked(file.c_str(), true));
    Boolean locked = 0;
    EXPECT_EQ(noErr, MetaIsLocked(file.c_str(), &locked));
    EXPECT_TRUE(locked);
    EXPECT_EQ(fLckdErr, MetaSetCreateDate(file.c_str(), date));
    // Unlocking is real again, not taken as done.
    ASSERT_EQ(noErr, MetaSetLocked(file.c_str(), false));
    EXPECT_EQ(noErr, MetaIsLocked(file.c_str(), &locked));
    EXPECT_FALSE(locked);
  }
  Boolean locked = 1;
  EXPECT_EQ(noErr, MetaIsLocked(file.c_str(), &locked));
  EXPECT_FALSE(locked);
}

}  // namespace
