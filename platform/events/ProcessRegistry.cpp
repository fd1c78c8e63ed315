// The registry of running programs and the Process Manager calls over it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "AETransport.h"
#include "CommandRunner.h"
#include "MachineRoot.h"
#include "AppleEvents.h"
#include "Processes.h"

void AEInstallApplicationFallback();

namespace {

// One registry entry as read from its "<pid>.proc" file.
struct ProcessEntry {
  pid_t pid = 0;                 // the process
  std::string name;              // its name (at most 31 bytes are reported)
  OSType signature = 0;          // creator signature
  OSType type = 0;               // file type of the program
  std::string path;              // program path
  unsigned long long start = 0;  // start time, to tell a reused pid
  UInt32 launchTicks = 0;        // tick count at registration
};

// Main thread only. Empty: the default folder in the machine's shared temp folder.
std::string gFolder;
bool gRegistered = false;
// Held in this process's own memory, so a front process set here is not seen by other programs.
// Zero means none was set, and GetFrontProcess then answers with the caller itself.
pid_t gFront = 0;

// Eight digits and the terminator fill the nine bytes exactly. 'APPL' becomes "4150504c", which
// ReadEntry parses back in base 16.
std::string Hex(OSType t) {
  char b[9];
  snprintf(b, sizeof b, "%08x", t);
  return b;
}

// The shared temp folder of the machine (under the machine root, read at each
// use: tests change the root) and the registry's default place in it.
constexpr const char* kSharedTempFolder = "/.talvane_tmp";
constexpr const char* kRegistryFolderName = "/.talvane_processes";

std::string Folder() { return gFolder.empty() ? MachinePath(kSharedTempFolder) + kRegistryFolderName : gFolder; }

std::string EntryPath(pid_t pid) { return Folder() + "/" + std::to_string(pid) + ".proc"; }

// Makes a sticky folder open to all (every user registers here, nobody
// removes another's entry) unless a folder is there; a non-folder (a link
// included) is dupFNErr.
OSErr EnsureStickyFolder(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link that leads to a folder is still refused here.
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? noErr : dupFNErr;
  // EEXIST is not an error yet: another process may have made the folder since the first lstat.
  // The second lstat decides whether what is there now is really a folder.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return MacErrorFromErrno(errno);
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dupFNErr;
  // The umask can take bits away from the mode given to mkdir, so the full mode, with the sticky
  // bit, is set afterwards.
  chmod(path.c_str(), 01777);
  return noErr;
}

// mkdir makes one level only, so the default place needs its parent made first. A folder set by
// the caller must already have an existing parent.
OSErr EnsureFolder() {
  if (gFolder.empty())
    if (OSErr e = EnsureStickyFolder(MachinePath(kSharedTempFolder)); e != noErr) return e;
  return EnsureStickyFolder(Folder());
}

// False means no entry, no start time, or a start time that differs from that of the process now
// holding the pid. *e may be filled in even then, so callers must test the result before using it.
bool ReadEntry(pid_t pid, ProcessEntry* e) {
  std::ifstream in(EntryPath(pid));
  if (!in) return false;
  *e = ProcessEntry{};
  e->pid = pid;
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first '=', so a value may contain more of them: "path=/a=b" gives the
    // path "/a=b". Lines without '=' and unknown keys are skipped, and a repeated key takes its
    // last value.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "name") e->name = v.substr(0, 255);
    if (k == "signature") e->signature = OSType(std::strtoul(v.c_str(), nullptr, 16));
    if (k == "type") e->type = OSType(std::strtoul(v.c_str(), nullptr, 16));
    if (k == "path") e->path = v;
    if (k == "start") e->start = std::strtoull(v.c_str(), nullptr, 10);
    if (k == "ticks") e->launchTicks = UInt32(std::strtoul(v.c_str(), nullptr, 10));
  }
  // The entry counts only while the same process runs.
  return e->start != 0 && ProcessStartTime(pid) == e->start;
}

std::vector<pid_t> LivePIDs() {
  std::vector<pid_t> pids;
  DIR* d = opendir(Folder().c_str());
  if (d == nullptr) return pids;
  while (dirent* de = readdir(d)) {
    std::string n = de->d_name;
    // The shortest name that passes is one digit and the suffix, such as "7.proc", six bytes. The
    // number must also end at a dot, so "12x.proc" is dropped.
    if (n.size() < 6 || n.substr(n.size() - 5) != ".proc") continue;
    char* end;
    long pid = std::strtol(n.c_str(), &end, 10);
    ProcessEntry e;
    if (*end == '.' && pid > 0 && ReadEntry(pid_t(pid), &e)) pids.push_back(pid_t(pid));
  }
  closedir(d);
  // readdir gives no useful order. GetNextProcess needs ascending pids to walk without repeats,
  // and FindProcessBySignature returns the lowest match because of it.
  std::sort(pids.begin(), pids.end());
  return pids;
}

