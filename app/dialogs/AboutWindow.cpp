// The About window: building it, its pages, its events and the drawing of
// the About page.
#include "AboutWindow.h"

#include <cstdio>
#include <cstring>

#include "Appearance.h"
#include "CFString.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "IBCarbonRuntime.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace {

// Runs a modeless window whose pages all live in it: changing page hides one group of controls and
// shows another. ShowAboutWindow builds the window through InstallAboutWindow when there is none
// and otherwise reuses the state in gAboutWindowState. Commands reach AboutWindowEventHandler,
// which turns them into a pop-up item and, through SelectItem and SelectAboutPage, into a page.
// Page 1 is drawn from resources by DrawAboutPane, while the other pages copy their text from
// template windows when first shown. Controls have to be bound before a page is selected, because
// the switch shows, hides and sets them.
constexpr OSType kAboutSignature = FourCC("abt1");
constexpr OSType kAboutPositionKey = FourCC("ABOT");
constexpr SInt16 kAboutCounterList = 131;
// The index plus one is the pop-up item, so page 4 is item 3. ItemOfPage and SelectItem both rely
// on this order matching the menu.
constexpr SInt32 kAboutPages[] = {1, 2, 4, 9};  // in pop-up item order
constexpr SInt32 kMaxCreditLines = 16;

// Created by InstallAboutWindow and handed to the event handler as its data. Closing the window
// only hides it, so the current page and the text controls already built are still there at the
// next showing.
struct AboutWindowState {
  WindowRef window;                 // the About window
  SInt32 currentPage;               // 1, 2, 4 or 9; 0 before the first selection
  ControlRef pagePopup;             // 'abt1' 2
  ControlRef pageCounter;           // 'abt1' 4, centre-justified
  ControlRef aboutPane;             // 'abt1' 7, draws the About page
  ControlRef aboutControls[6];      // 'abt1' 8 to 13
  // Set only after the control was really created, so a failed build is tried again.
  UInt8 updatesBuilt, featuresBuilt, techSupportBuilt;  // the page's control exists
  ControlRef updatesText, featuresText, techSupportText;  // the page's text control
  // Null means not loaded yet. The handle belongs to this state, and the offsets in creditsLines
  // count from its first byte.
  Handle creditsText;               // loaded on the first drawing
  SInt32 creditsLineCount;          // lines of the credits
  WrappedLine creditsLines[kMaxCreditLines];
  // Element i belongs to control 8 + i. It stays all zero when that control is not found.
  Rect textRects[6];                // bounds of 'abt1' 8 to 13
};

// The pane's draw procedure gets no user data, so it finds the state here. Null also tells
// ShowAboutWindow that there is no window yet.
AboutWindowState* gAboutWindowState = nullptr;
std::string (*gAboutItemText)() = nullptr;

// Gives the 1-based pop-up item, or 0 for a number that is no page: 9 gives 4, 3 gives 0.
SInt32 ItemOfPage(SInt32 page) {
  for (SInt32 i = 0; i < 4; ++i)
    if (kAboutPages[i] == page) return i + 1;
  return 0;
}

bool IsPage(SInt32 page) { return ItemOfPage(page) != 0; }

// Bytes of a 'TEXT' resource; empty when missing.
std::string ResourceTextOf(SInt16 id) {
  Handle h = GetResource(FourCC("TEXT"), id);
  if (h == nullptr) return "";
  // The handle's size gives the length, since a TEXT resource has neither a length byte nor an end
  // mark.
  return std::string(*h, size_t(GetHandleSize(h)));
}

// The point is the start of the baseline, not the top of the line, so callers add an offset to a
// rectangle's top. Bytes after the 255th are not drawn.
void DrawLine(const std::string& text, SInt16 h, SInt16 v) {
  MoveTo(h, v);
  DrawText(text.data(), 0, SInt16(std::min<size_t>(text.size(), 255)));
}

