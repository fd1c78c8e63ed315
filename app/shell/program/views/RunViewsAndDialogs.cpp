// The run views and the settings dialogs behind the program's tables.
#include "RunViewsAndDialogs.h"

#include <algorithm>
#include <cstring>

#include "AboutWindow.h"
#include "AppMenus.h"
#include "CopyComplete.h"
#include "DialogHelpers.h"
#include "EngineQuestions.h"
#include "KPPrefsCore.h"
#include "LogWindow.h"
#include "MultipleItemsDialog.h"
#include "OptionsMenu.h"
#include "PrefsWindow.h"
#include "RecentMenu.h"
#include "RunViewHooks.h"
#include "StatusWindow.h"
#include "WindowsM.h"

namespace {

// ---- the status and log windows ----------------------------------------------

void InitStatusWindow() {
  InitStatus();
  (void)CreateStatusWindow();  // hidden until a run or the Window menu shows it
}

void ShowIdleStatusWindow() { ShowStatusWindow(nullptr); }

void SelectMainLogWindow() {
  if (gMainLogWindow != nullptr) SelectLogWindow(gMainLogWindow);
}

void ShowMainLogWindow() {
  if (gMainLogWindow != nullptr) ShowLogWindow(gMainLogWindow);
}

WindowRef MainLogWindow() { return gMainLogWindow; }

void CopyMainLogSelection() {
  if (gMainLogWindow != nullptr) CopyLogSelection(gMainLogWindow);
}

void OpenLogViewer(const HFSUniStr255* title, const char* fileName, SInt16 key) {
  Str255 name;
  const size_t length = std::min<size_t>(std::strlen(fileName), 255);
  name[0] = UInt8(length);
  std::memcpy(name + 1, fileName, length);
  CFStringRef text = CFStringCreateWithCharacters(nullptr, title->unicode, title->length);
  OpenLog(text, name, key, false);
  if (text != nullptr) CFRelease(text);
}

void SelectLogViewerByKey(SInt16 key) { SelectLogWindowByKey(key); }

// The log window draws, scrolls by key and wheel and closes through its own
// handler; the clicks in its text and bars come here.
void LogContentClick(WindowRef window, Point where, EventModifiers modifiers) {
  if (LogWindowState* s = GetLogWindowState(window)) {
    LogWindowContentClick(s, where, modifiers);  // `where` is local already
  }
}

void LogControlClick(WindowRef window, ControlRef control, ControlPartCode part, Point) {
  if (LogWindowState* s = GetLogWindowState(window)) LogScrollBarAction(s, control, part);
}

// ---- the run ----------------------------------------------------------------

void RunStarted(DocWinInfo* doc, const std::string&, const std::string&) {
  StatusRecord* r = PrepareRunStatus(nullptr);
  if (r == nullptr) return;
  gCopyErrorCount = 0;
  StartRunStatus(r, &doc->docName, &doc->folderUniNameA, &doc->folderUniNameB, doc->masterSide, doc->syncKind, 0);
  SetStatusButtons(r, kStatusButtonsRunning);
  ShowStatusWindow(r);
}

void RunFinished(DocWinInfo* doc, SInt32 itemsDone, UInt64 bytesWritten, Boolean) {
  StatusRecord* r = GetStatusRecord(gStatusWindow);
  if (r == nullptr) return;
  const UInt64 kbDone = (bytesWritten + 1023) / 1024;
  r->engine.totalItems = std::max(r->engine.totalItems, itemsDone);
  r->engine.itemsShownDone = itemsDone;
  r->engine.totalKB = std::max(r->engine.totalKB, kbDone);
  r->engine.itemsLeft = r->engine.totalItems - itemsDone;
  r->engine.kbShownDone = kbDone;
  r->engineRef = nullptr;
  FinishRunStatus(r, doc->syncKind);
  UpdateAllStatusFields(r);
  DrawControls(r->window);  // the run ended within one tick: no update came between
  // The first run's log: the Window menu gets its item and the run-complete
  // window's Show Log its viewer.
  static bool logItemTried = false;
  if (gMainLogWindow == nullptr && !logItemTried) {
    AddMainLogMenuItem();
    logItemTried = gMainLogWindow == nullptr;
  }
  ShowCopyCompleteWindow(&doc->docName, r, kbDone, doc->syncKind);
}

// ---- the settings dialogs ---------------------------------------------------

void ShowAboutPage(SInt16 page) { ShowAboutWindow(page); }

void AddOpenedDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID) {
  NoteRecentDocument(name, vRefNum, UInt32(dirID));
}

