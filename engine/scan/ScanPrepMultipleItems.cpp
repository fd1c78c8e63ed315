// Pairing the items of a multiple-items document by their references.
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MultipleItems.h"
#include "MultipleItemsSearch.h"
#include "ScanPrep.h"

namespace {

// Links the items of sides A and B through a list of stored pairs. MatchMultipleItems walks the
// children of A's top folder and hands each one to MatchFile or MatchFolder. These look up the
// pair by A's reference, search B's top folder for the other half and then set both counterpart
// indexes. Files and folders share one child chain, in which a tag bit marks the folders, so each
// step has to follow the link field of the right record type.
constexpr UInt32 kMultipleItemsLogClass = 256;

// The FSRef of file `index` from its folder's FSRef and its name.
OSErr FileRef(FolderArray* folders, FileArray* files, SInt32 index, FSRef* out) {
  FileRecord* r = GetFileRecord(files, index, -361);
  const FSRef* parent = &GetFolderRecord(folders, r->folder, -361)->ref;
  const HFSUniStr255* name = GetFileName(files, r);
  return FSMakeFSRefUnicode(parent, name->length, name->unicode, 0, out);
}

// A linear search that returns the first pair with an equal A reference, or null. Entries that
// cannot be fetched are passed over.
MultipleItemPair* FindPairByRefA(Handle list, const FSRef* ref) {
  UInt32 n = MultipleItemsPairCount(list);
  for (UInt32 i = 0; i < n; ++i) {
    MultipleItemPair* p = GetMultipleItemPair(list, i);
    if (p && FSCompareFSRefs(&p->refA, ref) == noErr) return p;
  }
  return nullptr;
}

// Only the direct children of B's top folder are searched. Folders in the chain are stepped over,
// and -1 means that no file agreed.
SInt32 FindPairedFileB(FolderArray* folders, FileArray* files, SInt32 topB,
                       const MultipleItemPair* pair) {
  // A sound chain visits each record once at most, so files plus folders limit the walk: 10 files
  // and 4 folders allow 14 steps. A chain that loops therefore ends too. The sum is taken in 64
  // bits so that it cannot overflow.
  SInt64 steps = SInt64(FileHeader(files)->filledFileEntries) + FolderHeader(folders)->count;
  for (SInt32 e = GetFolderRecord(folders, topB, -362)->firstChild; e >= 0 && steps-- > 0;) {
    if (e & kFolderChainTag) {
      e = GetFolderRecord(folders, e & ~kFolderChainTag, -362)->nextInParent;
      continue;
    }
    FSRef ref;
    // The name is compared first because it is cheap; the reference is built only for a file whose
    // name agrees, and it then decides.
    if (EqualUniStr(GetFileName(files, GetFileRecord(files, e, -362)), &pair->sideB.Name, true) &&
        FileRef(folders, files, e, &ref) == noErr && FSCompareFSRefs(&ref, &pair->refB) == noErr)
      return e;
    e = GetFileRecord(files, e, -362)->nextInChain;
  }
  return -1;
}

// Folders are identified by volume, directory ID and name together, not by reference as files are.
// Directory IDs are unique only within a volume, hence the volume test.
SInt32 FindPairedFolderB(FolderArray* folders, SInt32 topB, const MultipleItemPair* pair) {
  for (SInt32 s = GetFolderRecord(folders, topB, -363)->firstSubfolder; s >= 0;
       s = GetFolderRecord(folders, s, -363)->nextSubfolder) {
    FolderRecord* f = GetFolderRecord(folders, s, -363);
    FSVolumeRefNum v = 0;
    GetFolderVRef(folders, s, &v);
    if (v == pair->sideB.VRefNum && f->dirID == pair->sideB.DirID &&
        EqualUniStr(GetFolderName(folders, f), &pair->sideB.Name, true))
      return s;
  }
  return -1;
}

// The link is made on both records or on neither. Each failure on the way logs the file and
// returns with the counterparts untouched.
void MatchFile(Handle list, FolderArray* folders, FileArray* files, SInt32 e, SInt32 topB) {
  FileRecord* r = GetFileRecord(files, e, -364);
  FolderRecord* parent = GetFolderRecord(folders, r->folder, -364);
  FSVolumeRefNum v = 0;
  GetFolderVRef(folders, r->folder, &v);
  FSRef ref;
  OSErr err = FileRef(folders, files, e, &ref);
  LogUniStrings(GetFileName(files, r), nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kMultipleItemsLogClass,
               "FolderSearchRH:MatchMultipleItems: ERROR ^3 from 'FSMakeFSRefUnicode' for 'A' file "
               "'^v1' (vRef = ^2, dirID = ^1), so we'll skip it.",
               parent->dirID, v, err);
    return;
  }
  MultipleItemPair* pair = FindPairByRefA(list, &ref);
  if (!pair) {
    LogMessage(kMultipleItemsLogClass,
               "FolderSearchRH:MatchMultipleItems: Couldn't match 'A' file '^v1' (vRef = ^2, "
               "nodeID = ^1), so we'll skip it.",
               parent->dirID, v);
    return;
  }
  SInt32 b = FindPairedFileB(folders, files, topB, pair);
  if (b < 0) {
    LogUniStrings(&pair->sideB.Name, nullptr, nullptr);
    LogMessage(kMultipleItemsLogClass,
               "FolderSearchRH:MatchMultipleItems: Couldn't match 'B' file '^v1' (vRef = ^2, "
               "nodeID = ^1), so we'll skip it.",
               pair->sideB.DirID, pair->sideB.VRefNum);
    return;
  }
  GetFileRecord(files, e, -364)->counterpart = b;
  GetFileRecord(files, b, -364)->counterpart = e;
}

