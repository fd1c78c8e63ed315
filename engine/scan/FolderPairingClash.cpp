// Names that clash in one folder: finding them, writing them to the sync log,
// and the marks of the items the pairing leaves alone for them.
#include <algorithm>
#include <cstring>

#include "DebugLog.h"
#include "FolderPairing.h"
#include "FolderPath.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MacMemory.h"

namespace {

// Sync-log message: ^A and ^B two names that clash, ^C their folder's path.
constexpr SInt16 kNameClashMessage = 170;

const HFSUniStr255* ItemName(FolderArray* folders, FileArray* files, const NameClashItem& item) {
  return item.folder ? GetFolderName(folders, GetFolderRecord(folders, item.index, -381))
                     : GetFileName(files, GetFileRecord(files, item.index, -381));
}

// The present files of the folder's child chain, then its existing
// subfolders; each run in the order the walk recorded it.
void ListItems(FolderArray* folders, FileArray* files, SInt32 folder,
               std::vector<NameClashItem>* out, size_t* filesEnd) {
  out->clear();
  const SInt32 fileCount = FileHeader(files)->filledFileEntries;
  const SInt32 folderCount = FolderHeader(folders)->count;
  // A damaged chain may loop: no walk is longer than the two arrays.
  SInt64 steps = SInt64(fileCount) + folderCount;
  for (SInt32 e = GetFolderRecord(folders, folder, -382)->firstChild; e >= 0 && steps-- > 0;) {
    if (e & kFolderChainTag) {
      SInt32 sub = e & ~kFolderChainTag;
      if (sub >= folderCount) break;
      e = GetFolderRecord(folders, sub, -382)->nextInParent;
      continue;
    }
    if (e >= fileCount) break;
    const FileRecord* r = GetFileRecord(files, e, -382);
    if ((r->flags & kFilePresent) && r->chainFolder == folder) out->push_back({e, false});
    e = r->nextInChain;
  }
  *filesEnd = out->size();
  steps = folderCount;
  for (SInt32 s = GetFolderRecord(folders, folder, -382)->firstSubfolder;
       s >= 0 && s < folderCount && steps-- > 0;
       s = GetFolderRecord(folders, s, -382)->nextSubfolder) {
    if (GetFolderRecord(folders, s, -382)->exists) out->push_back({s, true});
  }
}

// The clashing items of one folder's list, sorted in catalog order: each run
// of neighbours that the HFS+ comparison holds equal is one clash. False when
// the list turns out not to be in catalog order (nothing is added then).
bool GroupClashes(FolderArray* folders, FileArray* files, SInt32 folder,
                  const std::vector<NameClashItem>& items, NameClashes* out) {
  auto name = [&](size_t k) { return ItemName(folders, files, items[k]); };
  std::vector<NameClashGroup> found;
  size_t start = 0;
  for (size_t k = 1; k <= items.size(); ++k) {
    if (k < items.size()) {
      SInt16 order = CompareUniStr(name(k - 1), name(k));
      if (order > 0) return false;
      if (order == 0) continue;
    }
    NameClashGroup group{folder, {}};
    for (size_t i = start; i < k; ++i) {
      // the same exact name twice is one item recorded twice, not a clash
      bool again = false;
      for (const NameClashItem& seen : group.items)
        again = again || EqualUniStr(ItemName(folders, files, seen), name(i), true);
      if (!again) group.items.push_back(items[i]);
    }
    if (group.items.size() > 1) found.push_back(std::move(group));
    start = k;
  }
  for (NameClashGroup& g : found) {
    out->groupsIn[folder].push_back(out->groups.size());
    for (const NameClashItem& item : g.items)
      (item.folder ? out->folders : out->files)[size_t(item.index)] = true;
    out->groups.push_back(std::move(g));
  }
  return true;
}

// The path of a folder record as a name: "Volume:Folder:Sub", cut in the
// middle to 255 units as the short paths of the sync log are.
void FolderPathText(FolderArray* folders, SInt32 folder, HFSUniStr255* out) {
  UniPathHandle path = nullptr;
  (void)MakeFolderRecordUniPath(&path, folders, folder);
  ShortUniPathName(path, out);
  if (path) DisposeHandle(path);
}

}  // namespace

