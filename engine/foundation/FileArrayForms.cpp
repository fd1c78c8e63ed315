// The file array's two name forms and its stored form (array files).
#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "FileArray.h"

namespace {

FileRecord* Records(FileArray* files) {
  return reinterpret_cast<FileRecord*>(files->block + sizeof(FileArrayHeader));
}

}  // namespace

// Offsets for chain B start where chain A's used bytes end, so one 32-bit number covers both
// chains. With 1000 bytes used in A, an offset below 1000 lies in A and one of 1000 or more lies
// in B. Names that are already offsets are left alone.
void ConvertFileNamePtrsToOffsets(FileArray* files) {
  FileArrayHeader* h = FileHeader(files);
  if (h->namesAsOffsets) return;
  UInt64 baseB = files->chainA.TotalUsed();
  FileRecord* records = Records(files);
  for (SInt32 i = 0; i < h->filledFileEntries; ++i) {
    NameRef ref = records[i].name;
    UInt64 offset = 0;
    bool found = (ref & kNameRefChainB) ? files->chainB.RefToOffset(ref, baseB, &offset)
                                        : files->chainA.RefToOffset(ref, 0, &offset);
    // 0xFFFFFFFF marks a name that was not found, so 0xFFFFFFFE is the highest offset a record can
    // hold. The loop goes on, and a bad name affects just its own record.
    if (!found || offset > 0xFFFFFFFEu) {
      LogMessage(kLogClassError,
                 "FileArray:ConvertFileNamePtrsToOffsets: ERROR - ptr ^1 could not be found in "
                 "file name pool!",
                 ref);
      records[i].name = 0xFFFFFFFFu;
    } else {
      records[i].name = UInt32(offset);
    }
  }
  h->namesAsOffsets = 1;
}

// Chain A must hold the same used bytes as when the offsets were made: its total is the border
// between the chains, and another total would send offsets to the wrong one.
void ConvertFileNameOffsetsToPtrs(FileArray* files) {
  FileArrayHeader* h = FileHeader(files);
  if (!h->namesAsOffsets) return;
  UInt64 baseB = files->chainA.TotalUsed();
  FileRecord* records = Records(files);
  for (SInt32 i = 0; i < h->filledFileEntries; ++i) {
    UInt64 offset = records[i].name;
    NameRef ref = 0;
    bool found = offset < baseB ? files->chainA.OffsetToRef(offset, &ref)
                                : files->chainB.OffsetToRef(offset - baseB, &ref);
    if (!found) {
      LogMessage(kLogClassError,
                 "FileArray:ConvertFileNameOffsetsToPtrs: ERROR - offset ^1 could not be found in "
                 "folder name pool!",
                 UInt32(offset));
      ref = 0;
    }
    records[i].name = ref;
  }
  h->namesAsOffsets = 0;
}

// Measures the capacity, not the filled entries, and leaves out the spare record that
// NewFileArrayFromStored allocates.
size_t FileArrayBlockSize(const FileArray* files) {
  return sizeof(FileArrayHeader) +
         sizeof(FileRecord) * size_t(FileHeader(files)->totalFileArrayEntries);
}

// Gives an array with its records but no name blocks. The blocks must follow through
// AppendStoredFileNameBlock before ConvertFileNameOffsetsToPtrs can resolve the names. On failure
// *out is null.
OSErr NewFileArrayFromStored(const UInt8* bytes, size_t length, FileArray** out) {
  *out = nullptr;
  if (!bytes || length < sizeof(FileArrayHeader)) return paramErr;
  FileArrayHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (h.headerSize != SInt32(sizeof(FileArrayHeader)) || h.recordSize != SInt32(sizeof(FileRecord)) ||
      h.filledFileEntries < 0 || h.totalFileArrayEntries < h.filledFileEntries ||
      h.totalFileArrayEntries > 0x7FFFFFFE)
    return paramErr;
  // Names must come as offsets: another process's pointers mean nothing here.
  if (h.filledFileEntries > 0 && h.namesAsOffsets != 1) return paramErr;
  // With a capacity of 100 and 3 filled entries, the input must span 100 records, 3 are copied and
  // 101 are allocated.
  size_t needed = sizeof(FileArrayHeader) + sizeof(FileRecord) * size_t(h.totalFileArrayEntries);
  if (length < needed) return paramErr;
  // Only the records in use are taken; the rest of the capacity starts clear.
  size_t allocated = needed + sizeof(FileRecord);
  auto* block = static_cast<UInt8*>(std::calloc(1, allocated));
  if (!block) return memFullErr;
  std::memcpy(block, bytes, sizeof(FileArrayHeader) + sizeof(FileRecord) * size_t(h.filledFileEntries));
  auto* files = new (std::nothrow) FileArray;
  if (!files) {
    std::free(block);
    return memFullErr;
  }
  files->block = block;
  FileArrayHeader* fh = FileHeader(files);
  // The copied header still carries the chain ends of the array it was stored from, which mean
  // nothing for the new, empty chains.
  fh->chainAFirst = fh->chainALast = fh->chainBFirst = fh->chainBLast = 0;
  *out = files;
  return noErr;
}

OSErr AppendStoredFileNameBlock(FileArray* files, Boolean chainB, const UInt8* bytes, size_t length) {
  return (chainB ? files->chainB : files->chainA).AppendStoredBlock(bytes, length);
}
