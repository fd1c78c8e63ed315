// The scan progress window: a message, a progress bar, the count of items
// seen so far, a Stop button and the application's icon, shown while both
// trees are scanned and compared and while the preview prepares its lists.
// The display's state and rules are the scan's (ScanWindowHooks.h); this
// window shows them and turns the user's Stop, Escape, Command-period and
// close into a cancel. It is made at start-up and never disposed of.
//
// Main thread only.
#pragma once

#include "Controls.h"
#include "ScanCallbacks.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct DocWinInfo;

// Resources of the window.
constexpr SInt16 kScanWindowWINDID = 4;
constexpr SInt16 kScanLayoutDialogID = 158;  // item rectangles only
constexpr SInt16 kScanTextsID = 158;         // STR#: 1 title, 2 count, 4 comparing, 5 scanning, 6 conflicts, 7 preview
constexpr SInt16 kScanMessageCNTL = 351;
constexpr SInt16 kScanStopCNTL = 352;
constexpr SInt16 kScanBarCNTL = 353;
constexpr SInt16 kScanCountCNTL = 354;
constexpr SInt16 kScanTitleCNTL = 355;
constexpr OSType kScanWindowTag = FourCC("Scan");

extern WindowRef gScanWindow;

// Layout slots: 1 message, 2 bar, 3 Stop, 4 count, 5 title, 6 icon, 7 window.
constexpr int kScanLayoutSlots = 8;
// Reads the item rectangles of dialog 158 into the layout table.
void LoadScanWindowLayout();
// The rectangle of a slot; slot 0 (empty) for any index outside 0..7.
Rect ScanWindowLayoutRect(int slot);

// Makes the window hidden (shows and selects it when it exists) and
// installs it as the scan's display.
void OpenScanWindow();
// What disables and enables all menus while a scan is shown (the program's
// menu bar); none: the menus stay as they are.
void SetScanWindowMenuSwitch(void (*enableMenus)(Boolean enable));
// The controls of the window (null before it is open).
ControlRef ScanWindowControl(SInt16 cntlID);

// The window-kind handlers (kind 5).
void ScanWindowCloseBox(WindowRef window);
void ScanWindowControlClick(WindowRef window, ControlRef control, ControlPartCode part, Point where);
void ScanWindowContentClick(WindowRef window, Point where, EventModifiers modifiers);
void ScanWindowKeyDown(WindowRef window, char charCode, EventModifiers modifiers);
void ScanWindowUpdate(WindowRef window);
void ScanWindowMoved(WindowRef window, DocWinInfo* doc);
void ScanWindowActivate(WindowRef window, Boolean active);

// The local scan's progress and cancel calls, answered by the scan window
// while a display runs: each folder or file found and each item paired is
// counted, and the cancel test gives the event loop its turn every 12 ticks.
// Outside a display nothing is counted and nothing is cancelled. The
// questions get the answers of a process nobody can ask (stop); dialogs that
// ask the user derive from this class. OpenScanWindow installs one.
class ScanWindowCallbacks : public ScanCallbacks {
 public:
  Boolean IsScanCancelled() override;
  void CountScannedFolder() override;
  void CountScannedFile() override;
  void CountMatchedFolder() override;
  SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) override;
  SInt16 AskAliasWithinTopFolder(const FSRef* alias) override;
  Boolean AskFolderAlreadyScanned(const FSRef* folder) override;
  SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) override;
};

// The callbacks OpenScanWindow installs (null: the plain ones above), for
// a program whose questions are dialogs.
void UseScanWindowCallbacks(ScanWindowCallbacks* callbacks);

// Disposes of the window and its record (tests and the end of the program).
void DisposeScanWindowForTesting();
