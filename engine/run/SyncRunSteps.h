// The steps of one run, in the order RunSync takes them. Caller's thread only.
#pragma once

#include <memory>
#include <string>

#include "CopyJob.h"
#include "DocWinInfo.h"
#include "FolderScanContext.h"
#include "SyncRun.h"

struct MPCopyContext;
struct SyncInfoArray;

// What one run holds between its steps; ReleaseRun frees it.
struct RunState {
  std::unique_ptr<DocWinInfo> doc;           // the run's document settings
  std::unique_ptr<FolderScanContext> scan;   // the scan's context and arrays
  std::unique_ptr<CopyJob> job;              // the copy job
  MPCopyContext* engine = nullptr;           // the copy engine, once made
  SyncInfoArray* syncInfo = nullptr;         // the run's sync entries, or NULL
};

// The document settings of the kind, as a new document of that kind has
// them, with the permission options the run asks for.
[[nodiscard]] OSErr MakeRunDocument(const SyncRunOptions& options, RunState* run);
// The copy job the document asks for (the fields the queue and engine read).
void MakeRunCopyJob(RunState* run);
// The two-sided scan of the host folders; false with result's scan fields set.
[[nodiscard]] bool ScanRunFolders(const std::string& folderA, const std::string& folderB,
                                  RunState* run, SyncResult* result);
// Makes the engine and fills its queue from the scan.
[[nodiscard]] OSErr BuildRunQueue(const SyncRunOptions& options, RunState* run);
// The plan: the scan's counts and the queue's totals (and lines, when listed).
void DescribeRunPlan(const SyncRunOptions& options, RunState* run, SyncPlan* plan);
// Starts the engine and polls it to the end, answering each posted error.
[[nodiscard]] OSErr CopyUntilDone(const SyncRunOptions& options, RunState* run,
                                  SyncResult* result);
// Frees the engine, the sync entries and the scan's arrays.
void ReleaseRun(RunState* run);
