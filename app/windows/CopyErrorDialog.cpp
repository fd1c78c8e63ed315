// The copy-error dialog: the error's texts, its sync-log lines, the skip
// list of the job, and the answers given by the user or by the preferences.
#include <cstring>
#include <vector>

#include "CopyComplete.h"
#include "DateTimeUtils.h"
#include "DebugDialog.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "MacMemory.h"
#include "MacTextEditor.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TextUtils.h"
#include "Scrap.h"
#include "Utility.h"
#include "WindowPositions.h"

// Turns one failing item into an answer. HandleCopyError reads the error from the run control;
// CopyErrorDialog counts and logs it and settles the answer by the preferences, the job's earlier
// skip choices or RunCopyErrorDialog; HandleCopyError then passes it on as skip, retry or cancel.
// Choices for later errors live in the job's status record, as codes in its skip list or as the
// skipAll flag. The running dialog's deadline and path text are file-level variables, through
// which the filter and the draw procedure get them, so one such dialog runs at a time.
SInt32 gCopyErrorCount = 0;

namespace {

constexpr SInt16 kCopyErrorDLOG = 130;
constexpr OSType kCopyErrorKey = FourCC("Cerr");
// A tick is about a sixtieth of a second, so this is five seconds.
constexpr UInt32 kBeepGapTicks = 300;
constexpr UInt32 kTicksPerMinute = 3600;

// These are item numbers of dialog resource 130 and must agree with its item list.
enum : DialogItemIndex {
  kItemStop = 1,
  kItemNumberButton = 2,
  kItemMessage = 3,
  kItemPath = 4,
  kItemErrorText = 5,
  kItemNumber = 6,
  kItemRetry = 7,
  kItemSkip = 8,
  kItemSkipAll = 10,
  kItemLikeThis = 11,
};

UInt32 gLastBeepTick = 0;       // when the dialog last beeped
// Kept apart from the tick so that the first error beeps even soon after the machine started: at
// tick 200, 200 - 0 would not exceed the gap of 300.
bool gBeeped = false;           // it has beeped before
UInt32 gDialogDeadline = 0;     // tick at which the running dialog answers by itself; 0 none
// Points into the path handle itself and is no copy, so the handle must be neither resized nor
// disposed of while the dialog runs. Null makes DrawPathItem erase its box and stop.
const UInt16* gPathUnits = nullptr;  // the running dialog's path text
UInt16 gPathCount = 0;
NMRec gNotification{};

// The first byte is the length, so length plus one bytes are copied and the rest of dst stays as
// it was.
void CopyPStr255(ConstStr255Param src, Str255 dst) { std::memcpy(dst, src, size_t(src[0]) + 1); }

// The message's text: list 654 above 1000, 651 for read errors (1-99), 652
// for write errors (101-199) and, apart from them, 655 for verification
// problems (201-299), so a difference never reads as a write error.
void MessageText(SInt32 message, Str255 text) {
  // Stays empty for numbers outside the ranges, such as 0, 100 or 1000. Otherwise the index is the
  // number less its base: 108 is string 8 of list 652, and 1003 is string 3 of list 654.
  text[0] = 0;
  if (message > 1000) GetIndString(text, 654, SInt16(message - 1000));
  else if (message >= 1 && message <= 99) GetIndString(text, 651, SInt16(message));
  else if (message >= 101 && message <= 199) GetIndString(text, 652, SInt16(message - 100));
  else if (message >= 201 && message <= 299) GetIndString(text, 655, SInt16(message - 200));
}

// The list is a handle of packed SInt32 codes with no count of its own; its length follows from
// its size, so 12 bytes are three codes. It counts only while skipListSet is on.
bool InSkipList(const StatusRecord* r, SInt32 error) {
  if (r == nullptr || !r->skipListSet || r->skipList == nullptr) return false;
  Size n = GetHandleSize(r->skipList) / Size(sizeof(SInt32));
  const auto* codes = reinterpret_cast<const SInt32*>(*r->skipList);
  for (Size i = 0; i < n; ++i)
    if (codes[i] == error) return true;
  return false;
}

void AddToSkipList(StatusRecord* r, SInt32 error) {
  if (r == nullptr || InSkipList(r, error)) return;
  Size size = r->skipList != nullptr ? GetHandleSize(r->skipList) : 0;
  if (r->skipList == nullptr) r->skipList = NewHandle(0);
  if (r->skipList == nullptr) return;
  // Grows by one code and writes it at the old end: a list of 8 bytes becomes 12, with the new
  // code at offset 8. When growing fails, the codes already there stay in force.
  SetHandleSize(r->skipList, size + Size(sizeof(SInt32)));
  if (MemError() != noErr) return;
  std::memcpy(*r->skipList + size, &error, sizeof error);
  r->skipListSet = 1;
}

// The sync-log lines of an error: "* " and the message, the error text (or
// message 6 with the error), and the item's path.
void LogCopyError(ConstStr255Param messageText, ConstStr255Param errorText, SInt32 error, Handle path) {
  // Whether the log was open is handed back to ErrorLogClose at the end, so each way through this
  // function has to reach that call.
  Boolean wasOpen = ErrorLogOpenForWrite();
  Str255 line;
  line[0] = 2;
  line[1] = '*';
  line[2] = ' ';
  // The "* " prefix takes two of the 255 bytes a Str255 can hold, so a message of 255 bytes loses
  // its last two.
  UInt8 n = UInt8(messageText[0] > 253 ? 253 : messageText[0]);
  std::memcpy(line + 3, messageText + 1, n);
  line[0] = UInt8(2 + n);
  PutLog(line);
  if (errorText[0] != 0) PutLog(errorText);
  else LogMessageByNumberP(6, error, 0, nullptr, nullptr, nullptr);
  if (path != nullptr && GetHandleSize(path) >= 2) {
    UInt16 count = 0;
    std::memcpy(&count, *path, 2);
    // The stored count is held to the units that really follow it. A handle of 12 bytes has room
    // for five, so a count of 9 becomes 5.
    Size have = (GetHandleSize(path) - 2) / 2;
    if (count > have) count = UInt16(have);
    Str255 tmplP;
    GetIndString(tmplP, 653, 2);
    // The template with ^0 = the path, in a buffer as large as the path plus 512 bytes.
    std::vector<UniChar> out;
    for (UInt8 i = 1; i <= tmplP[0]; ++i) {
      // A caret counts only when '0' follows it within the string; then the whole path goes in and
      // both bytes are passed over. Other bytes, a lone caret included, are converted one at a
      // time.
      if (tmplP[i] == '^' && i < tmplP[0] && tmplP[i + 1] == '0') {
        const auto* units = reinterpret_cast<const UniChar*>(*path + 2);
        out.insert(out.end(), units, units + count);
        ++i;
      } else {
        HFSUniStr255 one;
        Str255 c{1, tmplP[i]};
        PStringToUniStr(c, &one);
        if (one.length > 0) out.push_back(one.unicode[0]);
      }
    }
    // capacity repeats this size in units, 256 more than the text has, and must change together
    // with it.
    std::vector<UInt8> buffer(sizeof(UInt16) + (out.size() + 256) * sizeof(UniChar));
    auto* lineU = reinterpret_cast<UniLine*>(buffer.data());
    UInt32 capacity = UInt32(out.size() + 256);
    // The count field has 16 bits, so longer text is cut at 65535 units; without the limit the
    // count would wrap round.
    lineU->count = UInt16(out.size() > 0xFFFF ? 0xFFFF : out.size());
    std::memcpy(lineU->units, out.data(), lineU->count * sizeof(UniChar));
    UniPutLog(lineU, capacity);
  }
  ErrorLogClose(wasOpen);
}

// Called whenever the dialog draws the item, which is why the text comes from file-level
// variables. The box is erased first, so a dialog without a path shows it blank.
void DrawPathItem(DialogRef dialog, DialogItemIndex item) {
  DialogItemType type;
  Handle handle;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  SetPort(GetDialogWindow(dialog));
  EraseRect(&box);
  if (gPathUnits == nullptr) return;
  Rect text = box;
  text.top = SInt16(text.top + 1);
  (void)TXNDrawUnicodeTextBox(gPathUnits, gPathCount, &text, nullptr, nullptr);
}

// The answer a deadline gives: 1 retry, 2 skip, 4 skip errors like this one, else stop.
DialogItemIndex DefaultAnswerItem(SInt16 answer) {
  switch (answer) {
    case 1: return kItemRetry;
    case 2: return kItemSkip;
    case 4: return kItemSkipAll;
    default: return kItemStop;
  }
}

// Sees each event ModalDialog fetches. True ends that ModalDialog call with the item in itemHit;
// false leaves the event to the dialog.
Boolean CopyErrorFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  PrefsRecord* prefs = GetPrefsRecord();
  if (gDialogDeadline != 0 && TickCount() >= gDialogDeadline) {
    // Without preferences the answer is 2, skip. Answer 4 returns the skip-all item, so the
    // dialog's loop treats it like a click and obeys the state of the like-this box.
    DialogItemIndex item = DefaultAnswerItem(prefs != nullptr ? prefs->pCopyErrorDefaultAnswer : 2);
    // For skip-all the button that flashes is Skip, though the item returned is still
    // kItemSkipAll.
    FlashDialogButton(dialog, item == kItemSkipAll ? DialogItemIndex(kItemSkip) : item);
    *itemHit = item;
    return true;
  }
  if (event->what == keyDown && (event->modifiers & cmdKey) != 0 && (event->modifiers & optionKey) != 0) {
    // The character code is the low byte of the message. Either of two codes triggers each action,
    // and false then leaves the key to ModalDialog without StandardModalFilter having seen it.
    UInt8 c = UInt8(event->message & 0xFF);
    if (c == 0xBF || c == 0xAF) {
      PrintDebugLogToSyncLog();
      return false;
    }
    if (c == 0xC2 || c == 0xF1) {
      SaveDebugLogEntries();
      return false;
    }
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// Does nothing itself: its firing makes the event loop turn, and the filter then finds the
// deadline passed.
void WakeDialog(EventLoopTimerRef, void*) {}

void SetItemPText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text) {
  DialogItemType type;
  Handle handle;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  if (handle != nullptr) SetDialogItemText(handle, text);
}

// Sets up the dialog, then calls ModalDialog until a hit sets done. The end undoes the setup, so a
// new way out must also remove the timer and the notification and clear the deadline and the path
// pointer.
UInt8 RunCopyErrorDialog(StatusRecord* r, ConstStr255Param messageText, ConstStr255Param errorText,
                         SInt32 error, Handle path, SInt16 mode, SInt16 timeout) {
  // The Notification Manager keeps the record's address while it is installed, so the record is
  // file-level and is removed on both ways out, the failed dialog included.
  gNotification = NMRec{};
  (void)NMInstall(&gNotification);
  InitCursor();
  DialogRef dialog = GetNewDialog(kCopyErrorDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  // With no dialog nobody can be asked, and the answer is stop.
  if (dialog == nullptr) {
    (void)NMRemove(&gNotification);
    return kCopyErrorStop;
  }
  (void)SetDialogDefaultItem(dialog, kItemSkip);
  (void)SetDialogCancelItem(dialog, kItemStop);
  SetItemPText(dialog, kItemMessage, messageText);
  SetItemPText(dialog, kItemErrorText, errorText);
  // Cleared first, so that an error without a path shows none left from an earlier one.
  gPathUnits = nullptr;
  gPathCount = 0;
  if (path != nullptr && GetHandleSize(path) >= 2) {
    std::memcpy(&gPathCount, *path, 2);
    Size have = (GetHandleSize(path) - 2) / 2;
    if (gPathCount > have) gPathCount = UInt16(have);
    gPathUnits = reinterpret_cast<const UInt16*>(*path + 2);
  }
  SetDialogItem(dialog, kItemPath, kUserDialogItem, reinterpret_cast<Handle>(DrawPathItem), nullptr);
  ControlRef likeThis = nullptr;
  if (GetDialogItemAsControl(dialog, kItemLikeThis, &likeThis) == noErr && likeThis != nullptr)
    SetControlValue(likeThis, 1);
  // Centred on the main screen unless a saved place moves it; never left at
  // the layout's corner, under the menu bar.
  (void)RepositionWindow(GetDialogWindow(dialog), nullptr, kWindowCenterOnMainScreen);
  ShowDialogAtSavedPosition(dialog, kCopyErrorKey);
  // The path line is the dialog's own drawing: drawn with the items, once shown.
  SetPort(GetDialogWindow(dialog));
  DrawDialog(dialog);
  // The timeout is in minutes: 5 gives 18000 ticks from now. Modes other than 2 store 0, which the
  // filter takes as no deadline.
  gDialogDeadline = mode == 2 ? TickCount() + UInt32(timeout) * kTicksPerMinute : 0;
  // A timer at the deadline wakes the dialog's loop then, even with no event.
  EventLoopTimerRef wake = nullptr;
  // The extra sixtieth of a second is one tick, so that the deadline has been reached when the
  // timer fires. The interval of 0 makes it fire once.
  if (gDialogDeadline != 0 &&
      InstallEventLoopTimer(GetMainEventLoop(), double(timeout) * 60.0 + 1.0 / 60.0, 0, WakeDialog,
                            nullptr, &wake) != noErr)
    wake = nullptr;
  UInt8 answer = kCopyErrorStop;
  bool done = false;
  while (!done) {
    // Reset in each round, so that a ModalDialog that returns without an item falls into case 0
    // and ends as stop.
    DialogItemIndex hit = 0;
    ModalDialog(CopyErrorFilter, &hit);
    switch (hit) {
      case 0:  // nothing left to happen: nobody will answer
      case kItemStop: answer = kCopyErrorStop; done = true; break;
      case kItemSkip: answer = kCopyErrorSkip; done = true; break;
      case kItemRetry: answer = kCopyErrorRetry; done = true; break;
      case kItemSkipAll:
        answer = kCopyErrorSkip;
        // With the box on, only this error code is skipped from now on; with it off, or missing,
        // skipAll covers all later errors of the job.
        if (likeThis != nullptr && GetControlValue(likeThis) != 0) AddToSkipList(r, error);
        else if (r != nullptr) r->skipAll = 1;
        done = true;
        break;
      case kItemLikeThis:
        if (likeThis != nullptr) SetControlValue(likeThis, GetControlValue(likeThis) != 0 ? 0 : 1);
        break;
      // The error number is filled in on request and the dialog stays open.
      case kItemNumberButton:
      case kItemNumber: {
        Str255 number;
        NumToString(error, number);
        SetItemPText(dialog, kItemNumber, number);
        break;
      }
      default: break;
    }
  }
  if (wake != nullptr) (void)RemoveEventLoopTimer(wake);
  gDialogDeadline = 0;
  gPathUnits = nullptr;
  // Saved while the window still exists to be measured.
  SaveDialogPosition(dialog, kCopyErrorKey);
  DisposeDialog(dialog);
  (void)NMRemove(&gNotification);
  return answer;
}

}  // namespace

void GetCopyErrorText(SInt32 error, Str255 text, Boolean isFile) {
  text[0] = 0;
  // For an item that is not a file, -43 and -47 have texts of their own. The string ID is base -
  // error, so -43 is string 1043 for a file and 3043 for a folder.
  SInt16 base = (!isFile && (error == -43 || error == -47)) ? 3000 : 1000;
  StringHandle s = nullptr;
  if (error == 513) s = GetString(SInt16(base + 2));
  else if (error >= -32767 && error <= -1 && base - error <= 32767) s = GetString(SInt16(base - error));
  else if (error >= 400 && error <= 403) GetIndString(text, 656, SInt16(error - 399));
  if (s != nullptr && *s != nullptr) CopyPStr255(reinterpret_cast<ConstStr255Param>(*s), text);
  // Reached when no string was found or it was empty: a general text with the number after it, cut
  // where the 255 bytes are full.
  if (text[0] == 0) {
    GetIndString(text, 653, 1);
    Str255 number;
    NumToString(error, number);
    UInt8 n = UInt8(number[0] < 255 - text[0] ? number[0] : 255 - text[0]);
    std::memcpy(text + 1 + text[0], number + 1, n);
    text[0] = UInt8(text[0] + n);
  }
}

UInt8 CopyErrorDialog(StatusRecord* r, SInt32 error, SInt32 message, Handle path, Boolean isFile) {
  UInt8 answer = kCopyErrorStop;
  ++gCopyErrorCount;
  Str255 messageText, errorText;
  MessageText(message, messageText);
  // Replaced before anything uses the code, so the error text, the log, the skip list and the
  // number in the dialog all go by -26.
  if (message == 108 && error == -43) error = -26;
  GetCopyErrorText(error, errorText, isFile);
  LogCopyError(messageText, errorText, error, path);
  PrefsRecord* prefs = GetPrefsRecord();
  UInt32 now = TickCount();
  // The tick moves only when a beep really sounds, so errors that stay silent do not lengthen the
  // pause. The unsigned difference stays right when the tick count wraps.
  if ((!gBeeped || now - gLastBeepTick > kBeepGapTicks) && (prefs == nullptr || !prefs->pNoCopyErrorBeep)) {
    SysBeep(5);
    gBeeped = true;
    gLastBeepTick = now;
  }
  SInt16 mode = prefs != nullptr ? prefs->pCopyErrorMode : 1;
  SInt16 timeout = prefs != nullptr ? prefs->pCopyErrorTimeout : 5;
  // Keeps the later product within 32 bits: 9999 minutes are 35996400 ticks.
  if (timeout < 0) timeout = 0;
  if (timeout > 9999) timeout = 9999;
  SInt16 defaultAnswer = prefs != nullptr ? prefs->pCopyErrorDefaultAnswer : 2;
  // The order decides who wins. Mode 3 skips without looking further, and mode 2 with no waiting
  // time uses the default answer before the skip list is consulted, so even a listed code may be
  // retried or may stop the run. Only then do the job's earlier choices count, and the dialog
  // comes last.
  if (mode == 3) {
    answer = kCopyErrorSkip;
  } else if (mode == 2 && timeout <= 0) {
    answer = defaultAnswer == 1 ? kCopyErrorRetry
             : defaultAnswer == 2 || defaultAnswer == 4 ? kCopyErrorSkip
                                                        : kCopyErrorStop;
    if (defaultAnswer == 4) AddToSkipList(r, error);
  } else if ((r != nullptr && r->skipAll) || InSkipList(r, error)) {
    answer = kCopyErrorSkip;
  } else {
    answer = RunCopyErrorDialog(r, messageText, errorText, error, path, mode, timeout);
  }
  if (answer == kCopyErrorSkip || answer == kCopyErrorRetry) RestoreStatusActionLine(r);
  return answer;
}

Boolean HandleCopyError(StatusRecord* r, void* engine) {
  // A record without a run control of its own falls back on the local one. Reading the error and
  // passing on the answer must use the same control.
  const RunControl& control = r->control != nullptr ? *r->control : LocalRunControl();
  SInt32 code = 0, message = 0;
  Handle path = nullptr;
  Boolean isFile = true;
  control.getErrors(engine, &code, &message, &path, &isFile);
  // The path handle has to live through this call, since the dialog draws straight from it.
  UInt8 answer = CopyErrorDialog(r, code, message, path, isFile);
  if (path != nullptr) DisposeHandle(path);  // the path text is ours once read
  switch (answer) {
    case kCopyErrorSkip:
      control.skip(engine);
      RestoreStatusActionLine(r);
      return false;
    case kCopyErrorRetry:
      control.retry(engine);
      RestoreStatusActionLine(r);
      return false;
    // Stop cancels the engine, and true tells the caller so.
    default:
      control.cancel(engine);
      return true;
  }
}