// Measures with the port's current font and size, so TextSize must be set before the call.
SInt16 Width(const std::string& text) { return TextWidth(text.data(), 0, SInt16(text.size())); }

// The credits: TEXT 800 wrapped to the sixth rectangle, or else the first
// 16 items of string list 800, one line each.
void LoadCredits(AboutWindowState* s) {
  const Rect& r = s->textRects[5];
  Handle h = GetResource(FourCC("TEXT"), 800);
  std::string text;
  if (h != nullptr) {
    text.assign(*h, size_t(GetHandleSize(h)));
  } else {
    for (SInt16 i = 1; i <= kMaxCreditLines; ++i) {
      Str255 item;
      GetIndString(item, 800, i);
      // An empty item ends the list only together with a resource error; without one it is kept as
      // a blank line.
      if (item[0] == 0 && ResError() != noErr) break;
      // The return goes between items, not after the last: "A" and "B" become "A\rB", which
      // WrapText splits into two lines.
      if (i > 1) text += '\r';
      text.append(reinterpret_cast<char*>(item + 1), item[0]);
    }
  }
  // Allocated even for empty text, so that a non-null handle marks the credits as loaded and later
  // drawings don't load them again.
  s->creditsText = NewHandle(Size(text.size()));
  if (s->creditsText != nullptr && !text.empty()) std::memcpy(*s->creditsText, text.data(), text.size());
  // Wrapped at size 12, the size DrawAboutPane sets before it draws these lines; the two must
  // agree or lines would run past the rectangle.
  s->creditsLineCount = WrapText(text, SInt16(r.right - r.left), 12, s->creditsLines);
}

// Draws the picture first and the text over it. The places come from textRects, so
// BindAboutControls must have filled them.
void DrawAboutPane(ControlRef pane, ControlPartCode) {
  AboutWindowState* s = gAboutWindowState;
  if (s == nullptr) return;
  Rect bounds;
  GetControlBounds(pane, &bounds);
  if (Handle pict = GetResource(FourCC("PICT"), 800); pict != nullptr) {
    Rect frame;
    if (GetPictureFrame(reinterpret_cast<PicHandle>(pict), &frame)) {
      // The picture keeps its own size and moves to the pane's top left corner: a frame from 10 to
      // 110 in a pane with top 20 is drawn from 20 to 120.
      Rect at{bounds.top, bounds.left, SInt16(bounds.top + frame.bottom - frame.top),
              SInt16(bounds.left + frame.right - frame.left)};
      DrawPicture(reinterpret_cast<PicHandle>(pict), &at);
    }
  }
  TextSize(10);
  for (int i = 0; i < 2; ++i) {
    std::string text = ResourceTextOf(SInt16(160 + i));
    // Keeps only the first line, at most 255 bytes. When no line end is found, find returns the
    // largest size_t, so the smaller 255 wins.
    text = text.substr(0, std::min(text.find('\r'), std::min(text.find('\n'), size_t(255))));
    if (!text.empty()) DrawLine(text, s->textRects[i].left, SInt16(s->textRects[i].top + 10));
  }
  {
    const Rect& r = s->textRects[2];
    std::string text = ResourceTextOf(751);
    WrappedLine lines[kMaxCreditLines];
    SInt32 n = WrapText(text, SInt16(r.right - r.left), 10, lines);
    TextSize(10);  // the wrap leaves the size at 12
    SInt16 centre = SInt16((r.left + r.right) / 2);
    for (SInt32 i = 0; i < n; ++i) {
      // WrapText counts the space or return that ends a line in its length. They are taken off
      // here so that they don't shift the centring.
      std::string line = text.substr(size_t(lines[i].offset), size_t(lines[i].length));
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      DrawLine(line, SInt16(centre - Width(line) / 2), SInt16(r.top + 10 + 12 * i));
    }
  }
  {
    const Rect& r = s->textRects[3];
    // Cut to the 255 bytes DrawLine can draw, so that the width used for centring is that of the
    // text drawn.
    std::string text = ResourceTextOf(753).substr(0, 255);
    if (!text.empty()) DrawLine(text, SInt16((r.left + r.right) / 2 - Width(text) / 2), SInt16(r.top + 10));
  }
  if (s->creditsText == nullptr) LoadCredits(s);
  if (s->creditsText != nullptr) {
    TextSize(12);
    const Rect& r = s->textRects[5];
    std::string text(*s->creditsText, size_t(GetHandleSize(s->creditsText)));
    SInt16 v = r.top;
    for (SInt32 i = 0; i < s->creditsLineCount; ++i) {
      std::string line = text.substr(size_t(s->creditsLines[i].offset), size_t(s->creditsLines[i].length));
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      // A blank line takes 10 pixels instead of 16. With top 100, a line, a blank and a line, the
      // baselines are 113 and 139.
      if (line.empty()) {
        v = SInt16(v + 10);
        continue;
      }
      DrawLine(line, r.left, SInt16(v + 13));
      v = SInt16(v + 16);
    }
  }
  TextSize(12);
}

