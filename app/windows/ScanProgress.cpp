/*
 * Builds a single window that shows the progress of a scan and lets the user stop it.
 * OpenScanWindow measures a dialog used as a layout template, makes the window and its controls,
 * then hands the scan model a table of functions (ScanWindowView) through which it changes bar,
 * message and count. Clicks, keys and the close box go the other way and end in
 * CancelScanProgress. The callbacks at the end feed the scan's counts to the model while a scan is
 * active. Window and controls are shared globals that may be null, so the drawing helpers test
 * them first.
 */
#include "ScanProgress.h"

#include <cstring>

#include "DebugLog.h"
#include "Dialogs.h"
#include "DocWindows.h"
#include "FormatUtils.h"
#include "Icons.h"
#include "KPPrefsCore.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "ScanWindowHooks.h"
#include "TextUtils.h"
#include "Utility.h"
#include "WindowResources.h"

WindowRef gScanWindow = nullptr;

namespace {

ScanWindowCallbacks gScanWindowCallbacks;
ScanWindowCallbacks* gWindowCallbacks = &gScanWindowCallbacks;  // what OpenScanWindow installs

constexpr SInt16 kScanWindowManagerKind = 13;
constexpr UInt8 kNoCountText[1] = {0};
constexpr OSType kAppCreator = FourCC("Krev");
constexpr OSType kAppType = FourCC("APPL");

// Layout slots and the dialog items they come from.
constexpr int kSlotMessage = 1;
constexpr int kSlotBar = 2;
constexpr int kSlotStop = 3;
constexpr int kSlotCount = 4;
constexpr int kSlotTitle = 5;
constexpr int kSlotIcon = 6;
constexpr int kSlotWindow = 7;
// Indexed by slot: the Stop slot (3) takes its rectangle from dialog item 2. Slots 0 and 7 have no
// item; slot 7 gets the window's size instead.
constexpr DialogItemIndex kSlotItems[kScanLayoutSlots] = {0, 4, 15, 2, 16, 1, 3, 0};

Rect gScanLayout[kScanLayoutSlots]{};
bool gScanLayoutLoaded = false;

// The window's controls, by 'CNTL' ID - 351.
ControlRef gControls[5]{};

// Returns a reference so that OpenScanWindow can store into the slot. There is no range check
// here, so an ID from outside must go through ScanWindowControl.
ControlRef& ControlFor(SInt16 cntlID) { return gControls[cntlID - kScanMessageCNTL]; }

// The text is a Pascal string: text[0] is its length and the characters start at text + 1. Drawing
// at once avoids waiting for an update event.
void SetText(ControlRef control, ConstStr255Param text) {
  if (control == nullptr) return;
  (void)SetControlData(control, 0, kControlStaticTextTextTag, text[0], text + 1);
  Draw1Control(control);
}

void PlaceControl(ControlRef control, int slot) {
  if (control == nullptr) return;
  const Rect r = ScanWindowLayoutRect(slot);
  MoveControl(control, r.left, r.top);
  SizeControl(control, SInt16(r.right - r.left), SInt16(r.bottom - r.top));
}

// The message of a kind from string list 158.
SInt16 MessageItem(SInt16 kind) {
  switch (kind) {
    case kScanMessagePreview: return 7;
    case kScanMessageComparing: return 4;
    case kScanMessageConflicts: return 6;
    default: return 5;
  }
}

void ShowWindowNow() {
  if (gScanWindow == nullptr) return;
  ShowWindow(gScanWindow);
  SelectWindow(gScanWindow);
}

void HideWindowNow() {
  if (gScanWindow != nullptr) HideWindow(gScanWindow);
}

// An indeterminate bar ignores value and maximum, so callers may pass anything for them.
void SetBar(Boolean indeterminate, SInt32 value, SInt32 maximum) {
  ControlRef bar = ControlFor(kScanBarCNTL);
  if (bar == nullptr) return;
  Boolean on = indeterminate;
  (void)SetControlData(bar, 0, kControlProgressBarIndeterminateTag, sizeof on, &on);
  if (!indeterminate) {
    // The maximum goes first because a control pins its value to its range: with an old maximum of
    // 100, a value of 300 out of 500 would stick at 100.
    SetControl32BitMaximum(bar, maximum);
    SetControl32BitValue(bar, value);
  }
  Draw1Control(bar);
}

void SetMessage(SInt16 kind) {
  Str255 text;
  GetIndString(text, kScanTextsID, MessageItem(kind));
  SetText(ControlFor(kScanMessageCNTL), text);
  // A running scan may not return to the event loop soon, so the new text is pushed to the screen
  // here.
  if (gScanWindow != nullptr) QDFlushPortBuffer(gScanWindow, nullptr);
}

// A null count leaves the text empty and so blanks the field, which differs from a count of zero,
// shown as a number.
void SetCount(const UInt32* count) {
  Str255 text{};
  if (count != nullptr) {
    Str255 number;
    NumToString(long(*count), number);
    AddThousandsSeparators(number);
    GetIndString(text, kScanTextsID, 2);
    SubstituteCaretParamsP(text, number, nullptr, nullptr, nullptr);
  }
  SetText(ControlFor(kScanCountCNTL), text);
}

// The controls of the model need no idle time; the pass keeps the window drawn.
void IdleWindowControls() {
  if (gScanWindow != nullptr && IsWindowVisible(gScanWindow)) QDFlushPortBuffer(gScanWindow, nullptr);
}

// Stays null until SetScanWindowMenuSwitch is called; until then EnableMenus does nothing.
void (*gEnableMenus)(Boolean enable) = nullptr;

void EnableMenus(Boolean enable) {
  if (gEnableMenus != nullptr) gEnableMenus(enable);
}

}  // namespace

