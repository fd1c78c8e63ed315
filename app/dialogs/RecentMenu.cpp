// The recent-documents list: adding and refreshing entries, the menu, the
// stored records and the menu handler.
#include "RecentMenu.h"

#include <algorithm>
#include <cstring>

#include "Aliases.h"
#include "AppHooks.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FileIO.h"
#include "FilesClassic.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "RecentRecords.h"
#include "Utility.h"
#include "VolumeID.h"

// Keeps the recent documents in one resizable handle of RecentEntry and mirrors them in a submenu.
// A document given to AddRecentFile is reduced to its data file and matched against the entries;
// it then refreshes one, fills a new slot or takes over the oldest automatic slot.
// AssignRecentMenuPositions must run before RebuildRecentMenu, which places entries by number, and
// DoRecentMenu uses the same numbers to turn a chosen item back into an entry. For the
// preferences, LoadRecentList builds the entries, and aliases and paths are attached by index
// afterwards.
Handle gRecentList = nullptr;
MenuRef gRecentMenu = nullptr;
Str31 gRecentEditItemText = {0};
MenuItemIndex gRecentEditItem = 0;
Boolean gOpeningRecentDocument = false;

namespace {

constexpr SInt16 kRecentAlertList = 2920;  // alert: the document cannot be found
const char kPackageExtension[] = ".talvane";

// The pointer can go stale when the list is resized or replaced, so fetch it again after an append
// or a removal.
RecentEntry* Entries() { return gRecentList == nullptr ? nullptr : reinterpret_cast<RecentEntry*>(*gRecentList); }

SInt64 Now() {
  UInt32 secs = 0;
  GetDateTime(&secs);
  return SInt64(secs);
}

void MarkChanged() { gPrefsChanged = true; }

// Cuts a trailing ".talvane" (exact units).
void CutPackageExtension(HFSUniStr255* name) {
  // The array includes the terminating zero, so 1 is taken off to get 8 units. "Plan.talvane" with
  // 12 units becomes "Plan" with 4, and a name that is just the extension becomes empty.
  const UInt16 n = UInt16(sizeof kPackageExtension - 1);
  if (name->length < n) return;
  for (UInt16 i = 0; i < n; ++i) {
    if (name->unicode[name->length - n + i] != UniChar(kPackageExtension[i])) return;
  }
  name->length = UInt16(name->length - n);
}

// The fields are cleared as well, so that disposing of the entry again cannot free the same handle
// twice.
void DisposeEntryHandles(RecentEntry* e) {
  DisposeHandle(e->alias);
  DisposeHandle(e->path);
  e->alias = nullptr;
  e->path = nullptr;
}

// A spec whose name ends with ".talvane" becomes its package's data file.
OSErr ResolveDocumentSpec(const FSSpec* spec, FSSpec* out) {
  HFSUniStr255 name;
  OSErr err = GetFSSpecUniName(spec, &name);
  if (err != noErr) return err;
  if (!HasPackageExtension(&name)) {
    *out = *spec;
    return noErr;
  }
  FSVolumeRefNum vRefNum = spec->vRefNum;
  SInt32 dirID = spec->parID;
  // The name, volume and folder are passed by address and rewritten to point at the data file,
  // from which the new spec is then made.
  err = TranslatePackageSpec(&name, &vRefNum, &dirID);
  if (err == noErr) err = GetUniFileFSS(&name, vRefNum, dirID, out);
  return err;
}

// True when the alias resolves (without asking) to an item whose parent is `parID` of `vRefNum`.
bool AliasInFolder(Handle alias, FSVolumeRefNum vRefNum, SInt32 parID, bool* resolves) {
  *resolves = false;
  // A missing alias leaves `resolves` false, which FindRecentEntry treats as "cannot tell" and not
  // as "somewhere else".
  if (alias == nullptr) return false;
  FSRef target;
  Boolean changed = false;
  if (FSResolveAliasWithMountFlags(nullptr, reinterpret_cast<AliasHandle>(alias), &target, &changed,
                                   kResolveAliasFileNoUI) != noErr) {
    return false;
  }
  *resolves = true;
  FSCatalogInfo info;
  if (FSGetCatalogInfo(&target, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  return info.volume == vRefNum && SInt32(info.parentDirID) == parID;
}

// The first entry of the document: same volume ID, equal name, and an alias
// that does not resolve or resolves into the same folder.
SInt32 FindRecentEntry(const FSSpec* spec, const HFSUniStr255* name, UInt32 volumeID) {
  SInt32 count = CountRecentEntries();
  for (SInt32 i = 0; i < count; ++i) {
    RecentEntry* e = &Entries()[i];
    // The cheap comparisons come first, so aliases are resolved just for entries that agree in
    // volume and name.
    if (e->volumeID != volumeID || !EqualUniStr(&e->name, name, false)) continue;
    bool resolves = false;
    bool same = AliasInFolder(e->alias, spec->vRefNum, spec->parID, &resolves);
    // Two documents called "Plan" on one volume stay apart while the old alias leads to another
    // folder. If that alias no longer resolves, the entry is taken over for the new document.
    if (!resolves || same) return i;
  }
  return -1;
}

SInt32 CountGroup(UInt32 group) {
  SInt32 n = 0;
  for (SInt32 i = 0; i < CountRecentEntries(); ++i)
    if (Entries()[i].groupFlags & group) ++n;
  return n;
}

// Fills an entry from the document: name, group, alias, folder reference,
// volume ID and the time.
void SetRecentEntry(SInt32 index, const FSSpec* docSpec, const FSSpec* dataSpec, UInt32 volumeID,
                    UInt32 group) {
  RecentEntry* e = GetRecentEntry(index);
  HFSUniStr255 name;
  if (GetFSSpecUniName(docSpec, &name) == noErr) {
    // The name comes from the document as the user sees it, while the alias and path below are
    // made from its data file.
    CutPackageExtension(&name);
    e->name = name;
  } else {
    LogMessage(kLogClassError, "RecentMenu:SetRecentEntry: ERROR - cannot read the document's name.");
  }
  e->groupFlags = group;
  FSRef ref;
  DisposeHandle(e->alias);
  e->alias = nullptr;
  if (FSpMakeFSRef(dataSpec, &ref) == noErr) {
    AliasHandle alias = nullptr;
    if (FSNewAlias(nullptr, &ref, &alias) == noErr) e->alias = reinterpret_cast<Handle>(alias);
    FolderPathHandle path = nullptr;
    if (MakeFolderPathFSRef(&path, &ref) == noErr && path != nullptr) {
      DisposeHandle(e->path);
      e->path = path;
    }
  }
  e->volumeID = volumeID;
  e->lastUsed = Now();
  MarkChanged();
}

SInt32 AppendZeroedEntry() {
  if (gRecentList == nullptr) {
    gRecentList = NewHandleClear(0);
    if (gRecentList == nullptr) return -1;
  }
  Size old = GetHandleSize(gRecentList);
  SetHandleSize(gRecentList, old + Size(sizeof(RecentEntry)));
  // MemError reports on the latest Memory Manager call, so it has to follow SetHandleSize
  // directly.
  if (MemError() != noErr) return -1;
  // Added bytes have undefined contents. Zeroing them keeps SetRecentEntry from disposing of
  // garbage as an old alias or path.
  std::memset(*gRecentList + old, 0, sizeof(RecentEntry));
  // The old size divided by the entry size is the index of the new last entry.
  return SInt32(old / Size(sizeof(RecentEntry)));
}

// The duplicate key: the path as text (its last 255 units), cut before the first ".talvane".
bool DuplicateKey(const RecentEntry& e, std::u16string* key) {
  // Without a path there is no key, so such an entry never counts as a duplicate.
  if (e.path == nullptr) return false;
  UniPathHandle text = MakeUniPathFromFolderPath(e.path);
  if (text == nullptr) return false;
  // The text starts with a 16-bit count, and the units follow from byte 2.
  const UInt16 count = *reinterpret_cast<UInt16*>(*text);
  const UniChar* units = reinterpret_cast<UniChar*>(*text + 2);
  std::u16string s(units, units + count);
  DisposeHandle(text);
  if (s.empty()) return false;
  // The end of a path tells documents apart better than its start; a path of 300 units loses its
  // first 45.
  if (s.size() > 255) s = s.substr(s.size() - 255);
  std::u16string ext(kPackageExtension, kPackageExtension + sizeof kPackageExtension - 1);
  // After the cut, a package and its data file inside it give the same key.
  if (size_t at = s.find(ext); at != std::u16string::npos) s.resize(at);
  *key = s;
  return true;
}

void PutMenuName(MenuRef menu, const HFSUniStr255& name) {
  char buffer[1024];
  // A name has at most 255 units, which need no more than 765 bytes in UTF-8, so the buffer is
  // large enough.
  ByteCount n = UniStrToUTF8Bytes(&name, buffer, sizeof buffer - 1);
  std::string text(buffer, n);
  // An empty name gets a space too, so the entry still takes up an item and later items keep their
  // numbers.
  if (text.empty() || text == "-") text = " " + text;  // never read as a separator
  (void)AppendMenuItemTextUTF8(menu, text, 0);
}

// Appends the entries of one group in position order from item `next`; true when any.
bool AppendGroup(UInt32 group, MenuItemIndex* next) {
  bool any = false;
  for (;;) {
    SInt32 found = -1;
    for (SInt32 i = 0; i < CountRecentEntries(); ++i) {
      const RecentEntry& e = Entries()[i];
      if ((e.groupFlags & group) && e.menuPosition == *next) found = i;
    }
    // The first number without an entry in this group ends the run, so the positions of a group
    // must have no holes. `next` is then the number of the item that follows.
    if (found < 0) return any;
    PutMenuName(gRecentMenu, Entries()[found].name);
    ++*next;
    any = true;
  }
}

}  // namespace

SInt32 CountRecentEntries() {
  return gRecentList == nullptr ? 0 : SInt32(GetHandleSize(gRecentList) / Size(sizeof(RecentEntry)));
}

RecentEntry* GetRecentEntry(SInt32 index) {
  // The range check covers a missing list as well, since the count is then 0. The result points
  // into the list and must not be kept across a resize.
  return index < 0 || index >= CountRecentEntries() ? nullptr : &Entries()[index];
}

void DisposeRecentList() {
  for (SInt32 i = 0; i < CountRecentEntries(); ++i) DisposeEntryHandles(&Entries()[i]);
  DisposeHandle(gRecentList);
  gRecentList = nullptr;
}

void RemoveRecentEntry(SInt32 index) {
  SInt32 count = CountRecentEntries();
  if (index < 0 || index >= count) return;
  DisposeEntryHandles(&Entries()[index]);
  // Closes the hole before the handle shrinks. Removing index 1 of 5 moves three entries; removing
  // the last one moves none.
  std::memmove(&Entries()[index], &Entries()[index + 1], sizeof(RecentEntry) * size_t(count - index - 1));
  SetHandleSize(gRecentList, Size(sizeof(RecentEntry)) * (count - 1));
}

void AssignRecentMenuPositions(Boolean withGap) {
  SInt32 count = CountRecentEntries();
  std::vector<SInt32> order;
  for (SInt32 i = 0; i < count; ++i) {
    // Entries in neither group keep 0 and so stay out of the menu.
    Entries()[i].menuPosition = 0;
    order.push_back(i);
  }
  // Name order by HFS+ comparison; among equal names the earlier entry first.
  std::stable_sort(order.begin(), order.end(), [](SInt32 a, SInt32 b) {
    // Indexes are sorted, not entries, so indexes and item IDs held elsewhere remain valid.
    return CompareUniStr(&Entries()[a].name, &Entries()[b].name) < 0;
  });
  UInt16 position = 1;
  for (SInt32 i : order)
    if (Entries()[i].groupFlags & kRecentRemembered) Entries()[i].menuPosition = position++;
  // Leaves a number for the separator, but not when there are no remembered entries. Two
  // remembered and three automatic entries get 1, 2 and 4, 5, 6 with the gap, or 1 to 5 without
  // it.
  if (withGap && position > 1) ++position;
  for (SInt32 i : order)
    if (!(Entries()[i].groupFlags & kRecentRemembered) && (Entries()[i].groupFlags & kRecentAutomatic))
      Entries()[i].menuPosition = position++;
}

void RebuildRecentMenu() {
  if (gRecentMenu == nullptr) return;
  while (CountMenuItems(gRecentMenu) > 0) DeleteMenuItem(gRecentMenu, CountMenuItems(gRecentMenu));
  // Counts items as they are appended and must stay in step with the numbers assigned with a gap.
  // After two remembered entries it is 3, the separator takes that item, and the automatic ones
  // start at 4.
  MenuItemIndex next = 1;
  if (AppendGroup(kRecentRemembered, &next)) {
    (void)AppendMenuItemTextUTF8(gRecentMenu, "-", 0);
    ++next;
  }
  if (AppendGroup(kRecentAutomatic, &next)) (void)AppendMenuItemTextUTF8(gRecentMenu, "-", 0);
  AppendMenuItemText(gRecentMenu, gRecentEditItemText);
  // The edit item comes last, so the item count is its number. With an empty list it is item 1.
  gRecentEditItem = CountMenuItems(gRecentMenu);
}

SInt32 FindOldestRecent() {
  // The oldest automatic entry, whatever the clock says now: a clock set
  // back must not stop new documents from entering a full list.
  SInt32 oldest = -1;
  for (SInt32 i = 0; i < CountRecentEntries(); ++i) {
    const RecentEntry& e = Entries()[i];
    if (!(e.groupFlags & kRecentAutomatic)) continue;
    // The strict comparison keeps the earlier entry when two times are equal.
    if (oldest < 0 || e.lastUsed < Entries()[oldest].lastUsed) oldest = i;
  }
  return oldest;
}

void TrimRecentList() {
  PrefsRecord* p = GetPrefsRecord();
  SInt32 limit = p == nullptr ? 10 : p->pRecentLimit;
  // Remembered entries do not count towards the limit and are not removed. With 12 automatic
  // entries and a limit of 10, the two with the oldest times go.
  while (CountGroup(kRecentAutomatic) > limit) {
    SInt32 oldest = FindOldestRecent();
    if (oldest < 0) break;
    RemoveRecentEntry(oldest);
  }
  MarkChanged();
}

void AddRecentDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID, Boolean rebuildMenu) {
  FSSpec spec;
  if (GetUniFileFSS(name, vRefNum, SInt32(dirID), &spec) == noErr) (void)AddRecentFile(&spec, rebuildMenu, false);
}

SInt32 AddRecentFile(const FSSpec* spec, Boolean rebuildMenu, Boolean keepGroup) {
  // Opening from the recent menu sets this flag, so the open leaves the chosen entry unchanged.
  if (gOpeningRecentDocument) return -1;
  FSSpec data;
  if (ResolveDocumentSpec(spec, &data) != noErr) return -1;
  UInt32 volumeID = MakeVolumeID(data.vRefNum);
  HFSUniStr255 name;
  if (GetFSSpecUniName(spec, &name) != noErr) return -1;
  CutPackageExtension(&name);
  // The folder compared is that of the data file, because the stored alias points there; the name
  // is the document's own with the extension cut.
  SInt32 index = FindRecentEntry(&data, &name, volumeID);
  if (index >= 0) {
    RecentEntry* e = GetRecentEntry(index);
    if (e->groupFlags & kRecentAutomatic) {
      SetRecentEntry(index, spec, &data, volumeID, kRecentAutomatic);
    } else if (keepGroup) {
      // Refreshes a remembered entry in its group and drops a leftover mark of the edit dialog.
      SetRecentEntry(index, spec, &data, volumeID, e->groupFlags & ~UInt32(kRecentMarked));
    } else {
      return -1;  // a remembered entry stays as it is
    }
  } else {
    PrefsRecord* p = GetPrefsRecord();
    SInt32 limit = p == nullptr ? 10 : p->pRecentLimit;
    // Below the limit the list grows; at the limit the oldest automatic slot is reused and its
    // index stays the same. The result is -1 when no memory is left or there is no automatic entry
    // to reuse.
    index = CountGroup(kRecentAutomatic) < limit ? AppendZeroedEntry() : FindOldestRecent();
    if (index < 0) return -1;
    SetRecentEntry(index, spec, &data, volumeID, kRecentAutomatic);
    // The menu is rebuilt when a slot receives a new document; a refresh returns without touching
    // it.
    if (rebuildMenu) {
      AssignRecentMenuPositions(true);
      RebuildRecentMenu();
    }
  }
  MarkChanged();
  return index;
}

void LoadRecentList(Handle stored) {
  DisposeRecentList();
  if (stored == nullptr) return;
  // Whole records are counted: three and a half records give 3.
  SInt32 count = SInt32(size_t(GetHandleSize(stored)) / kRecentStoredSize);  // a partial tail is ignored
  // Cleared memory leaves alias and path null until SetRecentAlias and SetRecentPath fill them in.
  gRecentList = NewHandleClear(Size(sizeof(RecentEntry)) * count);
  if (gRecentList != nullptr) {
    for (SInt32 i = 0; i < count; ++i) {
      RecentStoredEntry s;
      UnpackRecentEntry(reinterpret_cast<UInt8*>(*stored) + size_t(i) * kRecentStoredSize, &s);
      RecentEntry& e = Entries()[i];
      e.name = s.name;
      // The name array holds 255 units, so a larger stored length would make later reads run past
      // it.
      if (e.name.length > 255) e.name.length = 255;
      e.groupFlags = s.groupFlags;
      e.volumeID = s.volumeID;
      e.menuPosition = s.menuPosition;
      e.listIndex = s.listIndex;
      e.lastUsed = s.lastUsed;
    }
  }
  DisposeHandle(stored);
  // Picks up the text here if SetUpRecentMenu has not done so. It must happen before the rebuild
  // below, which deletes the menu's items.
  if (gRecentEditItemText[0] == 0 && gRecentMenu != nullptr && CountMenuItems(gRecentMenu) > 0) {
    Str255 text;
    GetMenuItemText(gRecentMenu, 1, text);
    UInt8 n = std::min<UInt8>(text[0], 31);
    gRecentEditItemText[0] = n;
    std::memcpy(gRecentEditItemText + 1, text + 1, n);
  }
  // The stored positions are replaced at once, so the order follows the names as they compare now.
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
}

// Takes ownership of the handle in either case: it replaces the entry's alias, or is disposed of
// when there is no such entry.
void SetRecentAlias(SInt16 index, Handle alias) {
  RecentEntry* e = GetRecentEntry(index);
  if (e == nullptr) {
    DisposeHandle(alias);
    return;
  }
  DisposeHandle(e->alias);
  e->alias = alias;
}

// Follows the same ownership rule as SetRecentAlias.
void SetRecentPath(SInt16 index, Handle path) {
  RecentEntry* e = GetRecentEntry(index);
  if (e == nullptr) {
    DisposeHandle(path);
    return;
  }
  DisposeHandle(e->path);
  e->path = path;
}

// Finds duplicates by path, so it has an effect only after SetRecentPath has filled the entries.
void RemoveDuplicateRecents() {
  if (CountRecentEntries() < 2) return;
  SInt32 i = 0;
  while (i < CountRecentEntries()) {
    std::u16string key;
    if (!DuplicateKey(Entries()[i], &key)) {
      ++i;
      continue;
    }
    SInt32 other = -1;
    // The search covers earlier entries too. With three equal entries, the first pass can remove
    // index 1 and move on; the third, now at index 1, is then matched with index 0.
    for (SInt32 j = 0; j < CountRecentEntries() && other < 0; ++j) {
      std::u16string k2;
      if (j != i && DuplicateKey(Entries()[j], &k2) && k2 == key) other = j;
    }
    if (other < 0) {
      ++i;
      continue;
    }
    const RecentEntry& a = Entries()[i];
    const RecentEntry& b = Entries()[other];
    SInt32 gone;
    // A remembered entry wins over an automatic one, whatever their times.
    if ((a.groupFlags & kRecentAutomatic) && (b.groupFlags & kRecentRemembered)) {
      gone = i;
    } else if ((b.groupFlags & kRecentAutomatic) && (a.groupFlags & kRecentRemembered)) {
      gone = other;
    } else {
      // Within one group the more recently used entry stays; with equal times the current one
      // does.
      gone = a.lastUsed < b.lastUsed ? i : other;
    }
    RemoveRecentEntry(gone);
    MarkChanged();
    // The walk goes on with the first entry not yet examined: the one that
    // moved into the removed current entry's place, or the next one.
    if (gone > i) ++i;
  }
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
}

// Builds a new handle of packed records in list order, so record i belongs with the alias and path
// of index i. Without a list or memory the count is 0 and the result null.
Handle GetRecentListForSave(SInt16* count) {
  *count = SInt16(CountRecentEntries());
  if (gRecentList == nullptr) {
    *count = 0;
    return nullptr;
  }
  Handle h = NewHandleClear(Size(kRecentStoredSize) * *count);
  if (h == nullptr) {
    *count = 0;
    return nullptr;
  }
  for (SInt16 i = 0; i < *count; ++i) {
    const RecentEntry& e = Entries()[i];
    RecentStoredEntry s{e.name, e.groupFlags, e.volumeID, e.menuPosition, e.listIndex, e.lastUsed};
    PackRecentEntry(s, reinterpret_cast<UInt8*>(*h) + size_t(i) * kRecentStoredSize);
  }
  return h;
}

// Returns the list's own handle, which the caller must not dispose of, whereas CopyRecentPath
// returns a duplicate.
Handle GetRecentAlias(SInt16 index) {
  RecentEntry* e = GetRecentEntry(index);
  return e == nullptr ? nullptr : e->alias;
}

Handle CopyRecentPath(SInt16 index) {
  RecentEntry* e = GetRecentEntry(index);
  if (e == nullptr || e->path == nullptr) return nullptr;
  // HandToHand overwrites its argument, so it works on a local variable and the entry keeps its
  // own handle.
  Handle h = e->path;
  return HandToHand(&h) == noErr ? h : nullptr;
}

void SetUpRecentMenu(MenuRef menu) {
  gRecentMenu = menu;
  // Item 1 has to be read before the rebuild deletes it. A longer text is cut to 31 bytes, the
  // room in a Str31 after its length byte.
  gRecentEditItemText[0] = 0;
  if (menu != nullptr && CountMenuItems(menu) > 0) {
    Str255 text;
    GetMenuItemText(menu, 1, text);
    UInt8 n = std::min<UInt8>(text[0], 31);
    gRecentEditItemText[0] = n;
    std::memcpy(gRecentEditItemText + 1, text + 1, n);
  }
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
}

void NoteRecentDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) {
  AddRecentDocument(name, vRefNum, dirID, true);
}

