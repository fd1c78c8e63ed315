// Package names, finding a package's data file and making new packages.
#include "FileIO.h"

#include <cstring>

#include "DebugLog.h"
#include "FileBasics.h"
#include "HFSUniUtils.h"

// Tells packages from flat documents by exact name tests, turns a package folder's location into
// that of the data file inside it, and makes new packages. TranslatePackageSpec works downwards:
// it checks the extension, finds "data" and lets FindDataFile look by name before
// FindRenamedDataFile walks the folder. CheckDocInPackage works upwards from docVRefNum and
// docDirID and records the result in inPackage and packageRef. CreateDocPackage fills the same
// fields for a new package, and GetDataFolderFSRef needs them set.
const HFSUniStr255 kPackageExtension = {8, {'.', 't', 'a', 'l', 'v', 'a', 'n', 'e'}};
const HFSUniStr255 kDataFolderName = {4, {'d', 'a', 't', 'a'}};

namespace {

const HFSUniStr255 kDSStore = {9, {'.', 'D', 'S', '_', 'S', 't', 'o', 'r', 'e'}};

// The length test comes first, so memcmp reads only units both names have. Case counts: "Data"
// does not match "data".
bool ExactlyEqual(const HFSUniStr255* a, const HFSUniStr255* b) {
  return a->length == b->length &&
         std::memcmp(a->unicode, b->unicode, a->length * sizeof(UniChar)) == 0;
}

OSErr CatalogOf(const FSRef* ref, FSCatalogInfoBitmap which, FSCatalogInfo* info,
                HFSUniStr255* name = nullptr, FSRef* parent = nullptr) {
  return FSGetCatalogInfo(ref, which, info, name, nullptr, parent);
}

bool IsDocumentFile(const FSRef* ref) {
  UInt8 path[4096];
  return FSRefMakePath(ref, path, sizeof path) == noErr &&
         IsAppFile(reinterpret_cast<const char*>(path));
}

// Walks "data" for the first document file; renames it to `expected`.
OSErr FindRenamedDataFile(const HFSUniStr255* expected, const FSRef* dataFolder, FSRef* fileRef) {
  FSIterator iterator = nullptr;
  OSErr err = FSOpenIterator(dataFolder, kFSIterateFlat, &iterator);
  if (err != noErr) {
    LogUniStrings(expected, nullptr, nullptr);
    LogMessage(kLogClassError,
               "FileM:FindDataFile: ERROR ^1 opening iterator for package with name '^v1'.", err);
    return fnfErr;
  }
  while (err == noErr) {
    ItemCount got = 0;
    FSRef ref;
    HFSUniStr255 name;
    err = FSGetCatalogInfoBulk(iterator, 1, &got, nullptr, kFSCatInfoNone, nullptr, &ref, nullptr,
                               &name);
    // The bulk call can report the end of the folder together with the last item, so the count
    // decides here, not err. With no item, err still holds that status and becomes the result.
    if (got == 0) break;
    if (ExactlyEqual(&name, &kDSStore)) {
      err = 1;  // the walk ends: no data file
      break;
    }
    if (!IsDocumentFile(&ref)) continue;
    OSErr renameErr = FSRenameUnicode(&ref, expected->length, expected->unicode, 0, fileRef);
    if (renameErr != noErr) {
      LogUniStrings(&name, expected, nullptr);
      LogMessage(kLogClassError,
                 "FileM:FindDataFile: ERROR ^1 renaming data file from '^v1' to '^v2'.",
                 renameErr);
    }
    // Replaces the status of the bulk call, which may already say that no items remain, so a
    // successful rename returns noErr.
    err = renameErr;
    break;
  }
  FSCloseIterator(iterator);
  return err;
}

}  // namespace

// The length test guards the subtraction: a name shorter than the extension would be read from
// before its start. "Work.talvane" has 12 units, so the comparison starts at unit 4.
Boolean HasPackageExtension(const HFSUniStr255* name) {
  UInt16 n = kPackageExtension.length;
  return name->length >= n &&
         std::memcmp(name->unicode + name->length - n, kPackageExtension.unicode,
                     n * sizeof(UniChar)) == 0;
}

void RemovePackageExtension(HFSUniStr255* name) {
  if (HasPackageExtension(name)) name->length = UInt16(name->length - kPackageExtension.length);
}

void MakePackageName(const HFSUniStr255* name, HFSUniStr255* packageName) {
  UInt16 length = name->length > 255 ? 255 : name->length;
  packageName->length = length;
  std::memcpy(packageName->unicode, name->unicode, length * sizeof(UniChar));
  if (HasPackageExtension(packageName)) return;
  // With 8 units of extension, 247 are left for the name: one of 250 units loses its last 3, and
  // the result is exactly 255, the most the array holds.
  UInt16 keep = UInt16(255 - kPackageExtension.length);
  if (packageName->length > keep) packageName->length = keep;
  std::memcpy(packageName->unicode + packageName->length, kPackageExtension.unicode,
              kPackageExtension.length * sizeof(UniChar));
  packageName->length = UInt16(packageName->length + kPackageExtension.length);
}

OSErr FindDataFile(const HFSUniStr255* packageName, const FSRef* dataFolder, FSRef* fileRef) {
  HFSUniStr255 expected = *packageName;
  RemovePackageExtension(&expected);
  if (FSMakeFSRefUnicode(dataFolder, expected.length, expected.unicode, 0, fileRef) == noErr) {
    return noErr;
  }
  return FindRenamedDataFile(&expected, dataFolder, fileRef);
}

