// Creating, deleting, renaming, moving and exchanging objects. Each keeps the
// catalog store and the sidecars consistent with the object it changed.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "CatalogFacts.h"
#include "FilesInternal.h"
#include "FolderFds.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

OSErr CheckWritableFolder(const ResolvedItem& parent) {
  if (!S_ISDIR(parent.st.st_mode)) return errFSNotAFolder;
  if (parent.vol->readOnly) return wPrErr;
  return noErr;
}

OSErr IsLocked(const ResolvedItem& item) {
  if (S_ISLNK(item.st.st_mode)) return noErr;
  Boolean locked = 0;
  if (OSErr err = MetaIsLocked(item.path.c_str(), &locked)) return err;
  return locked ? OSErr(fLckdErr) : OSErr(noErr);
}

// Common front of the create calls: parent, its descriptor and the new
// name's host bytes.
OSErr PrepareCreate(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                    ResolvedItem* parent, FolderFdRef* dir, std::string* hostName) {
  if (OSErr err = HostNameFromUnits(name, nameLength, hostName)) return err;
  if (OSErr err = ResolveRef(parentRef, parent)) return err;
  if (OSErr err = CheckWritableFolder(*parent)) return err;
  if (IsHiddenEntry(parent->path, *hostName, parent->nodeID == fsRtDirID)) return bdNamErr;
  return OpenFolder(*parent, dir);
}

// True unless folder `dir` surely has no entry under the sidecar name of `name`.
bool SidecarEntryIn(const FolderFd& dir, const std::string& name) {
  struct stat st;
  const std::string sidecar = "._" + name;
  return fstatat(dir.fd(), sidecar.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
         (errno != ENOENT && errno != ENAMETOOLONG);
}

// Ends a change of folder entries that failed with `err`. A refusal because
// the name is taken (dupFNErr) shows an entry the folder's index may not
// know: another program made it, maybe within the clock tick of an earlier
// change, so the folder's stamp need not show it. The index then goes, and
// the next lookup reads the folder again.
void EndFailedFolderChange(const FolderChangeToken& change, OSErr err) {
  EndFolderChange(change, {}, {});
  if (err == dupFNErr) ForgetFolderIndex(change.dev, change.ino);
}

// `noSidecars`: the folder was seen to hold no sidecar just before the create.
// `fd`: the new item's descriptor when still open, else -1.
// `dir`: the parent's descriptor, in which the item is looked at when `fd` is -1.
OSErr FinishCreate(const ResolvedItem& parent, const FolderFd& dir, const std::string& hostName,
                   FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                   FSSpec* newSpec, ResolvedItem* item, bool noSidecars, int fd = -1) {
  if (OSErr err = fd >= 0 ? ResolveChild(parent, hostName, item, fd)
                          : ResolveChildAt(parent, dir.fd(), hostName, item))
    return err;
  // A stale sidecar left by an earlier item of this name must not attach to
  // this one. Looked for in the folder's descriptor: a name with no entry
  // needs nothing more. One that can't be removed fails the create, which
  // is then undone: the new item would otherwise show the old one's metadata.
  if (!noSidecars && SidecarEntryIn(dir, hostName))
    if (OSErr err = MetaDeleteSidecar(item->path.c_str())) return err;
  FSRef ref;
  MakeRefForItem(*item, &ref);
  if (catalogInfo && (whichInfo & kFSCatInfoSettableInfo))
    if (OSErr err = SetNewItemCatalogInfo(&ref, item, whichInfo & kFSCatInfoSettableInfo,
                                          catalogInfo, fd))
      return err;
  if (newRef) *newRef = ref;
  if (newSpec)
    if (OSErr err = MakeSpecForItem(*item, newSpec)) return err;
  return noErr;
}

// Removes sidecars left in a folder whose items are gone, so it can be removed.
bool RemoveOrphanSidecars(const std::string& dirPath) {
  DIR* d = opendir(dirPath.c_str());
  if (!d) return false;
  std::vector<std::string> sidecars;
  bool onlySidecars = true;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    if (IsSidecarName(n) && MetaIsOwnSidecar(dirPath, n)) sidecars.emplace_back(n);
    else onlySidecars = false;
  }
  closedir(d);
  if (!onlySidecars) return false;
  for (const std::string& s : sidecars)
    if (gSysCalls.unlinkat(AT_FDCWD, Join(dirPath, s).c_str(), 0) != 0) return false;
  return true;
}

