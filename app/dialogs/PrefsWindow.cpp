// The preferences window: building it, loading and selecting its pages,
// its events and its poll timer.
#include "PrefsWindow.h"

#include <cstdio>
#include <cstring>

#include "DebugLog.h"
#include "DocDefaults.h"
#include "Gestalt.h"
#include "IBCarbonRuntime.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "PrefsControls.h"
#include "Resources.h"
#include "WindowPositions.h"

// Builds the preferences window from its nib with page 1 in place, and brings in each later page
// from its own nib the first time it is selected. Pages are joined to the window through the
// control table in the shared state: binding fills in the references, and filling, showing and
// hiding then work through them. The command handler and the poll timer receive that same state as
// their data. The frame must be bound before any page is loaded, because control 1 supplies the
// place where page controls are moved. Closing hides the window, so loaded pages and the state
// outlive it.
PrefsWindowState* gPrefsWindowState = nullptr;
WindowRef gPrefsWindow = nullptr;

namespace {

constexpr OSType kPrefPositionKey = FourCC("Pref");
constexpr SInt16 kPrefsCounterList = 131;  // item 1: the text between page and count

PrefsWindowServices gServices;

struct PageNib {
  const char* nib;     // nib file
  const char* window;  // window in it
  SInt32 paneID;       // pane control ('pref')
};
// Pages 2 to 9 (index = page).
constexpr PageNib kPageNibs[10] = {
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {"Defaults", "DefaultsPrefs", 1009},
    {"WarningsPrefs", "WarningsPrefs", 1002},
    {"KestraneRsrc", "FTCPrefs", 1003},
    {"KestraneRsrc", "FileChangePrefs", 1004},
    {"DiskErrors", "DiskErrorPrefs", 1005},
    {"FileErrors", "FileErrorPrefs", 1006},
    {"KestraneRsrc", "WendralPrefs", 1007},
    {"KestraneRsrc", "LogPrefs", 1008},
};

// The system version is packed in hexadecimal digits, so 0x104F is the highest value a 10.4 system
// could report: 10.4.9 gives 0x1049 and fails the test, 10.5.0 gives 0x1050 and passes. A failed
// Gestalt call counts as not above.
bool AboveTiger() {
  SInt32 version = 0;
  return Gestalt(gestaltSystemVersion, &version) == noErr && version > 0x104F;
}

// Looks controls up in the preferences window itself, so a page's controls must have been moved
// there first. Entry 0 has kind 0 and is skipped.
void BindPage(PrefsWindowState* s, SInt32 page) {
  for (PrefsControlEntry& e : s->controls) {
    if (e.kind == 0 || e.page != page) continue;
    ControlID id{kPrefSignature, SInt32(e.controlID)};
    // A failed lookup is stored as null, which ShowPage and the accessors treat as nothing to do.
    if (GetControlByID(s->window, &id, &e.control) != noErr) e.control = nullptr;
  }
}

// The decimal page number, item 1 of string list 131, then "9".
void WritePageCounter(PrefsWindowState* s) {
  Str255 between;
  GetIndString(between, kPrefsCounterList, 1);
  char number[16];
  std::snprintf(number, sizeof number, "%d", int(s->currentPage));
  Str255 text;
  text[0] = 0;
  // Appends to a Pascal string, whose byte 0 is its length, and cuts the text so that the length
  // never exceeds 255. With " of " as the text between, page 3 would give "3 of 9".
  auto append = [&text](const UInt8* bytes, size_t n) {
    n = std::min<size_t>(n, size_t(255 - text[0]));
    std::memcpy(text + 1 + text[0], bytes, n);
    text[0] = UInt8(text[0] + n);
  };
  append(reinterpret_cast<const UInt8*>(number), std::strlen(number));
  append(between + 1, between[0]);
  // This digit is written out here, so it has to change together with kPrefPageCount.
  append(reinterpret_cast<const UInt8*>("9"), 1);
  PrefSetText(s, 4, text);
}

// The nib's page menu carries one item more than there are pages; after
// item 4 is deleted items 1 to 9 are pages 1 to 9.
void AdjustPrefsPopupMenu(PrefsWindowState* s) {
  // Must run once per window, after the frame is bound: a second run would delete another item.
  ControlRef popup = s->controls[1].control;
  std::vector<std::string> items = GetControlItemsUTF8(popup);
  if (popup == nullptr || items.size() < 4) {
    LogMessage(kLogClassError, "PrefsWindow:AdjustPrefsPopupMenu: popup menu handle is NULL !");
    return;
  }
  // Offset 3 from zero is item 4. With ten items, nine remain, and the menu value can then be used
  // directly as the page number.
  items.erase(items.begin() + 3);
  SetControlItemsUTF8(popup, items);
  SetControl32BitMaximum(popup, SInt32(items.size()));
}

// Moves the pane into the preferences window and, with it, the page's own
// controls: the model keeps no view tree, so each control moves by itself.
// Any control of the preferences window stands for its content view.
void MovePageIn(PrefsWindowState* s, WindowRef pageWindow) {
  ControlRef content = s->controls[1].control;
  if (content == nullptr) return;
  for (ControlRef c : GetWindowControls(pageWindow)) (void)HIViewAddSubview(content, c);
}

// The caller owns the returned string. The two kept in the state are released when the window is
// torn down.
CFStringRef CopyControlText(ControlRef c) {
  if (c == nullptr) return nullptr;
  return CFStringCreateWithCString(nullptr, GetControlTextUTF8(c).c_str(), kCFStringEncodingUTF8);
}

// Does nothing for a page already loaded, so SelectPrefsPage can call it on every selection. Page
// 1 is marked as loaded during installation and never gets here with work to do.
void LoadPage(PrefsWindowState* s, SInt32 page) {
  if (page < 0 || page > kPrefPageCount || s->pageLoaded[page]) return;
  if (page >= 2) {
    const PageNib& p = kPageNibs[page];
    IBNibRef nib = nullptr;
    CFStringRef nibName = CFStringCreateWithCString(nullptr, p.nib, kCFStringEncodingUTF8);
    CFStringRef windowName = CFStringCreateWithCString(nullptr, p.window, kCFStringEncodingUTF8);
    WindowRef pageWindow = nullptr;
    OSStatus err = CreateNibReference(nibName, &nib);
    if (err == noErr) {
      err = CreateWindowFromNib(nib, windowName, &pageWindow);
      if (err != noErr) {
        LogMessage(kLogClassError,
                   "PrefsWindow:BuildSchedulePage: ERROR ^1 from 'CreateWindowFromNib' trying to get 'PrefsSchedule' window.",
                   err);
      }
    }
    if (pageWindow != nullptr) {
      // The order matters: the pane is found while it still belongs to the page's window, the
      // controls are moved, then bound in their new window, and the emptied window is disposed of
      // last. Disposing of it earlier would take the controls with it.
      ControlID paneID{kPrefSignature, p.paneID};
      ControlRef pane = nullptr;
      if (GetControlByID(pageWindow, &paneID, &pane) == noErr) s->pagePane[page] = pane;
      MovePageIn(s, pageWindow);
      BindPage(s, page);
      DisposeWindow(pageWindow);
    }
    if (nib != nullptr) DisposeNibReference(nib);
    CFRelease(nibName);
    CFRelease(windowName);
  } else if (page != 1) {
    LogMessage(kLogClassError, "PrefsWindow:LoadPage: ERROR - Cannot find window for page ^1.", page);
  }
  if (page == 6) {
    // The unit words: "other" from 505, "one" from 506, which is never shown.
    s->unitTextOther = CopyControlText(PrefsEntry(s, 505)->control);
    s->unitTextOne = CopyControlText(PrefsEntry(s, 506)->control);
    PrefHide(s, 506);
    // Changing the entry's page keeps ShowPage from showing the control along with the rest of
    // page 6.
    PrefsEntry(s, 506)->page = kPrefNeverShown;
  } else if (page == 8) {
    // Hiding comes first, because PrefHide needs the reference. Once that is null, ShowPage passes
    // over the control.
    PrefHide(s, 705);
    PrefsEntry(s, 705)->control = nullptr;
  }
  FillPrefsPage(s, page);
  s->pageLoaded[page] = 1;  // also when a step failed: never tried again
}

// Applies one state to every bound control of the page, so controls that must stay hidden have to
// be hidden again after a page is shown.
void ShowPage(PrefsWindowState* s, SInt32 page, bool show) {
  if (ControlRef pane = s->pagePane[page]; pane != nullptr) (show ? ShowControl : HideControl)(pane);
  for (PrefsControlEntry& e : s->controls) {
    if (e.kind == 0 || e.page != page || e.control == nullptr) continue;
    (show ? ShowControl : HideControl)(e.control);
  }
}

void PrefsPollTimer(EventLoopTimerRef, void* data) { PrefsPollCurrentPage(static_cast<PrefsWindowState*>(data)); }

OSStatus PrefsWindowEventHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* s = static_cast<PrefsWindowState*>(data);
  UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassWindow && kind == kEventWindowDragCompleted) {
    SaveWindowPosition(s->window, kPrefPositionKey);
    gPrefsChanged = true;
    // Reported as not handled so that other handlers still see the end of the drag.
    return eventNotHandledErr;
  }
  if (eventClass == kEventClassWindow && kind == kEventWindowClose) {
    HideWindow(s->window);
    // Reporting the close as handled keeps the standard handler from disposing of the window,
    // which gPrefsWindow still refers to.
    return noErr;
  }
  if (eventClass == kEventClassCommand && kind == kEventProcessCommand) {
    // Zeroed first, so if the parameter cannot be read the command is 0 and not a stray value.
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                            &command);
    if (command.commandID == FourCC("log ")) {
      if (gServices.selectMainLogWindow != nullptr) gServices.selectMainLogWindow();
      return noErr;
    }
    return PrefsCommandHandler(s, command.commandID) ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
  }
  return eventNotHandledErr;
}

}  // namespace

