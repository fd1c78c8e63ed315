// The preview's model: change and skip marks, the row table and its visible
// index, expansion, selection and the totals of the selection.
#include <cstring>
#include <thread>

#include "FileArray.h"
#include "FilesToCopyArrays.h"
#include "FileSummary.h"
#include "FilesToCopy2.h"
#include "StartPath.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "VolumeInfo.h"

using namespace ftc;

namespace {

// Turns the scan's folder and file arrays into the preview's rows and keeps its marks, selection
// and totals up to date. OpenFilesToCopy computes the change marks and hands over to
// PreparePreview; BuildPreviewRows then fills st->rows, the full table in tree order, and
// RebuildVisibleRows lists in st->visible the positions of the rows not hidden. Methods that take
// v mean a position in st->visible, which goes stale when that list is rebuilt. SelectionChanged
// adds up selected files itself and leaves selected folders to a summary task, whose results
// CollectSummaryResults adds later. CloseFilesToCopy takes the preview's marks off the arrays
// again.
constexpr UInt16 kSideMask = 0x3;
constexpr UInt8 kSummaryMark = kFolder2PreviewRow;

bool SameName(FolderArray* folders, const FolderRecord* a, const FolderRecord* b) {
  return EqualUniStr(GetFolderName(folders, a), GetFolderName(folders, b), true);
}

// The chain's entries in order: calls fileFn(index) or folderFn(index);
// stops at an index outside the arrays.
template <typename FileFn, typename FolderFn>
void WalkChain(FolderArray* folders, FileArray* files, SInt32 folder, FileFn fileFn,
               FolderFn folderFn) {
  if (!ValidFolder(folders, folder)) return;
  // Stays on one level: subfolders are reported but not entered. The next link is read before the
  // callback runs, and guard ends the walk if the chain is linked into a ring.
  SInt32 entry = Fo(folders, folder)->firstChild;
  SInt32 guard = FolderCount(folders) + FileCount(files) + 1;
  while (entry >= 0 && guard-- > 0) {
    if (entry & kFolderChainTag) {
      const SInt32 sub = entry & ~kFolderChainTag;
      if (!ValidFolder(folders, sub)) return;
      const SInt32 next = Fo(folders, sub)->nextInParent;
      folderFn(sub);
      entry = next;
    } else {
      if (!ValidFile(files, entry)) return;
      const SInt32 next = Fi(files, entry)->nextInChain;
      fileFn(entry);
      entry = next;
    }
  }
}

UInt16 FileMarks(FileArray* files, SInt32 file) {
  // The file must be on side A, since the bits are fixed by that: its own copy changes B and its
  // own deletion changes A, while the counterpart's flags count the other way round. A file to be
  // copied over a counterpart marked for deletion gives the B mark alone.
  UInt16 bits = 0;
  const FileRecord* p = Fi(files, file);
  if (p->flags & (kFileCopy | kFileRenameCounterpart)) bits |= kFolderMarkTowardB;
  if (p->flags & kFileDelete) bits |= kFolderMarkChangesA;
  if (ValidFile(files, p->counterpart)) {
    const FileRecord* q = Fi(files, p->counterpart);
    if (q->flags & (kFileCopy | kFileRenameCounterpart)) bits |= kFolderMarkChangesA;
    if (q->flags & kFileDelete) bits |= kFolderMarkTowardB;
  }
  return bits;
}

void ClearSubtreeMarks(FolderArray* folders, SInt32 folder) {
  std::vector<SInt32> stack{folder};
  while (!stack.empty()) {
    const SInt32 f = stack.back();
    stack.pop_back();
    if (!ValidFolder(folders, f)) continue;
    Fo(folders, f)->aORb = UInt16(Fo(folders, f)->aORb & ~kFolderMarkBoth);
    for (SInt32 s = Fo(folders, f)->firstSubfolder; ValidFolder(folders, s); s = Fo(folders, s)->nextSubfolder)
      stack.push_back(s);
  }
}

// Marks of a folder from its own state, its files (and its counterpart's
// files that have no pair) and its subfolders' marks as they stand.
UInt16 FolderMarksFromChildren(FolderArray* folders, FileArray* files, SInt32 folder, SInt16 master,
                               bool recurse) {
  // The bits are OR-ed into the folder's field, so callers clear the old marks first. With recurse
  // false the subfolders' marks are taken as they stand, which is enough for an ancestor whose
  // other branches have not changed.
  UInt16 bits = ComputeFolderOwnMarks(folders, folder, master);
  WalkChain(
      folders, files, folder, [&](SInt32 file) { bits |= FileMarks(files, file); },
      [&](SInt32 sub) {
        if (recurse) bits |= FolderMarksFromChildren(folders, files, sub, master, true);
        else bits |= ComputeFolderOwnMarks(folders, sub, master) | (Fo(folders, sub)->aORb & kFolderMarkBoth);
      });
  const SInt32 c = Fo(folders, folder)->counterpart;
  if (ValidFolder(folders, c)) {
    WalkChain(
        folders, files, c,
        [&](SInt32 file) {
          // A file of the other side without a pair: a copy toward side A,
          // a deletion on side B.
          const FileRecord* q = Fi(files, file);
          if (q->counterpart >= 0) return;
          if (q->flags & kFileCopy) bits |= kFolderMarkChangesA;
          if (q->flags & kFileDelete) bits |= kFolderMarkTowardB;
        },
        [](SInt32) {});
  }
  Fo(folders, folder)->aORb = UInt16(Fo(folders, folder)->aORb | bits);
  return bits;
}

}  // namespace

