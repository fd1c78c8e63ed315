// The nib dialog runner: one dialog whose window and controls come from a
// nib, described by a GeneralWindowInfo with a table of GeneralControl
// entries and callbacks; modal (the default) or modeless. Main thread only.
#pragma once

#include "CFString.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct GeneralWindowInfo;

enum GeneralControlKind : UInt8 {
  kGCStaticText = 1,
  kGCEditText = 3,
  kGCValue = 5,
  kGCPushButton = 6,
  kGCCheckBox = 8,
  kGCPopupButton = 9,
  kGCValue2 = 10,
  kGCList = 11,
  kGCTimeClock = 12,
  kGCDateClock = 13,
};

struct GeneralControl {
  OSType signature;    // signature of the control's ID; 0 = the record's controlSignature
  SInt32 id;           // ID in the nib window; 0 = entry unused
  ControlRef control;  // bound control, null when none
  OSType command;      // the command it sends (for the dialog's own code)
  UInt8 kind;          // GeneralControlKind; only 8 (check box) is special here
  UInt8 initial;       // check box: state when the window opens
  UInt8 result;        // check box: state when the dialog was answered
};

using GWProc = void (*)(GeneralWindowInfo* info);
using GWEventProc = void (*)(GeneralWindowInfo* info, UInt32* eventClass, UInt32* eventKind,
                             EventRef event, OSStatus* status);
using GWCommandProc = void (*)(GeneralWindowInfo* info, HICommand* command, EventRef event,
                               OSStatus* status);

struct GeneralWindowInfo {
  void* userData;               // the caller's context
  CFStringRef nibName;          // nib file
  CFStringRef windowName;       // window in the nib
  SInt32 eventCount;            // entries of eventList
  const EventTypeSpec* eventList;  // events for the handler; default command process + window close
  UInt8 defaultAnswer;          // result at the deadline
  UInt8 result;                 // 0 at start, 1 by 'ok  ', 0 by 'not!', defaultAnswer at the deadline
  Boolean modeless;             // show and return at once
  OSType controlSignature;      // signature of entries whose own is 0
  GWProc setupProc;             // fills the controls
  GWProc idleProc;              // at every timer fire
  GWEventProc eventProc;        // first, for every event
  GWCommandProc commandProc;    // for every command
  GWCommandProc okProc;         // after 'ok  ' and the check-box read-back
  GWProc doneProc;              // after a modal run, before the window goes
  UInt32 deadline;              // tick from which the timer answers defaultAnswer; 0 none
  SInt32 controlCount;          // entries of controls
  GeneralControl* controls;     // the table
  OSType positionKey;           // saved-position key; 0 none
  SInt32 useTimer;              // non-zero: install the timer
  double timerDelay;            // first fire, seconds
  double timerInterval;         // repeat, seconds
  EventLoopTimerUPP timerProc;  // null = GWTimerProc
  EventLoopTimerRef timer;      // installed timer, or null
  WindowRef window;             // the window while it exists
};

Boolean ShowGeneralWindow(GeneralWindowInfo* info);
void GWStartTimeoutExpTimer(GeneralWindowInfo* info);
void SetupGeneralControlHandles(GeneralWindowInfo* info);
void GWReadBackCheckBoxes(GeneralWindowInfo* info);
void GWClearControlHandles(GeneralWindowInfo* info);
OSStatus GWEventHandler(EventHandlerCallRef handlerCall, EventRef event, void* info);
void GWTimerProc(EventLoopTimerRef timer, void* info);

// Accessors by entry index; an index outside the table or an entry without
// a control does nothing (null, 0 or false).
ControlRef GWGetControl(GeneralWindowInfo* info, SInt32 i);
void GWEnableControl(GeneralWindowInfo* info, SInt32 i, Boolean enable);
void GWSetCheck(GeneralWindowInfo* info, SInt32 i, Boolean on);
Boolean GWGetCheck(GeneralWindowInfo* info, SInt32 i);
void GWSetValue32(GeneralWindowInfo* info, SInt32 i, SInt32 value);
SInt16 GWGetValue32(GeneralWindowInfo* info, SInt32 i);
void GWSetCFString(GeneralWindowInfo* info, SInt32 i, CFStringRef text);
OSErr GWSetControlBold(GeneralWindowInfo* info, SInt32 i);
void GWGetCString(GeneralWindowInfo* info, SInt32 i, char* buffer, SInt32 size);
