/*
 * Runs a small nib alert with one check box application-modally and returns its answer through the
 * caller's parameters. WaitUntil drives it: it opens the window, fills the controls, installs the
 * event handler, starts the time-out timer if there is a deadline, lays the window out and then
 * blocks in the modal loop. A button, the close box or the deadline writes the result and quits
 * that loop, after which the check box is read and everything is torn down. The CheckAlert
 * functions know nothing of the single-check record and take the window, timer and result as
 * arguments. The timer reference is one file-wide variable, so two of these alerts must not
 * overlap.
 */
#include "SingleCheck.h"

#include <cstring>

#include "CheckAlertLoop.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "IBCarbonRuntime.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace {

// Set by StartTimeoutExpTimer and cleared by CheckAlertFinish; null means that there is no timer
// to remove.
EventLoopTimerRef gSingleCheckTimer = nullptr;  // the one alert's time-out timer

// The events a check alert's handler answers.
const EventTypeSpec kCheckAlertEvents[] = {{kEventClassCommand, kEventProcessCommand},
                                           {kEventClassWindow, kEventWindowClose}};

// Callers treat a null control as absent and skip it, so a window that lacks one of the controls
// still works.
ControlRef Find(WindowRef window, SInt32 id) {
  ControlID cid{kSingleCheckSignature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(window, &cid, &c);
  return c;
}

// The text for `index` of the list, or the inline text.
void TextFor(const SingleCheckParams* p, SInt16 index, ConstStr255Param inlineText, Str255 out) {
  // List indexes start at 1. An inline text is a Pascal string with its length in byte 0, so
  // length + 1 bytes are copied: 3 for "OK".
  if (p->strID != 0) GetIndString(out, p->strID, index);
  else std::memcpy(out, inlineText, size_t(inlineText[0]) + 1);
}

// `data` is the record given at installation; the result goes straight into the caller's
// parameters, so both must outlive the window.
OSStatus SingleCheckHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* record = static_cast<SingleCheckRecord*>(data);
  return CheckAlertHandleEvent(event, record->window, &record->params->result);
}

// Runs on the main event loop, which keeps turning inside the modal loop; that is how the deadline
// can end an alert nobody touches.
void SingleCheckTimerProc(EventLoopTimerRef, void* data) {
  auto* record = static_cast<SingleCheckRecord*>(data);
  SingleCheckParams* p = record->params;
  CheckAlertCheckDeadline(record->window, p->deadline, p->timeoutAnswer, &p->result);
}

void MoveDown(ControlRef c, SInt16 by) {
  if (c == nullptr) return;
  Rect r;
  GetControlBounds(c, &r);
  MoveControl(c, r.left, SInt16(r.top + by));
}

// Makes `c` `height` pixels high; returns the change.
SInt16 Resize(ControlRef c, SInt32 lines) {
  if (c == nullptr) return 0;
  Rect r;
  GetControlBounds(c, &r);
  // A line counts 16 pixels, plus 2 for the whole field: 3 lines give 50. The change is negative
  // when the control shrinks, and the callers then move things up by the same sum.
  SInt16 height = SInt16(lines * 16 + 2), old = SInt16(r.bottom - r.top);
  SizeControl(c, SInt16(r.right - r.left), height);
  return SInt16(height - old);
}

}  // namespace

OSStatus CheckAlertHandleEvent(EventRef event, WindowRef window, UInt8* result) {
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    // Closing the alert answers it as Cancel: hiding it would leave an
    // invisible modal loop running until the deadline, or for ever.
    *result = 0;
    (void)QuitAppModalLoopForWindow(window);
    return noErr;
  }
  // Only OK and Cancel are answered here. Other commands, and events without a command, return
  // eventNotHandledErr so that they travel on to the next handler.
  HICommand command;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                        &command) != noErr)
    return eventNotHandledErr;
  if (command.commandID != kHICommandOK && command.commandID != kHICommandCancel) return eventNotHandledErr;
  *result = command.commandID == kHICommandOK ? 1 : 0;
  (void)QuitAppModalLoopForWindow(window);
  return noErr;
}

void CheckAlertCheckDeadline(WindowRef window, UInt32 deadline, UInt8 timeoutAnswer, UInt8* result) {
  // The comparison is strict: a deadline of 1000 is met from tick 1001 on. As the timer looks once
  // a second, the answer can come up to about a second later than that.
  if (deadline != 0 && deadline < TickCount()) {
    *result = timeoutAnswer;
    (void)QuitAppModalLoopForWindow(window);
  }
}

void CheckAlertStartTimer(EventLoopTimerUPP proc, void* data, EventLoopTimerRef* timer, const char* logMessage) {
  OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), 1.0, 1.0, proc, data, timer);
  // Without a timer the alert still runs, but then only the user can end it. The null keeps
  // CheckAlertFinish from removing a timer that was not installed.
  if (err != noErr) {
    *timer = nullptr;
    LogMessage(256, logMessage, err);
  }
}

void CheckAlertRunModal(WindowRef window, OSType positionKey) {
  // The window is placed before it is shown, so that it does not appear to jump.
  // RunAppModalLoopForWindow returns only after one of the answers above quits the loop.
  if (positionKey != 0) PlaceWindowAtSavedPosition(window, positionKey);
  ShowWindow(window);
  SelectWindow(window);
  (void)RunAppModalLoopForWindow(window);
}

Boolean CheckAlertOpenWindow(CFStringRef nibName, CFStringRef windowName, IBNibRef* nib, WindowRef* window,
                             const char* windowLine) {
  *window = nullptr;
  if (CreateNibReference(nibName, nib) != noErr) return false;
  OSStatus err = CreateWindowFromNib(*nib, windowName, window);
  // The nib reference stays open on this path; the caller still has to pass it to
  // CheckAlertFinish.
  if (err != noErr) {
    *window = nullptr;
    LogMessage(256, windowLine, err);
    return false;
  }
  return true;
}

