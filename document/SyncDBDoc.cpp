// The sync database of a document: where it lives, storing, reading, removing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DebugLog.h"
#include "FileImage.h"
#include "Files.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "SyncDB.h"
#include "SyncDBAlerts.h"
#include "SyncDBResources.h"
#include "SyncInfo.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

// The leading 2 is the length, which the File Manager calls below pass along with the characters.
const HFSUniStr255 kDBFolderName = {2, {'d', 'b'}};
constexpr const char* kSyncDBName = "syncDB";

OSErr PathOfRef(const FSRef* ref, std::string* path) {
  UInt8 buffer[4096];
  OSErr err = FSRefMakePath(ref, buffer, sizeof buffer);
  if (err == noErr) *path = reinterpret_cast<const char*>(buffer);
  return err;
}

// "/Docs/Report" gives "/Docs" and a bare name gives ".". "/Report" gives an empty string, which
// still works because the caller appends "/" before the file name.
std::string FolderOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// True if the data fork is open, or if the document has both a name and a directory ID. Storing,
// reading and deleting all use this to tell a saved document from one that lives only in memory.
Boolean DocumentHasFile(const DocWinInfo* doc) {
  return doc->dataForkRef != 0 || (doc->docName.length > 0 && doc->docDirID != 0);
}

OSErr GetDocDataFilePath(const DocWinInfo* doc, std::string* path) {
  FSRef ref;
  OSErr err = GetFileFSRef(doc->docVRefNum, doc->docDirID, &doc->docName, &ref);
  if (err == noErr) err = PathOfRef(&ref, path);
  return err;
}

OSErr GetDocPackagePath(const DocWinInfo* doc, std::string* path) {
  if (!doc->inPackage) return fnfErr;
  return PathOfRef(&doc->packageRef, path);
}

// The folder is made only when the lookup reports fnfErr; other errors are returned unchanged.
// Without create, a missing folder is simply fnfErr, so reading or removing a database never
// leaves an empty folder behind.
OSErr GetDBFolderFSRef(DocWinInfo* doc, FSRef* ref, Boolean create) {
  if (!doc->inPackage) return fnfErr;
  OSErr err = FSMakeFSRefUnicode(&doc->packageRef, kDBFolderName.length, kDBFolderName.unicode,
                                 0, ref);
  if (err == fnfErr && create) {
    err = FSCreateDirectoryUnicode(&doc->packageRef, kDBFolderName.length, kDBFolderName.unicode,
                                   kFSCatInfoNone, nullptr, ref, nullptr, nullptr);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "FileIO:GetDBFolderFSRef: ERROR ^1 from 'FSCreateDirectoryUnicode' creating a "
                 "folder to contain a DB file!",
                 err);
    }
  }
  return err;
}

void MakeSyncDBFileName(const DocWinInfo* doc, HFSUniStr255* name) {
  // An HFSUniStr255 holds 255 characters and the suffix takes 3, so at most 252 of the document's
  // name are kept. "Report" becomes "Report DB" with length 9; a name of 254 characters is cut to
  // 252 and gives 255.
  UInt16 keep = doc->docName.length > 252 ? 252 : doc->docName.length;
  name->length = UInt16(keep + 3);
  std::memcpy(name->unicode, doc->docName.unicode, keep * sizeof(UniChar));
  name->unicode[keep] = ' ';
  name->unicode[keep + 1] = 'D';
  name->unicode[keep + 2] = 'B';
}

// A package keeps its database inside its own folder; a flat document keeps it beside the data
// file, so "/Docs/Report" gives "/Docs/Report DB". createFolder matters only for packages. Success
// does not mean that the database file exists.
OSErr GetSyncDBFilePath(DocWinInfo* doc, Boolean createFolder, std::string* path) {
  if (doc->inPackage) {
    FSRef folder;
    OSErr err = GetDBFolderFSRef(doc, &folder, createFolder);
    if (err == noErr) err = PathOfRef(&folder, path);
    if (err == noErr) *path += std::string("/") + kSyncDBName;
    return err;
  }
  std::string dataFile;
  OSErr err = GetDocDataFilePath(doc, &dataFile);
  if (err != noErr) return err;
  HFSUniStr255 name;
  MakeSyncDBFileName(doc, &name);
  std::string hostName;
  err = HFSUniStr255ToHostName(name, &hostName);
  if (err == noErr) *path = FolderOfPath(dataFile) + "/" + hostName;
  return err;
}

