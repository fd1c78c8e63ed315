// Allocation of a copy run's sync-info array.
#include "SyncInfoArray.h"

#include <cstdlib>
#include <new>

#include "DebugLog.h"
#include "MacErrors.h"

// Builds a sync-info array from two allocations, a zeroed block for header and entries and an
// object pointing to it; *out is set only when both succeed.
OSErr AllocateSyncInfoMemory(SInt32 count, SyncInfoArray** out) {
  *out = nullptr;
  size_t bytes = sizeof(SyncInfoHeader) + sizeof(SyncInfoEntry) * static_cast<size_t>(count);
  // A negative count would wrap to a huge size in the cast, so it takes the out-of-memory path
  // instead of reaching calloc.
  UInt8* block = count < 0 ? nullptr : static_cast<UInt8*>(std::calloc(1, bytes));
  SyncInfoArray* info = block ? new (std::nothrow) SyncInfoArray : nullptr;
  if (info == nullptr) {
    std::free(block);
    LogMessage(kLogClassError,
               "QueueFiles:AllocateSyncInfoMemory: syncInfo handle allocation FAILURE, # entries "
               "= ^1!",
               count);
    return memFullErr;
  }
  info->block = block;
  SyncInfoHeader* h = SyncHeader(info);
  h->headerSize = sizeof(SyncInfoHeader);
  h->recordSize = sizeof(SyncInfoEntry);
  h->version = kSyncInfoVersion;
  h->eTotalRecordCount = count;
  h->eTotalArrayEntries = 0;
  h->namesArePointers = 1;
  *out = info;
  return noErr;
}
