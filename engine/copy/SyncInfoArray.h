// The sync-info array as the copy engine uses it. The type and its shared
// operations (disposal, indexed access, the name check and the two name
// forms) belong to the sync database (SyncInfo.h); the copy engine adds the
// allocation of a run's array.
#pragma once

#include "MacTypes.h"
#include "SyncInfo.h"

// A zeroed array of `count` entries: header 36, entry 28, version 3, record
// count = count, filled 0, names as pointers; memFullErr (logged) when memory
// is short. The array starts with an empty pool: during the queue build its
// entry names are NameRefs of the file array's side-A chain, which it takes
// over (TakeFileArrayNameChain) once the build is done.
[[nodiscard]] OSErr AllocateSyncInfoMemory(SInt32 count, SyncInfoArray** out);
