// CheckConflicts: matching the stored folders to the scan, then the edit,
// type and deletion decisions for every pair of a matched folder.
#include "EditConflict.h"

#include <unordered_map>

#include "AppHooks.h"
#include "ConflictRecords.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderPairing.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "ScanWindowHooks.h"
#include "SyncDB.h"
#include "SyncInfo.h"

namespace {

UInt16 ClampHandling(UInt16 value) { return value >= 1 && value <= 3 ? value : 3; }

// Step a: each stored folder of side A that existed at the last run is
// matched to the scan folder with the same name under the match of its
// stored parent. Returns the match of every stored folder (-1 none).
std::vector<SInt32> MatchStoredFolders(ConflictState* s) {
  SInt32 storedCount = FolderCount(s->stored);
  SInt32 scanCount = FolderCount(s->folders);
  std::vector<SInt32> match(size_t(storedCount), -1);
  s->storedOfScan.assign(size_t(scanCount), -1);
  std::unordered_map<SInt32, std::vector<SInt32>> childrenOf;
  for (SInt32 i = 0; i < scanCount; ++i) {
    const FolderRecord* f = FolderAt(s->folders, i);
    if (f->aORb == 1 && f->parentIndex >= 0) childrenOf[f->parentIndex].push_back(i);
  }
  bool rootSeen = false;
  for (SInt32 i = 0; i < storedCount; ++i) {
    const FolderRecord* st = FolderAt(s->stored, i);
    if (st->aORb != 1 || !st->exists) continue;
    SInt32 m = -1;
    if (st->parentIndex < 0) {
      if (rootSeen) continue;
      rootSeen = true;
      if (scanCount > 0 && FolderAt(s->folders, 0)->aORb == 1) m = 0;
    } else if (st->parentIndex < storedCount && st->parentIndex != i) {
      SInt32 parentMatch = match[size_t(st->parentIndex)];
      const HFSUniStr255* name = GetFolderName(s->stored, st);
      auto it = childrenOf.find(parentMatch);
      if (parentMatch >= 0 && it != childrenOf.end() && name->length > 0) {
        for (SInt32 c : it->second) {
          if (EqualUniStr(GetFolderName(s->folders, FolderAt(s->folders, c)), name, false)) {
            m = c;
            break;
          }
        }
      }
    }
    match[size_t(i)] = m;
    if (m >= 0 && s->storedOfScan[size_t(m)] < 0) s->storedOfScan[size_t(m)] = i;
  }
  return match;
}

// Step b: a folder that existed on both sides at the last run and is gone
// on one side now.
void CheckDeletedFolder(ConflictState* s, SInt32 storedIndex, SInt32 m) {
  SInt32 storedCp = FolderAt(s->stored, storedIndex)->counterpart;
  if (storedCp < 0 || storedCp >= FolderCount(s->stored)) return;
  if (!FolderAt(s->stored, storedCp)->exists) return;
  SInt32 cp = FolderAt(s->folders, m)->counterpart;
  if (cp < 0 || cp >= FolderCount(s->folders)) return;
  bool mExists = FolderAt(s->folders, m)->exists;
  bool cpExists = FolderAt(s->folders, cp)->exists;
  if (mExists && !cpExists) (void)MarkFolderForDeletion(m, cp, s);
  else if (cpExists && !mExists) (void)MarkFolderForDeletion(cp, m, s);
}

void RememberNames(ConflictState* s, const FileRecord* file, bool replace) {
  if (!replace && s->fileName.length > 0) return;
  CopyName(GetFileName(s->files, file), &s->fileName);
  SInt32 folder = file->folder;
  if (folder >= 0 && folder < FolderCount(s->folders)) {
    CopyName(GetFolderName(s->folders, FolderAt(s->folders, folder)), &s->folderName);
  }
}

void CheckTypeConflict(ConflictState* s, FileRecord* a, FileRecord* b) {
  bool copyA = a->flags & kFileCopy, copyB = b->flags & kFileCopy;
  if (!(copyA || copyB) || !Present(a) || !Present(b) || a->fileType == b->fileType) return;
  ++s->typeCount;
  RememberNames(s, a, false);
  (copyA ? a : b)->flags |= kFilePackageMember;  // 0x100: the type-conflict mark
  if (!s->doc->askTypeConflicts && s->typeHandling == 1) {
    a->flags &= ~kFileCopy;
    b->flags &= ~kFileCopy;
  }
}

// A file gone on one side and unchanged on the other is deleted there.
void CheckDeletedFile(ConflictState* s, FileRecord* a, FileRecord* b, const SyncInfoEntry* e) {
  if ((e->flags & (kSyncInfoKnowsA | kSyncInfoKnowsB)) != (kSyncInfoKnowsA | kSyncInfoKnowsB))
    return;
  if (Present(a) == Present(b)) return;
  if ((a->flags | b->flags) & (kFileDelete | kFileExcluded)) return;
  FileRecord* existing = Present(a) ? a : b;
  const UTCDateTime& stored = Present(a) ? e->modDateA : e->modDateB;
  if (SameSeconds(RecordDate(existing), stored)) {
    existing->flags = (existing->flags | kFileDelete) & ~kFileCopy;
  }
}

void LogEditConflict(ConflictState* s, const FileRecord* a, const FileRecord* b,
                     const SyncInfoEntry* e) {
  if (!(GetLoggingFlags() & kLogFilesDuringScan)) return;
  LogUniStrings(GetFileName(s->files, a), nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "EditConflict:CheckConflicts:     there's an edit conflict for the file '^v1'.");
  LogDatePair("EditConflict:CheckConflicts:     A file last modified ^v1 (^u1), now modified ^v2 "
              "(^u2).",
              e->modDateA, RecordDate(a));
  LogDatePair("EditConflict:CheckConflicts:     B file last modified ^v1 (^u1), now modified ^v2 "
              "(^u2).",
              e->modDateB, RecordDate(b));
}

void CheckEditConflict(ConflictState* s, SInt32 fileA, FileRecord* a, FileRecord* b,
                       SInt32 entryIndex, SyncInfoEntry* e) {
  // Only two copies that both exist can both have been edited: a file gone
  // on one side is the deletion rule's, and a changed survivor is copied back.
  if (!Present(a) || !Present(b)) return;
  UTCDateTime dateA = RecordDate(a), dateB = RecordDate(b);
  bool changedA = (e->flags & kSyncInfoKnowsA) && !CompareModDates(&e->modDateA, &dateA, s->doc);
  bool changedB = (e->flags & kSyncInfoKnowsB) && !CompareModDates(&e->modDateB, &dateB, s->doc);
  if (!changedA || !changedB) return;
  LogEditConflict(s, a, b, e);
  ((a->flags & kFileCopy) ? a : b)->flags |= kFileEditConflict;
  if (++s->editCount == 1) RememberNames(s, a, true);
  if (s->doc->askEditConflicts) {
    e->flags |= kSyncInfoConflictPending;
    SaveEditConflict(s, entryIndex, fileA);
  } else if (s->editHandling == 1) {
    LeaveBothAsTheyAre(a, b, e);
  }
}

void LogMadeOnBothSides(ConflictState* s, const FileRecord* a) {
  if (!(GetLoggingFlags() & kLogFilesDuringScan)) return;
  LogUniStrings(GetFileName(s->files, a), nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "EditConflict:CheckConflicts:     '^v1' was made on both sides since the last run.");
}

// A pair the database does not know, although it holds the pair's folder or
// the folder is new since the last run: both files were made since then, so
// both changed, and the one about to be replaced is an edit like the other.
void CheckMadeOnBothSides(ConflictState* s, SInt32 fileA, FileRecord* a, FileRecord* b) {
  if (!Present(a) || !Present(b) || !((a->flags | b->flags) & kFileCopy)) return;
  LogMadeOnBothSides(s, a);
  ((a->flags & kFileCopy) ? a : b)->flags |= kFileEditConflict;
  if (++s->editCount == 1) RememberNames(s, a, true);
  if (s->doc->askEditConflicts) {
    SaveEditConflict(s, -1, fileA);  // no entry: the dialog's handling 1 has no stored dates
  } else if (s->editHandling == 1) {
    LeaveBothUndated(a, b);
  }
}

// Step c: every pair in the matched folder's child chain.
void CheckFolderFiles(ConflictState* s, SInt32 storedIndex, SInt32 m) {
  WalkChildChain(s->folders, s->files, FolderAt(s->folders, m)->firstChild, [&](SInt32 fileA) {
    FileRecord* a = FileAt(s->files, fileA);
    if (a->counterpart < 0 || a->counterpart >= FileCount(s->files)) return;
    FileRecord* b = FileAt(s->files, a->counterpart);
    if (s->checkConflicts) CheckTypeConflict(s, a, b);
    bool copying = (a->flags | b->flags) & kFileCopy;
    bool oneGone = !(Present(a) && Present(b));
    if (!((s->checkConflicts && copying) || (s->syncDeleted && oneGone))) return;
    SInt32 entryIndex = FindStoredEntry(s, storedIndex, GetFileName(s->files, a));
    if (entryIndex < 0) {
      if (s->checkConflicts) CheckMadeOnBothSides(s, fileA, a, b);
      return;
    }
    SyncInfoEntry* e = GetSyncInfo2Ptr(s->sync, entryIndex);
    if (s->syncDeleted) CheckDeletedFile(s, a, b, e);
    if (s->checkConflicts && ((a->flags | b->flags) & kFileCopy)) {
      CheckEditConflict(s, fileA, a, b, entryIndex, e);
    }
  });
}

void CompareWithDatabase(ConflictState* s) {
  LogMessage(kLogClassProgress, "EditConflict:CheckConflicts: Checking conflicts.");
  std::vector<SInt32> match = MatchStoredFolders(s);
  for (SInt32 i = 0; i < FolderCount(s->stored); ++i) {
    // Each folder lets the scan window run; its Stop ends the check.
    if (IdleScanProgress()) return;
    SInt32 m = match[size_t(i)];
    if (m < 0) continue;
    if (s->syncDeleted) CheckDeletedFolder(s, i, m);
    CheckFolderFiles(s, i, m);
  }
  // A side-A folder no stored folder matched is new since the last run: a
  // pair of files in it was made on both sides.
  if (!s->checkConflicts) return;
  for (SInt32 m = 0; m < FolderCount(s->folders); ++m) {
    const FolderRecord* f = FolderAt(s->folders, m);
    if (f->aORb != 1 || s->storedOfScan[size_t(m)] >= 0) continue;
    if (IdleScanProgress()) return;
    WalkChildChain(s->folders, s->files, f->firstChild, [&](SInt32 fileA) {
      FileRecord* a = FileAt(s->files, fileA);
      if (a->counterpart < 0 || a->counterpart >= FileCount(s->files)) return;
      CheckMadeOnBothSides(s, fileA, a, FileAt(s->files, a->counterpart));
    });
  }
}

// Asks the user, through the application's conflict dialog, how to handle
// the conflicts when the document asks for it; true for OK and when nobody
// is asked (the document's handling applies).
Boolean AskConflictHandling(ConflictState* s) {
  if (ConflictDialogID(s) == 0) return true;
  return GetAppHooks().conflictDialog(s);
}

void WriteConflictHeader(ConflictState* s) {
  FileArrayHeader* h = FileHeader(s->files);
  h->editConflictCount = s->editCount;
  h->typeConflictCount = s->typeCount;
  h->moveEditConflicts = s->editCount > 0 && s->editHandling == 3;
  h->moveTypeConflicts = s->typeCount > 0 && s->typeHandling == 3;
}

}  // namespace

