// The display back end's seam: starting it, telling it what changed, and
// turning its input into the model's clicks, keys and menu choices.
#include "ToolkitDisplay.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "AppleEvents.h"
#include "DataBrowser.h"
#include "Drag.h"
#include "Lists.h"
#include "MacMemory.h"
#include "ToolboxInternals.h"
#include "TrackingAreas.h"

namespace {

// Sits between the model and an optional display. Changes go out through the ToolboxNote functions
// to the current display. Input comes back through the PostDisplay functions, which pack it into
// private events on the main queue; when the model's loop dispatches one, InputHandler unpacks it
// and performs the click, key, menu choice or drop. Because of that delay, the windows and
// controls an event names are checked again on arrival. Typed keys follow a focus kept per window,
// which a press in an edit text sets.
ToolkitDisplayStarter gStarter = nullptr;
// Null while no display runs. It is not deleted here.
ToolkitDisplay* gDisplay = nullptr;
// Set after the one attempt to start, so a starter that returned null is not run again.
bool gStartTried = false;
bool gStarting = false;
std::map<WindowRef, ControlRef> gKeyFocus;  // the edit text typed keys go to, per window
// Made by the first PostInput and then kept; the private events are addressed to it.
EventTargetRef gInputTarget = nullptr;

// A private class for the queued input; the kinds below tell InputHandler which parameters to
// expect.
constexpr UInt32 kEventClassDisplayInput = FourCC("tdsp");
constexpr UInt32 kInputMouseDown = 1;
constexpr UInt32 kInputKey = 2;
constexpr UInt32 kInputMenu = 3;
constexpr UInt32 kInputClose = 4;
constexpr UInt32 kInputChooser = 5;
constexpr UInt32 kInputDrop = 6;
constexpr UInt32 kInputPopUp = 7;
constexpr UInt32 kInputMouseMoved = 8;
constexpr EventParamName kParamPath = FourCC("path");
constexpr EventParamName kParamChosen = FourCC("chos");
constexpr EventParamName kParamMenuID = FourCC("mnid");
constexpr EventParamName kParamMenuItem = FourCC("mnit");

// The top and left edges belong to the rectangle, the bottom and right do not: a row from 10 to 20
// holds 10 but not 20, so adjoining rows never both match.
bool In(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// A window other than the one a modal loop runs for takes no input.
bool BlockedByModal(WindowRef window) {
  // A running modal dialog takes precedence over an application-modal window. A modal window that
  // is hidden blocks nothing.
  DialogRef modal = GetCurrentModalDialog();
  WindowRef modalWindow = modal != nullptr ? GetDialogWindow(modal) : GetAppModalWindow();
  return modalWindow != nullptr && modalWindow != window && IsWindowVisible(modalWindow);
}

// Finds the row by asking for the bounds of one item after another and clicks the first that
// contains the point. A press outside the rows does nothing.
void ClickBrowserRow(ControlRef browser, Point local, UInt32 modifiers) {
  Handle items = NewHandle(0);
  if (items == nullptr) return;
  if (GetDataBrowserItems(browser, 0, false, kDataBrowserItemAnyState, items) == noErr) {
    size_t n = size_t(GetHandleSize(items)) / sizeof(DataBrowserItemID);
    for (size_t i = 0; i < n; ++i) {
      DataBrowserItemID item;
      // The handle is dereferenced anew on each pass because the calls in the loop could move its
      // block; a pointer kept from earlier might be stale.
      std::memcpy(&item, *items + i * sizeof item, sizeof item);
      Rect row;
      if (GetDataBrowserItemPartBounds(browser, item, kDataBrowserItemNoProperty, kDataBrowserPropertyContentPart,
                                       &row) == noErr &&
          In(local, row)) {
        (void)ClickDataBrowserItem(browser, item, modifiers);
        break;
      }
    }
  }
  DisposeHandle(items);
}

// Carries out a press in window coordinates: refuse it if blocked, bring the window forward, then
// act by the kind of control hit.
void MouseDown(WindowRef window, Point local, UInt32 modifiers) {
  if (!ToolboxWindowExists(window) || !IsWindowVisible(window)) return;
  // Tested before SelectWindow, so a blocked window beeps and stays where it is in the order.
  if (BlockedByModal(window)) {
    SysBeep(1);
    return;
  }
  if (FrontWindow() != window) SelectWindow(window);
  ControlRef control = nullptr;
  ControlPartCode part = FindControl(local, window, &control);
  if (control == nullptr) return;
  if (part == kControlNoPart) {
    (void)ClickControl(control);  // a disabled control: only its window sees the press
    return;
  }
  switch (GetControlModelKind(control)) {
    case kControlKindDataBrowser:
      ClickBrowserRow(control, local, modifiers);
      break;
    case kControlKindListBox: {
      ListHandle list = nullptr;
      if (GetControlData(control, kControlEntireControl, kControlListBoxListHandleTag, sizeof list, &list,
                         nullptr) == noErr &&
          list != nullptr)
        (void)LClick(local, modifiers, list);
      break;
    }
    case kControlKindEditText:
      // A press here only moves the typing focus; Key reads it through GetDisplayKeyFocus.
      gKeyFocus[window] = control;
      break;
    case kControlKindPopupButton: {
      // The next item, as choosing it from the pop-up menu does.
      SInt32 count = SInt32(GetControlItemsUTF8(control).size());
      // Wraps round: with three items, value 1 gives 2 and value 3 gives 3 % 3 + 1 = 1. An empty
      // list gives 0 and avoids a division by zero.
      SInt32 next = count > 0 ? GetControl32BitValue(control) % count + 1 : 0;
      (void)ClickControl(control, next);
      break;
    }
    default:
      (void)ClickControl(control);
      break;
  }
}

// Edits at the end of the text only, for Backspace (8), Delete (127) or a character to append,
// then redraws the field.
void TypeInto(ControlRef field, char key) {
  std::string text = GetControlTextUTF8(field);
  if (key == 8 || key == 127) {
    // Delete removes the last character (all its UTF-8 bytes).
    while (!text.empty() && (UInt8(text.back()) & 0xC0) == 0x80) text.pop_back();
    // The loop above removed the continuation bytes and this removes the lead byte: for C3 A9 the
    // loop drops A9 and this line C3.
    if (!text.empty()) text.pop_back();
  } else {
    text.push_back(key);
  }
  SetControlTextUTF8(field, text);
  Draw1Control(field);
}

// Offers the key to the menus, the focused edit text, a modal dialog and finally the event target,
// in that order; the first taker ends the search.
void Key(char key, UInt32 modifiers) {
  SetCurrentKeyModifiers(modifiers);
  if ((modifiers & cmdKey) != 0) {
    // The result packs the menu ID in the high 16 bits and the item in the low 16: 0x00810002 is
    // item 2 of menu 129. Zero means that no menu item has this key.
    SInt32 choice = MenuKeyWithModifiers(UInt16(UInt8(key)), modifiers);
    if (choice != 0) {
      (void)ChooseMenuItem(GetMenuHandle(MenuID(choice >> 16)), MenuItemIndex(choice & 0xFFFF));
      return;
    }
  }
  // Keys go to the front window, whichever window the desktop gave them to.
  WindowRef front = FrontWindow();
  ControlRef field = GetDisplayKeyFocus(front);
  bool erase = key == 8 || key == 127;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the test.
  // Return, Tab and Escape lie below 0x20 and so pass on to the dialog or the event target.
  bool printable = UInt8(key) >= 0x20 && key != 127;
  if (field != nullptr && (modifiers & cmdKey) == 0 && (printable || erase) && IsControlEnabled(field)) {
    TypeInto(field, key);
    return;
  }
  // During a modal dialog the key is noted for its loop instead of being sent as a keyboard event.
  if (GetCurrentModalDialog() != nullptr) {
    ToolboxNoteKey(key);
    return;
  }
  EventRef e;
  if (CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e) != noErr) return;
  (void)SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &key);
  (void)SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, 4, &modifiers);
  (void)SendEventToEventTarget(e, front ? GetWindowEventTarget(front) : GetApplicationEventTarget());
  ReleaseEvent(e);
}

