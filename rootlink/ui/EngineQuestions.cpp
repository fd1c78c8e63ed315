#include "EngineQuestions.h"

#include <algorithm>
#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "FolderPath.h"
#include "HFSUniDraw.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "MacTextEditor.h"
#include "MacWindows.h"
#include "NavDialogs.h"
#include "QuickDraw.h"
#include "RemoteScan.h"
#include "Resources.h"
#include "ScanFrontEnd.h"
#include "ScanWindowHooks.h"
#include "Scrap.h"
#include "TextUtils.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace {

constexpr OSType kQuestionPositionKey = FourCC("Alsr");
constexpr UInt32 kTicksPerMinute = 3600;

// What a shown question's drawing and filter need; on the stack of the
// dialog routine, reached through the dialog window's reference constant.
struct QuestionRecord {
  Handle path = nullptr;     // the item's path text (u16 count and UTF-16 units)
  Handle message = nullptr;  // the can't-find message, same form; NULL for the alias dialogs
  UInt32 deadline = 0;       // tick at which the alias dialog answers by itself
  Boolean autoAnswer = false;
};

QuestionRecord* RecordOf(DialogRef dialog) {
  return static_cast<QuestionRecord*>(GetWindowRefConPtr(GetDialogWindow(dialog)));
}

// A path or message text as a name (at most 255 units shown).
HFSUniStr255 TextOf(Handle text) {
  HFSUniStr255 name{};
  if (text == nullptr || GetHandleSize(text) < 2) return name;
  UInt16 count = 0;
  std::memcpy(&count, *text, 2);
  count = UInt16(std::min<Size>({Size(count), 255, (GetHandleSize(text) - 2) / 2}));
  name.length = count;
  if (count > 0) std::memcpy(name.unicode, *text + 2, count * 2u);
  return name;
}

void DrawTextItem(DialogRef dialog, DialogItemIndex item, Handle text) {
  Rect box = GetDialogItemRect(dialog, item);
  EraseRect(&box);
  const HFSUniStr255 name = TextOf(text);
  DrawUniText(&name, &box);
}

void DrawAliasPath(DialogRef dialog, DialogItemIndex item) {
  if (QuestionRecord* r = RecordOf(dialog)) DrawTextItem(dialog, item, r->path);
}

void DrawCantFindItem(DialogRef dialog, DialogItemIndex item) {
  if (QuestionRecord* r = RecordOf(dialog))
    DrawTextItem(dialog, item, item == kCantFindMessageItem ? r->message : r->path);
}

SInt16 DefaultAliasItem() {
  const PrefsRecord* prefs = GetPrefsRecord();
  const SInt16 answer = prefs != nullptr ? prefs->pCopyErrorDefaultAnswer : 0;
  return answer == 1 || answer == 2 || answer == 4 ? kAliasGoOnItem : kAliasStopItem;
}

Boolean AliasFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  QuestionRecord* r = RecordOf(dialog);
  if (r != nullptr && r->autoAnswer && TickCount() > r->deadline) {
    const SInt16 item = DefaultAliasItem();
    FlashDialogButton(dialog, item);
    *itemHit = item;
    return true;
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// An unattended can't-find question answered by the deadline stops the
// run: it never opens a chooser with nobody there.
Boolean CantFindFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (gModalDefaultDeadline != 0 && TickCount() >= gModalDefaultDeadline) {
    gModalDefaultDeadline = 0;
    FlashDialogButton(dialog, kCantFindStopItem);
    *itemHit = kCantFindStopItem;
    return true;
  }
  return StandardModalFilter(dialog, event, itemHit);
}

void LogNumber(SInt16 n, UInt64 number = 0, const HFSUniStr255* s = nullptr) {
  LogMessageByNumber(n, number, 0, s, nullptr, nullptr);
}

void LogPath(SInt16 n, Handle path) {
  const HFSUniStr255 name = TextOf(path);
  LogNumber(n, 0, &name);
}

void SetItemText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text) {
  DialogItemType type = 0;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  if (handle != nullptr) SetDialogItemText(handle, text);
}

