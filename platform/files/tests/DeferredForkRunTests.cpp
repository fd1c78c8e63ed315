// Deferred fork runs: a read that leaves a run unread, and the write that
// then takes the bytes from the source itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "ForkRunFixture.h"
#include "SysCalls.h"

namespace {

constexpr ByteCount kRun = (ByteCount(2) << 20) + 4096;  // above the smallest run copied
constexpr size_t kSourceSize = kRun + 5000;
constexpr SInt64 kAt = 300;  // where the run starts in the source
constexpr char kUnread = '#';

// Counts the writes made through the seam and passes them on.
std::atomic<int> gSeamWrites{0};
ssize_t CountingPwrite(int fd, const void* buf, size_t n, off_t off) {
  gSeamWrites.fetch_add(1);
  return kRealSysCalls.pwrite(fd, buf, n, off);
}

class DeferredRunTest : public ForkRunFixture {
 public:
  void SetUp() override { OpenFiles(kSourceSize, kRun, kUnread); }
  // Reads the run at kAt with deferral allowed; true when it was deferred
  // (the buffer untouched), which needs the kernel to report the page cache.
  bool ReadDeferred() {
    ByteCount n = 0;
    EXPECT_EQ(FSReadFork(src, fsFromStart | kForkRunMask | kForkRunDeferMask, kAt, kRun,
                         buffer.data(), &n),
              noErr);
    EXPECT_EQ(n, kRun);
    SInt64 mark = 0;
    EXPECT_EQ(FSGetForkPosition(src, &mark), noErr);
    EXPECT_EQ(mark, kAt + SInt64(kRun));
    const bool deferred = FSForkHasDeferredRuns(src);
    if (deferred) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(kRun, kUnread));
    }
    return deferred;
  }
  // Writes the buffer as the run at offset 10 of `fork`; its error.
  OSErr WriteRun(FSIORefNum fork, ByteCount* written = nullptr) {
    ByteCount n = 0;
    const OSErr err = FSWriteFork(fork, fsFromStart | kForkRunMask, 10, kRun, buffer.data(), &n);
    if (written) *written = n;
    return err;
  }
};

#define REQUIRE_DEFERRED()                                                      \
  do {                                                                          \
    if (!ReadDeferred()) GTEST_SKIP() << "the kernel does not report the page cache"; \
  } while (0)

TEST_F(DeferredRunTest, TheWriteTakesTheBytesFromTheSource) {
  REQUIRE_DEFERRED();
  ByteCount n = 0;
  ASSERT_EQ(WriteRun(dst, &n), noErr);
  EXPECT_EQ(n, kRun);
  EXPECT_TRUE(Written() == Pattern(kSourceSize, 1).substr(size_t(kAt), kRun));
  SInt64 mark = 0;
  ASSERT_EQ(FSGetForkPosition(dst, &mark), noErr);
  EXPECT_EQ(mark, SInt64(10 + kRun));
}

// Whatever way the bytes go, they are the source's as of the write; a source
// that no longer holds the run is the write's error, never a silent hole.
TEST_F(DeferredRunTest, TheFallbackWritesTheSourceAsItIsAtTheWrite) {
  struct Case {
    const char* what;
    void (*between)(DeferredRunTest* t);  // between the read and the write
    OSErr expected;
    int seed;  // the source pattern expected, when the write succeeds
  } cases[] = {
      {"source unchanged", [](DeferredRunTest*) {}, noErr, 1},
      {"source rewritten in place",
       [](DeferredRunTest* t) {
         const std::string now = Pattern(kSourceSize, 2);
         const int fd = open(t->Src().c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, now.data(), now.size(), 0), ssize_t(now.size()));
         close(fd);
       },
       noErr, 2},
      {"source truncated inside the run",
       [](DeferredRunTest* t) { ASSERT_EQ(truncate(t->Src().c_str(), kAt + 4096), 0); }, eofErr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool throughSeam : {false, true}) {
      SCOPED_TRACE(throughSeam ? "writes through the seam" : "real writes");
      WriteFile(Src(), Pattern(kSourceSize, 1));
      (void)ReadFile(Src());
      ASSERT_EQ(truncate(Dst().c_str(), 0), 0);
      std::fill(buffer.begin(), buffer.end(), kUnread);
      REQUIRE_DEFERRED();
      c.between(this);
      gSeamWrites = 0;
      if (throughSeam) gSysCalls.pwrite = CountingPwrite;
      const OSErr err = WriteRun(dst);
      gSysCalls.pwrite = kRealSysCalls.pwrite;
      EXPECT_EQ(err, c.expected);
      if (throughSeam && c.expected == noErr) {
        EXPECT_GT(gSeamWrites.load(), 0);
      }
      if (c.expected == noErr) {
        EXPECT_TRUE(Written() == Pattern(kSourceSize, c.seed).substr(size_t(kAt), kRun));
      }
      FSForgetForkRuns(buffer.data(), buffer.size());
    }
  }
}

