/*
 * Plays the part of a person at the screen: it finds windows and controls by name and ID and
 * clicks, types, hovers or closes through the model's own calls. RunScript has ParseLine turn the
 * script's lines into steps, adds them to the queue and runs them in order, each waiting for the
 * window it names, if any. The constructor also makes the driver the event loop's idle source, so
 * a step that starts a modal loop lets the steps after it run inside that loop. Steps share
 * output_ for replies and snapshots, and failure_, which holds the first error and ends the
 * script.
 */
#include "UIDriver.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Appearance.h"
#include "DataBrowser.h"
#include "ToolboxInternals.h"
#include "TrackingAreas.h"

namespace {

// The inverse of ParseCode: high byte first, so 0x41424344 gives 'ABCD' with the quotes, ready to
// be used in a script line.
std::string Code(OSType t) {
  std::string s = "'";
  for (int shift = 24; shift >= 0; shift -= 8) s += char((t >> shift) & 0xFF);
  return s + "'";
}

// Takes exactly four bytes between single quotes; blanks count, since SplitScriptLine keeps a
// quoted code together as one word.
bool ParseCode(const std::string& w, OSType* out) {
  if (w.size() != 6 || w.front() != '\'' || w.back() != '\'') return false;
  *out = 0;
  // The UInt8 cast keeps a byte above 0x7F from being sign-extended where char is signed, which
  // would overwrite the bytes already shifted in.
  for (int i = 1; i <= 4; ++i) *out = (*out << 8) | UInt8(w[size_t(i)]);
  return true;
}

// The length test keeps a lone "<" or ">" from counting as text; "<>" is valid and unwraps to the
// empty string.
bool IsText(const std::string& w) { return w.size() >= 2 && w.front() == '<' && w.back() == '>'; }
std::string Unwrap(const std::string& w) { return IsText(w) ? w.substr(1, w.size() - 2) : w; }

// The whole word must be a decimal number: "12a" stops at the 'a' and is refused. An empty word
// would pass the end test, so it is refused separately. A number too large for long is pinned to
// the limit by strtol.
bool ParseInt(const std::string& w, long* out) {
  char* end;
  *out = std::strtol(w.c_str(), &end, 10);
  return !w.empty() && *end == 0;
}

// The word a snapshot prints for the kind; a kind without a case here comes out as "control".
const char* KindName(ControlModelKind k) {
  switch (k) {
    case kControlKindPushButton: return "button";
    case kControlKindCheckBox: return "checkbox";
    case kControlKindRadioButton: return "radio";
    case kControlKindRadioGroup: return "radiogroup";
    case kControlKindPopupButton: return "popup";
    case kControlKindEditText: return "edittext";
    case kControlKindStaticText: return "statictext";
    case kControlKindUserPane: return "userpane";
    case kControlKindProgressBar: return "progress";
    case kControlKindTabs: return "tabs";
    case kControlKindListBox: return "list";
    case kControlKindDataBrowser: return "databrowser";
    case kControlKindClock: return "clock";
    case kControlKindIcon: return "icon";
    case kControlKindBevelButton: return "bevel";
    case kControlKindGroupBox: return "group";
    case kControlKindScrollBar: return "scrollbar";
    case kControlKindImageView: return "image";
  }
  return "control";
}

// Same order as Rect's fields: top, left, bottom, right. Not the H V order that the hover command
// reads.
std::string RectText(const Rect& r) {
  return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
         std::to_string(r.right);
}

}  // namespace