// --- change marks ------------------------------------------------------------

UInt16 ComputeFolderOwnMarks(FolderArray* folders, SInt32 folder, SInt16 master) {
  if (!ValidFolder(folders, folder)) return 0;
  FolderRecord* f = Fo(folders, folder);
  const SInt32 ci = f->counterpart;
  FolderRecord* c = ValidFolder(folders, ci) ? Fo(folders, ci) : nullptr;
  UInt16 bits = 0;
  if (!f->skip) {
    if (!Deleted(f) && !f->exists && c != nullptr && c->counterpart >= 0) bits |= kFolderMarkChangesA;
    if (Deleted(f) && f->exists) bits |= kFolderMarkChangesA;
  }
  if (c != nullptr) {
    if (!c->skip) {
      if (!Deleted(c) && !c->exists) bits |= kFolderMarkTowardB;
      if (Deleted(c) && c->exists) bits |= kFolderMarkTowardB;
    }
    // For a pair with different names, master 1 gives the B mark; 0 and 2 have the low bit clear
    // and give the A mark. skip has no say in this test.
    if (f->exists && c->exists && !SameName(folders, f, c))
      bits |= (master & 1) ? kFolderMarkTowardB : kFolderMarkChangesA;
  }
  f->aORb = UInt16(f->aORb | bits);
  return bits;
}

void RecomputeChangeMarks(FolderArray* folders, FileArray* files, SInt32 folder, SInt16 master) {
  if (!ValidFolder(folders, folder)) return;
  // Marks are kept on side A, so a side B folder is swapped for its counterpart; without one the
  // method returns with nothing changed.
  if ((Fo(folders, folder)->aORb & kSideMask) == 2) folder = Fo(folders, folder)->counterpart;
  if (!ValidFolder(folders, folder)) return;
  ClearSubtreeMarks(folders, folder);
  (void)FolderMarksFromChildren(folders, files, folder, master, true);
  // The ancestors, from the parent upward, until one keeps its marks.
  SInt32 guard = FolderCount(folders);
  for (SInt32 p = Fo(folders, folder)->parentIndex; ValidFolder(folders, p) && guard-- > 0;
       p = Fo(folders, p)->parentIndex) {
    FolderRecord* r = Fo(folders, p);
    const UInt16 before = r->aORb & kFolderMarkBoth;
    r->aORb = UInt16(r->aORb & ~kFolderMarkBoth);
    (void)FolderMarksFromChildren(folders, files, p, master, false);
    // An ancestor depends on this branch only through these marks, so once they come out
    // unchanged, nothing further up can change either.
    if ((r->aORb & kFolderMarkBoth) == before) break;
  }
}

// --- opening totals and skip marks ------------------------------------------------

