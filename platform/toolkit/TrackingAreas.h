// Tracking areas and help content of controls, in the model: a control asks
// to be told when the mouse comes into or leaves an area of it, and may carry
// a help text (its tool tip). The mouse is moved by MoveMouseTo (the driver's
// "hover" command); each move sends kEventControlTrackingAreaExited to the
// areas it leaves and kEventControlTrackingAreaEntered to those it comes
// into, to the area's control, and shows the help tag of the control under
// the mouse (hidden again when the mouse leaves it; Appearance.h).
// Main thread only.
#pragma once

#include "Appearance.h"
#include "CarbonEvents.h"
#include "Controls.h"

struct OpaqueHIViewTrackingAreaRef;
using HIViewTrackingAreaRef = OpaqueHIViewTrackingAreaRef*;
using HIViewTrackingAreaID = UInt64;

constexpr UInt32 kEventControlTrackingAreaEntered = 23;
constexpr UInt32 kEventControlTrackingAreaExited = 24;
constexpr EventParamName kEventParamHIViewTrackingArea = FourCC("ctra");
constexpr EventParamType typeHIViewTrackingAreaRef = FourCC("ctra");

// Adds an area to `view`: `area` in the window's local coordinates, or null
// for the control's bounds wherever they are when the mouse moves. The area
// lives until HIViewDisposeTrackingArea or until its control goes.
[[nodiscard]] OSStatus HIViewNewTrackingArea(HIViewRef view, const Rect* area, HIViewTrackingAreaID id,
                                             HIViewTrackingAreaRef* outRef);
OSStatus HIViewDisposeTrackingArea(HIViewTrackingAreaRef area);
OSStatus HIViewGetTrackingAreaID(HIViewTrackingAreaRef area, HIViewTrackingAreaID* outID);
// The areas of a control, oldest first.
std::vector<HIViewTrackingAreaRef> GetControlTrackingAreas(ControlRef control);

// The help content of a control: its minimum content's text is the tool tip.
// Content of kind kHMNoContent (or a null record) takes it away.
OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* content);
// The control's tool tip, UTF-8; empty when it has none.
std::string GetControlHelpTextUTF8(ControlRef control);

// The mouse moves to `where` (global coordinates). An area counts as under
// the mouse when its window and control are visible and the point is inside
// it.
void MoveMouseTo(Point where);
