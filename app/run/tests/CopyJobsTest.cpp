/*
 * Tests the queue of copy jobs and what a job takes from the document. The main concern is
 * ownership of the folder and file arrays: they pass to the job when it is made, leave it only
 * through TakeCopyJobArrays, and are otherwise freed with it. CountJobsWithArrays serves as the
 * leak check, so tests compare it with a count taken beforehand. Other tests read values at fixed
 * byte offsets in the job, which pins its layout as well as its contents.
 */
#include "CopyJobs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DocWinInfo.h"
#include "MacMemory.h"
#include "RunControl.h"

namespace {

// Copies the bytes out, so a value at an unaligned offset can be read without breaking alignment
// or aliasing rules. The caller must name the type stored there.
template <typename T>
T At(const CopyJob& job, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const UInt8*>(&job) + offset, sizeof v);
  return v;
}

struct CopyJobsTest : ::testing::Test {
  void SetUp() override {
    // The queue outlives a single test, so leftovers are dropped before each one.
    ClearCopyJobQueue();
    // Zeroing the whole record means each test sets only the fields it is about; lengths, flags
    // and handles are otherwise 0 or null.
    std::memset(&doc, 0, sizeof doc);
    doc.uniqueID = 77;
    doc.syncKind = 1;
  }
  // Drains jobs a test left behind, for instance after a failed ASSERT, so their arrays do not
  // disturb the next test's counts.
  void TearDown() override {
    while (std::unique_ptr<CopyJob> job = DequeueCopyJob()) DisposeCopyJob(&job);
  }
  DocWinInfo doc;
};

TEST_F(CopyJobsTest, QueuedJobCarriesTheScansArraysUntilTheEngineTakesThem) {
  FolderArray* folders = NewFolderArray();
  FileArray* files = NewFileArray();
  ASSERT_NE(folders, nullptr);
  ASSERT_NE(files, nullptr);
  const size_t before = CountJobsWithArrays();
  // The last two arguments are the volume reference numbers of sides 1 and 2, read back below
  // through JobVRefNum.
  QueueCopyJob(folders, files, 1234, 2, 3, &doc, nullptr, -100, -101);
  ASSERT_EQ(CountCopyJobs(), 1);
  std::unique_ptr<CopyJob> job = DequeueCopyJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(JobUniqueID(*job), 77u);
  EXPECT_EQ(job->runStartTime, 1234u);
  EXPECT_EQ(JobVRefNum(*job, 1), -100);
  EXPECT_EQ(JobVRefNum(*job, 2), -101);
  EXPECT_TRUE(CopyJobHasArrays(*job));
  // From here the test owns the arrays. The pointers must equal those queued, which shows that
  // they were handed over and not copied.
  CopyJobArrays arrays = TakeCopyJobArrays(*job);
  EXPECT_EQ(arrays.folders, folders);
  EXPECT_EQ(arrays.files, files);
  EXPECT_FALSE(CopyJobHasArrays(*job));
  EXPECT_EQ(CountJobsWithArrays(), before);
  // Disposing of the job would no longer free these, since it gave them up.
  DisposeFolderArray(&arrays.folders);
  DisposeFileArray(&arrays.files);
  DisposeCopyJob(&job);
  EXPECT_EQ(job, nullptr);
}

TEST_F(CopyJobsTest, DisposeCopyJobFreesTheArraysItStillCarries) {
  const size_t before = CountJobsWithArrays();
  // The arrays are created in the call and no pointer is kept: only the job can free them.
  QueueCopyJob(NewFolderArray(), NewFileArray(), 1, 2, 2, &doc, nullptr, 0, 0);
  EXPECT_EQ(CountJobsWithArrays(), before + 1);
  std::unique_ptr<CopyJob> job = DequeueCopyJob();
  DisposeCopyJob(&job);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(CountJobsWithArrays(), before);
  DisposeCopyJob(&job);  // a null job is nothing to do
}