namespace {

void AddFileToSummary(SideSummary* s, FileArray* files, SInt32 file) {
  const FileRecord* r = Fi(files, file);
  if ((r->flags & kFilePresent) == 0) return;
  const UInt64 size = r->dataSize + r->rsrcSize;
  if (s->filesCounted++ == 0) {
    s->firstSize = size;
    s->firstDate.highSeconds = r->modDateHigh;
    s->firstDate.lowSeconds = r->modDateLow;
    s->firstDate.fraction = r->modDateFraction;
    s->firstName = GetFileName(files, r);
  }
  if (r->flags & kFileCopy) {
    ++s->filesToCopy;
    s->bytesToCopy += size;
  } else if (r->flags & kFileDelete) {
    ++s->filesToDelete;
    s->bytesToDelete += size;
  }
}

// The pair rule: the file and its counterpart, each on its own side.
void AddPairToSummaries(FilesToCopyState* st, SInt32 file) {
  // Totals are kept by side, summary[0] for A and summary[1] for B, whichever of the two records
  // the caller passes.
  FileRecord* r = Fi(st->files, file);
  const bool onB = ValidFolder(st->folders, r->folder) && (Fo(st->folders, r->folder)->aORb & kSideMask) == 2;
  AddFileToSummary(&st->summary[onB ? 1 : 0], st->files, file);
  if (ValidFile(st->files, r->counterpart))
    AddFileToSummary(&st->summary[onB ? 0 : 1], st->files, r->counterpart);
}

}  // namespace

// Decides for each folder whether the view leaves it out: it starts as skipped, and a file action,
// a creation or deletion, a differing name or having no parent clears that. quietSkip remembers
// where skip was turned on here and not by the scan, so that CloseFilesToCopy can undo it. Parents
// must come before their children in the array, since a parent handled later could be set to skip
// again after a child had opened it.
void InitFolderSkipMarks(FilesToCopyState* st) {
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  const SInt32 count = FolderCount(folders);
  st->quietSkip.assign(size_t(count), 0);
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* f = Fo(folders, i);
    bool skip = true;
    WalkChain(
        folders, files, i,
        [&](SInt32 file) {
          if (Fi(files, file)->flags & (kFileCopy | kFileDelete)) {
            AddPairToSummaries(st, file);
            skip = false;
          }
        },
        [](SInt32) {});
    if (f->parentIndex < 0) skip = false;
    if (!f->skip && ((f->exists && Deleted(f)) || (!f->exists && !Deleted(f)))) skip = false;
    FolderRecord* c = ValidFolder(folders, f->counterpart) ? Fo(folders, f->counterpart) : nullptr;
    if (c != nullptr) {
      if (i > f->counterpart && !c->skip) skip = false;
      if (!c->skip && ((!c->exists && !Deleted(c)) || (c->exists && Deleted(c)))) skip = false;
      if (!SameName(folders, f, c)) skip = false;
      // The old skip value is tested before the next line overwrites it, so a folder that was
      // already skipped is not taken for a quiet one.
      if (skip && !c->skip) st->quietSkip[size_t(f->counterpart)] = 1;
      c->skip = skip;
      if (!skip) st->quietSkip[size_t(f->counterpart)] = 0;
    }
    if (skip && !f->skip) st->quietSkip[size_t(i)] = 1;
    f->skip = skip;
    if (!skip) st->quietSkip[size_t(i)] = 0;
    if (!skip) {
      SInt32 guard = count;
      for (SInt32 p = f->parentIndex; ValidFolder(folders, p) && guard-- > 0; p = Fo(folders, p)->parentIndex) {
        FolderRecord* r = Fo(folders, p);
        if (!r->skip) break;
        r->skip = 0;
        st->quietSkip[size_t(p)] = 0;
        if (ValidFolder(folders, r->counterpart)) {
          Fo(folders, r->counterpart)->skip = 0;
          st->quietSkip[size_t(r->counterpart)] = 0;
        }
      }
    }
  }
}

// --- rows ---------------------------------------------------------------------

