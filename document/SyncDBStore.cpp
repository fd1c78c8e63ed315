// The tagged-record form of the sync database: building and parsing images.
#include <cstring>

#include "DebugLog.h"
#include "FileImage.h"
#include "FileSupport.h"
#include "FolderArray.h"
#include "MacMemory.h"
#include "SyncDB.h"
#include "SyncInfo.h"

namespace {

// Turns the two sync arrays and their name pools into one image of tagged records, and back.
// Building compacts the folders, turns name pointers into offsets, then writes the folder array,
// its name blocks, the sync array, its name blocks and an end record. Parsing walks the records in
// file order, collects the arrays in a ParsedDB, checks each name offset against its pool and only
// then makes pointers again. Each array must come before its name blocks, or those blocks are
// dropped.
constexpr OSType kLFDR = FourCC("LFDR");
constexpr OSType kFLDN = FourCC("FLDN");
constexpr OSType kLFIL = FourCC("LFIL");
constexpr OSType kPOOL = FourCC("POOL");
constexpr SInt16 kFirstID = 128;

// Appends every block of a chain as a record; numbered upwards from 128, or
// all 128 with `sameIndex`.
OSErr WritePoolRecords(Handle image, OSType type, const NamePoolChain& pool, bool sameIndex,
                       const char* what) {
  for (size_t i = 0; i < pool.BlockCount(); ++i) {
    SInt32 used = pool.BlockUsed(i);
    // The stored block is its used part, its next word 0 and its size its used size.
    UInt8 header[kNamePoolHeaderSize];
    NamePoolBlockHeader h{0, used, used};
    std::memcpy(header, &h, sizeof h);
    // The third block (i = 2) becomes record 130, or 128 with `sameIndex`. TakeRecord never looks
    // at the index, so block order in the file is what counts.
    SInt16 index = sameIndex ? kFirstID : SInt16(kFirstID + SInt16(i));
    Size before = GetHandleSize(image);
    OSErr err = WriteFileChunkBytes(image, index, type, pool.Block(i), used);
    // The stored header is patched into the image, so the live block keeps its own link and size.
    // `*image` is read again here because growing the handle may have moved its data.
    if (err == noErr) std::memcpy(*image + before + kFileChunkHeaderSize, header, sizeof header);
    if (err != noErr) {
      LogMessage(kLogClassError, what, err, i);
      return err;
    }
  }
  return noErr;
}

}  // namespace

// Counts array and pool bytes only, not the record headers or the end record, so the image is
// larger than this. Either array null gives 0, and the total is capped at 0xFFFFFFFF before it is
// narrowed.
UInt32 SyncDatabaseSize(const FolderArray* folders, const SyncInfoArray* sync) {
  if (folders == nullptr || sync == nullptr) return 0;
  UInt64 total = FolderArrayBlockSize(folders) + folders->pool.TotalUsed() +
                 SyncInfoBlockSize(sync) + sync->pool.TotalUsed();
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(total);
}

// On success the caller owns `*image`; on failure it is null. Once the handle exists, both arrays
// are changed even if a write fails: names stay offsets, so convert them back before using them as
// pointers.
OSErr BuildSyncInfoDataImage(FolderArray* folders, SyncInfoArray* sync, Handle* image) {
  *image = NewHandle(0);
  if (*image == nullptr) return memFullErr;
  // Only the records in use are stored; the pending-conflict mark lives in memory only.
  CompactFolderArray(folders);
  for (SInt32 i = 0; i < SyncHeader(sync)->eTotalRecordCount; ++i) {
    GetSyncInfo2Ptr(sync, i)->flags &= ~kSyncInfoConflictPending;
  }
  // Must come before the arrays are written: a pointer means nothing in a later run, and
  // NameOffsetsInside expects offsets.
  ConvertFolderNamePtrsToOffsets(folders);
  ConvertSyncInfoNamePtrsToOffsets(sync);
  OSErr err = WriteFileChunkBytes(*image, kFirstID, kLFDR, folders->block,
                                  Size(FolderArrayBlockSize(folders)));
  if (err != noErr) {
    LogMessage(kLogClassError,
               "EditConflict:WriteSyncInfoDataFile: ERROR ^1 writing folder array handle, size = "
               "^2 bytes.",
               err, FolderArrayBlockSize(folders));
  }
  if (err == noErr) {
    err = WritePoolRecords(*image, kFLDN, folders->pool, false,
                           "EditConflict:WriteSyncInfoDataFile: ERROR ^1 writing folder name "
                           "block ^2.");
  }
  if (err == noErr) {
    err = WriteFileChunkBytes(*image, kFirstID, kLFIL, sync->block, Size(SyncInfoBlockSize(sync)));
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "EditConflict:WriteSyncInfoDataFile: ERROR ^1 writing sync array handle, size = "
                 "^2 bytes.",
                 err, SyncInfoBlockSize(sync));
    }
  }
  if (err == noErr) {
    err = WritePoolRecords(*image, kPOOL, sync->pool, true,
                           "EditConflict:WriteSyncInfoDataFile: ERROR ^1 writing sync info name "
                           "block ^2.");
  }
  if (err == noErr) {
    // The parse loop stops only at this record or at an error.
    err = WriteEndChunk(*image);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "EditConflict:WriteSyncInfoDataFile: ERROR ^1 writing the END record.", err);
    }
  }
  if (err != noErr) {
    DisposeHandle(*image);
    *image = nullptr;
  }
  return err;
}