// The item number of the current page, item 1 of string list 131, then the
// pop-up's item count.
void WriteCounter(AboutWindowState* s) {
  Str255 between;
  GetIndString(between, kAboutCounterList, 1);
  char text[64];
  std::snprintf(text, sizeof text, "%d", int(ItemOfPage(s->currentPage)));
  // The list item is a Pascal string, so its length is in byte 0 and its text starts at byte 1.
  // Page 4 of a four-item menu gives "3", the list text, then "4".
  std::string counter = text + std::string(reinterpret_cast<char*>(between + 1), between[0]) +
                        std::to_string(GetControlItemsUTF8(s->pagePopup).size());
  SetControlTextUTF8(s->pageCounter, counter);
}

struct TextPage {
  const char* window;     // template window in "KestraneRsrc"
  OSType signature;       // template control
  SInt32 id;
  const char* function;   // for the diagnostic line
};

// Page 9 takes the default branch. ShowAboutPage asks only for 2, 4 and 9, so no other number gets
// there.
TextPage TextPageOf(SInt32 page) {
  switch (page) {
    case 2: return {"Features", FourCC("feat"), 21, "BuildFeaturesPage"};
    case 4: return {"Updates", FourCC("updt"), 51, "BuildUpdatesPage"};
    default: return {"TechSupport", FourCC("ts01"), 99, "BuildTechSupportPage"};
  }
}

// Creates the page's static text in the About window at the template's
// bounds, with its text; the nib window serves only as a template.
void BuildTextPage(AboutWindowState* s, SInt32 page, UInt8* built, ControlRef* textControl) {
  if (*built) return;
  const TextPage t = TextPageOf(page);
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("KestraneRsrc"), &nib) != noErr) return;
  CFStringRef name = CFStringCreateWithCString(nullptr, t.window, kCFStringEncodingUTF8);
  WindowRef templ = nullptr;
  OSStatus err = CreateWindowFromNib(nib, name, &templ);
  // Released before the error test, so that both ways out have let go of the name.
  CFRelease(name);
  if (err != noErr) {
    std::string line = std::string("AboutWindow:") + t.function + ": ERROR ^1 from 'CreateWindowFromNib' trying to get '" +
                       t.window + "' window.";
    LogMessage(kLogClassError, line.c_str(), err);
    DisposeNibReference(nib);
    return;  // tried again the next time the page is shown
  }
  ControlID id{t.signature, t.id};
  ControlRef source = nullptr;
  if (GetControlByID(templ, &id, &source) == noErr) {
    Rect bounds;
    GetControlBounds(source, &bounds);
    ControlRef text = nullptr;
    // The template's bounds are used unchanged, so the text sits in the About window where it sits
    // in its template.
    if (CreateControl(s->window, &bounds, kControlKindStaticText, CFSTR(""), 0, 0, 0, &text) == noErr) {
      ControlFontStyleRec style{};
      (void)SetControlData(text, kControlEntireControl, kControlFontStyleTag, sizeof style, &style);
      SetControlTextUTF8(text, GetControlTextUTF8(source));
      *textControl = text;
      *built = 1;
    }
  }
  // This takes the template's controls with it, so the source's bounds and text must have been
  // read by now.
  DisposeWindow(templ);
  DisposeNibReference(nib);
}