namespace {

const HFSUniStr255* RowName(FilesToCopyState* st, UInt32 item) {
  if (item & kRowFolderItem) return GetFolderName(st->folders, Fo(st->folders, SInt32(item & ~kRowFolderItem)));
  return GetFileName(st->files, Fi(st->files, SInt32(item)));
}

// A child list kept in name order (HFS+ order; equal names go after).
struct ChildList {
  // rows and names run in step: entry k of one belongs to entry k of the other, so an insert goes
  // into both at the same place.
  std::vector<FilesToCopyRow> rows;
  std::vector<const HFSUniStr255*> names;
  void Insert(FilesToCopyState* st, UInt32 item, UInt32 flags) {
    const HFSUniStr255* name = RowName(st, item);
    if (rows.empty() || CompareUniStr(name, names.back()) >= 0) {
      rows.push_back({item, flags});
      names.push_back(name);
      return;
    }
    size_t at = 0;
    // The last name is known to be greater, so the search starts one before it. Putting B into A,
    // C, E tests C, then A, and inserts at 1, giving A, B, C, E. If no smaller name is found the
    // new row goes to the front.
    for (size_t k = rows.size() - 1; k-- > 0;) {
      if (CompareUniStr(names[k], name) < 0) {
        at = k + 1;
        break;
      }
    }
    rows.insert(rows.begin() + std::ptrdiff_t(at), {item, flags});
    names.insert(names.begin() + std::ptrdiff_t(at), name);
  }
};

constexpr UInt32 kNewFolderRowFlags = kRowFolder | kRowExpanded;

void BuildChildRows(FilesToCopyState* st, SInt32 folder, ChildList* list) {
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  const SInt32 ci = Fo(folders, folder)->counterpart;
  WalkChain(
      folders, files, folder,
      [&](SInt32 file) {
        const FileRecord* p = Fi(files, file);
        const SInt32 q = ValidFile(files, p->counterpart) ? p->counterpart : -1;
        const UInt32 qf = q >= 0 ? Fi(files, q)->flags : 0;
        // A pair gets one row, which points to the record carrying the action. A copy on either
        // side wins over a deletion on either side, and a rename comes last; with no action there
        // is no row.
        SInt32 bearer = -1;
        if (p->flags & kFileCopy) bearer = file;
        else if (qf & kFileCopy) bearer = q;
        else if (p->flags & kFileDelete) bearer = file;
        else if (qf & kFileDelete) bearer = q;
        else if ((p->flags & kFileRenameCounterpart) && q >= 0) bearer = file;
        if (bearer >= 0) list->Insert(st, UInt32(bearer), 0);
      },
      [&](SInt32 sub) {
        const FolderRecord* s = Fo(folders, sub);
        // A skipped folder still shows if it is to be deleted, if kFolder2DeleteWithdrawn is set
        // on either side, or if its counterpart has a different name.
        bool hidden = s->skip && !Deleted(s) && !(s->flags2 & kFolder2DeleteWithdrawn);
        if (hidden && ValidFolder(folders, s->counterpart)) {
          const FolderRecord* sc = Fo(folders, s->counterpart);
          hidden = SameName(folders, s, sc) && !(sc->flags2 & kFolder2DeleteWithdrawn);
        }
        if (!hidden) list->Insert(st, UInt32(sub) | kRowFolderItem, kNewFolderRowFlags);
      });
  // Entries of the other side that have a counterpart were dealt with above as pairs, so only
  // unpaired ones are added from here on.
  if (!ValidFolder(folders, ci)) return;
  WalkChain(
      folders, files, ci,
      [&](SInt32 file) {
        const FileRecord* q = Fi(files, file);
        if (q->counterpart < 0 && (q->flags & kFileDelete)) list->Insert(st, UInt32(file), 0);
      },
      [&](SInt32 sub) {
        const FolderRecord* s = Fo(folders, sub);
        if (s->counterpart < 0 && (!s->skip || Deleted(s) || (s->flags2 & kFolder2DeleteWithdrawn)))
          list->Insert(st, UInt32(sub) | kRowFolderItem, kNewFolderRowFlags);
      });
}

void AppendChildren(FilesToCopyState* st, SInt32 folder, bool hidden, int level) {
  // Each folder's row is followed at once by the rows below it. The depth loops in ToggleTableRow
  // and SelectionChanged depend on this order to find where a folder ends. Being hidden is passed
  // down to the contents, and level bounds the recursion.
  ChildList list;
  BuildChildRows(st, folder, &list);
  for (FilesToCopyRow row : list.rows) {
    if (hidden) row.flags |= kRowHidden;
    st->rows.push_back(row);
    if ((row.flags & kRowFolder) && level < 4096)
      AppendChildren(st, SInt32(row.item & ~kRowFolderItem),
                     hidden || (row.flags & kRowExpanded) == 0, level + 1);
  }
}

}  // namespace

void BuildPreviewRows(FilesToCopyState* st) {
  st->rows.clear();
  st->visible.clear();
  if (FolderCount(st->folders) == 0 || st->files == nullptr || st->files->block == nullptr) return;
  st->rows.reserve(size_t(FolderCount(st->folders) + FileCount(st->files)) / 2);
  // Folder 0 is the top and gets the first row, open and selected at the start.
  st->rows.push_back({kRowFolderItem | 0, kRowFolder | kRowExpanded | kRowSelected});
  AppendChildren(st, 0, false, 0);
  RebuildVisibleRows(st);
}

