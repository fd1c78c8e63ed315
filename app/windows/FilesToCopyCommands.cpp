// The preview's commands: don't copy, delete, add to the don't-copy lists
// and reverse. Each rewrites the action marks of the scan's arrays in place.
#include <cstring>

#include "DebugLog.h"
#include "DocWinInfo.h"
#include "FileArray.h"
#include "FilesToCopyArrays.h"
#include "FilesToCopy2.h"
#include "FilterLists.h"
#include "FolderArray.h"
#include "FolderPath.h"
#include "Files.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

using namespace ftc;

namespace {

// Carries out the preview's commands on the selected rows by rewriting flags in the folder and
// file records those rows point to. A marking command checks the row's index, may ask through
// st->confirm, changes the record and, where needed, its counterpart, and has RecomputeChangeMarks
// renew the marks of the folder concerned. ExcludeFolder handles whole folders for both don't copy
// and delete. Adding to the don't-copy lists changes the document instead and leaves the marks
// alone. With dontAsk off and no confirm callback set, a question counts as refused.
bool Confirm(FilesToCopyState* st, const PreviewConfirmation& c) {
  if (st->dontAsk) return true;
  return st->confirm ? st->confirm(c) : false;
}

// Every file and folder below a folder (entering every subfolder): the
// visitor gets files and subfolders; stops at indexes outside the arrays.
template <typename FileFn, typename FolderFn>
void WalkSubtree(FolderArray* folders, FileArray* files, SInt32 top, FileFn fileFn, FolderFn folderFn) {
  // The walk keeps its own stack, so deep folders don't use up call depth. guard is shared by the
  // whole walk and allows one step more than there are records, so chains linked into a ring still
  // end. The top folder itself is not handed to folderFn.
  std::vector<SInt32> stack{top};
  SInt32 guard = FolderCount(folders) + FileCount(files) + 1;
  while (!stack.empty()) {
    const SInt32 f = stack.back();
    stack.pop_back();
    if (!ValidFolder(folders, f)) continue;
    for (SInt32 entry = Fo(folders, f)->firstChild; entry >= 0 && guard-- > 0;) {
      if (entry & kFolderChainTag) {
        const SInt32 sub = entry & ~kFolderChainTag;
        if (!ValidFolder(folders, sub)) break;
        folderFn(sub);
        stack.push_back(sub);
        // The link is read after the callback has run, so callbacks may change flags but must
        // leave the chain links alone.
        entry = Fo(folders, sub)->nextInParent;
      } else {
        if (!ValidFile(files, entry)) break;
        fileFn(entry);
        entry = Fi(files, entry)->nextInChain;
      }
    }
  }
}

void CollapseRowAt(FilesToCopyState* st, SInt32 v) {
  FilesToCopyRow* r = VisibleRow(st, v);
  if (r != nullptr && (r->flags & kRowExpanded)) ToggleFolderRow(st, v, 0);
}

// The row is hidden rather than erased, because st->visible and the commands' copies of it hold
// positions in st->rows. kRowRemoved keeps ToggleTableRow from showing it again when a folder
// above is opened.
void RemoveRow(FilesToCopyRow* r) {
  r->flags = (r->flags | kRowHidden | kRowRemoved) & ~kRowSelected;
}

// The folders to be deleted from `first` up through its parents, as long as
// each is to be deleted.
std::vector<SInt32> DeletedFolderChain(FolderArray* folders, SInt32 first) {
  // With folder 9 inside 4, 4 inside 2, and only 4 and 2 marked for deletion, starting at 4 gives
  // {4, 2}. An unmarked folder or an index outside the array ends the climb, so an empty result
  // means that nothing has to be kept first.
  std::vector<SInt32> chain;
  for (SInt32 f = first; ValidFolder(folders, f) && Deleted(Fo(folders, f)); f = Fo(folders, f)->parentIndex)
    chain.push_back(f);
  return chain;
}

// Those folders, and their counterparts, are kept.
void KeepFolders(FolderArray* folders, const std::vector<SInt32>& chain) {
  for (SInt32 f : chain) {
    Fo(folders, f)->flags1 = UInt8(Fo(folders, f)->flags1 & ~kFolder1Delete);
    const SInt32 other = Fo(folders, f)->counterpart;
    if (ValidFolder(folders, other)) Fo(folders, other)->flags1 = UInt8(Fo(folders, other)->flags1 & ~kFolder1Delete);
  }
}

}  // namespace

