// The Talvane program itself in a sandbox root: its start-up lines, the
// version file read and removed, the temp folder cleaned, a document sent
// from another process run, and 'quit' ending the process with the closing
// lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "DocWinInfo.h"
#include "MachineRoot.h"
#include "SampleDocument.h"
#include "SandboxRoot.h"

namespace {

// Runs the built program and its sender as separate processes and judges them by exit status,
// captured output and the files left behind. Each child writes both output streams to a file under
// the sandbox root, which is read back after the child has ended and shown when a check fails. The
// first test waits for the document sender before sending 'quit', then for the program itself,
// because the final checks need its output and logs to be complete. The second test gives the
// program a script file and needs no sender.
pid_t Start(const std::vector<std::string>& argv, const std::string& outPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both streams share one descriptor and so one file offset, which keeps error text from
    // overwriting standard output.
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    // The array borrows the characters of argv's strings. They stay alive until execv replaces the
    // process, and the list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves the child without running the exit handlers or
    // flushing the stdio buffers it inherited from the test process.
    _exit(127);
  }
  return pid;
}

// The exit status, or -1 when the process did not end within `seconds`.
int Wait(pid_t pid, int seconds) {
  int status = 0;
  // Polls every 50 ms, so a limit of 60 seconds gives up to 1200 turns.
  for (int i = 0; i < seconds * 20; ++i) {
    // With WNOHANG, waitpid returns 0 while the child still runs. A child ended by a signal has no
    // exit status and also gives -1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The blocking waitpid after the kill reaps the child, so no zombie is left.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(TalvaneProgram, StartsRunsASentDocumentAndQuitsWithItsClosingLines) {
  SandboxRoot sandbox;
  const std::string root = sandbox.Root();
  const std::string diagnostics = sandbox.Home() + "/Desktop/Talvane Diagnostics";
  std::filesystem::create_directories(diagnostics);
  std::ofstream(diagnostics + "/logging") << "FILE_LOGGING_ON\n";
  const std::string documents = sandbox.Home() + "/Documents";
  std::filesystem::create_directories(documents);
  const std::string volume = sandbox.AddFolderVolume("Data");
  std::filesystem::create_directories(volume + "/A");
  std::filesystem::create_directories(volume + "/B");
  // A holds one file and B starts empty, so report.txt can appear in B only through the run.
  std::ofstream(volume + "/A/report.txt") << "report";
  const std::string document =
      MakeSampleDocument(documents, "Sent", kSyncKindMasterCopy, volume + "/A", volume + "/B", true);
  ASSERT_FALSE(document.empty());
  // A day-old file of the temp folder goes about 3 s after launch; a newer one stays.
  const std::string temp = sandbox.Path("/.talvane_tmp");
  std::ofstream(temp + "/stale") << "stale";
  std::ofstream(temp + "/recent") << "recent";
  // The extra 60 s put the file past the 86400 s of a day already at launch.
  const time_t dayAgo = time(nullptr) - 86400 - 60;
  const timespec times[2] = {{dayAgo, 0}, {dayAgo, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (temp + "/stale").c_str(), times, 0));

  const std::string out = root + "/talvane.out";
  const pid_t app = Start({TALVANE_PROGRAM, "--headless", "--machine-root=" + root}, out);
  const std::string machineRoot = "--machine-root=" + root;
  const pid_t odoc = Start({TALVANE_SEND_PROGRAM, machineRoot, "--wait=20", "odoc", document}, root + "/odoc.out");
  ASSERT_EQ(0, Wait(odoc, 30)) << ReadFileText(root + "/odoc.out");
  const pid_t quit = Start({TALVANE_SEND_PROGRAM, machineRoot, "--wait=20", "quit"}, root + "/quit.out");
  ASSERT_EQ(0, Wait(quit, 30)) << ReadFileText(root + "/quit.out");
  // The output is read only after this wait, so it holds everything the program wrote.
  ASSERT_EQ(0, Wait(app, 60)) << ReadFileText(out);

  const std::string said = ReadFileText(out);
  EXPECT_NE(std::string::npos, said.find("run: starting 'Sent'")) << said;
  EXPECT_NE(std::string::npos, said.find("log:   Copied report.txt")) << said;
  EXPECT_NE(std::string::npos, said.find("run: result of 'Sent': result: finished")) << said;
  EXPECT_TRUE(std::filesystem::exists(volume + "/B/report.txt"));

  // A missing file alone would not prove it was read. The version line expected in the log below
  // does that.
  EXPECT_FALSE(std::filesystem::exists(documents + "/.MacOSXVersion"));
  EXPECT_FALSE(std::filesystem::exists(temp + "/stale"));
  EXPECT_TRUE(std::filesystem::exists(temp + "/recent"));

  const std::string log = ReadFileText(diagnostics + "/talvaneApp.log");
  // Each text is searched for from the start of the log, so this proves that the lines are
  // present, not their order.
  for (const char* line : {"TalvaneMain:Initialize: App text encoding = 0.",
                           "Mac OS X Version 10.6.8 (Build 10K549), major = 10, minor = 6.",
                           "TalvaneMain:InitUID: Running on Intel, system version",
                           "TalvaneMain:MAIN_LOOP: 'QuitPending' is = 1, ",
                           "TalvaneMain:MAIN_LOOP: 'quittingTime' is = 1, closing windows, ",
                           "TalvaneMain:CloseApp: quitting RootHelper, ", "TalvaneMain:CloseApp: closing logs, "})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
}

TEST(TalvaneProgram, AScriptSeesTheMenuBarWithNoWindowOpen) {
  SandboxRoot sandbox;
  const std::string root = sandbox.Root();
  const std::string script = root + "/menus.uiscript";
  std::ofstream(script) << "menus\n";
  const std::string out = root + "/talvane.out";
  // No 'quit' is sent here: the program has to end by itself with status 0 once the script is
  // done.
  const pid_t app = Start({TALVANE_PROGRAM, "--headless", "--machine-root=" + root, "--ui-script=" + script}, out);
  ASSERT_EQ(0, Wait(app, 60)) << ReadFileText(out);
  const std::string said = ReadFileText(out);
  // The closing newline makes each match exact: "menu 2\n" cannot be satisfied by "menu 23", nor
  // by a menu 2 marked as disabled.
  for (const char* line : {"menu 1\n", "menu 2\n", "menu 23\n", "menu 25 disabled\n", "menu 4\n",
                           "  item 3 <Open Without Starting...> key O command 'Opnn'\n", "  item 13 <Uninstall...>\n", "  item 5 <Close> key W command 'clos' disabled\n",
                           "  item 2 <Auto-connect...> key A command 'OACt' disabled\n"})
    EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
}

}  // namespace
