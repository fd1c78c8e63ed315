// The ".metadata_never_index" markers of the volumes a run writes to.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "SysCalls.h"

namespace {

// Creates a marker in the root folder of a volume, tags it with an extended attribute, and later
// removes only markers that carry the tag. AddNeverIndexVolume records a volume in a growable list
// and has CreateNeverIndexFile try to make the marker. RemoveNeverIndexFiles walks that list and
// releases it, while RemoveAllNeverIndexFiles needs no list and goes through the mounted volumes
// instead. Both removals go through RemoveTaggedMarker, working from a descriptor of the root
// folder.
constexpr const char kMarkerName[] = ".metadata_never_index";
// The tag that tells a marker this system made from a user's own.
constexpr const char kMarkerTag[] = "user.talvane.never-index";

// The host path of the volume's root folder; empty on failure.
std::string VolumeRootPath(FSVolumeRefNum vRefNum) {
  FSRef root;
  if (FSGetVolumeInfo(vRefNum, 0, nullptr, 0, nullptr, nullptr, &root) != noErr) return {};
  UInt8 path[1024];
  if (FSRefMakePath(&root, path, sizeof path) != noErr) return {};
  return reinterpret_cast<const char*>(path);
}

// The marker is then reached relative to this descriptor, so creating, checking and unlinking all
// act in the same folder even if the path comes to name another one.
int OpenRoot(const std::string& root) {
  return gSysCalls.open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Removes the marker in the root folder when it is a regular file carrying our tag.
bool RemoveTaggedMarker(int rootFD) {
  // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO; the S_ISREG test then
  // rejects it.
  int fd = gSysCalls.openat(rootFD, kMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat st;
  char value[4];
  // Only the presence of the tag counts, not its content. The tag is written as one byte, and a
  // value longer than the four bytes of the buffer makes fgetxattr fail, so such a file is left in
  // place.
  bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              fgetxattr(fd, kMarkerTag, value, sizeof value) >= 0;
  gSysCalls.close(fd);
  return ours && gSysCalls.unlinkat(rootFD, kMarkerName, 0) == 0;
}

}  // namespace

void MakeNeverIndexFilePath(FSVolumeRefNum vRefNum, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = 0;
  std::string path = VolumeRootPath(vRefNum);
  if (path.empty()) return;
  if (path.back() != '/') path += '/';
  path += kMarkerName;
  // The extra byte is the terminating zero. For the root "/" the path has 22 characters and needs
  // a buffer of 23; with less, the caller gets the empty string set above, not a cut-off path.
  if (path.size() + 1 > size) return;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
}

void CreateNeverIndexFile(NeverIndexEntry* entry) {
  std::string root = VolumeRootPath(entry->vRefNum);
  if (root.empty()) return;
  int rootFD = OpenRoot(root);
  if (rootFD < 0) return;
  // O_EXCL | O_NOFOLLOW: an existing marker, or a link planted in its place,
  // is left alone.
  int fd = gSysCalls.openat(rootFD, kMarkerName,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)gSysCalls.fsetxattr(fd, kMarkerTag, "1", 1, 0);
    gSysCalls.close(fd);
    entry->flags |= kNeverIndexCreated;
  }
  gSysCalls.close(rootFD);
}

void AddNeverIndexVolume(NeverIndexList* list, FSVolumeRefNum vRefNum) {
  if (list->entries == nullptr) {
    list->entries = static_cast<NeverIndexEntry*>(std::calloc(16, sizeof(NeverIndexEntry)));
    if (list->entries == nullptr) return;
    list->capacity = 16;
    list->count = 0;
  }
  SInt32 slot = -1;
  // Entries are filled from the front without gaps, so the first zero vRefNum ends the search: no
  // later slot can hold the volume.
  for (SInt32 i = 0; i < list->capacity; ++i) {
    if (list->entries[i].vRefNum == vRefNum) return;
    if (list->entries[i].vRefNum == 0) {
      slot = i;
      break;
    }
  }
  // With all 16 slots in use the scan leaves slot at -1. The array then grows to 32, entries 16 to
  // 31 are zeroed so that they read as free, and the new volume takes slot 16.
  if (list->count >= list->capacity || slot < 0) {
    SInt32 grown = list->capacity + 16;
    auto* entries = static_cast<NeverIndexEntry*>(
        std::realloc(list->entries, sizeof(NeverIndexEntry) * static_cast<size_t>(grown)));
    // A failed realloc leaves the old block valid and still owned by the list; the volume is
    // simply not listed and gets no marker.
    if (entries == nullptr) return;
    std::memset(entries + list->capacity, 0, sizeof(NeverIndexEntry) * 16);
    slot = list->capacity;
    list->entries = entries;
    list->capacity = grown;
  }
  list->entries[slot].vRefNum = vRefNum;
  list->entries[slot].flags = 0;
  list->count += 1;
  CreateNeverIndexFile(&list->entries[slot]);
}

void RemoveNeverIndexFiles(NeverIndexList* list) {
  for (SInt32 i = 0; list->entries != nullptr && i < list->capacity; ++i) {
    NeverIndexEntry* e = &list->entries[i];
    if (e->vRefNum == 0) break;
    // Without the flag the marker was not made through this entry, so the volume is not touched
    // even if a marker exists there.
    if (e->vRefNum < 0 && (e->flags & kNeverIndexCreated)) {
      std::string root = VolumeRootPath(e->vRefNum);
      int rootFD = root.empty() ? -1 : OpenRoot(root);
      if (rootFD >= 0) {
        (void)RemoveTaggedMarker(rootFD);
        gSysCalls.close(rootFD);
      }
    }
    e->vRefNum = 0;
    e->flags = 0;
  }
  std::free(list->entries);
  // Back in the unallocated state, the list can be used again: the next AddNeverIndexVolume
  // allocates afresh.
  list->entries = nullptr;
  list->capacity = 0;
  list->count = 0;
}

void RemoveAllNeverIndexFiles() {
  // Volume indexes start at 1, and the first failing lookup ends the walk. A volume whose path or
  // root folder can't be opened is only skipped.
  for (ItemCount index = 1;; ++index) {
    FSVolumeRefNum vRefNum = 0;
    FSRef root;
    if (FSGetVolumeInfo(0, index, &vRefNum, 0, nullptr, nullptr, &root) != noErr) break;
    UInt8 path[1024];
    if (FSRefMakePath(&root, path, sizeof path) != noErr) continue;
    std::string marker = reinterpret_cast<const char*>(path);
    if (marker.back() != '/') marker += '/';
    marker += kMarkerName;
    int rootFD = OpenRoot(reinterpret_cast<const char*>(path));
    if (rootFD < 0) continue;
    struct stat st;
    if (fstatat(rootFD, kMarkerName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      LogCStrings(marker.c_str(), nullptr, nullptr);
      if (RemoveTaggedMarker(rootFD)) {
        LogMessage(kLogFileCopyingDetails,
                   "MPCopy:RemoveAllNeverIndexFiles: Removed the never-index file at the path "
                   "'^v1'.");
      }
    }
    gSysCalls.close(rootFD);
  }
}
