// Archive folder names and the group folder size record.
#include "MPArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "FormatUtils.h"
#include "MacErrors.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

// Composes archive folder names from a timestamp and keeps a small record of how many files, bytes
// and blocks a group folder holds, stored in a file inside that folder. Reading the record first
// brings an old file name up to date; when there is no record file, the tree is walked to count
// afresh and the result is written. The open descriptor can be handed to the caller, who passes it
// back for later writes and closes it. The number that starts an archive folder's name also serves
// to find the newest one.
void AppendAscii(HFSUniStr255* name, const char* text, size_t n) {
  // Text beyond 255 units, the capacity of the name, is dropped without notice. The cast to UInt8
  // keeps bytes above 127 from being sign-extended into the 16-bit unit.
  for (size_t i = 0; i < n && name->length < 255; ++i)
    name->unicode[name->length++] = static_cast<UInt8>(text[i]);
}

// A symbolic link as the last path component, or anything that is not a directory, makes the open
// fail; callers then read errno.
int OpenGroupFolder(const std::string& groupPath) {
  return gSysCalls.open(groupPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Makes the open record file 0644 and, as root, the group folder owner's.
void SetGroupFolderSizeFilePerms(int dirFD, int fd) {
  struct stat st, dirSt;
  if (fstat(fd, &st) != 0) {
    LogMessage(kLogClassError,
               "MPArchive:SetGroupFolderSizeFilePerms: ERROR - couldn't get 'stat' info for group "
               "folder size file, errno = ^3.",
               0, 0, errno);
    return;
  }
  // Only root may give a file away, so other users skip this step. A failed ownership change is
  // ignored and the mode is still set.
  if (geteuid() == 0 && fstat(dirFD, &dirSt) == 0 &&
      (st.st_uid != dirSt.st_uid || st.st_gid != dirSt.st_gid))
    (void)gSysCalls.fchown(fd, dirSt.st_uid, dirSt.st_gid);
  // The mask drops the file type bits, so 0100644 compares equal to 0644. This also corrects a new
  // file narrowed by the umask: with umask 077 it is created as 0600 and becomes 0644 here.
  if ((st.st_mode & 07777) != 0644 && gSysCalls.fchmod(fd, 0644) != 0) {
    LogMessage(kLogClassError,
               "MPArchive:SetGroupFolderSizeFilePerms: ERROR - couldn't set mode = 000644 for "
               "group folder size file, errno = ^3.",
               0, 0, errno);
  }
}

// Opens the record file of the group folder `dirFD`; only a regular file is
// accepted. -1 with errno set on failure.
int OpenRecordFile(int dirFD, bool create) {
  // The file is opened for writing even when it is only to be read, because ReadFolderGroupSize
  // may hand the descriptor on for later writes. Without `create`, a file that is not there is an
  // error.
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
  int fd = gSysCalls.openat(dirFD, kGroupFolderSizeName, flags, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    gSysCalls.close(fd);
    // Set after the close, which could itself change errno.
    errno = EPERM;
    return -1;
  }
  SetGroupFolderSizeFilePerms(dirFD, fd);
  return fd;
}

// Rounds up to whole blocks: with 4096-byte blocks, 4097 bytes give (4097 + 4095) / 4096 = 2, and
// 0 bytes give 0. The 4096 fallback rules out a division by zero when the record has no block size
// yet.
UInt32 BlocksOf(UInt64 bytes, const GroupFolderSizeRecord* r) {
  UInt64 size = r->blockSize > 0 ? static_cast<UInt64>(r->blockSize) : 4096;
  return static_cast<UInt32>((bytes + size - 1) / size);
}

}  // namespace

// The decimal seconds must come first, since ParseLeadingNumber reads them back to order the
// folders by age; the date and time after them are for people.
void BuildArchiveFolderName(UInt32 macSeconds, HFSUniStr255* out) {
  out->length = 0;
  char number[16];
  int n = std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(macSeconds));
  AppendAscii(out, number, static_cast<size_t>(n));
  Str255 date, time;
  SecondsToDatePString(macSeconds, 0, date);
  SecondsToTimePString(macSeconds, 1, time);
  AppendAscii(out, " ", 1);
  // These are Pascal strings: byte 0 holds the length and the text starts at byte 1.
  AppendAscii(out, reinterpret_cast<const char*>(date + 1), date[0]);
  AppendAscii(out, " ", 1);
  AppendAscii(out, reinterpret_cast<const char*>(time + 1), time[0]);
  // Both characters act as path separators, ':' in the File Manager and '/' in POSIX, so a time
  // such as 9:41:07 becomes 9-41-07.
  for (UInt16 i = 0; i < out->length; ++i)
    if (out->unicode[i] == ':' || out->unicode[i] == '/') out->unicode[i] = '-';
}