// An engine that runs the job without its arrays (as one that copies by
// itself does): the arrays go with the job when the controller is done with
// it, and so do those of jobs still queued when the queue is cleared.
TEST_F(CopyJobsTest, TheRunControllerFreesTheArraysNoEngineTook) {
  // Finishes at its first poll and never calls TakeCopyJobArrays.
  struct Engine : RunEngine {
    bool Start(CopyJob&) override { return true; }
    UInt32 Poll() override { return kRunFinished; }
    void Stop() override {}
  };
  RunControlHooks hooks{};
  hooks.makeEngine = [](const CopyJob&) -> std::unique_ptr<RunEngine> { return std::make_unique<Engine>(); };
  // The hooks go in before InitRunControl, and the same two steps at the end put an empty set back
  // so that this engine serves no later test.
  InstallRunControlHooks(hooks);
  InitRunControl();
  const size_t before = CountJobsWithArrays();
  QueueCopyJob(NewFolderArray(), NewFileArray(), 1, 2, 2, &doc, nullptr, 0, 0);
  QueueCopyJob(NewFolderArray(), NewFileArray(), 1, 2, 2, &doc, nullptr, 0, 0);
  EXPECT_EQ(CountJobsWithArrays(), before + 2);
  CheckFileCopy();  // the first job runs
  // One call is enough for the first job's arrays to be gone. The second job is still queued and
  // accounts for the remaining one.
  EXPECT_EQ(CountJobsWithArrays(), before + 1);
  ClearCopyJobQueue();
  EXPECT_EQ(CountJobsWithArrays(), before);
  for (int i = 0; i < 4; ++i) CheckFileCopy();  // the run ends
  InstallRunControlHooks({});
  InitRunControl();
}

TEST_F(CopyJobsTest, KilobytesAreRoundedUpAndAJobWithoutFilesCountsNothing) {
  struct Case {
    UInt64 bytes;
    UInt64 kb;
  };
  // One byte past a full kilobyte counts as another: 1024 gives 1 and 1025 gives 2, while 0 stays
  // 0.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{1024, 1}, Case{1025, 2}}) {
    FileArray* files = NewFileArray();
    FileHeader(files)->filesToCopy = 3;
    FileHeader(files)->bytesToCopy = c.bytes;
    std::unique_ptr<CopyJob> job = MakeCopyJobWithArrays(nullptr, files, 0, doc, 0, 0);
    // The number of files is at offset 2584 and the kilobytes at 2588. A 64-bit value there is not
    // on an 8-byte boundary from the start of the job, hence the read through At.
    EXPECT_EQ(At<SInt32>(*job, 2584), 3) << c.bytes;
    EXPECT_EQ(At<UInt64>(*job, 2588), c.kb) << c.bytes;
    DisposeCopyJob(&job);
  }
  std::unique_ptr<CopyJob> job = MakeCopyJobWithArrays(nullptr, nullptr, 0, doc, 0, 0);
  EXPECT_EQ(At<SInt32>(*job, 2584), 0);
  EXPECT_EQ(At<UInt64>(*job, 2588), 0u);
  EXPECT_FALSE(CopyJobHasArrays(*job));
  DisposeCopyJob(&job);
}

TEST_F(CopyJobsTest, BootableCopyClearsTwoPermissionBitsInTheJobOnly) {
  doc.syncKind = kSyncKindBootable;
  doc.masterSide = 1;
  doc.masterCopyFlag = 1;
  doc.permissionOptions[0] = 0x1F;
  std::unique_ptr<CopyJob> job = MakeCopyJobWithArrays(nullptr, nullptr, 0, doc, 0, 0);
  // 0x1F is binary 11111 and 0x07 is 00111, so bits 0x08 and 0x10 are gone from the job. The next
  // check makes sure the document still has them.
  EXPECT_EQ(job->permissionOptions.flags, 0x07);
  EXPECT_EQ(doc.permissionOptions[0], 0x1F);
  EXPECT_EQ(job->bootableCopy, 1);
  EXPECT_EQ(job->keepSyncInfo, 0);  // a master side keeps no sync information
  DisposeCopyJob(&job);
}

