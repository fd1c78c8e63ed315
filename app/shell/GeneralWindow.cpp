/*
 * Runs a nib window from a caller's record: it binds the table's controls, installs one event
 * handler and an optional timer, then runs a modal loop or returns at once. The handler and the
 * timer both receive the record as their context and report through its result field, so the
 * record must outlive the window. Callbacks are called between these steps and can steer them. A
 * modal run reads the check boxes back and tears everything down before returning; a modeless one
 * leaves window, handler and timer in place.
 */
#include "GeneralWindow.h"

#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "IBCarbonRuntime.h"
#include "WindowPositions.h"

namespace {

const EventTypeSpec kDefaultEvents[] = {{kEventClassCommand, kEventProcessCommand},
                                        {kEventClassWindow, kEventWindowClose}};

// The entry's control when the index lies inside the table.
ControlRef EntryControl(GeneralWindowInfo* info, SInt32 i) {
  // Null also comes back for an entry that was never bound or has been cleared, so the accessors
  // need just one test.
  if (info == nullptr || info->controls == nullptr || i < 0 || i >= info->controlCount) return nullptr;
  return info->controls[i].control;
}

}  // namespace

void SetupGeneralControlHandles(GeneralWindowInfo* info) {
  if (info->controlCount == 0 || info->controls == nullptr) return;
  for (SInt32 i = 0; i < info->controlCount; ++i) {
    GeneralControl& e = info->controls[i];
    if (e.id == 0) {
      e.control = nullptr;
      continue;
    }
    // The default is written into the table itself, so the entry keeps this signature when the
    // same record is shown again.
    if (e.signature == 0) e.signature = info->controlSignature;
    ControlID id{e.signature, e.id};
    if (GetControlByID(info->window, &id, &e.control) != noErr || e.control == nullptr) {
      LogMessage(256, "GeneralWindow:SetupGeneralControlHandles: Can't get control ref for id = ^1.", e.id);
      e.control = nullptr;
      continue;
    }
    if (e.kind == kGCCheckBox) {
      // Result starts out equal to the initial state, so it is meaningful before the first
      // read-back.
      e.result = e.initial;
      SetControl32BitValue(e.control, e.initial ? 1 : 0);
    }
  }
}

void GWReadBackCheckBoxes(GeneralWindowInfo* info) {
  if (info == nullptr || info->controls == nullptr) return;
  for (SInt32 i = 0; i < info->controlCount; ++i) {
    GeneralControl& e = info->controls[i];
    // Entries without a control keep their result, which is why this must run before the handles
    // are cleared.
    if (e.control != nullptr && e.kind == kGCCheckBox) e.result = GetControl32BitValue(e.control) != 0 ? 1 : 0;
  }
}

void GWClearControlHandles(GeneralWindowInfo* info) {
  if (info == nullptr || info->controls == nullptr) return;
  for (SInt32 i = 0; i < info->controlCount; ++i) info->controls[i].control = nullptr;
}

OSStatus GWEventHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* info = static_cast<GeneralWindowInfo*>(data);
  OSStatus status = eventNotHandledErr;
  UInt32 eventClass = GetEventClass(event), eventKind = GetEventKind(event);
  // The callback gets pointers to local copies of class and kind, so by changing them it can
  // redirect which branch below runs, or suppress both.
  if (info->eventProc) info->eventProc(info, &eventClass, &eventKind, event, &status);
  if (eventClass == kEventClassWindow && eventKind == kEventWindowClose) {
    // Closing a modeless window only hides it; window, timer and record stay alive. For a modal
    // one the status is left as the callback set it, by default not handled.
    if (info->modeless) {
      HideWindow(info->window);
      status = noErr;
    }
  } else if (eventClass == kEventClassCommand && eventKind == kEventProcessCommand) {
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                            &command);
    // The command is passed by pointer too: a callback can turn its own button into OK or Cancel
    // by rewriting commandID before the tests below.
    if (info->commandProc) info->commandProc(info, &command, event, &status);
    if (command.commandID == kHICommandCancel) {
      status = noErr;
      info->result = 0;
      (void)QuitAppModalLoopForWindow(info->window);
    } else if (command.commandID == kHICommandOK) {
      status = noErr;
      // The answer and the check boxes are stored before okProc runs, so it sees final values and
      // may still change the result. The loop is quit whatever status it sets.
      info->result = 1;
      GWReadBackCheckBoxes(info);
      if (info->okProc) info->okProc(info, &command, event, &status);
      (void)QuitAppModalLoopForWindow(info->window);
    }
  }
  return status;
}

void GWTimerProc(EventLoopTimerRef, void* data) {
  auto* info = static_cast<GeneralWindowInfo*>(data);
  if (info->idleProc) info->idleProc(info);
  // The comparison is strict: with a deadline of 1000 the first fire at tick 1001 or later
  // answers. The idle callback has already run, so it can still move the deadline. A modeless
  // window gets the default answer but stays open.
  if (info->deadline != 0 && info->deadline < TickCount()) {
    info->result = info->defaultAnswer;
    if (!info->modeless) (void)QuitAppModalLoopForWindow(info->window);
  }
}

void GWStartTimeoutExpTimer(GeneralWindowInfo* info) {
  if (info->timerProc == nullptr) info->timerProc = GWTimerProc;
  OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), info->timerDelay, info->timerInterval,
                                       info->timerProc, info, &info->timer);
  if (err != noErr) {
    // Without a timer there are no idle calls and no automatic answer, but the dialog still opens
    // and waits for the user.
    info->timer = nullptr;
    LogMessage(256, "GeneralWindow:GWStartTimeoutExpTimer: ERROR ^1 from 'InstallEventLoopTimer'!", err);
  }
}

