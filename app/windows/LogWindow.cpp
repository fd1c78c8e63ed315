// The log viewer's window: opening and closing, the registry of log windows,
// layout, drawing, scrolling, selection and copying.
#include "LogWindow.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Appearance.h"
#include "CFString.h"
#include "DebugLog.h"
#include "DocWindows.h"
#include "Drag.h"
#include "IBCarbonRuntime.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacTextEditor.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "Scrap.h"
#include "SysCalls.h"
#include "ToolboxFiles.h"
#include "Utility.h"
#include "WindowPositions.h"

#include <fcntl.h>
#include <unistd.h>

// Keeps each log window as an entry in a registry that ties the window to its viewer state, which
// the window-based calls look up first. OpenLog builds and registers the window, loads the saved
// line index, then starts a timer whose ticks let CheckLogFileChanges index new text and widen the
// scroll range. The scroll bars hold the position: scrolling code sets a bar's value, and
// DrawVisibleLines reads it back and draws the lines GetLogLineUnits supplies. Closing by the user
// merely hides the window, while CloseLogWindow stops the timer, saves the index and closes the
// files. The pointer here is set by the first successful OpenLog and picks out the main log's own
// bounds and file handling.
WindowRef gMainLogWindow = nullptr;

namespace {

constexpr OSType kLogControlSig = FourCC("logg");
constexpr SInt16 kLogNameList = 1128;
constexpr double kLogTimerFirst = 1.0;
// Four checks a second; a tick reads at most kLogBufferSize bytes of new log, so a long log is
// indexed over many ticks without holding up the event loop.
constexpr double kLogTimerInterval = 0.25;

// One registered log window; the registry is never shortened while the application runs.
struct LogWindowNode {
  WindowRef window;       // the log window
  DocWinInfo* info;       // its record
  LogWindowState* state;  // its viewer state
  SInt32 key;             // its Window-menu item; 0 for the main log window
};
std::vector<LogWindowNode>& Registry() {
  static std::vector<LogWindowNode> nodes;
  return nodes;
}

// Also takes a half-built state: the record starts zeroed, and null buffers, a viewFile of -1 and
// a cacheFile of 0 all mean there is nothing to release. The timer and the window's event handler
// hold this same pointer, so neither may run with it afterwards.
void FreeState(LogWindowState* s) {
  if (s == nullptr) return;
  if (s->viewFile >= 0) gSysCalls.close(s->viewFile);
  if (s->cacheFile != 0) (void)FSClose(s->cacheFile);
  std::free(s->lineStarts);
  std::free(s->viewBuffer);
  std::free(s->timerBuffer);
  std::free(s->swapBuffer);
  std::free(s);
}

// Runs for hidden windows too, so the index keeps up with the log and showing the window later
// needs no long scan.
void LogTimerProc(EventLoopTimerRef, void* userData) {
  CheckLogFileChanges(static_cast<LogWindowState*>(userData));
}

void SetupLogUpdateTimer(LogWindowState* s) {
  OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), kLogTimerFirst, kLogTimerInterval,
                                       NewEventLoopTimerUPP(LogTimerProc), s, &s->updateTimer);
  if (err != noErr) {
    // A null timer marks that none runs, which CancelLogUpdateTimer tests; the window still works
    // with the lines it has indexed so far.
    s->updateTimer = nullptr;
    LogMessage(kLogClassError, "LogWindow:SetupLogUpdateTimer: ERROR ^1 from 'InstallEventLoopTimer'!", err);
  }
}

void CancelLogUpdateTimer(LogWindowState* s) {
  if (s->updateTimer == nullptr) return;
  OSStatus err = RemoveEventLoopTimer(s->updateTimer);
  if (err != noErr)
    LogMessage(kLogClassError, "LogWindow:CancelLogUpdateTimer: ERROR ^1 from 'RemoveEventLoopTimer'!", err);
  // Cleared even when the removal failed, so a second close does not remove the same timer again.
  s->updateTimer = nullptr;
}

// A hidden bar means all the lines fit, so the first line is 0 whatever value the control still
// holds.
SInt32 VBarValue(const LogWindowState* s) {
  return s->vScrollBar != nullptr && !s->vBarHidden ? GetControl32BitValue(s->vScrollBar) : 0;
}

bool LineSelected(SInt32 line, SInt32 first, SInt32 last, bool exists) {
  return exists && line >= first && line <= last;
}

