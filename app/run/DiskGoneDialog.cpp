/*
 * Runs a progress window that long work keeps alive by polling. All state sits in the global
 * gGone, so one dialog exists at a time: opening resets it, the expectations and the count are
 * stored in it, and a poll updates progress and serves at most one event, each when its tick
 * deadline has passed. Clicks, keys and window events, whether from the event queue or the
 * toolkit's handler, end in the same cancelled flag, which the poll returns. Expectations must be
 * set after opening, because opening clears them.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CarbonEvents.h"
#include "DateTimeUtils.h"
#include "Icons.h"
#include "KPPrefsCore.h"
#include "Menus.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "RunWindows.h"

namespace {

enum : DialogItemIndex {
  kItemTitle = 1,
  kItemCancel = 2,
  kItemIcon = 3,
  kItemMessage = 4,
  kItemBar = 15,
  kItemCount = 16,
};

RunWindowServices gServices{};

constexpr UInt32 kCharCodeMask = 0xFF;
constexpr UInt32 kSuspendResumeMessage = 1;
constexpr UInt32 kResumeFlag = 1;

// Deadlines are in ticks (60 a second), while startTime and expectedSeconds are in seconds. The
// control references belong to the dialog and hold only while it is open; icon outlives it and is
// reused by the next one.
struct DiskGoneDialogState {
  DialogRef dialog = nullptr;
  ControlRef cancel = nullptr, bar = nullptr, countControl = nullptr;
  Boolean cancelled = false;
  UInt32 nextProgress = 0, nextEventCheck = 0;
  UInt32 expectedSeconds = 0, expectedItems = 0;
  SInt32 barMaximum = 1024, barValue = 0;
  UInt32 startTime = 0;
  UInt32 count = 0, countShown = 0;
  Boolean indeterminate = false;
  Boolean background = false;
  Point topLeft{};  // where the window was when last seen
  Str255 countTemplate{};
  IconRef icon = nullptr;
};
DiskGoneDialogState gGone;

bool InForeground() { return gServices.inForeground == nullptr || gServices.inForeground(); }

UInt32 NowSeconds() { return TickCount() / 60; }

void SetItemText(DialogItemIndex item, ConstStr255Param text) {
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(gGone.dialog, item, &type, &handle, &box);
  if (handle != nullptr) SetDialogItemText(handle, text);
}

// Draw procedure of the icon's user item, called when the dialog is drawn. It restores the
// previous port, since the caller's drawing goes on in that one.
void DrawIconItem(DialogRef dialog, DialogItemIndex item) {
  if (gGone.icon == nullptr) return;
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  GrafPtr saved;
  GetPort(&saved);
  SetPort(GetDialogWindow(dialog));
  (void)PlotIconRef(&box, kAlignAbsoluteCenter, kTransformNone, kIconServicesNormalUsageFlag, gGone.icon);
  SetPort(saved);
}

// "^0" of the template replaced by the count.
void ShowCount() {
  char number[16];
  const int digits = std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(gGone.count));
  Str255 text{};
  // Both strings are Pascal strings: byte 0 holds the length and text starts at index 1. With a
  // count of 12, a template "^0 items" becomes "12 items". A '^' in last place is copied as it is,
  // and text past 255 bytes is dropped, since the length byte can't hold more.
  for (int i = 1; i <= gGone.countTemplate[0]; ++i) {
    if (gGone.countTemplate[i] == '^' && i < gGone.countTemplate[0] && gGone.countTemplate[i + 1] == '0') {
      for (int d = 0; d < digits && text[0] < 255; ++d) text[++text[0]] = static_cast<UInt8>(number[d]);
      ++i;
    } else if (text[0] < 255) {
      text[++text[0]] = gGone.countTemplate[i];
    }
  }
  SetItemText(kItemCount, text);
  gGone.countShown = gGone.count;
}

// The bar is the sum of a time part and an item part, each scaled to 0..1024. With 20 seconds and
// 100 items expected, 5 seconds and 50 items give 5*1024/20 = 256 plus 50*1024/100 = 512, so 768
// of 2048. The products need 64 bits because large counts times 1024 overflow 32.
void UpdateProgress() {
  if (!gGone.indeterminate && gGone.expectedSeconds != 0) {
    const UInt32 elapsed = NowSeconds() - gGone.startTime;
    SInt32 timePart = static_cast<SInt32>(std::min<UInt64>(UInt64(elapsed) * 1024 / gGone.expectedSeconds, 1024));
    SInt32 itemPart = gGone.expectedItems != 0
                          ? static_cast<SInt32>(std::min<UInt64>(UInt64(gGone.count) * 1024 / gGone.expectedItems, 1024))
                          : 0;
    // A bar that is full well past the estimate tells nothing more, so it turns indeterminate.
    // With 20 seconds expected this happens from second 26 on, and if items are expected, only
    // once they are all counted too. It lasts until the next opening.
    if (timePart + itemPart >= gGone.barMaximum && elapsed > gGone.expectedSeconds + 5) {
      gGone.indeterminate = true;
      if (gGone.bar != nullptr) {
        const Boolean on = true;
        (void)SetControlData(gGone.bar, kControlEntireControl, kControlProgressBarIndeterminateTag, sizeof on, &on);
      }
    } else {
      gGone.barValue = timePart + itemPart;
      if (gGone.bar != nullptr) SetControlValue(gGone.bar, static_cast<SInt16>(gGone.barValue));
    }
  }
  if (gGone.count != gGone.countShown) ShowCount();
}

void StoreTopLeftWhenMoved(Point before) {
  Rect bounds;
  (void)GetWindowBounds(GetDialogWindow(gGone.dialog), kWindowContentRgn, &bounds);
  if (bounds.top == before.v && bounds.left == before.h) return;
  if (PrefsRecord* prefs = GetPrefsRecord()) {
    prefs->pDiskGoneDialogTop = bounds.top;
    prefs->pDiskGoneDialogLeft = bounds.left;
    gPrefsChanged = true;
  }
}

void Cancel() { gGone.cancelled = true; }

// Command-period flashes Cancel and cancels; the rest goes to the
// application's filter.
void Filter(EventRecord* event) {
  if ((event->what == keyDown || event->what == autoKey) && (event->modifiers & cmdKey) != 0 &&
      static_cast<char>(event->message & kCharCodeMask) == '.') {
    if (gGone.cancel != nullptr) {
      HiliteControl(gGone.cancel, kControlButtonPart);
      HiliteControl(gGone.cancel, kControlNoPart);
    }
    Cancel();
    return;
  }
  DialogItemIndex item = 0;
  if (gServices.modalFilter != nullptr) (void)gServices.modalFilter(gGone.dialog, event, &item);
}

void MouseDown(EventRecord* event) {
  WindowRef window = nullptr;
  const WindowPartCode part = FindWindow(event->where, &window);
  WindowRef own = GetDialogWindow(gGone.dialog);
  if (part == inMenuBar) {
    (void)MenuSelect(event->where);
    return;
  }
  if (window != own) {
    SysBeep(5);
    return;
  }
  if (part == inDrag) {
    Rect bounds;
    (void)GetWindowBounds(own, kWindowContentRgn, &bounds);
    const Point before{bounds.top, bounds.left};
    Rect desktop{-32000, -32000, 32000, 32000};
    DragWindow(own, event->where, &desktop);
    StoreTopLeftWhenMoved(before);
  } else if (part == inGoAway) {
    Cancel();
  } else if (part == inContent) {
    GrafPtr saved;
    GetPort(&saved);
    SetPort(own);
    Point where = event->where;
    // FindControl and TrackControl expect window coordinates, and GlobalToLocal converts for the
    // current port, hence the switch to the dialog's port. TrackControl gives a part code only
    // when the button is released inside the control, so sliding off Cancel before letting go does
    // not cancel.
    GlobalToLocal(&where);
    SetPort(saved);
    ControlRef control = nullptr;
    if (FindControl(where, own, &control) != kControlNoPart && control == gGone.cancel &&
        TrackControl(control, where, nullptr) != kControlNoPart)
      Cancel();
  }
}

// The dialog's window: the events the toolkit delivers to it while the
// wait serves them.
OSStatus DiskGoneWindowHandler(EventHandlerCallRef, EventRef event, void*) {
  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassWindow && kind == kEventWindowClose) {
    Cancel();
    // Reporting the close as handled keeps the standard handler from disposing of the window while
    // gGone.dialog still refers to it; CloseDiskGoneDialog does that.
    return noErr;
  }
  if (eventClass == kEventClassWindow && (kind == kEventWindowBoundsChanged || kind == kEventWindowDragCompleted)) {
    // topLeft moves on after the comparison, so the next event is measured from the new corner.
    // The event is returned as not handled so that the toolkit can still do its own work.
    StoreTopLeftWhenMoved(gGone.topLeft);
    Rect bounds;
    (void)GetWindowBounds(GetDialogWindow(gGone.dialog), kWindowContentRgn, &bounds);
    gGone.topLeft = Point{bounds.top, bounds.left};
    return eventNotHandledErr;
  }
  if (eventClass == kEventClassKeyboard && kind == kEventRawKeyDown) {
    char key = 0;
    UInt32 modifiers = 0;
    (void)GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key);
    (void)GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &modifiers);
    EventRecord record{keyDown, static_cast<UInt8>(key), TickCount(), {0, 0}, static_cast<UInt16>(modifiers)};
    if (key == 27) Cancel();
    else Filter(&record);
    return noErr;
  }
  if (eventClass == kEventClassControl && kind == kEventControlHit) {
    ControlRef control = nullptr;
    (void)GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                            &control);
    if (control != nullptr && control == gGone.cancel) Cancel();
    return noErr;
  }
  return eventNotHandledErr;
}

void HandleOneEvent() {
  // The next check is set before anything is served: a sixth of a second away in front, half a
  // second in the background, which leaves more time to the running work.
  gGone.nextEventCheck = TickCount() + (InForeground() && !gGone.background ? 10 : 30);
  SelectWindow(GetDialogWindow(gGone.dialog));
  EventRecord event{};
  if (!WaitNextEvent(everyEvent, &event, 1, nullptr)) return;
  switch (event.what) {
    case keyDown:
      if (static_cast<char>(event.message & kCharCodeMask) == 27) Cancel();
      else Filter(&event);
      break;
    case updateEvt:
      DrawDialog(gGone.dialog);
      Filter(&event);  // the other windows' updates
      break;
    case osEvt:
      // The top byte of the message tells its kind and bit 0 tells resume from suspend: 0x01000001
      // clears background, 0x01000000 sets it.
      if (((event.message >> 24) & 0xFF) == kSuspendResumeMessage)
        gGone.background = (event.message & kResumeFlag) == 0;
      break;
    case mouseDown: MouseDown(&event); break;
    default: Filter(&event); break;
  }
}

}  // namespace

void InstallRunWindowServices(const RunWindowServices& services) { gServices = services; }
RunWindowServices& RunWindowServicesRef() { return gServices; }

void OpenDiskGoneDialog() {
  gGone.nextProgress = TickCount() + 12;
  gGone.expectedSeconds = gGone.expectedItems = 0;
  gGone.startTime = 0;
  gGone.count = gGone.countShown = 0;
  gGone.barValue = 0;
  gGone.barMaximum = 1024;
  gGone.indeterminate = false;
  gGone.cancelled = false;
  gGone.background = false;
  if (gGone.icon == nullptr) (void)GetIconRef(0, FourCC("Krev"), FourCC("APPL"), &gGone.icon);
  if (gGone.dialog != nullptr) CloseDiskGoneDialog();
  gGone.dialog = GetNewDialog(kDiskGoneDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  // If no dialog can be made, polling returns false and the work goes on without a window.
  if (gGone.dialog == nullptr) return;
  SetDialogItem(gGone.dialog, kItemIcon, kUserDialogItem, reinterpret_cast<Handle>(&DrawIconItem), nullptr);
  GetIndString(gGone.countTemplate, kDiskGoneStrings, 2);
  WindowRef window = GetDialogWindow(gGone.dialog);
  (void)RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
  // A saved corner of 0, 0 counts as none, and the centred position above stands. It also stands
  // for a saved top below 20, such as 5.
  if (const PrefsRecord* prefs = GetPrefsRecord();
      prefs != nullptr && (prefs->pDiskGoneDialogTop != 0 || prefs->pDiskGoneDialogLeft != 0) &&
      prefs->pDiskGoneDialogTop >= 20)  // its title bar on the desktop
    MoveWindow(window, prefs->pDiskGoneDialogLeft, prefs->pDiskGoneDialogTop, false);
  (void)GetDialogItemAsControl(gGone.dialog, kItemCancel, &gGone.cancel);
  (void)GetDialogItemAsControl(gGone.dialog, kItemBar, &gGone.bar);
  (void)GetDialogItemAsControl(gGone.dialog, kItemCount, &gGone.countControl);
  const Str255 empty{};
  SetItemText(kItemCount, empty);
  Str255 title;
  GetIndString(title, kDiskGoneStrings, 1);
  SetItemText(kItemTitle, title);
  static const EventTypeSpec kEvents[] = {{kEventClassWindow, kEventWindowClose},
                                          {kEventClassWindow, kEventWindowBoundsChanged},
                                          {kEventClassWindow, kEventWindowDragCompleted},
                                          {kEventClassKeyboard, kEventRawKeyDown},
                                          {kEventClassControl, kEventControlHit}};
  (void)InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(DiskGoneWindowHandler),
                            sizeof kEvents / sizeof kEvents[0], kEvents, nullptr, nullptr);
  Rect bounds;
  (void)GetWindowBounds(window, kWindowContentRgn, &bounds);
  // Read after the window is placed; a stale corner would make the next bounds event store a move
  // that never happened.
  gGone.topLeft = Point{bounds.top, bounds.left};
  ShowWindow(window);
  DrawDialog(gGone.dialog);
  QDFlushPortBuffer(window, nullptr);
  gGone.nextEventCheck = TickCount() + 30;
}

void SetDiskGoneMessage(SInt16 n) {
  if (gGone.dialog == nullptr) return;
  Str255 text;
  GetIndString(text, kDiskGoneStrings, n);
  SetItemText(kItemMessage, text);
  QDFlushPortBuffer(GetDialogWindow(gGone.dialog), nullptr);
}

// Meant to be called often from the working loop. Progress is updated at most ten times a second
// and events have their own interval. Once cancelled, it only reports that until the next opening.
Boolean PollDiskGoneDialog() {
  if (gGone.cancelled || gGone.dialog == nullptr) return gGone.cancelled;
  const UInt32 now = TickCount();
  if (now >= gGone.nextProgress) {
    gGone.nextProgress = now + 6;
    UpdateProgress();
  }
  if (now >= gGone.nextEventCheck) HandleOneEvent();
  return gGone.cancelled;
}

Boolean PollDiskGoneDialogNow() {
  gGone.nextEventCheck = 0;
  return PollDiskGoneDialog();
}

void CloseDiskGoneDialog() {
  if (gGone.dialog == nullptr) return;
  DisposeDialog(gGone.dialog);
  gGone.dialog = nullptr;
  gGone.cancel = gGone.bar = gGone.countControl = nullptr;
}

// Starts the clock for the estimate. Time and items get 1024 steps each, so the maximum is 2048
// with items and 1024 without. With neither known, the bar turns indeterminate at once.
void SetDiskGoneExpectations(UInt32 expectedSeconds, UInt32 expectedItems) {
  gGone.expectedSeconds = expectedSeconds;
  gGone.expectedItems = expectedItems;
  gGone.startTime = NowSeconds();
  gGone.barMaximum = expectedItems != 0 ? 2048 : 1024;
  if (gGone.bar != nullptr) SetControlMaximum(gGone.bar, static_cast<SInt16>(gGone.barMaximum));
  if (expectedSeconds == 0 && expectedItems == 0) {
    gGone.indeterminate = true;
    if (gGone.bar != nullptr) {
      const Boolean on = true;
      (void)SetControlData(gGone.bar, kControlEntireControl, kControlProgressBarIndeterminateTag, sizeof on, &on);
    }
  }
}

// Only stores the number; the text and the bar follow at the next progress update, so frequent
// calls cost no drawing.
void SetDiskGoneCount(UInt32 count) { gGone.count = count; }

DialogRef DiskGoneDialogRef() { return gGone.dialog; }

DiskGoneProgress DiskGoneDialogProgress() {
  return {gGone.barMaximum, gGone.barValue, gGone.indeterminate != 0};
}
