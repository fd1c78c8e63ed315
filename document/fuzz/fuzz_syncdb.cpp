// Parses arbitrary bytes as a sync database file: a damaged file must give
// no database, never a crash or a read outside the input.
#include <cstddef>
#include <cstdint>

#include "FolderArray.h"
#include "SyncDB.h"
#include "SyncInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FolderArray* folders = nullptr;
  SyncInfoArray* sync = nullptr;
  if (ParseSyncInfoDataImage(data, UInt32(size), &folders, &sync) == noErr) {
    // Every name of a parsed database resolves inside its pool.
    for (SInt32 i = 0; i < SyncHeader(sync)->eTotalRecordCount; ++i) {
      const SyncInfoEntry* e = GetSyncInfo2Ptr(sync, i);
      (void)GetSyncInfoName(sync, e);
    }
  }
  DisposeFolderArray(&folders);
  DisposeSyncInfo(&sync);
  return 0;
}
