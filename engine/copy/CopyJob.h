// The copy job: the self-contained request for one run (5,176 bytes, host
// order, zero-filled before it is filled). Only the fields the queue builders
// read or use as working state are named here; the rest are kept as opaque
// bytes so the layout stays exact. Pointer slots are written as 0 and never
// read back as pointers.
#pragma once

#include <cstddef>

#include "MacTypes.h"
#include "ScanAttrCounts.h"  // PermissionSettings and its flag bits

#pragma pack(push, 2)
// The group folder size record (the 32 bytes of a group's "GroupFolderSize" file).
struct GroupFolderSizeRecord {
  SInt32 blockSize;        // allocation block size of the group's volume (4,096 when unknown)
  UInt32 blockMask;        // block size - 1
  SInt32 fileCount;        // number of files
  UInt32 blockCount;       // allocation blocks the files occupy (each fork rounded up)
  UInt64 byteCount;        // bytes (data plus resource forks)
  UInt32 lastArchiveTime;  // last archiving into the group, Mac seconds (0 unknown)
  UInt32 reserved;         // 0
};

struct CopyJob {
  UInt8 head[2612];                    // links, arrays, titles, names, counts: not read here
  UInt32 verifyFlags;                  // 0x1 verify copied files; 0x1 + 0x2 also compare the rest
  UInt32 verifyLong;                   // verify setting
  SInt16 masterSide;                   // the sync direction: 0 both ways, 1 A to B, 2 B to A
  SInt16 syncKind;                     // 1 to 5; 4 bootable copy, 5 verify only
  UInt8 middle[4376 - 2624];           // options, volume records: not read here
  UInt32 runStartTime;                 // run start time, Mac seconds
  PermissionSettings permissionOptions;  // ownership and permission switches
  UInt16 copyJobWord;                  // value
  SInt16 destVRefNum;                  // bootable copy: destination volume (set by the builder)
  SInt16 srcVRefNum;                   // bootable copy: source volume (set by the builder)
  UInt8 flags4404[2];                  // filter criterion flag, completion option
  UInt8 scanOption4;                   // copy the locked state
  UInt8 compareByte1;                  // compare option
  UInt8 bootableCopy;                  // 1 for a bootable copy with a master side
  UInt8 completionByte3;               // start the after-run file when a document
  UInt8 scanOption6;                   // wait for ejected disks
  UInt8 scanOption7;                   // defer that wait
  UInt8 keepSyncInfo;                  // build a SyncInfoArray for the sync database
  UInt8 runAsRoot;                     // run as root; the copy-owner byte of the builders
  UInt8 pcCompat2;                     // PC compatibility
  UInt8 reserved4415;                  // 0
  HFSUniStr255 archiveFolderName;      // this run's archive folder name (empty until needed)
  UInt32 archiveFlags;                 // kArchive* bits
  UInt32 archiveLong2;                 // archive day limit (keep)
  UInt32 archiveLong3;                 // archive day limit (prune)
  UInt32 archiveLimit1;                // archive setting
  UInt32 archiveLimit3;                // archive setting
  SInt32 folderListCapacity;           // scratch list of folder positions: capacity
  UInt32 folderListSlot;               // its pointer slot: 0 (the list lives beside the job)
  SInt32 archiveFolderIndexA;          // side A's archive folder in the FolderArray
  SInt32 firstGroupIndexA;             // the current group found when building started (-1 none)
  SInt32 currentGroupIndexA;           // the group receiving archives now (-1: to be created)
  SInt32 runArchiveFolderIndexA;       // this run's archive folder in that group (-1: to be made)
  UInt32 reserved4972;                 // 0
  GroupFolderSizeRecord groupRecordA;  // the current group's record, grown by each item
  GroupFolderSizeRecord groupRecordAtStartA;  // the record as found
  UInt64 groupByteLimitA;              // group size limit in bytes
  UInt32 groupBlockLimitA;             // byte limit / the record's block size
  UInt32 reserved5052;                 // 0
  SInt32 archiveFolderIndexB;          // the same for side B
  SInt32 firstGroupIndexB;             // side B's first group index
  SInt32 currentGroupIndexB;           // side B's current group index
  SInt32 runArchiveFolderIndexB;       // side B's run archive folder index
  UInt32 reserved5072;                 // 0
  GroupFolderSizeRecord groupRecordB;  // side B's group record
  GroupFolderSizeRecord groupRecordAtStartB;  // side B's record as found
  UInt64 groupByteLimitB;              // side B's group byte limit
  UInt32 groupBlockLimitB;             // side B's group block limit
  SInt32 groupsClosedA;                // groups this run closed on side A
  SInt32 groupsClosedB;                // groups this run closed on side B
  UInt32 packageListSlot;              // the package list's pointer slot: 0
  UInt8 syncMultipleItems;             // the job syncs a list of folder pairs
  UInt8 completionByte7;               // show the run-complete window
  UInt8 reserved5166[2];               // 0
  UInt32 extAttrMode;                  // 0: queue the copying of extended attributes
  UInt32 aclMode;                      // 2: queue the copying of ACLs
};
#pragma pack(pop)
static_assert(sizeof(GroupFolderSizeRecord) == 32);
static_assert(offsetof(GroupFolderSizeRecord, byteCount) == 16);
static_assert(sizeof(CopyJob) == 5176);
static_assert(offsetof(CopyJob, verifyFlags) == 2612);
static_assert(offsetof(CopyJob, masterSide) == 2620);
static_assert(offsetof(CopyJob, runStartTime) == 4376);
static_assert(offsetof(CopyJob, permissionOptions) == 4380);
static_assert(offsetof(CopyJob, destVRefNum) == 4400);
static_assert(offsetof(CopyJob, scanOption4) == 4406);
static_assert(offsetof(CopyJob, bootableCopy) == 4408);
static_assert(offsetof(CopyJob, keepSyncInfo) == 4412);
static_assert(offsetof(CopyJob, archiveFolderName) == 4416);
static_assert(offsetof(CopyJob, archiveFlags) == 4928);
static_assert(offsetof(CopyJob, archiveFolderIndexA) == 4956);
static_assert(offsetof(CopyJob, groupRecordA) == 4976);
static_assert(offsetof(CopyJob, groupByteLimitA) == 5040);
static_assert(offsetof(CopyJob, archiveFolderIndexB) == 5056);
static_assert(offsetof(CopyJob, groupRecordB) == 5076);
static_assert(offsetof(CopyJob, groupByteLimitB) == 5140);
static_assert(offsetof(CopyJob, groupsClosedA) == 5152);
static_assert(offsetof(CopyJob, syncMultipleItems) == 5164);
static_assert(offsetof(CopyJob, aclMode) == 5172);

// The owner-and-group bit of PermissionSettings.flags, as the copy engine names it.
inline constexpr UInt16 kPermCopyOwners = kPermCopyOwner;

// CopyJob.archiveFlags bits.
enum : UInt32 {
  kArchiveSideA = 0x1,          // archive replaced and deleted items on side A
  kArchiveSideB = 0x2,          // the same on side B
  kArchiveGroupLimitA = 0x200,  // side A's groups have a size limit
  kArchiveGroupLimitB = 0x800,  // side B's groups have a size limit
  kArchivePrune = 0x1000,       // prune old archives
};

inline constexpr SInt16 kSyncKindBootable = 4;
