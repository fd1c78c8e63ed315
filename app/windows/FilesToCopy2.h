// The preview of the files to copy: before a run starts, every folder and
// file the run will copy, replace, rename or delete, in one tree with side A
// on the left and side B on the right of each row. The preview works on the
// scan's own arrays: what the user changes here (don't copy, delete,
// reverse) changes the action flags the run is then built from.
//
// The model: the row table and its visible index, the change and skip marks
// of the folders, expansion, selection and the totals of the selection. The
// commands that rewrite the arrays and the document follow it. Main thread
// only; the folder totals of a selection are gathered by the summary task
// (FileSummary.h).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MacTypes.h"

struct DocWinInfo;
struct FileArray;
struct FolderArray;
struct HFSUniStr255;

// FilesToCopyRow.item: a folder index carries this bit; else a file index.
inline constexpr UInt32 kRowFolderItem = 0x40000000;

// FilesToCopyRow.flags.
enum : UInt32 {
  kRowSelected = 0x1,
  kRowExpanded = 0x2,   // folder rows
  kRowFolder = 0x4,
  kRowHidden = 0x8,     // not in the visible index
  kRowPackage = 0x10,   // the folder is a package
  kRowRemoved = 0x20,   // taken out of the run: stays hidden under an expanded parent
};

// One row of the preview (8 bytes).
struct FilesToCopyRow {
  UInt32 item;   // file index, or folder index | kRowFolderItem
  UInt32 flags;  // kRow* bits
};
static_assert(sizeof(FilesToCopyRow) == 8);

// The preview's change marks in a folder's side word (bits 0-1 are the side).
enum : UInt16 {
  kFolderMarkTowardB = 0x4,  // something moves toward side B
  kFolderMarkChangesA = 0x8, // something changes on side A
  kFolderMarkBoth = 0xC,
};

// The totals of the selection on one side. Sizes are data plus resource
// fork bytes.
struct SideSummary {
  UInt64 firstSize = 0;              // size of the first file counted
  UInt64 bytesToCopy = 0;
  UInt64 bytesToDelete = 0;
  SInt32 filesCounted = 0;           // files that exist on this side
  UTCDateTime firstDate{};           // modification date of the first file counted
  SInt32 filesToCopy = 0;
  SInt32 filesToDelete = 0;
  const HFSUniStr255* firstName = nullptr;  // name of the first file counted (in the array's pool)
};

// What a confirmation asks: the dialog's ID and its text parameters ^0..^2.
struct PreviewConfirmation {
  SInt16 dialogID = 0;  // 143, 144, 145 (don't copy) or 163 (delete)
  std::string params[3];
};

// One preview window's state; lives while the preview is open.
struct FilesToCopyState {
  DocWinInfo* document = nullptr;
  FileArray* files = nullptr;      // the scan's arrays: not owned
  FolderArray* folders = nullptr;
  SInt16 headerIconKind[2] = {0, 0};  // 0 not a volume root, 1 root of a large volume, 2 small
  std::vector<SInt32> visible;        // row numbers of the visible rows, in table order
  std::vector<FilesToCopyRow> rows;   // the whole tree, depth first
  SInt16 rowHeight = 18;
  SInt16 textOffsetH = 1;             // names: right of the icon by this
  SInt16 textOffsetV = 3;             // names: baseline 10 pixels below the row's top plus this
  SInt16 fontNumber = 0;              // the preview font (pPreviewFontName; 0 the system font)
  SInt16 fontSize = 12;               // pPreviewFontSize, 12 when 0
  SInt16 fontAscent = 12, fontDescent = 3, fontLeading = 1;
  Boolean noScrolling = false;        // every visible row fits the list
  SInt32 topRow = 0;                  // visible index of the first row shown
  SInt32 rowsPerPage = 20;
  SInt32 scrollMax = 0;               // the scroll bar's maximum
  SInt16 masterSide = 0;              // 0 none, 1 A, 2 B
  Boolean sameVolume = false;
  SInt16 defaultFilterItem = 2;       // preselected item of the filter pop-up
  Boolean summaryRunning = false;     // the summary task totals selected folders
  SInt32 rowsSelected = 0;
  SInt32 foldersSelected = 0;
  SInt32 firstSelectedFile = -1;      // visible index of the first selected file row
  SideSummary summary[2];             // side A, side B
  std::string infoText;               // text of the info pane
  Boolean topIsRoot[2] = {false, false};
  Boolean result = false;             // the user chose to run
  Boolean deleteEnabled = false;      // Delete button (control 3)
  Boolean dontCopyEnabled = false;    // Don't copy buttons (controls 4 and 5)
  Boolean dontAsk = false;            // confirmations are off for this window
  Boolean expandPackages = false;     // packages start expanded
  Boolean genericIcons = false;       // rows show the icon families only, no Finder icons
  Boolean noNetworkIcons = false;     // no Finder icons of items on network volumes
  std::vector<std::pair<SInt16, Boolean>> volumeIcons;  // volume reference, is a network volume
  // Folders the opening made skip only because the preview has nothing to
  // show for them; the run gets them back as the scan left them unless a
  // command decided about them.
  std::vector<UInt8> quietSkip;
  // Asks a confirmation; true when confirmed. Without one, every
  // confirmation counts as declined (as a dialog that cannot be loaded).
  std::function<bool(const PreviewConfirmation&)> confirm;
  // Asked to redraw the list and the panes after a change; may be empty.
  std::function<void()> redraw;
  // Unit words of time differences (string list 620), by number.
  std::function<std::string(SInt16)> unitWord;
};

