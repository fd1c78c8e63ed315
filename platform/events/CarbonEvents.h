// Carbon Event Manager: events, targets with handler chains, the main event
// queue, event-loop timers and the loops (application and app-modal).
//
// One loop per process, run on the main thread. Every reading of time comes
// from the process clock (ProcessClock.h): real in the product, virtual in
// tests. Timers fire in order of their fire times (install order breaks
// ties), also inside modal loops, and never re-enter their own callback.
// PostEventToQueue may be called from any thread; everything else belongs to
// the main thread.
#pragma once

#include <cstdint>

#include "MacErrors.h"
#include "MacTypes.h"

struct OpaqueEventRef;
struct OpaqueEventTargetRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
struct OpaqueEventLoopTimerRef;
struct OpaqueEventLoopRef;
struct OpaqueEventQueueRef;
struct OpaqueWindowPtr;   // defined by the window toolkit
struct OpaqueMenuRef;     // defined by the window toolkit
struct OpaqueControlRef;  // defined by the window toolkit

using EventRef = OpaqueEventRef*;
using EventTargetRef = OpaqueEventTargetRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventLoopTimerRef = OpaqueEventLoopTimerRef*;
using EventLoopRef = OpaqueEventLoopRef*;
using EventQueueRef = OpaqueEventQueueRef*;
using WindowRef = OpaqueWindowPtr*;
using WindowPtr = WindowRef;
using MenuRef = OpaqueMenuRef*;
using ControlRef = OpaqueControlRef*;

using EventTime = double;           // seconds of the process clock
using EventTimeout = double;        // seconds
using EventTimerInterval = double;  // seconds
using EventParamName = OSType;
using EventParamType = OSType;
using EventAttributes = UInt32;
using EventPriority = SInt16;
using MenuCommand = UInt32;
using MenuItemIndex = UInt16;

constexpr EventTime kEventDurationSecond = 1.0;
constexpr EventTime kEventDurationMillisecond = 0.001;
constexpr EventTime kEventDurationNoWait = 0.0;
constexpr EventTime kEventDurationForever = -1.0;

// One (class, kind) pair a handler is installed for.
struct EventTypeSpec {
  UInt32 eventClass;  // four-character event class
  UInt32 eventKind;   // kind within the class
};

// Event classes.
constexpr UInt32 kEventClassMouse = FourCC("mous");
constexpr UInt32 kEventClassKeyboard = FourCC("keyb");
constexpr UInt32 kEventClassApplication = FourCC("appl");
constexpr UInt32 kEventClassAppleEvent = FourCC("eppc");
constexpr UInt32 kEventClassMenu = FourCC("menu");
constexpr UInt32 kEventClassWindow = FourCC("wind");
constexpr UInt32 kEventClassControl = FourCC("cntl");
constexpr UInt32 kEventClassCommand = FourCC("cmds");

// Event kinds.
constexpr UInt32 kEventProcessCommand = 1;
constexpr UInt32 kEventCommandUpdateStatus = 2;
constexpr UInt32 kEventAppleEvent = 1;
constexpr UInt32 kEventAppQuit = 3;
constexpr UInt32 kEventRawKeyDown = 1;
constexpr UInt32 kEventRawKeyRepeat = 2;
constexpr UInt32 kEventRawKeyUp = 3;
constexpr UInt32 kEventRawKeyModifiersChanged = 4;
constexpr UInt32 kEventMouseDown = 1;
constexpr UInt32 kEventMouseUp = 2;
constexpr UInt32 kEventMouseMoved = 5;
constexpr UInt32 kEventMouseDragged = 6;
constexpr UInt32 kEventMouseWheelMoved = 10;
constexpr UInt32 kEventWindowDrawContent = 2;
constexpr UInt32 kEventWindowActivated = 5;
constexpr UInt32 kEventWindowDeactivated = 6;
constexpr UInt32 kEventWindowShown = 24;
constexpr UInt32 kEventWindowHidden = 25;
constexpr UInt32 kEventWindowBoundsChanging = 26;
constexpr UInt32 kEventWindowBoundsChanged = 27;
constexpr UInt32 kEventWindowDragCompleted = 31;
constexpr UInt32 kEventWindowClose = 72;
constexpr UInt32 kEventWindowClosed = 73;
constexpr UInt32 kEventControlHit = 1;
constexpr UInt32 kEventControlDraw = 4;

// Parameter names.
constexpr EventParamName kEventParamDirectObject = FourCC("----");
constexpr EventParamName kEventParamPostTarget = FourCC("ptrg");
constexpr EventParamName kEventParamKeyCode = FourCC("kcod");
constexpr EventParamName kEventParamKeyMacCharCodes = FourCC("kchr");
constexpr EventParamName kEventParamKeyModifiers = FourCC("kmod");
constexpr EventParamName kEventParamMouseLocation = FourCC("mloc");
constexpr EventParamName kEventParamMouseButton = FourCC("mbtn");
constexpr EventParamName kEventParamClickCount = FourCC("ccnt");
constexpr EventParamName kEventParamWindowRef = FourCC("wind");
constexpr EventParamName kEventParamControlRef = FourCC("ctrl");
constexpr EventParamName kEventParamAEEventClass = FourCC("evcl");
constexpr EventParamName kEventParamAEEventID = FourCC("evid");