// Splits at blanks, except inside <text> and four-character codes, which stay whole with their
// delimiters so that ParseLine can tell them from plain words.
std::vector<std::string> SplitScriptLine(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    // A '#' starts a comment only where a word would begin; inside a word or a <text> it is an
    // ordinary character.
    if (line[i] == '#') break;
    size_t end;
    if (line[i] == '<') {
      // Without a closing '>' the word takes the rest of the line, and IsText then refuses it.
      end = line.find('>', i);
      end = end == std::string::npos ? line.size() : end + 1;
    } else if (line[i] == '\'' && i + 5 < line.size() && line[i + 5] == '\'') {
      // The second quote must stand exactly five places after the first, so 'ab d' is one word
      // despite its blank. Any other quote falls through to the plain case and ends at the next
      // blank.
      end = i + 6;
    } else {
      end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
    }
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

// The event loop is given a raw pointer to this object, so the destructor has to take it out
// again.
UIDriver::UIDriver() { SetEventLoopIdleSource(&UIDriver::IdleSource, this); }
UIDriver::~UIDriver() { SetEventLoopIdleSource(nullptr, nullptr); }

// "*" is the front window, which may be null. Other names must equal the nib name or the title
// exactly, and hidden windows are passed over; that is what lets a step wait for a window to be
// shown.
WindowRef UIDriver::FindWindowNamed(const std::string& name) {
  if (name == "*") return FrontWindow();
  for (WindowRef w : GetWindowList())
    if (IsWindowVisible(w) && (GetWindowNibName(w) == name || GetWindowTitleUTF8(w) == name)) return w;
  return nullptr;
}

// A missing window gives paramErr and a missing control the lookup's own error. A click that hits
// no part of the control is reported as errControlNotFound.
OSStatus UIDriver::Click(const std::string& window, ControlID id, SInt32 popupItem) {
  WindowRef w = FindWindowNamed(window);
  ControlRef c = nullptr;
  if (w == nullptr) return paramErr;
  OSStatus s = GetControlByID(w, &id, &c);
  if (s != noErr) return s;
  return ClickControl(c, popupItem) == kControlNoPart ? OSStatus(errControlNotFound) : OSStatus(noErr);
}

OSStatus UIDriver::ClickRow(const std::string& window, ControlID id, UInt32 item) {
  WindowRef w = FindWindowNamed(window);
  ControlRef c = nullptr;
  if (w == nullptr) return paramErr;
  OSStatus s = GetControlByID(w, &id, &c);
  if (s != noErr) return s;
  // The held modifiers go along, so a Hold before this call affects how the row is clicked.
  return ClickDataBrowserItem(c, item, GetCurrentKeyModifiers());
}

// Only leaves the choice for the next menu to pick up, so it has to come before the action that
// opens that menu. ChooseMenu, by contrast, chooses at once.
void UIDriver::PickMenuItem(MenuID menu, MenuItemIndex item) { SetNextMenuChoice(menu, item); }

OSStatus UIDriver::ClickItem(const std::string& window, DialogItemIndex item) {
  DialogRef d = GetDialogFromWindow(FindWindowNamed(window));
  ControlRef c;
  if (d == nullptr || GetDialogItemAsControl(d, item, &c) != noErr) return paramErr;
  // The state is tested before the click here, because the click's own result is not looked at.
  if (!IsControlVisible(c) || !IsControlEnabled(c) || !IsControlActive(c)) return errControlNotFound;
  (void)ClickControl(c);
  return noErr;
}

OSStatus UIDriver::ClickButtonTitled(const std::string& window, const std::string& title) {
  WindowRef w = FindWindowNamed(window);
  for (ControlRef c : GetWindowControls(w)) {
    // The first visible push button with exactly this title decides the result; if its click hits
    // nothing, no later button of the same title is tried.
    if (GetControlModelKind(c) == kControlKindPushButton && IsControlVisible(c) &&
        GetControlTextUTF8(c) == title)
      return ClickControl(c) == kControlNoPart ? OSStatus(errControlNotFound) : OSStatus(noErr);
  }
  return errControlNotFound;
}

// Replaces the field's whole text in one go rather than sending keys, so key handlers do not see
// it and an empty text clears the field.
OSStatus UIDriver::Type(const std::string& window, ControlID id, const std::string& text) {
  WindowRef w = FindWindowNamed(window);
  ControlRef c = nullptr;
  if (w == nullptr) return paramErr;
  OSStatus s = GetControlByID(w, &id, &c);
  if (s != noErr) return s;
  if (GetControlModelKind(c) != kControlKindEditText || !IsControlEnabled(c)) return errDataNotSupported;
  SetControlTextUTF8(c, text);
  Draw1Control(c);
  return noErr;
}

void UIDriver::PressKey(char key) {
  if (GetCurrentModalDialog() != nullptr) {
    // With a modal dialog up, the key is handed to the toolkit for that dialog and no keyboard
    // event is sent.
    ToolboxNoteKey(key);
    return;
  }
  WindowRef front = FrontWindow();
  EventRef e;
  if (CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e) != noErr) return;
  UInt32 mods = GetCurrentKeyModifiers();
  (void)SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &key);
  (void)SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, 4, &mods);
  (void)SendEventToEventTarget(e, front ? GetWindowEventTarget(front) : GetApplicationEventTarget());
  // The event was created here, so this reference is released once the handlers have returned.
  ReleaseEvent(e);
}

