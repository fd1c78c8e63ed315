// The application's own 'DLOG' dialogs and StandardModalFilter.
#include <algorithm>
#include <cstring>
#include <string>

#include "AppHooks.h"
#include "AppleEvents.h"
#include "CFString.h"
#include "DateTimeUtils.h"
#include "DialogHelpers.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "Utility.h"
#include "WindowPositions.h"

// Runs the application's modal dialogs, with helpers for placing windows and shortening text. A
// dialog function saves the current port, loads a 'DLOG' resource, fills its items, shows it,
// loops in ModalDialog and leaves through Finish, which restores the port. InitStandardModalFilter
// has to run before the first dialog, because the loops share the filter it creates. Items that
// the application draws itself find their data through the window's reference constant, so that
// data must outlast the dialog.
ModalFilterUPP gStdFilterUPP = nullptr;

namespace {

constexpr UInt8 kEmptyP[1] = {0};

void PNumber(long v, Str255 out) {
  std::string s = std::to_string(v);
  out[0] = UInt8(s.size());
  std::memcpy(out + 1, s.data(), s.size());
}

// Places and shows a dialog as its key asks: 'cntr' on the front window, 0
// on the main screen, another key at its saved position.
void PlaceAndShow(DialogRef dialog, OSType key) {
  WindowRef w = GetDialogWindow(dialog);
  if (key == 0) {
    (void)RepositionWindow(w, nullptr, kWindowCenterOnMainScreen);
  } else if (key == kCenterWindowKey) {
    WindowRef front = FrontWindow();
    if (front != nullptr && front != w) (void)RepositionWindow(w, front, kWindowCenterOnParentWindow);
    else (void)RepositionWindow(w, nullptr, kWindowCenterOnMainScreen);
  } else {
    PlaceWindowAtSavedPosition(w, key);
  }
  ShowWindow(w);
  SelectWindow(w);
}

// The position has to be read while the window still exists, and the port goes back last because
// the dialog's own port may be current until then. Key 0 stores nothing.
void Finish(DialogRef dialog, OSType key, GrafPtr savedPort) {
  if (key != 0) SaveDialogPosition(dialog, key);
  DisposeDialog(dialog);
  SetPort(savedPort);
}

// Runs ModalDialog until the hit item is one of `answers`; 0 when the loop ran dry.
DialogItemIndex RunUntil(std::initializer_list<DialogItemIndex> answers) {
  for (;;) {
    // Reset on each pass, so that a ModalDialog that returns without a hit is seen as 0 and not as
    // the previous item.
    DialogItemIndex item = 0;
    ModalDialog(gStdFilterUPP, &item);
    if (item == 0 || std::find(answers.begin(), answers.end(), item) != answers.end()) return item;
  }
}

void SetMissingStringParams(SInt16 strID, SInt16 index) {
  Str255 id, ix;
  PNumber(strID, id);
  PNumber(index, ix);
  ParamText(id, ix, kEmptyP, kEmptyP);
}

}  // namespace

void InitStandardModalFilter() { gStdFilterUPP = NewModalFilterUPP(StandardModalFilter); }

// Keeps the application alive behind a modal dialog: updates of its ordinary windows go to the
// updateWindow hook, Apple events are dispatched, and the rest, updates of dialog windows
// included, is left to StdFilterProc.
Boolean StandardModalFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (event != nullptr && event->what == updateEvt) {
    WindowRef window = reinterpret_cast<WindowRef>(event->message);
    if (IsValidWindowPtr(window) && !IsDialogWindow(window)) {
      GetAppHooks().updateWindow(event);
      return true;
    }
  }
  if (event != nullptr && event->what == kHighLevelEvent) (void)AEProcessAppleEvent(event);
  Boolean handled = StdFilterProc(dialog, event, itemHit);
  // A deadline of 0 means none. Once the tick count reaches it, the dialog is answered with item 1
  // as if the user had chosen it, unless the standard filter has just handled the event.
  if (!handled && gModalDefaultDeadline != 0 && TickCount() >= gModalDefaultDeadline) {
    // Cleared so that it answers one dialog only; left set, it would dismiss the next one too.
    gModalDefaultDeadline = 0;
    *itemHit = 1;
    FlashDialogButton(dialog, 1);
    handled = true;
  }
  return handled;
}