const PrefsWindowServices& PrefsServices() { return gServices; }
void SetPrefsWindowServices(const PrefsWindowServices& services) { gServices = services; }

// The old page is hidden while currentPage still names it, and the new one is loaded before it is
// shown, since ShowPage needs bound controls.
void SelectPrefsPage(PrefsWindowState* s, SInt32 page) {
  if (page == s->currentPage || page < 1 || page > kPrefPageCount) return;
  ShowPage(s, s->currentPage, false);
  s->currentPage = page;
  LoadPage(s, page);
  ShowPage(s, page, true);
  // ShowPage has just shown everything on page 1, so this must follow it.
  if (page == 1 && AboveTiger()) PrefHide(s, 106);
  if (page == 6) PrefHide(s, 506);
  // Keeps the pop-up in step when the page was chosen by other means than the menu.
  PrefSetValue(s, 1, page);
  WritePageCounter(s);
}

OSStatus InstallPrefsWindow() {
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("GeneralPrefs"), &nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "PrefsWindow:InstallPrefsWindow: ERROR ^1 from 'CreateNibReference' trying to get 'KestraneRsrc' file ref.",
               err);
    return err;
  }
  WindowRef window = nullptr;
  err = CreateWindowFromNib(nib, CFSTR("GeneralPrefs"), &window);
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "PrefsWindow:InstallPrefsWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get setup window.", err);
    return err;
  }
  // The braces zero every field. The null and zero checks on references, strings, the timer and
  // pageLoaded rely on this.
  auto* s = new PrefsWindowState{};
  gPrefsWindowState = s;
  gPrefsWindow = window;
  s->window = window;
  (void)GetWindowBounds(window, kWindowContentRgn, &s->contentBounds);
  s->contentWidth = SInt16(s->contentBounds.right - s->contentBounds.left);
  s->contentHeight = SInt16(s->contentBounds.bottom - s->contentBounds.top);
  SetWindowRefConPtr(window, GetDefaultDocWinInfo());
  // Has to come before any BindPage, which skips entries without a kind.
  FillPrefsControlTable(s);
  static const EventTypeSpec kEvents[] = {{kEventClassCommand, kEventProcessCommand},
                                          {kEventClassWindow, kEventWindowClose},
                                          {kEventClassWindow, kEventWindowDragCompleted}};
  err = InstallEventHandler(GetWindowEventTarget(window), PrefsWindowEventHandler, 3, kEvents, s, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "PrefsWindow:InstallPrefsWindow: ERROR ^1 from 'InstallWindowEventHandler' installing setup window handler.",
               err);
    return err;
  }
  BindPage(s, 0);
  if (ControlRef counter = s->controls[4].control; counter != nullptr) {
    ControlFontStyleRec style{};
    // The flag makes only the justification field count, and 1 means centred.
    style.flags = kControlUseJustMask;
    style.just = 1;
    (void)SetControlData(counter, kControlEntireControl, kControlFontStyleTag, sizeof style, &style);
  }
  // Page 1 lives in the window's own nib, so it is bound and filled here without LoadPage, and
  // marked as loaded to keep it from being filled again.
  BindPage(s, 1);
  FillPrefsPage(s, 1);
  if (AboveTiger()) PrefHide(s, 106);
  s->pageLoaded[1] = 1;
  s->currentPage = 1;
  AdjustPrefsPopupMenu(s);
  WritePageCounter(s);
  PlaceWindowAtSavedPosition(window, kPrefPositionKey);
  // First fires after half a second, then once a second, and keeps running while the window is
  // hidden. Failure is only logged: the window works on without polling.
  err = InstallEventLoopTimer(GetMainEventLoop(), 0.5, 1.0, PrefsPollTimer, s, &s->timer);
  if (err != noErr) {
    LogMessage(kLogClassError, "AboutWindow:StartKeydownTestTimer: ERROR ^1 from 'InstallEventLoopTimer'!", err);
    s->timer = nullptr;
  }
  return noErr;
}

