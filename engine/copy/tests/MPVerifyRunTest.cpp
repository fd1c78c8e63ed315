// The verify engine on real trees in a sandbox: a queue built by hand, the
// task run to its end, and the sync-log lines read back.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FolderArray.h"
#include "FolderRecordFixture.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "MacErrors.h"
#include "SandboxRoot.h"
#include "VerifyFixture.h"

namespace {

void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

void SetMTime(const std::string& path, time_t seconds) {
  timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), tv));
}

struct VerifyRun : ::testing::Test {
  SandboxRoot sandbox;
  std::string src, dst;
  FolderArray* folders = nullptr;
  MPQueue queue{};
  MPVerifyContext* ctx = nullptr;
  FILE* savedLog = nullptr;
  FILE* log = nullptr;

  void SetUp() override {
    src = sandbox.Path("/src");
    dst = sandbox.Path("/dst");
    ASSERT_EQ(0, mkdir(src.c_str(), 0755));
    ASSERT_EQ(0, mkdir(dst.c_str(), 0755));
    folders = NewFolderArray();
    ASSERT_NE(nullptr, folders);
    ASSERT_EQ(0, AddFolderRecord(src, "src", 1, 1));
    ASSERT_EQ(1, AddFolderRecord(dst, "dst", 2, 0));
    ZeroMPQueue(&queue);
    savedLog = gLogFile;
    log = tmpfile();
    gLogFile = log;
  }

  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(noErr, DisposeMPVerify(ctx));
    }
    DeleteMPQueueFile(&queue);
    DisposeFolderArray(&folders);
    gLogFile = savedLog;
    if (log) fclose(log);
  }

  SInt32 AddFolderRecord(const std::string& path, const std::string& name, UInt16 side,
                         SInt32 counterpart) {
    return AddFolderRecordAt(folders, path, name, side, counterpart);
  }

  void QueueFile(const std::string& name, SInt32 flags = 0) {
    HFSUniStr255 n = UniName(name);
    FileToCopy f{};
    f.opWord = COMPARE_FILE | flags;
    f.extra = 0xFFFFFFFFu;
    f.name = &n;
    f.srcDirID = 0;
    f.dstDirID = 1;
    ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  }

  void QueueTopFolders() {
    HFSUniStr255 n = UniName("src");
    FileToCopy f{};
    f.opWord = COMPARE_FOLDER;
    f.extra = 0xFFFFFFFFu;
    f.name = &n;
    f.name2 = &n;
    f.srcDirID = 0;
    f.srcVRefNum = 1;
    f.dstDirID = 1;
    f.dstVRefNum = 1;
    ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  }

  // Runs the pass to its end; the flags of the last poll.
  UInt32 Run(UInt32 options = 0, UInt32 dump = 16, UInt32 hours = 0, UInt32 seconds = 0) {
    return RunVerifyPass(&ctx, &queue, folders, options, dump, hours, seconds);
  }

  // The sync log's lines (UTF-16BE, each ended by a carriage return).
  std::vector<std::string> Lines() { return SyncLogLines(log); }

  // The lines that report differences: everything but the header and summary.
  std::vector<std::string> DifferenceLines() {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l != "Verifying:" && l.rfind("Verified ", 0) != 0) out.push_back(l);
    return out;
  }
};

TEST_F(VerifyRun, EqualTreeReportsNothing) {
  const std::string data(70000, 'q');
  for (const char* name : {"a.txt", "b.bin"}) {
    Write(src + "/" + name, data);
    Write(dst + "/" + name, data);
    SetMTime(src + "/" + name, 1700000000);
    SetMTime(dst + "/" + name, 1700000000);
    QueueFile(name);
  }
  Write(src + "/empty", "");
  Write(dst + "/empty", "");
  SetMTime(src + "/empty", 1700000000);
  SetMTime(dst + "/empty", 1700000000);
  QueueFile("empty");
  ASSERT_EQ(0, chmod(sandbox.Path("/dst").c_str(), 0755));
  QueueTopFolders();
  const UInt32 flags = Run();
  EXPECT_TRUE(flags & kCopyFinished);
  EXPECT_TRUE(DifferenceLines().empty()) << DifferenceLines().front();
  EXPECT_EQ(3, ctx->filesVerified);
  EXPECT_EQ(1, ctx->foldersVerified);
  EXPECT_EQ(140000u, ctx->bytesVerified);
  EXPECT_EQ(0, ctx->filesMismatched);
  // A second poll after the end does not write the summary again.
  CopyStatus status{};
  (void)MPGetVerifyStatus(ctx, &status);
  int summaries = 0;
  for (const std::string& l : Lines()) summaries += l.rfind("Verified ", 0) == 0;
  EXPECT_EQ(1, summaries);
}

