// Never-index markers on the volumes a run writes to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Files.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "SandboxRoot.h"

namespace {

FSVolumeRefNum VolumeOf(const std::string& hostPath) {
  FSRef ref;
  FSCatalogInfo info{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr));
  EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
  return info.volume;
}

// lstat does not follow links, so a link whose target is absent still counts as existing. The
// planted-link test needs this.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

struct NeverIndex : ::testing::Test {
  SandboxRoot sandbox;
  std::string vol;
  FSVolumeRefNum vRefNum = 0;
  NeverIndexList list{};
  void SetUp() override {
    vol = sandbox.AddFolderVolume("Dest");
    vRefNum = VolumeOf(vol);
  }
  // Also runs after tests that have emptied the list themselves, so removing from an empty list
  // has to work.
  void TearDown() override { RemoveNeverIndexFiles(&list); }
};

TEST_F(NeverIndex, SameVolumeTwiceMakesOneEntryAndOneMarker) {
  AddNeverIndexVolume(&list, vRefNum);
  AddNeverIndexVolume(&list, vRefNum);
  EXPECT_EQ(1, list.count);
  EXPECT_EQ(16, list.capacity);
  std::string marker = vol + "/.metadata_never_index";
  ASSERT_TRUE(Exists(marker));
  struct stat st;
  ASSERT_EQ(0, stat(marker.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);  // never world-writable
  char path[512];
  MakeNeverIndexFilePath(vRefNum, path, sizeof path);
  EXPECT_EQ(marker, std::string(path));
  RemoveNeverIndexFiles(&list);
  EXPECT_FALSE(Exists(marker));
  // A capacity of 0 shows that removal gives up the array too, not just the markers.
  EXPECT_EQ(0, list.capacity);
}

TEST_F(NeverIndex, SeventeenthVolumeGrowsTheList) {
  // Uses 17 different made-up numbers, -1001 to -1017. The first 16 fill the starting capacity and
  // the last one takes it to 32.
  for (SInt16 v = 1; v <= 17; ++v) AddNeverIndexVolume(&list, static_cast<FSVolumeRefNum>(-1000 - v));
  EXPECT_EQ(17, list.count);
  EXPECT_EQ(32, list.capacity);
}

TEST_F(NeverIndex, UsersOwnMarkerIsNeverRemoved) {
  std::string marker = vol + "/.metadata_never_index";
  // The marker is there before the volume is added, so the run did not create it and neither way
  // of removal may delete it.
  std::fclose(std::fopen(marker.c_str(), "w"));
  AddNeverIndexVolume(&list, vRefNum);
  RemoveNeverIndexFiles(&list);
  EXPECT_TRUE(Exists(marker));
  RemoveAllNeverIndexFiles();
  EXPECT_TRUE(Exists(marker));
}

TEST_F(NeverIndex, LinkPlantedAsMarkerIsNotFollowed) {
  std::string target = sandbox.Path("/Library/planted");
  ASSERT_EQ(0, symlink(target.c_str(), (vol + "/.metadata_never_index").c_str()));
  AddNeverIndexVolume(&list, vRefNum);
  // The target was never created, so it could exist now only if the marker had been written
  // through the link.
  EXPECT_FALSE(Exists(target));
  RemoveNeverIndexFiles(&list);
  EXPECT_TRUE(Exists(vol + "/.metadata_never_index"));
}

TEST_F(NeverIndex, LeftoverMarkerOfACrashedRunIsRemovedAtStartUp) {
  AddNeverIndexVolume(&list, vRefNum);
  std::string marker = vol + "/.metadata_never_index";
  ASSERT_TRUE(Exists(marker));
  // Kept so that the array can be freed at the end, once the list has forgotten it.
  NeverIndexEntry* entries = list.entries;
  list = NeverIndexList{};  // the run died without cleaning up
  // Takes no list, so it has to find the marker without the entries of the run that made it.
  RemoveAllNeverIndexFiles();
  EXPECT_FALSE(Exists(marker));
  std::free(entries);
}

}  // namespace