OSStatus UIDriver::ChooseMenu(MenuID menu, MenuItemIndex item) {
  MenuRef m = GetMenuHandle(menu);
  if (m == nullptr) return paramErr;
  return ChooseMenuItem(m, item) ? noErr : OSStatus(errControlNotFound);
}

OSStatus UIDriver::ChooseCommand(MenuCommand command) {
  MenuRef m;
  MenuItemIndex i;
  // A null menu searches the menu bar's menus rather than one of them, and index 1 asks for the
  // first item with this command.
  OSStatus s = GetIndMenuItemWithCommandID(nullptr, command, 1, &m, &i);
  if (s != noErr) return s;
  return ChooseMenuItem(m, i) ? noErr : OSStatus(errControlNotFound);
}

// Adds to what is already held: hold cmd followed by hold shift leaves both down. Release lets go
// of all of them at once.
void UIDriver::Hold(UInt32 modifiers) { SetCurrentKeyModifiers(GetCurrentKeyModifiers() | modifiers); }
void UIDriver::Release() { SetCurrentKeyModifiers(0); }
void UIDriver::Advance(double seconds) { AdvanceEventLoopClock(seconds); }

OSStatus UIDriver::CloseWindow(const std::string& window) {
  WindowRef w = FindWindowNamed(window);
  WindowAttributes attributes = 0;
  if (w == nullptr || GetWindowAttributes(w, &attributes) != noErr) return paramErr;
  if (!(attributes & kWindowCloseBoxAttribute)) return errControlNotFound;  // no close box to click
  CloseWindowFromUser(w);
  return noErr;
}

OSStatus UIDriver::Hover(const std::string& window, ControlID id) {
  WindowRef w = FindWindowNamed(window);
  ControlRef c = nullptr;
  if (w == nullptr || GetControlByID(w, &id, &c) != noErr) return errControlNotFound;
  Rect b{};
  (void)GetControlBounds(c, &b);
  // Aims at the middle of the control in window coordinates: top 10 and bottom 31 give v = 20, the
  // half being dropped.
  return HoverAt(window, Point{SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)});
}

OSStatus UIDriver::HoverAt(const std::string& window, Point local) {
  WindowRef w = FindWindowNamed(window);
  if (w == nullptr) return paramErr;
  Rect content{};
  (void)GetWindowBounds(w, kWindowContentRgn, &content);
  // MoveMouseTo wants global coordinates, so the content's origin is added: local v 20, h 30 in a
  // window whose content starts at top 44, left 10 becomes v 64, h 40. Enter and exit handlers
  // have run by the time this returns.
  MoveMouseTo(Point{SInt16(local.v + content.top), SInt16(local.h + content.left)});
  return noErr;
}

