// The passes after the pairing: labels, resource forks, bootable copies,
// empty folders and archive marks.
#include <vector>

#include "DebugLog.h"
#include "FolderPairing.h"
#include "HFSUniUtils.h"
#include "PairingFilters.h"

namespace {

FolderRecord* Fo(FolderArray* a, SInt32 i) { return GetFolderRecord(a, i, -351); }
FileRecord* Fi(FileArray* a, SInt32 i) { return GetFileRecord(a, i, -352); }

// Each byte becomes one UTF-16 unit, so the text must be plain ASCII and at most 255 characters
// long. The braces zero n, which lets n.length serve as the read index as well.
HFSUniStr255 Ascii(const char* t) {
  HFSUniStr255 n{};
  while (t[n.length]) {
    n.unicode[n.length] = UniChar(t[n.length]);
    ++n.length;
  }
  return n;
}

// FolderLabel and FileLabel shift the label bits down to a plain number, because folders keep them
// from bit 1 of flags1 and files from bit 12 of flags. InSet can then test either one.
UInt16 FolderLabel(const FolderRecord* f) { return UInt16((f->flags1 & kFolder1LabelMask) >> 1); }
UInt16 FileLabel(const FileRecord* r) { return UInt16((r->flags & kFileLabelMask) >> 12); }
// With set 0x24 (bits 2 and 5), label 5 gives 0x24 >> 5 = 1, a hit, and label 3 gives 4, whose
// lowest bit is 0, a miss. Label 0 is tested like the others, through bit 0.
Boolean InSet(UInt16 set, UInt16 label) { return (set >> label) & 1; }

// Changes this one record only; callers that want the counterpart cleared as well must call again
// with its index.
void ClearFileMarks(FileArray* files, SInt32 i, Boolean marking) {
  FileRecord* r = Fi(files, i);
  r->flags &= ~(kFileCopy | kFileDelete);
  if (marking) r->flags |= kFileArchive;
}

// Files of a folder's child chain, subfolders stepped over.
template <typename F>
void ForEachChildFile(FolderArray* folders, FileArray* files, SInt32 folder, F f) {
  // No chain can hold more entries than there are files and folders together, so this budget ends
  // the walk even if the links form a loop.
  SInt64 steps = SInt64(FileHeader(files)->filledFileEntries) + FolderHeader(folders)->count;
  for (SInt32 e = Fo(folders, folder)->firstChild; e >= 0 && steps-- > 0;) {
    // A tagged entry is a folder index with kFolderChainTag added. The tag has to come off before
    // the lookup, and the chain goes on through the folder's nextInParent instead of nextInChain.
    if (e & kFolderChainTag) {
      e = Fo(folders, e & ~kFolderChainTag)->nextInParent;
      continue;
    }
    // The link is read before f runs, so the walk doesn't depend on what f does to the record.
    SInt32 next = Fi(files, e)->nextInChain;
    f(e);
    e = next;
  }
}

}  // namespace

void ExcludeFolderTree(FolderArray* folders, FileArray* files, SInt32 index, Boolean marking) {
  std::vector<SInt32> stack{index};  // no depth limit: every level inside is excluded
  while (!stack.empty()) {
    SInt32 k = stack.back();
    stack.pop_back();
    FolderRecord* f = Fo(folders, k);
    // The flag doubles as the visited mark: a folder that carries it is passed over together with
    // its subfolders, so overlapping trees are worked through once.
    if (f->flags1 & kFolder1LabelExcluded) continue;
    // A top folder (parentIndex -1) is flagged as excluded but not skipped; its contents are still
    // cleared below.
    if (f->parentIndex != -1) f->skip = 1;
    f->flags1 |= kFolder1LabelExcluded;
    ForEachChildFile(folders, files, k, [&](SInt32 e) {
      ClearFileMarks(files, e, marking);
      // The counterpart is cleared even when it lies in a folder that is not excluded itself, so
      // neither half of a pair keeps a copy or delete mark.
      SInt32 cp = Fi(files, e)->counterpart;
      if (cp >= 0) ClearFileMarks(files, cp, marking);
    });
    for (SInt32 s = Fo(folders, k)->firstSubfolder; s >= 0; s = Fo(folders, s)->nextSubfolder)
      stack.push_back(s);
  }
}

