// The Window Manager of the headless toolkit.
//
// Geometry is exact: the main screen starts below a 22-pixel menu bar, and a
// window with a title bar has a structure 22 pixels taller than its content
// (no side or bottom frame). Bounds are global coordinates. Windows keep a
// front-to-back order; FrontWindow is the frontmost visible one. Each window
// has an event target whose parent is the application target. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "MacTypes.h"
#include "CFString.h"
#include "Files.h"

using WindowClass = UInt32;
using WindowAttributes = UInt32;
using WindowRegionCode = UInt16;
using WindowPositionMethod = UInt32;

constexpr WindowClass kAlertWindowClass = 1;
constexpr WindowClass kMovableAlertWindowClass = 2;
constexpr WindowClass kModalWindowClass = 3;
constexpr WindowClass kMovableModalWindowClass = 4;
constexpr WindowClass kFloatingWindowClass = 5;
constexpr WindowClass kDocumentWindowClass = 6;
constexpr WindowClass kUtilityWindowClass = 8;
constexpr WindowClass kSheetWindowClass = 11;
constexpr WindowClass kPlainWindowClass = 13;

constexpr WindowAttributes kWindowNoAttributes = 0;
constexpr WindowAttributes kWindowCloseBoxAttribute = 1u << 0;
constexpr WindowAttributes kWindowCollapseBoxAttribute = 1u << 3;
constexpr WindowAttributes kWindowResizableAttribute = 1u << 4;
constexpr WindowAttributes kWindowStandardHandlerAttribute = 1u << 25;

constexpr WindowRegionCode kWindowTitleBarRgn = 0;
constexpr WindowRegionCode kWindowStructureRgn = 32;
constexpr WindowRegionCode kWindowContentRgn = 33;
constexpr WindowRegionCode kWindowGlobalPortRgn = 40;

constexpr WindowPositionMethod kWindowCenterOnMainScreen = 1;
constexpr WindowPositionMethod kWindowCenterOnParentWindow = 2;
constexpr WindowPositionMethod kWindowAlertPositionOnMainScreen = 7;
constexpr WindowPositionMethod kWindowAlertPositionOnParentWindow = 8;

constexpr SInt16 kTitleBarHeight = 22;
constexpr SInt16 kMenuBarHeight = 22;

// `contentBounds` in global coordinates; the window starts hidden.
[[nodiscard]] OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                                       const Rect* contentBounds, WindowRef* outWindow);
// Sends kEventWindowClosed, removes its handlers and controls, and frees it.
void DisposeWindow(WindowRef window);
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
Boolean IsWindowVisible(WindowRef window);
// Brings the window to the front (and makes it the front window when visible).
void SelectWindow(WindowRef window);
void BringToFront(WindowRef window);
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
WindowRef GetNextWindow(WindowRef window);
// Every window, front to back, hidden ones included.
std::vector<WindowRef> GetWindowList();
Boolean IsValidWindowPtr(WindowRef window);

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode region, Rect* bounds);
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode region, const Rect* bounds);
// Moves the content's top-left to (h, v).
void MoveWindow(WindowRef window, SInt16 h, SInt16 v, Boolean front);
void SizeWindow(WindowRef window, SInt16 width, SInt16 height, Boolean update);
OSStatus RepositionWindow(WindowRef window, WindowRef parent, WindowPositionMethod method);
OSStatus GetAvailableWindowPositioningBounds(void* device, Rect* bounds);

