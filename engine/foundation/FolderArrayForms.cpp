// The folder array's two name forms and its stored form (array files).
#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "FolderArray.h"

namespace {

FolderRecord* Records(FolderArray* folders) {
  return reinterpret_cast<FolderRecord*>(folders->block + sizeof(FolderArrayHeader));
}

}  // namespace

// The namesAsOffsets flag makes a second call do nothing; without it, offsets would be looked up
// as refs and lost. Names change in place and the flag is set only after the loop, so both forms
// are mixed while it runs.
void ConvertFolderNamePtrsToOffsets(FolderArray* folders) {
  FolderArrayHeader* h = FolderHeader(folders);
  if (h->namesAsOffsets) return;
  FolderRecord* records = Records(folders);
  for (SInt32 i = 0; i < h->count; ++i) {
    UInt64 offset = 0;
    // 0xFFFFFFFF marks a name the pool could not resolve, so an offset that large counts as a
    // failure too and cannot be confused with the marker.
    if (!folders->pool.RefToOffset(records[i].name, 0, &offset) || offset > 0xFFFFFFFEu) {
      LogMessage(kLogClassError,
                 "FolderArray:ConvertFolderNamePtrsToOffsets: ERROR - ptr ^1 could not be found in "
                 "folder name pool!",
                 records[i].name);
      records[i].name = 0xFFFFFFFFu;
    } else {
      records[i].name = UInt32(offset);
    }
  }
  h->namesAsOffsets = 1;
}

void ConvertFolderNameOffsetsToPtrs(FolderArray* folders) {
  FolderArrayHeader* h = FolderHeader(folders);
  if (!h->namesAsOffsets) return;
  FolderRecord* records = Records(folders);
  for (SInt32 i = 0; i < h->count; ++i) {
    NameRef ref = 0;
    if (!folders->pool.OffsetToRef(records[i].name, &ref)) {
      LogMessage(kLogClassError,
                 "FolderArray:ConvertFolderNameOffsetsToPtrs: ERROR - offset ^1 could not be found "
                 "in folder name pool!",
                 records[i].name);
      ref = 0;
    }
    records[i].name = ref;
  }
  h->namesAsOffsets = 0;
}

// Counts the capacity, not the records in use, and leaves out the end slot. A capacity of 1,000
// gives 1,132 + 152 * 1,000 = 153,132 bytes.
size_t FolderArrayBlockSize(const FolderArray* folders) {
  return sizeof(FolderArrayHeader) + sizeof(FolderRecord) * size_t(FolderHeader(folders)->capacity);
}

OSErr NewFolderArrayFromStored(const UInt8* bytes, size_t length, FolderArray** out) {
  *out = nullptr;
  if (!bytes || length < sizeof(FolderArrayHeader)) return paramErr;
  FolderArrayHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (h.headerSize != SInt32(sizeof(FolderArrayHeader)) ||
      h.recordSize != SInt32(sizeof(FolderRecord)) || h.count < 0 || h.capacity < h.count ||
      h.capacity > 0x7FFFFFFE)
    return paramErr;
  // An array without records passes in either form, since it has no name to resolve.
  if (h.count > 0 && h.namesAsOffsets != 1) return paramErr;
  size_t needed = sizeof(FolderArrayHeader) + sizeof(FolderRecord) * size_t(h.capacity);
  if (length < needed) return paramErr;
  auto* block = static_cast<UInt8*>(std::calloc(1, needed + sizeof(FolderRecord)));
  if (!block) return memFullErr;
  // Only the records in use are copied; calloc leaves the spare ones and the end slot zero.
  std::memcpy(block, bytes, sizeof(FolderArrayHeader) + sizeof(FolderRecord) * size_t(h.count));
  auto* folders = new (std::nothrow) FolderArray;
  if (!folders) {
    std::free(block);
    return memFullErr;
  }
  folders->block = block;
  FolderArrayHeader* fh = FolderHeader(folders);
  // The new pool is still empty: the stored name blocks must be appended with
  // AppendStoredFolderNameBlock before ConvertFolderNameOffsetsToPtrs can resolve the names.
  fh->poolFirst = fh->poolLast = 0;
  FolderRecord* records = Records(folders);
  for (SInt32 i = 0; i < fh->count; ++i) folders->byDirID[records[i].dirID].push_back(i);
  *out = folders;
  return noErr;
}

OSErr AppendStoredFolderNameBlock(FolderArray* folders, const UInt8* bytes, size_t length) {
  return folders->pool.AppendStoredBlock(bytes, length);
}