// Draws one line at its row below firstLine, so firstLine and hOffset must already match the
// scroll bars; DrawVisibleLines sets them. The units point into the shared view buffer and hold
// only until the next line is fetched, so they are used at once.
void DrawLogLine(LogWindowState* s, SInt32 line) {
  Rect box = s->textRect;
  box.top = SInt16(s->textRect.top + s->lineHeight * (line - s->firstLine));
  box.bottom = SInt16(box.top + s->lineHeight);
  const UniChar* units = nullptr;
  SInt32 count = 0;
  if (!GetLogLineUnits(s, line, &units, &count)) return;  // left blank; the next redraw tries again
  SetPort(s->window);
  if (LineSelected(line, s->selFirst, s->selLast, s->selExists)) {
    // Light blue in the active window, grey in an inactive one. The factor 257 spreads an 8-bit
    // level over the 16 bits of a QuickDraw colour: 255 * 257 is 65535, and 216 * 257 is 0xD8D8.
    RGBColor back = s->active ? RGBColor{0xB5B5, 0xD5D5, 0xFFFF} : RGBColor{216 * 257, 216 * 257, 216 * 257};
    RGBBackColor(&back);
  }
  EraseRect(&box);
  // A line runs up to the start of the next one, so its closing carriage return is among the units
  // and must not be drawn.
  if (count > 0 && units[count - 1] == 0x000D) --count;
  Rect text = box;
  // Scrolling sideways moves just the left edge of the text box: with an hOffset of 30 the text
  // starts 30 pixels further left, while the erased box stays where it was.
  text.left = SInt16(text.left - s->hOffset);
  TXNTextBoxOptionsData options{kTXNUseFontFallBackMask, 0, 0, 0, nullptr};
  (void)TXNDrawUnicodeTextBox(units, UniCharCount(count), &text, nullptr, &options);
  // The port keeps its back colour, so without this reset the next erase, of a line or of the
  // margins, would come out in the selection colour.
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&white);
}

void DrawVisibleLines(LogWindowState* s) {
  // The bars are the one source of the position: whoever scrolls changes the control's value and
  // then calls this, and a firstLine set elsewhere would be overwritten here.
  s->firstLine = VBarValue(s);
  s->hOffset = s->hScrollBar != nullptr ? GetControl32BitValue(s->hScrollBar) : 0;
  for (SInt32 i = 0; i < s->visibleLines && s->firstLine + i < s->lineCount; ++i)
    DrawLogLine(s, s->firstLine + i);
  SetPort(s->window);
  EraseRect(&s->leftMarginRect);
  EraseRect(&s->bottomRect);
  if (s->vScrollBar != nullptr && !s->vBarHidden) Draw1Control(s->vScrollBar);
  // Records what is now on screen, the state RedrawSelection compares against to find the lines it
  // has to repaint.
  s->prevSelFirst = s->selFirst;
  s->prevSelLast = s->selLast;
  s->prevSelExists = s->selExists;
}

// Draws again only the visible lines whose selected state changed.
void RedrawSelection(LogWindowState* s) {
  for (SInt32 i = 0; i < s->visibleLines && s->firstLine + i < s->lineCount; ++i) {
    SInt32 line = s->firstLine + i;
    if (LineSelected(line, s->prevSelFirst, s->prevSelLast, s->prevSelExists) !=
        LineSelected(line, s->selFirst, s->selLast, s->selExists))
      DrawLogLine(s, line);
  }
  s->prevSelFirst = s->selFirst;
  s->prevSelLast = s->selLast;
  s->prevSelExists = s->selExists;
}

