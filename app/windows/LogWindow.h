// The log viewer: a window that shows the sync log (UTF-16 big-endian lines,
// each ended by one carriage return) and follows it while it grows, and the
// calls through which the run views and the root-helper link borrow the
// application's open sync log.
//
// The viewer never loads the whole log. It keeps a table of the byte offsets
// at which lines start, reads only the 32 KB of the file that the lines on
// screen need, and indexes new data from its own event-loop timer, at most
// 32 KB a tick. The table is saved beside the log in the line-start cache
// file (the log's name followed by " Cache"; big-endian 32-bit words: the
// starts, ascending from 0, then the indexed length the table covers) and
// read back when a viewer opens, after it was checked against the log.
//
// Main thread only: the timer is an event-loop timer, and the tracking flag
// keeps it from changing the table while a click is tracked.
#pragma once

#include "CarbonEvents.h"
#include "Controls.h"
#include "DocWinInfo.h"
#include "Files.h"
#include "MacTypes.h"
#include "MacWindows.h"

inline constexpr SInt32 kLogBufferSize = 32768;        // view and timer buffers
inline constexpr SInt32 kLogTableFirstCapacity = 8192; // starts the table holds at first
inline constexpr SInt32 kLogTableStep = 1024;          // the table grows by multiples of this
inline constexpr SInt32 kLogIdleTicksToSave = 7;       // quiet ticks before the cache is written
inline constexpr OSType kLogCacheType = FourCC("Fopn");
inline constexpr OSType kLogCacheCreator = FourCC("Krev");
inline constexpr OSType kLogPositionKey = FourCC("Clog");

// One log viewer window.
struct LogWindowState {
  WindowRef window;            // the log window
  WindowRef port;              // the window's port
  DocWinInfo* owner;           // the window's record (kind kLogWindowKind)
  Str255 logName;              // file name of the log in the log folder
  Str255 cacheName;            // the log name followed by " Cache"; made on first use
  FSVolumeRefNum logVRefNum;   // the log folder's volume
  SInt32 logDirID;             // the log folder
  char logPath[2048];          // POSIX path of the log
  EventLoopTimerRef updateTimer;  // this window's timer; null when not installed
  SInt32 indexedLength;        // bytes of the log already scanned for line ends
  UInt8 shown;                 // the window is shown
  UInt8 active;                // the window is active
  ControlRef vScrollBar;       // control 'logg' 2
  UInt8 followEnd;             // scroll to the end at the next range update
  UInt8 vBarHidden;            // the vertical bar is hidden because every line fits
  ControlRef hScrollBar;       // control 'logg' 3
  SInt32 hOffset;              // pixels the text is shifted to the left
  Rect textRect;               // where lines are drawn
  Rect contentRect;            // the window's content
  Rect leftMarginRect;         // 4-pixel strip at the content's left edge
  Rect bottomRect;             // area below the last whole line
  SInt32 lineHeight;           // pixels per line (16 until a font is set)
  SInt32 firstLine;            // index of the first visible line
  SInt32 visibleLines;         // whole lines that fit in the text rect
  SInt32 unitSize;             // bytes per character of the log: 2
  SInt32 lineCount;            // complete lines: starts stored - 1 (0 with none)
  SInt32* lineStarts;          // byte offsets at which lines start, ascending
  SInt32 startsStored;         // entries used in the table
  SInt32 tableCapacity;        // entries the table holds
  SInt32 selFirst;             // first selected line
  SInt32 selLast;              // last selected line
  SInt32 selAnchor;            // line where the selection began
  UInt8 selExists;             // a selection is shown
  SInt32 prevSelFirst;         // the selection as last drawn
  SInt32 prevSelLast;
  UInt8 prevSelExists;
  UInt8 tracking;              // a click is being tracked; the timer does nothing
  int viewFile;                // the log opened read-only for drawing and copying; -1 closed
  UniChar* viewBuffer;         // a window of the log in host byte order
  SInt32 viewBufferSize;       // its size in bytes (32,768)
  SInt32 viewOffset;           // file offset of the data in the view buffer
  SInt32 viewLength;           // bytes of data in the view buffer
  UInt8* timerBuffer;          // 32,768 bytes for data read by the timer
  SInt32 timerOffset;          // file offset of the data in the timer buffer
  FSIORefNum cacheFile;        // open line-start cache file; 0 when closed
  SInt32 savedStarts;          // line starts already written to the cache file
  SInt32 idleTicks;            // timer ticks without new data while unsaved starts exist
  UInt8* swapBuffer;           // scratch for the big-endian words of the cache
  SInt32 swapBufferSize;       // its size in bytes
  SInt32 key;                  // the registry key (Window-menu item; 0 for the main log)
  Point keptTopLeft;           // the window's top-left as last saved
};

// The first log window made: the main log window (the sync log).
extern WindowRef gMainLogWindow;

