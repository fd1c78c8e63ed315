// The walk of one side of a scan: the tree below folder A or folder B read
// breadth first into the scan's folder and file arrays, under the inclusion
// rules (FolderFilterRules.h).
//
// A folder whose items could not all be read (permission denied, an iterator
// error that is skipped, a failed batch read) keeps its record with
// kFolder2NotFullyRead set, so that the pairing never takes its missing items
// for deleted ones: nothing at or below its counterpart may be deleted or
// replaced on the strength of this walk.
//
// Everything here runs on the scanning thread.
#pragma once

#include "EngineGlobals.h"
#include "FolderScanContext.h"
#include "MacTypes.h"

// Second flag byte of a FolderRecord: the walk could not read all of the
// folder's items. Travels with the array files. The pairing gives no delete
// marks at or below the counterpart of such a folder.
inline constexpr UInt8 kFolder2NotFullyRead = 0x02;

// scanFlags of a ScanFolderEntry.
enum : UInt16 {
  kScanFlagFolderChanged = 0x1,  // fast-scan list: read the folder's files
  SCAN_SUBFOLDERS = 0x2,         // fast-scan list: walk the whole subtree
  kScanFlagNoDepth = 0x4,        // the subfolders of this folder are not read
  // The parent's listing found the folder without any extended attribute,
  // so its attribute checksum needs no second look (set by HandleSubfolder).
  kScanFlagNoAttributes = 0x8,
};

// One queued folder (allocated zeroed).
struct ScanFolderEntry {
  ScanFolderEntry* next;          // the next entry of the queue
  HFSUniStr255 name;              // the folder's name
  UInt32 dirID;                   // its directory ID
  SInt32 parentIndex;             // folder-array index of its parent; -1 for the top folder
  SInt16 depth;                   // levels below the top folder
  FSVolumeRefNum vRefNum;         // its volume
  FSPermissionInfo permissions;   // owner, group and mode
  UInt8 EntrySkipFiles;           // its files are not added (its subfolders are read)
  UInt8 EntryIncludeSubFolders;   // subfolders included without the copy-only rules
  UInt8 EntryArchiveFolder;       // subject to archiving
  UInt8 EntryIncludeArchiveSubfolders;  // subfolders archived without the archive rules
  UInt16 finderFlags;             // Finder flags
  UInt16 scanFlags;               // kScanFlag* / SCAN_SUBFOLDERS
  UInt16 nodeFlags;               // node flags from the catalog information (with catalogKnown)
  UInt8 catalogKnown;             // nodeFlags and finderFlags were read with the folder's batch
  UInt8 askedAhead;               // its iterator is being opened ahead (FolderReadAhead)
  FSRef ref;                      // the folder
};

// FIFO of entries; owns them.
struct ScanFolderQueue {
  ScanFolderEntry* head;  // first entry, NULL when empty
  ScanFolderEntry* tail;  // last entry, NULL when empty
};

inline constexpr ItemCount kBulkMaxItems = 100;
inline constexpr ItemCount kBulkSmallMaxItems = 8;

// One batch of FSGetCatalogInfoBulk; one per walk.
struct BulkCatalogBuffer {
  ItemCount count;                          // items returned
  ItemCount maximum;                        // items asked for (100, or 8)
  FSRef refs[kBulkMaxItems];                // per item: its FSRef
  FSCatalogInfo infos[kBulkMaxItems];       // its catalog information
  HFSUniStr255 names[kBulkMaxItems];        // its name
  Boolean noAttributes[kBulkMaxItems];      // it had no extended attributes when listed
};

// Catalog information the walk reads for every item.
inline constexpr FSCatalogInfoBitmap kWalkCatInfoBitmap = 0xCC5E;

void InitScanFolderQueue(ScanFolderQueue* queue);
void EnqueueScanFolder(ScanFolderQueue* queue, ScanFolderEntry* entry);
[[nodiscard]] ScanFolderEntry* DequeueScanFolder(ScanFolderQueue* queue);
void DisposeScanFolderQueue(ScanFolderQueue* queue);
[[nodiscard]] ScanFolderEntry* NewScanFolderEntry();
void DisposeScanFolderEntry(ScanFolderEntry** entry);

