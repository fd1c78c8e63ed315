// The folder passes of the pairing and the protection of folders that were
// not read completely.
#include "FolderPairing.h"

#include "DebugLog.h"
#include "FolderSearchRH.h"
#include "ScanCallbacks.h"
#include "HFSUniUtils.h"

namespace {

constexpr UInt32 kNoChecksum = 0xFFFFFFFF;

FolderRecord* Fo(FolderScanContext* c, SInt32 i) { return GetFolderRecord(c->folders, i, -301); }

Boolean ChecksumsDiffer(UInt32 a, UInt32 b) {
  return a != b && a != kNoChecksum && b != kNoChecksum;
}

// The subfolder of `parent` named exactly `name`, or -1.
SInt32 ExactSubfolder(FolderArray* folders, SInt32 parent, const HFSUniStr255* name) {
  SInt64 steps = FolderHeader(folders)->count;
  for (SInt32 s = GetFolderRecord(folders, parent, -302)->firstSubfolder; s >= 0 && steps-- > 0;
       s = GetFolderRecord(folders, s, -302)->nextSubfolder)
    if (EqualUniStr(GetFolderName(folders, GetFolderRecord(folders, s, -302)), name, true))
      return s;
  return -1;
}

// Leaves alone the folders whose names clash with a sibling's (a file's or a
// folder's), with their contents: the clashes are written to the sync log.
void MarkFolderNameClashes(FolderScanContext* c, const NameClashes& clashes) {
  LogNameClashes(clashes, c->folders, c->files);
  for (size_t i = 0; i < clashes.folders.size(); ++i)
    if (clashes.folders[i]) LeaveFolderAlone(Fo(c, SInt32(i)));
}

// True when folder i's name clashes on the other side: the counterpart of its
// parent holds a clashing item of that name.
Boolean NameClashesAcross(FolderScanContext* c, const NameClashes& clashes, SInt32 i) {
  SInt32 parent = Fo(c, i)->parentIndex;
  SInt32 host = parent < 0 ? -1 : Fo(c, parent)->counterpart;
  if (host < 0) return false;
  HFSUniStr255 name = *GetFolderName(c->folders, Fo(c, i));
  return NameClashesIn(clashes, c->folders, c->files, host, &name);
}

// The EA and ACL marks of a folder pair (master side only).
void MarkFolderAttrs(FolderScanContext* c, const PairingSwitches& sw, SInt32 i, SInt32 k) {
  if (sw.sysVersion < 0x1040 || sw.directionReversed) return;
  if (sw.direction != 1 && sw.direction != 2) return;
  SInt32 m = sw.direction == 1 ? i : k;  // i is side A's folder, k side B's
  FolderRecord* fa = Fo(c, i);
  FolderRecord* fb = Fo(c, k);
  if (sw.compareEAs && sw.master && ChecksumsDiffer(fa->eaChecksum, fb->eaChecksum))
    Fo(c, m)->flags1 |= kFolder1CopyEA;
  if (sw.compareACLs && sw.master && ChecksumsDiffer(fa->aclChecksum, fb->aclChecksum))
    Fo(c, m)->flags1 |= kFolder1CopyACL;
}

// A placeholder on `side` for folder i under the counterpart of i's parent.
Boolean AddPlaceholderFolder(FolderScanContext* c, SInt32 i, UInt16 side) {
  FolderRecord* f = Fo(c, i);
  SInt32 parent = f->parentIndex;
  SInt32 host = parent < 0 ? -1 : Fo(c, parent)->counterpart;
  if (host < 0) return true;  // nowhere to put it: left unpaired
  HFSUniStr255 name = *GetFolderName(c->folders, f);
  SInt16 depth = f->depth;
  FSVolumeRefNum vRef = Fo(c, host)->vRefNum;
  SInt32 n = AddNewFolder(c->folders, c->files, nullptr, &name, vRef, 0, depth, nullptr, host,
                          side, 0);
  if (n < 0) return false;
  Fo(c, n)->counterpart = i;
  Fo(c, i)->counterpart = n;
  c->foldersToCreate += 1;
  return true;
}

Boolean PairFolderOfA(FolderScanContext* c, const PairingSwitches& sw, const NameClashes& clashes,
                      SInt32 i) {
  FolderRecord* f = Fo(c, i);
  SInt32 k = -1;
  if (FolderLeftAlone(f) || NameClashesAcross(c, clashes, i)) {
    // a clashing name: neither this folder nor any namesake is paired
    LeaveFolderAlone(f);
    SInt32 cp = f->counterpart;  // only the multiple-items matching pairs this early
    if (cp >= 0) LeaveFolderAlone(Fo(c, cp));
    return true;
  }
  if (f->skip) {
    if (FindCounterpartSubfolder(c->folders, i, &k)) {
      Fo(c, i)->counterpart = k;
      Fo(c, k)->counterpart = i;
      Fo(c, k)->skip = 1;
    }
    return true;
  }
  if (sw.multipleItems && f->counterpart >= 0) return true;
  if (FindCounterpartSubfolder(c->folders, i, &k)) {
    HFSUniStr255 name = *GetFolderName(c->folders, Fo(c, i));
    if (!EqualUniStr(GetFolderName(c->folders, Fo(c, k)), &name, true)) {
      SInt32 exact = ExactSubfolder(c->folders, Fo(c, k)->parentIndex, &name);
      if (exact >= 0) k = exact;
    }
    if (Fo(c, k)->skip && (Fo(c, k)->flags2 & kFolder2NotFullyRead)) {
      // the other side's folder clashes with a neighbour: leave this one too
      Fo(c, i)->skip = 1;
      Fo(c, i)->flags2 |= kFolder2NotFullyRead;
      return true;
    }
    Fo(c, i)->counterpart = k;
    Fo(c, k)->counterpart = i;
    if (Fo(c, k)->skip) Fo(c, i)->skip = 1;
    if ((sw.direction == 1 || sw.direction == 2) &&
        !EqualUniStr(GetFolderName(c->folders, Fo(c, k)), &name, true)) {
      c->itemsToRename += 1;
      Fo(c, sw.direction == 1 ? i : k)->skip = 0;
    }
    MarkFolderAttrs(c, sw, i, k);
    return true;
  }
  if (sw.twoWay || sw.direction == 1) {
    if (!AddPlaceholderFolder(c, i, 2)) {
      c->errType = kScanCantAddFolderA;
      return false;
    }
  }
  return true;
}

}  // namespace

