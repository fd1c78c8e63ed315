// Read-task handlers that act on one destination item without copying its
// data: deleting, renaming and moving files, renaming, deleting and dating
// folders.
//
// Every handler takes the engine context the read task loaded the element
// into (readFolderFSRef, readFSSName, readFolderIndex and
// readFileDescription.destFolderIndex), sets readState on entry and leaves
// kReadStateNextElement (2) when it is done; failures go out through
// SetCopyReadError. A parent or item unlocked for a step is locked again on
// every way out of the handler. Read task only.
#pragma once

#include "Files.h"
#include "MPCopy.h"
#include "MacTypes.h"

// Read states the handlers set while they run.
enum : SInt32 {
  kReadStateMoveToConflicts = 4,   // MOVE_FILE_TO_CONFLICTS
  kReadStateMoveToArchive = 19,    // MOVE_FILE_TO_ARCHIVE (re-entered after a wait for ring space)
  kReadStateDeleteFile = 5,        // DELETE_FILE
  kReadStateDeleteFolder = 6,      // DELETE_FOLDER
  kReadStateFolderModTimes = 22,   // COPY_FOLDER_MOD_TIMES
  kReadStateCreateFolder = 3,      // CREATE_FOLDER
  kReadStateCopyFolder = 7,        // COPY_FOLDER
  kReadStateRenameFolder = 36,     // RENAME_FOLDER
  kReadStateCreateGroupFolder = 20,  // CREATE_GROUP_FOLDER
  kReadStateRenameGroupFolder = 21,  // RENAME_GROUP_FOLDER
  kReadStateFilePerms = 15,        // COPY_FILE_PERMS
  kReadStateFolderPerms = 16,      // COPY_FOLDER_PERMS
  kReadStateFolderExtAttrs = 29,   // COPY_FOLDER_EXT_ATTRS
  kReadStateFileExtAttrs = 30,     // COPY_FILE_EXT_ATTRS
  kReadStateFolderLabel = 31,      // COPY_FOLDER_LABEL
  kReadStateFileLabel = 32,        // COPY_FILE_LABEL
  kReadStateFolderACLs = 33,       // COPY_FOLDER_ACLS
  kReadStateFileACLs = 34,         // COPY_FILE_ACLS
};

// A handler of one CopyOperation.
using ItemOpHandler = void (*)(MPCopyContext* ctx);

// The handler of `op` (a CopyOperation code), or NULL when this file set has
// none; the read task's dispatch calls it in place of reporting the
// operation as unsupported.
[[nodiscard]] ItemOpHandler GetItemOpHandler(SInt32 op);

// ---- file operations ---------------------------------------------------------
void DoStartDeletingFile(MPCopyContext* ctx);     // DELETE_FILE
void DoRenameFile(MPCopyContext* ctx);            // RENAME_FILE
void DoMoveFileToConflictsFolder(MPCopyContext* ctx);  // MOVE_FILE_TO_CONFLICTS
// The element's file (readFolderIndex, readFSSName) could not be moved into
// the conflicts folder or the archive: it stays where it is, and the copy
// meant to replace it, or the deletion, would destroy it. Records it.
void KeepInPlace(MPCopyContext* ctx);
// True when the file `name` of folder `folderIndex` was kept in place: no
// copy may replace it and no deletion remove it.
[[nodiscard]] Boolean IsKeptInPlace(const MPCopyContext* ctx, SInt32 folderIndex,
                                    const HFSUniStr255* name);
// Once both tasks have ended: every file moved into a conflicts folder whose
// place the newer copy did not take (it failed, was skipped, or the run
// stopped first) goes back to its place under its name.
void PutBackConflictMoves(MPCopyContext* ctx);
void DoMoveFileToArchive(MPCopyContext* ctx);     // MOVE_FILE_TO_ARCHIVE

// ---- archive copies on another volume ------------------------------------------
// A file archived on another volume is copied there by the write task while
// the read task goes on, and the copy or deletion that replaces it follows
// at once in the queue. These keep that copy or deletion from running
// before the archive copy is in place, and from running at all when the
// archive copy failed (the file stays where it is).
//
// Read task: the element just loaded (ARCHIVE_FILE) sends its file on its way.
void NoteArchiveCopySent(MPCopyContext* ctx);
// Read task: the file of the ARCHIVE_FILE element being read is not there.
void NoteArchiveCopyAbsent(MPCopyContext* ctx);
// Write task: the archive copy of element `queueIndex` is in place.
void NoteArchiveCopyPlaced(MPCopyContext* ctx, UInt32 queueIndex);
// Read task, before an element that replaces or deletes the file `name` of
// folder `folderIndex`: true when the element is not to run now. While the
// write task still has the file's archive copy in hand the element is
// loaded again after a short wait; when the copy failed, the element is
// passed over and the file kept.
[[nodiscard]] Boolean ArchiveCopyGate(MPCopyContext* ctx, SInt32 folderIndex,
                                      const HFSUniStr255* name, const char* keptLine);