// The three in-out values are written only after every lookup has succeeded, so a failure leaves
// the caller's location as it was. An item that cannot be found also passes unchanged with noErr,
// like a flat document.
OSErr TranslatePackageSpec(HFSUniStr255* name, FSVolumeRefNum* vRefNum, SInt32* dirID) {
  FSRef item;
  FSCatalogInfo info{};
  if (GetFileFSRef(*vRefNum, *dirID, name, &item) != noErr ||
      CatalogOf(&item, kFSCatInfoNodeFlags, &info) != noErr ||
      !(info.nodeFlags & kFSNodeIsDirectoryMask)) {
    return noErr;  // a flat document
  }
  LogUniStrings(name, nullptr, nullptr);
  if (!HasPackageExtension(name)) {
    LogMessage(kLogClassError,
               "FileM:TranslatePackageSpec: We got a folder, but its name ('^v1') doesn't end in "
               "'.talvane'!");
    return fnfErr;
  }
  FSRef data;
  if (FSMakeFSRefUnicode(&item, kDataFolderName.length, kDataFolderName.unicode, 0, &data) != noErr) {
    LogMessage(kLogClassError,
               "FileM:TranslatePackageSpec: Couldn't find a 'data' folder inside the document "
               "package named '^v1'!");
    return fnfErr;
  }
  FSRef file;
  if (FindDataFile(name, &data, &file) != noErr) {
    LogMessage(kLogClassError,
               "FileM:TranslatePackageSpec: Couldn't find the data file '^v1' folder inside the "
               "'data' folder!");
    return fnfErr;
  }
  FSCatalogInfo fileInfo{};
  if (CatalogOf(&file, kFSCatInfoVolume | kFSCatInfoParentDirID, &fileInfo) != noErr) {
    LogMessage(kLogClassError,
               "FileM:TranslatePackageSpec: Couldn't get an FSSpec for the data file '^v1'!");
    return fnfErr;
  }
  // FindDataFile found the file under this name or renamed it to match, so "Work.talvane" becomes
  // "Work" and the directory becomes the file's parent.
  RemovePackageExtension(name);
  *vRefNum = fileInfo.volume;
  *dirID = SInt32(fileInfo.parentDirID);
  return noErr;
}

void CheckDocInPackage(DocWinInfo* doc) {
  // Cleared first, so every early return below means not in a package. packageRef then keeps its
  // old content and counts only while inPackage is 1.
  doc->inPackage = 0;
  FSRef folder, parent;
  HFSUniStr255 folderName, parentName;
  FSCatalogInfo info{};
  if (GetDirFSRef(doc->docVRefNum, doc->docDirID, &folder) != noErr) return;
  if (CatalogOf(&folder, kFSCatInfoNone, &info, &folderName, &parent) != noErr) return;
  if (!ExactlyEqual(&folderName, &kDataFolderName)) return;
  if (CatalogOf(&parent, kFSCatInfoNone, &info, &parentName) != noErr) return;
  if (!HasPackageExtension(&parentName)) return;
  doc->packageRef = parent;
  doc->inPackage = 1;
}

OSErr GetDataFolderFSRef(DocWinInfo* doc, FSRef* folderRef) {
  if (!doc->inPackage) {
    LogMessage(kLogClassError, "FileIO:GetDataFolderFSRef: ERROR - package FSRef not valid!");
    return fnfErr;
  }
  OSErr err = FSMakeFSRefUnicode(&doc->packageRef, kDataFolderName.length, kDataFolderName.unicode,
                                 0, folderRef);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:GetDataFolderFSRef: ERROR ^1 from 'FSMakeFSRefUnicode' creating an FSRef "
               "for the 'data' folder!",
               err);
  }
  return err;
}

// An existing item named like the package makes the first call fail with dupFNErr; it is not taken
// over as MoveDocInfoPackage may do. The location fields and inPackage change only after both
// folders exist, but packageRef is filled earlier.
OSErr CreateDocPackage(DocWinInfo* doc, const FSRef* parentRef, HFSUniStr255* name) {
  HFSUniStr255 packageName;
  MakePackageName(name, &packageName);
  OSErr err = FSCreateDirectoryUnicode(parentRef, packageName.length, packageName.unicode,
                                       kFSCatInfoNone, nullptr, &doc->packageRef, nullptr, nullptr);
  FSRef data;
  if (err != noErr) std::memset(&doc->packageRef, 0, sizeof doc->packageRef);
  if (err == noErr) {
    err = FSCreateDirectoryUnicode(&doc->packageRef, kDataFolderName.length,
                                   kDataFolderName.unicode, kFSCatInfoNone, nullptr, &data,
                                   nullptr, nullptr);
  }
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:CreateDocPackage: ERROR ^1 from 'FSCreateDirectoryUnicode' creating a "
               "folder to contain data file!",
               err);
    return err;
  }
  FSCatalogInfo info{};
  // The node ID of "data" itself is wanted, because docDirID names the folder that holds the data
  // file.
  err = CatalogOf(&data, kFSCatInfoVolume | kFSCatInfoNodeID, &info);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:CreateDocPackage: ERROR ^1 from 'FSGetCatalogInfo' getting dir ID and vRef "
               "for the data folder!",
               err);
    return err;
  }
  doc->docVRefNum = info.volume;
  doc->docDirID = SInt32(info.nodeID);
  *name = packageName;
  RemovePackageExtension(name);
  // Takes the name as cut for the package, so that FindDataFile later finds the file by name. The
  // file itself is not made here.
  doc->docName = *name;
  doc->inPackage = 1;
  return noErr;
}
