// The document window: its controls, boxes and record kept in step.
#include "MainWindow.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <map>
#include <memory>

#include "Aliases.h"
#include "Appearance.h"
#include "AppGlobals.h"
#include "AppMenus.h"
#include "CarbonEvents.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocWindowServices.h"
#include "DocWindows.h"
#include "Dialogs.h"
#include "DragSupport.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "DateTimeUtils.h"
#include "HFSUniUtils.h"
#include "Icons.h"
#include "KPPrefs.h"
#include "MacMemory.h"
#include "KPPrefsCore.h"
#include "Menus.h"
#include "MultipleItemsDialog.h"
#include "PathPopUps.h"
#include "Resources.h"
#include "StartPath.h"
#include "DocResources.h"
#include "SyncDB.h"
#include "TextUtils.h"
#include "Utility.h"
#include "VolumeInfo.h"
#include "TalvaneMain.h"
#include "WindowsM.h"

#include <unistd.h>

namespace {

// Copied in whole by InstallDocWindowServices. An entry may be null, so each caller here tests its
// entry before the call and has a fallback or does nothing.
DocWindowServices gServices{};

// The layout of DLOG 100, read once: item 0 is the content rectangle.
Rect gLayout[kLayoutItems + 1]{};
// Also set when the dialog could not be made, so the fallback rectangles then stay in force and
// the dialog is not tried again.
bool gLayoutLoaded = false;

// The map owns the states. A pointer from GetMainWindowState stays good while other windows open
// and close, and ends when MainWindowClose erases this document's entry.
std::map<const DocWinInfo*, std::unique_ptr<MainWindowState>> gStates;

// The window a drop event or a control belongs to.
DocWinInfo* DocOfWindow(WindowRef window) {
  return window ? static_cast<DocWinInfo*>(GetWindowRefConPtr(window)) : nullptr;
}

// The dialog serves only as a template: its item rectangles are copied out and it is disposed of
// at once. Whatever reads gLayout must come after this call. In the fallback, item 1 gets top 30,
// left 10, bottom 48, right 110, and item 2 starts at top 50, so the boxes are 18 pixels high with
// 2 pixels between them.
void LoadMainWindowLayout() {
  if (gLayoutLoaded) return;
  DialogRef dialog = GetNewDialog(kMainWindowDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    // Without the layout the window still opens, with its boxes in a row.
    for (SInt16 i = 1; i <= kLayoutItems; ++i)
      gLayout[i] = Rect{SInt16(10 + 20 * i), 10, SInt16(28 + 20 * i), 110};
    gLayout[0] = Rect{0, 0, 240, 460};
    gLayoutLoaded = true;
    return;
  }
  for (SInt16 i = 1; i <= kLayoutItems; ++i) {
    DialogItemType type;
    Handle handle;
    GetDialogItem(dialog, i, &type, &handle, &gLayout[i]);
  }
  // The bounds come in global coordinates. Item 0 keeps only their size with its origin at 0, 0,
  // so a content of 100..340 by 200..660 is stored as 0, 0, 240, 460.
  Rect content{};
  (void)GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &content);
  gLayout[0] = Rect{0, 0, SInt16(content.bottom - content.top), SInt16(content.right - content.left)};
  DisposeDialog(dialog);
  gLayoutLoaded = true;
}

// The length byte is cleared first, so a lookup that writes nothing leaves an empty string, which
// callers such as NewDocumentEntry test for.
void GetText(SInt16 list, SInt16 index, Str255 out) {
  out[0] = 0;
  GetIndString(out, list, index);
}

// The caller owns the string and must release it; MakeControl does so for its title. The result is
// null when the conversion gives no string, so it has to be tested before use.
CFStringRef TextCF(SInt16 list, SInt16 index) {
  Str255 text;
  GetText(list, index, text);
  CFStringRef s = nullptr;
  (void)PStringToCFString(text, &s);
  return s;
}

// `item` is both the index of the rectangle in gLayout and the control's ID. The function takes
// over `title` and releases it whether or not the control was made, so a caller must not use it
// afterwards. A failure gives null, which SetEnabled and SetValue accept, so a window can do
// without one of its controls.
ControlRef MakeControl(WindowRef window, SInt16 item, ControlModelKind kind, CFStringRef title, SInt32 value,
                       SInt32 maximum) {
  ControlRef control = nullptr;
  if (CreateControl(window, &gLayout[item], kind, title, value, 0, maximum, &control) != noErr) control = nullptr;
  if (title) CFRelease(title);
  if (control) {
    const ControlID id{kMainControlSignature, item};
    (void)SetControlID(control, &id);
  }
  return control;
}

void SetEnabled(ControlRef control, bool on) {
  if (control == nullptr) return;
  if (on) (void)EnableControl(control);
  else (void)DisableControl(control);
}

// Changes only what the control shows. The record holds the real setting, and callers change it
// themselves before they bring the control in line.
void SetValue(ControlRef control, SInt32 value) {
  if (control) SetControl32BitValue(control, value);
}

// Both fields are needed: unticking a master box sets noMaster but leaves masterSide as it was, so
// masterSide alone can name a side that is no longer ticked.
Boolean MasterChecked(const DocWinInfo* doc) { return doc->masterSide != 0 && doc->noMaster == 0; }

// Call this after the settings have been changed, since the hash is computed from the record as it
// stands. Documents that don't run as root keep the hash they have.
void RefreshHashWhenRoot(DocWinInfo* doc) {
  if (doc->runAsRoot) doc->settingsHash = DocSettingsHash(doc);
}

void RedrawArrowAndLabel(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s) RedrawSyncArrow(&s->arrow);
}

// MainWindowControlClick works on gCurrentDoc, not on a window it is given, so the document passed
// as user data is made current first. Events other than a control hit are handed back as not
// handled.
OSStatus MainWindowEvents(EventHandlerCallRef, EventRef event, void* userData) {
  DocWinInfo* doc = static_cast<DocWinInfo*>(userData);
  if (GetEventClass(event) != kEventClassControl || GetEventKind(event) != kEventControlHit)
    return eventNotHandledErr;
  ControlRef control = nullptr;
  if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                        &control) != noErr)
    return eventNotHandledErr;
  (void)SetCurrentDocument(static_cast<WindowRef>(doc->docWindow));
  MainWindowControlClick(control, kControlButtonPart, Point{0, 0});
  return noErr;
}

// A check-box dialog unless its "don't show again" flag is set; ticking the
// box and OK set the flag. True for OK (and when the dialog is not shown).
Boolean ConfirmWithDontShowAgain(SInt16 dlogID, std::pair<UInt8*, UInt32> flag) {
  // A null pointer means there are no preferences to look in; the answer is then yes, and no
  // dialog is shown.
  if (flag.first == nullptr) return true;
  if (*flag.first & flag.second) return true;
  Boolean dontShow = false, dimmed = false;
  // Any answer other than OK returns before the flag is touched, so a tick in the box is dropped
  // when the dialog is cancelled.
  if (CheckBoxDlogWPosition(dlogID, &dontShow, &dimmed, FourCC("cntr")) != 1) return false;
  if (dontShow) {
    *flag.first = UInt8(*flag.first | flag.second);
    // Set only when a flag really changed; a plain OK leaves the preferences unmarked.
    gPrefsChanged = true;
  }
  return true;
}

// A preference byte as a flag (any bit).
std::pair<UInt8*, UInt32> PrefByte(UInt8 PrefsRecord::*field) {
  PrefsRecord* prefs = GetPrefsRecord();
  return {prefs ? &(prefs->*field) : nullptr, 0xFF};
}

Boolean ConfirmMasterSideChange(DocWinInfo*) {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs == nullptr) return true;
  // Bit 0x1 of the warnings not to show again (the word's low byte in memory order).
  UInt8 bits = UInt8(prefs->pDontShowWarnings & 0xFF);
  // The helper works on a byte, so the low byte is lent to it in a local and merged back
  // afterwards. With a word of 0x0204 the local is 0x04; ticking the box makes it 0x05 and the
  // word 0x0205, with the upper bytes untouched.
  const Boolean ok = ConfirmWithDontShowAgain(kChangeMasterDLOG, {&bits, 0x1});
  prefs->pDontShowWarnings = (prefs->pDontShowWarnings & ~0xFFu) | bits;
  return ok;
}

