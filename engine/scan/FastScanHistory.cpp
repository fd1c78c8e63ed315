// Reading one top folder's history into the side lists, with the
// corresponding folders of the other side.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "FastScan.h"
#include "FolderFilterRules.h"
#include "HFSUniUtils.h"
#include "ScanCallbacks.h"

namespace {

// Replays a top folder's change history since a saved event ID and turns the reported folders into
// entries in both side lists. GetFSEventsForOneFolder opens the stream and flushes it, the
// callback rebuilds full paths, and ScanThisFolder queues the folder on the current side before
// CheckCorrespondingFolder deals with its mate on the other. They share the pair record: current
// and other give the direction, stop ends the reading, and enabled at 0 rejects the result. The
// record must already be set up with both paths, and the volume's root path must be found before
// the stream starts.
bool Detailed() { return (gLoggingFlags.load() & kLogFSEvents) != 0; }

// The two strings fill ^v1 and ^v2 and must be handed over before LogMessage uses them. Progress
// messages are dropped unless the kLogFSEvents flag is on.
void LogPath(UInt32 cls, const char* tmpl, const char* p1, const char* p2 = nullptr,
             LogArg a1 = {}) {
  if (cls == kLogClassProgress && !Detailed()) return;
  LogCStrings(p1, p2, nullptr);
  LogMessage(cls, tmpl, a1);
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Exists(const std::string& path, bool* isFolder) {
  // lstat does not follow links, so a symbolic link to a folder exists but is not a folder here.
  // When the call fails for whatever reason the item counts as missing and *isFolder keeps its old
  // value.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (isFolder != nullptr) *isFolder = S_ISDIR(st.st_mode);
  return true;
}

std::string JoinPath(const std::string& base, const std::string& rest) {
  if (rest.empty()) return base;
  // A slash is added only when neither part supplies one at the join, so "/B" with "x" and "/B"
  // with "/x" both give "/B/x".
  if (base.empty() || base.back() == '/' || rest.front() == '/') return base + rest;
  return base + "/" + rest;
}

FastScanList* ListOf(FastScanSideState* side) { return &side->list; }

// The path relative to the root of the top folder's volume; false when it cannot be made.
bool CreateCFArrayRelativePath(FastScanSideState* side, std::string* relative) {
  // Goes from the path to its volume and from there to the path of the volume's root, each step
  // running only if the one before succeeded. The root path stays in side->rootPath, where the
  // event callback needs it to build full paths.
  FSRef ref;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(side->path), &ref, nullptr);
  FSCatalogInfo info;
  if (err == noErr) err = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
  FSRef root;
  if (err == noErr)
    err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root);
  if (err == noErr)
    err = FSRefMakePath(&root, reinterpret_cast<UInt8*>(side->rootPath), kFastScanPathSize);
  if (err != noErr) {
    LogPath(0x100, "FastScan:CreateCFArrayRelativePath: ERROR ^1 getting the root path of folder "
                   "'^v1'.",
            side->path, nullptr, err);
    return false;
  }
  std::string rootPath = side->rootPath;
  std::string top = side->path;
  if (top.compare(0, rootPath.size(), rootPath) != 0) {
    LogPath(0x100,
            "FastScan:CreateCFArrayRelativePath: ERROR - Root path ('^v1') doesn't match top "
            "folder path.",
            side->rootPath);
    return false;
  }
  // With the root "/Volumes/Data" and the top folder "/Volumes/Data/Work" this leaves "/Work", and
  // the loop then drops the slash to give "Work". With the root "/" the slash is already gone with
  // the prefix.
  std::string rest = top.substr(rootPath.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  *relative = rest;
  return true;
}

// Swaps one top folder for the other at the front of a path. With the base "/Volumes/A/Work" and
// the other base "/Volumes/B/Copy", "/Volumes/A/Work/x" loses its first 15 characters and becomes
// "/Volumes/B/Copy/x". Only the lengths are compared, so the caller must pass a path that lies
// inside the base.
bool FindCorrespondingFolderPath(const std::string& full, const std::string& base,
                                 const std::string& otherBase, std::string* out) {
  if (full.size() < base.size()) {
    LogPath(0x100,
            "FastScan:FindCorrespondingFolderPath: ERROR - fullPath ('^v1') is shorter than "
            "basePath ('^v2').",
            full.c_str(), base.c_str());
    return false;
  }
  *out = JoinPath(otherBase, full.substr(base.size()));
  return true;
}

void CutLastPathComponent(std::string* path) {
  size_t slash = path->find_last_of('/');
  // A path with one component, such as "/a", becomes empty and not "/", which gives a climbing
  // caller a clear end.
  if (slash == std::string::npos || slash == 0) {
    path->clear();
    return;
  }
  path->erase(slash);
}

// Climbs from a missing folder to the closest ancestor that exists and queues it without its
// subfolders. If "/B/x/y/z" and "/B/x/y" are missing but "/B/x" is there, "/B/x" is queued.
void AddNearestExistingParent(FastScanPairRecord* record, std::string path) {
  std::string otherTop = StripTrailingSlash(record->other->path);
  for (;;) {
    CutLastPathComponent(&path);
    // Reaching the top folder ends the climb with nothing added, because FastScanTopFolders queued
    // it before the history was read. The length test stops a path that has climbed above it.
    if (path.empty() || path == otherTop || path.size() < otherTop.size()) return;
    bool isFolder = false;
    if (Exists(path, &isFolder)) {
      if (isFolder) AddThisFolder(ListOf(record->other), path.c_str(), false);
      return;
    }
  }
}

// One subfolder of `folder` whose name does not begin with "."; false stops the visit.
template <typename Visit>
void ForEachSubfolder(const std::string& folder, Visit visit) {
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened is treated as having no subfolders, so the check built on this
  // visit reports no conflict for it.
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    // This also skips the "." and ".." entries, which would otherwise lead back to the folder
    // itself and its parent.
    if (e->d_name[0] == '.') continue;
    std::string path = JoinPath(folder, e->d_name);
    bool isFolder = false;
    if (!Exists(path, &isFolder) || !isFolder) continue;
    if (!visit(path, std::string(e->d_name))) break;
  }
  closedir(d);
}