TEST_F(VerifyRun, ChangedByteGivesContentLineAndDump) {
  Write(src + "/f", "0123456789abcdefXYZ");
  Write(dst + "/f", "0123456789abcdefXyZ");
  SetMTime(src + "/f", 1700000000);
  SetMTime(dst + "/f", 1700000000);
  QueueFile("f");
  ASSERT_TRUE(Run(0, 16) & kCopyFinished);
  const std::vector<std::string> lines = DifferenceLines();
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("", lines[0]);
  EXPECT_NE(std::string::npos, lines[1].find("Folder A: ")) << lines[1];
  EXPECT_NE(std::string::npos, lines[2].find("Folder B: ")) << lines[2];
  EXPECT_EQ("Contents differ: f at offset 17 (0011 hex) in the DATA fork", lines[3]);
  EXPECT_EQ("  A: 00000011 59 5A  YZ", lines[4]);
  EXPECT_EQ("  B: 00000011 79 5A  yZ", lines[5]);
  EXPECT_EQ(1, ctx->filesMismatched);
}

struct LengthCase {
  const char* what;
  size_t sizeA, sizeB;
  const char* line;
};

TEST_F(VerifyRun, LengthDifferencesIncludingThePieceBoundary) {
  const LengthCase cases[] = {
      {"B longer by one", 100, 101, "Contents differ: f0 at offset 100 (0064 hex) in the DATA fork"},
      {"A ends on the piece boundary", size_t(kVerifyBufferSize), size_t(kVerifyBufferSize) + 1,
       "Contents differ: f1 at offset 10485760 (00A00000 hex) in the DATA fork"},
      {"B ends on the piece boundary", size_t(kVerifyBufferSize) + 5, size_t(kVerifyBufferSize),
       "Contents differ: f2 at offset 10485760 (00A00000 hex) in the DATA fork"},
      {"B empty", 5, 0, "Contents differ: f3 at offset 0 (0000 hex) in the DATA fork"},
      {"A empty", 0, 7, "Contents differ: f4 at offset 0 (0000 hex) in the DATA fork"},
  };
  int k = 0;
  for (const LengthCase& c : cases) {
    const std::string name = "f" + std::to_string(k++);
    const std::string big(std::max(c.sizeA, c.sizeB), 'z');
    Write(src + "/" + name, big.substr(0, c.sizeA));
    Write(dst + "/" + name, big.substr(0, c.sizeB));
    SetMTime(src + "/" + name, 1700000000);
    SetMTime(dst + "/" + name, 1700000000);
    QueueFile(name);
  }
  // Sizes are compared separately; this checks the content comparison alone.
  ASSERT_TRUE(Run(kVerifyOptionsSet | kVerifyCmpForks | kVerifyContinueItem, 0) & kCopyFinished);
  std::vector<std::string> contents;
  for (const std::string& l : DifferenceLines())
    if (l.rfind("Contents differ", 0) == 0) contents.push_back(l);
  ASSERT_EQ(5u, contents.size());
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(cases[i].line, contents[i]) << cases[i].what;
  EXPECT_EQ(5, ctx->filesMismatched);
}