Boolean ConfirmMasterSet() { return ConfirmWithDontShowAgain(kSetMasterDLOG, PrefByte(&PrefsRecord::pDocWindowByte264)); }

// A click in master box `side`: it turns the box over (the record, not the
// control's value, tells what the box showed).
void MasterBoxClicked(DocWinInfo* doc, UInt16 side) {
  // The kind decides what a click may do. With a required master only the other side's box has an
  // effect, with an optional one a ticked box can be unticked, and with other kinds the record
  // stays as it is. The two calls at the end then set the boxes from the record again, which
  // undoes a tick the control may have made by itself.
  const UInt16 kind = doc->syncKind;
  if (kind == kSyncKindMasterCopy || kind == kSyncKindBackup) {
    // A master is required: only the other side's box moves it.
    if (doc->masterSide != side && (!doc->runAsRoot || AskAuthority()) && ConfirmMasterSideChange(doc)) {
      doc->masterSide = side;
      doc->noMaster = 0;
      RefreshHashWhenRoot(doc);
      MarkDocumentModified(doc);
    }
  } else if (kind == kSyncKindMaster) {
    // With side 1 ticked, a click on box 2 gives true and moves the master, while a click on box 1
    // gives false and unticks it. When noMaster is set, a click on either box gives true.
    const bool checked = !(MasterChecked(doc) && doc->masterSide == side);
    if (!doc->runAsRoot || AskAuthority()) {
      if (checked) {
        const UInt16 oldSide = doc->masterSide;
        const UInt8 oldNoMaster = doc->noMaster;
        doc->masterSide = side;
        doc->noMaster = 0;
        // The boxes and the arrow show the new master while the question is on screen. That is why
        // the old values were saved: a refusal puts them back, draws again and returns before the
        // document is marked modified.
        SetMasterFolderControls(doc);
        if (!ConfirmMasterSet()) {
          doc->masterSide = oldSide;
          doc->noMaster = oldNoMaster;
          SetMasterFolderControls(doc);
          return;
        }
        RefreshHashWhenRoot(doc);
      } else {
        doc->noMaster = 1;
      }
      // A reversed direction needs a master, so it is dropped with the last tick, and the menu
      // texts that depend on it are set again.
      if (doc->noMaster && doc->directionReversed) {
        doc->directionReversed = 0;
        UpdateDirectionMenuItems(doc);
      }
      MarkDocumentModified(doc);
    }
  }
  SetMasterFolderControls(doc);
  EnableMainWindowControls(doc);
}

// ---- the table's entries ----
void CloseEntry(WindowRef window) {
  (void)SetCurrentDocument(window);
  // MainWindowClose takes no window and closes gCurrentDoc, so the window to close has to be made
  // current first.
  MainWindowClose();
}
void ControlClickEntry(WindowRef, ControlRef control, ControlPartCode part, Point where) {
  MainWindowControlClick(control, part, where);
}
void ContentClickEntry(WindowRef window, Point where, EventModifiers modifiers) {
  (void)SetCurrentDocument(window);
  MainWindowContentClick(where, modifiers);
}
void KeyDownEntry(WindowRef, char charCode, EventModifiers) { MainWindowKeyDown(charCode); }
void UpdateEntry(WindowRef) { MainWindowUpdate(); }
void ActivateEntry(WindowRef, Boolean active) { MainWindowActivate(active); }
void ResizedEntry(WindowRef) { MainWindowResized(); }

// OpenMainWindow returns nothing, so the window is taken from gCurrentDoc, and null is returned
// when that is not a main window's record. The window is handed over hidden; showing it is left to
// the caller.
WindowRef OpenEntry(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID, FSIORefNum forkRef) {
  OpenMainWindow(name, vRefNum, dirID, SInt16(forkRef), kSyncKindNoMaster);
  if (gCurrentDoc == nullptr || gCurrentDoc->recordSignature != kMainWindowTag) return nullptr;
  WindowRef window = static_cast<WindowRef>(gCurrentDoc->docWindow);
  if (window) HideWindow(window);
  return window;
}

// Builds the name from string 16 and a running number, with "Untitled" in place of an empty
// string. Volume and folder are passed as 0, which the opening code takes as a document without a
// file.
void NewDocumentEntry(UInt16 syncKind) {
  HFSUniStr255 name{};
  Str255 base;
  GetText(kMainWindowStrings, 16, base);
  if (base[0] == 0) {
    base[0] = 8;
    std::memcpy(base + 1, "Untitled", 8);
  }
  PStringToUniStr(base, &name);
  Str255 number;
  NumToString(gUntitledCounter++, number);
  HFSUniStr255 suffix{};
  Str255 spaced{};
  // A Pascal string with one space before the digits: for number 12 the length is 3 and the text
  // is " 12", which gives a name such as "Untitled 12".
  spaced[0] = UInt8(number[0] + 1);
  spaced[1] = ' ';
  std::memcpy(spaced + 2, number + 1, number[0]);
  PStringToUniStr(spaced, &suffix);
  AppendUniStr(&name, &suffix);
  OpenMainWindow(&name, 0, 0, 0, syncKind);
  if (gCurrentDoc && gCurrentDoc->docWindow) ShowWindow(static_cast<WindowRef>(gCurrentDoc->docWindow));
}

// A stored document was read over the new document's settings.
void DocumentReadEntry(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  // A kind of none after reading means the stored settings named no kind, so it is worked out from
  // the other settings. This must come before the controls are updated, because they are enabled
  // and titled by the kind.
  if (doc->syncKind == kSyncKindNone) doc->syncKind = DeriveSyncKind(doc);
  // The pictures still belong to the earlier settings. The flags make the next MainWindowUpdate
  // build both again from the folders that were read.
  s->refreshIconA = s->refreshIconB = true;
  SetMainWindowTitleAndProxy(doc);
  UpdateMainWindowControls(doc);
  RedrawNamesBoxes(doc);
  InvalidateMainWindowDates(doc);
}

// The installed service comes first and gets both options; the run controller is used only when
// there is no service, and it gets no options. The button and the Return key pass 0 and 0, the
// document commands 0 and 1.
void PressStart(DocWinInfo* doc, UInt8 option1, UInt8 option2) {
  if (gServices.doStartButton) gServices.doStartButton(doc, option1, option2);
  else if (RunController().startRun) RunController().startRun(doc);
}

// The document commands' start (options 0 and 1).
void StartEntry(DocWinInfo* doc) { PressStart(doc, 0, 1); }

}  // namespace

// ---- services ----
void InstallDocWindowServices(const DocWindowServices& services) { gServices = services; }
const DocWindowServices& DocWindowServicesInForce() { return gServices; }
// Without an installed service the answer is no, so changes that need the user's rights are
// refused.
Boolean AskAuthority() { return gServices.authenticateUser ? gServices.authenticateUser() : false; }

// Gives null for a null document and for one that has no main window. Handlers rely on this: they
// pass gCurrentDoc unchecked and return when no state comes back.
MainWindowState* GetMainWindowState(const DocWinInfo* doc) {
  auto it = gStates.find(doc);
  return it == gStates.end() ? nullptr : it->second.get();
}

// Handlers that work on gCurrentDoc go into the table through the small entry functions, which fit
// their arguments to it. Those that take the window or record themselves are entered directly.
DocumentWindowsUI MainDocumentWindowsUI() {
  DocumentWindowsUI ui{};
  ui.documentWindow.close = CloseEntry;
  ui.documentWindow.controlClick = ControlClickEntry;
  ui.documentWindow.contentClick = ContentClickEntry;
  ui.documentWindow.backgroundClick = MainWindowBackgroundClick;
  ui.documentWindow.keyDown = KeyDownEntry;
  ui.documentWindow.update = UpdateEntry;
  ui.documentWindow.moved = MainWindowMoved;
  ui.documentWindow.activate = ActivateEntry;
  ui.documentWindow.resized = ResizedEntry;
  ui.openMainWindow = OpenEntry;
  ui.newDocument = NewDocumentEntry;
  ui.doStartButton = StartEntry;
  // While a start is being prepared, deferred events and opened documents wait.
  ui.startInProgress = [] { return gStartInProgress; };
  ui.documentRead = DocumentReadEntry;
  ui.installDragHandlers = InstallDragHandlers;
  ui.removeDragHandlers = RemoveDragHandlers;
  return ui;
}