// Returns -1 for null or a nonzero high half, while kNoProcess comes through as 0; callers that
// need a real process therefore test for p <= 0. No check is made here that the process exists or
// is registered.
pid_t PSNToPID(const ProcessSerialNumber* psn) {
  if (psn == nullptr || psn->highLongOfPSN != 0) return -1;
  if (psn->lowLongOfPSN == kCurrentProcess) return getpid();
  return pid_t(psn->lowLongOfPSN);
}

}  // namespace

unsigned long long ProcessStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(in, s)) return 0;
  // The program name stands in parentheses and may itself hold spaces or ')', so only the last ')'
  // reliably ends it. Adding 2 steps over that and the space, to the state field.
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  // Fields after the name start at 3 (state); the start time is field 22.
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long start = 0;
  rest >> start;
  return start;
}

OSErr SetProcessRegistryFolder(const std::string& folder) {
  gFolder = folder;
  return EnsureFolder();
}

std::string GetProcessRegistryFolder() { return Folder(); }

OSErr RegisterProcess(const std::string& name, OSType signature, OSType type,
                      const std::string& programPath) {
  // Entries hold one key per line, so a newline inside a value would begin a line of its own: the
  // name "x\nstart=1" would add a second key.
  if (name.find('\n') != std::string::npos || programPath.find('\n') != std::string::npos)
    return paramErr;
  OSErr e = EnsureFolder();
  if (e != noErr) return e;
  UnregisterProcess();
  std::string path = EntryPath(getpid());
  struct stat st;
  // An earlier process with the same pid may have left its entry behind, and the exclusive open
  // below would then fail. Only a file owned by this user is removed.
  if (lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid()) unlink(path.c_str());
  // O_EXCL insists on a new file, so nothing already at this path, a link included, is written
  // through. Mode 0644 lets programs of other users read the entry.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return MacErrorFromErrno(errno);
  std::string text = "name=" + name + "\nsignature=" + Hex(signature) + "\ntype=" + Hex(type) +
                     "\npath=" + programPath + "\nstart=" + std::to_string(ProcessStartTime(getpid())) +
                     "\nticks=" + std::to_string(EventTickCount()) + "\n";
  // A short write counts as a failure too, and the partial entry is removed rather than left for
  // readers.
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  if (!ok) {
    unlink(path.c_str());
    return ioErr;
  }
  AEInstallApplicationFallback();
  e = AEStartReceiver(Folder() + "/" + std::to_string(getpid()) + ".sock");
  // Without a receiver the entry is withdrawn, so other programs do not find a process that cannot
  // take events. gRegistered is still false here, and a later UnregisterProcess does nothing.
  if (e != noErr) {
    unlink(path.c_str());
    return e;
  }
  gRegistered = true;
  return noErr;
}

void UnregisterProcess() {
  // Makes repeated calls harmless and lets RegisterProcess call this unconditionally before it
  // writes a new entry.
  if (!gRegistered) return;
  AEStopReceiver();
  unlink(EntryPath(getpid()).c_str());
  gRegistered = false;
}

// Only the entry is checked against the running process; the socket itself is not looked at, so
// connecting may still fail.
std::string ProcessSocketPath(pid_t pid) {
  ProcessEntry e;
  if (!ReadEntry(pid, &e)) return "";
  return Folder() + "/" + std::to_string(pid) + ".sock";
}

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
  if (psn == nullptr) return paramErr;
  *psn = {0, UInt32(getpid())};
  return noErr;
}

// Each call reads the folder afresh and takes the lowest live pid above the given one, so the walk
// goes on even if that process has ended meanwhile. With 40, 75 and 90 live, 75 leads to 90. After
// 90 the number is reset to kNoProcess, and a further call would start again at 40.
OSErr GetNextProcess(ProcessSerialNumber* psn) {
  if (psn == nullptr || psn->highLongOfPSN != 0) return paramErr;
  pid_t after = psn->lowLongOfPSN == kNoProcess ? 0 : PSNToPID(psn);
  for (pid_t p : LivePIDs()) {
    if (p > after) {
      *psn = {0, UInt32(p)};
      return noErr;
    }
  }
  *psn = {0, kNoProcess};
  return procNotFound;
}

// Converts the number without consulting the registry, so success does not show that the process
// is registered or alive. GetProcessForPID, the other direction, does require a live entry.
OSErr GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid) {
  pid_t p = PSNToPID(psn);
  if (p <= 0 || pid == nullptr) return procNotFound;
  *pid = p;
  return noErr;
}

