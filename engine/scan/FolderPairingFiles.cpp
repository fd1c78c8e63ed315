// The file passes of the pairing: pairs decided by the table, lone files
// copied or deleted, renames and attribute-only copies, the verify pairing.
#include "DebugLog.h"
#include "FolderPairing.h"
#include "FolderSearchRH.h"
#include "ScanCallbacks.h"
#include "HFSUniUtils.h"
#include "PairingFilters.h"
#include "ScanPrep.h"

namespace {

constexpr UInt32 kNoChecksum = 0xFFFFFFFF;

FileRecord* Fi(FolderScanContext* c, SInt32 i) { return GetFileRecord(c->files, i, -311); }
FolderRecord* Fo(FolderScanContext* c, SInt32 i) { return GetFolderRecord(c->folders, i, -312); }

Boolean ChecksumsDiffer(UInt32 a, UInt32 b) {
  return a != b && a != kNoChecksum && b != kNoChecksum;
}

// State of one run of the file passes.
struct FilePass {
  FolderScanContext* c;
  const PairingSwitches& sw;
  std::vector<bool> prot;   // per folder: nothing at or below may be deleted or replaced
  std::vector<bool> clash;  // per file: left alone for a name clash (NameClashFiles)
};

Boolean InProtectedFolder(FilePass& p, SInt32 fileIndex) {
  FileRecord* r = Fi(p.c, fileIndex);
  for (SInt32 f : {r->folder, r->chainFolder})
    if (f >= 0 && size_t(f) < p.prot.size() && p.prot[size_t(f)]) return true;
  return false;
}

void AddCopyMark(FolderScanContext* c, SInt32 index) {
  FileRecord* r = Fi(c, index);
  r->flags |= kFileCopy;
  c->filesToCopy += 1;
  FileHeader(c->files)->filesToCopy += 1;
  FileHeader(c->files)->bytesToCopy += r->dataSize + r->rsrcSize;
}

// The copy mark for winner w over loser l (a placeholder or a present file).
void MarkWinner(FilePass& p, SInt32 w, SInt32 l) {
  FolderScanContext* c = p.c;
  if (p.sw.checkAccess) {
    FileRecord* lr = Fi(c, l);
    if (!UserCanCopy(Fi(c, w), (lr->flags & kFilePresent) ? lr : nullptr, c->effectiveUID,
                     c->effectiveGID)) {
      c->filesNotAccessible += 1;
      return;
    }
  }
  if (!FileFilterIncludes(w, c->scanFileFilter, c)) return;
  if (!p.sw.copyOpenFiles && (Fi(c, w)->flags & kFileForkOpen)) return;
  if (InProtectedFolder(p, l)) {
    LogUniStrings(GetFileName(c->files, Fi(c, l)), nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderSearchRH:PairFiles: '^v1' lies in a folder that was not read completely; "
               "it is not replaced.");
    return;
  }
  AddCopyMark(c, w);
}

// A two-way pair of different items with equal dates: both stay as they are.
void LogUndecidedPair(FolderScanContext* c, SInt32 a) {
  LogUniStrings(GetFileName(c->files, Fi(c, a)), nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "FolderSearchRH:PairFiles: the two files '^v1' differ in size or kind but have the "
             "same modification date; neither replaces the other.");
}

// Rename and attribute-only marks of a pair the table left alone.
void CheckRenameAndAttrs(FilePass& p, SInt32 a, SInt32 b) {
  const PairingSwitches& sw = p.sw;
  FolderScanContext* c = p.c;
  if (sw.sysVersion < 0x1040 || sw.directionReversed) return;
  Boolean oneWay = sw.direction == 1 || sw.direction == 2;
  FileRecord* ra = Fi(c, a);
  FileRecord* rb = Fi(c, b);
  Boolean nameDiff =
      oneWay && !EqualUniStr(GetFileName(c->files, ra), GetFileName(c->files, rb), true);
  Boolean eaDiff = sw.compareEAs && ChecksumsDiffer(ra->eaChecksum, rb->eaChecksum);
  Boolean aclDiff = sw.compareACLs && ChecksumsDiffer(ra->aclChecksum, rb->aclChecksum);
  if (!nameDiff && !eaDiff && !aclDiff) return;
  SInt32 target = -1;
  if (sw.master && sw.direction == 1) target = a;
  if (sw.master && sw.direction == 2) target = b;
  if (target < 0 || !FileFilterIncludes(target, c->scanFileFilter, c)) return;
  FileRecord* t = Fi(c, target);
  if (nameDiff) {
    t->flags |= kFileRenameCounterpart;
    c->itemsToRename += 1;
  }
  if (eaDiff) {
    t->flags |= kFileCopyEAOnly;
    c->filesWithEADiffs += 1;
  }
  if (aclDiff) {
    t->flags |= kFileCopyACLOnly;
    c->filesWithACLDiffs += 1;
  }
}

// Adds a placeholder for file i in folder `host` on `side`; its index or -1.
SInt32 AddPlaceholderFile(FolderScanContext* c, SInt32 i, SInt32 host, UInt32 side) {
  HFSUniStr255 name = *GetFileName(c->files, Fi(c, i));
  SInt32 n = AddNewFile(c->folders, c->files, &name, host, host, nullptr, side);
  if (n < 0) return -1;
  Fi(c, n)->counterpart = i;
  Fi(c, i)->counterpart = n;
  return n;
}

// The lone file's copy mark under the conditions of both file passes.
void MarkLoneFile(FilePass& p, SInt32 i, SInt32 placeholder) {
  FolderScanContext* c = p.c;
  if (!FileFilterIncludes(i, c->scanFileFilter, c)) return;
  if (!p.sw.copyOpenFiles && (Fi(c, i)->flags & kFileForkOpen)) return;
  if (InProtectedFolder(p, placeholder)) return;  // an unread folder may hold it already
  if (p.sw.checkAccess && !UserCanCopy(Fi(c, i), nullptr, c->effectiveUID, c->effectiveGID)) {
    c->filesNotAccessible += 1;
    return;
  }
  AddCopyMark(c, i);
}

SInt32 CounterpartFolderOf(FolderScanContext* c, SInt32 file) {
  SInt32 folder = Fi(c, file)->chainFolder;
  return folder < 0 ? -1 : Fo(c, folder)->counterpart;
}

// Finds file i's partner in folder `host`; -1 none. A partner whose name
// clashes leaves i alone (*leaveAlone).
SInt32 FindPartner(FilePass& p, SInt32 i, SInt32 host, FileSearchCursor* cursor,
                   Boolean* leaveAlone) {
  FolderScanContext* c = p.c;
  *leaveAlone = false;
  if (host < 0) return -1;
  HFSUniStr255 name = *GetFileName(c->files, Fi(c, i));
  SInt32 g = -1;
  if (!FindFileInFolder(c->folders, c->files, host, host, &name, cursor, &g)) return -1;
  if ((size_t(g) < p.clash.size() && p.clash[size_t(g)]) || Fi(c, g)->counterpart >= 0) {
    *leaveAlone = true;
    return -1;
  }
  return g;
}

Boolean FilePassA(FilePass& p) {
  FolderScanContext* c = p.c;
  const PairingSwitches& sw = p.sw;
  FileSearchCursor cursor;
  for (SInt32 i = c->firstFileA; i <= c->lastFileA; ++i) {
    if (IsScanCancelled()) return false;
    CountMatchedFolder();
    if (p.clash[size_t(i)]) continue;
    SInt32 host = CounterpartFolderOf(c, i);
    Boolean leaveAlone = false;
    SInt32 g = FindPartner(p, i, host, &cursor, &leaveAlone);
    if (leaveAlone) continue;
    if (g >= 0) {
      Fi(c, i)->counterpart = g;
      Fi(c, g)->counterpart = i;
      PairWinner w = DecideFilePair(sw, Fi(c, i), Fi(c, g), (Fi(c, i)->flags & kFileDelete) != 0,
                                    (Fi(c, g)->flags & kFileDelete) != 0);
      if (w == kWinnerA) MarkWinner(p, i, g);
      else if (w == kWinnerB) MarkWinner(p, g, i);
      else if (w == kWinnerUndecided) LogUndecidedPair(c, i);
      else CheckRenameAndAttrs(p, i, g);
      continue;
    }
    if (sw.existingItemsOnly || (Fi(c, i)->flags & kFileDelete)) continue;
    if (sw.deleteOnDestination && sw.direction == 2) {
      if (!InProtectedFolder(p, i) && FileFilterIncludes(i, c->scanFileFilter, c)) {
        Fi(c, i)->flags |= kFileDelete;
        c->filesToDelete += 1;
      }
      continue;
    }
    if (host < 0) continue;
    SInt32 n = AddPlaceholderFile(c, i, host, kFileSideB);
    if (n < 0) {
      c->errType = kScanCantAddFileA;
      return false;
    }
    if (sw.twoWay || sw.direction == 1) MarkLoneFile(p, i, n);
  }
  return true;
}

Boolean FilePassB(FilePass& p) {
  FolderScanContext* c = p.c;
  const PairingSwitches& sw = p.sw;
  if (!(sw.twoWay || sw.direction == 2) || sw.existingItemsOnly) return true;
  for (SInt32 i = c->firstFileB; i <= c->lastFileB; ++i) {
    if (IsScanCancelled()) return false;
    CountMatchedFolder();
    FileRecord* r = Fi(c, i);
    if (r->counterpart >= 0 || (r->flags & kFileDelete) || p.clash[size_t(i)]) continue;
    SInt32 host = CounterpartFolderOf(c, i);
    if (host < 0) continue;
    SInt32 n = AddPlaceholderFile(c, i, host, kFileSideA);
    if (n < 0) {
      c->errType = kScanCantAddFileB;
      return false;
    }
    MarkLoneFile(p, i, n);
  }
  return true;
}

}  // namespace

