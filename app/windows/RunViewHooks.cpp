// The run views' hooks: the sync log lent to the root helper and taken
// back, and the copy-error dialog of the status window's job.
#include "RunViewHooks.h"

#include "CopyComplete.h"
#include "LogWindow.h"
#include "StatusWindow.h"

namespace {

Handle LendSyncLog() { return BorrowLogWriteLocal(true); }

UInt8 AskAboutItem(SInt32 error, SInt32 message, Handle path, Boolean isFile) {
  StatusRecord* status = GetStatusRecord(gStatusWindow);
  if (status == nullptr) return kCopyErrorSkip;  // no status window: nobody to ask
  return CopyErrorDialog(status, error, message, path, isFile);
}

void CopyFrontLogSelection() { CopyLogSelection(FrontWindow()); }

}  // namespace

void AddRunViewHooks(AppHooks* hooks) {
  hooks->borrowLogWrite = LendSyncLog;
  hooks->restoreLogWrite = RestoreLogFileWrite;
  hooks->copyErrorDialog = AskAboutItem;
}

void AddRunViewEditActions(EditMenuActions* actions) { actions->copyLogSelection = CopyFrontLogSelection; }
