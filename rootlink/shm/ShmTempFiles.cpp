/*
 * Creates, opens and removes direct children of the shared temp folder. Each of these operations
 * first opens the folder itself and then works relative to that descriptor, so replacing the
 * folder in between cannot redirect the call. Opening and removing take a full path and reduce it
 * to a bare name through TempChildName, while creating takes the bare name. Failures come back as
 * -1 with errno.
 */
#include "ShmTempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "MachineRoot.h"
#include "SysCalls.h"

namespace {

// Atomic, so one thread may install the finder while another calls it; null selects the plain
// lstat check.
std::atomic<TempFolderFinder> gTempFolderFinder{nullptr};

// The temp folder opened as a directory, never through a link; -1 with errno.
int OpenTempFolder() {
  return gSysCalls.open(TempFolderHostPath().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                        0);
}

}  // namespace

std::string TempFolderHostPath() { return MachinePath("/.talvane_tmp"); }

void SetTempFolderFinder(TempFolderFinder finder) { gTempFolderFinder.store(finder); }

bool FindShmTempFolder() {
  if (TempFolderFinder finder = gTempFolderFinder.load()) return finder();
  struct stat st;
  return lstat(TempFolderHostPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TempChildName(const std::string& path) {
  const std::string folder = TempFolderHostPath() + "/";
  // The size test also drops the folder path with nothing after its slash, which would give an
  // empty name.
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return {};
  std::string name = path.substr(folder.size());
  if (name.find('/') != std::string::npos || name == "." || name == ".." || name.size() > 255)
    return {};
  return name;
}

int CreateTempChild(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  const int dir = OpenTempFolder();
  if (dir < 0) return -1;
  const int fd = gSysCalls.openat(dir, name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Closing the folder may overwrite errno, so the openat error is kept across it.
  const int saved = errno;
  gSysCalls.close(dir);
  errno = saved;
  // The mode is 0600 whatever the umask says.
  if (fd >= 0 && gSysCalls.fchmod(fd, 0600) != 0) {
    const int err = errno;
    gSysCalls.close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int OpenTempChildChecked(const std::string& path, uid_t owner, int flags) {
  const std::string name = TempChildName(path);
  if (name.empty()) {
    errno = EINVAL;
    return -1;
  }
  const int dir = OpenTempFolder();
  if (dir < 0) return -1;
  // O_CREAT is masked out, so a missing file fails with ENOENT instead of being made.
  const int fd = gSysCalls.openat(dir, name.c_str(), (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC, 0);
  const int saved = errno;
  gSysCalls.close(dir);
  if (fd < 0) {
    errno = saved;
    return -1;
  }
  struct stat st;
  int err = 0;
  // The descriptor is examined, not the path, so the file checked is the file returned.
  if (fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = EBADF;
  else if (st.st_uid != owner || st.st_nlink != 1) err = EPERM;
  if (err != 0) {
    gSysCalls.close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int UnlinkTempChild(const std::string& path) {
  const std::string name = TempChildName(path);
  if (name.empty()) {
    errno = EINVAL;
    return -1;
  }
  const int dir = OpenTempFolder();
  if (dir < 0) return -1;
  const int rc = gSysCalls.unlinkat(dir, name.c_str(), 0);
  const int saved = errno;
  gSysCalls.close(dir);
  errno = saved;
  return rc;
}
