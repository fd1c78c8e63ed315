/*
 * Keeps one process-wide root string and one startup volume name, and translates paths between the
 * Mac's view and the host's by adding or stripping that root. ConfigureMachineRoot fills both from
 * the command line first and the configuration file second, passing the results through the same
 * setters other callers use. Each setter resets the cached volumes, and a change of root resets
 * the catalog stores too. The strings have no lock, so they must be set before other threads read
 * them.
 */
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
  // The initial value is chosen once, at the first call; marking the process as a test program
  // later does not rerun this line, so MarkTestProgram replaces a real root itself.
  static std::string root = IsTestProgram() ? kTestProgramRoot : "/";
  return root;
}

std::string Normalised(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// True when `p` names the real root folder, however it is spelt.
bool IsRealRoot(const std::string& p) {
  // Comparing device and inode catches other spellings, such as "/." or a symbolic link to "/".
  struct stat a, b;
  return p == "/" || (stat(p.c_str(), &a) == 0 && stat("/", &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino);
}

bool IsExistingFolder(const std::string& p) {
  struct stat st;
  return !p.empty() && p[0] == '/' && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPrivilegedProgram() { return getuid() != geteuid() || getgid() != getegid(); }

// The value of the option `option` ("--name"), or empty.
std::string OptionValue(int argc, const char* const* argv, const char* option) {
  const size_t length = std::strlen(option);
  for (int i = 1; argv && i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, option, length) != 0) continue;
    const char* rest = a + length;
    // "--name=" with nothing after it yields an empty string, which the caller treats like an
    // absent option. A longer option that merely starts with the same text matches neither test
    // and is skipped.
    if (*rest == '=') return rest + 1;
    if (*rest == 0 && i + 1 < argc && argv[i + 1]) return argv[i + 1];
  }
  return {};
}

std::string& StartupNameStorage() {
  static std::string name;
  return name;
}

// A volume name the layer can show: not empty, at most 255 bytes, no
// control characters.
bool IsUsableVolumeName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up are not mistaken for control
  // characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, hence the byte held back in the buffer size.
  buf[n] = 0;
  return ParentPath(buf);
}

}  // namespace

void MarkTestProgram() {
  // The flag is set before RootStorage is touched, so a root first created here already starts as
  // the unreachable one.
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
  // Without this case "/" would give the root with a trailing slash.
  if (macPath[1] == 0) return root;
  return root + macPath;
}

std::string MacPathFromHostPath(const std::string& hostPath) {
  const std::string& root = GetMachineRoot();
  if (root == "/") return hostPath.empty() || hostPath[0] != '/' ? std::string() : hostPath;
  if (hostPath == root) return "/";
  // The character after the prefix must be a slash: with root "/srv/mac", "/srv/mac/a" gives "/a",
  // but "/srv/macros" is outside.
  if (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
      hostPath[root.size()] == '/')
    return hostPath.substr(root.size());
  return {};
}

void SetStartupVolumeName(const std::string& name) {
  StartupNameStorage() = IsUsableVolumeName(name) ? name : std::string();
  ResetVolumes();
}

const std::string& GetStartupVolumeNameSetting() { return StartupNameStorage(); }

OSErr ConfigureMachineRoot(int argc, const char* const* argv) {
  const bool privileged = IsPrivilegedProgram();
  // A set-user-ID program never lets its caller choose the root or its name.
  std::string chosen = privileged ? std::string() : OptionValue(argc, argv, "--machine-root");
  std::string volumeName = privileged ? std::string() : OptionValue(argc, argv, "--startup-volume-name");
  const std::string conf = ProgramFolder() + "/talvane-root.conf";
  struct stat st;
  if ((chosen.empty() || volumeName.empty()) && lstat(conf.c_str(), &st) == 0) {
    // lstat does not follow links, so a symbolic link fails the regular-file test here.
    if (privileged && (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022))) return permErr;
    std::ifstream in(conf);
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      static const char kNameKey[] = "startup-volume-name=";
      // A name line is never taken as the folder, even when it comes first; a folder on a later
      // line is then ignored.
      if (line.compare(0, sizeof kNameKey - 1, kNameKey) == 0) {
        if (volumeName.empty()) volumeName = line.substr(sizeof kNameKey - 1);
      } else if (first && chosen.empty()) {
        chosen = line;
      }
    }
  }
  if (!volumeName.empty()) {
    if (!IsUsableVolumeName(volumeName)) return paramErr;
    SetStartupVolumeName(volumeName);
  }
  if (chosen.empty()) return noErr;
  if (!IsExistingFolder(chosen)) return paramErr;
  SetMachineRoot(chosen);
  return noErr;
}
