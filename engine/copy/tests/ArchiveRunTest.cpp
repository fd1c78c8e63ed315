// Copy runs that archive on the destination side: two real trees in a
// sandbox are scanned, the builder queues the archive groups and moves, and
// the engine runs to the end. Then the archive on disk and its
// "GroupFolderSize" record are checked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "CheckFoldersRH.h"
#include "DocWinInfo.h"
#include "EngineGlobals.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "Files.h"
#include "MPArchive.h"
#include "MPCopy.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "ScanTreeFixture.h"
#include "SyncInfoArray.h"
#include "SysCalls.h"
#include "TestNames.h"
#include "TextUtils.h"

namespace {

constexpr UInt32 kRunTime = 3000000000u;  // the run's start, Mac seconds
constexpr UInt32 kDay = 86400;

// The 32 bytes of a GroupFolderSize file, field by field at their offsets.
struct RawGroupRecord {
  SInt32 blockSize;
  UInt32 blockMask;
  SInt32 fileCount;
  UInt32 blockCount;
  UInt64 byteCount;
  UInt32 lastArchiveTime;
  UInt32 reserved;
};

RawGroupRecord ReadGroupRecordFile(const std::string& group, size_t* size) {
  const std::string bytes = CopyRunTest::Contents(group + "/GroupFolderSize");
  *size = bytes.size();
  RawGroupRecord r{};
  if (bytes.size() != 32) return r;
  const char* p = bytes.data();
  std::memcpy(&r.blockSize, p + 0, 4);
  std::memcpy(&r.blockMask, p + 4, 4);
  std::memcpy(&r.fileCount, p + 8, 4);
  std::memcpy(&r.blockCount, p + 12, 4);
  std::memcpy(&r.byteCount, p + 16, 8);
  std::memcpy(&r.lastArchiveTime, p + 24, 4);
  std::memcpy(&r.reserved, p + 28, 4);
  return r;
}

class ArchiveRun : public CopyRunTest {
 protected:
  std::string archive;
  SInt32 archiveIndex = -1;

  void SetUp() override {
    CopyRunTest::SetUp();
    archive = volume + "/Archive";
    ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
  }
  // Scans A and B as an A-to-B mirror, adds B's archive folder to the array
  // as the scan's preparation does, and marks every file of B that the run
  // deletes or replaces for archiving.
  void ScanWithArchiveOnB() {
    ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
    FSRef ref;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(archive.c_str()), &ref, nullptr));
    FSCatalogInfo ai{};
    HFSUniStr255 name{};
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &ai, &name, nullptr, nullptr));
    archiveIndex = AddNewFolder(scan->folders, scan->files, &ref, &name, ai.volume, ai.nodeID, 1, nullptr, -1,
                                2 | kAddFolderExists | kAddFolderSkip, 0);
    ASSERT_GE(archiveIndex, 0);
    FolderHeader(scan->folders)->sides[1].archiveFolderIndex = archiveIndex;
    const SInt32 n = FileHeader(scan->files)->filledFileEntries;
    for (SInt32 i = 0; i < n; ++i) {
      FileRecord* r = GetFileRecord(scan->files, i, 0);
      if (!(r->flags & kFileSideB)) continue;
      const bool replaced = r->counterpart >= 0 && (GetFileRecord(scan->files, r->counterpart, 0)->flags & kFileCopy);
      if ((r->flags & kFileDelete) || replaced) r->flags |= kFileArchive;
    }
    job->archiveFlags = kArchiveSideB;
    job->runStartTime = kRunTime;
  }
  // Runs the queue to the end and disposes of the engine, which writes the
  // group records back.
  void RunToEnd() {
    run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
    ASSERT_NE(nullptr, run);
    const UInt32 flags = PollToEnd();
    ASSERT_TRUE(flags & kCopyFinished) << std::hex << flags;
    EXPECT_EQ(noErr, DisposeMPCopy(run));
    run = nullptr;
  }
  UInt32 VolumeBlockSize() {
    struct stat st;
    EXPECT_EQ(0, stat(archive.c_str(), &st));
    return UInt32(st.st_blksize);
  }
};

