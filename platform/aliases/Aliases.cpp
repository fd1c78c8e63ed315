/*
 * Makes, updates and resolves alias records held in Memory Manager handles. FieldsFor gathers the
 * facts about a live target, and NewRecord or WriteRecord packs them into a handle; ReadRecord
 * does the reverse. Resolving reads the fields, tries node ID, volume path and relative path in
 * that order, then gathers fresh fields for what was found and rewrites the record if they differ.
 * The FSSpec calls convert their arguments to FSRefs and pass them on to the FSRef calls.
 */
#include "Aliases.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AliasRecordFormat.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"
#include "TextUtils.h"

namespace {

constexpr UInt32 kMaxPath = 4096;
// Covers what FieldsFor reads from the catalog; Matches uses the same set but ignores the parent.
constexpr FSCatalogInfoBitmap kIdentityInfo =
    kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoParentDirID | kFSCatInfoNodeID;

OSErr PathOf(const FSRef* ref, std::string* path) {
  // One byte more than the longest path, for the closing NUL that the conversion to a string
  // relies on.
  std::vector<UInt8> buf(kMaxPath + 1);
  if (OSErr err = FSRefMakePath(ref, buf.data(), UInt32(buf.size()))) return err;
  *path = reinterpret_cast<const char*>(buf.data());
  return noErr;
}

// A mounted volume as the resolver needs it.
struct VolumeFacts {
  FSVolumeRefNum vRefNum = 0;  // the volume
  UTCDateTime createDate{};    // its creation date
  std::string name;            // its name, UTF-8
  FSRef root{};                // its root folder
  std::string rootPath;        // host path of the root, without a trailing '/'
};

// Picks the volume by vRefNum when index is 0, or by position in the mounted list when vRefNum is
// 0 and index counts from 1. The output is filled step by step, so after an error it may be partly
// set and must not be used.
OSErr GetVolumeFacts(FSVolumeRefNum vRefNum, ItemCount index, VolumeFacts* out) {
  FSVolumeInfo info;
  HFSUniStr255 name;
  FSVolumeRefNum actual = 0;
  if (OSErr err = FSGetVolumeInfo(vRefNum, index, &actual, kFSVolInfoCreateDate, &info, &name,
                                  &out->root)) {
    return err;
  }
  out->vRefNum = actual;
  out->createDate = info.createDate;
  if (OSErr err = HFSUniStr255ToHostName(name, &out->name)) return err;
  if (OSErr err = PathOf(&out->root, &out->rootPath)) return err;
  while (out->rootPath.size() > 1 && out->rootPath.back() == '/') out->rootPath.pop_back();
  // An empty root keeps later joins simple: "" + "/" + "a/b" gives "/a/b", where "/" would give
  // "//a/b". It also matches as a prefix of any absolute path in FieldsFor.
  if (out->rootPath == "/") out->rootPath.clear();
  return noErr;
}

// The fraction is ignored, as in AliasFields::SameTarget, so both agree on what the same volume
// is.
bool SameSeconds(const UTCDateTime& a, const UTCDateTime& b) {
  return a.highSeconds == b.highSeconds && a.lowSeconds == b.lowSeconds;
}

// The mounted volume with this name and creation date; nsvErr when none.
OSErr FindVolume(const AliasFields& f, VolumeFacts* out) {
  constexpr ItemCount kMaxVolumes = 4096;  // a bound even if the list never ends
  for (ItemCount index = 1; index <= kMaxVolumes; ++index) {
    VolumeFacts vol;
    const OSErr err = GetVolumeFacts(0, index, &vol);
    if (err == nsvErr) return nsvErr;
    // A volume whose facts cannot be read is passed over, so it does not hide a match further down
    // the list.
    if (err != noErr) continue;
    if (vol.name == f.volumeName && SameSeconds(vol.createDate, f.volumeCreateDate)) {
      *out = std::move(vol);
      return noErr;
    }
  }
  return nsvErr;
}

// The record's fields for `target`, with the path from `fromFile`'s folder.
OSErr FieldsFor(const FSRef* fromFile, const FSRef* target, AliasFields* f) {
  // FSNewAlias and FSUpdateAlias leave the null check of their target to this line.
  if (target == nullptr) return paramErr;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(target, kIdentityInfo, &info, nullptr, nullptr, nullptr)) {
    return err;
  }
  VolumeFacts vol;
  if (OSErr err = GetVolumeFacts(info.volume, 0, &vol)) return err;
  std::string path;
  if (OSErr err = PathOf(target, &path)) return err;
  // The path must start with the volume's root to be cut. With root "/Volumes/Data", the target
  // "/Volumes/Data/a/b" leaves "/a/b", and dropping the leading slash gives "a/b".
  if (path.compare(0, vol.rootPath.size(), vol.rootPath) != 0) return paramErr;
  std::string inVolume = path.substr(vol.rootPath.size());
  while (!inVolume.empty() && inVolume.front() == '/') inVolume.erase(0, 1);
  f->kind = (info.nodeFlags & kFSNodeIsDirectoryMask) ? kAliasKindFolder : kAliasKindFile;
  f->volumeCreateDate = vol.createDate;
  f->vRefNumHint = vol.vRefNum;
  f->nodeID = info.nodeID;
  f->parentID = info.parentDirID;
  f->volumeName = vol.name;
  f->pathInVolume = inVolume;
  f->refHint.assign(target->hidden, target->hidden + sizeof target->hidden);
  f->relativePath.clear();
  // The relative path is optional: a "from" file that cannot be read or lies on another volume
  // leaves it empty without failing the call.
  if (fromFile != nullptr) {
    FSCatalogInfo fromInfo;
    std::string fromPath;
    if (FSGetCatalogInfo(fromFile, kFSCatInfoVolume, &fromInfo, nullptr, nullptr, nullptr) ==
            noErr &&
        fromInfo.volume == info.volume && PathOf(fromFile, &fromPath) == noErr) {
      // Works on the text of the paths alone. From "/Volumes/D/docs/x" to "/Volumes/D/pics/y" the
      // base is "/Volumes/D/docs" and the result "../pics/y".
      const std::filesystem::path rel = std::filesystem::path(path).lexically_relative(
          std::filesystem::path(fromPath).parent_path());
      // A target that is the "from" file's own folder gives ".", which UnpackAliasRecord would
      // refuse, so it is stored as no relative path.
      if (!rel.empty() && rel != ".") f->relativePath = rel.string();
    }
  }
  return noErr;
}

