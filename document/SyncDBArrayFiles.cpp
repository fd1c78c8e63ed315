// WriteArrayFiles: re-creates on disk what a folder array and a file array
// describe (a tool for looking at a scan's result as a tree; nothing in the
// application calls it).
#include <algorithm>
#include <cstring>
#include <vector>

#include "ArrayWalk.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "Files.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "SyncDB.h"

namespace {

// The folders from the top folder of the side down to `index` (top first);
// empty when the chain is broken or loops.
std::vector<SInt32> FolderChain(FolderArray* folders, SInt32 index) {
  std::vector<SInt32> chain;
  SInt32 count = FolderCount(folders);
  while (index >= 0 && index < count && SInt32(chain.size()) <= count) {
    chain.push_back(index);
    index = FolderAt(folders, index)->parentIndex;
  }
  if (index >= count || SInt32(chain.size()) > count) return {};
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// The top folder: where the record says it is, else under its volume's root
// by name (made when missing).
OSErr FindTopFolder(FolderArray* folders, SInt32 top, FSRef* ref) {
  FolderRecord* record = FolderAt(folders, top);
  FSVolumeRefNum vRefNum = 0;
  GetFolderVRef(folders, top, &vRefNum);
  if (record->dirID != 0 && GetDirFSRef(vRefNum, SInt32(record->dirID), ref) == noErr) return noErr;
  FSRef root;
  OSErr err = GetDirFSRef(vRefNum, fsRtDirID, &root);
  if (err != noErr) return err;
  const HFSUniStr255* name = GetFolderName(folders, record);
  err = FSMakeFSRefUnicode(&root, name->length, name->unicode, 0, ref);
  if (err == fnfErr) {
    err = FSCreateDirectoryUnicode(&root, name->length, name->unicode, kFSCatInfoNone, nullptr, ref,
                                   nullptr, nullptr);
  }
  return err;
}

// The folder of a file, with every missing folder above it made.
OSErr MakeFolders(FolderArray* folders, SInt32 index, FSRef* ref) {
  std::vector<SInt32> chain = FolderChain(folders, index);
  if (chain.empty()) return paramErr;
  OSErr err = FindTopFolder(folders, chain[0], ref);
  for (size_t i = 1; err == noErr && i < chain.size(); ++i) {
    const HFSUniStr255* name = GetFolderName(folders, FolderAt(folders, chain[i]));
    FSRef parent = *ref;
    err = FSMakeFSRefUnicode(&parent, name->length, name->unicode, 0, ref);
    if (err == fnfErr) {
      err = FSCreateDirectoryUnicode(&parent, name->length, name->unicode, kFSCatInfoNone, nullptr,
                                     ref, nullptr, nullptr);
      if (err != noErr) {
        LogUniStrings(name, nullptr, nullptr);
        LogMessage(kLogClassError,
                   "EditConflict:WriteArrayFiles: ERROR ^1 from 'FSCreateDirectoryUnicode' "
                   "creating the folder '^v1'.",
                   err);
      }
    }
  }
  return err;
}

// Fills a fork with zero bytes up to `size`. A fork that is already longer
// is left as it is: its data is never cut.
OSErr FillFork(const FSRef* file, const HFSUniStr255* forkName, UInt64 size) {
  FSIORefNum fork = 0;
  OSErr err = FSOpenFork(file, forkName->length, forkName->unicode, fsRdWrPerm, &fork);
  if (err != noErr) return err;
  SInt64 now = 0;
  err = FSGetForkSize(fork, &now);
  if (err == noErr && now < SInt64(size)) err = FSSetForkSize(fork, fsFromStart, SInt64(size));
  OSErr closeErr = FSCloseFork(fork);
  return err != noErr ? err : closeErr;
}

void WriteOneFile(FolderArray* folders, FileArray* files, SInt32 index) {
  FileRecord* record = FileAt(files, index);
  const HFSUniStr255* name = GetFileName(files, record);
  FSRef folder, file;
  OSErr err = MakeFolders(folders, record->folder, &folder);
  if (err == noErr) {
    err = FSMakeFSRefUnicode(&folder, name->length, name->unicode, 0, &file);
    if (err == fnfErr) {
      err = FSCreateFileUnicode(&folder, name->length, name->unicode, kFSCatInfoNone, nullptr, &file,
                                nullptr);
    }
  }
  HFSUniStr255 dataFork{}, rsrcFork{};
  (void)FSGetResourceForkName(&rsrcFork);
  if (err == noErr) err = FillFork(&file, &dataFork, record->dataSize);
  if (err == noErr && record->rsrcSize > 0) err = FillFork(&file, &rsrcFork, record->rsrcSize);
  if (err == noErr) {
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (err == noErr) {
      info.contentModDate = {record->modDateHigh, record->modDateLow, record->modDateFraction};
      FileInfo finder;
      std::memcpy(&finder, info.finderInfo, sizeof finder);
      finder.fileType = record->fileType;
      finder.fileCreator = record->creator;
      std::memcpy(info.finderInfo, &finder, sizeof finder);
      err = FSSetCatalogInfo(&file, kFSCatInfoContentMod | kFSCatInfoFinderInfo, &info);
    }
  }
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "EditConflict:WriteArrayFiles: ERROR ^1 re-creating the file '^v1' (file index ^2).",
               err, index);
  }
}

}  // namespace

void WriteArrayFiles(DocWinInfo* doc, FolderArray* folders, FileArray* files) {
  if (folders == nullptr || files == nullptr) return;
  if (doc != nullptr && doc->syncMultipleItems) {
    LogMessage(kLogClassError,
               "EditConflict:WriteArrayFiles: a multiple-items document is not re-created.");
    return;
  }
  for (SInt32 i = 0; i < FileCount(files); ++i) {
    if (FileAt(files, i)->flags & kFilePresent) WriteOneFile(folders, files, i);
  }
}
