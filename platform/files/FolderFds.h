// Open folder descriptors: every change the layer makes to a folder's
// entries (a create, a rename, a move, an exchange, a delete) and every fork
// it opens goes through a descriptor of the folder that holds the entry, with
// the entry's leaf name, never through a host path. A folder is opened
// beneath its volume's root without following a link on the way
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or O_NOFOLLOW
// component by component where the kernel lacks openat2), so a link planted
// in place of a folder can never redirect a step outside the volume or into
// another folder.
//
// While a FSKeepFolderDescriptors scope is alive (KeptFolders.h), descriptors
// are kept in a bounded process-wide cache keyed by the folder's (device,
// inode): a descriptor always names the folder it was opened on, wherever
// that folder has moved since, and its inode cannot be reused while the
// descriptor is open.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "FilesInternal.h"

// One open folder; closed when the cache and its last user let go of it.
class FolderFd {
 public:
  FolderFd(int fd, const struct stat& st) : fd_(fd), st_(st) {}
  ~FolderFd();
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;

  int fd() const { return fd_; }
  // The folder's facts when it was opened (its device and inode never change).
  const struct stat& st() const { return st_; }

 private:
  int fd_;
  struct stat st_;
};
using FolderFdRef = std::shared_ptr<const FolderFd>;

// The folder `folder` (a resolved folder) opened beneath its volume's root:
// fnfErr when its path now passes through a link or no longer leads to that
// very folder (device and inode), errFSNotAFolder for a non-folder.
[[nodiscard]] OSErr OpenFolder(const ResolvedItem& folder, FolderFdRef* out);
// The folder that holds `item` now, opened likewise: checked to hold an entry
// of the item's leaf name that is the item itself (device and inode), else
// fnfErr. *leaf gets that name. fBsyErr for a volume root. `callerChecks`:
// the caller checks what it opens there itself, so the folder last opened at
// that path is taken without a look (on a mismatch the caller asks again
// without it). `parentNow`: the caller's lstat of the item's folder path,
// read after the item was found there; the folder last opened at that path
// is then taken without a look when it is that folder.
[[nodiscard]] OSErr OpenItemFolder(const ResolvedItem& item, FolderFdRef* out, std::string* leaf,
                                   bool callerChecks = false, const struct stat* parentNow = nullptr);
// The kept descriptor of the folder `folderSt` (an lstat of it) names, or null
// when none is kept. A descriptor keeps its inode, so it is that very folder:
// looking in it is looking in the folder at the path the lstat was read at,
// as long as that folder is still there, without walking the path again.
FolderFdRef KeptFolderFd(const struct stat& folderSt);
// Opens `relative` (a path below the volume root, "" for the root itself)
// beneath the root descriptor `rootFd` with `flags` (O_CLOEXEC added), never
// following a link nor leaving the root. -1 with errno on failure (ELOOP or
// EXDEV for a link or a ".." on the way).
int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);
// True while a FSKeepFolderDescriptors scope is alive in the process.
bool KeepingFolderDescriptors();
// Drops every cached descriptor (the machine root changed; tests).
void ResetFolderFds();
// How many descriptors the cache holds (tests).
size_t CachedFolderFdCount();
