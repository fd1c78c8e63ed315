// DocWinInfo: the per-window record; for a document window, the whole
// synchronisation document in memory.
//
// The record lives in host order with native types. Its settings block is
// stored in the document's data file as the 9,696-byte big-endian DATA record
// (PackDocWinInfo / UnpackDocWinInfo); its lists and references travel as
// tagged records of the data file (FileBasics.h). Strings: Str255 a length byte
// and up to 255 bytes; Str31 up to 31 bytes; dates are seconds since 1904
// (local time). "Carried unchanged": kept as read, written back, zero in a new
// document. Used on the main thread only.
#pragma once

#include "FilterRecords.h"
#include "MacTypes.h"

struct FolderArray;
struct SyncInfoArray;

// Sizes of the stored settings block and its packed fields.
constexpr UInt32 kDocSettingsSize = 9696;   // the DATA record and the settings block
constexpr UInt32 kDocSettingsUsed = 9644;   // bytes holding fields; the rest stays zero

// Window kinds (windowKind).
enum : SInt32 {
  kDocumentWindowKind = 1,
  kStatusWindowKind = 2,
  kWaitingListWindowKind = 3,
  kScheduleListWindowKind = 4,
  kScanProgressWindowKind = 5,
  kLogWindowKind = 8,
  kRunCompleteWindowKind = 10,
  kSystemDiskWindowKind = 11,
};

// Sync kinds (syncKind).
enum : UInt16 {
  kSyncKindNone = 0,        // read from a file without a kind; derived when read
  kSyncKindNoMaster = 1,    // both sides equal
  kSyncKindMasterCopy = 2,  // a master side, copies to the other
  kSyncKindMaster = 3,      // a master side
  kSyncKindBackup = 4,      // bootable system backup, runs as root
  kSyncKindVerify = 5,      // only verifies
};

struct DocWinInfo {
  // --- head -------------------------------------------------------------
  UInt32 recordSignature;  // tag of the owning window: 'Main' for a document window
  UInt32 kindWord1;        // for the owning window kind's own use; 0 for a document
  UInt32 kindWord2;        // for the owning window kind's own use; 0 for a document
  UInt32 kindWord3;        // for the owning window kind's own use; 0 for a document
  SInt16 dataForkRef;      // open data fork of the data file; 0 while never saved
  SInt16 docVRefNum;       // volume of the folder holding the data file
  UInt8 docModified;       // 1 when settings changed since the last save or read
  UInt8 dropBoxB;          // drag tracking: 1 over box B, 0 over box A; 1 initially for kind 4
  UInt8 startAbandoned;    // set when the Start path gives a start up
  UInt8 inPackage;         // 1 when the data file lies in a package's "data" folder
  FSRef packageRef;        // the package folder (valid when inPackage is 1)
  HFSUniStr255 docName;    // name of the data file; empty for an untitled document
  SInt32 windowKind;       // window kind of the owning window (kDocumentWindowKind ...)
  void* docWindow;         // the owning window
  SInt32 docDirID;         // folder that holds the data file
  UInt32 uniqueID;         // unique ID for this run of the application

