// The document's resource-file records.
#include "DocResources.h"

#include <cstring>
#include <string>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "MacMemory.h"
#include "SyncDB.h"

namespace {

// Reads and writes small resources, each found by a type and a number, in a file that is opened
// for one access and closed again. Public readers and writers turn document fields into big-endian
// bytes and pass them to ReadRecord or WriteRecord, which run inside WithResourceFile. The open
// file is tracked in the document's resRefNum, where 0 means closed. Since the Resource Manager
// has one current file for the whole process, functions that change it put the previous one back.
constexpr ResType kSYNC = FourCC("SYNC");
constexpr ResType kStrt = FourCC("Strt");
constexpr ResType kFast = FourCC("Fast");
constexpr ResType kArry = FourCC("Arry");
const HFSUniStr255 kRsrcFolderName = {4, {'r', 's', 'r', 'c'}};
constexpr const char* kResourceFileName = "syncRsrc";

// Runs `use` with the document's resource file current; closes it after.
template <typename Use>
void WithResourceFile(DocWinInfo* doc, Boolean create, Use use) {
  ResFileRefNum previous = CurResFile();
  // When the file cannot be opened `use` never runs, so a reader keeps its empty result and a
  // writer changes nothing.
  if (!OpenDocResourceFork(doc, create)) return;
  UseResFile(doc->resRefNum);
  use();
  // This closes the file even if it was open before the call, so code that needs it open across
  // several steps must not call these helpers in between.
  CloseDocResourceFile(doc);
  UseResFile(previous);
}

// The payload of (type, id), copied; empty when missing or on an error.
std::vector<UInt8> ReadRecord(DocWinInfo* doc, ResType type, ResID id) {
  std::vector<UInt8> bytes;
  WithResourceFile(doc, false, [&] {
    Handle h = Get1Resource(type, id);
    if (ResError() == noErr && h != nullptr) {
      // The handle belongs to the open resource file and dies when that closes, so the bytes are
      // copied out here.
      bytes.assign(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    }
  });
  return bytes;
}

void WriteRecord(DocWinInfo* doc, ResType type, ResID id, const void* bytes, Size size) {
  WithResourceFile(doc, true, [&] {
    Handle h = nullptr;
    if (bytes != nullptr) {
      h = NewHandle(size);
      // Returning here leaves the stored record as it was, because the old one is removed only in
      // PutDocResource.
      if (h == nullptr) return;
      std::memcpy(*h, bytes, size_t(size));
    }
    // Once added, the handle belongs to the Resource Manager; only a handle that was not added is
    // still ours to free.
    if (!PutDocResource(doc, type, id, h) && h != nullptr) DisposeHandle(h);
  });
}

UInt32 ReadSeconds(DocWinInfo* doc, ResID id, UInt32 unchanged) {
  std::vector<UInt8> b = ReadRecord(doc, kSYNC, id);
  // A missing or short record leaves the caller's value standing; bytes after the first four are
  // ignored.
  return b.size() >= 4 ? GetBE32(b.data(), 0) : unchanged;
}

void WriteSeconds(DocWinInfo* doc, ResID id, UInt32 value, Boolean create) {
  UInt8 b[4];
  PutBE32(b, 0, value);
  // WriteRecord creates a missing file, so without `create` a trial open first makes sure that the
  // file exists.
  if (!create && !OpenDocResourceFork(doc, false)) return;
  CloseDocResourceFile(doc);
  WriteRecord(doc, kSYNC, id, b, 4);
}

OSErr ResourceFilePath(DocWinInfo* doc, Boolean create, std::string* path, bool* dataFork) {
  if (doc->inPackage) {
    FSRef folder;
    OSErr err = GetPkgResourceFolderFSRef(doc, &folder, true);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "EditConflict:OpenDocResourceFork: Error ^1 from 'GetPkgResourceFolderFSRef' "
                 "getting an FSRef for the parent folder ('rsrc') of the resource file!",
                 err);
      return err;
    }
    UInt8 buffer[4096];
    err = FSRefMakePath(&folder, buffer, sizeof buffer);
    if (err != noErr) return err;
    *path = std::string(reinterpret_cast<char*>(buffer)) + "/" + kResourceFileName;
    *dataFork = true;
    return noErr;
  }
  *dataFork = false;
  return GetDocDataFilePath(doc, path);
}

}  // namespace