// Works in two steps, folders by LabelMask and then single files by scanWord2. In both, a label on
// either side of a pair is enough to exclude both sides.
void ApplyLabelFilters(const DocWinInfo* d, FolderArray* folders, FileArray* files,
                       Boolean marking, SInt32* foldersToCreate, SInt32* foldersToDelete,
                       SInt32* filesToCopy, SInt32* filesToDelete) {
  Boolean counts = !marking;
  if (d->folderFilterDontCopy.LabelsOn) {
    UInt16 set = d->folderFilterDontCopy.LabelMask;
    SInt32 count = FolderHeader(folders)->count;
    for (SInt32 i = 0; i < count; ++i) {
      FolderRecord* f = Fo(folders, i);
      if (f->flags1 & kFolder1LabelExcluded) continue;
      // Only an existing folder's label counts; a record for a folder still to be created has no
      // label of its own to go by, so its counterpart decides.
      Boolean hit = f->exists && InSet(set, FolderLabel(f));
      SInt32 cp = f->counterpart;
      if (!hit && cp >= 0 && Fo(folders, cp)->exists && InSet(set, FolderLabel(Fo(folders, cp))))
        hit = true;
      if (!hit) continue;
      // Both trees are walked because each call follows the subfolders of its own side only. A
      // subfolder present on just one side would otherwise stay in.
      ExcludeFolderTree(folders, files, i, marking);
      if (cp >= 0) ExcludeFolderTree(folders, files, cp, marking);
    }
    if (counts) {
      // Both folder counts are rebuilt from the records, not reduced. A folder to create is a
      // record that does not exist yet, has a counterpart and is neither skipped nor marked for
      // deletion.
      SInt32 del = 0, create = 0;
      for (SInt32 i = 0; i < count; ++i) {
        FolderRecord* f = Fo(folders, i);
        if ((f->flags1 & kFolder1Delete) && f->exists && !f->skip) ++del;
        if (!f->skip && !(f->flags1 & kFolder1Delete) && !f->exists && f->counterpart >= 0) ++create;
      }
      if (foldersToDelete) *foldersToDelete = del;
      if (foldersToCreate) *foldersToCreate = create;
      // the files inside lost their marks too: keep the counts in step
      RecountFileMarks(files, filesToCopy, filesToDelete);
    }
  }
  if (d->scanByte2) {
    UInt16 set = d->scanWord2;
    SInt32 count = FileHeader(files)->filledFileEntries;
    for (SInt32 i = 0; i < count; ++i) {
      FileRecord* r = Fi(files, i);
      if (!(r->flags & kFilePresent)) continue;
      SInt32 cp = r->counterpart;
      // A pair with label 2 on one side and 0 on the other is a hit for set 0x4, whichever of the
      // two records the loop reaches first.
      Boolean hit = InSet(set, FileLabel(r)) ||
                    (cp >= 0 && (Fi(files, cp)->flags & kFilePresent) &&
                     InSet(set, FileLabel(Fi(files, cp))));
      if (!hit) continue;
      ClearFileMarks(files, i, marking);
      if (cp >= 0) ClearFileMarks(files, cp, marking);
    }
    // Runs after the file step so that the totals reflect the marks left by both steps.
    if (counts) RecountFileMarks(files, filesToCopy, filesToDelete);
  }
}

