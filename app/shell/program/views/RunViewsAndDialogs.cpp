// The run views and the settings dialogs behind the program's tables.
#include "RunViewsAndDialogs.h"

#include <algorithm>
#include <cstring>

#include "AboutWindow.h"
#include "AppMenus.h"
#include "CopyComplete.h"
#include "DialogHelpers.h"
#include "DocWindowServices.h"
#include "EngineQuestions.h"
#include "FileFilter2.h"
#include "FilesToCopyWindow.h"
#include "FolderFilter.h"
#include "KPPrefsCore.h"
#include "LogWindow.h"
#include "MainWindow.h"
#include "MultipleItemsDialog.h"
#include "NavDialogs.h"
#include "OptionDialogs.h"
#include "OptionsMenu.h"
#include "PrefsWindow.h"
#include "PrivsetUtils.h"
#include "RecentMenu.h"
#include "RunViewHooks.h"
#include "RunWindows.h"
#include "ScanOptions.h"
#include "ScanProgress.h"
#include "StartOptions.h"
#include "StartPathViews.h"
#include "StatusWindow.h"
#include "TalvaneMain.h"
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

Boolean CompletionOptionsDialog(DocWinInfo* doc) { return GetCompletionOptions(doc); }

// The multiple-items dialog marks the document itself.
Boolean MultipleItemsDialog(DocWinInfo* doc) {
  GetMultipleItems(doc);
  return false;
}

// After move mode was confirmed: the window's controls, master switches,
// arrow and the Options menu's direction items.
void AfterMoveOptions(DocWinInfo* doc) {
  EnableMainWindowControls(doc);
  SetMasterFolderControls(doc);
  UpdateDirectionMenuItems(doc);
}

void SetMainLogWindowFont() {
  const PrefsRecord* prefs = GetPrefsRecord();
  if (gMainLogWindow != nullptr && prefs != nullptr)
    SetLogWindowFont(gMainLogWindow, prefs->pLogFontName, prefs->pLogFontSize);
}

}  // namespace

// The document window's folder chooser: starts at the side's stored folder
// and, when the user chooses, stores the new folder's reference, volume ID
// and volume creation date in the document.
Boolean SelectDocumentFolder(DocWinInfo* doc, SInt16 side, SInt32* dirID, FSVolumeRefNum* vRefNum) {
  const bool a = side == 1;
  UInt32 chosenDir = 0;
  const Boolean chosen = SelectFolder(reinterpret_cast<FolderPathHandle*>(a ? &doc->folderPathA : &doc->folderPathB),
                                      a ? &doc->volumeIDA : &doc->volumeIDB,
                                      a ? &doc->volCreateDateA : &doc->volCreateDateB, &chosenDir, vRefNum, side);
  if (chosen) *dirID = SInt32(chosenDir);
  return chosen;
}

Boolean AuthenticateAdministrator() { return AuthenticateUser(false); }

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
  ui->showStartOptions = ShowStartOptions;
  ui->doOptionsMenu = DoOptionsMenu;
  ui->optionGroupsInUse = OptionGroupsInUse;
  ui->getAutoConnectInfo = GetAutoConnectInfo;
  ui->getCompletionOptions = CompletionOptionsDialog;
  ui->showFileAllocOptions = ShowFileAllocOptions;
  ui->doRecentMenu = DoRecentMenu;
  ui->setUpRecentMenu = SetUpRecentMenu;
  ui->addRecentDocument = AddOpenedDocument;
}

void AddRunViewAndDialogHooks(AppHooks* hooks) {
  AddRunViewHooks(hooks);
  hooks->addRecentDocument = NoteRecentDocument;
  hooks->enableDocStartButton = EnableDocStartButton;
}

// The scan window's counting and cancel, with the engine's questions asked
// in the root link's dialogs.
class ProgramScanCallbacks : public ScanWindowCallbacks {
 public:
  SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) override {
    return dialogs_.AskAliasResolveError(alias, error);
  }
  SInt16 AskAliasWithinTopFolder(const FSRef* alias) override { return dialogs_.AskAliasWithinTopFolder(alias); }
  Boolean AskFolderAlreadyScanned(const FSRef* folder) override { return dialogs_.AskFolderAlreadyScanned(folder); }
  SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) override {
    return dialogs_.HandleCantFindFolder(isCopyList, listKind, entry);
  }

 private:
  DialogScanCallbacks dialogs_;
};
ProgramScanCallbacks gProgramScanCallbacks;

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
  options.busyWord = &gBusyFlags;
  options.startOptions = ShowStartOptions;
  options.multipleItems = MultipleItemsDialog;
  options.afterMove = AfterMoveOptions;
  options.wakeupOptions = GetWakeupOptions;
  SetOptionsMenuServices(options);
  SetPreviewFilterDialogs(PreviewFilterDialogs{EditDocumentFileFilter, EditDocumentFolderFilter});
  // The document window's folder chooser, start options and administrator
  // rights (its Start is the program's: see StartPathViews).
  DocWindowServices docWindow = DocWindowServicesInForce();
  docWindow.showStartOptions = ShowStartOptions;
  docWindow.authenticateUser = AuthenticateAdministrator;
  docWindow.selectFolder = SelectDocumentFolder;
  InstallDocWindowServices(docWindow);
}

void DisposeRunViewsAndDialogs() {
  for (WindowRef window : GetWindowList()) {
    const DocWinInfo* doc = static_cast<const DocWinInfo*>(GetWindowRefConPtr(window));
    if (doc != nullptr && doc->windowKind == kRunCompleteWindowKind) DisposeCopyCompleteWindow(window);
  }
  DisposeAllLogWindowsForTesting();
  DisposeStatusWindowForTesting();
  DisposeScanWindowForTesting();
  ResetPrefsWindowForTesting();
  ResetAboutWindowForTesting();
  DisposeRecentList();
}

void InstallRunViewsAndDialogs(DocumentWindowsUI windows) {
  AddRunViewWindows(&windows);
  AddStartPath(&windows);
  InstallDocumentWindowsUI(windows);
  InstallRunViewsUI(ProgramRunViewsUI());
  SettingsDialogsUI dialogs{};
  AddSettingsDialogs(&dialogs);
  InstallSettingsDialogsUI(dialogs);
  InstallDialogServices();
  InstallRootLinkUI();
  UseScanWindowCallbacks(&gProgramScanCallbacks);
  InstallScanCallbacks(&gProgramScanCallbacks);
}
