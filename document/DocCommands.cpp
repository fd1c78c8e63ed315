// Save As into a new package, written aside and put in place once whole, and
// Revert to the saved file.
#include "DocCommands.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "DebugLog.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "ListedDocs.h"
#include "ListedDocsOpen.h"
#include "SyncDB.h"

namespace {

// Where a document lies; kept so that a failed Save As can put it back.
struct DocPlace {
  HFSUniStr255 name;
  FSVolumeRefNum vRefNum;
  SInt32 dirID;
  FSIORefNum forkRef;
  UInt8 inPackage;
  FSRef packageRef;
  SInt16 resRefNum;

  explicit DocPlace(const DocWinInfo* doc)
      : name(doc->docName),
        vRefNum(doc->docVRefNum),
        dirID(doc->docDirID),
        forkRef(doc->dataForkRef),
        inPackage(doc->inPackage),
        packageRef(doc->packageRef),
        resRefNum(doc->resRefNum) {}
  void Restore(DocWinInfo* doc) const {
    doc->docName = name;
    doc->docVRefNum = vRefNum;
    doc->docDirID = dirID;
    doc->dataForkRef = forkRef;
    doc->inPackage = inPackage;
    doc->packageRef = packageRef;
    doc->resRefNum = resRefNum;
  }
};

HFSUniStr255 AsciiUni(const std::string& text) {
  HFSUniStr255 s{};
  s.length = UInt16(text.size() < 255 ? text.size() : 255);
  for (UInt16 i = 0; i < s.length; ++i) s.unicode[i] = UniChar(static_cast<unsigned char>(text[i]));
  return s;
}

// A new empty folder in `parent` to build the package in, hidden by its
// leading dot; its name in *name.
OSErr MakeScratchFolder(const FSRef* parent, FSRef* folder, HFSUniStr255* name) {
  static UInt32 counter = 0;
  OSErr err = dupFNErr;
  for (int tries = 0; tries < 100 && err == dupFNErr; ++tries) {
    *name = AsciiUni(".Talvane Save As " + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    err = FSCreateDirectoryUnicode(parent, name->length, name->unicode, kFSCatInfoNone, nullptr,
                                   folder, nullptr, nullptr);
  }
  return err;
}

// The data file `name` in the folder `dataFolder`: type 'Tlvd', creator 'Krev'.
OSErr CreateDataFile(const FSRef* dataFolder, const HFSUniStr255& name) {
  FSCatalogInfo info{};
  const UInt32 type = kDocDataFileType;
  const UInt32 creator = kDocFileSignature;
  std::memcpy(info.finderInfo, &type, 4);
  std::memcpy(info.finderInfo + 4, &creator, 4);
  return FSCreateFileUnicode(dataFolder, name.length, name.unicode, kFSCatInfoFinderInfo, &info,
                             nullptr, nullptr);
}

// Removes what a stopped Save As built (the scratch folder and all in it).
void RemoveScratch(const FSRef* parent, const HFSUniStr255& scratchName) {
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(parent, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                               nullptr, nullptr);
  if (err == noErr) err = DeleteOldFile(&scratchName, info.volume, SInt32(info.nodeID));
  if (err != noErr) {
    LogUniStrings(&scratchName, nullptr, nullptr);
    LogMessage(kLogClassError, "SaveNewFile: ERROR ^1 removing the folder '^v1' a save was made in.",
               err);
  }
}

// The listed-document entry of a document: a package by its parent folder,
// a flat document by its own folder; its stored path belongs to the caller.
OSErr MakeListedEntry(const DocWinInfo* doc, ListedDocEntry* entry) {
  FSVolumeRefNum vRefNum = doc->docVRefNum;
  UInt32 dirID = UInt32(doc->docDirID);
  if (doc->inPackage) {
    FSCatalogInfo info{};
    const OSErr err = FSGetCatalogInfo(&doc->packageRef, kFSCatInfoVolume | kFSCatInfoParentDirID, &info,
                                       nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    vRefNum = info.volume;
    dirID = info.parentDirID;
  }
  entry->name = doc->docName;
  return FillListedDocEntry(*entry, vRefNum, dirID);
}

}  // namespace

void AddCurrentDocToList(const DocWinInfo* doc) {
  ListedDocEntry entry{};
  if (MakeListedEntry(doc, &entry) != noErr) {
    DisposeHandle(entry.pathH);
    return;
  }
  StoreListedDocument(entry, doc->openAtLaunch ? UInt32(kListedOpenAtLaunch) : 0u);
}

void RemoveCurrentDocFromList(const DocWinInfo* doc) {
  ListedDocEntry entry{};
  if (MakeListedEntry(doc, &entry) == noErr) RemoveListedDocument(entry, kListedAnyMask);
  DisposeHandle(entry.pathH);
}

void MakeSaveAsName(const HFSUniStr255* title, HFSUniStr255* name) { MakePackageName(title, name); }

OSErr SaveNewFile(DocWinInfo* doc, const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  FSRef parent;
  OSErr err = GetDirFSRef(vRefNum, dirID, &parent);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "SaveNewFile: ERROR ^1 from 'GetDirFSRef' getting FSRef for target folder!", err);
    (void)ReportFileError(err);
    return err;
  }
  HFSUniStr255 packageName;
  MakePackageName(name, &packageName);