// The missing-subfolder check in one direction: visits `folder`'s subfolders
// and looks for each under `mate`. False when an item of the same name is not
// a folder (both parents are then scanned in full).
bool CheckForMissingFolders(FastScanSideState* ownSide, const std::string& folder,
                            const std::string& mate) {
  bool ok = true;
  ForEachSubfolder(folder, [&](const std::string& sub, const std::string& name) {
    std::string there = JoinPath(mate, name);
    bool isFolder = false;
    if (!Exists(there, &isFolder)) {
      LogPath(kLogClassProgress,
              "FastScan:CheckForMissingFolders: The corresponding folder at the path '^v1' is "
              "missing, so its mate must be scanned in full.",
              there.c_str());
      // The subfolder exists on one side only, so its whole tree has to be walked there. It goes
      // into the list of the side that has it, and the visit goes on to the next name.
      AddThisFolder(ListOf(ownSide), sub.c_str(), true);
      return true;
    }
    if (!isFolder) {
      LogPath(kLogClassProgress,
              "FastScan:CheckForMissingFolders: The corresponding item at the path '^v1' is not a "
              "folder, so both parents be scanned in full.",
              there.c_str());
      // A clash of kinds ends the visit at once, since the caller then queues both parents with
      // all their subfolders. Subfolders queued before the clash stay in the list.
      ok = false;
      return false;
    }
    return true;
  });
  return ok;
}

