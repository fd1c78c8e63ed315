// The folder array: every folder a scan found on either side (and every
// placeholder for a folder still to be created), as fixed 152-byte records
// addressed by index and linked into trees by index, after a 1,132-byte header
// that describes both sides. Names are in one chained pool of 40,960-byte
// blocks (NamePool.h).
//
// The array block has the layout the array files and the sync database carry,
// in host order; the pool slots of the header hold 0 in memory. Beside the
// block the array keeps an index of its records by directory ID, so that the
// lookups by (volume, dirID) cost one probe instead of a pass; a record's
// dirID is therefore changed only through SetFolderDirID.
//
// A folder array belongs to one thread at a time, as the file array.
#pragma once

#include <unordered_map>
#include <vector>

#include "MacTypes.h"
#include "NamePool.h"

struct FileArray;
struct FSPermissionInfo;

#pragma pack(push, 2)
// One side's block of the header (side A's at 24, side B's at 576).
struct FolderSideBlock {
  UInt8 reserved[512];        // 0
  UInt32 volCreateDate;       // the side's volume creation date as the document records it
  SInt32 archiveFolderIndex;  // index of the side's archive folder record; -1 none
  SInt16 vRefNum;             // the side's volume (for records whose own vRefNum is 0)
  UInt8 topIsRoot;            // the top folder is the volume's root folder
  UInt8 hasFileIDs;           // the volume supports file IDs (side A only)
  UInt32 blockSize;           // allocation block size; 1,024 until the walk reads the volume
  UInt64 totalBlocks;         // volume size in allocation blocks
  UInt64 freeBlocks;          // free allocation blocks
  UInt64 neededBlocks;        // allocation blocks the run needs
};

// The 1,132-byte header at the start of the block.
struct FolderArrayHeader {
  SInt32 capacity;            // capacity in records
  SInt32 count;               // records in use
  SInt32 headerSize;          // 1,132
  SInt32 recordSize;          // 152
  UInt32 poolFirst;           // first pool block: a process address, 0 here
  UInt32 poolLast;            // last pool block: 0 here
  FolderSideBlock sides[2];   // side A, side B
  UInt8 notEnoughSpace;       // set by the space estimate
  UInt8 namesAsOffsets;       // 1: every record's name field holds an offset
  UInt8 reserved[2];          // 0
};

// One folder (record n starts at 1,132 + 152 n).
struct FolderRecord {
  UInt32 dirID;               // directory ID (0 in a placeholder)
  UInt16 mode;                // POSIX mode
  SInt16 depth;               // depth below the top folder (-1 parent above a specific item)
  UInt16 aORb;                // side: 1 A, 2 B
  SInt16 vRefNum;             // 0: the side's vRefNum from the header
  UInt32 ownerID;             // owner user ID
  UInt32 groupID;             // group ID
  NameRef name;               // NameRef (pointer form) or pool offset (offset form)
  UInt8 skip;                 // the folder itself is neither created, copied nor deleted
  UInt8 exists;               // found on disk
  UInt8 flags1;               // first flag byte (kFolder1*)
  UInt8 flags2;               // second flag byte (kFolder2*)
  SInt32 parentIndex;         // parent's record; -1 top, archive or topmost parent
  SInt32 counterpart;         // the same folder on the other side; -1 none
  SInt32 firstChild;          // first child-chain entry (file index, or folder + 0x40000000); -1
  SInt32 lastChild;           // last child-chain entry, same form; -1
  SInt32 nextInParent;        // successor in the parent's child chain, same form; -1
  SInt32 firstSubfolder;      // first subfolder (no tag); -1
  SInt32 lastSubfolder;       // last subfolder; -1
  SInt32 nextSubfolder;       // successor in the parent's subfolder chain; -1
  SInt32 archiveDestination;  // folder that receives this folder's archived items; -1
  UInt32 eaChecksum;          // extended-attribute checksum
  UInt32 aclChecksum;         // ACL checksum
  FSRef ref;                  // the folder's FSRef (zero in a placeholder)
};
#pragma pack(pop)
static_assert(sizeof(FolderSideBlock) == 552);
static_assert(sizeof(FolderArrayHeader) == 1132);
static_assert(sizeof(FolderRecord) == 152);

enum : UInt8 {
  kFolder1Delete = 0x01,         // delete this folder
  kFolder1LabelMask = 0x0E,      // Finder label bits
  kFolder1LabelExcluded = 0x10,  // excluded with its contents by the label filter
  kFolder1CopyEA = 0x20,         // copy the extended attributes
  kFolder1Locked = 0x40,         // locked
  kFolder1CopyACL = 0x80,        // copy the ACL
};
enum : UInt8 {
  kFolder2Marked = 0x01,         // set with 0x04 for caller flag 0x10; read by the preview summary
  kFolder2Tested = 0x02,         // tested by the pairing's file comparison; nothing sets it
  kFolder2Marked2 = 0x04,        // set with 0x01
  kFolder2DeleteWithdrawn = 0x08,  // deletion withdrawn: the folder still holds files
  kFolder2PreviewRow = 0x10,     // in the preview's selected rows
  kFolder2Package = 0x20,        // package or inside one
  kFolder2RestoreDates = 0x40,   // a file was written here during the run
  kFolder2ArchiveEnabled = 0x80, // replaced and deleted items here are archived
};
// AddNewFolder flags.
enum : UInt32 {
  kAddFolderSideMask = 0x3,
  kAddFolderExists = 0x4,
  kAddFolderSkip = 0x8,
  kAddFolderMarked = 0x10,
  kAddFolderArchiveEnabled = 0x20,
  kAddFolderPackage = 0x40,
  kAddFolderNotInChildChain = 0x80,
  kAddFolderLocked = 0x100,
};

