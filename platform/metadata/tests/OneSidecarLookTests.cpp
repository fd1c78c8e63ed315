// One look at an item's sidecar for several reads in a row
// (MetaOneSidecarLook): the reads of that item share what the first look
// found, a sidecar the store writes, moves or removes ends the sharing, and
// reads after the scope see changes made outside the store.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"

namespace {

class OneSidecarLook : public MetaSandbox {
 protected:
  static std::vector<UInt8> Fork(const std::string& path) {
    std::vector<UInt8> fork;
    EXPECT_EQ(noErr, MetaReadWholeResourceFork(path.c_str(), &fork));
    return fork;
  }

  static std::vector<UInt8> FinderInfo(const std::string& path) {
    std::vector<UInt8> info(kMetaFinderInfoSize);
    EXPECT_EQ(noErr, MetaGetFinderInfo(path.c_str(), info.data()));
    return info;
  }

  // A new file `leaf` with a sidecar holding its fork, and Finder info (on
// the file itself where its file system takes it).
  std::string FileWithSidecar(const std::string& leaf, const std::string& fork) const {
    const std::string path = MakeFile(leaf);
    EXPECT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size()));
    UInt8 info[kMetaFinderInfoSize] = {'T', 'E', 'X', 'T'};
    EXPECT_EQ(noErr, MetaSetFinderInfo(path.c_str(), info));
    EXPECT_TRUE(Exists(MetaSidecarPath(path.c_str())));
    return path;
  }
};

TEST_F(OneSidecarLook, ReadsOfTheItemShareOneLookAndGetWhatItHolds) {
  const std::string path = FileWithSidecar("item", "fork");
  const std::string other = FileWithSidecar("other", "other fork");
  MetaOneSidecarLook look(path.c_str());
  const UInt64 before = MetaSidecarLooks();
  Boolean locked = 1;
  EXPECT_EQ(noErr, MetaIsLocked(path.c_str(), &locked));
  EXPECT_FALSE(locked);
  EXPECT_EQ('T', FinderInfo(path)[0]);
  EXPECT_EQ(4u, ForkSize(path));
  EXPECT_EQ((std::vector<UInt8>{'f', 'o', 'r', 'k'}), Fork(path));
  EXPECT_EQ(before + 1, MetaSidecarLooks());
  // Another item is read as ever, each time.
  EXPECT_EQ(10u, ForkSize(other));
  EXPECT_EQ(10u, ForkSize(other));
  EXPECT_EQ(before + 3, MetaSidecarLooks());
}

TEST_F(OneSidecarLook, AnItemWithoutSidecarIsLookedAtOnce) {
  const std::string path = MakeFile("bare");
  MetaOneSidecarLook look(path.c_str());
  const UInt64 before = MetaSidecarLooks();
  EXPECT_EQ(0u, ForkSize(path));  // the fork size's own look
  EXPECT_EQ(std::vector<UInt8>(kMetaFinderInfoSize, 0), FinderInfo(path));
  EXPECT_TRUE(Fork(path).empty());
  EXPECT_EQ(before + 1, MetaSidecarLooks());
}

TEST_F(OneSidecarLook, WritesMovesAndRemovalsThroughTheStoreAreSeenInTheScope) {
  const std::string path = MakeFile("item");
  const std::string from = FileWithSidecar("from", "moved");
  MetaOneSidecarLook look(path.c_str());
  EXPECT_EQ(0u, ForkSize(path));
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), "abc", 3));
  EXPECT_EQ(3u, ForkSize(path));
  EXPECT_EQ((std::vector<UInt8>{'a', 'b', 'c'}), Fork(path));
  ASSERT_EQ(noErr, MetaDeleteSidecar(path.c_str()));
  EXPECT_EQ(0u, ForkSize(path));
  EXPECT_TRUE(Fork(path).empty());
  ASSERT_EQ(noErr, MetaRenameSidecar(from.c_str(), path.c_str()));
  EXPECT_EQ(5u, ForkSize(path));
  EXPECT_EQ((std::vector<UInt8>{'m', 'o', 'v', 'e', 'd'}), Fork(path));
}

TEST_F(OneSidecarLook, ChangesMadeOutsideAreSeenOnceTheScopeEnds) {
  const std::string path = MakeFile("item");
  const std::string donor = FileWithSidecar("donor", "outside");
  {
    MetaOneSidecarLook look(path.c_str());
    EXPECT_EQ(0u, ForkSize(path));
    EXPECT_TRUE(Fork(path).empty());
  }
  // Someone else moves a sidecar beside the item, then removes it.
  ASSERT_EQ(0, ::rename(MetaSidecarPath(donor.c_str()).c_str(),
                        MetaSidecarPath(path.c_str()).c_str()));
  {
    MetaOneSidecarLook look(path.c_str());
    EXPECT_EQ(7u, ForkSize(path));
    EXPECT_EQ(7u, Fork(path).size());
  }
  ASSERT_EQ(0, ::unlink(MetaSidecarPath(path.c_str()).c_str()));
  MetaOneSidecarLook look(path.c_str());
  EXPECT_EQ(0u, ForkSize(path));
  EXPECT_TRUE(Fork(path).empty());
}

}  // namespace
