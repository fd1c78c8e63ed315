// What each row of the preview shows: the two halves and the action icon.
#include "FileArray.h"
#include "FilesToCopyArrays.h"
#include "FilesToCopy2.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "ToolboxWrappers.h"

using namespace ftc;

namespace {

// Works out what one preview row shows: a name and icon for each side, the action between them and
// two note flags. DescribeRow takes the record the row points to, places it on half 0 or 1 by its
// side, then fills the other half from the counterpart. It only reads the marks, so
// RecomputeChangeMarks must have run after the last change for a folder's action to be right. A
// row whose index is out of range gives the default description.
constexpr OSType kApplType = 0x4150504C;  // 'APPL'

}  // namespace

RowDisplayInfo DescribeRow(FilesToCopyState* st, const FilesToCopyRow& row) {
  RowDisplayInfo d;
  FolderArray* folders = st->folders;
  FileArray* files = st->files;
  const SInt16 bothWays = st->masterSide == 1 ? kActionToB : st->masterSide == 2 ? kActionToA : kActionBoth;
  if (row.flags & kRowFolder) {
    FolderRecord* f = FolderOrNull(folders, SInt32(row.item & ~kRowFolderItem));
    if (f == nullptr) return d;
    FolderRecord* c = FolderOrNull(folders, f->counterpart);
    const int me = (f->aORb & 3) == 2 ? 1 : 0;
    const int other = 1 - me;
    d.depth = f->depth;
    d.disclosure = (row.flags & kRowExpanded) ? 16 : 12;
    d.half[me] = {Utf8(GetFolderName(folders, f)), kIconFolder, false};
    if (Deleted(f) || (c != nullptr && Deleted(c))) {
      // Both halves are emptied first, so that a side which is not to be deleted shows nothing.
      d.half[0] = d.half[1] = RowHalf{};
      if (f->exists && Deleted(f)) d.half[me] = {Utf8(GetFolderName(folders, f)), kIconFolderDelete, false};
      if (c != nullptr && c->exists && Deleted(c))
        d.half[other] = {Utf8(GetFolderName(folders, c)), kIconFolderDelete, false};
    } else if (!f->exists) {
      d.half[me].iconKind = kIconFolderNew;
      d.half[me].toBeCreated = true;
      d.half[other] = {Utf8(GetFolderName(folders, c != nullptr ? c : f)), kIconFolder, false};
      d.action = me == 0 ? kActionToA : kActionToB;
    } else if (c == nullptr || c->exists) {
      if (c != nullptr) d.half[other] = {Utf8(GetFolderName(folders, c)), kIconFolder, false};
      const FolderRecord* a = me == 0 ? f : c;
      // The change marks are kept on the side A record, so that one is read even when the row
      // points to side B. With both marks set, master side 1 gives kActionToB, and a value other
      // than 1 or 2 gives kActionBoth. A folder without a counterpart counts as marked both ways.
      const UInt16 marks = c == nullptr ? kFolderMarkBoth : (a->aORb & kFolderMarkBoth);
      d.action = marks == kFolderMarkBoth      ? SInt16(bothWays)
                 : marks == kFolderMarkTowardB ? SInt16(kActionToB)
                 : marks == kFolderMarkChangesA ? SInt16(kActionToA)
                                                : SInt16(kActionNone);
    } else {
      d.half[other] = {Utf8(GetFolderName(folders, f)), kIconFolderNew, true};
      d.action = me == 0 ? kActionToB : kActionToA;
    }
    return d;
  }
  FileRecord* p = FileOrNull(files, SInt32(row.item));
  if (p == nullptr) return d;
  FileRecord* q = FileOrNull(files, p->counterpart);
  const FolderRecord* pf = FolderOrNull(folders, p->folder);
  const int me = pf != nullptr && (pf->aORb & 3) == 2 ? 1 : 0;
  const int other = 1 - me;
  d.depth = (pf != nullptr ? pf->depth : 0) + 1;
  const bool pApp = p->fileType == kApplType;
  d.half[me] = {Utf8(GetFileName(files, p)), pApp ? kIconApp : kIconFile, false};
  const bool qPresent = q != nullptr && (q->flags & kFilePresent);
  if (p->flags & kFileDelete) {
    d.half[me].iconKind = kIconFileDelete;
    if (qPresent && (q->flags & kFileDelete)) d.half[other] = {Utf8(GetFileName(files, q)), kIconFileDelete, false};
  } else {
    if (qPresent) {
      d.half[other] = {Utf8(GetFileName(files, q)), q->fileType == kApplType ? kIconApp : kIconFile, false};
      if (p->flags & kFileRenameCounterpart) d.action = me == 0 ? kActionToB : kActionToA;
    }
    if (p->flags & kFileCopy) {
      if (!qPresent) {
        d.half[other].toBeCreated = true;
        d.half[other].iconKind = pApp ? kIconAppNew : kIconFileNew;
        if (q != nullptr) d.half[other].name = Utf8(GetFileName(files, p));
      }
      d.action = me == 0 ? kActionToB : kActionToA;
      if (q != nullptr) {
        const UTCDateTime pd{p->modDateHigh, p->modDateLow, p->modDateFraction};
        const UTCDateTime qd{q->modDateHigh, q->modDateLow, q->modDateFraction};
        // Adding one picks the value after the arrow, so the constants following kActionToA and
        // kActionToB must stay reserved for this date case.
        if (IsUTCDateTimeLater(&qd, &pd)) d.action = SInt16(d.action + 1);
      }
    }
  }
  // The second note gives way to the first, so a row has at most one of them.
  d.note160 = (p->flags & kFileEditConflict) != 0;
  d.note161 = !d.note160 && qPresent && (p->flags & kFilePresent) &&
              ((p->flags | q->flags) & kFileCopy) && p->fileType != q->fileType;
  return d;
}