// Goes over the folder and its counterpart twice: first to count what would change, for the
// question, then to change it. A false return therefore means that no mark was touched: the index
// was bad, nothing was found or the user refused. With dontAsk set the empty test is left out too,
// so an empty folder is still marked and gives true.
Boolean ExcludeFolder(FilesToCopyState* st, SInt32 v, SInt32 folder, Boolean deleteMode) {
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  if (!ValidFolder(folders, folder)) return false;
  const SInt32 c = Fo(folders, folder)->counterpart;
  SInt32 fileCount = 0, folderCount = 0;
  for (SInt32 top : {folder, c}) {
    if (!ValidFolder(folders, top)) continue;
    WalkSubtree(
        folders, files, top,
        [&](SInt32 i) {
          const UInt32 fl = Fi(files, i)->flags;
          // Deleting counts files that are present and not yet marked; not copying counts files
          // that have a copy or delete to lose. A file present on both sides counts twice when
          // deleting, since each side's tree is walked.
          if (deleteMode ? ((fl & kFilePresent) && !(fl & kFileDelete)) : (fl & (kFileCopy | kFileDelete)) != 0)
            ++fileCount;
        },
        [&](SInt32 i) {
          if (!deleteMode || !Deleted(Fo(folders, i))) ++folderCount;
        });
  }
  if (!st->dontAsk) {
    if (fileCount == 0 && folderCount == 0) return false;
    // Picks the string that fits the numbers: 1 file and 0 folders give 1, 0 and 1 give 2, 1 and 1
    // give 3, 1 and 7 give 4, 7 and 1 give 5, 7 and 7 give 6. The exact pairs must be tested
    // before the looser tests on one count.
    const SInt16 which = fileCount == 1 && folderCount == 0   ? 1
                         : fileCount == 0 && folderCount == 1 ? 2
                         : fileCount == 1 && folderCount == 1 ? 3
                         : fileCount == 1                     ? 4
                         : folderCount == 1                   ? 5
                                                              : 6;
    PreviewConfirmation ask;
    ask.dialogID = deleteMode ? 163 : 145;
    ask.params[0] = Utf8(GetFolderName(folders, Fo(folders, folder)));
    ask.params[1] = Substitute(IndString(681, which), WithSeparators(fileCount), WithSeparators(folderCount));
    if (!Confirm(st, ask)) return false;
  }
  FolderRecord* f = Fo(folders, folder);
  FolderRecord* cr = ValidFolder(folders, c) ? Fo(folders, c) : nullptr;
  if (!deleteMode) {
    SetFolderSkip(st, f, 1);
    f->flags1 = UInt8(f->flags1 & ~kFolder1Delete);
    if (cr != nullptr) {
      SetFolderSkip(st, cr, 1);
      cr->flags1 = UInt8(cr->flags1 & ~kFolder1Delete);
    }
  } else {
    for (FolderRecord* r : {f, cr}) {
      if (r == nullptr) continue;
      // skip is cleared along with setting the delete bit because ComputeFolderOwnMarks passes
      // over a skipped folder, and the deletion would not show in its marks.
      if (r->exists) {
        r->flags1 |= kFolder1Delete;
        SetFolderSkip(st, r, 0);
      } else {
        SetFolderSkip(st, r, 1);  // a folder still to be made is not made
      }
    }
  }
  for (SInt32 top : {folder, c}) {
    if (!ValidFolder(folders, top)) continue;
    WalkSubtree(
        folders, files, top,
        [&](SInt32 i) {
          FileRecord* p = Fi(files, i);
          if (!deleteMode) {
            p->flags &= ~(kFileCopy | kFileDelete | kFileRenameCounterpart);
          } else if ((p->flags & kFilePresent) && !(p->flags & kFileDelete)) {
            // The copy and rename marks go when the delete mark comes, so the deletion stands
            // alone. A file that is not present has nothing to delete and only stops being copied.
            p->flags = (p->flags & ~(kFileCopy | kFileRenameCounterpart)) | kFileDelete;
          } else if (!(p->flags & kFilePresent)) {
            p->flags &= ~(kFileCopy | kFileRenameCounterpart);
          }
        },
        [&](SInt32 i) {
          FolderRecord* s = Fo(folders, i);
          if (!deleteMode) {
            SetFolderSkip(st, s, 1);
            s->flags1 = UInt8(s->flags1 & ~kFolder1Delete);
          } else if (!Deleted(s)) {
            if (s->exists) {
              s->flags1 |= kFolder1Delete;
              SetFolderSkip(st, s, 0);
            } else {
              SetFolderSkip(st, s, 1);
            }
          }
        });
  }
  if (!deleteMode) CollapseRowAt(st, v);
  return true;
}

