// Forks: data and resource, positions, sizes, disk full.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files.h"
#include "FilesClassic.h"
#include "FilesTestUtil.h"
#include "ForkRuns.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

class ForkTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string File() { return sandbox.Path("/file"); }
  FSRef ref;
  void SetUp() override {
    WriteFile(File(), "0123456789");
    ref = RefOf(File());
  }
  FSIORefNum Open(bool resource, SInt8 perm) {
    HFSUniStr255 name;
    if (resource) (void)FSGetResourceForkName(&name);
    else (void)FSGetDataForkName(&name);
    FSIORefNum r = 0;
    EXPECT_EQ(FSOpenFork(&ref, name.length, name.unicode, perm, &r), noErr);
    return r;
  }
};

TEST_F(ForkTest, DataForkReadsAtMarkAndFromPositions) {
  FSIORefNum f = Open(false, fsRdPerm);
  char buf[16];
  ByteCount n = 0;
  ASSERT_EQ(FSReadFork(f, fsFromStart | noCacheMask, 2, 3, buf, &n), noErr);
  EXPECT_EQ(std::string(buf, n), "234");
  ASSERT_EQ(FSReadFork(f, fsAtMark, 0, 2, buf, &n), noErr);
  EXPECT_EQ(std::string(buf, n), "56");
  ASSERT_EQ(FSReadFork(f, fsFromLEOF, -1, 1, buf, &n), noErr);
  EXPECT_EQ(std::string(buf, n), "9");
  EXPECT_EQ(FSReadFork(f, fsAtMark, 0, 4, buf, &n), eofErr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(FSReadFork(f, fsFromStart, -5, 1, buf, &n), posErr);
  EXPECT_EQ(FSWriteFork(f, fsFromStart, 0, 1, "x", &n), wrPermErr);
  EXPECT_EQ(FSCloseFork(f), noErr);
  EXPECT_EQ(FSCloseFork(f), rfNumErr);
}

// A reader asks whether a write may be in progress: the file open for
// writing by another process, or by another descriptor of this one, says
// yes; open only for reading, or closed again, no. Asking holds a writer up
// only until the lease's break reaches the reader, and a writer that opens
// the file while it is asked never ends the process.
TEST_F(ForkTest, AReaderSeesWhetherTheFileIsOpenForWriting) {
  FSIORefNum f = Open(false, fsRdPerm);
  EXPECT_FALSE(FSForkIsOpenForWriting(f));
  const int reader = open(File().c_str(), O_RDONLY);
  EXPECT_FALSE(FSForkIsOpenForWriting(f));
  close(reader);
  const int writer = open(File().c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(FSForkIsOpenForWriting(f));
  close(writer);
  EXPECT_FALSE(FSForkIsOpenForWriting(f));

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(File().c_str(), O_WRONLY);
    char c = 'r';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(fd >= 0 ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(FSForkIsOpenForWriting(f));
  (void)!write(done[1], &c, 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(FSForkIsOpenForWriting(f));

  // Writers opening the file over and over while the reader keeps asking.
  const pid_t churn = fork();
  if (churn == 0) {
    for (int i = 0; i < 2000; ++i) close(open(File().c_str(), O_WRONLY));
    _exit(0);
  }
  for (int i = 0; i < 2000; ++i) (void)FSForkIsOpenForWriting(f);
  ASSERT_EQ(waitpid(churn, &status, 0), churn);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int p : {ready[0], ready[1], done[0], done[1]}) close(p);
  EXPECT_EQ(FSCloseFork(f), noErr);

  FSIORefNum w = Open(false, fsRdWrPerm);
  EXPECT_FALSE(FSForkIsOpenForWriting(w));  // asked of a fork open for reading only
  EXPECT_EQ(FSCloseFork(w), noErr);
}

// Starts a process that opens `path` for writing, says so on a pipe and
// keeps the file open until *release is written to; *pid gets it and
// *opened the pipe's reading end.
void StartWriter(const std::string& path, pid_t* pid, int* opened, int* release) {
  int said[2], go[2];
  ASSERT_EQ(pipe(said), 0);
  ASSERT_EQ(pipe(go), 0);
  *pid = fork();
  if (*pid == 0) {
    const int fd = open(path.c_str(), O_WRONLY);
    char c = fd >= 0 ? 'o' : 'f';
    (void)!write(said[1], &c, 1);
    (void)!read(go[0], &c, 1);
    _exit(fd >= 0 ? 0 : 1);
  }
  close(said[1]);
  close(go[0]);
  *opened = said[0];
  *release = go[1];
}

// True when the writer said it opened the file within `seconds` (far less
// than the kernel's lease-break time, 45 seconds by default, which a lease
// nobody gives back holds a writer for).
bool WriterOpenedWithin(int opened, int seconds) {
  struct pollfd p{opened, POLLIN, 0};
  for (int waited = 0; waited < seconds * 10; ++waited) {
    const int n = poll(&p, 1, 100);
    if (n > 0) {
      char c = 0;
      return read(opened, &c, 1) == 1 && c == 'o';
    }
  }
  return false;
}

void EndWriter(pid_t pid, int opened, int release) {
  char c = 'x';
  (void)!write(release, &c, 1);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(opened);
  close(release);
}

// The lease an ask leaves in place answers the next ask: a writer that
// opened the file since is seen (it broke the lease), one that came and went
// again is not, and no writer waits for the reader beyond the moment the
// break reaches it.
TEST_F(ForkTest, AWriterSinceTheLastAskIsSeenAndNotHeldUp) {
  FSIORefNum f = Open(false, fsRdPerm);
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(FSForkIsOpenForWriting(f));
    EXPECT_FALSE(FSForkIsOpenForWriting(f));  // answered by the lease
    pid_t pid = 0;
    int opened = -1, release = -1;
    StartWriter(File(), &pid, &opened, &release);
    EXPECT_TRUE(WriterOpenedWithin(opened, 20));
    EXPECT_TRUE(FSForkIsOpenForWriting(f));
    EXPECT_TRUE(FSForkIsOpenForWriting(f));
    EndWriter(pid, opened, release);
    EXPECT_FALSE(FSForkIsOpenForWriting(f));
    // A writer that opens and closes between two asks leaves nothing to see.
    const int w = open(File().c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    close(w);
    EXPECT_FALSE(FSForkIsOpenForWriting(f));
  }
  EXPECT_EQ(FSCloseFork(f), noErr);
}

// Many readers ask at once, more than the leases whose breaks one signal
// handles: a writer of any one file is held up by none of them, only its
// reader sees it, and the others' leases stay to answer their next ask.
TEST_F(ForkTest, AmongManyAskingReadersOnlyTheWrittenFilesSeesItsWriter) {
  constexpr int kReaders = 80;
  std::vector<std::string> paths;
  std::vector<FSIORefNum> forks;
  for (int i = 0; i < kReaders; ++i) {
    paths.push_back(sandbox.Path("/reader " + std::to_string(i)));
    WriteFile(paths.back(), "r");
    const FSRef r = RefOf(paths.back());
    FSIORefNum f = 0;
    ASSERT_EQ(FSOpenFork(&r, 0, nullptr, fsRdPerm, &f), noErr);
    forks.push_back(f);
    EXPECT_FALSE(FSForkIsOpenForWriting(f));
  }
  for (const int written : {0, kReaders / 2, kReaders - 1}) {
    SCOPED_TRACE(written);
    pid_t pid = 0;
    int opened = -1, release = -1;
    StartWriter(paths[size_t(written)], &pid, &opened, &release);
    EXPECT_TRUE(WriterOpenedWithin(opened, 20));
    for (int i = 0; i < kReaders; ++i)
      EXPECT_EQ(FSForkIsOpenForWriting(forks[size_t(i)]), Boolean(i == written)) << i;
    EndWriter(pid, opened, release);
    EXPECT_FALSE(FSForkIsOpenForWriting(forks[size_t(written)]));
  }
  for (FSIORefNum f : forks) EXPECT_EQ(FSCloseFork(f), noErr);
  // The closed forks hold no lease: writers open their files at once.
  pid_t pid = 0;
  int opened = -1, release = -1;
  StartWriter(paths[0], &pid, &opened, &release);
  EXPECT_TRUE(WriterOpenedWithin(opened, 20));
  EndWriter(pid, opened, release);
}

// A fork run keeps a duplicate of the reader's descriptor past the fork's
// close; the lease an ask took does not stay with it to hold writers up.
TEST_F(ForkTest, ALeaseEndsWithItsForkWhileARunKeepsTheFile) {
  WriteFile(File(), std::string(size_t(2) << 20, 'r'));
  (void)ReadFile(File());
  FSIORefNum f = Open(false, fsRdPerm);
  std::vector<char> buffer(size_t(1) << 20);
  ByteCount n = 0;
  ASSERT_EQ(FSReadFork(f, fsFromStart | kForkRunMask, 0, buffer.size(), buffer.data(), &n), noErr);
  EXPECT_FALSE(FSForkIsOpenForWriting(f));
  EXPECT_EQ(FSCloseFork(f), noErr);
  pid_t pid = 0;
  int opened = -1, release = -1;
  StartWriter(File(), &pid, &opened, &release);
  EXPECT_TRUE(WriterOpenedWithin(opened, 20));
  EndWriter(pid, opened, release);
  FSForgetForkRuns(buffer.data(), buffer.size());
}

TEST_F(ForkTest, DataForkWritesSizesAndRewinds) {
  FSIORefNum f = Open(false, fsRdWrPerm);
  ByteCount n = 0;
  ASSERT_EQ(FSSetForkSize(f, fsFromStart, 0), noErr);
  ASSERT_EQ(FSWriteFork(f, fsAtMark, 0, 5, "hello", &n), noErr);
  ASSERT_EQ(FSSetForkPosition(f, fsFromStart, 0), noErr);
  ASSERT_EQ(FSWriteFork(f, fsAtMark, 0, 1, "J", &n), noErr);
  SInt64 size = 0;
  ASSERT_EQ(FSGetForkSize(f, &size), noErr);
  EXPECT_EQ(size, 5);
  UInt64 allocated = 0;
  EXPECT_EQ(FSAllocateFork(f, kFSAllocDefaultFlags, fsFromStart, 0, 4096, &allocated), noErr);
  EXPECT_EQ(FSFlushFork(f), noErr);
  EXPECT_EQ(FSCloseFork(f), noErr);
  EXPECT_EQ(ReadFile(File()), "Jello");
}

TEST_F(ForkTest, DiskFullIsReportedAndEarlierDataStays) {
  FSIORefNum f = Open(false, fsRdWrPerm);
  ByteCount n = 0;
  {
    ScopedSysCallFault fault("pwrite", ENOSPC);
    EXPECT_EQ(FSWriteFork(f, fsFromStart, 10, 3, "abc", &n), dskFulErr);
    EXPECT_EQ(n, 0u);
  }
  ASSERT_EQ(FSSetForkPosition(f, fsFromStart, 10), noErr);  // the retry path
  EXPECT_EQ(FSWriteFork(f, fsAtMark, 0, 3, "abc", &n), noErr);
  EXPECT_EQ(FSCloseFork(f), noErr);
  EXPECT_EQ(ReadFile(File()), "0123456789abc");
}

TEST_F(ForkTest, ResourceForkOfOneMegabyteRoundTrips) {
  std::vector<UInt8> data(1 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UInt8(i * 7 + (i >> 13));
  FSIORefNum w = Open(true, fsRdWrPerm);
  ByteCount n = 0;
  for (size_t off = 0; off < data.size(); off += 65536)
    ASSERT_EQ(FSWriteFork(w, fsAtMark, 0, 65536, data.data() + off, &n), noErr);
  ASSERT_EQ(FSCloseFork(w), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes | kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr),
            noErr);
  EXPECT_EQ(info.rsrcLogicalSize, data.size());
  EXPECT_EQ(info.dataLogicalSize, 10u);
  FSIORefNum r = Open(true, fsRdPerm);
  std::vector<UInt8> back(data.size());
  ASSERT_EQ(FSReadFork(r, fsFromStart, 0, back.size(), back.data(), &n), noErr);
  EXPECT_EQ(back, data);
  EXPECT_EQ(FSCloseFork(r), noErr);
}

TEST_F(ForkTest, ForksAreIteratedDataThenResource) {
  CatPositionRec pos{};
  HFSUniStr255 name;
  SInt64 size = 0;
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(name.length, 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), errFSNoMoreItems);
  FSIORefNum w = Open(true, fsWrPerm);
  ByteCount n;
  ASSERT_EQ(FSWriteFork(w, fsAtMark, 0, 4, "rsrc", &n), noErr);
  ASSERT_EQ(FSCloseFork(w), noErr);
  pos.initialize = 0;
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(HostName(name), "RESOURCE_FORK");
  EXPECT_EQ(size, 4);
  EXPECT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), errFSNoMoreItems);
}