OSErr ReadRecord(AliasHandle alias, AliasFields* f) {
  if (alias == nullptr || *alias == nullptr) return paramErr;
  const Size size = GetHandleSize(reinterpret_cast<Handle>(alias));
  if (size <= 0) return paramErr;
  return UnpackAliasRecord(reinterpret_cast<const UInt8*>(*alias), size_t(size), f) ? noErr
                                                                                      : paramErr;
}

OSErr WriteRecord(const AliasFields& f, AliasHandle alias) {
  std::vector<UInt8> bytes;
  // Packing comes before the handle is resized, so fields too long for the format leave the old
  // record whole.
  if (!PackAliasRecord(f, &bytes)) return paramErr;
  const Handle h = reinterpret_cast<Handle>(alias);
  SetHandleSize(h, Size(bytes.size()));
  if (OSErr err = MemError()) return err;
  // Resizing can move the block, so *h is read only now; a pointer taken before SetHandleSize
  // could be stale.
  std::memcpy(*h, bytes.data(), bytes.size());
  return noErr;
}

OSErr NewRecord(const AliasFields& f, AliasHandle* alias) {
  std::vector<UInt8> bytes;
  if (!PackAliasRecord(f, &bytes)) return paramErr;
  Handle h = NewHandle(Size(bytes.size()));
  // *alias is set only after the copy, so a failure here leaves the null that FSNewAlias stored.
  if (h == nullptr) return memFullErr;
  std::memcpy(*h, bytes.data(), bytes.size());
  *alias = reinterpret_cast<AliasHandle>(h);
  return noErr;
}

