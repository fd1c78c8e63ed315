// Kelvik writes the version text into the Documents folder under the machine
// root: exactly the text, replaced by a second run; nothing without a
// Documents folder; an empty file for a text that does not fit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CommandRunner.h"
#include "Kelvik.h"
#include "SandboxRoot.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct KelvikTest : ::testing::Test {
  SandboxRoot sandbox;
  std::string documents = sandbox.Home() + "/Documents";
  std::string versionFile = documents + "/" + kSystemVersionFileName;

  // Runs the program as the application does (its path only), with the
  // sandbox named through the variable; its exit code.
  int RunProgram() {
    pid_t pid = fork();
    if (pid == 0) {
      setenv(kKelvikMachineRootVariable, sandbox.Root().c_str(), 1);
      execl(KELVIK_PROGRAM, KELVIK_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

TEST_F(KelvikTest, ProgramWritesExactlyTheVersionTextAndASecondRunReplacesIt) {
  ASSERT_EQ(0, mkdir(documents.c_str(), 0755));
  std::ofstream(versionFile) << "an older and much longer text than the version, with a line end\n";
  ASSERT_EQ(kKelvikWritten, RunProgram());
  EXPECT_EQ("Version 10.6.8 (Build 10K549)", ReadFile(versionFile));
  ASSERT_EQ(kKelvikWritten, RunProgram());
  EXPECT_EQ(KelvikVersionText(), ReadFile(versionFile));
}

TEST_F(KelvikTest, WithoutADocumentsFolderNothingIsWritten) {
  EXPECT_EQ(kKelvikNoDocuments, RunProgram());
  EXPECT_FALSE(std::filesystem::exists(documents));
}

TEST_F(KelvikTest, TextsOfSixtyFourBytesOrMoreLeaveTheFileEmpty) {
  ASSERT_EQ(0, mkdir(documents.c_str(), 0755));
  const struct {
    size_t size;
    bool kept;
  } cases[] = {{0, true}, {63, true}, {64, false}, {200, false}};
  for (const auto& c : cases) {
    const std::string text(c.size, 'v');
    ASSERT_EQ(kKelvikWritten, WriteSystemVersionFile(text)) << c.size;
    EXPECT_EQ(c.kept ? text : std::string(), ReadFile(versionFile)) << c.size;
  }
}

TEST_F(KelvikTest, AFolderInTheFilesPlaceCannotBeOpened) {
  ASSERT_EQ(0, mkdir(documents.c_str(), 0755));
  ASSERT_EQ(0, mkdir(versionFile.c_str(), 0755));
  EXPECT_EQ(kKelvikCantOpen, WriteSystemVersionFile("Version 10.6.8"));
}

TEST_F(KelvikTest, ALinkInTheFilesPlaceIsNeverFollowed) {
  ASSERT_EQ(0, mkdir(documents.c_str(), 0755));
  const std::string victim = sandbox.Root() + "/victim";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(0, symlink(victim.c_str(), versionFile.c_str()));
  EXPECT_EQ(kKelvikCantOpen, WriteSystemVersionFile("Version 10.6.8"));
  EXPECT_EQ("keep me", ReadFile(victim));
}

}  // namespace