void FolderScanFSEventCallback(FSEventStreamRef, void* info, size_t count,
                               const char* const* paths, const FSEventStreamEventFlags* flags,
                               const FSEventStreamEventId* ids) {
  auto* record = static_cast<FastScanPairRecord*>(info);
  // Further batches can arrive after the end marker or a cancel, and this test makes them have no
  // effect.
  if (record->stop) return;
  FastScanSideState* side = record->current;
  std::string root = side->rootPath;
  std::string top = StripTrailingSlash(side->path);
  for (size_t i = 0; i < count; ++i) {
    side->lastEventID = ids[i];
    // The stream is relative to the device, so its paths lack the volume's root. With the root
    // "/Volumes/Data", "Work/x/" becomes "/Volumes/Data/Work/x". The slash is left out for the
    // root "/", which already ends in one.
    std::string full = root;
    if (root != "/") full += "/";
    full = StripTrailingSlash(full + paths[i]);
    if (flags[i] & kFSEventStreamEventFlagHistoryDone) {
      LogPath(kLogClassProgress,
              "FastScan:FolderScanFSEventCallback: Event = ^x1 (HistoryDone), folder path = "
              "'^v1'.",
              full.c_str(), nullptr, flags[i]);
      // The marker ends the stored history. Events after it are live changes and are not part of
      // this reading.
      record->stop = 1;
      break;
    }
    bool withSub = false;
    if (flags[i] & kFSEventStreamEventFlagMustScanSubDirs) {
      LogPath(kLogClassProgress,
              "FastScan:FolderScanFSEventCallback: Event = ^x1 (MustScanSubDirs), folder path = "
              "'^v1'.",
              full.c_str(), nullptr, flags[i]);
      // When the top folder itself must be rescanned in depth, the lists would save nothing.
      // Clearing enabled tells GetFSEventsForOneFolder that the pair was turned off, and its
      // caller then frees the lists.
      if (full == top) {
        LogMessage(kLogClassProgress,
                   "FastScan:FolderScanFSEventCallback: This folder is the top-level folder, must "
                   "be scanned full depth, so we'll turn off fast scan.");
        record->enabled = 0;
        record->sideA.enabled = 0;
        record->sideB.enabled = 0;
        record->stop = 1;
        return;
      }
      withSub = true;
    } else {
      LogPath(kLogClassProgress,
              "FastScan:FolderScanFSEventCallback: Event = ^x1 (general event), folder path = "
              "'^v1'.",
              full.c_str(), nullptr, flags[i]);
    }
    ScanThisFolder(record, full.c_str(), withSub);
    CountScannedFile();
  }
  // Cancelling is checked once per batch, so the events of the current batch are finished first.
  if (IsScanCancelled()) record->stop = 1;
}

}  // namespace

void ScanThisFolder(FastScanPairRecord* record, const char* path, Boolean withSubfolders) {
  FSRef ref;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &ref, nullptr);
  // History can name folders that no longer exist. No reference can be made to them, so they are
  // left out and the reading goes on.
  if (err != noErr) {
    LogPath(kLogClassProgress,
            "FastScan:ScanThisFolder: SKIPPING the folder at the path '^v1', can't make an FSRef "
            "to it, err = ^1.",
            path, nullptr, err);
    return;
  }
  FSCatalogInfo info;
  HFSUniStr255 name;
  err = FSGetCatalogInfo(&ref, kFSCatInfoParentDirID, &info, &name, nullptr, nullptr);
  if (err != noErr) {
    LogPath(kLogClassProgress,
            "FastScan:ScanThisFolder: 'FSGetCatalogInfo' returns ERROR ^1 for the folder at the "
            "path '^v1', skipping it.",
            path, nullptr, err);
    info.parentDirID = 0;
  }
  // The exclusion test comes before either list is touched, so an excluded folder adds nothing on
  // its own side and its mate is not looked up.
  if (ExcludeFixedFolderSet(&ref, &name, info.parentDirID)) {
    LogPath(kLogClassProgress,
            "FastScan:ScanThisFolder: 'ExcludeFixedFolderSet' says SKIP the folder at the path "
            "'^v1'.",
            path);
    return;
  }
  AddThisFolder(ListOf(record->current), path, withSubfolders);
  CheckCorrespondingFolder(record, path, withSubfolders);
}

