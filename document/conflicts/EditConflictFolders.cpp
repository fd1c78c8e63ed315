// Folders deleted on one side since the last run, and the look-ups of the
// stored database the check makes.
#include <ctime>

#include "ConflictRecords.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FolderPairing.h"
#include "HFSUniUtils.h"

namespace {

constexpr SInt64 kMacToUnixSeconds = 2082844800;

bool IsTopFolder(ConflictState* s, SInt32 index) {
  const FolderRecord* f = FolderAt(s->folders, index);
  // A folder without a parent is a top folder whatever IDs the caller passed
  // (a scan in the root helper passes none).
  if (f->parentIndex < 0) return true;
  UInt32 top = f->aORb == 1 ? s->topDirIDA : s->topDirIDB;
  return top != 0 && f->dirID == top;
}

// The file may go: the database knew it on both sides and it is unchanged
// on its side since then.
bool KnownUnchanged(ConflictState* s, SInt32 storedFolder, const FileRecord* file) {
  if (storedFolder < 0) return false;
  SInt32 entry = FindStoredEntry(s, storedFolder, GetFileName(s->files, file));
  if (entry < 0) return false;
  const SyncInfoEntry* e = GetSyncInfo2Ptr(s->sync, entry);
  if ((e->flags & (kSyncInfoKnowsA | kSyncInfoKnowsB)) != (kSyncInfoKnowsA | kSyncInfoKnowsB))
    return false;
  const UTCDateTime& stored = (file->flags & kFileSideA) ? e->modDateA : e->modDateB;
  return SameSeconds(RecordDate(file), stored);
}

}  // namespace

SInt32 FindStoredEntry(ConflictState* s, SInt32 storedFolder, const HFSUniStr255* name) {
  if (storedFolder < 0 || storedFolder >= FolderCount(s->stored)) return -1;
  SInt32 total = SyncHeader(s->sync)->eTotalRecordCount;
  SInt32 index = FolderAt(s->stored, storedFolder)->firstChild;
  for (SInt32 steps = 0; index >= 0 && index < total && steps < total; ++steps) {
    const SyncInfoEntry* e = GetSyncInfo2Ptr(s->sync, index);
    const HFSUniStr255* stored = GetSyncInfoName(s->sync, e);
    if (stored != nullptr && EqualUniStr(stored, name, false)) return index;
    index = e->next;
  }
  return -1;
}

SInt32 StoredFolderOf(ConflictState* s, SInt32 scanFolder) {
  if (scanFolder < 0 || scanFolder >= FolderCount(s->folders)) return -1;
  const FolderRecord* f = FolderAt(s->folders, scanFolder);
  SInt32 sideA = f->aORb == 1 ? scanFolder : f->counterpart;
  if (sideA < 0 || sideA >= SInt32(s->storedOfScan.size())) return -1;
  return s->storedOfScan[size_t(sideA)];
}

void LogDatePair(const char* tmpl, const UTCDateTime& was, const UTCDateTime& now) {
  UInt32 local[2] = {0, 0};
  char text[2][32] = {"", ""};
  const UTCDateTime* dates[2] = {&was, &now};
  for (int i = 0; i < 2; ++i) {
    if (ConvertUTCToLocalTime(dates[i]->lowSeconds, &local[i]) != noErr) local[i] = dates[i]->lowSeconds;
    time_t t = time_t(SInt64(local[i]) - kMacToUnixSeconds);
    struct tm parts;
    if (gmtime_r(&t, &parts) != nullptr) std::strftime(text[i], sizeof text[i], "%Y-%m-%d %H:%M:%S", &parts);
  }
  LogCStrings(text[0], text[1], nullptr);
  LogMessage(kLogClassProgress, tmpl, local[0], local[1]);
}

Boolean MarkFolderFilesForDeletion(SInt32 folderIndex, ConflictState* s) {
  SInt32 stored = StoredFolderOf(s, folderIndex);
  Boolean kept = false;
  WalkChildChain(s->folders, s->files, FolderAt(s->folders, folderIndex)->firstChild,
                 [&](SInt32 index) {
                   FileRecord* file = FileAt(s->files, index);
                   if (!Present(file) || (file->flags & kFileDelete)) return;
                   // Left out of the run (the file filter, or a name that
                   // clashes in the folder): never deleted, so the folder stays.
                   if (file->flags & kFileExcluded) {
                     kept = true;
                     return;
                   }
                   if (KnownUnchanged(s, stored, file)) {
                     file->flags = (file->flags | kFileDelete) & ~kFileCopy;
                     return;
                   }
                   // New or edited on this side since the last run: it stays and
                   // is copied back, never deleted.
                   kept = true;
                   LogUniStrings(GetFileName(s->files, file), nullptr, nullptr);
                   LogMessage(kLogClassProgress,
                              "EditConflict:MarkFolderFilesForDeletion: keeping '^v1', new or "
                              "changed since the last run.");
                 });
  return kept;
}

Boolean MarkSubfoldersForDeletion(SInt32 folderIndex, ConflictState* s) {
  const FolderRecord* parent = FolderAt(s->folders, folderIndex);
  Boolean kept = false;
  for (SInt32 j = folderIndex + 1; j < FolderCount(s->folders); ++j) {
    FolderRecord* f = FolderAt(s->folders, j);
    if (f->aORb != parent->aORb || f->parentIndex != folderIndex) continue;
    if (f->skip != 0) {
      // a folder left alone for a name clash stays, and so does its parent
      if (FolderLeftAlone(f)) kept = true;
      continue;
    }
    Boolean keptHere = MarkFolderFilesForDeletion(j, s);
    keptHere = MarkSubfoldersForDeletion(j, s) || keptHere;
    if (keptHere) {
      kept = true;
      continue;
    }
    f->flags1 |= kFolder1Delete;
    f->skip = 0;
    if (f->counterpart >= 0 && f->counterpart < FolderCount(s->folders)) {
      FolderAt(s->folders, f->counterpart)->flags1 |= kFolder1Delete;
    }
  }
  return kept;
}

Boolean MarkFolderForDeletion(SInt32 existing, SInt32 missing, ConflictState* s) {
  Boolean kept = MarkFolderFilesForDeletion(existing, s);
  kept = MarkSubfoldersForDeletion(existing, s) || kept;
  if (kept || IsTopFolder(s, existing)) return kept;
  FolderRecord* f = FolderAt(s->folders, existing);
  f->flags1 |= kFolder1Delete;
  f->skip = 0;
  FolderAt(s->folders, missing)->flags1 |= kFolder1Delete;
  return kept;
}
