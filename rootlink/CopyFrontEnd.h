// The copy front end: a queued copy job runs either in the application's
// own copy or verify engine or, when this user is not root and the job asks
// for root, in the root helper. From then on the run is reached only
// through its copy reference and the wrappers below, which write a control
// code into the shared block for a run in the helper and call the engine
// for a local one. Main thread only.
#pragma once

#include "CopyJob.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "MPCopy.h"
#include "RemoteCopy.h"
#include "SyncInfo.h"

// A run's copy reference. Its remote record's `remote` word tells the kinds
// apart (not 0: the run is in the root helper); its `errorDialogRecord` is
// the run's status-window record for either kind, set by the run controller.
struct MPCopyRef {
  RemoteCopyRecord record{};
  // A local run: the copy engine, or for a verify-only run a cleared context
  // that holds the verify engine (which the copy engine's calls serve).
  MPCopyContext* engine = nullptr;
};

// Starts the run of `job` over the scan's arrays; its reference, or NULL
// when it could not start (a helper that refused the request is reported
// and disconnected). *syncInfo gets the local copy engine's sync-info array
// (NULL for a run in the helper, which brings it back at the end).
[[nodiscard]] MPCopyRef* QueueFilesToCopy(FolderArray* folders, FileArray* files, CopyJob* job,
                                          SyncInfoArray** syncInfo);
// Whether QueueFilesToCopy sends `job` to the root helper.
[[nodiscard]] bool CopiesInRootHelper(const CopyJob* job);

// The question about an alias a local run could not update (`name` in
// `folder`): the copy-error dialog with message 1001 and the alias's path
// text; its answer, 4 stop, 5 skip or 6 retry (skip when the answer is none
// of them). The engine's alias-error procedure of a local copy run.
SInt32 AskAboutAliasCopyError(void* refCon, OSErr error, const FSRef* folder, const HFSUniStr255* name);

// The controls of a run; nothing for NULL.
void PauseMPCopyLocal(MPCopyRef* ref);
void ContinueMPCopyLocal(MPCopyRef* ref);
void StopMPCopyLocal(MPCopyRef* ref);
void CancelMPCopyLocal(MPCopyRef* ref);
void SkipMPCopyLocal(MPCopyRef* ref);
void RetryMPCopyLocal(MPCopyRef* ref);
// Ends the reference (a run in the helper: its parameter file and table are
// emptied, the helper stays connected). Nothing for NULL.
void DisposeMPCopyLocal(MPCopyRef* ref);
// The pending copy error: code, message number, the item's path text (a new
// handle or NULL; the caller disposes of it) and whether it is a file.
void GetMPCopyErrorsLocal(MPCopyRef* ref, SInt32* code, SInt32* messageId, Handle* path, Boolean* isFile);
// The run's status into *status and its CopyStatusFlags into *flags.
void GetMPCopyStatusLocal(MPCopyRef* ref, CopyStatus* status, UInt32* flags);
// Clears what a previous run left in the root helper's block (its
// parameter file and table); nothing without a block.
void ResetRootHelperLink();

// The scan's arrays queued with a job. The job travels to the root helper
// byte for byte, so its own array slots stay zero and its arrays are kept
// here, by the job's address, until its run takes them: the Start path
// attaches them when it queues the job, the engine of the run takes them,
// and a job dropped before it ran has them disposed of.
void AttachCopyJobArrays(const CopyJob* job, FolderArray* folders, FileArray* files);
// The job's arrays, which become the caller's; false when it has none.
[[nodiscard]] bool TakeCopyJobArrays(const CopyJob* job, FolderArray** folders, FileArray** files);
void DisposeCopyJobArrays(const CopyJob* job);
