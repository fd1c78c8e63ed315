// The archive options.
#include "ArchiveOptions.h"

#include <cstring>
#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "Controls.h"
#include "DebugLog.h"
#include "FileFilter2.h"
#include "FilterChooser.h"
#include "FilterDialogUtils.h"
#include "FilterLists.h"
#include "FolderFilter.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "Icons.h"
#include "IBCarbonRuntime.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "Menus.h"
#include "PathPopUps.h"
#include "TextUtils.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"
#include "WindowResources.h"
#include "WindowPositions.h"

namespace archive_options_dialog {

// Edits a document's archive settings in an application-modal window, working on copies so that
// Cancel changes none of them. Fill copies the settings into ArchiveDialogState, SetUp shows them,
// and Handler passes commands to functions that alter only the copies until OK runs StoreOk. That
// moves the handles into the document and clears them in the copy, so DisposeWorking can run after
// both OK and Cancel. In the filter sets, index 0 is for what to archive and index 1 for what not
// to.
constexpr OSType kSignature = FourCC("arch");
constexpr OSType kPositionKey = FourCC("Arch");
constexpr SInt32 kLastControl = 40;

// Control numbers in the nib. Side A has 3 to 13, side B 14 to 24, each B number being its A
// partner plus 11, and the shared controls start at 25. UpdateEnabling and LayOutOneSide loop over
// these blocks, so renumbering affects them too.
enum : SInt32 {
  kBoxA = 3, kIconA = 5, kNameA = 6, kLimitBoxA = 8, kLimitA = 9, kSizeBoxA = 11, kSizeA = 12,
  kBoxB = 14, kIconB = 16, kNameB = 17, kLimitBoxB = 19, kLimitB = 20, kSizeBoxB = 22, kSizeB = 23,
  kCommonTop = 25, kFileBox = 26, kFileButton = 27, kNotFileBox = 28, kNotFileButton = 29, kFolderBox = 30,
  kFolderButton = 31, kNotFolderBox = 32, kNotFolderButton = 33, kLowerBox = 35, kLower = 36, kUpperBox = 38,
  kUpper = 39,
};

// A working copy of one file-filter set.
struct FileSetCopy {
  UInt16 matchMode = 2;
  FileFilterSettings settings{};
  // This handle and the two below belong to the copy until MoveFileSet hands them over.
  Handle names = nullptr;
  UInt8 specificOn = 0;
  Handle specific = nullptr;
  Handle types = nullptr;
  UInt8 aliasesOn = 0;
  FileFilterExtras extras{};
  UInt8 labelsOn = 0;
  UInt16 labelMask = 0;
  UInt32 size = 0;
  // Returns pointers to this object's own members, so an edit made through them lands in the copy,
  // and the object must outlive their use.
  FileFilterSetFields Fields() {
    return {&matchMode, &settings, &names, &specificOn, &specific, &types, &aliasesOn, &extras, &labelsOn,
            &labelMask, &size};
  }
};

// Owns both handles. They are freed in different ways: names as a plain handle, folders through
// DisposeFolderSpecList.
struct FolderSetCopy {
  FolderFilterSettings settings{};
  Handle names = nullptr;
  Handle folders = nullptr;
};

// Working record of one run.
struct ArchiveDialogState {
  WindowRef window = nullptr;
  DocWinInfo* doc = nullptr;
  // Indexed by control number; element 0 is unused, and a control that isn't found is null.
  ControlRef controls[kLastControl + 1] = {};
  std::string filterTitle;  // the nib title of button 27
  Rect iconRectA{}, iconRectB{};
  // False for the side that is the master, which may not archive.
  bool mayA = true, mayB = true;
  UInt32 flags = 0;
  Handle pathA = nullptr, pathB = nullptr;
  // The volume id and creation date belong to the path of the same side. FindUniDirectory gets all
  // three, so they must change together.
  UInt32 volumeIDA = 0, volumeDateA = 0, volumeIDB = 0, volumeDateB = 0;
  SInt32 limitA = 0, limitB = 0, sizeA = 0, sizeB = 0, lower = 0, upper = 0;
  FileSetCopy fileSets[2];
  FolderSetCopy folderSets[2];
};

Handle Duplicate(Handle h) {
  if (h == nullptr) return nullptr;
  // HandToHand overwrites the variable it is given with the new handle, so it works on a local
  // one. Null comes back for a null handle or a failed copy.
  Handle copy = h;
  return HandToHand(&copy) == noErr ? copy : nullptr;
}

// Lists are duplicated and plain values assigned. The target's handles are overwritten without
// being freed, so it must not own any yet.
void CopyFileSet(const FileFilterSetFields& from, FileSetCopy* to) {
  to->matchMode = *from.matchMode;
  to->settings = *from.settings;
  to->names = CopyFilterRuleList(*from.nameRules);
  to->specificOn = *from.specificOn;
  to->specific = CopyFolderSpecList(*from.specificFiles);
  to->types = CopyFilterRuleList(*from.typeRules);
  to->aliasesOn = *from.aliasesOn;
  to->extras = *from.extras;
  to->labelsOn = *from.labelsOn;
  to->labelMask = *from.labelMask;
  to->size = *from.sizeCriterion;
}

void DisposeFileSet(FileSetCopy* s) {
  if (s->names) DisposeHandle(s->names);
  DisposeFolderSpecList(s->specific);
  if (s->types) DisposeHandle(s->types);
  // Cleared so that a second call can't free the same handles again.
  s->names = s->specific = s->types = nullptr;
}

// Hands over ownership: the target's old handle is freed and the source is left null. A null
// source therefore empties the target.
void ReplaceHandle(Handle* target, Handle* source) {
  if (*target != nullptr) DisposeHandle(*target);
  *target = *source;
  *source = nullptr;
}

void MoveFileSet(FileSetCopy* s, const FileFilterSetFields& to) {
  *to.matchMode = s->matchMode;
  *to.settings = s->settings;
  ReplaceHandle(to.nameRules, &s->names);
  *to.specificOn = s->specificOn;
  // The document's old list is freed before its pointer is overwritten.
  DisposeFolderSpecList(*to.specificFiles);
  *to.specificFiles = s->specific;
  // The document owns the list now; left here, it would be freed again by DisposeWorking.
  s->specific = nullptr;
  ReplaceHandle(to.typeRules, &s->types);
  *to.aliasesOn = s->aliasesOn;
  *to.extras = s->extras;
  *to.labelsOn = s->labelsOn;
  *to.labelMask = s->labelMask;
  *to.sizeCriterion = s->size;
}

// The returned fields point into the document, so writing through them changes it directly.
FileFilterSetFields DocFileSet(DocWinInfo* d, int i) {
  return DocumentFileFilterSet(d, i == 0 ? FileFilterSetKind::kArchive : FileFilterSetKind::kDontArchive);
}

struct DocFolderSet {
  FolderFilterSettings* settings;
  Handle* names;
  Handle* folders;
};
// Uses the same index as DocFileSet, so one loop can handle the file and folder sets together.
DocFolderSet DocFolderSetOf(DocWinInfo* d, int i) {
  return i == 0 ? DocFolderSet{&d->archiveFolderFilter, &d->archiveFolderNames, &d->archiveFolders}
                : DocFolderSet{&d->archiveFolderFilterNot, &d->dontArchiveFolderNames, &d->dontArchiveFolders};
}

void Fill(ArchiveDialogState* s) {
  DocWinInfo* d = s->doc;
  s->flags = d->archiveFlags;
  s->pathA = Duplicate(d->archiveFolderPathA);
  s->pathB = Duplicate(d->archiveFolderPathB);
  s->volumeIDA = d->archiveVolumeIDA;
  s->volumeDateA = d->archiveVolCreateDateA;
  s->volumeIDB = d->archiveVolumeIDB;
  s->volumeDateB = d->archiveVolCreateDateB;
  s->limitA = SInt32(d->archiveLimit1);
  s->sizeA = SInt32(d->archiveLimit2);
  s->limitB = SInt32(d->archiveLimit3);
  s->sizeB = SInt32(d->archiveLimit4);
  // Only a negative value is replaced here, while the next line also replaces zero. Stored values
  // of 0 and 0 are shown as 0 and 30.
  s->lower = SInt32(d->archiveLong2) < 0 ? 5 : SInt32(d->archiveLong2);
  s->upper = SInt32(d->archiveLong3) <= 0 ? 30 : SInt32(d->archiveLong3);
  for (int i = 0; i < 2; ++i) {
    CopyFileSet(DocFileSet(d, i), &s->fileSets[i]);
    DocFolderSet f = DocFolderSetOf(d, i);
    s->folderSets[i].settings = *f.settings;
    s->folderSets[i].names = CopyFilterRuleList(*f.names);
    s->folderSets[i].folders = CopyFolderSpecList(*f.folders);
  }
}

// Frees whatever the working record still owns: everything after Cancel, and after OK only what
// StoreOk did not hand over.
void DisposeWorking(ArchiveDialogState* s) {
  if (s->pathA) DisposeHandle(s->pathA);
  if (s->pathB) DisposeHandle(s->pathB);
  s->pathA = s->pathB = nullptr;
  for (int i = 0; i < 2; ++i) {
    DisposeFileSet(&s->fileSets[i]);
    if (s->folderSets[i].names) DisposeHandle(s->folderSets[i].names);
    DisposeFolderSpecList(s->folderSets[i].folders);
    s->folderSets[i].names = s->folderSets[i].folders = nullptr;
  }
}

// Returns null for a number out of range as well as for a missing control, and the helpers below
// then do nothing.
ControlRef C(ArchiveDialogState* s, SInt32 id) { return id >= 0 && id <= kLastControl ? s->controls[id] : nullptr; }
// A missing box counts as not checked.
bool Checked(ArchiveDialogState* s, SInt32 id) { return C(s, id) && GetControl32BitValue(C(s, id)) != 0; }
void Check(ArchiveDialogState* s, SInt32 id, bool on) {
  if (ControlRef c = C(s, id)) SetControl32BitValue(c, on ? 1 : 0);
}
void Enable(ArchiveDialogState* s, SInt32 id, bool on) {
  if (ControlRef c = C(s, id)) (void)(on ? EnableControl(c) : DisableControl(c));
}
void SetText(ArchiveDialogState* s, SInt32 id, const std::string& text) {
  if (ControlRef c = C(s, id)) {
    SetControlTextUTF8(c, text);
    // Redraws at once instead of waiting for the next update.
    Draw1Control(c);
  }
}
SInt32 ReadNumber(ArchiveDialogState* s, SInt32 id) {
  std::string text = C(s, id) ? GetControlTextUTF8(C(s, id)) : "";
  Str255 p;
  // StringToNum wants a Pascal string, whose length must fit in one byte. "12" becomes the bytes
  // 2, '1', '2' and reads as 12.
  p[0] = UInt8(std::min<size_t>(text.size(), 255));
  std::memcpy(p + 1, text.data(), p[0]);
  long n = 0;
  StringToNum(p, &n);
  return SInt32(n);
}

bool FileSetHasCriterion(FileSetCopy* f) { return FileFilterSetHasCriterion(f->Fields()); }

// Puts a check mark before the title of each filter button whose set has a criterion. Titles are
// built afresh from filterTitle, so marks don't pile up on repeated calls. The two arrays must
// keep the same order.
void TitleFilterButtons(ArchiveDialogState* s) {
  bool criterion[4] = {FileSetHasCriterion(&s->fileSets[0]), FileSetHasCriterion(&s->fileSets[1]),
                       s->folderSets[0].settings.AnyChecked != 0, s->folderSets[1].settings.AnyChecked != 0};
  const SInt32 buttons[4] = {kFileButton, kNotFileButton, kFolderButton, kNotFolderButton};
  for (int i = 0; i < 4; ++i)
    SetText(s, buttons[i], criterion[i] ? std::string(1, char(checkMark)) + " " + s->filterTitle : s->filterTitle);
}

// The bevel button shows the folder's own icon when its stored path
// resolves, else the system's generic folder icon.
void ShowFolderIcon(ArchiveDialogState* s, bool sideA) {
  ControlRef button = C(s, sideA ? kIconA : kIconB);
  if (button == nullptr) return;
  // The generic icon holds unless every step below succeeds, so an archive folder that can't be
  // found still gets a picture.
  OSType creator = kSystemIconsCreator, type = kGenericFolderIcon;
  FSRef ref{};
  UInt32 dirID = 0;
  FSVolumeRefNum vRefNum = 0;
  Handle path = sideA ? s->pathA : s->pathB;
  IconRef icon = nullptr;
  if (path != nullptr &&
      FindUniDirectory(path, sideA ? s->volumeIDA : s->volumeIDB, sideA ? s->volumeDateA : s->volumeDateB, &dirID,
                       &vRefNum, &ref) &&
      GetIconRefFromFileInfo(&ref, 0, nullptr, 0, nullptr, kIconServicesNormalUsageFlag, &icon, nullptr) == noErr) {
    (void)GetIconRefOwners(icon, &creator, &type);
    (void)ReleaseIconRef(icon);
  }
  // the content: its kind (an icon reference), then the icon's type and creator
  const UInt8 content[10] = {0, UInt8(kControlContentIconRef), UInt8(type >> 24), UInt8(type >> 16), UInt8(type >> 8),
                             UInt8(type), UInt8(creator >> 24), UInt8(creator >> 16), UInt8(creator >> 8),
                             UInt8(creator)};
  (void)SetControlData(button, 0, kControlContentTag, sizeof content, content);
  Draw1Control(button);
}

// Takes the name from the stored path alone, while the icon needs the folder to be found. Call it
// after any change of the path.
void ShowFolderName(ArchiveDialogState* s, bool sideA) {
  HFSUniStr255 volume{}, item{};
  GetFolderPathNames(sideA ? s->pathA : s->pathB, &volume, &item);
  SetText(s, sideA ? kNameA : kNameB, UniToUTF8(item));
  ShowFolderIcon(s, sideA);
}

// Call it after a side's box changes, by a click or by code, as it reads the boxes' current
// values.
void UpdateEnabling(ArchiveDialogState* s) {
  Enable(s, kBoxA, s->mayA);
  Enable(s, kBoxB, s->mayB);
  bool a = s->mayA && Checked(s, kBoxA), b = s->mayB && Checked(s, kBoxB);
  // Starts after the side's own box, which must stay usable to switch the side on again.
  for (SInt32 id = 4; id <= 13; ++id) Enable(s, id, a);
  for (SInt32 id = 15; id <= 24; ++id) Enable(s, id, b);
  // The shared settings serve both sides, so one checked box is enough to enable them.
  for (SInt32 id : {26, 27, 28, 29, 30, 31, 32, 33, 35, 36, 38, 39}) Enable(s, id, Checked(s, kBoxA) || Checked(s, kBoxB));
}

// A positive distance moves the control down, a negative one up.
void MoveBy(ArchiveDialogState* s, SInt32 id, SInt16 dv) {
  ControlRef c = C(s, id);
  if (c == nullptr) return;
  Rect r{};
  GetControlBounds(c, &r);
  MoveControl(c, r.left, SInt16(r.top + dv));
}

SInt16 Top(ArchiveDialogState* s, SInt32 id) {
  Rect r{};
  if (ControlRef c = C(s, id)) GetControlBounds(c, &r);
  return r.top;
}

// One side may not archive (it is the master): its controls go and the
// rest closes up.
void LayOutOneSide(ArchiveDialogState* s) {
  // Equal values mean that both sides may archive, so there is nothing to remove.
  if (s->mayA == s->mayB) return;
  SInt16 dv = 0;
  if (!s->mayA) {
    // Negative when B lies below A: with A at 40 and B at 200 it is -160. B's controls move up
    // into A's place, and the shared ones follow by the same distance.
    dv = SInt16(Top(s, kBoxA) - Top(s, kBoxB));
    for (SInt32 id = 3; id <= 13; ++id) HideControl(C(s, id));
    for (SInt32 id = 14; id <= 24; ++id) MoveBy(s, id, dv);
  } else {
    // Here the gap to close is B's own block, from its box to the first shared control.
    dv = SInt16(Top(s, kBoxB) - Top(s, kCommonTop));
    for (SInt32 id = 14; id <= 24; ++id) HideControl(C(s, id));
  }
  for (SInt32 id = 25; id <= 40; ++id) MoveBy(s, id, dv);
  // Controls 1 and 2 are outside the numbered blocks but have to follow the rest.
  MoveBy(s, 1, dv);
  MoveBy(s, 2, dv);
  Rect content{};
  (void)GetWindowBounds(s->window, kWindowContentRgn, &content);
  // Adds the negative distance to the height, so the window loses as much as the controls moved
  // up.
  SizeWindow(s->window, SInt16(content.right - content.left), SInt16(content.bottom - content.top + dv), true);
}

void SetUp(ArchiveDialogState* s) {
  DocWinInfo* d = s->doc;
  for (SInt32 id = 1; id <= kLastControl; ++id) {
    ControlID cid{kSignature, id};
    (void)GetControlByID(s->window, &cid, &s->controls[id]);
  }
  // masterSide 1 makes A the master and 2 makes B the master; any other value lets both sides
  // archive.
  s->mayA = d->masterSide != 1;
  s->mayB = d->masterSide != 2;
  // Comes before the icon bounds are read further down, because it may move the icons.
  LayOutOneSide(s);
  // titles: ^0 and ^1 are the names of folders A and B
  auto substitute = [](std::string text, const char* caret, const std::string& name) {
    size_t at = text.find(caret);
    // Replaces the two characters of the mark, and only its first occurrence.
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
  };
  if (C(s, kBoxA)) SetText(s, kBoxA, substitute(GetControlTextUTF8(C(s, kBoxA)), "^0", UniToUTF8(d->folderUniNameA)));
  if (C(s, kBoxB)) SetText(s, kBoxB, substitute(GetControlTextUTF8(C(s, kBoxB)), "^1", UniToUTF8(d->folderUniNameB)));
  // Must be read before TitleFilterButtons runs, which writes over this button's title.
  if (C(s, kFileButton)) s->filterTitle = GetControlTextUTF8(C(s, kFileButton));
  TitleFilterButtons(s);
  // Each box has one bit of the flags, and StoreOk holds the same table for the way back; the two
  // must match. No box stands for 0x80.
  Check(s, kBoxA, s->flags & 0x1);
  Check(s, kBoxB, s->flags & 0x2);
  Check(s, kFileBox, s->flags & 0x4);
  Check(s, kNotFileBox, s->flags & 0x8);
  Check(s, kFolderBox, s->flags & 0x10);
  Check(s, kNotFolderBox, s->flags & 0x20);
  Check(s, kLowerBox, s->flags & 0x40);
  Check(s, kLimitBoxA, s->flags & 0x100);
  Check(s, kSizeBoxA, s->flags & 0x200);
  Check(s, kLimitBoxB, s->flags & 0x400);
  Check(s, kSizeBoxB, s->flags & 0x800);
  Check(s, kUpperBox, s->flags & 0x1000);
  SetText(s, kLimitA, NumberText(s->limitA));
  SetText(s, kSizeA, NumberText(s->sizeA));
  SetText(s, kLimitB, NumberText(s->limitB));
  SetText(s, kSizeB, NumberText(s->sizeB));
  SetText(s, kLower, NumberText(s->lower));
  SetText(s, kUpper, NumberText(s->upper));
  ShowFolderName(s, true);
  ShowFolderName(s, false);
  if (C(s, kIconA)) GetControlBounds(C(s, kIconA), &s->iconRectA);
  if (C(s, kIconB)) GetControlBounds(C(s, kIconB), &s->iconRectB);
  // Comes after the boxes are set, since the enabling depends on them.
  UpdateEnabling(s);
}

void ChooseFolder(ArchiveDialogState* s, bool sideA) {
  // the chooser starts at the current archive folder when it can be found
  std::string start;
  FSRef ref{};
  UInt32 dirID = 0;
  FSVolumeRefNum vRefNum = 0;
  UInt8 buffer[4096];
  Handle current = sideA ? s->pathA : s->pathB;
  if (current != nullptr &&
      FindUniDirectory(current, sideA ? s->volumeIDA : s->volumeIDB, sideA ? s->volumeDateA : s->volumeDateB, &dirID,
                       &vRefNum, &ref) &&
      FSRefMakePath(&ref, buffer, sizeof buffer) == noErr)
    start = reinterpret_cast<char*>(buffer);
  std::vector<ChosenItem> items;
  // Cancelling, or an empty choice, keeps the current archive folder.
  if (RunFilterChooser(ChooserKind::kFolders, false, start.c_str(), ChooserLogLines{}, &items) != 0 || items.empty())
    return;
  Handle path = nullptr;
  // The new path is made before the old one is freed, so a failure here leaves the working path
  // usable.
  if (MakeFolderPathFSRef(&path, &items[0].ref) != noErr || path == nullptr) return;
  Handle& target = sideA ? s->pathA : s->pathB;
  if (target != nullptr) DisposeHandle(target);
  target = path;
  (sideA ? s->volumeIDA : s->volumeIDB) = MakeVolumeID(items[0].vRefNum);
  (sideA ? s->volumeDateA : s->volumeDateB) = GetVolumeCreationDate(items[0].vRefNum);
  // Choosing a folder also switches that side's archiving on, so the enabling is updated below.
  Check(s, sideA ? kBoxA : kBoxB, true);
  ShowFolderName(s, sideA);
  UpdateEnabling(s);
}

// The editor works on the copy's fields, so the document isn't touched. When it returns false, the
// button title and box stay as they are.
void EditFileSet(ArchiveDialogState* s, int i) {
  if (!EditFileFilterSet(s->fileSets[i].Fields(), s->doc->lastSyncTime,
                         i == 0 ? kFileFilterArchive : kFileFilterDontArchive))
    return;
  TitleFilterButtons(s);
  // The box follows the result: checked when the set now has a criterion, unchecked when the last
  // one was removed.
  Check(s, i == 0 ? kFileBox : kNotFileBox, FileSetHasCriterion(&s->fileSets[i]));
}

// Works like EditFileSet, but AnyChecked in the settings tells whether the set has a criterion.
void EditFolderSet(ArchiveDialogState* s, int i) {
  FolderSetCopy& f = s->folderSets[i];
  if (!ShowFolderFilterDialog(&f.settings, &f.names, &f.folders, i == 0 ? kFolderFilterArchive : kFolderFilterDontArchive))
    return;
  TitleFilterButtons(s);
  Check(s, i == 0 ? kFolderBox : kNotFolderBox, f.settings.AnyChecked != 0);
}

void StoreOk(ArchiveDialogState* s) {
  DocWinInfo* d = s->doc;
  // The mask is the sum of the box bits below, so bits without a box keep their stored value. A
  // stored 0x81 with only box B checked becomes 0x82.
  UInt32 flags = s->flags & ~UInt32(0x1F7F);
  const std::pair<SInt32, UInt32> boxes[] = {{kBoxA, 0x1},       {kBoxB, 0x2},         {kFileBox, 0x4},
                                             {kNotFileBox, 0x8}, {kFolderBox, 0x10},   {kNotFolderBox, 0x20},
                                             {kLowerBox, 0x40},  {kLimitBoxA, 0x100},  {kSizeBoxA, 0x200},
                                             {kLimitBoxB, 0x400}, {kSizeBoxB, 0x800}, {kUpperBox, 0x1000}};
  for (const auto& [id, bit] : boxes)
    if (Checked(s, id)) flags |= bit;
  // The master's box is hidden but may still be checked from the stored flags, so its bit is taken
  // out here.
  if (d->masterSide == 1) flags &= ~UInt32(0x1);
  if (d->masterSide == 2) flags &= ~UInt32(0x2);
  d->archiveFlags = flags;
  // From here on the document owns the paths, and the working copies are null.
  ReplaceHandle(&d->archiveFolderPathA, &s->pathA);
  ReplaceHandle(&d->archiveFolderPathB, &s->pathB);
  d->archiveVolumeIDA = s->volumeIDA;
  d->archiveVolCreateDateA = s->volumeDateA;
  d->archiveVolumeIDB = s->volumeIDB;
  d->archiveVolCreateDateB = s->volumeDateB;
  // The numbers are read from the text controls now; the limits in the working record only gave
  // the first display.
  d->archiveLimit1 = UInt32(ReadNumber(s, kLimitA));
  d->archiveLimit2 = UInt32(ReadNumber(s, kSizeA));
  d->archiveLimit3 = UInt32(ReadNumber(s, kLimitB));
  d->archiveLimit4 = UInt32(ReadNumber(s, kSizeB));
  d->archiveLong2 = UInt32(ReadNumber(s, kLower));
  d->archiveLong3 = UInt32(ReadNumber(s, kUpper));
  for (int i = 0; i < 2; ++i) {
    MoveFileSet(&s->fileSets[i], DocFileSet(d, i));
    DocFolderSet f = DocFolderSetOf(d, i);
    *f.settings = s->folderSets[i].settings;
    ReplaceHandle(f.names, &s->folderSets[i].names);
    DisposeFolderSpecList(*f.folders);
    *f.folders = s->folderSets[i].folders;
    // Cleared for the same reason as in MoveFileSet: the document now holds this list.
    s->folderSets[i].folders = nullptr;
  }
  // 1 when at least one side archives: flags of 0x2 give 1, while 0x40 alone gives 0.
  d->archiveByte3 = (flags & 0x3) ? 1 : 0;
  // Set on every OK, without comparing old and new values.
  d->docModified = 1;
}

// Top and left count as inside, bottom and right as outside, so a point on the line between two
// touching rectangles is in one only.
bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// A Command-click on the icon of a side that may archive shows its archive
// folder's stored path at the click; any other click goes on as usual.
OSStatus IconCommandClick(ArchiveDialogState* s, EventRef event) {
  if (GetEventKind(event) != kEventMouseDown) return eventNotHandledErr;
  Point where{};
  UInt32 modifiers = 0;
  if (GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) !=
          noErr ||
      GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                        &modifiers) != noErr ||
      (modifiers & cmdKey) == 0)
    return eventNotHandledErr;
  Rect content{};
  (void)GetWindowBounds(s->window, kWindowContentRgn, &content);
  // The event gives screen coordinates, while control bounds count from the window's content. A
  // click at 250 with the content's top at 100 becomes 150.
  const Point local{SInt16(where.v - content.top), SInt16(where.h - content.left)};
  for (const bool sideA : {true, false}) {
    ControlRef icon = C(s, sideA ? kIconA : kIconB);
    // Skips the side that LayOutOneSide took out of the window.
    if (icon == nullptr || !(sideA ? s->mayA : s->mayB) || !IsControlVisible(icon)) continue;
    Rect r{};
    GetControlBounds(icon, &r);
    (sideA ? s->iconRectA : s->iconRectB) = r;
    if (!InRect(local, r)) continue;
    // The menu gets the screen coordinates, not the local ones used for the hit test.
    PopUpStoredFolderPathMenu(sideA ? s->pathA : s->pathB, where.v, where.h);
    return noErr;
  }
  return eventNotHandledErr;
}