// A new message handle: item `index` of STR# 1001 with ^0 = `name`.
Handle MakeMessage(SInt16 index, const HFSUniStr255* name) {
  Str255 item;
  GetIndString(item, 1001, index);
  HFSUniStr255 tmpl{}, text{};
  PStringToUniStr(item, &tmpl);
  SubstituteCaretParams(&tmpl, &text, 255, name, nullptr, nullptr, nullptr);
  Handle message = NewHandleClear(1024);
  if (message == nullptr) return nullptr;
  const UInt16 count = std::min<UInt16>(text.length, 511);
  std::memcpy(*message, &count, 2);
  std::memcpy(*message + 2, text.unicode, count * 2u);
  return message;
}

void UniTextAlert(const HFSUniStr255* message) { UniTextDlog(message); }
void ExplainedAlert(const HFSUniStr255* message, const HFSUniStr255* explanation) {
  ErrorDlog_w_HFSStr(message, explanation);
}

}  // namespace

SInt16 ShowAliasErrorDialog(SInt16 dialogID, Handle path, SInt16 error, Boolean* checkBox) {
  const PrefsRecord* prefs = GetPrefsRecord();
  const SInt16 mode = prefs != nullptr ? prefs->pCopyErrorMode : 0;
  QuestionRecord record;
  record.path = path;
  SInt32 minutes = 0;
  if (mode == 2) {
    record.autoAnswer = true;
    minutes = std::clamp<SInt32>(prefs->pCopyErrorTimeout, 0, 9999);
    record.deadline = TickCount() + UInt32(minutes) * kTicksPerMinute;
  }
  if (mode == 3) return kAliasGoOnItem;
  if (mode == 2 && minutes <= 0) return DefaultAliasItem();

  NMRec request{};
  request.nmMark = 1;
  (void)NMInstall(&request);
  GrafPtr saved;
  GetPort(&saved);
  InitCursor();
  Str255 number;
  NumToString(error, number);
  ParamText(number, nullptr, nullptr, nullptr);
  DialogRef dialog = GetNewDialog(dialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    LogMessage(kLogClassError, "ShmCallbacks:ShowAliasErrorDialog: DialogPtr 'theDialog' is NULL, cancelling the sync!");
    (void)NMRemove(&request);
    SetPort(saved);
    return kAliasStopItem;
  }
  SetWindowRefConPtr(GetDialogWindow(dialog), &record);
  ControlRef box = nullptr;
  if (checkBox != nullptr && GetDialogItemAsControl(dialog, kAliasDontAskItem, &box) == noErr)
    SetControlValue(box, *checkBox ? 1 : 0);
  SetDialogItemHandle(dialog, kAliasPathItem, reinterpret_cast<Handle>(&DrawAliasPath));
  (void)SetDialogDefaultItem(dialog, kAliasGoOnItem);
  (void)SetDialogCancelItem(dialog, kAliasStopItem);
  ShowDialogAtSavedPosition(dialog, kQuestionPositionKey);
  SetPort(GetDialogWindow(dialog));
  DrawDialog(dialog);
  DialogItemIndex item = 0;
  for (;;) {
    ModalDialog(AliasFilter, &item);
    if (item == kAliasGoOnItem || item == kAliasStopItem || item == 0) break;
    if (item == kAliasDontAskItem && checkBox != nullptr && box != nullptr) {
      *checkBox = !*checkBox;
      SetControlValue(box, *checkBox ? 1 : 0);
    }
  }
  if (item == 0) item = kAliasStopItem;  // nothing left to wait for
  SaveWindowPosition(GetDialogWindow(dialog), kQuestionPositionKey);
  SetWindowRefConPtr(GetDialogWindow(dialog), nullptr);
  DisposeDialog(dialog);
  SetPort(saved);
  (void)NMRemove(&request);
  return item;
}

SInt16 AliasResolveErrorDialog(Handle path, SInt16 error) {
  SInt16 dialogID = kAliasResolveErrorDLOG;
  if (error == -43) {
    LogNumber(64);
    dialogID = kAliasNotFoundDLOG;
  } else {
    LogNumber(65, UInt64(SInt64(error)));
  }
  LogPath(66, path);
  if (ShowAliasErrorDialog(dialogID, path, error, nullptr) == kAliasStopItem) return 2;
  LogNumber(67);
  return 3;
}