// ---- viewers --------------------------------------------------------------
// Makes a (hidden) log window for log `logName` of the log folder
// (gLogFolder) under Window-menu key `key`; the main log window also opens
// the sync log for writing. Failures are logged and leave no window.
void OpenLog(CFStringRef title, ConstStr255Param logName, SInt32 key, Boolean main);
// OpenLog of the sync log (STR# 1128 item 1, or "Velmar Log") as the main log.
void OpenMainLogWindow();
// Hides the window, removes its timer, saves unsaved starts, closes the
// shared sync log for the main log window, and closes the view and cache files.
void CloseLogWindow(WindowRef window);
void CloseMainLogWindow();
// The state of a log window; null for any other window.
LogWindowState* GetLogWindowState(WindowRef window);
// The registered window with that key, or null.
WindowRef FindLogWindowByKey(SInt32 key);

// ---- the index and the cache ------------------------------------------------
// The timer's work: indexes at most 32 KB of new log data, or saves the
// cache after seven quiet ticks.
void CheckLogFileChanges(LogWindowState* s);
// Writes the starts not yet in the cache file and the indexed length.
void SaveLogLineStarts(LogWindowState* s);
// Loads the cache when it matches the log; otherwise leaves the table empty.
void OpenLogLineStarts(LogWindowState* s);
// Reads up to 32 KB of the indexed log at `offset` into the view buffer; noErr or the error.
[[nodiscard]] OSStatus ReadDataIntoBuffer(LogWindowState* s, SInt32 offset);
// The units of line i (its carriage return included) in the view buffer,
// reading the log as needed; false when the line cannot be read.
bool GetLogLineUnits(LogWindowState* s, SInt32 line, const UniChar** units, SInt32* count);

// ---- the window -------------------------------------------------------------
void ShowLogWindow(WindowRef window);
void SelectLogWindow(WindowRef window);
void SelectLogWindowByKey(SInt32 key);
void LogWindowClose(WindowRef window);
// Sets the font and size, takes the line height from the font and lays the
// window out again without saving its bounds.
void SetLogWindowFont(WindowRef window, ConstStr255Param fontName, SInt16 size);
// Puts the selected lines on the clipboard as 'utxt' and 'TEXT'.
void CopyLogSelection(WindowRef window);
void SaveLogWindowBounds(WindowRef window);
void LogWindowResized(WindowRef window, Boolean save);
void LogWindowUpdate(WindowRef window);
void LogWindowActivate(WindowRef window, Boolean active);
// Brings the vertical bar's range up to date (keeping the view at the end
// while it was there); redraws when asked.
void UpdateLogScrollRange(LogWindowState* s, Boolean redraw);
// Scrolls by n lines (negative: up) and redraws.
void ScrollLogLines(LogWindowState* s, SInt32 n);
// Parts of a scroll bar a click acts on (the Control Manager's part codes).
enum : SInt16 {
  kLogBarUpArrow = 20,
  kLogBarDownArrow = 21,
  kLogBarPageUp = 22,
  kLogBarPageDown = 23,
  kLogBarThumb = 129,
};
// A scroll bar's action for a click in `part`: the vertical bar moves by a
// line or a page of lines, the horizontal one by 10 pixels or the text
// area's width; the thumb redraws at the bar's value.
void LogScrollBarAction(LogWindowState* s, ControlRef bar, SInt16 part);
// The mouse wheel's vertical delta: scrolls by that many lines, up for a positive delta.
void LogWindowWheel(LogWindowState* s, SInt32 delta);
// The navigation keys: 1 Home, 4 End, 11 page up, 12 page down; true when handled.
Boolean LogWindowKey(LogWindowState* s, char key);
// Selects lines anchor..line as a drag over them would, and redraws what changed.
void SetLogSelection(LogWindowState* s, SInt32 anchor, SInt32 line);
// A click at local point `where` followed by the mouse samples the driver
// queued: selects, extends with Shift, and tracks until release.
void LogWindowContentClick(LogWindowState* s, Point where, UInt32 modifiers);

// ---- the shared sync log ------------------------------------------------------
// false: a run in the application; makes sure the template buffer exists and
// returns none. true: a run in the root helper; closes gLogFile and returns a
// new handle holding the log's POSIX path and its NUL (the caller disposes of it).
[[nodiscard]] Handle BorrowLogWriteLocal(Boolean borrow);
// Reopens the sync log for appending when it is closed.
void RestoreLogFileWrite();
// true when gLogFile was open; otherwise opens it for appending and returns false.
[[nodiscard]] Boolean ErrorLogOpenForWrite();
// Closes gLogFile when `wasOpen` is false, so it is left as ErrorLogOpenForWrite found it.
void ErrorLogClose(Boolean wasOpen);

// Test support: forgets every log window (disposing of them) and the registry.
void DisposeAllLogWindowsForTesting();