// The selected bytes of the log in host-order units; false when none can be read.
bool ReadSelectedUnits(LogWindowState* s, std::vector<UniChar>* units) {
  units->clear();
  if (!s->selExists || s->selFirst < 0 || s->selLast >= s->lineCount || s->selFirst > s->selLast)
    return true;
  SInt32 start = s->lineStarts[s->selFirst];
  // The entry after the last selected line exists because the table holds one start more than
  // lineCount; it marks where that line ends, so its carriage return is included.
  SInt32 length = s->lineStarts[s->selLast + 1] - start;
  std::vector<UInt8> bytes(static_cast<size_t>(length));
  int fd = gSysCalls.open(s->logPath, O_RDONLY | O_CLOEXEC, 0);
  ssize_t got = fd < 0 ? -1 : gSysCalls.pread(fd, bytes.data(), size_t(length), off_t(start));
  if (fd >= 0) gSysCalls.close(fd);
  // All or nothing: a failed open, a read error and a short read each count as failure, so a
  // cut-off selection is never passed on as the whole.
  if (got != length) {
    LogMessage(kLogClassError, "LogWindow:ReadDataIntoScrapBuffer: ERROR ^1 from 'fread' of Log file at offset ^2",
               got < 0 ? errno : eofErr, start);
    return false;
  }
  units->resize(size_t(length / 2));
  // The log stores big-endian UTF-16, whatever the processor's own order: the bytes 0x00 0x41
  // become the unit 0x0041.
  for (size_t i = 0; i < units->size(); ++i) (*units)[i] = UniChar((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return true;
}

// The units in the application's text encoding, "?" for what it lacks.
std::string ToMacRoman(const std::vector<UniChar>& units) {
  std::string text;
  if (units.empty()) return text;
  CFStringRef string = CFStringCreateWithCharacters(nullptr, units.data(), CFIndex(units.size()));
  if (string == nullptr) return text;
  CFIndex used = 0;
  CFIndex length = CFStringGetLength(string);
  // Sized for the worst case first, then cut to the bytes the conversion really used.
  text.resize(size_t(CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingMacRoman)));
  (void)CFStringGetBytes(string, CFRange{0, length}, kCFStringEncodingMacRoman, '?', false,
                         reinterpret_cast<UInt8*>(text.data()), CFIndex(text.size()), &used);
  text.resize(size_t(used));
  CFRelease(string);
  return text;
}

// Drags the selected lines out as text: one item with 'utxt' and 'TEXT'.
void DragLogSelection(LogWindowState* s) {
  std::vector<UniChar> units;
  if (!ReadSelectedUnits(s, &units)) return;
  DragRef drag = nullptr;
  if (NewDrag(&drag) != noErr) return;
  std::string text = ToMacRoman(units);
  // Both flavors belong to item 1, so a receiver sees one piece of text in two forms and takes the
  // one it understands. The drag is tracked only if both could be added, but is disposed of either
  // way.
  if (AddDragItemFlavor(drag, 1, FourCC("utxt"), units.data(), Size(units.size() * 2), 0) == noErr &&
      AddDragItemFlavor(drag, 1, FourCC("TEXT"), text.data(), Size(text.size()), 0) == noErr)
    (void)TrackDrag(drag, nullptr, nullptr);
  (void)DisposeDrag(drag);
}

// The state arrives as user data, so no registry lookup is needed here. Returning
// eventNotHandledErr for activation and bounds changes lets the standard handling go on after the
// viewer has done its share.
OSStatus LogWindowHandler(EventHandlerCallRef, EventRef event, void* userData) {
  auto* s = static_cast<LogWindowState*>(userData);
  if (GetEventClass(event) == kEventClassWindow) {
    switch (GetEventKind(event)) {
      case kEventWindowDrawContent:
        LogWindowUpdate(s->window);
        return noErr;
      case kEventWindowActivated:
        LogWindowActivate(s->window, true);
        return eventNotHandledErr;
      case kEventWindowDeactivated:
        LogWindowActivate(s->window, false);
        return eventNotHandledErr;
      case kEventWindowBoundsChanged:
        LogWindowResized(s->window, true);
        return eventNotHandledErr;
      case kEventWindowClose:
        LogWindowClose(s->window);
        // Reporting the close as handled stops the standard handler from disposing of the window,
        // which the registry and the state still refer to.
        return noErr;
      default:
        return eventNotHandledErr;
    }
  }
  if (GetEventClass(event) == kEventClassMouse && GetEventKind(event) == kEventMouseWheelMoved) {
    SInt32 delta = 0;
    if (GetEventParameter(event, FourCC("mwdd"), typeSInt32, nullptr, sizeof delta, nullptr, &delta) != noErr)
      return eventNotHandledErr;
    LogWindowWheel(s, delta);
    return noErr;
  }
  if (GetEventClass(event) == kEventClassKeyboard && GetEventKind(event) == kEventRawKeyDown) {
    char key = 0;
    if (GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key) != noErr)
      return eventNotHandledErr;
    return LogWindowKey(s, key) ? noErr : eventNotHandledErr;
  }
  return eventNotHandledErr;
}

void PlaceLogWindow(LogWindowState* s, bool main) {
  PrefsRecord* prefs = GetPrefsRecord();
  if (!main) {
    PlaceWindowAtSavedPosition(s->window, kLogPositionKey);
    return;
  }
  if (prefs == nullptr) return;
  const SInt16* b = prefs->pLogWindowBounds;
  // Four zeros mean that no bounds were saved yet, so the window stays where the nib put it.
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return;
  Rect screen = GetMainScreenRect();
  // The saved order is top, left, bottom, right, as SaveLogWindowBounds writes it. Saved bounds of
  // 40, 10, 440, 610 give a height of 400 and a width of 600. A size under 32 or larger than the
  // main screen below the menu bar is ignored, but the position is still applied.
  SInt32 height = b[2] - b[0], width = b[3] - b[1];
  SInt32 deskHeight = screen.bottom - screen.top - GetMBarHeight();
  SInt32 deskWidth = screen.right - screen.left;
  if (height >= 32 && width >= 32 && height <= deskHeight && width <= deskWidth)
    SizeWindow(s->window, SInt16(width), SInt16(height), false);
  MoveWindowToSavedTopLeft(s->window, Point{b[0], b[1]});
}