  // The package is built in "new" inside a scratch folder; a replaced item
  // waits in the scratch folder until the new package is in place.
  FSRef scratch, scratchNew;
  HFSUniStr255 scratchName;
  err = MakeScratchFolder(&parent, &scratch, &scratchName);
  if (err == noErr) {
    const HFSUniStr255 newName = AsciiUni("new");
    err = FSCreateDirectoryUnicode(&scratch, newName.length, newName.unicode, kFSCatInfoNone,
                                   nullptr, &scratchNew, nullptr, nullptr);
    if (err != noErr) RemoveScratch(&parent, scratchName);
  }
  if (err != noErr) {
    LogMessage(kLogClassError,
               "SaveNewFile: ERROR ^1 from 'FSCreateDirectoryUnicode' making the folder to save in!",
               err);
    (void)ReportFileError(err);
    return err;
  }

  // The sync database of the old file travels in memory to the new package.
  if (DocumentHasFile(doc)) {
    OSErr readErr = noErr;
    if (doc->syncFileInfoH == nullptr) (void)ReadLArrayHandles(doc, &readErr);
    if (readErr != noErr)
      LogMessage(kLogClassError, "SaveNewFile: ERROR ^1 reading the sync database of the old file.",
                 readErr);
  }

  const DocPlace old(doc);
  HFSUniStr255 dataName = packageName;
  FSIORefNum newFork = 0;
  FSRef dataFolder;
  err = CreateDocPackage(doc, &scratchNew, &dataName);
  if (err == noErr) err = GetDataFolderFSRef(doc, &dataFolder);
  if (err == noErr) err = CreateDataFile(&dataFolder, dataName);
  if (err == noErr) {
    doc->resRefNum = 0;
    doc->dataForkRef = 0;
    if (!OpenAppFile(&dataName, doc->docVRefNum, doc->docDirID, &newFork)) err = ioErr;
  }
  if (err == noErr) {
    doc->dataForkRef = newFork;
    doc->docModified = 1;
    err = SaveDocument(doc);
  }
  // Put in place: the replaced item steps aside into the scratch folder,
  // the new package takes its name, and the replaced item goes last.
  FSRef built = doc->packageRef;
  FSRef moved{};
  FSRef replaced{};
  bool setAside = false;
  if (err == noErr) {
    FSRef existing;
    if (FSMakeFSRefUnicode(&parent, packageName.length, packageName.unicode, 0, &existing) == noErr) {
      err = FSMoveObject(&existing, &scratch, &replaced);
      setAside = err == noErr;
      if (err != noErr)
        LogMessage(kLogClassError,
                   "SaveNewFile: ERROR ^1 from 'FSMoveObject' setting the replaced item aside!", err);
    }
  }
  if (err == noErr) {
    err = FSMoveObject(&built, &parent, &moved);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "SaveNewFile: ERROR ^1 from 'FSMoveObject' putting the package in place!", err);
      if (setAside && FSMoveObject(&replaced, &parent, nullptr) != noErr)
        LogMessage(kLogClassError,
                   "SaveNewFile: ERROR - the replaced item stays in the folder the save was made in.");
    }
  }
  if (err != noErr) {
    CloseAppFile(newFork);
    old.Restore(doc);
    doc->docModified = 1;
    RemoveScratch(&parent, scratchName);
    if (!gCommandStopped) (void)ReportFileError(err);
    return err;
  }
  RemoveScratch(&parent, scratchName);
  doc->packageRef = moved;
  CheckDocInPackage(doc);
  // The old file is left as it was; only its fork and resource file close.
  if (old.resRefNum != 0 && old.resRefNum != doc->resRefNum) CloseResFile(old.resRefNum);
  CloseAppFile(old.forkRef);
  return noErr;
}

OSErr RevertDocumentFile(DocWinInfo* doc) {
  if (!DocumentHasFile(doc)) return fnfErr;
  doc->docModified = 0;
  ReleaseSyncDBResources(doc);
  DisposeDocHandles(doc);
  const OSErr err = ReadAppFile(doc);
  return err;
}
