// The sync database of an older flat document kept as resources of its
// resource fork ('LFDR', 'FLDN', 'LFIL', 'POOL'), or in a separate file
// named by resource 'UNI ' 128.
#include <fcntl.h>

#include <cstring>
#include <string>

#include "DebugLog.h"
#include "FileImage.h"
#include "FileSupport.h"
#include "DocResources.h"
#include "FolderArray.h"
#include "MacMemory.h"
#include "Resources.h"
#include "SyncDB.h"
#include "SyncDBResources.h"
#include "SyncInfo.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

constexpr ResType kLFDR = FourCC("LFDR");
constexpr ResType kFLDN = FourCC("FLDN");
constexpr ResType kLFIL = FourCC("LFIL");
constexpr ResType kPOOL = FourCC("POOL");
constexpr ResType kUNI = FourCC("UNI ");
constexpr ResID kFirstID = 128;

const UInt8* Bytes(Handle h) { return reinterpret_cast<const UInt8*>(*h); }
size_t Length(Handle h) { return size_t(GetHandleSize(h)); }

// The separate file named in 'UNI ' 128 (host path), or empty.
std::string NamedSeparateFile(DocWinInfo* doc) {
  Handle h = Get1Resource(kUNI, kFirstID);
  if (h == nullptr || Length(h) < 2) return {};
  UInt16 count;
  std::memcpy(&count, *h, 2);
  if (count == 0 || count > 255 || Length(h) < 2u + 2u * count) return {};
  HFSUniStr255 name;
  name.length = count;
  std::memcpy(name.unicode, *h + 2, 2u * count);
  std::string dataFile, hostName;
  if (GetDocDataFilePath(doc, &dataFile) != noErr || HFSUniStr255ToHostName(name, &hostName) != noErr)
    return {};
  return dataFile.substr(0, dataFile.rfind('/') + 1) + hostName;
}

// Form A from the current resource file; paramErr for a damaged database,
// kSyncInfoObsoleteErr for another version, resNotFound when there is none.
OSErr ReadFormA(FolderArray** folders, SyncInfoArray** sync) {
  Handle lfdr = Get1Resource(kLFDR, kFirstID);
  Handle lfil = Get1Resource(kLFIL, kFirstID);
  if (lfdr == nullptr || lfil == nullptr) return resNotFound;
  OSErr err = NewSyncInfoArrayFromStored(Bytes(lfil), Length(lfil), sync);
  if (err != noErr) return err;
  err = NewFolderArrayFromStored(Bytes(lfdr), Length(lfdr), folders);
  for (ResID id = kFirstID; err == noErr; ++id) {
    Handle block = Get1Resource(kFLDN, id);
    if (block == nullptr) break;
    err = AppendStoredFolderNameBlock(*folders, Bytes(block), Length(block));
  }
  for (ResID id = kFirstID; err == noErr; ++id) {
    Handle block = Get1Resource(kPOOL, id);
    if (block == nullptr) break;
    err = AppendStoredSyncNameBlock(*sync, Bytes(block), Length(block));
  }
  if (err == noErr) {
    ConvertFolderNameOffsetsToPtrs(*folders);
    ConvertSyncInfoNameOffsetsToPtrs(*sync);
  }
  return err;
}

void RemoveAll(ResType type, bool numbered) {
  for (ResID id = kFirstID;; ++id) {
    Handle h = Get1Resource(type, id);
    if (h == nullptr) break;
    RemoveResource(h);
    DisposeHandle(h);
    if (!numbered) break;
  }
}

void RemoveFormA() {
  SetResLoad(false);
  RemoveAll(kLFDR, false);
  RemoveAll(kFLDN, true);
  RemoveAll(kLFIL, false);
  RemoveAll(kPOOL, true);
  SetResLoad(true);
}

}  // namespace

OSErr WriteFlatSyncResources(DocWinInfo* doc, FolderArray* folders, SyncInfoArray* sync) {
  // The resources are the records of the tagged-record image, one handle each.
  Handle image;
  OSErr err = BuildSyncInfoDataImage(folders, sync, &image);
  if (err != noErr) return err;
  if (!OpenDocResourceFork(doc, true)) {
    DisposeHandle(image);
    LogMessage(kLogClassError, "EditConflict:WriteFileInfo: ERROR ^1 after 'HOpenResFile'.",
               ResError());
    return ResError() != noErr ? ResError() : OSErr(ioErr);
  }
  ResFileRefNum previous = CurResFile();
  UseResFile(doc->resRefNum);
  std::string named = NamedSeparateFile(doc);
  // Old and new resources change in memory and reach the disk in one
  // whole-file write, so the fork holds the old database or the new one.
  RemoveFormA();
  UInt32 position = 0, size = UInt32(GetHandleSize(image));
  ResID poolID = kFirstID, folderPoolID = kFirstID;
  static const unsigned char kNoName[1] = {0};
  while (err == noErr) {
    FileChunkHeader header;
    Handle payload;
    err = ReadFileChunk(reinterpret_cast<const UInt8*>(*image), &position, size, &header, &payload);
    if (err != noErr) break;
    if (header.fHandleType == kEndChunkType) {
      DisposeHandle(payload);
      break;
    }
    ResID id = kFirstID;
    if (header.fHandleType == kFLDN) id = folderPoolID++;
    if (header.fHandleType == kPOOL) id = poolID++;
    AddResource(payload, header.fHandleType, id, kNoName);
    if ((err = ResError()) != noErr) {
      LogMessage(kLogClassError, "EditConflict:WriteFileInfo: ERROR ^1 after 'AddResource'.", err);
      DisposeHandle(payload);
    }
  }
  DisposeHandle(image);
  if (err == noErr) {
    SetResLoad(false);
    RemoveAll(kUNI, false);
    SetResLoad(true);
    UpdateResFile(doc->resRefNum);
    err = ResError();
    if (err != noErr) {
      LogMessage(kLogClassError, "EditConflict:WriteFileInfo: ERROR ^1 after 'UpdateResFile'.", err);
    }
  }
  UseResFile(previous);
  if (err != noErr) {
    // Nothing of the failed write may reach the disk: drop the changes.
    ResFileRefNum ref = doc->resRefNum;
    doc->resRefNum = 0;
    SetResFileAttrs(ref, ResFileAttributes(GetResFileAttrs(ref) | mapReadOnly));
    CloseResFile(ref);
    return err;
  }
  CloseDocResourceFile(doc);
  // The separate files of earlier saves are stale now.
  std::string computed;
  if (!named.empty()) gSysCalls.unlinkat(AT_FDCWD, named.c_str(), 0);
  if (GetSyncDBFilePath(doc, false, &computed) == noErr) gSysCalls.unlinkat(AT_FDCWD, computed.c_str(), 0);
  return noErr;
}

