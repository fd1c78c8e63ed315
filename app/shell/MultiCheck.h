// Multi-check alerts: the single-check alert's sibling with a table of
// check boxes and a table of texts, each text a string of a 'STR#' list or a
// whole 'TEXT' resource, with OK and Cancel and the same one-second deadline
// timer answering a default result. One such alert runs at a time. Main
// thread only.
#pragma once

#include "CFString.h"
#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

// One check box of the alert.
struct MultiCheckBox {
  SInt32 controlID;  // 'mchk' ID of the check box in the nib window
  UInt8 checkIn;     // its state when the alert opens (non-zero = checked)
  UInt8 checkOut;    // its state when the alert closed (checkIn when it could not be shown)
};

// One text of the alert.
struct MultiCheckText {
  SInt32 controlID;  // 'mchk' ID of the static text or check box it fills; 0 = the window title
  SInt16 resID;      // the 'STR#' list, or with index 0 the 'TEXT' resource
  SInt16 index;      // string of the list (from 1); 0 = the whole 'TEXT' resource
};

// The caller zeroes it, fills what it needs and reads the answers from it.
struct MultiCheckParams {
  CFStringRef nibName;          // nib file; null = "KestraneRsrc"
  CFStringRef windowName;       // window in the nib; null = "MultiCheck"
  UInt8 result;                 // 1 OK, 0 Cancel or failure, timeoutAnswer after the deadline
  UInt8 timeoutAnswer;          // the result when the deadline passes
  UInt32 deadline;              // tick after which the alert answers timeoutAnswer; 0 = none
  OSType positionKey;           // saved-position key; 0 = none
  SInt32 boxCount;              // entries of boxes
  MultiCheckBox* boxes;         // the check boxes (the caller's table)
  SInt32 textCount;             // entries of texts
  const MultiCheckText* texts;  // the texts (the caller's table)
};

// The window, its buttons and the parameters, kept together while the alert runs.
struct MultiCheckRecord {
  WindowRef window;           // the alert window
  ControlRef okButton;        // 'mchk' 1
  ControlRef cancelButton;    // 'mchk' 2
  MultiCheckParams* params;   // the caller's record
};

constexpr OSType kMultiCheckSignature = FourCC("mchk");

// Runs the alert; returns `result` (each box's checkOut holds its answer).
Boolean WaitUntil(MultiCheckParams* params);
void MultiCheckStartTimeoutExpTimer(MultiCheckRecord* record);
// Sets the boxes to their checkIn states and fills the texts; a missing
// control or resource leaves that entry out.
void MultiCheckSetup(MultiCheckRecord* record);