LogWindowState* NewLogWindowState(WindowRef window) {
  auto* s = static_cast<LogWindowState*>(std::calloc(1, sizeof(LogWindowState)));
  if (s == nullptr) return nullptr;
  s->window = window;
  s->port = window;
  // 0 is a valid descriptor, so the zeroed record needs -1 to say that no file is open; this must
  // stand before the failure path below, where FreeState would otherwise close descriptor 0.
  s->viewFile = -1;
  // LogWindowResized divides by the line height, so it must be nonzero even if no font is ever
  // set.
  s->lineHeight = 16;
  s->unitSize = 2;
  s->tableCapacity = kLogTableFirstCapacity;
  s->lineStarts = static_cast<SInt32*>(std::calloc(size_t(kLogTableFirstCapacity), sizeof(SInt32)));
  // Counted in bytes, so the buffer holds half as many UTF-16 units.
  s->viewBufferSize = kLogBufferSize;
  s->viewBuffer = static_cast<UniChar*>(std::malloc(size_t(kLogBufferSize)));
  s->timerBuffer = static_cast<UInt8*>(std::malloc(size_t(kLogBufferSize)));
  if (s->lineStarts == nullptr || s->viewBuffer == nullptr || s->timerBuffer == nullptr) {
    FreeState(s);
    return nullptr;
  }
  return s;
}

}  // namespace

// Gives null for a null window and for one that is not a log window; the window-based calls below
// rely on this to do nothing for such windows.
LogWindowState* GetLogWindowState(WindowRef window) {
  if (window == nullptr) return nullptr;
  for (const LogWindowNode& n : Registry())
    if (n.window == window) return n.state;
  return nullptr;
}

WindowRef FindLogWindowByKey(SInt32 key) {
  for (const LogWindowNode& n : Registry())
    if (n.key == key) return n.window;
  return nullptr;
}