// Answers a file chooser by working its controls: 'navs' 1 is the path field, 2 the button for a
// chosen file and 3 the one for none. The path is set before the click, so it is in place when the
// button acts.
void ChooserAnswer(WindowRef chooser, bool chosen, const std::string& path) {
  if (!ToolboxWindowExists(chooser)) return;
  ControlRef field = nullptr, button = nullptr;
  ControlID fieldID{FourCC("navs"), 1}, buttonID{FourCC("navs"), chosen ? 2 : 3};
  if (chosen && GetControlByID(chooser, &fieldID, &field) == noErr) SetControlTextUTF8(field, path);
  if (GetControlByID(chooser, &buttonID, &button) == noErr) (void)ClickControl(button);
}

// Turns paths joined with zero bytes into a drag with one file URL item per path and drops it on
// the window.
void Drop(WindowRef window, Point local, const std::string& joined) {
  if (!ToolboxWindowExists(window) || !IsWindowVisible(window) || BlockedByModal(window)) return;
  DragRef drag;
  if (NewDrag(&drag) != noErr) return;
  DragItemRef item = 0;
  size_t start = 0;
  while (start < joined.size()) {
    size_t end = joined.find('\0', start);
    if (end == std::string::npos) end = joined.size();
    std::string path = joined.substr(start, end - start);
    if (!path.empty())
      (void)AddDragItemFlavor(drag, ++item, typeFileURL, path.data(), Size(path.size()), 0);
    // Steps over the zero byte: "/a\0/b\0" starts at 0, then at 3, and ends at 6, the size.
    start = end + 1;
  }
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  // Without a path there is nothing to drop. The point becomes global by adding the content's
  // corner: local (10, 20) in content at (100, 50) is (110, 70).
  if (item > 0)
    (void)DropOnWindow(drag, window, Point{SInt16(local.v + content.top), SInt16(local.h + content.left)});
  (void)DisposeDrag(drag);
}

