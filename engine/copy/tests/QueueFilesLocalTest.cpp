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

#include "AliasTestSupport.h"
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

namespace {

class LocalRun : public CopyRunTest {
 protected:
  SyncInfoArray* syncInfo = nullptr;

  void TearDown() override {
    // The engine uses the scan's arrays while it runs; they are freed after it.
    CopyRunTest::TearDown();
    DisposeSyncInfo(&syncInfo);
  }
  // Scans A and B as an A-to-B job that keeps its sync information.
  void Scan() {
    ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
    job->keepSyncInfo = 1;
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

TEST_F(LocalRun, CopiedAliasIsRetargetedAtTheCopyOfItsTarget) {
  const time_t base = 1700000000;
  Put("A/target.txt", "the target", base);
  Put("B/placeholder.txt", "p", base);
  ASSERT_NO_FATAL_FAILURE(MakeAliasFile(volume + "/A/alias", RefOf(volume + "/A/target.txt")));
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