NameClashes FindNameClashes(FolderArray* folders, FileArray* files) {
  NameClashes out;
  const SInt32 folderCount = FolderHeader(folders)->count;
  out.folders.assign(size_t(folderCount), false);
  out.files.assign(size_t(FileHeader(files)->filledFileEntries), false);
  std::vector<NameClashItem> items;
  for (SInt32 f = 0; f < folderCount; ++f) {
    const FolderRecord* r = GetFolderRecord(folders, f, -383);
    if (!r->exists || (r->firstChild < 0 && r->firstSubfolder < 0)) continue;
    size_t filesEnd = 0;
    ListItems(folders, files, f, &items, &filesEnd);
    if (items.size() < 2) continue;
    auto less = [&](const NameClashItem& x, const NameClashItem& y) {
      return CompareUniStr(ItemName(folders, files, x), ItemName(folders, files, y)) < 0;
    };
    // files and subfolders are each in catalog order: one merge sorts them
    std::inplace_merge(items.begin(), items.begin() + std::ptrdiff_t(filesEnd), items.end(), less);
    if (GroupClashes(folders, files, f, items, &out)) continue;
    std::stable_sort(items.begin(), items.end(), less);
    (void)GroupClashes(folders, files, f, items, &out);
  }
  return out;
}

Boolean NameClashesIn(const NameClashes& clashes, FolderArray* folders, FileArray* files,
                      SInt32 folder, const HFSUniStr255* name) {
  if (folder < 0) return false;
  auto it = clashes.groupsIn.find(folder);
  if (it == clashes.groupsIn.end()) return false;
  for (size_t g : it->second)
    for (const NameClashItem& item : clashes.groups[g].items)
      if (CompareUniStr(ItemName(folders, files, item), name) == 0) return true;
  return false;
}

void LogNameClashes(const NameClashes& clashes, FolderArray* folders, FileArray* files) {
  for (const NameClashGroup& g : clashes.groups) {
    HFSUniStr255 path;
    FolderPathText(folders, g.folder, &path);
    HFSUniStr255 first;
    CopyUniStr(ItemName(folders, files, g.items[0]), &first);
    for (size_t k = 1; k < g.items.size(); ++k) {
      HFSUniStr255 other;
      CopyUniStr(ItemName(folders, files, g.items[k]), &other);
      LogMessageByNumber(kNameClashMessage, 0, 0, &first, &other, &path);
      LogUniStrings(&first, &other, &path);
      LogMessage(kLogClassProgress,
                 "FolderSearchRH:PairFolders: the names '^v1' and '^v2' in the folder '^v3' are "
                 "equal under the HFS+ comparison; every item of that name is left alone on both "
                 "sides.");
    }
  }
}

Boolean FolderLeftAlone(const FolderRecord* folder) {
  return folder->skip != 0 && (folder->flags2 & kFolder2NotFullyRead) != 0;
}

void LeaveFolderAlone(FolderRecord* folder) {
  folder->skip = 1;
  folder->flags2 |= kFolder2NotFullyRead;
}

std::vector<bool> FoldersLeftAlone(FolderArray* folders) {
  const SInt32 count = FolderHeader(folders)->count;
  std::vector<bool> out(size_t(count), false);
  // parents come before their children in both walks and among placeholders
  for (SInt32 i = 0; i < count; ++i) {
    const FolderRecord* f = GetFolderRecord(folders, i, -384);
    SInt32 p = f->parentIndex;
    out[size_t(i)] = FolderLeftAlone(f) || (p >= 0 && p < i && out[size_t(p)]);
  }
  return out;
}

std::vector<bool> NameClashFiles(FolderArray* folders, FileArray* files) {
  NameClashes clashes = FindNameClashes(folders, files);
  std::vector<bool> out = clashes.files;
  if (clashes.groups.empty()) return out;
  const SInt32 folderCount = FolderHeader(folders)->count;
  for (SInt32 i = 0; i < SInt32(out.size()); ++i) {
    if (out[size_t(i)]) continue;
    const FileRecord* r = GetFileRecord(files, i, -385);
    if (!(r->flags & kFilePresent) || r->chainFolder < 0 || r->chainFolder >= folderCount)
      continue;
    SInt32 other = GetFolderRecord(folders, r->chainFolder, -385)->counterpart;
    if (NameClashesIn(clashes, folders, files, other, GetFileName(files, r))) out[size_t(i)] = true;
  }
  return out;
}
