// Filling listed-document entries and opening the listed documents.
#include "ListedDocsOpen.h"

#include <cstring>
#include <vector>

#include "AppHooks.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "FilesClassic.h"
#include "FolderPath.h"
#include "ListedDocs.h"
#include "MacMemory.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

// What is needed of one listed entry while documents are opened: opening may
// store, add and sort entries, so the list itself is read again afterwards.
struct ListedTarget {
  ListedDocEntry entry{};  // a copy; pathH is a copy owned here
};

// Converts the volume and folder ID pair to an FSRef by way of an FSSpec. If the spec cannot be
// made, its error is returned and ref is not written.
OSErr FolderRef(FSVolumeRefNum vRefNum, UInt32 dirID, FSRef* ref) {
  static const UInt8 kNoName[1] = {0};
  FSSpec spec;
  OSErr err = FSMakeFSSpec(vRefNum, SInt32(dirID), kNoName, &spec);
  return err == noErr ? FSpMakeFSRef(&spec, ref) : err;
}

// The child `name` of the folder, then its package name when it lacks the extension.
OSErr FindDocumentIn(const FSRef* folder, const HFSUniStr255* name, FSRef* ref) {
  OSErr err = FSMakeFSRefUnicode(folder, name->length, name->unicode, 0, ref);
  // A name that already carries the extension has no second form to try, so the first error
  // stands.
  if (err == noErr || HasPackageExtension(name)) return err;
  HFSUniStr255 packageName;
  MakePackageName(name, &packageName);
  return FSMakeFSRefUnicode(folder, packageName.length, packageName.unicode, 0, ref);
}

// True when `ref` is a document file, or a package whose data file is one.
Boolean IsDocumentRef(const FSRef& ref) {
  FSCatalogInfo info;
  HFSUniStr255 name;
  FSRef parent;
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID, &info, &name, nullptr,
                       &parent) != noErr) {
    return false;
  }
  FSRef file = ref;
  // A folder can only qualify as a package, so the test moves on to the data file inside it.
  if ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) {
    FSCatalogInfo parentInfo;
    if (FSGetCatalogInfo(&parent, kFSCatInfoVolume | kFSCatInfoNodeID, &parentInfo, nullptr, nullptr, nullptr) !=
        noErr) {
      return false;
    }
    // The name, volume and folder ID go in as the package's own location and are passed by
    // address; what TranslatePackageSpec leaves in them is then used to locate the data file.
    FSVolumeRefNum vRefNum = parentInfo.volume;
    SInt32 dirID = SInt32(parentInfo.nodeID);
    FSRef dataFolder;
    if (TranslatePackageSpec(&name, &vRefNum, &dirID) != noErr || FolderRef(vRefNum, UInt32(dirID), &dataFolder) != noErr ||
        FSMakeFSRefUnicode(&dataFolder, name.length, name.unicode, 0, &file) != noErr) {
      return false;
    }
  }
  UInt8 path[4096];
  // IsAppFile works on a path, so a file whose path does not fit the 4096-byte buffer counts as no
  // document.
  return FSRefMakePath(&file, path, sizeof path) == noErr && IsAppFile(reinterpret_cast<const char*>(path));
}

// Opens the document when it is one; true when it was opened.
Boolean OpenFoundDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) {
  FSRef ref;
  if (GetListedDocFSRef(vRefNum, dirID, name, &ref) != noErr || !IsDocumentRef(ref)) return false;
  // The hook receives the name as listed, even when the file was found only after the package
  // extension was added.
  return GetAppHooks().openListedDocument(name, vRefNum, dirID) == noErr;
}

std::vector<ListedTarget> CollectTargets(UInt32 mask) {
  std::vector<ListedTarget> targets;
  SInt16 count = PrefsArrayH == nullptr ? 0 : GetPrefsRecord()->listedDocCount;
  for (SInt16 n = 1; n <= count; ++n) {
    const ListedDocEntry* e = GetListedDocEntry(n);
    if ((e->flags & mask) == 0) continue;
    ListedTarget t;
    t.entry = *e;
    // HandToHand replaces the copied handle by a duplicate. If that fails, the field still refers
    // to the list's own handle and must be nulled, or OpenListedDocuments would later dispose the
    // list's path. The entry is then treated as not found.
    if (t.entry.pathH != nullptr && HandToHand(&t.entry.pathH) != noErr) t.entry.pathH = nullptr;
    targets.push_back(t);
  }
  return targets;
}