void OpenLog(CFStringRef title, ConstStr255Param logName, SInt32 key, Boolean main) {
  // The sync log's message templates are read from the file current now.
  gMessageResFile = CurResFile();
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("KestraneRsrc"), &nib);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "LogWindow:OpenLog: ERROR ^1 from 'CreateNibReference' trying to get 'KestraneRsrc' file ref.", err);
    return;
  }
  WindowRef window = nullptr;
  err = CreateWindowFromNib(nib, CFSTR("Log1"), &window);
  // Released before the result is checked, so the success and the failure path both let go of the
  // nib.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError, "LogWindow:OpenLog: ERROR ^1 from 'CreateWindowFromNib' trying to get log window.", err);
    return;
  }
  if (title != nullptr) (void)SetWindowTitleWithCFString(window, title);
  DocWinInfo* info = NewDocWinInfo(window);
  LogWindowState* s = info != nullptr ? NewLogWindowState(window) : nullptr;
  if (s == nullptr) {
    LogMessage(kLogClassError, "LogWindow:OpenLog: ERROR - no memory for the log window.");
    // Once the record exists the window has to go through the record's own disposal; before that
    // it is a plain window. Nothing is in the registry yet, so no entry has to be taken back.
    if (info != nullptr) DisposeDocWinInfoWindow(window);
    else DisposeWindow(window);
    return;
  }
  if (gMainLogWindow == nullptr) gMainLogWindow = window;
  info->windowKind = kLogWindowKind;
  info->docWindow = window;
  SetWindowKind(window, SInt16(kLogWindowKind));  // how the Edit menu knows a log window
  s->owner = info;
  s->key = key;
  InitLogBuffers();
  // Must come before the font and layout calls below: SetLogWindowFont and LogWindowResized find
  // the state through the registry and would silently do nothing for an unregistered window.
  Registry().push_back(LogWindowNode{window, info, s, key});

  ControlID vID{kLogControlSig, 2}, hID{kLogControlSig, 3};
  if (GetControlByID(window, &vID, &s->vScrollBar) != noErr) s->vScrollBar = nullptr;
  if (GetControlByID(window, &hID, &s->hScrollBar) != noErr) s->hScrollBar = nullptr;
  s->vBarHidden = s->vScrollBar == nullptr;
  if (s->hScrollBar != nullptr) (void)EnableControl(s->hScrollBar);
  if (s->vScrollBar != nullptr) SetControl32BitValue(s->vScrollBar, GetControl32BitMaximum(s->vScrollBar));
  // Asks for the end of the log at the first chance. The layout below runs with no lines and hides
  // the bar, which leaves this request standing until the bar first appears.
  s->followEnd = 1;
  static const EventTypeSpec kEvents[] = {
      {kEventClassWindow, kEventWindowDrawContent}, {kEventClassWindow, kEventWindowActivated},
      {kEventClassWindow, kEventWindowDeactivated}, {kEventClassWindow, kEventWindowBoundsChanged},
      {kEventClassWindow, kEventWindowClose},       {kEventClassMouse, kEventMouseWheelMoved},
      {kEventClassKeyboard, kEventRawKeyDown}};
  (void)InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(LogWindowHandler),
                            sizeof kEvents / sizeof kEvents[0], kEvents, s, nullptr);
  PlaceLogWindow(s, main);
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs != nullptr && prefs->pLogFontName[0] != 0)
    SetLogWindowFont(window, prefs->pLogFontName, prefs->pLogFontSize);
  else
    LogWindowResized(window, false);

  // A Pascal string: the length byte is copied along with the characters it counts.
  std::memcpy(s->logName, logName, size_t(logName[0]) + 1);
  s->logVRefNum = gLogFolder.vRefNum;
  s->logDirID = gLogFolder.dirID;
  if (main) {
    UInt32 limitKB = prefs != nullptr ? prefs->pLogSizeLimitKB : 0;
    // The limit is passed by address and may come back changed; the old value is kept so that the
    // preferences are marked changed only when it differs.
    UInt32 before = limitKB;
    (void)OpenLogFileForWrite(logName, prefs != nullptr ? prefs->pLimitLogSize : 0, &limitKB);
    if (prefs != nullptr && limitKB != before) {
      prefs->pLogSizeLimitKB = limitKB;
      gPrefsChanged = true;
    }
  }
  // The log is found by its whole name: a name cut to 31 characters would
  // name another file here.
  err = hdMakePath(s->logName, s->logVRefNum, s->logDirID, s->logPath, sizeof s->logPath);
  if (err != noErr) {
    // An empty path makes the timer's length check fail quietly, so the window stays open without
    // reading a log.
    s->logPath[0] = 0;
    LogMessage(kLogClassError, "LogWindow:OpenLog: ERROR ^1 from 'FSRefMakePath' trying to get log file path from FSRef", err);
  }
  // Needs the log's name, folder and path set above. It runs before the timer starts, so that the
  // first tick reads just the text beyond the stored index, and before the window is shown, so
  // that it opens with its lines.
  OpenLogLineStarts(s);
  if (main && prefs != nullptr && prefs->pShowLogWhenOpened) SelectLogWindow(window);
  SetupLogUpdateTimer(s);
}

void OpenMainLogWindow() {
  Str255 name;
  GetIndString(name, kLogNameList, 1);
  if (name[0] == 0) {
    static const char kDefault[] = "Velmar Log";
    // The size without the closing zero byte, as a Pascal string has none: 10 for this name.
    name[0] = sizeof kDefault - 1;
    std::memcpy(name + 1, kDefault, name[0]);
  }
  OpenLog(nullptr, name, 0, true);
}

// Shuts down the viewer's activity but leaves its window, state and registry entry in place. Each
// resource is marked as gone once released, so closing again, or freeing the state afterwards,
// does not release it twice.
void CloseLogWindow(WindowRef window) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  HideWindow(window);
  s->shown = 0;
  CancelLogUpdateTimer(s);
  // Has to come before the cache file is closed below, since this writes through it; it is skipped
  // when each stored start is already in the cache.
  if (s->savedStarts != s->startsStored) SaveLogLineStarts(s);
  if (window == gMainLogWindow && gLogFile != nullptr) CloseLogFile(&gLogFile);
  if (s->viewFile >= 0) gSysCalls.close(s->viewFile);
  s->viewFile = -1;
  // Marks the view buffer as empty, so the next line asked for is read from the file again.
  s->viewLength = 0;
  if (s->cacheFile != 0) (void)FSClose(s->cacheFile);
  s->cacheFile = 0;
}

void CloseMainLogWindow() { CloseLogWindow(gMainLogWindow); }

