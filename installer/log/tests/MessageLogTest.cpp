// The message log, its Desktop file and the command runner with its error file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MessageLog.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Each test drives the log through its public functions and then reads back either the bytes in
// memory or the files left in a sandbox. The log and the error file path belong to the process,
// not to the fixture, so SetUp and TearDown clear what an earlier test may have left. Files are
// read in binary, so carriage returns and line feeds are compared exactly as written.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MessageLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageLog();
    // WriteMessageLog writes nothing when the Desktop folder is missing, so it has to exist before
    // a test asks for a file there.
    fs::create_directories(sandbox_.Home() + "/Desktop");
  }
  void TearDown() override {
    ResetMessageLog();
    SetErrorFilePath("");
  }
  std::string DesktopFile(const char* name) const { return sandbox_.Home() + "/Desktop/" + name; }
  SandboxRoot sandbox_;
};

TEST_F(MessageLog, LinesEndInCarriageReturnsAndALineThatDoesNotFitIsDroppedWhole) {
  AddToMessageLog("one");
  AddToMessageLog("two");
  EXPECT_EQ(MessageLogBytes(), "one\rtwo\r");

  ResetMessageLog();
  // 32767 letters and their carriage return take exactly 32768 bytes, so this line still fits. The
  // empty line after it needs one byte for its own return and is dropped.
  const std::string fills(kMessageLogCapacity - 1, 'x');
  AddToMessageLog(fills.c_str());
  EXPECT_EQ(MessageLogBytes().size(), kMessageLogCapacity);
  AddToMessageLog("");
  EXPECT_EQ(MessageLogBytes().size(), kMessageLogCapacity);

  ResetMessageLog();
  // With its return this line needs 32769 bytes, one more than even an empty log holds, and no
  // shortened part of it is kept.
  const std::string tooLong(kMessageLogCapacity, 'y');
  AddToMessageLog(tooLong.c_str());
  EXPECT_EQ(MessageLogBytes(), "");
}

TEST_F(MessageLog, AppendedFileIsCopiedAsItStandsAndATooLargeOneGivesTheSizeLine) {
  const std::string small = sandbox_.Path("/Library/small.txt");
  std::ofstream(small) << "ab\ncd";
  AppendFileToMessageLog(small.c_str());
  AddToMessageLog("next");
  // No return is added after an appended file, so the next line continues straight on from "cd".
  EXPECT_EQ(MessageLogBytes(), "ab\ncdnext\r");

  ResetMessageLog();
  const std::string big = sandbox_.Path("/Library/big.txt");
  std::ofstream(big) << std::string(kMessageLogCapacity, 'z');
  AddToMessageLog("head");
  AppendFileToMessageLog(big.c_str());
  // "head" and its return take 5 bytes, which leaves 32768 - 5 = 32763.
  EXPECT_EQ(MessageLogBytes(), "head\rERROR - size of append file (32768) > available space (32763).\r");

  ResetMessageLog();
  AppendFileToMessageLog(sandbox_.Path("/Library/none").c_str());
  EXPECT_NE(MessageLogBytes().find("ERROR - couldn't append file to log, path = '"), std::string::npos);
}

TEST_F(MessageLog, DesktopLogIsTheBufferUnchangedAndAnEmptyLogGivesAnEmptyFile) {
  WriteMessageLog(sandbox_.Home().c_str(), "empty.txt");
  struct stat st{};
  // lstat does not follow links, so the size and mode are those of the entry itself.
  ASSERT_EQ(lstat(DesktopFile("empty.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  AddToMessageLog("line");
  WriteMessageLog((sandbox_.Home() + "/").c_str(), "log.txt");
  EXPECT_EQ(ReadAll(DesktopFile("log.txt")), "line\r");
}

TEST_F(MessageLog, DesktopLogReplacesALinkAtItsNameAndNeverWritesThroughIt) {
  const std::string victim = sandbox_.Path("/Library/victim");
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, DesktopFile("log.txt"));
  AddToMessageLog("line");
  WriteMessageLog(sandbox_.Home().c_str(), "log.txt");
  // Opening the name for writing in the ordinary way would follow the link and empty this file.
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(DesktopFile("log.txt")));
  EXPECT_EQ(ReadAll(DesktopFile("log.txt")), "line\r");
}

TEST_F(MessageLog, DesktopLogIsNotWrittenForALongHomePathOrALinkedDesktop) {
  AddToMessageLog("line");
  // 992 bytes is the shortest home path that is refused.
  WriteMessageLog(std::string(992, 'h').c_str(), "log.txt");

  const std::string other = sandbox_.Path("/Library/elsewhere");
  fs::create_directories(other);
  fs::remove_all(sandbox_.Home() + "/Desktop");
  // The link leads to a folder that exists, so only the refusal of a linked Desktop keeps the file
  // out of it.
  fs::create_directory_symlink(other, sandbox_.Home() + "/Desktop");
  WriteMessageLog(sandbox_.Home().c_str(), "log.txt");
  EXPECT_FALSE(fs::exists(other + "/log.txt"));
}

TEST_F(MessageLog, FailingCommandLeavesItsStandardErrorInTheLogAndNoErrorFile) {
  SetErrorFilePath(sandbox_.Home().c_str());
  const int status = RunCommandWithErrorFile({"sh", "-c", "echo oops >&2; exit 3"});
  EXPECT_EQ(status, 3 * 256);
  // Exit code 3 gives 3 * 256 = 768. The program's output keeps its own line feed, while the log's
  // lines end in returns.
  EXPECT_EQ(MessageLogBytes(), "sh -c echo oops >&2; exit 3\r--- sysErr = 768. stderr result: -->\roops\n"
                               "--- end stderr result ---\r");
  EXPECT_FALSE(fs::exists(sandbox_.Home() + "/.tvInstallErrorFile.txt"));
}

TEST_F(MessageLog, SilentFailureLeavesTheEmptyErrorFileAndSuccessRemovesIt) {
  SetErrorFilePath(sandbox_.Home().c_str());
  EXPECT_EQ(RunCommandWithErrorFile({"false"}), 256);
  EXPECT_NE(MessageLogBytes().find("* Error 256 from command, but error file size is zero.\r"), std::string::npos);
  EXPECT_TRUE(fs::exists(sandbox_.Home() + "/.tvInstallErrorFile.txt"));

  // The error file of the failed run is still there, so this run shows that success removes it.
  EXPECT_EQ(RunCommandWithErrorFile({"true"}), 0);
  EXPECT_FALSE(fs::exists(sandbox_.Home() + "/.tvInstallErrorFile.txt"));
}

TEST_F(MessageLog, ErrorFileNeverWritesThroughALinkAtItsName) {
  const std::string victim = sandbox_.Path("/Library/victim");
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, sandbox_.Home() + "/.tvInstallErrorFile.txt");
  SetErrorFilePath(sandbox_.Home().c_str());
  EXPECT_NE(RunCommandWithErrorFile({"sh", "-c", "echo bad >&2; exit 1"}), 0);
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_NE(MessageLogBytes().find("bad\n--- end stderr result ---"), std::string::npos);
}

// This is a plain 1, not a multiple of 256 as for a program that ran and exited with a code.
TEST_F(MessageLog, NoCommandGivesOne) { EXPECT_EQ(RunCommandWithErrorFile({}), 1); }

}  // namespace
