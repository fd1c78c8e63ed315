// The summary task: totals of the files below the folders the preview has
// selected (their summary marks), gathered on a task of its own so the
// preview stays responsive. One task serves one preview window; it is made
// on the first request and ended when the window closes.
//
// Hand-over: three queues (command, completion, termination), one request
// at a time. The main thread changes summary marks only while no request is
// outstanding (AwaitSummaryIdle first); the task only reads the arrays,
// apart from clearing each summary mark it visits.
#pragma once

#include <atomic>

#include "MacTypes.h"
#include "Multiprocessing.h"

struct FileArray;
struct FolderArray;

// The totals of one side.
struct SummaryTotals {
  SInt32 filesCounted = 0;  // files that exist on the side
  SInt32 filesToCopy = 0;
  UInt64 bytesToCopy = 0;
  SInt32 filesToDelete = 0;
  UInt64 bytesToDelete = 0;
};

struct SummaryTaskInfo {
  std::atomic<MPTaskID> task{nullptr}; // cleared by the task just before it ends
  MPQueueID terminationQueue = nullptr;
  MPQueueID commandQueue = nullptr;
  MPQueueID completionQueue = nullptr;
  SInt32 busy = 0;                     // a request is posted and its completion not yet taken
  SInt32 sequence = 1;
  std::atomic<SInt32> state{0};        // 0 running, 1 stop asked, 2 bad folder index, 3 bad file index
  UInt32 errorKind = 0;                // 1 folder, 2 file
  SInt32 errorIndex = 0;
  SInt32 errorLocation = 0;            // -1101 subfolder, -1102 top folder, -1103 counterpart, -2801 file
  FileArray* files = nullptr;          // arrays of the current request
  FolderArray* folders = nullptr;
  SummaryTotals totals[2];             // side A, side B
};

// The record of the running task, or NULL.
[[nodiscard]] SummaryTaskInfo* CurrentSummaryTask();

OSStatus InitSummaryTask(SummaryTaskInfo* info);
// Stops an outstanding request and waits for its completion.
void AwaitSummaryIdle();
// Posts a request over the folders whose summary mark is set.
void StartSummaryTask(FolderArray* folders, FileArray* files);
void StopSummaryTask();
// True once the outstanding request has completed (its totals may be read);
// reports an index error the task met.
[[nodiscard]] Boolean CheckSummaryDone();
void DisposeSummaryTask();