TEST_F(VerifyRun, AttributeDifferencesGiveTheirLines) {
  Write(src + "/mode", "x");
  Write(dst + "/mode", "x");
  ASSERT_EQ(0, chmod((src + "/mode").c_str(), 0644));
  ASSERT_EQ(0, chmod((dst + "/mode").c_str(), 0600));
  Write(src + "/date", "y");
  Write(dst + "/date", "y");
  for (const char* n : {"mode", "date"}) SetMTime(src + "/" + n, 1700000000);
  SetMTime(dst + "/mode", 1700000000);
  SetMTime(dst + "/date", 1700000010);
  QueueFile("mode");
  QueueFile("date");
  ASSERT_TRUE(Run(0, 0, 0, 2) & kCopyFinished);
  const std::vector<std::string> lines = DifferenceLines();
  std::vector<std::string> reported;
  for (const std::string& l : lines)
    if (l.find("Folder ") == std::string::npos && !l.empty()) reported.push_back(l);
  ASSERT_EQ(4u, reported.size());
  EXPECT_EQ("Mode differs: mode", reported[0]);
  EXPECT_EQ("  mode A = rw-r--r-- (100644), mode B = rw------- (100600)", reported[1]);
  EXPECT_EQ("Modification date differs: date", reported[2]);
  EXPECT_EQ(0u, reported[3].find("  modified A = "));
  EXPECT_EQ(2, ctx->filesMismatched);
}

TEST_F(VerifyRun, DateWithinToleranceIsEqual) {
  Write(src + "/d", "y");
  Write(dst + "/d", "y");
  SetMTime(src + "/d", 1700000000);
  SetMTime(dst + "/d", 1700003600);  // exactly one hour later
  QueueFile("d");
  ASSERT_TRUE(Run(0, 0, 1, 2) & kCopyFinished);
  EXPECT_TRUE(DifferenceLines().empty());
}

TEST_F(VerifyRun, MissingSidesAreLoggedAndCounted) {
  Write(src + "/only-a", "1");
  Write(dst + "/only-b", "2");
  QueueFile("only-a");
  QueueFile("only-b");
  QueueFile("flagged", OP_FIRST_MISSING);
  ASSERT_TRUE(Run() & kCopyFinished);
  std::vector<std::string> reported;
  for (const std::string& l : DifferenceLines())
    if (l.find("Folder ") == std::string::npos && !l.empty()) reported.push_back(l);
  ASSERT_EQ(3u, reported.size());
  EXPECT_EQ("File missing on side B: only-a", reported[0]);
  EXPECT_EQ("File missing on side A: only-b", reported[1]);
  EXPECT_EQ("File missing on side A: flagged", reported[2]);
  EXPECT_EQ(3, ctx->filesMismatched);
}

TEST_F(VerifyRun, EndAtFirstMiscompareStopsThePass) {
  Write(src + "/m", "x");
  Write(dst + "/m", "x");
  ASSERT_EQ(0, chmod((dst + "/m").c_str(), 0600));
  ASSERT_EQ(0, chmod((src + "/m").c_str(), 0644));
  Write(src + "/n", "x");
  QueueFile("m");
  QueueFile("n");
  ASSERT_TRUE(Run(kVerifyOptionsSet | kVerifyCmpModes | kVerifyEndAtFirstMiscompare) & kCopyFinished);
  for (const std::string& l : DifferenceLines()) EXPECT_EQ(std::string::npos, l.find("missing"));
  EXPECT_EQ(0, ctx->filesVerified);
}

}  // namespace

namespace {

// A folder without a counterpart is reported as missing on side B; the pass
// goes on rather than stopping on a folder record that does not exist.
TEST_F(VerifyRun, FolderWithoutCounterpartIsMissingOnSideB) {
  HFSUniStr255 n = UniName("src");
  FileToCopy f{};
  f.opWord = COMPARE_FOLDER;
  f.extra = 0xFFFFFFFFu;
  f.name = &n;
  f.srcDirID = 0;
  f.srcVRefNum = 1;
  f.dstDirID = -1;
  f.dstVRefNum = 1;
  ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  ASSERT_TRUE(Run() & kCopyFinished);
  bool found = false;
  for (const std::string& l : DifferenceLines()) found |= l == "Folder missing on side B: src";
  EXPECT_TRUE(found);
  EXPECT_EQ(1, ctx->foldersMismatched);
}

}  // namespace
