// Volume paths and the document-revisions clean-up on sandbox volumes, with
// the commands recorded instead of run.
#include <sys/stat.h>

#include <cstring>

#include "CommandRunner.h"
#include "FolderArray.h"
#include "ItemOpsFixture.h"
#include "VolumePaths.h"

namespace {

// Sets up a source and a destination volume as the two sides of the folder array and records each
// command in place of running it.
struct VolumePathsFixture : ItemOpsFixture {
  std::string srcVol, dstVol;
  FSVolumeRefNum srcRef = 0, dstRef = 0;
  std::vector<std::vector<std::string>> commands;
  CommandRecorder previous;
  void SetUp() override {
    ItemOpsFixture::SetUp();
    srcVol = sandbox.AddFolderVolume("Rev Src");
    dstVol = sandbox.AddFolderVolume("Rev Dst");
    srcRef = VolOf(srcVol);
    dstRef = VolOf(dstVol);
    FolderHeader(folders)->sides[0].vRefNum = srcRef;
    FolderHeader(folders)->sides[1].vRefNum = dstRef;
    // Returning 0 reports success although nothing was run, so an "unmounted" volume is in fact
    // still there. The recorder captures this fixture, which is why TearDown must put the previous
    // one back.
    previous = SetCommandRecorder([this](const std::vector<std::string>& argv, const CommandOptions&) {
      commands.push_back(argv);
      return 0;
    });
  }
  void TearDown() override {
    SetCommandRecorder(previous);
    ItemOpsFixture::TearDown();
  }
};

TEST_F(VolumePathsFixture, VolumePathEndsInOneSlashAndVolumeZeroIsRefused) {
  char path[kVolumePathSize];
  ASSERT_TRUE(MakeVolumePath(dstRef, path));
  EXPECT_EQ(dstVol + "/", std::string(path));
  // The buffer still holds the path from the call before, so the empty string below shows that a
  // refusal clears it.
  EXPECT_FALSE(MakeVolumePath(0, path));
  EXPECT_STREQ("", path);
}

// Both conditions must hold: 0x1060 with kind 4 fails on the version, 0x1070 with kind 1 on the
// kind.
TEST(ShouldCleanupDocumentRevisions, OnlyBootableCopiesFromTenSeven) {
  const struct {
    SInt32 version, kind;
    bool expected;
  } cases[] = {{0x1070, 4, true}, {0x10A0, 4, true}, {0x1060, 4, false}, {0x1070, 1, false}, {0x1040, 2, false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ShouldCleanupDocumentRevisions(c.version, c.kind)) << std::hex << c.version << " " << c.kind;
}

// Which stores exist before the clean-up, and how many commands it should then run.
struct StoreCase {
  const char* label;
  bool sourceStore;
  bool destOldStore;
  size_t commandsRun;
};

class CleanupTest : public VolumePathsFixture, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(CleanupTest, TouchesTheDestinationOnlyWhenBothStoresExist) {
  const StoreCase& c = GetParam();
  if (c.sourceStore) {
    ASSERT_EQ(0, mkdir((srcVol + "/" + kRevisionsStore).c_str(), 0755));
  }
  if (c.destOldStore) {
    ASSERT_EQ(0, mkdir((dstVol + "/" + kOldRevisionsStore).c_str(), 0755));
  }
  CleanupDocumentRevisions(folders, 1);
  // Stops the test on a wrong count, before commands[0] is read.
  ASSERT_EQ(c.commandsRun, commands.size());
  if (c.commandsRun) {
    ASSERT_EQ(4u, commands[0].size());
    EXPECT_EQ((std::vector<std::string>{"diskutil", "unmount", "force"}),
              std::vector<std::string>(commands[0].begin(), commands[0].begin() + 3));
    // Only the prefix is compared, since the device behind the sandbox volume depends on the
    // machine.
    EXPECT_EQ(0u, commands[0][3].rfind("/dev/", 0));
  }
  // The volume never went away here, so the old store is left alone.
  EXPECT_EQ(c.destOldStore, Exists(dstVol + "/" + kOldRevisionsStore));
}

// With either store missing no command runs. With both, the unmount is recorded but the volume
// stays, so the clean-up ends after that one command.
INSTANTIATE_TEST_SUITE_P(Stores, CleanupTest,
                         ::testing::Values(StoreCase{"NoSourceStore", false, true, 0},
                                           StoreCase{"NoOldStore", true, false, 0},
                                           StoreCase{"StillMountedAfterUnmount", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(VolumePathsFixture, MountAndUnmountCommandsAreArgumentVectors) {
  // The spaces and the semicolon must stay inside one argument, where no shell can split them or
  // read them as a second command.
  MountDiskWithVolumePath("disk2 s1; rm -rf /");
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ((std::vector<std::string>{"diskutil", "mount", "/dev/disk2 s1; rm -rf /"}), commands[0]);
  char id[kVolumePathSize];
  // Fills `id` with the device name without "/dev/", which the expected command below puts in
  // front. With false the command has no "force", unlike the clean-up's unmount.
  UnmountDiskGetVolPath(dstRef, id, false);
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ((std::vector<std::string>{"diskutil", "unmount", std::string("/dev/") + id}), commands[1]);
}

}  // namespace