void MarkDocumentModified(DocWinInfo* doc) {
  doc->docModified = 1;
}

// ---- opening ----
void OpenMainWindow(const HFSUniStr255* documentName, FSVolumeRefNum vRefNum, SInt32 dirID, SInt16 openerValue,
                    UInt16 initialSyncKind) {
  // Must come first: the window's bounds and every MakeControl call below read gLayout. With the
  // fallback layout the window is made at top 60, left 40, bottom 300, right 500.
  LoadMainWindowLayout();
  // Asked before the new window is made, so null here means that no other window was in front.
  const WindowRef front = FrontWindow();
  Rect bounds{60, 40, SInt16(60 + gLayout[0].bottom), SInt16(40 + gLayout[0].right)};
  WindowRef window = nullptr;
  if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window) != noErr) return;
  CascadeWindow(window, nullptr, front == nullptr);
  DocWinInfo* doc = NewDocWinInfo(window);
  // Without a record nothing could find or close the window later, so it is disposed of here.
  if (doc == nullptr) {
    DisposeWindow(window);
    return;
  }
  auto state = std::make_unique<MainWindowState>();
  MainWindowState* s = state.get();
  // The map takes over the state and `s` keeps pointing to the same object. It has to be
  // registered this early because the functions called below look it up by document and do nothing
  // without it.
  gStates[doc] = std::move(state);

  if (documentName) doc->docName = *documentName;
  doc->docVRefNum = vRefNum;
  doc->docDirID = dirID;
  doc->dataForkRef = openerValue;
  doc->docModified = 0;
  doc->recordSignature = kMainWindowTag;
  doc->windowKind = kDocumentWindowKind;
  doc->docWindow = window;
  MakeDocumentUniqueID(doc);
  if (vRefNum != 0 && dirID != 0) CheckDocInPackage(doc);
  SetMainWindowTitleAndProxy(doc);

  // The controls, each at its layout item.
  s->start = MakeControl(window, kStartItem, kControlKindPushButton, TextCF(kMainWindowStrings, 1), 0, 0);
  // The tag takes one byte of data; the string literal supplies it as the value 1, which makes
  // this the default button.
  if (s->start) (void)SetControlData(s->start, 0, kControlPushButtonDefaultTag, 1, "\1");
  s->label = MakeControl(window, kLabelItem, kControlKindStaticText, nullptr, 0, 0);
  if (s->label) {
    Str255 text;
    GetText(kMainWindowStrings, 12, text);
    // A Pascal string has its length in byte 0 and no end mark, so the length is passed along.
    std::string utf8(reinterpret_cast<const char*>(text + 1), text[0]);
    SetControlTextUTF8(s->label, utf8);
  }
  // The items stand in menu order, which differs from the numbering of the kinds. Set and read the
  // value only through PopupItemForSyncKind and SyncKindForPopupItem.
  s->syncKindPopup = MakeControl(window, kSyncKindItem, kControlKindPopupButton, nullptr, 1, 5);
  if (s->syncKindPopup) {
    std::vector<std::string> items;
    for (SInt16 i = 1; i <= 5; ++i) {
      Str255 text;
      GetText(kSyncKindNames, i, text);
      items.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    SetControlItemsUTF8(s->syncKindPopup, items);
  }
  s->deleteExtra = MakeControl(window, kDeleteExtraItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 17), 0, 1);
  s->runOption = MakeControl(window, kRunOptionItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 18), 0, 1);
  // Both stay off until UpdateMainWindowControls below decides from the finished record whether
  // they apply.
  SetEnabled(s->deleteExtra, false);
  SetEnabled(s->runOption, false);
  s->preview = MakeControl(window, kPreviewItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 19), 0, 1);
  s->startList = MakeControl(window, kStartListItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 20), 0, 1);
  s->masterA = MakeControl(window, kMasterAItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 21), 0, 1);
  s->masterB = MakeControl(window, kMasterBItem, kControlKindCheckBox, TextCF(kMainWindowStrings, 22), 0, 1);
  s->help = MakeControl(window, kHelpItem, kControlKindBevelButton, nullptr, 0, 0);
  s->startEnabled = true;
  s->datesOverdue = false;

  // The boxes.
  s->iconA = gLayout[kIconAItem];
  s->iconB = gLayout[kIconBItem];
  // The names box lies 2 pixels under its icon, is 28 pixels high for two lines and reaches 62
  // pixels past the icon on both sides. An icon at 20, 100, 52, 132 (top, left, bottom, right)
  // gives 54, 38, 82, 194.
  auto names = [](const Rect& icon) {
    return Rect{SInt16(icon.bottom + 2), SInt16(icon.left - 62), SInt16(icon.bottom + 30), SInt16(icon.right + 62)};
  };
  s->namesA = names(s->iconA);
  s->namesB = names(s->iconB);
  s->arrow = gLayout[kArrowItem];
  // GetArrowLabelRect changes its argument in place, so it starts from a copy of the arrow's box.
  s->arrowLabel = s->arrow;
  GetArrowLabelRect(&s->arrowLabel);
  s->iconBar = gLayout[kIconBarItem];
  s->dates = gLayout[kDatesItem];
  doc->vRefNumA = -1;
  doc->vRefNumB = -1;

  // The defaults of a new document; a stored document is read over them.
  SInt64 now = 0;
  GetCurrentLongDateTime(&now);
  const PrefsRecord* prefs = GetPrefsRecord();
  Str255 placeholderA, placeholderB;
  GetText(kMainWindowStrings, 3, placeholderA);
  GetText(kMainWindowStrings, 4, placeholderB);
  // A kind outside 1 to 5, such as 0 or 6, becomes the kind without a master, so the steps below
  // work with a known kind.
  const UInt16 kind = initialSyncKind >= 1 && initialSyncKind <= 5 ? initialSyncKind : UInt16(kSyncKindNoMaster);
  if (InitNewDocWinInfo(doc, kind, prefs ? UInt32(prefs->pNewDocumentFlags) : UInt32(0), UInt64(now),
                        NewDocumentTexts{placeholderA, placeholderB}) != noErr)
    LogMessage(kLogClassError, "MainWindow:OpenMainWindow: the new document's settings could not all be made.");
  // Cleared again after the defaults were filled in, so that they don't count as a change made by
  // the user.
  doc->docModified = 0;
  if (kind == kSyncKindBackup) SelectStartupVolumeAsFolderA(doc);

  // The controls copy the record, so they are set only now that the defaults are in it.
  UpdateMainWindowControls(doc);
  MainWindowActivate(true);
  SetMasterFolderControls(doc);
  RedrawNamesBoxes(doc);
  RegisterDocumentWindow(doc);
  LogUniStrings(&doc->docName, nullptr, nullptr);
  LogMessage(0x1, "MainWindow:OpenMainWindow: document '^v1' is assigned unique ID = ^u1; vRef = ^2, dirID = ^3.",
             doc->uniqueID, SInt32(vRefNum), dirID);
  // Installed last, so that a control event finds the record, the state and the controls complete.
  InstallMainWindowEventHandler(window, doc);
}

void InstallMainWindowEventHandler(WindowRef window, DocWinInfo* doc) {
  static const EventTypeSpec kDropEvents[] = {{kDiskDropEventClass, kDiskDropEventA},
                                              {kDiskDropEventClass, kDiskDropEventB}};
  static const EventTypeSpec kControlEvents[] = {{kEventClassControl, kEventControlHit}};
  // Both handlers get the record as user data. The second is installed only when the first
  // succeeded, so the one message below can stand for a failure of either. The handler references
  // are not kept.
  OSStatus err = InstallEventHandler(GetWindowEventTarget(window), DiskDropEventHandler, 2, kDropEvents, doc, nullptr);
  if (err == noErr)
    err = InstallEventHandler(GetWindowEventTarget(window), MainWindowEvents, 1, kControlEvents, doc, nullptr);
  if (err != noErr)
    LogMessage(kLogClassError,
               "MainWindow:InstallMainWindowEventHandler: ERROR ^1 from 'InstallWindowEventHandler' installing main "
               "window event handler.",
               SInt32(err));
}