// Re-finds the moved or renamed object and hands out its reference.
// `record`: the new place goes into the catalog store.
OSErr FinishRelocation(const ResolvedItem& item, UInt32 newParentID, const std::string& newName,
                       FSRef* newRef, bool record = true) {
  // A file this thread made and kept open has left its first place: it is
  // found by its reference from here on.
  ForgetCreatedFile(item.st.st_dev, item.st.st_ino);
  if (record) RecordLocation(*item.vol, item.nodeID, newParentID, newName);
  if (!newRef) return noErr;
  // A rename keeps the object: its device, inode, type and birth time, which
  // are what a reference holds, are those read before it. A reference holds
  // no path, so none is built.
  ResolvedItem moved;
  moved.vol = item.vol;
  moved.st = item.st;
  moved.birthNs = item.birthNs;
  moved.nodeID = item.nodeID;
  moved.parentID = newParentID;
  moved.name = newName;
  MakeRefForItem(moved, newRef);
  return noErr;
}

// Renames item (the entry `leaf` of folder `from`) to newName in folder `to`
// (whose host path is newDir) without replacing anything, sidecar along.
// `noSidecars`: both folders were seen to hold no sidecar just before.
OSErr RelocateItem(const ResolvedItem& item, const FolderFd& from, const std::string& leaf,
                   const FolderFd& to, const std::string& newDir, const std::string& newName,
                   bool noSidecars) {
  if (gSysCalls.renameat2(from.fd(), leaf.c_str(), to.fd(), newName.c_str(), RENAME_NOREPLACE) != 0)
    return LastErrno();
  if (noSidecars) return noErr;
  const std::string newPath = Join(newDir, newName);
  if (OSErr err = MetaRenameSidecar(item.path.c_str(), newPath.c_str())) {
    // Keep item and sidecar together: put the item back.
    (void)gSysCalls.renameat2(to.fd(), newName.c_str(), from.fd(), leaf.c_str(), RENAME_NOREPLACE);
    return err;
  }
  return noErr;
}

// A create that failed after its item was made takes the item away again,
// so that a failed create leaves nothing behind: a folder only while it is
// still empty, a file only while its name still names the file made (`made`,
// from the new file's descriptor); a sidecar the failed set-up wrote goes
// with it.
void UndoCreate(const ResolvedItem& parent, const FolderFd& dir, const std::string& name,
                const struct stat* made) {
  if (made != nullptr) {
    struct stat named {};
    if (::fstatat(dir.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        made->st_dev != named.st_dev || made->st_ino != named.st_ino)
      return;
  }
  const FolderChangeToken change = BeginFolderChange(parent.path, nullptr, dir.fd());
  const bool gone = gSysCalls.unlinkat(dir.fd(), name.c_str(), made ? 0 : AT_REMOVEDIR) == 0;
  if (gone) (void)MetaDeleteSidecar(Join(parent.path, name).c_str());
  EndFolderChange(change, gone ? std::string_view(name) : std::string_view(), {});
}

// Undoes the create of the file open on `fd` (see UndoCreate).
void UndoCreateFile(const ResolvedItem& parent, const FolderFd& dir, const std::string& name, int fd) {
  struct stat made {};
  if (::fstat(fd, &made) == 0) UndoCreate(parent, dir, name, &made);
}

}  // namespace

OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                          FSRef* newRef, FSSpec* newSpec) {
  ResolvedItem parent, item;
  FolderFdRef dir;
  std::string hostName;
  if (OSErr err = PrepareCreate(parentRef, nameLength, name, &parent, &dir, &hostName)) return err;
  // A file kept open is a copy's: its folder is looked up next (the name it
  // is to take), so the folder's index is read before the create if it has
  // none, and kept up to date by it.
  const bool keep = KeepingCreatedFiles();
  const FolderChangeToken change = BeginFolderChange(parent.path, &parent.st, dir->fd(), keep);
  const int fd = gSysCalls.openat(dir->fd(), hostName.c_str(),
                                  (keep ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  0666);
  if (fd < 0) {
    const OSErr openErr = LastErrno();
    EndFailedFolderChange(change, openErr);
    return openErr;
  }
  const UInt64 folderVersion = EndFolderChange(change, {}, hostName);
  if (!keep) {
    // Set up through its descriptor, as the folders are, then closed.
    OSErr err = FinishCreate(parent, *dir, hostName, whichInfo, catalogInfo, newRef, newSpec, &item,
                             change.noSidecars, fd);
    struct stat made {};
    const bool known = ::fstat(fd, &made) == 0;
    if (gSysCalls.close(fd) != 0 && err == noErr) err = LastErrno();
    if (err != noErr && known) UndoCreate(parent, *dir, hostName, &made);
    return err;
  }
  if (OSErr err = FinishCreate(parent, *dir, hostName, whichInfo, catalogInfo, newRef, newSpec, &item,
                               change.noSidecars, fd)) {
    UndoCreateFile(parent, *dir, hostName, fd);
    (void)gSysCalls.close(fd);
    return err;
  }
  KeepCreatedFile(fd, item.st, item.path, parent.st, folderVersion);
  return noErr;
}

OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength,
                               const UniChar* name, FSCatalogInfoBitmap whichInfo,
                               const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec,
                               UInt32* newDirID) {
  ResolvedItem parent, item;
  FolderFdRef dir;
  std::string hostName;
  if (OSErr err = PrepareCreate(parentRef, nameLength, name, &parent, &dir, &hostName)) return err;
  const FolderChangeToken change = BeginFolderChange(parent.path, &parent.st, dir->fd());
  if (gSysCalls.mkdirat(dir->fd(), hostName.c_str(), 0777) != 0) {
    const OSErr mkdirErr = LastErrno();
    EndFailedFolderChange(change, mkdirErr);
    return mkdirErr;
  }
  EndFolderChange(change, {}, hostName);
  // Its catalog information is set through its own descriptor, so nothing
  // put in place of a folder above it later can take the changes elsewhere.
  const int fd = gSysCalls.openat(dir->fd(), hostName.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    const OSErr err = LastErrno();
    UndoCreate(parent, *dir, hostName, nullptr);
    return err;
  }
  const OSErr err = FinishCreate(parent, *dir, hostName, whichInfo, catalogInfo, newRef, newSpec,
                                 &item, change.noSidecars, fd);
  // A read-only folder descriptor has nothing to write back: its close
  // cannot fail the create.
  (void)gSysCalls.close(fd);
  if (err) {
    UndoCreate(parent, *dir, hostName, nullptr);
    return err;
  }
  if (newDirID) *newDirID = item.nodeID;
  return noErr;
}