std::string AboutItemText() {
  MenuRef apple = GetMenuHandle(kAppleMenuID);
  return apple != nullptr ? GetMenuItemTextUTF8(apple, 1) : std::string();
}

void SetMainLogWindowFont() {
  const PrefsRecord* prefs = GetPrefsRecord();
  if (gMainLogWindow != nullptr && prefs != nullptr)
    SetLogWindowFont(gMainLogWindow, prefs->pLogFontName, prefs->pLogFontSize);
}

}  // namespace

void AddRunViewWindows(DocumentWindowsUI* ui) {
  ui->logWindow.contentClick = LogContentClick;
  ui->logWindow.controlClick = LogControlClick;
  ui->initStatus = InitStatusWindow;
  ui->showStatusWindow = ShowIdleStatusWindow;
  ui->selectLogWindow = SelectMainLogWindow;
  ui->showLogWindow = ShowMainLogWindow;
  ui->mainLogWindow = MainLogWindow;
  ui->copyLogSelection = CopyMainLogSelection;
  // The engine's run writes the sync log ("talvane.log") itself: the main log
  // window is the viewer of that log the Window menu's log item opens, not a
  // second log this window would open for writing.
  ui->openLog = OpenLogViewer;
  ui->selectLogWindowByKey = SelectLogViewerByKey;
}

RunViewsUI ProgramRunViewsUI() {
  RunViewsUI ui{};
  ui.runStarted = RunStarted;
  ui.runFinished = RunFinished;
  return ui;
}

void AddSettingsDialogs(SettingsDialogsUI* ui) {
  ui->showAboutWindow = ShowAboutPage;
  ui->hideAboutWindow = HideAboutWindow;
  ui->showPrefsWindow = ShowPrefsWindow;
  ui->doRecentMenu = DoRecentMenu;
  ui->setUpRecentMenu = SetUpRecentMenu;
  ui->addRecentDocument = AddOpenedDocument;
}

void AddRunViewAndDialogHooks(AppHooks* hooks) {
  AddRunViewHooks(hooks);
  hooks->addRecentDocument = NoteRecentDocument;
}

void InstallDialogServices() {
  KeepRecentListInPrefs();
  EditMenuActions actions{};
  AddRunViewEditActions(&actions);
  actions.showPrefsWindow = ShowPrefsWindow;
  SetEditMenuActions(actions);
  PrefsWindowServices services;
  services.selectMainLogWindow = SelectMainLogWindow;
  services.setLogWindowFont = SetMainLogWindowFont;
  SetPrefsWindowServices(services);
  SetAboutItemTextProc(AboutItemText);
  OptionsMenuServices options;
  options.multipleItemsInUseAlert = ShowMultipleItemsInUseAlert;
  SetOptionsMenuServices(options);
}

void DisposeRunViewsAndDialogs() {
  for (WindowRef window : GetWindowList()) {
    const DocWinInfo* doc = static_cast<const DocWinInfo*>(GetWindowRefConPtr(window));
    if (doc != nullptr && doc->windowKind == kRunCompleteWindowKind) DisposeCopyCompleteWindow(window);
  }
  DisposeAllLogWindowsForTesting();
  DisposeStatusWindowForTesting();
  ResetPrefsWindowForTesting();
  ResetAboutWindowForTesting();
  DisposeRecentList();
}

void InstallRunViewsAndDialogs(DocumentWindowsUI windows) {
  AddRunViewWindows(&windows);
  InstallDocumentWindowsUI(windows);
  InstallRunViewsUI(ProgramRunViewsUI());
  SettingsDialogsUI dialogs{};
  AddSettingsDialogs(&dialogs);
  InstallSettingsDialogsUI(dialogs);
  InstallDialogServices();
  InstallRootLinkUI();
}
