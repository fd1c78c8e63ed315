// Drawing the toolkit's model with cairo and Pango: one window's controls
// and display list into a cairo surface, and text measured in the font it is
// drawn in. The screen and the snapshots use the same drawing, so they show
// the same pixels. Main thread only.
#pragma once

#include <cairo.h>

#include <string>

#include "MacWindows.h"
#include "QuickDraw.h"

// Draws the window's content (local coordinates, its content's size) into
// `cr`: the background, the controls' frames and states, then the display
// list in order.
void RenderWindowContent(WindowRef window, cairo_t* cr);
// A new image surface (ARGB32) of the window's content, drawn. The caller
// destroys it.
cairo_surface_t* RenderWindowImage(WindowRef window);
// Width in pixels of UTF-8 text in a QuickDraw font, size and face.
SInt16 MeasureDisplayText(SInt16 font, SInt16 size, Style face, const std::string& text);
FontInfo MeasureDisplayFont(SInt16 font, SInt16 size, Style face);
// A number that changes whenever what RenderWindowContent draws would change.
size_t WindowDrawingFingerprint(WindowRef window);
// The row of item `item` (1-based) of a radio group: its items share its
// height evenly, top to bottom. False for another control or no such item.
bool RadioGroupItemBounds(ControlRef group, SInt32 item, Rect* row);
// The radio group's item under `where` (window coordinates), or 0.
SInt32 RadioGroupItemAt(ControlRef group, Point where);
// Writes the surface as a PNG file at `path` (through the fault seam,
// replaced whole). An OS error code.
OSStatus WriteSurfacePNG(cairo_surface_t* surface, const std::string& path);