SInt16 AliasWithinTopFolderDialog(Handle path) {
  LogNumber(68);
  LogPath(66, path);
  Boolean dontAsk = false;
  if (ShowAliasErrorDialog(kAliasWithinTopFolderDLOG, path, 0, &dontAsk) == kAliasStopItem) return 2;
  return dontAsk ? 4 : 3;
}

SInt16 FolderAlreadyScannedDialog(Handle path) {
  LogNumber(69);
  LogPath(84, path);
  return ShowAliasErrorDialog(kFolderAlreadyScannedDLOG, path, 0, nullptr) == kAliasStopItem ? 2 : 3;
}

SInt16 CantFindFolderDialog(SInt16 dialogID, Handle path, FolderSpec* entry, Boolean specificItems) {
  HFSUniStr255 name{};
  if (entry != nullptr) name = entry->Name;
  else (void)GetLeafNameFromUniPath(path, &name);
  LogNumber(specificItems ? 147 : 18, 0, &name);
  LogPath(145, path);
  const PrefsRecord* prefs = GetPrefsRecord();
  if (dialogID == kCantFindDontCopyEntryDLOG && prefs != nullptr && prefs->pNoCantFindFolderDialog != 0)
    return kCantFindDropItem;
  if (!UnattendedAlertAllowed()) return kCantFindStopItem;

  NMRec request{};
  request.nmMark = 1;
  (void)NMInstall(&request);
  GrafPtr saved;
  GetPort(&saved);
  InitCursor();
  DialogRef dialog = GetNewDialog(dialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    gModalDefaultDeadline = 0;
    (void)NMRemove(&request);
    SetPort(saved);
    return kCantFindStopItem;
  }
  if (entry == nullptr) {
    // The root helper's question: only Stop, centred under the path.
    HideDialogItem(dialog, kCantFindDropItem);
    HideDialogItem(dialog, kCantFindChooseItem);
    Str255 text;
    GetIndString(text, 1001, 9);
    SetItemText(dialog, kCantFindText6Item, text);
    const Rect path8 = GetDialogItemRect(dialog, kCantFindPathItem);
    const Rect stop = GetDialogItemRect(dialog, kCantFindStopItem);
    const SInt16 width = SInt16(stop.right - stop.left);
    MoveDialogItem(dialog, kCantFindStopItem, SInt16((path8.left + path8.right) / 2 - width / 2), stop.top);
  }
  if (specificItems) {
    Str255 text;
    GetIndString(text, 630, 1);
    SetWTitle(GetDialogWindow(dialog), text);
    GetIndString(text, 630, dialogID == kCantFindCopyEntryDLOG ? 2 : 3);
    SetItemText(dialog, kCantFindText9Item, text);
  }
  QuestionRecord record;
  record.path = path;
  record.message = MakeMessage(specificItems ? 10 : 4, &name);
  SetWindowRefConPtr(GetDialogWindow(dialog), &record);
  SetDialogItemHandle(dialog, kCantFindMessageItem, reinterpret_cast<Handle>(&DrawCantFindItem));
  SetDialogItemHandle(dialog, kCantFindPathItem, reinterpret_cast<Handle>(&DrawCantFindItem));
  (void)SetDialogDefaultItem(dialog, kCantFindStopItem);
  ShowDialogAtSavedPosition(dialog, kQuestionPositionKey);
  SetPort(GetDialogWindow(dialog));
  DrawDialog(dialog);
  DialogItemIndex item = 0;
  for (;;) {
    ModalDialog(CantFindFilter, &item);
    if (item == 0) {
      item = kCantFindStopItem;  // nothing left to wait for
      break;
    }
    if (item == kCantFindStopItem || item == kCantFindDropItem) break;
    if (item == kCantFindChooseItem && entry != nullptr) {
      FolderPathHandle chosen = nullptr;
      UInt32 volumeID = entry->VolumeID, created = entry->VolumeCreateDate, dirID = entry->DirID;
      FSVolumeRefNum vRefNum = entry->VRefNum;
      if (SelectFolder(&chosen, &volumeID, &created, &dirID, &vRefNum, 0)) {
        if (entry->pathH != nullptr) DisposeHandle(entry->pathH);
        entry->pathH = chosen;
        entry->VolumeID = volumeID;
        entry->VolumeCreateDate = created;
        entry->DirID = dirID;
        entry->VRefNum = SInt16(vRefNum);
        HFSUniStr255 volume{};
        GetFolderPathNames(chosen, &volume, &entry->Name);
        break;
      }
      if (chosen != nullptr) DisposeHandle(chosen);
    }
  }
  gModalDefaultDeadline = 0;
  SaveWindowPosition(GetDialogWindow(dialog), kQuestionPositionKey);
  SetWindowRefConPtr(GetDialogWindow(dialog), nullptr);
  DisposeDialog(dialog);
  SetPort(saved);
  if (record.message != nullptr) DisposeHandle(record.message);
  (void)NMRemove(&request);
  return item;
}