TEST_F(ArchiveRun, ReplacedAndDeletedFilesGoIntoTheRunsArchiveFolderWithTheirFolders) {
  const time_t base = 1700000000;
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old content", base);
  Put("B/extra.txt", "extra!", base);
  Put("A/sub/keep.txt", "k", base);
  Put("B/sub/keep.txt", "k", base);
  Put("B/sub/gone.txt", "deep old", base);
  ASSERT_NO_FATAL_FAILURE(ScanWithArchiveOnB());
  ASSERT_NO_FATAL_FAILURE(RunToEnd());

  // The destination is the mirror of A.
  EXPECT_EQ("new content", Contents(volume + "/B/changed.txt"));
  EXPECT_FALSE(Exists(volume + "/B/extra.txt"));
  EXPECT_FALSE(Exists(volume + "/B/sub/gone.txt"));
  EXPECT_EQ("k", Contents(volume + "/B/sub/keep.txt"));
  // The old versions: "Current Group" / the run's dated folder / the files'
  // folder chain, from the top folder B down; nothing lies loose in the
  // run's folder.
  const std::string group = archive + "/Current Group";
  const std::string runFolder = group + "/" + ArchiveName(kRunTime) + "/B";
  EXPECT_FALSE(Exists(group + "/" + ArchiveName(kRunTime) + "/changed.txt"));
  EXPECT_EQ("old content", Contents(runFolder + "/changed.txt"));
  EXPECT_EQ("extra!", Contents(runFolder + "/extra.txt"));
  EXPECT_EQ("deep old", Contents(runFolder + "/sub/gone.txt"));
  EXPECT_FALSE(Exists(runFolder + "/sub/keep.txt"));

  // The group's record: 32 bytes, host order, at the documented offsets.
  size_t size = 0;
  const RawGroupRecord r = ReadGroupRecordFile(group, &size);
  ASSERT_EQ(32u, size);
  const UInt32 block = VolumeBlockSize();
  EXPECT_EQ(SInt32(block), r.blockSize);
  EXPECT_EQ(block - 1, r.blockMask);
  EXPECT_EQ(3, r.fileCount);
  EXPECT_EQ(3u, r.blockCount);  // one block each: every fork rounds up
  EXPECT_EQ(UInt64(11 + 6 + 8), r.byteCount);
  EXPECT_EQ(kRunTime, r.lastArchiveTime);
  EXPECT_EQ(0u, r.reserved);
  struct stat st;
  ASSERT_EQ(0, lstat((group + "/GroupFolderSize").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0u, st.st_mode & S_IWOTH);
}

TEST_F(ArchiveRun, FullGroupIsClosedUnderItsNewestArchivesNameAndANewGroupBegins) {
  const time_t base = 1700000000;
  const UInt32 earlier = kRunTime - 3 * kDay;
  // A current group already holding 900,000 bytes, limit 1,000,000.
  const std::string group = archive + "/Current Group";
  const std::string older = group + "/" + ArchiveName(earlier);
  ASSERT_EQ(0, mkdir(group.c_str(), 0755));
  ASSERT_EQ(0, mkdir(older.c_str(), 0755));
  std::ofstream(older + "/big.bin", std::ios::binary) << std::string(900000, 'b');
  Put("A/report.txt", std::string(200000, 'n'), base + 3600);
  Put("B/report.txt", std::string(200000, 'o'), base);
  ASSERT_NO_FATAL_FAILURE(ScanWithArchiveOnB());
  job->archiveFlags |= kArchiveGroupLimitB;
  job->groupByteLimitB = 1000000;
  ASSERT_NO_FATAL_FAILURE(RunToEnd());

  // The old group took its newest archive's name; its contents stayed.
  const std::string closed = archive + "/" + ArchiveName(earlier);
  EXPECT_EQ(900000u, Contents(closed + "/" + ArchiveName(earlier) + "/big.bin").size());
  size_t size = 0;
  RawGroupRecord oldRecord = ReadGroupRecordFile(closed, &size);
  ASSERT_EQ(32u, size);
  EXPECT_EQ(1, oldRecord.fileCount);
  EXPECT_EQ(900000u, oldRecord.byteCount);
  // The replaced file opened a new "Current Group".
  const std::string runFolder = group + "/" + ArchiveName(kRunTime) + "/B";
  EXPECT_EQ(std::string(200000, 'o'), Contents(runFolder + "/report.txt"));
  EXPECT_EQ(std::string(200000, 'n'), Contents(volume + "/B/report.txt"));
  const RawGroupRecord r = ReadGroupRecordFile(group, &size);
  ASSERT_EQ(32u, size);
  const UInt32 block = VolumeBlockSize();
  EXPECT_EQ(1, r.fileCount);
  EXPECT_EQ(200000u, r.byteCount);
  EXPECT_EQ((200000 + block - 1) / block, r.blockCount);
  EXPECT_EQ(kRunTime, r.lastArchiveTime);
}

TEST_F(ArchiveRun, ArchiveOnAnotherVolumeReceivesCopiesBeforeTheOriginalsGo) {
  archive = sandbox.AddFolderVolume("Other") + "/Archive";
  ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
  const time_t base = 1700000000;
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old content", base);
  Put("B/extra.txt", "extra!", base);
  ASSERT_NO_FATAL_FAILURE(ScanWithArchiveOnB());
  ASSERT_NO_FATAL_FAILURE(RunToEnd());
  const std::string runFolder = archive + "/Current Group/" + ArchiveName(kRunTime) + "/B";
  EXPECT_EQ("old content", Contents(runFolder + "/changed.txt"));
  EXPECT_EQ("extra!", Contents(runFolder + "/extra.txt"));
  EXPECT_EQ("new content", Contents(volume + "/B/changed.txt"));
  EXPECT_FALSE(Exists(volume + "/B/extra.txt"));
}

TEST_F(ArchiveRun, VanishedArchiveStopsTheRunBeforeAnythingIsReplacedOrDeleted) {
  const time_t base = 1700000000;
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old content", base);
  Put("B/extra.txt", "extra!", base);
  ASSERT_NO_FATAL_FAILURE(ScanWithArchiveOnB());
  ASSERT_EQ(0, rmdir(archive.c_str()));
  run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
  ASSERT_NE(nullptr, run);
  const UInt32 flags = PollToEnd();
  ASSERT_TRUE(flags & kCopyReadErrorPosted) << std::hex << flags;
  const PostedCopyError posted = GetPostedCopyError(run);
  // Making the group folder fails: the folder cannot be created (8).
  EXPECT_EQ(8, posted.number);
  EXPECT_NE(0, posted.code);
  StopMPCopy(run);
  EXPECT_TRUE(PollFor(kCopyStopped) & kCopyStopped);
  EXPECT_EQ("old content", Contents(volume + "/B/changed.txt"));
  EXPECT_EQ("extra!", Contents(volume + "/B/extra.txt"));
  EXPECT_FALSE(Exists(archive));
}

}  // namespace