OSStatus Handler(EventHandlerCallRef, EventRef event, void* data) {
  auto* s = static_cast<ArchiveDialogState*>(data);
  // Handled without doing anything, so the window stays until OK or Cancel.
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) return noErr;
  // A plain click comes back as not handled and goes on to the controls.
  if (GetEventClass(event) == kEventClassMouse) return IconCommandClick(s, event);
  HICommand command{};
  (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command);
  switch (command.commandID) {
    case FourCC("ar03"):
    case FourCC("ar14"): UpdateEnabling(s); return noErr;
    // Each side has two commands that lead to the same folder chooser.
    case FourCC("ar05"):
    case FourCC("ar07"): ChooseFolder(s, true); return noErr;
    case FourCC("ar16"):
    case FourCC("ar18"): ChooseFolder(s, false); return noErr;
    case FourCC("ar27"): EditFileSet(s, 0); return noErr;
    case FourCC("ar29"): EditFileSet(s, 1); return noErr;
    case FourCC("ar31"): EditFolderSet(s, 0); return noErr;
    case FourCC("ar33"): EditFolderSet(s, 1); return noErr;
    case kHICommandOK:
      // Runs while the controls still exist, as it reads the boxes and numbers from them.
      StoreOk(s);
      (void)QuitAppModalLoopForWindow(s->window);
      return noErr;
    case kHICommandCancel: (void)QuitAppModalLoopForWindow(s->window); return noErr;
    default: return eventNotHandledErr;
  }
}

}  // namespace archive_options_dialog

