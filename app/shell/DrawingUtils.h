// Small drawing routines the windows share: pen and background colours,
// icons and pictures at a point, drawn buttons whose face is a picture or an
// icon (with press tracking), and the animated busy cursor. Main thread only.
#pragma once

#include "Icons.h"
#include "MacTypes.h"
#include "QuickDraw.h"

void SetForeColorBlack();
void SetForeColorRed();
void SetForeColorGray(UInt8 level);
void SetBackColorGray(UInt8 level);
void SetBackColorWhite();
void SetBackColorRGB(const RGBColor* color);
void DrawSmallIconID(SInt16 iconID, Point point);
void DrawPictureAt(SInt16 pictID, SInt16 left, SInt16 top);
// Face kinds: 1 'PICT' ID, 3 icon family 32 x 32, 4 picture handle, 6 icon
// reference, -1 icon family 16 x 16, others icon family 32 x 32 untransformed.
void DrawButtonFace(const Rect* rect, intptr_t face, SInt16 kind, Boolean pressed);
Boolean TrackIconButton(intptr_t normalFace, intptr_t pressedFace, const Rect* rect,
                        const Rect* hitRect, SInt16 kind);
Boolean TrackLargeIconButton(SInt16 iconID, const Rect* rect);
Boolean TrackPictureButton(Handle normalPicture, Handle pressedPicture, const Rect* rect);
// Kind 6: one icon reference for both faces, centred in `rect`.
Boolean TrackIconRefButton(IconRef iconRef, const Rect* rect);
void LoadBusyCursors();
void ResetBusyCursor();
void SpinBusyCursor();
// The frame shown now (0..3), for tests.
SInt16 GetBusyCursorFrame();
