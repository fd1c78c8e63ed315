// The items a run leaves alone on purpose: items whose names clash (found
// again from the scan's arrays, as the pairing found them) and the special
// files the scan does not record, found on disk in the folders it read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "FileArray.h"
#include "FolderArray.h"
#include "FolderPairing.h"
#include "SyncRunSteps.h"
#include "TextUtils.h"

namespace {

bool SpecialFileReason(mode_t mode, SyncLeftAloneReason* why) {
  if (S_ISFIFO(mode)) *why = SyncLeftAloneReason::kFifo;
  else if (S_ISSOCK(mode)) *why = SyncLeftAloneReason::kSocket;
  else if (S_ISCHR(mode) || S_ISBLK(mode)) *why = SyncLeftAloneReason::kDevice;
  else return false;
  return true;
}

void AddSpecialFile(const SyncItem& folder, const std::string& name, mode_t mode,
                    std::vector<SyncLeftAlone>* out) {
  SyncLeftAloneReason why{};
  if (!SpecialFileReason(mode, &why)) return;
  SyncLeftAlone item;
  item.item.side = folder.side;
  item.item.path = folder.path.empty() ? name : folder.path + "/" + name;
  item.why = why;
  out->push_back(std::move(item));
}

// The special files directly inside the host folder `path`, as items of
// `folder`: for a folder the walk did not list to its end.
void NoteSpecialFiles(const std::string& path, const SyncItem& folder,
                      std::vector<SyncLeftAlone>* out) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;  // the scan reports a folder it could not read
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The entry's type from the listing; a stat only where the file system
    // gives none, so that the pass costs little more than reading the folders.
    mode_t mode = DTTOIF(entry->d_type);
    struct stat st;
    if (entry->d_type == DT_UNKNOWN) {
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      mode = st.st_mode;
    }
    AddSpecialFile(folder, entry->d_name, mode, out);
  }
  closedir(dir);
}

// Entry `i` of a per-record list of marks; false outside it.
bool Marked(const std::vector<bool>& marks, SInt32 i) {
  return i >= 0 && size_t(i) < marks.size() && marks[size_t(i)];
}

// A clash of the item's own name (marked in `own`), or of names in the
// counterpart folder on the other side.
SyncLeftAloneReason ClashReason(const std::vector<bool>& own, SInt32 i) {
  return Marked(own, i) ? SyncLeftAloneReason::kNameClash : SyncLeftAloneReason::kNameClashAcross;
}

}  // namespace

void NoteItemsLeftAlone(const std::string tops[2], RunState* run, SyncPlan* plan) {
  FolderArray* folders = run->scan->folders;
  FileArray* files = run->scan->files;
  const NameClashes clashes = FindNameClashes(folders, files);
  const std::vector<bool> clashFiles = NameClashFiles(folders, files);
  const std::vector<bool> belowLeftAlone = FoldersLeftAlone(folders);
  std::vector<SyncLeftAlone> out;
  const SInt32 folderCount = SInt32(FolderHeader(folders)->count);
  // The walks met the special files of the folders they listed to the end:
  // only the others are read again.
  const std::vector<bool>& listed = folders->listedToEnd;
  std::vector<std::vector<const SpecialFileFound*>> metIn(size_t(std::max<SInt32>(folderCount, 0)));
  for (const SpecialFileFound& found : folders->specialFiles)
    if (found.folderIndex >= 0 && found.folderIndex < folderCount)
      metIn[size_t(found.folderIndex)].push_back(&found);
  for (SInt32 i = 0; i < folderCount; ++i) {
    const FolderRecord* r = GetFolderRecord(folders, i, 0);
    if (r == nullptr || !r->exists) continue;
    const SyncItem item = RunFolderItem(folders, i);
    if (item.side == 0) continue;
    if (Marked(belowLeftAlone, i)) {
      // One entry for the highest folder left alone, which holds the rest.
      if (FolderLeftAlone(r) && !Marked(belowLeftAlone, r->parentIndex))
        out.push_back({item, ClashReason(clashes.folders, i), true});
      continue;
    }
    if (!Marked(listed, i)) {
      NoteSpecialFiles(tops[item.side - 1] + (item.path.empty() ? "" : "/" + item.path), item, &out);
      continue;
    }
    for (const SpecialFileFound* found : metIn[size_t(i)])
      AddSpecialFile(item, RunItemHostName(&found->name), mode_t(found->type), &out);
  }
  const SInt32 fileCount = SInt32(FileHeader(files)->filledFileEntries);
  for (SInt32 i = 0; i < fileCount; ++i) {
    if (!Marked(clashFiles, i)) continue;
    const FileRecord* r = GetFileRecord(files, i, 0);
    if (r == nullptr || (r->flags & kFilePresent) == 0 || r->folder < 0) continue;
    // A file below a folder left alone goes with its folder.
    if (Marked(belowLeftAlone, r->folder)) continue;
    SyncLeftAlone item;
    item.item = RunFolderItem(folders, r->folder);
    if (item.item.side == 0) continue;
    const std::string name = RunItemHostName(GetFileName(files, r));
    item.item.path = item.item.path.empty() ? name : item.item.path + "/" + name;
    item.why = ClashReason(clashes.files, i);
    out.push_back(std::move(item));
  }
  std::stable_sort(out.begin(), out.end(), [](const SyncLeftAlone& x, const SyncLeftAlone& y) {
    return x.item.side != y.item.side ? x.item.side < y.item.side : x.item.path < y.item.path;
  });
  plan->leftAlone = std::move(out);
}