void GetArchiveOptions(DocWinInfo* doc) {
  using namespace archive_options_dialog;
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("SyncRsrc"), &nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "ArchiveOptions:GetArchiveOptions: ERROR ^1 from 'CreateNibReference' trying to get 'SyncRsrc' file ref.",
               err);
    return;
  }
  ArchiveDialogState s;
  s.doc = doc;
  err = CreateWindowFromNib(nib, CFSTR("ArchiveDialog"), &s.window);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "ArchiveOptions:GetArchiveOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get archive dialog.",
               err);
    DisposeNibReference(nib);
    return;
  }
  const EventTypeSpec events[] = {{kEventClassCommand, kEventProcessCommand},
                                  {kEventClassMouse, kEventMouseDown},
                                  {kEventClassWindow, kEventWindowClose}};
  err = InstallEventHandler(GetWindowEventTarget(s.window), Handler, 3, events, &s, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "ArchiveOptions:GetArchiveOptions: ERROR ^1 from 'InstallWindowEventHandler' installing archive window "
               "handler.",
               err);
    DisposeWindow(s.window);
    DisposeNibReference(nib);
    return;
  }
  // SetUp shows what Fill has copied, so the order matters.
  Fill(&s);
  SetUp(&s);
  // Placed after SetUp, which may have made the window shorter.
  PlaceWindowAtSavedPosition(s.window, kPositionKey);
  ShowWindow(s.window);
  SelectWindow(s.window);
  (void)RunAppModalLoopForWindow(s.window);
  // The position is kept after Cancel too.
  SaveWindowPosition(s.window, kPositionKey);
  DisposeWorking(&s);  // after OK only what the document did not take
  DisposeNibReference(nib);
  // The handler's data is the state on this stack frame, so the window has to go before the
  // function returns.
  DisposeWindow(s.window);
}
