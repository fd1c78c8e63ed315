// The Start path's side of the copy-job queue: QueueCopyJob builds the job of
// one start with the scan's arrays and queues it; DisposeCopyJob frees a job
// with whatever it still carries.
//
// A job is a wire record (it goes verbatim to the root helper), so it holds no
// handles: the arrays a job carries are kept beside it, keyed by the job, and
// the run's engine takes them with TakeCopyJobArrays. Main thread only.
#pragma once

#include <memory>

#include "CopyJob.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "MacTypes.h"

struct DocWinInfo;

// The scan's arrays a job carries; either may be null.
struct CopyJobArrays {
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
};

// Builds the job of one start from the document (MakeCopyJob, then the
// fields that come from the scan and the document: title, names, file count
// and kilobytes, compare, option and archive values) and queues it with a
// copy of the after-run file's alias. The job owns the arrays from then on,
// also when it cannot be made (they are disposed of then). `statusDoc` is the
// run's status record, kept for the controller (may be null). `dirA` and
// `dirB` are carried by the Start path only.
void QueueCopyJob(FolderArray* folders, FileArray* files, UInt32 startTime, UInt32 dirA, UInt32 dirB,
                  DocWinInfo* doc, void* statusDoc, SInt16 vRefNumA, SInt16 vRefNumB);

// The job as QueueCopyJob builds it, not queued; its arrays are registered
// with it.
[[nodiscard]] std::unique_ptr<CopyJob> MakeCopyJobWithArrays(FolderArray* folders, FileArray* files,
                                                             UInt32 startTime, const DocWinInfo& doc,
                                                             SInt16 vRefNumA, SInt16 vRefNumB);

// The arrays the job carries (both null when none), still the job's.
[[nodiscard]] CopyJobArrays PeekCopyJobArrays(const CopyJob& job);
// Takes the job's arrays: the caller owns them and the job carries none.
[[nodiscard]] CopyJobArrays TakeCopyJobArrays(const CopyJob& job);
// Whether the job carries a scan's arrays.
[[nodiscard]] bool CopyJobHasArrays(const CopyJob& job);

// Frees the job with the arrays it still carries; *job becomes null.
void DisposeCopyJob(std::unique_ptr<CopyJob>* job);

// The number of jobs whose arrays are still kept beside them.
[[nodiscard]] size_t CountJobsWithArrays();
