// The link's upkeep against a stand-in companion process: the alias file to
// the application, a new config taken over, start files, overdue rows.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Aliases.h"
#include "CompanionFixture.h"
#include "Metadata.h"
#include "SysCalls.h"

// Drives the link through real files and a real second process, with time under the test's
// control. StandIn spawns the companion program on the same sandbox and waits for its ready line;
// RunUntil then moves the virtual clock on and runs the periodic task until the expected effect
// shows. Configs and start files are built with the fixture's record helpers, either handed to the
// companion or written straight into the preferences folder. Some tests skip the periodic task and
// call the start-up or config reading code directly. The two processes meet through the
// preferences folder and the process registry.
extern char** environ;

namespace {

// Runs the stand-in companion until the object goes.
class StandIn {
 public:
  StandIn(const std::string& root, const std::string& prefs, const std::string& version,
          const std::string& config = std::string()) {
    std::vector<std::string> args = {WENDRAL_STANDIN_PROGRAM, "--machine-root=" + root, "--prefs=" + prefs};
    if (!version.empty()) args.push_back("--version=" + version);
    if (!config.empty()) args.push_back("--config=" + config);
    std::vector<char*> argv;
    // These pointers reach into the strings of args, so args must not change from here until the
    // spawn is done.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // A failed spawn may leave the pid undefined; zero marks that there is nothing to stop.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or the read below would wait forever on a companion
    // that exits without printing.
    close(fds[1]);
    char line[16] = {};
    // The companion prints "ready" after it has written its version, registered itself and dropped
    // in its config, so a ready object means those steps are done.
    ready_ = pid_ != 0 && read(fds[0], line, 6) == 6 && std::string(line, 5) == "ready";
    close(fds[0]);
  }
  ~StandIn() { Stop(); }
  bool Ready() const { return ready_; }
  void Stop() {
    // A second call, such as the destructor's after an explicit stop, ends here. The check also
    // matters because kill with pid 0 would signal the test's own process group.
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting for the exit reaps the child and lets it take itself off the process registry before
    // the test goes on.
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

class CompanionLinkTest : public CompanionTest {
 protected:
  // Runs the periodic task once a (virtual) second until `done` holds or
  // about three real seconds have passed.
  template <typename Done>
  bool RunUntil(Done done) {
    // The virtual clock may move by up to 150 seconds here, so start times that must stay in the
    // future need more room than that.
    for (int i = 0; i < 150; ++i) {
      AdvanceVirtualClock(1);
      WendralPeriodicTask();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string ConfigFile(const std::vector<std::pair<UInt32, UInt32>>& idsAndNext, const std::string& doc) {
    std::vector<UInt8> file;
    Record(&file, 1, "VRNT");
    UInt16 n = 1;
    for (const auto& [id, next] : idsAndNext) AliasBlock(&file, n++, id, doc, kWendralTimedStart | kWendralRepeating, next);
    Record(&file, 0, "OPEN");
    Record(&file, 1, "END.");
    // The name comes from the number of entries, so two configs of the same length in one test
    // share a path and the later one overwrites the earlier.
    const std::string path = root_.Home() + "/config-" + std::to_string(idsAndNext.size());
    WriteBytes(path, file);
    return path;
  }
};

TEST_F(CompanionLinkTest, StartUpMakesTheApplicationsAliasFileWithTheAliasFlag) {
  const std::string app = root_.Path("/Applications/Talvane");
  std::filesystem::create_directories(app);
  SetApplicationFolder(app);
  InitWendralLink();
  const std::string alias = prefs_ + "/Talvane alias.app";
  UInt8 finder[32] = {};
  ASSERT_EQ(noErr, MetaGetFinderInfo(alias.c_str(), finder));
  // Finder info holds the type at byte 0, the creator at 4 and the flags at 8; 0x8000 is the alias
  // bit.
  EXPECT_EQ(FourCC("fapa"), GetBE32(finder, 0));
  EXPECT_EQ(FourCC("Krev"), GetBE32(finder, 4));
  EXPECT_EQ(0x8000, GetBE16(finder, 8) & 0x8000);
  FSRef ref{}, appRef{};
  Boolean isDir = false, targetIsFolder = false, aliased = false;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(alias.c_str()), &ref, &isDir));
  // Resolving replaces ref with the alias's target, which is why it can be compared with the
  // application's own reference afterwards.
  ASSERT_EQ(noErr, FSResolveAliasFile(&ref, true, &targetIsFolder, &aliased));
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(app.c_str()), &appRef, &isDir));
  EXPECT_EQ(noErr, FSCompareFSRefs(&ref, &appRef));