void DontCopySelection(FilesToCopyState* st) {
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  // A copy, because closing a folder rebuilds st->visible during the loop. The table positions in
  // it stay good, as rows are neither added nor erased here.
  const std::vector<SInt32> order = st->visible;
  for (size_t k = 0; k < order.size(); ++k) {
    FilesToCopyRow& row = st->rows[size_t(order[k])];
    if ((row.flags & kRowSelected) == 0) continue;
    const SInt32 v = SInt32(k);
    bool done = true;
    if (row.flags & kRowFolder) {
      const SInt32 folder = SInt32(row.item & ~kRowFolderItem);
      if (!ValidFolder(folders, folder)) continue;
      FolderRecord* f = Fo(folders, folder);
      if (Deleted(f)) {
        // A folder can't be kept while a folder above it is deleted, so the marked parents are
        // kept as well, after a question. A refusal leaves this row as it was and goes on with the
        // next.
        const std::vector<SInt32> chain = DeletedFolderChain(folders, f->parentIndex);
        if (!chain.empty()) {
          PreviewConfirmation ask;
          ask.dialogID = 144;
          ask.params[0] = Utf8(GetFolderName(folders, f));
          ask.params[1] = chain.size() == 1 ? "one folder, which contains"
                                            : std::to_string(chain.size()) + " folders, which contain";
          ask.params[2] = chain.size() == 1 ? "parent" : "parents";
          if (!Confirm(st, ask)) continue;
          KeepFolders(folders, chain);
        }
        f->flags1 = UInt8(f->flags1 & ~kFolder1Delete);
        SetFolderSkip(st, f, 1);
        const Boolean saved = st->dontAsk;
        st->dontAsk = true;  // already confirmed (or nothing to ask)
        (void)ExcludeFolder(st, v, folder, false);
        st->dontAsk = saved;
      } else {
        done = ExcludeFolder(st, v, folder, false);
        if (done) SetFolderSkip(st, f, 1);
      }
      if (!done) continue;
      CollapseRowAt(st, v);
      RecomputeChangeMarks(folders, files, ValidFolder(folders, f->parentIndex) ? f->parentIndex : folder,
                           st->masterSide);
    } else {
      const SInt32 file = SInt32(row.item);
      if (!ValidFile(files, file)) continue;
      FileRecord* p = Fi(files, file);
      FileRecord* q = ValidFile(files, p->counterpart) ? Fi(files, p->counterpart) : nullptr;
      if (p->flags & kFileCopy) {
        p->flags &= ~(kFileCopy | kFileRenameCounterpart);
      } else if (p->flags & kFileDelete) {
        // Here the chain starts at the file's own folder, since deleting that folder would take
        // the file with it.
        const std::vector<SInt32> chain = DeletedFolderChain(folders, p->folder);
        if (!chain.empty()) {
          PreviewConfirmation ask;
          ask.dialogID = 143;
          ask.params[0] = Utf8(GetFileName(files, p));
          ask.params[1] = chain.size() == 1 ? "one folder, which was"
                                            : std::to_string(chain.size()) + " folders, which were";
          ask.params[2] = chain.size() == 1 ? "folder" : "folders";
          if (!Confirm(st, ask)) continue;
          KeepFolders(folders, chain);
        }
        p->flags &= ~(kFileCopy | kFileDelete | kFileRenameCounterpart);
        if (q != nullptr) q->flags &= ~(kFileCopy | kFileDelete | kFileRenameCounterpart);
      } else if (p->flags & kFileRenameCounterpart) {
        p->flags &= ~kFileRenameCounterpart;
      }
      RecomputeChangeMarks(folders, files, p->folder, st->masterSide);
    }
    RemoveRow(&row);
  }
  RefreshPreview(st);
}

void DeleteSelection(FilesToCopyState* st) {
  // SelectionChanged sets deleteEnabled, so it must have run since the selection last changed.
  if (!st->deleteEnabled) return;
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  const std::vector<SInt32> order = st->visible;
  for (size_t k = 0; k < order.size(); ++k) {
    FilesToCopyRow& row = st->rows[size_t(order[k])];
    if ((row.flags & kRowSelected) == 0) continue;
    if (row.flags & kRowFolder) {
      const SInt32 folder = SInt32(row.item & ~kRowFolderItem);
      if (ExcludeFolder(st, SInt32(k), folder, true)) RecomputeChangeMarks(folders, files, folder, st->masterSide);
      // The folder's subtree has been dealt with, or refused, as a whole, so the deeper rows after
      // it are passed over even if selected. After a folder at depth 2, rows at depths 3, 4 and 3
      // are passed and the next one at depth 2 is handled.
      const SInt32 depth = RowDepth(st, row);
      while (k + 1 < order.size() && RowDepth(st, st->rows[size_t(order[k + 1])]) > depth) ++k;
      continue;
    }
    const SInt32 file = SInt32(row.item);
    if (!ValidFile(files, file)) continue;
    FileRecord* p = Fi(files, file);
    // A single file is marked without a question. A record whose file is not present is left as it
    // is.
    for (FileRecord* r : {p, ValidFile(files, p->counterpart) ? Fi(files, p->counterpart) : nullptr})
      if (r != nullptr && (r->flags & kFilePresent)) r->flags = (r->flags & ~kFileCopy) | kFileDelete;
    RecomputeChangeMarks(folders, files, p->folder, st->masterSide);
  }
  RefreshPreview(st);
}

