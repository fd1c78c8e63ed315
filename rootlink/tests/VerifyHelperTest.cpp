// The root helper's permissions checked and repaired by the application's
// side, run from the application bundle in a sandbox root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HelperSandbox.h"

namespace fs = std::filesystem;

namespace {

class VerifyHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!HelperSandbox::CanRun(&why)) GTEST_SKIP() << why;
    box_ = std::make_unique<HelperSandbox>();
    fs::copy_file(TALVANE_PRIVSET_PROGRAM, box_->SharedSupport() + "/privset");
    fs::copy_file(TALVANE_DOVREL_PROGRAM, box_->SharedSupport() + "/Dovrel");
    chmod(box_->HelperProgram().c_str(), 0755);
  }
  void WaitForHelperMode(mode_t mode) const {
    for (int i = 0; i < 250 && HelperMode() != mode; ++i) usleep(20000);
  }
  mode_t HelperMode() const {
    struct stat st{};
    stat(box_->HelperProgram().c_str(), &st);
    return st.st_mode & 07777;
  }
  std::unique_ptr<HelperSandbox> box_;
};

TEST_F(VerifyHelper, AdministratorRepairsAHelperOfModeSevenFiveFive) {
  // The application run by root runs privset itself, and looks for 1.2 s; a
  // machine too loaded to start the tool in that time is given a second look.
  std::string result = StepLine(box_->RunClient(0, {"verify"}), "verify");
  if (result != "verify 0") {
    WaitForHelperMode(04755);
    result = StepLine(box_->RunClient(0, {"verify"}), "verify");
  }
  EXPECT_EQ("verify 0", result);
  EXPECT_EQ(04755u, HelperMode());
}

TEST_F(VerifyHelper, SetUserIDHelperNeedsNoRights) {
  chmod(box_->HelperProgram().c_str(), 04755);
  const auto lines = box_->RunClient(kTestUser, {"authority=deny", "verifyask"});
  EXPECT_EQ("verifyask 0", StepLine(lines, "verifyask"));
}

TEST_F(VerifyHelper, DeclinedOrCancelledRightsLeaveTheHelper) {
  for (const char* answer : {"authority=deny", "authority=cancel"}) {
    const auto lines = box_->RunClient(kTestUser, {answer, "verifyask"});
    EXPECT_EQ("verifyask 1", StepLine(lines, "verifyask")) << answer;
    EXPECT_EQ(0755u, HelperMode());
  }
}

TEST_F(VerifyHelper, MissingHelperOrPrivsetIsReported) {
  fs::remove(box_->SharedSupport() + "/privset");
  EXPECT_EQ("verify 3", StepLine(box_->RunClient(0, {"verify"}), "verify"));
  fs::remove_all(box_->SharedSupport() + "/TalvaneHelper.app");
  EXPECT_EQ("verify 2", StepLine(box_->RunClient(0, {"verify"}), "verify"));
}

TEST_F(VerifyHelper, ToolAUserCouldReplaceIsNotRunAsRoot) {
  chown((box_->SharedSupport() + "/privset").c_str(), kTestUser, kTestUser);
  EXPECT_EQ("verify 3", StepLine(box_->RunClient(0, {"verify"}), "verify"));
  EXPECT_EQ(0755u, HelperMode());
}

TEST_F(VerifyHelper, DovrelRepairsTheTempFolderForTheAdministrator) {
  chmod(box_->TempFolder().c_str(), 0755);
  // Dovrel is not waited for: the folder is repaired soon after.
  (void)box_->RunClient(0, {"ensuretemp"});
  struct stat st{};
  for (int i = 0; i < 250; ++i) {
    ASSERT_EQ(0, lstat(box_->TempFolder().c_str(), &st));
    if ((st.st_mode & 07777) == 01777) break;
    usleep(20000);
  }
  EXPECT_EQ(01777u, st.st_mode & 07777);
  EXPECT_EQ("ensuretemp yes", StepLine(box_->RunClient(0, {"ensuretemp"}), "ensuretemp"));
}

TEST_F(VerifyHelper, UserWithoutRightsCannotRepairTheTempFolder) {
  chmod(box_->TempFolder().c_str(), 0755);
  const auto lines = box_->RunClient(kTestUser, {"authority=deny", "ensuretemp"});
  EXPECT_EQ("ensuretemp no", StepLine(lines, "ensuretemp"));
  struct stat st{};
  ASSERT_EQ(0, lstat(box_->TempFolder().c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
}

}  // namespace

namespace {

TEST_F(VerifyHelper, UninstallRunsOrlickForRootAndNeedsRightsOtherwise) {
  const std::string orlick = box_->SharedSupport() + "/Orlick";
  const std::string mark = box_->Sandbox().Path("/Library/orlick-ran");
  std::ofstream(orlick) << "#!/bin/sh\ntouch '" << mark << "'\n";
  chmod(orlick.c_str(), 0755);
  EXPECT_EQ("uninstall no", StepLine(box_->RunClient(kTestUser, {"authority=deny", "uninstall"}), "uninstall"));
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ("uninstall yes", StepLine(box_->RunClient(0, {"uninstall"}), "uninstall"));
  for (int i = 0; i < 100 && !fs::exists(mark); ++i) usleep(20000);
  EXPECT_TRUE(fs::exists(mark));
}

}  // namespace
