// Scanning an archive folder: its groups, their size records and their dated
// archive folders, all found relative to the opened archive folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MPArchive.h"
#include "MPArchiveSpace.h"
#include "MacErrors.h"
#include "TextUtils.h"
#include "SysCalls.h"

namespace {

// The folders of `dirFD` (links and files passed over), with their names;
// an iterator that cannot be opened gives an error and no entry.
OSErr ListFolders(int dirFD, std::vector<std::pair<std::string, HFSUniStr255>>* out) {
  // The stream takes over the descriptor it is given and closedir closes it, so it gets a
  // duplicate and the caller's dirFD stays open.
  int fd = dup(dirFD);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (d == nullptr) {
    // errno is read before the close below, which may overwrite it.
    OSErr err = MacErrorFromErrno(errno);
    if (fd >= 0) gSysCalls.close(fd);
    return err;
  }
  // A duplicate shares its read position with dirFD, so without this a second listing through the
  // same descriptor would begin where the first one ended.
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    HFSUniStr255 name;
    if (HostNameToHFSUniStr255(e->d_name, std::strlen(e->d_name), &name) != noErr) continue;
    out->emplace_back(e->d_name, name);
  }
  closedir(d);
  return noErr;
}

// Builds the UniChar form of kCurrentGroupName on the first call and reuses it; widening char by
// char is right only while that name is plain ASCII.
Boolean IsCurrentGroupName(const HFSUniStr255* name) {
  static const HFSUniStr255 current = [] {
    HFSUniStr255 n{};
    for (const char* p = kCurrentGroupName; *p; ++p) n.unicode[n.length++] = UniChar(*p);
    return n;
  }();
  return EqualUniStr(name, &current, false);
}

}  // namespace

OSErr ScanGroupFolders(const FSRef* archiveFolder, GroupFolderList* list,
                       const GroupFolderSizeRecord* currentRecord) {
  // A list that is already open keeps its descriptor and path, and the groups found are appended
  // to those it holds.
  if (list->archiveFD < 0) {
    char path[4096];
    OSErr err = FSRefMakePath(archiveFolder, reinterpret_cast<UInt8*>(path), sizeof path);
    if (err != noErr) return err;
    int fd = gSysCalls.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      err = MacErrorFromErrno(errno);
      LogMessage(kLogClassError, "MPArchive:ScanGroupFolders: 'FSOpenIterator' returned ^1.", err);
      return err;
    }
    // Stored before the listing, so that DisposeGroupFolderList closes it whatever happens next.
    list->archiveFD = fd;
    list->archivePath = path;
  }
  std::vector<std::pair<std::string, HFSUniStr255>> folders;
  if (OSErr err = ListFolders(list->archiveFD, &folders); err != noErr) {
    LogMessage(kLogClassError, "MPArchive:ScanGroupFolders: 'FSOpenIterator' returned ^1.", err);
    // An unreadable archive folder counts as one without groups. MakeArchiveSpace then ends with
    // 400, because the free blocks alone were already too few, and PruneOldArchives finds nothing
    // to delete.
    return noErr;
  }
  for (auto& [hostName, name] : folders) {
    GroupFolderEntry entry{};
    entry.name = name;
    entry.hostName = hostName;
    if (IsCurrentGroupName(&name)) {
      entry.time = 0;
      if (currentRecord) entry.record = *currentRecord;
    } else {
      entry.time = ParseLeadingNumber(&name);
      // A folder called "Notes" is dropped here, before its size record is looked for.
      if (name.length == 0 || name.unicode[0] < '0' || name.unicode[0] > '9') continue;
    }
    OSErr err = ReadFolderGroupSize(list->archivePath + "/" + hostName, &entry.record, nullptr);
    // The group stays in the list when its record can't be read, so its archives can still be
    // found and deleted.
    if (err != noErr)
      LogMessage(kLogClassError, "MPArchive:ScanGroupFolders: ERROR - 'ReadGroupFolderSize' returned ^1.",
                 err);
    list->groups.push_back(std::move(entry));
  }
  return noErr;
}

OSErr ScanArchiveFolders(GroupFolderList* list, GroupFolderEntry* group) {
  // Frees the list of an earlier scan (deleting NULL does nothing), so pointers into its entries
  // end here. The new list is set before the folder is opened: after an error it is empty, not
  // NULL.
  delete group->archives;
  group->archives = new ArchiveFolderList;
  int groupFD = gSysCalls.openat(list->archiveFD, group->hostName.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  std::vector<std::pair<std::string, HFSUniStr255>> folders;
  OSErr err = groupFD < 0 ? MacErrorFromErrno(errno) : ListFolders(groupFD, &folders);
  if (groupFD >= 0) gSysCalls.close(groupFD);
  if (err != noErr) {
    LogMessage(kLogClassError, "MPArchive:ScanArchiveFolders: 'FSOpenIterator' returned ^1.", err);
    return err;
  }
  for (auto& [hostName, name] : folders) {
    if (name.length == 0 || name.unicode[0] < '0' || name.unicode[0] > '9') continue;
    group->archives->entries.push_back(
        ArchiveFolderEntry{0, name, hostName, ParseLeadingNumber(&name)});
  }
  return noErr;
}

// Goes on past a group that fails, so the others still get their lists; both callers nevertheless
// delete nothing unless the result is noErr.
OSErr ScanAllArchiveFolders(GroupFolderList* list) {
  OSErr first = noErr;
  for (GroupFolderEntry& group : list->groups) {
    OSErr err = ScanArchiveFolders(list, &group);
    if (first == noErr) first = err;
  }
  return first;
}

// Works on a list whose scan failed halfway and may be called twice: freed pointers and the
// descriptor are reset, which leaves the list ready for another scan.
void DisposeGroupFolderList(GroupFolderList* list) {
  for (GroupFolderEntry& group : list->groups) {
    delete group.archives;
    group.archives = nullptr;
  }
  list->groups.clear();
  if (list->archiveFD >= 0) gSysCalls.close(list->archiveFD);
  list->archiveFD = -1;
}

OSErr IsTotalSpaceSufficient(const GroupFolderList* list, UInt64 neededBytes,
                             UInt64 neededBlocks, const FSVolumeInfo* volume) {
  UInt64 blocks = volume->freeBlocks, bytes = volume->freeBytes;
  // An upper bound, since the current group and archives too young to delete count as well; a pass
  // here can still end in 403 later. With 100 blocks free and groups of 300 and 50, the sum is
  // 450: a need of 400 passes, one of 500 does not.
  for (const GroupFolderEntry& group : list->groups) {
    blocks += group.record.blockCount;
    bytes += group.record.byteCount;
  }
  if (blocks < neededBlocks) {
    LogMessage(kLogClassError,
               "MPArchive:IsTotalSpaceSufficient: total blocks available to be deleted (^u1) is "
               "less than neededBlocks (^u3)",
               blocks, 0, neededBlocks);
    return kArchiveVolumeTooSmallErr;
  }
  if (bytes < neededBytes) {
    LogMessage(kLogClassError,
               "MPArchive:IsTotalSpaceSufficient: total space available to be deleted (^1 K) is "
               "less than needed (^3 K)",
               bytes / 1024, 0, neededBytes / 1024);
    return kArchiveSpaceNotDeletableErr;
  }
  return noErr;
}
