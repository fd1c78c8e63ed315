// FSMakeFSRefUnicode, FSRefMakePath, FSPathMakeRef, FSCompareFSRefs, FNNotify.
#include <cerrno>
#include <cstring>

#include "FilesInternal.h"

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
  if (OSErr err = ResolveRef(parentRef, &parent)) return err;
  if (OSErr err = LookUpChild(parent, name, &child)) return err;
  MakeRefForItem(child, newRef);
  return noErr;
}

OSErr FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  if (!path || maxPathSize == 0) return paramErr;
  ResolvedItem item;
  if (OSErr err = ResolveRef(ref, &item)) return err;
  if (item.path.size() + 1 > maxPathSize) return buffersTooSmall;
  std::memcpy(path, item.path.c_str(), item.path.size() + 1);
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
