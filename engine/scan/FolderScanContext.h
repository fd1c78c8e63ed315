// The working state of one two-sided scan.
//
// The scan front end allocates a context zeroed (value-initialise it: it is
// large, so put it on the heap), fills the input fields and hands it to the
// scan driver; the walk of each side fills the per-side fields, which are
// valid only during that walk. The context belongs to the scanning thread.
#pragma once

#include "DocWinInfo.h"
#include "FileArray.h"
#include "Files.h"
#include "FolderArray.h"
#include "FolderFilterRules.h"
#include "MacTypes.h"
#include "ScanSettings.h"

struct FastScanPairRecord;
struct MultItemsSkipEntry;
struct FileFilterSet;  // the file rules of the pairing filters

// SearchFolder_errType: why a scan stopped (errNo carries the error where said).
enum SearchFolder_errType : SInt16 {
  kScanNoError = 0,
  kScanCancelled = 1,
  kScanTopAInsideB = 2,
  CANT_VALIDATE_FOLDERS = 3,
  kScanTopBInsideA = 4,
  kScanCantAddFolderA = 5,
  kScanCantAddFolderB = 6,
  kScanCantAddFileA = 7,
  kScanCantAddFileB = 8,
  kScanCantReadTopFolder = 10,
  CANT_ADD_NEW_FOLDER = 11,
  CANT_ADD_NEW_FILE = 12,
  kScanNoFolderArray = 13,
  kScanNoFileArray = 14,
  kScanIteratorError = 17,
  CANT_FIND_ARCHIVE_FOLDERS = 18,
  kScanCantMakeOwnershipFolder = 19,
  kScanCantSetOwnership = 20,
  kScanIgnoresOwnership = 21,
  kScanMultipleItemsFailed = 22,
};

// The 60-byte per-side counts and sizes of a scan result (host order).
#pragma pack(push, 4)
struct ScanTotals {
  SInt32 filesPresentA;     // side A files found on disk
  SInt32 filesToDeleteA;    // side A files marked for deletion
  SInt32 filesReplacedOnA;  // side B files to copy over an existing side A file
  SInt32 filesPresentB;     // side B files found on disk
  SInt32 filesToDeleteB;    // side B files marked for deletion
  SInt32 filesReplacedOnB;  // side A files to copy over an existing side B file
  UInt64 bytesPresentA;     // data plus resource fork bytes of side A's present files
  UInt64 bytesToDeleteA;    // the same for side A's files to delete
  UInt64 bytesToDeleteB;    // the same for side B's files to delete
  UInt64 bytesPresentB;     // the same for side B's present files
  SInt32 newerReplaced;     // files to be replaced that are newer than their replacement
};
#pragma pack(pop)
static_assert(sizeof(ScanTotals) == 60);

// One parent of a fast-scan folder that the folder array still lacks.
struct FastScanParentRecord {
  FSRef ref;                  // the folder
  FSCatalogInfo catalogInfo;  // its catalog information (bitmap 0xCC5E)
  HFSUniStr255 name;          // its name
};
inline constexpr SInt32 MAX_FAST_SCAN_PARENT_RECS = 512;

struct FolderScanContext {
  // --- inputs and results of the whole scan ---------------------------------------
  FSRef folderARef;              // folder A (root helper requests)
  FSRef folderBRef;              // folder B, likewise
  UTCDateTime lastSyncUTC;       // the document's last sync, UTC
  UInt8 copyOpenFiles;           // copy files whose fork was open while scanned
  DocWinInfo* docWinInfo;        // the document
  ScanSettings settings;         // the document's options (SetScanDocument)
  SInt32 sysVersion;             // running system, 0x10M0
  SInt32 noEAComparison;         // 1: extended attributes neither checksummed nor compared
  SInt32 aclComparison;          // 2: ACLs checksummed and compared
  UInt32 desktopDirA;            // Desktop folder of volume A (0 none)
  UInt32 desktopDirB;            // Desktop folder of volume B (0 none)
  LocalDateTime scanStartLocal;  // in: last sync (local); then the scan's "now"
  SInt32 filesToCopy;            // files marked for copying
  SInt32 filesToDelete;          // files marked for deletion
  SInt32 itemsToRename;          // items whose counterpart only needs this name
  SInt32 foldersToCreate;        // folders to create on the other side
  SInt32 foldersToDelete;        // folders marked for deletion
  SInt32 filesNotAccessible;     // files left unmarked for lack of access
  SInt32 folderPermsToCopy;      // folders whose owner, group, mode or lock are copied
  SInt32 filePermsToCopy;        // files whose owner, group, mode or lock are copied
  SInt32 extAttrsToCopy;         // items whose extended attributes are copied
  SInt32 aclsToCopy;             // items whose ACL is copied
  SInt32 labelsToCopy;           // Finder labels to copy
  SInt32 foldersWithEADiffs;     // folders whose EA checksums differ
  SInt32 filesWithEADiffs;       // files whose EA checksums differ
  SInt32 foldersWithACLDiffs;    // folders whose ACL checksums differ
  SInt32 filesWithACLDiffs;      // files whose ACL checksums differ
  SInt32 totalItems;             // the five item counts summed
  UInt32 dirIDA;                 // top folder A
  UInt32 dirIDB;                 // top folder B
  FSVolumeRefNum vRefNumA;       // volume of A
  FSVolumeRefNum vRefNumB;       // volume of B
  FSVolumeRefNum archiveVRefA;   // volume of A's archive folder
  FSVolumeRefNum archiveVRefB;   // volume of B's archive folder
  UInt32 archiveDirA;            // A's archive folder
  UInt32 archiveDirB;            // B's archive folder
  FSRef archiveRefA;             // A's archive folder
  FSRef archiveRefB;             // B's archive folder
  FolderFilterSet scanRules;     // the folder rules of the scan
  FolderFilterSet archiveRules;  // the folder rules that choose the archived folders
  FileFilterSet* scanFileFilter;     // the file rules of the scan (owned by the filter set-up)
  FileFilterSet* archiveFileFilter;  // the file rules of archiving (likewise)
  FolderArray* folders;          // the scan's folder array
  FileArray* files;              // the scan's file array
  MultItemsSkipEntry* multItemsSkip;  // the multiple-items skip array; NULL none (owned here)
  SInt32 fastScanOK;             // the walks follow the fast-scan lists
  FastScanPairRecord* fastScanCursor;  // the pair record whose lists are being taken
  UInt32 fastScanPairNumber;     // index of fastScanCursor
  FastScanPairRecord* fastScanPairs;   // one record per folder pair
  UInt32 fastScanPairCount;      // records in fastScanPairs
  ScanTotals totals;             // computed after both walks