// The first flush brings out drawing that is still pending, the second puts the pressed look on
// the screen before the last call takes it back. An item that is no control is ignored.
void FlashDialogButton(DialogRef dialog, DialogItemIndex item) {
  ControlRef c;
  if (GetDialogItemAsControl(dialog, item, &c) != noErr) return;
  QDFlushPortBuffer(GetDialogWindow(dialog), nullptr);
  HiliteControl(c, kControlButtonPart);
  QDFlushPortBuffer(GetDialogWindow(dialog), nullptr);
  HiliteControl(c, kControlNoPart);
}

void NoteDlogWPosition(SInt16 strID, SInt16 index, OSType key) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(kNoteDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return;
  Str255 text;
  // GetIndString gives an empty string when the list or index does not exist; the dialog's
  // parameter texts then carry both numbers instead.
  GetIndString(text, strID, index);
  if (text[0] != 0) SetDialogItemPText(d, 2, text);
  else SetMissingStringParams(strID, index);
  (void)SetDialogDefaultItem(d, 1);
  PlaceAndShow(d, key);
  (void)RunUntil({1});
  Finish(d, key, saved);
}

void NoteDlog(SInt16 strID, SInt16 index) { NoteDlogWPosition(strID, index, kNoteDialogKey); }

// Returns 1 or 2 for the item that ended the dialog, and 0 when it could not be made or its loop
// ran dry.
SInt16 ModalDlogWPosition(SInt16 dlogID, OSType key) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(dlogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) {
    SysBeep(5);
    return 0;
  }
  (void)SetDialogDefaultItem(d, 1);
  (void)SetDialogCancelItem(d, 2);
  PlaceAndShow(d, key);
  DialogItemIndex item = RunUntil({1, 2});
  Finish(d, key, saved);
  return item;
}

SInt16 ModalDlog(SInt16 dlogID) { return ModalDlogWPosition(dlogID, 0); }

// Item 4 is the check box. *value sets its first state and is changed only when item 1 ends the
// dialog. *dimmed, when set, greys the box and blocks its clicks; after the loop it holds the
// box's last state, even after Cancel, so set it afresh before each call.
SInt16 CheckBoxDlogWPosition(SInt16 dlogID, Boolean* value, Boolean* dimmed, OSType key) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(dlogID, nullptr, reinterpret_cast<WindowRef>(-1));
  // The arguments are tested after the dialog is made, so a null one has to dispose of it here.
  if (d == nullptr || value == nullptr || dimmed == nullptr) {
    if (d) DisposeDialog(d);
    return 0;
  }
  Boolean working = *value ? 1 : 0;
  SetDialogItemCheck(d, 4, working);
  ControlRef box;
  if (*dimmed && GetDialogItemAsControl(d, 4, &box) == noErr) HiliteControl(box, kControlInactivePart);
  (void)SetDialogDefaultItem(d, 1);
  (void)SetDialogCancelItem(d, 2);
  PlaceAndShow(d, key);
  SInt16 result = 0;
  for (;;) {
    DialogItemIndex item = RunUntil({1, 2, 4});
    if (item == 4) {
      if (!*dimmed) {
        working = working ? 0 : 1;
        SetDialogItemCheck(d, 4, working);
      }
      continue;
    }
    if (item == 1) {
      result = 1;
      *value = working;
    }
    break;
  }
  *dimmed = working;
  Finish(d, key, saved);
  return result;
}

SInt16 CheckBoxDlog(SInt16 dlogID, Boolean* value, Boolean* dimmed) {
  return CheckBoxDlogWPosition(dlogID, value, dimmed, kCheckBoxDialogKey);
}

void MessageTextDlog(SInt16 strID, SInt16 index, SInt16 textID) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(kMessageTextDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return;
  Str255 text;
  GetIndString(text, strID, index);
  if (text[0] != 0) SetDialogItemPText(d, 2, text);
  else SetMissingStringParams(strID, index);
  Handle h = GetResource(FourCC("TEXT"), textID);
  if (h != nullptr) {
    Str255 body;
    size_t n = std::min<size_t>(size_t(GetHandleSize(h)), 255);
    body[0] = UInt8(n);
    std::memcpy(body + 1, *h, n);
    SetDialogItemPText(d, 4, body);
  }
  (void)SetDialogDefaultItem(d, 1);
  CenterAndShowDialog(d);
  (void)RunUntil({1});
  Finish(d, 0, saved);
}