OSErr UIDriver::SendAppleEvent(AEEventClass eventClass, AEEventID eventID, const std::string& text,
                               std::string* replyText) {
  AppleEvent event, reply;
  // Makes the reply an empty descriptor, so disposing of it at the end is valid even if the event
  // is never sent.
  AEInitializeDesc(&reply);
  OSErr e = AECreateAppleEvent(eventClass, eventID, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
  if (e != noErr) return e;
  if (!text.empty()) e = AEPutParamPtr(&event, keyDirectObject, typeUTF8Text, text.data(), Size(text.size()));
  if (e == noErr) e = AESend(&event, &reply, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
  if (e == noErr && replyText != nullptr) {
    replyText->clear();
    Size size = 0;
    if (AESizeOfParam(&reply, keyDirectObject, nullptr, &size) == noErr) {
      // The size asked for is that of the data as stored, while the text is fetched as UTF-8 and
      // may be longer: a two-byte UTF-16 unit can become three bytes. Ten stored bytes get a
      // buffer of 38, and size is then overwritten with the length really delivered.
      std::string buf(size_t(size) * 3 + 8, '\0');
      if (AEGetParamPtr(&reply, keyDirectObject, typeUTF8Text, nullptr, buf.data(), Size(buf.size()), &size) == noErr)
        *replyText = buf.substr(0, size_t(size));
    }
    SInt32 err = 0;
    // An error number the handler put in the reply replaces the successful send result; a reply
    // without one leaves noErr.
    if (AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, &err, 4, nullptr) == noErr) e = OSErr(err);
  }
  AEDisposeDesc(&reply);
  AEDisposeDesc(&event);
  return e;
}

// Lists hidden windows and controls too, marked as such. A control's line may read: control 'ABCD'
// 5 checkbox <Show> value 1 bounds 10 20 30 120. State words such as disabled or default appear
// only when they apply.
std::string UIDriver::Snapshot() {
  std::ostringstream out;
  WindowRef front = FrontWindow();
  for (WindowRef w : GetWindowList()) {
    Rect b;
    (void)GetWindowBounds(w, kWindowContentRgn, &b);
    out << "window <" << GetWindowTitleUTF8(w) << ">";
    if (!GetWindowNibName(w).empty()) out << " nib <" << GetWindowNibName(w) << ">";
    DialogRef d = GetDialogFromWindow(w);
    if (d != nullptr && GetDialogID(d) != 0) out << " dialog " << GetDialogID(d);
    out << " class " << GetWindowClassOf(w) << " bounds " << RectText(b)
        << (IsWindowVisible(w) ? " visible" : " hidden") << (w == front ? " front" : "")
        << (w == GetAppModalWindow() || (d != nullptr && d == GetCurrentModalDialog()) ? " modal" : "") << "\n";
    for (ControlRef c : GetWindowControls(w)) {
      ControlID id{0, 0};
      (void)GetControlID(c, &id);
      DialogItemIndex item = ToolboxDialogItemOf(c);
      out << "  ";
      // Dialog items are named by the number clickitem takes, other controls by the signature and
      // ID that click takes.
      if (item > 0) out << "item " << item;
      else out << "control " << Code(id.signature) << " " << id.id;
      ControlModelKind k = GetControlModelKind(c);
      out << " " << KindName(k);
      std::string text = item > 0 && k == kControlKindStaticText ? GetDialogItemShownText(d, item)
                                                                 : GetControlTextUTF8(c);
      if (!text.empty()) out << " <" << text << ">";
      if (k != kControlKindStaticText && k != kControlKindEditText && k != kControlKindPushButton)
        out << " value " << GetControl32BitValue(c);
      auto items = GetControlItemsUTF8(c);
      if (!items.empty()) {
        out << " items";
        for (auto& i : items) out << " <" << i << ">";
      }
      if (!IsControlEnabled(c) || !IsControlActive(c)) out << " disabled";
      if (!IsControlVisible(c)) out << " hidden";
      // The item > 0 test keeps a control that is no dialog item from matching a default item of
      // 0.
      if (IsDefaultButton(c) || (item > 0 && item == GetDialogDefaultItem(d))) out << " default";
      out << " bounds " << RectText(*GetControlBounds(c, &b)) << "\n";
    }
  }
  std::string tag;
  Rect hot{};
  // The help tag comes last, and only while one is shown, so a snapshot after a hover shows
  // whether the tip came up.
  if (GetCurrentHelpTag(&tag, &hot)) out << "tag <" << tag << "> bounds " << RectText(hot) << "\n";
  return out.str();
}

// Joins the end of the same queue that scripts use; an empty window name means the action need not
// wait.
void UIDriver::When(const std::string& window, std::function<void(UIDriver&)> action) {
  steps_.push_back({window, std::move(action)});
}

bool UIDriver::Ready(const Step& step) const {
  return step.window.empty() || FindWindowNamed(step.window) != nullptr;
}

// Looks at the head of the queue only: a later step whose window is already there still waits its
// turn. Runs at most one step per call.
bool UIDriver::RunReadyStep() {
  if (steps_.empty() || !Ready(steps_.front())) return false;
  // The step leaves the queue before its action runs. The action may enter a modal loop whose idle
  // source calls back here, and that call must find the next step, not this one again.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  step.action(*this);
  return true;
}

bool UIDriver::IdleSource(void* self) { return static_cast<UIDriver*>(self)->RunReadyStep(); }

// Checks the line and stores an action for later without touching any window. An empty line
// succeeds and leaves the step without an action.
bool UIDriver::ParseLine(const std::string& line, Step* step, std::string* error) {
  auto words = SplitScriptLine(line);
  if (words.empty()) return true;
  // "when <W> action <W> ..." waits for W like any action naming it.
  if (words[0] == "when" && words.size() > 2) words.erase(words.begin(), words.begin() + 2);
  const std::string& verb = words[0];
  auto fail = [&](const std::string& why) {
    *error = why + ": " + line;
    return false;
  };
  auto windowArg = [&](size_t i) { return i < words.size() ? Unwrap(words[i]) : std::string(); };
  // Keeps its own copy of the line, because the action runs long after parsing. Only the first
  // failure is recorded.
  auto check = [this, line](OSStatus s) {
    if (s != noErr && failure_.empty()) failure_ = "failed (" + std::to_string(s) + "): " + line;
  };
  // Word 1 without its brackets, so <*> becomes the "*" that means the front window.
  std::string w = windowArg(1);
  if (verb == "click" || verb == "type") {
    OSType sig;
    long n;
    if (words.size() < 4 || !IsText(words[1]) || !ParseCode(words[2], &sig) || !ParseInt(words[3], &n))
      return fail("expected " + verb + " <window> 'SIG' N");
    ControlID id{sig, SInt32(n)};
    if (verb == "type") {
      if (words.size() < 5) return fail("expected a <text>");
      std::string text = Unwrap(words[4]);
      *step = {w, [=](UIDriver& d) { check(d.Type(w, id, text)); }};
    } else {
      // Stays 0 unless the line goes on with item and a number, as in click <W> 'SIG' N item 3.
      long popup = 0;
      if (words.size() >= 6 && words[4] == "item" && !ParseInt(words[5], &popup)) return fail("bad item");
      *step = {w, [=](UIDriver& d) { check(d.Click(w, id, SInt32(popup))); }};
    }
  } else if (verb == "hover") {
    OSType sig;
    long n, v;
    if (words.size() >= 4 && IsText(words[1]) && ParseCode(words[2], &sig) && ParseInt(words[3], &n)) {
      ControlID id{sig, SInt32(n)};
      *step = {w, [=](UIDriver& d) { check(d.Hover(w, id)); }};
    } else if (words.size() >= 4 && IsText(words[1]) && ParseInt(words[2], &n) && ParseInt(words[3], &v)) {
      // The script gives H before V while Point takes v first: hover <W> 30 20 becomes v 20, h 30.
      Point p{SInt16(v), SInt16(n)};
      *step = {w, [=](UIDriver& d) { check(d.HoverAt(w, p)); }};
    } else {
      return fail("expected hover <window> 'SIG' N or hover <window> H V");
    }
  } else if (verb == "row") {
    OSType sig;
    long n, item;
    if (words.size() < 5 || !IsText(words[1]) || !ParseCode(words[2], &sig) || !ParseInt(words[3], &n) ||
        !ParseInt(words[4], &item) || item <= 0)
      return fail("expected row <window> 'SIG' N ITEMID");
    ControlID id{sig, SInt32(n)};
    *step = {w, [=](UIDriver& d) { check(d.ClickRow(w, id, UInt32(item))); }};
  } else if (verb == "pick") {
    long m, i;
    if (words.size() < 3 || !ParseInt(words[1], &m) || !ParseInt(words[2], &i)) return fail("expected pick ID ITEM");
    *step = {"", [=](UIDriver& d) { d.PickMenuItem(MenuID(m), MenuItemIndex(i)); }};
  } else if (verb == "clickitem") {
    long n;
    if (words.size() < 3 || !ParseInt(words[2], &n)) return fail("expected clickitem <window> N");
    *step = {w, [=](UIDriver& d) { check(d.ClickItem(w, DialogItemIndex(n))); }};
  } else if (verb == "button") {
    if (words.size() < 3) return fail("expected button <window> <title>");
    std::string title = Unwrap(words[2]);
    *step = {w, [=](UIDriver& d) { check(d.ClickButtonTitled(w, title)); }};
  } else if (verb == "close") {
    *step = {w, [=](UIDriver& d) { check(d.CloseWindow(w)); }};
  } else if (verb == "wait") {
    *step = {w, [](UIDriver&) {}};
  } else if (verb == "key") {
    if (words.size() < 2) return fail("expected key NAME");
    // Apart from the three names, the word's first character is the key, so key y sends 'y'.
    char k = words[1] == "return" ? '\r' : words[1] == "escape" ? char(27) : words[1] == "enter" ? char(3) : words[1][0];
    *step = {"", [=](UIDriver& d) { d.PressKey(k); }};
  } else if (verb == "menu") {
    long m, i;
    if (words.size() < 3 || !ParseInt(words[1], &m) || !ParseInt(words[2], &i)) return fail("expected menu ID ITEM");
    *step = {"", [=](UIDriver& d) { check(d.ChooseMenu(MenuID(m), MenuItemIndex(i))); }};
  } else if (verb == "command") {
    OSType c;
    if (words.size() < 2 || !ParseCode(words[1], &c)) return fail("expected command 'CMND'");
    *step = {"", [=](UIDriver& d) { check(d.ChooseCommand(c)); }};
  } else if (verb == "hold") {
    UInt32 mods = 0;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string& m = words[i];
      // A word that is no modifier gives 0 and fails the line at parse time, before anything is
      // held.
      UInt32 bit = m == "cmd" ? cmdKey : m == "option" ? optionKey : m == "shift" ? shiftKey : m == "control" ? controlKey : 0;
      if (bit == 0) return fail("unknown modifier " + m);
      mods |= bit;
    }
    *step = {"", [=](UIDriver& d) { d.Hold(mods); }};
  } else if (verb == "release") {
    *step = {"", [](UIDriver& d) { d.Release(); }};
  } else if (verb == "advance") {
    char* end;
    double s = words.size() > 1 ? std::strtod(words[1].c_str(), &end) : -1;
    // The word count is tested first because end is set only when there is a word to convert. Zero
    // seconds is accepted, a negative time is not.
    if (words.size() < 2 || *end != 0 || s < 0) return fail("expected advance SECONDS");
    *step = {"", [=](UIDriver& d) { d.Advance(s); }};
  } else if (verb == "send") {
    OSType c, id;
    if (words.size() < 3 || !ParseCode(words[1], &c) || !ParseCode(words[2], &id)) return fail("expected send 'CLSS' 'EVID'");
    std::string text = words.size() > 3 ? Unwrap(words[3]) : "";
    *step = {"", [this, c, id, text, check](UIDriver& d) {
               std::string reply;
               OSErr e = d.SendAppleEvent(c, id, text, &reply);
               // An error from the event is written to the output, for example "reply 0 <text>" on
               // success, and does not stop the script.
               if (output_) *output_ += "reply " + std::to_string(e) + (reply.empty() ? "" : " <" + reply + ">") + "\n";
             }};
  } else if (verb == "snapshot") {
    *step = {"", [this](UIDriver&) {
               if (output_) *output_ += Snapshot();
             }};
  } else if (hook_) {
    // A program command runs in order with the rest, from the loop.
    *step = {"", [this, words](UIDriver&) {
               std::string why;
               // The hook gets the words with the verb first and any "when" prefix removed. With a
               // hook set, an unknown verb therefore fails only when its turn comes, not at parse
               // time.
               if (!hook_(words, output_, &why) && failure_.empty()) failure_ = why;
             }};
  } else {
    return fail("unknown command");
  }
  return true;
}

