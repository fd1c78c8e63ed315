// Alerts and message dialogs: standard alerts and the application's own
// 'DLOG' dialogs, the one modal filter every dialog loop uses, placement of
// dialogs and the two text-shortening routines. Main thread only.
#pragma once

#include "AppHooks.h"
#include "Dialogs.h"
#include "MacTypes.h"
#include "MacWindows.h"

// gModalDefaultDeadline (AppHooks.h): the tick at which the next modal
// dialog answers item 1; 0 = none.
// StandardModalFilter, made once at start-up.
extern ModalFilterUPP gStdFilterUPP;

// Position keys of these dialogs.
constexpr OSType kNoteDialogKey = FourCC("Idlg");
constexpr OSType kErrorDialogKey = FourCC("Edlg");
constexpr OSType kCheckBoxDialogKey = FourCC("Schk");
constexpr OSType kHelpDialogKey = FourCC("Help");

// Dialog resources.
constexpr SInt16 kNoteDLOG = 2001;
constexpr SInt16 kMessageTextDLOG = 2002;
constexpr SInt16 kLowMemoryDLOG = 2004;
constexpr SInt16 kHelpDLOG = 2005;
constexpr SInt16 kUniTextDLOG = 2007;

void InitStandardModalFilter();

// ---- standard alerts ----
SInt16 ErrorDlog(SInt16 strID, SInt16 index);
SInt16 ErrorDlogWExplanation(SInt16 strID, SInt16 index, SInt16 explIndex);
SInt16 ErrorDlogWPosition(SInt16 strID, SInt16 index, SInt16 explIndex, OSType key);
SInt16 StdAlertWPosition(ConstStr255Param message, ConstStr255Param explanation, OSType key,
                         SInt16 alertType);
SInt16 YesNoDlogWPosition(SInt16 strID, SInt16 index, OSType key);
void ErrorDlog_w_HFSStr(const HFSUniStr255* message, const HFSUniStr255* explanation);
void StdAlertFromTEXT(SInt16 textID, SInt16 explTextID, OSType key, SInt16 alertType);

// ---- 'DLOG' dialogs ----
void NoteDlogWPosition(SInt16 strID, SInt16 index, OSType key);
void NoteDlog(SInt16 strID, SInt16 index);
SInt16 ModalDlogWPosition(SInt16 dlogID, OSType key);
SInt16 ModalDlog(SInt16 dlogID);
SInt16 CheckBoxDlogWPosition(SInt16 dlogID, Boolean* value, Boolean* dimmed, OSType key);
SInt16 CheckBoxDlog(SInt16 dlogID, Boolean* value, Boolean* dimmed);
void MessageTextDlog(SInt16 strID, SInt16 index, SInt16 textID);
void UniTextDlog(const HFSUniStr255* message);
void ErrorDlog_w_UniParams(SInt16 strID, SInt16 index, const HFSUniStr255* p0,
                           const HFSUniStr255* p1, const HFSUniStr255* p2, const HFSUniStr255* p3);

// The help dialog (DLOG 2005) for 'TEXT' and 'STR ' `helpID`; what a
// dialog's help icon item calls.
void ShowHelpDialog(SInt16 helpID);
void HelpItemHit(DialogRef dialog, DialogItemIndex item, SInt16 helpID);

// ---- filter and placement ----
Boolean StandardModalFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit);
void FlashDialogButton(DialogRef dialog, DialogItemIndex item);
void CenterAndShowDialog(DialogRef dialog);
void GetWindowTopLeft(WindowRef window, Point* point);
void MoveWindowToSavedTopLeft(WindowRef window, Point point);
void CascadeWindow(WindowRef window, WindowRef parent, Boolean nudge);
void TruncMiddleToWidth(Str255 text, SInt16 width);
void TruncEndToWidth(Str255 text, SInt16 width);
// Beeps and ends the application at once when `handle` is null.
void FailIfNull(Handle handle);