void RebuildVisibleRows(FilesToCopyState* st) {
  st->visible.clear();
  for (size_t i = 0; i < st->rows.size(); ++i)
    if ((st->rows[i].flags & kRowHidden) == 0) st->visible.push_back(SInt32(i));
  const SInt32 n = SInt32(st->visible.size());
  // With 50 visible rows and 20 to a page scrollMax is 30, and a topRow of 45 left from a longer
  // list is pulled back to 30.
  st->scrollMax = n > st->rowsPerPage ? n - st->rowsPerPage : 0;
  st->noScrolling = st->scrollMax == 0;
  if (st->topRow > st->scrollMax) st->topRow = st->scrollMax;
}

FilesToCopyRow* VisibleRow(FilesToCopyState* st, SInt32 v) {
  if (v < 0 || v >= SInt32(st->visible.size())) return nullptr;
  return &st->rows[size_t(st->visible[size_t(v)])];
}

SInt32 RowDepth(FilesToCopyState* st, const FilesToCopyRow& row) {
  if (row.item & kRowFolderItem) {
    const SInt32 f = SInt32(row.item & ~kRowFolderItem);
    return ValidFolder(st->folders, f) ? Fo(st->folders, f)->depth : 0;
  }
  const SInt32 file = SInt32(row.item);
  if (!ValidFile(st->files, file)) return 0;
  const SInt32 chain = Fi(st->files, file)->chainFolder;
  return ValidFolder(st->folders, chain) ? Fo(st->folders, chain)->depth + 1 : 1;
}

// --- expansion -------------------------------------------------------------------

namespace {

void ToggleTableRow(FilesToCopyState* st, size_t t, UInt32 mode, bool collapse) {
  FilesToCopyRow& row = st->rows[t];
  const SInt32 depth = RowDepth(st, row);
  if (collapse) {
    row.flags &= ~kRowExpanded;
    // The rows below are deselected as they are hidden, so a command can't act on a row that is
    // not seen. Their own expanded flags are kept unless mode contains 2, so opening the folder
    // again brings back the former view.
    for (size_t k = t + 1; k < st->rows.size() && RowDepth(st, st->rows[k]) > depth; ++k) {
      st->rows[k].flags = (st->rows[k].flags | kRowHidden) & ~kRowSelected;
      if ((mode & 2) && (st->rows[k].flags & kRowFolder)) st->rows[k].flags &= ~kRowExpanded;
    }
    return;
  }
  row.flags |= kRowExpanded;
  size_t k = t + 1;
  while (k < st->rows.size() && RowDepth(st, st->rows[k]) > depth) {
    FilesToCopyRow& r = st->rows[k];
    const bool removed = (r.flags & kRowRemoved) != 0;
    if (!removed) r.flags &= ~kRowHidden;
    if (r.flags & kRowFolder) {
      if (!removed && (mode & 1)) r.flags |= kRowExpanded;
      // The contents of a closed or removed folder must stay hidden, so its subtree is stepped
      // over. With depths 1, 2, 3, 3, 2 and the first folder at depth 2 closed, both rows at 2
      // show and those at 3 do not.
      if (removed || (r.flags & kRowExpanded) == 0) {
        const SInt32 d = RowDepth(st, r);
        ++k;
        while (k < st->rows.size() && RowDepth(st, st->rows[k]) > d) ++k;
        continue;
      }
    }
    ++k;
  }
}

}  // namespace

void ToggleFolderRow(FilesToCopyState* st, SInt32 v, UInt32 mode) {
  FilesToCopyRow* row = VisibleRow(st, v);
  if (row == nullptr || (row->flags & kRowFolder) == 0) return;
  ToggleTableRow(st, size_t(st->visible[size_t(v)]), mode, (row->flags & kRowExpanded) != 0);
  RebuildVisibleRows(st);
  if (st->redraw) st->redraw();
}

