// The queue file: where full pages of the operation queue wait until the
// reading task walks back to them.
//
// The file drives what the copy engine (possibly running as root) copies and
// deletes, and the temp folder is shared by every user. So it is created in
// the temp folder with O_EXCL | O_NOFOLLOW and mode 0600 under a name with a
// random part, unlinked at once and kept open by descriptor: nobody can
// replace, read or redirect it, nothing is ever reopened by name, and nothing
// is left behind when the process dies. Every page read back is checked
// against what the queue knows before any element of it is served.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "MachineRoot.h"
#include "Folders.h"
#include "SysCalls.h"

namespace {

constexpr const char kQueueFileName[] = "Vizarezerid Files To Copy";
constexpr const char kFallbackQueueFileName[] = "SyncTempQueue";
constexpr const char kTempFolder[] = "/.talvane_tmp";

void SetPStr(Str255 out, const std::string& s) {
  size_t n = s.size() > 255 ? 255 : s.size();
  out[0] = static_cast<UInt8>(n);
  std::memcpy(out + 1, s.data(), n);
}

// Opens the temp folder without following links, and accepts it only when it
// is owned by root or by us and, if others may write in it, sticky.
int OpenTempFolder(OSErr* err) {
  std::string path = MachinePath(kTempFolder);
  int fd = gSysCalls.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) {
    // A machine that never had it: the File Manager makes the shared temp
    // folder (sticky, open to all) as any program of the system would.
    FSRef made;
    if (FSFindFolder(kOnSystemDisk, kChewableItemsFolderType, kCreateFolder, &made) == noErr)
      fd = gSysCalls.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    else
      errno = ENOENT;
  }
  if (fd < 0) {
    *err = MacErrorFromErrno(errno);
    return -1;
  }
  struct stat st;
  bool trusted = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
                 (st.st_uid == 0 || st.st_uid == geteuid()) &&
                 ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
  if (!trusted) {
    gSysCalls.close(fd);
    *err = permErr;
    return -1;
  }
  *err = noErr;
  return fd;
}