OSErr GetProcessForPID(pid_t pid, ProcessSerialNumber* psn) {
  ProcessEntry e;
  if (psn == nullptr || !ReadEntry(pid, &e)) return procNotFound;
  *psn = {0, UInt32(pid)};
  return noErr;
}

OSErr SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result) {
  // Comparing pids rather than the raw fields makes {0, kCurrentProcess} equal to this process's
  // {0, pid}.
  if (a == nullptr || b == nullptr || result == nullptr) return paramErr;
  *result = PSNToPID(a) == PSNToPID(b);
  return noErr;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
  ProcessEntry e;
  pid_t pid = PSNToPID(psn);
  if (info == nullptr) return paramErr;
  if (pid <= 0 || !ReadEntry(pid, &e)) return procNotFound;
  // These two pointers are the caller's input. They are saved because clearing the record would
  // wipe them, and then put back.
  StringPtr name = info->processName;
  FSSpec* spec = info->processAppSpec;
  *info = ProcessInfoRec{};
  info->processInfoLength = sizeof(ProcessInfoRec);
  info->processName = name;
  info->processAppSpec = spec;
  info->processNumber = {0, UInt32(pid)};
  info->processType = e.type;
  info->processSignature = e.signature;
  info->processLaunchDate = e.launchTicks;
  if (name != nullptr) {  // a Str31 buffer
    size_t n = std::min<size_t>(e.name.size(), 31);
    // A Pascal string: the length byte, then at most 31 bytes, with no terminator. A 40-byte name
    // is cut to 31 bytes, which may split a multibyte character.
    name[0] = UInt8(n);
    std::memcpy(name + 1, e.name.data(), n);
  }
  return noErr;
}

OSErr GetProcessProgramPath(const ProcessSerialNumber* psn, std::string* path) {
  ProcessEntry e;
  pid_t pid = PSNToPID(psn);
  if (path == nullptr || pid <= 0 || !ReadEntry(pid, &e)) return procNotFound;
  *path = e.path;
  return noErr;
}

OSErr FindProcessBySignature(OSType signature, ProcessSerialNumber* psn) {
  for (pid_t p : LivePIDs()) {
    ProcessEntry e;
    // The entry is read again for its signature, and the process may have ended since the list was
    // made, so the result is tested once more. A null psn only asks whether there is a match.
    if (ReadEntry(p, &e) && e.signature == signature) {
      if (psn) *psn = {0, UInt32(p)};
      return noErr;
    }
  }
  return procNotFound;
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) {
  pid_t p = PSNToPID(psn);
  ProcessEntry e;
  // This process may be named even when it has not registered; another one needs a live entry.
  if (p <= 0 || (p != getpid() && !ReadEntry(p, &e))) return procNotFound;
  gFront = p;
  return noErr;
}

OSErr SetFrontProcessWithOptions(const ProcessSerialNumber* psn, UInt32) {
  return SetFrontProcess(psn);
}

OSErr GetFrontProcess(ProcessSerialNumber* psn) {
  if (psn == nullptr) return paramErr;
  *psn = {0, UInt32(gFront != 0 ? gFront : getpid())};
  return noErr;
}

OSErr LaunchProgramWithDocument(const std::string& programPath, const std::string& documentPath,
                                pid_t* pid) {
  if (programPath.empty()) return paramErr;
  std::vector<std::string> argv{programPath};
  if (!documentPath.empty()) argv.push_back(documentPath);
  pid_t child = 0;
  // An argument vector, never a shell; the child is reaped in the background.
  if (StartCommandDetached(argv, {}, &child) != 0) return errno == ENOENT ? OSErr(fnfErr) : MacErrorFromErrno(errno);
  if (pid) *pid = child;
  return noErr;
}

// noErr means that the event was sent, not that the program has quit; with kAENoReply nothing
// comes back to tell.
OSErr QuitProcess(const ProcessSerialNumber* psn) {
  AEAddressDesc target;
  OSErr e = AECreateDesc(typeProcessSerialNumber, psn, sizeof *psn, &target);
  if (e != noErr) return e;
  AppleEvent quit;
  e = AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, &target, kAutoGenerateReturnID,
                         kAnyTransactionID, &quit);
  if (e == noErr) e = AESend(&quit, nullptr, kAENoReply | kAENeverInteract, kAENormalPriority,
                             kAEDefaultTimeout, nullptr, nullptr);
  AEDisposeDesc(&quit);
  AEDisposeDesc(&target);
  return e;
}

OSErr KillRegisteredProcess(const ProcessSerialNumber* psn, OSType signature) {
  pid_t p = PSNToPID(psn);
  ProcessEntry e;
  if (p <= 0 || !ReadEntry(p, &e) || e.signature != signature) return procNotFound;
  return kill(p, SIGTERM) == 0 ? OSErr(noErr) : MacErrorFromErrno(errno);
}
