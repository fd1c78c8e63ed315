// The walk's own state and steps, shared by the walk's sources only.
#pragma once

#include "AttrChecksum.h"
#include "FolderSearchRH.h"

// One walk's working state (lives inside one SearchFolder call).
struct WalkState {
  ScanFolderQueue queue;           // folders still to read
  BulkCatalogBuffer* bulk;         // one batch of catalog items (owned by SearchFolder)
  SInt16 side;                     // 1 A, 2 B
  Boolean resolveAliases;          // follow alias files (cleared after the first folder with
                                   // resolveTopAliasesOnly)
  Boolean resolveTopAliasesOnly;   // only the first folder read resolves aliases
  AttrChecksumBuffers* crc;        // checksum scratch (owned by SearchFolder)
  SInt32 hourOffset;               // seconds added to every file's modification date
  HFSUniStr255 tempBase;           // base of the copy engine's temporary names
  // The folder being read.
  FSVolumeRefNum vRefNum;          // its volume
  SInt16 depth;                    // its depth
  SInt32 parentIndex;              // its parent's record
  SInt32 folderIndex;              // its own record
  Boolean skipFiles;               // EntrySkipFiles
  Boolean noDepth;                 // its subfolders are not read
  Boolean includeSubFolders;       // EntryIncludeSubFolders
  Boolean archiveFolder;           // EntryArchiveFolder
  UInt16 nodeFlags;                // its node flags, when catalogKnown
  Boolean catalogKnown;            // nodeFlags and the Finder flags came with the entry
  // The item being handled.
  SInt32 batchItem;                // its index in the iterator's current batch, -1 when
                                   // the ref handled is not the batch's own (an alias target)
};

// The extended-attribute and ACL checksums of a walked folder or file.
void SetFolderChecksums(FolderScanContext* context, WalkState* walk, SInt32 folderIndex,
                        const FSRef* ref);
void SetFileChecksums(FolderScanContext* context, WalkState* walk, SInt32 fileIndex,
                      const FSRef* ref, const FSCatalogInfo* info);

// Step 12 for one queued folder: false ends the walk with false.
[[nodiscard]] bool ReadQueuedFolder(FolderScanContext* context, WalkState* walk);
// The multiple-items start in place of the top entry (disposes `top`).
[[nodiscard]] bool StartMultipleItemsWalk(FolderScanContext* context, WalkState* walk,
                                          ScanFolderEntry* top);
