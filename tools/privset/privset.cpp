// privset: makes the root helper TalvaneHelper set-user-ID root, run as root
// by the application when the helper is not. On the way it makes sure the
// shared temp folder and the two folders of the privileged helper daemon
// exist with the right owner and mode. Exit status 0 when the helper is
// set-user-ID root (already or now), 1 on any failure of the helper's steps.
//
// The helper is the one beside this tool's own program (its real location,
// not what argv[0] claims), and it is made set-user-ID only when nobody but
// root can change it or the folders that hold it up to this folder; the owner
// and mode change through a descriptor opened without following links, and
// the mode keeps no write bit for group or others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "Files.h"
#include "MachineRoot.h"

namespace {

std::string gTempFolderPath;  // "/.talvane_tmp" under the machine root
FSRef gTempFSRef;             // the temp folder, once found
SInt16 gTempVRef = 0;         // its volume
UInt32 gTempDirID = 0;        // its directory ID; 0 until found

bool CreateTempFolderOnce(bool retryAllowed) {
  const char* path = gTempFolderPath.c_str();
  struct stat st;
  bool result = true;
  if (lstat(path, &st) != 0) {
    if (mkdir(path, 01777) != 0) {
      std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'mkdir' creating temp folder!\n", errno);
      result = false;
    }
    if (lstat(path, &st) != 0)
      std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'stat' after creating temp folder!\n", errno);
    else if (S_ISDIR(st.st_mode) && chmod(path, 01777) != 0)
      std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'chmod' after setting temp folder privs!\n", errno);
  } else if (S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0777) {
    std::fprintf(stderr, "CreateTempFolder: ERROR - temp folder privs are %o, s/be %o!\n", unsigned(st.st_mode & 07777),
                 0777u);
  }
  if (gTempDirID != 0) return result;
  if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
    // A file or a link where the folder belongs.
    std::fprintf(stderr, "CreateTempFolder: Talvane temp folder is a *file*, will remove it.\n");
    if (unlink(path) != 0) {
      std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'remove' while removing file at temp folder path!\n", errno);
      return false;
    }
    if (!retryAllowed) return false;
    std::fprintf(stderr, "CreateTempFolder: Removed *file* at temp folder path, now re-create the temp folder.\n");
    if (!CreateTempFolderOnce(false)) {
      std::fprintf(stderr, "CreateTempFolder: 'CreateTempFolder' called a SECOND time couldn't create the temp folder.\n");
      return false;
    }
    return true;
  }
  Boolean isDir = false;
  OSErr e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &gTempFSRef, &isDir);
  if (e != noErr) {
    std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'FSPathMakeRef' getting temp folder FSRef!\n", e);
    return result;
  }
  FSCatalogInfo info;
  e = FSGetCatalogInfo(&gTempFSRef, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  if (e != noErr) {
    std::fprintf(stderr, "CreateTempFolder: ERROR %d from 'FSGetCatalogInfo' getting temp folder vRef & dir ID!\n", e);
    return result;
  }
  gTempVRef = info.volume;
  gTempDirID = info.nodeID;
  std::printf("CreateTempFolder: Temp folder vRef = %d, dir ID = %d.\n", int(gTempVRef), int(gTempDirID));
  return result;
}

bool CreateTempFolder() { return CreateTempFolderOnce(true); }

void SetOneFolderPrivs(const std::string& macPath) {
  const std::string host = MachinePath(macPath.c_str());
  const char* shown = macPath.c_str();
  bool inOrder = true;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 && errno == ENOENT) {
    std::fprintf(stderr, "privset: Directory at the path '%s' doesn't exist (errno = %d), creating it.\n", shown, errno);
    if (mkdir(host.c_str(), 0755) != 0) std::fprintf(stderr, "privset: ERROR from 'mkdir', errno = %d.\n", errno);
    else if (chmod(host.c_str(), 0755) != 0) std::fprintf(stderr, "privset: ERROR from 'chmod', errno = %d.\n", errno);
  }
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "privset: Couldn't get info ('stat') for the path '%s', errno = %d.\n", shown,
                 S_ISDIR(st.st_mode) ? errno : ENOTDIR);
    return;
  }
  if (st.st_uid != 0 || st.st_gid != 0) {
    inOrder = false;
    if (st.st_uid != 0)
      std::fprintf(stderr, "privset: ERROR: Owner of '%s' is %d, should be 0 (root).\n", shown, int(st.st_uid));
    if (st.st_gid != 0)
      std::fprintf(stderr, "privset: ERROR: Group of '%s' is %d, should be 0 (wheel).\n", shown, int(st.st_gid));
    if (lchown(host.c_str(), 0, 0) != 0)
      std::fprintf(stderr, "privset: Couldn't set owner & group to 0,0 (root, wheel) for the path '%s', errno = %d.\n",
                   shown, errno);
  }
  if ((st.st_mode & 07777) != 0755) {
    inOrder = false;
    std::fprintf(stderr, "privset: ERROR: Perms of '%s' is %o, should be 00755.\n", shown, unsigned(st.st_mode & 07777));
    if (chmod(host.c_str(), 0755) != 0)
      std::fprintf(stderr, "privset: Couldn't set perms to 00755 (rwxr-xr-x) for the path '%s', errno = %d.\n", shown,
                   errno);
  }
  if (inOrder) std::printf("Permissions of '%s' are OK.\n", shown);
}