void KeepRecentListInPrefs() {
  // Static, so that the address handed over stays valid after this function returns.
  static const RecentRecordsKeeper keeper{
      LoadRecentList, SetRecentAlias, SetRecentPath, RemoveDuplicateRecents,
      GetRecentListForSave, GetRecentAlias, CopyRecentPath};
  SetRecentRecordsKeeper(&keeper);
}

void DoRecentMenu(MenuItemIndex item) {
  // Without a list there is nothing to open, so any item leads to the dialog.
  if (gRecentList == nullptr || item == gRecentEditItem) {
    (void)EditRecentDialog();
    return;
  }
  SInt32 index = -1;
  // A separator's number belongs to no entry, so such an item leaves the index at -1 and nothing
  // happens.
  for (SInt32 i = 0; i < CountRecentEntries(); ++i)
    if (Entries()[i].menuPosition == item) index = i;
  if (index < 0 || Entries()[index].alias == nullptr) return;
  FSRef target;
  Boolean changed = false;
  if (FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(Entries()[index].alias), &target, &changed) != noErr) {
    // A local copy, so that the alert does not work with a pointer into the list.
    HFSUniStr255 name = Entries()[index].name;
    ErrorDlog_w_UniParams(kRecentAlertList, 1, &name, nullptr, nullptr, nullptr);
    return;
  }
  // Resolving may have updated the alias inside the entry, and that update has to be saved.
  if (changed) MarkChanged();
  HFSUniStr255 name;
  FSCatalogInfo info;
  if (GetFSRefUniName(&target, &name) != noErr ||
      FSGetCatalogInfo(&target, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr) != noErr)
    return;
  // Set just around the open, and cleared right after it so that later documents are added as
  // usual.
  gOpeningRecentDocument = true;
  (void)GetAppHooks().openListedDocument(&name, info.volume, info.parentDirID);
  gOpeningRecentDocument = false;
}