  // --- settings block (stored as the DATA record, in this order) ----------
  UInt32 packedSize;           // size of the packed settings, 9,696 when packed
  SInt16 windowTop;            // top of the document window's content
  SInt16 windowLeft;           // left of the document window's content
  UInt16 spare1;               // reserved, carried unchanged
  UInt16 spare2;               // reserved, carried unchanged
  UInt16 masterSide;           // master folder: 0 none, 1 A, 2 B
  UInt16 spare3;               // reserved, carried unchanged
  UInt32 volCreateDateA;       // creation date of volume A
  UInt32 volCreateDateB;       // creation date of volume B
  Str255 folderNameA;          // folder A's name (at most 31 characters), or a placeholder
  Str255 volumeNameA;          // volume A's name; title of the eject-A box
  Str255 folderNameB;          // folder B's name, or a placeholder
  Str255 volumeNameB;          // volume B's name; title of the eject-B box
  UInt64 lastRunTime;          // start of the last completed run (64-bit seconds)
  UInt8 masterCopyFlag;        // 1 for kinds 2 and 4, 0 for kind 1
  UInt8 optionBox2;            // main-window box copied into the copy job
  UInt8 openAtLaunch;          // open the document when the application starts
  UInt8 optionBox4;            // main-window state byte
  FileFilterSettings fileFilterCopy;      // file filter, copy set
  FileFilterSettings fileFilterDontCopy;  // file filter, don't-copy set
  UInt8 spare4;                // reserved, carried unchanged
  UInt8 spare5;                // reserved, carried unchanged
  UInt8 previewBeforeCopy;     // show the preview before a run
  UInt8 startWhenOpened;       // start when opened
  UInt8 startOptionListed1;    // start at quit time; keeps the document listed
  UInt8 afterRunEnabled;       // after-run action enabled
  UInt16 afterRunAction;       // after-run action 1-4
  UInt8 completionByte1;       // completion option copied into the copy job
  UInt8 completionByte2;       // completion option
  UInt16 completionFlags;      // completion flags (eject and wait bits)
  UInt8 multiItemsOption;      // option of the multiple-items dialog
  UInt8 directionReversed;     // move items (the source is removed after copying)
  UInt8 scanFlagByte;          // option byte read by the scanner
  UInt8 startOptionListed2;    // start option that keeps the document listed
  UInt8 folderAIsVolume;       // 1 when folder A is a whole volume
  UInt8 folderBIsVolume;       // 1 when folder B is a whole volume
  UInt8 ejectVolumeA;          // volume A is ejectable / eject after the run
  UInt8 ejectVolumeB;          // volume B is ejectable / eject after the run
  UInt8 serverVolumeA;         // 1 when volume A is a server volume
  UInt8 serverVolumeB;         // 1 when volume B is a server volume
  UInt8 scanByte1;             // file-filter setting read with both sets
  UInt8 scanByte2;             // file-filter setting read with both sets
  UInt16 scanWord1;            // file-filter setting read with both sets
  UInt16 scanWord2;            // file-filter setting read with both sets
  FileFilterSettings fileFilterSpare;   // third file-filter set, carried unchanged
  UInt8 spare6;                // reserved, carried unchanged
  UInt16 spare7;               // reserved, carried unchanged
  FileFilterSettings fileFilterSpare2;  // fourth file-filter set, carried unchanged
  UInt8 spare8;                // reserved, carried unchanged
  UInt16 spare9;               // reserved, carried unchanged
  UInt8 spare10;               // reserved, carried unchanged
  UInt8 scanOption1;           // scan option (group 0x40)
  UInt8 scanOption2;           // scan option (group 0x80)
  UInt8 scanOption3;           // scan option (group 0x200000)
  UInt16 startOptionFlags;     // start option flags (0x2 timed, 0x10 on changes ...)
  UInt16 startRepeat;          // repeat unit (low 4 bits), 0x100 repeating schedule
  UInt16 startWord3;           // repeat count of timed starts (signed)
  UInt8 completionByte3;       // start the after-run file when it is a document
  UInt8 completionByte4;       // completion option
  UInt32 nextStartTime;        // next scheduled start
  UInt32 spare11;              // reserved, carried unchanged
  UInt8 syncDeletedFiles;      // items deleted on one side are deleted on the other
  UInt8 scanByte3;             // setting of the file filter's don't-copy set
  UInt8 autoConnectByte0;      // set when folders are chosen
  UInt8 autoConnectA;          // connect server volume A automatically
  UInt8 autoConnectB;          // connect server volume B automatically
  UInt8 autoConnectByte3;      // set when folders are chosen
  UInt8 serverPasswordA[32];   // password of server volume A (plain in memory; sealed in files)
  UInt8 serverPasswordB[32];   // password of server volume B (plain in memory; sealed in files)
  UInt8 dontCheckConflicts;    // 1 skips the conflict check
  UInt8 askEditConflicts;      // ask about edit conflicts
  UInt8 askTypeConflicts;      // ask about type conflicts
  UInt8 noMaster;              // 1 when neither side is master
  UInt16 editConflictHandling; // edit-conflict handling 1-3
  UInt16 typeConflictHandling; // type-conflict handling 1-3
  UInt8 scanByte4;             // setting of the file filter's copy set
  UInt8 multiItemsByte;        // option of the multiple-items dialog, read by the scan
  UInt16 serverWord1A;         // reserved, carried unchanged
  UInt16 serverWord2A;         // reserved, carried unchanged
  UInt32 serverLongA;          // reserved, carried unchanged
  UInt16 connectWord1A;        // server connection setting of volume A
  UInt16 connectWord2A;        // server connection setting of volume A
  UInt32 connectLongA;         // server connection setting of volume A
  UInt16 connectWord1B;        // server connection setting of volume B
  UInt16 connectWord2B;        // server connection setting of volume B
  UInt32 connectLongB;         // server connection setting of volume B
  FilterCriteria copyCriteriaA;  // criteria of the file filter's copy set
  FilterCriteria copyCriteriaB;  // criteria of the file filter's don't-copy set
  UInt8 completionByte5;       // completion option (group 0x4000)
  UInt8 openFileAfterRun;      // open a file after the run (alias: OPNC)
  UInt8 spare12;               // reserved, carried unchanged
  UInt8 completionByte6;       // delete emptied source folders; copied into the job
  HFSUniStr255 openFileName;   // name of the file to open after the run
  UInt16 startWeekdays;        // weekday mask of timed starts
  UInt16 copyJobWord;          // setting copied into the copy job
  FolderFilterSettings folderFilterCopyOnly;  // folder filter, copy-only set
  FolderFilterSettings folderFilterDontCopy;  // folder filter, don't-copy set
  UInt16 countdownSeconds;     // countdown setting before an automatic start
  UInt8 spare13;               // reserved, carried unchanged
  UInt8 scanOption4;           // copy the locked state (group 0x8000)
  UInt32 startWindow1;         // start of the time window of timed starts
  UInt32 startWindow2;         // end of the time window of timed starts
  UInt16 folderAState;         // folder A state word
  UInt16 folderBState;         // folder B state word
  Str31 spare14;               // reserved string, carried unchanged
  Str31 spare15;               // reserved string, carried unchanged
  UInt8 compareByte1;          // compare option (group 0x20000)
  UInt8 compareByte2;          // whole-hour differences count as equal (group 0x40000)
  UInt8 compareByte3;          // compare option (group 0x40000)
  UInt8 compareByte4;          // compare the checksums (group 0x40000)
  UInt16 folderFlags;          // folder flags
  UInt8 compareByte5;          // use the clock offsets (group 0x40000)
  UInt8 compareByte6;          // add only (group 0x40000)
  UInt32 volumeIDA;            // volume ID of volume A
  UInt32 volumeIDB;            // volume ID of volume B
  UInt32 compareValue1;        // clock offset of side A
  UInt32 compareValue2;        // clock offset of side B
  UInt8 scanOption5;           // option (group 0x80000)
  UInt8 spare16;               // reserved, carried unchanged
  UInt8 scanOption6;           // wait for ejected disks; copied into the job
  UInt8 scanOption7;           // defer that wait until nothing is queued
  UInt8 compareByte7;          // compare option (group 0x40000)
  UInt8 timedStartPending;     // set by NoteTimedStart
  UInt16 startWord4;           // start option word for the scheduling companion
  UInt32 lastSyncTime;         // start time of the last run
  Str31 serverUserA;           // user name for server volume A
  Str31 serverUserB;           // user name for server volume B
  UInt8 compareByte8;          // allow a date difference (enables compareLong)
  UInt8 runAsRoot;             // run scans and copies in the root helper
  UInt8 scanOption8;           // check access permissions (group 0x400000)
  UInt8 openFileBeforeStart;   // open a file before a start (alias: B4SA)
  UInt16 scanWord3;            // match mode of the file filter's copy set
  UInt16 scanWord4;            // match mode of the file filter's don't-copy set
  UInt16 filterWord5;          // 2 by default
  UInt16 filterWord6;          // 2 by default
  HFSUniStr255 folderUniNameA;  // name of folder A, or a placeholder
  HFSUniStr255 volumeUniNameA;  // name of volume A
  HFSUniStr255 folderUniNameB;  // name of folder B
  HFSUniStr255 volumeUniNameB;  // name of volume B
  UInt32 compareLong;          // allowed date difference in seconds
  UInt16 syncKind;             // sync kind 1-5 (0: derived when read)
  UInt16 savedMasterSide;      // master side kept while the kind is 1
  UInt16 savedDirection;       // direction kept beside savedMasterSide
  UInt16 multiItemsWord;       // word of the multiple-items and preview windows
  UInt16 permissionOptions[9]; // ownership and permission options
  UInt16 spare17;              // two bytes not stored
  UInt32 settingsHash;         // DocSettingsHash of the folders and key settings
  UInt32 verifyFlags;          // verify options (bit 0 verify after copying)
  UInt32 verifyLong;           // verify setting copied into the copy job
  HFSUniStr255 startVolumeName;  // volume name used by the Start path
  WakeupInfo wakeupA;          // Wake-on-LAN settings of disk A
  WakeupInfo wakeupB;          // Wake-on-LAN settings of disk B
  UInt32 archiveFlags;         // archive flags (1/2 sides, 4/8 file filters, 0x10/0x20 folder filters)
  UInt32 archiveLong2;         // archive setting (5 by default)
  UInt16 archiveWord1;         // setting of the archive file filter
  UInt16 archiveWord2;         // setting of the don't-archive file filter
  FileFilterSettings archiveFileFilter;     // file filter of items to archive
  FileFilterSettings archiveFileFilterNot;  // file filter of items not to archive
  FilterCriteria archiveCriteriaA;          // criteria of the archive file filter
  FilterCriteria archiveCriteriaB;          // criteria of the don't-archive file filter
  FolderFilterSettings archiveFolderFilter;     // folder filter of folders to archive
  FolderFilterSettings archiveFolderFilterNot;  // folder filter of folders not to archive
  UInt8 archiveByte1;          // setting of the archive file filter
  UInt8 archiveByte2;          // setting of the don't-archive file filter
  UInt8 archiveByte3;          // archive on (group 0x2000000 unless kind 5)
  UInt8 sameVolumeFlag;        // folders A and B on the same volume when chosen
  UInt32 archiveVolumeIDA;     // volume ID of archive folder A's volume
  UInt32 archiveVolCreateDateA;  // creation date of that volume
  UInt32 archiveVolumeIDB;     // volume ID of archive folder B's volume
  UInt32 archiveVolCreateDateB;  // creation date of that volume
  UInt32 archiveLimit1;        // archive limit (100 by default)
  UInt32 archiveLimit2;        // archive limit in megabytes (600 by default)
  UInt32 archiveLimit3;        // archive limit (100 by default)
  UInt32 archiveLimit4;        // archive limit in megabytes (600 by default)
  UInt8 mountVolumeA;          // mount volume A before a start
  UInt8 mountVolumeB;          // mount volume B before a start
  UInt8 scanByte5;             // second setting of the archive file filter
  UInt8 scanByte6;             // second setting of the don't-archive file filter
  UInt16 scanWord5;            // second setting of the archive file filter
  UInt16 scanWord6;            // second setting of the don't-archive file filter
  UInt8 syncMultipleItems;     // sync the multiple-items list (always 0 for kind 4)
  UInt8 pcCompat1;             // PC-compatibility option
  UInt8 pcCompat2;             // PC-compatibility option (group 0x8000000)
  UInt8 pcCompat3;             // resource-file exclusion (sources)
  UInt8 pcCompat4;             // resource-file exclusion (targets)
  UInt8 specificFilesCopy;     // use the specific-files copy list
  UInt8 specificFilesDontCopy; // use the specific-files don't-copy list
  UInt8 fastScanFlags;         // fast-scan option bits 0-2
  UInt8 specificByte3;         // read with the specific-files lists
  UInt8 specificByte4;         // read with the specific-files lists
  UInt8 completionByte7;       // show the run-complete window
  UInt8 spare18;               // reserved, carried unchanged
  UInt32 archiveLong3;         // archive setting (30 by default)
  HFSUniStr255 spare19;        // reserved name, carried unchanged
  HFSUniStr255 spare20;        // reserved name, carried unchanged
  UInt32 extAttrMode;          // extended-attribute option (0 copies them)
  UInt32 scanLong1;            // size criterion of the file filter's copy set
  UInt32 scanLong2;            // size criterion of the file filter's don't-copy set
  UInt32 scanLong3;            // size criterion of the archive file filter
  UInt32 scanLong4;            // size criterion of the don't-archive file filter
  UInt32 aclMode;              // ACL option (2 copies ACLs)
  UInt32 startLong1;           // first schedule value for the scheduling companion
  UInt32 startLong2;           // start option
  UInt32 startLong3;           // second schedule value for the scheduling companion
  UInt32 startLong4;           // start option
  UInt32 startLong5;           // start delay in seconds
  UInt32 startLong6;           // time stamp of the watched folders
  UInt32 spare21;              // reserved, carried unchanged
  UInt32 spare22;              // reserved, carried unchanged
  UInt32 spare23;              // reserved, carried unchanged
  UInt8 spare24;               // reserved, carried unchanged
  UInt16 spare25;              // reserved, carried unchanged
  UInt8 spare26;               // reserved, carried unchanged
  UInt8 spare27;               // reserved, carried unchanged
  UInt8 spare28;               // reserved, carried unchanged
  UInt16 spare29[10];          // reserved words, carried unchanged
  UInt8 spare30[4];            // reserved bytes, carried unchanged
  UInt32 spare31;              // reserved, carried unchanged