void AddFolderToDontCopyList(FilesToCopyState* st, SInt32 folder) {
  DocWinInfo* doc = st->document;
  if (doc == nullptr || !ValidFolder(st->folders, folder)) return;
  FolderRecord* f = Fo(st->folders, folder);
  if (!f->exists) return;
  st->defaultFilterItem = 5;
  FolderPathHandle path = nullptr;
  OSErr err = MakeFolderPathFSRef(&path, &f->ref);
  if (err != noErr || path == nullptr) {
    LogUniStrings(GetFolderName(st->folders, f), nullptr, nullptr);
    LogMessage(256, "FilesToCopy2:AddFolderToDontCopyList: ERROR ^1 returned from 'MakeFolderPathFSRef' for folder named '^v1'.", err);
    return;
  }
  FSVolumeRefNum vRefNum = 0;
  GetFolderVRef(st->folders, folder, &vRefNum);
  const UInt32 volumeID = GetVolumeID(vRefNum);
  // From here on the path handle belongs to this method until a list entry takes it, so each early
  // return has to dispose of it.
  if (FindFolderSpecByPath(doc->dontCopyFolders, volumeID, reinterpret_cast<Handle>(path)) >= 0) {
    DisposeHandle(reinterpret_cast<Handle>(path));
    return;
  }
  // A list that was switched off is emptied before it is switched on; otherwise its old entries
  // would come into force together with the new one.
  if (!doc->folderFilterDontCopy.FolderListOn) {
    DisposeFolderSpecList(doc->dontCopyFolders);
    doc->dontCopyFolders = nullptr;
    doc->folderFilterDontCopy.FolderListOn = 1;
    doc->folderFilterDontCopy.AnyChecked = 1;
  }
  const SInt32 i = AppendFolderSpec(&doc->dontCopyFolders);
  if (i < 0) {
    DisposeHandle(reinterpret_cast<Handle>(path));
    return;
  }
  FolderSpec& e = reinterpret_cast<FolderSpec*>(*doc->dontCopyFolders)[i];
  e.Name = *GetFolderName(st->folders, f);
  e.VolumeID = volumeID;
  e.DirID = f->dirID;
  e.VRefNum = vRefNum;
  e.VolumeCreateDate = GetVolumeCreationDate(vRefNum);
  // The entry now owns the path, so it is not disposed here. Only an added entry gets this far and
  // marks the document as modified.
  e.pathH = reinterpret_cast<Handle>(path);
  doc->docModified = 1;
}

void AddFileToDontCopyList(FilesToCopyState* st, SInt32 file) {
  DocWinInfo* doc = st->document;
  if (doc == nullptr || !ValidFile(st->files, file)) return;
  FileRecord* p = Fi(st->files, file);
  if (!ValidFolder(st->folders, p->folder)) return;
  FolderRecord* f = Fo(st->folders, p->folder);
  const HFSUniStr255* name = GetFileName(st->files, p);
  FSRef ref;
  FolderPathHandle path = nullptr;
  OSErr err = FSMakeFSRefUnicode(&f->ref, name->length, name->unicode, 0, &ref);
  if (err == noErr) err = MakeFolderPathFSRef(&path, &ref);
  if (err != noErr || path == nullptr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(256, "FilesToCopy2:AddFileToDontCopyList: ERROR ^1 returned from 'MakeFolderPathFSRef' for file named '^v1'.", err);
    return;
  }
  st->defaultFilterItem = 2;
  FSVolumeRefNum vRefNum = 0;
  GetFolderVRef(st->folders, p->folder, &vRefNum);
  const UInt32 volumeID = GetVolumeID(vRefNum);
  if (FindFolderSpecByPath(doc->dontCopySpecificFiles, volumeID, reinterpret_cast<Handle>(path)) >= 0) {
    DisposeHandle(reinterpret_cast<Handle>(path));
    return;
  }
  if (!doc->specificFilesDontCopy) {
    DisposeFolderSpecList(doc->dontCopySpecificFiles);
    doc->dontCopySpecificFiles = nullptr;
    doc->specificFilesDontCopy = 1;
    doc->fileFilterDontCopy.AnyChecked = 1;
  }
  const SInt32 i = AppendFolderSpec(&doc->dontCopySpecificFiles);
  if (i < 0) {
    DisposeHandle(reinterpret_cast<Handle>(path));
    return;
  }
  FolderSpec& e = reinterpret_cast<FolderSpec*>(*doc->dontCopySpecificFiles)[i];
  e.Name = *name;
  e.VolumeID = volumeID;
  e.DirID = f->dirID;
  e.VRefNum = vRefNum;
  e.VolumeCreateDate = GetVolumeCreationDate(vRefNum);
  e.pathH = reinterpret_cast<Handle>(path);
  doc->docModified = 1;
}