Boolean PairFiles(FolderScanContext* c, const PairingSwitches& sw) {
  FilePass p{c, sw, ProtectedFolders(c->folders), NameClashFiles(c->folders, c->files)};
  // The file filter has not run yet: the mark tells every later pass (the
  // deletions, the edit-conflict check) that these files are left alone.
  for (size_t i = 0; i < p.clash.size(); ++i)
    if (p.clash[i]) Fi(c, SInt32(i))->flags |= kFileExcluded;
  if (!FilePassA(p)) return false;
  return FilePassB(p);
}

void MarkExtraFilesForDeletion(FolderScanContext* c, const PairingSwitches& sw) {
  if (sw.direction != 1 && sw.direction != 2) return;
  UInt32 side = sw.direction == 1 ? kFileSideB : kFileSideA;
  FilePass p{c, sw, ProtectedFolders(c->folders), {}};
  SInt32 count = FileHeader(c->files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    FileRecord* r = Fi(c, i);
    if (!(r->flags & side) || r->counterpart >= 0 || (r->flags & kFileDelete)) continue;
    if (!(r->flags & kFilePresent)) continue;
    if (InProtectedFolder(p, i)) continue;
    // a file left alone for a name clash carries kFileExcluded (PairFiles),
    // so the filter test keeps it too
    if (!FileFilterIncludes(i, c->scanFileFilter, c)) continue;
    Fi(c, i)->flags |= kFileDelete;
    c->filesToDelete += 1;
  }
}

