// The application's hook table and its defaults.
#include "AppHooks.h"

#include "MacErrors.h"

UInt32 gModalDefaultDeadline = 0;

namespace {

void NoParamText(ConstStr255Param, ConstStr255Param, ConstStr255Param, ConstStr255Param) {}
// A zero length byte makes `text` a valid empty Pascal string, so a caller can use it without
// checking whether anyone filled it.
void NoGetParamText(int, Str255 text) { text[0] = 0; }
SInt16 NoErrorDlog(SInt16, SInt16) { return 0; }
SInt16 NoModalDlog(SInt16) { return 0; }
SInt16 NoFileErrorDialog(SInt16, UInt32) { return 0; }
void NoCantSaveDocumentAlert(const char*, const HFSUniStr255*) {}
void NoKeepWendralDocInfo(DocWinInfo*) {}
void NoWriteQuickLookPreview(WindowRef, const FSRef*) {}
void NoDocumentWindowChange(DocWinInfo*, UInt32) {}
void NoAddRecentDocument(const HFSUniStr255*, FSVolumeRefNum, UInt32) {}
OSErr NoOpenListedDocument(const HFSUniStr255*, FSVolumeRefNum, UInt32) { return unimpErr; }
Boolean NoLocateListedDocument(const HFSUniStr255*, HFSUniStr255*, FSVolumeRefNum*, UInt32*) { return false; }
Handle NoDocumentList() { return nullptr; }
void NoQueueDocument(DocWinInfo*, UInt8, UInt8) {}
Boolean NoConflictDialog(ConflictState*) { return true; }
Handle NoBorrowLogWrite() { return nullptr; }
void NoRestoreLogWrite() {}
UInt8 NoCopyErrorDialog(SInt32, SInt32, Handle, Boolean) { return 5; }
Boolean NoConflictCheck(FolderArray*, FileArray*, DocWinInfo*, UInt32, UInt32) { return true; }

// Works on a copy, so the caller's table stays as it was. A function added to AppHooks needs its
// own line here, because callers of GetAppHooks() call through the table without testing for null.
// volumeAskUI is passed on unchanged, since null is a meaningful answer there.
AppHooks WithDefaults(AppHooks h) {
  if (h.paramText == nullptr) h.paramText = NoParamText;
  if (h.getParamText == nullptr) h.getParamText = NoGetParamText;
  if (h.errorDlog == nullptr) h.errorDlog = NoErrorDlog;
  if (h.modalDlog == nullptr) h.modalDlog = NoModalDlog;
  if (h.fileErrorDialog == nullptr) h.fileErrorDialog = NoFileErrorDialog;
  if (h.cantSaveDocumentAlert == nullptr) h.cantSaveDocumentAlert = NoCantSaveDocumentAlert;
  if (h.keepWendralDocInfo == nullptr) h.keepWendralDocInfo = NoKeepWendralDocInfo;
  if (h.noteWendralDocChanged == nullptr) h.noteWendralDocChanged = NoKeepWendralDocInfo;
  if (h.writeQuickLookPreview == nullptr) h.writeQuickLookPreview = NoWriteQuickLookPreview;
  if (h.documentWindowChange == nullptr) h.documentWindowChange = NoDocumentWindowChange;
  if (h.addRecentDocument == nullptr) h.addRecentDocument = NoAddRecentDocument;
  if (h.openListedDocument == nullptr) h.openListedDocument = NoOpenListedDocument;
  if (h.locateListedDocument == nullptr) h.locateListedDocument = NoLocateListedDocument;
  if (h.copyDocumentList == nullptr) h.copyDocumentList = NoDocumentList;
  if (h.queueDocument == nullptr) h.queueDocument = NoQueueDocument;
  if (h.conflictDialog == nullptr) h.conflictDialog = NoConflictDialog;
  if (h.borrowLogWrite == nullptr) h.borrowLogWrite = NoBorrowLogWrite;
  if (h.restoreLogWrite == nullptr) h.restoreLogWrite = NoRestoreLogWrite;
  if (h.copyErrorDialog == nullptr) h.copyErrorDialog = NoCopyErrorDialog;
  if (h.checkConflicts == nullptr) h.checkConflicts = NoConflictCheck;
  // A lambda without captures converts to a plain function pointer, so this default needs no named
  // function.
  if (h.enableDocStartButton == nullptr) h.enableDocStartButton = [](DocWinInfo*, Boolean) {};
  if (h.updateWindow == nullptr) h.updateWindow = [](const EventRecord*) {};
  return h;
}

// The table is built on first use and starts with every default in place, so a hook can be called
// before anything was installed, even while other files' globals are being constructed.
AppHooks& Installed() {
  static AppHooks hooks = WithDefaults(AppHooks{});
  return hooks;
}

}  // namespace

// Replaces the whole table instead of merging: a hook left null in a second installation goes back
// to its default, not to the function installed before. The assignment is made in place and
// without a lock, so references handed out earlier by GetAppHooks() show the new functions at
// once.
void InstallAppHooks(const AppHooks& hooks) { Installed() = WithDefaults(hooks); }

const AppHooks& GetAppHooks() { return Installed(); }
