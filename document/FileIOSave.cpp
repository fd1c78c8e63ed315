// Converting flat documents, the writability test, deleting replaced
// documents, the displayed path and writing a document.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "AppHooks.h"
#include "DebugLog.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "MachineRoot.h"
#include "MacMemory.h"
#include "SyncDB.h"
#include "SyncDBResources.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

OSErr PathOf(const FSRef* ref, std::string* path) {
  UInt8 buffer[4096];
  OSErr err = FSRefMakePath(ref, buffer, sizeof buffer);
  if (err == noErr) *path = reinterpret_cast<char*>(buffer);
  return err;
}

// Deletes an item and, for a folder, everything inside it first. Links are
// deleted as links (the File Manager never follows them).
OSErr DeleteDepthFirst(const FSRef* item) {
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(item, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  if (info.nodeFlags & kFSNodeIsDirectoryMask) {
    FSIterator iterator = nullptr;
    err = FSOpenIterator(item, kFSIterateFlat, &iterator);
    if (err != noErr) return err;
    while (err == noErr) {
      ItemCount got = 0;
      FSRef child;
      OSErr next = FSGetCatalogInfoBulk(iterator, 1, &got, nullptr, kFSCatInfoNone, nullptr, &child,
                                        nullptr, nullptr);
      if (got == 0) break;
      err = DeleteDepthFirst(&child);
      if (next != noErr) break;
    }
    FSCloseIterator(iterator);
    if (err != noErr) return err;
  }
  return FSDeleteObject(item);
}

// True when `folder` holds no item at all (hidden ones included).
bool IsEmptyFolder(const FSRef* folder) {
  FSIterator iterator = nullptr;
  if (FSOpenIterator(folder, kFSIterateFlat, &iterator) != noErr) return false;
  ItemCount got = 0;
  FSRef child;
  const OSErr err = FSGetCatalogInfoBulk(iterator, 1, &got, nullptr, kFSCatInfoNone, nullptr,
                                         &child, nullptr, nullptr);
  FSCloseIterator(iterator);
  return got == 0 && err == errFSNoMoreItems;
}

// Makes the folder `name` in `parent`, or takes the folder of that name a
// conversion that stopped before it moved the document left behind: one
// whose data folder (`dataName`, when given) is missing or empty. A plain
// file, a link or a package that holds a document is never taken.
OSErr MakeOrTakeFolder(const FSRef* parent, const HFSUniStr255& name, const HFSUniStr255* dataName,
                       FSRef* folder) {
  OSErr err = FSCreateDirectoryUnicode(parent, name.length, name.unicode, kFSCatInfoNone, nullptr,
                                       folder, nullptr, nullptr);
  if (err != dupFNErr) return err;
  if (FSMakeFSRefUnicode(parent, name.length, name.unicode, 0, folder) != noErr) return err;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(folder, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr ||
      !(info.nodeFlags & kFSNodeIsDirectoryMask))
    return err;
  if (dataName == nullptr) return IsEmptyFolder(folder) ? OSErr(noErr) : err;
  FSRef data;
  if (FSMakeFSRefUnicode(folder, dataName->length, dataName->unicode, 0, &data) != noErr) return noErr;
  if (FSGetCatalogInfo(&data, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr ||
      !(info.nodeFlags & kFSNodeIsDirectoryMask) || !IsEmptyFolder(&data))
    return err;
  return noErr;
}

}  // namespace

void MoveDocResourcesToPackage(DocWinInfo* doc) {
  UInt8 wasInPackage = doc->inPackage;
  doc->inPackage = 0;
  doc->lastRunTime = 0;
  ReadLastRunTime(doc);
  doc->lastSyncTime = 0;
  ReadLastSyncTime(doc);
  ReadScanEstimates(doc);
  doc->inPackage = 1;
  WriteLastRunTime(doc, true);
  WriteLastSyncTime(doc);
  WriteScanEstimates(doc);
  doc->inPackage = wasInPackage;
}

OSErr MoveDocInfoPackage(DocWinInfo* doc) {
  if (doc->inPackage || !DocumentHasFile(doc)) return noErr;
  // A database that is there but cannot be read now would ride along in the
  // moved resource fork where a package never looks: the conversion waits
  // for a save that can read it.
  OSErr readErr = noErr;
  (void)ReadLArrayHandles(doc, &readErr);
  if (readErr != noErr) {
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR ^1 reading the sync database of the flat "
               "document; it stays flat.",
               readErr);
    return readErr;
  }
  FSRef parent;
  OSErr err = GetDirFSRef(doc->docVRefNum, doc->docDirID, &parent);
  if (err != noErr) return err;
  HFSUniStr255 packageName;
  MakePackageName(&doc->docName, &packageName);
  HFSUniStr255 newName = packageName;
  RemovePackageExtension(&newName);
  bool cut = newName.length != doc->docName.length;
  FSRef package, data, flat;
  // A package an earlier conversion made before it stopped is taken over, so
  // that the next save does try again.
  err = MakeOrTakeFolder(&parent, packageName, &kDataFolderName, &package);
  if (err == noErr) err = MakeOrTakeFolder(&package, kDataFolderName, nullptr, &data);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR ^1 from 'FSCreateDirectoryUnicode' creating a "
               "folder to contain data file!",
               err);
    return err;
  }
  doc->packageRef = package;
  err = GetFileFSRef(doc->docVRefNum, doc->docDirID, &doc->docName, &flat);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR ^1 from 'FSMakeFSRefUnicode' creating an FSRef "
               "for the data file!",
               err);
    return err;
  }
  // The database and run records go into the package before the file moves,
  // so a conversion that stops here leaves the flat document whole.
  const bool held = doc->syncFolderInfoH != nullptr && doc->syncFileInfoH != nullptr;
  if (held) {
    doc->inPackage = 1;
    WriteFileInfo(&doc->syncFolderInfoH, &doc->syncFileInfoH, doc);
    doc->inPackage = 0;
  }
  // The flat document's own copy goes once the package holds the database.
  std::string packageDB;
  doc->inPackage = 1;
  bool stored = GetSyncDBFilePath(doc, false, &packageDB) == noErr &&
                ::access(packageDB.c_str(), F_OK) == 0;
  doc->inPackage = 0;
  if (held && !stored) {
    // Moved without it, the database would stay in the flat file's resource
    // fork, where a package never looks: the document stays flat for now.
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR - the sync database could not be stored in the "
               "package; the document stays flat.");
    return ioErr;
  }
  if (stored) RemoveLArrayResources(doc);
  MoveDocResourcesToPackage(doc);
  FSRef moved;
  err = FSMoveObject(&flat, &data, &moved);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR ^1 from 'FSMoveObject' moving data file into "
               "data folder!",
               err);
    return err;
  }
  FSCatalogInfo info{};
  err = FSGetCatalogInfo(&moved, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr, nullptr,
                         nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileIO:MoveDocInfoPackage: ERROR ^1 from 'FSGetCatalogInfo' getting FSSpec for "
               "data file in new data folder!",
               err);
    return err;
  }
  if (cut) {
    OSErr renameErr = FSRenameUnicode(&moved, newName.length, newName.unicode, 0, nullptr);
    if (renameErr == noErr) {
      doc->docName = newName;
    } else {
      LogMessage(kLogClassError,
                 "FileIO:MoveDocInfoPackage: ERROR ^1 from 'FSRenameUnicode' renaming data file "
                 "to match package name!",
                 renameErr);
    }
  }
  doc->docVRefNum = info.volume;
  doc->docDirID = SInt32(info.parentDirID);
  doc->inPackage = 1;
  return noErr;
}