void DisposeAllLogWindowsForTesting() {
  for (LogWindowNode& n : Registry()) {
    // Closing first stops the timer, which would otherwise tick with a freed state.
    CloseLogWindow(n.window);
    FreeState(n.state);
    DisposeDocWinInfoWindow(n.window);
  }
  Registry().clear();
  gMainLogWindow = nullptr;
}

// ---- window ----------------------------------------------------------------------

void ShowLogWindow(WindowRef window) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  s->shown = 1;
  // While the window was hidden the timer added lines without touching the bars, so the range is
  // brought up to date before the window appears.
  UpdateLogScrollRange(s, false);
  ShowWindow(window);
}

void SelectLogWindow(WindowRef window) {
  if (window == nullptr) return;
  ShowLogWindow(window);
  SelectWindow(window);
  LogWindowUpdate(window);
}

void SelectLogWindowByKey(SInt32 key) { SelectLogWindow(FindLogWindowByKey(key)); }

// What the close box does: the window is only hidden, the timer goes on indexing, and
// ShowLogWindow can bring it back at once.
void LogWindowClose(WindowRef window) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  s->shown = 0;
  HideWindow(window);
}

void SetLogWindowFont(WindowRef window, ConstStr255Param fontName, SInt16 size) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  SetPort(window);
  if (fontName != nullptr && fontName[0] != 0) {
    TextFont(SInt16(FMGetFontFamilyFromName(fontName)));
  }
  // A size of 0 or less keeps the port's present size, just as a missing or empty name keeps its
  // font.
  if (size > 0) TextSize(size);
  FontInfo info;
  GetFontInfo(&info);
  // Text is drawn with the port's font, so the row height is measured from that port after the
  // font and size are set.
  SInt32 height = info.ascent + info.descent + info.leading;
  s->lineHeight = height > 0 ? height : 16;
  LogWindowResized(window, false);
}

void LogWindowResized(WindowRef window, Boolean save) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  Rect content;
  GetPortBounds(window, &content);
  s->contentRect = content;
  s->leftMarginRect = Rect{content.top, content.left, content.bottom, SInt16(content.left + 4)};
  Rect v{}, h{};
  SInt16 vWidth = 15, hHeight = 15;
  if (s->vScrollBar != nullptr) {
    GetControlBounds(s->vScrollBar, &v);
    vWidth = SInt16(v.right - v.left);
  }
  if (s->hScrollBar != nullptr) {
    GetControlBounds(s->hScrollBar, &h);
    hHeight = SInt16(h.bottom - h.top);
  }
  // The bars keep their thickness and are laid along the edges, overlapping the window's frame and
  // each other by one pixel so that no double lines show. For a content of 400 by 600 pixels at 0,
  // 0 and bars 15 thick, h is 385, -1, 400, 586 and v is -1, 585, 386, 600, in the order top,
  // left, bottom, right.
  h = Rect{SInt16(content.bottom - hHeight), SInt16(content.left - 1), content.bottom,
           SInt16(content.right - vWidth + 1)};
  v = Rect{SInt16(content.top - 1), SInt16(content.right - vWidth), SInt16(h.top + 1), content.right};
  if (s->vScrollBar != nullptr) SetControlBounds(s->vScrollBar, &v);
  if (s->hScrollBar != nullptr) SetControlBounds(s->hScrollBar, &h);
  s->textRect = Rect{content.top, SInt16(content.left + 4), h.top, SInt16(v.left - 2)};
  // Whole lines only: a text height of 385 with lines of 16 gives 24. This must be known before
  // UpdateLogScrollRange, which subtracts it from the line count.
  s->visibleLines = (s->textRect.bottom - s->textRect.top) / s->lineHeight;
  if (s->visibleLines < 0) s->visibleLines = 0;
  if (s->vScrollBar != nullptr) SetControlViewSize(s->vScrollBar, s->visibleLines);
  UpdateLogScrollRange(s, false);
  // Cut back to whole lines, here from 385 to 384; the strip left over becomes bottomRect, which
  // DrawVisibleLines erases because no line covers it.
  s->textRect.bottom = SInt16(s->textRect.top + s->visibleLines * s->lineHeight);
  if (s->hScrollBar != nullptr) SetControlViewSize(s->hScrollBar, s->textRect.right - s->textRect.left);
  s->bottomRect = Rect{s->textRect.bottom, content.left, h.top, v.left};
  SetPort(window);
  Rect erase{content.top, content.left, h.top, v.left};
  EraseRect(&erase);
  DrawVisibleLines(s);
  if (s->hScrollBar != nullptr) Draw1Control(s->hScrollBar);
  if (save) SaveLogWindowBounds(window);
}