OSErr WriteSyncInfoDataFile(const char* path, FolderArray* folders, SyncInfoArray* sync) {
  Handle image;
  OSErr err = BuildSyncInfoDataImage(folders, sync, &image);
  if (err != noErr) return err;
  // Taken now because the log line needs it after the handle is gone.
  Size size = GetHandleSize(image);
  err = SaveFileImage(path, *image, size_t(size), 0644, kSyncDBFileType, kSyncDBCreator);
  DisposeHandle(image);
  if (err == noErr) {
    LogMessage(kLogClassProgress,
               "EditConflict:WriteSyncInfoDataFile: successfully wrote sync database as a "
               "separate file, size = ^1 bytes.",
               size);
  }
  return err;
}

namespace {

// The arrays met so far while parsing.
struct ParsedDB {
  // Owned here until the parser hands them out. There is no destructor, so a failing path must
  // call Dispose.
  FolderArray* folders = nullptr;
  SyncInfoArray* sync = nullptr;
  void Dispose() {
    DisposeFolderArray(&folders);
    DisposeSyncInfo(&sync);
  }
};

// The payload stays the caller's and is disposed right after this returns, so nothing kept may
// point into it.
OSErr TakeRecord(ParsedDB* db, const FileChunkHeader& header, Handle payload) {
  const auto* bytes = reinterpret_cast<const UInt8*>(*payload);
  size_t size = size_t(GetHandleSize(payload));
  switch (header.fHandleType) {
    case kLFDR:
      if (db->folders != nullptr) return paramErr;  // a second folder array: damaged
      return NewFolderArrayFromStored(bytes, size, &db->folders);
    case kFLDN:
      if (db->folders == nullptr) return noErr;  // before its array: ignored
      return AppendStoredFolderNameBlock(db->folders, bytes, size);
    case kLFIL:
      if (db->sync != nullptr) return paramErr;
      return NewSyncInfoArrayFromStored(bytes, size, &db->sync);
    case kPOOL:
      if (db->sync == nullptr) return noErr;
      return AppendStoredSyncNameBlock(db->sync, bytes, size);
    default:
      return noErr;  // other record types are skipped
  }
}

// True when every stored name offset (other than the "lost" -1) lies inside
// its pool; anything else means the file is damaged.
bool NameOffsetsInside(ParsedDB* db) {
  // Offsets run through the whole pool, not one block: with 300 bytes used, 299 passes and 300
  // fails.
  UInt64 folderPool = db->folders->pool.TotalUsed();
  const FolderArrayHeader* fh = FolderHeader(db->folders);
  const auto* records = reinterpret_cast<const FolderRecord*>(db->folders->block + sizeof *fh);
  for (SInt32 i = 0; i < fh->count; ++i) {
    if (records[i].name != 0xFFFFFFFFu && records[i].name >= folderPool) return false;
  }
  UInt64 syncPool = db->sync->pool.TotalUsed();
  for (SInt32 i = 0; i < SyncHeader(db->sync)->eTotalRecordCount; ++i) {
    const SyncInfoEntry* e = GetSyncInfo2Ptr(db->sync, i);
    if (e->name != 0xFFFFFFFFu && e->name >= syncPool) return false;
  }
  return true;
}

}  // namespace

// Hands both arrays to the caller on success; on failure both outputs stay null.
OSErr ParseSyncInfoDataImage(const UInt8* image, UInt32 size, FolderArray** folders,
                             SyncInfoArray** sync) {
  *folders = nullptr;
  *sync = nullptr;
  ParsedDB db;
  UInt32 position = 0;
  OSErr err = noErr;
  bool ended = false;
  while (err == noErr && !ended) {
    FileChunkHeader header;
    Handle payload;
    err = ReadFileChunk(image, &position, size, &header, &payload);
    if (err != noErr) break;
    // Records after the end record are never read.
    if (header.fHandleType == kEndChunkType) ended = true;
    else err = TakeRecord(&db, header, payload);
    DisposeHandle(payload);
  }
  // Both arrays must exist before NameOffsetsInside, which uses them unchecked.
  if (err == noErr && (db.folders == nullptr || db.sync == nullptr)) err = paramErr;
  if (err == noErr && !NameOffsetsInside(&db)) err = paramErr;
  if (err == noErr) {
    // Every name must lie in its pool: an offset outside it means damage.
    ConvertFolderNameOffsetsToPtrs(db.folders);
    ConvertSyncInfoNameOffsetsToPtrs(db.sync);
  }
  if (err != noErr) {
    // Logged before Dispose so the values show which array had been made; 0 means none.
    LogMessage(kLogClassError,
               "EditConflict:ReadSyncInfoDataFile: failed to read sync DB file, folderArrayH = "
               "^x1, syncH = ^x2.",
               db.folders, db.sync);
    db.Dispose();
    return err;
  }
  *folders = db.folders;
  *sync = db.sync;
  return noErr;
}