// --- opening ------------------------------------------------------------------

// Makes the state for a preview of the arrays and prepares its tree (the
// change marks of the whole tree, the skip marks and opening totals, the
// rows and the visible index). The arrays stay the caller's.
void OpenFilesToCopy(FilesToCopyState* state, DocWinInfo* document, FileArray* files,
                     FolderArray* folders, SInt16 masterSide);
// Ends a preview: stops the summary task and takes the preview's change
// marks out of the folders' side words, so the run sees plain sides.
void CloseFilesToCopy(FilesToCopyState* state);

// --- the model ----------------------------------------------------------------

// Change marks of a folder's subtree and its ancestors.
void RecomputeChangeMarks(FolderArray* folders, FileArray* files, SInt32 folder, SInt16 masterSide);
// Own marks of one folder, ORed into its side word; returns them.
UInt16 ComputeFolderOwnMarks(FolderArray* folders, SInt32 folder, SInt16 masterSide);
// Skip marks of every folder and the opening totals of both sides.
void InitFolderSkipMarks(FilesToCopyState* state);
void BuildPreviewRows(FilesToCopyState* state);
void RebuildVisibleRows(FilesToCopyState* state);
// Mode bit 0: expand every level below; bit 1: collapse every level below.
void ToggleFolderRow(FilesToCopyState* state, SInt32 visibleIndex, UInt32 mode);
void ToggleSiblingFolders(FilesToCopyState* state, SInt32 visibleIndex, UInt32 mode);
// Selection: one row alone, or a range of visible rows added.
void SelectOnlyRow(FilesToCopyState* state, SInt32 visibleIndex);
void SelectRowRange(FilesToCopyState* state, SInt32 first, SInt32 last);
void DeselectAllRows(FilesToCopyState* state);
// Totals, buttons and info text after every selection change.
void SelectionChanged(FilesToCopyState* state);
// Takes a finished summary's totals when there is one; true when taken.
Boolean CollectSummaryResults(FilesToCopyState* state, Boolean redraw);
void RefreshPreview(FilesToCopyState* state);
// The row at a visible index (NULL outside).
[[nodiscard]] FilesToCopyRow* VisibleRow(FilesToCopyState* state, SInt32 visibleIndex);
// Depth of a row: a folder's depth, a file's chain folder's depth + 1.
[[nodiscard]] SInt32 RowDepth(FilesToCopyState* state, const FilesToCopyRow& row);

// The time between two dates in seconds, as at most three parts (years,
// months, days, hours, minutes, seconds) separated by carriage returns.
[[nodiscard]] std::string FormatTimeDifference(UInt32 date1, UInt32 date2,
                                               const std::function<std::string(SInt16)>& unitWord);
// Unit words of string list 620 as the program's resources give them.
[[nodiscard]] std::string PreviewUnitWord(SInt16 index);

// --- commands -----------------------------------------------------------------

void DontCopySelection(FilesToCopyState* state);
void DeleteSelection(FilesToCopyState* state);
// Adds the selected items to the document's don't-copy lists (then run
// DontCopySelection, as the 'dcpy' command does).
void AddSelectionToDontCopyLists(FilesToCopyState* state);
void AddFolderToDontCopyList(FilesToCopyState* state, SInt32 folder);
void AddFileToDontCopyList(FilesToCopyState* state, SInt32 file);
// Don't-copy mode (delete = false) or delete mode; true when done.
Boolean ExcludeFolder(FilesToCopyState* state, SInt32 visibleIndex, SInt32 folder, Boolean deleteMode);
// A double click on a row: reverse a file's action, toggle a folder.
enum : UInt32 { kPreviewShiftKey = 0x200, kPreviewOptionKey = 0x800 };
void ReverseSelectionActions(FilesToCopyState* state, SInt32 visibleIndex, UInt32 modifiers);

// --- drawing records -----------------------------------------------------------

// What one row shows: each half's name and icon kind, and the action icon.
enum : SInt16 {
  kIconNone = 0, kIconFolder = 1, kIconFolderNew = 2, kIconFolderDelete = 3,
  kIconFile = 4, kIconFileNew = 5, kIconFileDelete = 6, kIconApp = 20, kIconAppNew = 21,
};
enum : SInt16 {
  kActionNone = 0, kActionBoth = 7, kActionToB = 8, kActionToBNewer = 9,
  kActionToA = 10, kActionToANewer = 11,
};
struct RowHalf {
  std::string name;   // UTF-8
  SInt16 iconKind = kIconNone;
  Boolean toBeCreated = false;
};
struct RowDisplayInfo {
  SInt32 depth = 0;
  SInt16 disclosure = 0;  // 0 none, 12 closed folder, 16 open folder
  SInt16 action = kActionNone;
  Boolean note160 = false;  // the scan's pairing note
  Boolean note161 = false;  // the two files' types differ
  RowHalf half[2];          // side A, side B
};
[[nodiscard]] RowDisplayInfo DescribeRow(FilesToCopyState* state, const FilesToCopyRow& row);

// --- the window ---------------------------------------------------------------

inline constexpr SInt16 kPreviewMinWidth = 475;
inline constexpr SInt16 kPreviewMinHeight = 240;
// The size the window may take while the user resizes it.
void ConstrainPreviewSize(SInt16* width, SInt16* height);
