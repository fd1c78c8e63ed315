// Answers to posted errors when the two tasks and the caller overlap: a
// restart still on its way when a task fails is never taken for the answer
// to that failure, an answer is for the error the status reported, and the
// error names its item in full. Each case steers the tasks through the
// platform's open calls, so the overlap is the same on every run.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MPCopyEngineFixture.h"
#include "MacMemory.h"
#include "SysCallPaths.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

// Decides an open call of the platform: 0 lets it through, an errno makes it
// fail with that. Called on the engine's tasks.
using OpenDecision = std::function<int(const std::string& path, int flags)>;

OpenDecision gDecideOpen;

int SteeredOpen(const char* path, int flags, mode_t mode) {
  if (gDecideOpen) {
    if (const int err = gDecideOpen(path, flags)) {
      errno = err;
      return -1;
    }
  }
  return kRealSysCalls.open(path, flags, mode);
}

// The same for the opens made in a folder's descriptor.
int SteeredOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  if (gDecideOpen) {
    if (const int err = gDecideOpen(PathAt(dirfd, path), flags)) {
      errno = err;
      return -1;
    }
  }
  return kRealSysCalls.openat(dirfd, path, flags, mode);
}

bool IsRead(int flags) { return (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT); }

// Waits (1 ms steps, 10 s at most) until `done` holds; whether it did.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    usleep(1000);
  }
  return done();
}

// A reported error as the status window shows it.
struct Reported {
  bool isWrite = false;
  SInt32 code = 0;
  SInt32 number = 0;
  SInt32 element = -1;
  std::string path;  // the path text, in UTF-8
};

Reported TakeReported(MPCopyContext* ctx, UInt32 flags) {
  Reported r;
  r.isWrite = (flags & kCopyWriteErrorPosted) != 0;
  r.element = GetMPCopyErrorElement(ctx);
  Handle path = nullptr;
  GetMPCopyErrors(ctx, &r.code, &r.number, &path, nullptr);
  if (path) {
    const UInt16* units = reinterpret_cast<const UInt16*>(*path);
    EXPECT_TRUE(UTF16ToUTF8Escaped(units + 1, units[0], &r.path));
    DisposeHandle(path);
  }
  return r;
}

struct CopyAnswer : EngineFixture {
  std::string kdir;      // a destination folder where files cannot be made
  SInt32 kdirIndex = -1;

  void SetUp() override {
    EngineFixture::SetUp();
    kdir = dst + "/kdir";
    ASSERT_EQ(0, mkdir(kdir.c_str(), 0755));
    kdirIndex = AddFolderRecord(kdir, "kdir");
    ASSERT_EQ(2, kdirIndex);
  }

  // The tasks are gone before the open calls are the real ones again.
  void TearDown() override {
    EngineFixture::TearDown();
    gSysCalls.open = kRealSysCalls.open;
    gSysCalls.openat = kRealSysCalls.openat;
    gDecideOpen = nullptr;
  }

  void Steer(OpenDecision decide) {
    gDecideOpen = std::move(decide);
    gSysCalls.open = SteeredOpen;
    gSysCalls.openat = SteeredOpenat;
  }

  // Answers every error with skip until the run ends; the errors, in order.
  std::vector<Reported> SkipEachToTheEnd() {
    std::vector<Reported> seen;
    for (;;) {
      const UInt32 flags = RunToEnd();
      if (!(flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted))) {
        EXPECT_TRUE(flags & kCopyFinished) << std::hex << flags;
        return seen;
      }
      seen.push_back(TakeReported(ctx, flags));
      SkipMPCopy(ctx);
      if (seen.size() > 20) {
        ADD_FAILURE() << "errors without end";
        return seen;
      }
    }
  }
};

// Five files; k goes to kdir. The read of i fails, and so (with `failK`)
// does the making of k's temporary file.
void MakeFive(CopyAnswer* f) {
  for (const char* name : {"a", "k", "m", "i", "z"}) WriteFile(f->src + "/" + name, Pattern(3000, name[0]));
  f->Queue(COPY_FILE, "a");
  f->Queue(COPY_FILE, "k", 0, f->kdirIndex);
  f->Queue(COPY_FILE, "m");
  f->Queue(COPY_FILE, "i");
  f->Queue(COPY_FILE, "z");
}

constexpr SInt32 kElementK = 1;
constexpr SInt32 kElementI = 3;

