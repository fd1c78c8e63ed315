// The File menu's document commands and the save prompt of a closing document.
#include "DocumentCommands.h"

#include <algorithm>
#include <cstring>

#include "AppHooks.h"
#include "AppInterfaces.h"
#include "CFString.h"
#include "DebugLog.h"
#include "DocCommands.h"
#include "DocDefaults.h"
#include "DocUpkeep.h"
#include "DocWindows.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "FileBasics.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "FileM.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "Navigation.h"
#include "QuickDraw.h"
#include "QuickLookPreview.h"
#include "RunWindows.h"
#include "SyncDB.h"
#include "SystemDiskWindow.h"
#include "TalvaneMain.h"
#include "TextUtils.h"
#include "Utility.h"
#include "WindowPositions.h"
#include "WindowsM.h"

namespace {

// The close of the installed document windows, which this module's close wraps.
void (*gOwnerClose)(WindowRef) = nullptr;

// A window's refcon holds its document record. A null window gives null, and so does a window
// whose refcon was never set, so callers test the result before using it.
DocWinInfo* RecordOf(WindowRef window) {
  return window == nullptr ? nullptr : static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
}

// The caller owns the returned string and must release it once the alert or chooser no longer
// needs it.
CFStringRef Text(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

// The window's title, or the document's name.
std::string TitleOf(const DocWinInfo* doc) {
  CFStringRef title = nullptr;
  // Stays empty when the document has no window, when the window has no title, or when the title's
  // UTF-8 form with its terminator does not fit the 1024-byte buffer.
  std::string out;
  if (doc->docWindow != nullptr &&
      CopyWindowTitleAsCFString(static_cast<WindowRef>(doc->docWindow), &title) == noErr && title != nullptr) {
    char buffer[1024];
    if (CFStringGetCString(title, buffer, sizeof buffer, kCFStringEncodingUTF8)) out = buffer;
    CFRelease(title);
  }
  return out;
}

void SetTitle(WindowRef window, const HFSUniStr255& name) {
  CFStringRef title = nullptr;
  (void)UniStrToCFString(&name, &title);
  // A name that could not be converted leaves the window with its present title.
  if (title == nullptr) return;
  (void)SetWindowTitleWithCFString(window, title);
  CFRelease(title);
}

// The save-changes alert: 1 Save, 2 Cancel, 3 Don't Save.
DialogItemIndex AskSaveChanges(const DocWinInfo* doc, bool quitting) {
  const std::string message = "Do you want to save the changes you made in the document \u201C" + TitleOf(doc) +
                              "\u201D before " + (quitting ? "quitting" : "closing") + "?";
  // The standard defaults are filled in first, and the fields set below then override them. In the
  // other order the defaults would wipe out the button texts.
  AlertStdCFStringAlertParamRec param{};
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  // Only this button text is created here, so it is the only one released below. The other two
  // buttons take the standard text, which is not ours to release.
  CFStringRef save = Text("Save");
  param.defaultText = save;
  param.cancelText = kAlertDefaultButtonText();
  param.otherText = kAlertDefaultButtonText();
  param.defaultButton = kAlertStdAlertOKButton;
  param.cancelButton = kAlertStdAlertCancelButton;
  CFStringRef error = Text(message.c_str());
  CFStringRef explanation = Text("Your changes will be lost if you don\u2019t save them.");
  DialogRef alert = nullptr;
  // Starts as Cancel so that an alert that cannot be created counts as a refusal: the document
  // stays open and its changes are kept.
  DialogItemIndex hit = kAlertStdAlertCancelButton;
  if (CreateStandardAlert(kAlertCautionAlert, error, explanation, &param, &alert) == noErr)
    (void)RunStandardAlert(alert, nullptr, &hit);
  CFRelease(error);
  CFRelease(explanation);
  CFRelease(save);
  return hit == 0 ? kAlertStdAlertCancelButton : hit;
}

// The discard-changes alert of Revert: true for Revert.
bool AskDiscardChanges(const DocWinInfo* doc) {
  const std::string message =
      "Do you want to revert to the saved version of the document \u201C" + TitleOf(doc) + "\u201D?";
  AlertStdCFStringAlertParamRec param{};
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  CFStringRef revert = Text("Revert");
  param.defaultText = revert;
  param.cancelText = kAlertDefaultButtonText();
  param.defaultButton = kAlertStdAlertOKButton;
  param.cancelButton = kAlertStdAlertCancelButton;
  CFStringRef error = Text(message.c_str());
  CFStringRef explanation = Text("Your current changes will be lost.");
  DialogRef alert = nullptr;
  // As in the save alert, a failure to show the question leaves Cancel here, so the revert does
  // not happen without an explicit answer.
  DialogItemIndex hit = kAlertStdAlertCancelButton;
  if (CreateStandardAlert(kAlertCautionAlert, error, explanation, &param, &alert) == noErr)
    (void)RunStandardAlert(alert, nullptr, &hit);
  CFRelease(error);
  CFRelease(explanation);
  CFRelease(revert);
  return hit == kAlertStdAlertOKButton;
}

// Runs a chooser; the chosen host path, or "" when cancelled or failed.
std::string RunChooser(NavDialogRef dialog, const char* logName) {
  // The dialog stays the caller's to dispose of, whatever the outcome. An empty result does not
  // tell a cancel from a failure; callers treat both as nothing chosen.
  std::string chosen;
  OSStatus err = NavDialogRun(dialog);
  if (err != noErr) {
    LogMessage(kLogClassError, logName, err);
    return chosen;
  }
  // The reply needs disposing only after NavDialogGetReply succeeded, and then even when it is not
  // a valid record. Just the first item of the selection is read.
  NavReplyRecord reply{};
  if (NavDialogGetReply(dialog, &reply) == noErr) {
    if (reply.validRecord) {
      char path[4096];
      Size size = 0;
      DescType type = 0;
      AEKeyword key = 0;
      if (AEGetNthPtr(&reply.selection, 1, typeFileURL, &key, &type, path, sizeof path - 1, &size) == noErr) {
        path[size] = 0;
        chosen = path;
      }
    }
    (void)NavDisposeReply(&reply);
  }
  return chosen;
}

// The location of an item by its host path: its volume, folder and name.
OSErr LocationOf(const std::string& path, FSVolumeRefNum* vRefNum, SInt32* dirID, HFSUniStr255* name) {
  FSRef ref;
  // The item must exist, since the path is resolved to a file reference first. The folder handed
  // back is the parent of the item, and the volume and folder are written only on success.
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
  FSCatalogInfo info{};
  if (err == noErr)
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, name, nullptr, nullptr);
  if (err != noErr) return err;
  *vRefNum = info.volume;
  *dirID = SInt32(info.parentDirID);
  return noErr;
}

// Stands in the window table's close entry, which returns nothing, so a refused close is passed on
// through gCloseCancelled. The actual closing happens inside CloseDocWindow, which calls the
// wrapped gOwnerClose.
void CloseByOwner(WindowRef window) {
  DocWinInfo* doc = RecordOf(window);
  if (!CloseDocWindow(window)) {
    gCloseCancelled = true;
    return;
  }
  (void)doc;
}

// What the upkeep asks of a document's window.
void DocumentWindowChange(DocWinInfo* doc, UInt32 change) {
  // A null record or a document without a window is accepted: every request but the menu rebuild
  // then does nothing.
  WindowRef window = doc == nullptr ? nullptr : static_cast<WindowRef>(doc->docWindow);
  switch (change) {
    case kDocWindowRetitle:
      if (window != nullptr) SetTitle(window, doc->docName);
      break;
    case kDocWindowClose:
      if (window != nullptr) (void)DoCloseWindow(window);
      break;
    case kDocWindowMenuRebuild: RebuildWindowMenu(); break;
    case kDocWindowDates:
    case kDocWindowModifiedMark:
      // Both changes mark the whole content area for redrawing rather than drawing at once, so
      // several in a row are covered by one update.
      if (window != nullptr) {
        Rect bounds;
        (void)GetPortBounds(window, &bounds);
        InvalWindowRect(window, &bounds);
      }
      break;
    default: break;
  }
}

constexpr SInt16 kNewDocumentDialog = 176;
// The dialog's position is both looked up and saved under this key, so the two calls must keep
// using the same one.
constexpr OSType kNewDocumentPositionKey = FourCC("News");

// Keys of the new-document dialog: S the first kind, B the second (the third
// when the second is already checked), Y the third.
Boolean NewDocumentKindFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (event->what == keyDown) {
    // The low byte of a key event's message is the character code. Items 4, 5 and 6 are the three
    // kinds.
    const char key = char(event->message & 0xFF);
    DialogItemIndex item = 0;
    if (key == 'S' || key == 's') item = 4;
    else if (key == 'B' || key == 'b') item = GetDialogItemCheck(dialog, 5) ? 6 : 5;
    else if (key == 'Y' || key == 'y') item = 6;
    // A key for a kind that is not offered finds its control disabled and goes on to the standard
    // filter. Otherwise returning true makes ModalDialog report the item as if it had been
    // clicked.
    if (item != 0) {
      ControlRef control = nullptr;
      if (GetDialogItemAsControl(dialog, item, &control) == noErr && control != nullptr && IsControlEnabled(control)) {
        *itemHit = item;
        return true;
      }
    }
  }
  return StandardModalFilter(dialog, event, itemHit);
}

}  // namespace