// Builds the window on first use. Later calls bring back the same one, on the page it was left at.
void ShowPrefsWindow() {
  if (gPrefsWindow == nullptr && InstallPrefsWindow() != noErr) return;
  if (gPrefsWindow == nullptr) return;
  ShowWindow(gPrefsWindow);
  SelectWindow(gPrefsWindow);
}

void HidePrefsWindow() {
  if (gPrefsWindow != nullptr) HideWindow(gPrefsWindow);
}

void UpdatePrefsWarningsCheckbox() {
  PrefsRecord* p = GetPrefsRecord();
  if (gPrefsWindowState == nullptr || p == nullptr || !gPrefsWindowState->pageLoaded[3]) return;
  // The preference is stored in the negative, so true clears the box. If page 3 is not loaded yet,
  // nothing is lost: loading fills it from the record.
  PrefSetCheck(gPrefsWindowState, 215, !p->pNoOlderReplacesNewerWarning);
}

void RefreshWendralPrefsPage() {
  PrefsWindowState* s = gPrefsWindowState;
  PrefsRecord* p = GetPrefsRecord();
  if (s == nullptr || p == nullptr || !s->pageLoaded[8]) return;
  // A set preference gives 1 (off), a clear one 2 (on). If 2 is stored and the preference becomes
  // set, 1 differs from 2 and the page is refilled; an unchanged choice leaves the controls alone.
  SInt32 choice = p->pWendralDisabled ? 1 : 2;
  if (choice == s->wendralChoice) return;
  s->wendralChoice = choice;
  FillPrefsPage(s, 8);
}

void ResetPrefsWindowForTesting() {
  PrefsWindowState* s = gPrefsWindowState;
  if (s != nullptr) {
    // The timer and the window's event handler both hold the state pointer, so both must be gone
    // before the state is deleted. Clearing the globals afterwards lets ShowPrefsWindow build a
    // new window.
    if (s->timer != nullptr) (void)RemoveEventLoopTimer(s->timer);
    if (s->unitTextOther != nullptr) CFRelease(s->unitTextOther);
    if (s->unitTextOne != nullptr) CFRelease(s->unitTextOne);
    if (IsValidWindowPtr(s->window)) DisposeWindow(s->window);
    delete s;
  }
  gPrefsWindowState = nullptr;
  gPrefsWindow = nullptr;
}
