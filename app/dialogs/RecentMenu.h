// The recent-documents list and its submenu (MENU 135 of the File menu).
//
// Documents enter the list when they are opened or saved (automatic
// entries, at most pRecentLimit of them, the one used longest ago reused);
// the user adds, removes and remembers entries in the "EditRecent" dialog.
// Each entry locates its document (a package's data file, or the file
// itself) by an alias and a stored folder reference. The list is saved with
// the preferences as 'RCN2', 'RCNA' and 'RHFP' (document/RecentRecords.h).
// Main thread only.
#pragma once

#include "Files.h"
#include "MacTypes.h"
#include "Menus.h"

// Entry groups.
enum : UInt32 {
  kRecentRemembered = 2,  // kept until removed
  kRecentAutomatic = 4,   // added by opening or saving; limited to pRecentLimit
  kRecentMarked = 8,      // transient, inside the edit dialog
};

// One entry of the list (in memory; the stored form is RecentStoredEntry).
struct RecentEntry {
  HFSUniStr255 name;    // document name, a trailing ".talvane" cut
  UInt32 groupFlags;    // kRecentRemembered or kRecentAutomatic, maybe kRecentMarked
  UInt32 volumeID;      // volume ID of the document's volume
  UInt16 menuPosition;  // item of the recent menu, or row order in the edit dialog; 0 none
  UInt16 listIndex;     // entry index last shown as a row of the edit dialog
  SInt64 lastUsed;      // local LongDateTime of the last add or refresh
  Handle alias;         // alias of the document's data file; owned; not stored in 'RCN2'
  Handle path;          // FolderPathHandle of the data file; owned; not stored in 'RCN2'
};

// The list: a handle of RecentEntry; NULL = no list.
extern Handle gRecentList;
// The recent submenu (the menu bar sets it) and the text of its edit item
// (item 1 of MENU 135 as the resource has it, at most 31 bytes).
extern MenuRef gRecentMenu;
extern Str31 gRecentEditItemText;
// Item number of the edit item in gRecentMenu.
extern MenuItemIndex gRecentEditItem;
// Set while the recent menu opens a document, so that the open adds nothing.
extern Boolean gOpeningRecentDocument;

// For the menu bar: makes `menu` (MENU 135 as its resource has it) the
// recent submenu, keeps its item 1 as the edit item's text (at most 31
// bytes) and builds it from the list.
void SetUpRecentMenu(MenuRef menu);
// The application's hook for documents opened or saved (AppHooks'
// addRecentDocument): AddRecentDocument with the menu rebuilt.
void NoteRecentDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID);

// Makes the recent list the one the preferences read and write (a record
// read before this call is adopted now). Called once at start-up, before the
// preferences are read.
void KeepRecentListInPrefs();

SInt32 CountRecentEntries();
// Entry i (from 0), or NULL.
RecentEntry* GetRecentEntry(SInt32 index);
// Disposes of the list with its handles (no list afterwards).
void DisposeRecentList();

// The document `name` of folder (vRefNum, dirID): AddRecentFile when its
// spec can be made.
void AddRecentDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID,
                       Boolean rebuildMenu);
// Adds or refreshes a document; the index of the entry, or -1.
SInt32 AddRecentFile(const FSSpec* spec, Boolean rebuildMenu, Boolean keepGroup);

// What the reading and writing of the preferences file call.
void LoadRecentList(Handle stored);  // takes ownership
void SetRecentAlias(SInt16 index, Handle alias);
void SetRecentPath(SInt16 index, Handle path);
void RemoveDuplicateRecents();
Handle GetRecentListForSave(SInt16* count);
Handle GetRecentAlias(SInt16 index);
Handle CopyRecentPath(SInt16 index);

// Numbers the entries for the menu (withGap: one item left for the
// separator after the remembered ones) or the edit dialog (no gap).
void AssignRecentMenuPositions(Boolean withGap);
// Rebuilds gRecentMenu from the list.
void RebuildRecentMenu();
// The automatic entry used longest ago and before now; -1 when none.
SInt32 FindOldestRecent();
// Removes the oldest automatic entries while more than pRecentLimit remain.
void TrimRecentList();
// Removes entry i (the later ones move up).
void RemoveRecentEntry(SInt32 index);

// The menu handler of menu 135.
void DoRecentMenu(MenuItemIndex item);
// The "EditRecent" dialog; true for OK.
Boolean EditRecentDialog();