// ---- handlers ----
void MainWindowClose() {
  // The record and its window are held in locals, so the rest of the close does not depend on
  // gCurrentDoc staying the same while the calls below run.
  DocWinInfo* doc = gCurrentDoc;
  if (doc == nullptr || doc->recordSignature != kMainWindowTag) return;
  WindowRef window = static_cast<WindowRef>(doc->docWindow);
  // Told first, while the record is still complete.
  if (Companion().noteWendralDocClosed) Companion().noteWendralDocClosed(doc);
  UnregisterDocumentWindow(doc);
  DragState* drag = GetDragState();
  // The drag state outlives the window. Left alone, it would go on pointing at a record and a
  // window that are about to be disposed of.
  if (drag->currentDoc == doc || drag->currentWindow == window) {
    drag->currentDoc = nullptr;
    drag->currentWindow = nullptr;
  }
  CloseAppFile(doc->dataForkRef);
  doc->dataForkRef = 0;
  DisposeDocHandles(doc);
  // From here on GetMainWindowState gives null for this document, so a late call does nothing. The
  // window goes last, because the steps above still need the record.
  gStates.erase(doc);
  DisposeDocWinInfoWindow(window);
}

// The option boxes are turned over in the record and then shown from it, so it does not matter
// whether the control already changed its own value. A control that is not one of this window's is
// ignored, and so are the part and the point.
void MainWindowControlClick(ControlRef control, ControlPartCode, Point) {
  DocWinInfo* doc = gCurrentDoc;
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr || control == nullptr) return;
  if (control == s->start) {
    // Asked here as well as shown on the button, because a click can come in through the window
    // table or the event handler.
    if (s->startEnabled) PressStart(doc, 0, 0);
  } else if (control == s->syncKindPopup) {
    SyncKindPopupChanged(doc, SInt16(GetControl32BitValue(control)));
  } else if (control == s->masterA || control == s->masterB) {
    MasterBoxClicked(doc, control == s->masterA ? 1 : 2);
  } else if (control == s->deleteExtra) {
    // The option doesn't apply now. The click is undone by showing the stored value again, and the
    // document is not marked modified.
    if (!s->deleteExtraEnabled) {
      SetValue(s->deleteExtra, doc->masterCopyFlag);
      return;
    }
    doc->masterCopyFlag = doc->masterCopyFlag ? 0 : 1;
    SetValue(s->deleteExtra, doc->masterCopyFlag);
    MarkDocumentModified(doc);
    // Shown only when the option was turned on. The answer is not used, so the option stays on
    // whichever button closes the dialog.
    if (doc->masterCopyFlag) (void)ConfirmWithDontShowAgain(kDeleteExtraDLOG, PrefByte(&PrefsRecord::pDocWindowByte257));
  } else if (control == s->runOption) {
    doc->optionBox2 = doc->optionBox2 ? 0 : 1;
    SetValue(s->runOption, doc->optionBox2);
    MarkDocumentModified(doc);
  } else if (control == s->startList) {
    doc->openAtLaunch = doc->openAtLaunch ? 0 : 1;
    SetValue(s->startList, doc->openAtLaunch);
    MarkDocumentModified(doc);
  } else if (control == s->preview) {
    doc->previewBeforeCopy = doc->previewBeforeCopy ? 0 : 1;
    SetValue(s->preview, doc->previewBeforeCopy);
    MarkDocumentModified(doc);
    // The button's title depends on the preview setting, so it has to follow each change.
    SetStartButtonTitle(doc);
  } else if (control == s->help) {
    ShowHelpDialog(kMainWindowHelp);
  }
}

