// Growing an array block when memory is short: the block's bytes wait in a
// private temporary file while the block is made anew at its new size.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CFDate.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "MachineRoot.h"
#include "SysCalls.h"

namespace {

constexpr size_t kSpillPathSize = 1024;

// The last number a spill file was given; names never repeat within a run
// of the process even when the clock does not move.
std::atomic<UInt32> gSpillCounter{0};

UInt32 NextSpillNumber() {
  const UInt32 now = UInt32(CFAbsoluteTimeGetCurrent());
  UInt32 last = gSpillCounter.load();
  UInt32 number;
  do {
    number = now > last ? now : last + 1;
  } while (!gSpillCounter.compare_exchange_weak(last, number));
  return number;
}

// The block at its new size with `count` bytes read back from the spill
// file; NULL when that size cannot be had. The file is removed once read.
UInt8* RemakeBlock(size_t size, size_t count, const char* path, int* readError) {
  UInt8* block = static_cast<UInt8*>(std::malloc(size > 0 ? size : 1));
  if (!block) return nullptr;
  *readError = ReadHandleFromTempFile(block, count, path);
  if (*readError == 0) (void)gSysCalls.unlinkat(AT_FDCWD, path, 0);
  return block;
}

// The spill path of faResizeMem, after a plain resize failed for memory:
// true with the block at newSize and its bytes kept; false with the block
// whole at its old size.
Boolean ResizeThroughTempFile(UInt8** block, size_t currentSize, size_t newSize) {
  char path[kSpillPathSize];
  const int saved = SaveHandleToTempFile(*block, currentSize, path);
  if (saved != 0) {
    LogMessage(kLogClassError, "FileArray:faResizeMem: Couldn't save handle to temp file, hSize = ^1, errno = ^2",
               LogArg(SInt64(currentSize)), saved);
    return false;
  }
  UInt8* old = *block;
  std::free(old);
  int readError = 0;
  const size_t kept = currentSize < newSize ? currentSize : newSize;
  if (UInt8* grown = RemakeBlock(newSize, kept, path, &readError)) {
    if (readError == 0) {
      if (newSize > currentSize) std::memset(grown + currentSize, 0, newSize - currentSize);
      *block = grown;
      return true;
    }
    std::free(grown);
  } else {
    LogMessage(kLogClassError, "FileArray:faResizeMem: Couldn't re-allocate handle of size = ^1, MemError = ^2",
               LogArg(SInt64(newSize)), memFullErr);
  }
  // Back to the old size. The block was just given back, so it can be had
  // again; while it cannot, the bytes stay in the file and the array waits
  // for them (10 s at most) rather than going on without its records.
  for (int tries = 0;; ++tries) {
    if (UInt8* back = RemakeBlock(currentSize, currentSize, path, &readError)) {
      *block = back;
      if (readError != 0) {
        LogCStrings(path, nullptr, nullptr);
        LogMessage(kLogClassError, "FileArray:faResizeMem: Couldn't read temp file to recover handle contents, errno = ^2, path = '^v1'",
                   0, readError);
      }
      return false;
    }
    if (tries == 0)
      LogMessage(kLogClassError, "FileArray:faResizeMem: Couldn't re-allocate handle of original size = ^1, MemError = ^2",
                 LogArg(SInt64(currentSize)), memFullErr);
    if (tries == 1000) std::abort();  // the array's records are in `path`
    usleep(10000);
  }
}

}  // namespace

int SaveHandleToTempFile(const UInt8* block, size_t count, char* path) {
  const std::string folder = MachinePath("/.talvane_tmp");
  if (folder.empty() || folder.size() + 16 >= kSpillPathSize) {
    LogMessage(kLogClassError, "FileArray:SaveHandleToTempFile: Couldn't get temp folder path!");
    return -1;
  }
  // The name is made with the file: a name in use (a file, a link) is never
  // opened, and the next number is tried.
  int fd = -1;
  UInt32 number = NextSpillNumber();
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    std::snprintf(path, kSpillPathSize, "%s/fa-%u", folder.c_str(), unsigned(number));
    fd = gSysCalls.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) {
      LogCStrings(path, nullptr, nullptr);
      LogMessage(kLogClassError, "FileArray:SaveHandleToTempFile: Couldn't open temp file at path '^v1', errno = ^1.", errno);
      return -3;
    }
    number = NextSpillNumber();
  }
  if (fd < 0) {
    LogMessage(kLogClassError, "FileArray:SaveHandleToTempFile: Couldn't get a valid temp file name in 100 tries!");
    return -2;
  }
  size_t done = 0;
  int result = 0;
  while (done < count) {
    const ssize_t n = gSysCalls.write(fd, block + done, count - done);
    if (n <= 0) {
      result = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (gSysCalls.close(fd) != 0 && result == 0) result = errno;
  if (result != 0) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "FileArray:SaveHandleToTempFile: Couldn't open temp file (write) at path '^v1', errno = ^1.", result);
    // A part-written file holds nothing anyone needs.
    (void)gSysCalls.unlinkat(AT_FDCWD, path, 0);
  }
  return result;
}

int ReadHandleFromTempFile(UInt8* block, size_t count, const char* path) {
  const int fd = gSysCalls.open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "FileArray:ReadHandleFromTempFile: Couldn't open temp file (read) at path '^v1', errno = ^1.", errno);
    return -1;
  }
  size_t done = 0;
  int result = 0;
  while (done < count) {
    const ssize_t n = gSysCalls.read(fd, block + done, count - done);
    if (n <= 0) {
      result = n < 0 ? errno : EIO;
      break;
    }
    done += size_t(n);
  }
  (void)gSysCalls.close(fd);
  if (result != 0) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "FileArray:SaveHandleToTempFile: Couldn't read temp file at path '^v1', errno = ^1.", result);
  }
  return result;
}

Boolean faResizeMem(UInt8** block, size_t currentSize, size_t newSize) {
  // realloc keeps the old block whole when it cannot grow, so the array is
  // never left without its records.
  void* grown = std::realloc(*block, newSize);
  if (!grown) {
    LogMessage(kLogClassError,
               "FileArray:faResizeMem: First resize of handle failed, hSize = ^1, desired size = "
               "^2, MemError = ^3.",
               LogArg(SInt64(currentSize)), LogArg(SInt64(newSize)), LogArg(memFullErr));
    return ResizeThroughTempFile(block, currentSize, newSize);
  }
  *block = static_cast<UInt8*>(grown);
  if (newSize > currentSize) std::memset(*block + currentSize, 0, newSize - currentSize);
  return true;
}

Boolean faResizeMemThroughTempFile(UInt8** block, size_t currentSize, size_t newSize) {
  return ResizeThroughTempFile(block, currentSize, newSize);
}