namespace {

// An archive on another volume that cannot take the old version (putting
// the copy in place fails, as on a full disk): the file the copy was to
// replace, or the deletion to remove, stays where it is, and the failure is
// posted.
TEST_F(ArchiveRun, ArchiveCopyThatCannotBeWrittenKeepsTheFileItWasToReplaceOrDelete) {
  struct Case {
    const char* what;
    bool replace;  // A has a newer version (else the file is an extra, deleted)
  };
  const Case cases[] = {{"replaced", true}, {"deleted", false}};
  const time_t base = 1700000000;
  const std::string other = sandbox.AddFolderVolume("Other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisposeScan();
    scan = std::make_unique<FolderScanContext>();
    doc = std::make_unique<DocWinInfo>();
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    std::filesystem::remove_all(volume + "/A");
    std::filesystem::remove_all(volume + "/B");
    std::filesystem::remove_all(other + "/Archive");
    archive = other + "/Archive";
    ASSERT_EQ(0, mkdir(archive.c_str(), 0755));
    ASSERT_EQ(0, mkdir((volume + "/A").c_str(), 0755));
    if (c.replace) Put("A/file.txt", "new content", base + 3600);
    Put("B/file.txt", "old content", base);
    ASSERT_NO_FATAL_FAILURE(ScanWithArchiveOnB());
    int writeErrors = 0;
    {
      // The first rename of the run puts the archive copy in place.
      ScopedSysCallFault full("renameat2", ENOSPC, 1, /*sticky=*/false);
      run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
      ASSERT_NE(nullptr, run);
      for (int answers = 0; answers < 10; ++answers) {
        const UInt32 flags = PollToEnd();
        ASSERT_NE(0u, flags) << "the run never ended";
        if (flags & (kCopyFinished | kCopyStopped)) break;
        if (flags & kCopyWriteErrorPosted) {
          ++writeErrors;
          EXPECT_EQ(dskFulErr, GetPostedCopyError(run).code);
        }
        SkipMPCopy(run);
      }
      EXPECT_STREQ("renameat2", full.Failed());
    }
    EXPECT_EQ(noErr, DisposeMPCopy(run));
    run = nullptr;
    EXPECT_EQ(1, writeErrors);
    EXPECT_EQ("old content", Contents(volume + "/B/file.txt"));
  }
}

}  // namespace
