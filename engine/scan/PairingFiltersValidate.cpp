// Validation of the lists the filter sets name.
#include "FolderValidation.h"
#include "PairingFilters.h"

// A list that is switched off or NULL counts as valid. The copy-only list goes first, and if it
// fails the don't-copy list is not looked at.
Boolean ValidateFolderFilterLists(FolderScanContext* c, FolderFilterSet* set) {
  UInt8* modified = &c->docWinInfo->docModified;
  if (set->copyOnly.FolderListOn && set->copyOnlyFolders &&
      !ValidateFolderList(set->copyOnlyFolders, &set->parentOnlyFolders, c->dirIDA, c->dirIDB,
                          c->vRefNumA, c->vRefNumB, true, modified))
    return false;
  if (set->dontCopy.FolderListOn && set->dontCopyFolders &&
      !ValidateFolderList(set->dontCopyFolders, nullptr, c->dirIDA, c->dirIDB, c->vRefNumA,
                          c->vRefNumB, false, modified))
    return false;
  return true;
}

Boolean ValidateSpecificFileLists(DocWinInfo* d, FolderScanContext* c) {
  // Pairs each half with the kind of list it holds, scan set before archive set. A context without
  // one of the sets yields NULL halves, which the loop passes over.
  struct List {
    FileFilterHalf* half;
    Boolean isCopyList;
  } lists[] = {
      {c->scanFileFilter ? &c->scanFileFilter->copy : nullptr, true},
      {c->scanFileFilter ? &c->scanFileFilter->dontCopy : nullptr, false},
      {c->archiveFileFilter ? &c->archiveFileFilter->copy : nullptr, true},
      {c->archiveFileFilter ? &c->archiveFileFilter->dontCopy : nullptr, false},
  };
  for (const List& l : lists) {
    if (!l.half || !l.half->specificOn || !l.half->specificFiles) continue;
    // The first list that fails ends the validation, leaving the later ones unvalidated.
    if (!ValidateFileList(l.half->specificFiles, l.isCopyList, &d->docModified)) return false;
  }
  return true;
}
