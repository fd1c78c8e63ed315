// The log viewer's index: growth from the timer, the line-start cache, the
// clipboard, and the sync log lent to another writer and taken back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "Files.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "Scrap.h"
#include "ToolkitDefinitions.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sync log's bytes of `text` lines (ASCII), each ended by a carriage return.
std::string LogBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    for (char c : line) {
      // A character becomes a two-byte big-endian unit, the zero high byte first: "ab" gives 00 61
      // 00 62 00 0D. A line of n characters so takes 2n + 2 bytes, and the offsets expected below
      // are worked out from that.
      out += '\0';
      out += c;
    }
    out += std::string("\x00\x0D", 2);
  }
  return out;
}

std::vector<std::string> NumberedLines(int n, const char* prefix = "line ") {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// i counts words, not bytes, and nothing checks the range, so callers first assert the size. Each
// byte goes through UInt8 before it is widened; a signed char of 0x80 or more would spread ones
// over the higher bytes.
UInt32 WordAt(const std::string& bytes, size_t i) {
  auto b = [&](size_t k) { return UInt32(UInt8(bytes[i * 4 + k])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::string BigEndianWords(const std::vector<UInt32>& words) {
  std::string out;
  for (UInt32 w : words) {
    out += char(w >> 24);
    out += char(w >> 16);
    out += char(w >> 8);
    out += char(w);
  }
  return out;
}

// Timers run on a virtual clock, so nothing is indexed until a test calls Run. The log folder lies
// in the sandbox, and the tests change the logs there through ordinary file streams, as another
// program would.
class LogIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_WINDOWS_TEST_RSRC));
    folder_ = sandbox_.Root() + "/Logs";
    // The folder must exist before the next steps, since gLogFolder holds a volume and a node
    // number rather than a path. A folder that could not be made is caught by FSPathMakeRef.
    mkdir(folder_.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr),
              noErr);
    gLogFolder = {info.volume, SInt32(info.nodeID)};
  }
  void TearDown() override {
    DisposeAllLogWindowsForTesting();
    CloseLogFile(&gLogFile);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    UseRealClock();
  }

  // Truncates an existing log and writes it in place, so its inode stays the same.
  // TrimmedLogIsIndexedAgain uses this for a log that shrinks and a rename for one that is
  // replaced.
  void WriteLog(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  void AppendLog(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ + "/" + name, std::ios::binary | std::ios::app) << bytes;
  }
  // Builds the Pascal string OpenLog takes: the length byte, then the characters, so name must be
  // under 256 bytes. Key 0 also sets the last argument, which is how the sync log test opens the
  // main log window. The state is looked up by key and may be null.
  LogWindowState* Open(const char* name, SInt32 key = 1) {
    Str255 p;
    p[0] = UInt8(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    OpenLog(nullptr, p, key, key == 0);
    return GetLogWindowState(FindLogWindowByKey(key));
  }
  // Runs the timers for `seconds` of the virtual clock.
  static void Run(double seconds) { AdvanceEventLoopClock(seconds); }

  SandboxRoot sandbox_;
  std::string folder_;
};

TEST_F(LogIndexTest, IndexGrowsThirtyTwoKilobytesATick) {
  std::string log = LogBytes(NumberedLines(6000));  // about 110 KB
  WriteLog("Big", log);
  LogWindowState* s = Open("Big");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lineCount, 0);
  Run(1.0);  // the first tick
  EXPECT_EQ(s->indexedLength, kLogBufferSize);
  SInt32 before = s->lineCount;
  EXPECT_GT(before, 0);
  Run(0.25);
  EXPECT_EQ(s->indexedLength, 2 * kLogBufferSize);
  EXPECT_GT(s->lineCount, before);
  // The log is 117,780 bytes, about 3.6 buffers of 32 KB, so it needs four ticks. Two have run,
  // and this second holds four more.
  Run(1.0);
  EXPECT_EQ(s->indexedLength, SInt32(log.size()));
  EXPECT_EQ(s->lineCount, 6000);
  // Each start is the byte just after a carriage return.
  for (SInt32 i = 1; i <= s->lineCount; ++i) {
    // The table holds lineCount + 1 starts, the last being the end of the log, hence the loop's
    // inclusive bound. Start 0 is left out because no byte comes before it.
    ASSERT_EQ(log[size_t(s->lineStarts[i]) - 1], '\x0D') << i;
  }
  // 6,001 starts fit the table's first 8,192 entries.
  EXPECT_EQ(s->tableCapacity, kLogTableFirstCapacity);
}

