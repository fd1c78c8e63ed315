// The lock: the file system's immutable flag where the process may set it,
// else the "talvane.locked" bookkeeping attribute (one byte, 1).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "MacErrors.h"
#include "Metadata.h"
#include "StatxStat.h"
#include "MetadataStore.h"
#include "ShortcutChecks.h"
#include "SysCalls.h"

namespace {

// Opens a regular file or folder to read or change its inode flags, checking
// that what was opened is what lstat saw (never a device, whose ioctls belong
// to its driver). -1 when the item has no flags we can reach.
int OpenForFlags(const char* path, const struct stat& seen) {
  if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return -1;
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                  (S_ISDIR(seen.st_mode) ? O_DIRECTORY : 0));
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino ||
      (st.st_mode & S_IFMT) != (seen.st_mode & S_IFMT)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the inode flags; false when they can't be read.
bool GetFlags(int fd, int* flags) { return gSysCalls.ioctl(fd, FS_IOC_GETFLAGS, flags) == 0; }

// Sets or clears the immutable flag; 0 or an errno.
int ChangeImmutable(int fd, bool on) {
  int flags = 0;
  if (!GetFlags(fd, &flags)) return errno;
  int wanted = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (wanted == flags) return 0;
  return gSysCalls.ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0 ? 0 : errno;
}

// What statx tells of the item's immutable flag, without opening it.
enum class Immutable { kNo, kYes, kUnknown };

// lstat of the item through statx, with what it says of the immutable flag.
int StatWithImmutable(const char* path, struct stat* st, Immutable* immutable) {
  *immutable = Immutable::kUnknown;
  if (path == nullptr || *path == '\0') return ENOENT;
  struct statx x;
  if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x) != 0) return errno;
  StatFromStatx(x, st);
  if (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE)
    *immutable = (x.stx_attributes & STATX_ATTR_IMMUTABLE) ? Immutable::kYes : Immutable::kNo;
  return 0;
}

int ReadLockState(const char* path, bool* locked) {
  *locked = false;
  struct stat st;
  Immutable immutable;
  if (int err = StatWithImmutable(path, &st, &immutable)) return err;
  if (immutable == Immutable::kYes && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    *locked = true;
    return 0;
  }
  const int fd = immutable == Immutable::kUnknown ? OpenForFlags(path, st) : -1;
  if (fd >= 0) {
    int flags = 0;
    const bool isImmutable = GetFlags(fd, &flags) && (flags & FS_IMMUTABLE_FL);
    ::close(fd);
    if (isImmutable) {
      *locked = true;
      return 0;
    }
  }
  std::vector<UInt8> value;
  const int err = StoreGetAttr(path, kMetaLockName, &value);
  if (err == ENODATA) return 0;
  if (err != 0) return err;
  *locked = !value.empty() && value[0] != 0;
  return 0;
}

// The path this thread's caller vouched for as unlocked (MetaAssumeUnlocked).
thread_local const char* tAssumedUnlocked = nullptr;

// The look a vouch for `path` saves, made by the checking builds: the item
// the writes go to (its descriptor when they go through one) must be unlocked.
void CheckAssumedUnlocked(const char* path) {
  const int fd = ThroughDescriptor(path);
  bool locked = false;
  if (fd >= 0) {
    locked = MetaDescriptorShowsLock(fd);
  } else if (ReadLockState(path, &locked) != 0) {
    return;  // nothing there to be locked: the write itself reports what it finds
  }
  if (locked) ShortcutBroken("MetaAssumeUnlocked", "the item is locked", path);
}

// Whether this thread's caller vouched for exactly `path`.
bool IsAssumedUnlocked(const char* path) {
  if (!tAssumedUnlocked || !path || std::strcmp(path, tAssumedUnlocked) != 0) return false;
  if (ShortcutChecksOn()) CheckAssumedUnlocked(path);
  return true;
}

}  // namespace

MetaAssumeUnlocked::MetaAssumeUnlocked(const char* path) : previous_(tAssumedUnlocked) {
  tAssumedUnlocked = path;
}

MetaAssumeUnlocked::~MetaAssumeUnlocked() { tAssumedUnlocked = previous_; }

int CheckNotLocked(const char* path) {
  if (IsAssumedUnlocked(path)) return 0;
  bool locked = false;
  if (int err = ReadLockState(path, &locked)) return err;
  return locked ? EPERM : 0;
}

OSErr LockedOrMacError(int err) { return err == EPERM ? OSErr(fLckdErr) : MacErrorFromErrno(err); }

bool MetaDescriptorShowsLock(int fd) {
  int flags = 0;
  if (GetFlags(fd, &flags) && (flags & FS_IMMUTABLE_FL)) return true;
  UInt8 value = 0;
  return ::fgetxattr(fd, LinuxXattrName(kMetaLockName).c_str(), &value, 1) == 1 && value != 0;
}

OSErr MetaIsLocked(const char* path, Boolean* locked) {
  if (locked == nullptr) return paramErr;
  bool state = false;
  const int err = IsAssumedUnlocked(path) ? 0 : ReadLockState(path, &state);
  *locked = state ? Boolean(1) : Boolean(0);
  return MacErrorFromErrno(err);
}

OSErr MetaGetStoredLock(const char* path, Boolean* locked) {
  if (locked == nullptr) return paramErr;
  *locked = 0;
  std::vector<UInt8> value;
  const int err = StoreGetAttr(path, kMetaLockName, &value);
  if (err == ENODATA) return noErr;
  if (err != 0) return MacErrorFromErrno(err);
  *locked = !value.empty() && value[0] != 0 ? Boolean(1) : Boolean(0);
  return noErr;
}

OSErr MetaSetLocked(const char* path, Boolean locked) {
  if (IsAssumedUnlocked(path)) {
    if (!locked) return noErr;  // vouched for as unlocked already
    tAssumedUnlocked = nullptr;  // locked from here on: the vouch no longer holds
  }
  struct stat st;
  Immutable immutable;
  if (int err = StatWithImmutable(path, &st, &immutable)) return MacErrorFromErrno(err);
  // Unlocking an item statx shows without the flag leaves the flag alone.
  const int fd = !locked && immutable == Immutable::kNo ? -1 : OpenForFlags(path, st);
  if (locked) {
    NoteItemWrite(path, kMetaLockName);
    const int err = fd >= 0 ? ChangeImmutable(fd, true) : ENOTSUP;
    if (fd >= 0) ::close(fd);
    if (err == 0) return noErr;
    static const UInt8 kOne = 1;
    return MacErrorFromErrno(StoreSetAttr(path, kMetaLockName, &kOne, 1));
  }
  if (fd >= 0) {
    int flags = 0;
    int err = 0;
    if (GetFlags(fd, &flags) && (flags & FS_IMMUTABLE_FL)) err = ChangeImmutable(fd, false);
    ::close(fd);
    if (err != 0) return MacErrorFromErrno(err);
  }
  const int err = StoreRemoveAttr(path, kMetaLockName);
  return err == ENODATA ? OSErr(noErr) : MacErrorFromErrno(err);
}
