// What the document code asks of the application: the alert procedure the
// application installs, and stand-ins for a process without its windows.
#include "DebugLog.h"
#include "FileIO.h"

namespace {

// Installed by the application at start-up; main thread only.
CantSaveAlertProc gCantSaveAlert = nullptr;

}  // namespace

void SetCantSaveAlertProc(CantSaveAlertProc proc) { gCantSaveAlert = proc; }

void CantSaveDocumentAlert(const char* key, const HFSUniStr255* docName) {
  LogUniStrings(docName, nullptr, nullptr);
  LogCStrings(nullptr, key, nullptr);
  LogMessage(kLogClassError, "FileIO:CantSaveDocumentAlert: '^v1' not saved (^v2).");
  if (gCantSaveAlert != nullptr) gCantSaveAlert(key, docName);
}

// Weak: the application's definitions replace them.
void __attribute__((weak)) KeepWendralDocInfo(DocWinInfo* doc) {}

void __attribute__((weak)) WriteQuickLookPreview(WindowRef window, const FSRef* packageRef) {}
