// Stored forms of the FilterRule and FolderSpec lists of the data file.
#include <cstring>

#include "FileBasics.h"
#include "MacMemory.h"
#include "PathSwap.h"

// Converts FilterRule and FolderSpec lists between their in-memory arrays and big-endian entries
// of fixed size, and appends FolderSpec lists to a file image. Each conversion allocates a new
// handle that the caller must free and leaves its input unchanged. A FolderSpec's path handle is
// not part of the entry conversion, so WriteFolderSpecPathHandles writes the paths as separate
// records, tied to their entries by index.
Handle MakeStoredFilterRuleList(Handle list) {
  if (list == nullptr) return nullptr;
  Size count = GetHandleSize(list) / Size(sizeof(FilterRule));
  Handle stored = NewHandleClear(count * Size(kFilterRuleStoredSize));
  if (stored == nullptr) return nullptr;
  const FilterRule* rules = reinterpret_cast<const FilterRule*>(*list);
  for (Size i = 0; i < count; ++i) {
    PackFilterRule(rules[i], reinterpret_cast<UInt8*>(*stored) + i * kFilterRuleStoredSize,
                   StoredOrder::kBigEndian);
  }
  return stored;
}

OSErr ReadStoredFilterRuleList(const UInt8* stored, Size size, Handle* list) {
  *list = nullptr;
  // With 524 bytes an entry, 1048 bytes give two rules and 1050 are refused. Size 0 passes and
  // gives an empty list, not a null one.
  if (size % Size(kFilterRuleStoredSize) != 0) return kChunkDamagedErr;
  Size count = size / Size(kFilterRuleStoredSize);
  Handle h = NewHandleClear(count * Size(sizeof(FilterRule)));
  if (h == nullptr) return memFullErr;
  FilterRule* rules = reinterpret_cast<FilterRule*>(*h);
  for (Size i = 0; i < count; ++i) {
    UnpackFilterRule(stored + i * kFilterRuleStoredSize, rules[i], StoredOrder::kBigEndian);
  }
  *list = h;
  return noErr;
}

SInt32 CountFolderSpecs(Handle list) {
  if (list == nullptr) return 0;
  // The division rounds down, so a partial entry at the end is not counted.
  return SInt32(GetHandleSize(list) / Size(sizeof(FolderSpec)));
}

Handle MakeStoredFolderSpecList(Handle list) {
  if (list == nullptr) return nullptr;
  SInt32 count = CountFolderSpecs(list);
  Handle stored = NewHandleClear(Size(count) * Size(kFolderSpecStoredSize));
  if (stored == nullptr) return nullptr;
  // The list is dereferenced only after the allocation, which by the Memory Manager's rules may
  // move blocks.
  const FolderSpec* specs = reinterpret_cast<const FolderSpec*>(*list);
  for (SInt32 i = 0; i < count; ++i) {
    PackFolderSpec(specs[i], reinterpret_cast<UInt8*>(*stored) + size_t(i) * kFolderSpecStoredSize,
                   StoredOrder::kBigEndian);
  }
  return stored;
}

OSErr ReadStoredFolderSpecList(const UInt8* stored, Size size, Handle* list) {
  *list = nullptr;
  if (size % Size(kFolderSpecStoredSize) != 0) return kChunkDamagedErr;
  Size count = size / Size(kFolderSpecStoredSize);
  Handle h = NewHandleClear(count * Size(sizeof(FolderSpec)));
  if (h == nullptr) return memFullErr;
  FolderSpec* specs = reinterpret_cast<FolderSpec*>(*h);
  for (Size i = 0; i < count; ++i) {
    UnpackFolderSpec(stored + i * kFolderSpecStoredSize, specs[i], StoredOrder::kBigEndian);
  }
  *list = h;
  return noErr;
}

OSErr WriteFolderSpecList(Handle image, SInt16 index, OSType tag, Handle list) {
  if (list == nullptr) return noErr;
  Handle stored = MakeStoredFolderSpecList(list);
  // A null list has already returned above, so null here can only mean that memory ran out.
  if (stored == nullptr) return memFullErr;
  OSErr err = WriteFileChunk(image, index, tag, stored);
  DisposeHandle(stored);
  return err;
}

OSErr WriteFolderSpecPathHandles(Handle image, OSType tag, Handle list) {
  SInt32 count = CountFolderSpecs(list);
  for (SInt32 i = 0; i < count; ++i) {
    // The list is dereferenced anew for each entry, because the loop allocates.
    Handle path = reinterpret_cast<FolderSpec*>(*list)[i].pathH;
    // A skipped entry still uses up its number: if only entries 0 and 2 have paths, the records
    // carry indexes 0 and 2.
    if (path == nullptr) continue;
    // The index is a signed 16-bit value, so 32767 is the last entry whose path can be written.
    // Later entries without a path do no harm.
    if (i > 0x7FFF) return paramErr;  // no index for it: refuse rather than drop it
    Handle stored = MakeStoredPathHandle(path);
    if (stored == nullptr) return MemError() != noErr ? MemError() : kChunkDamagedErr;
    OSErr err = WriteFileChunk(image, SInt16(i), tag, stored);
    DisposeHandle(stored);
    if (err != noErr) return err;
  }
  return noErr;
}
