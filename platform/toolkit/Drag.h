// The Drag Manager in the headless toolkit: tracking and receive handlers
// per window, drags with items and flavors, and drops made by the UI driver
// (DropOnWindow) or by TrackDrag of a drag the program built. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "MacWindows.h"

struct OpaqueDragRef;
using DragRef = OpaqueDragRef*;
using DragItemRef = UInt32;
using FlavorType = OSType;
using FlavorFlags = UInt32;
using DragTrackingMessage = SInt16;
constexpr DragTrackingMessage kDragTrackingEnterHandler = 1;
constexpr DragTrackingMessage kDragTrackingEnterWindow = 2;
constexpr DragTrackingMessage kDragTrackingInWindow = 3;
constexpr DragTrackingMessage kDragTrackingLeaveWindow = 4;
constexpr DragTrackingMessage kDragTrackingLeaveHandler = 5;
constexpr FlavorFlags flavorSenderOnly = 1;
constexpr OSErr badDragRefErr = -1850;
constexpr OSErr badDragItemErr = -1851;
constexpr OSErr badDragFlavorErr = -1852;
constexpr OSErr dragNotAcceptedErr = -1857;

using DragTrackingHandlerProcPtr = OSErr (*)(DragTrackingMessage message, WindowRef window,
                                             void* refCon, DragRef drag);
using DragReceiveHandlerProcPtr = OSErr (*)(WindowRef window, void* refCon, DragRef drag);

// A null window installs for every window.
OSErr InstallTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window, void* refCon);
OSErr RemoveTrackingHandler(DragTrackingHandlerProcPtr handler, WindowRef window);
OSErr InstallReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window, void* refCon);
OSErr RemoveReceiveHandler(DragReceiveHandlerProcPtr handler, WindowRef window);

OSErr NewDrag(DragRef* drag);
OSErr DisposeDrag(DragRef drag);
OSErr AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, Size size,
                        FlavorFlags flags);
OSErr SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data,
                            Size size, UInt32 offset);
OSErr CountDragItems(DragRef drag, UInt16* count);
// index is 1-based.
OSErr GetDragItemReferenceNumber(DragRef drag, UInt16 index, DragItemRef* item);
OSErr CountDragItemFlavors(DragRef drag, DragItemRef item, UInt16* count);
OSErr GetFlavorFlags(DragRef drag, DragItemRef item, FlavorType type, FlavorFlags* flags);
OSErr GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, Size* size);
OSErr GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* data, Size* size,
                    UInt32 offset);
OSErr GetDragMouse(DragRef drag, Point* mouse, Point* globalPinnedMouse);
OSErr ShowDragHilite(DragRef drag, void* region, Boolean inside);
OSErr HideDragHilite(DragRef drag);
Boolean IsDragHiliteShown(DragRef drag);
// Drops `drag` on `window` at global `where`: enter, in-window and leave
// messages to the tracking handlers, then the receive handlers until one
// accepts (noErr). dragNotAcceptedErr when none does.
OSErr DropOnWindow(DragRef drag, WindowRef window, Point where);
// TrackDrag of the program's own drag: dropped where the driver said
// (SetNextDragDestination), or not at all (userCanceledErr).
OSErr TrackDrag(DragRef drag, const void* event, void* region);
void SetNextDragDestination(WindowRef window, Point where);
