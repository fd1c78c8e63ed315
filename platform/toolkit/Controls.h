// The Control Manager of the headless toolkit: controls addressed by
// signature and ID with value, minimum, maximum, text, title, enabled,
// active, visible and highlight states, and their data tags. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "CFString.h"
#include "CarbonEvents.h"
#include "MacTypes.h"

struct ControlID {
  OSType signature;  // four-character signature
  SInt32 id;         // number within the signature
};

using ControlPartCode = SInt16;
using ControlKind = UInt32;

// What a control is (our own codes).
enum ControlModelKind : UInt32 {
  kControlKindPushButton = FourCC("push"),
  kControlKindCheckBox = FourCC("cbox"),
  kControlKindRadioButton = FourCC("rdio"),
  kControlKindRadioGroup = FourCC("rgrp"),
  kControlKindPopupButton = FourCC("popb"),
  kControlKindEditText = FourCC("etxt"),
  kControlKindStaticText = FourCC("stxt"),
  kControlKindUserPane = FourCC("upan"),
  kControlKindProgressBar = FourCC("prgb"),
  kControlKindTabs = FourCC("tabs"),
  kControlKindListBox = FourCC("lbox"),
  kControlKindDataBrowser = FourCC("datb"),
  kControlKindClock = FourCC("clck"),
  kControlKindIcon = FourCC("icon"),
  kControlKindBevelButton = FourCC("bevl"),
  kControlKindGroupBox = FourCC("grpb"),
  kControlKindScrollBar = FourCC("sbar"),
  kControlKindImageView = FourCC("imgv"),  // shows a picture file (ImageView.h)
};

constexpr ControlPartCode kControlEntireControl = 0;
constexpr ControlPartCode kControlNoPart = 0;
constexpr ControlPartCode kControlButtonPart = 10;
constexpr ControlPartCode kControlCheckBoxPart = 11;
constexpr ControlPartCode kControlInactivePart = 255;

// Data tags.
using ResType_ = OSType;
constexpr OSType kControlEditTextTextTag = FourCC("text");
constexpr OSType kControlStaticTextTextTag = FourCC("text");
constexpr OSType kControlEditTextCFStringTag = FourCC("cfst");
constexpr OSType kControlStaticTextCFStringTag = FourCC("cfst");
constexpr OSType kControlEditTextSelectionTag = FourCC("sele");
constexpr OSType kControlEditTextPasswordTag = FourCC("pass");
constexpr OSType kControlFontStyleTag = FourCC("font");
constexpr OSType kControlPushButtonDefaultTag = FourCC("dflt");
constexpr OSType kControlPushButtonCancelTag = FourCC("cncl");
constexpr OSType kControlListBoxListHandleTag = FourCC("lhan");
constexpr OSType kControlClockLongDateTag = FourCC("date");
constexpr OSType kControlContentTag = FourCC("cont");
constexpr OSType kControlProgressBarIndeterminateTag = FourCC("inde");
constexpr OSType kControlStaticTextTextHeightTag = FourCC("thei");
constexpr OSType kControlUserPaneDrawProcTag = FourCC("draw");

struct ControlFontStyleRec {
  SInt16 flags;       // which fields apply (kControlUseFontMask ...)
  SInt16 font;        // font number (-2 small system font)
  SInt16 size;        // point size
  SInt16 style;       // face bits
  SInt16 mode;        // transfer mode
  SInt16 just;        // justification: 0 left, 1 centre, -1 right
  RGBColor foreColor; // text colour
  RGBColor backColor; // background colour
};
constexpr SInt16 kControlUseFontMask = 0x0001;
constexpr SInt16 kControlUseFaceMask = 0x0002;
constexpr SInt16 kControlUseSizeMask = 0x0004;
constexpr SInt16 kControlUseJustMask = 0x0040;

struct ControlEditTextSelectionRec {
  SInt16 selStart;  // first selected offset
  SInt16 selEnd;    // offset after the selection
};

using ControlUserPaneDrawProcPtr = void (*)(ControlRef control, ControlPartCode part);

[[nodiscard]] OSStatus CreateControl(WindowRef window, const Rect* bounds, ControlModelKind kind,
                                     CFStringRef title, SInt32 value, SInt32 minimum,
                                     SInt32 maximum, ControlRef* outControl);
void DisposeControl(ControlRef control);
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl);
OSStatus SetControlID(ControlRef control, const ControlID* id);
OSStatus GetControlID(ControlRef control, ControlID* id);
WindowRef GetControlOwner(ControlRef control);
ControlModelKind GetControlModelKind(ControlRef control);
// The variant of a control's definition (the low four bits of its procID).
// A clock of kControlClockDateVariant or above shows a date, else a time.
using ControlVariant = UInt16;
constexpr ControlVariant kControlClockDateVariant = 2;
ControlVariant GetControlVariant(ControlRef control);
void SetControlVariantOf(ControlRef control, ControlVariant variant);
// Every control of a window in creation order.
std::vector<ControlRef> GetWindowControls(WindowRef window);
EventTargetRef GetControlEventTarget(ControlRef control);

SInt16 GetControlValue(ControlRef control);
void SetControlValue(ControlRef control, SInt16 value);
SInt32 GetControl32BitValue(ControlRef control);
void SetControl32BitValue(ControlRef control, SInt32 value);  // kept within minimum..maximum
SInt32 GetControl32BitMinimum(ControlRef control);
void SetControl32BitMinimum(ControlRef control, SInt32 minimum);
SInt32 GetControl32BitMaximum(ControlRef control);
void SetControl32BitMaximum(ControlRef control, SInt32 maximum);
void SetControlMaximum(ControlRef control, SInt16 maximum);
void SetControlViewSize(ControlRef control, SInt32 size);

