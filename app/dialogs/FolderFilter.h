// The folder-filter dialog (dialog 180, with the folder-name entry, dialog
// 181), which edits one folder-filter set: the copy-only set, the
// don't-copy set or one of the two archive sets. Application-modal; main
// thread only.
#pragma once

#include "DocWinInfo.h"
#include "FilterRecords.h"
#include "MacTypes.h"

enum : SInt16 {
  kFolderFilterCopyOnly = 1,
  kFolderFilterDontCopy = 2,
  kFolderFilterArchive = 3,
  kFolderFilterDontArchive = 4,
};

// Runs the dialog; true after OK with the settings and both lists replaced
// (the caller's old lists disposed of), false after Cancel with nothing
// changed.
Boolean ShowFolderFilterDialog(FolderFilterSettings* settings, Handle* folderNameRules, Handle* folders,
                               SInt16 dialogMode);

// Opens the dialog on a document's copy-only or don't-copy set, as the
// Options menu does; marks the document modified after OK.
Boolean EditDocumentFolderFilter(DocWinInfo* doc, Boolean dontCopySet);