void InstallDocumentCommands() {
  // Each table is fetched, changed in a few entries and installed again, so entries set by others
  // survive.
  DocumentWindowsUI ui = DocumentWindows();
  // On a second call the table already holds CloseByOwner. Storing that as the owner's close would
  // make CloseDocWindow and CloseByOwner call each other without end.
  if (ui.documentWindow.close != CloseByOwner) gOwnerClose = ui.documentWindow.close;
  ui.documentWindow.close = CloseByOwner;
  ui.doFileMenu = DoFileMenu;
  ui.checkOpenDocuments = CheckOpenDocuments;
  InstallDocumentWindowsUI(ui);
  CompanionUI companion = Companion();
  companion.showSystemDiskWindow = ShowSystemDiskWindow;
  InstallCompanionUI(companion);
  AppHooks hooks = GetAppHooks();
  hooks.documentWindowChange = DocumentWindowChange;
  hooks.writeQuickLookPreview = WriteQuickLookPreview;
  InstallAppHooks(hooks);
}

Boolean ChooseNewDocumentKind(UInt16* kind) {
  const PrefsRecord* prefs = GetPrefsRecord();
  // Bits 1, 2 and 4 preselect the kind of the same value, the lowest set bit winning; bits 0x10,
  // 0x20 and 0x40 withdraw kinds 1, 2 and 4. With 0x52, kind 2 is preselected and 0x50 withdraws
  // both others, so it is taken without a question. With 0x42 the dialog appears with the third
  // kind disabled. With no preselecting bit, `*kind` keeps the caller's value, which must
  // therefore be set beforehand.
  const UInt32 flags = prefs == nullptr ? 0 : prefs->pNewDocumentFlags;
  // The preselected kind; when the other two are not offered, no question.
  if ((flags & 1) != 0) {
    *kind = 1;
    if ((flags & 0x60) == 0x60) return true;
  } else if ((flags & 2) != 0) {
    *kind = 2;
    if ((flags & 0x50) == 0x50) return true;
  } else if ((flags & 4) != 0) {
    *kind = 4;
    if ((flags & 0x30) == 0x30) return true;
  }
  DialogRef dialog = GetNewDialog(kNewDocumentDialog, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return true;  // the kind stays as the flags chose it
  // The current port is put back at the end, because showing and running the dialog can change it.
  GrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  const DialogItemIndex first = 4;
  // Kinds 1, 2 and 4 correspond to items 4, 5 and 6; a value other than 2 or 4 falls to item 4.
  DialogItemIndex checked = *kind == 2 ? 5 : *kind == 4 ? 6 : 4;
  for (DialogItemIndex item = first; item <= 6; ++item) SetDialogItemCheck(dialog, item, item == checked);
  EnableDialogItemControl(dialog, 4, (flags & 0x10) == 0);
  EnableDialogItemControl(dialog, 5, (flags & 0x20) == 0);
  EnableDialogItemControl(dialog, 6, (flags & 0x40) == 0);
  (void)SetDialogDefaultItem(dialog, kAlertStdAlertOKButton);
  (void)SetDialogCancelItem(dialog, kAlertStdAlertCancelButton);
  ShowDialogAtSavedPosition(dialog, kNewDocumentPositionKey);
  DialogItemIndex hit = 0;
  do {
    ModalDialog(NewDocumentKindFilter, &hit);
    // The dialog does not switch the boxes by itself, so a hit on one kind checks it and clears
    // the other two.
    if (hit >= 4 && hit <= 6) {
      checked = hit;
      for (DialogItemIndex item = first; item <= 6; ++item) SetDialogItemCheck(dialog, item, item == checked);
    }
  } while (hit != kAlertStdAlertOKButton && hit != kAlertStdAlertCancelButton && hit != 0);
  const bool ok = hit == kAlertStdAlertOKButton;
  // The choice is written only on OK. After a cancel `*kind` may still hold the preselected value,
  // so the caller must go by the result.
  if (ok) *kind = checked == 5 ? 2 : checked == 6 ? 4 : 1;
  SaveDialogPosition(dialog, kNewDocumentPositionKey);
  DisposeDialog(dialog);
  SetPort(savedPort);
  return ok;
}

void DoFileMenu(MenuItemIndex item) {
  // Cleared first so that the flag, once the command is done, tells about this command and not an
  // earlier one.
  gCommandStopped = false;
  switch (item) {
    case kFileNew: {
      // The kind used when the preferences preselect none.
      UInt16 kind = 2;
      if (!HasMemoryForDocument()) break;
      if (!ChooseNewDocumentKind(&kind)) break;
      NewDocument(kind);
      break;
    }
    case kFileOpen: (void)UserChooseSyncDocument(nullptr, true); break;
    case kFileOpenNoStart: (void)UserChooseSyncDocument(nullptr, false); break;
    case kFileClose: (void)DoCloseWindow(FrontWindow()); break;
    case kFileSave: DoSave(); break;
    case kFileSaveAs:
      if (gCurrentDoc != nullptr && gCurrentDoc->windowKind == kDocumentWindowKind) (void)DoSaveAs(gCurrentDoc);
      break;
    case kFileRevert: RevertDocument(); break;
    case kFileUninstall:
      if (Companion().uninstallAll) (void)Companion().uninstallAll();
      break;
    case kFileQueue: QueueDocumentsDialog(); break;
    case kFileQuit:
      // QuitPending also changes the wording of the save prompt from "closing" to "quitting".
      if (OpenQuitTimeDocuments()) QuitPending = true;
      break;
    default: break;
  }
}

void DoSave() {
  DocWinInfo* doc = gCurrentDoc;
  if (doc == nullptr || doc->windowKind != kDocumentWindowKind) return;
  // A nonzero fork reference means the document already has its file open and is saved in place; a
  // document without one must be given a name first. A cancelled chooser counts as a failure too,
  // and CloseDocWindow relies on the flag to keep the window open.
  if (doc->dataForkRef != 0) {
    if (SaveDocument(doc) != noErr) gCommandStopped = true;
  } else if (DoSaveAs(doc) != noErr) {
    gCommandStopped = true;
  }
}

OSErr DoSaveFileAs(FSVolumeRefNum* vRefNum, SInt32* dirID, const HFSUniStr255* title, HFSUniStr255* name,
                   Boolean* replacing) {
  NavDialogCreationOptions options{};
  OSStatus err = NavGetDefaultDialogCreationOptions(&options);
  if (err != noErr) {
    LogMessage(kLogClassError, "FileM:DoSaveFileAs: ERROR ^1 from 'NavGetDefaultDialogCreationOptions'!", err);
    return OSErr(err);
  }
  HFSUniStr255 proposed;
  MakeSaveAsName(title, &proposed);
  CFStringRef proposedText = nullptr;
  (void)UniStrToCFString(&proposed, &proposedText);
  CFStringRef windowTitle = Text("Save As");
  CFStringRef action = Text("Save");
  options.windowTitle = windowTitle;
  options.actionButtonLabel = action;
  options.saveFileName = proposedText;
  options.message = proposedText;
  NavDialogRef dialog = nullptr;
  err = NavCreateChooseObjectDialog(&options, nullptr, nullptr, nullptr, nullptr, &dialog);
  CFRelease(windowTitle);
  CFRelease(action);
  if (err != noErr) {
    // The proposed text can be null when its conversion failed, and it must be released on this
    // path as well as after the chooser has run.
    if (proposedText != nullptr) CFRelease(proposedText);
    LogMessage(kLogClassError, "FileM:DoSaveFileAs: ERROR ^1 from 'NavCreatePutFileDialog'!", err);
    return OSErr(err);
  }
  std::string chosen = RunChooser(dialog, "FileM:UserChooseSyncDocument: ERROR ^1 from 'NavDialogRun'!");
  NavDialogDispose(dialog);
  if (proposedText != nullptr) CFRelease(proposedText);
  // Cancelling and a failed chooser both end here, with no output written.
  if (chosen.empty()) return -1;
  // The typed path names the new document in an existing folder.
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  // The path is split by hand because the new item need not exist yet. "/Work/Plans/" has lost its
  // final slash and gives folder "/Work" and leaf "Plans"; "/Plans" has its slash at 0 and gives
  // folder "/".
  const size_t slash = chosen.rfind('/');
  if (slash == std::string::npos) return -1;
  const std::string folder = slash == 0 ? "/" : chosen.substr(0, slash);
  const std::string leaf = chosen.substr(slash + 1);
  FSRef folderRef;
  FSCatalogInfo info{};
  Boolean isDir = false;
  OSErr result = FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &folderRef, &isDir);
  // A parent that exists but is a file is refused like a missing folder.
  if (result == noErr && !isDir) result = dirNFErr;
  if (result == noErr)
    result = FSGetCatalogInfo(&folderRef, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  if (result == noErr) result = HostNameToHFSUniStr255(leaf.data(), leaf.size(), name);
  // The user is told of the error here, so callers can simply return it.
  if (result != noErr || name->length == 0) {
    (void)ReportFileError(result != noErr ? result : OSErr(bdNamErr));
    return result != noErr ? result : OSErr(bdNamErr);
  }
  // Whether something is replaced is judged by the package's name, not the typed one, as the
  // package is what would be in the way.
  HFSUniStr255 packageName;
  MakePackageName(name, &packageName);
  FSRef existing;
  *replacing = FSMakeFSRefUnicode(&folderRef, packageName.length, packageName.unicode, 0, &existing) == noErr;
  *vRefNum = info.volume;
  *dirID = SInt32(info.nodeID);
  return noErr;
}

OSErr DoSaveAs(DocWinInfo* doc) {
  FSVolumeRefNum vRefNum = 0;
  SInt32 dirID = 0;
  HFSUniStr255 name{}, title{};
  Boolean replacing = false;
  const std::string titleText = TitleOf(doc);
  (void)HostNameToHFSUniStr255(titleText.data(), titleText.size(), &title);
  OSErr err = DoSaveFileAs(&vRefNum, &dirID, &title, &name, &replacing);
  if (err != noErr) return err;
  // Onto an open document's own file.
  HFSUniStr255 dataName = name;
  // TranslatePackageSpec gets copies to change, since SaveNewFile still needs the chosen name,
  // volume and folder as they were.
  FSVolumeRefNum dataVRefNum = vRefNum;
  SInt32 dataDirID = dirID;
  HFSUniStr255 packageName;
  MakePackageName(&dataName, &packageName);
  dataName = packageName;
  if (replacing && TranslatePackageSpec(&dataName, &dataVRefNum, &dataDirID) == noErr &&
      SelectOpenDocumentWindow(&dataName, dataVRefNum, dataDirID)) {
    // That window is now the current one.
    if (gCurrentDoc == doc) return SaveDocument(doc);
    // A flag left set from before would make the other document's successful save look like a
    // failed one inside CloseDocWindow.
    gCommandStopped = false;
    // The other document may ask about its own changes. If the user cancels there, the Save As is
    // dropped before anything is written; otherwise this document is made current again, as the
    // close had switched to the other.
    if (!CloseDocWindow(static_cast<WindowRef>(gCurrentDoc->docWindow))) return userCanceledErr;
    (void)SetCurrentDocument(static_cast<WindowRef>(doc->docWindow));
  }
  // The replaced item goes only once the new package is whole (SaveNewFile).
  err = SaveNewFile(doc, &name, vRefNum, dirID);
  if (err != noErr) return err;
  // Reached only after a successful save, so a failure leaves the title, the Window menu and the
  // recent documents untouched.
  SetTitle(static_cast<WindowRef>(doc->docWindow), doc->docName);
  RebuildWindowMenu();
  if (SettingsDialogs().addRecentDocument) SettingsDialogs().addRecentDocument(&doc->docName, doc->docVRefNum, doc->docDirID);
  return noErr;
}

void RevertDocument() {
  DocWinInfo* doc = gCurrentDoc;
  // Without an open file there is no saved version to go back to.
  if (doc == nullptr || doc->windowKind != kDocumentWindowKind || doc->dataForkRef == 0) return;
  // An unmodified document is left alone without a question.
  if (!doc->docModified || !AskDiscardChanges(doc)) return;
  if (RevertDocumentFile(doc) != noErr) {
    gCommandStopped = true;
    return;
  }
  WindowRef window = static_cast<WindowRef>(doc->docWindow);
  Rect bounds;
  (void)GetPortBounds(window, &bounds);
  InvalWindowRect(window, &bounds);
}

Boolean CloseDocWindow(WindowRef window) {
  DocWinInfo* doc = RecordOf(window);
  // A window without a record has nothing to save and does not hold up the caller, so this counts
  // as success.
  if (doc == nullptr) return true;
  // The window is brought forward so the user sees which document the questions concern. Making it
  // current matters as well: DoSave works on gCurrentDoc and would otherwise save a different
  // document.
  ShowWindow(window);
  SelectWindow(window);
  (void)SetCurrentDocument(window);
  // Leaving the queue is settled before the save prompt, so a refusal here stops the close before
  // anything is saved.
  if (doc->windowKind == kDocumentWindowKind && !ConfirmDequeueOnClose(doc)) {
    gCommandStopped = true;
    return false;
  }
  if (doc->windowKind == kDocumentWindowKind && doc->docModified) {
    switch (AskSaveChanges(doc, QuitPending)) {
      case kAlertStdAlertOKButton:
        DoSave();
        if (gCommandStopped) return false;
        break;
      case kAlertStdAlertOtherButton: break;  // Don't Save
      default:
        gCommandStopped = true;
        return false;
    }
  }
  // The wrapped close is called directly. Going through the table's entry would lead back to
  // CloseByOwner and into this method again.
  if (gOwnerClose != nullptr) gOwnerClose(window);
  return true;
}

Boolean UserChooseSyncDocument(FSSpec* specOut, Boolean allowStart) {
  NavDialogCreationOptions options{};
  OSStatus err = NavGetDefaultDialogCreationOptions(&options);
  if (err != noErr) {
    LogMessage(kLogClassError, "FileM:UserChooseSyncDocument: ERROR ^1 from 'NavGetDefaultDialogCreationOptions'!",
               err);
    return false;
  }
  NavDialogRef dialog = nullptr;
  err = NavCreateChooseObjectDialog(&options, nullptr, nullptr, nullptr, nullptr, &dialog);
  if (err != noErr) {
    LogMessage(kLogClassError, "FileM:UserChooseSyncDocument: ERROR ^1 from 'NavCreateGetFileDialog'!", err);
    return false;
  }
  const std::string chosen = RunChooser(dialog, "FileM:UserChooseSyncDocument: ERROR ^1 from 'NavDialogRun'!");
  NavDialogDispose(dialog);
  if (chosen.empty()) return false;
  FSVolumeRefNum vRefNum = 0;
  SInt32 dirID = 0;
  HFSUniStr255 name{};
  if (LocationOf(chosen, &vRefNum, &dirID, &name) != noErr) return false;
  // With `specOut` nothing is opened and `allowStart` plays no part.
  if (specOut != nullptr) {
    specOut->vRefNum = vRefNum;
    specOut->parID = dirID;
    Str255 pname;
    UniStrToPString(&name, pname);
    // An FSSpec name holds at most 63 bytes after its length byte, so a longer name is cut: 80
    // bytes become 63.
    const UInt8 n = std::min<UInt8>(pname[0], 63);
    specOut->name[0] = n;
    std::memcpy(specOut->name + 1, pname + 1, n);
    return true;
  }
  // The last argument has the opposite sense, so Open passes false and Open without starting
  // passes true.
  OpenDocument(&name, vRefNum, dirID, false, false, 0, !allowStart);
  return true;
}