void ToggleSiblingFolders(FilesToCopyState* st, SInt32 v, UInt32 mode) {
  FilesToCopyRow* row = VisibleRow(st, v);
  if (row == nullptr || (row->flags & kRowFolder) == 0) return;
  // The clicked row decides for the whole group, so open and closed siblings end up alike.
  const bool collapse = (row->flags & kRowExpanded) != 0;
  const SInt32 folder = SInt32(row->item & ~kRowFolderItem);
  const SInt32 parent = Fo(st->folders, folder)->parentIndex;
  // Siblings can come from either side, because BuildChildRows mixes unpaired folders of the
  // counterpart into the list; the parent and its counterpart therefore count as one.
  const SInt32 parentC = ValidFolder(st->folders, parent) ? Fo(st->folders, parent)->counterpart : -1;
  // The parent's row: the nearest folder row above that is its folder.
  SInt32 pv = -1;
  for (SInt32 k = v - 1; k >= 0; --k) {
    const FilesToCopyRow* r = VisibleRow(st, k);
    if ((r->flags & kRowFolder) == 0) continue;
    const SInt32 f = SInt32(r->item & ~kRowFolderItem);
    if (f == parent || f == parentC) {
      pv = k;
      break;
    }
  }
  if (pv < 0) {
    ToggleFolderRow(st, v, mode);
    return;
  }
  const SInt32 pDepth = RowDepth(st, *VisibleRow(st, pv));
  const size_t start = size_t(st->visible[size_t(pv)]) + 1;
  for (size_t t = start; t < st->rows.size(); ++t) {
    FilesToCopyRow& r = st->rows[t];
    if ((r.flags & kRowFolder) == 0) continue;
    if (RowDepth(st, r) <= pDepth) break;
    const SInt32 f = SInt32(r.item & ~kRowFolderItem);
    const SInt32 p = Fo(st->folders, f)->parentIndex;
    if ((p == parent || p == parentC) && (r.flags & kRowHidden) == 0 && (r.flags & kRowRemoved) == 0)
      ToggleTableRow(st, t, mode, collapse);
  }
  RebuildVisibleRows(st);
  if (st->redraw) st->redraw();
}

// --- selection ---------------------------------------------------------------------

void DeselectAllRows(FilesToCopyState* st) {
  for (FilesToCopyRow& r : st->rows) r.flags &= ~kRowSelected;
}

void SelectOnlyRow(FilesToCopyState* st, SInt32 v) {
  DeselectAllRows(st);
  if (FilesToCopyRow* r = VisibleRow(st, v)) r->flags |= kRowSelected;
}

void SelectRowRange(FilesToCopyState* st, SInt32 first, SInt32 last) {
  if (first > last) std::swap(first, last);
  for (SInt32 v = first; v <= last; ++v)
    if (FilesToCopyRow* r = VisibleRow(st, v)) r->flags |= kRowSelected;
}

namespace {

void ClearAllSummaryMarks(FolderArray* folders) {
  const SInt32 n = FolderCount(folders);
  for (SInt32 i = 0; i < n; ++i) Fo(folders, i)->flags2 = UInt8(Fo(folders, i)->flags2 & ~kSummaryMark);
}

}  // namespace