// All lines are parsed before any runs, so a mistake in the last line means that nothing of the
// script has happened.
OSErr UIDriver::RunScript(const std::string& script, std::string* output, std::string* error) {
  std::string err;
  std::istringstream in(script);
  std::string line;
  std::deque<Step> parsed;
  output_ = output;
  failure_.clear();
  while (std::getline(in, line)) {
    auto words = SplitScriptLine(line);
    if (words.empty()) continue;
    Step step;
    if (!ParseLine(line, &step, &err)) {
      if (error) *error = err;
      output_ = nullptr;
      return paramErr;
    }
    if (step.action) parsed.push_back(std::move(step));
  }
  // Steps queued earlier through When stay ahead of the script's own.
  for (auto& s : parsed) steps_.push_back(std::move(s));
  while (!steps_.empty() && failure_.empty()) {
    // Ready steps run back to back; the event loop is entered only when the head of the queue is
    // waiting for its window.
    if (RunReadyStep()) continue;
    if (RunCurrentEventLoop(0.5) == eventLoopTimedOutErr) {
      failure_ = "window <" + steps_.front().window + "> never appeared";
    }
  }
  // Drops what a failure left over, so that the idle source cannot run those steps later, once the
  // script has ended.
  steps_.clear();
  // The string belongs to the caller, so the pointer is not kept beyond this call.
  output_ = nullptr;
  if (!failure_.empty()) {
    if (error) *error = failure_;
    return paramErr;
  }
  return noErr;
}
