// The diagnostic log in a sandbox root: the keyword file, the debug file,
// the ring and its dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DebugLog.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "TestText.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at carriage returns, which end the log's lines. Text after the last return is dropped, so
// an unfinished line does not show up in the counts below.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1)
    lines.push_back(text.substr(start, cr - start));
  return lines;
}

// Built from the running process's own IDs, so the expectation holds under whichever user runs the
// tests.
std::string VersionLine() {
  return "DebugLog: App's UID = " + std::to_string(getuid()) + ", eUID = " +
         std::to_string(geteuid()) + ", version = Talvane 6.8.2.";
}

class DebugLogTest : public testing::Test {
 protected:
  // The log's state is global and outlives a test, so it is stopped and its request and flags are
  // put back to the ring-only default before each one. The sandbox is a member and therefore
  // already exists when its Home() is asked for here.
  void SetUp() override {
    StopDebugLog();
    SetDebugBaseFolder("");
    gLogSinkRequest = kLogMemoryRing;
    gLoggingFlags = 0;
    diagnostics_ = sandbox_.Home() + "/Desktop/Talvane Diagnostics";
  }
  void TearDown() override {
    StopDebugLog();
    SetDebugBaseFolder("");
  }
  // Makes the folders from the outside in, because mkdir creates one level at a time. Its results
  // are ignored since the folders may already exist when a test calls this again. The stream is a
  // temporary, so the text is on disk when the statement ends.
  void WriteKeywords(const std::string& text) {
    mkdir((sandbox_.Home() + "/Desktop").c_str(), 0755);
    mkdir(diagnostics_.c_str(), 0755);
    std::ofstream(diagnostics_ + "/logging", std::ios::binary) << text;
  }
  // The keywords come first because they set gLogSinkRequest, which decides the sinks that
  // InitDebugLog starts with.
  void StartLog() {
    ReadLoggingKeywords();
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  }

  SandboxRoot sandbox_;
  std::string diagnostics_;  // host path of "Talvane Diagnostics" on the Desktop
};

TEST_F(DebugLogTest, KeywordFiles) {
  struct Case {
    const char* text;
    UInt32 sinks, flags;
  };
  // A keyword counts when it starts the line in the exact case and ends at a space or a line end,
  // which may be LF, CR or both. Text after the space is a remark. Once the file has content it
  // replaces the default, so a file without MEMORY_LOGGING_ON switches the ring off.
  const Case cases[] = {
      {"FILE_LOGGING_ON   the file please\nLOG_FS_EVENTS\n", kLogDebugFile, kLogFSEvents},
      {"file_logging_on\n", 0, 0},            // wrong case: nothing, and the ring is off too
      {" FILE_LOGGING_ON\n", 0, 0},           // a leading space never matches
      {"FILE_LOGGING_ON\t\n", 0, 0},          // a tab does not end the word
      {"# FILE_LOGGING_ON\nLOG_FOLDER_SCAN", 0, kLogFolderScan},
      {"MEMORY_LOGGING_ON\r\nLOG_FILE_COPYING_DETAILS\rEMPTY_DEBUG_FILE_EVERY_BACKUP",
       kLogMemoryRing, kLogFileCopyingDetails | kLogEmptyDebugFileEveryRun},
      {"LOG_FOLDER_SCAN\n\0LOG_FS_EVENTS\n", 0, kLogFolderScan},
      {"NOT_A_KEYWORD\n", 0, 0},
  };
  for (const Case& c : cases) {
    // Both globals are reset for each case, so that a result left by the previous one cannot pass
    // for this one's.
    gLogSinkRequest = kLogMemoryRing;
    gLoggingFlags = 0;
    WriteKeywords(c.text);
    ReadLoggingKeywords();
    EXPECT_EQ(gLogSinkRequest, c.sinks) << c.text;
    EXPECT_EQ(gLoggingFlags.load(), c.flags) << c.text;
  }
}