void SelectionChanged(FilesToCopyState* st) {
  if (st->summaryRunning) {
    // The task was started on this folder array, so the marks are taken off only once it is idle.
    AwaitSummaryIdle();
    ClearAllSummaryMarks(st->folders);
  }
  st->summary[0] = SideSummary{};
  st->summary[1] = SideSummary{};
  st->rowsSelected = 0;
  st->foldersSelected = 0;
  st->firstSelectedFile = -1;
  st->summaryRunning = false;
  bool onlyCopies = true;
  bool fileCopySelected = false;
  const SInt32 n = SInt32(st->visible.size());
  for (SInt32 v = 0; v < n; ++v) {
    const FilesToCopyRow& r = *VisibleRow(st, v);
    if ((r.flags & kRowSelected) == 0) continue;
    ++st->rowsSelected;
    if (r.flags & kRowFolder) {
      ++st->foldersSelected;
      const SInt32 f = SInt32(r.item & ~kRowFolderItem);
      if (ValidFolder(st->folders, f)) Fo(st->folders, f)->flags2 |= kSummaryMark;
      // The folder's mark stands for its contents, so selected rows below it are passed over and
      // not added a second time.
      const SInt32 depth = RowDepth(st, r);
      while (v + 1 < n && RowDepth(st, *VisibleRow(st, v + 1)) > depth) ++v;
      continue;
    }
    const SInt32 file = SInt32(r.item);
    if (!ValidFile(st->files, file)) continue;
    if (st->firstSelectedFile < 0) st->firstSelectedFile = v;
    AddPairToSummaries(st, file);
    if (Fi(st->files, file)->flags & kFileCopy) fileCopySelected = true;
    else onlyCopies = false;
  }
  const bool firstSelected = n > 0 && (VisibleRow(st, 0)->flags & kRowSelected) != 0;
  st->dontCopyEnabled = st->rowsSelected > 0 && !firstSelected;
  // Delete needs a folder or a file to be copied, and one counted file without a copy mark turns
  // it off. Selecting the top row turns off both commands.
  st->deleteEnabled = (st->foldersSelected > 0 || fileCopySelected) && onlyCopies && !firstSelected;
  st->infoText.clear();
  if (st->foldersSelected > 0) {
    st->summaryRunning = true;
    StartSummaryTask(st->folders, st->files);
    // A short wait lets a quick task finish, so that its totals are already in the redraw at the
    // end; otherwise a later call of CollectSummaryResults has to bring them in.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)CollectSummaryResults(st, false);
  } else if (st->rowsSelected == 1 && st->firstSelectedFile >= 0 && st->summary[0].filesCounted == 1 &&
             st->summary[1].filesCounted == 1) {
    st->infoText = FormatTimeDifference(st->summary[0].firstDate.lowSeconds,
                                        st->summary[1].firstDate.lowSeconds,
                                        st->unitWord ? st->unitWord : PreviewUnitWord);
  }
  if (st->redraw) st->redraw();
}

Boolean CollectSummaryResults(FilesToCopyState* st, Boolean redraw) {
  if (!st->summaryRunning || !CheckSummaryDone()) return false;
  // Cleared before the totals are added, so that a second call can't add them again. They come on
  // top of the totals of files selected one by one and don't replace them.
  st->summaryRunning = false;
  const SummaryTaskInfo* info = CurrentSummaryTask();
  for (int side = 0; side < 2; ++side) {
    const SummaryTotals& t = info->totals[side];
    SideSummary& s = st->summary[side];
    s.filesCounted += t.filesCounted;
    s.filesToCopy += t.filesToCopy;
    s.filesToDelete += t.filesToDelete;
    s.bytesToCopy += t.bytesToCopy;
    s.bytesToDelete += t.bytesToDelete;
  }
  if (redraw && st->redraw) st->redraw();
  return true;
}

void RefreshPreview(FilesToCopyState* st) {
  // The order matters: SelectionChanged walks st->visible, so removed rows have to be taken out
  // first.
  RebuildVisibleRows(st);
  SelectionChanged(st);
  if (st->files != nullptr && st->folders != nullptr) EstimateSpaceNeeded(st->files, st->folders);
  if (st->redraw) st->redraw();
}

// --- opening and closing -------------------------------------------------------------

void OpenFilesToCopy(FilesToCopyState* st, DocWinInfo* document, FileArray* files,
                     FolderArray* folders, SInt16 masterSide) {
  st->document = document;
  st->files = files;
  st->folders = folders;
  st->masterSide = masterSide;
  if (FolderCount(folders) > 0) RecomputeChangeMarks(folders, files, 0, masterSide);
  for (int side = 0; side < 2 && folders != nullptr && folders->block != nullptr; ++side) {
    const FolderSideBlock& b = FolderHeader(folders)->sides[side];
    st->topIsRoot[side] = b.topIsRoot != 0;
    // The product is formed in 64 bits, since a volume's byte count can exceed 32. 5000 blocks of
    // 4096 bytes make 20000 KB and kind 1; 2500 make 10000 KB and kind 2. A top that is not a root
    // gets kind 0.
    const UInt64 kb = b.totalBlocks * UInt64(b.blockSize) / 1024;
    st->headerIconKind[side] = !b.topIsRoot ? 0 : kb > 15000 ? 1 : 2;
  }
  // Emptied before PreparePreview, because InitFolderSkipMarks adds to them.
  st->summary[0] = SideSummary{};
  st->summary[1] = SideSummary{};
  PreparePreview(document, st);  // skip marks, rows and the estimate under the scan window
}