inline constexpr SInt32 kInitialFolderRecords = 1000;
inline constexpr SInt32 kFolderRecordsGrowth = 2000;

// A temporary file of the copy engine that a walk found in one of the
// array's folders and left out of the arrays: what a run stopped in the
// middle of a file leaves behind. The copy engine removes these when its
// next run starts writing on that side.
struct LeftoverTempFile {
  SInt32 folderIndex;  // the folder record that holds it
  HFSUniStr255 name;   // its name
};

// A socket, FIFO or device file that a walk met in one of the array's
// folders and left out of the arrays (copying a device would read it).
struct SpecialFileFound {
  SInt32 folderIndex;  // the folder record that holds it
  HFSUniStr255 name;   // its name
  UInt16 type;         // its file type bits (the mode's S_IFMT part)
};

// The in-memory folder array: the block, the pool and the dirID index.
struct FolderArray {
  UInt8* block = nullptr;  // header + (capacity + 1) records; the extra record is the end slot
  NamePoolChain pool{kFolderNamePoolBlockSize, false};  // the folder names
  // dirID -> indexes of the records with that dirID, ascending.
  std::unordered_map<UInt32, std::vector<SInt32>> byDirID;
  // Temporary files the walks found, in the order met. Beside the block: the
  // array files do not carry them.
  std::vector<LeftoverTempFile> leftoverTempFiles;
  // The special files the walks met, in the order met, and the folder
  // records whose every entry a walk listed (indexed by record; missing
  // or false: not known to be listed to the end). Beside the block too.
  std::vector<SpecialFileFound> specialFiles;
  std::vector<bool> listedToEnd;
};

inline FolderArrayHeader* FolderHeader(FolderArray* folders) {
  return reinterpret_cast<FolderArrayHeader*>(folders->block);
}
inline const FolderArrayHeader* FolderHeader(const FolderArray* folders) {
  return reinterpret_cast<const FolderArrayHeader*>(folders->block);
}

// A new array for 1,000 records, both archive indexes -1; NULL when short.
[[nodiscard]] FolderArray* NewFolderArray();
// The same for n records; falls back to NewFolderArray when that fails.
[[nodiscard]] FolderArray* NewFolderArrayOfSize(SInt32 n);
void DisposeFolderArray(FolderArray** folders);
// Shrinks the block to the records in use and trims the pool's last block.
void CompactFolderArray(FolderArray* folders);

// As GetFileRecord (FileArray.h).
[[nodiscard]] FolderRecord* GetFolderRecord(FolderArray* folders, SInt32 index, SInt16 location);
void ShowFolderError(SInt32 index, const FolderArray* folders, SInt16 location);
void InitFolderRecord(FolderRecord* record);
[[nodiscard]] const HFSUniStr255* GetFolderName(const FolderArray* folders,
                                                const FolderRecord* record);
// Changes a record's dirID and keeps the index in step.
void SetFolderDirID(FolderArray* folders, SInt32 index, UInt32 dirID);

[[nodiscard]] NameRef AddFolderNameToPool(FolderArray* folders, const HFSUniStr255* name);
[[nodiscard]] SInt32 AddFolder(FolderArray* folders, const FolderRecord* record);
// Adds a folder and links it to its parent. A parent whose child chain ends in
// a file needs the file array: without one, -1 (the chain would lose the folder).
[[nodiscard]] SInt32 AddNewFolder(FolderArray* folders, FileArray* files, const FSRef* ref,
                                  const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID,
                                  SInt16 depth, const FSPermissionInfo* permissions,
                                  SInt32 parentIndex, UInt32 flags, UInt8 finderFlags);

void ConvertFolderNamePtrsToOffsets(FolderArray* folders);
void ConvertFolderNameOffsetsToPtrs(FolderArray* folders);
[[nodiscard]] size_t FolderArrayBlockSize(const FolderArray* folders);
// As NewFileArrayFromStored, for a folder array (sizes 1,132 and 152).
[[nodiscard]] OSErr NewFolderArrayFromStored(const UInt8* bytes, size_t length, FolderArray** out);
[[nodiscard]] OSErr AppendStoredFolderNameBlock(FolderArray* folders, const UInt8* bytes,
                                                size_t length);

// Lookups.
[[nodiscard]] Boolean FindCounterpartSubfolder(FolderArray* folders, SInt32 index, SInt32* outIndex);
void ResetCounterpartCache();
[[nodiscard]] Boolean FolderAlreadyInArray(FSVolumeRefNum vRefNum, UInt32 dirID,
                                           FolderArray* folders, SInt32* outIndex);
[[nodiscard]] Boolean FindSameFolderEntry(FolderArray* folders, SInt32 index, SInt32 first,
                                          SInt32 last, SInt32* outIndex);
[[nodiscard]] Boolean FindFolderByDirID(UInt16 side, FSVolumeRefNum vRefNum, UInt32 dirID,
                                        FolderArray* folders, SInt32* outIndex);
[[nodiscard]] Boolean FindMatchingFolderInRange(FolderArray* folders, SInt32 index, SInt32 first,
                                                SInt32 last, SInt32* outIndex);
void GetFolderVRef(FolderArray* folders, SInt32 index, FSVolumeRefNum* vRefNum);
[[nodiscard]] UInt8 VolumeHasFileIDs(FolderArray* folders, SInt32 index);
void ClearVolumeHasFileIDs(FolderArray* folders, SInt32 index);
void DumpFolderArray(FolderArray* folders);
