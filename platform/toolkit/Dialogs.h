// The Dialog Manager and standard alerts of the headless toolkit.
//
// A dialog is a window whose items come from our own dialog definitions
// (ToolkitDefinitions.h), found as the 'DLOG' resource of its ID. Items are
// numbered from 1 in definition order; control items are real controls.
// ModalDialog runs the event loop until an item is hit (the UI driver clicks
// items; Return/Escape go to the default and cancel items). Main thread only.
#pragma once

#include <string>

#include "CFString.h"
#include "Controls.h"
#include "MacWindows.h"
#include "QuickDraw.h"

struct OpaqueDialogPtr;
using DialogRef = OpaqueDialogPtr*;
using DialogPtr = DialogRef;
using DialogItemIndex = SInt16;
using DialogItemType = SInt16;

constexpr DialogItemType kUserDialogItem = 0;
constexpr DialogItemType kControlDialogItem = 4;
constexpr DialogItemType kButtonDialogItem = 4 | 0;
constexpr DialogItemType kCheckBoxDialogItem = 4 | 1;
constexpr DialogItemType kRadioButtonDialogItem = 4 | 2;
constexpr DialogItemType kStaticTextDialogItem = 8;
constexpr DialogItemType kEditTextDialogItem = 16;
constexpr DialogItemType kIconDialogItem = 32;
constexpr DialogItemType kPictureDialogItem = 64;
constexpr DialogItemType kItemDisableBit = 128;

using ModalFilterProcPtr = Boolean (*)(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit);
using ModalFilterUPP = ModalFilterProcPtr;
inline ModalFilterUPP NewModalFilterUPP(ModalFilterProcPtr p) { return p; }
using UserItemProcPtr = void (*)(DialogRef dialog, DialogItemIndex item);

// nullptr when the definition is missing (ResError-like: the caller checks).
DialogRef GetNewDialog(SInt16 dialogID, void* storage, WindowRef behind);
void DisposeDialog(DialogRef dialog);
WindowRef GetDialogWindow(DialogRef dialog);
DialogRef GetDialogFromWindow(WindowRef window);
Boolean IsDialogWindow(WindowRef window);
SInt16 GetDialogID(DialogRef dialog);
DialogItemIndex CountDITL(DialogRef dialog);
// `handle` of a control item is its ControlRef; of a user item, its draw proc.
void GetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType* type, Handle* handle,
                   Rect* box);
void SetDialogItem(DialogRef dialog, DialogItemIndex item, DialogItemType type, Handle handle,
                   const Rect* box);
OSErr GetDialogItemAsControl(DialogRef dialog, DialogItemIndex item, ControlRef* control);
void HideDialogItem(DialogRef dialog, DialogItemIndex item);
void ShowDialogItem(DialogRef dialog, DialogItemIndex item);
void MoveDialogItem(DialogRef dialog, DialogItemIndex item, SInt16 h, SInt16 v);
// Item texts through the item's handle (the ControlRef).
void SetDialogItemText(Handle item, ConstStr255Param text);
void GetDialogItemText(Handle item, Str255 text);
void SelectDialogItemText(DialogRef dialog, DialogItemIndex item, SInt16 start, SInt16 end);
OSErr SetDialogDefaultItem(DialogRef dialog, DialogItemIndex item);
OSErr SetDialogCancelItem(DialogRef dialog, DialogItemIndex item);
DialogItemIndex GetDialogDefaultItem(DialogRef dialog);
DialogItemIndex GetDialogCancelItem(DialogRef dialog);
// The four parameter texts; a static text shows "^0".."^3" replaced when drawn.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3);
void GetParamText(int index, Str255 text);
// A static-text item's text as the user sees it (parameters replaced).
std::string GetDialogItemShownText(DialogRef dialog, DialogItemIndex item);
void DrawDialog(DialogRef dialog);

// An update or activate event of a dialog's window, or another event while a
// dialog is the front window.
Boolean IsDialogEvent(const EventRecord* event);
// Handles a dialog event outside ModalDialog. An update ends the window's
// update (the items were drawn when it was shown); the driver's clicks and
// keys reach the dialog's items directly, so no event hits an item here:
// the answer is always false.
Boolean DialogSelect(const EventRecord* event, DialogRef* dialog, DialogItemIndex* itemHit);

// Runs the loop until an item is hit: the filter sees a null event at every
// pass, the events the driver makes, and an updateEvt for each window that
// needs drawing (an update the filter leaves is ended as it is); a click from the driver on an
// enabled item ends the call with that item. `itemHit` is 0 when the loop
// ran dry (nothing left to happen under the virtual clock).
void ModalDialog(ModalFilterUPP filter, DialogItemIndex* itemHit);
// The system's standard filter: Return/Enter -> default item, Escape and
// Command-period -> cancel item.
Boolean StdFilterProc(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit);
OSErr GetStdFilterProc(ModalFilterUPP* proc);
// The dialog whose ModalDialog is running, or null.
DialogRef GetCurrentModalDialog();
// The driver hits an item (as a click on it would).
void HitDialogItem(DialogRef dialog, DialogItemIndex item);

// ---- Standard alerts ----
using AlertType = SInt16;
constexpr AlertType kAlertStopAlert = 0;
constexpr AlertType kAlertNoteAlert = 1;
constexpr AlertType kAlertCautionAlert = 2;
constexpr AlertType kAlertPlainAlert = 3;
constexpr DialogItemIndex kAlertStdAlertOKButton = 1;
constexpr DialogItemIndex kAlertStdAlertCancelButton = 2;
constexpr DialogItemIndex kAlertStdAlertOtherButton = 3;
constexpr DialogItemIndex kAlertStdAlertHelpButton = 4;
constexpr UInt16 kWindowDefaultPosition = 0;
constexpr UInt16 kWindowAlertPositionParentWindow = 0xB00A;
constexpr UInt16 kWindowCenterParentWindow = 0xA80A;
constexpr UInt16 kWindowAlertPositionMainScreen = 0x300A;

struct AlertStdCFStringAlertParamRec {
  UInt32 version;            // kStdCFStringAlertVersionOne
  Boolean movable;           // the alert can be dragged
  Boolean helpButton;        // shows a help button
  CFStringRef defaultText;   // OK button text; null = none, (CFStringRef)-1 = "OK"
  CFStringRef cancelText;    // Cancel button text; null = none, (CFStringRef)-1 = "Cancel"
  CFStringRef otherText;     // third button; null = none, (CFStringRef)-1 = "Don't Save"
  SInt16 defaultButton;      // which button is the default
  SInt16 cancelButton;       // which button Escape presses
  UInt16 position;           // kWindowDefaultPosition, kWindowCenterParentWindow ...
  UInt32 flags;              // unused, 0
};
constexpr UInt32 kStdCFStringAlertVersionOne = 1;
inline CFStringRef kAlertDefaultButtonText() { return reinterpret_cast<CFStringRef>(-1); }
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* param, UInt32 version);
// Makes the alert window ("StandardAlert") with the message (static text
// item 5), the explanation (item 6, hidden when null) and the buttons (items
// 1 OK, 2 Cancel, 3 other). The texts are copied.
OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
// Shows the alert, runs it modally with `filter` (or the standard filter)
// and disposes of it. 0 in itemHit when the loop ran dry.
OSStatus RunStandardAlert(DialogRef alert, ModalFilterUPP filter, DialogItemIndex* itemHit);
AlertType GetStandardAlertType(DialogRef alert);