// Shows or hides everything that belongs to one page. Page 0 matches no case, so hiding it before
// the first selection does nothing.
void ShowAboutPage(AboutWindowState* s, SInt32 page, bool show) {
  auto set = [show](ControlRef c) {
    // A control that is missing from the nib, or a text page that could not be built, is null here
    // and is skipped.
    if (c != nullptr) (show ? ShowControl : HideControl)(c);
  };
  switch (page) {
    case 1:
      set(s->aboutPane);
      for (ControlRef c : s->aboutControls) set(c);
      break;
    case 2:
      // The build comes first because it fills the field that the next line shows. Hiding never
      // builds anything.
      if (show) BuildTextPage(s, 2, &s->featuresBuilt, &s->featuresText);
      set(s->featuresText);
      break;
    case 4:
      if (show) BuildTextPage(s, 4, &s->updatesBuilt, &s->updatesText);
      set(s->updatesText);
      break;
    case 9:
      if (show) BuildTextPage(s, 9, &s->techSupportBuilt, &s->techSupportText);
      set(s->techSupportText);
      break;
    default: break;
  }
}

// Does nothing for the current page or an unknown number. The old page is hidden while currentPage
// still names it, and the new number is stored before WriteCounter reads it.
void SelectAboutPage(AboutWindowState* s, SInt32 page) {
  if (page == s->currentPage || !IsPage(page)) return;
  ShowAboutPage(s, s->currentPage, false);
  s->currentPage = page;
  ShowAboutPage(s, page, true);
  // Needed for the previous and next commands, which change the page without touching the pop-up.
  SetControl32BitValue(s->pagePopup, ItemOfPage(page));
  WriteCounter(s);
}

// The range test stops at both ends instead of wrapping round: previous on item 1 asks for 0, next
// on item 4 asks for 5, and both are ignored.
void SelectItem(AboutWindowState* s, SInt32 item) {
  if (item >= 1 && item <= 4) SelectAboutPage(s, kAboutPages[item - 1]);
}

OSStatus AboutWindowEventHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* s = static_cast<AboutWindowState*>(data);
  UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassWindow && kind == kEventWindowDragCompleted) {
    SaveWindowPosition(s->window, kAboutPositionKey);
    gPrefsChanged = true;
    // Reported as not handled so that other handlers still see the end of the drag.
    return eventNotHandledErr;
  }
  if (eventClass == kEventClassWindow && kind == kEventWindowClose) {
    HideWindow(s->window);
    // Reporting the close as handled keeps the standard handler from disposing of the window,
    // which the state still refers to.
    return noErr;
  }
  if (eventClass != kEventClassCommand || kind != kEventProcessCommand) return eventNotHandledErr;
  HICommand command{};
  (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
  // For the pop-up's own command this is already the new choice; for the buttons it is the item of
  // the current page. From item 2, "ab05" asks for item 3, which is page 4.
  const SInt32 item = GetControl32BitValue(s->pagePopup);
  switch (command.commandID) {
    case FourCC("ab02"): SelectItem(s, item); return noErr;
    case FourCC("ab03"): SelectItem(s, item - 1); return noErr;
    case FourCC("ab05"): SelectItem(s, item + 1); return noErr;
    default: return eventNotHandledErr;
  }
}

// Returns null when the window has no such control.
ControlRef BindAbout(WindowRef window, SInt32 number) {
  ControlID id{kAboutSignature, number};
  ControlRef c = nullptr;
  return GetControlByID(window, &id, &c) == noErr ? c : nullptr;
}

