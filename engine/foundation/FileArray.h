// The file array: every file a scan found on both sides, as fixed 76-byte
// records addressed by index, with the names in two chained name pools
// (chain A for side A's files, chain B for every other name).
//
// The array block (header and records) has the byte layout the array files
// carry, in host order; the pool-chain slots of the header hold 0 in memory
// (the chains live beside the block). Names are NameRefs in the pointer form
// and concatenated-pool offsets in the offset form (NamePool.h).
//
// A file array belongs to one thread at a time: the scan's while it is built,
// the queue builder's while the run is prepared, then it is only read.
#pragma once

#include "MacTypes.h"
#include "NamePool.h"

struct FSCatalogInfo;
struct FolderArray;

#pragma pack(push, 2)
// The 60-byte header at the start of the array block.
struct FileArrayHeader {
  SInt32 totalFileArrayEntries;  // capacity in records
  SInt32 filledFileEntries;      // records in use (indexes 0 .. count - 1)
  SInt32 headerSize;             // 60
  SInt32 recordSize;             // 76
  SInt32 filesToCopy;            // files marked to be copied (kept by the pairing)
  SInt32 reserved1;              // 0
  UInt64 bytesToCopy;            // data plus resource fork bytes of the marked files
  UInt32 chainAFirst;            // first block of chain A: a process address, 0 here
  UInt32 chainALast;             // last block of chain A: 0 here
  UInt32 chainBFirst;            // first block of chain B: 0 here
  UInt32 chainBLast;             // last block of chain B: 0 here
  SInt32 editConflictCount;      // files given the edit-conflict mark 0x20
  SInt32 typeConflictCount;      // files given the mark 0x100 by the edit-conflict check
  UInt8 moveEditConflicts;       // 1: move each 0x20 file's counterpart to the conflicts folder first
  UInt8 moveTypeConflicts;       // the same for each 0x100 file
  UInt8 reserved2;               // 0
  UInt8 namesAsOffsets;          // 1: every record's name field holds an offset
};

// One file (record n starts at 60 + 76 n).
struct FileRecord {
  NameRef name;                  // NameRef (pointer form) or pool offset (offset form); 0 / -1 when lost
  UInt16 modDateHigh;            // content modification date: high seconds
  UInt32 modDateLow;             // content modification date: low seconds
  UInt16 modDateFraction;        // content modification date: fraction
  UInt32 eaChecksum;             // extended-attribute checksum; 0 until set
  OSType creator;                // Finder creator; 'xxxx' without catalog information
  OSType fileType;               // Finder type; 'xxxx' likewise
  UInt32 flags;                  // kFile* flag bits
  UInt32 ownerID;                // owner user ID
  UInt32 groupID;                // group ID
  UInt32 linkChecksum;           // symbolic-link data checksum; 0 until set
  UInt32 aclChecksum;            // ACL checksum; 0 until set
  UInt64 dataSize;               // data fork logical size
  UInt64 rsrcSize;               // resource fork logical size
  SInt32 folder;                 // index of the parent folder's record; -1 none
  SInt32 chainFolder;            // index of the folder in whose child chain the file is linked; -1 none
  SInt32 nextInChain;            // next entry of that chain (file index, or folder index + 0x40000000); -1 end
  SInt32 counterpart;            // index of the same file's record on the other side; -1 none
};
#pragma pack(pop)
static_assert(sizeof(FileArrayHeader) == 60);
static_assert(sizeof(FileRecord) == 76);

// FileRecord.flags bits.
enum : UInt32 {
  kFileSideA = 0x00000001,           // side A
  kFileSideB = 0x00000002,           // side B
  kFileCopy = 0x00000004,            // copy onto the other side
  kFileDelete = 0x00000008,          // delete
  kFilePresent = 0x00000010,         // filled from catalog information
  kFileEditConflict = 0x00000020,    // edit conflict: move the replaced file aside first
  kFileLocked = 0x00000040,          // locked
  kFileForkOpen = 0x00000080,        // a fork was open when scanned
  kFilePackageMember = 0x00000100,   // package member / type-conflict copy
  kFileExcluded = 0x00000200,        // excluded by the file filter
  kFileInvisible = 0x00000400,       // invisible
  kFileArchive = 0x00000800,         // archive before replace or delete; verify: not compared
  kFileLabelMask = 0x00007000,       // Finder label 0..7
  kFileAlias = 0x00008000,           // alias
  kFileModeMask = 0x0FFF0000,        // low 12 mode bits shifted left 16
  kFileCopyEAOnly = 0x10000000,      // copy only the extended attributes
  kFileCopyACLOnly = 0x20000000,     // copy only the ACL
  kFileRenameCounterpart = 0x40000000,  // rename the counterpart to this name
};

inline constexpr SInt32 kFolderChainTag = 0x40000000;  // a folder entry in a child chain
inline constexpr SInt32 kInitialFileRecords = 100000;
inline constexpr SInt32 kFileRecordsGrowth = 200000;

// The in-memory file array: the block and the two name-pool chains.
struct FileArray {
  UInt8* block = nullptr;  // header + (capacity + 1) records; the extra record is the end slot
  NamePoolChain chainA{kFileNamePoolBlockSize, false};  // names of side A's files
  NamePoolChain chainB{kFileNamePoolBlockSize, true};   // every other name
};

