// A copy run from start to end: two real trees in a sandbox are scanned,
// QueueFilesToCopyLocal builds the queue and starts the engine, and the run
// is polled until it finishes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CheckFoldersRH.h"
#include "DocWinInfo.h"
#include "EngineGlobals.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "Files.h"
#include "MPCopy.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "ScanTreeFixture.h"
#include "SyncInfoArray.h"
#include "SysCalls.h"
#include "Aliases.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class LocalRun : public ScanTreeTest {
 protected:
  MPCopyContext* run = nullptr;
  SyncInfoArray* syncInfo = nullptr;
  UInt8 savedSkipSpace = 0;

  void SetUp() override {
    ScanTreeTest::SetUp();
    savedSkipSpace = gSkipSpaceCheck;
    gSkipSpaceCheck = 1;
  }
  void TearDown() override {
    // The engine uses the folder array while it runs; the caller frees it after.
    if (run) {
      EXPECT_EQ(noErr, DisposeMPCopy(run));
    }
    DisposeFolderArray(&scan->folders);
    DisposeSyncInfo(&syncInfo);
    DisposeFileArray(&scan->files);
    DisposeScanContextLists(scan.get());
    gSkipSpaceCheck = savedSkipSpace;
  }
  // Scans A and B as an A-to-B job.
  void Scan() {
    FSRef refs[2];
    FSCatalogInfo info[2]{};
    ASSERT_NO_FATAL_FAILURE(GetTopFolders(volume, refs, info));
    doc->syncKind = 2;
    doc->masterSide = 1;
    doc->masterCopyFlag = 1;
    scan->sysVersion = 0x1068;
    scan->copyOpenFiles = 1;
    ASSERT_TRUE(CheckFoldersRH(scan.get(), &refs[0], info[0].volume, info[0].nodeID, &refs[1],
                               info[1].volume, info[1].nodeID, doc.get()))
        << scan->errType << " " << scan->errNo;
    job->masterSide = 1;
    job->syncKind = 2;
    job->extAttrMode = 1;
    job->keepSyncInfo = 1;
  }
  // Polls as the run controller does; the flags of the last poll.
  UInt32 PollToEnd() {
    CopyStatus status{};
    for (int i = 0; i < 20000; ++i) {
      UInt32 flags = GetCopyStatus(run, &status);
      if (flags & (kCopyFinished | kCopyStopped | kCopyReadErrorPosted | kCopyWriteErrorPosted))
        return flags;
      usleep(1000);
    }
    return 0;
  }
};

TEST_F(LocalRun, QueueIsBuiltAndTheEngineCopiesTheFiles) {
  const time_t base = 1700000000;
  Put("A/same.txt", "same", base);
  Put("B/same.txt", "same", base);
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old", base);
  Put("A/only-a.txt", "only in A", base);
  Scan();
  run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), &syncInfo, 0x1068);
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(scan->folders, GetMPCopyFolderArray(run));
  const UInt32 flags = PollToEnd();
  ASSERT_TRUE(flags & kCopyFinished) << std::hex << flags;
  EXPECT_EQ("new content", Contents(volume + "/B/changed.txt"));
  EXPECT_EQ("only in A", Contents(volume + "/B/only-a.txt"));
  EXPECT_EQ("same", Contents(volume + "/B/same.txt"));
  EXPECT_EQ(2, run->itemsDone);
  // One sync entry for each file that exists on both sides after the run.
  ASSERT_NE(nullptr, syncInfo);
  EXPECT_EQ(3, SyncHeader(syncInfo)->eTotalArrayEntries);
  EXPECT_EQ(syncInfo, GetMPCopySyncInfo(run));
}

TEST_F(LocalRun, FailedBuildStartsNothingAndReturnsNoSyncInfo) {
  const time_t base = 1700000000;
  // Enough copies for the queue to spill pages to its file, whose writes fail.
  for (int i = 0; i < 400; ++i) Put("A/file-" + std::to_string(i) + ".txt", "new", base + 3600);
  Put("B/file-0.txt", "old", base);
  Scan();
  syncInfo = reinterpret_cast<SyncInfoArray*>(&syncInfo);  // must be cleared
  {
    ScopedSysCallFault fault("pwrite", ENOSPC);
    run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), &syncInfo, 0x1068);
    EXPECT_GT(fault.Calls(), 0);
  }
  EXPECT_EQ(nullptr, run);
  EXPECT_EQ(nullptr, syncInfo);
  EXPECT_EQ("old", Contents(volume + "/B/file-0.txt"));
  EXPECT_FALSE(Exists(volume + "/B/file-1.txt"));
}

// Makes an alias file at `path` recording `target`, as the Finder makes one.
void MakeAliasFileTo(const std::string& path, const std::string& target) {
  FSRef ref{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(target.c_str()), &ref, nullptr));
  AliasHandle alias = nullptr;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &ref, &alias));
  ResourceFileImage image;
  ResourceFileType type;
  type.type = kAliasResourceType;
  ResourceFileEntry entry;
  entry.id = 0;
  entry.data.assign(reinterpret_cast<UInt8*>(*alias), reinterpret_cast<UInt8*>(*alias) + GetAliasSize(alias));
  type.entries.push_back(entry);
  image.types.push_back(type);
  DisposeHandle(reinterpret_cast<Handle>(alias));
  std::vector<UInt8> fork;
  ASSERT_EQ(noErr, SerializeResourceFile(image, &fork));
  std::ofstream(path, std::ios::binary) << "";
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size()));
  UInt8 finder[32] = {'a', 'l', 'i', 's', 'M', 'A', 'C', 'S', 0x80, 0x00};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), finder));
}

TEST_F(LocalRun, CopiedAliasIsRetargetedAtTheCopyOfItsTarget) {
  const time_t base = 1700000000;
  Put("A/target.txt", "the target", base);
  Put("B/placeholder.txt", "p", base);
  ASSERT_NO_FATAL_FAILURE(MakeAliasFileTo(volume + "/A/alias", volume + "/A/target.txt"));
  Scan();
  run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), &syncInfo, 0x1068);
  ASSERT_NE(nullptr, run);
  ASSERT_TRUE(PollToEnd() & kCopyFinished);
  FSRef ref{};
  const std::string copy = volume + "/B/alias";
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(copy.c_str()), &ref, nullptr));
  Boolean folder = false, aliased = false;
  ASSERT_EQ(noErr, FSResolveAliasFile(&ref, false, &folder, &aliased));
  EXPECT_TRUE(aliased);
  char path[4096];
  ASSERT_EQ(noErr, FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path));
  EXPECT_EQ(volume + "/B/target.txt", std::string(path));
}

}  // namespace
