// The run-complete window: which document ran, when, what was copied, how
// long it took and how many copy errors occurred. Several may be open at
// once, one per completed job; each owns its record.
#include <cstring>

#include "CFString.h"
#include "CopyComplete.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "IBCarbonRuntime.h"
#include "LogWindow.h"
#include "Resources.h"
#include "TextUtils.h"

namespace {

// Builds the window that reports a finished job and cleans up after it. ShowCopyCompleteWindow
// creates it from the nib, attaches a record, fills the lines from string list 230 through
// SetFromList and SetText, installs CopyCompleteWindowHandler and only then shows the window. On
// close the handler frees the record and leaves the window to the standard handler, whereas
// DisposeCopyCompleteWindow is the way to dispose of both from code.
constexpr OSType kCompleteSig = FourCC("comp");
constexpr OSType kCompleteTag = FourCC("Cmpt");
constexpr SInt16 kCompleteTexts = 230;

void CompleteText(SInt16 index, HFSUniStr255* out) {
  Str255 text;
  GetIndString(text, kCompleteTexts, index);
  PStringToUniStr(text, out);
}

void SetText(WindowRef window, SInt32 id, const HFSUniStr255* text) {
  ControlID cid{kCompleteSig, id};
  ControlRef control = nullptr;
  if (GetControlByID(window, &cid, &control) != noErr || control == nullptr) return;  // the nib lacks it
  CFStringRef s = CFStringCreateWithCharacters(nullptr, text->unicode, text->length);
  if (s == nullptr) return;
  (void)SetControlData(control, 0, kControlStaticTextCFStringTag, sizeof s, &s);
  CFRelease(s);
}

// String `item` of the list serves as a template into which p0 and p1 are substituted; the last
// two parameters are not used here and go in as null.
void SetFromList(WindowRef window, SInt32 id, SInt16 item, const HFSUniStr255* p0,
                 const HFSUniStr255* p1 = nullptr) {
  HFSUniStr255 tmpl, line;
  CompleteText(item, &tmpl);
  SubstituteCaretParams255(&tmpl, &line, p0, p1, nullptr, nullptr);
  SetText(window, id, &line);
}

void PUni(ConstStr255Param p, HFSUniStr255* out) { PStringToUniStr(p, out); }

OSStatus CopyCompleteWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto window = static_cast<WindowRef>(data);
  // A window that is the current one gives up that place first, while its record still exists.
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    // The record goes now; the standard handler then disposes of the window,
    // after this handler has returned.
    if (window == gCurrentWindow) SetCurrentDocument(nullptr);
    auto* doc = static_cast<DocWinInfo*>(GetWindowRefConPtr(window));
    // Cleared before the record is freed, so that whoever asks for the refCon during the rest of
    // the close finds null and not freed memory.
    SetWindowRefConPtr(window, nullptr);
    if (doc != nullptr) DisposeDocWinInfoRecord(doc);
    return eventNotHandledErr;
  }
  if (GetEventClass(event) == kEventClassCommand && GetEventKind(event) == kEventProcessCommand) {
    // Zeroed, so that a parameter that can't be read leaves command ID 0, which matches nothing
    // below.
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                            nullptr, &command);
    if (command.commandID == FourCC("slog")) SelectLogWindow(gMainLogWindow);
  }
  return eventNotHandledErr;
}

}  // namespace

void ShowCopyCompleteWindow(const HFSUniStr255* docName, StatusRecord* status, UInt64 kbDone,
                            UInt16 syncKind) {
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("SyncRsrc"), &nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "CopyCompleteWindow:ShowCopyCompleteWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get nib ref.",
               err);
    return;
  }
  WindowRef window = nullptr;
  err = CreateWindowFromNib(nib, CFSTR("CopyComplete"), &window);
  // Released before the error is examined, so that both outcomes let go of it exactly once.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "CopyCompleteWindow:ShowCopyCompleteWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get "
               "'Copy Complete' window.",
               err);
    return;
  }
  DocWinInfo* info = NewDocWinInfo(window);
  if (info == nullptr) {
    DisposeWindow(window);
    return;
  }
  info->recordSignature = kCompleteTag;
  info->windowKind = kRunCompleteWindowKind;
  info->docWindow = window;
  SetWindowKind(window, 18);
  bool copyKind = syncKind == kSyncKindMasterCopy || syncKind == kSyncKindBackup;
  Str255 title;
  // Title 2 is for a verify run, 1 for a master copy or backup and 3 for the other kinds. The
  // document line below splits the same way, with strings 5, 4 and 6.
  GetIndString(title, kCompleteTexts, syncKind == kSyncKindVerify ? 2 : copyKind ? 1 : 3);
  SetWTitle(window, title);

  UInt32 now = 0;
  GetDateTime(&now);
  Str255 when;
  SecondsToDateTimePString(now, when, false);
  HFSUniStr255 text;
  PUni(when, &text);
  SetText(window, 3, &text);

  // Starts empty, so a null docName gives the line with an empty name.
  HFSUniStr255 name{};
  if (docName != nullptr) CopyUniStr(docName, &name);
  SetFromList(window, 4, syncKind == kSyncKindVerify ? 5 : copyKind ? 4 : 6, &name);

  SInt32 itemsDone = status != nullptr ? status->engine.itemsShownDone : 0;
  Str255 size, digits;
  FormatByteSize(kbDone * 1024, size);  // the formatter takes bytes
  HFSUniStr255 sizeText, count{};
  PUni(size, &sizeText);
  // Exactly one item uses string 7 and leaves count empty; other numbers, 0 included, go as digits
  // into string 8. With 12 items and 2048 KB, count is "12" and the formatter was given 2097152
  // bytes.
  if (itemsDone != 1) {
    NumToString(itemsDone, digits);
    PUni(digits, &count);
  }
  SetFromList(window, 5, itemsDone == 1 ? 7 : 8, &count, &sizeText);

  Str255 hms;
  SecondsToHMSString(hms, status != nullptr ? status->elapsedSeconds : 0);
  PUni(hms, &text);
  SetFromList(window, 6, 9, &text);

  // Without errors, control 7 keeps the text of the nib. One error picks string 10, more pick 11.
  // The number is written once, so a later run that resets the count does not change windows
  // already open.
  if (gCopyErrorCount != 0) {
    NumToString(gCopyErrorCount, digits);
    PUni(digits, &text);
    SetFromList(window, 7, gCopyErrorCount == 1 ? 10 : 11, &text);
  }
  static const EventTypeSpec kEvents[] = {{kEventClassWindow, kEventWindowClose},
                                          {kEventClassCommand, kEventProcessCommand}};
  err = InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(CopyCompleteWindowHandler),
                            sizeof kEvents / sizeof kEvents[0], kEvents, window, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "CopyCompleteWindow:ShowCopyCompleteWindow: ERROR ^1 from 'InstallWindowEventHandler' installing "
               "'Copy Complete' window handler.",
               err);
    return;
  }
  // Comes last, so that the window appears with its texts filled in and with the handler that
  // frees its record in place.
  ShowWindow(window);
  SelectWindow(window);
}

void DisposeCopyCompleteWindow(WindowRef window) {
  // The window carries a record, so it goes through DisposeDocWinInfoWindow and not through a bare
  // DisposeWindow.
  if (window == nullptr) return;
  DisposeDocWinInfoWindow(window);
}