TEST_F(LogIndexTest, TableGrowsInStepsOfOneThousandAndTwentyFour) {
  WriteLog("Many", LogBytes(NumberedLines(9000, "")));
  LogWindowState* s = Open("Many");
  ASSERT_NE(s, nullptr);
  Run(10.0);
  EXPECT_EQ(s->lineCount, 9000);
  // 9,000 lines need 9,001 starts: more than the first 8,192, but within one step, which ends at
  // 9,216.
  EXPECT_EQ(s->tableCapacity, kLogTableFirstCapacity + kLogTableStep);
}

TEST_F(LogIndexTest, UnfinishedLastLineWaitsForItsCarriageReturn) {
  // The two writes split "three" after "th". An index that counted the cut piece as a line would
  // give 3 too early and 4 after the append. The lengths 4 and 8 are passed because the pieces
  // contain zero bytes.
  WriteLog("Log", LogBytes({"one", "two"}) + std::string("\0t\0h", 4));
  LogWindowState* s = Open("Log");
  Run(1.0);
  EXPECT_EQ(s->lineCount, 2);
  AppendLog("Log", std::string("\0r\0e\0e\0\x0D", 8));
  Run(0.25);
  EXPECT_EQ(s->lineCount, 3);
}

TEST_F(LogIndexTest, CacheFileIsWrittenAfterSevenQuietTicks) {
  std::string log = LogBytes(NumberedLines(500));
  WriteLog("Log", log);
  LogWindowState* s = Open("Log");
  Run(1.0);
  ASSERT_EQ(s->lineCount, 500);
  Run(0.25 * 6);  // six quiet ticks
  struct stat st;
  EXPECT_NE(stat((folder_ + "/Log Cache").c_str(), &st), 0);
  Run(0.25);  // the seventh
  std::string cache = ReadAll(folder_ + "/Log Cache");
  ASSERT_EQ(cache.size(), 4u * (500 + 2));  // the starts of 500 lines and the length
  EXPECT_EQ(WordAt(cache, 0), 0u);
  EXPECT_EQ(WordAt(cache, 1), 2u * 7);  // "line 0" and its carriage return
  // Words 0 to 500 are starts and word 501 is the length. The log ends on a carriage return, so
  // word 500, where the next line would begin, holds the same value.
  EXPECT_EQ(WordAt(cache, 501), UInt32(log.size()));
  for (size_t i = 0; i < 501; ++i) EXPECT_EQ(WordAt(cache, i), UInt32(s->lineStarts[i])) << i;
  ASSERT_EQ(stat((folder_ + "/Log Cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // New lines are added to the file: only what is new, then the length.
  AppendLog("Log", LogBytes({"more"}));
  Run(0.25 * 8);
  cache = ReadAll(folder_ + "/Log Cache");
  ASSERT_EQ(cache.size(), 4u * (501 + 2));
  // The new start takes word 501, where the old length stood, and the length moves to word 502.
  // "more" and its carriage return are five units, 10 bytes.
  EXPECT_EQ(WordAt(cache, 502), UInt32(log.size() + 10));
}

TEST_F(LogIndexTest, LargeLogOpensFromItsCacheAtOnce) {
  std::string log = LogBytes(NumberedLines(100000));
  WriteLog("Log", log);
  {
    LogWindowState* s = Open("Log", 1);
    // 2,177,780 bytes take 67 ticks, about 17.5 seconds, and seven quiet ticks more pass before
    // the cache is saved; 60 seconds leave room for both.
    Run(60.0);
    ASSERT_EQ(s->lineCount, 100000);
    CloseLogWindow(FindLogWindowByKey(1));
  }
  LogWindowState* again = Open("Log", 2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->lineCount, 100000);  // before any tick
  EXPECT_EQ(again->indexedLength, SInt32(log.size()));
  // The last line reads from one 32 KB window of the log.
  const UniChar* units = nullptr;
  SInt32 count = 0;
  ASSERT_TRUE(GetLogLineUnits(again, 99999, &units, &count));
  std::string last;
  for (SInt32 i = 0; i + 1 < count; ++i) last += char(units[i]);
  EXPECT_EQ(last, "line 99999");
}

struct BadCache {
  const char* what;                            // the case
  std::function<std::string(const std::string& goodCache, const std::string& log)> make;
};

TEST_F(LogIndexTest, CacheThatDoesNotMatchItsLogIsRebuilt) {
  std::string log = LogBytes(NumberedLines(3000));
  WriteLog("Log", log);
  LogWindowState* first = Open("Log", 1);
  Run(10.0);
  ASSERT_EQ(first->lineCount, 3000);
  CloseLogWindow(FindLogWindowByKey(1));
  const std::string good = ReadAll(folder_ + "/Log Cache");
  ASSERT_EQ(good.size(), 4u * 3002);

  const BadCache cases[] = {
      {"a cache of another log", [](const std::string&, const std::string&) {
         return LogBytes({});  // replaced below by another log's starts
       }},
      {"starts shifted by two bytes", [](const std::string& g, const std::string&) {
         std::string c = g;
         // Words 2990 to 3000 each move up by one unit, so they no longer follow a carriage
         // return, though they still ascend. Adding to the low byte alone works because those
         // bytes run from 0 to 236 and none carries.
         for (size_t i = 2990; i < 3001; ++i) c[i * 4 + 3] = char(c[i * 4 + 3] + 2);
         return c;
       }},
      {"an early start out of order", [](const std::string& g, const std::string&) {
         std::string c = g;
         // The last words stay good, so a check of the table's end alone would miss this one. The
         // high byte makes the start about 2.1 billion, still positive as a signed number.
         c[10 * 4] = '\x7F';  // start 10 far beyond the others
         return c;
       }},
      {"a length beyond the log", [](const std::string& g, const std::string& l) {
         std::string c = g.substr(0, g.size() - 4);
         return c + BigEndianWords({UInt32(l.size() + 64)});
       }},
      {"one word only", [](const std::string&, const std::string&) { return BigEndianWords({0}); }},
      {"a first start that is not 0", [](const std::string& g, const std::string&) {
         std::string c = g;
         c[3] = 2;
         return c;
       }},
  };
  SInt32 key = 10;
  for (const BadCache& bad : cases) {
    SCOPED_TRACE(bad.what);
    std::string cache = bad.make(good, log);
    if (cache.empty()) {
      // The starts of a log of other lines that ends at the same length.
      std::vector<UInt32> words;
      // This gives 2,223 starts, from 0 to 57,772, followed by the log's real length of 57,780, so
      // the length can't give the mismatch away.
      for (UInt32 at = 0; at < log.size(); at += 26) words.push_back(at);
      words.push_back(UInt32(log.size()));
      cache = BigEndianWords(words);
    }
    std::ofstream(folder_ + "/Log Cache", std::ios::binary | std::ios::trunc) << cache;
    LogWindowState* s = Open("Log", ++key);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lineCount, 0);  // not trusted
    Run(10.0);                   // indexed again, then saved over the bad cache
    EXPECT_EQ(s->lineCount, 3000);
    EXPECT_EQ(ReadAll(folder_ + "/Log Cache"), good);
    CloseLogWindow(FindLogWindowByKey(key));
  }
}

TEST_F(LogIndexTest, TrimmedLogIsIndexedAgain) {
  WriteLog("Log", LogBytes(NumberedLines(50)));
  LogWindowState* s = Open("Log");
  Run(1.0);
  ASSERT_EQ(s->lineCount, 50);
  // The log shrinks from 780 bytes to 24, below what is already indexed. One tick finds this out
  // and the next indexes the new text, so two are run.
  WriteLog("Log", LogBytes({"fresh", "start"}));
  Run(0.25);  // notices the shorter log
  Run(0.25);
  EXPECT_EQ(s->lineCount, 2);
  EXPECT_EQ(s->indexedLength, 2 * 6 + 2 * 6);
  const UniChar* units = nullptr;
  SInt32 count = 0;
  ASSERT_TRUE(GetLogLineUnits(s, 1, &units, &count));  // the view file is open now

  // A log replaced by another file (a new inode) is read from that file.
  WriteLog("Log.new", LogBytes({"other"}));
  ASSERT_EQ(rename((folder_ + "/Log.new").c_str(), (folder_ + "/Log").c_str()), 0);
  Run(0.5);
  ASSERT_EQ(s->lineCount, 1);
  ASSERT_TRUE(GetLogLineUnits(s, 0, &units, &count));
  EXPECT_EQ(std::vector<UniChar>(units, units + count), (std::vector<UniChar>{'o', 't', 'h', 'e', 'r', 0x0D}));
}

TEST_F(LogIndexTest, TwoCopiedLinesGoOnTheClipboardInBothFlavors) {
  WriteLog("Log", LogBytes({"first", "R\x8Esum\x8E", "third"}) +
                      std::string("\0x\x01\x00\0\x0D", 6));  // x and U+0100 (not in Mac OS Roman)
  LogWindowState* s = Open("Log");
  Run(1.0);
  ASSERT_EQ(s->lineCount, 4);
  SetLogSelection(s, 2, 3);
  CopyLogSelection(s->window);
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  EXPECT_EQ(GetScrapFlavorTypes(), (std::vector<ScrapFlavorType>{FourCC("utxt"), FourCC("TEXT")}));
  Size size = 0;
  ASSERT_EQ(GetScrapFlavorSize(scrap, FourCC("utxt"), &size), noErr);
  std::vector<UniChar> utxt(size_t(size) / 2);
  ASSERT_EQ(GetScrapFlavorData(scrap, FourCC("utxt"), &size, utxt.data()), noErr);
  EXPECT_EQ(utxt, (std::vector<UniChar>{'t', 'h', 'i', 'r', 'd', 0x0D, 'x', 0x0100, 0x0D}));
  ASSERT_EQ(GetScrapFlavorSize(scrap, FourCC("TEXT"), &size), noErr);
  std::string text(size_t(size), '\0');
  ASSERT_EQ(GetScrapFlavorData(scrap, FourCC("TEXT"), &size, text.data()), noErr);
  EXPECT_EQ(text, "third\rx?\r");

  // No selection: empty text.
  SetLogSelection(s, -1, -1);
  CopyLogSelection(s->window);
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  ASSERT_EQ(GetScrapFlavorSize(scrap, FourCC("utxt"), &size), noErr);
  EXPECT_EQ(size, 0);
}

TEST_F(LogIndexTest, SyncLogLentToTheRootHelperLosesNoLine) {
  LogWindowState* s = Open("Velmar Log", 0);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(gLogFile, nullptr);  // the main log window opened it for writing
  auto put = [](const char* text) {
    Str255 p;
    p[0] = UInt8(std::strlen(text));
    std::memcpy(p + 1, text, p[0]);
    PutLog(p);
  };
  put("before");
  // The caller owns the returned handle and disposes of it. While the log is lent gLogFile is
  // null, so the program has no writer of its own.
  Handle path = BorrowLogWriteLocal(true);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(gLogFile, nullptr);
  EXPECT_EQ(std::string(*path), folder_ + "/Velmar Log");
  // The root helper appends through its own descriptor meanwhile.
  {
    std::ofstream helper(*path, std::ios::binary | std::ios::app);
    helper << LogBytes({"helper 1", "helper 2"});
  }
  DisposeHandle(path);
  RestoreLogFileWrite();
  ASSERT_NE(gLogFile, nullptr);
  // This must land behind the helper's lines. A writer that went on from its old offset would
  // overwrite "helper 1".
  put("after");
  EXPECT_EQ(ReadAll(folder_ + "/Velmar Log"), LogBytes({"before", "helper 1", "helper 2", "after"}));
  Run(1.0);
  EXPECT_EQ(s->lineCount, 4);

  // The error dialog's borrowing leaves the file as it found it.
  EXPECT_TRUE(ErrorLogOpenForWrite());
  // ErrorLogOpenForWrite returns whether the log was already open, and ErrorLogClose takes that
  // answer back: true leaves the file open, false closes it.
  ErrorLogClose(true);
  EXPECT_NE(gLogFile, nullptr);
  CloseLogFile(&gLogFile);
  EXPECT_FALSE(ErrorLogOpenForWrite());
  EXPECT_NE(gLogFile, nullptr);
  put("error line");
  ErrorLogClose(false);
  EXPECT_EQ(gLogFile, nullptr);
  EXPECT_EQ(ReadAll(folder_ + "/Velmar Log"),
            LogBytes({"before", "helper 1", "helper 2", "after", "error line"}));
}

}  // namespace