// Parameter types.
constexpr EventParamType typeWildCard = FourCC("****");
constexpr EventParamType typeHICommand = FourCC("hcmd");
constexpr EventParamType typeWindowRef = FourCC("wind");
constexpr EventParamType typeControlRef = FourCC("ctrl");
constexpr EventParamType typeMenuRef = FourCC("menu");
constexpr EventParamType typeEventTargetRef = FourCC("etrg");
constexpr EventParamType typeUInt32 = FourCC("magn");
constexpr EventParamType typeSInt32 = FourCC("long");
constexpr EventParamType typeChar = FourCC("TEXT");
constexpr EventParamType typeQDPoint = FourCC("QDpt");
constexpr EventParamType typeBoolean = FourCC("bool");
constexpr EventParamType typeType = FourCC("type");

// The command a menu item or control sends (the 14-byte HICommand of the
// Mac; in memory its fields are native).
struct HICommand {
  UInt32 attributes;  // kHICommandFromMenu / kHICommandFromControl / kHICommandFromWindow
  UInt32 commandID;   // four-character command
  struct {
    MenuRef menuRef;              // menu of the item, or null
    MenuItemIndex menuItemIndex;  // 1-based item, or 0
  } menu;                         // where a menu command came from
};
constexpr UInt32 kHICommandFromMenu = 1u << 0;
constexpr UInt32 kHICommandFromControl = 1u << 1;
constexpr UInt32 kHICommandFromWindow = 1u << 2;
constexpr UInt32 kHICommandOK = FourCC("ok  ");
constexpr UInt32 kHICommandCancel = FourCC("not!");
constexpr UInt32 kHICommandQuit = FourCC("quit");

// Key modifiers as GetCurrentKeyModifiers reports them.
constexpr UInt32 cmdKey = 1u << 8;
constexpr UInt32 shiftKey = 1u << 9;
constexpr UInt32 alphaLock = 1u << 10;
constexpr UInt32 optionKey = 1u << 11;
constexpr UInt32 controlKey = 1u << 12;

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef nextHandler, EventRef event,
                                         void* userData);
using EventHandlerUPP = EventHandlerProcPtr;
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef timer, void* userData);
using EventLoopTimerUPP = EventLoopTimerProcPtr;

inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr p) { return p; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr p) { return p; }
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

// ---- Events ---------------------------------------------------------------
// A new event holds one reference; ReleaseEvent frees it at zero.
[[nodiscard]] OSStatus CreateEvent(const void* allocator, UInt32 eventClass, UInt32 kind,
                                   EventTime when, EventAttributes flags, EventRef* outEvent);
EventRef RetainEvent(EventRef event);
void ReleaseEvent(EventRef event);
UInt32 GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);
EventTime GetEventTime(EventRef event);
// Copies `size` bytes as the parameter's data; replaces an earlier value.
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, ByteCount size,
                           const void* data);
// Copies at most `bufferSize` bytes. `desiredType` must match the stored type
// unless it is typeWildCard; eventParameterNotFoundErr when absent,
// errAECoercionFail (-1700) for a type mismatch.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, ByteCount bufferSize, ByteCount* actualSize,
                           void* data);

// ---- Targets and handlers ---------------------------------------------------
EventTargetRef GetApplicationEventTarget();
// Targets of windows and controls (made by the toolkit). An event that no
// handler of a target handles goes to the target's fallback, then to its
// parent (control -> window -> application).
EventTargetRef NewEventTarget(EventTargetRef parent);
void DisposeEventTarget(EventTargetRef target);
void SetEventTargetParent(EventTargetRef target, EventTargetRef parent);
// The standard handler of a target: runs when its own handlers leave the event unhandled.
void SetEventTargetFallback(EventTargetRef target, EventHandlerProcPtr proc, void* userData);

// Handlers run most recently installed first; a handler returning
// eventNotHandledErr passes the event on.
[[nodiscard]] OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler,
                                           ItemCount numTypes, const EventTypeSpec* list,
                                           void* userData, EventHandlerRef* outRef);
inline OSStatus InstallApplicationEventHandler(EventHandlerUPP h, ItemCount n,
                                               const EventTypeSpec* list, void* ud,
                                               EventHandlerRef* out) {
  return InstallEventHandler(GetApplicationEventTarget(), h, n, list, ud, out);
}
OSStatus RemoveEventHandler(EventHandlerRef handler);
// Removes every handler of the target (used when a window is disposed).
void RemoveAllEventHandlers(EventTargetRef target);
OSStatus CallNextEventHandler(EventHandlerCallRef next, EventRef event);
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);