// Left and top belong to the box, right and bottom do not: a box from 10 to 42 holds 10 to 41. Two
// boxes that share an edge therefore never both claim a point.
static Boolean PointIn(Point p, const Rect& r) {
  return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

void ShowFolderPathMenu(DocWinInfo* doc, SInt16 side, Point where) {
  const bool a = side == 1;
  FolderPathHandle path = reinterpret_cast<FolderPathHandle>(a ? doc->folderPathA : doc->folderPathB);
  // The menu opens under the click, in global coordinates.
  Point global = where;
  // The click is in local coordinates and the menu wants global ones. With the content's top-left
  // at v 100, h 200, a click at v 20, h 30 opens the menu at v 120, h 230.
  if (WindowRef window = static_cast<WindowRef>(doc->docWindow)) {
    Rect content{};
    (void)GetWindowBounds(window, kWindowContentRgn, &content);
    global.v = SInt16(global.v + content.top);
    global.h = SInt16(global.h + content.left);
  }
  UInt32 dirID = 0;
  FSVolumeRefNum vRef = 0;
  FSRef folder;
  // The order of the conditions matters: the search fills `folder`, which the menu then uses. If
  // the folder can't be found or its menu fails, the menu is built from the stored path instead.
  if (path != nullptr && FindUniDirectory(path, a ? doc->volumeIDA : doc->volumeIDB,
                                          a ? doc->volCreateDateA : doc->volCreateDateB, &dirID, &vRef, &folder) &&
      PopUpFolderPathMenu(&folder, global.v, global.h) == noErr)
    return;
  PopUpStoredFolderPathMenu(path, global.v, global.h);
}

// Tries the folder icons, then the arrow, then the dates strip, and the first that holds the point
// takes the click. Dialogs that need the user's rights come only after those were granted, and a
// refusal leaves the record unchanged.
void MainWindowContentClick(Point where, EventModifiers modifiers) {
  DocWinInfo* doc = gCurrentDoc;
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  for (SInt16 side = 1; side <= 2; ++side) {
    const Rect& box = side == 1 ? s->iconA : s->iconB;
    if (!PointIn(where, box)) continue;
    if (modifiers & cmdKey) {  // the path menu; the folder dialog never opens
      ShowFolderPathMenu(doc, side, where);
      return;
    }
    if (doc->runAsRoot && !AskAuthority()) return;
    // False means the press became a drag of the icon, so no folder dialog may follow.
    if (!TrackFolderIconClick(doc, where, side)) return;
    // Held while the dialog is up. Each way through the block below reaches the line that clears
    // it; a return put in between would leave the bit set.
    gBusyFlags |= 0x10;
    bool chosen = false;
    SInt32 dirID = 0;
    FSVolumeRefNum vRef = 0;
    if (doc->syncMultipleItems) {
      GetMultipleItems(doc);
    } else if (gServices.selectFolder) {
      if (gServices.selectFolder(doc, side, &dirID, &vRef)) {
        if (side == 1) SetSelectedFolderA(doc, dirID, vRef);
        else SetSelectedFolderB(doc, dirID, vRef);
        chosen = true;
      }
    }
    gBusyFlags &= ~0x10u;
    RedrawNamesBoxes(doc);
    // Done only for a folder chosen just now, after it was stored. It may turn the document's
    // run-as-root setting off.
    if (chosen) CheckAccessibilityOfData(doc, vRef, dirID);
    return;
  }
  if (PointIn(where, s->arrow) && doc->syncKind == kSyncKindMaster) {
    if (doc->runAsRoot && !AskAuthority()) return;
    // Each click moves the master one step: none, side 1, side 2, then none again. noMaster is set
    // along with the side so that the two agree. Only the step from side 1 to side 2 asks, and a
    // refusal returns before anything was changed.
    switch (doc->masterSide) {
      case 0: doc->masterSide = 1; doc->noMaster = 0; break;
      case 1:
        if (!ConfirmMasterSideChange(doc)) return;
        doc->masterSide = 2;
        doc->noMaster = 0;
        break;
      default: doc->masterSide = 0; doc->noMaster = 1; break;
    }
    doc->directionReversed = 0;
    RefreshHashWhenRoot(doc);
    MarkDocumentModified(doc);
    RedrawSyncArrow(&s->arrow);
    SetMasterFolderControls(doc);
    UpdateDirectionMenuItems(doc);
    EnableMainWindowControls(doc);
    return;
  }
  if (s->start) {
    Rect startBounds;
    GetControlBounds(s->start, &startBounds);
    // The clickable area is the dates strip stretched or cut to end 16 pixels left of the start
    // button: with the button at 380 it ends at 364.
    const Rect area{s->dates.top, s->dates.left, s->dates.bottom, SInt16(startBounds.left - 16)};
    if (PointIn(where, area) && gServices.showStartOptions) {
      gBusyFlags |= 0x10;
      if (gServices.showStartOptions(doc)) MarkDocumentModified(doc);
      gBusyFlags &= ~0x10u;
      InvalidateMainWindowDates(doc);
    }
  }
}

void MainWindowBackgroundClick(WindowRef window, Point where, EventModifiers) {
  // The clicked window need not be the current one, so its record is taken from the window and not
  // from gCurrentDoc.
  DocWinInfo* doc = DocOfWindow(window);
  MainWindowState* s = GetMainWindowState(doc);
  if (s) {
    for (SInt16 side = 1; side <= 2; ++side) {
      // A drag from a folder icon ends here, so the window stays where it is in the stack. A plain
      // click, on an icon or elsewhere, brings it to the front.
      if (PointIn(where, side == 1 ? s->iconA : s->iconB) && !TrackFolderIconClick(doc, where, side)) return;
    }
  }
  SelectWindow(window);
}

void MainWindowKeyDown(char charCode) {
  DocWinInfo* doc = gCurrentDoc;
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  // 13 is Return and 3 is Enter; both act as the default button. While starting is disabled they
  // do nothing, not even beep.
  if (charCode == 13 || charCode == 3) {
    if (!s->startEnabled) return;
    if (s->start) {
      HiliteControl(s->start, kControlButtonPart);
      HiliteControl(s->start, 0);
    }
    PressStart(doc, 0, 0);
    return;
  }
  SysBeep(1);
}

void MainWindowUpdate() {
  DocWinInfo* doc = gCurrentDoc;
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  for (SInt16 side = 1; side <= 2; ++side) {
    // A reference, so that clearing it below clears the flag in the state.
    Boolean& refresh = side == 1 ? s->refreshIconA : s->refreshIconB;
    if (refresh) {
      // The side's icon is made again from the folder when it can be found.
      const bool a = side == 1;
      UInt32 dirID = 0;
      FSVolumeRefNum vRef = 0;
      if (FindUniDirectory(reinterpret_cast<FolderPathHandle>(a ? doc->folderPathA : doc->folderPathB),
                           a ? doc->volumeIDA : doc->volumeIDB, a ? doc->volCreateDateA : doc->volCreateDateB,
                           &dirID, &vRef, nullptr))
        MakeFolderIconPictures(doc, SInt32(dirID), vRef, side);
      // Cleared even when the folder was not found, so the search is not repeated at each redraw.
      // The pictures already in the record are then drawn, or the generic icon when there are
      // none.
      refresh = false;
    }
    if (side == 1) DrawFolderIconA(doc, false);
    else DrawFolderIconB(doc, false);
    // Part of the first pass only, so the arrow is drawn once per update.
    if (side == 1) DrawSyncArrow(&s->arrow);
  }
  RedrawNamesBoxes(doc);
  DrawMainWindowDates(doc);
}

void DrawMainWindowDates(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  auto append = [](Str255 line, ConstStr255Param text) {
    // A Pascal string holds at most 255 characters, so the copy is cut to the room left: with 250
    // in the line and 10 to add, 5 are copied.
    const UInt8 n = UInt8(std::min<int>(text[0], 255 - line[0]));
    std::memcpy(line + 1 + line[0], text + 1, n);
    line[0] = UInt8(line[0] + n);
  };
  auto appendDate = [&](Str255 line, UInt32 seconds) {
    Str255 text;
    SecondsToDatePString(seconds, 1, text);
    append(line, text);
    // A Pascal string written out: the length byte 2, then two spaces.
    append(line, reinterpret_cast<ConstStr255Param>("\x02  "));
    SecondsToTimePString(seconds, 0, text);
    append(line, text);
  };
  EraseRect(&s->dates);
  Str255 text;
  Str255& first = s->datesLines[0];
  GetText(kMainWindowStrings, 9, first);
  if (doc->lastSyncTime != 0) {
    appendDate(first, doc->lastSyncTime);
  } else {
    GetText(kMainWindowStrings, 10, text);
    append(first, text);
  }
  MoveTo(s->dates.left, SInt16(s->dates.top + 11));
  DrawString(first);
  Str255& second = s->datesLines[1];
  // The line is kept in the state, so it is emptied first; otherwise an old start time would stay
  // there after the option was turned off.
  second[0] = 0;
  s->datesOverdue = false;
  if (doc->startOptionFlags & 0x2) {
    UInt32 now = 0;
    GetDateTime(&now);
    // Two seconds of grace keep a start that is just due from showing as late: with a start time
    // of 1000, 1002 is still on time and 1003 is overdue.
    s->datesOverdue = now > doc->nextStartTime + 2;
    GetText(kMainWindowStrings, s->datesOverdue ? 5 : 6, second);
    appendDate(second, doc->nextStartTime);
    MoveTo(s->dates.left, SInt16(s->dates.top + 25));
    const RGBColor red{0xFFFF, 0, 0}, black{0, 0, 0};
    if (s->datesOverdue) RGBForeColor(&red);
    DrawString(second);
    // The colour belongs to the port and not to this line, so black is put back for whatever is
    // drawn next.
    if (s->datesOverdue) RGBForeColor(&black);
  }
}

void MainWindowMoved(WindowRef window, DocWinInfo* doc) {
  if (window == nullptr || doc == nullptr) return;
  Point topLeft;
  GetWindowTopLeft(window, &topLeft);
  // Only the record is brought up to date; moving a window does not mark the document modified.
  if (topLeft.v != doc->windowTop || topLeft.h != doc->windowLeft) {
    doc->windowTop = topLeft.v;
    doc->windowLeft = topLeft.h;
  }
}

void MainWindowActivate(Boolean active) {
  MainWindowState* s = GetMainWindowState(gCurrentDoc);
  if (s == nullptr) return;
  // Remembered even when there is no start button. The button itself is active only if the window
  // is active and starting is allowed, so bringing a window to the front does not revive a
  // disabled button.
  s->active = active;
  if (s->start == nullptr) return;
  if (active && s->startEnabled) (void)ActivateControl(s->start);
  else (void)DeactivateControl(s->start);
}

void MainWindowResized() {}

// ---- keeping in step ----
void EnableMainWindowControls(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  const UInt16 kind = doc->syncKind;
  SetEnabled(s->preview, kind != kSyncKindVerify);
  const bool masters = kind == kSyncKindMasterCopy || kind == kSyncKindMaster || kind == kSyncKindBackup;
  SetEnabled(s->masterA, masters);
  SetEnabled(s->masterB, masters);
  // Kept in the state because MainWindowControlClick asks it before it accepts a click. It needs a
  // ticked master and the kind in which a master is optional.
  s->deleteExtraEnabled = MasterChecked(doc) && kind == kSyncKindMaster;
  SetEnabled(s->deleteExtra, s->deleteExtraEnabled);
  SetEnabled(s->runOption, doc->masterSide != 0 && doc->directionReversed == 0);
  SetEnabled(s->startList, true);
  SetEnabled(s->syncKindPopup, true);
}

// Copies the whole record into the controls and changes no setting, so it can be called after any
// change. Values are set first, then what is enabled, then the texts and the pop-up.
void UpdateMainWindowControls(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  SetValue(s->deleteExtra, doc->masterCopyFlag);
  SetValue(s->runOption, doc->optionBox2);
  SetValue(s->preview, doc->previewBeforeCopy);
  SetValue(s->startList, doc->openAtLaunch);
  EnableMainWindowControls(doc);
  UpdateDirectionMenuItems(doc);
  SetStartButtonTitle(doc);
  SetMasterFolderControls(doc);
  SetSyncKindPopup(doc);
}

void SetStartButtonTitle(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr || s->start == nullptr) return;
  // The string index depends on the kind and the preview setting: 15 when verifying, 13 or 14 for
  // the two copying kinds, and 1 or 2 for the others, the first of each pair with preview on.
  SInt16 index;
  if (doc->syncKind == kSyncKindVerify) index = 15;
  else if (doc->syncKind == kSyncKindMasterCopy || doc->syncKind == kSyncKindBackup) index = doc->previewBeforeCopy ? 13 : 14;
  else index = doc->previewBeforeCopy ? 1 : 2;
  Str255 title;
  GetText(kMainWindowStrings, index, title);
  SetControlTitle(s->start, title);
}