// Reads one fixed-size parameter. The value starts as the fallback, which is what the caller gets
// when the event lacks the parameter.
template <typename T>
T Param(EventRef e, EventParamName name, EventParamType type, T fallback) {
  T value = fallback;
  (void)GetEventParameter(e, name, type, nullptr, sizeof value, nullptr, &value);
  return value;
}

// Fallback handler of `gInputTarget`, run when the loop dispatches a queued input event. Events of
// other classes or unknown kinds are declined with eventNotHandledErr.
OSStatus InputHandler(EventHandlerCallRef, EventRef e, void*) {
  if (GetEventClass(e) != kEventClassDisplayInput) return eventNotHandledErr;
  WindowRef window = Param<WindowRef>(e, kEventParamWindowRef, typeWindowRef, nullptr);
  UInt32 modifiers = Param<UInt32>(e, kEventParamKeyModifiers, typeUInt32, 0);
  switch (GetEventKind(e)) {
    case kInputMouseDown: {
      SetCurrentKeyModifiers(modifiers);
      const Point local = Param<Point>(e, kEventParamMouseLocation, typeQDPoint, Point{0, 0});
      if (ToolboxWindowExists(window)) {  // the mouse is where the press was
        Rect content{};
        (void)GetWindowBounds(window, kWindowContentRgn, &content);
        SetMouseAt(Point{SInt16(local.v + content.top), SInt16(local.h + content.left)});
      }
      MouseDown(window, local, modifiers);
      break;
    }
    case kInputKey:
      Key(Param<char>(e, kEventParamKeyMacCharCodes, typeChar, 0), modifiers);
      break;
    case kInputMouseMoved: {
      // The model's mouse follows the pointer (tracking areas, help tags).
      if (!ToolboxWindowExists(window) || !IsWindowVisible(window)) break;
      Point where = Param<Point>(e, kEventParamMouseLocation, typeQDPoint, Point{0, 0});
      Rect content{};
      (void)GetWindowBounds(window, kWindowContentRgn, &content);
      MoveMouseTo(Point{SInt16(where.v + content.top), SInt16(where.h + content.left)});
      break;
    }
    case kInputMenu:
      (void)ChooseMenuItem(GetMenuHandle(MenuID(Param<SInt32>(e, kParamMenuID, typeSInt32, 0))),
                           MenuItemIndex(Param<SInt32>(e, kParamMenuItem, typeSInt32, 0)));
      break;
    case kInputClose:
      // Unlike a press, a close on a blocked window is ignored without a beep.
      if (ToolboxWindowExists(window) && !BlockedByModal(window)) CloseWindowFromUser(window);
      break;
    case kInputChooser: {
      ByteCount size = 0;
      std::string path;
      // The first call asks only for the size, so the string can be made large enough before the
      // second call copies the bytes.
      if (GetEventParameter(e, kParamPath, typeChar, nullptr, 0, &size, nullptr) == noErr && size > 0) {
        path.resize(size);
        (void)GetEventParameter(e, kParamPath, typeChar, nullptr, size, nullptr, path.data());
      }
      ChooserAnswer(window, Param<Boolean>(e, kParamChosen, typeBoolean, false), path);
      break;
    }
    case kInputPopUp: {
      ControlRef control = Param<ControlRef>(e, kEventParamControlRef, typeControlRef, nullptr);
      SInt32 item = Param<SInt32>(e, kParamMenuItem, typeSInt32, 0);
      if (!ToolboxControlExists(control)) break;
      WindowRef owner = GetControlOwner(control);
      // The event names only the control, so the checks on its window start from the control's
      // owner.
      if (!IsWindowVisible(owner) || BlockedByModal(owner)) break;
      if (FrontWindow() != owner) SelectWindow(owner);
      // The list may have changed since the choice was queued, so the item must still lie between
      // 1 and the current count.
      if (item >= 1 && size_t(item) <= GetControlItemsUTF8(control).size()) (void)ClickControl(control, item);
      break;
    }
    case kInputDrop: {
      ByteCount size = 0;
      std::string paths;
      if (GetEventParameter(e, kParamPath, typeChar, nullptr, 0, &size, nullptr) == noErr && size > 0) {
        paths.resize(size);
        (void)GetEventParameter(e, kParamPath, typeChar, nullptr, size, nullptr, paths.data());
      }
      Drop(window, Param<Point>(e, kEventParamMouseLocation, typeQDPoint, Point{0, 0}), paths);
      break;
    }
    default:
      return eventNotHandledErr;
  }
  return noErr;
}