Boolean PackageIsWritable(DocWinInfo* doc) {
  if (!doc->inPackage) return true;
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(&doc->packageRef, kFSCatInfoNodeFlags, &info, nullptr, nullptr,
                               nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileM:PackageIsWritable: ERROR ^1 from 'FSGetCatalogInfo' for package, allow the "
               "setup document to be writable.",
               err);
  } else if (info.nodeFlags & kFSNodeLockedMask) {
    LogUniStrings(&doc->docName, nullptr, nullptr);
    LogMessage(kLogClassError, "FileM:PackageIsWritable: package of '^v1' is locked, not saved.");
    CantSaveDocumentAlert(kCantSaveLockedKey, &doc->docName);
    return false;
  }
  std::string path;
  err = GetDocPackagePath(doc, &path);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileM:PackageIsWritable: ERROR ^1 from 'FSRefMakePath' for package, allow the "
               "setup document to be writable.",
               err);
    LogCStrings(path.c_str(), nullptr, nullptr);
    LogMessage(kLogClassError, "FileM:PackageIsWritable: package file path = '^v1'.");
    return true;
  }
  if (path.empty() || path.back() != '/') path += '/';
  path += kWriteTestFileName;
  // Never through a link someone left under the test name.
  int fd = gSysCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogMessage(kLogClassError,
               "FileM:PackageIsWritable: ERROR ^1 from 'fopen' of 'TalvaneTempWriteFile', can't "
               "write setup document.",
               errno);
    CantSaveDocumentAlert(kCantSaveNotWritableKey, &doc->docName);
    return false;
  }
  gSysCalls.close(fd);
  gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0);
  return true;
}

