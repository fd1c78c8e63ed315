/*
 * Reads and writes a resource file's bytes whole, either as the data of a file or, through the
 * metadata store, as its resource fork. Replacing data goes through a temporary file in the same
 * folder: attributes, content, fsync, close, rename, then a sync of the folder, with the temporary
 * file removed if a step up to the rename fails. Filling an empty file works in place instead, so
 * its identity survives. System errors come back as Mac error codes.
 */
#include "ResourceStore.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Metadata.h"
#include "SysCalls.h"

namespace {

// Largest resource file read into memory; a larger file cannot be one the
// format describes sensibly and is refused as damaged.
constexpr off_t kMaxResourceFileSize = 256ll * 1024 * 1024;

// Closes a descriptor on scope exit.
struct FdCloser {
  int fd;  // -1 when nothing to close
  ~FdCloser() {
    if (fd >= 0) gSysCalls.close(fd);
  }
};

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".". The temporary file goes into this
// folder so that the rename stays within one file system.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<folder>/.<leaf>.rsrc-<16 random hex digits>": a name no other writer picks.
std::string TemporaryPathFor(const std::string& path) {
  UInt8 random[8] = {};
  // Without random bytes, a mix of the process ID and a stack address fills the name. A clash does
  // no damage either way, as the file is opened with O_EXCL.
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    UInt64 t = UInt64(getpid()) * 0x9E3779B97F4A7C15ull ^ UInt64(reinterpret_cast<uintptr_t>(&path));
    for (int i = 0; i < 8; ++i) random[i] = UInt8(t >> (8 * i));
  }
  // Sixteen digits and the terminator. Each snprintf writes two digits and a NUL, which the next
  // round overwrites.
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
  return FolderOf(path) + "/." + LeafOf(path) + ".rsrc-" + hex;
}

// A write may take fewer bytes than offered, so the loop goes on from `done`. An interrupted call
// is repeated; a return of zero becomes ioErr, since retrying it could loop forever.
OSErr WriteAll(int fd, const std::vector<UInt8>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = gSysCalls.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return MacErrorFromErrno(errno);
    }
    if (n == 0) return ioErr;
    done += size_t(n);
  }
  return noErr;
}

// Gives the new file the old one's mode, owner (when we may) and user attributes,
// so replacing a resource file keeps its Finder info and permissions.
OSErr CarryOverAttributes(const std::string& oldPath, const struct stat& old, int fd) {
  // The mode is set explicitly because the temporary file was opened with 0600 and under the
  // umask.
  if (gSysCalls.fchmod(fd, old.st_mode & 07777) != 0) return MacErrorFromErrno(errno);
  if (geteuid() == 0 && gSysCalls.fchown(fd, old.st_uid, old.st_gid) != 0) return MacErrorFromErrno(errno);
  ssize_t listSize = llistxattr(oldPath.c_str(), nullptr, 0);
  if (listSize <= 0) return noErr;  // none, or attributes not supported here
  // The spare byte stays zero, so measuring the last name always meets a terminator.
  std::vector<char> names(size_t(listSize) + 1, 0);
  listSize = llistxattr(oldPath.c_str(), names.data(), names.size() - 1);
  if (listSize < 0) return MacErrorFromErrno(errno);
  // The list is a run of NUL-terminated names, so each step skips the name and its NUL. Only names
  // in the "user." namespace are copied.
  for (size_t at = 0; at < size_t(listSize); at += std::char_traits<char>::length(&names[at]) + 1) {
    const char* name = &names[at];
    if (std::char_traits<char>::compare(name, "user.", 5) != 0) continue;
    ssize_t size = lgetxattr(oldPath.c_str(), name, nullptr, 0);
    if (size < 0) continue;  // removed meanwhile
    std::vector<char> value(static_cast<size_t>(size));
    size = lgetxattr(oldPath.c_str(), name, value.data(), value.size());
    if (size < 0) continue;
    if (gSysCalls.fsetxattr(fd, name, value.data(), size_t(size), 0) != 0) {
      return MacErrorFromErrno(errno);
    }
  }
  return noErr;
}

// Syncing the file does not cover its directory entry; the rename is made durable by syncing the
// folder.
OSErr SyncFolder(const std::string& folder) {
  int dir = gSysCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return MacErrorFromErrno(errno);
  FdCloser closer{dir};
  if (gSysCalls.fsync(dir) != 0) return MacErrorFromErrno(errno);
  return noErr;
}