// Not found: the user may locate it; the entry is freed in either case.
Boolean LocateListedDocument(const ListedDocEntry& listed) {
  HFSUniStr255 chosen{};
  FSVolumeRefNum vRefNum = 0;
  UInt32 dirID = 0;
  // Tracks which identity the list entry currently has, since the removal at the end searches by
  // name, date and folder ID.
  ListedDocEntry freed = listed;
  Boolean opened = false;
  if (GetAppHooks().locateListedDocument(&listed.name, &chosen, &vRefNum, &dirID)) {
    ListedDocEntry located{};
    located.name = chosen;
    if (FillListedDocEntry(located, vRefNum, dirID) != noErr) located.pathH = nullptr;
    // Searched again by identity, because a position noted earlier may be out of date once other
    // documents were opened and the list sorted.
    if (SInt16 n = FindListedDocument(listed, kListedAnyMask); n != 0) {
      // Ownership of the new path passes to the list here; the entry keeps the flags it had.
      SetListedDocEntry(n, located, GetListedDocEntry(n)->flags);
    } else {
      // No entry took the new path, so it is released here.
      DisposeHandle(located.pathH);
    }
    gPrefsChanged = true;
    opened = GetAppHooks().openListedDocument(&chosen, vRefNum, dirID) == noErr;
    // The entry now carries the chosen name and place, so looking for the old ones would no longer
    // find it. The copied pathH is not used by the removal, which matters because it is either the
    // list's or already disposed.
    freed = located;
  }
  RemoveListedDocument(freed, kListedAnyMask);
  gPrefsChanged = true;
  return opened;
}

}  // namespace

OSErr FillListedDocEntry(ListedDocEntry& entry, FSVolumeRefNum vRefNum, UInt32 dirID) {
  entry.dirID = dirID;
  entry.volCreateDate = GetVolumeCreationDate(vRefNum);
  entry.volumeID = MakeVolumeID(vRefNum);
  // Cleared before the path is made; the IDs and date above are filled in even when MakeFolderPath
  // then fails.
  entry.pathH = nullptr;
  return MakeFolderPath(&entry.pathH, dirID, vRefNum);
}

Boolean DocumentExistsInFolder(const HFSUniStr255* name, const FSRef* folderRef) {
  FSRef ref;
  return FindDocumentIn(folderRef, name, &ref) == noErr;
}

OSErr GetListedDocFSRef(FSVolumeRefNum vRefNum, UInt32 dirID, const HFSUniStr255* name, FSRef* refOut) {
  FSRef folder;
  OSErr err = FolderRef(vRefNum, dirID, &folder);
  return err == noErr ? FindDocumentIn(&folder, name, refOut) : err;
}

SInt16 OpenListedDocuments(UInt32 mask) {
  // The whole selection is copied before the first document opens, so entries stored or moved
  // during opening do not disturb this loop.
  std::vector<ListedTarget> targets = CollectTargets(mask);
  SInt16 opened = 0;
  for (ListedTarget& t : targets) {
    FSRef folder;
    UInt32 dirID = 0;
    FSVolumeRefNum vRefNum = 0;
    // The order of the tests matters: a null path is not looked up, and folder is filled by
    // FindUniDirectory before the document is searched in it.
    Boolean found = t.entry.pathH != nullptr &&
                    FindUniDirectory(t.entry.pathH, t.entry.volumeID, t.entry.volCreateDate, &dirID, &vRefNum,
                                     &folder) &&
                    DocumentExistsInFolder(&t.entry.name, &folder);
    // Only a document that was not found goes to the user. One that is found but is no document
    // file, or that the hook fails to open, is just not counted and its entry is not freed here.
    if (found ? OpenFoundDocument(&t.entry.name, vRefNum, dirID) : LocateListedDocument(t.entry)) ++opened;
    // Releases the duplicate made in CollectTargets; ListedTarget has no destructor that would do
    // it.
    DisposeHandle(t.entry.pathH);
  }
  return opened;
}

SInt16 OpenDocumentsAtLaunch() { return OpenListedDocuments(kListedLaunchMask); }

Boolean OpenQuitTimeListedDocuments() {
  (void)OpenListedDocuments(kListedOpenAtQuit);
  return true;
}

void QueueQuitTimeDocuments() {
  Handle list = GetAppHooks().copyDocumentList();
  if (list == nullptr) return;
  // The handle's size gives the count: with 8-byte pointers, 24 bytes hold 3 documents.
  size_t count = size_t(GetHandleSize(list)) / sizeof(DocWinInfo*);
  for (size_t i = 0; i < count; ++i) {
    DocWinInfo* doc;
    // Each round dereferences the handle again and copies one pointer out, so no address inside
    // the block is held across queueDocument.
    std::memcpy(&doc, *list + i * sizeof doc, sizeof doc);
    if (doc != nullptr && doc->startOptionListed1) GetAppHooks().queueDocument(doc, 0, 0);
  }
  DisposeHandle(list);
}