void LogWindowUpdate(WindowRef window) {
  LogWindowState* s = GetLogWindowState(window);
  if (s != nullptr) DrawVisibleLines(s);
}

void LogWindowActivate(WindowRef window, Boolean active) {
  LogWindowState* s = GetLogWindowState(window);
  // A repeated event with the same state changes nothing, so it causes no redraw. The argument is
  // brought to 0 or 1 first because any nonzero Boolean counts as true.
  if (s == nullptr || s->active == UInt8(active ? 1 : 0)) return;
  s->active = active ? 1 : 0;
  for (ControlRef bar : {s->vScrollBar, s->hScrollBar}) {
    if (bar == nullptr) continue;
    if (active) (void)ActivateControl(bar);
    else (void)DeactivateControl(bar);
  }
  // Redrawn also with the bar hidden, so the selection always shows its colour.
  if (s->selExists) DrawVisibleLines(s);
}

void SaveLogWindowBounds(WindowRef window) {
  if (window == gMainLogWindow) {
    PrefsRecord* prefs = GetPrefsRecord();
    if (prefs == nullptr) return;
    Rect b;
    (void)GetWindowBounds(window, kWindowContentRgn, &b);
    prefs->pLogWindowBounds[0] = b.top;
    prefs->pLogWindowBounds[1] = b.left;
    prefs->pLogWindowBounds[2] = b.bottom;
    prefs->pLogWindowBounds[3] = b.right;
    gPrefsChanged = true;
  } else {
    SaveWindowPosition(window, kLogPositionKey);
  }
}

// Fits the vertical bar to the line count and keeps a reader who was at the end there. With 100
// lines and 30 visible the maximum is 70; when 5 lines arrive it becomes 75, a value of 70 moves
// on to 75, and a value of 60 stays.
void UpdateLogScrollRange(LogWindowState* s, Boolean redraw) {
  if (s->vScrollBar == nullptr) {
    if (redraw && s->window != nullptr) DrawVisibleLines(s);
    return;
  }
  SInt32 max = s->lineCount - s->visibleLines;
  SInt32 oldMax = GetControl32BitMaximum(s->vScrollBar);
  // Must be read before the maximum changes: measured against the new one, a bar that stood at the
  // end would seem not to.
  bool atEnd = GetControl32BitValue(s->vScrollBar) >= oldMax;
  if (max > 0) {
    SetControl32BitMaximum(s->vScrollBar, max);
    if (s->vBarHidden) {
      ShowControl(s->vScrollBar);
      s->vBarHidden = 0;
    }
  } else {
    SetControl32BitMaximum(s->vScrollBar, 0);
    HideControl(s->vScrollBar);
    s->vBarHidden = 1;
  }
  if ((atEnd || s->followEnd) && !s->vBarHidden) {
    SetControl32BitValue(s->vScrollBar, max);
    // Cleared only once the jump has been made, so a request that comes while the bar is hidden
    // waits for it to appear.
    s->followEnd = 0;
  }
  if (redraw) DrawVisibleLines(s);
}

void ScrollLogLines(LogWindowState* s, SInt32 n) {
  if (s->vScrollBar == nullptr || s->vBarHidden) return;
  SetControl32BitValue(s->vScrollBar, GetControl32BitValue(s->vScrollBar) + n);
  DrawVisibleLines(s);
}

void LogScrollBarAction(LogWindowState* s, ControlRef bar, SInt16 part) {
  if (bar == nullptr) return;
  bool vertical = bar == s->vScrollBar;
  // A page is counted in lines for the vertical bar and in pixels for the horizontal one, the
  // units of their values.
  SInt32 page = vertical ? s->visibleLines : s->textRect.right - s->textRect.left;
  SInt32 step = 0;
  switch (part) {
    case kLogBarUpArrow: step = vertical ? -1 : -10; break;
    case kLogBarDownArrow: step = vertical ? 1 : 10; break;
    case kLogBarPageUp: step = -page; break;
    case kLogBarPageDown: step = page; break;
    // The thumb has no step: the control already holds the new value, and only the redraw is left
    // to do.
    case kLogBarThumb: break;
    default: return;
  }
  SInt32 value = GetControl32BitValue(bar);
  if (step != 0) {
    SetControl32BitValue(bar, value + step);  // the control keeps it in range
    if (GetControl32BitValue(bar) == value) return;  // at the end already
  }
  DrawVisibleLines(s);
}