Boolean PairFilesForVerify(FolderScanContext* c, const PairingSwitches& sw) {
  FilePass p{c, sw, ProtectedFolders(c->folders), NameClashFiles(c->folders, c->files)};
  // what lies at or below a folder left alone for a clash is not compared either
  std::vector<bool> alone = FoldersLeftAlone(c->folders);
  for (size_t i = 0; i < p.clash.size(); ++i) {
    SInt32 folder = Fi(c, SInt32(i))->chainFolder;
    if (folder >= 0 && size_t(folder) < alone.size() && alone[size_t(folder)]) p.clash[i] = true;
  }
  FileSearchCursor cursor;
  auto countCompared = [&](SInt32 i) {
    FileRecord* r = Fi(c, i);
    c->filesToCopy += 1;
    FileHeader(c->files)->filesToCopy += 1;
    FileHeader(c->files)->bytesToCopy += r->dataSize + r->rsrcSize;
  };
  for (SInt32 i = c->firstFileA; i <= c->lastFileA; ++i) {
    if (IsScanCancelled()) return false;
    Boolean leaveAlone = p.clash[size_t(i)];
    SInt32 g = leaveAlone ? -1 : FindPartner(p, i, CounterpartFolderOf(c, i), &cursor, &leaveAlone);
    if (g >= 0) {
      Fi(c, i)->counterpart = g;
      Fi(c, g)->counterpart = i;
    }
    if (!leaveAlone && FileFilterIncludes(i, c->scanFileFilter, c)) {
      countCompared(i);
    } else {
      Fi(c, i)->flags |= kFileArchive;
      if (g >= 0) Fi(c, g)->flags |= kFileArchive;
    }
  }
  for (SInt32 i = c->firstFileB; i <= c->lastFileB; ++i) {
    if (IsScanCancelled()) return false;
    if (Fi(c, i)->counterpart >= 0) continue;
    if (p.clash[size_t(i)] || !FileFilterIncludes(i, c->scanFileFilter, c)) {
      Fi(c, i)->flags |= kFileArchive;
      continue;
    }
    SInt32 host = CounterpartFolderOf(c, i);
    if (host < 0) {
      Fi(c, i)->flags |= kFileArchive;
      continue;
    }
    if (AddPlaceholderFile(c, i, host, kFileSideA) < 0) {
      c->errType = kScanCantAddFileB;
      return false;
    }
    countCompared(i);
  }
  return true;
}

Boolean PairScannedItems(FolderScanContext* c, const PairingSwitches& sw) {
  PairTopFolders(c, sw);
  if (!CheckTopFolderOverlap(c)) return false;
  if (sw.multipleItems)
    MatchMultipleItems(c->docWinInfo, c->folders, c->files, c->firstFolderA, c->firstFolderB);
  if (!PairFolders(c, sw)) return false;
  MarkPackages(c);
  // a verify run only compares: it never marks anything for deletion
  if (sw.deleteOnDestination && !sw.keepDestinationFolders && sw.syncKind != kSyncKindVerify)
    MarkExtraFoldersForDeletion(c, sw);
  if (sw.sysVersion >= 0x1040 && !sw.directionReversed) {
    PruneFolderEAMarks(c, sw);
    PruneFolderACLMarks(c, sw);
  }
  if (sw.syncKind == kSyncKindVerify) return PairFilesForVerify(c, sw);
  if (!PairFiles(c, sw)) return false;
  CompareCkids(c, sw);
  return !gScanCancelled;
}