// Queues one input event for the model's loop.
void PostInput(UInt32 kind, WindowRef window, UInt32 modifiers, EventRef* made) {
  *made = nullptr;
  if (gInputTarget == nullptr) {
    // The handler is set as this target's fallback when the target is made, before any event can
    // be addressed to it.
    gInputTarget = NewEventTarget(GetApplicationEventTarget());
    SetEventTargetFallback(gInputTarget, InputHandler, nullptr);
  }
  EventRef e;
  // On failure `*made` stays null; the callers test for that before adding parameters, and Post
  // ignores it.
  if (CreateEvent(nullptr, kEventClassDisplayInput, kind, GetCurrentEventTime(), 0, &e) != noErr) return;
  (void)SetEventParameter(e, kEventParamPostTarget, typeEventTargetRef, sizeof gInputTarget, &gInputTarget);
  (void)SetEventParameter(e, kEventParamWindowRef, typeWindowRef, sizeof window, &window);
  (void)SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  *made = e;
}

void Post(EventRef e) {
  if (e == nullptr) return;
  (void)PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
  // Gives up the creator's reference; the queue holds its own while the event waits.
  ReleaseEvent(e);
}

}  // namespace

// Has an effect only before the first attempt to start: afterwards `gStartTried` keeps the new
// starter from running.
void SetToolkitDisplayStarter(ToolkitDisplayStarter starter) { gStarter = starter; }

// Starts the display on first use. A request made while the starter runs gets null instead of
// starting a second one.
ToolkitDisplay* ToolkitCurrentDisplay() {
  if (gDisplay == nullptr && !gStartTried && gStarter != nullptr && !gStarting) {
    gStarting = true;  // what the starter does may ask again
    gDisplay = gStarter();
    gStarting = false;
    gStartTried = true;
  }
  return gDisplay;
}

void SetToolkitDisplay(ToolkitDisplay* display) {
  gDisplay = display;
  // Counts as the attempt, so passing null leaves the process without a display and the starter is
  // not run later.
  gStartTried = true;
}

// A changed window may be what first starts the display, whereas a disposed window or changed
// scrap only informs one that already runs.
void ToolboxNoteWindowChanged(WindowRef window) {
  if (ToolkitDisplay* d = ToolkitCurrentDisplay()) d->WindowChanged(window);
}