void PairTopFolders(FolderScanContext* c, const PairingSwitches& sw) {
  SInt32 a = c->firstFolderA, b = c->firstFolderB;
  Fo(c, a)->counterpart = b;
  Fo(c, b)->counterpart = a;
  if (sw.sysVersion < 0x1040 || (sw.direction != 1 && sw.direction != 2)) return;
  SInt32 m = sw.direction == 1 ? a : b;
  if (sw.compareEAs && ChecksumsDiffer(Fo(c, a)->eaChecksum, Fo(c, b)->eaChecksum))
    Fo(c, m)->flags1 |= kFolder1CopyEA;
  if (sw.compareACLs && ChecksumsDiffer(Fo(c, a)->aclChecksum, Fo(c, b)->aclChecksum))
    Fo(c, m)->flags1 |= kFolder1CopyACL;
}

Boolean CheckTopFolderOverlap(FolderScanContext* c) {
  SInt32 found = -1;
  if (c->firstFolderB + 1 <= c->lastFolderB &&
      FindSameFolderEntry(c->folders, c->firstFolderA, c->firstFolderB + 1, c->lastFolderB,
                          &found)) {
    c->errType = kScanTopAInsideB;
    return false;
  }
  if (c->firstFolderA + 1 <= c->lastFolderA &&
      FindSameFolderEntry(c->folders, c->firstFolderB, c->firstFolderA + 1, c->lastFolderA,
                          &found)) {
    c->errType = kScanTopBInsideA;
    return false;
  }
  return true;
}