// True when `ref` is the record's target: on the volume, of its kind, and
// (when `nodeID` is not 0) with its node ID.
bool Matches(const FSRef* ref, const AliasFields& f, const VolumeFacts& vol, bool checkID) {
  FSCatalogInfo info;
  if (FSGetCatalogInfo(ref, kIdentityInfo, &info, nullptr, nullptr, nullptr) != noErr) return false;
  const bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  // The volume is compared with the number it has now, not with the record's vRefNumHint, which
  // may be out of date.
  if (info.volume != vol.vRefNum || isFolder != (f.kind == kAliasKindFolder)) return false;
  // checkID decides whether the node ID counts. FindByID passes true; FindByPath passes false, so
  // a file replaced by a new one at the same path is still accepted.
  return !checkID || info.nodeID == f.nodeID;
}

// A folder of the volume by its node ID.
OSErr FolderByID(const VolumeFacts& vol, UInt32 dirID, FSRef* out) {
  // The root's FSRef is already known from GetVolumeFacts and needs no lookup.
  if (dirID == fsRtDirID) {
    *out = vol.root;
    return noErr;
  }
  // A Pascal string of length 0: with no name, FSMakeFSSpec describes the directory dirID itself,
  // not something inside it.
  static const unsigned char kNoName[1] = {0};
  FSSpec spec;
  if (OSErr err = FSMakeFSSpec(vol.vRefNum, SInt32(dirID), kNoName, &spec)) return err;
  return FSpMakeFSRef(&spec, out);
}

// The child of `folder` with node ID `nodeID`.
OSErr ChildByID(const FSRef* folder, UInt32 nodeID, FSRef* out) {
  FSIterator it = nullptr;
  if (OSErr err = FSOpenIterator(folder, kFSIterateFlat, &it)) return err;
  OSErr result = fnfErr;
  for (;;) {
    constexpr ItemCount kBatch = 32;
    FSCatalogInfo infos[kBatch];
    FSRef refs[kBatch];
    ItemCount got = 0;
    const OSErr err = FSGetCatalogInfoBulk(it, kBatch, &got, nullptr, kFSCatInfoNodeID, infos,
                                           refs, nullptr, nullptr);
    // The batch is searched before err is looked at, because the call that reports the end of the
    // folder can still deliver its last items. A folder of 40 items may come as 32 and then 8
    // together with the end error.
    for (ItemCount i = 0; i < got && result != noErr; ++i) {
      if (infos[i].nodeID == nodeID) {
        *out = refs[i];
        result = noErr;
      }
    }
    // The got == 0 test ends the loop even if an empty batch comes without an error. Each exit is
    // a break, so the iterator is closed below in every case.
    if (result == noErr || err != noErr || got == 0) break;
  }
  (void)FSCloseIterator(it);
  return result;
}

// Step 1: the target by node ID.
bool FindByID(const AliasFields& f, const VolumeFacts& vol, FSRef* out) {
  if (f.kind == kAliasKindFolder) {
    // Folders can be looked up by ID directly. Matches then confirms that the ID still belongs to
    // a folder on this volume.
    return FolderByID(vol, f.nodeID, out) == noErr && Matches(out, f, vol, true);
  }
  // For a file the stored FSRef is tried first, as it spares listing the parent folder. It counts
  // only if its size is exact and its volume, kind and node ID agree.
  if (f.refHint.size() == sizeof out->hidden) {
    FSRef hint;
    std::memcpy(hint.hidden, f.refHint.data(), sizeof hint.hidden);
    if (Matches(&hint, f, vol, true)) {
      *out = hint;
      return true;
    }
  }
  FSRef parent;
  // Without a usable hint the parent folder is listed for the node ID, which finds a file that was
  // renamed but stayed in that folder.
  return FolderByID(vol, f.parentID, &parent) == noErr && ChildByID(&parent, f.nodeID, out) == noErr &&
         Matches(out, f, vol, true);
}

