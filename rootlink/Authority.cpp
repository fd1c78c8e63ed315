/*
 * Starts tools with root rights. A request goes through GetAuthority, which returns an installed
 * Authority or else the pkexec one; that one checks the tool with IsTrustedRootTool, builds the
 * argument list and hands it to SpawnTool, which starts the process and leaves a detached thread
 * to reap it. gAuthority is a plain pointer, so set it while no other thread is asking for it.
 */
#include "Authority.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "CommandRunner.h"
#include "MachineRoot.h"

namespace {

// Is `st` owned by root and writable by nobody else?
bool RootOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & 022) == 0; }

}  // namespace

bool SpawnTool(const std::string& program, const std::vector<std::string>& argv, int* stdoutFD) {
  if (program.empty()) return false;
  int pipeFDs[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFD != nullptr) {
    if (pipe2(pipeFDs, O_CLOEXEC) != 0) return false;
    // Both pipe ends close on exec, but the copy that dup2 makes at standard output does not carry
    // that flag, so the tool keeps just this one end.
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  static char* const kNoEnvironment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
  pid_t child = 0;
  const int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, args.data(), kNoEnvironment);
  posix_spawn_file_actions_destroy(&actions);
  // The tool has its own copy by now. Were this one left open, a reader of the pipe would not see
  // end of file when the tool exits.
  if (pipeFDs[1] >= 0) close(pipeFDs[1]);
  if (rc != 0) {
    if (pipeFDs[0] >= 0) close(pipeFDs[0]);
    return false;
  }
  // Nobody waits for the tool: reap it in the background.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  if (stdoutFD != nullptr) *stdoutFD = pipeFDs[0];
  return true;
}

namespace {

class PkexecAuthority : public Authority {
 public:
  OSStatus CopyRights(bool interactionAllowed) override {
    if (geteuid() == 0) return errAuthorizationSuccess;
    // pkexec asks when the tool starts; without it nobody can grant the right.
    if (ResolveCommandProgram("pkexec").empty()) return errAuthorizationDenied;
    // pkexec may have to ask the user, so a caller that allows no interaction is refused here.
    return interactionAllowed ? errAuthorizationSuccess : errAuthorizationDenied;
  }
  OSStatus ExecuteWithPrivileges(const std::string& tool, const std::vector<std::string>& args,
                                 int* stdoutFD) override {
    std::string why;
    if (!IsTrustedRootTool(tool, &why)) return errAuthorizationToolExecuteFailure;
    std::vector<std::string> argv;
    if (geteuid() != 0) argv.push_back("pkexec");
    argv.push_back(tool);
    argv.insert(argv.end(), args.begin(), args.end());
    if (geteuid() != 0 && ResolveCommandProgram("pkexec").empty()) return errAuthorizationDenied;
    return SpawnTool(ResolveCommandProgram(argv[0]), argv, stdoutFD) ? errAuthorizationSuccess
                                                                      : errAuthorizationToolExecuteFailure;
  }
};

PkexecAuthority gPkexecAuthority;
Authority* gAuthority = nullptr;

}  // namespace

Authority& GetAuthority() { return gAuthority != nullptr ? *gAuthority : gPkexecAuthority; }
void SetAuthority(Authority* authority) { gAuthority = authority; }

bool IsTrustedRootTool(const std::string& tool, std::string* why) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link fails the S_ISREG test even when its target
  // is a regular file.
  if (tool.empty() || tool[0] != '/' || lstat(tool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = "not a regular file";
    return false;
  }
  if (!RootOnly(st)) {
    if (why) *why = "not owned by root or writable by others";
    return false;
  }
  // The folders above it, up to the application bundle (or to "/").
  std::string folder = tool.substr(0, tool.rfind('/'));
  // Each round drops the last path part. For /opt/T.app/Contents/MacOS/tool the folders MacOS,
  // Contents and T.app are checked and the walk ends there; outside a bundle it goes on until the
  // text is empty.
  while (!folder.empty()) {
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !RootOnly(st)) {
      if (why) *why = "folder " + folder + " is not owned by root or is writable by others";
      return false;
    }
    // A bundle nested in another does not end the walk: /A.app/Contents/B.app contains /Contents/,
    // so A.app is checked too.
    if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".app") == 0 &&
        folder.find("/Contents/") == std::string::npos)
      return true;
    folder = folder.substr(0, folder.rfind('/'));
  }
  return true;
}

std::string MachineRootArgument() {
  const std::string& root = GetMachineRoot();
  return root == "/" ? std::string() : "--machine-root=" + root;
}