OSErr GetPkgResourceFolderFSRef(DocWinInfo* doc, FSRef* ref, Boolean create) {
  if (ref == nullptr) {
    LogMessage(kLogClassError,
               "EditConflict:GetPkgResourceFolderFSRef: pointer to FSRef is NULL, can't create "
               "'syncRsrc' file FSRef!");
    return fnfErr;
  }
  OSErr err = FSMakeFSRefUnicode(&doc->packageRef, kRsrcFolderName.length, kRsrcFolderName.unicode,
                                 0, ref);
  // Only a missing folder is created; other errors go back to the caller unchanged.
  if (err == fnfErr && create) {
    err = FSCreateDirectoryUnicode(&doc->packageRef, kRsrcFolderName.length,
                                   kRsrcFolderName.unicode, kFSCatInfoNone, nullptr, ref, nullptr,
                                   nullptr);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "FileIO:GetPkgResourceFolderFSRef: ERROR ^1 from 'FSCreateDirectoryUnicode' "
                 "creating a folder to contain the 'syncRsrc' file!",
                 err);
    }
  }
  return err;
}

Boolean OpenDocResourceFork(DocWinInfo* doc, Boolean create) {
  if (!DocumentHasFile(doc)) return false;
  if (doc->resRefNum != 0) return true;
  // Opening a resource file makes it the current one, so the earlier one is remembered and
  // restored below.
  ResFileRefNum previous = CurResFile();
  std::string path;
  bool dataFork = false;
  if (ResourceFilePath(doc, create, &path, &dataFork) != noErr) return false;
  ResFileRefNum ref = kResFileNotOpened;
  OSErr err = OpenResourceFileAtPath(path.c_str(), kResPermReadWrite, dataFork, &ref);
  // eofErr means that the file exists but holds no resource map yet, as with an empty resource
  // fork, so it is treated like a missing file.
  if ((err == fnfErr || err == eofErr) && create) {
    OSErr made = CreateResourceFileAtPath(path.c_str(), dataFork);
    if (made != noErr) {
      LogMessage(kLogClassError,
                 "EditConflict:OpenDocResourceFork: Error ^1 from 'FSCreateResourceFile' creating "
                 "the resource file!",
                 made);
      return false;
    }
    err = OpenResourceFileAtPath(path.c_str(), kResPermReadWrite, dataFork, &ref);
  } else if (err == fnfErr || err == eofErr) {
    LogMessage(kLogClassProgress,
               "EditConflict:OpenDocResourceFork: Not supposed to create the resource file and "
               "couldn't open it, returning.");
    return false;
  }
  UseResFile(previous);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "EditConflict:OpenDocResourceFork: Error ^1 from 'FSOpenResourceFile' opening the "
               "resource file!",
               err);
    return false;
  }
  doc->resRefNum = ref;
  return true;
}

void CloseDocResourceFile(DocWinInfo* doc) {
  if (doc->resRefNum == 0) return;
  CloseResFile(doc->resRefNum);
  // Without this reset the next open would take the closed file for an open one.
  doc->resRefNum = 0;
}

Boolean PutDocResource(DocWinInfo* doc, ResType type, ResID id, Handle handle) {
  if (doc->resRefNum == 0) return false;
  ResFileRefNum previous = CurResFile();
  UseResFile(doc->resRefNum);
  // With loading off, the old resource is found without reading its data. The setting is global,
  // so it is turned on again at once; otherwise later reads would get empty handles.
  SetResLoad(false);
  Handle old = Get1Resource(type, id);
  SetResLoad(true);
  if (old != nullptr) {
    // RemoveResource only detaches the handle from the file's map, so its memory has to be freed
    // separately.
    RemoveResource(old);
    DisposeHandle(old);
  }
  Boolean added = false;
  if (handle != nullptr) {
    static const unsigned char kNoName[1] = {0};
    AddResource(handle, type, id, kNoName);
    added = ResError() == noErr;
  }
  UpdateResFile(doc->resRefNum);
  UseResFile(previous);
  // On false the caller still owns `handle`, and an old record may already be gone.
  return handle == nullptr || added;
}