Boolean ReadFlatSyncDatabase(DocWinInfo* doc, OSErr* fileErr) {
  // A file that is there but cannot be read is a failure, never "no database".
  OSErr ioErr = noErr;
  auto readFile = [&ioErr](const std::string& file, DocWinInfo* d) -> Boolean {
    OSErr err = noErr;
    const Boolean read = ReadSyncInfoDataFile(file.c_str(), d, &err);
    if (err != noErr && err != fnfErr && err != kFileTooLargeErr) {
      ioErr = err;
      return false;
    }
    return read;
  };
  std::string path;
  if (GetDocDataFilePath(doc, &path) != noErr) return false;
  ResFileRefNum previous = CurResFile();
  ResFileRefNum ref = kResFileNotOpened;
  const OSErr openErr = OpenResourceFileAtPath(path.c_str(), kResPermRead, false, &ref);
  if (openErr != noErr && openErr != eofErr && openErr != mapReadErr && openErr != fnfErr) {
    // The resource fork is there but could not be read: it may hold the database.
    LogMessage(kLogClassError,
               "EditConflict:ReadLArrayHandles: ERROR ^1 opening the document's resource fork.",
               openErr);
    UseResFile(previous);
    if (fileErr != nullptr) *fileErr = openErr;
    return false;
  }
  if (openErr != noErr) {
    // An empty resource fork: the database, if any, is the separate file.
    UseResFile(previous);
    std::string separate;
    if (GetSyncDBFilePath(doc, false, &separate) != noErr) return true;
    (void)readFile(separate, doc);
    if (fileErr != nullptr) *fileErr = ioErr;
    return ioErr == noErr;
  }
  UseResFile(ref);
  Boolean result = true;
  bool obsolete = false;
  std::string separate = NamedSeparateFile(doc);
  if (!separate.empty() && readFile(separate, doc)) {
    // read from the named file
  } else {
    FolderArray* folders = nullptr;
    SyncInfoArray* sync = nullptr;
    OSErr err = ReadFormA(&folders, &sync);
    if (err == noErr) {
      DisposeFolderArray(&doc->syncFolderInfoH);
      DisposeSyncInfo(&doc->syncFileInfoH);
      doc->syncFolderInfoH = folders;
      doc->syncFileInfoH = sync;
    } else {
      DisposeFolderArray(&folders);
      DisposeSyncInfo(&sync);
      std::string named;
      if (err == resNotFound && GetSyncDBFilePath(doc, false, &named) == noErr) {
        // No resources: the database, if any, is the file named after the document.
        (void)readFile(named, doc);
      } else if (err != resNotFound) {
        obsolete = err == kSyncInfoObsoleteErr;
        LogMessage(kLogClassError,
                   "EditConflict:ReadLArrayHandles: ERROR ^1 - the stored sync database is "
                   "damaged or obsolete; it counts as no database.",
                   err);
        result = false;
      }
    }
  }
  CloseResFile(ref);
  UseResFile(previous);
  if (obsolete) RemoveLArrayResources(doc);  // a database of an older version is deleted
  if (fileErr != nullptr) *fileErr = ioErr;
  return result && ioErr == noErr;
}

void RemoveLArrayResources(DocWinInfo* doc) {
  RemoveSyncInfoDataFile(doc);
  if (doc->inPackage || !DocumentHasFile(doc)) return;
  std::string path;
  if (GetDocDataFilePath(doc, &path) != noErr) return;
  ResFileRefNum previous = CurResFile();
  ResFileRefNum ref = kResFileNotOpened;
  if (OpenResourceFileAtPath(path.c_str(), kResPermReadWrite, false, &ref) != noErr) {
    UseResFile(previous);
    return;
  }
  UseResFile(ref);
  std::string separate = NamedSeparateFile(doc);
  if (!separate.empty()) gSysCalls.unlinkat(AT_FDCWD, separate.c_str(), 0);
  SetResLoad(false);
  RemoveAll(kUNI, false);
  SetResLoad(true);
  RemoveFormA();
  CloseResFile(ref);
  UseResFile(previous);
}