namespace {
// Draws the Unicode message that the dialog window's reference constant points at.
void DrawUniTextItem(DialogRef dialog, DialogItemIndex item) {
  Rect box;
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, item, &type, &h, &box);
  EraseRect(&box);
  auto* message = static_cast<const HFSUniStr255*>(GetWindowRefConPtr(GetDialogWindow(dialog)));
  if (message == nullptr) return;
  CFStringRef s = CFStringCreateWithCharacters(nullptr, message->unicode, std::min<CFIndex>(message->length, 255));
  if (s == nullptr) return;
  // 255 UTF-16 units need at most 765 bytes in UTF-8, so the longest message fits with its
  // terminator.
  char buf[1024];
  if (CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8)) {
    MoveTo(box.left, SInt16(box.top + 1 + 12));
    DrawUTF8Text(buf);
  }
  CFRelease(s);
}
}  // namespace

void UniTextDlog(const HFSUniStr255* message) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(kUniTextDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return;
  // Only the pointer is stored, so the message must stay valid until Finish. It is set before the
  // dialog is shown because DrawUniTextItem reads it.
  SetWindowRefConPtr(GetDialogWindow(d), const_cast<HFSUniStr255*>(message));
  SetDialogItem(d, 2, kUserDialogItem, reinterpret_cast<Handle>(&DrawUniTextItem), nullptr);
  (void)SetDialogDefaultItem(d, 1);
  PlaceAndShow(d, kErrorDialogKey);
  SetPort(GetDialogWindow(d));
  DrawDialog(d);
  (void)RunUntil({1});
  Finish(d, kErrorDialogKey, saved);
}

void CenterAndShowDialog(DialogRef dialog) {
  if (dialog == nullptr) return;
  WindowRef w = GetDialogWindow(dialog);
  (void)RepositionWindow(w, nullptr, kWindowCenterOnMainScreen);
  ShowWindow(w);
  SelectWindow(w);
}

void GetWindowTopLeft(WindowRef window, Point* point) {
  Rect r;
  if (point == nullptr || GetWindowBounds(window, kWindowGlobalPortRgn, &r) != noErr) return;
  *point = Point{r.top, r.left};
}

void MoveWindowToSavedTopLeft(WindowRef window, Point point) {
  if (point.h <= 0 || point.v <= 0) return;
  Rect port;
  if (GetWindowBounds(window, kWindowGlobalPortRgn, &port) != noErr) return;
  SInt16 v = point.v, h = point.h, right = SInt16(h + (port.right - port.left));
  RgnHandle gray = GetGrayRgn();
  // A title-bar end counts only if both its points are on the desktop. With v 100, h 50 and a
  // width of 400, right is 450: the left end tests (84, 50) and (108, 66), the right end (84, 434)
  // and (108, 450), vertical first. One reachable end is enough.
  bool leftEnd = PtInRgn(Point{SInt16(v - 16), h}, gray) && PtInRgn(Point{SInt16(v + 8), SInt16(h + 16)}, gray);
  bool rightEnd = PtInRgn(Point{SInt16(v - 16), SInt16(right - 16)}, gray) && PtInRgn(Point{SInt16(v + 8), right}, gray);
  if (leftEnd || rightEnd) MoveWindow(window, h, v, false);
}

// A parent at top 100, left 200 puts the window at 120, 220, or at 124, 224 with nudge. Without a
// parent's bounds it goes below the menu bar, with room left for its own title bar.
void CascadeWindow(WindowRef window, WindowRef parent, Boolean nudge) {
  if (window == nullptr) return;
  Rect pr;
  SInt16 left = 20, top = SInt16(GetMBarHeight() + kTitleBarHeight + 20);
  if (parent != nullptr && GetWindowBounds(parent, kWindowGlobalPortRgn, &pr) == noErr) {
    left = SInt16(pr.left + 20);
    top = SInt16(pr.top + 20);
  }
  if (nudge) {
    left = SInt16(left + 4);
    top = SInt16(top + 4);
  }
  MoveWindow(window, left, top, false);
}

void TruncEndToWidth(Str255 text, SInt16 width) {
  if (text == nullptr || StringWidth(text) <= width) return;
  const UInt8 dots[4] = {3, '.', '.', '.'};
  SInt16 room = SInt16(width - StringWidth(dots));
  while (text[0] > 0 && StringWidth(text) > room) --text[0];
  // Leaves room for the dots: 252 + 3 is the 255 that a length byte can hold. When not even the
  // dots fit, n is 0 and the result is still "...".
  SInt16 n = std::min<SInt16>(text[0], 252);
  std::memcpy(text + 1 + n, "...", 3);
  text[0] = UInt8(n + 3);
}