Boolean ShowGeneralWindow(GeneralWindowInfo* info) {
  info->timer = nullptr;
  // A dialog that can't be opened therefore returns 0, the same as Cancel.
  info->result = 0;
  IBNibRef nib = nullptr;
  bool ran = false;
  if (CreateNibReference(info->nibName, &nib) == noErr) {
    WindowRef window = nullptr;
    OSStatus err = CreateWindowFromNib(nib, info->windowName, &window);
    if (err != noErr) {
      LogMessage(256, "GeneralWindow:ShowGeneralWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get wait window.",
                 err);
    } else {
      info->window = window;
      // Controls are bound first so that setupProc can already use the accessors by index.
      SetupGeneralControlHandles(info);
      if (info->setupProc) info->setupProc(info);
      // A caller's list replaces the default pair, so it has to include the command event itself
      // if OK and Cancel are to work.
      bool useDefault = info->eventCount == 0 || info->eventList == nullptr;
      err = InstallEventHandler(GetWindowEventTarget(window), GWEventHandler,
                                useDefault ? 2 : ItemCount(info->eventCount),
                                useDefault ? kDefaultEvents : info->eventList, info, nullptr);
      if (err != noErr) {
        LogMessage(256,
                   "GeneralWindow:ShowGeneralWindow: ERROR ^1 from 'InstallWindowEventHandler' installing wait window handler.",
                   err);
      } else {
        if (info->useTimer) GWStartTimeoutExpTimer(info);
        // Placed while still hidden, so the window doesn't visibly jump.
        if (info->positionKey != 0) PlaceWindowAtSavedPosition(window, info->positionKey);
        ShowWindow(window);
        SelectWindow(window);
        if (!info->modeless) (void)RunAppModalLoopForWindow(window);
        ran = true;
      }
    }
  }
  if (nib != nullptr) DisposeNibReference(nib);
  // The handler and timer still point to the record, so nothing may be torn down here.
  if (info->modeless && ran) return info->result;
  // From here on the order matters: boxes are read and doneProc runs while the handles are valid,
  // and the position is saved before the window is disposed. The path is shared with failed
  // openings, so doneProc must cope with a null window. After Cancel the boxes are read as well,
  // so the caller has to look at the result first.
  GWReadBackCheckBoxes(info);
  if (info->doneProc) info->doneProc(info);
  GWClearControlHandles(info);
  if (info->positionKey != 0 && info->window != nullptr) SaveWindowPosition(info->window, info->positionKey);
  if (info->timer != nullptr) {
    (void)RemoveEventLoopTimer(info->timer);
    info->timer = nullptr;
  }
  if (info->window != nullptr) {
    DisposeWindow(info->window);
    info->window = nullptr;
  }
  return info->result;
}

ControlRef GWGetControl(GeneralWindowInfo* info, SInt32 i) { return EntryControl(info, i); }

void GWEnableControl(GeneralWindowInfo* info, SInt32 i, Boolean enable) {
  if (ControlRef c = EntryControl(info, i)) (void)(enable ? EnableControl(c) : DisableControl(c));
}

void GWSetCheck(GeneralWindowInfo* info, SInt32 i, Boolean on) {
  if (ControlRef c = EntryControl(info, i)) SetControl32BitValue(c, on ? 1 : 0);
}

Boolean GWGetCheck(GeneralWindowInfo* info, SInt32 i) {
  ControlRef c = EntryControl(info, i);
  return c != nullptr && GetControl32BitValue(c) != 0;
}

void GWSetValue32(GeneralWindowInfo* info, SInt32 i, SInt32 value) {
  if (ControlRef c = EntryControl(info, i)) SetControl32BitValue(c, value);
}

SInt16 GWGetValue32(GeneralWindowInfo* info, SInt32 i) {
  ControlRef c = EntryControl(info, i);
  return c ? SInt16(GetControl32BitValue(c)) : 0;
}

void GWSetCFString(GeneralWindowInfo* info, SInt32 i, CFStringRef text) {
  ControlRef c = EntryControl(info, i);
  if (c != nullptr && text != nullptr) (void)SetControlCFString(c, text, false);
}

OSErr GWSetControlBold(GeneralWindowInfo* info, SInt32 i) {
  ControlRef c = EntryControl(info, i);
  // A missing control counts as success, so an error here comes from the control itself.
  if (c == nullptr) return noErr;
  ControlFontStyleRec style{};
  // The flag limits the change to the face; font and size stay as they are.
  style.flags = kControlUseFaceMask;
  style.style = bold;
  return SetControlData(c, 0, kControlFontStyleTag, sizeof style, &style);
}

void GWGetCString(GeneralWindowInfo* info, SInt32 i, char* buffer, SInt32 size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = 0;
  ControlRef c = EntryControl(info, i);
  CFStringRef text = nullptr;
  if (c == nullptr || GetControlCFString(c, &text) != noErr || text == nullptr) return;
  // A text that doesn't fit gives an empty string, not a shortened one: "abcd" needs a size of at
  // least 5. The string reference is owned here and released in both cases.
  if (!CFStringGetCString(text, buffer, size, kCFStringEncodingUTF8)) buffer[0] = 0;
  CFRelease(text);
}
