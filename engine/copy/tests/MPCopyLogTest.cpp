// The item path text of the sync-log lines, the error path text, and the
// small services that name items: folder references from volume and
// directory ID, and the system files whose I/O errors are ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AliasFixup.h"
#include "Files.h"
#include "MPCopy.h"
#include "MPCopyInterface.h"
#include "MPCopyLog.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include "TestNames.h"

namespace {

// Checks how items are named in log lines and error reports, on real files in a sandbox volume
// called "Data". The context keeps two separate texts: one is set to a folder and then takes one
// name after another, the other is made whole from a single reference. For the first, the parent
// must be set before a name is added, because the name goes in at the parent's length. This helper
// narrows each unit to a char, so it suits the plain ASCII names used here.
std::string Text(const UniLine& line) {
  std::string out;
  for (UInt16 i = 0; i < line.count; ++i) out += char(line.units[i]);
  return out;
}

class CopyLogTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  // Declared after the sandbox because its initializer uses it; members are initialized in the
  // order they are declared.
  std::string volume = sandbox.AddFolderVolume("Data");
  MPCopyContext* ctx = nullptr;

  void SetUp() override {
    AliasUpdateEntry** list = nullptr;
    ASSERT_EQ(noErr, InitMPCopy(&ctx, 65536, &list));
  }
  void TearDown() override { (void)DisposeMPCopy(ctx); }

  // An empty relative path means the root of the volume. The item must already exist, or the
  // expectation fails.
  FSRef Ref(const std::string& rel) {
    FSRef ref{};
    const std::string path = rel.empty() ? volume : volume + "/" + rel;
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) << rel;
    return ref;
  }
  void Put(const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(volume + "/" + rel).parent_path());
    std::ofstream(volume + "/" + rel) << "x";
  }
};

TEST_F(CopyLogTest, PathTextOfAFolderTakesOneNameAfterAnother) {
  std::filesystem::create_directories(volume + "/Photos/2024");
  const FSRef folder = Ref("Photos/2024");
  // The parent's text is made once and its length kept, so each name that follows costs one append
  // and not a new walk up the folders.
  SetPathTextParent(ctx, &folder);
  EXPECT_EQ("Data:Photos:2024", Text(ctx->itemPathText));
  HFSUniStr255 a = UniName("a.jpg"), b = UniName("b.jpg");
  AppendNameToPathText(ctx, &a);
  EXPECT_EQ("Data:Photos:2024:a.jpg", Text(ctx->itemPathText));
  AppendNameToPathText(ctx, &b);  // replaces the previous name
  EXPECT_EQ("Data:Photos:2024:b.jpg", Text(ctx->itemPathText));
}

TEST_F(CopyLogTest, PathTextNeverRunsPastItsBuffer) {
  struct Case {
    UInt16 parentLen;
    UInt16 nameLen;
    UInt16 count;  // the text's length afterwards
  };
  // The text holds at most 2046 units, and a name goes in whole or not at all: 2010 + 1 + 40 =
  // 2051 is too long, so just the separator is added and the count is 2011.
  const Case cases[] = {
      {2000, 40, 2041},   // both fit
      {2010, 40, 2011},   // the separator fits, the name does not
      {2045, 1, 2046},    // the separator takes the last unit, the name does not fit
      {2046, 10, 2046},   // not even the separator fits
  };
  for (const Case& c : cases) {
    // The parent length is set by hand, so no folder with a path of 2000 units has to be made on
    // disk.
    ctx->itemPathParentLen = c.parentLen;
    HFSUniStr255 name = UniName(std::string(c.nameLen, 'n'));
    AppendNameToPathText(ctx, &name);
    EXPECT_EQ(c.count, ctx->itemPathText.count) << c.parentLen << " " << c.nameLen;
    EXPECT_LE(ctx->itemPathText.count, 2046);
  }
}

