// Large files whose pieces the write task takes from the source itself
// (deferred reads): every byte arrives, and a source that changes while its
// pieces are written is caught by the change watch, never copied mixed.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "EngineGlobals.h"
#include "MPCopyEngineFixture.h"
#include "SysCalls.h"
#include "VerifyFixture.h"

namespace {

constexpr UInt32 kRing = 8u << 20;  // large enough for aligned multi-megabyte pieces

// The file the write hook rewrites in place on the first data write it sees,
// and what it writes there.
std::string gChangePath;
std::string gChangeTo;
std::atomic<int> gDataWrites{0};

// Passes writes on; the first data-sized one first rewrites gChangePath.
ssize_t ChangingPwrite(int fd, const void* buf, size_t n, off_t off) {
  if (n >= 65536 && gDataWrites.fetch_add(1) == 0 && !gChangePath.empty()) {
    const int src = open(gChangePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (src >= 0) {
      (void)!pwrite(src, gChangeTo.data(), gChangeTo.size(), 0);
      close(src);
    }
  }
  return kRealSysCalls.pwrite(fd, buf, n, off);
}

struct DeferredCopy : EngineFixture {
  UInt32 savedOptions = 0;
  void SetUp() override {
    EngineFixture::SetUp();
    savedOptions = gChangedFileOptions;
    gDataWrites = 0;
  }
  void TearDown() override {
    gSysCalls.pwrite = kRealSysCalls.pwrite;
    gChangePath.clear();
    gChangedFileOptions = savedOptions;
    EngineFixture::TearDown();
  }
  // Writes `data` as source file `name`, dated well in the past so that any
  // later write moves its modification date, and reads it once so that its
  // pages are in memory.
  void PutSource(const std::string& name, const std::string& data) {
    const std::string path = src + "/" + name;
    WriteFile(path, data);
    const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), old));
    (void)ReadFile(path);
  }
};

TEST_F(DeferredCopy, LargeFilesArriveWhole) {
  const size_t sizes[] = {(1u << 20) + 1, 3u << 20, (9u << 20) + 4321, (17u << 20) + 5};
  Init(kRing);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    PutSource("big" + std::to_string(i), Pattern(sizes[i], unsigned(i + 1)));
    Queue(COPY_FILE, "big" + std::to_string(i));
  }
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  for (size_t i = 0; i < std::size(sizes); ++i)
    EXPECT_TRUE(Pattern(sizes[i], unsigned(i + 1)) == ReadFile(dst + "/big" + std::to_string(i)))
        << sizes[i];
  EXPECT_FALSE(HasTempFiles(dst));
}

// The write task takes its pieces from the source through the write seam and
// the source is rewritten in place while it does: the watch sees the change
// once the pieces are written, so the copy is restarted (new bytes) or
// skipped (no file), as the options say, and never holds a mix.
TEST_F(DeferredCopy, ASourceChangedWhilePiecesAreWrittenIsNeverCopiedMixed) {
  const size_t size = (13u << 20) + 777;
  const std::string before = Pattern(size, 7);
  const std::string after = Pattern(size, 8);
  struct Case {
    const char* what;
    UInt32 options;       // gChangedFileOptions
    bool change;          // the source is rewritten during the copy
    const char* arrives;  // "before", "after" or "" (no file)
  } cases[] = {
      {"unchanged, through the seam", 0x0C000003, false, "before"},
      {"changed, restarted", 0x0C000003, true, "after"},
      {"changed, skipped", 0x01000000, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRun();
    unlink((dst + "/f").c_str());
    gChangedFileOptions = c.options;
    PutSource("f", before);
    gChangePath = c.change ? src + "/f" : "";
    gChangeTo = after;
    gDataWrites = 0;
    gSysCalls.pwrite = ChangingPwrite;
    Init(kRing);
    Queue(COPY_FILE, "f");
    Start();
    const UInt32 flags = RunToEnd();
    gSysCalls.pwrite = kRealSysCalls.pwrite;
    ASSERT_TRUE(flags & kCopyFinished);
    EXPECT_GT(gDataWrites.load(), 0);
    const std::string arrives = c.arrives;
    if (arrives.empty()) {
      EXPECT_FALSE(Exists(dst + "/f"));
    } else {
      EXPECT_TRUE(ReadFile(dst + "/f") == (arrives == "after" ? after : before));
    }
    EXPECT_FALSE(HasTempFiles(dst));
  }
}

// A source that changes while it is copied is named in the sync log, with
// the outcome and the number of tries, and its path on the line after.
TEST_F(DeferredCopy, AChangedSourceIsNamedInTheSyncLogWithItsOutcome) {
  ASSERT_EQ(noErr, LoadVerifyPhrases());
  // The path line's phrase comes with the conflict check's texts, which
  // this program's resources lack: it is given here as they give it.
  HFSUniStr255* pathPhrase = const_cast<HFSUniStr255*>(LogPhrase(149));
  ASSERT_NE(nullptr, pathPhrase);
  const HFSUniStr255 savedPathPhrase = *pathPhrase;
  *pathPhrase = HFSUniStr255{8, {' ', ' ', ' ', ' ', ' ', ' ', '^', 'A'}};
  struct RestorePhrase {
    HFSUniStr255* slot;
    HFSUniStr255 saved;
    ~RestorePhrase() { *slot = saved; }
  } restore{pathPhrase, savedPathPhrase};
  // The run's header line, as the copy front end builds it.
  const HFSUniStr255 savedHeader = gSyncHeaderLine;
  const char* header = "Copying (^1 operations, ^2 KB)";
  gSyncHeaderLine.length = UInt16(std::strlen(header));
  for (UInt16 i = 0; i < gSyncHeaderLine.length; ++i) gSyncHeaderLine.unicode[i] = UniChar(header[i]);
  struct RestoreHeader {
    HFSUniStr255 saved;
    ~RestoreHeader() { gSyncHeaderLine = saved; }
  } restoreHeader{savedHeader};
  const size_t size = (13u << 20) + 777;
  struct Case {
    UInt32 options;    // gChangedFileOptions; no retries left once it changes
    const char* line;  // the phrase's line
  } cases[] = {
      {0x01000000, "  f changed while it was copied; not copied:"},
      {0x04000000, "  f kept changing while it was copied; not copied after 1 tries:"},
      {0x0C000000, "  f kept changing while it was copied; copied as it was after 1 tries:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CapturedSyncLog log;
    ResetRun();
    unlink((dst + "/f").c_str());
    gChangedFileOptions = c.options;
    PutSource("f", Pattern(size, 7));
    gChangePath = src + "/f";
    gChangeTo = Pattern(size, 8);
    gDataWrites = 0;
    gSysCalls.pwrite = ChangingPwrite;
    Init(kRing);
    Queue(COPY_FILE, "f");
    Start();
    const UInt32 flags = RunToEnd();
    gSysCalls.pwrite = kRealSysCalls.pwrite;
    ASSERT_TRUE(flags & kCopyFinished);
    const std::vector<std::string> lines = SyncLogLines(log.file);
    std::string all;
    for (const std::string& l : lines) all += "[" + l + "]\n";
    ASSERT_EQ(3u, lines.size()) << all;
    // The header with the queue's totals (its element carries no size).
    EXPECT_EQ("Copying (1 operations, 0 KB)", lines[0]);
    EXPECT_EQ(c.line, lines[1]);
    EXPECT_EQ(":src:f", lines[2].substr(lines[2].size() - 6)) << lines[2];
    EXPECT_EQ("      ", lines[2].substr(0, 6)) << lines[2];
  }
}

}  // namespace