Boolean PairFolders(FolderScanContext* c, const PairingSwitches& sw) {
  const NameClashes clashes = FindNameClashes(c->folders, c->files);
  MarkFolderNameClashes(c, clashes);
  ResetCounterpartCache();
  for (SInt32 i = c->firstFolderA + 1; i <= c->lastFolderA; ++i) {
    if (IsScanCancelled()) return false;
    if (!PairFolderOfA(c, sw, clashes, i)) return false;
    CountMatchedFolder();
  }
  // side B's folders of a name that clashes on side A, whatever the direction:
  // a mirror must not delete them, a two-way run must not copy them
  for (SInt32 i = c->firstFolderB + 1; i <= c->lastFolderB; ++i) {
    FolderRecord* f = Fo(c, i);
    if (f->counterpart < 0 && !FolderLeftAlone(f) && NameClashesAcross(c, clashes, i))
      LeaveFolderAlone(Fo(c, i));
  }
  if (!(sw.twoWay || sw.direction == 2)) return true;
  for (SInt32 i = c->firstFolderB; i <= c->lastFolderB; ++i) {
    if (IsScanCancelled()) return false;
    FolderRecord* f = Fo(c, i);
    if (f->skip || f->counterpart >= 0) continue;
    if (!AddPlaceholderFolder(c, i, 1)) {
      c->errType = kScanCantAddFolderB;
      return false;
    }
  }
  return true;
}

void MarkPackages(FolderScanContext* c) {
  SInt32 count = FolderHeader(c->folders)->count;
  std::vector<SInt32> stack;
  for (SInt32 i = count - 1; i >= 0; --i) {
    if (!(Fo(c, i)->flags2 & kFolder2Package)) continue;
    stack.push_back(i);
    if (Fo(c, i)->counterpart >= 0) stack.push_back(Fo(c, i)->counterpart);
    // every folder inside, and the counterparts, however deep
    while (!stack.empty()) {
      SInt32 k = stack.back();
      stack.pop_back();
      Fo(c, k)->flags2 |= kFolder2Package;
      for (SInt32 s = Fo(c, k)->firstSubfolder; s >= 0; s = Fo(c, s)->nextSubfolder) {
        if (Fo(c, s)->flags2 & kFolder2Package) continue;
        stack.push_back(s);
        SInt32 cp = Fo(c, s)->counterpart;
        if (cp >= 0 && !(Fo(c, cp)->flags2 & kFolder2Package)) stack.push_back(cp);
      }
    }
  }
}

void MarkExtraFoldersForDeletion(FolderScanContext* c, const PairingSwitches& sw) {
  if (sw.direction != 1 && sw.direction != 2) return;
  UInt16 side = sw.direction == 1 ? 2 : 1;
  UInt32 desktop = side == 2 ? c->desktopDirB : c->desktopDirA;
  std::vector<bool> prot = ProtectedFolders(c->folders);
  SInt32 count = FolderHeader(c->folders)->count;
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* f = Fo(c, i);
    if (f->aORb != side || f->counterpart >= 0 || f->skip || !f->exists) continue;
    if (desktop != 0 && f->dirID == desktop) continue;
    if (prot[size_t(i)]) continue;  // the walk could not read everything here
    f->flags1 = UInt8((f->flags1 | kFolder1Delete) & ~kFolder1CopyEA);
    c->foldersToDelete += 1;
  }
  // A folder left alone for a clash stays, so the folders above it stay too:
  // deleting one of them would take it along.
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* f = Fo(c, i);
    if (f->aORb == side && f->exists && FolderLeftAlone(f))
      UnmarkParentFolders(c->folders, i, &c->foldersToDelete);
  }
}

namespace {

void PruneFolderMarks(FolderScanContext* c, UInt8 bit, SInt32* counter) {
  SInt32 count = FolderHeader(c->folders)->count;
  SInt32 topB = c->firstFolderB;
  for (SInt32 i = 0; i < count; ++i) {
    if (i == c->firstFolderA) continue;  // neither pruned nor counted
    FolderRecord* f = Fo(c, i);
    if (!(f->flags1 & bit)) continue;
    if (i != topB && (!f->exists || f->skip || (f->flags1 & kFolder1Delete))) {
      f->flags1 = UInt8(f->flags1 & ~bit);
      continue;
    }
    *counter += 1;
  }
}

}  // namespace