TEST_F(ForkTest, OpenForkShowsInNodeFlags) {
  FSIORefNum f = Open(false, fsRdPerm);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_TRUE(info.nodeFlags & kFSNodeForkOpenMask);
  EXPECT_EQ(FSCloseFork(f), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_FALSE(info.nodeFlags & kFSNodeForkOpenMask);
}

TEST_F(ForkTest, ClassicRefnumCalls) {
  FSIORefNum f = Open(false, fsRdWrPerm);
  SInt32 eof = 0;
  ASSERT_EQ(GetEOF(f, &eof), noErr);
  EXPECT_EQ(eof, 10);
  ASSERT_EQ(SetFPos(f, fsFromStart, 8), noErr);
  SInt32 count = 4;
  char buf[8];
  EXPECT_EQ(FSRead(f, &count, buf), eofErr);
  EXPECT_EQ(count, 2);
  count = 2;
  EXPECT_EQ(FSWrite(f, &count, "ab"), noErr);
  SInt32 pos = 0;
  EXPECT_EQ(GetFPos(f, &pos), noErr);
  EXPECT_EQ(pos, 12);
  EXPECT_EQ(SetEOF(f, 3), noErr);
  EXPECT_EQ(FSClose(f), noErr);
  EXPECT_EQ(ReadFile(File()), "012");
}

}  // namespace
