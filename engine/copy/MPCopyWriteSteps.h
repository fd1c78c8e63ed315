// The write task's file steps (write task only).
#pragma once

#include "MPCopy.h"

// Free space on the destination is enough for the file (may delete the
// file it replaces as a last resort, logged).
[[nodiscard]] Boolean CopyDestSpaceOK(MPCopyContext* ctx, FileDescription* d, const FSRef* folder);
// Makes the temporary file, unlocking or opening up the folder once when it
// refuses with -5000; posts write error 'e' on failure.
void CreateTempFileUnlockingParent(MPCopyContext* ctx);
[[nodiscard]] OSErr CreateTemporaryDestFile(MPCopyContext* ctx);
// Appends `number` in decimal, without leading zeros, to `name` (as many
// digits as fit in 255 units).
void AppendDecimal(UInt32 number, HFSUniStr255* name);
// True while no sidecar was written on this (the write) task since it made
// the temporary file, which removed any stale one of ours.
[[nodiscard]] bool TempHasNoSidecar(const MPCopyContext* ctx);
// The destination folder of the file described by `d`, when it names none
// by volume: destParentRef, destFolderPtr and d->destVRefNum are set from
// its record. False after write error 'x' (logged with `missingLine`, which
// must stay valid for the process) when the record is missing.
[[nodiscard]] Boolean TakeWriteDestination(MPCopyContext* ctx, FileDescription* d, const char* missingLine);
// Marks the folder (and its package parents) to get its dates back at the end.
void MarkFolderDatesToRestore(MPCopyContext* ctx, FolderRecord* folder);

// Archive and group-folder messages from the read task (write task only):
// NEW_GROUP_FOLDER_MSG and RECORD_MOVE_TO_ARCHIVE_MSG. Releases any ring
// payload the message carries.
void HandleArchiveWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third);
// NEW_GROUP_FOLDER_MSG: closes the previous group's size file (written when
// changed) and starts the new group's record and file at `index`.
void DoNewGroupFolder(MPCopyContext* ctx, SInt32 index);
// RECORD_MOVE_TO_ARCHIVE_MSG: counts the moved file into the group records
// its op word names; the 24 bytes are released.
void DoRecordMoveToArchive(MPCopyContext* ctx, SInt32 offset, SInt32 length);
// Extended-attribute messages of a file's copy stream (write task only):
// START_COPYING_FILE_XATTRS, START_WRITING_FILE_XATTRS, WRITE_XATTR_KEYS_MSG.
// Releases any ring payload the message carries.
void HandleXattrWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third);