void PruneFolderEAMarks(FolderScanContext* c, const PairingSwitches& sw) {
  if (sw.compareEAs) PruneFolderMarks(c, kFolder1CopyEA, &c->foldersWithEADiffs);
}

void PruneFolderACLMarks(FolderScanContext* c, const PairingSwitches& sw) {
  if (sw.compareACLs) PruneFolderMarks(c, kFolder1CopyACL, &c->foldersWithACLDiffs);
}

void UnmarkParentFolders(FolderArray* folders, SInt32 index, SInt32* foldersToDelete) {
  SInt64 steps = FolderHeader(folders)->count;
  for (SInt32 p = GetFolderRecord(folders, index, -303)->parentIndex; p > 0 && steps-- > 0;
       p = GetFolderRecord(folders, p, -303)->parentIndex) {
    FolderRecord* f = GetFolderRecord(folders, p, -303);
    if (!(f->flags1 & kFolder1Delete)) continue;
    f->flags1 = UInt8(f->flags1 & ~kFolder1Delete);
    f->skip = 1;
    f->flags2 |= kFolder2DeleteWithdrawn;
    *foldersToDelete -= 1;
  }
}

void KeepFoldersWithRemainingFiles(FolderScanContext* c, SInt16 side) {
  SInt32 count = FolderHeader(c->folders)->count;
  SInt32 lastParent = -2;
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* f = Fo(c, i);
    if (f->aORb != UInt16(side) || !(f->flags1 & kFolder1Delete)) continue;
    Boolean keep = false;
    SInt64 steps = SInt64(FileHeader(c->files)->filledFileEntries) + count;
    for (SInt32 e = f->firstChild; e >= 0 && steps-- > 0;) {
      if (e & kFolderChainTag) {
        e = Fo(c, e & ~kFolderChainTag)->nextInParent;
        continue;
      }
      FileRecord* r = GetFileRecord(c->files, e, -304);
      if ((r->flags & kFilePresent) && !(r->flags & kFileDelete)) {
        keep = true;
        break;
      }
      e = r->nextInChain;
    }
    if (!keep) continue;
    f = Fo(c, i);
    f->flags1 = UInt8(f->flags1 & ~kFolder1Delete);
    f->skip = 1;
    f->flags2 |= kFolder2DeleteWithdrawn;
    c->foldersToDelete -= 1;
    SInt32 parent = f->parentIndex;
    if (parent != lastParent) UnmarkParentFolders(c->folders, i, &c->foldersToDelete);
    lastParent = parent;
  }
}

std::vector<bool> ProtectedFolders(FolderArray* folders) {
  SInt32 count = FolderHeader(folders)->count;
  std::vector<bool> prot(size_t(count), false);
  // parents come before their children in both walks and among placeholders
  auto inherit = [&] {
    for (SInt32 i = 0; i < count; ++i) {
      FolderRecord* f = GetFolderRecord(folders, i, -305);
      if (f->flags2 & kFolder2NotFullyRead) prot[size_t(i)] = true;
      SInt32 p = f->parentIndex;
      if (p >= 0 && p < count && prot[size_t(p)]) prot[size_t(i)] = true;
    }
  };
  inherit();
  for (SInt32 i = 0; i < count; ++i) {
    SInt32 cp = GetFolderRecord(folders, i, -305)->counterpart;
    if (cp >= 0 && cp < count && prot[size_t(i)]) prot[size_t(cp)] = true;
  }
  // what the counterparts pass down
  for (SInt32 i = 0; i < count; ++i) {
    SInt32 p = GetFolderRecord(folders, i, -305)->parentIndex;
    if (p >= 0 && p < count && prot[size_t(p)]) prot[size_t(i)] = true;
  }
  return prot;
}
