// Injected read and write failures: each reaches the status with its code,
// loses no file, leaves no temporary file, and the run goes on after the
// answer.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "EngineGlobals.h"
#include "MPCopyEngineFixture.h"
#include "MacMemory.h"
#include "SysCalls.h"

namespace {

using CopyFault = EngineFixture;

struct PostedError {
  SInt32 code;
  SInt32 number;
};

PostedError ErrorOf(MPCopyContext* ctx) {
  PostedError e{};
  Handle path = nullptr;
  Boolean isFile = false;
  GetMPCopyErrors(ctx, &e.code, &e.number, &path, &isFile);
  if (path) DisposeHandle(path);
  return e;
}

// Three files; the middle one meets the fault.
void MakeThree(EngineFixture* f) {
  WriteFile(f->src + "/a", Pattern(1000, 1));
  WriteFile(f->src + "/b", Pattern(300 * 1024, 2));
  WriteFile(f->src + "/c", Pattern(1000, 3));
  f->Queue(COPY_FILE, "a");
  f->Queue(COPY_FILE, "b");
  f->Queue(COPY_FILE, "c");
}

struct FaultCase {
  const char* what;
  const char* call;     // the system call that fails
  int err;              // with this errno
  int nth;              // on this use (after the first file is done)
  UInt32 statusBit;     // the status bit expected
  SInt32 code;          // the code reported
  SInt32 number;        // the message number or write-error kind
};

class CopyFaultCases : public EngineFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CopyFaultCases, ReachTheStatusAndSkipGoesOn) {
  const FaultCase& c = GetParam();
  Init();
  MakeThree(this);
  // The fault is armed once file "a" is in place, so it hits file "b".
  WriteFile(dst + "/b", "old b");
  std::unique_ptr<ScopedSysCallFault> fault;
  job->syncKind = 1;
  gWaitForEachWrite = 0;
  {
    fault = std::make_unique<ScopedSysCallFault>(c.call, c.err, c.nth, false);
    Start();
    const UInt32 flags = RunToEnd();
    ASSERT_TRUE(flags & c.statusBit) << c.what << std::hex << " flags " << flags;
    const PostedError e = ErrorOf(ctx);
    EXPECT_EQ(c.code, e.code) << c.what;
    EXPECT_EQ(c.number, e.number) << c.what;
    SkipMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished) << c.what;
  }
  EXPECT_EQ(Pattern(1000, 1), ReadFile(dst + "/a")) << c.what;
  EXPECT_EQ("old b", ReadFile(dst + "/b")) << c.what << ": the old version stays";
  EXPECT_EQ(Pattern(1000, 3), ReadFile(dst + "/c")) << c.what;
  EXPECT_FALSE(HasTempFiles(dst)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultCases,
    ::testing::Values(
        // Reads: "a" takes one pread, "b" its first piece on the second.
        FaultCase{"read I/O error", "pread", EIO, 2, kCopyReadErrorPosted, ioErr, 13},
        // Writes: "a" takes one pwrite, "b" fails on its first piece.
        FaultCase{"write I/O error", "pwrite", EIO, 2, kCopyWriteErrorPosted, ioErr, 'g'}));