OSErr FSDeleteObject(const FSRef* ref) {
  ResolvedItem item;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (item.nodeID == fsRtDirID) return fBsyErr;
  if (item.vol->readOnly) return wPrErr;
  if (OSErr err = IsLocked(item)) return err;
  const bool isDir = S_ISDIR(item.st.st_mode);
  FolderFdRef dir;
  std::string leaf;
  if (OSErr err = OpenItemFolder(item, &dir, &leaf)) return err;
  const FolderChangeToken change = BeginFolderChange(ParentPath(item.path), nullptr, dir->fd());
  // unlinkat removes a link itself, never what it names.
  if (gSysCalls.unlinkat(dir->fd(), leaf.c_str(), isDir ? AT_REMOVEDIR : 0) != 0) {
    const int e = errno;
    if (!(isDir && e == ENOTEMPTY && RemoveOrphanSidecars(item.path) &&
          gSysCalls.unlinkat(dir->fd(), leaf.c_str(), AT_REMOVEDIR) == 0)) {
      EndFolderChange(change, {}, {});
      return MacErrorFromErrno(e);
    }
  }
  // The item is gone: a sidecar that cannot be removed now is an orphan that
  // the next item of this name clears, not a failure of the delete.
  (void)MetaDeleteSidecar(item.path.c_str());
  EndFolderChange(change, item.name, {});
  if (isDir) ForgetFolderIndex(item.st.st_dev, item.st.st_ino);
  ForgetCreatedFile(item.st.st_dev, item.st.st_ino);
  // What the store holds of the item goes with it, unless another link
  // still names its file.
  if (isDir || item.st.st_nlink <= 1) ForgetNodeID(*item.vol, item.nodeID, item.st.st_dev, item.st.st_ino);
  return noErr;
}

OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name,
                      TextEncoding textEncodingHint, FSRef* newRef) {
  std::string newName;
  if (OSErr err = HostNameFromUnits(name, nameLength, &newName)) return err;
  ResolvedItem item;
  struct stat dirSt;
  UInt64 dirBirth;
  const struct stat* known = nullptr;
  // The file this thread made and keeps open, in a folder whose entries
  // nothing changed since it was made there (its index says so against one
  // look at the folder's path now, which also finds the folder there): the
  // name it was made under is still its own, so it is not looked for again,
  // and that look serves the name check and the change below.
  int keptFd = -1;
  std::string dir;  // the item's folder path
  if (ResolveKeptFile(ref, &item, &keptFd, false)) {
    dir = ParentPath(item.path);
    if (StatItem(dir, &dirSt, &dirBirth) && KeptFileStillNamed(item.st.st_dev, item.st.st_ino, dirSt))
      known = &dirSt;
  }
  if (!known) {
    if (OSErr err = ResolveRef(ref, &item)) return err;
    dir = ParentPath(item.path);
  }
  if (item.nodeID == fsRtDirID) return paramErr;  // a volume is renamed by its owner
  if (item.vol->readOnly) return wPrErr;
  if (OSErr err = IsLocked(item)) return err;
  if (IsHiddenEntry(dir, newName, item.parentID == fsRtDirID)) return bdNamErr;
  if (newName != item.name) {
    // Another object that HFS+ holds equal to the new name blocks the rename;
    // the item itself (a case-only rename) does not.
    // One look at the folder serves the name check and the change.
    if (!known && StatItem(dir, &dirSt, &dirBirth)) known = &dirSt;
    std::string existing;
    if (FindNameInFolder(dir, newName, &existing, known) == noErr && existing != item.name)
      return dupFNErr;
    FolderFdRef folder;
    std::string leaf;
    if (OSErr err = OpenItemFolder(item, &folder, &leaf, false, known)) return err;
    const FolderChangeToken change = BeginFolderChange(dir, known, folder->fd());
    const OSErr err = RelocateItem(item, *folder, leaf, *folder, dir, newName, change.noSidecars);
    if (err) {
      EndFailedFolderChange(change, err);
      return err;
    }
    EndFolderChange(change, item.name, newName);
    // A file that stays in its folder and has no recorded place needs none:
    // a reference made before the rename finds it again by its inode in that
    // folder, so the store is not written (and cached folder paths stay good).
    // Only this process can have recorded one for a file this thread has
    // just made and still holds, so the store file is not looked at then.
    UInt32 recordedParent = 0;
    std::string recordedName;
    if (!S_ISDIR(item.st.st_mode) &&
        !(KeptCreatedFile(item.st.st_dev, item.st.st_ino)
              ? KnownLocation(*item.vol, item.nodeID, &recordedParent, &recordedName)
              : RecordedLocation(*item.vol, item.nodeID, &recordedParent, &recordedName)))
      return FinishRelocation(item, item.parentID, newName, newRef, false);
  }
  return FinishRelocation(item, item.parentID, newName, newRef);
}

OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef) {
  ResolvedItem item, dest;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (OSErr err = ResolveRef(destDirectory, &dest)) return err;
  if (item.vol->vRefNum != dest.vol->vRefNum) return diffVolErr;
  if (OSErr err = CheckWritableFolder(dest)) return err;
  if (item.nodeID == fsRtDirID) return badMovErr;
  if (OSErr err = IsLocked(item)) return err;
  // A folder cannot go into itself or one of its own folders.
  if (S_ISDIR(item.st.st_mode) &&
      (dest.path == item.path || dest.path.compare(0, item.path.size() + 1, item.path + "/") == 0))
    return badMovErr;
  if (dest.nodeID != item.parentID) {
    std::string existing;
    if (FindNameInFolder(dest.path, item.name, &existing) == noErr) return dupFNErr;
    FolderFdRef from, to;
    std::string leaf;
    if (OSErr err = OpenItemFolder(item, &from, &leaf)) return err;
    if (OSErr err = OpenFolder(dest, &to)) return err;
    const std::string fromDir = ParentPath(item.path);
    const FolderChangeToken fromChange = BeginFolderChange(fromDir);
    const FolderChangeToken toChange = BeginFolderChange(dest.path);
    const OSErr err = RelocateItem(item, *from, leaf, *to, dest.path, item.name,
                                   fromChange.noSidecars && toChange.noSidecars);
    if (err) {
      EndFailedFolderChange(fromChange, noErr);
      EndFailedFolderChange(toChange, err);
      return err;
    }
    EndFolderChange(fromChange, item.name, {});
    EndFolderChange(toChange, {}, item.name);
  }
  return FinishRelocation(item, dest.nodeID, item.name, newRef);
}

OSErr FSExchangeObjects(const FSRef* ref, const FSRef* destRef) {
  ResolvedItem a, b;
  if (OSErr err = ResolveRef(ref, &a)) return err;
  if (OSErr err = ResolveRef(destRef, &b)) return err;
  if (a.vol->vRefNum != b.vol->vRefNum) return diffVolErr;
  if (!S_ISREG(a.st.st_mode) || !S_ISREG(b.st.st_mode)) return notAFileErr;
  if (a.vol->readOnly) return wPrErr;
  if (OSErr err = IsLocked(a)) return err;
  if (OSErr err = IsLocked(b)) return err;
  FolderFdRef dirA, dirB;
  std::string leafA, leafB;
  if (OSErr err = OpenItemFolder(a, &dirA, &leafA)) return err;
  if (OSErr err = OpenItemFolder(b, &dirB, &leafB)) return err;
  // The names stay; only the folders' change times move.
  const FolderChangeToken changeA = BeginFolderChange(ParentPath(a.path));
  const FolderChangeToken changeB = BeginFolderChange(ParentPath(b.path));
  OSErr err = noErr;
  if (gSysCalls.renameat2(dirA->fd(), leafA.c_str(), dirB->fd(), leafB.c_str(), RENAME_EXCHANGE) != 0) {
    err = LastErrno();
  } else if ((err = MetaExchangeSidecars(a.path.c_str(), b.path.c_str()))) {
    // Undo, so each file keeps its own sidecar.
    (void)gSysCalls.renameat2(dirA->fd(), leafA.c_str(), dirB->fd(), leafB.c_str(), RENAME_EXCHANGE);
  }
  EndFolderChange(changeA, {}, {});
  EndFolderChange(changeB, {}, {});
  if (err) return err;
  // IDs stay with the names: each reference keeps naming its place, so a
  // descriptor this thread kept for either file is no longer its reference's.
  SwapAssignedIDs(*a.vol, a.st.st_dev, a.st.st_ino, a.nodeID, b.st.st_ino, b.nodeID);
  ForgetCreatedFile(a.st.st_dev, a.st.st_ino);
  ForgetCreatedFile(b.st.st_dev, b.st.st_ino);
  return noErr;
}