OSStatus EnableControl(ControlRef control);
OSStatus DisableControl(ControlRef control);
Boolean IsControlEnabled(ControlRef control);
OSStatus ActivateControl(ControlRef control);
OSStatus DeactivateControl(ControlRef control);
Boolean IsControlActive(ControlRef control);
void ShowControl(ControlRef control);
void HideControl(ControlRef control);
Boolean IsControlVisible(ControlRef control);
void HiliteControl(ControlRef control, ControlPartCode part);
ControlPartCode GetControlHilite(ControlRef control);

Rect* GetControlBounds(ControlRef control, Rect* bounds);
void SetControlBounds(ControlRef control, const Rect* bounds);
void MoveControl(ControlRef control, SInt16 h, SInt16 v);
void SizeControl(ControlRef control, SInt16 width, SInt16 height);

void SetControlTitle(ControlRef control, ConstStr255Param title);
void GetControlTitle(ControlRef control, Str255 title);
OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title);
OSStatus SetControlCommandID(ControlRef control, UInt32 command);
OSStatus GetControlCommandID(ControlRef control, UInt32* command);
SInt32 GetControlReference(ControlRef control);
void SetControlReference(ControlRef control, SInt32 data);

// Tags: 'text' (bytes), 'cfst' (a CFStringRef; the getter returns a new
// reference), 'sele', 'pass', 'font', 'dflt' and 'cncl' (one Boolean byte),
// 'lhan' (a pointer), 'date' (28 bytes), 'cont' (any bytes), 'inde' (Boolean),
// 'thei' (SInt16, read only), 'draw' (a user-pane draw proc).
// errDataNotSupported (-30580) for a tag the control does not know.
OSErr SetControlData(ControlRef control, ControlPartCode part, OSType tag, Size size,
                     const void* data);
OSErr GetControlData(ControlRef control, ControlPartCode part, OSType tag, Size bufferSize,
                     void* buffer, Size* actualSize);
OSErr GetControlDataSize(ControlRef control, ControlPartCode part, OSType tag, Size* size);
constexpr OSErr errDataNotSupported = -30580;
constexpr OSErr errControlNotFound = -30584;

// Draws the control into its window's display list (a user pane through its draw proc).
void Draw1Control(ControlRef control);
void DrawControls(WindowRef window);

// A click as the user makes it: first a mouse-down event goes to the window
// (at the mouse when it is over the control, else at the control's centre;
// global, with the keys held), and when a handler takes it the control does
// nothing more. Then nothing for a disabled or inactive control; otherwise
// a check box toggles, a radio button is set (and its group's others
// cleared), a pop-up or radio group takes `popupItem`, and the control's
// command (if any) is sent as kEventCommandProcess to its window. Returns the
// part hit. A hidden control takes no click at all.
ControlPartCode ClickControl(ControlRef control, SInt32 popupItem = 0);
// Texts as UTF-8 (edit and static texts: their text; others: the title).
std::string GetControlTextUTF8(ControlRef control);
void SetControlTextUTF8(ControlRef control, const std::string& text);
// Items of a pop-up button, a tab control or rows of a list / data browser.
std::vector<std::string> GetControlItemsUTF8(ControlRef control);
void SetControlItemsUTF8(ControlRef control, const std::vector<std::string>& items);
Boolean IsDefaultButton(ControlRef control);

// ---- Hit-testing and tracking (local coordinates) ----
constexpr ControlPartCode kControlEditTextPart = 5;
constexpr ControlPartCode kControlIndicatorPart = 129;
// A scroll bar's parts: its arrows at each end, the track on either side of
// its thumb, and the thumb (kControlIndicatorPart).
constexpr ControlPartCode kControlUpButtonPart = 20;
constexpr ControlPartCode kControlDownButtonPart = 21;
constexpr ControlPartCode kControlPageUpPart = 22;
constexpr ControlPartCode kControlPageDownPart = 23;
using ControlActionProcPtr = void (*)(ControlRef control, ControlPartCode part);
using ControlActionUPP = ControlActionProcPtr;
// The part of `control` under `where` (local): for a scroll bar its arrow,
// page or thumb part (the arrows are as long as the bar is thick, the thumb
// as well, placed along the track by the value); kControlNoPart outside the
// control or when it is hidden, disabled or inactive.
ControlPartCode TestControl(ControlRef control, Point where);
// The frontmost visible control under `where` and its part; a disabled or
// inactive control answers kControlNoPart (and is still returned).
ControlPartCode FindControl(Point where, WindowRef window, ControlRef* control);
// Follows the mouse from `startPoint` until the button is released,
// highlighting the control while the mouse is inside it and calling
// `actionProc` (when given) for each position inside; returns the part when
// the release is inside an enabled, active control, else kControlNoPart.
// The control's value is the caller's to change, except that a scroll bar's
// thumb follows the mouse live: its value changes with each position and
// `actionProc` is called after each change. A scroll bar's arrow or page
// part calls `actionProc` at the start and for each position over that part
// while the button is still held.
ControlPartCode TrackControl(ControlRef control, Point startPoint, ControlActionUPP actionProc);
