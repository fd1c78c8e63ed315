// Inner layer of the metadata store: where an attribute lives (the item's own
// "user." attributes or its sidecar) and how a sidecar is read and replaced.
// Used by the metadata calls only. Every function returns 0 or an errno value
// (EUCLEAN for a damaged sidecar) and may be called from any thread.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "AppleDouble.h"
#include "MacTypes.h"

// Prefix of the store's own bookkeeping attributes (Mac names).
inline constexpr const char* kMetaBookkeepingPrefix = "talvane.";
inline constexpr const char* kMetaCreateDateName = "talvane.createDate";
inline constexpr const char* kMetaBackupDateName = "talvane.backupDate";
inline constexpr const char* kMetaLockName = "talvane.locked";

// errno value reported for a damaged sidecar.
inline constexpr int kDamagedSidecarErrno = EUCLEAN;

// An item's place: the folder holding it and its leaf name.
struct ItemLocation {
  std::string dir;          // folder path ("." when the path had none)
  std::string leaf;         // the item's name
  std::string sidecarLeaf;  // "._" + leaf; empty when the item can have no sidecar
};

// Splits `path` (trailing slashes ignored).
ItemLocation LocateItem(const char* path);

// True for a bookkeeping name ("talvane." prefix).
bool IsBookkeepingName(const std::string& macName);

// The Linux attribute name of a Mac name.
std::string LinuxXattrName(const std::string& macName);

// Holds an exclusive advisory lock on the item's folder while alive, so that
// read-modify-write of its sidecars is serialised across threads and
// processes. `Error()` is the errno of opening or locking it (0 when held).
class SidecarLock {
 public:
  explicit SidecarLock(const ItemLocation& where);
  ~SidecarLock();
  SidecarLock(const SidecarLock&) = delete;
  SidecarLock& operator=(const SidecarLock&) = delete;
  int Error() const { return error_; }
  int DirFd() const { return dirFd_; }

 private:
  int dirFd_ = -1;  // the item's folder, open for the lock's lifetime
  int error_ = 0;   // errno of opening or locking the folder
};

// True when `leaf` (relative to `dirFd`, or a path with AT_FDCWD) is a
// regular file, not a link, that starts with the AppleDouble magic and version.
bool HasSidecarHeaderAt(int dirFd, const char* leaf);

// Reads the item's sidecar. `*exists` is false (and `image` empty) when there
// is none, and when the file under the sidecar's name is not one of ours (no
// AppleDouble magic and version: someone's own file). A sidecar of ours that
// is too big or fails to parse gives kDamagedSidecarErrno. `dirFd` is the
// folder when a lock holds it, or -1.
int LoadSidecar(const ItemLocation& where, int dirFd, AppleDoubleImage* image, bool* exists);

// The resource fork's length from the sidecar's entry table alone (0 when
// there is no sidecar or no fork entry); the fork itself is not read.
// `dirFd`: the item's folder, looked in instead of walking its path, or -1.
int ReadSidecarForkSize(const ItemLocation& where, UInt64* size, int dirFd = -1);

// Replaces the item's sidecar with `image` (removes it when the image is
// empty): written under a temporary name in the same folder, synced, renamed
// over the old one. `item` gives the owner and permission bits to copy. A
// file of someone else's under the sidecar's name is never replaced or
// removed: a non-empty image then gives EEXIST.
int SaveSidecar(const ItemLocation& where, int dirFd, const AppleDoubleImage& image,
                const struct stat& item);

// True when this thread vouched (MetaAssumeNoSidecar) that the item whose
// sidecar path is `sidecarPath` has none.
bool IsAssumedWithoutSidecar(const std::string& sidecarPath);

// IsAssumedWithoutSidecar, for a caller about to look for the sidecar: true
// when the look is to be skipped. The checking builds look all the same and
// abort when something is there.
bool SidecarLookSkipped(const std::string& sidecarPath);

// Counts a sidecar written or moved to `sidecarPath` on this thread and ends
// this thread's vouch for it.
void NoteSidecarWrite(const std::string& sidecarPath);

// Ends the reuse of this thread's MetaOneSidecarLook scope: a sidecar is
// about to be written, moved or removed on this thread.
void ForgetSidecarLook();

// True when this thread vouched (MetaAssumeBare) that the item at `path`
// holds nothing of the store's and has not stored `macName` on it since.
bool IsAssumedAbsent(const char* path, const std::string& macName);

// Counts a write of `macName` (attribute, Finder info, date or lock) to the
// item at `path` through the store on this thread.
void NoteItemWrite(const char* path, const std::string& macName);

// The item's own Linux attribute `linuxName`: read, set (flags 0) and
// removed by name, or through the descriptor of a MetaThroughDescriptor
// scope for `path`. The system calls' conventions (-1 and errno).
ssize_t GetItemXattr(const char* path, const char* linuxName, void* value, size_t size);
int SetItemXattr(const char* path, const char* linuxName, const void* value, size_t size);
int RemoveItemXattr(const char* path, const char* linuxName);

// The descriptor of a MetaThroughDescriptor scope for exactly `path` on this
// thread, or -1.
int ThroughDescriptor(const char* path);

// lstat of the item, as an errno value.
int StatItem(const char* path, struct stat* st);

// The look at an item its caller handed this thread (MetaNoteItemLook):
// true, with the item's lstat, when it was of exactly `path`. The look ends
// either way, as it does at any metadata call (LocateItem and StatItem end it).
bool TakeItemLook(const char* path, struct stat* st);
void ForgetItemLook();

// Reads attribute `macName` from the item or its sidecar into `value`.
// ENODATA when it is in neither place.
int StoreGetAttr(const char* path, const std::string& macName, std::vector<UInt8>* value);

// True (with 0 returned) when attribute `macName` is present anywhere.
int StoreHasAttr(const char* path, const std::string& macName, bool* present);

// Sets attribute `macName`, on the item when the file system takes it, else in
// the sidecar; the copy in the other place is removed after the new value is
// stored.
int StoreSetAttr(const char* path, const std::string& macName, const void* value, size_t size);

// Removes attribute `macName` from both places; ENODATA when it was in neither.
int StoreRemoveAttr(const char* path, const std::string& macName);

// Applies `edit` to the item's sidecar under the folder lock and saves it when
// `edit` returns 0. `edit` may return an errno to abandon the change.
template <typename Edit>
int EditSidecar(const char* path, Edit edit);

// Finder info bytes (zeros when absent); setting all zero removes them.
int GetFinderInfoBytes(const char* path, UInt8 out[32]);
int SetFinderInfoBytes(const char* path, const UInt8 in[32]);

// The whole resource fork (empty when absent), and its replacement.
int ReadForkBytes(const char* path, std::vector<UInt8>* fork);
int WriteForkBytes(const char* path, const void* data, size_t len);

// 0 when the item may be changed, EPERM when it is locked, else the errno of
// finding out.
int CheckNotLocked(const char* path);

// The Mac code of an errno from a write: EPERM from CheckNotLocked is fLckdErr.
OSErr LockedOrMacError(int err);

template <typename Edit>
int EditSidecar(const char* path, Edit edit) {
  struct stat st;
  if (int err = StatItem(path, &st)) return err;
  const ItemLocation where = LocateItem(path);
  if (where.sidecarLeaf.empty()) return ENAMETOOLONG;
  SidecarLock lock(where);
  if (lock.Error()) return lock.Error();
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(where, lock.DirFd(), &image, &exists)) return err;
  if (int err = edit(image)) return err;
  return SaveSidecar(where, lock.DirFd(), image, st);
}