void UpdateDirectionMenuItems(DocWinInfo* doc) {
  MenuRef options = GetMenuHandle(kOptionsMenuID);
  if (options == nullptr) return;
  SetItemMark(options, 27, doc->directionReversed ? 0x13 : 0);
  Str255 text;
  GetText(kDirectionMenuStrings, doc->directionReversed ? 3 : 1, text);
  // An empty string means the text could not be found, and the item then keeps the text it has.
  if (text[0]) SetMenuItemText(options, 7, text);
  GetText(kDirectionMenuStrings, doc->directionReversed ? 4 : 2, text);
  if (text[0]) SetMenuItemText(options, 8, text);
}

void SetMasterFolderControls(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  // The stored side is kept but not shown: with masterSide 2 and noMaster set, both boxes are off.
  const bool none = doc->noMaster || doc->syncKind == kSyncKindVerify;
  SetValue(s->masterA, !none && doc->masterSide == 1);
  SetValue(s->masterB, !none && doc->masterSide == 2);
  RedrawSyncArrow(&s->arrow);
}

void SetSyncKindPopup(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  const SInt16 item = PopupItemForSyncKind(doc->syncKind);
  // An unknown kind gives item 0, which no menu item has, so the pop-up is then left as it is.
  if (item) SetValue(s->syncKindPopup, item);
}

Boolean SyncKindHasMaster(const DocWinInfo* doc) {
  return doc->syncKind != kSyncKindNoMaster && doc->syncKind != kSyncKindVerify;
}

void EnableDocStartButton(DocWinInfo* doc, Boolean enabled) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  // This flag is what clicks, the Return key and MainWindowActivate go by, so it is stored even
  // when the window has no button.
  s->startEnabled = enabled;
  SetEnabled(s->start, enabled);
}

// The inverse of PopupItemForSyncKind: item 3 is kind 4, item 4 is kind 5 and item 5 is kind 3.
// Both tables must be changed together, and 0 stands for no match in either direction.
UInt16 SyncKindForPopupItem(SInt16 item) {
  static const UInt16 kKinds[] = {0, 1, 2, 4, 5, 3};
  return item >= 1 && item <= 5 ? kKinds[item] : 0;
}

SInt16 PopupItemForSyncKind(UInt16 kind) {
  static const SInt16 kItems[] = {0, 1, 2, 5, 3, 4};
  return kind >= 1 && kind <= 5 ? kItems[kind] : 0;
}

// ---- the sync kind ----
void SyncKindPopupChanged(DocWinInfo* doc, SInt16 popupItem) {
  // The pop-up already shows the user's choice when this runs, so both ways out without a change
  // set it back from the record.
  const UInt16 kind = SyncKindForPopupItem(popupItem);
  if (kind == 0 || kind == doc->syncKind) {
    SetSyncKindPopup(doc);
    return;
  }
  // Running as root, and a bootable copy always, need the user's rights first.
  if ((doc->runAsRoot || popupItem == 3) && !AskAuthority()) {
    SetSyncKindPopup(doc);
    return;
  }
  SetSyncKind(doc, kind);
}

void SetSyncKind(DocWinInfo* doc, UInt16 kind) {
  // Gives the record the settings the new kind calls for and then updates the window. It does not
  // ask for the user's rights itself; SyncKindPopupChanged has done that before it gets here.
  if (kind == doc->syncKind) return;
  // Lets a master side survive a change of kind. Going from a master copy with side 2 to no master
  // saves 2 and sets the side to 0; going back to a master copy restores 2. With nothing saved the
  // copying kinds start with side 1.
  if (doc->syncKind == kSyncKindMasterCopy || kind == kSyncKindBackup) doc->savedMasterSide = doc->masterSide;
  MarkDocumentModified(doc);
  switch (kind) {
    case kSyncKindNoMaster:
      doc->noMaster = 1;
      doc->masterSide = 0;
      doc->masterCopyFlag = 0;
      doc->runAsRoot = 0;
      break;
    case kSyncKindMasterCopy:
    case kSyncKindBackup:
      doc->noMaster = 0;
      doc->masterSide = doc->savedMasterSide ? doc->savedMasterSide : 1;
      doc->masterCopyFlag = 1;
      doc->directionReversed = 0;
      if (kind == kSyncKindBackup) {
        doc->runAsRoot = 1;
        doc->permissionOptions[0] = 3;
        // This kind works on whole folders, so a choice of several items is dropped and the names
        // box is drawn again without it.
        if (doc->syncMultipleItems) {
          doc->syncMultipleItems = 0;
          RedrawNamesBoxes(doc);
        }
      } else {
        doc->runAsRoot = 0;
      }
      break;
    default: break;
  }
  // Stored before the hash and the controls are brought up to date, because both work from the
  // record.
  doc->syncKind = kind;
  RefreshHashWhenRoot(doc);
  UpdateMainWindowControls(doc);
  RedrawArrowAndLabel(doc);
}

// ---- drawing ----
void GetArrowLabelRect(Rect* rect) {
  // The order matters: the old top becomes the bottom before it is moved up. An arrow at 50, 200,
  // 82, 232 (top, left, bottom, right) gives a strip at 39, 176, 50, 256.
  rect->bottom = rect->top;
  rect->top = SInt16(rect->top - 11);
  rect->left = SInt16(rect->left - 24);
  rect->right = SInt16(rect->right + 24);
}

void DrawSyncArrow(const Rect* rect) {
  // The picture and the label are chosen from gCurrentDoc; the rectangle only says where the
  // picture goes.
  MainWindowState* s = GetMainWindowState(gCurrentDoc);
  const DocWinInfo* doc = gCurrentDoc;
  if (s == nullptr || rect == nullptr) return;
  // The pictures are numbered in a row from the one without an arrow, so side 1 takes the next and
  // side 2 the one after it.
  s->arrowPicture = SInt16(doc->syncKind == kSyncKindVerify ? kNoArrowPicture : kNoArrowPicture + doc->masterSide);
  s->arrowLabelShown = doc->directionReversed && doc->masterSide != 0;
  // The picture at the box's top-left, at its own size.
  if (Handle picture = GetResource(FourCC("PICT"), s->arrowPicture)) {
    Rect frame{};
    if (GetPictureFrame(reinterpret_cast<PicHandle>(picture), &frame)) {
      const Rect at{rect->top, rect->left, SInt16(rect->top + frame.bottom - frame.top),
                    SInt16(rect->left + frame.right - frame.left)};
      DrawPicture(reinterpret_cast<PicHandle>(picture), &at);
    }
  }
  // The label strip above it: the move label when moving from a master.
  EraseRect(&s->arrowLabel);
  // The strip was erased before this test, so a label that no longer applies disappears.
  if (!s->arrowLabelShown) return;
  Str255 label;
  GetIndString(label, kMainWindowStrings, 8);
  TextFont(1);
  TextSize(9);
  // Centres the label: in a strip from 176 to 256 a label 40 pixels wide starts at 196, with 20
  // pixels free on each side.
  MoveTo(SInt16((s->arrowLabel.left + s->arrowLabel.right - StringWidth(label)) / 2), SInt16(s->arrowLabel.bottom - 2));
  DrawString(label);
  // The font settings belong to the port, so they are set back for the drawing that follows.
  TextFont(0);
  TextSize(10);
}

void RedrawSyncArrow(const Rect* rect) {
  if (rect) EraseRect(rect);
  DrawSyncArrow(rect);
}

void DrawFolderIcon(DocWinInfo* doc, SInt16 side, const Rect* rect, Boolean selected, WindowRef) {
  Handle picture = side == 1 ? (selected ? doc->selectedFolderAPictH : doc->FolderAPictH)
                             : (selected ? doc->selectedFolderBPictH : doc->FolderBPictH);
  // The stored pictures are the icon as captured; without them the
  // generic folder icon stands in.
  if (picture) DrawPicture(reinterpret_cast<PicHandle>(picture), rect);
  else DrawGenericFolderIcon(selected, rect);
}

void DrawFolderIconA(DocWinInfo* doc, Boolean selected) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s) DrawFolderIcon(doc, 1, &s->iconA, selected, static_cast<WindowRef>(doc->docWindow));
}

void DrawFolderIconB(DocWinInfo* doc, Boolean selected) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s) DrawFolderIcon(doc, 2, &s->iconB, selected, static_cast<WindowRef>(doc->docWindow));
}