  // --- per side: zeroed when each walk starts (ZeroPerSideFields) ----------------
  FSVolumeInfo volInfo;          // the scanned volume
  SInt32 smallBatches;           // catalog batches of 8 instead of 100
  Str255 volNameUTF8;            // the volume's name in UTF-8
  HFSUniStr255 volName;          // the volume's name
  HFSUniStr255 topFolderName;    // the top folder's name
  FSVolumeRefNum scanVRefNum;    // the scanned volume
  FSVolumeRefNum cacheVRefNum;   // the volume of the cache folders (bootable copy source)
  UInt32 topDirID;               // the top folder
  UInt32 vmDirID;                // /private/var/vm below the source
  UInt32 tmpDirID;               // /private/tmp below the source
  UInt32 varTmpDirID;            // /private/var/tmp below the source
  UInt32 networkDirID;           // /private/Network below the source
  UInt32 automountDirID;         // /private/automount below the source
  UInt32 fileInclusionFlags;     // kKeepDSStoreFiles, kKeepFBCFiles
  FSIterator iterator;           // the iterator of the folder being read
  UInt32 currentDirID;           // the folder being read
  FSPermissionInfo currentPerms; // its owner, group and mode
  UInt32 logSeconds;             // scratch for log lines
  FSRef currentRef;              // the folder being read
  HFSUniStr255 currentFolderName;  // its name
  UInt8 reportBuffer[400];       // scratch of the caller's error report
  FSVolumeRefNum archiveVRef;    // this side's archive folder volume
  UInt32 archiveDirID;           // this side's archive folder
  SInt32 archiveOn;              // archiving is on for this side
  UInt8 volHasFileIDs;           // the volume supports file IDs
  UInt8 iteratorOpen;            // iterator is open
  UInt8 stopScan;                // a step has stopped the walk
  UInt8 noAliasTopQuestion;      // don't ask again about aliases inside the top folder
  UInt8 archiveSubfolders;       // EntryIncludeArchiveSubfolders of the folder being read
  UInt8 archiveSubfoldersResult; // include-subfolders result of the last archive test
  UInt16 currentFinderFlags;     // Finder flags of the folder being read
  char pathBuffer[4096];         // POSIX path scratch
  UInt8 linkBuffer[4096];        // symbolic-link checksum buffer
  SInt32 fastScanSide;           // the side whose fast-scan lists are followed
  FastScanParentRecord fastScanParents[MAX_FAST_SCAN_PARENT_RECS];  // parents of one folder
  SInt32 fastScanParentLast;     // outermost parent record collected; -1 none
  SInt32 fastScanParentIndex;    // folder index under which the next folder is recorded
  SInt32 fastScanDepth;          // that folder's depth
  SInt32 fastScanArchive;        // that folder is subject to archiving

  // --- kept across the walks --------------------------------------------------------
  UInt32 effectiveUID;           // the process's effective user ID at scan start
  UInt32 effectiveGID;           // the process's effective group ID at scan start

  // --- errors ---------------------------------------------------------------------------
  SInt16 errType;                // SearchFolder_errType
  SInt16 errNo;                  // the OSErr or errno of errType
  HFSUniStr255 errItemName;      // the item that stopped the scan
  Handle badItemPath;            // colon path of the folder whose iterator failed (errType 17)

  // pairing and totals
  SInt32 firstFolderA;           // first folder index of side A (its top folder)
  SInt32 lastFolderA;            // last folder index of side A's walk
  SInt32 firstFolderB;           // first folder index of side B (its top folder)
  SInt32 lastFolderB;            // last folder index of side B's walk
  SInt32 firstFileA;             // first file index of side A
  SInt32 lastFileA;              // last file index of side A's walk (first - 1 when none)
  SInt32 firstFileB;             // first file index of side B
  SInt32 lastFileB;              // last file index of side B's walk (first - 1 when none)
};

// Gives the scan its document and reads the document's options into the
// context's settings.
void SetScanDocument(FolderScanContext* context, DocWinInfo* doc);

// Zeroes the per-side fields, effectiveUID and effectiveGID excepted.
void ZeroPerSideFields(FolderScanContext* context);