// A positive delta scrolls towards the start of the log, where line numbers are lower, hence the
// minus sign.
void LogWindowWheel(LogWindowState* s, SInt32 delta) { ScrollLogLines(s, -delta); }

Boolean LogWindowKey(LogWindowState* s, char key) {
  switch (key) {
    // A step of the whole line count overshoots from any position, and the control's limits stop
    // it exactly at the start or, in the next case, at the end.
    case 1: ScrollLogLines(s, -s->lineCount); return true;
    case 4: ScrollLogLines(s, s->lineCount); return true;
    case 11: ScrollLogLines(s, -s->visibleLines); return true;
    case 12: ScrollLogLines(s, s->visibleLines); return true;
    default: return false;
  }
}

void SetLogSelection(LogWindowState* s, SInt32 anchor, SInt32 line) {
  if (anchor < 0 || anchor >= s->lineCount || line < 0 || line >= s->lineCount) {
    s->selExists = 0;
  } else {
    s->selAnchor = anchor;
    s->selFirst = anchor < line ? anchor : line;
    s->selLast = anchor < line ? line : anchor;
    s->selExists = 1;
  }
  RedrawSelection(s);
}

void LogWindowContentClick(LogWindowState* s, Point where, UInt32 modifiers) {
  // Holds off CheckLogFileChanges while the mouse is followed, so the line table and the scroll
  // position cannot change under the click; each way out of this method has to clear it.
  s->tracking = 1;
  auto lineAt = [s](SInt16 v) {
    SInt32 dv = v - s->textRect.top;
    // Rounds down also above the text: with a line height of 16, one pixel above gives -1 and 17
    // pixels above give -2, where plain division would give 0 and -1 and so hit a line too low.
    SInt32 q = dv >= 0 ? dv / s->lineHeight : -((-dv + s->lineHeight - 1) / s->lineHeight);
    return s->firstLine + q;
  };
  SInt32 clicked = lineAt(where.v);
  Point at = where;
  if (s->selExists && clicked >= s->selFirst && clicked <= s->selLast) {
    // Inside the selection: a move before the release drags it out.
    while (StillDown() && WaitMouseMoved(at)) {
      GetMouse(&at);
      if (StillDown() && (at.h != where.h || at.v != where.v)) {
        DragLogSelection(s);
        s->tracking = 0;
        return;
      }
    }
    s->selAnchor = clicked;
    s->selExists = 0;  // released where it was pressed: a click on one line selects nothing
    RedrawSelection(s);
    s->tracking = 0;
    return;
  }
  if ((modifiers & shiftKey) != 0 && s->selExists) {
    // The anchor stays as it was, so repeated shift-clicks keep stretching the selection from the
    // same line.
    if (clicked >= 0 && clicked < s->lineCount) SetLogSelection(s, s->selAnchor, clicked);
  } else {
    s->selAnchor = clicked;
  }
  bool moved = false;
  while (WaitMouseMoved(at)) {
    GetMouse(&at);
    // Once set it stays set: after a drag of more than one pixel up or down, coming back to the
    // anchor line selects that line, whereas a click without such a move selects nothing.
    if (at.v - where.v > 1 || where.v - at.v > 1) moved = true;
    SInt32 line = lineAt(at.v);
    if (line < 0) line = 0;
    // In an empty log this gives -1, which the test below turns away. The anchor is tested as
    // well, since a press below the last line leaves it out of range.
    if (line >= s->lineCount) line = s->lineCount - 1;
    if (line >= 0 && s->selAnchor >= 0 && s->selAnchor < s->lineCount) {
      if (line == s->selAnchor && !moved) {
        s->selExists = 0;
        RedrawSelection(s);
      } else {
        SetLogSelection(s, s->selAnchor, line);
      }
    }
    if (!StillDown()) break;
  }
  s->tracking = 0;
}

void CopyLogSelection(WindowRef window) {
  LogWindowState* s = GetLogWindowState(window);
  if (s == nullptr) return;
  std::vector<UniChar> units;
  // Read before the scrap is cleared, so a failed read leaves the user's earlier clipboard as it
  // was.
  if (!ReadSelectedUnits(s, &units)) return;
  (void)ClearCurrentScrap();
  ScrapRef scrap = nullptr;
  if (GetCurrentScrap(&scrap) != noErr) return;
  (void)PutScrapFlavor(scrap, FourCC("utxt"), kScrapFlavorMaskNone, Size(units.size() * 2), units.data());
  std::string text = ToMacRoman(units);
  (void)PutScrapFlavor(scrap, FourCC("TEXT"), kScrapFlavorMaskNone, Size(text.size()), text.data());
}
