// Windows and controls made from 'WIND' and 'CNTL' resources, and the
// Carbon control constructors the program calls by name. Main thread only.
//
// 'WIND': bounds (4 x 16-bit: top, left, bottom, right; global content),
// procID, visible, goAway (16-bit each), refCon (32-bit), title (Pascal
// string), optionally a 16-bit positioning word (ignored). 'CNTL': bounds,
// value, visible, max, min, procID (16-bit each), refCon (32-bit), title
// (Pascal string). Everything big-endian.
#pragma once

#include "Controls.h"
#include "Icons.h"
#include "MacTypes.h"
#include "MacWindows.h"

// The window of 'WIND' `windowID`, or null when the resource is missing or
// short. `behind` (WindowRef)-1 puts it in front, null behind every window.
WindowRef GetNewCWindow(SInt16 windowID, void* wStorage, WindowRef behind);
WindowRef GetNewWindow(SInt16 windowID, void* wStorage, WindowRef behind);
// The control of 'CNTL' `controlID` in `owningWindow`, or null.
ControlRef GetNewControl(SInt16 controlID, WindowRef owningWindow);

// Window kinds by classic procID.
constexpr SInt16 documentProc = 0;
constexpr SInt16 dBoxProc = 1;
constexpr SInt16 plainDBox = 2;
constexpr SInt16 altDBoxProc = 3;
constexpr SInt16 noGrowDocProc = 4;
constexpr SInt16 movableDBoxProc = 5;
constexpr SInt16 zoomDocProc = 8;
constexpr SInt16 zoomNoGrow = 12;
constexpr SInt16 floatProc = 1985;

// Control kinds by classic procID.
constexpr SInt16 pushButProc = 0;
constexpr SInt16 checkBoxProc = 1;
constexpr SInt16 radioButProc = 2;
constexpr SInt16 scrollBarProc = 16;
constexpr SInt16 kControlBevelButtonSmallBevelProc = 32;
constexpr SInt16 kControlProgressBarProc = 80;
constexpr SInt16 kControlTabLargeProc = 128;
constexpr SInt16 kControlGroupBoxTextTitleProc = 160;
constexpr SInt16 kControlClockTimeProc = 240;
constexpr SInt16 kControlUserPaneProc = 256;
constexpr SInt16 kControlEditTextProc = 272;
constexpr SInt16 kControlStaticTextProc = 288;
constexpr SInt16 kControlIconProc = 320;
constexpr SInt16 kControlListBoxProc = 352;
constexpr SInt16 kControlScrollBarProc = 384;
constexpr SInt16 kControlPopupButtonProc = 400;

// Round buttons (the help button) and the content a button shows.
using ControlRoundButtonSize = SInt16;
constexpr ControlRoundButtonSize kControlRoundButtonNormalSize = 0;
constexpr ControlRoundButtonSize kControlRoundButtonLargeSize = 2;
using ControlContentType = SInt16;
constexpr ControlContentType kControlContentTextOnly = 0;
constexpr ControlContentType kControlContentIconRef = 132;
struct ControlButtonContentInfo {
  ControlContentType contentType;  // kControlContent...
  IconRef iconRef;                 // the icon (kControlContentIconRef); the control holds its own reference
};
constexpr ControlModelKind kControlKindRoundButton = ControlModelKind(FourCC("rndb"));

[[nodiscard]] OSStatus CreateRoundButtonControl(WindowRef window, const Rect* boundsRect,
                                                ControlRoundButtonSize size, ControlButtonContentInfo* content,
                                                ControlRef* outControl);
// A static text showing `text` (null: empty) in `style` (null: the system font).
[[nodiscard]] OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                               const ControlFontStyleRec* style, ControlRef* outControl);
[[nodiscard]] OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                               ControlRef* outControl);