// --- storing ------------------------------------------------------------------------------

void SaveSyncDatabase(FolderArray** folders, SyncInfoArray* sync, DocWinInfo* doc) {
  if (folders == nullptr || *folders == nullptr) {
    // Takes over both arrays on every path, so the caller must not use sync afterwards. Without
    // folders the entries cannot be stored, and they are freed here.
    DisposeSyncInfo(&sync);
    return;
  }
  if (DocumentHasFile(doc)) {
    WriteFileInfo(folders, &sync, doc);
    return;
  }
  // A document never saved holds the database until its first save.
  DisposeFolderArray(&doc->syncFolderInfoH);
  DisposeSyncInfo(&doc->syncFileInfoH);
  if (sync != nullptr) {
    // Ownership moves to the document, and the caller's folder pointer is cleared so that the same
    // array is not freed twice.
    doc->syncFolderInfoH = *folders;
    doc->syncFileInfoH = sync;
    *folders = nullptr;
  } else {
    // A folder array without entries is no database, so both of the document's fields stay empty.
    DisposeFolderArray(folders);
  }
}

void WriteFileInfo(FolderArray** folders, SyncInfoArray** sync, DocWinInfo* doc) {
  if (*sync == nullptr) {
    LogMessage(kLogClassProgress,
               "EditConflict:WriteFileInfo: 'syncH' is NULL, removing sync database.");
    DisposeFolderArray(folders);
    (void)DeleteSyncDBResources(doc);
    return;
  }
  // The size is taken while the arrays still exist, since the choice of storage, the log and the
  // alert all need it.
  UInt32 size = SyncDatabaseSize(*folders, *sync);
  // A package always uses a separate file. A flat document does so when the preference asks for it
  // or when the size exceeds kSyncDBResourceLimit; a size exactly at the limit stays in resources.
  // Missing preferences count as the preference being off.
  const PrefsRecord* prefs = GetPrefsRecord();
  bool separate = doc->inPackage || (prefs != nullptr && prefs->pAlwaysWriteDBFiles) ||
                  size > kSyncDBResourceLimit;
  OSErr err = noErr;
  if (!separate) {
    err = WriteFlatSyncResources(doc, *folders, *sync);
  } else {
    if (doc->inPackage) {
      LogMessage(kLogClassProgress,
                 "EditConflict:WriteFileInfo: Document is package, saving DB (size = ^1) as a "
                 "separate file.",
                 size);
    } else {
      LogMessage(kLogClassProgress,
                 "EditConflict:WriteFileInfo: Sync DB size is ^1, saving as a separate file.",
                 size);
    }
    std::string path;
    err = GetSyncDBFilePath(doc, true, &path);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "EditConflict:WriteFileInfo: ERROR ^1 returned from 'OpenNewSyncInfoDataFile', "
                 "can't save separate file.",
                 err);
    } else {
      err = WriteSyncInfoDataFile(path.c_str(), *folders, *sync);
      if (err != noErr) {
        LogMessage(kLogClassError,
                   "EditConflict:WriteFileInfo: ERROR ^1 after 'WriteSyncInfoDataFile', writing "
                   "sync data file.",
                   err);
      }
    }
  }
  if (err != noErr) SyncDBWriteAlert(doc, err, size);
  // The arrays are freed even when the write failed, so the caller cannot try again with them.
  DisposeFolderArray(folders);
  DisposeSyncInfo(sync);
  if (err == noErr) {
    LogMessage(kLogClassProgress, "EditConflict:WriteFileInfo: Write of sync database complete.");
  }
}

