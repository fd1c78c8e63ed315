// The attribute options of a document: extended attributes, ACLs and the
// owner, group and mode bits. App-modal nib windows of "SyncRsrc" with their
// own event handlers, placed at and saved to their positions; they end on
// 'ok  ' (OK) and 'not!' (Cancel), and a close request ends them as Cancel.
// Each works on a copy of the document's values and writes them on OK only.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "DocWinInfo.h"
#include "MacTypes.h"

// Window "ExtAttr": extAttrMode. True after OK; the caller marks the document.
Boolean GetExtAttrOptions(DocWinInfo* doc);
// Window "ACLs": aclMode. True after OK; the caller marks the document.
Boolean GetACLOptions(DocWinInfo* doc);
// Window "PermsDialog": the permission settings, stored in the copy
// engine's layout with docModified set after OK.
void GetPermissions(DocWinInfo* doc);

// A check-box window's description: its boxes and texts by control ID.
struct CheckBoxEntry {
  UInt8 initial;      // the box's value when the window opens
  UInt8 result;       // its value when the window was answered
  ControlID id;       // the box
  ControlRef control;  // while the window is up
};
struct CheckBoxTextEntry {
  SInt16 resID;  // 'TEXT' resource (index 0) or string list
  SInt16 index;  // 0: the whole 'TEXT' resource; else the list's item
  ControlID id;
  ControlRef control;
};
struct CheckBoxWindowInfo {
  UInt8 result;              // true after OK
  SInt32 checkBoxCount;
  CheckBoxEntry* checkBoxes;
  SInt32 textCount;
  CheckBoxTextEntry* texts;
  OSType positionKey;
};

// Runs window `window` of nib `nib` as described by `info`: each box starts
// at its initial value and is read back after OK or Cancel; true after OK.
// For the window "PC_Compat", boxes 5 and 6 follow box 4 and the note 7
// shows while box 4 is on and box 6 off.
Boolean ShowPCCompatibility(CheckBoxWindowInfo* info, const char* nib, const char* window);
// The PC-compatibility switches of a document ("PC_Compat" of "SyncRsrc"):
// a never-set document starts off, on, on. True after OK (the switches
// stored, marked as set, docModified set).
Boolean EditPCCompatibility(DocWinInfo* doc);
