// Trimming the sync log when it is opened: a log that reached 1.2 times its
// limit keeps its last `limit` bytes, starting after the first whole line.
// Works in place with one 64 KB buffer, so a log of any size is trimmed in
// constant memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "DebugLog.h"
#include "Files.h"
#include "LogRH.h"
#include "SysCalls.h"

namespace {

constexpr size_t kTrimBuffer = 65536;
constexpr UInt32 kUnlimitedKB = 1700000;

// The offset just after the first big-endian carriage return (00 0D) on a
// unit boundary of `piece`, or 0 when there is none.
size_t AfterFirstLineEnd(const std::vector<UInt8>& piece, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2)
    if (piece[i] == 0x00 && piece[i + 1] == 0x0D) return i + 2;
  return 0;
}

// Copies [from, size) of the file to offset 0 and cuts the file there.
void MoveTailToStart(int fd, off_t from, off_t size) {
  std::vector<UInt8> buffer(kTrimBuffer);
  ssize_t n = gSysCalls.pread(fd, buffer.data(), kTrimBuffer, from);
  if (n < 0) {
    LogMessage(kLogClassError, "LogWindow:AdjustLogFileSize: FSRead (1) error = ^1", errno, 0, 0);
    return;
  }
  size_t skip = AfterFirstLineEnd(buffer, size_t(n));
  off_t readPos = from + n;
  off_t writePos = n - off_t(skip);
  if (gSysCalls.pwrite(fd, buffer.data() + skip, size_t(writePos), 0) != writePos) {
    LogMessage(kLogClassError, "LogWindow:AdjustLogFileSize: FSWrite (1) error = ^1", errno, 0, 0);
    return;
  }
  while (readPos < size) {
    n = gSysCalls.pread(fd, buffer.data(), kTrimBuffer, readPos);
    if (n <= 0) {
      LogMessage(kLogClassError, "LogWindow:AdjustLogFileSize: 'FSReadFork' (2) error = ^1",
                 n < 0 ? errno : eofErr, 0, 0);
      return;
    }
    if (gSysCalls.pwrite(fd, buffer.data(), size_t(n), writePos) != n) {
      LogMessage(kLogClassError, "LogWindow:AdjustLogFileSize: 'FSWriteFork' (2) error = ^1", errno,
                 0, 0);
      return;
    }
    readPos += n;
    writePos += n;
  }
  if (gSysCalls.ftruncate(fd, writePos) != 0)
    LogMessage(kLogClassError, "LogWindow:AdjustLogFileSize: 'FSSetForkSize' error = ^1", errno, 0,
               0);
}

}  // namespace

void AdjustLogFileSizeAtPath(const char* path, UInt32 limitKB) {
  int fd = gSysCalls.open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return;
  struct stat st;
  off_t limit = off_t(limitKB) * 1024;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= limit + limit / 5) {
    off_t start = (st.st_size - limit) & ~off_t(1);
    MoveTailToStart(fd, start, st.st_size);
  }
  gSysCalls.close(fd);
}

void AdjustLogFileSize(const FSSpec* file, Boolean limitOn, UInt32* limitKB) {
  UInt32 limit = kUnlimitedKB;
  if (limitOn) {
    if (*limitKB < 32) *limitKB = 32;
    if (*limitKB > 9999) *limitKB = 9999;
    limit = *limitKB;
  }
  FSRef ref;
  char path[4096];
  if (FSpMakeFSRef(file, &ref) != noErr ||
      FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
    return;
  AdjustLogFileSizeAtPath(path, limit);
}
