/*
 * Routes system calls through a table of function pointers so that tests can make a chosen one
 * fail. gSysCalls starts as a copy of kRealSysCalls, and ScopedSysCallFault swaps in F-versions of
 * one entry or of all. An F-version asks Trip whether this use is to fail; if so it returns -1
 * with the chosen errno, otherwise it passes on to the real call. The destructor puts the whole
 * real table back.
 */
#include "SysCalls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// open is variadic in the C library, so its address does not fit a table entry with a fixed mode
// parameter; openat and ioctl are wrapped for the same reason.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
int RealRenameat2(int od, const char* op, int nd, const char* np, unsigned int flags) {
  return ::renameat2(od, op, nd, np, flags);
}
ssize_t RealCopyFileRange(int in, off_t* inOff, int out, off_t* outOff, size_t n,
                          unsigned int flags) {
  return ::copy_file_range(in, inOff, out, outOff, n, flags);
}
int RealIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int RealOpenat2(int dirfd, const char* path, const struct open_how* how, size_t size) {
  // Goes through syscall(), which reports failure as -1 with errno set, like the other entries.
  // The long result is a descriptor or -1, so narrowing it to int loses nothing.
  return int(::syscall(SYS_openat2, dirfd, path, how, size));
}

}  // namespace

// Filled by position, so the order must follow the fields of SysCallTable. The compiler would not
// catch every mix-up: close, fsync and fdatasync, for one, have the same signature.
const SysCallTable kRealSysCalls = {
    RealOpen,      RealOpenat, ::close,     ::read,   ::write,     ::pread,
    ::pwrite,      ::fsync,    ::ftruncate, ::fallocate, RealRenameat2, ::unlinkat,
    ::mkdirat,     ::symlinkat, ::lsetxattr, ::fsetxattr, ::lremovexattr, ::fremovexattr,
    ::fchmod,      ::fchmodat, ::fchown,    ::fchownat, ::futimens,  ::utimensat,
    ::linkat,      ::fdatasync, RealCopyFileRange, RealIoctl, ::acl_set_file,
    RealOpenat2,
};

SysCallTable gSysCalls = kRealSysCalls;