// The read error of i is answered; only then, with the read task restarted
// past i, does the write task fail k, which it was still on. The restart of
// the first answer reaches the write task after that failure: it must not
// end the discarding of the second, nor clear its code, and what the read
// task sent before it stopped is sent again after the second answer.
TEST_F(CopyAnswer, WriteErrorAfterAnEarlierAnswerKeepsItsCodeAndLosesNoFile) {
  Init();
  MakeFive(this);
  std::atomic<bool> zRead{false};
  const std::string i = src + "/i", z = src + "/z", kdirPrefix = kdir + "/";
  Steer([&](const std::string& path, int flags) -> int {
    if (IsRead(flags) && path == i) return EIO;
    if (IsRead(flags) && path == z) zRead = true;
    if ((flags & O_CREAT) && path.rfind(kdirPrefix, 0) == 0) {
      // k is made only once the answered read task has gone on to z.
      WaitUntil([&] { return zRead.load(); });
      return EIO;
    }
    return 0;
  });
  Start();
  UInt32 flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyReadErrorPosted) << std::hex << flags;
  const Reported read = TakeReported(ctx, flags);
  EXPECT_EQ(ioErr, read.code);
  EXPECT_EQ(12, read.number);
  EXPECT_EQ(kElementI, read.element);
  SkipMPCopy(ctx);

  flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyWriteErrorPosted) << std::hex << flags;
  // Everything queued for the write task so far has been taken, the first
  // answer's restart among it.
  ASSERT_TRUE(WaitUntil([&] { return ctx->writeMsgPending.load() == 0; }));
  const Reported write = TakeReported(ctx, flags);
  EXPECT_EQ(ioErr, write.code) << "the write error's code was cleared";
  EXPECT_EQ(SInt32('e'), write.number);
  EXPECT_EQ(kElementK, write.element);
  EXPECT_EQ(kdir + ":k", write.path);
  SkipMPCopy(ctx);

  for (const Reported& r : SkipEachToTheEnd()) {
    EXPECT_EQ(ioErr, r.code);
    EXPECT_EQ(kElementI, r.element) << "only i fails when it is read again";
  }
  for (const char* name : {"a", "m", "z"})
    EXPECT_EQ(Pattern(3000, name[0]), ReadFile(dst + "/" + name)) << name;
  EXPECT_FALSE(Exists(kdir + "/k"));
  EXPECT_FALSE(Exists(dst + "/i"));
  EXPECT_FALSE(HasTempFiles(dst));
  EXPECT_FALSE(HasTempFiles(kdir));
}

// The write error of k is answered while the read task is inside the read
// of i, ahead of k; that read then fails. The answer's restart is on the
// read task's queue: the failure is not posted now (it would stay posted
// while the task reads m again, and its answer would move the task past
// what it has not read again), but when i is read again after m.
TEST_F(CopyAnswer, ReadErrorWhileARestartIsOnItsWayIsPostedWhenTheElementIsReadAgain) {
  Init();
  MakeFive(this);
  std::atomic<bool> releaseI{false};
  std::atomic<int> iReads{0}, mReads{0};
  std::atomic<UInt32> flagsWhenMReadAgain{0xFFFFFFFFu};
  const std::string i = src + "/i", m = src + "/m", kdirPrefix = kdir + "/";
  Steer([&](const std::string& path, int flags) -> int {
    if (IsRead(flags) && path == i) {
      if (iReads.fetch_add(1) == 0) WaitUntil([&] { return releaseI.load(); });
      return EIO;
    }
    if (IsRead(flags) && path == m && mReads.fetch_add(1) == 1) flagsWhenMReadAgain = ctx->copyErrorFlags.load();
    if ((flags & O_CREAT) && path.rfind(kdirPrefix, 0) == 0) {
      // k fails only once the read task is inside i's read: a write error
      // posted earlier would hold the read task back before i until answered.
      WaitUntil([&] { return iReads.load() >= 1; });
      return EIO;
    }
    return 0;
  });
  Start();
  UInt32 flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyWriteErrorPosted) << std::hex << flags;
  const Reported write = TakeReported(ctx, flags);
  EXPECT_EQ(ioErr, write.code);
  EXPECT_EQ(kElementK, write.element);
  ASSERT_TRUE(WaitUntil([&] { return iReads.load() == 1; })) << "the read task is inside i's read";
  SkipMPCopy(ctx);
  releaseI = true;

  ASSERT_TRUE(WaitUntil([&] { return mReads.load() == 2; })) << "m is read again after the restart";
  EXPECT_EQ(0u, flagsWhenMReadAgain.load() & (kCopyErrorPosted | kCopyErrorIsRead))
      << "i's read error was posted while the restart was on its way";

  const std::vector<Reported> rest = SkipEachToTheEnd();
  ASSERT_EQ(1u, rest.size());
  EXPECT_FALSE(rest[0].isWrite);
  EXPECT_EQ(ioErr, rest[0].code);
  EXPECT_EQ(kElementI, rest[0].element);
  EXPECT_EQ(i, rest[0].path);
  for (const char* name : {"a", "m", "z"})
    EXPECT_EQ(Pattern(3000, name[0]), ReadFile(dst + "/" + name)) << name;
  EXPECT_FALSE(Exists(dst + "/i"));
  EXPECT_FALSE(HasTempFiles(dst));
  EXPECT_FALSE(HasTempFiles(kdir));
}