SInt32 GetWRefCon(WindowRef window);
void SetWRefCon(WindowRef window, SInt32 refCon);
// The reference constant as a pointer (a DocWinInfo and the like).
void* GetWindowRefConPtr(WindowRef window);
void SetWindowRefConPtr(WindowRef window, void* data);
SInt16 GetWindowKind(WindowRef window);
void SetWindowKind(WindowRef window, SInt16 kind);
WindowClass GetWindowClassOf(WindowRef window);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* attributes);
OSStatus SetWindowTitleWithCFString(WindowRef window, CFStringRef title);
OSStatus CopyWindowTitleAsCFString(WindowRef window, CFStringRef* title);
void SetWTitle(WindowRef window, ConstStr255Param title);
void GetWTitle(WindowRef window, Str255 title);
// The proxy icon in the title: the icon of a kind of file (creator and
// type) for a window without a file, or the window's file itself.
constexpr OSStatus errWindowDoesNotHaveProxy = -5602;
OSStatus SetWindowProxyCreatorAndType(WindowRef window, OSType fileCreator, OSType fileType, SInt16 vRefNum);
OSStatus SetWindowProxyFSSpec(WindowRef window, const FSSpec* file);
// The proxy's file; errWindowDoesNotHaveProxy when it has none or only a kind.
OSStatus GetWindowProxyFSSpec(WindowRef window, FSSpec* file);
// The proxy's kind of file (0, 0 when it has a file or no proxy).
OSStatus GetWindowProxyCreatorAndType(WindowRef window, OSType* fileCreator, OSType* fileType);
OSStatus RemoveWindowProxy(WindowRef window);
// UTF-8 forms used by the driver and snapshots.
std::string GetWindowTitleUTF8(WindowRef window);
// The nib window name the window was made from ("" for others).
std::string GetWindowNibName(WindowRef window);
void SetWindowNibName(WindowRef window, const std::string& name);
EventTargetRef GetWindowEventTarget(WindowRef window);
// ---- Updates ----
// A window's update region is what must be drawn again (local coordinates;
// the model keeps the rectangle that encloses it). ShowWindow marks the whole
// content (of a window that is not a dialog's: the toolkit draws a dialog's
// items when it is shown), Inval adds, Valid takes away what it covers, and BeginUpdate takes
// the region as the part being drawn and empties it. While a visible window
// has one, WaitNextEvent returns an updateEvt for it once nothing else waits.
// A window with the standard handler (kWindowStandardHandlerAttribute; every
// nib window) is drawn by the toolkit and never has one.
struct MacRegion;
using RgnHandle = MacRegion*;
void InvalWindowRect(WindowRef window, const Rect* bounds);
void InvalWindowRgn(WindowRef window, RgnHandle region);
void ValidWindowRect(WindowRef window, const Rect* bounds);
void ValidWindowRgn(WindowRef window, RgnHandle region);
Boolean IsWindowUpdatePending(WindowRef window);
// The update region's bounds (empty when none).
OSStatus GetWindowUpdateBounds(WindowRef window, Rect* bounds);
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);
// The frontmost visible window whose update is pending, or null.
WindowRef FindWindowNeedingUpdate();
// Sends kEventWindowClose to a window with a close box (as a click in it
// does); the standard handler then disposes it unless a handler took the
// event. Nothing for a window without a close box.
void CloseWindowFromUser(WindowRef window);

// ---- Hit-testing and dragging ----
using WindowPartCode = SInt16;
constexpr WindowPartCode inDesk = 0;
constexpr WindowPartCode inNoWindow = 0;
constexpr WindowPartCode inMenuBar = 1;
constexpr WindowPartCode inContent = 3;
constexpr WindowPartCode inDrag = 4;
constexpr WindowPartCode inGrow = 5;
constexpr WindowPartCode inGoAway = 6;
// The close box is 12 pixels wide, 8 from the title bar's left; the grow box
// the bottom-right 15 x 15 pixels of a resizable window's content.
constexpr SInt16 kCloseBoxLeft = 8;
constexpr SInt16 kCloseBoxWidth = 12;
constexpr SInt16 kGrowBoxSize = 15;
// Which part of which visible window (front first) lies under a global point.
WindowPartCode FindWindow(Point where, WindowRef* window);
// Follows the mouse (the driver's samples, QuickDraw.h) from `startPt` to
// where the button is released and moves the window by that much, the end
// point kept within `boundsRect` (global; null: the desktop's bounds); the
// window is selected first.
void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect);
