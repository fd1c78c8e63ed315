// Sources that misbehave during a run: a file rewritten while it is copied,
// a file deleted between the scan and the copy, a folder that cannot be
// read. Each is reported or copied whole, and nothing on the destination is
// lost.
#include <fcntl.h>

#include <atomic>
#include <thread>

#include "EngineGlobals.h"
#include "MacErrors.h"
#include "RunTreeFixture.h"

namespace {

constexpr time_t kBase = 1700000000;
constexpr uid_t kNobody = 65534;

using RunSourceFaultTest = RunTreeTest;

// True when `content` is one whole version written by Rewrite: every byte the same.
bool IsOneVersion(const std::string& content, size_t size) {
  return content.size() == size && content.find_first_not_of(content[0]) == std::string::npos;
}

// Whether `folder` itself holds a temporary file of the copy engine (names only).
bool HasTempFile(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("SyncTemp", 0) == 0) return true;
  return false;
}

// The runs of one byte value in `content`, as "Ax10@0 Bx6@10": what a mixed
// copy is made of.
std::string ByteRuns(const std::string& content) {
  std::string runs;
  for (size_t i = 0; i < content.size();) {
    size_t j = content.find_first_not_of(content[i], i);
    if (j == std::string::npos) j = content.size();
    runs += std::string(1, content[i]) + "x" + std::to_string(j - i) + "@" + std::to_string(i) + " ";
    i = j;
  }
  return runs;
}

// The source is rewritten once, in place, while its copy is being written,
// by a writer that writes it in one go, or a slow one that writes it a
// megabyte at a time over a good part of a second (as a program saving a
// large file over a network does): the read task's watch sees the write
// coming or its date move and reads the file again once the writer is done,
// so that the copy is one whole version (or the old one stays, reported).
TEST_F(RunSourceFaultTest, FileRewrittenWhileCopiedIsCopiedWhole) {
  constexpr size_t kSize = 8 << 20;
  for (const useconds_t pause : {0, 60000}) {
    SCOPED_TRACE("writer pauses " + std::to_string(pause) + " us between its megabytes");
    PutFile(a, "other.txt", "other", kBase);
    PutFile(a, "busy.bin", std::string(kSize, 'A'), kBase);
    PutFile(b, "busy.bin", std::string(kSize, 'z'), kBase - 600);
    std::remove((b + "/other.txt").c_str());
    // Once the copy's temporary file shows in B, rewrites the source once.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const std::string block(kSize, 'B');
      while (!done && !HasTempFile(b)) usleep(100);
      if (done) return;
      const int fd = open((a + "/busy.bin").c_str(), O_WRONLY);
      if (fd < 0) return;
      const size_t step = pause ? size_t(1) << 20 : kSize;
      for (size_t at = 0; at < kSize; at += step) {
        (void)!pwrite(fd, block.data() + at, step, off_t(at));
        if (pause) usleep(pause);
      }
      close(fd);
    });
    SyncRunOptions options;
    options.ringSize = 256 * 1024;  // many pieces per file
    const SyncResult r = Run(SyncRunKind::kMirror, nullptr, options);
    done = true;
    writer.join();
    EXPECT_TRUE(r.finished) << FormatSyncResult(r);
    EXPECT_EQ("other", ReadAll(b + "/other.txt"));
    const std::string copy = ReadAll(b + "/busy.bin");
    EXPECT_TRUE(IsOneVersion(copy, kSize)) << "a mixed copy: " << FormatSyncResult(r) << ByteRuns(copy);
    if (copy[0] == 'z') {
      EXPECT_FALSE(r.issues.empty()) << "the old version stayed and nothing was reported";
    }
    EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
  }
}

