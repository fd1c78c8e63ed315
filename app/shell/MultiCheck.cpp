/*
 * Runs a modal alert with several check boxes and returns its answer, leaving each box's final
 * state in the caller's parameters. Boxes and texts are filled before the event handler and the
 * optional deadline timer are installed; both work on one heap record that links the window to the
 * parameters. After the loop the boxes are read while the window still exists, then the shared
 * alert code finishes up and the record is freed. A single global timer reference means that only
 * one such alert can run at a time.
 */
#include "MultiCheck.h"

#include <algorithm>
#include <cstring>

#include "CheckAlertLoop.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "IBCarbonRuntime.h"
#include "MacMemory.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace {

EventLoopTimerRef gMultiCheckTimer = nullptr;  // the one alert's time-out timer

ControlRef Find(WindowRef window, SInt32 id) {
  ControlID cid{kMultiCheckSignature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(window, &cid, &c);
  return c;
}

void SetupBoxes(WindowRef window, MultiCheckParams* p) {
  for (SInt32 i = 0; i < p->boxCount; ++i)
    if (ControlRef c = Find(window, p->boxes[i].controlID)) {
      // The maximum comes first, since a control limits its value to its current range.
      SetControl32BitMaximum(c, 1);
      SetControl32BitValue(c, p->boxes[i].checkIn ? 1 : 0);
    }
}

// A whole 'TEXT' resource into a static text (no length limit) or, cut to
// 255 bytes, into a title.
void FillFromTEXT(WindowRef window, const MultiCheckText& t) {
  Handle h = GetResource(FourCC("TEXT"), t.resID);
  if (h == nullptr) return;
  size_t n = size_t(GetHandleSize(h));
  // Control ID 0 stands for the window itself, whose title is set further down.
  ControlRef c = t.controlID != 0 ? Find(window, t.controlID) : nullptr;
  if (c != nullptr && GetControlModelKind(c) == kControlKindStaticText) {
    (void)SetControlData(c, 0, kControlStaticTextTextTag, Size(n), *h);
    return;
  }
  Str255 title;
  // A title is a Pascal string with a one-byte length, so 300 bytes of text are cut to 255.
  title[0] = UInt8(std::min<size_t>(n, 255));
  std::memcpy(title + 1, *h, title[0]);
  if (t.controlID == 0) SetWTitle(window, title);
  else if (c != nullptr) SetControlTitle(c, title);
}

void FillFromList(WindowRef window, const MultiCheckText& t) {
  Str255 text;
  // A missing string comes back empty, so the title or text is then blanked, whereas a missing
  // 'TEXT' resource leaves the nib's wording alone.
  GetIndString(text, t.resID, t.index);
  if (t.controlID == 0) {
    SetWTitle(window, text);
    return;
  }
  ControlRef c = Find(window, t.controlID);
  if (c == nullptr) return;
  if (GetControlModelKind(c) == kControlKindStaticText) (void)SetStaticTextPStr(c, text, false);
  else SetControlTitle(c, text);
}

void ReadBackBoxes(WindowRef window, MultiCheckParams* p) {
  for (SInt32 i = 0; i < p->boxCount; ++i) {
    ControlRef c = window != nullptr ? Find(window, p->boxes[i].controlID) : nullptr;
    // A box that can't be found reports its incoming state, so checkOut is defined for each entry.
    p->boxes[i].checkOut = c != nullptr ? (GetControl32BitValue(c) != 0 ? 1 : 0) : p->boxes[i].checkIn;
  }
}

OSStatus MultiCheckHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* record = static_cast<MultiCheckRecord*>(data);
  // The handler writes the answer straight into the caller's parameters, as the timer does, and
  // WaitUntil returns it from there.
  return CheckAlertHandleEvent(event, record->window, &record->params->result);
}

void MultiCheckTimerProc(EventLoopTimerRef, void* data) {
  auto* record = static_cast<MultiCheckRecord*>(data);
  MultiCheckParams* p = record->params;
  CheckAlertCheckDeadline(record->window, p->deadline, p->timeoutAnswer, &p->result);
}

}  // namespace

void MultiCheckStartTimeoutExpTimer(MultiCheckRecord* record) {
  CheckAlertStartTimer(MultiCheckTimerProc, record, &gMultiCheckTimer,
                       "MultiCheck:StartTimeoutExpTimer: ERROR ^1 from 'InstallEventLoopTimer'!");
}

void MultiCheckSetup(MultiCheckRecord* record) {
  WindowRef w = record->window;
  MultiCheckParams* p = record->params;
  SetupBoxes(w, p);
  for (SInt32 i = 0; i < p->textCount; ++i) {
    // Index 0 selects a whole 'TEXT' resource; other values pick one string of a string list.
    if (p->texts[i].index == 0) FillFromTEXT(w, p->texts[i]);
    else FillFromList(w, p->texts[i]);
  }
  record->okButton = Find(w, 1);
  record->cancelButton = Find(w, 2);
}

Boolean WaitUntil(MultiCheckParams* params) {
  gMultiCheckTimer = nullptr;
  params->result = 0;
  // Set in advance so that an alert that never opens returns 0 with the boxes as they came in.
  for (SInt32 i = 0; i < params->boxCount; ++i) params->boxes[i].checkOut = params->boxes[i].checkIn;
  CFStringRef nibName = params->nibName ? params->nibName : CFSTR("KestraneRsrc");
  CFStringRef windowName = params->windowName ? params->windowName : CFSTR("MultiCheck");
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  MultiCheckRecord* record = nullptr;
  if (CheckAlertOpenWindow(nibName, windowName, &nib, &window,
                           "MultiCheck:WaitUntil: ERROR ^1 from 'CreateWindowFromNib' trying to get window.")) {
    // Handler and timer keep this pointer, so the record has to live until CheckAlertFinish has
    // been called.
    record = new MultiCheckRecord{window, nullptr, nullptr, params};
    MultiCheckSetup(record);
    if (CheckAlertInstallHandler(
            window, MultiCheckHandler, record,
            "MultiCheck:WaitUntil: ERROR ^1 from 'InstallWindowEventHandler' installing wait window handler.")) {
      // With a deadline of 0 no timer is started, and the alert waits for the user.
      if (params->deadline != 0) MultiCheckStartTimeoutExpTimer(record);
      CheckAlertRunModal(window, params->positionKey);
    }
  }
  // This must come before CheckAlertFinish, while the controls can still be queried. It happens
  // whatever the answer was, so callers should check the result before using checkOut.
  if (record != nullptr) ReadBackBoxes(window, params);
  CheckAlertFinish(window, params->positionKey, &gMultiCheckTimer, nib);
  delete record;
  return params->result;
}
