// The sync array: making, freeing, indexed access and the two name forms.
#include "SyncInfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "FileArray.h"

namespace {

// An array is one zero-filled block, a header followed by its entries, with the names kept beside
// it in a pool chain. While the queue is built, names are NameRefs. CheckSyncInfoFileNames must
// run before TakeFileArrayNameChain, because it adds missing names to the very chain the array
// then takes. For storing, the refs become pool offsets; loading validates a stored block, appends
// its pool blocks and turns the offsets back into refs. The header's namesArePointers byte records
// the current form, and each conversion flips it only after walking the entries.
SyncInfoEntry* Entries(SyncInfoArray* array) {
  return reinterpret_cast<SyncInfoEntry*>(array->block + sizeof(SyncInfoHeader));
}

}  // namespace

SyncInfoArray* MakeSyncInfoArray(SInt32 count, UInt64 creationTime) {
  if (count <= 0) return nullptr;
  // Two entries need 36 + 2 * 28 = 92 bytes. calloc clears them, so the fields not set below start
  // at 0.
  size_t size = sizeof(SyncInfoHeader) + sizeof(SyncInfoEntry) * size_t(count);
  auto* block = static_cast<UInt8*>(std::calloc(1, size));
  if (block == nullptr) return nullptr;
  auto* array = new (std::nothrow) SyncInfoArray;
  if (array == nullptr) {
    std::free(block);
    return nullptr;
  }
  array->block = block;
  SyncInfoHeader* h = SyncHeader(array);
  h->headerSize = SInt16(sizeof(SyncInfoHeader));
  h->recordSize = SInt16(sizeof(SyncInfoEntry));
  h->version = kSyncInfoVersion;
  h->creationTime = creationTime;
  h->eTotalRecordCount = count;
  h->eTotalArrayEntries = count;
  h->namesArePointers = 1;
  // 0 is a valid entry index, so a cleared `next` would link to entry 0; -1 marks the end of a
  // run.
  for (SInt32 i = 0; i < count; ++i) Entries(array)[i].next = -1;
  return array;
}

void DisposeSyncInfo(SyncInfoArray** array) {
  if (*array == nullptr) return;
  // The block comes from calloc and the array from new, so each needs its own release; delete also
  // destroys the pool.
  std::free((*array)->block);
  delete *array;
  *array = nullptr;
}

SyncInfoEntry* GetSyncInfo2Ptr(SyncInfoArray* array, SInt32 n) {
  if (array == nullptr) return nullptr;
  SInt32 total = SyncHeader(array)->eTotalRecordCount;
  if (n < 0 || n >= total) {
    LogMessage(kLogClassError,
               "EditConflict:GetSyncInfo2Ptr: fileIndex = ^1 out of range (total records = ^2)", n,
               total);
    return nullptr;
  }
  return &Entries(array)[n];
}

const HFSUniStr255* GetSyncInfoName(const SyncInfoArray* array, const SyncInfoEntry* entry) {
  // In offset form the same word is a byte position, which must not be resolved as a NameRef.
  if (!SyncHeader(array)->namesArePointers) return nullptr;
  return array->pool.Resolve(entry->name);
}

void CheckSyncInfoFileNames(SyncInfoArray* array, FileArray* files) {
  SyncInfoHeader* h = SyncHeader(array);
  if (!h->namesArePointers) return;
  for (SInt32 i = 0; i < h->eTotalRecordCount; ++i) {
    SyncInfoEntry& e = Entries(array)[i];
    if (files->chainA.Resolve(e.name) != nullptr) continue;
    // A ref that side A's chain lacks may belong to side B's, in which case that name is copied
    // over. A ref found in neither gets an empty name, so the entry still ends up with a ref of
    // side A's chain.
    const HFSUniStr255* name = files->chainB.Resolve(e.name);
    LogMessage(kLogClassError,
               "EditConflict:CheckSyncInfoFileNames: Oops - ptr ^x1 to name '^v1' could not be "
               "found in sync info name pool, so we add it.",
               e.name);
    HFSUniStr255 empty{};
    e.name = AddFileNameToFileArrayPool(files, name ? name : &empty, kFileSideA);
  }
}

