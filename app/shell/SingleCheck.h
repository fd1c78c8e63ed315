// Single-check alerts: a small nib alert with a title, a message, an
// optional help text, one check box and OK and Cancel, filled from a string
// list or from inline texts, run application-modally, answering by itself
// after a deadline. One such alert runs at a time. Main thread only.
#pragma once

#include "CFString.h"
#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct SingleCheckParams {
  CFStringRef nibName;     // nib file; null = "KestraneRsrc"
  CFStringRef windowName;  // window in the nib; null = "SingleCheck"
  UInt8 checkIn;           // the box's state when the alert opens (non-zero = checked)
  UInt8 result;            // 1 OK, 0 Cancel or failure, timeoutAnswer after the deadline
  UInt8 checkOut;          // the box's state when the alert closed
  UInt8 timeoutAnswer;     // the result when the deadline passes
  SInt16 strID;            // 'STR#' with title, message, box title, help (1..4); 0 = inline texts
  UInt32 deadline;         // tick after which the alert answers timeoutAnswer; 0 = none
  SInt32 messageLines;     // non-zero: the message is made this many lines high
  SInt32 helpLines;        // non-zero: the help text is made this many lines high
  OSType positionKey;      // saved-position key; 0 = none
  Str255 title;            // inline window title (strID 0)
  Str255 message;          // inline message (strID 0)
  Str255 checkTitle;       // inline check-box title (strID 0)
};

// The window, its five controls and the parameters, kept together while the alert runs.
struct SingleCheckRecord {
  WindowRef window;           // the alert window
  ControlRef okButton;        // 'schk' 1
  ControlRef cancelButton;    // 'schk' 2
  ControlRef messageText;     // 'schk' 3
  ControlRef checkBox;        // 'schk' 4
  ControlRef helpText;        // 'schk' 5
  SingleCheckParams* params;  // the caller's record
};

constexpr OSType kSingleCheckSignature = FourCC("schk");

Boolean WaitUntil(SingleCheckParams* params);
void StartTimeoutExpTimer(SingleCheckRecord* record);
void SingleCheckSetup(SingleCheckRecord* record);
void SingleCheckLayout(SingleCheckParams* params, SingleCheckRecord* record);