OSErr DeleteOldFile(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  FSRef parent, item;
  OSErr err = GetDirFSRef(vRefNum, dirID, &parent);
  LogUniStrings(name, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileM:DeleteOldFile: ERROR ^1 from 'GetDirFSRef' getting FSRef for parent of "
               "settings document '^v1'",
               err);
    return err;
  }
  err = FSMakeFSRefUnicode(&parent, name->length, name->unicode, 0, &item);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "FileM:DeleteOldFile: ERROR ^1 from 'FSMakeFSRefUnicode' getting FSRef for settings "
               "document '^v1'",
               err);
    return err;
  }
  err = DeleteDepthFirst(&item);
  if (err != noErr) {
    LogMessage(kLogClassError, "FileM:DeleteOldFile: ERROR ^1 deleting settings document '^v1'.",
               err);
  }
  return err;
}

void MakeDisplayPath(const char* macPath, const HFSUniStr255* bootVolumeName, std::string* out) {
  std::string path(macPath);
  static const std::string kVolumes = "/Volumes/";
  if (path.compare(0, kVolumes.size(), kVolumes) == 0) {
    path.erase(0, kVolumes.size());
  } else if (!path.empty() && path[0] == '/') {
    std::string boot;
    if (HFSUniStr255ToHostName(*bootVolumeName, &boot) != noErr) boot.clear();
    path = boot + path;
  }
  for (char& c : path) {
    if (c == '/') c = ':';
    else if (c == ':') c = '/';
  }
  *out = path;
}

void SetDocFilePath(DocWinInfo* doc, const char* windowTitle) {
  DisposeHandle(doc->filePathH);
  doc->filePathH = nullptr;
  std::string text;
  if (!DocumentHasFile(doc)) {
    text = std::string(windowTitle ? windowTitle : "") + " (not saved)";
  } else {
    std::string host;
    OSErr err = doc->inPackage ? GetDocPackagePath(doc, &host) : GetDocDataFilePath(doc, &host);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "FileIO:SetDocFilePath: ERROR ^1 from 'FSRefMakePath' creating the path of the "
                 "settings file!",
                 err);
      return;
    }
    HFSUniStr255 boot{};
    FSVolumeRefNum bootRef;
    (void)FSGetVolumeInfo(0, 1, &bootRef, 0, nullptr, &boot, nullptr);
    MakeDisplayPath(MacPathFromHostPath(host).c_str(), &boot, &text);
  }
  Handle h = NewHandle(Size(text.size() + 1));
  if (h == nullptr) return;
  std::memcpy(*h, text.c_str(), text.size() + 1);
  doc->filePathH = h;
}

void LogPackagePath(DocWinInfo* doc) {
  std::string path;
  if (!doc->inPackage || GetDocPackagePath(doc, &path) != noErr) return;
  LogCStrings(path.c_str(), nullptr, nullptr);
  LogMessage(kLogClassProgress, "   path = '^v1'");
}

OSErr WriteAppFile(DocWinInfo* doc) {
  OSErr err = MoveDocInfoPackage(doc);
  if (err != noErr) return err;
  SetDocFilePath(doc, nullptr);
  if (!PackageIsWritable(doc)) return permErr;
  std::string path;
  err = GetDocDataFilePath(doc, &path);
  if (err == fnfErr) {
    // The first save: the data file does not exist yet.
    FSRef folder;
    err = GetDirFSRef(doc->docVRefNum, doc->docDirID, &folder);
    std::string name;
    if (err == noErr) err = PathOf(&folder, &path);
    if (err == noErr) err = HFSUniStr255ToHostName(doc->docName, &name);
    if (err == noErr) path += "/" + name;
  }
  if (err != noErr) return err;
  LogUniStrings(&doc->docName, nullptr, nullptr);
  LogMessage(kLogClassProgress, "FileIO:WriteAppFile: Writing setup document '^v1'.");
  LogPackagePath(doc);
  err = WriteAppFileWErr(doc, path.c_str());
  if (err == noErr && doc->inPackage) {
    // Written now, and again once the window shows the saved state.
    GetAppHooks().writeQuickLookPreview(static_cast<WindowRef>(doc->docWindow), &doc->packageRef);
    doc->previewPending = 1;
  }
  if (ReportFileError(err)) WriteNextStartTime(doc);
  return err;
}