void TakeFileArrayNameChain(SyncInfoArray* array, FileArray* files) {
  array->pool = std::move(files->chainA);
  // The file array gets a fresh empty chain in place of the moved-from one.
  files->chainA = NamePoolChain(kFileNamePoolBlockSize, false);
  array->pool.TrimLast();
}

void ConvertSyncInfoNamePtrsToOffsets(SyncInfoArray* array) {
  SyncInfoHeader* h = SyncHeader(array);
  if (!h->namesArePointers) return;
  for (SInt32 i = 0; i < h->eTotalRecordCount; ++i) {
    SyncInfoEntry& e = Entries(array)[i];
    UInt64 offset = 0;
    // 0xFFFFFFFF marks a lost name, so the largest offset accepted is 0xFFFFFFFE.
    if (!array->pool.RefToOffset(e.name, 0, &offset) || offset > 0xFFFFFFFEu) {
      LogMessage(kLogClassError,
                 "EditConflict:ConvertSyncInfoNamePtrsToOffsets: ERROR - ptr ^1 could not be found "
                 "in sync info name pool!",
                 e.name);
      e.name = 0xFFFFFFFFu;
    } else {
      e.name = UInt32(offset);
    }
  }
  h->namesArePointers = 0;
}

void ConvertSyncInfoNameOffsetsToPtrs(SyncInfoArray* array) {
  SyncInfoHeader* h = SyncHeader(array);
  if (h->namesArePointers) return;
  for (SInt32 i = 0; i < h->eTotalRecordCount; ++i) {
    SyncInfoEntry& e = Entries(array)[i];
    NameRef ref = 0;
    if (!array->pool.OffsetToRef(e.name, &ref)) {
      LogMessage(kLogClassError,
                 "EditConflict:ConvertSyncInfoNameOffsetsToPtrs: ERROR - offset ^1 could not be "
                 "found in sync info name pool!",
                 e.name);
      ref = 0;
    }
    e.name = ref;
  }
  h->namesArePointers = 1;
}

size_t SyncInfoBlockSize(const SyncInfoArray* array) {
  return sizeof(SyncInfoHeader) +
         sizeof(SyncInfoEntry) * size_t(SyncHeader(array)->eTotalRecordCount);
}

OSErr NewSyncInfoArrayFromStored(const UInt8* bytes, size_t length, SyncInfoArray** out) {
  *out = nullptr;
  if (bytes == nullptr || length < sizeof(SyncInfoHeader)) return paramErr;
  SyncInfoHeader h;
  // The header is copied out first, so `bytes` needs no particular alignment.
  std::memcpy(&h, bytes, sizeof h);
  // Sizes are tested before the version, so a block with other record sizes gives paramErr
  // whatever its version.
  if (h.headerSize != SInt16(sizeof(SyncInfoHeader)) ||
      h.recordSize != SInt16(sizeof(SyncInfoEntry)))
    return paramErr;
  if (h.version != kSyncInfoVersion) return kSyncInfoObsoleteErr;
  if (h.eTotalRecordCount <= 0 || h.eTotalArrayEntries < 0 ||
      h.eTotalArrayEntries > h.eTotalRecordCount || h.namesArePointers != 0)
    return paramErr;
  size_t needed = sizeof(SyncInfoHeader) + sizeof(SyncInfoEntry) * size_t(h.eTotalRecordCount);
  // For 2 entries 92 bytes must be there: 91 are refused, while bytes past 92 are ignored.
  if (length < needed) return paramErr;
  SyncInfoArray* array = MakeSyncInfoArray(h.eTotalRecordCount, h.creationTime);
  if (array == nullptr) return memFullErr;
  // This replaces the header MakeSyncInfoArray filled, so the stored filled count returns and
  // namesArePointers becomes 0. Names can't be read until the pool blocks are appended and the
  // offsets converted.
  std::memcpy(array->block, bytes, needed);
  SyncHeader(array)->poolFirst = SyncHeader(array)->poolLast = 0;
  *out = array;
  return noErr;
}

OSErr AppendStoredSyncNameBlock(SyncInfoArray* array, const UInt8* bytes, size_t length) {
  return array->pool.AppendStoredBlock(bytes, length);
}