// A source rewritten again and again during its copy, with the run set to
// skip a file that keeps changing: the copy is one whole version or the old
// one stays, never a mix of versions.
TEST_F(RunSourceFaultTest, FileThatKeepsChangingIsSkippedNotMixed) {
  constexpr size_t kSize = 8 << 20;
  PutFile(a, "busy.bin", std::string(kSize, 'A'), kBase);
  PutFile(b, "busy.bin", std::string(kSize, 'z'), kBase - 600);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (char c = 'B'; !done; c = c == 'Y' ? 'B' : char(c + 1)) {
      const int fd = open((a + "/busy.bin").c_str(), O_WRONLY);
      if (fd < 0) return;
      const std::string block(kSize, c);
      (void)!pwrite(fd, block.data(), block.size(), 0);
      close(fd);
      usleep(2000);
    }
  });
  usleep(100000);  // the source is dated now before the scan sees it
  SyncRunOptions options;
  options.ringSize = 256 * 1024;
  const UInt32 savedOptions = gChangedFileOptions;
  gChangedFileOptions = 0x05000002;  // watch, retry twice, then skip
  const SyncResult r = Run(SyncRunKind::kMirror, nullptr, options);
  gChangedFileOptions = savedOptions;
  done = true;
  writer.join();
  EXPECT_TRUE(r.finished) << FormatSyncResult(r);
  EXPECT_TRUE(IsOneVersion(ReadAll(b + "/busy.bin"), kSize)) << "a mixed copy: " << FormatSyncResult(r);
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
}

// Deletes A's "victim.txt" once the queue is built.
bool DeleteVictim(void* folder) {
  return std::filesystem::remove(*static_cast<std::string*>(folder) + "/victim.txt");
}

// The read task skips a source that is gone (and writes it to the
// diagnostic log only): no error is posted, B's old version stays.
TEST_F(RunSourceFaultTest, SourceDeletedBetweenScanAndCopyIsSkippedAndTheOldVersionKept) {
  PutFile(a, "victim.txt", "new victim", kBase + 600);
  PutFile(b, "victim.txt", "old victim", kBase);
  PutFile(a, "after.txt", "after", kBase);
  SyncRunOptions options;
  options.beforeCopy = DeleteVictim;
  options.beforeCopyRefCon = &a;
  const SyncResult r = Run(SyncRunKind::kMirror, nullptr, options);
  EXPECT_TRUE(r.finished) << FormatSyncResult(r);
  EXPECT_EQ(noErr, r.err) << FormatSyncResult(r);
  EXPECT_EQ(1, r.itemsDone);
  EXPECT_FALSE(std::filesystem::exists(a + "/victim.txt"));
  EXPECT_EQ("old victim", ReadAll(b + "/victim.txt"));
  EXPECT_EQ("after", ReadAll(b + "/after.txt"));
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
}

// An unreadable folder of A, with its counterpart on B holding files: the
// scan skips it, the plan names it, and B's files stay. Root reads every folder, so the run
// is made as another user then.
TEST_F(RunSourceFaultTest, UnreadableFolderIsReportedAndItsCounterpartKept) {
  PutFile(a, "ok.txt", "ok", kBase);
  PutFile(a, "private/secret.txt", "secret", kBase);
  PutFile(b, "private/secret.txt", "secret, as copied last time", kBase);
  PutFile(b, "private/only-b.txt", "only on B", kBase);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));
    ChownTree(sandbox.Root(), kNobody, kNobody);
  }
  ASSERT_EQ(0, chmod((a + "/private").c_str(), 0));
  SyncRunOptions options;
  const ChildOutcome r = RunSyncInChild(a, b, options, root ? int(kNobody) : -1, root ? int(kNobody) : -1);
  ASSERT_EQ(0, chmod((a + "/private").c_str(), 0755));
  EXPECT_EQ(0, r.exitCode) << r.report;
  EXPECT_NE(std::string::npos, r.report.find("could not read the folder A/private\n")) << r.report;
  EXPECT_EQ("secret, as copied last time", ReadAll(b + "/private/secret.txt")) << r.report;
  EXPECT_EQ("only on B", ReadAll(b + "/private/only-b.txt")) << r.report;
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
}

}  // namespace