void TruncMiddleToWidth(Str255 text, SInt16 width) {
  if (text == nullptr || width <= 0 || StringWidth(text) <= width) return;
  const UInt8 dots[4] = {3, '.', '.', '.'};
  SInt16 room = SInt16(width - StringWidth(dots));
  std::string all(reinterpret_cast<char*>(text + 1), text[0]);
  std::string left = all.substr(0, all.size() / 2), right = all.substr(all.size() / 2);
  auto fits = [&] {
    Str255 probe;
    std::string both = left + right;
    probe[0] = UInt8(both.size());
    std::memcpy(probe + 1, both.data(), both.size());
    return StringWidth(probe) <= room;
  };
  // Bytes go in turn from the inner ends, and the width is measured again before the right half
  // loses one. If four equally wide letters fit, "abc" and "defg" become "ab" and "efg", then "a"
  // and "efg", giving "a...efg". Two empty halves end the loop when nothing fits.
  while (!fits() && !(left.empty() && right.empty())) {
    if (!left.empty()) left.pop_back();
    if (!fits() && !right.empty()) right.erase(0, 1);
  }
  std::string out = left + "..." + right;
  text[0] = UInt8(std::min<size_t>(out.size(), 255));
  std::memcpy(text + 1, out.data(), text[0]);
}

void FailIfNull(Handle handle) {
  if (handle != nullptr) return;
  SysBeep(30);
  std::exit(1);
}

void ErrorDlog_w_UniParams(SInt16 strID, SInt16 index, const HFSUniStr255* p0, const HFSUniStr255* p1,
                           const HFSUniStr255* p2, const HFSUniStr255* p3) {
  Str255 text;
  GetIndString(text, strID, index);
  HFSUniStr255 tmpl{}, message{};
  PStringToUniStr(text, &tmpl);
  SubstituteCaretParams(&tmpl, &message, 255, p0, p1, p2, p3);
  UniTextDlog(&message);
}

namespace {
// Draws the help text that the dialog window's reference constant holds
// (the 'TEXT' resource in the application's encoding), in font 1 size 10.
void DrawHelpTextItem(DialogRef dialog, DialogItemIndex item) {
  Rect box = GetDialogItemRect(dialog, item);
  EraseRect(&box);
  auto* text = static_cast<const std::string*>(GetWindowRefConPtr(GetDialogWindow(dialog)));
  if (text == nullptr) return;
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text->data()),
                                          CFIndex(text->size()), kCFStringEncodingMacRoman, false);
  if (s == nullptr) return;
  // A MacRoman byte becomes at most three bytes of UTF-8, so 100 bytes of text get 301 with the
  // terminator.
  std::string utf8(text->size() * 3 + 1, '\0');
  if (CFStringGetCString(s, utf8.data(), CFIndex(utf8.size()), kCFStringEncodingUTF8)) {
    TextFont(1);
    TextSize(10);
    MoveTo(box.left, SInt16(box.top + 10));
    DrawUTF8Text(utf8.c_str());
    TextFont(0);
    TextSize(12);
  }
  CFRelease(s);
}
}  // namespace

void ShowHelpDialog(SInt16 helpID) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  DialogRef d = GetNewDialog(kHelpDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return;
  SetPort(GetDialogWindow(d));
  Handle text = Get1Resource(FourCC("TEXT"), helpID);
  // The port was already switched, so this exit has to restore it as well as dispose of the
  // dialog.
  if (text == nullptr) {
    DisposeDialog(d);
    SetPort(saved);
    return;
  }
  // Copied because the resource's block may move while the dialog is up. The reference constant
  // points at this local, which therefore has to live until Finish.
  std::string body(*text, size_t(GetHandleSize(text)));
  SetWindowRefConPtr(GetDialogWindow(d), &body);
  SetDialogItem(d, 3, kUserDialogItem, reinterpret_cast<Handle>(&DrawHelpTextItem), nullptr);
  if (StringHandle title = GetString(helpID)) SetDialogItemPText(d, 2, *title);
  (void)SetDialogDefaultItem(d, 1);
  PlaceAndShow(d, kHelpDialogKey);
  DrawDialog(d);
  (void)RunUntil({1});
  Finish(d, kHelpDialogKey, saved);
}

void HelpItemHit(DialogRef, DialogItemIndex, SInt16 helpID) { ShowHelpDialog(helpID); }