// The dialog serves as a template for positions and is disposed of once measured. If it can't be
// loaded, the rectangles keep their former values.
void LoadScanWindowLayout() {
  DialogRef dialog = GetNewDialog(kScanLayoutDialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return;
  for (int slot = 1; slot < kSlotWindow; ++slot) {
    DialogItemType type = 0;
    Handle handle = nullptr;
    (void)type;
    GetDialogItem(dialog, kSlotItems[slot], &type, &handle, &gScanLayout[slot]);
  }
  (void)GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &gScanLayout[kSlotWindow]);
  const Rect& w = gScanLayout[kSlotWindow];
  // Moves the bounds to the origin, leaving just the size: top 100, left 200, bottom 220, right
  // 600 becomes 0, 0, 120, 400. Although w refers to the slot being assigned, the new Rect is
  // complete before it is stored.
  gScanLayout[kSlotWindow] = Rect{0, 0, SInt16(w.bottom - w.top), SInt16(w.right - w.left)};
  DisposeDialog(dialog);
  gScanLayoutLoaded = true;
}

Rect ScanWindowLayoutRect(int slot) {
  // Slot 0 is never filled, so a slot out of range yields an empty rectangle.
  if (slot <= 0 || slot >= kScanLayoutSlots) return gScanLayout[0];
  return gScanLayout[slot];
}

