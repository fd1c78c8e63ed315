// Theme drawing, help tags, fonts by name, copies between rectangles and
// region insets in the headless toolkit. What these calls draw goes to the
// current port's display list. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "CFString.h"
#include "Controls.h"
#include "MacTypes.h"
#include "QuickDraw.h"

// The double-click interval in ticks, shared by every click rule of the toolkit.
constexpr UInt32 kDoubleClickTicks = 30;
UInt32 GetDblTime();

// ---- Help tags ----
using HMContentType = UInt32;
constexpr HMContentType kHMNoContent = FourCC("none");
constexpr HMContentType kHMCFStringContent = FourCC("cfst");
struct HMHelpContent {
  HMContentType contentType;  // what tagCFString holds
  CFStringRef tagCFString;    // the tag's text (not retained by the caller's record)
};
constexpr SInt16 kHMMinimumContentIndex = 0;
struct HMHelpContentRec {
  SInt32 version;            // record version
  Rect absHotRect;           // the area the tag describes, global coordinates
  SInt16 tagSide;            // where the tag goes
  HMHelpContent content[2];  // minimum and maximum content
};
using HMHelpContentPtr = HMHelpContentRec*;
OSStatus HMDisplayTag(HMHelpContentPtr inContent);
OSStatus HMHideTag();
// The tag shown now: its text (UTF-8) and hot rectangle; false when none.
bool GetCurrentHelpTag(std::string* text, Rect* hotRect);

// ---- Fonts ----
using FMFontFamily = SInt16;
constexpr FMFontFamily kInvalidFontFamily = -1;
FMFontFamily FMGetFontFamilyFromName(ConstStr255Param iName);
// The names of the installed fonts in the order of the standard font menu.
std::vector<std::string> GetStandardFontNames();

// ---- Copies ----
struct BitMap {
  Ptr baseAddr;    // pixels (unused by the model)
  SInt16 rowBytes; // bytes a row (unused by the model)
  Rect bounds;     // the bitmap's rectangle
};
// Records in the current port a copy of srcRect into dstRect (rect = dstRect,
// text = "copy l,t,r,b" of the source).
void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* dstRect, SInt16 mode, RgnHandle maskRgn);

// ---- Theme drawing ----
using ThemeButtonKind = UInt16;
constexpr ThemeButtonKind kThemePushButton = 0;
constexpr ThemeButtonKind kThemeCheckBox = 1;
constexpr ThemeButtonKind kThemeRadioButton = 2;
constexpr ThemeButtonKind kThemeDisclosureButton = 6;
using ThemeDrawState = UInt32;
constexpr ThemeDrawState kThemeStateInactive = 0;
constexpr ThemeDrawState kThemeStateActive = 1;
constexpr ThemeDrawState kThemeStatePressed = 2;
using ThemeButtonValue = UInt16;
constexpr ThemeButtonValue kThemeButtonOff = 0;
constexpr ThemeButtonValue kThemeButtonOn = 1;
constexpr ThemeButtonValue kThemeDisclosureRight = 0;
constexpr ThemeButtonValue kThemeDisclosureDown = 1;
using ThemeButtonAdornment = UInt16;
struct ThemeButtonDrawInfo {
  ThemeDrawState state;             // active, inactive or pressed
  ThemeButtonValue value;           // on/off, or the triangle's direction
  ThemeButtonAdornment adornment;   // focus, default ...
};
using ThemeEraseUPP = void*;
using ThemeButtonDrawUPP = void*;
// Records a kThemeButton entry: resourceID = kind, text "state S value V".
OSStatus DrawThemeButton(const Rect* inBounds, ThemeButtonKind inKind,
                         const ThemeButtonDrawInfo* inNewInfo, const ThemeButtonDrawInfo* inPrevInfo,
                         ThemeEraseUPP inEraseProc, ThemeButtonDrawUPP inLabelProc, UInt32 inUserData);

using ThemeBrush = SInt16;
constexpr ThemeBrush kThemeBrushDialogBackgroundActive = 1;
constexpr ThemeBrush kThemeBrushDocumentWindowBackground = 15;
// Records a kBackground entry (resourceID = brush) in the window's display list.
OSStatus SetThemeWindowBackground(WindowRef inWindow, ThemeBrush inBrush, Boolean inUpdate);

// ---- Mouse tracking ----
using MouseTrackingResult = UInt16;
constexpr MouseTrackingResult kMouseTrackingMouseReleased = 2;
constexpr MouseTrackingResult kMouseTrackingMouseDragged = 6;
constexpr MouseTrackingResult kMouseTrackingTimedOut = 11;
// Moves to the driver's next mouse sample: outPt is local to inPort, the
// result is dragged while the button is held and released after; with no
// sample left the result is kMouseTrackingTimedOut (outPt unchanged).
OSStatus TrackMouseLocationWithOptions(GrafPtr inPort, UInt32 inOptions, EventTimeout inTimeout,
                                       Point* outPt, UInt32* outModifiers, MouseTrackingResult* outResult);

// ---- Text truncation ----
using ThemeFontID = UInt16;
constexpr ThemeFontID kThemeSystemFont = 0;
constexpr ThemeFontID kThemeSmallSystemFont = 1;
using TruncCode = SInt16;
constexpr TruncCode truncEnd = 0;
constexpr TruncCode truncMiddle = 0x4000;
// Cuts ioString to fit inPixelWidthLimit with the current port's text width
// rule (TextWidth a UTF-16 unit), putting an ellipsis at the end or the
// middle; *outTruncated tells whether anything was cut.
OSStatus TruncateThemeText(CFMutableStringRef ioString, ThemeFontID inFontID, ThemeDrawState inState,
                           SInt16 inPixelWidthLimit, TruncCode inTruncWhere, Boolean* outTruncated);

// ---- Pictures ----
// A picture handle holds the 'PICT' header as stored: picSize (2 bytes) and
// picFrame (top, left, bottom, right), big-endian, whether read from a
// resource or made by OpenPicture/ClosePicture.
struct Picture;
using PicHandle = Picture**;
// Starts a picture with that frame; ClosePicture ends it. The caller disposes
// the handle with KillPicture. Null when the frame is null or memory is short.
PicHandle OpenPicture(const Rect* picFrame);
void ClosePicture();
void KillPicture(PicHandle pic);
// Records a kPicture entry in the current port at dstRect, naming the
// picture's resource ID when the handle is a 'PICT' resource (0 otherwise).
void DrawPicture(PicHandle myPicture, const Rect* dstRect);
// The frame a picture handle records; false when the handle is too short.
bool GetPictureFrame(PicHandle pic, Rect* frame);

// ---- Views ----
using HIViewRef = ControlRef;
// Moves inNewChild (and its ownership) from its window into inParent's
// window. The model keeps no view tree: the child keeps its bounds, local
// to its new window. paramErr when either is unknown or they are the same.
OSStatus HIViewAddSubview(HIViewRef inParent, HIViewRef inNewChild);
