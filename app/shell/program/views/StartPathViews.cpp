/*
 * Connects the scan window and the start path to the rest of the program through callbacks.
 * AddStartPath fills the caller's window table, then hands over the menu switch, the two start
 * entries and the services; the small functions before it adapt program calls to the form those
 * callbacks need.
 */
#include "StartPathViews.h"

#include "AppMenus.h"
#include "LogWindow.h"
#include "PrefsWindow.h"
#include "RunControlUI.h"
#include "ScanProgress.h"
#include "SoundMenu.h"
#include "StartPath.h"
#include "WindowsM.h"

namespace {

void TryStart(DocWinInfo* doc, UInt8 suppressPreview, UInt8 automaticStart) {
  TryStartDocument(doc, suppressPreview, automaticStart);
}

void EnableMenusDuringScan(Boolean enable) {
  if (enable) EnableAllMenus();
  else DisableAllMenus();
}

// Returns false without trying to close anything when the document has no window.
Boolean CloseStartedDocument(DocWinInfo* doc) {
  WindowRef window = static_cast<WindowRef>(doc->docWindow);
  return window != nullptr && DoCloseWindow(window);
}

void PlayEndSound(ConstStr255Param name) { PlaySoundByName(name, true); }

void SelectMainLog() {
  // With no main log window the request is silently dropped.
  if (gMainLogWindow != nullptr) SelectLogWindow(gMainLogWindow);
}

}  // namespace

void AddStartPath(DocumentWindowsUI* ui) {
  ui->openScanWindow = OpenScanWindow;
  ui->scanWindow.close = ScanWindowCloseBox;
  ui->scanWindow.controlClick = ScanWindowControlClick;
  ui->scanWindow.contentClick = ScanWindowContentClick;
  ui->scanWindow.keyDown = ScanWindowKeyDown;
  ui->scanWindow.update = ScanWindowUpdate;
  ui->scanWindow.moved = ScanWindowMoved;
  ui->scanWindow.activate = ScanWindowActivate;
  SetScanWindowMenuSwitch(EnableMenusDuringScan);
  InstallStartPathEntries({DoStartButtonFor, TryStart});
  // The empty braces keep a service that is not set below from holding an indeterminate value.
  StartPathServices services{};
  services.closeDocIfNotQueued = CloseStartedDocument;
  services.playSound = PlayEndSound;
  services.selectLogWindow = SelectMainLog;
  services.updatePrefsWarningsCheckbox = UpdatePrefsWarningsCheckbox;
  InstallStartPathServices(services);
}
