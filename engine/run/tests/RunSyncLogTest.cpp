// The sync log of whole runs on real trees: the header line with the planned
// operations and kilobytes, then one line per copied, replaced, deleted or
// moved-aside item when the per-item switch is on, by name or by path.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClassicNames.h"
#include "FormatUtils.h"
#include "RunTreeFixture.h"
#include "DateTimeUtils.h"
#include "TextUtils.h"

namespace {

// Builds small trees, runs real synchronisations with a log path set and compares the log read
// back with expected lines. LogLines decodes the file, HeaderTail drops the date and time that
// change from run to run, and SizeText and DateText build the variable parts of the item lines.
// Tests of completed runs go through RunLogged; the two about refused runs call RunSync directly
// because they need its error code. Runs append to the log, so a test that wants only its latest
// run removes the file first.
constexpr time_t kBase = 1700000000;

// The lines of a sync log file (UTF-16 big-endian, a carriage return after
// each line) as UTF-8.
std::vector<std::string> LogLines(const std::string& path) {
  const std::string bytes = ReadAll(path);
  std::vector<std::string> lines;
  std::u16string line;
  // A leftover odd byte at the end is ignored. The casts to UInt8 keep bytes from 0x80 up from
  // being sign-extended where char is signed.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = char16_t((UInt8(bytes[i]) << 8) | UInt8(bytes[i + 1]));
    if (c == u'\r') {
      std::string utf8;
      // Each 16-bit unit is encoded on its own, in one to three bytes. For example 0x00E9 takes
      // the middle branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
      for (char16_t u : line) {
        if (u < 0x80) {
          utf8 += char(u);
        } else if (u < 0x800) {
          utf8 += char(0xC0 | (u >> 6));
          utf8 += char(0x80 | (u & 0x3F));
        } else {
          utf8 += char(0xE0 | (u >> 12));
          utf8 += char(0x80 | ((u >> 6) & 0x3F));
          utf8 += char(0x80 | (u & 0x3F));
        }
      }
      lines.push_back(utf8);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  // Text after the last carriage return is not returned, so the line counts in the tests cover
  // finished lines only.
  return lines;
}

// A Pascal string holds its length in byte 0 and its text from byte 1, with no terminator to rely
// on.
std::string FromPStr(const UInt8* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// What ^s prints for a file dated `when`: short local date, a space, medium
// local time.
std::string DateText(time_t when) {
  // Classic Mac time counts from 1904, so kBase becomes 3,782,844,800, which still fits 32 bits
  // and leaves the high part zero. The conversion to local time makes the expected text follow the
  // machine's time zone.
  const UInt32 local = LocalSecondsFromUTC(UTCDateTime{0, UInt32(when + kMacEpochToUnixSeconds), 0});
  Str255 date, time;
  SecondsToDatePString(local, 0, date);
  SecondsToTimePString(local, 1, time);
  return FromPStr(date) + " " + FromPStr(time);
}

// The size text of the item lines: the size in whole kilobytes, rounded up.
std::string SizeText(UInt64 bytes) {
  Str255 text;
  FormatKilobyteSize(bytes, text);
  return FromPStr(text);
}

// The header line without its leading date and time.
std::string HeaderTail(const std::string& line) {
  // Cuts at the first pair of spaces, so the date and time text must contain none. A line without
  // such a pair comes back whole.
  const size_t at = line.find("  ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

class RunSyncLogTest : public RunTreeTest {
 protected:
  std::string log;

  void SetUp() override {
    RunTreeTest::SetUp();
    // The folder has to exist before the run, which fails when it cannot put the log there. It
    // lies apart from A and B, so the log is never an item to synchronise.
    std::filesystem::create_directories(sandbox.Root() + "/Logs");
    log = sandbox.Root() + "/Logs/Sync Log";
  }

  SyncResult RunLogged(SyncRunKind kind, bool eachItem, bool fullPaths) {
    SyncRunOptions options;
    options.syncLogPath = log;
    options.logEachItem = eachItem;
    options.logFullPaths = fullPaths;
    // Two-way runs within one test share this database, which is how a second run can tell a file
    // deleted on A from one newly made on B.
    options.syncDatabasePath = sandbox.Root() + "/pair.syncdb";
    return Run(kind, nullptr, options);
  }

  // A mirror's trees: two new files (one in a new folder), one replaced,
  // one equal, and on B a file and a folder with a file to delete.
  void MakeMirrorTrees() {
    // The five files that get a log line all have different dates and sizes, so a line that took
    // its details from the wrong item would not match.
    PutFile(a, "new.txt", std::string(5000, 'n'), kBase);
    PutFile(a, "sub/inner.bin", std::string(2000000, 'i'), kBase + 10);
    PutFile(a, "changed.txt", "newer text", kBase + 100);
    PutFile(b, "changed.txt", "older", kBase);
    PutFile(a, "same.txt", "same", kBase);
    PutFile(b, "same.txt", "same", kBase);
    PutFile(b, "extra.txt", std::string(3000, 'x'), kBase + 5);
    PutFile(b, "gone/old.txt", "old", kBase + 7);
  }
};

TEST_F(RunSyncLogTest, MirrorWritesTheHeaderAndALinePerItemByName) {
  MakeMirrorTrees();
  const SyncResult result = RunLogged(SyncRunKind::kMirror, true, false);
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_FALSE(lines.empty());
  // 3 files to copy, 5,000 + 2,000,000 + 10 bytes: 1,959 KB.
  EXPECT_EQ("Copying A => B (3 operations, 1,959 KB)", HeaderTail(lines[0]));
  // A caret left in the header would be a placeholder that was not filled in.
  EXPECT_EQ(lines[0].find('^'), std::string::npos) << lines[0];
  // HeaderTail returns its input unchanged when it finds nothing to cut, so a difference proves
  // that something stood in front.
  EXPECT_NE(HeaderTail(lines[0]), lines[0]) << "the header starts with the date and time";
  const std::vector<std::string> items(lines.begin() + 1, lines.end());
  // Order matters here: deletions come before copies, and a folder's contents before the folder.
  // The replaced file reads "Copied" like a new one, and the new folder "sub" gets no line of its
  // own.
  const std::vector<std::string> expected = {
      "  Deleted extra.txt (" + SizeText(3000) + ", modified " + DateText(kBase + 5) + ")",
      "  Deleted old.txt (" + SizeText(3) + ", modified " + DateText(kBase + 7) + ")",
      "  Deleted the folder gone",
      "  Copied changed.txt (" + SizeText(10) + ", modified " + DateText(kBase + 100) + ")",
      "  Copied new.txt (" + SizeText(5000) + ", modified " + DateText(kBase) + ")",
      "  Copied inner.bin (" + SizeText(2000000) + ", modified " + DateText(kBase + 10) + ")",
  };
  EXPECT_EQ(expected, items);
  // The size texts are those of the whole kilobytes, in the unit that fits.
  EXPECT_EQ("1.00 KB", SizeText(10));
  // The expected item lines use the same formatter, so these literals pin its output. 5,000 bytes
  // are 4.88 KB, rounded up to 5; 2,000,000 bytes round up to 1,954 KB, which is 1.908 MB and
  // shows as 1.90.
  EXPECT_EQ("5.00 KB", SizeText(5000));
  EXPECT_EQ("1.90 MB", SizeText(2000000));
}

TEST_F(RunSyncLogTest, WithoutPerItemLinesOnlyTheHeaderIsWritten) {
  MakeMirrorTrees();
  ASSERT_TRUE(RunLogged(SyncRunKind::kMirror, false, false).finished);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(1u, lines.size());
  // The total is rounded up once: 2,005,010 bytes are 1,958.02 KB, giving 1,959. Rounding each
  // file first would give 5 + 1,954 + 1 = 1,960. The three deletions are not counted as
  // operations.
  EXPECT_EQ("Copying A => B (3 operations, 1,959 KB)", HeaderTail(lines[0]));
}

TEST_F(RunSyncLogTest, EachRunAppendsItsOwnHeader) {
  PutFile(a, "one.txt", "1", kBase);
  ASSERT_TRUE(RunLogged(SyncRunKind::kMirror, true, false).finished);
  ASSERT_TRUE(RunLogged(SyncRunKind::kMirror, true, false).finished);
  const std::vector<std::string> lines = LogLines(log);
  // Header and item from the first run, then only a header from the second, which finds B already
  // equal.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("Copying A => B (1 operations, 1 KB)", HeaderTail(lines[0]));
  EXPECT_EQ("  Copied one.txt (" + SizeText(1) + ", modified " + DateText(kBase) + ")", lines[1]);
  EXPECT_EQ("Copying A => B (0 operations, 0 KB)", HeaderTail(lines[2]));
}

TEST_F(RunSyncLogTest, TwoWayNamesItemsByTheirPathsWithFullPaths) {
  PutFile(a, "from-a.txt", "aaaa", kBase);
  PutFile(b, "deep/from-b.txt", "bbbbbb", kBase + 20);
  const SyncResult result = RunLogged(SyncRunKind::kTwoWay, true, true);
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  ASSERT_EQ(noErr, result.err) << FormatSyncResult(result);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(3u, lines.size()) << ReadAll(log);
  EXPECT_EQ("Synchronizing A <=> B (2 operations, 1 KB)", HeaderTail(lines[0]));
  const std::vector<std::string> items(lines.begin() + 1, lines.end());
  // The path is that of the written copy, not of its source: from-a.txt is named under B and
  // from-b.txt under A. The folder "deep" made on A has no line.
  const std::vector<std::string> expected = {
      "  Copied Work:B:from-a.txt (" + SizeText(4) + ", modified " + DateText(kBase) + ")",
      "  Copied Work:A:deep:from-b.txt (" + SizeText(6) + ", modified " + DateText(kBase + 20) + ")",
  };
  EXPECT_EQ(expected, items);
}

TEST_F(RunSyncLogTest, MirrorWithFullPathsNamesDeletedAndCopiedItemsByTheirPaths) {
  MakeMirrorTrees();
  const SyncResult result = RunLogged(SyncRunKind::kMirror, true, true);
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> items(lines.begin() + 1, lines.end());
  // Same trees and order as in the by-name test; only the names change, and the folder line takes
  // a path as well.
  const std::vector<std::string> expected = {
      "  Deleted Work:B:extra.txt (" + SizeText(3000) + ", modified " + DateText(kBase + 5) + ")",
      "  Deleted Work:B:gone:old.txt (" + SizeText(3) + ", modified " + DateText(kBase + 7) + ")",
      "  Deleted the folder Work:B:gone",
      "  Copied Work:B:changed.txt (" + SizeText(10) + ", modified " + DateText(kBase + 100) + ")",
      "  Copied Work:B:new.txt (" + SizeText(5000) + ", modified " + DateText(kBase) + ")",
      "  Copied Work:B:sub:inner.bin (" + SizeText(2000000) + ", modified " + DateText(kBase + 10) + ")",
  };
  EXPECT_EQ(expected, items);
}

TEST_F(RunSyncLogTest, TwoWayDeletionAndEditConflictAreLogged) {
  PutFile(a, "both.txt", "base", kBase);
  PutFile(b, "both.txt", "base", kBase);
  PutFile(a, "drop.txt", "drop me", kBase);
  PutFile(b, "drop.txt", "drop me", kBase);
  // This run finds both sides alike and records them in the database, the base against which the
  // next run detects the edits and the deletion.
  ASSERT_TRUE(RunLogged(SyncRunKind::kTwoWay, true, false).finished);
  // Both sides edit both.txt (A's is newer); A deletes drop.txt.
  PutFile(a, "both.txt", "edited on A", kBase + 200);
  PutFile(b, "both.txt", "edited on B", kBase + 100);
  std::filesystem::remove(a + "/drop.txt");
  // Removing the log leaves only the second run's lines to search.
  std::filesystem::remove(log);
  const SyncResult result = RunLogged(SyncRunKind::kTwoWay, true, false);
  ASSERT_TRUE(result.finished) << FormatSyncResult(result);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_FALSE(lines.empty());
  // The folder's name comes from the application's resources, which are open only once a run has
  // been made.
  Str255 item{};
  GetIndString(item, 670, 1);
  const std::string conflicts = FromPStr(item);
  auto has = [&](const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  };
  EXPECT_TRUE(has("  Deleted drop.txt (" + SizeText(7) + ", modified " + DateText(kBase) + ")"))
      << ReadAll(log);
  // B's edit is the older one, so it is set aside on B's side. The folder is given by path even
  // though items are logged by name here.
  EXPECT_TRUE(has("  Moved both.txt into the conflicts folder Work:B:" + conflicts)) << ReadAll(log);
  EXPECT_TRUE(has("  Copied both.txt (" + SizeText(11) + ", modified " + DateText(kBase + 200) + ")"))
      << ReadAll(log);
  // The conflict check's lines come first, then the run's header.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    // Only the copy of both.txt counts as an operation, not the deletion or the move aside; its 11
    // bytes round up to 1 KB.
    return HeaderTail(l) == "Synchronizing A <=> B (1 operations, 1 KB)";
  })) << ReadAll(log);
}

TEST_F(RunSyncLogTest, ARunGivenUpAtItsScanSaysSoInTheLog) {
  // Folder B inside folder A: the scan refuses the pair.
  std::filesystem::create_directories(a + "/inner");
  PutFile(a, "one.txt", "1", kBase);
  SyncRunOptions options;
  options.syncLogPath = log;
  SyncPlan plan;
  SyncResult result;
  // Run always uses the fixture's A and B and drops the error code, so the nested pair is passed
  // to RunSync directly.
  EXPECT_NE(noErr, RunSync(a, a + "/inner", options, &plan, &result));
  // A non-zero scan error shows that the scan refused the pair, not a later step.
  ASSERT_NE(0, result.scanErrType) << FormatSyncResult(result);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(1u, lines.size()) << ReadAll(log);
  EXPECT_EQ("Copy cancelled.", HeaderTail(lines[0]));
}

TEST_F(RunSyncLogTest, AFolderThatCannotHoldTheLogStopsTheRunBeforeItStarts) {
  PutFile(a, "one.txt", "1", kBase);
  SyncRunOptions options;
  options.syncLogPath = sandbox.Root() + "/no such folder/Sync Log";
  SyncPlan plan;
  SyncResult result;
  EXPECT_NE(noErr, RunSync(a, b, options, &plan, &result));
  // The file that would have been copied is absent from B, so the error came before any copying.
  EXPECT_FALSE(std::filesystem::exists(b + "/one.txt"));
}

}  // namespace