bool FindByPath(const std::string& path, const AliasFields& f, const VolumeFacts& vol,
                FSRef* out) {
  return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), out, nullptr) == noErr &&
         Matches(out, f, vol, false);
}

// Step 3: from the "from" file's folder along the relative path.
bool FindRelative(const FSRef* fromFile, const AliasFields& f, FSRef* out) {
  // Needs no volume facts, so ResolveFields can try it even when FindVolume found nothing.
  if (fromFile == nullptr || f.relativePath.empty()) return false;
  std::string fromPath;
  if (PathOf(fromFile, &fromPath) != noErr) return false;
  // Undoes the step in FieldsFor: "/Volumes/D/docs" joined with "../pics/y" normalises to
  // "/Volumes/D/pics/y".
  const std::string path =
      (std::filesystem::path(fromPath).parent_path() / f.relativePath).lexically_normal().string();
  FSCatalogInfo info;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), out, nullptr) != noErr ||
      FSGetCatalogInfo(out, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr) {
    return false;
  }
  // Only the kind is compared here; node ID and volume play no part, so an item in a copied folder
  // tree can match.
  return ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) == (f.kind == kAliasKindFolder);
}

OSErr ResolveFields(const FSRef* fromFile, const AliasFields& f, FSRef* target) {
  VolumeFacts vol;
  const OSErr volErr = FindVolume(f, &vol);
  if (volErr == noErr) {
    // The ID goes before the path so that a renamed target wins over a newer item that has taken
    // its old name.
    if (FindByID(f, vol, target)) return noErr;
    const std::string path = vol.rootPath + "/" + f.pathInVolume;
    if (FindByPath(path, f, vol, target)) return noErr;
  }
  if (FindRelative(fromFile, f, target)) return noErr;
  // An unmounted volume is reported as such; fnfErr means the volume was there but the target was
  // not.
  return volErr != noErr ? volErr : OSErr(fnfErr);
}

}  // namespace

OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* alias) {
  if (alias == nullptr) return paramErr;
  *alias = nullptr;
  AliasFields f;
  if (OSErr err = FieldsFor(fromFile, target, &f)) return err;
  return NewRecord(f, alias);
}

OSErr FSNewAliasMinimal(const FSRef* target, AliasHandle* alias) {
  return FSNewAlias(nullptr, target, alias);
}

OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias) {
  if (alias == nullptr || target == nullptr) return paramErr;
  *alias = nullptr;
  FSRef targetRef, fromRef;
  if (OSErr err = FSpMakeFSRef(target, &targetRef)) return err;
  // A "from" file that cannot be turned into an FSRef is treated as none, so the alias is still
  // made, without a relative path.
  const bool haveFrom = fromFile != nullptr && FSpMakeFSRef(fromFile, &fromRef) == noErr;
  return FSNewAlias(haveFrom ? &fromRef : nullptr, &targetRef, alias);
}

OSErr NewAliasMinimal(const FSSpec* target, AliasHandle* alias) {
  return NewAlias(nullptr, target, alias);
}

OSErr FSUpdateAlias(const FSRef* fromFile, const FSRef* target, AliasHandle alias,
                    Boolean* wasChanged) {
  if (wasChanged != nullptr) *wasChanged = false;
  if (alias == nullptr || *alias == nullptr) return paramErr;
  AliasFields old;
  // An unreadable record is no error: it is replaced, and its user type is saved from the first
  // four bytes if the handle is long enough.
  const bool readable = ReadRecord(alias, &old) == noErr;
  AliasFields f;
  if (OSErr err = FieldsFor(fromFile, target, &f)) return err;
  f.userType = readable ? old.userType : GetAliasUserType(alias);
  // SameTarget leaves the hint out, so it is compared here to get a stale FSRef refreshed. A
  // change of vRefNumHint alone does not cause a rewrite.
  if (readable && old.SameTarget(f) && old.refHint == f.refHint) return noErr;
  if (OSErr err = WriteRecord(f, alias)) return err;
  if (wasChanged != nullptr) *wasChanged = true;
  return noErr;
}

OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias,
                  Boolean* wasChanged) {
  if (target == nullptr) return paramErr;
  FSRef targetRef, fromRef;
  if (OSErr err = FSpMakeFSRef(target, &targetRef)) return err;
  const bool haveFrom = fromFile != nullptr && FSpMakeFSRef(fromFile, &fromRef) == noErr;
  return FSUpdateAlias(haveFrom ? &fromRef : nullptr, &targetRef, alias, wasChanged);
}

OSErr FSResolveAliasWithMountFlags(const FSRef* fromFile, AliasHandle alias, FSRef* target,
                                   Boolean* wasChanged, unsigned long mountFlags) {
  if (wasChanged != nullptr) *wasChanged = false;
  if (target == nullptr) return paramErr;
  AliasFields f;
  if (OSErr err = ReadRecord(alias, &f)) return err;
  // The search steps may write to their output before they reject it, so a local keeps the
  // caller's *target unchanged on failure.
  FSRef found;
  if (OSErr err = ResolveFields(fromFile, f, &found)) return err;
  *target = found;
  AliasFields now;
  // A record without a relative path is compared without one. Passing fromFile would add a path,
  // make the fields differ and turn a minimal alias into a full one.
  if (FieldsFor(f.relativePath.empty() ? nullptr : fromFile, &found, &now) == noErr &&
      !now.SameTarget(f)) {
    now.userType = f.userType;
    // The target has been found, so a failed rewrite does not fail the call; *wasChanged just
    // stays false.
    if (WriteRecord(now, alias) == noErr && wasChanged != nullptr) *wasChanged = true;
  }
  return noErr;
}

OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target,
                     Boolean* wasChanged) {
  return FSResolveAliasWithMountFlags(fromFile, alias, target, wasChanged, 0);
}

OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target,
                   Boolean* wasChanged) {
  if (wasChanged != nullptr) *wasChanged = false;
  if (target == nullptr) return paramErr;
  FSRef fromRef, found;
  const bool haveFrom = fromFile != nullptr && FSpMakeFSRef(fromFile, &fromRef) == noErr;
  if (OSErr err = FSResolveAlias(haveFrom ? &fromRef : nullptr, alias, &found, wasChanged)) {
    return err;
  }
  // No catalog fields are asked for; the call serves only to get the FSSpec. If it fails, the
  // record may already have been updated.
  return FSGetCatalogInfo(&found, kFSCatInfoNone, nullptr, nullptr, target, nullptr);
}

Size GetAliasSize(AliasHandle alias) {
  AliasFields f;
  // The whole record must unpack, so damage anywhere in it gives 0.
  if (ReadRecord(alias, &f) != noErr) return 0;
  const UInt8* p = reinterpret_cast<const UInt8*>(*alias);
  // This is the size stored in the record, which may be less than the handle's: bytes 0x01 0x2C
  // give 300.
  return Size((p[4] << 8) | p[5]);
}

OSType GetAliasUserType(AliasHandle alias) {
  // Only the 6-byte head is required, not a valid record, which lets FSUpdateAlias keep the user
  // type of a damaged one.
  if (alias == nullptr || *alias == nullptr ||
      GetHandleSize(reinterpret_cast<Handle>(alias)) < Size(sizeof(AliasRecord))) {
    return 0;
  }
  const UInt8* p = reinterpret_cast<const UInt8*>(*alias);
  return (OSType(p[0]) << 24) | (OSType(p[1]) << 16) | (OSType(p[2]) << 8) | OSType(p[3]);
}

void SetAliasUserType(AliasHandle alias, OSType userType) {
  if (alias == nullptr || *alias == nullptr ||
      GetHandleSize(reinterpret_cast<Handle>(alias)) < Size(sizeof(AliasRecord))) {
    return;
  }
  UInt8* p = reinterpret_cast<UInt8*>(*alias);
  // Written in place, high byte first; the length does not change, so the size field stays right.
  p[0] = UInt8(userType >> 24);
  p[1] = UInt8(userType >> 16);
  p[2] = UInt8(userType >> 8);
  p[3] = UInt8(userType);
}
