// install_talvane: installs or uninstalls one edition of the product, run as
// root by the installer, which waits for its done file in the user's home.
//
//   install_talvane [--machine-root=<folder>] <home> <source> /Applications [options]
//   install_talvane [--machine-root=<folder>] uninstall <home> <app name> [options]
//
// Paths on the command line are the system's paths; the tool works on them
// under the machine root. Files it leaves in the user's home are made new
// without following links; the root helper is made set-user-ID through a
// descriptor, with no write bit for group or others, inside folders only
// root can change; documents kept in the application folder are parked in a
// private root-owned folder during the copy and always put back.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "MachineRoot.h"
#include "MessageLog.h"
#include "Processes.h"

namespace {

constexpr const char* kVersionLine = "install_talvane version 1.0.3";
constexpr const char* kDoneFileName = ".talvane_installer_done";
// The result is written under this name and renamed to the done name, so the waiting installer
// sees the done name only after the writing is over.
constexpr const char* kDoneTempName = ".talvane_installer_done_temp";
constexpr const char* kDesktopLogName = "install_talvane log.txt";
constexpr const char* kAgentPrefix = "org.velmar";
constexpr OSType kWendralSignature = 0x576E6472;  // 'Wndr'
constexpr OSType kApplicationType = 0x4150504C;   // 'APPL'

// The result of the run, written to the done file: 0 for success, 1 once a counted step has
// failed. It is never set back to 0, so a run may continue after an error and still end as failed.
std::uint32_t gError = 0;
// Skips only the removals and copies that pass through Step with skippedByDryRun set; mode
// changes, folder checks and parking still run.
bool gDryRun = false;
bool gLogCommands = false;
bool gSaveLog = false;
// Chooses the steps for the edition: the helper folders, document parking, root ownership of the
// bundle and the set-user-ID helper belong to Talvane alone.
bool gIsTalvane = true;
std::string gAppName;
std::string gHome;      // host path of the home folder
// Owner of the home folder, read by Install and used for the application folder, so that the user
// and not root ends up owning it.
uid_t gHomeUser = 0;
gid_t gHomeGroup = 0;
// Empty means nothing is parked, which RestoreDocuments relies on to return at once when called
// again.
std::string gParkFolder;                // host path of the private parking folder
std::vector<std::string> gParkedNames;  // documents parked there

// Turns a system path into the path under the machine root. File calls and commands need the
// result; passing a plain system path to them would bypass the chosen root.
std::string Host(const std::string& macPath) { return MachinePath(macPath.c_str()); }

void Delay100Milliseconds() {
  timespec t{0, 100 * 1000 * 1000};
  // nanosleep stores the time left in t when a signal interrupts it, so the loop sleeps the
  // remainder instead of starting over.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Runs a step's command: its line is logged first with the l option, and a
// removal or copy is skipped by a dry run (status 0).
int Step(const std::vector<std::string>& argv, bool logged, bool skippedByDryRun) {
  // Comes before the dry-run test, so the options d and l together record the commands that were
  // skipped.
  if (logged && gLogCommands) AddToMessageLog(CommandLineText(argv).c_str());
  if (skippedByDryRun && gDryRun) return 0;
  return RunCommandWithErrorFile(argv);
}

// Commands are argument lists, so a space in a path needs no quoting. With -f a path that does not
// exist is no error, which lets a first install remove an old copy without checking for one.
std::vector<std::string> Remove(const std::string& p) { return {"rm", "-Rf", p}; }
std::vector<std::string> AddExecute(const std::string& p, bool tree) {
  if (tree) return {"chmod", "-R", "go+x", p};
  return {"chmod", "go+x", p};
}

// Gives the name after the last slash, ignoring one trailing slash: '/Volumes/Disk/Talvane/' gives
// 'Talvane', and a path without a slash is returned whole. Null, empty, '/' and a path ending in
// two slashes return false with an empty name.
bool GetLastPathComponent(const char* path, std::string* name) {
  name->clear();
  if (path == nullptr || *path == 0) return false;
  std::string p(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return false;
  const std::size_t slash = p.rfind('/');
  *name = slash == std::string::npos ? p : p.substr(slash + 1);
  return !name->empty();
}

// Uses lstat, so a link to a folder is not a folder here.
bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- The shared temp folder and the daemon folders --------------------------

bool gTempFolderKnown = false;

// Makes sure the shared temp folder exists, open to everyone and with the sticky bit. A file or
// link in its place is removed and the function calls itself once more with retryAllowed false,
// which limits the repair to a single round.
bool CreateTempFolder(bool retryAllowed) {
  const std::string path = Host("/.talvane_tmp");
  struct stat st;
  bool result = true;
  if (lstat(path.c_str(), &st) != 0) {
    // mkdir applies the umask to the mode, so the chmod further down is what really gives 01777.
    if (mkdir(path.c_str(), 01777) != 0) {
      LogLine("CreateTempFolder: ERROR %d from 'mkdir' creating temp folder!", errno);
      result = false;
    }
    if (lstat(path.c_str(), &st) != 0)
      LogLine("CreateTempFolder: ERROR %d from 'stat' after creating temp folder!", errno);
    else if (S_ISDIR(st.st_mode) && chmod(path.c_str(), 01777) != 0)
      LogLine("CreateTempFolder: ERROR %d from 'chmod' after setting temp folder privs!", errno);
  } else if (S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0777) {
    // An existing folder keeps its mode; missing permission bits are logged and do not change the
    // result.
    LogLine("CreateTempFolder: ERROR - temp folder privs are %o, s/be %o!", unsigned(st.st_mode & 07777), 0777u);
  }
  if (!gTempFolderKnown) {
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      // A file or a link where the folder belongs.
      AddToMessageLog("CreateTempFolder: Talvane temp folder is a *file*, will remove it.");
      // unlink removes a link itself and leaves what it points to alone.
      if (unlink(path.c_str()) != 0) {
        LogLine("CreateTempFolder: ERROR %d from 'remove' while removing file at temp folder path!", errno);
        return false;
      }
      // Reached in the second round only if something other than a folder turned up again; it has
      // been removed, but no further attempt is made.
      if (!retryAllowed) return false;
      AddToMessageLog("CreateTempFolder: Removed *file* at temp folder path, now re-create the temp folder.");
      if (!CreateTempFolder(false)) {
        AddToMessageLog("CreateTempFolder: 'CreateTempFolder' called a SECOND time couldn't create the temp folder.");
        return false;
      }
      return true;
    }
    if (lstat(path.c_str(), &st) == 0) {
      LogLine("CreateTempFolder: Temp folder vRef = %d, dir ID = %d.", -1, static_cast<int>(st.st_ino));
      gTempFolderKnown = true;
    } else {
      result = false;
    }
  }
  if (result) AddToMessageLog("Creation of temp folder OK - no errors.");
  return result;
}

// Checks one folder for owner 0, group 0 and mode 0755, creating or correcting it as needed. The
// result argument carries the verdict so far and can only go from true to false. A folder that had
// to be corrected still returns false, even if the correction worked, so such a run counts as
// failed and the next one can pass.
bool CheckHelperFolder(const std::string& mac, bool first, bool result, bool* examined) {
  const std::string path = Host(mac);
  const char* p = path.c_str();
  struct stat st;
  *examined = false;
  if (lstat(p, &st) != 0) {
    // Saved at once, because the logging calls may change errno.
    const int err = errno;
    if (first) {
      LogLine("SetHelperFolderPrivs: ERROR %d from 'stat' for directory at the path '%s', (errno = %d), try to create it.",
              -1, p, err);
      // The chmod that follows sets the exact mode, since the umask may have taken bits from 0755.
      if (mkdir(p, 0755) != 0)
        LogLine("SetHelperFolderPrivs: ERROR from 'mkdir' for path '%s', errno = %d.", p, errno);
      else if (chmod(p, 0755) != 0)
        LogLine("SetHelperFolderPrivs: ERROR from 'chmod' for path '%s', errno = %d.", p, errno);
      if (lstat(p, &st) != 0) {
        LogLine("SetHelperFolderPrivs: Error %d from second 'stat' after trying to create folder at path '%s', errno = %d.",
                -1, p, errno);
        LogLine("SetHelperFolderPrivs: Couldn't get info ('stat') for the path '%s', errno = %d.", p, errno);
        return false;
      }
    } else {
      // Unlike the first folder, this one is created only when it is known to be absent; after
      // another error the code just tries to read it again.
      if (err == ENOENT) {
        LogLine("SetHelperFolderPrivs: Directory at the path '%s' doesn't exist (errno = %d), creating it.", p, err);
        if (mkdir(p, 0755) != 0)
          LogLine("SetHelperFolderPrivs: ERROR from 'mkdir', path = '%s', errno = %d.", p, errno);
        else if (chmod(p, 0755) != 0)
          LogLine("SetHelperFolderPrivs: ERROR from 'chmod', path = '%s', errno = %d.", p, errno);
      }
      if (lstat(p, &st) != 0) {
        LogLine("SetHelperFolderPrivs: Couldn't get info ('stat') for the path '%s', errno = %d.", p, errno);
        // The earlier verdict is passed back and examined stays false, so a folder that cannot be
        // read does not count against the run.
        return result;
      }
    }
  }
  *examined = true;
  // A link in place of the folder is not a folder root can trust.
  if (!S_ISDIR(st.st_mode)) {
    LogLine("SetHelperFolderPrivs: Couldn't get info ('stat') for the path '%s', errno = %d.", p, ENOTDIR);
    return false;
  }
  const bool ownerWrong = st.st_uid != 0;
  const bool groupWrong = st.st_gid != 0;
  if (ownerWrong) LogLine("SetHelperFolderPrivs: ERROR: Owner of '%s' is %d, should be 0 (root).", p, int(st.st_uid));
  if (groupWrong) LogLine("SetHelperFolderPrivs: ERROR: Group of '%s' is %d, should be 0 (wheel).", p, int(st.st_gid));
  if (ownerWrong || groupWrong) {
    // lchown acts on the entry itself, so it would not follow a link.
    if (lchown(p, 0, 0) != 0)
      LogLine("SetHelperFolderPrivs: Couldn't set owner & group to 0,0 (root, wheel) for the path '%s', errno = %d.", p,
              errno);
    result = false;
  }
  // Compares all twelve mode bits, so 01755 or 02755 is also reported and set to 0755.
  if ((st.st_mode & 07777) != 0755) {
    LogLine("SetHelperFolderPrivs: ERROR: Perms of '%s' is %o, should be 00755.", p, unsigned(st.st_mode & 07777));
    if (chmod(p, 0755) != 0)
      LogLine("SetHelperFolderPrivs: Couldn't set perms to 00755 (rwxr-xr-x) for the path '%s', errno = %d.", p, errno);
    result = false;
  }
  // Because result includes the earlier folder, this line is missing for a correct second folder
  // when the first one failed.
  if (result) LogLine("SetHelperFolderPrivs: Permissions of '%s' are OK.", p);
  return result;
}

bool SetHelperFolderPrivs() {
  bool examined = false;
  bool result = CheckHelperFolder("/Library/PrivilegedHelperTools", true, true, &examined);
  const bool before = result;
  // Overwrites examined, so the return below depends on the second folder: if it could not be
  // examined, the first folder's verdict stands.
  result = CheckHelperFolder("/Library/LaunchDaemons", false, result, &examined);
  return examined ? result : before;
}

// ---- Parking documents ------------------------------------------------------

bool EndsWithDocumentExtension(const char* name) {
  const std::size_t n = std::strlen(name);
  // The extension has 8 characters, so 'a.talvane' passes with 9, while a file named just
  // '.talvane' does not. Case matters.
  return n > 8 && std::strcmp(name + n - 8, ".talvane") == 0;
}

// Moves the documents of the application folder into a new folder that only
// root can enter, beside the application folders, and records their names.
void ParkDocuments(const std::string& appFolder) {
  DIR* d = opendir(appFolder.c_str());
  if (d == nullptr) return;
  // All names are collected before anything moves, since renaming entries during readdir may
  // change what it lists.
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (EndsWithDocumentExtension(e->d_name)) names.emplace_back(e->d_name);
  closedir(d);
  if (names.empty()) return;
  // The folder lies in /Applications, next to the application folder, so that rename can move
  // documents without copying; rename does not work across file systems. mkdtemp fills in the X's
  // and creates the folder with mode 0700.
  std::string templ = Host("/Applications") + "/.talvane_parked.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    LogLine("ParkDocuments: ERROR %d making the folder for the documents, they stay in place.", errno);
    return;
  }
  gParkFolder = templ;
  for (const std::string& name : names) {
    const std::string from = appFolder + "/" + name;
    const std::string to = gParkFolder + "/" + name;
    if (rename(from.c_str(), to.c_str()) == 0) {
      // Only documents that have really moved are recorded, so RestoreDocuments does not look for
      // the others.
      gParkedNames.push_back(name);
      LogLine("Parked document '%s'.", name.c_str());
    } else {
      LogLine("ParkDocuments: ERROR %d moving '%s'.", errno, from.c_str());
    }
  }
}

// Puts every parked document back into the application folder (made anew,
// owned by the home's user, when the copy left none); a name that is taken
// there gets the parked one beside it under a free name.
void RestoreDocuments(const std::string& appFolder) {
  // Makes a second call harmless: Install calls this after the copy, and EndOfRun calls it again
  // for the runs that ended before that point.
  if (gParkFolder.empty()) return;
  if (!IsDirectory(appFolder)) {
    if (mkdir(appFolder.c_str(), 0755) == 0) (void)lchown(appFolder.c_str(), gHomeUser, gHomeGroup);
  }
  std::vector<std::string> left;
  for (const std::string& name : gParkedNames) {
    const std::string from = gParkFolder + "/" + name;
    std::string to = appFolder + "/" + name;
    struct stat st;
    // Looks for a free name: if 'a.talvane' is taken it tries 'a.talvane (1)', then 'a.talvane
    // (2)', and so on.
    for (int n = 1; lstat(to.c_str(), &st) == 0 && n < 1000; ++n)
      to = appFolder + "/" + name + " (" + std::to_string(n) + ")";
    if (rename(from.c_str(), to.c_str()) == 0) {
      LogLine("Put back document '%s'.", name.c_str());
    } else {
      LogLine("RestoreDocuments: ERROR %d moving '%s' back, it stays in '%s'.", errno, name.c_str(), gParkFolder.c_str());
      left.push_back(name);
      gError = 1;
    }
  }
  // Documents that could not be moved stay recorded, so the call from EndOfRun tries them once
  // more.
  gParkedNames = left;
  if (left.empty()) {
    // rmdir removes only an empty folder, so a document still inside cannot be lost here.
    rmdir(gParkFolder.c_str());
    gParkFolder.clear();
  }
}

// ---- Stand-ins for programs Linux lacks -------------------------------------

int RemoveQuarantineEntry(const char* path, const struct stat*, int, FTW*) {
  // Linux keeps user attributes under the 'user.' prefix. An entry without the attribute, or a
  // file system without attributes, counts as done; another error returns 1, which ends the tree
  // walk.
  if (lremovexattr(path, "user.com.apple.quarantine") != 0 && errno != ENODATA && errno != ENOTSUP) return 1;
  return 0;
}

void RegisterStandIns() {
  // xattr -d -r <name> <path>: removes the attribute from a tree, never
  // following links.
  RegisterCommandStandIn("xattr", [](const std::vector<std::string>& argv, const CommandOptions&) {
    // Expects exactly five arguments, the command name included, as RemoveDownloadWarnings passes
    // them; other forms return 2, apart from 1 for a failed walk.
    if (argv.size() != 5 || argv[1] != "-d" || argv[2] != "-r") return 2;
    return nftw(argv[4].c_str(), RemoveQuarantineEntry, 16, FTW_PHYS) == 0 ? 0 : 1;
  });
  // launchctl unload <plist>: the companion's agent is stopped by quitting
  // the companion itself, so there is nothing to unload here.
  RegisterCommandStandIn("launchctl", [](const std::vector<std::string>& argv, const CommandOptions&) {
    return argv.size() == 3 && argv[1] == "unload" ? 0 : 2;
  });
}

// ---- The companion ----------------------------------------------------------

bool FindWendralProcess(ProcessSerialNumber* outRef) {
  // kNoProcess makes GetNextProcess start at the first process; each call then advances psn until
  // an error ends the list.
  ProcessSerialNumber psn{0, kNoProcess};
  while (GetNextProcess(&psn) == noErr) {
    Str255 name{};
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    // The record only points to the name buffer, so both must live until the text has been taken
    // out below.
    info.processName = name;
    if (GetProcessInformation(&psn, &info) != noErr) continue;
    const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    // Either sign is enough: the signature, or 'Wendral' anywhere in the name. The type must be an
    // application in both cases.
    if (info.processType == kApplicationType &&
        (info.processSignature == kWendralSignature || text.find("Wendral") != std::string::npos)) {
      if (outRef) *outRef = psn;
      return true;
    }
  }
  if (outRef) *outRef = ProcessSerialNumber{0, 0};
  return false;
}

// Returns true while the companion is still running, not when the unload succeeded; StopWendral
// goes on to ask it to quit in that case. If it was not running, nothing is sent or waited for.
bool UnloadWendral() {
  if (!FindWendralProcess(nullptr)) return false;
  AddToMessageLog("UnloadWendral: Wendral is running, sending 'unload' to launchctl...");
  (void)RunCommandWithErrorFile(
      {"launchctl", "unload", gHome + "/Library/LaunchAgents/" + kAgentPrefix + ".launchWendral.plist"});
  Delay100Milliseconds();
  const bool running = FindWendralProcess(nullptr);
  LogLine("UnloadWendral: After 100 mSec, 'wendralIsRunning' = %d", running ? 1 : 0);
  return running;
}

void QuitWendral() {
  ProcessSerialNumber psn;
  if (FindWendralProcess(&psn)) (void)QuitProcess(&psn);
}

// Waits at most 50 times 100 milliseconds, the 5 seconds named in the callers' messages, and
// returns true if the companion is still there.
bool WaitForWendralToQuit() {
  bool running = FindWendralProcess(nullptr);
  for (int waits = 0; running && waits < 50; ++waits) {
    Delay100Milliseconds();
    running = FindWendralProcess(nullptr);
  }
  return running;
}

// A companion that does not quit is only logged; the caller continues with replacing or removing
// it.
void StopWendral(const char* wouldntQuitMessage) {
  if (UnloadWendral()) {
    QuitWendral();
    if (WaitForWendralToQuit()) AddToMessageLog(wouldntQuitMessage);
  }
}

// ---- The root helper --------------------------------------------------------

// Opens `name` in `dirFD` as a folder without following a link; the folder
// must be owned by root and writable by nobody else.
int OpenRootFolder(int dirFD, const char* name, const char* failure) {
  // O_NOFOLLOW covers only the last part of a path, so name must be a single component; the
  // folders above it are fixed by dirFD.
  const int fd = openat(dirFD, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing entry is logged as -43, the Mac file-not-found code, and other errors as negated
    // errno. The failure text is a format with one %d.
    LogLine(failure, errno == ENOENT ? -43 : -errno);
    return -1;
  }
  struct stat st;
  // The mask 022 is the write bits of group and others: mode 0755 passes and 0775 is refused.
  if (fstat(fd, &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) {
    LogLine("HelperAppSetUID: The folder '%s' may be changed by others than root, won't set the helper's mode.", name);
    close(fd);
    return -1;
  }
  return fd;
}

// Gives the helper inside the installed bundle to root and sets its set-user-ID bit. It walks down
// by descriptor, one folder at a time, so each checked folder is the very one the next name is
// looked up in. Install must have given the bundle to root beforehand, or OpenRootFolder refuses
// it.
bool HelperAppSetUID(const std::string& wendralSource) {
  struct stat st;
  if (lstat(Host(wendralSource).c_str(), &st) != 0) {
    LogLine("HelperAppSetUID: Couldn't convert the path '%s' to an FSRef, file system error = %d.",
            wendralSource.c_str(), -43);
    return false;
  }
  // From the application folder down, every folder is opened without
  // following a link and must be root's: nobody else can swap what lies below.
  int dir = open(Host("/Applications/" + gAppName).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The application folder is opened without an owner check, because Install leaves it to the
  // home's user; the root-only rule starts with the bundle inside it.
  if (dir < 0) {
    LogLine("HelperAppSetUID: Couldn't get cat info for the app '%s', file system error = %d.", wendralSource.c_str(),
            errno == ENOENT ? -43 : -errno);
    return false;
  }
  const std::string bundleName = gAppName + ".app";
  for (const char* name : {bundleName.c_str(), "Contents", "SharedSupport"}) {
    const int next = OpenRootFolder(dir, name, "HelperAppSetUID: Couldn't get cat info for the app, file system error = %d.");
    // The parent can be closed once the child is open, on success and failure alike, so one folder
    // descriptor at most is carried along.
    close(dir);
    if (next < 0) return false;
    dir = next;
  }
  const char* const steps[][2] = {
      {"TalvaneHelper.app", "HelperAppSetUID: Couldn't get an FSRef for the dir 'TalvaneHelper.app', file system error = %d."},
      {"Contents", "HelperAppSetUID: Couldn't get an FSRef for the dir 'Contents', file system error = %d."},
      {"MacOS", "HelperAppSetUID: Couldn't get an FSRef for the dir 'MacOS', file system error = %d."}};
  for (const auto& step : steps) {
    const int next = OpenRootFolder(dir, step[0], step[1]);
    close(dir);
    if (next < 0) return false;
    dir = next;
  }
  // From here on the checks and changes go through this descriptor, so they apply to the same file
  // even if the name is changed meanwhile.
  const int fd = openat(dir, "TalvaneHelper", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(dir);
  if (fd < 0) {
    LogLine("HelperAppSetUID: Couldn't get an FSRef for the executable 'TalvaneHelper', file system error = %d.",
            errno == ENOENT ? -43 : -errno);
    return false;
  }
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LogLine("HelperAppSetUID: Couldn't get cat info for the TalvaneHelper app, file system error = %d.", -50);
  } else if (st.st_uid == 0 && (st.st_mode & 04000) != 0 && (st.st_mode & 022) == 0) {
    AddToMessageLog("HelperAppSetUID: OK - owner = root and mode = 004xxx already set.");
    ok = true;
  } else {
    // Owner first (which clears the set-user-ID bit), then the mode with no
    // write bit for group or others.
    const mode_t mode = static_cast<mode_t>((st.st_mode & 0755) | 04000);
    // A group of -1 leaves the group as it is. The mode keeps only bits within 0755 and adds
    // 04000, so 0775 becomes 04755.
    if (fchown(fd, 0, static_cast<gid_t>(-1)) != 0) {
      LogLine("HelperAppSetUID: Couldn't set owner to root for the TalvaneHelper app, error = %d.", -1);
    } else if (fchmod(fd, mode) != 0) {
      LogLine("HelperAppSetUID: Couldn't set mode to 004xxx for the TalvaneHelper app, error = %d.", -1);
    } else if (fstat(fd, &st) != 0) {
      LogLine("HelperAppSetUID: ERROR = %d from 'stat' at path '%s'.", errno, "TalvaneHelper");
    } else if ((st.st_mode & 04000) != 0 && st.st_uid == 0) {
      // Reported only after the owner and the bit have been read back from the file.
      AddToMessageLog("HelperAppSetUID: OK - root privs set.");
      ok = true;
    } else {
      LogLine("HelperAppSetUID: ERROR: TalvaneHelper app uid = %d, mode = %o.", int(st.st_uid), unsigned(st.st_mode));
    }
  }
  close(fd);
  return ok;
}

void RemoveDownloadWarnings(const std::string& hostPath) {
  const std::vector<std::string> argv{"xattr", "-d", "-r", "com.apple.quarantine", hostPath};
  const int status = RunCommandWithErrorFile(argv);
  if (status != 0)
    LogLine("RemoveDownloadWarnings: ERROR %d from command '%s'", status, CommandLineText(argv).c_str());
  else if (gLogCommands)
    LogLine("Removed download warning with command '%s'", CommandLineText(argv).c_str());
}

// ---- End of the run ---------------------------------------------------------

void WriteDoneFile(const std::string& home) {
  // The names below are looked up relative to this descriptor, so the removal, creation and rename
  // all happen in the same folder.
  const int homeFD = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (homeFD < 0) {
    LogLine("WriteDoneFile: 'fopen' returned NULL, errno = %d, path = '%s'", errno, (home + "/" + kDoneTempName).c_str());
    return;
  }
  // Clears a leftover from an earlier run; otherwise O_EXCL would make the creation below fail.
  unlinkat(homeFD, kDoneTempName, 0);
  const int fd = openat(homeFD, kDoneTempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogLine("WriteDoneFile: 'fopen' returned NULL, errno = %d, path = '%s'", errno, (home + "/" + kDoneTempName).c_str());
  } else {
    // Stored as four bytes with the high byte first, so an error reads 00 00 00 01.
    const std::uint32_t result = htonl(gError);
    const ssize_t w = write(fd, &result, sizeof result);
    if (w != static_cast<ssize_t>(sizeof result))
      LogLine("WriteDoneFile: ERROR writing done file, actBytes = %d, errno = %d", static_cast<int>(w), errno);
    (void)fsync(fd);
    close(fd);
  }
  if (renameat(homeFD, kDoneTempName, homeFD, kDoneFileName) != 0)
    LogLine("WriteDoneFile: 'rename' returned ERROR = %d, errno = %d", -1, errno);
  close(homeFD);
}

// The order matters: putting documents back may set gError, so it comes before the test, and the
// done file comes last because the installer waits for it and may then look for the log.
int EndOfRun(bool install) {
  // Install clears gAppName when it rejects the name, which keeps this from working on
  // /Applications itself.
  if (install && !gAppName.empty()) RestoreDocuments(Host("/Applications/" + gAppName));
  if (gError != 0) {
    WriteMessageLog(gHome.c_str(), kDesktopLogName);
    WriteDoneFile(gHome);
    return 1;
  }
  if (install) LogLine("%s installation complete, no errors.", gIsTalvane ? "Talvane" : "Kestrane");
  if (gSaveLog) WriteMessageLog(gHome.c_str(), kDesktopLogName);
  WriteDoneFile(gHome);
  return 0;
}

// Lets a step end with 'return Fail()'. The negative value tells main that the end-of-run work is
// still due, unlike the 1 that Install returns when there is no home.
int Fail() {
  gError = 1;
  return -1;
}

// Accepts just two exact names. Both callers rely on this before joining gAppName into paths that
// are removed.
bool SetEdition(const char* who) {
  if (gAppName == "Kestrane") {
    gIsTalvane = false;
  } else if (gAppName == "Talvane") {
    gIsTalvane = true;
  } else {
    LogLine("%s: 'gAppName' (%s) is not 'Talvane' or 'Kestrane', can't continue.", who, gAppName.c_str());
    return false;
  }
  return true;
}

// ---- Install and uninstall --------------------------------------------------

int Install(const std::string& homeArg, const std::string& source, const std::string& destParent) {
  struct stat st;
  gHome = Host(homeArg);
  if (stat(gHome.c_str(), &st) != 0) {
    LogLine("install_talvane: User home folder at path '%s' doesn't exist!", homeArg.c_str());
    gError = 1;
    WriteMessageLog(gHome.c_str(), kDesktopLogName);
    return 1;  // no home to write the done file into
  }
  // Also used later to decide whether the copied folder needs a chown.
  gHomeUser = st.st_uid;
  gHomeGroup = st.st_gid;
  SetErrorFilePath(gHome.c_str());
  if (source.empty()) {
    AddToMessageLog("install_talvane: The app source folder path is blank.");
    return Fail();
  }
  if (!GetLastPathComponent(source.c_str(), &gAppName)) {
    AddToMessageLog("install_talvane: ERROR getting source folder name.");
    // No return is needed: a failed call leaves gAppName empty, which the next test catches.
    gError = 1;
  }
  if (gAppName.empty() || gAppName.size() > 255) {
    gAppName.clear();
    AddToMessageLog("install_talvane: 'gAppName' is zero length, can't continue.");
    return Fail();
  }
  if (!SetEdition("install_talvane")) {
    gAppName.clear();
    return Fail();
  }
  if (destParent.empty()) {
    AddToMessageLog("install_talvane: Talvane dest parent folder path is blank.");
    return Fail();
  }
  // The paths below are built from a fixed /Applications, so another destination is refused rather
  // than ignored.
  if (destParent != "/Applications") {
    LogLine("install_talvane: 'talvaneDestParentFolderPath' is '%s', shouldn't it be '/Applications'?", destParent.c_str());
    return Fail();
  }
  // A failure here is recorded but does not stop the install; the run then ends with an error
  // result.
  if (!CreateTempFolder(true)) gError = 1;
  if (gIsTalvane && !SetHelperFolderPrivs()) gError = 1;

  const std::string apps = Host("/Applications");
  const std::string appFolder = apps + "/" + gAppName;
  const std::string bundle = appFolder + "/" + gAppName + ".app";
  // Must come before the removals below, which would delete documents along with the folder.
  if (gIsTalvane && IsDirectory(appFolder)) ParkDocuments(appFolder);
  (void)Step(Remove(apps + "/" + gAppName + ".app"), true, true);
  (void)Step(Remove(appFolder), true, true);
  std::string from = Host(source);
  // Some versions of cp take a trailing slash to mean the folder's contents, which would spread
  // them over /Applications instead of creating the application folder.
  if (from.size() > 1 && from.back() == '/') from.pop_back();
  std::vector<std::string> copy{"cp", "-pR", from, apps};
  int status = Step(copy, true, true);
  if (status != 0) {
    LogLine("CopyToAppFolder: ERROR from '%s', errno = %d.", CommandLineText(copy).c_str(), status);
    // Documents parked above are put back by EndOfRun, which makes the application folder again if
    // the copy left none.
    return Fail();
  }
  // cp -p keeps the source's owner, so the chown is needed only when that is not the home's user
  // and group.
  if (lstat(appFolder.c_str(), &st) != 0 || st.st_uid != gHomeUser || st.st_gid != gHomeGroup)
    (void)RunCommandWithErrorFile(
        {"chown", "-R", std::to_string(gHomeUser) + ":" + std::to_string(gHomeGroup), appFolder});
  (void)RunCommandWithErrorFile(AddExecute(appFolder, false));
  (void)RunCommandWithErrorFile(AddExecute(appFolder + "/Notes", false));
  RemoveDownloadWarnings(bundle);
  std::vector<std::string> cmd = AddExecute(bundle + "/Contents/MacOS/" + gAppName, true);
  if (Step(cmd, true, false) != 0)
    LogLine("CopyToAppFolder: ERROR from '%s', errno = %d.", CommandLineText(cmd).c_str(), errno);
  if (gIsTalvane) {
    // Documents return beside the bundle, not inside it, and a rename keeps their owner, so the
    // root-only change of the bundle below does not touch them.
    RestoreDocuments(appFolder);
    const char* const tools[] = {"/Contents/MacOS/Torvik", "/Contents/MacOS/Pellam",
                                 "/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper"};
    for (const char* tool : tools) {
      cmd = AddExecute(bundle + tool, true);
      if (Step(cmd, true, false) != 0)
        LogLine("CopyToAppFolder: ERROR from '%s', errno = %d.", CommandLineText(cmd).c_str(), errno);
    }
    // The application bundle holds the root helper and the tools run as
    // root: only root may change it; the user keeps the folder around it.
    (void)RunCommandWithErrorFile({"chown", "-R", "0:0", bundle});
    (void)RunCommandWithErrorFile({"chmod", "-R", "go-w", bundle});
  }
  // Adds only execute bits, so the bundle remains writable by root alone.
  cmd = AddExecute(bundle + "/Contents/SharedSupport/Wendral.app/Contents/MacOS", true);
  if (Step(cmd, true, false) != 0) {
    LogLine("CopyToAppFolder: ERROR from '%s', errno = %d.", CommandLineText(cmd).c_str(), errno);
    gError = 1;
  }
  // A system path, passed through Host where a file is touched. It names the companion inside the
  // copy just installed, not the one in the source folder.
  const std::string wendralSource = destParent + "/" + gAppName + "/" + gAppName + ".app/Contents/SharedSupport/Wendral.app";
  // The companion is asked to quit before its old copy is removed.
  StopWendral("CopyWendralApp: Wendral wouldn't quit after 5 seconds.");
  (void)Step(Remove(apps + "/Wendral.app"), true, true);
  copy = {"cp", "-pR", Host(wendralSource), apps};
  if (Step(copy, true, true) != 0) {
    LogLine("CopyWendralApp: ERROR from '%s', errno = %d.", CommandLineText(copy).c_str(), errno);
    gError = 1;
    AddToMessageLog(gIsTalvane ? "CopyWendral returned false, won't try to set helper app UID."
                               : "CopyWendral returned false, couldn't copy Wendral app.");
    // gError is already set; the negative value makes main finish the run with log and done file.
    return -1;
  }
  RemoveDownloadWarnings(apps + "/Wendral.app");
  cmd = AddExecute(apps + "/Wendral.app", true);
  if (Step(cmd, true, false) != 0)
    LogLine("CopyWendralApp: ERROR from '%s', errno = %d.", CommandLineText(cmd).c_str(), errno);
  // Comes last because changing a file's owner clears its set-user-ID bit, so a chown of the
  // bundle after this would undo it.
  if (gIsTalvane && !HelperAppSetUID(wendralSource)) return Fail();
  return 0;
}

// Removes the application, both Velmar folders, the temp folder and the companion, in that order.
// An application folder, shared Velmar folder or companion that cannot be removed ends the run as
// failed; trouble with the preferences or temp folder is only logged.
int Uninstall(const std::string& homeArg, const std::string& appName) {
  // gHome is still empty here, so main returns without trying to write a done file.
  if (homeArg.empty()) {
    AddToMessageLog("uninstall talvane: User home folder path is blank.");
    return Fail();
  }
  gHome = Host(homeArg);
  SetErrorFilePath(gHome.c_str());
  gAppName = appName.substr(0, 255);
  if (!SetEdition("uninstall talvane")) return Fail();
  const std::string appFolder = Host("/Applications/" + gAppName);
  std::vector<std::string> cmd = Remove(appFolder);
  int status = Step(cmd, true, true);
  if (status != 0) LogLine("ERROR %d from 'system', cmd = '%s'", status, CommandLineText(cmd).c_str());
  struct stat st;
  // Whether the folder is really gone decides, not the status of rm, which is only logged.
  if (lstat(appFolder.c_str(), &st) == 0) {
    LogLine("RemoveTalvane: ERROR removing %s app, folder still exists.", gAppName.c_str());
    return Fail();
  }
  cmd = Remove(gHome + "/.config/Velmar");
  status = Step(cmd, true, true);
  if (status != 0)
    LogLine("RemoveTalvanePrefsFolder: error %d from '%s'.", status, CommandLineText(cmd).c_str());
  else
    AddToMessageLog("No error from remove of Velmar prefs folder.");
  cmd = Remove(Host("/Library/Application Support/Velmar"));
  status = Step(cmd, true, true);
  if (status != 0) {
    LogLine("RemoveTalvanePrefsFolder: error %d from '%s'.", status, CommandLineText(cmd).c_str());
    return Fail();
  }
  AddToMessageLog("No error from remove of '/Library/Application Support/Velmar' folder.");
  AddToMessageLog("Removing temp folder at './talvane_tmp'");
  status = Step(Remove(Host("/.talvane_tmp")), true, true);
  if (status != 0) LogLine("RemoveTempFolder: ERROR %d removing talvane temp folder.", status);
  StopWendral("uninstall: Wendral wouldn't quit after 5 seconds.");
  const std::string wendral = Host("/Applications/Wendral.app");
  // Only ENOENT means absent; after another lstat error the removal is still tried.
  if (lstat(wendral.c_str(), &st) != 0 && errno == ENOENT) {
    AddToMessageLog("RemoveWendralApp: Wendral app is not in Applications folder.");
  } else {
    AddToMessageLog("Removing Wendral from Applications folder.");
    cmd = Remove(wendral);
    status = Step(cmd, true, true);
    if (status != 0) LogLine("RemoveWendralApp: ERROR %d from 'system', cmd = '%s'", status, CommandLineText(cmd).c_str());
    if (lstat(wendral.c_str(), &st) == 0) {
      AddToMessageLog(
          "RemoveWendralApp: ERROR removing Wendral app, path = '/Applications/Wendral.app', folder still exists.");
      return Fail();
    }
    AddToMessageLog("Wendral app remove from Applications folder is OK.");
  }
  AddToMessageLog("uninstall is complete.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before the first use of Host, which depends on the machine root.
  if (ConfigureMachineRoot(argc, argv) != noErr) return 1;
  // The machine-root option is not one of the tool's arguments.
  std::vector<std::string> args;
  // The prefix '--machine-root=' has 15 characters. Dropping the option wherever it stands keeps
  // the positions below fixed: args[1] to args[3] are the operands and args[4] the options.
  for (int i = 0; i < argc; ++i)
    if (i == 0 || std::strncmp(argv[i], "--machine-root=", 15) != 0) args.emplace_back(argv[i]);
  RegisterStandIns();
  AllocMessageLog();
  const int count = static_cast<int>(args.size());
  // The count includes the program name, so both forms need three operands. No home has been read
  // yet, so there is no done file either.
  if (count < 4) {
    LogLine("install_talvane: 'argc' = %d, must be at least 4, stopping.", count);
    return 1;
  }
  bool quit = false;
  if (count > 4) {
    std::fprintf(stderr, "argv[4] = '%s'\n", args[4].c_str());
    // Options are letters in one word: 'dl' sets dry run and command logging, and unknown letters
    // are ignored.
    for (char c : args[4]) {
      switch (c) {
        case 'd': gDryRun = true; break;
        case 'l': gLogCommands = true; break;
        case 'q': quit = true; break;
        case 's': gSaveLog = true; break;
        case 'v':
          AddToMessageLog(kVersionLine);
          std::fprintf(stderr, "%s\n", kVersionLine);
          break;
        default: break;
      }
    }
    // Tested after the whole word has been read, so 'qv' still prints the version. Nothing is
    // installed and no done file is written.
    if (quit) return 0;
  }
  if (args[1].empty()) {
    AddToMessageLog("install_talvane: User home folder path is blank.");
    return 1;  // no home to write into
  }
  std::fprintf(stderr, "argv[1] = '%s'\n", args[1].c_str());
  std::fprintf(stderr, "argv[2] = '%s'\n", args[2].c_str());
  std::fprintf(stderr, "argv[3] = '%s'\n", args[3].c_str());
  // In this form the word stands where the home would be, so the home moves to args[2] and the
  // application name to args[3].
  if (args[1] == "uninstall") {
    std::fprintf(stderr, "'uninstall' found.\n");
    const int r = Uninstall(args[2], args[3]);
    if (r != 0) gError = 1;
    if (gHome.empty()) return 1;
    return EndOfRun(false);
  }
  const int r = Install(args[1], args[2], args[3]);
  // A positive result means the home does not exist, so the done file has nowhere to go; a
  // negative one is an ordinary failure that EndOfRun reports.
  if (r > 0) return 1;
  if (r != 0) gError = 1;
  return EndOfRun(true);
}