  // A renamed alias file of ours is found by type and creator and renamed back.
  std::filesystem::rename(alias, prefs_ + "/old name");
  InitWendralLink();
  EXPECT_TRUE(std::filesystem::exists(alias));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/old name"));
  FSSpec spec{};
  ASSERT_TRUE(GetAppBundleFSSpec(&spec));
  EXPECT_EQ("Talvane", std::string(reinterpret_cast<char*>(spec.name + 1), spec.name[0]));
  // Without an application folder there is no bundle to name, and the call must say so.
  SetApplicationFolder(std::string());
  EXPECT_FALSE(GetAppBundleFSSpec(&spec));
}

TEST_F(CompanionLinkTest, StartUpClearsStaleUpdatesOnlyWhileTheCompanionIsNotRunning) {
  std::filesystem::create_directories(prefs_ + "/Wendral Updates");
  WriteBytes(prefs_ + "/Wendral Updates/100", {1});
  {
    StandIn companion(root_.Root(), prefs_, "5.5");
    ASSERT_TRUE(companion.Ready());
    InitWendralLink();
    EXPECT_TRUE(std::filesystem::exists(prefs_ + "/Wendral Updates/100")) << "the running companion may still read it";
  }
  // The block above ended the companion and waited for its exit, so this start finds it not
  // running and may clear the folder.
  InitWendralLink();
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/Wendral Updates/100"));
}

TEST_F(CompanionLinkTest, ANewConfigPresentAtStartUpEndsAsTheConfig) {
  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  AliasBlock(&file, 1, 61, MakeDocument("Startup"), kWendralStartOption1, 0);
  Record(&file, 1, "END.");
  WriteBytes(prefs_ + "/New Wendral Config", file);
  // Leftover bytes from an interrupted takeover must neither block the new config nor end up in
  // it.
  WriteBytes(prefs_ + "/Wendral Config In Process", {9, 9});  // stale
  InitWendralLink();
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/New Wendral Config"));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/Wendral Config In Process"));
  // The takeover keeps the bytes exactly as they were dropped in.
  EXPECT_EQ(file, ReadBytes(prefs_ + "/Wendral Config"));
  ASSERT_NE(nullptr, FindWendralInfoByID(61));
  // The next start reads the kept config.
  ResetWendralLinkForTesting();
  // The reset emptied the list and the new config is gone, so entry 61 can come only from the kept
  // file.
  InitWendralLink();
  EXPECT_NE(nullptr, FindWendralInfoByID(61));
}

