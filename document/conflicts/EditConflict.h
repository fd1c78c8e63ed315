// The edit-conflict check: runs between the scan and the copy run of a
// document without a master side and compares the scan's file pairs with the
// sync database of the last run.
//
// - Edit conflict: a file about to replace its counterpart although both
//   copies changed since the last run (FileRecord mark 0x20). A pair the
//   database does not know, in a folder it knows or in one new since, was
//   made on both sides since the last run: an edit conflict too. (An entry
//   that knew only one side never makes one.)
// - Type conflict: a file about to replace a counterpart of another Finder
//   type (mark 0x100).
// - With "Sync deleted files": a file that vanished on one side since the
//   last run and is unchanged on the other is deleted there; a folder that
//   vanished on one side takes with it, on the other side, only the files the
//   database knew unchanged there. A file new or edited there since the last
//   run is kept (and copied back), and so is every folder above it; so are a
//   file the run leaves out (kFileExcluded) and a folder the pairing leaves
//   alone for a name clash. A top folder is never deleted.
//
// The scan's records are changed in place; the counts and the handling in
// force go into the file array header for the queue builder. Main thread only.
#pragma once

#include <utility>
#include <vector>

#include "DocWinInfo.h"
#include "MacTypes.h"

struct FileArray;
struct FolderArray;
struct SyncInfoArray;

// Working state of one CheckConflicts call.
struct ConflictState {
  SInt32 editCount = 0;            // edit conflicts found
  SInt32 typeCount = 0;            // type conflicts found
  DocWinInfo* doc = nullptr;       // the document checked
  UInt16 editHandling = 3;         // edit handling in force (1 leave, 2 copy, 3 move aside)
  UInt16 typeHandling = 3;         // type handling in force
  HFSUniStr255 fileName{};         // first conflicting file's name
  HFSUniStr255 folderName{};       // its folder's name
  FolderArray* stored = nullptr;   // the stored folder array (the database's)
  SyncInfoArray* sync = nullptr;   // the stored sync array
  FolderArray* folders = nullptr;  // the scan's folder array
  FileArray* files = nullptr;      // the scan's file array
  // Pairs {side-A file index, entry index (-1: made on both sides)} of
  // conflicts waiting for the dialog.
  std::vector<std::pair<SInt32, SInt32>> conflicts;
  UInt32 topDirIDA = 0;            // directory ID of top folder A
  UInt32 topDirIDB = 0;            // directory ID of top folder B
  Boolean checkConflicts = false;  // conflict checking active
  Boolean syncDeleted = false;     // "Sync deleted files" active
  // For each scan folder of side A, the stored folder it matched (-1 none).
  std::vector<SInt32> storedOfScan;
};

// Compares the scan with the database; false when the user cancelled the
// conflict dialog (the caller then stops the run).
[[nodiscard]] Boolean CheckConflicts(FolderArray* folders, FileArray* files, DocWinInfo* doc,
                                     UInt32 topDirIDA, UInt32 topDirIDB);

// The dialog for the conflicts found: 161 both kinds asked about, 160 edit
// conflicts, 159 type conflicts, 0 none.
[[nodiscard]] SInt16 ConflictDialogID(const ConflictState* state);

// CheckConflicts shows the application's conflict dialog (AppHooks'
// conflictDialog) when ConflictDialogID names one.

// Writes the sync-log lines of the conflicts and carries out handling 1.
void ApplyConflictChoices(ConflictState* state);

// Appends a pair to the conflict list.
void SaveEditConflict(ConflictState* state, SInt32 entryIndex, SInt32 fileIndex);

// Folder deletion. Each returns true when a file inside was kept (new or
// changed since the last run), in which case the folder is not deleted.
Boolean MarkFolderForDeletion(SInt32 existing, SInt32 missing, ConflictState* state);
Boolean MarkSubfoldersForDeletion(SInt32 folderIndex, ConflictState* state);
Boolean MarkFolderFilesForDeletion(SInt32 folderIndex, ConflictState* state);