void DrawFolderNameBox(const HFSUniStr255* folderName, const HFSUniStr255* volumeName, const Rect* rect,
                       Boolean isWholeDisk, Boolean multipleItems, Boolean diskBit, Str255 lines[2]) {
  Str255 first{}, second{};
  if (multipleItems) GetText(kMultipleItemsNames, 1, first);
  else UniStrToPString(folderName, first);
  const SInt16 width = SInt16(rect->right - rect->left);
  TruncEndToWidth(first, width);
  // A folder that is a whole disk gets no second line, as its own name already is the disk's. With
  // several items the caller's disk bit decides instead.
  const bool diskLine = volumeName->length > 0 && (multipleItems ? diskBit : !isWholeDisk);
  if (diskLine) {
    GetText(kVolumeLabelStrings, 2, second);
    Str255 volume;
    UniStrToPString(volumeName, volume);
    // The label is already in the string, so the disk's name gets only what is left of the 255
    // characters. The line is cut to the box's width afterwards, as a whole.
    const UInt8 room = UInt8(255 - second[0]);
    const UInt8 n = volume[0] < room ? volume[0] : room;
    std::memcpy(second + 1 + second[0], volume + 1, n);
    second[0] = UInt8(second[0] + n);
    TruncEndToWidth(second, width);
  }
  EraseRect(rect);
  MoveTo(rect->left, SInt16(rect->top + 11));
  DrawString(first);
  if (diskLine) {
    MoveTo(rect->left, SInt16(rect->top + 25));
    DrawString(second);
  }
  // The texts are handed back as drawn, after any cutting. Each copy takes the length byte and the
  // used characters; `lines` may be null.
  if (lines) {
    std::memcpy(lines[0], first, size_t(first[0]) + 1);
    std::memcpy(lines[1], second, size_t(second[0]) + 1);
  }
}

void RedrawNamesBoxes(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  // Bit 1 of multiItemsWord stands for side A and bit 2 for side B. They decide about the disk
  // line only when several items are chosen.
  DrawFolderNameBox(&doc->folderUniNameA, &doc->volumeUniNameA, &s->namesA, doc->folderAIsVolume,
                    doc->syncMultipleItems, (doc->multiItemsWord & 1) != 0, s->namesLinesA);
  DrawFolderNameBox(&doc->folderUniNameB, &doc->volumeUniNameB, &s->namesB, doc->folderBIsVolume,
                    doc->syncMultipleItems, (doc->multiItemsWord & 2) != 0, s->namesLinesB);
}

Rect GetLayoutRect(SInt16 index) {
  LoadMainWindowLayout();
  // Item 0 is the window's content. An index outside the layout gives an empty rectangle.
  return index >= 0 && index <= kLayoutItems ? gLayout[index] : Rect{};
}

void InvalidateMainWindowDates(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  if (s == nullptr) return;
  s->datesOverdue = false;
  // Nothing is drawn here. The strip is only marked, and the next update draws it and works out
  // again whether the start is overdue.
  if (doc->docWindow) (void)InvalWindowRect(static_cast<WindowRef>(doc->docWindow), &s->dates);
}

void SetLastSyncTime(DocWinInfo* doc, UInt32 time) {
  doc->lastSyncTime = time;
  WriteLastSyncTime(doc);
  InvalidateMainWindowDates(doc);
}

void SelectStartupVolumeAsFolderA(DocWinInfo* doc) {
  MainWindowState* s = GetMainWindowState(doc);
  // Applies only when side A is the master.
  if (s == nullptr || doc->masterSide != 1) return;
  // The new document's settings normally hold it already; a failure there
  // left folder A unchosen, so it is tried once more.
  if (doc->folderPathA == nullptr && PresetStartupVolumeFolderA(doc) != noErr) return;
  s->refreshIconA = true;
  if (WindowRef window = static_cast<WindowRef>(doc->docWindow)) (void)InvalWindowRect(window, &s->iconA);
}

void SetMainWindowTitleAndProxy(DocWinInfo* doc) {
  WindowRef window = static_cast<WindowRef>(doc->docWindow);
  if (window == nullptr) return;
  CFStringRef title = nullptr;
  (void)UniStrToCFString(&doc->docName, &title);
  if (title) {
    (void)SetWindowTitleWithCFString(window, title);
    CFRelease(title);
  }
  // The document's file is the proxy: its package when it lies in one. A
  // document without a file shows the icon of the kind of document.
  FSRef file;
  FSRef folder;
  bool found = false;
  if (doc->docVRefNum != 0 && doc->docDirID != 0) {
    if (doc->inPackage) {
      file = doc->packageRef;
      found = true;
    } else {
      found = GetDirFSRef(doc->docVRefNum, doc->docDirID, &folder) == noErr &&
              FSMakeFSRefUnicode(&folder, doc->docName.length, doc->docName.unicode, 0, &file) == noErr;
    }
  }
  FSSpec spec{};
  // If there is no file or it can't be resolved, the window gets the icon of the document type.
  // The alias is then left as it was, since there is no file to bring it up to date with.
  if (!found || FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) {
    (void)SetWindowProxyCreatorAndType(window, kDocFileSignature, kDocDataFileType, kOnSystemDisk);
    return;
  }
  (void)SetWindowProxyFSSpec(window, &spec);
  // The record keeps the file's alias up to date.
  if (doc->docAliasH != nullptr) {
    Boolean changed = false;
    if (FSUpdateAlias(nullptr, &file, reinterpret_cast<AliasHandle>(doc->docAliasH), &changed) != noErr) {
      // An alias that can't be updated is thrown away; the next call finds none and makes a new
      // one.
      DisposeHandle(doc->docAliasH);
      doc->docAliasH = nullptr;
    }
  } else {
    AliasHandle alias = nullptr;
    if (FSNewAlias(nullptr, &file, &alias) == noErr) doc->docAliasH = reinterpret_cast<Handle>(alias);
  }
}

// ---- folders ----
void MakeFolderIconPictures(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef, SInt16 side) {
  MainWindowState* s = GetMainWindowState(doc);
  const bool a = side == 1;
  Handle& normal = a ? doc->FolderAPictH : doc->FolderBPictH;
  Handle& selected = a ? doc->selectedFolderAPictH : doc->selectedFolderBPictH;
  if (normal) DisposeHandle(normal);
  if (selected) DisposeHandle(selected);
  // The old pictures go before the folder is looked up, so a failure below shows the generic icon
  // and not that of the folder chosen earlier.
  normal = selected = nullptr;
  FSRef ref;
  FSSpec spec{};
  IconRef icon = nullptr;
  SInt16 label = 0;
  if (s == nullptr || GetDirFSRef(vRef, dirID, &ref) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr ||
      GetIconRefFromFile(&spec, &icon, &label) != noErr || icon == nullptr)
    return;  // the generic folder icon stands in
  const Rect& box = a ? s->iconA : s->iconB;
  const Rect frame{box.top, box.left, SInt16(box.top + 32), SInt16(box.left + 32)};
  // Each picture holds the icon as plotted in the box, selected and not.
  for (Handle* out : {&selected, &normal}) {
    // What is plotted until ClosePicture is recorded into the picture and not shown on screen.
    PicHandle picture = OpenPicture(&frame);
    if (picture == nullptr) break;
    (void)PlotIconRef(&frame, kAlignNone, out == &selected ? kTransformSelected : kTransformNone,
                      kIconServicesNormalUsageFlag, icon);
    ClosePicture();
    *out = reinterpret_cast<Handle>(picture);
  }
  (void)ReleaseIconRef(icon);
  // Both or none: with only one of them the icon would change its look when it is selected.
  if (normal == nullptr || selected == nullptr) {
    if (normal) DisposeHandle(normal);
    if (selected) DisposeHandle(selected);
    normal = selected = nullptr;
  }
}