TEST_F(CompanionLinkTest, ANewConfigDroppedWhileTheCompanionRunsIsTakenOverAndListed) {
  const std::string doc = MakeDocument("Nightly");
  CreateScheduleListWindow();
  EXPECT_TRUE(ScheduleListCompanionStopped());
  const UInt32 now = Now();
  // Entry 21 starts 3600 seconds ahead, beyond the 150 that RunUntil can add, so it stays on time;
  // entry 22 is already 100 seconds late.
  StandIn companion(root_.Root(), prefs_, "5.5", ConfigFile({{21, now + 3600}, {22, now - 100}}, doc));
  ASSERT_TRUE(companion.Ready());

  ASSERT_TRUE(RunUntil([] { return ScheduleListRows().size() == 2; }));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/New Wendral Config"));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/Wendral Config In Process"));
  EXPECT_TRUE(std::filesystem::exists(prefs_ + "/Wendral Config"));
  const std::vector<ScheduleRow>& rows = ScheduleListRows();
  EXPECT_EQ(21u, rows[0].uniqueID);
  EXPECT_EQ("Nightly", rows[0].name);
  EXPECT_FALSE(rows[0].overdue);
  EXPECT_TRUE(rows[1].overdue) << "a start 100 seconds past is overdue";
  // The overdue state is kept on the schedule record too, not just in the list's row.
  EXPECT_NE(0u, FindWendralInfoByID(22)->schedule.flags & kWendralDrawnOverdue);
  EXPECT_EQ("Every 2 days", rows[0].line3);

  // A later config, dropped in as the companion does, replaces the list.
  std::filesystem::copy_file(ConfigFile({{23, now + 60}}, doc), prefs_ + "/New Wendral Config");
  ASSERT_TRUE(RunUntil([] { return ScheduleListRows().size() == 1; }));
  EXPECT_EQ(23u, ScheduleListRows()[0].uniqueID);

  // The companion quits: the list empties at the next second.
  companion.Stop();
  ASSERT_TRUE(RunUntil([] { return ScheduleListCompanionStopped(); }));
  EXPECT_TRUE(ScheduleListRows().empty());
}

TEST_F(CompanionLinkTest, ARowBecomesOverdueThreeSecondsAfterItsStartTime) {
  const std::string doc = MakeDocument("Soon");
  CreateScheduleListWindow();
  const UInt32 now = Now();
  StandIn companion(root_.Root(), prefs_, "5.5", ConfigFile({{31, now + 30}}, doc));
  ASSERT_TRUE(companion.Ready());
  ASSERT_TRUE(RunUntil([] { return ScheduleListRows().size() == 1; }));
  // RunUntil has moved the clock by an unknown number of seconds, so the limits are counted from
  // the start time in the record.
  const UInt32 start = FindWendralInfoByID(31)->nextStartTime;
  // One-second steps stop at exactly start + 2, the last moment that is not overdue; the single
  // step after the loop reaches start + 3.
  while (Now() < start + 2) {
    AdvanceVirtualClock(1);
    WendralPeriodicTask();
  }
  EXPECT_FALSE(ScheduleListRows()[0].overdue) << "2 seconds past is not yet overdue";
  AdvanceVirtualClock(1);
  WendralPeriodicTask();
  EXPECT_TRUE(ScheduleListRows()[0].overdue);
}

TEST_F(CompanionLinkTest, AStartFileStartsItsDocumentOnceAndIsRemoved) {
  const std::string doc = MakeDocument("Backup");
  StandIn companion(root_.Root(), prefs_, "5.5");
  ASSERT_TRUE(companion.Ready());
  // The link makes this folder itself once it sees the companion running, and opens it to its
  // owner alone.
  ASSERT_TRUE(RunUntil([this] { return std::filesystem::exists(prefs_ + "/Wendrals To Start"); }));
  EXPECT_EQ(std::filesystem::perms::owner_all, std::filesystem::status(prefs_ + "/Wendrals To Start").permissions());

  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  AliasBlock(&file, 1, 41, doc, kWendralTimedStart | kWendralRepeating, 5000);
  Record(&file, 1, "END.");
  WriteBytes(prefs_ + "/Wendrals To Start/1", file);
  // The folder's name sorts before "1", so it checks that an entry which is no file does not keep
  // the real start file from being taken.
  std::filesystem::create_directory(prefs_ + "/Wendrals To Start/0 a folder");
  ASSERT_TRUE(RunUntil([] { return CountQueuedEvents() > 0; }));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/Wendrals To Start/1"));
  EXPECT_FALSE(std::filesystem::exists(prefs_ + "/Wendral Start In Process"));
  const DeferredEvent event = GetNextQueuedEvent();
  EXPECT_EQ(kTimedStartByFileEvent, event.kind);
  // The value is the one from the block's NEXT record.
  EXPECT_EQ(5000, event.value) << "a repeating schedule passes its next start time on";
  AdvanceVirtualClock(1);
  WendralPeriodicTask();
  EXPECT_EQ(0u, CountQueuedEvents()) << "the start is never read twice";
}

