// The application's side of a copy run in the root helper: the run is
// shipped with its arrays, copy job and engine settings, followed through
// the helper's status publications, steered with copy-control codes, and
// its sync-info and folder arrays are taken back at the end. Main thread
// only.
#pragma once

#include "CopyJob.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "MPCopy.h"
#include "SharedMemBlock.h"
#include "SyncInfo.h"

// What the application keeps of a remote run.
struct RemoteCopyRecord {
  UInt32 remote = 1;              // marks a remote run
  void* errorDialogRecord = nullptr;  // the run's record for the copy-error dialog
  UInt32 carriedFlags = 0;        // status flags taken but not yet reported
  SharedMemBlock* block = nullptr;
};

// Sends the run; the block (its request.result tells whether the request
// was written), or NULL when no block is mapped. *syncInfo is always NULL.
// The arrays keep their names as offsets afterwards.
[[nodiscard]] SharedMemBlock* QueueFilesRemote(FolderArray* folders, FileArray* files, CopyJob* job,
                                               SyncInfoArray** syncInfo);
// Takes a new complete publication into *status: its flags (0 when there
// is none). A copy error about an alias is asked here and answered.
void GetCopyStatusRemote(RemoteCopyRecord* record, CopyStatus* status, UInt32* flags);
// The pending copy error: code, message number, the item's path text (a new
// handle or NULL) and whether it is a file.
void GetCopyErrorsRemote(RemoteCopyRecord* record, SInt32* code, SInt32* messageId, Handle* path,
                         Boolean* isFile);
// After a finished run: the sync-info array (NULL when none) and the
// folder array in *folders.
[[nodiscard]] SyncInfoArray* GetRemoteSyncInfo(RemoteCopyRecord* record, FolderArray** folders);
// Writes a copy-control code (1 stop, 2 pause, 3 continue, 4 cancel, 5 skip, 6 retry).
void SetRemoteCopyControl(RemoteCopyRecord* record, UInt32 code);
// Whether the helper ended the request without running it (its result).
[[nodiscard]] bool RemoteCopyFailedToStart(RemoteCopyRecord* record, SInt32* result);