// The RECORD_MOVE_TO_ARCHIVE_MSG payload (24 bytes, host order, ring only).
struct MoveToArchiveRecord {
  SInt32 queueIndex;  // the element's queue index
  SInt32 opWord;      // its op word (OP_GROUP_SIZE_A/B tell the side)
  UInt64 dataSize;    // logical size of the moved file's data fork
  UInt64 rsrcSize;    // logical size of its resource fork
};
static_assert(sizeof(MoveToArchiveRecord) == 24);

// Opens up the file (owner-write) and its folder (owner-write, put back after)
// and deletes the file again; the delete's result, or `previous` when it
// stopped before. Modes are put back on every path (the file's when it
// stays). Never follows a link and never changes a link's target.
[[nodiscard]] OSErr TryHarderToDeleteFile(const FSRef* file, const HFSUniStr255* name,
                                          OSErr previous);
// Gives `item` (in `folder`, named `name`) the first free name base-n.ext,
// n = 1..999; the rename's result, the last lookup error, or dupFNErr when
// every candidate is taken.
[[nodiscard]] OSErr RenameToUniqueName(const FSRef* item, const FSRef* folder,
                                       const HFSUniStr255* name);
// The candidate name for number n: base + "-n" + extension, the base cut so
// that the whole is at most 255 units.
void MakeNumberedName(const HFSUniStr255* name, SInt32 n, HFSUniStr255* out);
// All 80 bytes are zero.
[[nodiscard]] Boolean IsZeroFSRef(const FSRef* ref);

// ---- attribute operations ----------------------------------------------------
// Each brings one attribute of an existing destination item in line with
// its source; owners and modes are changed on descriptors opened without
// following a link, owner first, mode (with any set-id bits) after.
void DoCopyFilePerms(MPCopyContext* ctx);         // COPY_FILE_PERMS
void DoCopyFolderPerms(MPCopyContext* ctx);       // COPY_FOLDER_PERMS
void DoCopyFileExtAttrs(MPCopyContext* ctx);      // COPY_FILE_EXT_ATTRS
void DoCopyFolderExtAttrs(MPCopyContext* ctx);    // COPY_FOLDER_EXT_ATTRS
void DoCopyFileACLs(MPCopyContext* ctx);          // COPY_FILE_ACLS
void DoCopyFolderACLs(MPCopyContext* ctx);        // COPY_FOLDER_ACLS
void DoCopyFileLabel(MPCopyContext* ctx);         // COPY_FILE_LABEL
void DoCopyFolderLabel(MPCopyContext* ctx);       // COPY_FOLDER_LABEL

// The mode a destination file gets under the job's file mode rule.
[[nodiscard]] UInt16 ForcedFileMode(const PermissionSettings* p, UInt16 mode, Boolean setOwners);
// The mode a destination folder gets under the job's folder mode rule.
[[nodiscard]] UInt16 ForcedFolderMode(const PermissionSettings* p, UInt16 mode);

// ---- folder operations -------------------------------------------------------
void DoStartCopyingFolder(MPCopyContext* ctx);    // COPY_FOLDER
void DoCreateFolder(MPCopyContext* ctx);          // CREATE_FOLDER
void DoRenameFolder(MPCopyContext* ctx);          // RENAME_FOLDER
void DoStartDeletingFolder(MPCopyContext* ctx);   // DELETE_FOLDER
void DoCopyFolderModTimes(MPCopyContext* ctx);    // COPY_FOLDER_MOD_TIMES
// CREATE_GROUP_FOLDER: makes the folder like CREATE_FOLDER, makes it its
// side's current group and tells the write task (NEW_GROUP_FOLDER_MSG).
void DoCreateGroupFolder(MPCopyContext* ctx);
// RENAME_GROUP_FOLDER: closes a full group by giving it the name of its
// newest archive folder (else the queued name).
void DoRenameGroupFolder(MPCopyContext* ctx);
// Writes the folder record's POSIX path to the diagnostic log (from its
// FSRef, else from its volume and directory ID).
void LogFolderPath(MPCopyContext* ctx, SInt32 index, const FolderRecord* folder);

// Result of DeleteInvisibleItems when a visible item or the depth stopped it.
inline constexpr OSErr kInvisibleItemsStop = 513;
// Deepest nesting DeleteInvisibleItems goes to (the folder itself counts).
inline constexpr SInt32 kMaxInvisibleDepth = 5;
// Removes every invisible item (name starting with '.', or the Finder's
// invisible flag) of `folder`, emptying invisible subfolders first. 0 when
// the folder is empty, kInvisibleItemsStop, or a File Manager error.
// `depth` counts nesting (in and out).
[[nodiscard]] OSErr DeleteInvisibleItems(MPCopyContext* ctx, const FSRef* folder, SInt32* depth);

// ---- lock handling -----------------------------------------------------------
// Reads the item's node flags and clears the lock when it is set. True when
// the item was locked (whether or not the unlock worked): the caller locks
// it again with RelockItem. `who` names the caller in log lines.
[[nodiscard]] Boolean UnlockItemIfLocked(const FSRef* ref, const char* who);
// Sets the lock bit again from fresh node flags (failure logged).
void RelockItem(const FSRef* ref, const char* who);
