// The talvane_sync program on sandbox trees: folders given relative to the
// working folder, each problem named in words with the folder as typed, the
// items left alone listed as warnings with their own exit status, a full
// disk reported once with its count, and counts that add up.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <vector>

#include "MacErrors.h"
#include "RunTreeFixture.h"
#include "SyncDriver.h"
#include "SysCalls.h"

namespace {

// Planted files share this whole-second date unless a test needs one side newer: kBase + 600 makes
// a file ten minutes younger than its counterpart.
constexpr time_t kBase = 1700000000;

// What one run of the program printed, and its exit status.
struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out;  // its output
  std::string err;  // its error output
};

// Reads from the descriptor's current offset up to the end and then closes it, so the caller
// rewinds first and must not use `fd` afterwards. A read error ends the loop just as the end of
// the file does.
std::string ReadFd(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fd);
  return text;
}

// Runs the program with `args` in the folder `cwd`.
ToolRun RunTool(const std::string& cwd, std::vector<std::string> args) {
  // The program's path becomes argv[0], which execv below also takes as the file to run; no search
  // of PATH takes place.
  args.insert(args.begin(), TALVANE_SYNC_PROGRAM);
  char outName[] = "/tmp/talvane_driver_outXXXXXX";
  char errName[] = "/tmp/talvane_driver_errXXXXXX";
  // Output goes to files, not pipes: the child can then write any amount while the parent sits in
  // waitpid, where a full pipe that nobody reads would block both. mkstemp writes the final name
  // into the array, which unlink needs later.
  const int out = mkstemp(outName);
  const int err = mkstemp(errName);
  ToolRun run;
  if (out < 0 || err < 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    // The pointers lead into the strings of `args`, which stay untouched until execv; the array
    // has to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copied stdio buffers a second time. The folder changes before execv, so a
    // relative program path would be looked up from `cwd`.
    if (chdir(cwd.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal gives -1, which no real exit status equals, so a crash cannot
  // pass for an expected result.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child's descriptors 1 and 2 share their file offset with `out` and `err`, which therefore
  // stand at the end of what it wrote; without the rewind ReadFd would return nothing.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  run.out = ReadFd(out);
  run.err = ReadFd(err);
  unlink(outName);
  unlink(errName);
  return run;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix = "") {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the line ending and still yields a last line that lacks one. Empty text gives no
  // lines at all, so comparing with an empty list checks that nothing was printed.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// The number before `what` in the result line ("result: finished, 2 files
// written (9 bytes), 1 item not done, 3 items left alone"); -1 when missing.
int ResultCount(const std::string& out, const std::string& what) {
  const std::vector<std::string> lines = Lines(out, "result: ");
  // Two result lines count as a failure just as none does, so each check through this function
  // also checks that the line is printed once.
  if (lines.size() != 1) return -1;
  std::smatch m;
  // `what` is a regular expression, which lets "items? not done" match both "1 item not done" and
  // "3 items not done". For the line quoted above it gives 1, and "files? written" gives 2.
  if (!std::regex_search(lines[0], m, std::regex("(\\d+) " + what))) return -1;
  return std::stoi(m[1]);
}

// bind creates the socket's entry in the folder, and close does not remove it, so the item stays
// on disk for the run to meet.
void MakeSocket(const std::string& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be strictly shorter than the field, because strcpy also writes the terminating
  // zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address));
  close(s);
}

// Tests that type relative folders use Tool, whose child process has a working folder of its own.
// Tests that install a system call fault use DriverHere, because the fault lives in this process
// and would not reach a program started by execv.
class RunDriverTest : public RunTreeTest {
 protected:
  // The program's own entry point run in this process (so that a fault
  // installed in the seam applies), with the sandbox as its root.
  ToolRun DriverHere(std::vector<std::string> args) {
    // Both strings go in front of the test's own arguments, and this has to happen before argv is
    // built: a later insertion could move the strings its pointers lead to.
    args.insert(args.begin(), {"talvane_sync", "--machine-root=" + sandbox.Root()});
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    ToolRun run;
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // If a temporary file cannot be made, the status stays -1 and the caller's check of the exit
    // status fails.
    if (out != nullptr && err != nullptr)
      run.status = SyncDriverMain(int(args.size()), argv.data(), out, err);
    for (auto [file, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
      if (file == nullptr) continue;
      // A stream that was just written must be repositioned before it is read; this also brings it
      // back to the start of the text.
      rewind(file);
      for (int c; (c = fgetc(file)) != EOF;) text->push_back(char(c));
      fclose(file);
    }
    return run;
  }

  // The program run in the volume's folder, with the sandbox as its root.
  ToolRun Tool(std::vector<std::string> args) {
    // RunTool later puts the program's path before this option, so the final order is program,
    // root, then the test's arguments.
    args.insert(args.begin(), "--machine-root=" + sandbox.Root());
    return RunTool(volume, std::move(args));
  }
};

TEST_F(RunDriverTest, RelativeFoldersAreFoundFromTheWorkingFolder) {
  PutFile(a, "x.txt", "x", kBase);
  PutFile(a, "sub/y.txt", "y", kBase);
  const ToolRun run = Tool({"A", "./B/"});
  EXPECT_EQ(kSyncExitDone, run.status) << run.out << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(Snapshot(a), Snapshot(b));
  // The two files are x.txt and sub/y.txt; the folder sub, made on the way, is not counted as a
  // file.
  EXPECT_EQ(2, ResultCount(run.out, "files? written")) << run.out;
  EXPECT_EQ(0, ResultCount(run.out, "items? not done")) << run.out;
  EXPECT_EQ(0, ResultCount(run.out, "items? left alone")) << run.out;
}

TEST_F(RunDriverTest, EachFolderProblemIsNamedAsTypedAndNothingRuns) {
  PutFile(a, "x.txt", "x", kBase);
  PutFile(a, "sub/y.txt", "y", kBase);
  PutFile(volume, "plain.txt", "p", kBase);
  // The folder really exists, beside the sandbox root, so the run has to refuse it for its place
  // and not because it is missing.
  const std::string outside = sandbox.Root() + "/../outside-the-root";
  std::filesystem::create_directories(outside);
  struct Case {
    std::vector<std::string> folders;  // as typed, from the volume's folder
    std::string message;               // the one line of error output
  };
  // A nested pair is tried in both orders, and the message names the inner folder first each time.
  // "../Work/A/" leads back to A by another spelling, so comparing the typed strings would not
  // find that the two are the same.
  const Case cases[] = {
      {{"A", "no such folder"}, "talvane_sync: the folder 'no such folder' does not exist"},
      {{"missing/A", "B"}, "talvane_sync: the folder 'missing/A' does not exist"},
      {{"plain.txt", "B"}, "talvane_sync: 'plain.txt' is a file, not a folder"},
      {{"A", "plain.txt/B"}, "talvane_sync: 'plain.txt/B' is not a folder: a part of its path is a file"},
      {{"A", "A/sub"},
       "talvane_sync: 'A/sub' is inside 'A': a folder cannot be synchronised with a folder it holds"},
      {{"./A/sub/", "A"},
       "talvane_sync: './A/sub/' is inside 'A': a folder cannot be synchronised with a folder it holds"},
      {{"A", "../Work/A/"}, "talvane_sync: 'A' and '../Work/A/' are the same folder"},
      {{"A", outside},
       "talvane_sync: the folder '" + outside + "' is outside the machine root '" + sandbox.Root() + "'"},
  };
  const TreeSnapshot before = Snapshot(volume);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders[0] + " " + c.folders[1]);
    const ToolRun run = Tool(c.folders);
    EXPECT_EQ(kSyncExitNotRun, run.status) << run.out << run.err;
    // Comparing the whole list also checks that no second line follows the message.
    EXPECT_EQ(std::vector<std::string>{c.message}, Lines(run.err));
    EXPECT_EQ("", run.out);
  }
  EXPECT_EQ(before, Snapshot(volume));
  // It lies outside the sandbox root, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

TEST_F(RunDriverTest, ASyncDatabaseThatCannotBeKeptIsNamedAsTypedAndNothingRuns) {
  PutFile(a, "x.txt", "x", kBase);
  PutFile(volume, "plain.txt", "p", kBase);
  // The database path is taken from the working folder too, and is quoted as typed. A parent that
  // is a plain file gets the same words as a parent that is missing.
  const std::pair<std::string, std::string> cases[] = {
      {"A", "talvane_sync: the sync database 'A' is a folder"},
      {"no such folder/pair.db", "talvane_sync: the folder of the sync database 'no such folder/pair.db' does not exist"},
      {"plain.txt/pair.db", "talvane_sync: the folder of the sync database 'plain.txt/pair.db' does not exist"},
  };
  const TreeSnapshot before = Snapshot(volume);
  for (const auto& [db, message] : cases) {
    const ToolRun run = Tool({"--kind=two-way", "--db=" + db, "A", "B"});
    EXPECT_EQ(kSyncExitNotRun, run.status) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>{message}, Lines(run.err));
    EXPECT_EQ("", run.out);
  }
  EXPECT_EQ(before, Snapshot(volume));
}

TEST_F(RunDriverTest, ItemsLeftAloneAreWarningsWithTheirOwnExitAndTheCountsAddUp) {
  // The two names differ only in case, which needs a file system that keeps them apart. B's x.txt
  // could pair with either, so all three are left alone, although B's file is ten minutes newer.
  PutFile(a, "x.txt", "A's x", kBase);
  PutFile(a, "X.txt", "A's X", kBase);
  PutFile(b, "x.txt", "B's x", kBase + 600);
  PutFile(a, "dir/plain.txt", "plain", kBase);
  ASSERT_EQ(0, mkfifo((a + "/dir/pipe").c_str(), 0644));
  MakeSocket(a + "/sock");
  ASSERT_EQ(0, mkfifo((b + "/b-pipe").c_str(), 0644));
  // Making a device node needs privileges; where it is refused, the test goes on and simply
  // expects no line for it.
  const bool device = mknod((a + "/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  const ToolRun run = Tool({"A", "B", "--kind=update"});
  EXPECT_EQ(kSyncExitLeftAlone, run.status) << run.out << run.err;
  std::vector<std::string> expected = {
      "talvane_sync: warning: left alone A/X.txt: its name and another item's in the same folder count as one name",
      "talvane_sync: warning: left alone A/dir/pipe: a FIFO (named pipe) is not copied",
  };
  // The list is compared in order: folder A before B, and within each by byte value, so X.txt
  // comes first and x.txt last in A. The device line therefore has to be added here, between
  // dir/pipe and sock.
  if (device) expected.push_back("talvane_sync: warning: left alone A/null: a device file is not copied");
  expected.insert(expected.end(), {
      "talvane_sync: warning: left alone A/sock: a socket is not copied",
      "talvane_sync: warning: left alone A/x.txt: its name and another item's in the same folder count as one name",
      "talvane_sync: warning: left alone B/b-pipe: a FIFO (named pipe) is not copied",
      "talvane_sync: warning: left alone B/x.txt: its name counts as one with names that clash in the other folder",
  });
  EXPECT_EQ(expected, Lines(run.err));
  // That makes six items, or seven with the device. Items left alone are counted apart from items
  // not done, which stay at 0.
  EXPECT_EQ(int(expected.size()), ResultCount(run.out, "items? left alone")) << run.out;
  EXPECT_EQ(0, ResultCount(run.out, "items? not done")) << run.out;
  EXPECT_EQ(1, ResultCount(run.out, "files? written")) << run.out;
  // Only the plain file travelled; the special files stay what they were.
  EXPECT_EQ("plain", ReadAll(b + "/dir/plain.txt"));
  EXPECT_EQ("B's x", ReadAll(b + "/x.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/X.txt"));
  // symlink_status looks at the entry itself without following a link, so even a dangling link at
  // one of these names would be noticed.
  for (const char* gone : {"/dir/pipe", "/sock", "/null"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(b + gone))) << gone;
  struct stat st;
  ASSERT_EQ(0, lstat((b + "/b-pipe").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Sub and sub clash as folders, so one warning covers each with its contents: the pipe inside sub
// gets no line of its own and the count stays 2. The scan's plan must not list them as folders it
// could not read either.
TEST_F(RunDriverTest, AFolderLeftAloneIsOneWarningAndNoUnreadFolder) {
  PutFile(a, "Sub/f", "A's Sub f", kBase);
  PutFile(a, "sub/g", "A's sub g", kBase);
  ASSERT_EQ(0, mkfifo((a + "/sub/pipe").c_str(), 0644));
  PutFile(a, "other.txt", "other", kBase);
  const ToolRun run = Tool({"A", "B"});
  EXPECT_EQ(kSyncExitLeftAlone, run.status) << run.out << run.err;
  const std::string why = ": its name and another item's in the same folder count as one name";
  EXPECT_EQ((std::vector<std::string>{
                "talvane_sync: warning: left alone A/Sub (a folder, with everything in it)" + why,
                "talvane_sync: warning: left alone A/sub (a folder, with everything in it)" + why}),
            Lines(run.err));
  EXPECT_EQ(std::vector<std::string>{}, Lines(run.out, "plan: could not read")) << run.out;
  EXPECT_EQ(2, ResultCount(run.out, "items? left alone")) << run.out;
  EXPECT_EQ("other", ReadAll(b + "/other.txt"));
}

// A full disk: one line for the destination, with the number of items it
// kept from being copied; what was written and what was not add up to the
// files the plan copies.
void ExpectOneDiskFullLine(const ToolRun& run, const std::string& destination, int filesToCopy) {
  EXPECT_EQ(kSyncExitProblems, run.status) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  // ASSERT leaves this function when the count is wrong, before lines[0] is touched.
  ASSERT_EQ(1u, lines.size()) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m,
                               std::regex("talvane_sync: the disk holding '" + destination +
                                          "' is full: (\\d+) items? not copied")))
      << lines[0];
  const int notCopied = std::stoi(m[1]);
  // The sum below would also hold with nothing failed and all files written, so the count must be
  // shown to be above zero first.
  EXPECT_GT(notCopied, 0);
  EXPECT_EQ(notCopied, ResultCount(run.out, "items? not done")) << run.out;
  EXPECT_EQ(filesToCopy, ResultCount(run.out, "files? written") + notCopied) << run.out;
}

void MakeBigFiles(const std::string& a, int count) {
  // Each file holds 716,800 bytes of one digit, so contents differ between files; `count` up to 10
  // keeps the fill character a digit. Six files come to 4,300,800 bytes.
  for (int i = 0; i < count; ++i) PutFile(a, "new/" + std::to_string(i) + ".bin", std::string(700 * 1024, char('0' + i)), kBase);
}

TEST_F(RunDriverTest, AFullDiskIsOneLineWithTheCountOfItemsNotCopied) {
  MakeBigFiles(a, 5);
  // The fault makes pwrite report a full disk inside this process, which is why the driver runs
  // here and not as a child.
  ScopedSysCallFault full("pwrite", ENOSPC, 3, true);
  const ToolRun run = DriverHere({a, b});
  ExpectOneDiskFullLine(run, b, 5);
  // A copy that fails halfway must take its temporary file away again.
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(b));
}

TEST_F(RunDriverTest, AStoppedRunCountsTheFilesItNeverReached) {
  MakeBigFiles(a, 5);
  ToolRun run;
  {
    ScopedSysCallFault full("pwrite", ENOSPC, 3, true);
    // With this option the run ends at the error instead of trying the remaining files, so these
    // need a count of their own, told in a second line.
    run = DriverHere({"--stop-on-error", "--no-list", a, b});
  }
  EXPECT_EQ(kSyncExitProblems, run.status) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(2u, lines.size()) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("talvane_sync: the disk holding '" + b +
                                                       "' is full: (\\d+) items? not copied")))
      << lines[0];
  // The number is taken out now because the next match reuses `m`.
  const int notCopied = std::stoi(m[1]);
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("talvane_sync: the run stopped before its end: "
                                                       "(\\d+) files? to copy not reached")))
      << lines[1];
  const int notReached = std::stoi(m[1]);
  EXPECT_GT(notReached, 0) << run.out;
  EXPECT_EQ(notReached, ResultCount(run.out, "files? not reached")) << run.out;
  // Each of the five files falls in exactly one group: with one written and one not copied, for
  // instance, three would have to be not reached.
  EXPECT_EQ(5, ResultCount(run.out, "files? written") + notCopied + notReached) << run.out;
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(b));
}