  // --- document handles (lists hold entries back to back) -----------------
  UInt16 spareWord;            // cleared when a document window is made
  SInt16 resRefNum;            // open resource file of the document; 0 when closed
  UInt64 startRecordValue;     // value of resource 'Strt' 1000
  Handle filePathH;            // "FilP": the document's path as a C string
  Handle folderPathA;          // "PTHA": stored reference of folder A (FolderPathHandle)
  Handle folderPathB;          // "PTHB": stored reference of folder B
  Handle unixPathA;            // "UPHA": Unix path of folder A, the fallback
  Handle unixPathB;            // "UPHB": Unix path of folder B
  Handle fileNameList;         // "NAME": FilterRule list, copy set
  Handle notFileNameList;      // "NNAM": FilterRule list, don't-copy set
  Handle copySpecificFiles;    // "SPCF": FolderSpec list, specific files to copy
  Handle dontCopySpecificFiles;  // "NSPC": FolderSpec list, specific files not to copy
  Handle typeCreatorList;      // "TYPE": FilterRule list, copy set
  Handle notTypeCreatorList;   // "NTYP": FilterRule list, don't-copy set
  Handle copyFolders;          // "FLDR": FolderSpec list, folders to copy only
  Handle dontCopyFolders;      // "NFDR": FolderSpec list, folders not to copy
  Handle copyFolderNames;      // "FLDN": FilterRule list, folder names, copy-only set
  Handle dontCopyFolderNames;  // "NFDN": FilterRule list, folder names, don't-copy set
  Handle archiveFolderPathA;   // "ARCH": archive folder of side A
  Handle archiveFolderPathB;   // "BRCH": archive folder of side B
  Handle archiveFileNameList;  // "AFLT": FilterRule list, items to archive
  Handle dontArchiveFileNameList;  // "DFLT": FilterRule list, items not to archive
  Handle archiveSpecificFiles;     // "ASPC": FolderSpec list
  Handle dontArchiveSpecificFiles; // "DSPC": FolderSpec list
  Handle archiveTypeCreatorList;   // "AFTP": FilterRule list
  Handle dontArchiveTypeCreatorList;  // "DFTP": FilterRule list
  Handle archiveFolders;       // "AFLS": FolderSpec list, folders to archive
  Handle dontArchiveFolders;   // "DFLS": FolderSpec list, folders not to archive
  Handle archiveFolderNames;   // "AFLR": FilterRule list
  Handle dontArchiveFolderNames;  // "DFLR": FilterRule list
  Handle FolderAPictH;         // "PICA": picture of folder box A
  Handle FolderBPictH;         // "PICB": picture of folder box B
  Handle selectedFolderAPictH; // "SELA": picture of box A highlighted
  Handle selectedFolderBPictH; // "SELB": picture of box B highlighted
  Handle folderAliasA;         // "ALSA": alias of folder A
  Handle folderAliasB;         // "ALSB": alias of folder B
  Handle docAliasH;            // alias of the document file (proxy icon); not stored
  Handle mountDataA;           // "MNTA": carried unchanged
  Handle mountDataB;           // "MNTB": carried unchanged
  Handle serverMountInfoA;     // "MTIA": mount information of server volume A
  Handle serverMountInfoB;     // "MTIB": mount information of server volume B
  Handle DiskALocalMountH;     // "LMTA": disk identification of local volume A
  Handle DiskBLocalMountH;     // "LMTB": the same for volume B
  Handle DiskADiskArbMountH;   // "DAMA": volume UUID string of local volume A
  Handle DiskBDiskArbMountH;   // "DAMB": the same for volume B
  Handle beforeStartAlias;     // "B4SA": alias of the file to open before a start
  Handle openFileAlias;        // "OPNC": alias of the file to open after the run
  Handle watchPathA;           // "WCHA": side-A folder watched for changes
  Handle watchPathB;           // "WCHB": side-B folder watched for changes
  FolderArray* syncFolderInfoH;  // folder part of the held sync database (owned); NULL none
  SyncInfoArray* syncFileInfoH;  // file part of the held sync database (owned); NULL none
  Handle folderAExtraH;        // freed whenever folder A is chosen again
  Handle folderBExtraH;        // freed whenever folder B is chosen again
  Handle multItemsArrayH;      // "MULT": the multiple-items list
  Handle bdesData;             // "BDES": carried unchanged
  Handle fastScanInfoH;        // fast-scan state read from resource 'Fast' 1000
  Handle newFastScanInfoH;     // fast-scan state built by the latest run
  Handle conflictFolderArrayH; // "CNFH" with its "CNFN" chain: carried unchanged
  Handle conflictFileArrayH;   // "cnfH" with its "cnfA"/"cnfN" chains: carried unchanged
  UInt32 conflictValue1;       // first value of "cnfD": carried unchanged
  UInt32 conflictValue2;       // second value of "cnfD": carried unchanged
  // The chains hanging from the conflict handles, each held as the tagged
  // records of its links back to back (link words cleared); carried unchanged.
  Handle conflictFolderChainH; // the "CNFN" chain of conflictFolderArrayH
  Handle conflictFileChainAH;  // the "cnfA" chain of conflictFileArrayH
  Handle conflictFileChainNH;  // the "cnfN" chain of conflictFileArrayH
  // Unused: the "MULT", "MULA" and "MULB" records are read into
  // multItemsArrayH. Always none; freed with the other handles.
  Handle storedMultItemsRecords;