// A second skip given before any poll has reported the next error (a
// double click, a front end that answers twice) is ignored: the next error
// is reported and answered in its turn, never skipped unseen.
TEST_F(CopyAnswer, AnswerGivenBeforeThePollReportsTheNextErrorIsIgnored) {
  Init();
  for (const char* name : {"a", "i1", "i2", "z"}) {
    WriteFile(src + "/" + name, Pattern(2000, name[0]));
    Queue(COPY_FILE, name);
  }
  const std::string i1 = src + "/i1", i2 = src + "/i2";
  Steer([&](const std::string& path, int flags) -> int {
    return IsRead(flags) && (path == i1 || path == i2) ? EIO : 0;
  });
  Start();
  UInt32 flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyReadErrorPosted) << std::hex << flags;
  EXPECT_EQ(i1, TakeReported(ctx, flags).path);
  SkipMPCopy(ctx);
  // i2 fails in its turn; no poll has reported it yet.
  ASSERT_TRUE(WaitUntil([&] { return (ctx->copyErrorFlags.load() & kCopyErrorIsRead) != 0; }));
  SkipMPCopy(ctx);

  flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyReadErrorPosted) << "i2's error was skipped unreported, flags " << std::hex << flags;
  const Reported second = TakeReported(ctx, flags);
  EXPECT_EQ(i2, second.path);
  EXPECT_EQ(2, second.element);
  SkipMPCopy(ctx);
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ(Pattern(2000, 'a'), ReadFile(dst + "/a"));
  EXPECT_EQ(Pattern(2000, 'z'), ReadFile(dst + "/z"));
  EXPECT_FALSE(Exists(dst + "/i1"));
  EXPECT_FALSE(Exists(dst + "/i2"));
}

struct PathCase {
  const char* what;
  std::vector<std::string> folders;  // the source folder's path below src, one name a level
};

// The posted error's path is the item's host path in full, whatever its
// characters and however long it is: the path text a status window shows
// and a run's result names.
TEST_F(CopyAnswer, ErrorPathIsTheWholeHostPathWithItsOwnCharacters) {
  const std::vector<PathCase> cases = {
      {"non-ASCII names", {"Été", "ünï ✓ 日本"}},
      {"a path of over 2 KB", std::vector<std::string>(10, std::string(220, 'd'))},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRun();
    Init();
    std::string folder = src;
    for (const std::string& name : c.folders) {
      folder += "/" + name;
      ASSERT_EQ(0, mkdir(folder.c_str(), 0755)) << folder.size();
    }
    const SInt32 index = AddFolderRecord(folder, "deep");
    ASSERT_GE(index, 0);
    const std::string file = folder + "/f";
    WriteFile(file, "unreadable");
    WriteFile(src + "/after", "after");
    Queue(COPY_FILE, "f", index, 1);
    Queue(COPY_FILE, "after");
    Steer([&](const std::string& path, int flags) -> int { return IsRead(flags) && path == file ? EIO : 0; });
    Start();
    const UInt32 flags = RunToEnd();
    ASSERT_TRUE(flags & kCopyReadErrorPosted) << std::hex << flags;
    const Reported r = TakeReported(ctx, flags);
    EXPECT_EQ(ioErr, r.code);
    EXPECT_EQ(file, r.path);
    SkipMPCopy(ctx);
    ASSERT_TRUE(RunToEnd() & kCopyFinished);
    EXPECT_EQ("after", ReadFile(dst + "/after"));
    std::remove((dst + "/after").c_str());
  }
}

}  // namespace
