// The document window (window kind 1): folder A on the left, folder B on the
// right, the sync arrow between them showing the master side, the dates of
// the last run and the next start, and the controls that choose the sync
// kind, the master side and a few switches and start the run. The window's
// record is the document's DocWinInfo; the controls are kept in step with
// it, and every change marks the document modified for the document
// commands to save.
//
// Main thread only.
#pragma once

#include "AppInterfaces.h"
#include "Controls.h"
#include "DocWinInfo.h"
#include "MacTypes.h"
#include "MacWindows.h"

// Resources of the window.
constexpr SInt16 kMainWindowDLOG = 100;       // the layout of the window's items
constexpr SInt16 kMainWindowStrings = 730;    // its texts
constexpr SInt16 kSyncKindNames = 731;        // the pop-up's items, in pop-up order
constexpr SInt16 kMultipleItemsNames = 510;   // item 1: the names box of a list
constexpr SInt16 kVolumeLabelStrings = 680;   // item 2: before the volume name
constexpr SInt16 kDirectionMenuStrings = 1023;
constexpr SInt16 kUSBVolumeStrings = 2002;
constexpr SInt16 kNoArrowPicture = 257;       // PICT 257 + master side
constexpr SInt16 kGenericFolderIconFamily = 1128;
constexpr SInt16 kMainWindowHelp = 10100;
constexpr SInt16 kSetMasterDLOG = 254;      // check-box dialogs: a master is set,
constexpr SInt16 kDeleteExtraDLOG = 255;    // extra items will be deleted,
constexpr SInt16 kChangeMasterDLOG = 260;   // the master moves to the other side
constexpr SInt16 kNoAccessDLOG = 201;       // a chosen folder can't be read with the program's rights
constexpr OSType kMainWindowTag = FourCC("Main");
// The control IDs are 'Main' and the layout item of the control.
constexpr OSType kMainControlSignature = FourCC("Main");
enum : SInt16 {
  kStartItem = 1, kPreviewItem = 2, kIconAItem = 3, kArrowItem = 4, kIconBItem = 5,
  kMasterAItem = 6, kMasterBItem = 7, kIconBarItem = 8, kDatesItem = 9,
  kDeleteExtraItem = 10, kRunOptionItem = 11, kStartListItem = 12,
  kSyncKindItem = 17, kLabelItem = 18, kHelpItem = 19, kLayoutItems = 19
};
// The Carbon event a drop posts to the window ('TLVW', 'DSKA' / 'DSKB').
constexpr UInt32 kDiskDropEventClass = FourCC("TLVW");
constexpr UInt32 kDiskDropEventA = FourCC("DSKA");
constexpr UInt32 kDiskDropEventB = FourCC("DSKB");

// What the window keeps beside the document settings.
struct MainWindowState {
  ControlRef start = nullptr, preview = nullptr, masterA = nullptr, masterB = nullptr;
  ControlRef deleteExtra = nullptr, runOption = nullptr, startList = nullptr;
  ControlRef syncKindPopup = nullptr, label = nullptr, help = nullptr;
  Rect iconA{}, iconB{}, namesA{}, namesB{}, arrow{}, arrowLabel{}, iconBar{}, dates{};
  Boolean startEnabled = true;       // changed only through EnableDocStartButton
  Boolean datesOverdue = false;
  Boolean deleteExtraEnabled = false;
  Boolean refreshIconA = false, refreshIconB = false;
  Boolean hiliteA = false, hiliteB = false;
  Boolean active = false;
  SInt16 arrowPicture = 0;           // the PICT last drawn in the arrow box
  Boolean arrowLabelShown = false;   // the move label drawn above the arrow
  Str255 namesLinesA[2]{}, namesLinesB[2]{};  // the names boxes' two lines as drawn
  Str255 datesLines[2]{};            // the date box's lines as drawn (the second empty without a timed start)
};

// ---- creation ----
// Makes a document window and its record, current and registered; the
// record holds the defaults of a new document of `initialSyncKind`.
void OpenMainWindow(const HFSUniStr255* documentName, FSVolumeRefNum vRefNum, SInt32 dirID,
                    SInt16 openerValue, UInt16 initialSyncKind);
// The window's state, or null for a record that is not a document window's.
MainWindowState* GetMainWindowState(const DocWinInfo* doc);
// The document-window table for InstallDocumentWindowsUI: the kind-1
// handlers, opening and new documents, and the Start button.
DocumentWindowsUI MainDocumentWindowsUI();
void InstallMainWindowEventHandler(WindowRef window, DocWinInfo* doc);