Boolean CheckAlertInstallHandler(WindowRef window, EventHandlerUPP handler, void* record, const char* handlerLine) {
  // The 2 is the number of entries in kCheckAlertEvents and must follow any change to that table.
  OSStatus err = InstallEventHandler(GetWindowEventTarget(window), handler, 2, kCheckAlertEvents, record, nullptr);
  if (err != noErr) LogMessage(256, handlerLine, err);
  return err == noErr;
}

// Accepts whatever was reached: a null window, timer or nib is skipped. The position has to be
// saved while the window still exists, and the timer goes before the window so that it cannot fire
// on a disposed one.
void CheckAlertFinish(WindowRef window, OSType positionKey, EventLoopTimerRef* timer, IBNibRef nib) {
  if (window != nullptr && positionKey != 0) SaveWindowPosition(window, positionKey);
  if (*timer != nullptr) {
    (void)RemoveEventLoopTimer(*timer);
    *timer = nullptr;
  }
  if (nib != nullptr) DisposeNibReference(nib);
  if (window != nullptr) DisposeWindow(window);
}

void StartTimeoutExpTimer(SingleCheckRecord* record) {
  CheckAlertStartTimer(SingleCheckTimerProc, record, &gSingleCheckTimer,
                       "SingleCheck:StartTimeoutExpTimer: ERROR ^1 from 'InstallEventLoopTimer'!");
}

void SingleCheckSetup(SingleCheckRecord* record) {
  WindowRef w = record->window;
  SingleCheckParams* p = record->params;
  Str255 text;
  // Control numbers and list indexes differ: control 4 takes string 3, control 3 takes string 2
  // and control 5 takes string 4. String 1 is the window title.
  record->checkBox = Find(w, 4);
  if (record->checkBox != nullptr) {
    SetControl32BitValue(record->checkBox, p->checkOut ? 1 : 0);
    TextFor(p, 3, p->checkTitle, text);
    SetControlTitle(record->checkBox, text);
  }
  record->messageText = Find(w, 3);
  if (record->messageText != nullptr) {
    TextFor(p, 2, p->message, text);
    (void)SetStaticTextPStr(record->messageText, text, false);
  }
  record->helpText = Find(w, 5);
  // There is no inline help text, so without a string list the nib's own text stays.
  if (record->helpText != nullptr && p->strID != 0) {
    GetIndString(text, p->strID, 4);
    (void)SetStaticTextPStr(record->helpText, text, false);
  }
  TextFor(p, 1, p->title, text);
  SetWTitle(w, text);
  record->okButton = Find(w, 1);
  record->cancelButton = Find(w, 2);
}

void SingleCheckLayout(SingleCheckParams* params, SingleCheckRecord* record) {
  SInt16 d1 = 0, d2 = 0;
  // Growth runs downwards. If the message grows from 18 to 50 pixels, d1 is 32 and the box and
  // help text move down 32. If the help text then grows by 16, the buttons move 48 and the window
  // becomes 48 taller.
  if (params->messageLines != 0) d1 = Resize(record->messageText, params->messageLines);
  if (d1 != 0) {
    MoveDown(record->checkBox, d1);
    MoveDown(record->helpText, d1);
  }
  if (params->helpLines != 0) d2 = Resize(record->helpText, params->helpLines);
  if (d1 + d2 != 0) {
    MoveDown(record->okButton, SInt16(d1 + d2));
    MoveDown(record->cancelButton, SInt16(d1 + d2));
    Rect r;
    (void)GetWindowBounds(record->window, kWindowContentRgn, &r);
    SizeWindow(record->window, SInt16(r.right - r.left), SInt16(r.bottom - r.top + d1 + d2), false);
  }
}

Boolean WaitUntil(SingleCheckParams* params) {
  gSingleCheckTimer = nullptr;
  // Set before anything can fail, so a missing nib or window reads as Cancel with the box
  // unchanged. SingleCheckSetup also takes the box's opening state from checkOut.
  params->result = 0;
  params->checkOut = params->checkIn;
  CFStringRef nibName = params->nibName ? params->nibName : CFSTR("KestraneRsrc");
  CFStringRef windowName = params->windowName ? params->windowName : CFSTR("SingleCheck");
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  SingleCheckRecord* record = nullptr;
  if (CheckAlertOpenWindow(nibName, windowName, &nib, &window,
                           "SingleCheck:WaitUntil: ERROR ^1 from 'CreateWindowFromNib' trying to get window.")) {
    record = new SingleCheckRecord{window, nullptr, nullptr, nullptr, nullptr, nullptr, params};
    SingleCheckSetup(record);
    if (CheckAlertInstallHandler(
            window, SingleCheckHandler, record,
            "SingleCheck:WaitUntil: ERROR ^1 from 'InstallWindowEventHandler' installing wait window handler.")) {
      if (params->deadline != 0) StartTimeoutExpTimer(record);
      SingleCheckLayout(params, record);
      CheckAlertRunModal(window, params->positionKey);
    }
  }
  // Has to come before CheckAlertFinish, which disposes of the window and its controls. The box is
  // read after Cancel and after a time-out too.
  if (record != nullptr && record->checkBox != nullptr)
    params->checkOut = GetControl32BitValue(record->checkBox) != 0 ? 1 : 0;
  CheckAlertFinish(window, params->positionKey, &gSingleCheckTimer, nib);
  // Deleted last, because the window's handler and the timer both hold this pointer until
  // CheckAlertFinish has removed them.
  delete record;
  return params->result;
}