std::string RandomSuffix() {
  UInt8 bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  char text[2 * sizeof bytes + 2];
  std::snprintf(text, sizeof text, ".%02x%02x%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
  return text;
}

// Creates `base` + a random part in the temp folder, unlinks it and hands
// back the open descriptor.
OSErr CreateAnonymousFile(const char* base, MPQueue* queue) {
  OSErr err;
  int dirFD = OpenTempFolder(&err);
  if (dirFD < 0) return err;
  std::string name = std::string(base) + RandomSuffix();
  int fd = gSysCalls.openat(dirFD, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = MacErrorFromErrno(errno);
    gSysCalls.close(dirFD);
    return err;
  }
  if (gSysCalls.unlinkat(dirFD, name.c_str(), 0) != 0) {
    err = MacErrorFromErrno(errno);
    gSysCalls.close(fd);
    gSysCalls.unlinkat(dirFD, name.c_str(), 0);
    gSysCalls.close(dirFD);
    return err;
  }
  gSysCalls.close(dirFD);
  queue->queueFileFD = fd;
  queue->queueFileOpen = 1;
  SetPStr(queue->queueFileName, name);
  return noErr;
}

// True when the page now in the buffer can be the page that follows (or
// precedes) the one that held [oldFirst, oldFirst + oldCount), and every
// element's names lie inside the page's name area.
bool PageIsSound(const MPQueue* queue, SInt32 target, SInt32 oldPage, SInt32 oldFirst,
                 SInt32 oldCount) {
  SInt32 first = QueuePageFirstIndex(queue);
  SInt32 count = QueuePageCount(queue);
  SInt32 maxCount = (kQueuePageSize - kQueuePageHeaderSize) / kQueueElementSize;
  if (count < 1 || count > maxCount || first < 0 || first > queue->elementsQueued - count)
    return false;
  if (target == 0 && first != 0) return false;
  if (target == oldPage + 1 && first != oldFirst + oldCount) return false;
  if (target == oldPage - 1 && first + count != oldFirst) return false;
  SInt32 namesStart = kQueuePageHeaderSize + count * kQueueElementSize;
  for (SInt32 k = 0; k < count; ++k) {
    QueueElement e;
    std::memcpy(&e, queue->buffer + namesStart - (count - k) * kQueueElementSize, sizeof e);
    if (e.nameOffset < namesStart || e.nameOffset + 2 * e.nameLength > kQueuePageSize)
      return false;
    if (e.name2Length != 0 &&
        (e.name2Offset < namesStart || e.name2Offset + 2 * e.name2Length > kQueuePageSize))
      return false;
  }
  return true;
}

// Reads page `target` into the buffer; ioErr for a short or damaged page.
OSErr ReadQueuePage(MPQueue* queue, SInt32 target) {
  SInt32 oldPage = queue->pageInMemory;
  SInt32 oldFirst = QueuePageFirstIndex(queue);
  SInt32 oldCount = QueuePageCount(queue);
  off_t offset = static_cast<off_t>(target) * kQueuePageSize;
  size_t got = 0;
  while (got < sizeof queue->buffer) {
    ssize_t n = gSysCalls.pread(queue->queueFileFD, queue->buffer + got,
                                sizeof queue->buffer - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return MacErrorFromErrno(errno);
    if (n == 0) return ioErr;
    got += static_cast<size_t>(n);
  }
  return PageIsSound(queue, target, oldPage, oldFirst, oldCount) ? noErr : ioErr;
}

}  // namespace

OSErr WriteQueueBufferToDisk(MPQueue* queue) {
  struct stat st;
  off_t end = static_cast<off_t>(queue->pageInMemory) * kQueuePageSize;
  // Pages reach the file once and in order: the end of the file must be
  // exactly where this page belongs.
  if (!queue->queueFileOpen || fstat(queue->queueFileFD, &st) != 0 || st.st_size != end) {
    LogMessage(kLogClassError,
               "MPCopy:WriteQueueBufferToDisk: ERROR ^1 from 'SetFPos' trying to set file pos to "
               "end of file.",
               ioErr, kQueuePageSize);
    return ioErr;
  }
  size_t put = 0;
  while (put < sizeof queue->buffer) {
    ssize_t n = gSysCalls.pwrite(queue->queueFileFD, queue->buffer + put,
                                 sizeof queue->buffer - put, end + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      OSErr err = n < 0 ? MacErrorFromErrno(errno) : static_cast<OSErr>(ioErr);
      LogMessage(kLogClassError,
                 "MPCopy:WriteQueueBufferToDisk: ERROR ^1 from 'FSWrite' trying to write ^2 bytes "
                 "to disk.",
                 err, kQueuePageSize);
      // Whatever reached the file is cut off again, so that a retry appends
      // the page whole at the same place.
      (void)gSysCalls.ftruncate(queue->queueFileFD, end);
      return err;
    }
    put += static_cast<size_t>(n);
  }
  queue->pageOnDisk = 1;
  return noErr;
}

OSErr FillQueueBufferFromDisk(MPQueue* queue, SInt32 index) {
  for (;;) {
    SInt32 first = QueuePageFirstIndex(queue);
    SInt32 count = QueuePageCount(queue);
    if (index >= first && index < first + count) return noErr;
    SInt32 target;
    if (index == 0) {
      target = 0;
    } else if (index < first) {
      target = queue->pageInMemory - 1;
    } else {
      target = queue->pageInMemory + 1;
    }
    if (target == queue->pageInMemory) return ioErr;  // the page cannot hold it
    if (!queue->pageOnDisk) {
      OSErr err = WriteQueueBufferToDisk(queue);
      if (err != noErr) {
        LogMessage(kLogClassError,
                   "MPCopy:FillQueueBufferFromDisk: ERROR ^1 writing buffer to queue file", err);
        return err;
      }
    }
    if (!queue->queueFileOpen || target < 0) return ioErr;
    OSErr err = ReadQueuePage(queue, target);
    queue->pageInMemory = target;
    queue->pageOnDisk = 1;
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "MPCopy:FillQueueBufferFromDisk: ERROR ^1 when reading queue element ^2 from "
                 "disk!",
                 err, index);
      // No element of a page that failed its check is ever served.
      std::memset(queue->buffer, 0, kQueuePageHeaderSize);
      return err;
    }
  }
}