// A second call just brings the existing window forward; it neither rebuilds the controls nor
// installs the callbacks again.
void OpenScanWindow() {
  if (gScanWindow != nullptr) {
    ShowWindowNow();
    return;
  }
  LoadScanWindowLayout();
  WindowRef window = GetNewCWindow(kScanWindowWINDID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (window == nullptr) {
    LogMessage(kLogClassError, "ScanProgress:OpenScanWindow: can't make window 'WIND' ^1.", kScanWindowWINDID);
    return;
  }
  DocWinInfo* info = NewDocWinInfo(window);
  if (info == nullptr) {
    DisposeWindow(window);
    return;
  }
  info->docWindow = window;
  info->kindWord1 = 0;
  info->kindWord2 = 0;
  info->docModified = 0;
  info->docName.length = 0;
  info->windowKind = kScanProgressWindowKind;
  info->recordSignature = kScanWindowTag;
  // Set only once window and record both exist, so a failed attempt leaves it null and the next
  // call tries again.
  gScanWindow = window;
  SetWindowKind(window, kScanWindowManagerKind);
  // TextFont and TextSize act on the current port, so the window must be made current first.
  SetPort(window);
  TextFont(1);
  TextSize(12);
  const Rect size = ScanWindowLayoutRect(kSlotWindow);
  // With an empty layout the window keeps the size from its resource.
  if (size.right > size.left && size.bottom > size.top)
    SizeWindow(window, SInt16(size.right - size.left), SInt16(size.bottom - size.top), true);
  // Relies on the control IDs being consecutive from message to title. A control that can't be
  // made stays null.
  for (SInt16 id = kScanMessageCNTL; id <= kScanTitleCNTL; ++id) ControlFor(id) = GetNewControl(id, window);
  PlaceControl(ControlFor(kScanMessageCNTL), kSlotMessage);
  PlaceControl(ControlFor(kScanStopCNTL), kSlotStop);
  PlaceControl(ControlFor(kScanBarCNTL), kSlotBar);
  PlaceControl(ControlFor(kScanCountCNTL), kSlotCount);
  PlaceControl(ControlFor(kScanTitleCNTL), kSlotTitle);
  Str255 title;
  GetIndString(title, kScanTextsID, 1);
  SetText(ControlFor(kScanTitleCNTL), title);
  SetText(ControlFor(kScanCountCNTL), kNoCountText);
  if (const PrefsRecord* prefs = GetPrefsRecord()) {
    MoveWindowToSavedTopLeft(window, Point{prefs->pScanWindowTop, prefs->pScanWindowLeft});
  }
  // Installed last, when the controls are in place for the model's first calls.
  ScanWindowView view{};
  view.show = ShowWindowNow;
  view.hide = HideWindowNow;
  view.setBar = SetBar;
  view.setMessage = SetMessage;
  view.setCount = SetCount;
  view.idleControls = IdleWindowControls;
  view.enableMenus = EnableMenus;
  InstallScanWindowView(view);
  InstallScanCallbacks(gWindowCallbacks);
}

// Null brings back the built-in callbacks. The choice takes effect when OpenScanWindow next builds
// a window, and only the pointer is kept, so the object must outlive its use.
void UseScanWindowCallbacks(ScanWindowCallbacks* callbacks) {
  gWindowCallbacks = callbacks != nullptr ? callbacks : &gScanWindowCallbacks;
}

void SetScanWindowMenuSwitch(void (*enableMenus)(Boolean enable)) { gEnableMenus = enableMenus; }

ControlRef ScanWindowControl(SInt16 cntlID) {
  if (cntlID < kScanMessageCNTL || cntlID > kScanTitleCNTL) return nullptr;
  return ControlFor(cntlID);
}

// The window is hidden, not disposed of, so OpenScanWindow can show it again.
void ScanWindowCloseBox(WindowRef window) {
  CancelScanProgress();
  HideWindow(window);
}

void ScanWindowControlClick(WindowRef, ControlRef control, ControlPartCode, Point where) {
  // The null test matters: without it, a click on no control would match a Stop button that was
  // never made.
  if (control == nullptr || control != ControlFor(kScanStopCNTL)) return;
  // TrackControl returns 0 when the mouse is released outside the button, which leaves the scan
  // running.
  if (TrackControl(control, where, nullptr) != 0 && GetScanProgress().stopEnabled) CancelScanProgress();
}

void ScanWindowContentClick(WindowRef, Point, EventModifiers) {}

void ScanWindowKeyDown(WindowRef, char charCode, EventModifiers modifiers) {
  // 27 is the Escape character; Command-period does the same. The two highlight calls flash the
  // Stop button as if clicked.
  if (charCode == 27 || ((modifiers & cmdKey) != 0 && charCode == '.')) {
    if (ControlRef stop = ControlFor(kScanStopCNTL)) {
      HiliteControl(stop, kControlButtonPart);
      HiliteControl(stop, 0);
    }
    CancelScanProgress();
    return;
  }
  SysBeep(1);
}

void ScanWindowUpdate(WindowRef window) {
  SetPort(window);
  IconRef icon = nullptr;
  // GetIconRef acquires a reference, which is released after plotting.
  if (GetIconRef(0, kAppCreator, kAppType, &icon) == noErr && icon != nullptr) {
    const Rect r = ScanWindowLayoutRect(kSlotIcon);
    (void)PlotIconRef(&r, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, icon);
    (void)ReleaseIconRef(icon);
  }
}

void ScanWindowMoved(WindowRef window, DocWinInfo*) {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs == nullptr) return;
  Point topLeft{};
  GetWindowTopLeft(window, &topLeft);
  // Preferences are marked changed only if the corner really moved. OpenScanWindow reads these two
  // fields back.
  if (prefs->pScanWindowTop != topLeft.v || prefs->pScanWindowLeft != topLeft.h) {
    prefs->pScanWindowTop = topLeft.v;
    prefs->pScanWindowLeft = topLeft.h;
    gPrefsChanged = true;
  }
}

void ScanWindowActivate(WindowRef, Boolean active) {
  for (ControlRef control : gControls) {
    if (control == nullptr) continue;
    if (active) (void)ActivateControl(control);
    else (void)DeactivateControl(control);
  }
}

void DisposeScanWindowForTesting() {
  // Callbacks and view are detached before the window goes, so the model is not left with
  // functions for a window being torn down.
  InstallScanCallbacks(nullptr);
  InstallScanWindowView(ScanWindowView{});
  if (gScanWindow != nullptr) DisposeDocWinInfoWindow(gScanWindow);
  gScanWindow = nullptr;
  for (ControlRef& control : gControls) control = nullptr;
  gScanLayoutLoaded = false;
}

// ---- the local scan's calls ----------------------------------------------------------

Boolean ScanWindowCallbacks::IsScanCancelled() { return GetScanProgress().active && IdleScanProgress(); }
// Folders and files add to the same scanned tally; matched folders go to the compared one.
void ScanWindowCallbacks::CountScannedFolder() {
  if (GetScanProgress().active) AddScannedItems(1);
}
void ScanWindowCallbacks::CountScannedFile() {
  if (GetScanProgress().active) AddScannedItems(1);
}
void ScanWindowCallbacks::CountMatchedFolder() {
  if (GetScanProgress().active) AddComparedItems(1);
}
// This and the three functions below answer with fixed values and show no dialog.
SInt16 ScanWindowCallbacks::AskAliasResolveError(const FSRef*, OSErr) { return kCantFindStop; }
SInt16 ScanWindowCallbacks::AskAliasWithinTopFolder(const FSRef*) { return kAliasStop; }
Boolean ScanWindowCallbacks::AskFolderAlreadyScanned(const FSRef*) { return true; }
SInt16 ScanWindowCallbacks::HandleCantFindFolder(Boolean, SInt16, const FolderSpec*) { return kCantFindStop; }
