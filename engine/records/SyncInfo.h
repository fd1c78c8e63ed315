// The per-file part of the sync database: a 36-byte header and 28-byte
// SyncInfoEntry records, one for every file that exists on both sides after a
// run, chained per folder.
//
// The block (header and entries) has the byte layout the sync database file
// and the root helper's 'Siny' array file carry, in host order. The pool
// words of the header hold 0 in memory: the names live in `pool` beside the
// block, a chain in the form of a file array's side-A chain (NamePool.h), and
// an entry's name is a NameRef of that chain while the names-are-pointers
// byte is 1, or its offset in the chain (the used parts of all blocks, each
// block's 12-byte header included) while it is 0.
//
// An array belongs to one thread at a time: the queue builder's, the copy
// engine's write task (which fills existing entries and never resizes), then
// the main thread's, which stores it.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"
#include "NamePool.h"

struct FileArray;

#pragma pack(push, 2)
// The 36-byte header at the start of the block.
struct SyncInfoHeader {
  SInt16 headerSize;          // 36
  SInt16 recordSize;          // 28
  SInt16 version;             // 3
  SInt16 reserved1;           // 0
  UInt64 creationTime;        // local Mac seconds when made from a scan; 0 from the copy engine
  SInt32 eTotalRecordCount;   // addressable entries
  SInt32 eTotalArrayEntries;  // entries filled
  UInt32 poolFirst;           // first name-pool block: a handle on the Mac, 0 here and stored
  UInt32 poolLast;            // last name-pool block: 0 here and stored
  UInt8 namesArePointers;     // 1: names are NameRefs of `pool`; 0: byte offsets
  UInt8 reserved2[3];         // 0
};

// One file that existed on both sides at the end of the last run.
struct SyncInfoEntry {
  UInt32 name;                // NameRef (pointer form) or pool offset; -1 when lost
  UInt32 flags;               // kSyncInfo* bits
  UTCDateTime modDateA;       // content modification date of the side-A file
  UTCDateTime modDateB;       // content modification date of the side-B file
  SInt32 next;                // next entry of the same folder; -1 ends the run
};
#pragma pack(pop)
static_assert(sizeof(SyncInfoHeader) == 36);
static_assert(sizeof(SyncInfoEntry) == 28);

inline constexpr SInt16 kSyncInfoVersion = 3;

// SyncInfoEntry.flags bits.
enum : UInt32 {
  kSyncInfoKnowsA = 0x4,          // side A's date is known
  kSyncInfoKnowsB = 0x8,          // side B's date is known
  kSyncInfoConflictPending = 0x10,  // an edit conflict waits for the dialog (memory only)
};

// The in-memory array: the block and its name pool.
struct SyncInfoArray {
  UInt8* block = nullptr;  // header + entries (malloc'd)
  NamePoolChain pool{kFileNamePoolBlockSize, false};  // the entries' names
};

inline SyncInfoHeader* SyncHeader(SyncInfoArray* array) {
  return reinterpret_cast<SyncInfoHeader*>(array->block);
}
inline const SyncInfoHeader* SyncHeader(const SyncInfoArray* array) {
  return reinterpret_cast<const SyncInfoHeader*>(array->block);
}

// A new array of `count` cleared entries (every next -1), the header filled:
// sizes, version 3, creation time `creationTime`, both counts `count`, names
// as pointers. NULL when memory is short or count is not positive.
[[nodiscard]] SyncInfoArray* MakeSyncInfoArray(SInt32 count, UInt64 creationTime);

// Frees the pool and the array; the variable becomes NULL. Nothing for NULL.
void DisposeSyncInfo(SyncInfoArray** array);

// Entry n, or NULL (logged) for n outside 0 .. eTotalRecordCount - 1.
[[nodiscard]] SyncInfoEntry* GetSyncInfo2Ptr(SyncInfoArray* array, SInt32 n);

// The entry's name in pointer form; NULL when it names nothing in the pool.
[[nodiscard]] const HFSUniStr255* GetSyncInfoName(const SyncInfoArray* array,
                                                  const SyncInfoEntry* entry);

// Every entry name that is not one of the pool's own NameRefs is given a copy
// in the file array's side-A chain (logged). Only while names are pointers;
// called just before the array takes that chain over.
void CheckSyncInfoFileNames(SyncInfoArray* array, FileArray* files);

// Takes over the file array's side-A name chain (the file array keeps none)
// and trims its last block.
void TakeFileArrayNameChain(SyncInfoArray* array, FileArray* files);

// The two name forms; each does nothing when the names are already in it. A
// name that cannot be converted is logged and becomes -1 (offsets) or 0.
void ConvertSyncInfoNamePtrsToOffsets(SyncInfoArray* array);
void ConvertSyncInfoNameOffsetsToPtrs(SyncInfoArray* array);

// Bytes of the block: header and every addressable entry.
[[nodiscard]] size_t SyncInfoBlockSize(const SyncInfoArray* array);

// Rebuilds an array from a stored block (host order). paramErr when the block
// is short or its header is not a sync array's (sizes 36 and 28, version 3,
// 0 <= filled <= count, block long enough for count entries, names as
// offsets); kSyncInfoObsoleteErr for another version; memFullErr for memory.
// Pool blocks are then added with AppendStoredSyncNameBlock, and the names
// turned into NameRefs with ConvertSyncInfoNameOffsetsToPtrs.
[[nodiscard]] OSErr NewSyncInfoArrayFromStored(const UInt8* bytes, size_t length,
                                               SyncInfoArray** out);
[[nodiscard]] OSErr AppendStoredSyncNameBlock(SyncInfoArray* array, const UInt8* bytes,
                                              size_t length);

// A stored sync array of a version other than 3.
inline constexpr OSErr kSyncInfoObsoleteErr = 122;