void CheckCorrespondingFolder(FastScanPairRecord* record, const char* path,
                              Boolean withSubfolders) {
  std::string base = StripTrailingSlash(record->current->path);
  std::string otherBase = StripTrailingSlash(record->other->path);
  std::string corresponding;
  if (!FindCorrespondingFolderPath(path, base, otherBase, &corresponding)) return;
  bool isFolder = false;
  if (!Exists(corresponding, &isFolder)) {
    // With no mate on the other side there is nothing to compare name by name, so its nearest
    // existing parent is queued in its place.
    AddNearestExistingParent(record, corresponding);
    return;
  }
  // A full-depth walk of both folders covers their subfolders anyway, so the missing-subfolder
  // check is not needed.
  if (withSubfolders) {
    AddThisFolder(ListOf(record->other), corresponding.c_str(), true);
    return;
  }
  AddThisFolder(ListOf(record->other), corresponding.c_str(), false);
  record->checkDirection = 1;
  bool ok = CheckForMissingFolders(record->current, path, corresponding);
  if (ok) {
    record->checkDirection = 2;
    // The second pass swaps the roles. The first visits only subfolders of the current side, so a
    // folder that exists only on the other side, or a plain file here facing a folder there, is
    // found only in this direction.
    ok = CheckForMissingFolders(record->other, corresponding, path);
  }
  if (!ok) {
    record->bothParentsFull = 1;
    // Both folders were or may have been queued without subfolders before, and are now passed to
    // AddThisFolder again with subfolders, so that the walk reaches the clashing items.
    AddThisFolder(ListOf(record->current), path, true);
    AddThisFolder(ListOf(record->other), corresponding.c_str(), true);
  }
}

void GetFSEventsForOneFolder(FastScanPairRecord* record, const UInt8* saved) {
  FastScanSideState* side = record->current;
  // The first eight bytes of the side's saved half are the event ID; the UUID behind them has
  // already been checked by CheckUUIDForFolderDevice.
  FSEventStreamEventId since = GetU64BigEndian(saved);
  std::string sinceText = std::to_string(since);
  LogPath(kLogClassProgress,
          "FastScan:GetFSEventsForOneFolder: Getting events for top-level folder at path = "
          "'^v1', sinceWhen = ^v2.",
          side->path, sinceText.c_str());
  struct stat st;
  if (stat(side->path, &st) != 0) {
    LogMessage(kLogClassProgress,
               "FastScan:GetFSEventsForOneFolder: FAST SCAN NOT OK - 'stat' returned errno = ^1.",
               errno);
    record->enabled = 0;
    return;
  }
  std::string relative;
  // This has to succeed before the stream starts, because it also fills the rootPath that the
  // callback reads.
  if (!CreateCFArrayRelativePath(side, &relative)) {
    record->enabled = 0;
    return;
  }
  // The pass for the other side leaves stop at 1 when it meets the end marker. Without this reset
  // the callback would ignore all of this side's events.
  record->stop = 0;
  FSEventStreamRef stream = FSEventStreamCreateRelativeToDevice(
      FolderScanFSEventCallback, record, UInt64(st.st_dev), {relative}, since, 0.1, 0);
  if (stream == nullptr) {
    record->enabled = 0;
    return;
  }
  FSEventStreamScheduleWithRunLoop(stream);
  if (!FSEventStreamStart(stream)) {
    FSEventStreamRelease(stream);
    LogMessage(kLogClassProgress,
               "FastScan:GetFSEventsForOneFolder: FAST SCAN NOT OK - 'FSEventStreamStart' "
               "returned FALSE.");
    record->enabled = 0;
    return;
  }
  bool turnedOff = false;
  SInt32 before = record->enabled;
  // The flag is raised before the flush so that a 0 found right after it can only come from the
  // callback, which clears it when the top folder needs a full rescan.
  record->enabled = 1;
  FSEventStreamFlushSync(stream);
  turnedOff = record->enabled == 0;
  (void)before;
  FSEventStreamStop(stream);
  FSEventStreamUnscheduleFromRunLoop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  // A cancelled reading leaves lists with only part of the changes. Clearing enabled makes
  // FastScanTopFolders free them, so a partial list is not taken for a complete one.
  if (gScanCancelled) {
    LogMessage(kLogClassProgress, "FastScan:GetFSEventsForOneFolder: USER CANCELED.");
    record->enabled = 0;
    return;
  }
  record->enabled = turnedOff ? 0 : 1;
}
