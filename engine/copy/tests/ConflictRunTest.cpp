// Two-way runs with an edit conflict: the destination file that changed too
// is moved into the conflicts folder before the newer copy takes its place.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "FolderSearchRH.h"
#include "ScanTreeFixture.h"
#include "SysCalls.h"
#include "TestNames.h"

namespace {

constexpr time_t kBase = 1700000000;

class ConflictRun : public CopyRunTest {
 protected:
  HFSUniStr255 savedConflictsName{};

  void SetUp() override {
    CopyRunTest::SetUp();
    savedConflictsName = gConflictsFolderName;
    gConflictsFolderName = UniName("Conflicts");
  }
  void TearDown() override {
    CopyRunTest::TearDown();
    gConflictsFolderName = savedConflictsName;
  }

  // A changed on A (newer) and on B: A's copy replaces B's, whose version
  // goes into B's conflicts folder first, as the edit-conflict check asks.
  void ScanConflict() {
    Put("A/file.txt", "newer content", kBase + 7200);
    Put("B/file.txt", "older content", kBase + 3600);
    ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
    const SInt32 n = FileHeader(scan->files)->filledFileEntries;
    SInt32 marked = 0;
    for (SInt32 i = 0; i < n; ++i) {
      FileRecord* r = GetFileRecord(scan->files, i, 0);
      if ((r->flags & kFileSideA) && (r->flags & kFileCopy) && r->counterpart >= 0) {
        r->flags |= kFileEditConflict;
        ++marked;
      }
    }
    ASSERT_EQ(1, marked);
    FileHeader(scan->files)->editConflictCount = 1;
    FileHeader(scan->files)->moveEditConflicts = 1;
  }

  // Runs the queue to its end, skipping every error; the errors posted.
  int RunSkippingErrors() {
    run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
    if (run == nullptr) {
      ADD_FAILURE() << "the queue was not built";
      return 0;
    }
    int errors = 0;
    for (int answers = 0; answers < 20; ++answers) {
      const UInt32 flags = PollToEnd();
      if (flags == 0) {
        ADD_FAILURE() << "the run never ended";
        break;
      }
      if (flags & (kCopyFinished | kCopyStopped)) break;
      ++errors;
      SkipMPCopy(run);
    }
    EXPECT_EQ(noErr, DisposeMPCopy(run));
    run = nullptr;
    return errors;
  }
};

TEST_F(ConflictRun, OlderCopyGoesIntoTheConflictsFolderAndTheNewerTakesItsPlace) {
  ASSERT_NO_FATAL_FAILURE(ScanConflict());
  EXPECT_EQ(0, RunSkippingErrors());
  EXPECT_EQ("newer content", Contents(volume + "/B/file.txt"));
  EXPECT_EQ("older content", Contents(volume + "/B/Conflicts/file.txt"));
}

// The newer copy cannot be written (every data write fails, as on a full
// disk): the failure is posted, and the older copy is back in its place
// rather than the place left empty until the next run.
TEST_F(ConflictRun, NewerCopyThatFailsLeavesTheOlderCopyInItsPlace) {
  ASSERT_NO_FATAL_FAILURE(ScanConflict());
  int errors = 0;
  {
    ScopedSysCallFault full("pwrite", ENOSPC);
    errors = RunSkippingErrors();
  }
  EXPECT_GE(errors, 1);
  EXPECT_EQ("older content", Contents(volume + "/B/file.txt"));
  EXPECT_FALSE(Exists(volume + "/B/Conflicts/file.txt"));
  EXPECT_EQ("newer content", Contents(volume + "/A/file.txt"));
}

// A run stopped after the move and before the newer copy: the older copy
// is back in its place once the run is over.
TEST_F(ConflictRun, RunStoppedAfterTheMovePutsTheOlderCopyBack) {
  ASSERT_NO_FATAL_FAILURE(ScanConflict());
  {
    // The newer copy fails; the run is stopped at its error.
    ScopedSysCallFault full("pwrite", ENOSPC);
    run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
    ASSERT_NE(nullptr, run);
    const UInt32 flags = PollToEnd();
    ASSERT_TRUE(flags & kCopyWriteErrorPosted) << std::hex << flags;
    StopMPCopy(run);
    EXPECT_TRUE(PollFor(kCopyStopped) & kCopyStopped);
    EXPECT_EQ(noErr, DisposeMPCopy(run));
    run = nullptr;
  }
  EXPECT_EQ("older content", Contents(volume + "/B/file.txt"));
  EXPECT_FALSE(Exists(volume + "/B/Conflicts/file.txt"));
}

}  // namespace