// Reads one side. True when the side was read to the end; false with errType
// (and errNo) set, or cancelled (errType 1).
[[nodiscard]] Boolean SearchFolder(FolderScanContext* context, const FSRef* topRef,
                                   FSVolumeRefNum vRefNum, UInt32 topDirID, FolderArray* folders,
                                   FileArray* files, DocWinInfo* docWinInfo, SInt16 side,
                                   Boolean resolveAliases, Boolean resolveTopAliasesOnly);

[[nodiscard]] Boolean GetVolInfo(FolderScanContext* context);
void LogVolFSType(FolderScanContext* context);

// 0 not an alias (or not resolved), 1 go on, 2 stop, 3 skip the item. With
// *resolved set on return, name, info and ref are the target's.
[[nodiscard]] SInt16 ResolveTheAlias(HFSUniStr255* name, FSCatalogInfo* info, FSRef* ref,
                                     Boolean* isAlias, Boolean* resolved,
                                     FolderScanContext* context);
[[nodiscard]] Boolean IsWithinTopFolder(const FSRef* targetRef, const HFSUniStr255* aliasName,
                                        const FSCatalogInfo* targetInfo,
                                        FolderScanContext* context);
// Adds the target's parent folders (depth -1, skip byte) that the array lacks;
// *folderIndex becomes the target's parent's record.
void AddParentFolders(const FSRef* targetRef, SInt32* folderIndex, SInt16 side,
                      FolderScanContext* context);
[[nodiscard]] OSErr RetryOpeningIterator(FolderScanContext* context);
void FSGetCatInfoPermissions(FolderScanContext* context, const FSRef* ref, FSCatalogInfo* info,
                             const HFSUniStr255* name);
// Adds a signed number of seconds to the low 32 bits of the date's seconds.
void ShiftUTCSeconds(UTCDateTime* date, SInt32 seconds);
void MarkIfPackage(const FSRef* ref, UInt32* flags);
void MarkIfLocked(const FSRef* ref, UInt32* flags);
// The same two marks from catalog information already read (no file system call).
void MarkIfPackageOrLocked(const HFSUniStr255* name, UInt16 finderFlags, UInt16 nodeFlags,
                           UInt32* flags);
// Marks a folder record whose items were not all read (see kFolder2NotFullyRead).
void MarkFolderNotFullyRead(FolderArray* folders, SInt32 folderIndex);

// --- the copy engine's temporary files ---------------------------------------------
//
// The write task writes each file under a temporary name in its destination
// folder, "<base><n>" with n from 1 to kTempFileNumbers, and renames it into
// place once it is whole. A run stopped in the middle of a file (killed, or
// the machine went down) leaves that file behind. The walk never takes such a
// file for an item of its folder: it neither records nor counts it, and lists
// it on the folder array (FolderArray::leftoverTempFiles) so that the copy
// engine removes it when its next run starts writing on that side.

// The numbers the write task tries for a temporary name, from 1.
inline constexpr int kTempFileNumbers = 50;

// The base of the engine's temporary names: application string list 670 item
// 2, else "SyncTemp" (one unit per byte).
void GetTempFileBaseName(HFSUniStr255* base);

// Whether a file of this name is a temporary file of the engine: the built-in
// "SyncTemp" (which the root helper always uses) or `base` followed by a
// decimal number from 1 to kTempFileNumbers without leading zeros, unit for
// unit. "SyncTemplates.txt", "SyncTemp0" or "synctemp1" are user names.
[[nodiscard]] bool IsTempFileName(const HFSUniStr255* name, const HFSUniStr255* base);

// --- process-wide values the walk reads ---------------------------------------------

// The cancel flag of the one scan a process runs at a time.
extern Boolean gScanCancelled;
// The conflicts folder's name (application string list 670 item 1; root helper 'Cfct').
extern HFSUniStr255 gConflictsFolderName;