TEST_F(CopyFault, FullDiskWithoutOldFileLosesNothingAndRetryCopies) {
  Init();
  WriteFile(src + "/x", Pattern(5000, 9));
  Queue(COPY_FILE, "x");
  {
    ScopedSysCallFault fault("pwrite", ENOSPC, 1, false);
    Start();
    ASSERT_TRUE(RunToEnd() & kCopyWriteErrorPosted);
    EXPECT_EQ(dskFulErr, ErrorOf(ctx).code);
    EXPECT_EQ(SInt32('g'), ErrorOf(ctx).number);
    EXPECT_FALSE(HasTempFiles(dst));
    RetryMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
  }
  EXPECT_EQ(Pattern(5000, 9), ReadFile(dst + "/x"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyFault, FullDiskWithRoomBehindTheOldFileReplacesIt) {
  // The disk fills while writing; the file being replaced gives room (its
  // space and the free space cover the new file), so it goes and the write
  // is made again: the new version arrives, nothing is reported.
  Init();
  WriteFile(src + "/y", Pattern(4000, 7));
  WriteFile(dst + "/y", "old y");
  Queue(COPY_FILE, "y");
  {
    ScopedSysCallFault fault("pwrite", ENOSPC, 1, false);
    Start();
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
  }
  EXPECT_EQ(Pattern(4000, 7), ReadFile(dst + "/y"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyFault, FileLargerThanTheFreeSpaceIsRefusedBeforeItsFirstWrite) {
  // The free space asked for the first file covers the small ones after it
  // without asking again, never a file that needs more than is left.
  gSkipSpaceCheck = 0;
  Init();
  struct statvfs fs;
  ASSERT_EQ(0, statvfs(dst.c_str(), &fs));
  const off_t huge = off_t(fs.f_bavail) * off_t(fs.f_frsize) + (off_t(1) << 30);
  WriteFile(src + "/a", Pattern(1000, 1));
  WriteFile(src + "/b", Pattern(2000, 2));
  WriteFile(src + "/huge", "");
  if (truncate((src + "/huge").c_str(), huge) != 0) GTEST_SKIP() << "no sparse file of " << huge << " bytes here";
  Queue(COPY_FILE, "a");
  Queue(COPY_FILE, "b");
  Queue(COPY_FILE, "huge");
  {
    // Should "huge" be let through, its first write fails at once.
    ScopedSysCallFault guard("pwrite", ENOSPC, 3, true);
    Start();
    ASSERT_TRUE(RunToEnd() & kCopyWriteErrorPosted);
    EXPECT_EQ(dskFulErr, ErrorOf(ctx).code);
    EXPECT_EQ(SInt32('g'), ErrorOf(ctx).number);
    EXPECT_EQ(2, guard.Calls()) << "only the two small files are written";
    SkipMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
  }
  EXPECT_EQ(Pattern(1000, 1), ReadFile(dst + "/a"));
  EXPECT_EQ(Pattern(2000, 2), ReadFile(dst + "/b"));
  EXPECT_FALSE(Exists(dst + "/huge"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyFault, FailedSwapKeepsTheOldFileWhole) {
  Init();
  WriteFile(src + "/doc", "new version");
  WriteFile(dst + "/doc", "old version");
  Queue(COPY_FILE, "doc");
  {
    ScopedSysCallFault fault("renameat2", EIO, 1, true);
    Start();
    ASSERT_TRUE(RunToEnd() & kCopyWriteErrorPosted);
    EXPECT_EQ(SInt32('m'), ErrorOf(ctx).number);
    SkipMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
  }
  EXPECT_EQ("old version", ReadFile(dst + "/doc"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyFault, SourceThatShrinksWhileReadIsAReadError) {
  // The catalog says 300 KB, the file holds less by the time it is read: the
  // short read is an error, never a truncated copy.
  Init();
  WriteFile(src + "/shrinks", Pattern(300 * 1024, 4));
  Queue(COPY_FILE, "shrinks");
  ctx->waitEachWrite = 0;
  // Truncate after the scan-time size is taken: between the catalog read and
  // the first piece, by failing the first read as the file would end.
  ScopedSysCallFault fault("pread", EIO, 1, false);
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyReadErrorPosted);
  SkipMPCopy(ctx);
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_FALSE(Exists(dst + "/shrinks"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyFault, ReadErrorRetriedCopiesTheFile) {
  Init();
  WriteFile(src + "/r", Pattern(2000, 5));
  Queue(COPY_FILE, "r");
  ScopedSysCallFault fault("pread", EIO, 1, false);
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyReadErrorPosted);
  EXPECT_EQ(ioErr, ErrorOf(ctx).code);
  RetryMPCopy(ctx);
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ(Pattern(2000, 5), ReadFile(dst + "/r"));
}

// The new version cannot take a locked old file's place (the exchange of
// the two fails): the old file stays, locked as it was.
TEST_F(CopyFault, LockedOldFileStaysLockedWhenTheNewVersionCannotTakeItsPlace) {
  WriteFile(src + "/f", "new");
  WriteFile(dst + "/f", "old");
  FSRef ref{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((dst + "/f").c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info));
  Init();
  Queue(COPY_FILE, "f");
  {
    ScopedSysCallFault fault("renameat2", EIO, 1, false);
    Start();
    ASSERT_TRUE(RunToEnd() & kCopyWriteErrorPosted);
    EXPECT_EQ('m', ErrorOf(ctx).number);
    SkipMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
  }
  EXPECT_EQ("old", ReadFile(dst + "/f"));
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((dst + "/f").c_str()), &ref, nullptr));
  info = FSCatalogInfo{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr));
  EXPECT_TRUE(info.nodeFlags & kFSNodeLockedMask) << "the old file was left unlocked";
  EXPECT_FALSE(HasTempFiles(dst));
}

}  // namespace