// The cursor of FindFileInFolder; set to {-1, 0, -1} before a pass.
struct FileSearchCursor {
  SInt32 folder = -1;  // folder of the last match
  SInt32 limit = 0;    // entries at or above this index are not walked
  SInt32 next = -1;    // the entry after the last match
};

// --- the array ------------------------------------------------------------------------

inline FileArrayHeader* FileHeader(FileArray* files) {
  return reinterpret_cast<FileArrayHeader*>(files->block);
}
inline const FileArrayHeader* FileHeader(const FileArray* files) {
  return reinterpret_cast<const FileArrayHeader*>(files->block);
}

// A new array for 100,000 records; NULL when memory is short.
[[nodiscard]] FileArray* NewFileArray();
// The same for n records; falls back to NewFileArray when that fails.
[[nodiscard]] FileArray* NewFileArrayOfSize(SInt32 n);
// Frees the pools and the array and sets the variable to NULL.
void DisposeFileArray(FileArray** files);

// The record at the index: -1 and bad indexes give a zeroed dummy (bad ones
// are logged with `location`); the count itself gives the end slot, which
// marks the end of the records and must not be written.
[[nodiscard]] FileRecord* GetFileRecord(FileArray* files, SInt32 index, SInt16 location);
void ShowFileError(SInt32 index, const FileArray* files, SInt16 location);
void InitFileRecord(FileRecord* record);

// The record's name in pointer form; an empty name when it cannot be had.
[[nodiscard]] const HFSUniStr255* GetFileName(const FileArray* files, const FileRecord* record);

// Stores a name in chain A (flag 0x1) or B; 0 on failure.
[[nodiscard]] NameRef AddFileNameToFileArrayPool(FileArray* files, const HFSUniStr255* name,
                                                 UInt32 flags);
// Adds a file (catalog information may be NULL); its index, or -1.
[[nodiscard]] SInt32 AddNewFile(FolderArray* folders, FileArray* files, const HFSUniStr255* name,
                                SInt32 folder, SInt32 chainFolder, const FSCatalogInfo* info,
                                UInt32 flags);
// Adds a record and links it into its chain folder's child chain; index or -1.
[[nodiscard]] SInt32 AddFile(FolderArray* folders, FileArray* files, const FileRecord* record);
// True when n more records fit, growing the block by the missing records.
[[nodiscard]] Boolean EnsureFileArrayRoom(FileArray* files, SInt32 n);

// The file of `name` in folder F's child chain (see the cursor above).
[[nodiscard]] Boolean FindFileInFolder(FolderArray* folders, FileArray* files, SInt32 folder,
                                       SInt32 pairedIndex, const HFSUniStr255* name,
                                       FileSearchCursor* cursor, SInt32* outIndex);

// Grows or shrinks an array block to newSize bytes, clearing new bytes. When
// memory is short the block's bytes wait in a temporary file while the
// block is made anew. On failure the block is left whole at its current
// size and false returned.
[[nodiscard]] Boolean faResizeMem(UInt8** block, size_t currentSize, size_t newSize);
// The resize as faResizeMem makes it when memory is short (tests reach it
// directly): the bytes go to a temporary file, the block is freed and made
// anew at newSize, and the bytes are read back; the file is removed.
[[nodiscard]] Boolean faResizeMemThroughTempFile(UInt8** block, size_t currentSize, size_t newSize);
// Writes `count` bytes of `block` to a new file "fa-<n>" of the temp folder,
// made private to the process's user and never through a link; its host
// path goes into `path` (1,024 bytes). 0, -1 (no temp folder), -2 (no free
// name in 100 tries), -3 (it cannot be made) or the errno of the write.
[[nodiscard]] int SaveHandleToTempFile(const UInt8* block, size_t count, char* path);
// Reads `count` bytes of the file at `path` into `block`: 0, -1 (it cannot
// be opened) or the errno of a short read.
[[nodiscard]] int ReadHandleFromTempFile(UInt8* block, size_t count, const char* path);

// The vRefNum of the file's folder.
void GetFileVRef(FileArray* files, FolderArray* folders, SInt32 index, FSVolumeRefNum* vRefNum);

// --- name forms and array files ---------------------------------------------------------

void ConvertFileNamePtrsToOffsets(FileArray* files);
void ConvertFileNameOffsetsToPtrs(FileArray* files);

// The array block as an array file carries it: header and capacity records.
[[nodiscard]] size_t FileArrayBlockSize(const FileArray* files);

// Rebuilds an array from a stored array block (host order). paramErr when the
// block is short or its header is not a file array's (sizes 60 and 76,
// 0 <= count <= capacity, length >= 60 + 76 capacity); memFullErr when memory
// is short. The pools are then added with AppendStoredFileNameBlock and the
// names converted with ConvertFileNameOffsetsToPtrs.
[[nodiscard]] OSErr NewFileArrayFromStored(const UInt8* bytes, size_t length, FileArray** out);
// Appends one stored pool block to chain A or B; paramErr for a damaged block.
[[nodiscard]] OSErr AppendStoredFileNameBlock(FileArray* files, Boolean chainB,
                                              const UInt8* bytes, size_t length);
