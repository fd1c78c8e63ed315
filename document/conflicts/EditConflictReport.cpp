// The sync-log report of the conflicts and handling 1 after the dialog.
#include <vector>

#include "ConflictRecords.h"
#include "HFSUniUtils.h"
#include "LogRH.h"

namespace {

// Writes a heading, then walks the file array in index order and logs two messages for each
// conflict mark, until the edit and type counts from the check are used up. Handling 1 takes the
// marked file's copy out of the run during that walk. For edits a second pass then goes over the
// recorded pairs and settles what becomes of their dates. Both passes change the file records in
// place.
constexpr UInt32 kMaxPathUnits = 2046;

// The folder path of a file as text ("A:B:name"), cut to the limit.
void FullPathOf(ConflictState* s, const FileRecord* file, HFSUniStr255* out) {
  std::vector<const HFSUniStr255*> names{GetFileName(s->files, file)};
  SInt32 folder = file->folder;
  // Parent links are followed at most once per folder in the array, so links that form a ring
  // still end.
  for (SInt32 guard = 0; folder >= 0 && folder < FolderCount(s->folders) &&
                         guard < FolderCount(s->folders);
       ++guard) {
    const FolderRecord* f = FolderAt(s->folders, folder);
    names.push_back(GetFolderName(s->folders, f));
    folder = f->parentIndex;
  }
  out->length = 0;
  // Names were gathered from the file upwards, so reading backwards turns notes.txt, sub, B into
  // B:sub:notes.txt.
  for (size_t i = names.size(); i-- > 0;) {
    for (UInt16 u = 0; u < names[i]->length && out->length < 255 && out->length < kMaxPathUnits; ++u)
      out->unicode[out->length++] = names[i]->unicode[u];
    if (i > 0 && out->length < 255) out->unicode[out->length++] = ':';
  }
}

void ReportFile(ConflictState* s, const FileRecord* file, SInt16 message) {
  HFSUniStr255 folderName{};
  // A file without a valid folder index is still logged, with an empty folder name.
  if (file->folder >= 0 && file->folder < FolderCount(s->folders)) {
    CopyName(GetFolderName(s->folders, FolderAt(s->folders, file->folder)), &folderName);
  }
  LogMessageByNumber(message, 0, 0, GetFileName(s->files, file), &folderName, nullptr);
  HFSUniStr255 path;
  FullPathOf(s, file, &path);
  LogMessageByNumber(149, 0, 0, &path, nullptr, nullptr);
}

}  // namespace

void ApplyConflictChoices(ConflictState* s) {
  LogMessageByNumber(8, 0, 0, &s->doc->docName, nullptr, nullptr);
  // Working copies, so the counts in the state stay as the check left them.
  SInt32 editLeft = s->editCount, typeLeft = s->typeCount;
  for (SInt32 i = 0; i < FileCount(s->files) && (editLeft > 0 || typeLeft > 0); ++i) {
    FileRecord* file = FileAt(s->files, i);
    if ((file->flags & kFileEditConflict) && editLeft > 0) {
      --editLeft;
      ReportFile(s, file, 9);
      if (s->editHandling == 1) file->flags &= ~kFileCopy;
    }
    if ((file->flags & kFilePackageMember) && typeLeft > 0) {
      --typeLeft;
      ReportFile(s, file, 10);
      if (s->typeHandling == 1) file->flags &= ~kFileCopy;
    }
  }
  if (s->editHandling != 1) return;
  for (const auto& [fileIndex, entryIndex] : s->conflicts) {
    if (fileIndex < 0 || fileIndex >= FileCount(s->files)) continue;
    FileRecord* a = FileAt(s->files, fileIndex);
    if (a->counterpart < 0 || a->counterpart >= FileCount(s->files)) continue;
    FileRecord* b = FileAt(s->files, a->counterpart);
    if (entryIndex < 0) {
      LeaveBothUndated(a, b);  // made on both sides: there are no stored dates
      continue;
    }
    SyncInfoEntry* e = GetSyncInfo2Ptr(s->sync, entryIndex);
    // Only entries still marked pending get this treatment.
    if (e == nullptr || !(e->flags & kSyncInfoConflictPending)) continue;
    LeaveBothAsTheyAre(a, b, e);
  }
}
