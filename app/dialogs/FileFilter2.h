// The file-filter dialog (nib window "CopyFiles" of "SyncRsrc"), which edits
// one file-filter set of a document: the copy set, the don't-copy set or one
// of the two archive sets. Application-modal; main thread only.
#pragma once

#include "DocWinInfo.h"
#include "FilterRecords.h"
#include "MacTypes.h"

// Dialog modes: texts only.
enum : SInt16 {
  kFileFilterCopy = 1,
  kFileFilterDontCopy = 2,
  kFileFilterMove = 3,
  kFileFilterDontMove = 4,
  kFileFilterArchive = 5,
  kFileFilterDontArchive = 6,
};

// Runs the dialog. True after OK with every in/out value replaced (the
// caller's old list handles disposed of and the dialog's copies stored in
// their place; the type/creator list only when the picker changed it);
// false after Cancel with nothing changed.
Boolean ShowFileFilterDialog(UInt32 lastSyncTime, SInt16* matchMode, FileFilterSettings* settings,
                             Handle* nameRules, UInt8* specificOn, Handle* specificFiles, Handle* typeRules,
                             UInt8* aliasesOn, FileFilterExtras* extras, UInt8* labelsOn, SInt16* labelMask,
                             UInt32* sizeCriterion, SInt16 dialogMode);

// The document's fields of one file-filter set.
struct FileFilterSetFields {
  UInt16* matchMode;
  FileFilterSettings* settings;
  Handle* nameRules;
  UInt8* specificOn;
  Handle* specificFiles;
  Handle* typeRules;
  UInt8* aliasesOn;
  FileFilterExtras* extras;
  UInt8* labelsOn;
  UInt16* labelMask;
  UInt32* sizeCriterion;
};
enum class FileFilterSetKind { kCopy, kDontCopy, kArchive, kDontArchive };
// The fields the scanner reads for each set (match mode, size, specific-files
// switch, labels and aliases of the copy sets). The archive sets keep their
// labels switch and mask in scanByte5/scanWord5 (scanByte6/scanWord6) and
// their aliases switch in archiveByte1 (archiveByte2).
FileFilterSetFields DocumentFileFilterSet(DocWinInfo* doc, FileFilterSetKind kind);
// Whether a set has a criterion (its buttons carry the check mark then).
Boolean FileFilterSetHasCriterion(const FileFilterSetFields& set);

// Opens the dialog on a document's copy or don't-copy set, as the Options
// menu does (move-mode texts while moveMode is on, here directionReversed);
// marks the document modified after OK.
Boolean EditDocumentFileFilter(DocWinInfo* doc, Boolean dontCopySet);
// Runs a set's dialog on the document's fields.
Boolean EditFileFilterSet(const FileFilterSetFields& set, UInt32 lastSyncTime, SInt16 dialogMode);

// Index of the first FolderSpec of `list` whose VolumeID is `volumeID` and
// whose stored reference is the one made from (dirID, vRefNum); -1 when none
// or the list is missing. `errorLine` is logged when the reference can't be
// made (the file filter's line by default).
SInt32 FindFolderInHandle(Handle list, UInt32 volumeID, UInt32 dirID, SInt16 vRefNum,
                          const char* errorLine = nullptr);