SInt16 ConflictDialogID(const ConflictState* s) {
  const DocWinInfo* doc = s->doc;
  if (s->editCount > 0 && s->typeCount > 0 && (doc->askEditConflicts || doc->askTypeConflicts))
    return 161;
  if (s->editCount > 0 && doc->askEditConflicts) return 160;
  if (s->typeCount > 0 && doc->askTypeConflicts) return 159;
  return 0;
}

Boolean CheckConflicts(FolderArray* folders, FileArray* files, DocWinInfo* doc, UInt32 topDirIDA,
                       UInt32 topDirIDB) {
  doc->editConflictHandling = ClampHandling(doc->editConflictHandling);
  doc->typeConflictHandling = ClampHandling(doc->typeConflictHandling);
  ConflictState s;
  s.doc = doc;
  s.folders = folders;
  s.files = files;
  s.topDirIDA = topDirIDA;
  s.topDirIDB = topDirIDB;
  s.editHandling = doc->editConflictHandling;
  s.typeHandling = doc->typeConflictHandling;
  s.checkConflicts = !doc->dontCheckConflicts && doc->masterSide == 0;
  s.syncDeleted = doc->syncDeletedFiles && doc->masterSide == 0;
  if (folders == nullptr || files == nullptr) return true;
  if (!(s.checkConflicts || s.syncDeleted)) return true;
  if (IsOptionKeyDown()) return true;
  LogMessage(kLogClassProgress, "EditConflict:CheckConflicts: Checking edit conflicts, ^k1",
             TickCount());
  SetScanMessage(kScanMessageConflicts);
  if (!ReadLArrayHandles(doc) || doc->syncFolderInfoH == nullptr || doc->syncFileInfoH == nullptr) {
    ReleaseSyncDBResources(doc);
    return true;
  }
  s.stored = doc->syncFolderInfoH;
  s.sync = doc->syncFileInfoH;
  CompareWithDatabase(&s);
  Boolean result = true;
  if (s.editCount + s.typeCount > 0 && !IsScanWindowCancelled()) {
    result = AskConflictHandling(&s);
    WriteConflictHeader(&s);
    if (result) ApplyConflictChoices(&s);
  }
  s.conflicts.clear();
  if (DocumentHasFile(doc)) ReleaseSyncDBResources(doc);
  Boolean cancelled = IsScanWindowCancelled();
  LogMessage(kLogClassProgress,
             "EditConflict:CheckConflicts: Edit conflict checking done, cancelled = ^2, result = "
             "^3, ^k1",
             TickCount(), cancelled, result);
  return result && !cancelled;
}

void SaveEditConflict(ConflictState* state, SInt32 entryIndex, SInt32 fileIndex) {
  state->conflicts.emplace_back(fileIndex, entryIndex);
}