void SetHelperFolderPrivs() {
  SetOneFolderPrivs("/Library/PrivilegedHelperTools");
  SetOneFolderPrivs("/Library/LaunchDaemons");
}

std::string OwnProgram() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Looks up `name` in `folder`, as the tool names each step.
bool Step(const std::string& folder, const char* name, const char* what, std::string* out) {
  *out = folder + "/" + name;
  FSRef ref;
  const OSErr e = FSPathMakeRef(reinterpret_cast<const UInt8*>(out->c_str()), &ref, nullptr);
  if (e != noErr) {
    std::fprintf(stderr, "privset: Couldn't get an FSRef for the %s '%s', file system error = %d.\n", what, name, e);
    return false;
  }
  return true;
}

// Nobody but root may change `path`: owned by root, no write bit for group or others.
bool RootOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & 022) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr) return 1;
  gTempFolderPath = MachinePath("/.talvane_tmp");
  (void)CreateTempFolder();
  SetHelperFolderPrivs();

  const std::string self = OwnProgram();
  FSRef selfRef;
  OSErr e = FSPathMakeRef(reinterpret_cast<const UInt8*>(self.c_str()), &selfRef, nullptr);
  if (self.empty() || e != noErr) {
    std::fprintf(stderr, "privset: Couldn't convert the path '%s' to an FSRef, file system error = %d.\n",
                 argc > 0 ? argv[0] : "", self.empty() ? int(fnfErr) : int(e));
    return 1;
  }
  const std::string parent = self.substr(0, self.rfind('/'));
  std::string app, contents, macos, program;
  if (!Step(parent, "TalvaneHelper.app", "dir", &app) || !Step(app, "Contents", "dir", &contents) ||
      !Step(contents, "MacOS", "dir", &macos) || !Step(macos, "TalvaneHelper", "executable", &program))
    return 1;

  struct stat st;
  if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "privset: Couldn't get cat info for the TalvaneHelper app, file system error = %d.\n",
                 int(fnfErr));
    return 1;
  }
  // Everything a user could swap the program through must be root's alone.
  for (const std::string& folder : {parent, app, contents, macos}) {
    struct stat fs;
    if (lstat(folder.c_str(), &fs) != 0 || !S_ISDIR(fs.st_mode) || !RootOnly(fs)) {
      std::fprintf(stderr, "privset: ERROR: '%s' can be changed by a user other than root.\n", folder.c_str());
      return 1;
    }
  }
  if (st.st_uid == 0 && (st.st_mode & S_ISUID) != 0 && (st.st_mode & 022) == 0) {
    std::printf("OK - owner = root and mode = 004xxx already set.\n");
    return 0;
  }
  if (program.size() >= 2048) {
    std::fprintf(stderr, "privset: Couldn't make a path to the TalvaneHelper app, error = %d.\n", int(bdNamErr));
    return 1;
  }
  const int fd = open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
      !S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
    std::fprintf(stderr, "privset: Couldn't set owner to root for the TalvaneHelper app, error = %d.\n", -1);
    if (fd >= 0) close(fd);
    return 1;
  }
  if (fchown(fd, 0, gid_t(-1)) != 0) {
    std::fprintf(stderr, "privset: Couldn't set owner to root for the TalvaneHelper app, error = %d.\n", -1);
    close(fd);
    return 1;
  }
  // The owner change cleared the set-user-ID bit; set it with no write bit for others.
  if (fchmod(fd, (opened.st_mode & 0755) | S_ISUID) != 0) {
    std::fprintf(stderr, "privset: Couldn't set mode to 004xxx for the TalvaneHelper app, error = %d.\n", -1);
    close(fd);
    return 1;
  }
  close(fd);
  if (stat(program.c_str(), &st) != 0) {
    std::fprintf(stderr, "privset: ERROR = %d from 'stat' at path '%s'.\n", errno, program.c_str());
    return 1;
  }
  if ((st.st_mode & S_ISUID) != 0 && st.st_uid == 0) {
    std::printf("OK - root privs set.\n");
    return 0;
  }
  std::fprintf(stderr, "privset: ERROR: TalvaneHelper app uid = %d, mode = %o.\n", int(st.st_uid),
               unsigned(st.st_mode & 07777));
  return 1;
}