void MatchFolder(Handle list, FolderArray* folders, SInt32 s, SInt32 topB) {
  FolderRecord* f = GetFolderRecord(folders, s, -365);
  FSVolumeRefNum v = 0;
  GetFolderVRef(folders, s, &v);
  MultipleItemPair* pair = FindPairByRefA(list, &f->ref);
  // A missing pair and a pair without a folder on B both give -1; the log message below tells them
  // apart by testing pair.
  SInt32 b = pair ? FindPairedFolderB(folders, topB, pair) : -1;
  if (b >= 0) {
    GetFolderRecord(folders, s, -365)->counterpart = b;
    GetFolderRecord(folders, b, -365)->counterpart = s;
    return;
  }
  LogUniStrings(GetFolderName(folders, f), nullptr, nullptr);
  LogMessage(kMultipleItemsLogClass,
             pair ? "FolderSearchRH:MatchMultipleItems: Couldn't match 'B' folder '^v1' (vRef = "
                    "^1, dirID = ^2), so we'll skip it."
                  : "FolderSearchRH:MatchMultipleItems: Couldn't match 'A' folder '^v1' (vRef = "
                    "^1, dirID = ^2), so we'll skip it.",
             v, f->dirID);
  // Only the A folder is marked, and only when no partner was found.
  GetFolderRecord(folders, s, -365)->skip = 1;
}

}  // namespace

// Without a list nothing is paired or marked. The walk is driven by A alone, so a B item that no
// pair leads to is not visited here.
void MatchMultipleItems(DocWinInfo* d, FolderArray* folders, FileArray* files, SInt32 topA,
                        SInt32 topB) {
  Handle list = d->multItemsArrayH;
  if (!list) return;
  SInt64 steps = SInt64(FileHeader(files)->filledFileEntries) + FolderHeader(folders)->count;
  for (SInt32 e = GetFolderRecord(folders, topA, -366)->firstChild; e >= 0 && steps-- > 0;) {
    if (e & kFolderChainTag) {
      SInt32 s = e & ~kFolderChainTag;
      MatchFolder(list, folders, s, topB);
      // The next entry is read from the folder's own record, since the tagged index does not refer
      // to a file record.
      e = GetFolderRecord(folders, s, -366)->nextInParent;
    } else {
      MatchFile(list, folders, files, e, topB);
      e = GetFileRecord(files, e, -366)->nextInChain;
    }
  }
}
