// The current window and its record.
#include "DocWindows.h"

#include "DocDefaults.h"
#include "Resources.h"

// These functions keep gCurrentDoc in step with gCurrentWindow. SetCurrentDocument takes the
// record from the window's reference constant and falls back to the default record. Creation and
// disposal both go through it, so the pair changes together.
WindowRef gCurrentWindow = nullptr;
WindowRef gAboutWindow = nullptr;
Handle gIntl2Handle = nullptr;

DocWinInfo* NewDocWinInfo(WindowRef window) {
  DocWinInfo* doc = NewDocWinInfoRecord();
  if (doc == nullptr) return nullptr;
  SetWindowRefConPtr(window, doc);
  SetCurrentDocument(window);
  return doc;
}

DocWinInfo* SetCurrentDocument(WindowRef window) {
  if (window == gCurrentWindow) {
    // The record is compared too, because NewDocWinInfo may attach a new one to a window that is
    // already current.
    if (window == nullptr || GetWindowRefConPtr(window) == gCurrentDoc) return gCurrentDoc;
  }
  gCurrentWindow = window;
  if (window == nullptr || window == gAboutWindow) {
    gCurrentDoc = GetDefaultDocWinInfo();
  } else {
    gCurrentDoc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
    // A window without a record (a dialog, say) selects the default record
    // rather than leaving no record current.
    if (gCurrentDoc == nullptr) gCurrentDoc = GetDefaultDocWinInfo();
  }
  return gCurrentDoc;
}

void DisposeDocWinInfoWindow(WindowRef window) {
  if (window == nullptr) return;
  // This comes before the record is freed, so that gCurrentDoc moves to the default record first.
  if (window == gCurrentWindow) SetCurrentDocument(nullptr);
  auto* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
  SetWindowRefConPtr(window, nullptr);
  if (doc != GetDefaultDocWinInfo()) DisposeDocWinInfoRecord(doc);
  HideWindow(window);
  DisposeWindow(window);
}

void LoadItl2Resource() { gIntl2Handle = GetIntlResource(2); }