void AddSelectionToDontCopyLists(FilesToCopyState* st) {
  for (SInt32 rowIndex : st->visible) {
    const FilesToCopyRow& row = st->rows[size_t(rowIndex)];
    if ((row.flags & kRowSelected) == 0) continue;
    if (row.flags & kRowFolder) {
      const SInt32 folder = SInt32(row.item & ~kRowFolderItem);
      if (!ValidFolder(st->folders, folder)) continue;
      AddFolderToDontCopyList(st, folder);
      const SInt32 c = Fo(st->folders, folder)->counterpart;
      if (ValidFolder(st->folders, c)) AddFolderToDontCopyList(st, c);
    } else {
      const SInt32 file = SInt32(row.item);
      if (!ValidFile(st->files, file)) continue;
      // Presence is tested here because AddFileToDontCopyList does not test it, whereas
      // AddFolderToDontCopyList looks at exists itself.
      for (SInt32 i : {file, Fi(st->files, file)->counterpart})
        if (ValidFile(st->files, i) && (Fi(st->files, i)->flags & kFilePresent)) AddFileToDontCopyList(st, i);
    }
  }
}

void ReverseSelectionActions(FilesToCopyState* st, SInt32 v, UInt32 modifiers) {
  FilesToCopyRow* clicked = VisibleRow(st, v);
  if (clicked == nullptr) return;
  if (clicked->flags & kRowFolder) {
    ToggleFolderRow(st, v, (modifiers & kPreviewOptionKey) ? 3 : 0);
    return;
  }
  FileArray* files = st->files;
  // Without Shift only the clicked row is reversed, and only if it is selected. The pointers hold
  // because st->rows is not resized while they are in use.
  std::vector<FilesToCopyRow*> targets;
  if (modifiers & kPreviewShiftKey) {
    for (SInt32 rowIndex : st->visible)
      if (st->rows[size_t(rowIndex)].flags & kRowSelected) targets.push_back(&st->rows[size_t(rowIndex)]);
  } else if (clicked->flags & kRowSelected) {
    targets.push_back(clicked);
  }
  for (FilesToCopyRow* row : targets) {
    if (row->flags & kRowFolder) continue;
    const SInt32 file = SInt32(row->item);
    if (!ValidFile(files, file)) continue;
    FileRecord* p = Fi(files, file);
    if (!(p->flags & kFilePresent) || !ValidFile(files, p->counterpart)) continue;
    FileRecord* q = Fi(files, p->counterpart);
    if (p->flags & kFileCopy) {
      if (q->flags & kFilePresent) {
        p->flags &= ~(kFileCopy | kFileDelete);
        // The copy now runs the other way, so the counterpart carries the mark and the row must
        // point to it: if file 12 was to be copied over 40, the row's item changes from 12 to 40.
        // Where the other side has no file there is nothing to copy back, and the branch below
        // deletes the source instead.
        q->flags = (q->flags | kFileCopy) & ~kFileDelete;
        row->item = UInt32(p->counterpart);
      } else {
        p->flags = (p->flags & ~kFileCopy) | kFileDelete;
      }
    } else if (p->flags & kFileDelete) {
      // The same step backwards: a file that was to be deleted is copied to the other side, and a
      // file present there loses its delete mark.
      p->flags = (p->flags & ~kFileDelete) | kFileCopy;
      if (q->flags & kFilePresent) q->flags &= ~kFileDelete;
    }
    RecomputeChangeMarks(st->folders, files, p->folder, st->masterSide);
  }
  if (st->redraw) st->redraw();
  SelectionChanged(st);
}
