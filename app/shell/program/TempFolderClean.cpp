// The daily clean of the shared temp folder. (Compiles on its own: the
// Folder Manager's and Icon Services' headers both name kOnSystemDisk.)
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "Folders.h"
#include "ProcessClock.h"
#include "TalvaneMain.h"

namespace {

constexpr double kTempFileAgeSeconds = 86400;  // a file older than this is stale

// The file may be cleaned: a regular file of this user (never a link, a
// folder or someone else's file), not open, last changed before the cutoff.
bool StaleTempFile(const FSRef& ref, const FSCatalogInfo& info, double cutoffUnix, std::string* path) {
  if ((info.nodeFlags & (kFSNodeIsDirectoryMask | kFSNodeResOpenMask | kFSNodeDataOpenMask)) != 0) return false;
  UInt8 buffer[4096];
  if (FSRefMakePath(&ref, buffer, sizeof buffer) != noErr) return false;
  *path = reinterpret_cast<const char*>(buffer);
  struct stat st;
  if (lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return double(st.st_mtim.tv_sec) < cutoffUnix;
}

void DeleteTempFile(const FSRef& ref, const std::string& path) {
  const OSErr err = FSDeleteObject(&ref);
  if (err == noErr) return;
  LogCStrings(path.c_str(), nullptr, nullptr);
  LogMessage(kLogClassError, "TalvaneMain:CleanTempFolder: Couldn't delete temp file at path '^v1', error = ^1.", err);
}

}  // namespace

void CleanTempFolder() {
  FSRef folder;
  if (FSFindFolder(kOnSystemDisk, kTemporaryFolderType, true, &folder) != noErr) return;
  const double cutoff = ProcessWallSeconds() - kTempFileAgeSeconds;
  FSIterator iterator = nullptr;
  if (FSOpenIterator(&folder, kFSIterateFlat, &iterator) != noErr) return;
  for (;;) {
    constexpr ItemCount kBatch = 5;
    FSCatalogInfo infos[kBatch];
    FSRef refs[kBatch];
    ItemCount count = 0;
    const OSErr err = FSGetCatalogInfoBulk(iterator, kBatch, &count, nullptr,
                                           kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoNodeID |
                                               kFSCatInfoContentMod,
                                           infos, refs, nullptr, nullptr);
    if (err == noErr || err == errFSNoMoreItems) {
      for (ItemCount i = 0; i < count; ++i) {
        std::string path;
        if (StaleTempFile(refs[i], infos[i], cutoff, &path)) DeleteTempFile(refs[i], path);
      }
    }
    if (err != noErr) break;
  }
  (void)FSCloseIterator(iterator);
}

