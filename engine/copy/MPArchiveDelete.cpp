// Deleting archive folders and emptied groups, relative to opened folders.
//
// The walk is depth first without recursion: a stack of levels, each an open
// folder read once from start to end. Files and links are unlinked in the
// folder that holds them; subfolders are opened without following links and
// become the next level; a level whose entries are done removes its own
// folder from its parent. No path is ever resolved again from the top, so a
// folder swapped for a link while the walk runs is removed as a link.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DebugLog.h"
#include "MPArchive.h"
#include "MPArchiveSpace.h"
#include "MacErrors.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void LogName(const char* hostName) { LogCStrings(hostName, nullptr, nullptr); }

// The reference of `parentPath`/`name` into *ref when it can still be made.
void SetFailedItem(FSRef* ref, const std::string& parentPath, const char* name) {
  if (ref == nullptr) return;
  std::string path = parentPath + "/" + name;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr) != noErr)
    std::memset(ref, 0, sizeof *ref);
}

// Clears the immutable flag (the lock) of a file or folder of `dirFD`;
// 0, or the errno of a failed unlock.
int UnlockItem(int dirFD, const char* name, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 0;
  int fd = gSysCalls.openat(dirFD, name,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0), 0);
  if (fd < 0) return 0;  // nothing reachable to unlock; the deletion reports the failure
  int flags = 0, result = 0;
  if (gSysCalls.ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    if (gSysCalls.ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) result = errno;
  }
  gSysCalls.close(fd);
  return result;
}

struct Level {
  DIR* dir;          // the open folder, read once
  int parentFD;      // the folder holding it (the level below, or the caller's)
  std::string name;  // its name in the parent
  std::string path;  // its host path (logs and failed-item references)
};