// ---- Queue and loops --------------------------------------------------------
EventQueueRef GetMainEventQueue();
EventLoopRef GetMainEventLoop();
EventLoopRef GetCurrentEventLoop();
// Any thread. The queue takes its own reference. The event goes to the target
// in its kEventParamPostTarget parameter, else to the application target.
OSStatus PostEventToQueue(EventQueueRef queue, EventRef event, EventPriority priority);
constexpr EventPriority kEventPriorityStandard = 1;

// One pass: fires due timers, dispatches queued events, and when nothing was
// to do, waits up to `timeout` for something (see the idle source below).
// eventLoopTimedOutErr when nothing happened.
OSStatus RunCurrentEventLoop(EventTimeout timeout);
void RunApplicationEventLoop();
void QuitApplicationEventLoop();
// Runs the loop until QuitAppModalLoopForWindow(window). Returns
// eventLoopTimedOutErr when, under the virtual clock, nothing more can
// happen (no queued event, no idle-source action, no timer within the idle
// limit): a test or script that forgot to answer does not hang.
OSStatus RunAppModalLoopForWindow(WindowRef window);
OSStatus QuitAppModalLoopForWindow(WindowRef window);
// Depth of running app-modal loops; the innermost loop's window.
int GetAppModalDepth();
WindowRef GetAppModalWindow();

[[nodiscard]] OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay,
                                             EventTimerInterval interval,
                                             EventLoopTimerUPP proc, void* userData,
                                             EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire);
EventTime GetCurrentEventTime();

UInt32 GetCurrentKeyModifiers();
// The modifiers held now (the UI driver holds and releases them).
void SetCurrentKeyModifiers(UInt32 modifiers);

// Called by a loop that has nothing to do: the UI driver acts here (clicks,
// answers a dialog). Returns true when it did something.
using EventLoopIdleSource = bool (*)(void* context);
void SetEventLoopIdleSource(EventLoopIdleSource source, void* context);
// An outside source of input the loop waits on instead of sleeping (a
// display's windows): `wait` runs it once and returns within `seconds` (0:
// without blocking; < 0: whenever it has run something); `wake`, from any
// thread, makes a running wait return at once, or else the next one. Every
// pass of a loop gives it a turn without blocking, and an idle loop keeps
// waiting on it until an event is queued or its own wait is over. Null
// removes it.
struct EventLoopWaitSource {
  void (*wait)(double seconds, void* context);  // runs the source once
  void (*wake)(void* context);                  // any thread
  void* context;                                // passed to both
};
void SetEventLoopWaitSource(const EventLoopWaitSource* source);
// Under the virtual clock an idle loop moves the clock to its next timer
// (RunCurrentEventLoop with a finite timeout: by at most that timeout),
// at most this many seconds in a row without other activity (default 7200).
void SetEventLoopVirtualIdleLimit(double seconds);
// Starts the idle count again (a new modal dialog begins).
void NoteEventLoopActivity();
// Moves the clock forward by `seconds`, firing every timer that falls due on
// the way at its own time, in order (virtual clock); under the real clock
// fires what is due now.
void AdvanceEventLoopClock(double seconds);
// Removes every timer, queued event and loop state (tests start clean).
void ResetEventLoopForTesting();

// ---- Classic Event Manager ----------------------------------------------------
using EventKind = UInt16;
using EventMask = UInt16;
struct EventRecord {
  EventKind what;    // nullEvent, mouseDown, keyDown, updateEvt, kHighLevelEvent ...
  // Kind-specific: the window (update and activate events), the key, or the
  // Apple event's class. Wide enough to hold a window pointer.
  uintptr_t message;
  UInt32 when;       // tick count of the event
  Point where;       // global mouse location
  UInt16 modifiers;  // modifier keys held
};
constexpr EventKind nullEvent = 0;
constexpr EventKind mouseDown = 1;
constexpr EventKind mouseUp = 2;
constexpr EventKind keyDown = 3;
constexpr EventKind keyUp = 4;
constexpr EventKind autoKey = 5;
constexpr EventKind updateEvt = 6;
constexpr EventKind activateEvt = 8;
constexpr EventKind osEvt = 15;
constexpr EventKind kHighLevelEvent = 23;
constexpr EventMask everyEvent = 0xFFFF;
constexpr EventMask updateMask = 1u << updateEvt;
// Ticks (1/60 s) of the process clock.
UInt32 EventTickCount();
// Runs timers and queued Carbon events, and returns the next Apple event
// received from another process as a kHighLevelEvent (message = its class),
// else a null event after at most `sleepTicks`. Returns true for a non-null event.
// With no high-level event waiting, a visible window that needs drawing is
// returned as an updateEvt (message = the window), front to back, before any
// wait; it comes again on every call until its update is done.
Boolean WaitNextEvent(EventMask mask, EventRecord* event, UInt32 sleepTicks, void* mouseRgn);
// WaitNextEvent without sleeping.
Boolean GetNextEvent(EventMask mask, EventRecord* event);
// Where the classic calls find windows that need drawing: the frontmost
// visible window needing an update, or null. The window toolkit installs it.
using EventLoopUpdateSource = WindowRef (*)();
void SetEventLoopUpdateSource(EventLoopUpdateSource source);