static void SetSelectedFolder(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef, SInt16 side) {
  const bool a = side == 1;
  (a ? doc->vRefNumA : doc->vRefNumB) = vRef;
  // Two unset or zero numbers must not pass for one volume, so the numbers have to be negative as
  // well as equal: -100 and -100 count, 0 and 0 do not.
  doc->sameVolumeFlag = doc->vRefNumA == doc->vRefNumB && doc->vRefNumA < 0 && doc->vRefNumB < 0;
  HFSUniStr255& folderName = a ? doc->folderUniNameA : doc->folderUniNameB;
  HFSUniStr255& volumeName = a ? doc->volumeUniNameA : doc->volumeUniNameB;
  // The names are read from the stored path and not from dirID, so the path in the record must
  // already be that of the new folder when this function is called.
  GetFolderPathNames(reinterpret_cast<FolderPathHandle>(a ? doc->folderPathA : doc->folderPathB), &volumeName,
                     &folderName);
  auto shortName = [](const HFSUniStr255& name, Str255 out) {
    UniStrToPString(&name, out);
    // The short names are cut to 31 characters by lowering the length byte.
    if (out[0] > 31) out[0] = 31;
  };
  shortName(folderName, a ? doc->folderNameA : doc->folderNameB);
  shortName(volumeName, a ? doc->volumeNameA : doc->volumeNameB);
  MakeFolderIconPictures(doc, dirID, vRef, side);
  (a ? doc->folderAIsVolume : doc->folderBIsVolume) = dirID == 2;
  Handle& alias = a ? doc->folderAliasA : doc->folderAliasB;
  Handle& mountInfo = a ? doc->serverMountInfoA : doc->serverMountInfoB;
  // The old handles are released before the variables are filled anew; otherwise they would be
  // lost.
  if (alias) DisposeHandle(alias);
  if (mountInfo) DisposeHandle(mountInfo);
  alias = nullptr;
  mountInfo = nullptr;
  MakeFolderAliasAndMountInfo(vRef, dirID, nullptr, &alias, a ? &doc->serverVolumeA : &doc->serverVolumeB,
                              &mountInfo);
  // Has to follow the call above, which is given the server flag to fill in and which this one
  // reads.
  UpdateLocalVolumeMountInfo(a ? doc->serverVolumeA : doc->serverVolumeB, vRef,
                             a ? &doc->DiskALocalMountH : &doc->DiskBLocalMountH);
  (a ? doc->ejectVolumeA : doc->ejectVolumeB) = IsVolumeEjectable(vRef);
  LogUniStrings(&folderName, &volumeName, nullptr);
  LogMessage(0x1,
             a ? "MainWindow:SetSelectedFolderA: Selected 'A' folder '^v1' on disk '^v2', cr date = ^1, volume ID = "
                 "^u2, vRef = ^3"
               : "MainWindow:SetSelectedFolderB: Selected 'B' folder '^v1' on disk '^v2', cr date = ^1, volume ID = "
                 "^u2, vRef = ^3",
             a ? doc->volCreateDateA : doc->volCreateDateB, a ? doc->volumeIDA : doc->volumeIDB, SInt32(vRef));
  MarkDocumentModified(doc);
  EnableMainWindowControls(doc);
  (void)DeleteSyncDBResources(doc);
  // Comes after the folder's fields were replaced, so the hash covers the new folder.
  RefreshHashWhenRoot(doc);
  WriteFastScanState(doc, nullptr);
  // The path kept here belongs to the folder chosen before, so it is dropped along with it.
  Handle& unixPath = a ? doc->unixPathA : doc->unixPathB;
  if (unixPath) DisposeHandle(unixPath);
  unixPath = nullptr;
  NoteFolderVolume(doc, vRef, side);
  RedrawNamesBoxes(doc);
}

void UpdateLocalVolumeMountInfo(Boolean isServer, FSVolumeRefNum vRef, Handle* localMountH) {
  // The old name goes first, so a server volume or a failure leaves null and never the name of
  // another disk. `localMountH` itself must not be null.
  if (*localMountH) DisposeHandle(*localMountH);
  *localMountH = nullptr;
  if (isServer) return;  // a server volume keeps no local device name
  CFStringRef diskID = nullptr;
  const OSStatus err = FSCopyDiskIDForVolume(vRef, &diskID);
  if (err != noErr || diskID == nullptr) {
    LogMessage(kLogClassError,
               "MainWindow:UpdateLocalVolumeMountInfo: ERROR ^1 from 'FSCopyDiskIDForVolume' trying to get local mount "
               "vol info for vRef = ^2!",
               SInt32(err), SInt32(vRef));
    return;
  }
  HFSUniStr255 name{};
  CFStringToUniStr(diskID, &name);
  CFRelease(diskID);
  // Only the characters are stored, two bytes each and without a length: a name of 7 characters
  // makes a handle of 14 bytes, and the handle's size tells the length.
  if (PtrToHand(name.unicode, localMountH, long(name.length) * 2) != noErr) *localMountH = nullptr;
}

void SetSelectedFolderA(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef) { SetSelectedFolder(doc, dirID, vRef, 1); }
void SetSelectedFolderB(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef) { SetSelectedFolder(doc, dirID, vRef, 2); }

void NoteFolderVolume(DocWinInfo* doc, FSVolumeRefNum, SInt16) {
  // One server volume on either side is enough. The mode is not set back here when both sides are
  // local again.
  if (doc->serverVolumeA || doc->serverVolumeB) doc->extAttrMode = 1;
  RedrawNamesBoxes(doc);
}

// Turns the drag's result round: true means that no drag took place and the caller may treat the
// press as a click.
Boolean TrackFolderIconClick(DocWinInfo* doc, Point, SInt16 side) {
  // A press that never moves far enough to start a drag is a plain click.
  return !DragFolderIcon(doc, side);
}

OSStatus DiskDropEventHandler(EventHandlerCallRef, EventRef event, void* userData) {
  // The document comes from the user data given at installation, so the event is handled for its
  // own window whichever document is current.
  DocWinInfo* doc = static_cast<DocWinInfo*>(userData);
  if (GetEventClass(event) != kDiskDropEventClass) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kDiskDropEventA: NoteFolderVolume(doc, doc->vRefNumA, 1); return noErr;
    case kDiskDropEventB: NoteFolderVolume(doc, doc->vRefNumB, 2); return noErr;
    default: return eventNotHandledErr;
  }
}

void DisposeAllMainWindowsForTesting() {
  // MainWindowClose erases the entry of the document made current, so the map shrinks by one on
  // each turn. An iterator held across that call would be left pointing at an erased entry.
  while (!gStates.empty()) {
    DocWinInfo* doc = const_cast<DocWinInfo*>(gStates.begin()->first);
    (void)SetCurrentDocument(static_cast<WindowRef>(doc->docWindow));
    MainWindowClose();
  }
}

void CheckAccessibilityOfData(DocWinInfo* doc, FSVolumeRefNum vRef, SInt32 dirID) {
  const uid_t effective = geteuid();
  const uid_t real = getuid();
  // With equal IDs the process has no rights beyond the user's own, so there is no difference to
  // test.
  if (effective == real) {
    LogMessage(0x1, "MainWindow:CheckAccessibilityOfData: eff_user_id = ^1, real_user_id = ^2, no need to check.",
               SInt32(effective), SInt32(real));
    return;
  }
  // Running with another user's rights (as root for a root document): a
  // folder those rights can't list is of no use to a run as root.
  FSRef ref;
  OSErr err = GetDirFSRef(vRef, dirID, &ref);
  LogMessage(0x1, "MainWindow:CheckAccessibilityOfData: 'GetDirFSRef' returned ^1.", SInt32(err));
  if (err != noErr) return;  // the folder is gone; nothing to say about its rights
  FSIterator iterator = nullptr;
  err = FSOpenIterator(&ref, kFSIterateFlat, &iterator);
  LogMessage(0x1, "MainWindow:CheckAccessibilityOfData: 'FSOpenIterator' returned ^1.", SInt32(err));
  // Opening the iterator is the whole test: if it succeeds the folder can be listed, and the
  // iterator is closed without reading an entry.
  if (err == noErr) {
    const OSErr closeErr = FSCloseIterator(iterator);
    LogMessage(0x1, "MainWindow:CheckAccessibilityOfData: 'FSCloseIterator' returned ^1.", SInt32(closeErr));
    return;
  }
  // The box shows the document's run-as-root switch, now off.
  Boolean value = false, dimmed = true;
  (void)CheckBoxDlog(kNoAccessDLOG, &value, &dimmed);
  // Any failure to open the iterator leads here, not only one about rights. The setting is turned
  // off once the dialog has been closed.
  doc->runAsRoot = 0;
}