// ---- kind-1 handlers (gCurrentDoc is the window's record) ----
void MainWindowClose();
void MainWindowControlClick(ControlRef control, ControlPartCode part, Point where);
void MainWindowContentClick(Point where, EventModifiers modifiers);
// A side's path menu (side 1 A, 2 B) at a point of the window: the folder
// and the folders above it when it can be found, else the stored names.
void ShowFolderPathMenu(DocWinInfo* doc, SInt16 side, Point where);
void MainWindowBackgroundClick(WindowRef window, Point where, EventModifiers modifiers);
void MainWindowKeyDown(char charCode);
void MainWindowUpdate();
void MainWindowMoved(WindowRef window, DocWinInfo* doc);
void MainWindowActivate(Boolean active);
void MainWindowResized();

// ---- keeping the window in step with the record ----
void EnableMainWindowControls(DocWinInfo* doc);
void UpdateMainWindowControls(DocWinInfo* doc);
void SetStartButtonTitle(DocWinInfo* doc);
void UpdateDirectionMenuItems(DocWinInfo* doc);
void SetMasterFolderControls(DocWinInfo* doc);
void SetSyncKindPopup(DocWinInfo* doc);
Boolean SyncKindHasMaster(const DocWinInfo* doc);
void EnableDocStartButton(DocWinInfo* doc, Boolean enabled);

// ---- the sync kind ----
void SetSyncKind(DocWinInfo* doc, UInt16 kind);
void SyncKindPopupChanged(DocWinInfo* doc, SInt16 popupItem);
UInt16 SyncKindForPopupItem(SInt16 item);  // 0 for an unknown item
SInt16 PopupItemForSyncKind(UInt16 kind);  // 0 for an unknown kind

// ---- drawing ----
void GetArrowLabelRect(Rect* rect);
void DrawSyncArrow(const Rect* rect);
void RedrawSyncArrow(const Rect* rect);
void DrawFolderIcon(DocWinInfo* doc, SInt16 side, const Rect* rect, Boolean selected, WindowRef window);
void DrawFolderIconA(DocWinInfo* doc, Boolean selected);
void DrawFolderIconB(DocWinInfo* doc, Boolean selected);
// Draws a names box and keeps its two lines in `lines` (when given).
void DrawFolderNameBox(const HFSUniStr255* folderName, const HFSUniStr255* volumeName, const Rect* rect,
                       Boolean isWholeDisk, Boolean multipleItems, Boolean diskBit, Str255 lines[2] = nullptr);
void RedrawNamesBoxes(DocWinInfo* doc);
// The side's icon pictures, normal and selected, from the folder's icon;
// both empty when the icon cannot be had.
void MakeFolderIconPictures(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef, SInt16 side);
Rect GetLayoutRect(SInt16 index);
void InvalidateMainWindowDates(DocWinInfo* doc);
// Draws the date box: the last run, and the next timed start when there is one.
void DrawMainWindowDates(DocWinInfo* doc);
void SetLastSyncTime(DocWinInfo* doc, UInt32 time);
void SetMainWindowTitleAndProxy(DocWinInfo* doc);
// A new bootable copy's folder A: the startup volume's root, its icon made
// at the next update (only while folder A is the master).
void SelectStartupVolumeAsFolderA(DocWinInfo* doc);

// ---- folders ----
void SetSelectedFolderA(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef);
void SetSelectedFolderB(DocWinInfo* doc, SInt32 dirID, FSVolumeRefNum vRef);
void NoteFolderVolume(DocWinInfo* doc, FSVolumeRefNum vRef, SInt16 side);
// While the program runs with other rights than its user's (effective and
// real user IDs differ): when those rights can't list the chosen folder, a
// dialog says so and the document's run as root is switched off.
void CheckAccessibilityOfData(DocWinInfo* doc, FSVolumeRefNum vRef, SInt32 dirID);
// The local volume's device name (UTF-16 units) replaces *localMountH; none
// for a server volume or when it cannot be had.
void UpdateLocalVolumeMountInfo(Boolean isServer, FSVolumeRefNum vRef, Handle* localMountH);
// True for a plain click, false when the icon was dragged out.
Boolean TrackFolderIconClick(DocWinInfo* doc, Point where, SInt16 side);
// The window's handler of the 'TLVW' drop events.
OSStatus DiskDropEventHandler(EventHandlerCallRef handlerRef, EventRef event, void* doc);
// Marks the document changed.
void MarkDocumentModified(DocWinInfo* doc);

// Every open document window is closed (tests).
void DisposeAllMainWindowsForTesting();