void CloseFilesToCopy(FilesToCopyState* st) {
  // The task goes first, as the lines below change the folder records it was given.
  DisposeSummaryTask();
  st->summaryRunning = false;
  if (st->folders == nullptr) return;
  ClearAllSummaryMarks(st->folders);
  const SInt32 n = FolderCount(st->folders);
  // A folder made skip only for the view needs of the run what the scan saw.
  for (SInt32 i = 0; i < n && size_t(i) < st->quietSkip.size(); ++i)
    if (st->quietSkip[size_t(i)]) Fo(st->folders, i)->skip = 0;
  st->quietSkip.clear();
  for (SInt32 i = 0; i < n; ++i) Fo(st->folders, i)->aORb = UInt16(Fo(st->folders, i)->aORb & kSideMask);
}

// --- time differences ------------------------------------------------------------------

namespace {

struct Civil {
  SInt64 year, month, day, hour, minute, second;
};

// Seconds since 1 January 1904 as a calendar date.
Civil ToCivil(UInt32 seconds) {
  SInt64 days = seconds / 86400;
  SInt64 rest = seconds % 86400;
  // Days since 1904-01-01 to a civil date (1904 starts a leap cycle).
  const SInt64 z = days + 695361;  // days since 0000-03-01
  // Years are counted here from 1 March, which puts the leap day last. For 0 seconds z is 695361,
  // era 4, doe 110973 and yoe 303, so y is 1903; doy is then 306, which gives mp 10, day 1 and
  // month 1.
  const SInt64 era = z / 146097;
  const SInt64 doe = z - era * 146097;
  const SInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  SInt64 y = yoe + era * 400;
  const SInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const SInt64 mp = (5 * doy + 2) / 153;
  const SInt64 d = doy - (153 * mp + 2) / 5 + 1;
  const SInt64 m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year, so in that example 1903 becomes 1904.
  if (m <= 2) ++y;
  return {y, m, d, rest / 3600, (rest / 60) % 60, rest % 60};
}

SInt64 MonthBefore(const Civil& later) {
  const SInt64 m = later.month == 1 ? 12 : later.month - 1;
  const SInt64 y = later.month == 1 ? later.year - 1 : later.year;
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
  // Seconds in 32 bits run from 1904 to 2040, so dividing by 4 is a full leap year test: neither
  // 1900 nor 2100 can occur.
  if (m == 2) return y % 4 == 0 ? 29 : 28;
  return 31;
}

}  // namespace

std::string FormatTimeDifference(UInt32 date1, UInt32 date2,
                                 const std::function<std::string(SInt16)>& unitWord) {
  const UInt32 lo = date1 < date2 ? date1 : date2;
  const UInt32 hi = date1 < date2 ? date2 : date1;
  const Civil a = ToCivil(lo);
  const Civil b = ToCivil(hi);
  SInt64 s = b.second - a.second, mi = b.minute - a.minute, h = b.hour - a.hour;
  SInt64 d = b.day - a.day, mo = b.month - a.month, y = b.year - a.year;
  // Borrowing runs from the smallest unit up, because each step can make the next one negative.
  // From 10 January 12:00:00 to 9 March 11:59:30 in a common year, the hours go from -1 to 23, the
  // days from -2 to 26 with February's 28, and the months come to 1.
  if (s < 0) { s += 60; --mi; }
  if (mi < 0) { mi += 60; --h; }
  if (h < 0) { h += 24; --d; }
  if (d < 0) { d += MonthBefore(b); --mo; }
  if (mo < 0) { mo += 12; --y; }
  const SInt64 parts[6] = {y, mo, d, h, mi, s};
  const SInt16 singular[6] = {13, 11, 7, 5, 3, 1};
  std::string out;
  int shown = 0;
  // Shows at most three units, largest first, and leaves out zeros, so that example stops after
  // the hours. Equal dates give an empty string.
  for (int k = 0; k < 6 && shown < 3; ++k) {
    if (parts[k] == 0) continue;
    if (shown++ > 0) out += '\r';
    // Singular words have odd numbers and the plural follows: 1 hour takes string 5, 2 hours take
    // 6.
    out += std::to_string(parts[k]) + " " + unitWord(SInt16(singular[k] + (parts[k] == 1 ? 0 : 1)));
  }
  return out;
}

std::string PreviewUnitWord(SInt16 index) {
  Str255 s;
  s[0] = 0;
  GetIndString(s, 620, index);
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

void ConstrainPreviewSize(SInt16* width, SInt16* height) {
  if (*width < kPreviewMinWidth) *width = kPreviewMinWidth;
  if (*height < kPreviewMinHeight) *height = kPreviewMinHeight;
}
