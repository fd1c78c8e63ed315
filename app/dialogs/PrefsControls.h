// The preferences window's state and the vocabulary of its controls: the
// table of its 86 controls, the command each sends, the preference each
// edits, how each page is filled and how typed numbers are validated.
// Internal to the preferences window. Main thread only.
#pragma once

#include "CFString.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"
#include "PrefsWindow.h"

// Recorded kinds of the control table.
enum : UInt8 {
  kPrefStaticText = 1,
  kPrefEditText = 3,
  kPrefRadioButton = 5,
  kPrefPushButton = 6,
  kPrefCheckBox = 8,
  kPrefPopup = 9,
  kPrefRadioGroup = 10,
  kPrefSeparator = 14,
  kPrefRoundButton = 15,
};
constexpr UInt8 kPrefNeverShown = 255;  // page of a control that is never shown
constexpr OSType kPrefSignature = FourCC("pref");
constexpr SInt32 kPrefPageCount = 9;
constexpr SInt32 kPrefControlCount = 87;  // entries 1 to 86; entry 0 stays empty

struct PrefsControlEntry {
  ControlRef control;  // set when the page is bound
  UInt32 controlID;    // looked up with signature 'pref'
  UInt8 page;          // 0 frame, 1 to 9, kPrefNeverShown
  UInt8 kind;          // as recorded
};

struct PrefsWindowState {
  WindowRef window;                          // the preferences window
  SInt32 currentPage;                        // page shown, 1 to 9
  Rect contentBounds;                        // content bounds at creation
  SInt16 contentWidth, contentHeight;        // of those bounds
  Boolean soundMenu;                         // the General page's sound menu was made
  Boolean previewFontMenu;                   // the preview page's font menu was made
  Boolean logFontMenu;                       // the log page's font menu was made
  UInt32 pageLoaded[10];                     // non-zero once page 0 to 9 is loaded and filled
  ControlRef pagePane[10];                   // the pane of each page (none for 0 and 1)
  PrefsControlEntry controls[kPrefControlCount];  // the control table
  CFStringRef unitTextOther;                 // text of control 505 as its nib has it
  CFStringRef unitTextOne;                   // text of control 506 as its nib has it
  SInt32 soundItem;                          // item of the sound pop-up last chosen
  SInt32 wendralChoice;                      // the companion radio group (1 off, 2 on)
  SInt32 fileChangeChoiceA, fileChangeChoiceB;  // the File Change radio groups
  SInt32 fileChangeCount;                    // the count shown on the File Change page
  SInt32 wendralRecheckTicks;                // ticks before the companion is checked again
  EventLoopTimerRef timer;                   // the poll timer, or null
};

extern PrefsWindowState* gPrefsWindowState;
extern WindowRef gPrefsWindow;

const PrefsWindowServices& PrefsServices();

// Fills the control table (IDs, pages and kinds; no control references).
void FillPrefsControlTable(PrefsWindowState* s);
// The entry of a control ID, or null.
PrefsControlEntry* PrefsEntry(PrefsWindowState* s, UInt32 controlID);

// Accessors by control ID; each does nothing (0, empty) without a reference.
void PrefSetCheck(PrefsWindowState* s, UInt32 id, SInt32 on);
Boolean PrefGetCheck(PrefsWindowState* s, UInt32 id);
void PrefSetValue(PrefsWindowState* s, UInt32 id, SInt32 value);
SInt32 PrefGetValue(PrefsWindowState* s, UInt32 id);
void PrefEnable(PrefsWindowState* s, UInt32 id, Boolean on);
void PrefHide(PrefsWindowState* s, UInt32 id);
void PrefSetText(PrefsWindowState* s, UInt32 id, ConstStr255Param text);
void PrefGetText(PrefsWindowState* s, UInt32 id, Str255 text);

// Fills a page from the PrefsRecord.
void FillPrefsPage(PrefsWindowState* s, SInt32 page);
// The command handler: true when the code is one of the table's.
Boolean PrefsCommandHandler(PrefsWindowState* s, UInt32 command);
// What one tick of the poll timer does on the current page.
void PrefsPollCurrentPage(PrefsWindowState* s);
// Selects a page (1 to 9; the current one or any other number does nothing).
void SelectPrefsPage(PrefsWindowState* s, SInt32 page);
