// Outside programs started with posix_spawn and an argument vector.
#include "CommandRunner.h"

#include "CommandRunnerInternal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// The test and stand-in seams; set up before commands run, read under the lock.
struct Seams {
  std::mutex mutex;                                 // guards both members
  CommandRecorder recorder;                         // takes every command when set
  std::map<std::string, CommandStandIn> standIns;  // program name or path -> stand-in
};

Seams& TheSeams() {
  static auto* seams = new Seams;  // never destroyed: detached reapers may run at exit
  return *seams;
}

CommandRecorder CurrentRecorder() {
  std::lock_guard lock(TheSeams().mutex);
  return TheSeams().recorder;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CommandStandIn StandInFor(const std::string& argv0) {
  std::lock_guard lock(TheSeams().mutex);
  const auto& table = TheSeams().standIns;
  auto it = table.find(argv0);
  if (it == table.end()) it = table.find(LastComponent(argv0));
  return it == table.end() ? CommandStandIn{} : it->second;
}

// A regular file this process may execute (checked with the effective IDs).
bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Test override of the set-user-ID answer: -1 none, 0 not privileged, 1 privileged.
std::atomic<int> gPrivilegedOverride{-1};

// Closes a descriptor when it leaves scope.
struct Fd {
  int fd = -1;  // owned descriptor, or -1
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

int OpenOutput(const std::string& path, const CommandOptions& options) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  flags |= options.createNew ? O_EXCL : 0;
  flags |= options.appendOutput ? O_APPEND : O_TRUNC;
  return open(path.c_str(), flags, 0600);
}

// Everything posix_spawn needs, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;  // descriptor plumbing of the child
  posix_spawnattr_t attr;              // signal state of the child
  Fd out;                              // standard output file, if any
  Fd err;                              // standard error file, if any
  bool actionsReady = false;           // actions initialised
  bool attrReady = false;              // attr initialised
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

// Opens the output files and fills the spawn setup; errno value or 0.
int PrepareSpawn(const CommandOptions& options, SpawnSetup& s) {
  if (!options.stdoutPath.empty() && (s.out.fd = OpenOutput(options.stdoutPath, options)) < 0) return errno;
  if (!options.stderrPath.empty()) {
    if (options.stderrPath == options.stdoutPath) {
      s.err.fd = dup(s.out.fd);
    } else {
      s.err.fd = OpenOutput(options.stderrPath, options);
    }
    if (s.err.fd < 0) return errno;
  }
  if (int e = posix_spawn_file_actions_init(&s.actions); e != 0) return e;
  s.actionsReady = true;
  if (s.out.fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, s.out.fd, STDOUT_FILENO);
  if (s.err.fd >= 0) posix_spawn_file_actions_adddup2(&s.actions, s.err.fd, STDERR_FILENO);
  // Nothing else of this process (sockets, the shared block, other files) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (int e = posix_spawnattr_init(&s.attr); e != 0) return e;
  s.attrReady = true;
  // Signals ignored or blocked here (SIGPIPE) are back to normal in the child.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  return 0;
}

// Spawns the program; its pid, or -1 with errno set.
pid_t Spawn(const std::vector<std::string>& argv, const CommandOptions& options) {
  const std::string program = ResolveCommandProgram(argv[0]);
  if (program.empty()) {
    errno = ENOENT;
    return -1;
  }
  SpawnSetup setup;
  if (int e = PrepareSpawn(options, setup); e != 0) {
    errno = e;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::string safePath = std::string("PATH=") + kCommandSearchPath;
  char* cleanEnv[] = {safePath.data(), nullptr};
  char** env = command_detail::IsPrivilegedCaller() ? cleanEnv : environ;
  pid_t pid = -1;
  if (int e = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, args.data(), env); e != 0) {
    errno = e;
    return -1;
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Recorder or stand-in, when one takes the command: true and *status set.
bool RunThroughSeam(const std::vector<std::string>& argv, const CommandOptions& options, int* status) {
  if (CommandRecorder recorder = CurrentRecorder()) {
    *status = recorder(argv, options);
    return true;
  }
  if (CommandStandIn standIn = StandInFor(argv[0])) {
    *status = CommandWaitStatusForExit(standIn(argv, options));
    return true;
  }
  return false;
}

}  // namespace

namespace command_detail {

void OverridePrivilegedCaller(std::optional<bool> privileged) {
  gPrivilegedOverride = privileged ? int(*privileged) : -1;
}

// Running set-user-ID or set-group-ID (the kernel's secure-execution flag).
bool IsPrivilegedCaller() {
  if (const int forced = gPrivilegedOverride.load(); forced >= 0) return forced == 1;
  return getauxval(AT_SECURE) != 0 || getuid() != geteuid() || getgid() != getegid();
}

}  // namespace command_detail

int RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  int status = 0;
  if (RunThroughSeam(argv, options, &status)) return status;
  const pid_t pid = Spawn(argv, options);
  if (pid < 0) return -1;
  return WaitFor(pid);
}

int StartCommandDetached(const std::vector<std::string>& argv, const CommandOptions& options, pid_t* pid) {
  if (pid != nullptr) *pid = 0;
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return -1;
  }
  int status = 0;
  if (RunThroughSeam(argv, options, &status)) return 0;
  const pid_t child = Spawn(argv, options);
  if (child < 0) return -1;
  if (pid != nullptr) *pid = child;
  // Reap it in the background so it never lingers as a zombie.
  std::thread([child] { (void)WaitFor(child); }).detach();
  return 0;
}

int CommandExitCode(int waitStatus) {
  if (waitStatus == -1 || !WIFEXITED(waitStatus)) return -1;
  return WEXITSTATUS(waitStatus);
}

std::string CommandLineText(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

std::string ResolveCommandProgram(const std::string& argv0) {
  if (argv0.empty()) return {};
  if (argv0.find('/') != std::string::npos) return IsExecutableFile(argv0) ? argv0 : std::string();
  if (argv0 == "." || argv0 == "..") return {};
  const std::string searchPath = kCommandSearchPath;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string candidate = searchPath.substr(start, end - start) + "/" + argv0;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

CommandRecorder SetCommandRecorder(CommandRecorder recorder) {
  std::lock_guard lock(TheSeams().mutex);
  CommandRecorder previous = std::move(TheSeams().recorder);
  TheSeams().recorder = std::move(recorder);
  return previous;
}

void RegisterCommandStandIn(const std::string& programName, CommandStandIn standIn) {
  std::lock_guard lock(TheSeams().mutex);
  if (standIn) {
    TheSeams().standIns[programName] = std::move(standIn);
  } else {
    TheSeams().standIns.erase(programName);
  }
}

bool HasCommandStandIn(const std::string& argv0) { return static_cast<bool>(StandInFor(argv0)); }
