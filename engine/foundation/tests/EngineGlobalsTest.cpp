// The GlobalsBlock: field offsets, cuts, and the same globals in a second
// process after packing in one and unpacking in the other.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "TestText.h"

namespace {

const char kBlockArg[] = "--globals-block=";

// Every global set to a value of its own.
void SetDistinctGlobals() {
  // The order here fixes the numbers in the texts: gFlagOneText gets "text 0" and gSizeItem6Text
  // "text 10". Distinct values make two swapped fields show up.
  StringPtr strs[] = {gFlagOneText,  gFlagOtherText, gCapFlagOneText, gCapFlagOtherText,
                      gZeroSizeText, gUnderOneKBText, gBytesWord,     gKilobytesWord,
                      gMegabytesWord, gGigabytesWord, gSizeItem6Text};
  int i = 0;
  for (StringPtr s : strs) CopyStr31(PStr("text " + std::to_string(i++)), s);
  for (int k = 0; k < kLogPhraseCount; ++k) {
    // The accented letter lies outside ASCII, so the phrases test whole 16-bit characters and not
    // just their low bytes.
    gLogPhrases[k] = U(("phrase \xC3\xA9 " + std::to_string(kLogPhraseNumbers[k])).c_str());
  }
  gLogPhrases[7].length = 0;  // a missing phrase
  // 255 characters is the most an HFSUniStr255 can hold, so the field is filled to its end.
  gSyncHeaderLine = URepeat(0x263A, 255);
  gThousandsSeparator = '\'';
  gDecimalSeparator = ',';
  gLogEachItem = 1;
  gLogFullPaths = 2;
  gWaitForEachWrite = 3;
  gFindVolumesByName = 4;
  gSkipSpaceCheck = 5;
  gCheckAndRetryModDate = 6;
  gChangedFileOptions = 0x0C000003;
  gReadPermsWithStat = 0xDEADBEEF;
}

// Unpacking an all-zero block sets the globals to zeros and empty strings, through the same path
// that restores them.
void ClearGlobals() {
  GlobalsBlock zero;
  std::memset(&zero, 0, sizeof zero);
  UnpackGlobalsBlock(&zero);
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The value of --globals-block=<path> on this process's command line, if any.
std::string BlockPathArgument() {
  // The arguments stand one after another, each ended by a NUL. Building a string from &cmdline[i]
  // stops at that NUL, and the step of size + 1 moves past it.
  std::vector<char> cmdline = ReadFile("/proc/self/cmdline");
  for (size_t i = 0; i < cmdline.size();) {
    std::string arg(&cmdline[i]);
    if (arg.rfind(kBlockArg, 0) == 0) return arg.substr(sizeof kBlockArg - 1);
    i += arg.size() + 1;
  }
  return {};
}

TEST(GlobalsBlock, FieldsAtTheirOffsets) {
  SetDistinctGlobals();
  CopyStr31(PStr(std::string(40, 'L')), gFlagOneText);  // 40 characters keep 31
  GlobalsBlock block;
  // Clearing first gives bytes that packing leaves alone a known value, which the checks of the
  // gaps between the fields and the later memcmp depend on.
  std::memset(&block, 0, sizeof block);
  PackGlobalsBlock(&block);
  const UInt8* b = block.bytes;
  EXPECT_EQ(b[kGBFlagOneText], 31);
  EXPECT_EQ(b[kGBSizeItem6Text], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + kGBSizeItem6Text + 1), 7), "text 10");
  // A phrase slot is 512 bytes: a two-byte count and 255 characters of two bytes. Phrase 7
  // therefore starts 3584 bytes into the phrases. The count is copied out with memcpy because the
  // block is a plain byte array.
  UInt16 count;
  std::memcpy(&count, b + kGBLogPhrases + 512 * 7, 2);
  EXPECT_EQ(count, 0);  // the missing phrase
  std::memcpy(&count, b + kGBSyncHeaderLine, 2);
  EXPECT_EQ(count, 255);
  EXPECT_EQ(b[kGBThousandsSeparator], '\'');
  EXPECT_EQ(b[kGBDecimalSeparator], ',');
  EXPECT_EQ(b[kGBCheckAndRetryModDate], 6);
  EXPECT_EQ(b[26981], 0);
  EXPECT_EQ(b[26985] | b[26986] | b[26987], 0);
  UInt32 perms;
  std::memcpy(&perms, b + kGBReadPermsWithStat, 4);
  EXPECT_EQ(perms, 0xDEADBEEF);
}

TEST(GlobalsBlock, DamagedCountsAreCut) {
  GlobalsBlock block;
  std::memset(&block, 0, sizeof block);
  // Both counts exceed what their strings can hold: 600 against 255 characters and 200 against 31.
  // Unpacking cuts them to the limit, so later readers of the globals stay inside the arrays.
  UInt16 tooMany = 600;
  std::memcpy(block.bytes + kGBSyncHeaderLine, &tooMany, 2);
  block.bytes[kGBBytesWord] = 200;
  UnpackGlobalsBlock(&block);
  EXPECT_EQ(gSyncHeaderLine.length, 255);
  EXPECT_EQ(gBytesWord[0], 31);
}

// Run only as the second process of SameGlobalsInAnotherProcess.
TEST(GlobalsBlockChild, DISABLED_UnpackThenRepack) {
  std::string path = BlockPathArgument();
  ASSERT_FALSE(path.empty());
  std::vector<char> bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), kGlobalsBlockSize);
  GlobalsBlock in, out;
  std::memcpy(in.bytes, bytes.data(), kGlobalsBlockSize);
  UnpackGlobalsBlock(&in);
  std::memset(&out, 0, sizeof out);
  PackGlobalsBlock(&out);
  std::ofstream(path + ".out", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.bytes), kGlobalsBlockSize);
}

TEST(GlobalsBlock, SameGlobalsInAnotherProcess) {
  // mkdtemp replaces the six X characters in place, so the template has to be a writable array.
  char dir[] = "/tmp/globalsblockXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/Frmt";
  SetDistinctGlobals();
  GlobalsBlock block;
  std::memset(&block, 0, sizeof block);
  PackGlobalsBlock(&block);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(block.bytes), kGlobalsBlockSize);
  ClearGlobals();

  std::string arg = kBlockArg + path;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // exec replaces the whole process image, so the new process shares no globals with this one
    // and gets them through the file alone. The filter picks out the child test, which also needs
    // the flag for disabled tests.
    execl("/proc/self/exe", "foundation_child", "--gtest_also_run_disabled_tests",
          "--gtest_filter=GlobalsBlockChild.DISABLED_UnpackThenRepack", arg.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent then sees 127 instead of 0.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<char> repacked = ReadFile(path + ".out");
  // A child that matched no test could also exit with 0, but it would leave no output file and
  // fail here.
  ASSERT_EQ(repacked.size(), kGlobalsBlockSize);
  EXPECT_EQ(0, std::memcmp(repacked.data(), block.bytes, kGlobalsBlockSize));
  unlink((path + ".out").c_str());
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