// Reading stops at the first non-digit, so "120 x" gives 120, and a name without leading digits
// gives 0, which FindNewestArchiveFolderName treats as no number.
UInt32 ParseLeadingNumber(const HFSUniStr255* name) {
  UInt32 value = 0;
  for (UInt16 i = 0; i < name->length && name->unicode[i] >= '0' && name->unicode[i] <= '9'; ++i)
    value = value * 10 + (name->unicode[i] - '0');
  return value;
}

// For n = 2 this adds " #2" at the very end of the name, subject to the 255-unit limit.
void AppendNumberSuffix(HFSUniStr255* name, SInt32 n) {
  char text[16];
  int len = std::snprintf(text, sizeof text, " #%d", static_cast<int>(n));
  AppendAscii(name, text, static_cast<size_t>(len));
}

// The volume's own value wins whenever it can be had. Otherwise `force` decides whether a block
// size already in the record is replaced by 4096 or kept. The mask is the size less one, so 4096
// gives 4095.
void SetGroupBlockSize(const std::string& groupPath, GroupFolderSizeRecord* record,
                       Boolean force) {
  struct statvfs vfs;
  if (statvfs(groupPath.c_str(), &vfs) == 0 && vfs.f_bsize > 0) {
    record->blockSize = static_cast<SInt32>(vfs.f_bsize);
    record->blockMask = static_cast<UInt32>(vfs.f_bsize - 1);
  } else if (force || record->blockSize == 0) {
    record->blockSize = 4096;
    record->blockMask = 4095;
  }
}

// Walks the tree with a stack of open folder descriptors instead of recursion. A folder that can't
// be read doesn't stop the walk: the rest is still counted, but an error is returned, so the
// counts are then partial.
OSErr RebuildGroupFolderSize(const std::string& groupPath, GroupFolderSizeRecord* record) {
  std::memset(record, 0, sizeof *record);
  // Must come before the counting, as BlocksOf divides by this size. The record was just zeroed,
  // so 4096 is filled in if the volume can't be asked.
  SetGroupBlockSize(groupPath, record, false);
  std::vector<int> waiting;
  int top = OpenGroupFolder(groupPath);
  if (top < 0) return MacErrorFromErrno(errno);
  waiting.push_back(top);
  OSErr kept = noErr;
  while (!waiting.empty()) {
    int dirFD = waiting.back();
    waiting.pop_back();
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours and has to be closed by hand.
    DIR* d = fdopendir(dirFD);
    if (d == nullptr) {
      gSysCalls.close(dirFD);
      kept = MacErrorFromErrno(errno);
      continue;
    }
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      struct stat st;
      // Links are not followed: a symbolic link counts as one file with its own size, and the walk
      // can't leave the group folder or loop through one.
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        int sub = gSysCalls.openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (sub >= 0) waiting.push_back(sub);
      } else if (std::strcmp(e->d_name, kGroupFolderSizeName) != 0 || dirfd(d) != top) {
        record->fileCount += 1;
        record->byteCount += static_cast<UInt64>(st.st_size);
        record->blockCount += BlocksOf(static_cast<UInt64>(st.st_size), record);
      }
    }
    closedir(d);
  }
  LogMessage(kLogFileCopyingDetails,
             "MPArchive:RebuildGroupFolderSize: block count = ^1, block size = ^2, ^3 KBytes",
             record->blockCount, record->blockSize, record->byteCount / 1024);
  return kept;
}