OSErr CreateQueueFile(MPQueue* queue) {
  OSErr err = CreateAnonymousFile(kQueueFileName, queue);
  if (err == noErr) {
    if (gLoggingFlags.load() & kLogFileCopyingDetails)
      LogMessage(kLogFileCopyingDetails,
                 "MPCopy:CreateQueueFile: Created queue file, vRef = ^1, dir ID = ^2.",
                 queue->queueVRefNum, queue->queueDirID);
    return noErr;
  }
  LogMessage(kLogClassError,
             "MPCopy:CreateQueueFile: ERROR ^1 creating the queue file, making the fallback "
             "queue file 'SyncTempQueue' instead.",
             err);
  err = CreateAnonymousFile(kFallbackQueueFileName, queue);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "MPCopy:CreateQueueFile: ERROR ^1 from 'hdCreateFile' creating 'SyncTempQueue' in "
               "'/.talvane_tmp'.",
               err);
    return err;
  }
  LogCStrings(kFallbackQueueFileName, nullptr, nullptr);
  LogMessage(kLogFileCopyingDetails,
             "MPCopy:CreateQueueFile: Created queue file '^v1' in '/.talvane_tmp' folder, vRef = "
             "^1, dir ID = ^2.",
             queue->queueVRefNum, queue->queueDirID);
  return noErr;
}

void DeleteMPQueueFile(MPQueue* queue) {
  if (queue->queueFileOpen) {
    if (gSysCalls.close(queue->queueFileFD) != 0 && errno != EINTR) {
      LogMessage(kLogClassError,
                 "MPCopy:DeleteMPQueueFile: Can't close queue file, error = ^1, vRef = ^2, dir ID "
                 "= ^3",
                 MacErrorFromErrno(errno), queue->queueVRefNum, queue->queueDirID);
    }
    queue->queueFileOpen = 0;
    queue->queueFileFD = 0;
  } else if (gLoggingFlags.load() & kLogFileCopyingDetails) {
    LogMessage(kLogFileCopyingDetails,
               "MPCopy:DeleteMPQueueFile: Zero queue file fRef, vRef = ^1, dir ID = ^2",
               queue->queueVRefNum, queue->queueDirID);
  }
  // The file was unlinked when it was made: closing it removed it.
  queue->queueVRefNum = 0;
  queue->queueDirID = 0;
}

void DeleteQueueFile() {
  OSErr err;
  int dirFD = OpenTempFolder(&err);
  if (dirFD < 0) {
    LogMessage(kLogClassError,
               "MPCopy:DeleteQueueFile: Can't get temporary folder, ERROR - 'FindTempFolder()' "
               "FAILED!");
    return;
  }
  // Only a regular file of our own is removed; a link or another user's file
  // of that name is left alone.
  struct stat st;
  if (fstatat(dirFD, kQueueFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      st.st_uid == geteuid()) {
    if (gSysCalls.unlinkat(dirFD, kQueueFileName, 0) != 0) {
      LogMessage(kLogClassError,
                 "MPCopy:DeleteQueueFile: Can't delete queue file, error = ^1, vRef = ^2, dir ID "
                 "= ^3",
                 MacErrorFromErrno(errno), 0, 0);
    }
  }
  gSysCalls.close(dirFD);
}