void ReadLastRunTime(DocWinInfo* doc) {
  doc->lastRunTime = ReadSeconds(doc, 1456, UInt32(doc->lastRunTime));
}
void WriteLastRunTime(DocWinInfo* doc, Boolean create) {
  WriteSeconds(doc, 1456, UInt32(doc->lastRunTime), create);
}
void ReadLastSyncTime(DocWinInfo* doc) { doc->lastSyncTime = ReadSeconds(doc, 2000, doc->lastSyncTime); }
void WriteLastSyncTime(DocWinInfo* doc) { WriteSeconds(doc, 2000, doc->lastSyncTime, true); }
void ReadNextStartTime(DocWinInfo* doc) { doc->nextStartTime = ReadSeconds(doc, 1457, doc->nextStartTime); }
void WriteNextStartTime(DocWinInfo* doc) { WriteSeconds(doc, 1457, doc->nextStartTime, true); }

void ReadScanEstimates(DocWinInfo* doc) {
  doc->lastScanSeconds = doc->lastScanItems = doc->lastEstimateSeconds = 0;
  std::vector<UInt8> b = ReadRecord(doc, kSYNC, 2010);
  if (b.size() != 12) return;  // only a record of exactly 12 bytes counts
  doc->lastScanSeconds = GetBE32(b.data(), 0);
  doc->lastScanItems = GetBE32(b.data(), 4);
  doc->lastEstimateSeconds = GetBE32(b.data(), 8);
}

void WriteScanEstimates(DocWinInfo* doc) {
  UInt8 b[12];
  PutBE32(b, 0, doc->lastScanSeconds);
  PutBE32(b, 4, doc->lastScanItems);
  PutBE32(b, 8, doc->lastEstimateSeconds);
  WriteRecord(doc, kSYNC, 2010, b, 12);
}

void ReadStartValue(DocWinInfo* doc) {
  std::vector<UInt8> b = ReadRecord(doc, kStrt, 1000);
  // The high word comes first: words 1 and 2 give (1 << 32) | 2 = 4294967298.
  if (b.size() >= 8) doc->startRecordValue = (UInt64(GetBE32(b.data(), 0)) << 32) | GetBE32(b.data(), 4);
}

void ReadFastScanState(DocWinInfo* doc) {
  // A state already in memory wins over the stored one and is not leaked by being overwritten.
  if (doc->fastScanInfoH != nullptr) return;
  std::vector<UInt8> b = ReadRecord(doc, kFast, 1000);
  if (b.empty()) return;
  Handle h = NewHandle(Size(b.size()));
  if (h == nullptr) return;
  std::memcpy(*h, b.data(), b.size());
  doc->fastScanInfoH = h;
}

void WriteFastScanState(DocWinInfo* doc, Handle state) {
  // Passing the state already held must not free it, since it is stored below.
  if (doc->fastScanInfoH != state) DisposeHandle(doc->fastScanInfoH);
  doc->fastScanInfoH = state;
  // The handle may have been the pending new state; clearing that field leaves it with one owner.
  if (doc->newFastScanInfoH == state) doc->newFastScanInfoH = nullptr;
  if (state == nullptr) WriteRecord(doc, kFast, 1000, nullptr, 0);
  else WriteRecord(doc, kFast, 1000, *state, GetHandleSize(state));
}

void ReadArrayAllocSizes(DocWinInfo* doc) {
  doc->lastFileArrayAllocSize = doc->lastFolderArrayAllocSize = 0;
  std::vector<UInt8> b = ReadRecord(doc, kArry, 1000);
  if (b.size() < 8) return;
  doc->lastFileArrayAllocSize = GetBE32(b.data(), 0);
  doc->lastFolderArrayAllocSize = GetBE32(b.data(), 4);
}

void WriteArrayAllocSizes(DocWinInfo* doc) {
  // Two zeros are what the reader reports without a record, so removing it loses nothing. A pair
  // such as 0 and 500 is still written.
  if (doc->lastFileArrayAllocSize == 0 && doc->lastFolderArrayAllocSize == 0) {
    WriteRecord(doc, kArry, 1000, nullptr, 0);
    return;
  }
  UInt8 b[8];
  PutBE32(b, 0, doc->lastFileArrayAllocSize);
  PutBE32(b, 4, doc->lastFolderArrayAllocSize);
  WriteRecord(doc, kArry, 1000, b, 8);
}
