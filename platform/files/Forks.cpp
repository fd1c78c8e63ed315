// Forks: the data fork is the file itself (a link's text for a link); the
// resource fork lives in the metadata store and is held in memory while open,
// written back whole at flush and close.
//
// The fork table is process-wide; each open fork is used by one thread at a
// time (the table itself may be used from any thread).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "ForkRuns.h"
#include "Metadata.h"
#include "ShortcutChecks.h"
#include "SysCalls.h"

namespace {

constexpr const char* kResourceForkName = "RESOURCE_FORK";
constexpr size_t kMaxForks = 32767;

// One open fork.
struct OpenFork {
  FSRef ref;                  // the file (re-found at each resource fork write)
  dev_t dev = 0;              // the file's device
  ino_t ino = 0;              // the file's inode
  int fd = -1;                // data fork descriptor; -1 for a resource fork or a link
  bool isResource = false;    // resource fork
  bool writable = false;      // opened for writing
  bool dirty = false;         // resource fork changed since it was stored
  std::vector<UInt8> memory;  // resource fork bytes, or a link's text
  SInt64 mark = 0;            // current position
  bool deferredRuns = false;  // a read of this fork was deferred (fork runs)
  bool lent = false;          // fd is the kept descriptor of a file this thread made
  bool leaseHeld = false;     // fd holds the read lease FSForkIsOpenForWriting took
  int leaseSlot = -1;         // its place among the leases SIGIO gives back (-1: none)
  UInt64 leaseListing = 0;    // what that place held when the lease was listed
  bool runsNoted = false;     // a fork run holds a duplicate of fd (and so of its lease)
};

void ForgetLease(OpenFork& f);

// Closes the fork's descriptor, or gives it back when it was lent; 0 or errno.
int CloseForkFile(OpenFork& f) {
  ForgetLease(f);  // before its number can name another file
  if (f.fd < 0 || (f.lent && ReturnCreatedFile(f.fd))) return 0;
  // A fork run's duplicate keeps the open file, and with it the lease, past
  // this close: the lease is given back first.
  if (f.leaseHeld && f.runsNoted) (void)fcntl(f.fd, F_SETLEASE, F_UNLCK);
  return gSysCalls.close(f.fd) == 0 ? 0 : errno;
}

struct ForkTable {
  std::mutex mutex;
  std::vector<std::unique_ptr<OpenFork>> slots;  // index = refNum - 1; guarded by mutex
  std::atomic<size_t> openCount{0};              // changed under mutex; read without it
};

ForkTable& Table() {
  static ForkTable t;
  return t;
}

OpenFork* Lookup(FSIORefNum refNum) {
  ForkTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (refNum <= 0 || size_t(refNum) > t.slots.size()) return nullptr;
  return t.slots[size_t(refNum) - 1].get();
}

OSErr Insert(std::unique_ptr<OpenFork> fork, FSIORefNum* refNum) {
  ForkTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  size_t i = 0;
  while (i < t.slots.size() && t.slots[i]) ++i;
  if (i == kMaxForks) return tmfoErr;
  if (i == t.slots.size()) t.slots.emplace_back();
  t.slots[i] = std::move(fork);
  ++t.openCount;
  *refNum = FSIORefNum(i + 1);
  return noErr;
}

std::unique_ptr<OpenFork> Remove(FSIORefNum refNum) {
  ForkTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (refNum <= 0 || size_t(refNum) > t.slots.size()) return nullptr;
  auto fork = std::move(t.slots[size_t(refNum) - 1]);
  if (fork) --t.openCount;
  return fork;
}

bool IsResourceForkName(UniCharCount len, const UniChar* name) {
  const size_t n = std::strlen(kResourceForkName);
  if (len != n || !name) return false;
  for (size_t i = 0; i < n; ++i)
    if (name[i] != UniChar(kResourceForkName[i])) return false;
  return true;
}

SInt64 ForkLength(const OpenFork& f) {
  if (f.fd < 0) return SInt64(f.memory.size());
  struct stat st;
  return fstat(f.fd, &st) == 0 ? SInt64(st.st_size) : -1;
}

// The absolute position a mode and offset name.
OSErr Position(const OpenFork& f, UInt16 positionMode, SInt64 offset, SInt64* pos) {
  switch (positionMode & 3) {
    case fsAtMark: *pos = f.mark; break;
    case fsFromStart: *pos = offset; break;
    case fsFromLEOF: *pos = ForkLength(f) + offset; break;
    case fsFromMark: *pos = f.mark + offset; break;
  }
  return *pos < 0 ? OSErr(posErr) : OSErr(noErr);
}

OSErr StoreResourceFork(OpenFork& f) {
  if (!f.isResource || !f.dirty) return noErr;
  ResolvedItem item;
  if (OSErr err = ResolveRef(&f.ref, &item)) return err;
  const OSErr err = f.memory.empty()
                        ? MetaSetResourceForkSize(item.path.c_str(), 0)
                        : MetaWriteWholeResourceFork(item.path.c_str(), f.memory.data(), f.memory.size());
  if (err == noErr) f.dirty = false;
  return err;
}

OSErr OpenDataFork(const ResolvedItem& item, bool write, OpenFork* f) {
  if (S_ISLNK(item.st.st_mode)) {
    if (write) return permErr;
    char buf[4096];
    const ssize_t n = readlink(item.path.c_str(), buf, sizeof buf);
    if (n < 0) return LastErrno();
    f->memory.assign(buf, buf + n);
    return noErr;
  }
  // Opened in its folder's descriptor: no link on the way is followed. The
  // file opened is checked to be the item (the name may have been given to
  // another object since it was resolved), so the folder last opened at its
  // path is taken unchecked first, and looked at only when that fails.
  for (bool callerChecks : {true, false}) {
    FolderFdRef dir;
    std::string leaf;
    if (OSErr err = OpenItemFolder(item, &dir, &leaf, callerChecks)) return err;
    const int fd = gSysCalls.openat(dir->fd(), leaf.c_str(),
                                    (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      if (callerChecks && (errno == ENOENT || errno == ELOOP)) continue;
      return errno == ELOOP ? OSErr(fnfErr) : LastErrno();
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_ino == item.st.st_ino && st.st_dev == item.st.st_dev) {
      f->fd = fd;
      return noErr;
    }
    gSysCalls.close(fd);
  }
  return fnfErr;
}

// ---- fork runs ------------------------------------------------------------------

// Runs smaller than this are written from the buffer: the bookkeeping would
// cost more than the copy.
constexpr ByteCount kMinForkRun = ByteCount(1) << 20;
// Runs kept at a time (each holds a descriptor). When full, the oldest run
// that was read goes first; a deferred run never goes this way (its buffer
// holds nothing), so a deferral that finds no room is read instead.
constexpr size_t kMaxForkRuns = 32;
// The piece a deferred run is moved through when it is not copied in the
// kernel.
constexpr ByteCount kDeferredChunk = ByteCount(1) << 20;

// What a source fork was before a run was read from it.
struct ForkStamp {
  dev_t dev = 0;                   // device
  ino_t ino = 0;                   // inode
  UInt64 size = 0;                 // length
  struct statx_timestamp mtime{};  // last data change
  struct statx_timestamp ctime{};  // last change of any kind
};

bool StampOf(int fd, ForkStamp* st) {
  struct statx x;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &x) != 0)
    return false;
  st->dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->ino = ino_t(x.stx_ino);
  st->size = x.stx_size;
  st->mtime = x.stx_mtime;
  st->ctime = x.stx_ctime;
  return true;
}

