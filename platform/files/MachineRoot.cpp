#include "MachineRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "FilesInternal.h"

namespace {

// A test program's machine root until a test sets one: a folder below
// /dev/null, which no call can make or reach, so nothing a test does without
// a sandbox touches the real system.
constexpr const char* kTestProgramRoot = "/dev/null/no-machine-root";

// Set once by MarkTestProgram, never cleared.
std::atomic<bool> gIsTestProgram{false};

bool IsTestProgram() { return gIsTestProgram.load(std::memory_order_acquire); }

std::string& RootStorage() {
  static std::string root = IsTestProgram() ? kTestProgramRoot : "/";
  return root;
}

std::string Normalised(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// True when `p` names the real root folder, however it is spelt.
bool IsRealRoot(const std::string& p) {
  struct stat a, b;
  return p == "/" || (stat(p.c_str(), &a) == 0 && stat("/", &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino);
}

bool IsExistingFolder(const std::string& p) {
  struct stat st;
  return !p.empty() && p[0] == '/' && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPrivilegedProgram() { return getuid() != geteuid() || getgid() != getegid(); }

// The root named by the option, or empty.
std::string RootFromArguments(int argc, const char* const* argv) {
  static const char kOption[] = "--machine-root";
  for (int i = 1; argv && i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, kOption, sizeof kOption - 1) != 0) continue;
    const char* rest = a + sizeof kOption - 1;
    if (*rest == '=') return rest + 1;
    if (*rest == 0 && i + 1 < argc && argv[i + 1]) return argv[i + 1];
  }
  return {};
}

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return ParentPath(buf);
}

}  // namespace

void MarkTestProgram() {
  gIsTestProgram.store(true, std::memory_order_release);
  if (IsRealRoot(RootStorage())) {
    RootStorage() = kTestProgramRoot;
    ResetVolumes();
    ResetCatalogStores();
  }
}

void SetMachineRoot(const std::string& hostFolder) {
  std::string root = hostFolder.empty() ? "/" : Normalised(hostFolder);
  if (IsTestProgram() && IsRealRoot(root)) root = kTestProgramRoot;
  RootStorage() = std::move(root);
  ResetVolumes();
  ResetCatalogStores();
}

const std::string& GetMachineRoot() { return RootStorage(); }

std::string MachinePath(const char* macPath) {
  if (!macPath || macPath[0] != '/') return macPath ? macPath : "";
  const std::string& root = GetMachineRoot();
  if (root == "/") return macPath;
  if (macPath[1] == 0) return root;
  return root + macPath;
}

std::string MacPathFromHostPath(const std::string& hostPath) {
  const std::string& root = GetMachineRoot();
  if (root == "/") return hostPath.empty() || hostPath[0] != '/' ? std::string() : hostPath;
  if (hostPath == root) return "/";
  if (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
      hostPath[root.size()] == '/')
    return hostPath.substr(root.size());
  return {};
}

OSErr ConfigureMachineRoot(int argc, const char* const* argv) {
  const bool privileged = IsPrivilegedProgram();
  // A set-user-ID program never lets its caller choose the root.
  std::string chosen = privileged ? std::string() : RootFromArguments(argc, argv);
  if (chosen.empty()) {
    const std::string conf = ProgramFolder() + "/talvane-root.conf";
    struct stat st;
    if (lstat(conf.c_str(), &st) == 0) {
      if (privileged && (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)))
        return permErr;
      std::ifstream in(conf);
      std::getline(in, chosen);
      while (!chosen.empty() && (chosen.back() == '\r' || chosen.back() == ' ')) chosen.pop_back();
    }
  }
  if (chosen.empty()) return noErr;
  if (!IsExistingFolder(chosen)) return paramErr;
  SetMachineRoot(chosen);
  return noErr;
}