TEST_F(CompanionLinkTest, AStartFileThatCannotBeDeletedIsStillReadOnlyOnce) {
  const std::string doc = MakeDocument("Once");
  StandIn companion(root_.Root(), prefs_, "5.5");
  ASSERT_TRUE(companion.Ready());
  // The test does not wait for the link to make the folder, so it makes it here before writing
  // into it.
  std::filesystem::create_directories(prefs_ + "/Wendrals To Start");
  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  AliasBlock(&file, 1, 42, doc, kWendralTimedStart, 0);
  Record(&file, 1, "END.");
  WriteBytes(prefs_ + "/Wendrals To Start/7", file);
  // Deleting the taken start file fails.
  static int (*realUnlink)(int, const char*, int) = gSysCalls.unlinkat;
  gSysCalls.unlinkat = [](int dirfd, const char* path, int flags) {
    // Just the file already taken over is refused; other deletions go to the real call, so the
    // rest of the upkeep works as usual.
    if (std::string(path).find("Wendral Start In Process") != std::string::npos) {
      errno = EACCES;
      return -1;
    }
    return realUnlink(dirfd, path, flags);
  };
  // The result is kept rather than asserted at once, because a failed assertion would leave the
  // test with the replaced call still in place.
  const bool started = RunUntil([] { return CountQueuedEvents() > 0; });
  size_t starts = 0;
  while (CountQueuedEvents() > 0) {
    (void)GetNextQueuedEvent();
    ++starts;
  }
  // The undeletable file is still there during these three further seconds, each of them a chance
  // to start the document again.
  for (int i = 0; i < 3; ++i) {
    AdvanceVirtualClock(1);
    WendralPeriodicTask();
  }
  gSysCalls.unlinkat = realUnlink;
  ASSERT_TRUE(started);
  EXPECT_EQ(1u, starts);
  EXPECT_EQ(0u, CountQueuedEvents()) << "the document is not started again every second";
}

TEST_F(CompanionLinkTest, WithScheduledStartsOffStartFilesAreConsumedAndNothingStarts) {
  GetPrefsRecord()->pWendralDisabled = 1;
  const std::string doc = MakeDocument("Off");
  StandIn companion(root_.Root(), prefs_, "5.5");
  ASSERT_TRUE(companion.Ready());
  std::filesystem::create_directories(prefs_ + "/Wendrals To Start");
  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  AliasBlock(&file, 1, 43, doc, kWendralTimedStart, 0);
  Record(&file, 1, "END.");
  WriteBytes(prefs_ + "/Wendrals To Start/8", file);
  // No event is expected, so the file's disappearance is the sign that the link has dealt with it;
  // the empty queue means something only after that.
  ASSERT_TRUE(RunUntil([this] { return !std::filesystem::exists(prefs_ + "/Wendrals To Start/8"); }));
  EXPECT_EQ(0u, CountQueuedEvents());
}

TEST_F(CompanionLinkTest, ADocumentInTheTrashIsDropped) {
  const std::string trash = root_.Home() + "/.local/share/Trash/files";
  std::filesystem::create_directories(trash);
  WriteBytes(trash + "/Gone", {1});
  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  // The trashed document comes first, so dropping it must also move the head of the list on to
  // entry 52.
  AliasBlock(&file, 1, 51, trash + "/Gone", kWendralTimedStart, 0);
  AliasBlock(&file, 2, 52, MakeDocument("Kept"), kWendralTimedStart, 0);
  Record(&file, 1, "END.");
  WriteBytes(prefs_ + "/New Wendral Config", file);
  // The config is read directly, so neither a running companion nor the periodic task is needed.
  ASSERT_TRUE(ReadWendralConfig(false));
  ASSERT_NE(nullptr, gWendralInfoList.head);
  EXPECT_EQ(52u, gWendralInfoList.head->uniqueID);
  EXPECT_EQ(nullptr, gWendralInfoList.head->next);
}

}  // namespace
