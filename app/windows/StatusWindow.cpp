// The status window: its controls, the table of items, sizes and times, the
// three buttons, and the copy engine's control calls behind them.
#include "StatusWindow.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "CFString.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DocWindows.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "IBCarbonRuntime.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TextUtils.h"
#include "WindowPositions.h"

// Null until CreateStatusWindow succeeds. Closing hides the window, so this reference and its
// record stay valid from run to run.
WindowRef gStatusWindow = nullptr;

namespace {

// Signature of the control IDs in the nib; FindStatusControl combines it with a number. kStatusKey
// below instead marks the window's info record and its saved position.
constexpr OSType kStatusSig = FourCC("stup");
constexpr OSType kStatusKey = FourCC("Stat");
// One frame, three row labels, three column headers and nine values.
constexpr SInt16 kTableControlCount = 16;

StatusRecord* gStatusRecord = nullptr;  // the record of gStatusWindow

// These adapters give the MPCopy calls the void pointer signature of RunControl. The pointer they
// receive must be an MPCopyContext, so a record whose engineRef is something else needs its own
// control table.
void LocalPause(void* e) { PauseMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalResume(void* e) { ContinueMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalStop(void* e) { StopMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalSkip(void* e) { SkipMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalRetry(void* e) { RetryMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalCancel(void* e) { CancelMPCopy(static_cast<MPCopyContext*>(e)); }
void LocalErrors(void* e, SInt32* code, SInt32* message, Handle* path, Boolean* isFile) {
  GetMPCopyErrors(static_cast<MPCopyContext*>(e), code, message, path, isFile);
}

// A record with its own control table uses it; the others fall back to the copy engine in this
// process.
const RunControl& ControlOf(const StatusRecord* r) {
  return r->control != nullptr ? *r->control : LocalRunControl();
}

// Null when the window has no such control. Callers keep that null in the record, and the drawing
// and button code skips it.
ControlRef FindStatusControl(WindowRef window, SInt32 id) {
  ControlID cid{kStatusSig, id};
  ControlRef control = nullptr;
  return GetControlByID(window, &cid, &control) == noErr ? control : nullptr;
}

// The control of a value field (10 to 18), by the table's column order.
ControlRef FieldControl(StatusRecord* r, SInt16 field) {
  // Fields 10, 12, 11 are column 1; 13, 15, 14 column 2; 16, 18, 17 column 3.
  static const SInt16 kSlot[9] = {7, 9, 8, 10, 12, 11, 13, 15, 14};
  if (field < 10 || field > 18 || r->tableControls == nullptr) return nullptr;
  // Slots are 7 + column * 3 + row. Field 14, the remaining time, is entry 4 and gives slot 12:
  // column 1, row 2 counted from zero, which is control ID 112.
  return r->tableControls[kSlot[field - 10]];
}

// The control is handed the address of the string reference, hence the pointer's size. The
// reference created here is released afterwards; if creation fails, the old text stays.
void SetControlUniText(ControlRef control, const HFSUniStr255* text) {
  if (control == nullptr) return;
  CFStringRef s = CFStringCreateWithCharacters(nullptr, text->unicode, text->length);
  if (s == nullptr) return;
  (void)SetControlData(control, 0, kControlStaticTextCFStringTag, sizeof s, &s);
  CFRelease(s);
}

// Pascal strings carry no encoding of their own, so the bytes are read as MacRoman.
void SetControlPText(ControlRef control, ConstStr255Param text) {
  if (control == nullptr) return;
  CFStringRef s = CFStringCreateWithPascalString(nullptr, text, kCFStringEncodingMacRoman);
  if (s == nullptr) return;
  (void)SetControlData(control, 0, kControlStaticTextCFStringTag, sizeof s, &s);
  CFRelease(s);
}

// A negative count leaves the field empty, while zero is shown as a number. Separators start at
// 1000.
void CountText(SInt32 n, Str255 out) {
  out[0] = 0;
  if (n < 0) return;
  NumToString(n, out);
  if (n > 999) AddThousandsSeparators(out);
}

// The value is unsigned, so the signed view is what detects a negative size; such a size gives an
// empty field.
void SizeText(UInt64 kb, Str255 out) {
  out[0] = 0;
  if (SInt64(kb) < 0) return;
  FormatByteSize(kb * 1024, out);  // the formatter takes bytes
}

// This is where the -1 of an unknown estimate turns into an empty field. Zero seconds is still
// printed.
void TimeText(SInt32 seconds, Str255 out) {
  out[0] = 0;
  if (seconds >= 0) SecondsToHMSString(out, seconds);
}

UInt32 StatusNow() {
  UInt32 now = 0;
  GetDateTime(&now);
  return now;
}

// Draw procedure of the user pane that frames the table. It paints just the background and grid;
// the texts are separate controls that LayoutStatusTable places, so the offsets in both functions
// have to be changed together.
void DrawStatusTable(ControlRef control, ControlPartCode) {
  WindowRef window = GetControlOwner(control);
  Rect b;
  GetControlBounds(control, &b);
  SetPort(window);
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBColor frame{0xAAAA, 0xAAAA, 0xAAAA};
  // The grid is darker while the window is active.
  UInt16 level = IsWindowVisible(window) && FrontWindow() == window ? 0x6666 : 0x9999;
  RGBColor grid{level, level, level};
  RGBBackColor(&white);
  EraseRect(&b);
  RGBForeColor(&frame);
  FrameRect(&b);
  RGBForeColor(&grid);
  Rect inner{SInt16(b.top + 3), SInt16(b.left + 3), SInt16(b.bottom - 4), SInt16(b.right - 4)};
  FrameRect(&inner);
  // The column width after the label area, the same formula as in LayoutStatusTable. For a pane
  // 369 wide, w is about 99.8, and the dividers fall at 164 and 264.
  double w = ((b.right - b.left) - 69.5) / 3;
  SInt16 x1 = SInt16(SInt32(65 + w)), x2 = SInt16(SInt32(x1 + 0.5 + w));
  // The lines at 20 and 22 form a double rule under the headers; 59 and 61 below do the same
  // beside the row labels.
  for (SInt16 y : {20, 22, 39, 58}) {
    MoveTo(b.left + 3, SInt16(b.top + y));
    LineTo(SInt16(b.right - 4), SInt16(b.top + y));
  }
  for (SInt16 x : {SInt16(59), SInt16(61), x1, x2}) {
    MoveTo(SInt16(b.left + x), SInt16(b.top + 3));
    LineTo(SInt16(b.left + x), SInt16(b.bottom - 4));
  }
  // Leaves the port with a black pen, so that drawing after this does not inherit the grey of the
  // grid.
  RGBColor black{0, 0, 0};
  RGBForeColor(&black);
}

// Places the labels, headers and values in the table frame's grid.
void LayoutStatusTable(StatusRecord* r) {
  // Zeroed memory, owned by the record from here on and freed together with it.
  auto* table = static_cast<ControlRef*>(std::calloc(kTableControlCount, sizeof(ControlRef)));
  if (table == nullptr) return;
  r->tableControls = table;
  // The order is fixed: frame, row labels, headers, then values column by column. FieldControl's
  // slots and the label texts set at installation index this table by position.
  static const SInt32 kIDs[kTableControlCount] = {23, 101, 102, 103, 104, 105, 106, 107,
                                                  108, 109, 110, 111, 112, 113, 114, 115};
  for (SInt16 i = 0; i < kTableControlCount; ++i) table[i] = FindStatusControl(r->window, kIDs[i]);
  // Without the frame there is nothing to measure against. The table stays attached, so the values
  // can still be filled in where the nib put them.
  if (table[0] == nullptr) return;
  Rect f;
  GetControlBounds(table[0], &f);
  // Mirrors the divider positions of DrawStatusTable. With a frame 369 wide, x1 is 164.5 and x2 is
  // 264.5; text then runs from 64 to 156, 173 to 256 and 272 to 356, which keeps 8 pixels clear of
  // the dividers.
  double w = ((f.right - f.left) - 69.5) / 3;
  double x1 = SInt32(65 + w) + 0.5, x2 = SInt32(x1 + w) + 0.5;
  // Despite the name, these are the top edges of the row labels; the values take their bottom edge
  // 16 pixels lower.
  const SInt16 baselines[3] = {SInt16(f.top + 24), SInt16(f.top + 43), SInt16(f.top + 62)};
  SInt16 left[3] = {SInt16(f.left + 64), SInt16(f.left + SInt32(x1 + 0.5) + 8), SInt16(f.left + SInt32(x2) + 8)};
  SInt16 right[3] = {SInt16(f.left + SInt32(x1) - 8), SInt16(f.left + SInt32(x2) - 8),
                     SInt16(f.left + SInt32(x2 + w) - 8)};
  for (SInt16 row = 0; row < 3; ++row) {
    ControlRef label = table[1 + row];
    if (label == nullptr) continue;
    Rect b;
    GetControlBounds(label, &b);
    SInt16 h = SInt16(b.bottom - b.top), wd = SInt16(b.right - b.left);
    Rect nb{baselines[row], SInt16(f.left + 8), SInt16(baselines[row] + h), SInt16(f.left + 8 + wd)};
    SetControlBounds(label, &nb);
  }
  // The flags select justification alone, so the font and size the nib gave these controls are
  // left as they are.
  ControlFontStyleRec centred{kControlUseJustMask, 0, 0, 0, 0, 1, {}, {}};
  ControlFontStyleRec rightAligned{kControlUseJustMask, 0, 0, 0, 0, -1, {}, {}};
  for (SInt16 col = 0; col < 3; ++col) {
    ControlRef header = table[4 + col];
    if (header != nullptr) {
      Rect b;
      GetControlBounds(header, &b);
      Rect nb{SInt16(f.top + 5), left[col], SInt16(f.top + 5 + b.bottom - b.top), right[col]};
      SetControlBounds(header, &nb);
      (void)SetControlData(header, 0, kControlFontStyleTag, sizeof centred, &centred);
    }
    for (SInt16 row = 0; row < 3; ++row) {
      // Column 2, row 1 gives slot 14, the total size, which FieldControl reaches as field 18.
      ControlRef value = table[7 + col * 3 + row];
      if (value == nullptr) continue;
      Rect b;
      GetControlBounds(value, &b);
      // Values are aligned by their bottom edge and keep their own height: one 14 high starts 2
      // pixels below the row's top.
      SInt16 bottom = SInt16(baselines[row] + 16);
      Rect nb{SInt16(bottom - (b.bottom - b.top)), left[col], bottom, right[col]};
      SetControlBounds(value, &nb);
      (void)SetControlData(value, 0, kControlFontStyleTag, sizeof rightAligned, &rightAligned);
    }
  }
}

// The data pointer is the record passed at installation, so the record has to live as long as
// events can reach the window.
OSStatus StatusWindowCommandHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* r = static_cast<StatusRecord*>(data);
  UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassCommand && kind == kEventProcessCommand) {
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                            nullptr, &command);
    if (command.commandID == FourCC("st26")) DoStatusPause(r);
    else if (command.commandID == FourCC("st25")) DoStatusContinue(r);
    else if (command.commandID == FourCC("st24")) DoStatusStop(r);
    return eventNotHandledErr;  // the application's own command handling sees them too
  }
  if (eventClass == kEventClassWindow && kind == kEventWindowClose) {
    // Hiding and reporting the event as handled keeps the standard handler from disposing of the
    // window, which gStatusWindow and the record still refer to.
    HideWindow(r->window);
    return noErr;
  }
  if (eventClass == kEventClassWindow && (kind == kEventWindowBoundsChanged || kind == kEventWindowDragCompleted)) {
    // The position is stored after moves and resizes alike, and the preferences are marked as
    // changed along with it.
    SaveWindowPosition(r->window, kStatusKey);
    gPrefsChanged = true;
    return kind == kEventWindowBoundsChanged ? noErr : eventNotHandledErr;
  }
  return eventNotHandledErr;
}

// The saved position is applied before the handler is installed, so this move is not taken for one
// by the user and written back. If installing fails, the control references stay null, and the
// code that uses them checks for that.
OSStatus InstallStatusWindowCommandHandler(StatusRecord* r, Boolean show) {
  PlaceWindowAtSavedPosition(r->window, kStatusKey);
  static const EventTypeSpec kEvents[] = {{kEventClassWindow, kEventWindowClose},
                                          {kEventClassWindow, kEventWindowBoundsChanged},
                                          {kEventClassWindow, kEventWindowDragCompleted},
                                          {kEventClassCommand, kEventProcessCommand}};
  OSStatus err = InstallEventHandler(GetWindowEventTarget(r->window), NewEventHandlerUPP(StatusWindowCommandHandler),
                                     sizeof kEvents / sizeof kEvents[0], kEvents, r, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "StatusWindow:InstallStatusWindowCommandHandler: ERROR ^1 from 'InstallWindowEventHandler' "
               "installing status window handler.",
               err);
    return err;
  }
  r->titleText = FindStatusControl(r->window, 20);
  r->actionText = FindStatusControl(r->window, 21);
  ControlFontStyleRec smallBold{kControlUseFontMask | kControlUseFaceMask, -3, 0, bold, 0, 0, {}, {}};
  ControlFontStyleRec small{kControlUseFontMask, -2, 0, 0, 0, 0, {}, {}};
  if (r->titleText != nullptr) (void)SetControlData(r->titleText, 0, kControlFontStyleTag, sizeof smallBold, &smallBold);
  if (r->actionText != nullptr) (void)SetControlData(r->actionText, 0, kControlFontStyleTag, sizeof small, &small);
  r->stopButton = FindStatusControl(r->window, 24);
  r->continueButton = FindStatusControl(r->window, 25);
  r->pauseButton = FindStatusControl(r->window, 26);
  r->progressBar = FindStatusControl(r->window, 22);
  if (r->progressBar != nullptr) {
    Rect b;
    GetControlBounds(r->progressBar, &b);
    b.bottom = SInt16(b.top + 12);
    SetControlBounds(r->progressBar, &b);
    // The bar has its own coordinates, starting at 0 and 4 narrower than the control. Its right
    // edge becomes the control's maximum, so the filled width can serve directly as the value. A
    // control 304 wide gives a range of 0 to 300.
    r->barRect = Rect{0, 0, 12, SInt16(b.right - b.left - 4)};
    SetControl32BitMaximum(r->progressBar, r->barRect.right);
    r->filledRect = r->barRect;
    r->filledRect.right = r->filledRect.left;
  }
  // The first three texts go to the row labels in slots 1 to 3, the other three to the column
  // headers in slots 4 to 6.
  static const SInt16 kLabelTexts[6] = {131, 132, 133, 144, 145, 143};
  for (SInt16 i = 0; i < 6 && r->tableControls != nullptr; ++i) {
    Handle text = GetResource(FourCC("TEXT"), kLabelTexts[i]);
    if (text == nullptr || r->tableControls[1 + i] == nullptr) continue;
    Str255 p;
    Size n = GetHandleSize(text);
    // A TEXT resource has no length byte, so the length comes from the handle's size, cut at the
    // 255 bytes a Pascal string can hold.
    p[0] = UInt8(n > 255 ? 255 : n);
    std::memcpy(p + 1, *text, p[0]);
    SetControlPText(r->tableControls[1 + i], p);
  }
  // Comes after the lookups above, because the idle text and the button states go out through the
  // control references just stored.
  SetStatusIdle(r);
  SetStatusButtons(r, kStatusButtonsIdle);
  if (show) ShowWindow(r->window);
  return noErr;
}

}  // namespace

// One shared table that lives as long as the program, so a reference to it can be kept.
const RunControl& LocalRunControl() {
  static const RunControl kLocal{LocalPause, LocalResume, LocalStop, LocalSkip,
                                 LocalRetry, LocalCancel, LocalErrors};
  return kLocal;
}

// Builds the window once and returns the same one on later calls. It returns null when the nib,
// the window or the memory is not available, and a later call may then try again.
WindowRef CreateStatusWindow() {
  if (gStatusWindow != nullptr) return gStatusWindow;
  IBNibRef nib = nullptr;
  // The system is 10.5 or later: the nib of its own.
  if (CreateNibReference(CFSTR("StatusWindow"), &nib) != noErr) return nullptr;
  WindowRef window = nullptr;
  OSStatus err = CreateWindowFromNib(nib, CFSTR("StatusWindow1"), &window);
  // The nib reference is no longer needed once the window call has returned, whether or not it
  // succeeded.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "StatusWindow:CreateStatusWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get status window.", err);
    return nullptr;
  }
  DocWinInfo* info = NewDocWinInfo(window);
  auto* r = static_cast<StatusRecord*>(std::calloc(1, sizeof(StatusRecord)));
  if (info == nullptr || r == nullptr) {
    // Either allocation may be the one that failed. With an info record the window goes through
    // the info record's own disposal; without one, the plain window call is enough.
    std::free(r);
    if (info != nullptr) DisposeDocWinInfoWindow(window);
    else DisposeWindow(window);
    return nullptr;
  }
  // The globals are set after both allocations have succeeded, so no other code can find a window
  // without its record.
  gStatusWindow = window;
  gStatusRecord = r;
  info->docWindow = window;
  info->kindWord1 = 0;
  info->kindWord2 = 0;
  info->docModified = 0;
  info->docName.length = 0;
  info->windowKind = kStatusWindowKind;
  info->recordSignature = kStatusKey;
  r->info = info;
  r->window = window;
  r->estimatedSeconds = -1;
  r->remainingSeconds = -1;
  SetWindowKind(window, 10);
  // Must precede installing the handler, which writes the label texts and the idle fields through
  // the table built here.
  LayoutStatusTable(r);
  if (r->tableControls != nullptr && r->tableControls[0] != nullptr) {
    ControlUserPaneDrawProcPtr draw = DrawStatusTable;
    (void)SetControlData(r->tableControls[0], 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
  }
  (void)InstallStatusWindowCommandHandler(r, false);
  return window;
}

// Null for other windows, so a caller can use this to test whether a window is the status window.
StatusRecord* GetStatusRecord(WindowRef window) {
  return window != nullptr && window == gStatusWindow ? gStatusRecord : nullptr;
}

StatusRecord* GetStatusWindowRecord() {
  WindowRef window = CreateStatusWindow();
  if (window == nullptr) return nullptr;
  SelectWindow(window);  // it stays hidden
  return gStatusRecord;
}

// A null record stands for the existing status window. Nothing is created here, so the call does
// nothing before the first CreateStatusWindow.
void ShowStatusWindow(StatusRecord* r) {
  WindowRef window = r != nullptr ? r->window : gStatusWindow;
  if (window == nullptr) return;
  ShowWindow(window);
  SelectWindow(window);
}

void HideStatusWindow(WindowRef window) {
  if (window != nullptr) HideWindow(window);
}

// Closing is the same as hiding; the record and its controls are reused by the next run.
void CloseStatusWindow(WindowRef window) { HideStatusWindow(window); }

// Leaves a window that does not exist yet uncreated, unlike GetStatusWindowRecord.
void SetStatusWindowIdle() {
  if (gStatusWindow != nullptr && gStatusRecord != nullptr) SetStatusIdle(gStatusRecord);
}

void SetStatusIdle(StatusRecord* r) {
  // Has to come first, since it empties the title line that receives the idle text below.
  ClearStatusWindow(r);
  Str255 idle;
  GetIndString(idle, 610, 13);
  PStringToUniStr(idle, &r->titleLine);
  r->actionLine.length = 0;
  UpdateStatusField(r, 4);
  UpdateStatusField(r, 5);
}

// Empties the texts as well as the numbers, unlike ResetStatusCounters. The run's clock values are
// left alone; StartRunStatus sets them anew.
void ClearStatusWindow(StatusRecord* r) {
  r->titleLine.length = 0;
  r->actionLine.length = 0;
  UpdateStatusField(r, 4);
  UpdateStatusField(r, 5);
  CopyStatus& e = r->engine;
  e.totalItems = e.itemsShownDone = e.itemsLeft = 0;
  e.totalKB = e.kbShownDone = e.kbLeft = 0;
  e.lastKBDone = e.lastVerifiedKB = 0;
  e.filesToCopy = e.compareItems = 0;
  e.bytesToCopy = e.compareBytes = 0;
  r->elapsedSeconds = 0;
  // Zero is drawn as a time, while the -1 below leaves the total time empty.
  r->remainingSeconds = 0;
  r->estimatedSeconds = -1;
  if (r->progressBar != nullptr) SetControl32BitValue(r->progressBar, 0);
  UpdateAllStatusFields(r);
}

// Paused and resumed swap Pause and Continue and leave Stop as it was, so a paused run can still
// be stopped. An unknown situation changes neither flags nor controls.
void SetStatusButtons(StatusRecord* r, SInt16 situation) {
  switch (situation) {
    case kStatusButtonsIdle: r->pauseEnabled = r->continueEnabled = r->stopEnabled = 0; break;
    case kStatusButtonsRunning: r->pauseEnabled = 1; r->continueEnabled = 0; r->stopEnabled = 1; break;
    case kStatusButtonsPaused: r->pauseEnabled = 0; r->continueEnabled = 1; break;
    case kStatusButtonsResumed: r->pauseEnabled = 1; r->continueEnabled = 0; break;
    default: return;
  }
  // The flags are copied here, so the list has to be built after the switch has settled them.
  const std::pair<ControlRef, UInt8> buttons[] = {
      {r->pauseButton, r->pauseEnabled}, {r->continueButton, r->continueEnabled}, {r->stopButton, r->stopEnabled}};
  for (const auto& [button, on] : buttons) {
    if (button == nullptr) continue;
    if (on) (void)EnableControl(button);
    else (void)DisableControl(button);
  }
}

// Reads the value from the record, so the record is changed first and this is called afterwards.
// Field 4 is the title, 5 the action line, and 10 to 18 the table; other numbers are ignored.
void UpdateStatusField(StatusRecord* r, SInt16 field) {
  if (r == nullptr) return;
  if (field == 4) return SetControlUniText(r->titleText, &r->titleLine);
  if (field == 5) return SetControlUniText(r->actionText, &r->actionLine);
  ControlRef control = FieldControl(r, field);
  if (control == nullptr) return;
  Str255 text;
  const CopyStatus& e = r->engine;
  switch (field) {
    case 10: CountText(e.itemsShownDone, text); break;
    case 13: CountText(e.itemsLeft, text); break;
    case 16: CountText(e.totalItems, text); break;
    case 12: SizeText(e.kbShownDone, text); break;
    case 15: SizeText(e.kbLeft, text); break;
    case 18: SizeText(e.totalKB, text); break;
    case 11: TimeText(r->elapsedSeconds, text); break;
    case 14: TimeText(r->remainingSeconds, text); break;
    case 17: TimeText(r->estimatedSeconds, text); break;
    default: return;
  }
  SetControlPText(control, text);
}

void UpdateAllStatusFields(StatusRecord* r) {
  for (SInt16 field : {10, 12, 11, 13, 15, 14, 16, 18, 17}) UpdateStatusField(r, field);
}

// Returns what the control really holds rather than the record's value, and an empty string when
// the control is missing. The record itself must not be null.
std::string GetStatusFieldText(StatusRecord* r, SInt16 field) {
  ControlRef control = field == 4 ? r->titleText : field == 5 ? r->actionText : FieldControl(r, field);
  return control != nullptr ? GetControlTextUTF8(control) : std::string();
}

// Does nothing without an engine reference. The moment is noted for DoStatusContinue, which
// measures the pause from it; the paused text replaces the action line.
void DoStatusPause(StatusRecord* r) {
  if (r->engineRef == nullptr) return;
  SetStatusButtons(r, kStatusButtonsPaused);
  r->pauseStart = StatusNow();
  ControlOf(r).pause(r->engineRef);
  Str255 paused;
  GetIndString(paused, 610, 12);
  PStringToUniStr(paused, &r->actionLine);
  UpdateStatusField(r, 5);
}

void DoStatusContinue(StatusRecord* r) {
  if (r->engineRef == nullptr) return;
  SetStatusButtons(r, kStatusButtonsResumed);
  ControlOf(r).resume(r->engineRef);
  // Pauses add up over the run. Pausing at second 100 and continuing at 130 adds 30, which
  // EstimateRemainingTime takes off both the elapsed and the copying time.
  r->pausedSeconds += SInt32(StatusNow() - r->pauseStart);
  UpdateStatusField(r, 5);
}

void DoStatusStop(StatusRecord* r) {
  if (r->engineRef == nullptr) return;
  // All three buttons go off before the engine is told, so a second stop cannot be clicked while
  // the first takes effect.
  SetStatusButtons(r, kStatusButtonsIdle);
  ControlOf(r).stop(r->engineRef);
}

void DisposeStatusWindowForTesting() {
  if (gStatusRecord != nullptr) {
    // The skip list and the control table belong to the record, so they are released before it.
    // The globals are cleared at the end, which lets the next CreateStatusWindow build everything
    // anew.
    if (gStatusRecord->skipList != nullptr) DisposeHandle(gStatusRecord->skipList);
    std::free(gStatusRecord->tableControls);
    std::free(gStatusRecord);
  }
  if (gStatusWindow != nullptr) DisposeDocWinInfoWindow(gStatusWindow);
  gStatusRecord = nullptr;
  gStatusWindow = nullptr;
}
