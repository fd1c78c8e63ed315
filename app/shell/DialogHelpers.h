// Dialog and control helpers shared by every window and dialog: control
// data, dialog items, check boxes and radio groups, the clipboard and small
// text utilities over Str255. Control-data routines return the Control
// Manager's result, or paramErr (-50) for a null control. Main thread only.
#pragma once

#include "DocWinInfo.h"
#include <string>

#include "Controls.h"
#include "DateTimeUtils.h"
#include "Dialogs.h"
#include "Lists.h"
#include "TextEdit.h"
#include "MacTypes.h"

// ---- control data ----
OSErr GetEditTextPStr(ControlRef control, Str255 text);
OSErr SetEditTextPStr(ControlRef control, ConstStr255Param text, Boolean redraw);
OSErr SetStaticTextPStr(ControlRef control, ConstStr255Param text, Boolean redraw);
OSErr GetControlCFString(ControlRef control, CFStringRef* string);
OSErr SetControlCFString(ControlRef control, CFStringRef string, Boolean redraw);
OSErr SetEditTextSelection(ControlRef control, SInt16 start, SInt16 end);
OSErr GetPasswordPStr(ControlRef control, Str255 text);
OSErr SetPasswordPStr(ControlRef control, ConstStr255Param text, Boolean redraw);
OSErr SetControlTextCentered(ControlRef control, Boolean redraw);
OSErr SetControlSmallFont(ControlRef control, Boolean redraw);
OSErr SetDefaultButton(ControlRef control, Boolean on);
OSErr GetListBoxListHandle(ControlRef control, void** list);
// 'date' long date record (28 bytes); the getter zeroes the record first.
OSErr SetClockDate(ControlRef control, const void* date);
OSErr GetClockDate(ControlRef control, void* date);
SInt32 ToggleCheckBox(ControlRef control);

// ---- dialog items (1-based) ----
void SetPortToDialog(DialogRef dialog);
SInt32 GetDialogRefCon(DialogRef dialog);
void SetDialogRefCon(DialogRef dialog, SInt32 value);
SInt32 GetDialogRefConIfAny(DialogRef dialog);
// Gives the item's control the system help icon ('cont': content type 132,
// icon type 'help', creator 'macs').
void SetDialogItemHelpIcon(DialogRef dialog, DialogItemIndex item);
Rect GetDialogItemRect(DialogRef dialog, DialogItemIndex item);
void SetDialogItemRect(DialogRef dialog, DialogItemIndex item, const Rect* rect);
Handle GetDialogItemHandle(DialogRef dialog, DialogItemIndex item);
// Replaces the item's handle (a user item's drawing routine), keeping its
// type and rectangle.
void SetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle handle);
void SetDialogItemEnabled(DialogRef dialog, DialogItemIndex item, Boolean enable);
void EnableDialogItemControl(DialogRef dialog, DialogItemIndex item, Boolean enable);
void SetDialogItemPText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text);
void GetDialogItemPText(DialogRef dialog, DialogItemIndex item, Str255 text);
void SetDialogItemStaticPText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text);
void SetDialogItemCheck(DialogRef dialog, DialogItemIndex item, Boolean on);
Boolean GetDialogItemCheck(DialogRef dialog, DialogItemIndex item);
void ToggleDialogItemCheck(DialogRef dialog, DialogItemIndex item, Boolean* flag);
void SetRadioGroup(DialogRef dialog, DialogItemIndex first, SInt16 n);
void SelectRadioItem(DialogRef dialog, DialogItemIndex first, DialogItemIndex clicked, SInt16* current);

// ---- clipboard ----
OSStatus PutClipboardData(OSType type, Size size, const void* data);
OSStatus AddClipboardData(OSType type, Size size, const void* data);

// ---- text ----
UInt8 PStrLength(ConstStr255Param text);
SInt16 PStrFindChar(UInt8 ch, ConstStr255Param text);
SInt16 PStrFindStr(ConstStr255Param pattern, ConstStr255Param text);
void PStrCopyRange(ConstStr255Param source, Str255 destination, SInt16 position, SInt16 count);
void PStrDelete(Str255 text, SInt16 position, SInt16 count);
void CStrToPStr(const char* cText, Str255 text);
void KeepDigitsOnly(Str255 text);
// Makes `text` safe to paste into a shell as one argument: every byte
// other than letters, digits, bytes above 127 and _ . / + , : @ % - gets a
// backslash; a text holding a control character (a newline) is put in
// single quotes instead, each ' written as '\''. Grows as needed.
void EscapeShellChars(std::string* text);
void FormatIPv4Address(UInt32 address, Str255 text);
// 0: the zero-size text; 1 to 1023: the below-one-kilobyte text; larger
// counts through FormatByteSize, which formats a byte count.
void FormatByteCount(UInt64 bytes, Str255 text);
// A long date-time as the long date form, a space and the time without
// seconds, by the international resources ('itl1' and 'itl0' 0); empty
// when they are missing.
void DateTimeToPStr(LongDateTime dateTime, Str255 text);

// ---- lists ----
void DeselectAllCells(ListHandle list);

// ---- composite dialog item lists ----
// Builds 'DITL' `newID`, when the current resource file has none, from
// 'DITL' `firstID` with the items of `firstID` + 1 .. `lastID` appended
// (missing or damaged lists are skipped), and writes it to that file.
// resNotFound when the first list is missing; else the Resource Manager's error.
[[nodiscard]] OSErr MakeCompositeDITL(SInt16 newID, SInt16 firstID, SInt16 lastID);

// ---- Edit menu, styled text and scroll bars ----
// What the Edit menu does that lives in other windows: copying the log
// window's selection and opening the preferences window. The application
// sets them at start-up; until then those items do nothing.
struct EditMenuActions {
  void (*copyLogSelection)();  // Copy in a log window
  void (*showPrefsWindow)();   // item 8
};
void SetEditMenuActions(const EditMenuActions& actions);
// By item: 3 Cut, 5 Paste and 6 Clear act on the front window's active
// text-edit record, when it has one; 4 Copy copies the log window's
// selection in a log window (kind 8), else from that record; 8 opens the
// preferences window; anything else does nothing.
void DoEditMenu(SInt16 item);
// A styled text-edit record in `rect` of the current port holding 'TEXT'
// `textID` with the styles of 'styl' `textID`, both from the current
// resource file; *record is left as it was when either is missing or damaged.
void NewStyledTextFromResources(SInt16 textID, const Rect* rect, TEHandle* record);
// Places the current window's scroll bars (each hidden first): the vertical
// one 15 pixels inside the port's right edge from its own top to 14 pixels
// above the bottom, 16 wide; the horizontal one 15 pixels above the bottom
// from its own left to 14 pixels inside the right edge, 16 high; then marks
// their rectangles valid. A vertical bar is one taller than wide.
void AdjustScrollBars();

