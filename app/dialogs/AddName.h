// The Add Name window: asks for one name rule, a rule kind from a pop-up and
// a name. Application-modal; main thread only.
#pragma once

#include "MacTypes.h"

// Parameter block of GetAddName, allocated zeroed by the caller.
struct AddNameRequest {
  UInt8 result;         // out: 1 after OK, 0 after Cancel
  Str255 title;         // window title; none when empty
  SInt16 textList;      // STR# id of the explanatory text
  SInt16 textItem;      // item of that list; 0 for none
  OSType positionKey;   // saved-position key ('cntr' centres; 0 none)
  SInt16 ruleKind;      // in/out: 1 begins with, 2 contains, 3 ends with, 4 is
  HFSUniStr255 name;    // in/out: the name pattern
};

// Runs the window; returns the request's result. On OK the rule kind and the
// name are updated, on Cancel (or when the window can't be made) neither.
Boolean GetAddName(AddNameRequest* request);