// Writes, syncs and renames the temporary file into place.
OSErr ReplaceDataFile(const std::string& path, const std::vector<UInt8>& bytes, bool createNew) {
  // Uses lstat so that a symbolic link is seen as itself and refused with permErr. With
  // `createNew` whatever exists gives dupFNErr first, even a folder.
  struct stat old {};
  bool hadOld = lstat(path.c_str(), &old) == 0;
  if (hadOld && createNew) return dupFNErr;
  if (hadOld && S_ISDIR(old.st_mode)) return notAFileErr;
  if (hadOld && !S_ISREG(old.st_mode)) return permErr;
  std::string temp = TemporaryPathFor(path);
  int fd = gSysCalls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          hadOld ? 0600 : 0666);
  if (fd < 0) return MacErrorFromErrno(errno);
  OSErr err = hadOld ? CarryOverAttributes(path, old, fd) : OSErr(noErr);
  if (err == noErr) err = WriteAll(fd, bytes);
  // Must come before the rename, or a crash could leave the final name on a file whose content
  // never reached the disk.
  if (err == noErr && gSysCalls.fsync(fd) != 0) err = MacErrorFromErrno(errno);
  // Closes on every path, but a close error counts only if nothing failed earlier.
  if (gSysCalls.close(fd) != 0 && err == noErr) err = MacErrorFromErrno(errno);
  if (err == noErr) {
    // RENAME_NOREPLACE covers the time since the lstat above: a file that appeared meanwhile makes
    // the rename fail instead of being replaced.
    unsigned flags = createNew ? RENAME_NOREPLACE : 0;
    if (gSysCalls.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
      err = MacErrorFromErrno(errno);
    }
  }
  if (err != noErr) {
    (void)gSysCalls.unlinkat(AT_FDCWD, temp.c_str(), 0);
    return err;
  }
  return SyncFolder(FolderOf(path));
}

OSErr ReadDataFile(const std::string& path, std::vector<UInt8>* out) {
  int fd = gSysCalls.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return MacErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return notAFileErr;
  if (!S_ISREG(st.st_mode)) return permErr;
  // Checked before the resize, so the file's size cannot demand an unlimited buffer.
  if (st.st_size > kMaxResourceFileSize) return mapReadErr;
  out->resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = gSysCalls.read(fd, out->data() + done, out->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return MacErrorFromErrno(errno);
    }
    if (n == 0) break;  // shrank while read: take what is there
    done += size_t(n);
  }
  out->resize(done);
  return noErr;
}

}  // namespace

OSErr ReadResourceFileBytes(const std::string& hostPath, bool dataFork, std::vector<UInt8>* out) {
  out->clear();
  if (dataFork) return ReadDataFile(hostPath, out);
  // An absent fork reads as empty, so a missing file has to be detected separately here.
  struct stat st {};
  if (lstat(hostPath.c_str(), &st) != 0) return MacErrorFromErrno(errno);
  return MetaReadWholeResourceFork(hostPath.c_str(), out);
}

OSErr WriteResourceFileBytes(const std::string& hostPath, bool dataFork,
                             const std::vector<UInt8>& bytes, bool createNew) {
  if (dataFork) return ReplaceDataFile(hostPath, bytes, createNew);
  return MetaWriteWholeResourceFork(hostPath.c_str(), bytes.data(), bytes.size());
}

OSErr FillEmptyDataFile(const std::string& hostPath, const std::vector<UInt8>& bytes) {
  int fd = gSysCalls.open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  FdCloser closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return MacErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return permErr;
  // The size is taken from the open descriptor, so the check and the writes concern the same file.
  if (st.st_size != 0) return dupFNErr;
  OSErr err = WriteAll(fd, bytes);
  if (err == noErr && gSysCalls.fsync(fd) != 0) err = MacErrorFromErrno(errno);
  // Cutting back to empty also lets a later attempt pass the size check above.
  if (err != noErr) (void)gSysCalls.ftruncate(fd, 0);
  return err;
}

OSErr EnsureFileExists(const std::string& hostPath) {
  // O_CREAT without O_EXCL or O_TRUNC: an existing file is merely opened and closed, its content
  // left alone.
  int fd = gSysCalls.open(hostPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return MacErrorFromErrno(errno);
  if (gSysCalls.close(fd) != 0) return MacErrorFromErrno(errno);
  return noErr;
}