// With `openFile` the caller receives the descriptor, or -1 when none is open, and must close it;
// with NULL it is closed here. A failed rebuild still returns noErr, with all counts zero.
OSErr ReadFolderGroupSize(const std::string& groupPath, GroupFolderSizeRecord* record,
                          int* openFile) {
  if (openFile) *openFile = -1;
  SetGroupBlockSize(groupPath, record, false);
  int dirFD = OpenGroupFolder(groupPath);
  if (dirFD < 0) return MacErrorFromErrno(errno);
  struct stat st;
  if (fstatat(dirFD, kGroupFolderSizeName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (fstatat(dirFD, kOldGroupFolderSizeName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      // RENAME_NOREPLACE makes the rename fail if a file with the new name has appeared since the
      // check, instead of overwriting it.
      if (gSysCalls.renameat2(dirFD, kOldGroupFolderSizeName, dirFD, kGroupFolderSizeName,
                              RENAME_NOREPLACE) != 0) {
        // Taken before the logging and the close, either of which may change errno.
        OSErr err = MacErrorFromErrno(errno);
        LogMessage(kLogClassError,
                   "MPArchive:ReadFolderGroupSize: ERROR ^1, couldn't rename '.GroupFolderSize' "
                   "file to 'GroupFolderSize' !",
                   err);
        gSysCalls.close(dirFD);
        return err;
      }
    } else {
      // The rebuild and the write each open the folder again by its path, so this descriptor is no
      // longer needed.
      gSysCalls.close(dirFD);
      OSErr err = RebuildGroupFolderSize(groupPath, record);
      if (err != noErr) {
        LogMessage(kLogClassError,
                   "MPArchive:ReadFolderGroupSize: ERROR ^1 from call to 'RebuildGroupFolderSize' !",
                   err);
        record->fileCount = 0;
        record->blockCount = 0;
        record->byteCount = 0;
      } else if (record->fileCount > 0) {
        // Starting at -1 tells WriteGroupFolderSize to create the file. A group without files
        // doesn't get here, so it gets no record file and is counted again on the next read.
        int fd = -1;
        OSErr werr = WriteGroupFolderSize(groupPath, record, &fd);
        if (werr != noErr)
          LogMessage(kLogClassError,
                     "MPArchive:ReadFolderGroupSize: ERROR ^1 from attempt to write "
                     "'GroupFolderSize' file !",
                     werr);
        // Tested even after a failed write, because the file may have been opened before the write
        // itself failed.
        if (openFile) {
          *openFile = fd;
        } else if (fd >= 0) {
          gSysCalls.close(fd);
        }
      }
      return noErr;
    }
  }
  int fd = OpenRecordFile(dirFD, false);
  gSysCalls.close(dirFD);
  if (fd < 0) {
    int e = errno;
    LogMessage(kLogClassError,
               "MPArchive:ReadFolderGroupSize: ERROR ^1, couldn't open '.GroupFolderSize' file for "
               "read!",
               e);
    return static_cast<OSErr>(e);
  }
  UInt8 bytes[sizeof(GroupFolderSizeRecord)] = {};
  ssize_t got = gSysCalls.pread(fd, bytes, sizeof bytes, 0);
  // Two lengths are accepted: the full record, and a shorter one of 24 bytes that ends before
  // lastArchiveTime and reserved. Those two fields are zeroed below.
  if (got != static_cast<ssize_t>(sizeof bytes) && got != 24) {
    LogMessage(kLogClassError,
               "MPArchive:ReadFolderGroupSize: ERROR - couldn't read ^1 bytes from "
               "'.GroupFolderSize' file, got ^2 bytes instead, errno = ^3.",
               sizeof bytes, got, errno);
    gSysCalls.close(fd);
    return eofErr;
  }
  // The block size and mask come from the volume, not from the file.
  SInt32 blockSize = record->blockSize;
  UInt32 blockMask = record->blockMask;
  std::memcpy(record, bytes, sizeof *record);
  if (got == 24) {
    record->lastArchiveTime = 0;
    record->reserved = 0;
  }
  record->blockSize = blockSize;
  record->blockMask = blockMask;
  if (openFile) {
    *openFile = fd;
  } else {
    gSysCalls.close(fd);
  }
  return noErr;
}

// `*openFile` goes in and out: a descriptor of 0 or more is written to directly, while a negative
// one makes the function create or empty the file and store the new descriptor there. The caller
// closes it, even when the write fails.
OSErr WriteGroupFolderSize(const std::string& groupPath, const GroupFolderSizeRecord* record,
                           int* openFile) {
  // A copy, since the block size may be refreshed for the file while the caller's record stays
  // unchanged.
  GroupFolderSizeRecord r = *record;
  if (*openFile < 0) {
    if (groupPath.empty()) {
      LogMessage(kLogClassError,
                 "MPArchive:WriteGroupFolderSize:'curGroupFSRefPtr' is NULL, can't make a path "
                 "for '.GroupFolderSize' file!");
      return fnfErr;
    }
    SetGroupBlockSize(groupPath, &r, true);
    int dirFD = OpenGroupFolder(groupPath);
    int fd = dirFD < 0 ? -1 : OpenRecordFile(dirFD, true);
    // Saved before the folder is closed, so that the close can't replace the error of the failed
    // open.
    int e = errno;
    if (dirFD >= 0) gSysCalls.close(dirFD);
    if (fd < 0) {
      LogMessage(kLogClassError,
                 "MPArchive:WriteGroupFolderSize: ERROR ^1, couldn't open '.GroupFolderSize' file "
                 "for write!",
                 e);
      return static_cast<OSErr>(e);
    }
    *openFile = fd;
  }
  // Writing at offset 0 lets the same descriptor be used again and again, each time replacing the
  // record instead of appending to it.
  ssize_t put = gSysCalls.pwrite(*openFile, &r, sizeof r, 0);
  if (put != static_cast<ssize_t>(sizeof r)) {
    LogMessage(kLogClassError,
               "MPArchive:WriteGroupFolderSize: ERROR - couldn't write ^1 bytes to "
               "'.GroupFolderSize' file, wrote ^2 bytes instead, errno = ^3.",
               sizeof r, put, errno);
    return eofErr;
  }
  return noErr;
}

// Finds the largest leading number among the group's subfolders and builds a name from it that is
// free in the group's parent folder. The name is composed afresh from the number, not copied from
// the subfolder. `out` stays empty when no numbered folder exists, a folder can't be opened or no
// candidate is free.
void FindNewestArchiveFolderName(const std::string& groupPath, HFSUniStr255* out) {
  out->length = 0;
  int dirFD = OpenGroupFolder(groupPath);
  DIR* d = dirFD < 0 ? nullptr : fdopendir(dirFD);
  if (d == nullptr) {
    if (dirFD >= 0) gSysCalls.close(dirFD);
    LogMessage(kLogClassError,
               "MPArchive:FindNewestArchiveFolderName: 'FSOpenIterator' returned ^1.",
               MacErrorFromErrno(errno));
    return;
  }
  UInt32 largest = 0;
  while (dirent* e = readdir(d)) {
    struct stat st;
    // Skipping names that start with a dot also covers "." and "..".
    if (e->d_name[0] == '.' || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    HFSUniStr255 name;
    if (HostNameToHFSUniStr255(e->d_name, std::strlen(e->d_name), &name) != noErr) continue;
    UInt32 n = ParseLeadingNumber(&name);
    if (n > largest) largest = n;
  }
  closedir(d);
  if (largest == 0) return;
  // "/Vol/Archive/Group" gives "/Vol/Archive"; this relies on a path without a trailing slash.
  std::string parent = groupPath.substr(0, groupPath.find_last_of('/'));
  int parentFD = gSysCalls.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (parentFD < 0) {
    LogMessage(kLogClassError,
               "MPArchive:FindNewestArchiveFolderName: 'FSGetCatalogInfo' returned ^1 for 'Current "
               "Group' folder !",
               MacErrorFromErrno(errno));
    return;
  }
  HFSUniStr255 base;
  BuildArchiveFolderName(largest, &base);
  for (SInt32 i = 1; i <= 999; ++i) {
    HFSUniStr255 candidate = base;
    // The first try is the plain name, and a taken one is followed by " #2", " #3" and so on up to
    // " #999".
    if (i > 1) AppendNumberSuffix(&candidate, i);
    std::string host;
    struct stat st;
    if (HFSUniStr255ToHostName(candidate, &host) != noErr) break;
    if (fstatat(parentFD, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *out = candidate;
      break;
    }
  }
  gSysCalls.close(parentFD);
}