void BindAboutControls(AboutWindowState* s) {
  s->pagePopup = BindAbout(s->window, 2);
  s->pageCounter = BindAbout(s->window, 4);
  if (s->pageCounter != nullptr) {
    ControlFontStyleRec style{};
    // Only the justification is taken from the record; its other fields are ignored.
    style.flags = kControlUseJustMask;
    style.just = 1;
    (void)SetControlData(s->pageCounter, kControlEntireControl, kControlFontStyleTag, sizeof style, &style);
  }
  s->aboutPane = BindAbout(s->window, 7);
  for (SInt32 i = 0; i < 6; ++i) {
    s->aboutControls[i] = BindAbout(s->window, 8 + i);
    if (s->aboutControls[i] != nullptr) GetControlBounds(s->aboutControls[i], &s->textRects[i]);
  }
  if (s->aboutPane != nullptr) {
    // The data for this tag is the procedure pointer itself, hence the address of a variable that
    // holds it.
    ControlUserPaneDrawProcPtr draw = DrawAboutPane;
    (void)SetControlData(s->aboutPane, kControlEntireControl, kControlUserPaneDrawProcTag, sizeof draw, &draw);
  }
  // The page menu: one item per page in page order.
  if (s->pagePopup == nullptr || GetControlItemsUTF8(s->pagePopup).empty()) {
    LogMessage(kLogClassError, "AboutWindow:SetupAboutPopupMenu: popup menu handle is NULL !");
    return;
  }
  // A control's value can't go above its maximum, so this must cover the last item before a page
  // is selected.
  SetControl32BitMaximum(s->pagePopup, SInt32(GetControlItemsUTF8(s->pagePopup).size()));
}

}  // namespace

// Read only while the window is being built, so a procedure set later doesn't change an existing
// title.
void SetAboutItemTextProc(std::string (*proc)()) { gAboutItemText = proc; }

// Each pass removes one mark, so mixed endings go too. "..." ends as ".", and a lone ellipsis
// stays whole because its three bytes are not more than its own length. Spaces before the marks
// are kept.
std::string AboutWindowTitle(const std::string& menuText) {
  static const std::string kEllipsis = "\xE2\x80\xA6";  // UTF-8 of the ellipsis character
  std::string title = menuText;
  for (;;) {
    if (title.size() > 1 && title.back() == '.') {
      title.pop_back();
    } else if (title.size() > kEllipsis.size() && title.compare(title.size() - 3, 3, kEllipsis) == 0) {
      title.resize(title.size() - 3);
    } else {
      return title;
    }
  }
}

// Fills each line with as many words as fit. The lines join without gaps: "ab cd\ref" in a wide
// column gives (0,6) and (6,2), and where only one word fits, (0,3), (3,3) and (6,2). Returns the
// number of lines.
SInt32 WrapText(const std::string& text, SInt16 width, SInt16 size, WrappedLine lines[16]) {
  TextSize(size);
  auto widthOf = [&text](size_t from, size_t to) { return TextWidth(text.data(), SInt16(from), SInt16(to - from)); };
  auto isBreak = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  SInt32 count = 0;
  size_t start = 0;
  const size_t n = text.size();
  // Text left over after the sixteenth line is dropped.
  while (start < n && count < kMaxCreditLines) {
    size_t end = start;  // the line so far, the space after its last word included
    size_t pos = start;
    for (;;) {
      if (pos >= n) {
        end = n;
        break;
      }
      if (text[pos] == '\r' || text[pos] == '\n') {
        end = pos + 1;  // a return ends the line after it
        break;
      }
      size_t wordEnd = pos;
      while (wordEnd < n && !isBreak(text[wordEnd])) ++wordEnd;
      // Measured without the space after the word, so that space may hang over the right edge
      // without forcing a break.
      if (widthOf(start, wordEnd) <= width) {
        pos = wordEnd < n && text[wordEnd] == ' ' ? wordEnd + 1 : wordEnd;
        end = pos;
        continue;
      }
      // Nothing has been accepted for this line yet, so the word can't be moved to the next one.
      if (end == start) {
        // A word wider than the line alone is cut at the character that overflows.
        size_t cut = start;
        while (cut < wordEnd && widthOf(start, cut + 1) <= width) ++cut;
        // Takes at least one byte even when none fits, or the outer loop would never end. If four
        // characters of "abcdef" fit, the lines are 4 and 2 long.
        end = cut > start ? cut : start + 1;
      }
      break;
    }
    lines[count++] = WrappedLine{SInt32(start), SInt32(end - start)};
    start = end;
  }
  TextSize(12);
  return count;
}