TEST_F(RunDriverTest, AFullSmallVolumeIsOneLineWithTheCountOfItemsNotCopied) {
  bool mounted = false;
  // Here the volume itself runs out of room, so no fault is needed and the real program can be run
  // with relative folders.
  const std::string small = sandbox.AddMountedVolume("Small", &mounted, 2);
  if (!mounted) GTEST_SKIP() << "mounting a tmpfs is refused here (not root, or no mount rights)";
  std::filesystem::create_directories(small + "/B");
  MakeBigFiles(a, 6);
  const ToolRun run = Tool({"A", "../Small/B"});
  ExpectOneDiskFullLine(run, "../Small/B", 6);
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(small));
}

TEST_F(RunDriverTest, AnItemThatCannotBeWrittenIsNamedInWordsWithTheFolderAsTyped) {
  // ok.txt is new to B while sub/x.txt replaces an older file, so the refusal is tried on both a
  // first copy and a replacement.
  PutFile(a, "ok.txt", "ok", kBase);
  PutFile(a, "sub/x.txt", "new x", kBase + 600);
  PutFile(b, "sub/x.txt", "old x", kBase);
  ToolRun run;
  {
    // Every file is written under a temporary name and then put in place:
    // the second step is refused.
    ScopedSysCallFault refused("renameat2", EACCES, 1, true);
    run = DriverHere({a + "/", b});
  }
  EXPECT_EQ(kSyncExitProblems, run.status) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(2u, lines.size()) << run.err;
  // The refused rename's EACCES comes out as error -5000, with the words for it in front. The
  // slash typed after A has no effect on these paths, which are B's.
  EXPECT_EQ("talvane_sync: could not write " + b + "/ok.txt: permission denied (error -5000)", lines[0]);
  EXPECT_EQ("talvane_sync: could not write " + b + "/sub/x.txt: permission denied (error -5000)", lines[1]);
  EXPECT_EQ(2, ResultCount(run.out, "items? not done")) << run.out;
  EXPECT_EQ(0, ResultCount(run.out, "files? written")) << run.out;
  // Since the new contents never got past the temporary name, the file already in B must be
  // intact.
  EXPECT_EQ("old x", ReadAll(b + "/sub/x.txt"));
}

}  // namespace