void ExcludeResourceFiles(const ScanSettings& settings, FileArray* files, SInt32* filesToCopy,
                          SInt32* filesToDelete) {
  Boolean s = settings.excludeRsrcSources, t = settings.excludeRsrcTargets;
  if (!s && !t) return;
  SInt32 removedCopy = 0, removedDelete = 0;
  SInt32 count = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    FileRecord* r = Fi(files, i);
    if (r->rsrcSize == 0) continue;
    if (r->flags & kFileCopy) {
      Boolean cpHasRsrc = r->counterpart >= 0 &&
                          (Fi(files, r->counterpart)->flags & kFilePresent) &&
                          Fi(files, r->counterpart)->rsrcSize > 0;
      if (s || (t && cpHasRsrc)) {
        Fi(files, i)->flags &= ~kFileCopy;
        ++removedCopy;
      }
    }
    // Deletions depend on t alone; with only s on, a file with a resource fork can still be
    // deleted.
    if ((Fi(files, i)->flags & kFileDelete) && t) {
      Fi(files, i)->flags &= ~kFileDelete;
      ++removedDelete;
    }
  }
  // When no mark was removed, the caller's counts are left as they were.
  if (removedCopy == 0 && removedDelete == 0) return;
  RecountFileMarks(files, filesToCopy, filesToDelete);
  if (removedCopy)
    LogMessage(kLogClassProgress,
               "FolderSearchRH:ExcludeResourceFiles: Removed ^1 files to be copied, because they "
               "have resource forks, or they would replace a file with a resource fork.",
               removedCopy);
  if (removedDelete)
    LogMessage(kLogClassProgress,
               "FolderSearchRH:ExcludeResourceFiles: Removed ^1 files to be deleted, because they "
               "have resource forks.",
               removedDelete);
}

namespace {

// The file named exactly `name` in folder's chain; -1 none.
SInt32 ChildFileExact(FolderArray* folders, FileArray* files, SInt32 folder,
                      const HFSUniStr255& name, Boolean exact) {
  // ForEachChildFile cannot be stopped early, so the test on found keeps the first match while the
  // rest of the chain is still visited.
  SInt32 found = -1;
  ForEachChildFile(folders, files, folder, [&](SInt32 e) {
    if (found < 0 && EqualUniStr(GetFileName(files, Fi(files, e)), &name, exact)) found = e;
  });
  return found;
}

SInt32 SubfolderExact(FolderArray* folders, SInt32 parent, const HFSUniStr255& name) {
  for (SInt32 s = Fo(folders, parent)->firstSubfolder; s >= 0; s = Fo(folders, s)->nextSubfolder)
    if (EqualUniStr(GetFolderName(folders, Fo(folders, s)), &name, true)) return s;
  return -1;
}

// Walks down from top one name at a time, for example to System and then to Library inside it. If
// a level is missing, nothing is changed.
void ExcludeMachineFiles(FolderScanContext* c, SInt32 top, std::initializer_list<const char*> path,
                         std::initializer_list<const char*> names,
                         const std::vector<bool>& prot) {
  SInt32 folder = top;
  for (const char* p : path) {
    folder = SubfolderExact(c->folders, folder, Ascii(p));
    if (folder < 0) return;
  }
  for (const char* n : names) {
    SInt32 f = ChildFileExact(c->folders, c->files, folder, Ascii(n), true);
    if (f < 0) continue;
    // The copy mark goes even when there is no counterpart, so the file is not created on the
    // other side either.
    Fi(c->files, f)->flags &= ~kFileCopy;
    SInt32 cp = Fi(c->files, f)->counterpart;
    if (cp < 0 || !(Fi(c->files, cp)->flags & kFilePresent)) continue;
    SInt32 cpFolder = Fi(c->files, cp)->chainFolder;
    // A counterpart in a protected folder stays, though its source is no longer copied.
    // chainFolder is tested for a negative value first because it indexes prot.
    if (cpFolder >= 0 && prot[size_t(cpFolder)]) continue;
    // A copy left by an earlier run is removed, not just left to go stale.
    Fi(c->files, cp)->flags |= kFileDelete;
  }
}

}  // namespace