SInt16 AskCantFindFolderRemote(Boolean inCopyList, Boolean specificItems, Handle path) {
  (void)CantFindFolderDialog(inCopyList ? kCantFindCopyEntryDLOG : kCantFindDontCopyEntryDLOG, path, nullptr,
                             specificItems);
  return 1;
}

UInt16 AnswerRootHelperQuestion(UInt32 kind, Handle path, SInt32 error) {
  switch (kind) {
    case 1: return UInt16(AliasResolveErrorDialog(path, SInt16(error & 0xFFFF)));
    case 2: return UInt16(AliasWithinTopFolderDialog(path));
    case 3: return UInt16(FolderAlreadyScannedDialog(path));
    case 4: return UInt16(AskCantFindFolderRemote(true, false, path));
    case 5: return UInt16(AskCantFindFolderRemote(false, false, path));
    case 6: return UInt16(AskCantFindFolderRemote(true, true, path));
    case 7: return UInt16(AskCantFindFolderRemote(false, true, path));
    default: return 2;
  }
}

namespace {

// The path text of an item; NULL when it cannot be made.
UniPathHandle PathOf(const FSRef* ref) {
  UniPathHandle path = nullptr;
  if (ref == nullptr || MakeUniPath(ref, &path) != noErr) return nullptr;
  return path;
}

SInt16 AskWithPath(const FSRef* ref, SInt16 (*dialog)(Handle)) {
  Handle path = PathOf(ref);
  const SInt16 answer = dialog(path);
  if (path != nullptr) DisposeHandle(path);
  return answer;
}

DialogScanCallbacks gDialogScanCallbacks;

}  // namespace

Boolean DialogScanCallbacks::IsScanCancelled() { return IdleScanProgress(); }

SInt16 DialogScanCallbacks::AskAliasResolveError(const FSRef* alias, OSErr error) {
  Handle path = PathOf(alias);
  const SInt16 answer = AliasResolveErrorDialog(path, error);
  if (path != nullptr) DisposeHandle(path);
  return answer;
}

SInt16 DialogScanCallbacks::AskAliasWithinTopFolder(const FSRef* alias) {
  return AskWithPath(alias, AliasWithinTopFolderDialog);
}

Boolean DialogScanCallbacks::AskFolderAlreadyScanned(const FSRef* folder) {
  return AskWithPath(folder, FolderAlreadyScannedDialog) == 2;
}

SInt16 DialogScanCallbacks::HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) {
  Handle path = entry != nullptr ? MakeUniPathFromFolderPath(entry->pathH) : nullptr;
  // The entry lies in the document's list, whose item a new choice replaces.
  const SInt16 item = CantFindFolderDialog(isCopyList ? kCantFindCopyEntryDLOG : kCantFindDontCopyEntryDLOG, path,
                                           const_cast<FolderSpec*>(entry), listKind == kFileListKind);
  if (path != nullptr) DisposeHandle(path);
  if (item == kCantFindChooseItem) return kCantFindLookAgain;
  if (item == kCantFindDropItem) return kCantFindDrop;
  return kCantFindStop;
}

void InstallRootLinkUI() {
  InstallScanCallbacks(&gDialogScanCallbacks);
  SetRemoteQuestionAnswerer(AnswerRootHelperQuestion);
  FrontEndDialogs dialogs;
  dialogs.uniTextDlog = UniTextAlert;
  dialogs.errorDlogWithExplanation = ExplainedAlert;
  dialogs.messageTextDlog = MessageTextDlog;
  InstallFrontEndDialogs(dialogs);
}
