// The open and create calls that name their file by volume and folder, FSSpec
// or FSRef: each resolves a host path through the File Manager and goes on as
// the path calls.
#include <algorithm>
#include <string>
#include <vector>

#include "FilesClassic.h"
#include "ResourceChain.h"
#include "ResourceStore.h"
#include "Resources.h"
#include "TextUtils.h"

namespace {

// Sets `path` only on success. The buffer is taken as a NUL-terminated string.
OSErr PathOf(const FSRef* ref, std::string* path) {
  std::vector<UInt8> buf(4096);
  OSErr err = FSRefMakePath(ref, buf.data(), UInt32(buf.size()));
  if (err != noErr) return err;
  *path = reinterpret_cast<const char*>(buf.data());
  return noErr;
}

// The FSRef of the folder that holds `spec`.
OSErr ParentOf(const FSSpec* spec, FSRef* parent) {
  FSSpec folder{};
  // An empty name together with a directory ID denotes that directory itself, which is how the
  // parent folder gets an FSSpec of its own.
  Str255 none = {0};
  OSErr err = FSMakeFSSpec(spec->vRefNum, spec->parID, none, &folder);
  if (err != noErr) return err;
  return FSpMakeFSRef(&folder, parent);
}

// The MacRoman name of `spec` as UTF-16 units.
std::vector<UniChar> UnicodeName(const FSSpec* spec) {
  std::vector<UniChar> units;
  // The name is a Pascal string: byte 0 holds the length and the characters start at index 1, so
  // the loop includes the length as its last index.
  for (int i = 1; i <= spec->name[0]; ++i) units.push_back(MacRomanToUnicode(spec->name[i]));
  return units;
}

// An empty name counts as the data fork, and `name` is not read in that case. If the File Manager
// cannot supply the data fork's name, the answer is false and callers go on with the resource
// fork. Lengths are compared first, so std::equal stays within both names.
bool IsDataForkName(UniCharCount length, const UniChar* name) {
  if (length == 0) return true;
  HFSUniStr255 data{};
  if (FSGetDataForkName(&data) != noErr) return false;
  return length == data.length && std::equal(name, name + length, data.unicode);
}

// Creates the file of `spec` when missing (with `creator` and `type` when
// `setInfo`), then an empty map in its resource fork.
OSErr CreateForkFileOf(const FSSpec* spec, bool setInfo, OSType creator, OSType type) {
  FSRef ref{};
  OSErr err = FSpMakeFSRef(spec, &ref);
  // Only a missing file is created here. An existing file keeps its type and creator, and another
  // error falls through to the return below.
  if (err == fnfErr) {
    FSRef parent{};
    err = ParentOf(spec, &parent);
    std::vector<UniChar> name = UnicodeName(spec);
    if (err == noErr) {
      // Creation fills `ref`, so the path lookup below works the same for a new file and for one
      // that was already there.
      err = FSCreateFileUnicode(&parent, name.size(), name.data(), kFSCatInfoNone, nullptr, &ref,
                                nullptr);
    }
    if (err == noErr && setInfo) {
      FInfo info{};
      info.fdType = type;
      info.fdCreator = creator;
      err = FSpSetFInfo(spec, &info);
    }
  }
  std::string path;
  if (err == noErr) err = PathOf(&ref, &path);
  if (err != noErr) return err;
  // Gives dupFNErr when the resource fork already holds bytes, so calling this for an existing
  // resource file does not wipe it.
  return CreateResourceFileAtPath(path.c_str(), false);
}

// Reports a failure twice over, as kResFileNotOpened and through ResError, because the classic
// callers receive no error code.
ResFileRefNum OpenFork(const FSRef* ref, SInt8 permission) {
  std::string path;
  OSErr err = PathOf(ref, &path);
  if (err != noErr) {
    SetResError(err);
    return kResFileNotOpened;
  }
  ResFileRefNum refNum = kResFileNotOpened;
  (void)OpenResourceFileAtPath(path.c_str(), permission, false, &refNum);  // sets ResError
  return refNum;
}

}  // namespace

ResFileRefNum HOpenResFile(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName,
                           SInt8 permission) {
  FSSpec spec{};
  OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  if (err != noErr) {
    SetResError(err);
    return kResFileNotOpened;
  }
  return FSpOpenResFile(&spec, permission);
}

void HCreateResFile(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName) {
  FSSpec spec{};
  OSErr err = FSMakeFSSpec(vRefNum, dirID, fileName, &spec);
  // fnfErr is expected here: the File Manager still fills in the spec for a name that does not
  // exist yet, and CreateForkFileOf then makes the file.
  if (err != noErr && err != fnfErr) {
    SetResError(err);
    return;
  }
  // The two zeros are not written anywhere, since `setInfo` is false.
  SetResError(CreateForkFileOf(&spec, false, 0, 0));
}

ResFileRefNum FSpOpenResFile(const FSSpec* spec, SInt8 permission) {
  FSRef ref{};
  OSErr err = FSpMakeFSRef(spec, &ref);
  if (err != noErr) {
    SetResError(err);
    return kResFileNotOpened;
  }
  return OpenFork(&ref, permission);
}

void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag) {
  SetResError(CreateForkFileOf(spec, true, creator, fileType));
}

ResFileRefNum FSOpenResFile(const FSRef* ref, SInt8 permission) { return OpenFork(ref, permission); }

void FSCreateResFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                     FSRef* newRef, FSSpec* newSpec) {
  // Looks up the standard resource fork name and passes it on, so this call differs from
  // FSCreateResourceFile only in the choice of fork.
  HFSUniStr255 fork{};
  OSErr err = FSGetResourceForkName(&fork);
  if (err == noErr) {
    err = FSCreateResourceFile(parentRef, nameLength, name, whichInfo, catalogInfo, fork.length,
                               fork.unicode, newRef, newSpec);
  }
  SetResError(err);
}

OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName,
                         SInt8 permissions, ResFileRefNum* refNum) {
  *refNum = kResFileNotOpened;
  std::string path;
  OSErr err = PathOf(ref, &path);
  if (err != noErr) return SetResError(err);
  // Just the data fork is told apart by name; a name that does not match it opens the resource
  // fork.
  return OpenResourceFileAtPath(path.c_str(), permissions,
                                IsDataForkName(forkNameLength, forkName), refNum);
}

OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                           UniCharCount forkNameLength, const UniChar* forkName, FSRef* newRef,
                           FSSpec* newSpec) {
  // A local reference is used because `newRef` may be null, yet the path lookup and the cleanup
  // both need one. The caller's `newRef` is set only once the fork holds its empty map.
  FSRef ref{};
  OSErr err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &ref, newSpec);
  if (err != noErr) return SetResError(err);
  std::string path;
  err = PathOf(&ref, &path);
  if (err == noErr) {
    // The file is new and empty: the chosen fork gets the empty map.
    if (IsDataForkName(forkNameLength, forkName)) {
      // The file was created a moment ago, so CreateResourceFileAtPath would refuse its data fork
      // with dupFNErr. Filling it in place also keeps the file's identity, so that `ref` stays
      // valid.
      err = FillEmptyDataFile(path, EmptyResourceFileBytes());
    } else {
      err = CreateResourceFileAtPath(path.c_str(), false);
    }
  }
  if (err != noErr) {
    (void)FSDeleteObject(&ref);  // leave no half-made resource file behind
    return SetResError(err);
  }
  if (newRef != nullptr) *newRef = ref;
  return SetResError(noErr);
}
