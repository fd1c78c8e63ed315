// Measuring and drawing names in the current port's font, with the text
// engine's Unicode text box. Main thread only.
#pragma once

#include "MacTypes.h"

// Shortens the name (in place) until it measures at most maxWidth pixels,
// never below one unit; returns the last measured width, also in *width.
SInt16 TruncateUniStrToWidth(HFSUniStr255* name, SInt16 maxWidth, SInt16* width);
// Draws the name in the rectangle moved down one pixel: left-aligned,
// centred or right-aligned.
void DrawUniText(const HFSUniStr255* name, const Rect* box);
void DrawUniTextCentered(const HFSUniStr255* name, const Rect* box);
void DrawUniTextRight(const HFSUniStr255* name, const Rect* box);