TEST_F(DebugLogTest, NoKeywordFileKeepsTheDefaults) {
  ReadLoggingKeywords();
  EXPECT_EQ(gLogSinkRequest, kLogMemoryRing);
  EXPECT_EQ(gLoggingFlags.load(), 0u);
  // An empty file counts as no file: the ring stays on, unlike with a file that holds only an
  // unknown word.
  WriteKeywords("");
  ReadLoggingKeywords();
  EXPECT_EQ(gLogSinkRequest, kLogMemoryRing);
}

TEST_F(DebugLogTest, FileLoggingWritesTheVersionLineFirst) {
  WriteKeywords("FILE_LOGGING_ON\n");
  StartLog();
  LogMessage(kLogClassError, "Test:Run: ERROR ^1 from 'open' on ^b", -43, "disk");
  FlushDebugFile();
  std::string path = diagnostics_ + "/talvaneApp.log";
  std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], VersionLine());
  EXPECT_EQ(lines[1], "Test:Run: ERROR -43 from 'open' on disk");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);  // never writable by group or others
  ASSERT_EQ(stat(diagnostics_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);
  // The low four bits of the logging flags tell which sinks are active; the file is the only one
  // here, since the keyword file did not ask for the ring.
  EXPECT_EQ(GetLoggingFlags() & 0xF, kLogDebugFile);
}

TEST_F(DebugLogTest, WrongCaseKeywordWritesNoFile) {
  WriteKeywords("file_logging_on\n");
  StartLog();
  LogMessage(kLogClassError, "Test:Run: nothing", 0);
  struct stat st;
  EXPECT_NE(stat((diagnostics_ + "/talvaneApp.log").c_str(), &st), 0);
  EXPECT_EQ(GetLoggingFlags() & 0xF, 0u);
}

TEST_F(DebugLogTest, ExistingFileIsReplacedAndDiagnosticsFolderMade) {
  StartLog();  // ring only
  // Adding the file sink while the log runs opens the file at once and makes the missing folders
  // on the way.
  SetLoggingFlags(kLogMemoryRing | kLogDebugFile);
  std::string path = diagnostics_ + "/talvaneApp.log";
  LogMessage(kLogClassProgress, "first run", 0);
  SetLoggingFlags(kLogMemoryRing);
  // Switching the sink off and on again starts a new file, so "first run" is gone and just the
  // version line remains.
  SetLoggingFlags(kLogMemoryRing | kLogDebugFile);
  std::vector<std::string> lines = Lines(ReadAll(path));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], VersionLine());
  EmptyDebugFile();
  EXPECT_EQ(ReadAll(path), "");
  LogMessage(kLogClassProgress, "after", 0);
  // Emptying keeps the file in use. The next line lands at offset zero, with no gap before it and
  // no new version line.
  EXPECT_EQ(ReadAll(path), "after\r");
}

