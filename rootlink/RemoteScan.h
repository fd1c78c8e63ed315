// The application's side of a folder scan run in the root helper: the
// document and its lists go to the helper as parameters, the helper's
// questions are answered while it scans, and the counts, the error and the
// two arrays come back as from a local scan. Main thread only.
#pragma once

#include "FileArray.h"
#include "FolderArray.h"
#include "FolderScanContext.h"
#include "MacTypes.h"
#include "SharedMemBlock.h"

// What a scan hands the Start path besides its arrays.
struct ScanCounts {
  SInt32 totalItems;
  SInt32 folderPermsToCopy;
  SInt32 filePermsToCopy;
  SInt32 extAttrsToCopy;
  SInt32 aclsToCopy;
  SInt32 labelsToCopy;
  ScanTotals totals;
};

// Answers a question of the root helper: its kind (1..7), the item's path
// text (16-bit count and UTF-16 colon path; may be NULL) and its error word.
// The answer goes back as request.userAnswer.
using RemoteQuestionAnswerer = UInt16 (*)(UInt32 kind, Handle path, SInt32 error);
// Installs the answerer (NULL: the default, which stops the scan for the
// alias questions and acknowledges the can't-find questions with 1).
void SetRemoteQuestionAnswerer(RemoteQuestionAnswerer answerer);

// Writes the scan request's parameters of the context's document; the
// outcome is in request.result (-1 without a document).
void WriteDocWinInfo(SharedMemBlock* block, FolderScanContext* context);
// The stored references of each pair of a multiple-items list: 'MULA' and
// 'MULB' with the pair's index from 0, side A then side B for each pair.
void WriteMultItemsFolderSpecs(SharedMemBlock* block, UInt32 fileId, Handle list);
// Waits for the helper's scan, answering its questions: 0 done, 1 the
// helper is gone, 2 stopped after a cancel the helper did not answer.
[[nodiscard]] SInt16 WaitForFolderScanComplete(SharedMemBlock* block);
// Reads 'Rslt', 'Errn', 'badI', the arrays and 'Arry' into the context.
[[nodiscard]] Boolean GetFolderScanResults(SharedMemBlock* block, FolderScanContext* context);

// The whole request; true when a result was delivered and the run may go
// on. The arrays belong to the caller (NULL when the helper kept them).
// *scanErrType gets the scan's error type (0 none). The edit-conflict check
// guards the top folders `topDirIDA` and `topDirIDB` (0: not known).
[[nodiscard]] Boolean CheckFoldersRemote(FolderArray** folders, FileArray** files, ScanCounts* counts,
                                         DocWinInfo* doc, SInt16* scanErrType, UInt32 topDirIDA = 0,
                                         UInt32 topDirIDB = 0);

// The scan front end of the Start path: in the root helper when this user
// is not root and the document asks for root, otherwise here
// (CheckFoldersLocal). True when a result was delivered and the run may go
// on; the arrays belong to the caller either way.
[[nodiscard]] Boolean CheckFolders(const FSRef* refA, FSVolumeRefNum vRefNumA, UInt32 dirIDA, const FSRef* refB,
                                   FSVolumeRefNum vRefNumB, UInt32 dirIDB, FolderArray** folders,
                                   FileArray** files, ScanCounts* counts, DocWinInfo* doc);
[[nodiscard]] Boolean CheckFoldersLocal(const FSRef* refA, FSVolumeRefNum vRefNumA, UInt32 dirIDA,
                                        const FSRef* refB, FSVolumeRefNum vRefNumB, UInt32 dirIDB,
                                        FolderArray** folders, FileArray** files, ScanCounts* counts,
                                        DocWinInfo* doc);
// Whether the front end scans in the root helper for `doc`.
[[nodiscard]] bool ScansInRootHelper(const DocWinInfo* doc);
