// Small FSRef and FSSpec name lookups.
#include <cstring>

#include "HFSUniUtils.h"

// Turns volume, directory ID and name combinations into FSRefs and asks the catalog about them.
// The directory-based lookups start here: the folder's FSRef is made first, then the item is found
// in it by its Unicode name. Errors pass through unchanged, except in the Boolean routines, which
// turn them into false.
OSErr GetDirFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, FSRef* ref) {
  std::memset(ref, 0, sizeof *ref);
  FSSpec spec;
  // An empty name makes the FSSpec refer to the directory dirID itself and not to an item inside
  // it.
  const UInt8 empty[1] = {0};
  OSErr err = FSMakeFSSpec(vRefNum, dirID, empty, &spec);
  if (err != noErr) return err;
  return FSpMakeFSRef(&spec, ref);
}

// One catalog call fills both the folder's name and its parent's FSRef.
Boolean GetDirUniName(FSVolumeRefNum vRefNum, SInt32 dirID, HFSUniStr255* name, FSRef* parentRef) {
  FSRef ref;
  if (GetDirFSRef(vRefNum, dirID, &ref) != noErr) return false;
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, name, nullptr, parentRef) == noErr;
}

OSErr GetFSRefUniName(const FSRef* ref, HFSUniStr255* name) {
  return FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, name, nullptr, nullptr);
}

OSErr GetFSSpecUniName(const FSSpec* spec, HFSUniStr255* name) {
  // Leaves an empty name, not an old one, if no FSRef can be made from the spec.
  name->length = 0;
  FSRef ref;
  OSErr err = FSpMakeFSRef(spec, &ref);
  if (err != noErr) return err;
  return GetFSRefUniName(&ref, name);
}

OSErr GetFileFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, const HFSUniStr255* name, FSRef* ref) {
  FSRef folder;
  OSErr err = GetDirFSRef(vRefNum, dirID, &folder);
  if (err != noErr) return err;
  return FSMakeFSRefUnicode(&folder, name->length, name->unicode, 0, ref);
}

// Goes through an FSRef because an FSSpec cannot be made directly from a Unicode name; the catalog
// call then supplies the spec.
OSErr GetUniFileFSS(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID, FSSpec* spec) {
  FSRef ref;
  OSErr err = GetFileFSRef(vRefNum, dirID, name, &ref);
  if (err != noErr) return err;
  return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
}

// Any error counts as absent, so false can also mean that the folder or volume could not be
// reached. Folders count as well as files.
Boolean UniFileExists(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  FSRef ref;
  return GetFileFSRef(vRefNum, dirID, name, &ref) == noErr;
}

OSErr MakeUniFSRef(const HFSUniStr255* name, const FSRef* parent, FSRef* ref) {
  return FSMakeFSRefUnicode(parent, name->length, name->unicode, 0, ref);
}

Boolean UniItemExists(const HFSUniStr255* name, const FSRef* parent) {
  FSRef ref;
  return MakeUniFSRef(name, parent, &ref) == noErr;
}

// The flag starts as true and is cleared only when the catalog shows a folder, so it means
// something only when the result is noErr.
OSErr IsItemAFile(const FSRef* parent, const HFSUniStr255* name, Boolean* isFile) {
  *isFile = true;
  if (parent == nullptr) return fnfErr;
  FSRef item = *parent;
  // Without a name the question is about parent itself.
  if (name != nullptr && name->length > 0) {
    OSErr err = MakeUniFSRef(name, parent, &item);
    if (err != noErr) return err;
  }
  FSCatalogInfo info;
  OSErr err = FSGetCatalogInfo(&item, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (err == noErr && (info.nodeFlags & kFSNodeIsDirectoryMask) != 0) *isFile = false;
  return err;
}
