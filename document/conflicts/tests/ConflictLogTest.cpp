// The sync-log report of the conflicts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ConflictRecords.h"
#include "DocDefaults.h"
#include "EngineGlobals.h"
#include "LogRH.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "TwoSidedScan.h"

namespace {

// The log's lines as ASCII (UTF-16 big-endian, CR after each line).
std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> lines(1);
  // Each UTF-16 unit is two bytes with the high one first, so the odd offset holds the ASCII
  // character.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char c = bytes[i + 1];
    if (c == 0x0D) lines.emplace_back();
    else lines.back() += c;
  }
  // The CR after the last line has already opened one more, empty line. An empty log therefore
  // gives no lines, and a last line without its CR would be lost.
  lines.pop_back();
  return lines;
}

class ConflictLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenApplicationResources(TALVANE_CONFLICT_TEST_RSRC), noErr);
    gMessageResFile = CurResFile();
    std::string folder = sandbox_.Root() + "/Logs";
    mkdir(folder.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info{};
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    // The log's folder is given by volume and node ID, not by path, hence the catalog lookup
    // above.
    gLogFolder = {info.volume, SInt32(info.nodeID)};
    path_ = folder + "/Sync Log";
    InitEngineGlobals();
    InitLogBuffers();
    UInt32 limit = 128;
    // A Pascal string: the first byte is the length, 8 for "Sync Log".
    static const unsigned char kName[] = "\x08" "Sync Log";
    ASSERT_EQ(OpenLogFileForWrite(kName, false, &limit), noErr);
    doc_ = NewDocWinInfoRecord();
    doc_->docName = Uni("Photos");
  }
  void TearDown() override {
    CloseLogFile(&gLogFile);
    DisposeDocWinInfoRecord(doc_);
    CloseResFile(ApplicationResFile());
  }

  SandboxRoot sandbox_;
  std::string path_;
  DocWinInfo* doc_ = nullptr;
};

}  // namespace

TEST_F(ConflictLogTest, EachConflictIsLoggedWithItsFullPath) {
  TwoSidedScan scan;
  SInt32 sub = scan.AddFolderPair("sub", scan.topA, true, true);
  SInt32 edited = scan.AddFilePair("notes.txt", sub, true, 10, true, 20, 0, kFileCopy);
  SInt32 typed = scan.AddFilePair("pic", scan.topA, true, 10, true, 20, kFileCopy, 0);
  // AddFilePair returns the index of A's record. The mark goes on B's, the newer one with the
  // planned copy, so the logged path starts with B.
  scan.File(scan.B(edited))->flags |= kFileEditConflict;
  scan.File(typed)->flags |= kFilePackageMember;
  // The state is filled by hand in place of the check. The counts must match the marks set above,
  // since the report stops looking once they reach zero. No pair is added to the conflict list, so
  // the second pass of handling 1 has nothing to do.
  ConflictState s;
  s.doc = doc_;
  s.folders = scan.folders;
  s.files = scan.files;
  s.editCount = 1;
  s.typeCount = 1;
  s.editHandling = 1;
  s.typeHandling = 3;
  ApplyConflictChoices(&s);
  // The log is still open here, so its lines must have reached the disk before this read.
  std::vector<std::string> lines = LogLines(path_);
  // One heading, then a message and a path for each of the two conflicts: 1 + 2 * 2 = 5.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Conflicts found while checking Photos:");
  // In file index order.
  EXPECT_EQ(lines[1],
            "   Edit conflict: 'notes.txt' in the folder 'sub' was changed on both sides since the "
            "last run.");
  EXPECT_EQ(lines[2], "      B:sub:notes.txt");
  EXPECT_EQ(lines[3], "   Type conflict: 'pic' in the folder 'A' is of another kind on the other side.");
  EXPECT_EQ(lines[4], "      A:pic");
  // Handling 1 for edits takes the file out of the run; handling 3 for types keeps the copy.
  EXPECT_EQ(scan.File(scan.B(edited))->flags & kFileCopy, 0u);
  EXPECT_NE(scan.File(typed)->flags & kFileCopy, 0u);
}
