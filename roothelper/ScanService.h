// The root helper's folder scan (command RH_CMD_FOLDER_SCAN): the request's
// document and lists are read from the block, both folders are found from
// the document's stored references, the shared scanner runs with root's
// rights, and the counts, the error and the arrays go back to the
// application. Main thread only, inside the command poll.
#pragma once

#include "FileArray.h"
#include "FolderArray.h"
#include "FolderScanContext.h"
#include "SharedMemBlock.h"

// Serves one scan request; the outcome is in request.result and the results.
void CallFolderSearch(SharedMemBlock* block);
// Reads the request's parameters into `context` (its document record made
// here); the outcome is in request.result.
void GetDocWinInfo(SharedMemBlock* block, FolderScanContext* context);
// Clears every handle and pointer field of a received record, whose words
// are the application's addresses.
void InitScanDocRecord(DocWinInfo* doc);
// Frees the received record with everything read into it; the context's
// record becomes NULL.
void DisposeScanDocRecord(FolderScanContext* context);
// Reads each pair's stored references ('MULA' and 'MULB', index = the
// pair's index from 0) into the received multiple-items list, whose
// reference words and resolved items are the application's and are cleared
// first; stops at the first failure. The outcome is in request.result.
void ReadMultItemsFolderSpecs(SharedMemBlock* block, UInt32 fileId, Handle list);
// Finds both items of every pair of the list; false when one is missing.
[[nodiscard]] Boolean ResolveMultipleItemPairs(Handle list);
// Shrinks the file array's block to its records in use (with the end slot)
// and the last block of both name-pool chains to their used bytes.
void TrimFileArray(FileArray* files);
// Writes 'Rslt', 'Errn', 'badI', 'Arry' and the two arrays.
void WriteResultsToDisk(SharedMemBlock* block, FolderScanContext* context);
// Adopts the application's logging flags of the request.
void UpdateDebugLogFlags(SharedMemBlock* block);

// The arrays of the last scan kept for the copy run (NULL when none); taking
// them hands them over.
FolderArray* TakeKeptFolderArray();
FileArray* TakeKeptFileArray();
void DisposeKeptScanArrays();

// Installs CallFolderSearch as the helper's scan service.
void InstallScanService();