// Each name is a 16-bit length followed by UTF-16 units, so the first character is two bytes after
// the length: 528 and 530 for the folder of side A, 2072 and 2074 for the volume of side B.
TEST_F(CopyJobsTest, NamesAndAfterRunFileAreCopiedNotShared) {
  doc.folderUniNameA.length = 1;
  doc.folderUniNameA.unicode[0] = 'A';
  doc.volumeUniNameB.length = 1;
  doc.volumeUniNameB.unicode[0] = 'V';
  doc.openFileAfterRun = 1;
  doc.openFileAlias = NewHandle(8);
  QueueCopyJob(nullptr, nullptr, 0, 2, 2, &doc, nullptr, 0, 0);
  std::unique_ptr<CopyJob> job = DequeueCopyJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(At<UInt16>(*job, 528), 1);
  EXPECT_EQ(At<UInt16>(*job, 530), 'A');
  EXPECT_EQ(At<UInt16>(*job, 2072), 1);
  EXPECT_EQ(At<UInt16>(*job, 2074), 'V');
  EXPECT_NE(doc.openFileAlias, nullptr);  // the queue took a copy; the document keeps its own
  // The test made this handle, and queueing left it with the document, so it is freed here, apart
  // from the job.
  DisposeHandle(doc.openFileAlias);
  DisposeCopyJob(&job);
}


TEST_F(CopyJobsTest, AJobWithFoldersCarriesBothVolumesWithoutThePassword) {
  doc.volumeUniNameA.length = 1;
  doc.volumeUniNameA.unicode[0] = 'D';
  doc.volumeIDA = 0x1234;
  doc.volCreateDateB = 99;
  doc.serverVolumeB = 1;
  doc.autoConnectB = 1;
  doc.serverUserB[0] = 3;
  std::memcpy(doc.serverUserB + 1, "ann", 3);
  doc.serverPasswordB[0] = 6;
  std::memcpy(doc.serverPasswordB + 1, "secret", 6);
  // The folder array is what this case depends on; it belongs to the job and goes with it at the
  // end.
  std::unique_ptr<CopyJob> job = MakeCopyJobWithArrays(NewFolderArray(), nullptr, 0, doc, -101, -102);
  EXPECT_EQ(At<UInt16>(*job, kJobVolumeRecordAOffset), 1);
  EXPECT_EQ(At<UInt16>(*job, kJobVolumeRecordAOffset + 2), 'D');
  // Within a volume record the name is at 0, the creation date at 516 and the volume ID at 520.
  // The ID is checked on side A and the date on side B.
  EXPECT_EQ(At<UInt32>(*job, kJobVolumeRecordAOffset + 520), 0x1234u);
  EXPECT_EQ(JobVRefNum(*job, 1), -101);
  EXPECT_EQ(JobVRefNum(*job, 2), -102);
  EXPECT_EQ(At<UInt32>(*job, kJobVolumeRecordBOffset + 516), 99u);
  EXPECT_EQ(At<UInt8>(*job, kJobVolumeRecordBOffset + 532), 3);
  EXPECT_EQ(At<UInt8>(*job, kJobVolumeRecordBOffset + 596), 1);  // mount it when missing
  EXPECT_EQ(At<UInt8>(*job, kJobVolumeRecordBOffset + 597), 1);  // a server volume
  // The 32 bytes from 564 to 595 must all be zero although the document has a password set: the
  // job carries the user name but not the password.
  for (size_t i = 564; i < 596; ++i) EXPECT_EQ(At<UInt8>(*job, kJobVolumeRecordBOffset + i), 0) << i;
  DisposeCopyJob(&job);
}

}  // namespace
