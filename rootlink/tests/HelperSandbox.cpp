/*
 * Lays out a root-owned bundle under the sandbox root, then runs its client as another user and
 * collects what it prints. CanRun comes first, because the constructor aborts when it cannot hand
 * files to root. Helpers are told apart by the program path in /proc, so one started from another
 * bundle is not counted; waiting and killing both build on that list. StepLine picks a step's
 * answer out of the lines that RunClient returned.
 */
#include "HelperSandbox.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

void CopyProgram(const std::string& from, const std::string& to, mode_t mode) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  if (chown(to.c_str(), 0, 0) != 0 || chmod(to.c_str(), mode) != 0) std::abort();
}

std::string ProgramOf(pid_t pid) {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A process
  // that has gone gives an empty string, which matches no helper.
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

bool HelperSandbox::CanRun(std::string* why) {
  if (geteuid() != 0) {
    *why = "needs root: the helper is made set-user-ID root and the application runs as another user";
    return false;
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    *why = "needs setpriv to run the application's side as another user";
    return false;
  }
  return true;
}

HelperSandbox::HelperSandbox() {
  // The unprivileged user must reach the sandbox.
  std::string folder = sandbox_.Root();
  chmod(folder.c_str(), 0755);
  const std::string home = sandbox_.Path("/nonexistent");
  fs::create_directories(home);
  if (chown(home.c_str(), kTestUser, kTestUser) != 0) std::abort();
  CopyProgram(TALVANE_CLIENT_PROGRAM, Bundle() + "/Contents/MacOS/Talvane", 0755);
  CopyProgram(TALVANE_HELPER_PROGRAM, HelperProgram(), 04755);
  // The helper's machine root comes from a root-owned file beside it.
  std::ofstream(fs::path(HelperProgram()).parent_path() / "talvane-root.conf") << sandbox_.Root() << "\n";
  // The walk covers what lies below the bundle, not the bundle folder itself, and lchown changes a
  // link instead of its target.
  for (const auto& entry : fs::recursive_directory_iterator(Bundle()))
    if (lchown(entry.path().c_str(), 0, 0) != 0) std::abort();
  // A change of owner clears the set-user-ID bit: set it last.
  if (chmod(HelperProgram().c_str(), 04755) != 0) std::abort();
}

// The body runs before sandbox_ is destroyed, so the helpers are killed while their folders still
// exist.
HelperSandbox::~HelperSandbox() { KillHelpers(); }

std::vector<std::string> HelperSandbox::RunClient(uid_t uid, const std::vector<std::string>& steps) const {
  std::string command = "/usr/bin/setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                        " --clear-groups '" + Bundle() + "/Contents/MacOS/Talvane' --machine-root=" +
                        sandbox_.Root();
  // The shell parses this command: the quotes keep a step with spaces as one argument, so a step
  // must not contain a single quote itself.
  for (const std::string& s : steps) command += " '" + s + "'";
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return lines;
  char buf[4096];
  // A line longer than 4095 characters comes back as several entries.
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  pclose(p);
  return lines;
}

std::vector<pid_t> HelperSandbox::HelperPids() const {
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  if (d == nullptr) return pids;
  while (dirent* e = readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (ProgramOf(pid) != HelperProgram()) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may contain ")" itself, so the last one counts.
    // In "812 (Talvane) Z 1" it is at 12 and the state at 14; a zombie is skipped.
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') continue;
    pids.push_back(pid);
  }
  closedir(d);
  return pids;
}

bool HelperSandbox::WaitForNoHelper(double seconds) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!HelperPids().empty()) {
    // Checked only after a look that found a helper, so even 0 seconds gives one look.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<std::string> HelperSandbox::BlockFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(TempFolder())) {
    const std::string name = entry.path().filename().string();
    bool digits = !name.empty();
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) names.push_back(name);
  }
  return names;
}

void HelperSandbox::KillHelpers() const {
  for (pid_t pid : HelperPids()) kill(pid, SIGKILL);
  (void)WaitForNoHelper(5);
}

// The added space keeps "copy" from matching a "copyerror" line; the first match wins.
std::string StepLine(const std::vector<std::string>& lines, const std::string& step) {
  for (const std::string& line : lines)
    if (line.rfind(step + " ", 0) == 0) return line;
  return {};
}