namespace {

// State of the one installed fault.
struct FaultState {
  std::string which;
  int err = 0;
  // Counts from 1. With 0 and no `sticky` nothing fails and the uses are merely counted.
  int nth = 0;
  bool sticky = false;
  // Atomic because calls may come from several threads; it counts failed uses as well as those
  // passed on.
  std::atomic<int> calls{0};
  std::atomic<const char*> failed{nullptr};  // the entry whose use failed last
};
FaultState gFault;

// True when this use of the faulted call is to fail.
bool Trip(const char* name) {
  // fetch_add gives each use its own number, so only one use can be the nth, even across threads.
  // With nth 3, uses 1 and 2 pass, 3 fails and 4 passes again; with `sticky`, 4 and later fail
  // too.
  int n = gFault.calls.fetch_add(1) + 1;
  if (n == gFault.nth || (gFault.sticky && n > gFault.nth)) {
    gFault.failed = name;
    // The caller returns -1 straight after this, so errno reaches the tested code as if the kernel
    // had set it.
    errno = gFault.err;
    return true;
  }
  return false;
}

// The pattern of the wrappers below: a tripped use never reaches the kernel, except in FClose.
// Others go to kRealSysCalls, not gSysCalls, where this very function is installed and would call
// itself.
int FOpen(const char* p, int f, mode_t m) { return Trip("open") ? -1 : kRealSysCalls.open(p, f, m); }
int FOpenat(int d, const char* p, int f, mode_t m) {
  return Trip("openat") ? -1 : kRealSysCalls.openat(d, p, f, m);
}
int FClose(int fd) {
  if (Trip("close")) {
    kRealSysCalls.close(fd);  // the descriptor is gone either way, as with a real EIO
    return -1;
  }
  return kRealSysCalls.close(fd);
}
ssize_t FRead(int fd, void* b, size_t n) { return Trip("read") ? -1 : kRealSysCalls.read(fd, b, n); }
ssize_t FWrite(int fd, const void* b, size_t n) {
  return Trip("write") ? -1 : kRealSysCalls.write(fd, b, n);
}
ssize_t FPread(int fd, void* b, size_t n, off_t o) {
  return Trip("pread") ? -1 : kRealSysCalls.pread(fd, b, n, o);
}
ssize_t FPwrite(int fd, const void* b, size_t n, off_t o) {
  return Trip("pwrite") ? -1 : kRealSysCalls.pwrite(fd, b, n, o);
}
int FFsync(int fd) { return Trip("fsync") ? -1 : kRealSysCalls.fsync(fd); }
int FFtruncate(int fd, off_t l) { return Trip("ftruncate") ? -1 : kRealSysCalls.ftruncate(fd, l); }
int FFallocate(int fd, int m, off_t o, off_t l) {
  return Trip("fallocate") ? -1 : kRealSysCalls.fallocate(fd, m, o, l);
}
int FRenameat2(int od, const char* op, int nd, const char* np, unsigned int f) {
  return Trip("renameat2") ? -1 : kRealSysCalls.renameat2(od, op, nd, np, f);
}
int FUnlinkat(int d, const char* p, int f) { return Trip("unlinkat") ? -1 : kRealSysCalls.unlinkat(d, p, f); }
int FMkdirat(int d, const char* p, mode_t m) { return Trip("mkdirat") ? -1 : kRealSysCalls.mkdirat(d, p, m); }
int FSymlinkat(const char* t, int d, const char* p) {
  return Trip("symlinkat") ? -1 : kRealSysCalls.symlinkat(t, d, p);
}
int FLsetxattr(const char* p, const char* n, const void* v, size_t s, int f) {
  return Trip("lsetxattr") ? -1 : kRealSysCalls.lsetxattr(p, n, v, s, f);
}
int FFsetxattr(int fd, const char* n, const void* v, size_t s, int f) {
  return Trip("fsetxattr") ? -1 : kRealSysCalls.fsetxattr(fd, n, v, s, f);
}
int FLremovexattr(const char* p, const char* n) {
  return Trip("lremovexattr") ? -1 : kRealSysCalls.lremovexattr(p, n);
}
int FFremovexattr(int fd, const char* n) { return Trip("fremovexattr") ? -1 : kRealSysCalls.fremovexattr(fd, n); }
int FFchmod(int fd, mode_t m) { return Trip("fchmod") ? -1 : kRealSysCalls.fchmod(fd, m); }
int FFchmodat(int d, const char* p, mode_t m, int f) {
  return Trip("fchmodat") ? -1 : kRealSysCalls.fchmodat(d, p, m, f);
}
int FFchown(int fd, uid_t u, gid_t g) { return Trip("fchown") ? -1 : kRealSysCalls.fchown(fd, u, g); }
int FFchownat(int d, const char* p, uid_t u, gid_t g, int f) {
  return Trip("fchownat") ? -1 : kRealSysCalls.fchownat(d, p, u, g, f);
}
int FFutimens(int fd, const struct timespec t[2]) {
  return Trip("futimens") ? -1 : kRealSysCalls.futimens(fd, t);
}
int FUtimensat(int d, const char* p, const struct timespec t[2], int f) {
  return Trip("utimensat") ? -1 : kRealSysCalls.utimensat(d, p, t, f);
}
int FLinkat(int od, const char* op, int nd, const char* np, int f) {
  return Trip("linkat") ? -1 : kRealSysCalls.linkat(od, op, nd, np, f);
}
int FFdatasync(int fd) { return Trip("fdatasync") ? -1 : kRealSysCalls.fdatasync(fd); }
ssize_t FCopyFileRange(int in, off_t* io, int out, off_t* oo, size_t n, unsigned int f) {
  return Trip("copy_file_range") ? -1 : kRealSysCalls.copy_file_range(in, io, out, oo, n, f);
}
int FIoctl(int fd, unsigned long r, void* a) { return Trip("ioctl") ? -1 : kRealSysCalls.ioctl(fd, r, a); }
int FAclSetFile(const char* p, acl_type_t t, acl_t a) {
  return Trip("aclsetfile") ? -1 : kRealSysCalls.aclsetfile(p, t, a);
}
int FOpenat2(int d, const char* p, const struct open_how* h, size_t s) {
  return Trip("openat2") ? -1 : kRealSysCalls.openat2(d, p, h, s);
}

}  // namespace

