// Freeing every handle a document carries.
#include "DocFileRecords.h"
#include "FileBasics.h"
#include "FolderArray.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "SyncInfo.h"

namespace {

// Frees the fields named by the record table first and then the handles the table does not list,
// setting fields it frees directly to null so that no stale handle stays in the record.
void Free(Handle& h) {
  DisposeHandle(h);
  h = nullptr;
}

void FreeFolderSpecList(Handle& list) {
  // The path handles are stored inside the list's own block, so they must go before the list does.
  for (SInt32 i = 0; i < CountFolderSpecs(list); ++i) {
    DisposeHandle(reinterpret_cast<FolderSpec*>(*list)[i].pathH);
  }
  Free(list);
}

}  // namespace

void DisposeDocHandles(DocWinInfo* doc) {
  size_t count;
  const DocRecord* table = DocRecordTable(&count);
  for (size_t i = 0; i < count; ++i) {
    Handle& h = doc->*(table[i].field);
    // A kSpecPaths row shares its list with a kFolderSpecs row, which already frees both the paths
    // and the list.
    if (table[i].kind == DocRecordKind::kFolderSpecs) FreeFolderSpecList(h);
    else if (table[i].kind != DocRecordKind::kSpecPaths) Free(h);
  }
  Free(doc->docAliasH);
  DisposeFolderArray(&doc->syncFolderInfoH);
  DisposeSyncInfo(&doc->syncFileInfoH);
  Free(doc->folderAExtraH);
  Free(doc->folderBExtraH);
  DisposeMultipleItems(&doc->multItemsArrayH);
  Free(doc->storedMultItemsRecords);
  Free(doc->conflictFolderArrayH);
  Free(doc->conflictFileArrayH);
  Free(doc->conflictFolderChainH);
  Free(doc->conflictFileChainAH);
  Free(doc->conflictFileChainNH);
}