// Removes the folder `name` of `parentFD` and everything in it. With
// `makeWritable` each folder is first given owner read, write and search.
// The last error (0 when the folder is gone).
OSErr RemoveTree(int parentFD, const std::string& parentPath, const std::string& name,
                 bool makeWritable, FSRef* failedItem) {
  OSErr lastErr = noErr;
  bool failedSet = false;  // the first item that could not be deleted is the one reported
  auto setFailed = [&](const std::string& dirPath, const char* child) {
    if (failedSet) return;
    failedSet = true;
    SetFailedItem(failedItem, dirPath, child);
  };
  std::vector<Level> levels;
  auto openLevel = [&](int dirFD, const std::string& dirPath, const std::string& child) -> bool {
    int fd = gSysCalls.openat(dirFD, child.c_str(), kOpenFolderFlags, 0);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
      lastErr = MacErrorFromErrno(errno);
      if (fd >= 0) gSysCalls.close(fd);
      LogName(child.c_str());
      LogMessage(kLogClassError, "MPArchive:DeleteArchiveItems: 'FSOpenIterator' returned ^1.",
                 lastErr);
      setFailed(dirPath, child.c_str());
      return false;
    }
    if (makeWritable) {
      struct stat st;
      if (fstat(dirfd(d), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        (void)gSysCalls.fchmod(dirfd(d), (st.st_mode & 07777) | S_IRWXU);
    }
    levels.push_back(Level{d, dirFD, child, dirPath + "/" + child});
    return true;
  };
  if (!openLevel(parentFD, parentPath, name)) return lastErr;
  while (!levels.empty()) {
    Level& level = levels.back();
    const int here = dirfd(level.dir);
    bool descended = false;
    while (dirent* e = readdir(level.dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      struct stat st;
      if (fstatat(here, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone already
      if (int err = UnlockItem(here, e->d_name, st)) {
        LogName(e->d_name);
        LogMessage(kLogClassError,
                   "MPArchive:DeleteArchiveItems: ERROR ^1 from 'FSSetCatalogInfo' - trying to "
                   "unlock old item '^v1' before deleting it!",
                   MacErrorFromErrno(err));
      }
      if (S_ISDIR(st.st_mode)) {
        std::string path = level.path;  // `level` moves when the stack grows
        if (openLevel(here, path, e->d_name)) {
          descended = true;
          break;
        }
        continue;
      }
      if (gSysCalls.unlinkat(here, e->d_name, 0) != 0) {
        lastErr = MacErrorFromErrno(errno);
        setFailed(level.path, e->d_name);
        LogName(e->d_name);
        LogMessage(kLogClassError, "MPArchive:DeleteArchiveItems: Error ^1 deleting the file '^v1'!",
                   lastErr);
      }
    }
    if (descended) continue;
    Level done = std::move(levels.back());
    levels.pop_back();
    closedir(done.dir);
    if (gSysCalls.unlinkat(done.parentFD, done.name.c_str(), AT_REMOVEDIR) != 0) {
      lastErr = MacErrorFromErrno(errno);
      setFailed(done.path.substr(0, done.path.size() - done.name.size() - 1), done.name.c_str());
      LogName(done.name.c_str());
      LogMessage(kLogClassError, "MPCopy:DeleteArchiveItems: Error ^1 deleting the folder '^v1'!",
                 lastErr);
    }
  }
  return lastErr;
}

// Removes the file `name` of the group when it is there; the error otherwise
// (noErr when it was absent).
OSErr RemoveGroupFile(int groupFD, const char* name) {
  if (gSysCalls.unlinkat(groupFD, name, 0) == 0 || errno == ENOENT) return noErr;
  return MacErrorFromErrno(errno);
}

}  // namespace

OSErr DeleteArchiveItems(int parentFD, const std::string& parentPath, const std::string& hostName,
                         FSRef* failedItem) {
  return RemoveTree(parentFD, parentPath, hostName, false, failedItem);
}

Boolean DeleteArchiveItems2(int parentFD, const std::string& parentPath,
                            const std::string& hostName, const HFSUniStr255* name) {
  OSErr err = RemoveTree(parentFD, parentPath, hostName, true, nullptr);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "MPArchive:DeleteArchiveItems2: ERROR ^1 returned from 'system(rm -R)' for the "
               "folder '^v1'.",
               err);
    return false;
  }
  return true;
}

void DeleteEmptyGroupFolders(GroupFolderList* list) {
  for (GroupFolderEntry& group : list->groups) {
    if (group.time == 0) continue;
    bool allDeleted = true;
    if (group.archives)
      for (const ArchiveFolderEntry& a : group.archives->entries)
        if (!(a.flags & kArchiveEntryDeleted)) allDeleted = false;
    if (!allDeleted) continue;
    int groupFD = gSysCalls.openat(list->archiveFD, group.hostName.c_str(), kOpenFolderFlags, 0);
    if (groupFD < 0) continue;
    struct {
      const char* name;
      const char* line;
    } const files[] = {
        {kGroupFolderSizeName,
         "ERROR ^1 trying to delete 'GroupFolderSize' file from empty group folder '^v1'."},
        {kOldGroupFolderSizeName,
         "ERROR ^1 trying to delete old '.GroupFolderSize' file from empty group folder '^v1'."},
        {".DS_Store", "ERROR ^1 trying to delete old '.DS_Store' file from empty group folder '^v1'."},
    };
    for (const auto& f : files) {
      if (OSErr err = RemoveGroupFile(groupFD, f.name); err != noErr) {
        LogUniStrings(&group.name, nullptr, nullptr);
        LogMessage(kLogClassError, f.line, err);
      }
    }
    gSysCalls.close(groupFD);
    if (gSysCalls.unlinkat(list->archiveFD, group.hostName.c_str(), AT_REMOVEDIR) != 0) {
      LogUniStrings(&group.name, nullptr, nullptr);
      LogMessage(kLogClassError, "ERROR ^1 trying to delete empty group folder '^v1'.",
                 MacErrorFromErrno(errno));
    }
  }
}
