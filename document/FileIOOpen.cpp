// Opening and closing a document's data fork, the memory test before a
// document is made or opened, and saving a document in place.
#include "AppHooks.h"
#include "DebugLog.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "ListedDocs.h"
#include "ListedDocsOpen.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "MacWindows.h"

namespace {

// The listed-document entry of a document: a package by its parent folder,
// a flat document by its own folder, named by the document name. The entry's
// stored path belongs to the caller.
OSErr MakeListedEntry(const DocWinInfo* doc, ListedDocEntry* entry) {
  FSVolumeRefNum vRefNum = doc->docVRefNum;
  UInt32 dirID = UInt32(doc->docDirID);
  if (doc->inPackage) {
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(&doc->packageRef, kFSCatInfoVolume | kFSCatInfoParentDirID, &info,
                                 nullptr, nullptr, nullptr);
    if (err != noErr) return err;
    vRefNum = info.volume;
    dirID = info.parentDirID;
  }
  entry->name = doc->docName;
  return FillListedDocEntry(*entry, vRefNum, dirID);
}

}  // namespace

Boolean OpenAppFile(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID,
                    FSIORefNum* forkRef) {
  *forkRef = 0;
  FSRef ref;
  OSErr err = GetFileFSRef(vRefNum, dirID, name, &ref);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "FileIO:OpenAppFile: Error ^1 getting FSS for the file '^v1'.", err);
    return ReportFileError(err);
  }
  err = FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, forkRef);
  if (err != noErr) {
    *forkRef = 0;
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "FileIO:OpenAppFile: Error ^1 opening the sync setup file '^v1'.",
               err);
    return ReportFileError(err);
  }
  return true;
}

void CloseAppFile(FSIORefNum forkRef) {
  if (forkRef == 0) return;
  (void)ReportFileError(FSCloseFork(forkRef));
}

Boolean HasMemoryForDocument() {
  if (MaxBlock() >= kDocumentMemoryNeeded) return true;
  (void)GetAppHooks().errorDlog(kDocAlertStrings, 1);
  return false;
}

OSErr SaveDocument(DocWinInfo* doc) {
  if (!doc->inPackage) (void)MoveDocInfoPackage(doc);
  if (!PackageIsWritable(doc)) return permErr;
  OSErr err = WriteAppFile(doc);
  SetDocCreator(doc);
  ListedDocEntry entry{};
  if (MakeListedEntry(doc, &entry) == noErr) {
    UpdateListedDocument(doc, entry);  // takes the stored path
  } else {
    DisposeHandle(entry.pathH);
  }
  GetAppHooks().keepWendralDocInfo(doc);
  if (err == noErr) GetAppHooks().addRecentDocument(&doc->docName, doc->docVRefNum, UInt32(doc->docDirID));
  return err;
}