// --- reading ------------------------------------------------------------------------------

Boolean ReadSyncInfoDataFile(const char* path, DocWinInfo* doc, OSErr* fileErr) {
  Handle image;
  OSErr err = ReadFileImage(path, kMaxSyncDBFileSize, &image);
  // Only the read error is reported here. A file that reads well but does not parse returns false
  // with fileErr at noErr, which lets callers tell an unreadable file from a damaged one.
  if (fileErr != nullptr) *fileErr = err;
  if (err != noErr) {
    // A missing file is an ordinary state and is not logged.
    if (err != fnfErr) {
      LogMessage(kLogClassError,
                 "EditConflict:ReadSyncInfoDataFile: ERROR ^1 reading the sync DB file.", err);
    }
    return false;
  }
  FolderArray* folders;
  SyncInfoArray* sync;
  // Parsing fills local pointers first, so a damaged file leaves the arrays the document already
  // holds untouched.
  err = ParseSyncInfoDataImage(reinterpret_cast<const UInt8*>(*image),
                               UInt32(GetHandleSize(image)), &folders, &sync);
  DisposeHandle(image);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "EditConflict:ReadSyncInfoDataFile: ERROR ^1 - the sync DB file is damaged or "
               "of another version; it counts as no database.",
               err);
    return false;
  }
  // The arrays held before are replaced and freed.
  DisposeFolderArray(&doc->syncFolderInfoH);
  DisposeSyncInfo(&doc->syncFileInfoH);
  doc->syncFolderInfoH = folders;
  doc->syncFileInfoH = sync;
  return true;
}

Boolean ReadLArrayHandles(DocWinInfo* doc, OSErr* fileErr) {
  if (fileErr != nullptr) *fileErr = noErr;
  // A document without a file may hold its database in memory; it is left as it is and counts as
  // success.
  if (!DocumentHasFile(doc)) return true;
  if (!doc->inPackage) {
    // True does not prove that a database was found: a flat document with none stored also returns
    // true. On failure, arrays held from before are dropped as well.
    Boolean ok = ReadFlatSyncDatabase(doc, fileErr);
    if (!ok) ReleaseSyncDBResources(doc);
    return ok;
  }
  std::string path;
  if (GetSyncDBFilePath(doc, false, &path) != noErr) return false;
  OSErr err = noErr;
  const Boolean read = ReadSyncInfoDataFile(path.c_str(), doc, &err);
  // A missing or too large file returns false but leaves fileErr at noErr; other read errors are
  // passed on. Callers need fileErr to tell "no database" from "could not be read".
  if (fileErr != nullptr && err != fnfErr && err != kFileTooLargeErr) *fileErr = err;
  return read;
}

void ReleaseSyncDBResources(DocWinInfo* doc) {
  DisposeFolderArray(&doc->syncFolderInfoH);
  DisposeSyncInfo(&doc->syncFileInfoH);
}

// --- removing -----------------------------------------------------------------------------

void RemoveSyncInfoDataFile(DocWinInfo* doc) {
  std::string path;
  // With no path there is nothing to delete, for example when a package has no database folder.
  if (GetSyncDBFilePath(doc, false, &path) != noErr) return;
  // ENOENT is accepted because the file may never have been written. Other failures are logged but
  // not returned.
  if (gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT) {
    LogMessage(kLogClassError,
               "EditConflict:RemoveSyncInfoDataFile: Error ^1 from 'FSRemoveObject' deleting a "
               "sync DB file!",
               MacErrorFromErrno(errno));
  }
}

OSErr DeleteSyncDBResources(DocWinInfo* doc) {
  // The stored copies go first, then the arrays in memory. A document without a file has only the
  // latter. The result is noErr even if a deletion on disk failed.
  if (DocumentHasFile(doc)) RemoveLArrayResources(doc);
  DisposeFolderArray(&doc->syncFolderInfoH);
  DisposeSyncInfo(&doc->syncFileInfoH);
  return noErr;
}