// A run whose space is given back before its write (as when a ring reuses
// space out of turn) leaves the buffer as a plain read would have.
TEST_F(DeferredRunTest, ARunDroppedBeforeItsWriteIsReadIntoItsBuffer) {
  REQUIRE_DEFERRED();
  FSForgetForkRuns(buffer.data() + kRun / 2, 1);
  const std::string expected = Pattern(kSourceSize, 1).substr(size_t(kAt), kRun);
  EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) == expected);
  ASSERT_EQ(WriteRun(dst), noErr);
  EXPECT_TRUE(Written() == expected);
}

TEST_F(DeferredRunTest, AFailedWriteKeepsTheRunForItsRetry) {
  REQUIRE_DEFERRED();
  {
    ScopedSysCallFault fault("pwrite", ENOSPC, 1, false);
    EXPECT_EQ(WriteRun(dst), dskFulErr);
    EXPECT_EQ(fault.Calls(), 1);
  }
  ASSERT_EQ(WriteRun(dst), noErr);
  EXPECT_TRUE(Written() == Pattern(kSourceSize, 1).substr(size_t(kAt), kRun));
}

TEST_F(DeferredRunTest, AResourceForkTakesTheSourceBytesToo) {
  REQUIRE_DEFERRED();
  HFSUniStr255 rsrc;
  ASSERT_EQ(FSGetResourceForkName(&rsrc), noErr);
  const FSIORefNum fork = Open(Dst(), fsWrPerm, rsrc.length, rsrc.unicode);
  ASSERT_NE(fork, 0);
  ASSERT_EQ(WriteRun(fork), noErr);
  std::vector<char> back(kRun);
  ByteCount n = 0;
  EXPECT_EQ(FSReadFork(fork, fsFromStart, 10, kRun, back.data(), &n), noErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  EXPECT_TRUE(std::string(back.begin(), back.end()) ==
              Pattern(kSourceSize, 1).substr(size_t(kAt), kRun));
}

// Reads that must see their own errors, or that the write could not stand
// for, are read at once.
TEST_F(DeferredRunTest, ReadsThatCannotBeDeferredAreReadAtOnce) {
  {
    ScopedSysCallFault fault("pread", EIO);
    ByteCount n = 0;
    EXPECT_EQ(FSReadFork(src, fsFromStart | kForkRunMask | kForkRunDeferMask, kAt, kRun,
                         buffer.data(), &n),
              ioErr);
  }
  ByteCount n = 0;
  const SInt64 late = SInt64(kSourceSize - kRun / 2);
  EXPECT_EQ(FSReadFork(src, fsFromStart | kForkRunMask | kForkRunDeferMask, late, kRun,
                       buffer.data(), &n),
            eofErr);
  EXPECT_EQ(n, kSourceSize - size_t(late));
  EXPECT_TRUE(std::string(buffer.data(), n) == Pattern(kSourceSize, 1).substr(size_t(late)));
  EXPECT_FALSE(FSForkHasDeferredRuns(src));
}

// A run not wholly in the page cache is read at once: its disk errors are
// then the read's, as without deferral.
TEST_F(DeferredRunTest, ARunNotInMemoryIsReadAtOnce) {
  ASSERT_EQ(FSCloseFork(src), noErr);
  src = 0;
  const int fd = open(Src().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fdatasync(fd), 0);
  ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  struct {
    UInt64 off, len;
  } range{0, kSourceSize};
  UInt64 stat[5] = {};
  const bool evicted = syscall(451, fd, &range, stat, 0) == 0 && stat[0] == 0;
  close(fd);
  if (!evicted) GTEST_SKIP() << "the source's pages could not be dropped from memory";
  src = Open(Src(), fsRdPerm);
  ByteCount n = 0;
  ASSERT_EQ(FSReadFork(src, fsFromStart | kForkRunMask | kForkRunDeferMask, kAt, kRun,
                       buffer.data(), &n),
            noErr);
  EXPECT_FALSE(FSForkHasDeferredRuns(src));
  EXPECT_TRUE(std::string(buffer.begin(), buffer.end()) ==
              Pattern(kSourceSize, 1).substr(size_t(kAt), kRun));
}

}  // namespace
