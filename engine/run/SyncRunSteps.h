// The steps of one run, in the order RunSync takes them. Caller's thread only.
#pragma once

#include <memory>
#include <string>

#include "CopyJob.h"
#include "DocWinInfo.h"
#include "FolderScanContext.h"
#include "SyncRun.h"

struct FolderArray;
struct MPCopyContext;
struct MPQueue;
struct SyncInfoArray;

// What one run holds between its steps; ReleaseRun frees it.
struct RunState {
  std::unique_ptr<DocWinInfo> doc;           // the run's document settings
  std::unique_ptr<FolderScanContext> scan;   // the scan's context and arrays
  std::unique_ptr<CopyJob> job;              // the copy job
  MPCopyContext* engine = nullptr;           // the copy engine, once made
  SyncInfoArray* syncInfo = nullptr;         // the run's sync entries, or NULL
  FSRef tops[2]{};                           // top folders A and B, once found
  FSCatalogInfo topInfo[2]{};                // their volumes and directory IDs
  std::string databasePath;                  // the pair's sync database; empty: none kept
};

// The document settings of the kind, as a new document of that kind has
// them, with the permission options the run asks for; headless, it asks no
// conflict question.
[[nodiscard]] OSErr MakeRunDocument(const SyncRunOptions& options, RunState* run);
// The copy job the document asks for (the fields the queue and engine read).
void MakeRunCopyJob(RunState* run);
// Finds the two top folders; false with result->err dirNFErr.
[[nodiscard]] bool FindRunFolders(const std::string& folderA, const std::string& folderB,
                                  RunState* run, SyncResult* result);
// The sync database file of a job that keeps one (options' path, else the
// pair's default); nothing for a job that keeps none.
[[nodiscard]] OSErr FindRunDatabase(const SyncRunOptions& options, RunState* run, SyncPlan* plan);
// The two-sided scan of the top folders; false with result's scan fields set.
[[nodiscard]] bool ScanRunFolders(RunState* run, SyncResult* result);
// Reads the pair's sync database and runs the edit-conflict check as the
// scan front end does (a two-way scan with items to do), then recounts the
// scan; notes the database and the conflicts in *plan. userCanceledErr when
// the check stopped the run.
[[nodiscard]] OSErr CheckRunConflicts(RunState* run, SyncPlan* plan);
// Opens the sync log at `path` for appending, as the log window does (the
// messages from the current resource file); the open's error.
[[nodiscard]] OSErr OpenRunSyncLog(const std::string& path);
// Closes the sync log a run opened.
void CloseRunSyncLog();
// Makes the engine and fills its queue from the scan; first, as the copy
// front end does, sets the per-item log switches and builds the run's
// header line from the copy job.
[[nodiscard]] OSErr BuildRunQueue(const SyncRunOptions& options, RunState* run);
// The plan: the scan's counts and the queue's totals (and lines, when listed).
void DescribeRunPlan(const SyncRunOptions& options, RunState* run, SyncPlan* plan);
// Starts the engine and polls it to the end, answering each posted error.
[[nodiscard]] OSErr CopyUntilDone(const SyncRunOptions& options, RunState* run,
                                  SyncResult* result);
// Stops and frees the engine; its tasks have ended when it returns.
void EndRunEngine(RunState* run);
// After a run that finished without an error, replaces the pair's sync
// database with the run's (the scan's folder array and the engine's sync
// entries); notes the outcome in *result. The engine must have ended.
void SaveRunDatabase(RunState* run, SyncResult* result);
// Frees the engine, the sync entries, the held database and the scan's arrays.
void ReleaseRun(RunState* run);

// "A/sub/inner" for a folder index of the scan (its side, then the names
// below the top); "dir N" for a folder given by volume and ID.
[[nodiscard]] std::string RunFolderText(FolderArray* folders, SInt16 vRefNum, SInt32 folder);
// The side and path of a folder index of the scan; side 0 when the index
// is not one.
[[nodiscard]] SyncItem RunFolderItem(FolderArray* folders, SInt32 folder);
// The item queue element `index` works on: its destination for a write
// (its source when it has none), its source for a read; *copiesAFile when
// the element is a file copy. Reads the queue: only while the engine's tasks
// are not running.
[[nodiscard]] SyncItem RunElementItem(MPQueue* queue, SInt32 index, FolderArray* folders,
                                      bool isWrite, bool* copiesAFile);
// An item's name as host bytes, "?" for none or one that does not convert.
std::string RunItemHostName(const HFSUniStr255* name);
// The items the run leaves alone, into plan->leftAlone: the names that clash
// (from the scan's arrays) and the special files of every folder the scan
// read: those the walk met, and for a folder it did not list to the end,
// those found on disk below `tops` (the host paths of folders A and B).
void NoteItemsLeftAlone(const std::string tops[2], RunState* run, SyncPlan* plan);