TEST_F(DebugLogTest, LinkAtTheDebugFileIsNotFollowed) {
  StartLog();
  std::string victim = sandbox_.Root() + "/victim";
  std::ofstream(victim) << "keep";
  mkdir((sandbox_.Home() + "/Desktop").c_str(), 0755);
  mkdir(diagnostics_.c_str(), 0755);
  // A link is removed and replaced by a plain file; the target is untouched.
  ASSERT_EQ(symlink(victim.c_str(), (diagnostics_ + "/talvaneApp.log").c_str()), 0);
  SetLoggingFlags(kLogDebugFile);
  LogMessage(kLogClassProgress, "line", 0);
  EXPECT_EQ(ReadAll(victim), "keep");
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and report the target as a regular
  // file.
  ASSERT_EQ(lstat((diagnostics_ + "/talvaneApp.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DebugLogTest, LongFileNameFallsBack) {
  std::string name(1100, 'n');
  InitDebugLog(name.c_str(), "Talvane 6.8.2");
  // The overlong name gives way to a fixed one, but the folder stays the same.
  EXPECT_EQ(std::string(GetDebugFilePath()), diagnostics_ + "/DebugLog.log");
}

TEST_F(DebugLogTest, NothingBeforeInit) {
  LogMessage(kLogClassProgress, "too early", 0);
  EXPECT_EQ(gDebugLogRing.count.load(), 0);
  StartLog();
  EXPECT_EQ(gDebugLogRing.count.load(), 1);  // the version line only
}

TEST_F(DebugLogTest, RingKeepsTheNewest1024) {
  // With an empty version string the ring starts with no entries, so the slot numbers below follow
  // directly from the loop counter.
  InitDebugLog("talvaneApp.log", "");  // no version line
  static const char* const kTmpl = "n ^1";
  for (int i = 0; i < 1030; ++i) LogMessage(kLogClassProgress, kTmpl, i);
  EXPECT_EQ(gDebugLogRing.count.load(), 1024);
  // nextIndex is the slot to be written next. 1030 messages wrap once and overwrite slots 0 to 5
  // with the values 1024 to 1029, which leaves the oldest value, 6, in slot 6.
  EXPECT_EQ(gDebugLogRing.nextIndex, 6);
  DebugLogEntry* e = gDebugLogRing.entries.load();
  for (int slot = 0; slot < 6; ++slot) EXPECT_EQ(SInt32(e[slot].words[1].load()), 1024 + slot);
  EXPECT_EQ(SInt32(e[6].words[1].load()), 6);
}

TEST_F(DebugLogTest, TextPiecesTakeTheirEntries) {
  InitDebugLog("talvaneApp.log", "");
  struct Case {
    int chars;
    bool unicode;
    int entries;
  };
  // An entry holds 16 bytes of text, with the length included. 15 Pascal characters and their
  // length byte make 16 and fit one entry; 16 make 17 and need two. Unicode takes two bytes for
  // the length and two a character, so 7 fill one entry and 255 make 512 bytes, or 32 entries.
  const Case cases[] = {{16, false, 2}, {15, false, 1}, {0, false, 1}, {7, true, 1},
                        {8, true, 2},   {255, true, 32}, {255, false, 16}};
  for (const Case& c : cases) {
    // The plain difference works because the cases use 55 entries together, so the index cannot
    // wrap in a ring of 1024.
    SInt32 before = gDebugLogRing.nextIndex;
    if (c.unicode) {
      HFSUniStr255 u = URepeat('u', c.chars);
      LogUniStrings(&u, nullptr, nullptr);
    } else {
      PStr p(std::string(size_t(c.chars), 'p'));
      LogPStrings(p, nullptr, nullptr);
    }
    EXPECT_EQ(gDebugLogRing.nextIndex - before, c.entries) << c.chars << " " << c.unicode;
  }
}

TEST_F(DebugLogTest, DumpWritesOldestFirstBetweenBanners) {
  InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  HFSUniStr255 name = U("R\xC3\xA9sum\xC3\xA9 of a long folder name");
  // The name is logged before the message whose ^v1 refers to it. It is too long for one entry, so
  // the dump has to join the pieces again and turn them into UTF-8.
  LogUniStrings(&name, nullptr, nullptr);
  LogMessage(kLogClassProgress, "Scan:Walk: folder ^v1", 0);
  for (int i = 0; i < 3; ++i) LogMessage(kLogClassProgress, "Scan:Walk: item ^1", i);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  DumpDebugLog(0, 2000, f);
  // The stream must be closed before buf and size are read, as open_memstream brings them up to
  // date on a flush or close.
  std::fclose(f);
  std::vector<std::string> lines = Lines(std::string(buf, size));
  std::free(buf);
  const std::string banner =
      "-------------------- Talvane 6.8.2 -----------------------";
  ASSERT_EQ(banner.size(), 58u);
  // Two banners, the version line, the folder line and three items. The entries that carry the
  // name give no line of their own.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], banner);
  EXPECT_EQ(lines[1], VersionLine());
  EXPECT_EQ(lines[2], "Scan:Walk: folder R\xC3\xA9sum\xC3\xA9 of a long folder name");
  EXPECT_EQ(lines[3], "Scan:Walk: item 0");
  EXPECT_EQ(lines[5], "Scan:Walk: item 2");
  EXPECT_EQ(lines[6], banner);
}

TEST_F(DebugLogTest, DumpOfAWrappedRingIsCutTo1023) {
  InitDebugLog("talvaneApp.log", "");
  static const char* const kTmpl = "n ^1";
  for (int i = 0; i < 1500; ++i) LogMessage(kLogClassProgress, kTmpl, i);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  DumpDebugLog(0, 2000, f);
  std::fclose(f);
  std::vector<std::string> lines = Lines(std::string(buf, size));
  std::free(buf);
  // The ring still holds 476 to 1499, but the request for 2000 is cut to 1023 entries, so the dump
  // starts at 1500 - 1023 = 477. The two banners bring it to 1025 lines.
  ASSERT_EQ(lines.size(), 1025u);
  EXPECT_EQ(lines[1], "n 477");
  EXPECT_EQ(lines[1023], "n 1499");
}

TEST_F(DebugLogTest, SyncDebugLogBesideTheBundle) {
  std::string resources = sandbox_.Path("/Applications/Talvane.app/Contents/Resources");
  ASSERT_EQ(system(("mkdir -p '" + resources + "'").c_str()), 0);
  std::string rsrc = resources + "/Talvane.rsrc";
  ASSERT_EQ(CreateResourceFileAtPath(rsrc.c_str(), true), noErr);
  // The bundle's resource file becomes the application's only in a child
  // process, so the other tests keep theirs.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (OpenApplicationResources(rsrc.c_str()) != noErr) _exit(2);
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
    for (int i = 0; i < 10; ++i) LogMessage(kLogClassProgress, "Run:Start: step ^1", i);
    // _exit leaves without running the test framework's or the fixture's cleanup in the child. The
    // code tells the parent which step failed: 2 for opening the resources, 3 for writing the log.
    _exit(WriteSyncDebugLogFile(1023) == noErr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> lines =
      Lines(ReadAll(sandbox_.Path("/Applications/Sync Debug Log")));
  // Two equal banners around the version line and the ten steps.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], lines[12]);
  EXPECT_NE(lines[0].find(" Talvane 6.8.2 "), std::string::npos);
  EXPECT_EQ(lines[1], VersionLine());
  EXPECT_EQ(lines[2], "Run:Start: step 0");
  EXPECT_EQ(lines[11], "Run:Start: step 9");
}

TEST_F(DebugLogTest, TasksLogAtOnce) {
  WriteKeywords("FILE_LOGGING_ON\nMEMORY_LOGGING_ON\n");
  StartLog();
  static const char* const kTmpl = "Task:Loop: thread ^1 line ^2 of ^v1";
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; ++t)
    tasks.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        // The text goes in just before its message on the same thread, while other threads add
        // entries in between; ^v1 must still find it.
        LogCStrings("text", nullptr, nullptr);
        LogMessage(kLogClassProgress, kTmpl, t, i);
      }
    });
  for (auto& t : tasks) t.join();
  FlushDebugFile();
  std::vector<std::string> lines = Lines(ReadAll(diagnostics_ + "/talvaneApp.log"));
  ASSERT_GE(lines.size(), 2u);
  // Starts after the version line. The order of the threads is left open; what counts is that each
  // line has its beginning and its resolved text, which mixed or torn lines would lack.
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("Task:Loop: thread ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(" of text"), std::string::npos) << lines[i];
  }
  // 2000 messages and their texts overfill the ring, so the count stays at its capacity.
  EXPECT_EQ(gDebugLogRing.count.load(), 1024);
}

}  // namespace
