// The file filter as the pairing evaluates it on a FileRecord, the filter
// sets a scan builds from its document, and the passes that run after the
// pairing: label filters, resource-fork exclusion, bootable-copy exclusions,
// empty folders and archive marks.
//
// Everything here runs on the scanning thread. The passes cannot fail; the
// sets are owned by the scan context's caller (BuildFilterSets allocates,
// DisposeFilterSets frees).
#pragma once

#include "FolderScanContext.h"
#include "MacTypes.h"

// One half of a file filter (the copy half or the don't-copy half).
struct FileFilterHalf {
  Boolean on;                 // the half is applied (its settings' first byte)
  Boolean nameListOn;         // criterion 1: the name list
  SInt16 defaultKind;         // rule kind of list entries whose kind is outside 1..4
  Handle nameList;            // FilterRule list (not owned)
  Boolean specificOn;         // criterion 2: the specific-files list
  Handle specificFiles;       // FolderSpec list, validated (not owned)
  Boolean dateOn;             // criterion 3: the date
  SInt16 dateKind;            // 1..6
  UTCDateTime fixedDate;      // date of kinds 1 and 2
  SInt16 dateUnit;            // unit of kinds 3 and 4
  SInt32 dateCount;           // count of units of kinds 3 and 4
  UTCDateTime referenceDate;  // scan start, moved back for kinds 3 and 4
  UTCDateTime lastSyncUTC;    // the document's last sync (kinds 5 and 6)
  Boolean typesOn;            // criterion 4: the type and creator list
  Handle typeList;            // FilterRule list (not owned)
  Boolean applicationsOn;     // criterion 5: type 'APPL'
  Boolean sizeOn;             // criterion 6: the size
  Boolean sizeLarger;         // larger-than (else smaller-than)
  UInt64 sizeLimit;           // in bytes
  Boolean invisibleOn;        // criterion 7: invisible files
  Boolean specialNameOn;      // criterion 8: the custom-icon file name
  Boolean labelOn;            // criterion 9 (copy half only): Finder labels
  UInt16 labelSet;            // bit n: label n
  Boolean aliasOn;            // criterion 10: aliases
  UInt16 matchAll;            // 1: every enabled criterion must match; else one
};

// The file rules of a scan or of archiving.
struct FileFilterSet {
  FileFilterHalf copy;      // files to take part
  FileFilterHalf dontCopy;  // files to leave out
};

// Builds the scan's and the archive's file sets from the document into the
// context (allocating them), and copies the folder settings into the
// context's folder rule sets with their label switches cleared. memFullErr
// when memory is short.
[[nodiscard]] OSErr BuildFilterSets(DocWinInfo* document, FolderScanContext* context);
// Frees the two file sets of the context and sets the fields to NULL.
void DisposeFilterSets(FolderScanContext* context);
// Reference dates of both halves from the scan's local start time.
void SetFilterReferenceDates(FileFilterSet* set, FolderScanContext* context);

// Does the file take part? An excluded file gets kFileExcluded. A NULL set
// includes everything.
[[nodiscard]] Boolean FileFilterIncludes(SInt32 fileIndex, const FileFilterSet* set,
                                         FolderScanContext* context);
[[nodiscard]] Boolean TypeCreatorInList(Handle list, OSType type, OSType creator);
[[nodiscard]] Boolean IsSpecificFile(SInt32 fileIndex, Handle list, FolderScanContext* context);

// The label filters; with `marking`, unpaired files get kFileArchive (verify:
// not compared) and no counts are kept (the count pointers may be NULL).
void ApplyLabelFilters(const DocWinInfo* document, FolderArray* folders, FileArray* files,
                       Boolean marking, SInt32* foldersToCreate, SInt32* foldersToDelete,
                       SInt32* filesToCopy, SInt32* filesToDelete);
void ExcludeFolderTree(FolderArray* folders, FileArray* files, SInt32 index, Boolean marking);
void ExcludeResourceFiles(const ScanSettings& settings, FileArray* files, SInt32* filesToCopy,
                          SInt32* filesToDelete);
void ApplyBootCopyExclusions(FolderScanContext* context, SInt16 syncDirection);
void SkipEmptyFolders(FolderScanContext* context);
void MarkArchiveFiles(FolderScanContext* context, FolderArray* folders, FileArray* files);

// Recounts files marked for copying and for deletion from the marks.
void RecountFileMarks(FileArray* files, SInt32* filesToCopy, SInt32* filesToDelete);

// Validates the folder lists of a folder rule set against both top folders;
// the copy-only list also gets its parent-only list. False: stop (errType 3).
[[nodiscard]] Boolean ValidateFolderFilterLists(FolderScanContext* context, FolderFilterSet* set);
// Validates the four specific-file lists whose switches are on.
[[nodiscard]] Boolean ValidateSpecificFileLists(DocWinInfo* document, FolderScanContext* context);