  // --- window area (laid out by the window code) --------------------------
  UInt8 windowArea1[40];       // control references and box rectangles
  UInt32 scanToleranceA;       // copy of compareValue1 made by the scan
  UInt32 scanToleranceB;       // copy of compareValue2 made by the scan
  UInt8 windowArea2[24];       // further state of the document window
  UInt32 lastScanSeconds;      // duration of the last scan
  UInt32 lastScanItems;        // items counted by the last scan
  UInt32 lastEstimateSeconds;  // duration of the last space estimate
  UInt32 lastFileArrayAllocSize;    // file-array size kept for the next scan
  UInt32 lastFolderArrayAllocSize;  // folder-array size kept for the next scan
  UInt8 windowArea3[40];       // further state of the document window
  void* keptWendralInfo;       // the WendralInfo kept since open or save
  SInt16 vRefNumA;             // volume of folder A when last chosen
  SInt16 vRefNumB;             // volume of folder B when last chosen

  // --- window-kind area --------------------------------------------------
  UInt8 windowKindArea1[2381]; // state of the non-document windows
  UInt8 queuedFlag;            // 1 while the document waits in the waiting list
  UInt8 queuedStartOption1;    // first start option saved when queued
  UInt8 queuedStartOption2;    // second start option saved when queued
  UInt8 windowKindArea2[46];   // further state of the scheduled-documents and scan windows
  UInt8 previewPending;        // the Quick Look preview is to be rewritten
};
