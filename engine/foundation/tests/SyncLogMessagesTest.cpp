// Numbered sync-log messages, the run header line and the global strings,
// from the foundation's compiled resources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "Files.h"
#include "LogRH.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "TestResources.h"
#include "TestText.h"

namespace {

// The log's lines as UTF-8 (the file is UTF-16 big-endian, CR after each line).
std::vector<std::string> LogLines(const std::string& path) {
  // Units gather in u until a CR ends the line. Text after the last CR is left out of the result,
  // so a line count also shows that each counted line was ended. Units past the 255th are dropped,
  // and so is an odd last byte.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> lines;
  HFSUniStr255 u;
  u.length = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Both bytes go through UInt8 first, because a signed char of 0x80 or more would spread its
    // sign bit over the whole unit.
    UniChar c = UniChar((UInt8(bytes[i]) << 8) | UInt8(bytes[i + 1]));
    if (c == 0x0D) {
      lines.push_back(Utf8(u));
      u.length = 0;
    } else if (u.length < 255) {
      u.unicode[u.length++] = c;
    }
  }
  return lines;
}

// Opens a sync log in a sandbox folder with texts taken from the compiled resources. The resources
// come first, since gMessageResFile takes the current resource file, and gLogFolder must be set
// before the log is opened by name alone.
class SyncLogMessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenFoundationResources(), noErr);
    gMessageResFile = CurResFile();
    std::string folder = sandbox_.Root() + "/Logs";
    mkdir(folder.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    gLogFolder = {info.volume, SInt32(info.nodeID)};
    path_ = folder + "/Sync Log";
    InitEngineGlobals();
    InitLogBuffers();
    UInt32 limit = 128;
    ASSERT_EQ(OpenLogFileForWrite(PStr("Sync Log"), false, &limit), noErr);
  }
  // Runs before sandbox_ is destroyed, so the log is closed while its folder still exists.
  void TearDown() override { CloseLogFile(&gLogFile); }

  SandboxRoot sandbox_;
  std::string path_;  // host path of the sync log
};

TEST_F(SyncLogMessagesTest, GlobalStringsAndDefaultSeparators) {
  EXPECT_EQ(gSettingsRecordSize, 9696);
  EXPECT_EQ(Text(gFlagOneText), "file");
  EXPECT_EQ(Text(gCapFlagOtherText), "folders");
  EXPECT_EQ(Text(gZeroSizeText), "Zero KB");
  EXPECT_EQ(Text(gGigabytesWord), "GB");   // item 7
  EXPECT_EQ(Text(gSizeItem6Text), "TB");   // item 6
  EXPECT_EQ(gThousandsSeparator, ',');
  EXPECT_EQ(gDecimalSeparator, '.');
  EXPECT_EQ(gTimeSeparator, ':');
}

// The null names in message 2 expand to nothing, which leaves two spaces before "(3 operations". A
// number without a text of its own falls back to "Message " and 2000 plus the number: 150 gives
// "Message 2150".
TEST_F(SyncLogMessagesTest, NumberedMessagesAndFallback) {
  LogMessageByNumber(2, 3, 0, nullptr, nullptr, nullptr);        // a header template
  LogMessageByNumber(150, 0, 0, nullptr, nullptr, nullptr);      // missing: 'STR ' 2000
  LogMessageByNumberP(150, 0, 0, nullptr, nullptr, nullptr);
  LogMessageByNumberP(163, 0, 0, nullptr, nullptr, nullptr);
  std::vector<std::string> lines = LogLines(path_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("Synchronizing  (3 operations"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Message 2150");
  EXPECT_EQ(lines[2], "Message 2150");
  EXPECT_EQ(lines[3], " <=> ");
}

// The names and the arrow go in when the line is built, while ^D, ^T, ^1 and ^2 stay as codes for
// the run to fill. The second call, with kind 5 and true, leaves out both names and turns
// "operations" into "items". No caret may remain in a line that reaches the log.
TEST_F(SyncLogMessagesTest, HeaderLineKeepsRunCodesUntilTheRun) {
  HFSUniStr255 a = U("Photos"), b = U("Backup");
  BuildSyncHeaderLineFrom(1, 1, false, &a, &b);
  std::string header = Utf8(gSyncHeaderLine);
  EXPECT_EQ(header, "^D ^T  Synchronizing Photos => Backup (^1 operations, ^2 KB)");
  BuildSyncHeaderLineFrom(1, 5, true, &a, &b);
  EXPECT_EQ(Utf8(gSyncHeaderLine), "^D ^T  Verifying  <=>  (^1 items, ^2 KB)");
  LogSyncCancelled(5);
  LogSyncNotConfirmed(4);
  std::vector<std::string> lines = LogLines(path_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Verification cancelled."), std::string::npos);
  EXPECT_NE(lines[1].find("Copy not confirmed."), std::string::npos);
  EXPECT_EQ(lines[0].find('^'), std::string::npos);
}

TEST_F(SyncLogMessagesTest, HeaderLineOfAJobNamesItsFoldersNotItsVolumes) {
  // The copy job's folder names lie at 528 and 1040, its volume names at
  // 1560 and 2072; the direction at 2620 and the sync kind at 2622.
  std::vector<UInt8> job(5176, 0);
  // A HFSUniStr255 takes 512 bytes, a length and 255 units, so the name at 528 ends where the one
  // at 1040 starts. The volume names differ from the folder names, so a read at the wrong offset
  // shows up in the header.
  const HFSUniStr255 folderA = U("Photos"), folderB = U("Backup");
  const HFSUniStr255 volumeA = U("Disk A"), volumeB = U("Disk B");
  std::memcpy(job.data() + 528, &folderA, sizeof folderA);
  std::memcpy(job.data() + 1040, &folderB, sizeof folderB);
  std::memcpy(job.data() + 1560, &volumeA, sizeof volumeA);
  std::memcpy(job.data() + 2072, &volumeB, sizeof volumeB);
  const SInt16 direction = 2, syncKind = 1;
  std::memcpy(job.data() + 2620, &direction, 2);
  std::memcpy(job.data() + 2622, &syncKind, 2);
  BuildSyncHeaderLine(reinterpret_cast<const CopyJob*>(job.data()));
  EXPECT_EQ(Utf8(gSyncHeaderLine), "^D ^T  Synchronizing Photos <= Backup (^1 operations, ^2 KB)");
}

TEST_F(SyncLogMessagesTest, PhrasesLoadedInBlockOrder) {
  // The foundation's resources carry every phrase but the path line 149
  // (slot 49), which the conflict check's texts hold.
  for (int k = 0; k < kLogPhraseCount; ++k) EXPECT_EQ(gLogPhrases[k].length > 0, k != 49) << k;
  // The slot does not follow from the number by one fixed offset: 14 lies in slot 0 and 128 in
  // slot 50. A number without a phrase gives null, which callers must check.
  EXPECT_EQ(LogPhrase(14), &gLogPhrases[0]);
  EXPECT_EQ(LogPhrase(128), &gLogPhrases[50]);
  EXPECT_EQ(LogPhrase(2), nullptr);
}

}  // namespace