TEST_F(CopyLogTest, PathTextOfAnItemAndOfAVolumeRoot) {
  Put("Docs/file.txt");
  const FSRef file = Ref("Docs/file.txt");
  ASSERT_NE(nullptr, MakeItemPathTextFromRef(ctx, &file));
  EXPECT_EQ("Data:Docs:file.txt", Text(ctx->readItemPathText));
  // The volume root has no parent to name, so its text is the volume name alone, with no separator
  // after it.
  const FSRef root = Ref("");
  ASSERT_NE(nullptr, MakeItemPathTextFromRef(ctx, &root));
  EXPECT_EQ("Data", Text(ctx->readItemPathText));
  EXPECT_EQ(0, ctx->itemPathText.count);  // the write task's text is its own
}

TEST_F(CopyLogTest, FolderReferenceFromVolumeAndDirectoryID) {
  std::filesystem::create_directories(volume + "/Inner");
  const FSRef inner = Ref("Inner");
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&inner, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                                    nullptr, nullptr));
  // The volume and node ID of a real folder must lead back to the same folder. The last check uses
  // an ID that no folder is expected to have, and it must give an error.
  FSRef made{};
  ASSERT_EQ(noErr, MakeFolderFSRef(info.volume, SInt32(info.nodeID), &made));
  EXPECT_EQ(noErr, FSCompareFSRefs(&inner, &made));
  EXPECT_NE(noErr, MakeFolderFSRef(info.volume, 0x7FFFFFF0, &made));
}

TEST_F(CopyLogTest, OnlyTheThreeKnownSystemFilesHaveTheirIOErrorsIgnored) {
  struct Case {
    std::string rel;
    bool ignored;
  };
  // The whole path from the volume root decides, not the file name: "syslog" counts in
  // private/var/run but not in private/var/log, and "tmp/slp_ipc" does not count without "private"
  // above it.
  const Case cases[] = {
      {"private/tmp/slp_ipc", true},
      {"private/var/run/ppcconfd", true},
      {"private/var/run/syslog", true},
      {"Private/Var/Run/SYSLOG", true},  // names compare as this system compares them
      {"private/var/log/syslog", false},
      {"tmp/slp_ipc", false},
      {"other/tmp/slp_ipc", false},
      {"private/tmp/slp_ipc2", false},
  };
  for (const Case& c : cases) {
    Put(c.rel);
    const FSRef ref = Ref(c.rel);
    const HFSUniStr255 name = UniName(std::filesystem::path(c.rel).filename().string());
    EXPECT_EQ(c.ignored, bool(CheckReadIOError(&name, &ref))) << c.rel;
    // The whole top folder goes before the next case, so "Private" in one case cannot meet a
    // "private" left by another.
    std::filesystem::remove_all(volume + "/" + std::filesystem::path(c.rel).begin()->string());
  }
}

TEST_F(CopyLogTest, ErrorPathTextTellsAFileFromAFolder) {
  Put("Box/item.txt");
  std::filesystem::create_directories(volume + "/Box/Sub");
  const FSRef box = Ref("Box");
  struct Case {
    std::string name;
    bool isFile;
  };
  // An empty name stands for the folder itself, so it is not a file. An item that cannot be found
  // is reported as a file.
  const Case cases[] = {{"item.txt", true}, {"Sub", false}, {"", false}, {"missing", true}};
  for (const Case& c : cases) {
    HFSUniStr255 name = UniName(c.name);
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the test.
    Boolean isFile = !c.isFile;
    Handle text = MakeItemPathText(true, &box, &name, &isFile);
    ASSERT_NE(nullptr, text) << c.name;
    EXPECT_EQ(c.isFile, bool(isFile)) << c.name;
    // The caller owns the returned handle and must dispose of it.
    DisposeHandle(text);
  }
  // With neither a folder reference nor a name there is nothing to describe, so the result is null
  // and there is no handle to dispose of.
  HFSUniStr255 empty = UniName("");
  Boolean isFile = false;
  EXPECT_EQ(nullptr, MakeItemPathText(false, nullptr, &empty, &isFile));
}

}  // namespace