ScopedSysCallFault::ScopedSysCallFault(const std::string& which, int err, int nth, bool sticky) {
  // The state is reset before an entry is swapped in, so the first faulted use already meets the
  // new settings and a count of zero.
  gFault.which = which;
  gFault.err = err;
  gFault.nth = nth;
  gFault.sticky = sticky;
  gFault.calls = 0;
  gFault.failed = nullptr;
  struct Entry {
    const char* name;
    void (*install)();
  };
  // The lambdas capture nothing, so they convert to plain function pointers. A name here must
  // equal the string its wrapper gives to Trip, since Failed() reports that one.
  static const Entry entries[] = {
      {"open", [] { gSysCalls.open = FOpen; }},
      {"openat", [] { gSysCalls.openat = FOpenat; }},
      {"close", [] { gSysCalls.close = FClose; }},
      {"read", [] { gSysCalls.read = FRead; }},
      {"write", [] { gSysCalls.write = FWrite; }},
      {"pread", [] { gSysCalls.pread = FPread; }},
      {"pwrite", [] { gSysCalls.pwrite = FPwrite; }},
      {"fsync", [] { gSysCalls.fsync = FFsync; }},
      {"ftruncate", [] { gSysCalls.ftruncate = FFtruncate; }},
      {"fallocate", [] { gSysCalls.fallocate = FFallocate; }},
      {"renameat2", [] { gSysCalls.renameat2 = FRenameat2; }},
      {"unlinkat", [] { gSysCalls.unlinkat = FUnlinkat; }},
      {"mkdirat", [] { gSysCalls.mkdirat = FMkdirat; }},
      {"symlinkat", [] { gSysCalls.symlinkat = FSymlinkat; }},
      {"lsetxattr", [] { gSysCalls.lsetxattr = FLsetxattr; }},
      {"fsetxattr", [] { gSysCalls.fsetxattr = FFsetxattr; }},
      {"lremovexattr", [] { gSysCalls.lremovexattr = FLremovexattr; }},
      {"fremovexattr", [] { gSysCalls.fremovexattr = FFremovexattr; }},
      {"fchmod", [] { gSysCalls.fchmod = FFchmod; }},
      {"fchmodat", [] { gSysCalls.fchmodat = FFchmodat; }},
      {"fchown", [] { gSysCalls.fchown = FFchown; }},
      {"fchownat", [] { gSysCalls.fchownat = FFchownat; }},
      {"futimens", [] { gSysCalls.futimens = FFutimens; }},
      {"utimensat", [] { gSysCalls.utimensat = FUtimensat; }},
      {"linkat", [] { gSysCalls.linkat = FLinkat; }},
      {"fdatasync", [] { gSysCalls.fdatasync = FFdatasync; }},
      {"copy_file_range", [] { gSysCalls.copy_file_range = FCopyFileRange; }},
      {"ioctl", [] { gSysCalls.ioctl = FIoctl; }},
      {"aclsetfile", [] { gSysCalls.aclsetfile = FAclSetFile; }},
      {"openat2", [] { gSysCalls.openat2 = FOpenat2; }},
  };
  for (const Entry& e : entries) {
    // With "*" every entry is replaced, and all share one counter: with nth 2, an open followed by
    // an fsync makes the fsync fail, and Failed() says "fsync". A single name stops at its match.
    if (which == "*" || which == e.name) {
      e.install();
      if (which != "*") return;
    }
  }
  if (which == "*") return;
  std::abort();  // a test named a call the table does not have
}

// Restores the complete table, not the state before this scope, so faults do not nest: ending an
// inner one also ends the outer.
ScopedSysCallFault::~ScopedSysCallFault() { gSysCalls = kRealSysCalls; }

// Covers uses since the latest fault was installed, as there is only one shared state.
int ScopedSysCallFault::Calls() const { return gFault.calls.load(); }

// Empty until something has failed. The name points to a string literal, so it stays valid after
// the scope ends.
const char* ScopedSysCallFault::Failed() const {
  const char* name = gFault.failed.load();
  return name != nullptr ? name : "";
}
