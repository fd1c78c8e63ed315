// The one seam through which the platform layer makes its file system calls.
//
// Every call that writes or can fail with a disk error goes through
// gSysCalls, so a test can make the Nth write fail with ENOSPC or EIO and
// check that nothing is lost. Production code never changes the table.
// Each entry has the POSIX signature and errno convention of its namesake.
#pragma once

#include <sys/acl.h>
#include <sys/types.h>
#include <time.h>

struct open_how;

#include <atomic>
#include <cstddef>
#include <string>

struct SysCallTable {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dirfd, const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  ssize_t (*pread)(int fd, void* buf, size_t n, off_t off);
  ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t off);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t len);
  int (*fallocate)(int fd, int mode, off_t off, off_t len);
  int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                   unsigned int flags);
  int (*unlinkat)(int dirfd, const char* path, int flags);
  int (*mkdirat)(int dirfd, const char* path, mode_t mode);
  int (*symlinkat)(const char* target, int dirfd, const char* path);
  int (*lsetxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*lremovexattr)(const char* path, const char* name);
  int (*fremovexattr)(int fd, const char* name);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchmodat)(int dirfd, const char* path, mode_t mode, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchownat)(int dirfd, const char* path, uid_t owner, gid_t group, int flags);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*utimensat)(int dirfd, const char* path, const struct timespec times[2], int flags);
  int (*linkat)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags);
  int (*fdatasync)(int fd);
  ssize_t (*copy_file_range)(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t n,
                             unsigned int flags);
  // ioctl with a pointer argument (the inode flags: FS_IOC_GETFLAGS, FS_IOC_SETFLAGS).
  int (*ioctl)(int fd, unsigned long request, void* arg);
  // libacl's acl_set_file; named apart so that a macro of that name elsewhere
  // never renames the member.
  int (*aclsetfile)(const char* path, acl_type_t type, acl_t acl);
  // openat2(2), which glibc does not wrap: -1 with ENOSYS on a kernel without it.
  int (*openat2)(int dirfd, const char* path, const struct open_how* how, size_t size);
};

// The table in force; the real calls unless a test installed a fault.
extern SysCallTable gSysCalls;

// The real calls, for restoring the table and for fault wrappers to forward to.
extern const SysCallTable kRealSysCalls;

// Test helper: while alive, the call named by `which` (a member name such as
// "write" or "renameat2") fails with `err` on its `nth` use from now on
// (1 = the next one), and every later use when `sticky` is set. Other calls pass
// through. `which` "*" counts every entry of the table as one call sequence,
// so that a sweep can fail each call a run makes in turn. Not for concurrent
// use by two tests.
class ScopedSysCallFault {
 public:
  ScopedSysCallFault(const std::string& which, int err, int nth = 1, bool sticky = true);
  ~ScopedSysCallFault();
  ScopedSysCallFault(const ScopedSysCallFault&) = delete;
  ScopedSysCallFault& operator=(const ScopedSysCallFault&) = delete;

  // How many times the faulted call was made while this fault was installed.
  int Calls() const;
  // The entry whose use failed last ("" while none has).
  const char* Failed() const;
};