// Applies to backups only. top is the side whose copy marks are withdrawn: B for direction 2,
// otherwise A.
void ApplyBootCopyExclusions(FolderScanContext* c, SInt16 syncDirection) {
  if (c->docWinInfo->syncKind != kSyncKindBackup) return;
  SInt32 top = syncDirection == 2 ? c->firstFolderB : c->firstFolderA;
  for (const char* n : {"Desktop DF", "Desktop DB"}) {
    SInt32 f = ChildFileExact(c->folders, c->files, top, Ascii(n), false);
    if (f < 0) continue;
    SInt32 cp = Fi(c->files, f)->counterpart;
    // The mark is withdrawn only if the other side already has the file; when it is absent there,
    // the copy goes ahead.
    if (cp >= 0 && (Fi(c->files, cp)->flags & kFilePresent)) Fi(c->files, f)->flags &= ~kFileCopy;
  }
  // Computed once and shared by the three calls below, which look it up by folder index.
  std::vector<bool> prot = ProtectedFolders(c->folders);
  ExcludeMachineFiles(c, top, {"Library", "Preferences", "SystemConfiguration"},
                      {"NetworkInterfaces.plist"}, prot);
  ExcludeMachineFiles(c, top, {"System", "Library"}, {"Extensions.kextcache"}, prot);
  ExcludeMachineFiles(c, top, {"private", "var", "db"},
                      {"BootCache.playlist", "NetworkInterfaces.xml",
                       "com.apple.PowerManagement.xml", "volinfo.database"},
                      prot);
  // the counts follow the marks
  RecountFileMarks(c->files, &c->filesToCopy, &c->filesToDelete);
}

void SkipEmptyFolders(FolderScanContext* c) {
  c->foldersToCreate = 0;
  // Going from the last index down settles subfolders before their parents, which relies on
  // parents having the lower index. If a missing folder holds only an empty missing folder, the
  // inner one is skipped first and the outer one then finds nothing to keep it. Index 0 is not
  // examined.
  for (SInt32 i = FolderHeader(c->folders)->count - 1; i >= 1; --i) {
    FolderRecord* f = Fo(c->folders, i);
    if (f->exists || f->skip) continue;
    Boolean keep = false;
    for (SInt32 s = f->firstSubfolder; s >= 0 && !keep; s = Fo(c->folders, s)->nextSubfolder)
      if (Fo(c->folders, s)->exists || !Fo(c->folders, s)->skip) keep = true;
    if (!keep)
      ForEachChildFile(c->folders, c->files, i, [&](SInt32 e) {
        FileRecord* r = Fi(c->files, e);
        // The record in the missing folder stands for the destination; the copy mark sits on its
        // counterpart, the file that will land here.
        if (!(r->flags & kFileCopy) && r->counterpart >= 0 &&
            (Fi(c->files, r->counterpart)->flags & kFileCopy))
          keep = true;
      });
    if (keep) c->foldersToCreate += 1;
    else Fo(c->folders, i)->skip = 1;
  }
}

// Marks files whose old contents are to be archived. The file about to disappear decides: the file
// itself for a deletion, the present counterpart for a copy.
void MarkArchiveFiles(FolderScanContext* c, FolderArray* folders, FileArray* files) {
  static const HFSUniStr255 kDSStore = Ascii(".DS_Store");
  auto archiveEnabled = [&](SInt32 folder) {
    return folder >= 0 && (Fo(folders, folder)->flags2 & kFolder2ArchiveEnabled);
  };
  auto passes = [&](SInt32 i) { return FileFilterIncludes(i, c->archiveFileFilter, c); };
  SInt32 count = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    FileRecord* r = Fi(files, i);
    if (EqualUniStr(GetFileName(files, r), &kDSStore, false)) continue;
    if (r->flags & kFileDelete) {
      // archiveEnabled comes first, so the filter, which also flags the files it rejects, runs
      // only on files in folders with archiving on.
      if (archiveEnabled(r->folder) && passes(i)) Fi(files, i)->flags |= kFileArchive;
      continue;
    }
    if (!(r->flags & kFileCopy)) continue;
    SInt32 g = r->counterpart;
    if (g >= 0 && (Fi(files, g)->flags & kFilePresent) && Fi(files, g)->folder >= 0) {
      if (archiveEnabled(Fi(files, g)->folder) && passes(g)) {
        // Both records of the pair get the mark, although only the counterpart g was tested.
        Fi(files, i)->flags |= kFileArchive;
        Fi(files, g)->flags |= kFileArchive;
      }
    } else if (archiveEnabled(r->folder) && passes(i)) {
      // With no present counterpart to replace, the copied file's own folder and filter result
      // decide.
      Fi(files, i)->flags |= kFileArchive;
    }
  }
}