bool SameStamp(const ForkStamp& a, const ForkStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// One noted run: buffer[0, count) holds (or, deferred, stands for) the
// source's bytes at `pos`.
struct ForkRun {
  const char* buffer = nullptr;  // where the bytes were read to (not owned)
  ByteCount count = 0;           // how many
  int fd = -1;                   // the source data fork (owned duplicate)
  off_t pos = 0;                 // where they are in the source
  ForkStamp stamp;               // the source just before the read
  bool deferred = false;         // the bytes were left unread: the buffer holds nothing
  bool summed = false;           // checking builds: `sum` is the buffer's bytes as read
  size_t sum = 0;
};

// The sum of a run's bytes the checking builds compare at its write.
size_t RunSum(const char* buffer, ByteCount count) {
  return std::hash<std::string_view>{}(std::string_view(buffer, count));
}

struct ForkRuns {
  std::mutex mutex;
  std::vector<ForkRun> runs;  // guarded by mutex; oldest first
};

ForkRuns& Runs() {
  static ForkRuns r;
  return r;
}

bool Overlaps(const ForkRun& r, const char* begin, ByteCount length) {
  return r.buffer < begin + length && begin < r.buffer + r.count;
}

// Reads a deferred run that is dropped before its write into its buffer, so
// that the buffer then holds what a plain read would have put there (read
// now; zeros past a source that has become shorter). The buffer is the
// reader's, given to FSReadFork as writable memory.
void FillDroppedRun(const ForkRun& r) {
  char* out = const_cast<char*>(r.buffer);
  ByteCount got = 0;
  while (got < r.count) {
    const ssize_t n = gSysCalls.pread(r.fd, out + got, r.count - got, r.pos + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += ByteCount(n);
  }
  std::memset(out + got, 0, r.count - got);
}

// Drops (and closes) the runs overlapping buffer[0, length); mutex held. A
// deferred run is read into its buffer first: the buffer's space may still
// be written (as after a ring's space was reused out of turn), and must then
// hold the source's bytes rather than whatever was there.
void DropOverlappingLocked(ForkRuns& all, const char* begin, ByteCount length) {
  for (size_t i = 0; i < all.runs.size();) {
    if (Overlaps(all.runs[i], begin, length)) {
      if (all.runs[i].deferred) FillDroppedRun(all.runs[i]);
      ::close(all.runs[i].fd);
      all.runs.erase(all.runs.begin() + ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// Makes room for one more run; false when every run kept is deferred.
// Mutex held.
bool MakeRoomLocked(ForkRuns& all) {
  if (all.runs.size() < kMaxForkRuns) return true;
  for (size_t i = 0; i < all.runs.size(); ++i) {
    if (all.runs[i].deferred) continue;
    ::close(all.runs[i].fd);
    all.runs.erase(all.runs.begin() + ptrdiff_t(i));
    return true;
  }
  return false;
}

// Notes buffer[0, count) as the source's bytes at `pos`; false when the run
// could not be kept (a deferred run must then be read).
bool NoteRun(const char* buffer, ByteCount count, int sourceFd, off_t pos, const ForkStamp& stamp,
             bool deferred) {
  const int fd = fcntl(sourceFd, F_DUPFD_CLOEXEC, 0);
  ForkRun run{buffer, count, fd, pos, stamp, deferred};
  if (!deferred && ShortcutChecksOn()) {
    run.summed = true;
    run.sum = RunSum(buffer, count);
  }
  ForkRuns& all = Runs();
  std::lock_guard<std::mutex> lock(all.mutex);
  DropOverlappingLocked(all, buffer, count);
  if (fd < 0) return false;
  if (!MakeRoomLocked(all)) {
    ::close(fd);
    return false;
  }
  all.runs.push_back(run);
  return true;
}

// Takes the run noted for exactly buffer[0, count), if any.
bool TakeRun(const char* buffer, ByteCount count, ForkRun* out) {
  ForkRuns& all = Runs();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (size_t i = 0; i < all.runs.size(); ++i) {
    if (all.runs[i].buffer != buffer || all.runs[i].count != count) continue;
    *out = all.runs[i];
    all.runs.erase(all.runs.begin() + ptrdiff_t(i));
    return true;
  }
  return false;
}

// Gives a taken run back after a failed write, for a retry of that write;
// the caller forgets it when it gives up.
void PutBackRun(const ForkRun& r) {
  ForkRuns& all = Runs();
  std::lock_guard<std::mutex> lock(all.mutex);
  DropOverlappingLocked(all, r.buffer, r.count);
  all.runs.push_back(r);
}

// Ends the writer's hold on a taken run: a deferred run whose write failed
// goes back for a retry; otherwise its descriptor is closed.
void ReleaseTakenRun(const ForkRun& r, OSErr writeErr) {
  if (r.deferred && writeErr != noErr) PutBackRun(r);
  else ::close(r.fd);
}

// True when every page of the source's [pos, pos + count) is in the page
// cache, so that reading it later costs no disk I/O (and meets no media
// error the read would not have met). False when the kernel cannot tell.
bool RunInPageCache(int fd, off_t pos, ByteCount count) {
  struct Range {
    UInt64 off;  // first byte
    UInt64 len;  // bytes
  } range{UInt64(pos), UInt64(count)};
  struct CacheStat {
    UInt64 nrCache;             // pages in the cache
    UInt64 nrDirty;             // of which dirty
    UInt64 nrWriteback;         // of which under writeback
    UInt64 nrEvicted;           // pages evicted
    UInt64 nrRecentlyEvicted;   // pages evicted lately
  } stat{};
#ifdef __NR_cachestat
  constexpr long kSysCachestat = __NR_cachestat;
#else
  constexpr long kSysCachestat = 451;  // x86-64 and the generic table (arm64) alike
#endif
  if (syscall(kSysCachestat, unsigned(fd), &range, &stat, 0u) != 0) return false;
  const UInt64 page = UInt64(sysconf(_SC_PAGESIZE));
  const UInt64 pages = (UInt64(pos) + count - 1) / page - UInt64(pos) / page + 1;
  return stat.nrCache >= pages;
}

// Whether a read of buffer[0, count) at `pos` may be deferred; `stamp` is the
// source just before.
bool MayDefer(const OpenFork& f, SInt64 pos, ByteCount count, const ForkStamp& stamp) {
  // A read through the fault seam's table stays there.
  return gSysCalls.pread == kRealSysCalls.pread && UInt64(pos) + count <= stamp.size &&
         RunInPageCache(f.fd, off_t(pos), count);
}

// Errors of copy_file_range that mean "not this way": the bytes are then
// written from the buffer.
bool CopyNotPossible(int err) {
  return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF ||
         err == ETXTBSY || err == EOVERFLOW || err == EPERM || err == EISDIR;
}

// Copies run `r` from *done on to `fd` at `pos` in the kernel, adding the
// bytes copied to *done; stops early when the kernel cannot (the caller
// writes the rest another way). An error is the write's error.
OSErr CopyRunInKernel(const ForkRun& r, int fd, off_t pos, ByteCount* done) {
  while (*done < r.count) {
    loff_t in = r.pos + off_t(*done);
    loff_t out = pos + off_t(*done);
    const ssize_t n = gSysCalls.copy_file_range(r.fd, &in, fd, &out, r.count - *done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && CopyNotPossible(errno)) break;
    if (n < 0) return LastErrno();
    if (n == 0) break;  // the source shrank
    *done += ByteCount(n);
  }
  return noErr;
}

// Copies run `r` to `fd` at `pos` in the kernel. *done gets the bytes copied;
// noErr with *done < count hands the rest to the buffer write, an error is
// the write's error. When the source changed meanwhile nothing counts as
// copied, so the buffer (what the reader saw) is written over it all.
OSErr CopyRun(const ForkRun& r, int fd, off_t pos, ByteCount* done) {
  *done = 0;
  ForkStamp now;
  if (!StampOf(r.fd, &now) || !SameStamp(now, r.stamp)) return noErr;
  if (OSErr err = CopyRunInKernel(r, fd, pos, done)) return err;
  if (!StampOf(r.fd, &now) || !SameStamp(now, r.stamp)) *done = 0;
  return noErr;
}

// Reads the source's bytes [from, from + length) of run `r` into `out`;
// eofErr when the source now ends before them.
OSErr ReadRunBytes(const ForkRun& r, ByteCount from, char* out, ByteCount length) {
  ByteCount got = 0;
  while (got < length) {
    const ssize_t n = gSysCalls.pread(r.fd, out + got, length - got, r.pos + off_t(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastErrno();
    if (n == 0) return eofErr;
    got += ByteCount(n);
  }
  return noErr;
}

// Writes deferred run `r` to data fork `fd` at `pos`; *done gets the bytes
// written. In the kernel while the source is as it was read and the real
// write is in force; the rest is read from the source and written through
// the write seam.
OSErr WriteDeferredRun(const ForkRun& r, int fd, off_t pos, ByteCount* done) {
  *done = 0;
  ForkStamp now;
  if (gSysCalls.pwrite == kRealSysCalls.pwrite && StampOf(r.fd, &now) && SameStamp(now, r.stamp)) {
    if (OSErr err = CopyRunInKernel(r, fd, pos, done)) return err;
  }
  if (*done == r.count) return noErr;
  std::unique_ptr<char[]> chunk(new char[kDeferredChunk]);
  while (*done < r.count) {
    const ByteCount length = std::min(kDeferredChunk, r.count - *done);
    if (OSErr err = ReadRunBytes(r, *done, chunk.get(), length)) return err;
    for (ByteCount put = 0; put < length;) {
      const ssize_t n = gSysCalls.pwrite(fd, chunk.get() + put, length - put, pos + off_t(*done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 ? OSErr(ioErr) : LastErrno();
      put += ByteCount(n);
      *done += ByteCount(n);
    }
  }
  return noErr;
}

}  // namespace

void FSForgetForkRuns(const void* buffer, ByteCount length) {
  ForkRuns& all = Runs();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (!all.runs.empty()) DropOverlappingLocked(all, static_cast<const char*>(buffer), length);
}

Boolean FSForkHasDeferredRuns(FSIORefNum forkRefNum) {
  const OpenFork* f = Lookup(forkRefNum);
  return f && f->deferredRuns;
}

namespace {

// A read lease that a writer breaks signals its holder. A descriptor whose
// signal was never set (F_SETSIG: each open file starts without one, and
// giving a lease back clears it) sends a plain SIGIO that does not say which
// descriptor it is for; so the descriptors holding leases are listed here,
// and the handler gives back every listed lease that is being broken, at
// once, so a writer that opens the file is held up only until then. That
// spares setting the signal at each open. The handler marks the listing of
// a lease it gives back before it does so: the writer's open returns only
// after that, so a listing without the mark is a lease nobody has broken,
// and the fork's next ask reads the mark instead of asking the kernel
// (F_GETLEASE).
//
// A descriptor that finds no free place in the list sets its own signal,
// whose handler gives back the lease of the descriptor the signal names
// (si_fd); its next ask asks the kernel. A signal that comes late, for a
// descriptor number that names another open file by then, at worst drops
// that file's lease, which its next ask then takes again.
//
// A listing is one word: the descriptor + 1 in the low 32 bits (0: a free
// place), the mark in bit 32, and a count of listings above, so that a place
// given to another descriptor since is never marked for the one before.
constexpr int kLeaseSlots = 64;
constexpr UInt64 kFdMask = 0xFFFFFFFFull;
constexpr UInt64 kBrokenMark = 1ull << 32;
constexpr int kListingShift = 33;
std::atomic<UInt64> gLeases[kLeaseSlots];  // zero-initialised: all free
std::atomic<UInt64> gListings{0};

struct sigaction gEarlierSigio {};  // SIGIO's handling before ours, called on

// Async-signal-safe: atomics and fcntl only.
void OnSigio(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  for (std::atomic<UInt64>& slot : gLeases) {
    UInt64 listing = slot.load(std::memory_order_acquire);
    if ((listing & kFdMask) == 0 || (listing & kBrokenMark)) continue;
    const int fd = int(listing & kFdMask) - 1;
    if (fcntl(fd, F_GETLEASE) == F_RDLCK) continue;
    // Marked first: the writer goes on once the lease is given back.
    if (slot.compare_exchange_strong(listing, listing | kBrokenMark, std::memory_order_acq_rel))
      (void)fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved;
  if (gEarlierSigio.sa_flags & SA_SIGINFO) {
    if (gEarlierSigio.sa_sigaction) gEarlierSigio.sa_sigaction(sig, info, context);
  } else if (gEarlierSigio.sa_handler != SIG_DFL && gEarlierSigio.sa_handler != SIG_IGN &&
             gEarlierSigio.sa_handler != nullptr) {
    gEarlierSigio.sa_handler(sig);
  }
}

// True once SIGIO gives back the listed leases.
bool SigioHandled() {
  static const bool handled = [] {
    struct sigaction action {};
    action.sa_sigaction = OnSigio;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGIO, &action, &gEarlierSigio) == 0;
  }();
  return handled;
}

// The signal of a descriptor that found no place in the list.
int LeaseBreakSignal() {
  static const int sig = [] {
    const int s = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_sigaction = [](int, siginfo_t* info, void*) {
      const int saved = errno;
      if (info != nullptr && info->si_fd >= 0) (void)fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
      errno = saved;
    };
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(s, &action, nullptr) == 0 ? s : 0;
  }();
  return sig;
}

// Lists f's descriptor for SIGIO; false when the list is full.
bool ListLease(OpenFork& f) {
  const UInt64 count = gListings.fetch_add(1, std::memory_order_relaxed) + 1;
  const UInt64 listing = (count << kListingShift) | (UInt64(UInt32(f.fd)) + 1);
  for (int i = 0; i < kLeaseSlots; ++i) {
    UInt64 expected = 0;
    if (gLeases[i].compare_exchange_strong(expected, listing, std::memory_order_acq_rel)) {
      f.leaseSlot = i;
      f.leaseListing = listing;
      return true;
    }
  }
  return false;
}

// Prepares f's descriptor for a lease: listed for SIGIO, else its own
// signal set. False when neither could be done.
bool ReadyForLease(OpenFork& f) {
  if (SigioHandled() && ListLease(f)) return true;
  const int sig = LeaseBreakSignal();
  return sig != 0 && fcntl(f.fd, F_SETSIG, sig) == 0;
}

// True while the lease f holds is whole: nobody has opened the file for
// writing since it was taken.
bool LeaseWhole(const OpenFork& f) {
  if (f.leaseSlot >= 0)
    return gLeases[f.leaseSlot].load(std::memory_order_acquire) == f.leaseListing;
  return fcntl(f.fd, F_GETLEASE) == F_RDLCK;
}

void ForgetLease(OpenFork& f) {
  if (f.leaseSlot < 0) return;
  gLeases[f.leaseSlot].store(0, std::memory_order_release);
  f.leaseSlot = -1;
}

}  // namespace

Boolean FSForkIsOpenForWriting(FSIORefNum forkRefNum) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f || f->fd < 0 || f->writable || f->isResource || f->lent) return false;
  // The lease taken by the last ask is still whole: nobody has opened the
  // file for writing since, and nobody had it open then.
  if (f->leaseHeld) {
    if (LeaseWhole(*f)) return false;
    // Broken, or being broken: a writer came. Given back now, so the writer
    // goes on, and asked afresh.
    (void)fcntl(f->fd, F_SETLEASE, F_UNLCK);
    f->leaseHeld = false;
  }
  ForgetLease(*f);
  if (!ReadyForLease(*f)) return false;
  // A read lease is refused with EAGAIN exactly while the file is open for
  // writing. It is kept until the fork closes (or a writer breaks it), so
  // the next ask needs one look at it.
  if (fcntl(f->fd, F_SETLEASE, F_RDLCK) == 0) {
    f->leaseHeld = true;
    return false;
  }
  const bool writing = errno == EAGAIN;
  ForgetLease(*f);
  return writing;
}

bool ForkIsOpen(dev_t dev, ino_t ino) {
  ForkTable& t = Table();
  if (t.openCount.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& f : t.slots)
    if (f && f->dev == dev && f->ino == ino) return true;
  return false;
}

OSErr FSGetDataForkName(HFSUniStr255* dataForkName) {
  if (!dataForkName) return paramErr;
  dataForkName->length = 0;
  return noErr;
}

OSErr FSGetResourceForkName(HFSUniStr255* resourceForkName) {
  if (!resourceForkName) return paramErr;
  const size_t n = std::strlen(kResourceForkName);
  resourceForkName->length = UInt16(n);
  for (size_t i = 0; i < n; ++i) resourceForkName->unicode[i] = UniChar(kResourceForkName[i]);
  return noErr;
}

namespace {

// The data fork of the file this thread made last and still holds open, on
// its kept descriptor; null when `ref` names another file. Such a file needs
// no finding (the descriptor is the object), is a regular file on a volume
// it could be made on, and was never locked.
std::unique_ptr<OpenFork> OpenKeptDataFork(const FSRef* ref, bool write) {
  RefData d;
  if (!UnpackRef(ref, &d) || d.isDirectory) return nullptr;
  const int fd = LendCreatedFile(d.dev, d.ino);
  if (fd < 0) return nullptr;
  auto fork = std::make_unique<OpenFork>();
  fork->ref = *ref;
  fork->dev = d.dev;
  fork->ino = d.ino;
  fork->fd = fd;
  fork->lent = true;
  fork->writable = write;
  return fork;
}

// In builds with shortcut checks: stops the process unless finding `ref` the
// long way gives the object (dev, ino) that a shortcut took for it.
void CheckShortcutObject(const FSRef* ref, dev_t dev, ino_t ino, const char* shortcut,
                         const char* what, const char* path) {
  if (!ShortcutChecksOn()) return;
  ResolvedItem now;
  if (ResolveRef(ref, &now) != noErr || now.st.st_dev != dev || now.st.st_ino != ino)
    ShortcutBroken(shortcut, what, path);
}

// A folder's identity and the times that any create, rename or delete of
// one of its entries moves (both are asked for whenever the folder is
// looked at, so that the kernel gives the next change a time of its own).
struct EntriesStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
};

EntriesStamp EntriesStampOf(const struct stat& st) {
  return EntriesStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool SameEntries(const EntriesStamp& a, const EntriesStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
         a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// The folder open as `fd`, stamped now; false when it can't be looked at
// or has been deleted.
bool StampEntriesOf(int fd, EntriesStamp* now) {
  struct statx x;
  if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_INO | STATX_NLINK | STATX_MTIME | STATX_CTIME, &x) != 0 ||
      !S_ISDIR(x.stx_mode) || x.stx_nlink == 0)
    return false;
  now->dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  now->ino = ino_t(x.stx_ino);
  now->mtime = {x.stx_mtime.tv_sec, long(x.stx_mtime.tv_nsec)};
  now->ctime = {x.stx_ctime.tv_sec, long(x.stx_ctime.tv_nsec)};
  return true;
}

// A change within the clock tick of the one before it may leave a folder's
// times as they were where the kernel keeps coarse times. So a stamp is only
// relied on when its change time was at least this old when it was read:
// any later change then gets a later one.
constexpr SInt64 kSettledStampNs = 100'000'000;

// `readFrom`: a time before the stamp was read (null: now).
bool FolderStampSettled(const EntriesStamp& stamp, const struct timespec* readFrom = nullptr) {
  struct timespec now {};
  if (readFrom) now = *readFrom;
  else if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const SInt64 age = (SInt64(now.tv_sec) - SInt64(stamp.ctime.tv_sec)) * 1'000'000'000 +
                     (now.tv_nsec - stamp.ctime.tv_nsec);
  return age >= kSettledStampNs;
}

// This thread's last lookup of a file in a kept folder (NoteLookupFolder).
struct LookupFolder {
  bool valid = false;
  std::weak_ptr<const FolderFd> dir;  // the folder (the cache keeps it open)
  EntriesStamp folder;                // as read before the lookup
  bool stampedFromKnown = false;      // `folder` was read after `stampedFrom`
  struct timespec stampedFrom {};
  std::string leaf;                   // the name looked up
  dev_t dev = 0;                      // the file it named
  ino_t ino = 0;
};
thread_local LookupFolder tLookupFolder;

// The look a fork's last step took at the entries of the kept folder this
// thread last looked a file up in, handed to the lookup of the next file
// there (TakeFolderStampAhead) in place of a look of its own: a stamp read
// before a lookup serves as one read just before it, as any change between
// the two moves the stamp the sidecar's answer is later checked against.
// With it the folder's birth time, read through that same open folder by a
// full look (an open folder's identity never changes).
struct FolderStampAhead {
  std::weak_ptr<const FolderFd> dir;  // the folder
  UInt64 birth = 0;                   // its birth time (0: unknown)
  bool stamped = false;               // `stamp` is a look not yet handed on
  EntriesStamp stamp;
  struct timespec readFrom {};        // a time before `stamp` was read
};
thread_local FolderStampAhead tFolderAhead;
// A look older than this is not handed on: the longer ago it was read, the
// likelier a change in the folder since, which would cost the next file the
// sidecar answer its look keeps (the answer is checked all the same).
constexpr SInt64 kStampAheadLifeNs = 20'000'000;

bool IsFolder(const std::weak_ptr<const FolderFd>& a, const FolderFd* b) {
  const FolderFdRef locked = a.lock();
  return locked && locked.get() == b;
}

// The file this thread's FSIterateForks last found for a reference: where
// the FSOpenFork that follows it opens, never what it takes for the file
// (the file opened there is checked to be the reference's object).
struct FoundFile {
  bool valid = false;  // item holds a file found for ref
  FSRef ref;           // the reference it was found for
  ResolvedItem item;   // what that look found
  // The folder last opened at its folder's path, once asked for, and its
  // leaf name there (not kept open by this: the cache holds it).
  std::weak_ptr<const FolderFd> dir;
  std::string leaf;
  // Whether "._" + leaf was in `dir` when looked for there, after the
  // folder was stamped `sidecarStamp` (LookForFoundFileSidecar). The answer
  // holds for as long as the folder's stamp is that one.
  bool sidecarKnown = false;
  bool hasSidecar = false;
  EntriesStamp sidecarStamp;
  // The forks' last step found the stamp unchanged (FSFoundFileHasNoSidecar
  // answers from that once).
  bool sidecarConfirmed = false;
  // The catalog information's listing found none of the file's own
  // attributes, and its change time before the listing (`listedCtime`) was
  // old enough that a change since moves it (NoteFoundFileAttributes).
  bool noAttrsListed = false;
  struct timespec listedCtime {};
  // A look through the file's read fork, read to its end, and the change
  // time it saw (OpenReadForkFacts).
  bool lookedAfterRead = false;
  struct timespec afterReadCtime {};
};
thread_local FoundFile tFoundFile;

// The look the stamp saves, made by the checking builds: the name still
// names the file, and the sidecar is there as it was (unless the folder
// changed meanwhile, after its stamp was read).
void CheckFoundFileSidecar(const FoundFile& found, int dirFd) {
  struct stat st;
  const std::string sidecar = MetaSidecarPath(found.item.path.c_str());
  const bool named = fstatat(dirFd, found.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     st.st_dev == found.item.st.st_dev && st.st_ino == found.item.st.st_ino;
  const bool sidecarAsSeen =
      sidecar.empty() ||
      (fstatat(dirFd, LeafName(sidecar).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) == found.hasSidecar;
  EntriesStamp now;
  if ((named && sidecarAsSeen) || !StampEntriesOf(dirFd, &now) ||
      !SameEntries(now, found.sidecarStamp))
    return;
  ShortcutBroken("found file sidecar",
                 named ? "the sidecar came or went" : "the file's name no longer names it",
                 found.item.path.c_str());
}

// The found file's sidecar answer still holds: the folder it was looked for
// in, open as *dir, has the stamp it had before the look, so none of its
// entries was created, renamed or deleted since, and the file's name there
// still names the file. One look at the folder itself.
bool FoundFileSidecarHolds(const FSRef* ref, FolderFdRef* dir) {
  FoundFile& found = tFoundFile;
  EntriesStamp now;
  if (!found.valid || !found.sidecarKnown || std::memcmp(&found.ref, ref, sizeof *ref) != 0 ||
      !(*dir = found.dir.lock()))
    return false;
  struct timespec before {};
  const bool timed = clock_gettime(CLOCK_REALTIME, &before) == 0;
  if (!StampEntriesOf((*dir)->fd(), &now)) return false;
  FolderStampAhead& ahead = tFolderAhead;
  ahead.stamped = timed && ahead.birth != 0 && IsFolder(ahead.dir, dir->get());
  ahead.stamp = now;
  ahead.readFrom = before;
  if (!SameEntries(now, found.sidecarStamp)) return false;
  if (ShortcutChecksOn()) CheckFoundFileSidecar(found, (*dir)->fd());
  found.sidecarConfirmed = true;
  return true;
}

// The folder the found file was found in, as OpenItemFolder gives it for the
// file's path, asked once per file found.
bool FoundFileFolder(FoundFile& found, FolderFdRef* dir, std::string* leaf) {
  if ((*dir = found.dir.lock())) {
    *leaf = found.leaf;
    return true;
  }
  if (OpenItemFolder(found.item, dir, leaf, true) != noErr) return false;
  found.dir = *dir;
  found.leaf = *leaf;
  return true;
}

// The data fork this thread last opened for reading, while it is open (0: none).
thread_local FSIORefNum tReadFork = 0;

// Looks at the file this thread last found for `ref` where it was found,
// in that folder's descriptor: true, with the file's facts now in *item and
// the folder in *dir, when the name there still holds the reference's
// object; false (the caller finds it) otherwise.
bool LookAtFoundFile(const FSRef* ref, ResolvedItem* item, FolderFdRef* dir) {
  FoundFile& found = tFoundFile;
  if (!found.valid || std::memcmp(&found.ref, ref, sizeof *ref) != 0) return false;
  RefData d;
  if (!UnpackRef(ref, &d)) return false;
  std::string leaf;
  if (!FoundFileFolder(found, dir, &leaf)) return false;
  struct statx x;
  if (!StatItemAt((*dir)->fd(), leaf.c_str(), &item->st, &item->birthNs, &x)) return false;
  if (!S_ISREG(item->st.st_mode) || item->st.st_dev != found.item.st.st_dev ||
      item->st.st_ino != found.item.st.st_ino ||
      !IsReferencedObject(*found.item.vol, d, item->st, item->birthNs))
    return false;
  item->statxKnown = true;
  item->immutable =
      (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (x.stx_attributes & STATX_ATTR_IMMUTABLE);
  item->vol = found.item.vol;
  item->path = found.item.path;
  item->nodeID = d.nodeID;
  CheckShortcutObject(ref, item->st.st_dev, item->st.st_ino, "found file",
                      "the file looked at is not the one the reference names",
                      found.item.path.c_str());
  return true;
}

// Opens the data fork of `ref` for reading where this thread's last look
// found it, with no look at its path: the file opened is checked to be the
// reference's object instead. *opened false (noErr) when it cannot be opened
// this way (no look to go by, or the name holds another object or none):
// the caller then finds the file itself. `seen`, when given, gets the look
// at the file opened.
OSErr OpenFoundDataFork(const FSRef* ref, OpenFork* f, bool* opened, struct stat* seen = nullptr) {
  *opened = false;
  FoundFile& found = tFoundFile;
  if (!found.valid || std::memcmp(&found.ref, ref, sizeof *ref) != 0) return noErr;
  RefData d;
  if (!UnpackRef(ref, &d)) return noErr;
  FolderFdRef dir;
  std::string leaf;
  if (!FoundFileFolder(found, &dir, &leaf)) return noErr;
  // Whatever holds the name now is opened without waiting: a pipe put there
  // since would hold the open up until a writer came (a regular file reads
  // the same either way). A lease another process holds is waited for the
  // long way.
  const int fd = gSysCalls.openat(dir->fd(), leaf.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return errno == ENOENT || errno == ELOOP || errno == EWOULDBLOCK ? OSErr(noErr) : LastErrno();
  struct stat st;
  UInt64 birth = 0;
  if (StatItemAt(fd, "", &st, &birth, nullptr)) {
    if (S_ISREG(st.st_mode) && IsReferencedObject(*found.item.vol, d, st, birth)) {
      CheckShortcutObject(ref, st.st_dev, st.st_ino, "found file",
                          "the file opened is not the one the reference names",
                          found.item.path.c_str());
      f->fd = fd;
      f->dev = st.st_dev;
      f->ino = st.st_ino;
      if (seen) *seen = st;
      *opened = true;
      return noErr;
    }
  }
  gSysCalls.close(fd);
  return noErr;
}

// Notes the look `st` through read fork f at the found file when the fork
// has been read to its end: what the file was once its bytes were read.
void NoteLookAfterRead(const OpenFork& f, const struct stat& st) {
  FoundFile& found = tFoundFile;
  if (!found.valid || f.mark < SInt64(st.st_size) || st.st_dev != found.item.st.st_dev ||
      st.st_ino != found.item.st.st_ino || std::memcmp(&found.ref, &f.ref, sizeof f.ref) != 0)
    return;
  found.lookedAfterRead = true;
  found.afterReadCtime = st.st_ctim;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// In builds with shortcut checks: stops the process when the file `ref`
// names, unchanged since the look after its read, holds an attribute of its
// own or a sidecar after all.
void CheckFoundFileHasNoAttributes(const FSRef* ref, const FoundFile& found) {
  if (!ShortcutChecksOn()) return;
  ResolvedItem now;
  if (ResolveRef(ref, &now) != noErr || !SameTime(now.st.st_ctim, found.afterReadCtime)) return;
  char names[1024];
  const ssize_t n = llistxattr(now.path.c_str(), names, sizeof names);
  bool own = n < 0 && errno == ERANGE;
  for (ssize_t at = 0; n > 0 && at < n; at += ssize_t(std::strlen(names + at)) + 1)
    own |= std::strncmp(names + at, "user.", 5) == 0;
  if (own) ShortcutBroken("found file attributes", "the file has attributes", now.path.c_str());
}

}  // namespace

void NoteFoundFileAttributes(const FSRef* ref, const struct stat& st,
                             const struct timespec& listingBegan, bool noneOfItsOwn) {
  FoundFile& found = tFoundFile;
  const SInt64 age = (SInt64(listingBegan.tv_sec) - SInt64(st.st_ctim.tv_sec)) * 1'000'000'000 +
                     (listingBegan.tv_nsec - st.st_ctim.tv_nsec);
  found.noAttrsListed = noneOfItsOwn && age >= kSettledStampNs && found.valid &&
                        std::memcmp(&found.ref, ref, sizeof *ref) == 0 &&
                        st.st_dev == found.item.st.st_dev && st.st_ino == found.item.st.st_ino;
  found.listedCtime = st.st_ctim;
  found.lookedAfterRead = false;
}

Boolean FSFoundFileHasNoAttributes(const FSRef* ref) {
  FoundFile& found = tFoundFile;
  // Set or removed since the listing, an attribute would have moved the
  // change time the look after the read saw; a sidecar would have moved its
  // folder's stamp, which the forks' last step found as it was.
  if (!found.valid || !found.noAttrsListed || !found.lookedAfterRead || !found.sidecarConfirmed ||
      found.hasSidecar || std::memcmp(&found.ref, ref, sizeof *ref) != 0 ||
      !SameTime(found.listedCtime, found.afterReadCtime))
    return false;
  found.sidecarConfirmed = false;
  CheckFoundFileHasNoAttributes(ref, found);
  return true;
}

void NoteFoundFile(const FSRef* ref, const ResolvedItem& item) {
  FoundFile& found = tFoundFile;
  found.valid = S_ISREG(item.st.st_mode);
  found.dir.reset();
  found.sidecarKnown = false;
  found.sidecarConfirmed = false;
  found.noAttrsListed = false;
  found.lookedAfterRead = false;
  if (!found.valid) return;
  found.ref = *ref;
  found.item.vol = item.vol;
  found.item.path = item.path;
  found.item.st = item.st;
  found.item.birthNs = item.birthNs;
}

void NoteLookupFolder(const std::shared_ptr<const FolderFd>& dir, const struct stat& folder,
                      std::string_view leaf, const struct stat& child,
                      const struct timespec* stampedFrom) {
  LookupFolder& lookup = tLookupFolder;
  lookup.valid = S_ISREG(child.st_mode);
  lookup.dir = dir;
  lookup.folder = EntriesStampOf(folder);
  lookup.stampedFromKnown = stampedFrom != nullptr;
  if (stampedFrom) lookup.stampedFrom = *stampedFrom;
  lookup.leaf.assign(leaf);
  lookup.dev = child.st_dev;
  lookup.ino = child.st_ino;
}

void NoteKeptFolderBirth(const std::shared_ptr<const FolderFd>& dir, UInt64 birth) {
  FolderStampAhead& ahead = tFolderAhead;
  if (!IsFolder(ahead.dir, dir.get())) ahead.dir = dir;
  ahead.birth = birth;
  ahead.stamped = false;
}

bool TakeFolderStampAhead(const std::shared_ptr<const FolderFd>& dir, struct stat* folder,
                          UInt64* birth, struct timespec* readFrom) {
  FolderStampAhead& ahead = tFolderAhead;
  const bool taken = ahead.stamped && IsFolder(ahead.dir, dir.get());
  ahead.stamped = false;
  struct timespec now {};
  if (!taken || clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const SInt64 age = (SInt64(now.tv_sec) - SInt64(ahead.readFrom.tv_sec)) * 1'000'000'000 +
                     (now.tv_nsec - ahead.readFrom.tv_nsec);
  if (age < 0 || age > kStampAheadLifeNs) return false;
  *folder = {};
  folder->st_dev = ahead.stamp.dev;
  folder->st_ino = ahead.stamp.ino;
  folder->st_mode = S_IFDIR;
  folder->st_nlink = 1;  // the step saw it still linked
  folder->st_mtim = ahead.stamp.mtime;
  folder->st_ctim = ahead.stamp.ctime;
  *birth = ahead.birth;
  *readFrom = ahead.readFrom;
  return true;
}

bool LookForFoundFileSidecar(const FSRef* ref, bool* hasSidecar, FolderFdRef* dir,
                             std::string* leaf) {
  FoundFile& found = tFoundFile;
  const LookupFolder& lookup = tLookupFolder;
  found.sidecarKnown = false;
  found.sidecarConfirmed = false;
  // The file found for ref is the one the lookup found, under that name.
  if (!found.valid || !lookup.valid || std::memcmp(&found.ref, ref, sizeof *ref) != 0 ||
      lookup.dev != found.item.st.st_dev || lookup.ino != found.item.st.st_ino ||
      LeafName(found.item.path) != lookup.leaf)
    return false;
  FolderFdRef folder = lookup.dir.lock();
  if (!folder) return false;
  // Looked for after the folder's stamp was read: a sidecar that comes
  // later moves the stamp.
  const std::string sidecar = MetaSidecarPath(found.item.path.c_str());
  bool present = false;
  if (!sidecar.empty()) {
    struct stat st;
    if (fstatat(folder->fd(), LeafName(sidecar).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      present = true;
    else if (errno != ENOENT)
      return false;
  }
  found.dir = folder;
  found.leaf = lookup.leaf;
  found.sidecarKnown =
      FolderStampSettled(lookup.folder, lookup.stampedFromKnown ? &lookup.stampedFrom : nullptr);
  found.hasSidecar = present;
  found.sidecarStamp = lookup.folder;
  *hasSidecar = present;
  *leaf = lookup.leaf;
  *dir = std::move(folder);
  return true;
}

Boolean FSFoundFileHasNoSidecar(const FSRef* ref, const char* path) {
  FoundFile& found = tFoundFile;
  const bool confirmed = found.sidecarConfirmed;
  found.sidecarConfirmed = false;
  return confirmed && found.valid && !found.hasSidecar && path != nullptr &&
         found.item.path == path && std::memcmp(&found.ref, ref, sizeof *ref) == 0;
}

bool OpenReadForkFacts(const FSRef* ref, struct stat* st) {
  const FSIORefNum refNum = tReadFork;
  if (refNum == 0) return false;
  // Looked at under the table's lock: another thread may close the fork
  // meanwhile (its number may then name another thread's fork).
  ForkTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (size_t(refNum) > t.slots.size()) return false;
  const OpenFork* f = t.slots[size_t(refNum) - 1].get();
  if (!f || f->fd < 0 || f->isResource || f->writable || f->lent ||
      std::memcmp(&f->ref, ref, sizeof *ref) != 0)
    return false;
  // A file with no name left is no longer what the reference names.
  if (fstat(f->fd, st) != 0 || st->st_nlink == 0 || !S_ISREG(st->st_mode)) return false;
  NoteLookAfterRead(*f, *st);
  return true;
}

OSErr FSOpenFork(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName,
                 SInt8 permissions, FSIORefNum* forkRefNum) {
  if (!forkRefNum) return paramErr;
  *forkRefNum = 0;
  const bool isResource = IsResourceForkName(forkNameLength, forkName);
  if (forkNameLength != 0 && !isResource) return errFSForkNotFound;
  const bool write = permissions != fsRdPerm;
  if (!isResource)
    if (std::unique_ptr<OpenFork> kept = OpenKeptDataFork(ref, write)) {
      const int fd = kept->fd;
      if (OSErr err = Insert(std::move(kept), forkRefNum)) {
        (void)ReturnCreatedFile(fd);
        return err;
      }
      return noErr;
    }
  if (!isResource && permissions == fsRdPerm) {
    auto fork = std::make_unique<OpenFork>();
    bool opened = false;
    if (OSErr err = OpenFoundDataFork(ref, fork.get(), &opened)) return err;
    if (opened) {
      fork->ref = *ref;
      const int fd = fork->fd;
      if (OSErr err = Insert(std::move(fork), forkRefNum)) {
        gSysCalls.close(fd);
        return err;
      }
      tReadFork = *forkRefNum;
      return noErr;
    }
  }
  ResolvedItem item;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (S_ISDIR(item.st.st_mode)) return notAFileErr;
  // A file this thread has just made and still holds open was never locked.
  const bool justMade = !isResource && KeptCreatedFile(item.st.st_dev, item.st.st_ino);
  if (justMade && ShortcutChecksOn()) {
    Boolean locked = 0;
    if (MetaIsLocked(item.path.c_str(), &locked) == noErr && locked)
      ShortcutBroken("kept created file", "the file is locked", item.path.c_str());
  }
  if (write && permissions != fsCurPerm) {
    if (item.vol->readOnly) return wPrErr;
    Boolean locked = 0;
    if (!S_ISLNK(item.st.st_mode) && !justMade &&
        MetaIsLocked(item.path.c_str(), &locked) == noErr && locked)
      return permErr;
  }
  if (S_ISLNK(item.st.st_mode) && write && permissions != fsCurPerm) return permErr;
  auto fork = std::make_unique<OpenFork>();
  fork->ref = *ref;
  fork->dev = item.st.st_dev;
  fork->ino = item.st.st_ino;
  fork->isResource = isResource;
  fork->writable = write && permissions != fsCurPerm;
  if (isResource) {
    if (S_ISLNK(item.st.st_mode)) {
      if (fork->writable) return permErr;
    } else if (OSErr err =
                   MetaReadFoundItemWholeResourceFork(item.path.c_str(), &fork->memory)) {
      return err;
    }
  } else {
    const bool tryWrite = fork->writable || permissions == fsCurPerm;
    OSErr err = OpenDataFork(item, tryWrite && !S_ISLNK(item.st.st_mode), fork.get());
    if (err == afpAccessDenied && permissions == fsCurPerm) err = OpenDataFork(item, false, fork.get());
    else if (err == noErr && permissions == fsCurPerm) fork->writable = !S_ISLNK(item.st.st_mode);
    if (err) return err;
  }
  const int fd = fork->fd;
  const bool readsData = fd >= 0 && !fork->writable;
  if (OSErr err = Insert(std::move(fork), forkRefNum)) {
    if (fd >= 0) gSysCalls.close(fd);
    return err;
  }
  if (readsData) tReadFork = *forkRefNum;
  return noErr;
}

OSErr FSReadFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                 ByteCount requestCount, void* buffer, ByteCount* actualCount) {
  if (actualCount) *actualCount = 0;
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  SInt64 pos;
  if (OSErr err = Position(*f, positionMode, positionOffset, &pos)) return err;
  if (requestCount > 0 && !buffer) return paramErr;
  ByteCount done = 0;
  if (f->fd < 0) {
    const SInt64 len = SInt64(f->memory.size());
    if (pos < len) {
      done = ByteCount(std::min<SInt64>(len - pos, SInt64(requestCount)));
      std::memcpy(buffer, f->memory.data() + pos, done);
    }
  } else {
    ForkStamp before;
    const bool noteRun = (positionMode & kForkRunMask) && requestCount >= kMinForkRun &&
                         StampOf(f->fd, &before);
    // A deferred run is read by its write (see ForkRuns.h).
    const bool deferred =
        noteRun && (positionMode & kForkRunDeferMask) && MayDefer(*f, pos, requestCount, before) &&
        NoteRun(static_cast<const char*>(buffer), requestCount, f->fd, off_t(pos), before, true);
    if (deferred) {
      f->deferredRuns = true;
      done = requestCount;
    }
    while (done < requestCount) {
      const ssize_t n = gSysCalls.pread(f->fd, static_cast<char*>(buffer) + done,
                                        requestCount - done, off_t(pos + SInt64(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        f->mark = pos + SInt64(done);
        if (actualCount) *actualCount = done;
        return LastErrno();
      }
      if (n == 0) break;
      done += ByteCount(n);
    }
    if (deferred) f->runsNoted = true;
    if (noteRun && !deferred && done == requestCount)
      f->runsNoted |= NoteRun(static_cast<const char*>(buffer), done, f->fd, off_t(pos), before, false);
  }
  f->mark = pos + SInt64(done);
  if (actualCount) *actualCount = done;
  return done < requestCount ? OSErr(eofErr) : OSErr(noErr);
}

OSErr FSWriteFork(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset,
                  ByteCount requestCount, const void* buffer, ByteCount* actualCount) {
  if (actualCount) *actualCount = 0;
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (!f->writable) return wrPermErr;
  SInt64 pos;
  if (OSErr err = Position(*f, positionMode, positionOffset, &pos)) return err;
  if (requestCount > 0 && !buffer) return paramErr;
  ByteCount done = 0;
  // A deferred run must be taken whatever the fork: its buffer holds nothing.
  ForkRun run;
  const bool haveRun = (positionMode & kForkRunMask) && requestCount >= kMinForkRun &&
                       TakeRun(static_cast<const char*>(buffer), requestCount, &run);
  // The look the run saves, made by the checking builds: the buffer still
  // holds the bytes read into it.
  if (haveRun && run.summed && ShortcutChecksOn() &&
      RunSum(static_cast<const char*>(buffer), requestCount) != run.sum)
    ShortcutBroken("fork run", "the buffer changed since its run was read", nullptr);
  if (f->isResource) {
    if (UInt64(pos) + requestCount > kMetaMaxSidecarSize) {
      if (haveRun) ReleaseTakenRun(run, dskFulErr);
      return dskFulErr;
    }
    const char* bytes = static_cast<const char*>(buffer);
    std::vector<char> source;  // a deferred run's bytes
    if (haveRun && run.deferred) {
      source.resize(requestCount);
      const OSErr err = ReadRunBytes(run, 0, source.data(), requestCount);
      ReleaseTakenRun(run, err);
      if (err) return err;
      bytes = source.data();
    } else if (haveRun) {
      ReleaseTakenRun(run, noErr);
    }
    if (f->memory.size() < size_t(pos) + requestCount) f->memory.resize(size_t(pos) + requestCount);
    std::memcpy(f->memory.data() + pos, bytes, requestCount);
    f->dirty = true;
    done = requestCount;
  } else if (haveRun && run.deferred) {
    const OSErr err = WriteDeferredRun(run, f->fd, off_t(pos), &done);
    ReleaseTakenRun(run, err);
    if (err) {
      f->mark = pos + SInt64(done);
      if (actualCount) *actualCount = done;
      return err;
    }
  } else {
    // Writes through the fault seam's table stay there: a run is copied only
    // when the real write is in force.
    if (haveRun) {
      const OSErr err =
          gSysCalls.pwrite == kRealSysCalls.pwrite ? CopyRun(run, f->fd, off_t(pos), &done) : OSErr(noErr);
      ReleaseTakenRun(run, noErr);
      if (err) {
        f->mark = pos + SInt64(done);
        if (actualCount) *actualCount = done;
        return err;
      }
    }
    while (done < requestCount) {
      const ssize_t n = gSysCalls.pwrite(f->fd, static_cast<const char*>(buffer) + done,
                                         requestCount - done, off_t(pos + SInt64(done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        f->mark = pos + SInt64(done);
        if (actualCount) *actualCount = done;
        return n == 0 ? OSErr(ioErr) : LastErrno();
      }
      done += ByteCount(n);
    }
  }
  f->mark = pos + SInt64(done);
  if (actualCount) *actualCount = done;
  return noErr;
}

OSErr FSGetForkPosition(FSIORefNum forkRefNum, SInt64* position) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (!position) return paramErr;
  *position = f->mark;
  return noErr;
}

OSErr FSSetForkPosition(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  SInt64 pos;
  if (OSErr err = Position(*f, positionMode, positionOffset, &pos)) return err;
  if (pos > ForkLength(*f)) return eofErr;
  f->mark = pos;
  return noErr;
}

OSErr FSGetForkSize(FSIORefNum forkRefNum, SInt64* forkSize) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (!forkSize) return paramErr;
  const SInt64 len = ForkLength(*f);
  if (len < 0) return LastErrno();
  *forkSize = len;
  return noErr;
}

OSErr FSSetForkSize(FSIORefNum forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (!f->writable) return wrPermErr;
  SInt64 size;
  if (OSErr err = Position(*f, positionMode, positionOffset, &size)) return err;
  if (f->isResource) {
    if (UInt64(size) > kMetaMaxSidecarSize) return dskFulErr;
    f->memory.resize(size_t(size));
    f->dirty = true;
  } else if (gSysCalls.ftruncate(f->fd, off_t(size)) != 0) {
    return LastErrno();
  }
  if (f->mark > size) f->mark = size;
  return noErr;
}

OSErr FSAllocateFork(FSIORefNum forkRefNum, FSAllocationFlags flags, UInt16 positionMode,
                     SInt64 positionOffset, UInt64 requestCount, UInt64* actualCount) {
  if (actualCount) *actualCount = 0;
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (!f->writable) return wrPermErr;
  SInt64 pos;
  if (OSErr err = Position(*f, positionMode, positionOffset, &pos)) return err;
  if (f->fd >= 0 && requestCount > 0 &&
      gSysCalls.fallocate(f->fd, FALLOC_FL_KEEP_SIZE, off_t(pos), off_t(requestCount)) != 0 &&
      errno != EOPNOTSUPP)
    return LastErrno();
  if (actualCount) *actualCount = requestCount;
  return noErr;
}

OSErr FSFlushFork(FSIORefNum forkRefNum) {
  OpenFork* f = Lookup(forkRefNum);
  if (!f) return rfNumErr;
  if (f->isResource) return StoreResourceFork(*f);
  if (f->fd >= 0 && f->writable && gSysCalls.fsync(f->fd) != 0) return LastErrno();
  return noErr;
}

OSErr FSCloseFork(FSIORefNum forkRefNum) {
  std::unique_ptr<OpenFork> f = Remove(forkRefNum);
  if (!f) return rfNumErr;
  if (tReadFork == forkRefNum) tReadFork = 0;
  OSErr err = StoreResourceFork(*f);
  if (const int closeErr = CloseForkFile(*f); closeErr != 0 && err == noErr)
    err = MacErrorFromErrno(closeErr);
  return err;
}

namespace {

// The forks' second step, given the resource fork's length (0: none, and the
// iteration is over).
OSErr ResourceForkStep(UInt64 size, HFSUniStr255* forkName, SInt64* forkSize,
                       UInt64* forkPhysicalSize) {
  if (size == 0) return errFSNoMoreItems;
  if (forkName) (void)FSGetResourceForkName(forkName);
  if (forkSize) *forkSize = SInt64(size);
  if (forkPhysicalSize) *forkPhysicalSize = size;
  return noErr;
}

}  // namespace

OSErr FSIterateForks(const FSRef* ref, CatPositionRec* forkIterator, HFSUniStr255* forkName,
                     SInt64* forkSize, UInt64* forkPhysicalSize) {
  if (!forkIterator) return paramErr;
  if (forkIterator->initialize == 0) {
    forkIterator->initialize = 1;
    forkIterator->priv[0] = 0;
  }
  // The second step of a file whose sidecar was looked for when it was
  // found: nothing in its folder has changed since, so that answer holds.
  FolderFdRef dir;
  const bool sidecarStep = forkIterator->priv[0] == 1;
  tFoundFile.sidecarConfirmed = false;
  if (sidecarStep && FoundFileSidecarHolds(ref, &dir)) {
    const FoundFile& found = tFoundFile;
    forkIterator->priv[0] = 2;
    UInt64 size = 0;
    if (found.hasSidecar)
      if (OSErr err = MetaGetFoundItemResourceForkSizeAt(dir->fd(), found.item.path.c_str(), &size))
        return err;
    return ResourceForkStep(size, forkName, forkSize, forkPhysicalSize);
  }
  // The file is looked at where this thread found it last, in its folder's
  // descriptor, else found afresh.
  ResolvedItem item;
  if (!LookAtFoundFile(ref, &item, &dir)) {
    dir.reset();
    if (OSErr err = ResolveRef(ref, &item)) return err;
    NoteFoundFile(ref, item);
  }
  if (S_ISDIR(item.st.st_mode)) return errFSNoMoreItems;
  for (;;) {
    const SInt16 step = forkIterator->priv[0]++;
    if (step == 0) {
      if (forkName) (void)FSGetDataForkName(forkName);
      if (forkSize) *forkSize = item.st.st_size;
      if (forkPhysicalSize) *forkPhysicalSize = UInt64(item.st.st_blocks) * 512u;
      return noErr;
    }
    if (step == 1) {
      UInt64 size = 0;
      if (!S_ISLNK(item.st.st_mode))
        if (OSErr err = MetaGetFoundItemResourceForkSizeAt(dir ? dir->fd() : -1,
                                                           item.path.c_str(), &size))
          return err;
      if (size == 0) continue;
      return ResourceForkStep(size, forkName, forkSize, forkPhysicalSize);
    }
    forkIterator->priv[0] = 2;
    return errFSNoMoreItems;
  }
}

namespace {

// The data fork's step of FSIterateForksOpeningData: true when the file was
// opened where this thread found it and is the reference's object, with
// the step's answers given and *dataForkRefNum the fork (0 for an empty
// one, closed at once); false, with nothing changed, when the caller is to
// take the ordinary step.
bool OpenDataForkStep(const FSRef* ref, HFSUniStr255* forkName, SInt64* forkSize,
                      FSIORefNum* dataForkRefNum) {
  const FoundFile& found = tFoundFile;
  // An empty file when it was found is looked at by its name: opening it
  // would cost more than the look it saves.
  if (!found.valid || found.item.st.st_size == 0 || std::memcmp(&found.ref, ref, sizeof *ref) != 0)
    return false;
  RefData d;
  if (!UnpackRef(ref, &d) || KeptCreatedFile(d.dev, d.ino)) return false;
  auto fork = std::make_unique<OpenFork>();
  bool opened = false;
  struct stat st;
  if (OpenFoundDataFork(ref, fork.get(), &opened, &st) != noErr || !opened) return false;
  fork->ref = *ref;
  const int fd = fork->fd;
  if (st.st_size == 0) {
    gSysCalls.close(fd);
  } else if (Insert(std::move(fork), dataForkRefNum) != noErr) {
    gSysCalls.close(fd);
    return false;
  } else {
    tReadFork = *dataForkRefNum;
  }
  if (forkName) (void)FSGetDataForkName(forkName);
  if (forkSize) *forkSize = st.st_size;
  return true;
}

}  // namespace

OSErr FSIterateForksOpeningData(const FSRef* ref, CatPositionRec* forkIterator,
                                HFSUniStr255* forkName, SInt64* forkSize,
                                FSIORefNum* dataForkRefNum) {
  if (!forkIterator || !dataForkRefNum) return paramErr;
  *dataForkRefNum = 0;
  const bool dataStep = forkIterator->initialize == 0 || forkIterator->priv[0] == 0;
  if (dataStep) {
    tFoundFile.sidecarConfirmed = false;
    // The file is opened where it was found, without waiting, checked to be
    // the reference's object: a link or a pipe put in its place, or a file
    // of another ID, is never taken for it (FSOpenFork's own checks).
    if (OpenDataForkStep(ref, forkName, forkSize, dataForkRefNum)) {
      forkIterator->initialize = 1;
      forkIterator->priv[0] = 1;
      return noErr;
    }
  }
  return FSIterateForks(ref, forkIterator, forkName, forkSize, nullptr);
}
