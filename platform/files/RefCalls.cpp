// FSMakeFSRefUnicode, FSRefMakePath, FSPathMakeRef, FSCompareFSRefs, FNNotify.
#include <cerrno>
#include <cstring>

#include "FilesInternal.h"
#include "FolderFds.h"
#include "KeptFolders.h"
#include "Metadata.h"
#include "ShortcutChecks.h"

bool IsReferencedObject(const VolumeEntry& vol, const RefData& d, const struct stat& st,
                        UInt64 birth) {
  if (NodeIDFor(vol, st.st_dev, st.st_ino) != d.nodeID) return false;
  dev_t dev;
  ino_t ino;
  if (AssignedObjectForID(vol, d.nodeID, &dev, &ino) && dev == st.st_dev && ino == st.st_ino)
    return true;
  if (UInt8((st.st_mode & S_IFMT) >> 12) != d.type) return false;
  return !(d.birthNs && birth && d.birthNs != birth);
}

namespace {

// The item `name` (host bytes) of the folder `parentRef` names, looked up in
// the kept descriptor of that folder, which names it wherever it is: no
// path is walked. The folder's trusted index answers first, as on the long
// way. True when answered: *answer is noErr with *out, or the index's
// fnfErr. False, with nothing decided, when no descriptor of the folder is
// kept, when the name is one the layer may hide, when what the descriptor
// names is not the reference's folder (or has been deleted), and when, with
// no trusted index, no entry has exactly that name: the caller then takes
// the long way, which also answers the names HFS+ holds equal (*missingIn
// then gets the folder's lstat: it had no entry of exactly that name).
bool LookUpChildInKeptFolder(const FSRef* parentRef, const std::string& name, ResolvedItem* out,
                             OSErr* answer, struct stat* missingIn) {
  *answer = noErr;
  missingIn->st_ino = 0;
  if (!KeepingFolderDescriptors() || IsHiddenName(name, true)) return false;
  RefData d;
  if (!UnpackRef(parentRef, &d) || !d.isDirectory || d.nodeID == fsRtDirID) return false;
  auto vol = FindVolume(d.vRefNum);
  if (!vol) return false;
  struct stat key {};
  key.st_dev = d.dev;
  key.st_ino = d.ino;
  key.st_mode = S_IFDIR;
  const FolderFdRef dir = KeptFolderFd(key);
  if (!dir) return false;
  struct stat folder;
  UInt64 folderBirth = 0;
  struct statx x;
  // The look a fork's last step took at this folder since its last lookup
  // here serves as this lookup's (see TakeFolderStampAhead); else the
  // folder is looked at now.
  struct timespec stampedFrom {};
  const bool ahead = TakeFolderStampAhead(dir, &folder, &folderBirth, &stampedFrom);
  if (!ahead && !StatItemAt(dir->fd(), "", &folder, &folderBirth, &x)) return false;
  if (!S_ISDIR(folder.st_mode) || folder.st_nlink == 0 ||
      !IsReferencedObject(*vol, d, folder, folderBirth))
    return false;
  if (!ahead && folderBirth != 0) NoteKeptFolderBirth(dir, folderBirth);
  // The index is found by the folder's identity and stamp, just read: its
  // path is not needed. A stamp read before this call never answers that a
  // name is missing: the index is asked only with one read now.
  std::string found;
  OSErr indexAnswer = noErr;
  const bool indexed =
      !ahead && FindNameInTrustedIndex(std::string(), name, folder, &found, &indexAnswer);
  if (indexed && indexAnswer != noErr) {
    *answer = indexAnswer;
    return true;
  }
  const std::string& leaf = indexed ? found : name;
  if (!StatItemAt(dir->fd(), leaf.c_str(), &out->st, &out->birthNs, &x)) {
    if (errno == ENOENT && !indexed) *missingIn = folder;
    return false;
  }
  // A folder there may be another volume's root (a mount, or a folder of
  // <root>/Volumes, which lies in the startup volume's root): found the long way.
  if (S_ISDIR(out->st.st_mode)) {
    if (out->st.st_dev != folder.st_dev) return false;
    struct stat above;
    if (vol->isStartup && (fstatat(dir->fd(), "..", &above, AT_SYMLINK_NOFOLLOW) != 0 ||
                           (above.st_dev == vol->dev && above.st_ino == vol->rootIno)))
      return false;
  }
  out->statxKnown = true;
  out->immutable =
      (x.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (x.stx_attributes & STATX_ATTR_IMMUTABLE);
  RefreshCatalogStore(*vol);
  out->vol = std::move(vol);
  out->nodeID = NodeIDFor(*out->vol, out->st.st_dev, out->st.st_ino);
  out->parentID = d.nodeID;
  out->name = leaf;
  NoteLookupFolder(dir, folder, leaf, out->st, ahead ? &stampedFrom : nullptr);
  return true;
}

}  // namespace

OSErr LookUpChild(const ResolvedItem& parent, const std::string& name, ResolvedItem* out) {
  if (!S_ISDIR(parent.st.st_mode)) return errFSNotAFolder;
  if (IsHiddenEntry(parent.path, name, parent.nodeID == fsRtDirID)) return fnfErr;
  std::string found;
  // A trusted index of the folder answers at once: a name it lacks needs no
  // look on disk. (Indexes leave out every name hidden at a root.)
  if (OSErr answer = noErr; !IsHiddenName(name, true) &&
                            FindNameInTrustedIndex(parent.path, name, parent.st, &found, &answer))
    return answer == noErr ? ResolveChild(parent, found, out) : answer;
  OSErr err = ResolveChild(parent, name, out);
  if (err != fnfErr) return err;
  if (OSErr scan = FindNameInFolder(parent.path, name, &found, &parent.st)) return scan == fnfErr ? err : scan;
  return ResolveChild(parent, found, out);
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength,
                         const UniChar* nameUnicode, TextEncoding textEncodingHint,
                         FSRef* newRef) {
  if (!newRef) return paramErr;
  std::string name;
  if (OSErr err = HostNameFromUnits(nameUnicode, nameLength, &name)) return err;
  ResolvedItem parent, child;
  struct stat missingIn {};
  if (OSErr answer = noErr; LookUpChildInKeptFolder(parentRef, name, &child, &answer, &missingIn)) {
    if (ShortcutChecksOn()) {
      ResolvedItem longParent, longChild;
      if (ResolveRef(parentRef, &longParent) == noErr) {
        const OSErr longAnswer = LookUpChild(longParent, name, &longChild);
        if (longAnswer != answer ||
            (answer == noErr && (longChild.st.st_dev != child.st.st_dev ||
                                 longChild.st.st_ino != child.st.st_ino)))
          ShortcutBroken("kept folder lookup", "the folder's path gives another answer",
                         longParent.path.c_str());
      }
    }
    if (answer != noErr) return answer;
    MakeRefForItem(child, newRef);
    return noErr;
  }
  if (OSErr err = ResolveRef(parentRef, &parent)) return err;
  if (missingIn.st_ino != 0 && parent.st.st_dev == missingIn.st_dev &&
      parent.st.st_ino == missingIn.st_ino) {
    // The folder just had no entry of exactly that name: only the names HFS+
    // holds equal are left to look for (a change since moves its stamp, and
    // the search then reads it again).
    std::string found;
    if (OSErr err = FindNameInFolder(parent.path, name, &found, &parent.st)) return err;
    if (OSErr err = ResolveChild(parent, found, &child)) return err;
  } else if (OSErr err = LookUpChild(parent, name, &child)) {
    return err;
  }
  MakeRefForItem(child, newRef);
  return noErr;
}

OSErr FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  if (!path || maxPathSize == 0) return paramErr;
  ResolvedItem item;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (item.path.size() + 1 > maxPathSize) return buffersTooSmall;
  std::memcpy(path, item.path.c_str(), item.path.size() + 1);
  // A caller that makes a path mostly looks at the item through it next.
  MetaNoteItemLook(item.path.c_str(), item.st);
  return noErr;
}

OSErr FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (!path || !ref) return paramErr;
  const char* p = reinterpret_cast<const char*>(path);
  if (p[0] != '/') return paramErr;
  ResolvedItem item;
  if (OSErr err = ResolvePath(p, &item)) return err;
  MakeRefForItem(item, ref);
  if (isDirectory) *isDirectory = S_ISDIR(item.st.st_mode) ? 1 : 0;
  return noErr;
}

OSErr FSCompareFSRefs(const FSRef* ref1, const FSRef* ref2) {
  RefData a, b;
  if (!UnpackRef(ref1, &a) || !UnpackRef(ref2, &b)) return paramErr;
  return a.vRefNum == b.vRefNum && a.nodeID == b.nodeID ? OSErr(noErr)
                                                         : OSErr(errFSRefsDifferent);
}

OSStatus FNNotify(const FSRef* ref, FNMessage message, OptionBits flags) { return noErr; }
