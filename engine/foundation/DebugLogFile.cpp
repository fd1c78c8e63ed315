// The debug file: its folder and path, opening, emptying, flushing and
// closing, and the serialised line writer.
//
// The diagnostics folder is made 0755 and the debug file 0644, never
// world-writable; a set-user-ID process opens them only in a folder that is
// a real directory owned by its real user (or root), never through a link,
// and gives what it creates to its real user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "DebugLogFile.h"
#include "Files.h"
#include "Folders.h"
#include "Multiprocessing.h"
#include "SysCallStream.h"
#include "SysCalls.h"

namespace {

constexpr size_t kPathSize = 1024;
constexpr const char* kDiagnosticsFolderName = "Talvane Diagnostics";

FILE* gDebugFile;                                   // guarded by gDebugFileRegion
std::atomic<MPCriticalRegionID> gDebugFileRegion;   // exists while the file sink is on
char gDebugBaseFolder[kPathSize];                   // main thread; empty = the Desktop
char gDebugFilePath[kPathSize];                     // main thread

bool RunningSetUID() { return geteuid() == 0 && getuid() != 0; }

// A folder a set-user-ID process may create files in: a real directory (no
// link anywhere in its path) owned by the real user or by root.
bool TrustedFolder(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != getuid() && st.st_uid != 0) return false;
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr && std::strcmp(resolved, path) == 0;
}

// Opens the debug file for writing: a fresh file when the old one could be
// removed, else the old one for appending. Never follows a link.
FILE* OpenFreshDebugFile(const char* path) {
  bool removed = gSysCalls.unlinkat(AT_FDCWD, path, 0) == 0 || errno == ENOENT;
  int fd = removed ? gSysCalls.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                   : gSysCalls.open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (RunningSetUID() && removed) (void)gSysCalls.fchown(fd, getuid(), getgid());
  return OpenSysCallStream(fd, removed ? "w" : "a");
}

bool EnterRegion(MPCriticalRegionID region, Duration timeout) {
  return region != nullptr && MPEnterCriticalRegion(region, timeout) == noErr;
}

void ExitRegion(MPCriticalRegionID region) { (void)MPExitCriticalRegion(region); }

bool FindDesktopBase() {
  FSRef ref;
  OSErr err = FSFindFolder(kOnAppropriateDisk, kDesktopFolderType, kCreateFolder, &ref);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "DebugLog:MakeDesktopDebugFilePath: ERROR ^1 from 'FSFindFolder' getting Desktop FSRef",
               err, 0, 0);
    return false;
  }
  err = FSRefMakePath(&ref, reinterpret_cast<UInt8*>(gDebugBaseFolder), kPathSize);
  if (err != noErr) {
    gDebugBaseFolder[0] = 0;
    LogMessage(kLogClassError,
               "DebugLog:MakeDesktopDebugFilePath: ERROR ^1 from 'FSRefMakePath' getting path to "
               "'Desktop' folder.",
               err, 0, 0);
    return false;
  }
  return true;
}

}  // namespace

Boolean MakeDesktopDebugFilePath(char* out, Boolean create) {
  out[0] = 0;
  if (gDebugBaseFolder[0] == 0 && !FindDesktopBase()) return false;
  size_t baseLen = std::strlen(gDebugBaseFolder);
  const char* sep = (baseLen > 0 && gDebugBaseFolder[baseLen - 1] == '/') ? "" : "/";
  if (baseLen + std::strlen(sep) + std::strlen(kDiagnosticsFolderName) >= kPathSize) return false;
  std::strcpy(out, gDebugBaseFolder);
  std::strcat(out, sep);
  std::strcat(out, kDiagnosticsFolderName);
  struct stat st;
  if (create && stat(out, &st) != 0) {
    if (RunningSetUID() && !TrustedFolder(gDebugBaseFolder)) return false;
    if (gSysCalls.mkdirat(AT_FDCWD, out, 0755) != 0 && errno != EEXIST) return false;
    if (RunningSetUID()) (void)gSysCalls.fchownat(AT_FDCWD, out, getuid(), getgid(), AT_SYMLINK_NOFOLLOW);
  }
  return true;
}

void SetDebugBaseFolder(const char* path) {
  if (path == nullptr) {
    gDebugBaseFolder[0] = 0;
    return;
  }
  if (std::strlen(path) > 1022) return;
  std::strcpy(gDebugBaseFolder, path);
}

void SetDebugFilePath(const char* fileName) {
  char folder[kPathSize];
  gDebugFilePath[0] = 0;
  if (!MakeDesktopDebugFilePath(folder, false)) return;  // the file sink writes nothing
  const char* name = fileName;
  if (name == nullptr || std::strlen(folder) + 1 + std::strlen(name) >= kPathSize)
    name = "DebugLog.log";
  std::strcpy(gDebugFilePath, folder);
  std::strcat(gDebugFilePath, "/");
  std::strcat(gDebugFilePath, name);
}

const char* GetDebugFilePath() { return gDebugFilePath; }

void OpenDebugLogFile() {
  if (gDebugFileRegion.load() == nullptr) {
    MPCriticalRegionID region = nullptr;
    if (MPCreateCriticalRegion(&region) != noErr) return;
    gDebugFileRegion.store(region);
  }
  MPCriticalRegionID region = gDebugFileRegion.load();
  if (!EnterRegion(region, kDurationForever)) return;
  char folder[kPathSize];
  if (gDebugFile == nullptr && gDebugFilePath[0] != 0 && MakeDesktopDebugFilePath(folder, true) &&
      (!RunningSetUID() || TrustedFolder(folder)))
    gDebugFile = OpenFreshDebugFile(gDebugFilePath);
  ExitRegion(region);
}

void CloseDebugLogFile() {
  MPCriticalRegionID region = gDebugFileRegion.exchange(nullptr);
  if (region == nullptr) return;
  // Wait for the writer inside, if any; later writers find no region.
  if (EnterRegion(region, kDurationForever)) {
    if (gDebugFile != nullptr) std::fclose(gDebugFile);
    gDebugFile = nullptr;
    ExitRegion(region);
  }
  (void)MPDeleteCriticalRegion(region);
}

void WriteDebugFileLine(const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                        const DebugLogParams* params) {
  MPCriticalRegionID region = gDebugFileRegion.load();
  if (!EnterRegion(region, 100)) return;  // busy for 100 ms: this line is dropped
  if (gDebugFile != nullptr) WriteDebugLine(gDebugFile, tmpl, a1, a2, a3, params);
  ExitRegion(region);
}

void EmptyDebugFile() {
  MPCriticalRegionID region = gDebugFileRegion.load();
  if (!EnterRegion(region, kDurationForever)) return;
  if (gDebugFile != nullptr) {
    std::fclose(gDebugFile);
    int fd = gSysCalls.open(gDebugFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            0644);
    gDebugFile = OpenSysCallStream(fd, "w");
  }
  ExitRegion(region);
}

void FlushDebugFile() {
  if (!(gDebugLogState.load() & kLogDebugFile)) return;
  MPCriticalRegionID region = gDebugFileRegion.load();
  if (!EnterRegion(region, 100)) return;
  if (gDebugFile != nullptr) std::fflush(gDebugFile);
  ExitRegion(region);
}