OSStatus InstallAboutWindow(SInt32 page) {
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("KestraneRsrc"), &nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "AboutWindow:InstallAboutWindow: ERROR ^1 from 'CreateNibReference' trying to get 'KestraneRsrc' file ref.",
               err);
    return err;
  }
  WindowRef window = nullptr;
  err = CreateWindowFromNib(nib, CFSTR("AboutTalvane"), &window);
  // The window doesn't need the nib once it is made, so the reference goes before the error test
  // and on both paths.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "AboutWindow:InstallAboutWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get setup window.", err);
    return err;
  }
  auto* s = new AboutWindowState{};
  gAboutWindowState = s;
  s->window = window;
  SetWindowRefConPtr(window, GetDefaultDocWinInfo());
  std::string title = AboutWindowTitle(gAboutItemText != nullptr ? gAboutItemText() : "About Talvane");
  CFStringRef cfTitle = CFStringCreateWithCString(nullptr, title.c_str(), kCFStringEncodingUTF8);
  (void)SetWindowTitleWithCFString(window, cfTitle);
  CFRelease(cfTitle);
  static const EventTypeSpec kEvents[] = {{kEventClassCommand, kEventProcessCommand},
                                          {kEventClassWindow, kEventWindowClose},
                                          {kEventClassWindow, kEventWindowDragCompleted}};
  err = InstallEventHandler(GetWindowEventTarget(window), AboutWindowEventHandler, 3, kEvents, s, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "AboutWindow:InstallAboutWindow: ERROR ^1 from 'InstallWindowEventHandler' installing setup window handler.",
               err);
    return err;
  }
  PlaceWindowAtSavedPosition(window, kAboutPositionKey);
  BindAboutControls(s);
  // Any number that is no page, 0 included, opens page 1.
  if (!IsPage(page)) page = 1;
  // Page 1 is visible as the nib has it; another page hides it by the switch.
  s->currentPage = page == 1 ? 0 : 1;
  // currentPage was set to differ from the new page, so the early return is not taken and the
  // pop-up and counter get their first values.
  SelectAboutPage(s, page);
  return noErr;
}

void ShowAboutWindow(SInt32 page) {
  if (gAboutWindowState == nullptr) {
    // An error after the state was stored still leaves a window to show; only an earlier one ends
    // here.
    if (InstallAboutWindow(page) != noErr && gAboutWindowState == nullptr) return;
  } else if (IsPage(page)) {
    SelectAboutPage(gAboutWindowState, page);
  }
  ShowWindow(gAboutWindowState->window);
  SelectWindow(gAboutWindowState->window);
}

void HideAboutWindow() {
  if (gAboutWindowState != nullptr) HideWindow(gAboutWindowState->window);
}

void ResetAboutWindowForTesting() {
  AboutWindowState* s = gAboutWindowState;
  if (s != nullptr) {
    DisposeHandle(s->creditsText);
    // The window goes before the state, because its event handler holds a pointer to it.
    if (IsValidWindowPtr(s->window)) DisposeWindow(s->window);
    delete s;
  }
  gAboutWindowState = nullptr;
}