void ToolboxNoteWindowDisposed(WindowRef window) {
  // Drops the focus with the window, so a later window at the same address does not inherit it.
  gKeyFocus.erase(window);
  if (gDisplay != nullptr) gDisplay->WindowDisposed(window);
}

void ToolboxNoteMenusChanged() {
  if (ToolkitDisplay* d = ToolkitCurrentDisplay()) d->MenusChanged();
}

void ToolboxNoteScrapChanged() {
  if (gDisplay != nullptr) gDisplay->ScrapChanged();
}

ControlRef GetDisplayKeyFocus(WindowRef window) {
  auto it = gKeyFocus.find(window);
  if (it == gKeyFocus.end()) return nullptr;
  ControlRef c = it->second;
  // The remembered control may have been disposed, moved to another window or hidden since the
  // press. Such an entry is erased, so showing the control again does not bring the focus back.
  if (!ToolboxControlExists(c) || GetControlOwner(c) != window || !IsControlVisible(c)) {
    gKeyFocus.erase(it);
    return nullptr;
  }
  return c;
}

void PostDisplayMouseDown(WindowRef window, Point local, UInt32 modifiers) {
  EventRef e;
  PostInput(kInputMouseDown, window, modifiers, &e);
  if (e) (void)SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof local, &local);
  Post(e);
}

// The caller gives no modifiers here, so the event carries those current at the time of posting.
void PostDisplayMouseMoved(WindowRef window, Point local) {
  EventRef e;
  PostInput(kInputMouseMoved, window, GetCurrentKeyModifiers(), &e);
  if (e) (void)SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof local, &local);
  Post(e);
}

void PostDisplayKey(WindowRef window, char key, UInt32 modifiers) {
  EventRef e;
  PostInput(kInputKey, window, modifiers, &e);
  if (e) (void)SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &key);
  Post(e);
}

void PostDisplayMenuChoice(MenuID menu, MenuItemIndex item) {
  EventRef e;
  PostInput(kInputMenu, nullptr, GetCurrentKeyModifiers(), &e);
  // Widened to SInt32, because InputHandler reads both back as typeSInt32.
  SInt32 id = menu, index = item;
  if (e) {
    (void)SetEventParameter(e, kParamMenuID, typeSInt32, sizeof id, &id);
    (void)SetEventParameter(e, kParamMenuItem, typeSInt32, sizeof index, &index);
  }
  Post(e);
}

void PostDisplayClose(WindowRef window) {
  EventRef e;
  PostInput(kInputClose, window, GetCurrentKeyModifiers(), &e);
  Post(e);
}

void PostDisplayChooserAnswer(WindowRef chooser, bool chosen, const std::string& path) {
  EventRef e;
  PostInput(kInputChooser, chooser, GetCurrentKeyModifiers(), &e);
  // The parameter is read back as a Boolean, so the bool is converted first to match in size.
  Boolean flag = chosen;
  if (e) {
    (void)SetEventParameter(e, kParamChosen, typeBoolean, sizeof flag, &flag);
    // An empty path is left out, and the handler then finds no parameter and uses an empty string.
    if (!path.empty()) (void)SetEventParameter(e, kParamPath, typeChar, path.size(), path.data());
  }
  Post(e);
}

void PostDisplayDrop(WindowRef window, Point local, const std::vector<std::string>& paths) {
  std::string joined;
  // Appending the char adds a real zero byte after each path, which Drop splits on; "/a" and "/b"
  // make six bytes. The event stores them by length, so the zeros survive.
  for (const std::string& p : paths) joined += p + '\0';
  EventRef e;
  PostInput(kInputDrop, window, GetCurrentKeyModifiers(), &e);
  if (e) {
    (void)SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof local, &local);
    if (!joined.empty()) (void)SetEventParameter(e, kParamPath, typeChar, joined.size(), joined.data());
  }
  Post(e);
}

void PostDisplayPopUpChoice(ControlRef control, SInt32 item) {
  EventRef e;
  // No window is passed; InputHandler takes it from the control once it knows that the control
  // still exists.
  PostInput(kInputPopUp, nullptr, GetCurrentKeyModifiers(), &e);
  if (e) {
    (void)SetEventParameter(e, kEventParamControlRef, typeControlRef, sizeof control, &control);
    (void)SetEventParameter(e, kParamMenuItem, typeSInt32, sizeof item, &item);
  }
  Post(e);
}
