// Pop-up menus of an item's path: the item and each folder above it up to
// its volume, shown at a point and disposed of at once. The menu of a live
// item ends with an entry that reveals the item; the menu of a stored folder
// reference only shows its names; the copy menu puts the item's POSIX path
// on the clipboard, escaped for a shell or as it is.
//
// Main thread only.
#pragma once

#include "FolderPath.h"
#include "Files.h"
#include "MacTypes.h"
#include "Menus.h"

// The menu ID the path menus are made with, and the copy menu's.
constexpr MenuID kPathMenuID = 1111;
constexpr MenuID kCopyPathMenuID = 138;

[[nodiscard]] OSErr PopUpFolderPathMenu(const FSRef* item, SInt16 top, SInt16 left);
[[nodiscard]] OSErr PopUpFolderPathMenuForFSSpec(const FSSpec* item, SInt16 top, SInt16 left);
// A damaged reference (sizes, counts or offsets that disagree with its
// chain, a name over 255 units) shows nothing.
void PopUpStoredPathMenu(FolderPathHandle path, SInt16 top, SInt16 left, Boolean firstIsDocument);
void PopUpStoredFilePathMenu(FolderPathHandle path, SInt16 top, SInt16 left);
void PopUpStoredFolderPathMenu(FolderPathHandle path, SInt16 top, SInt16 left);
void PopUpCopyPathMenu(const FSRef* item, SInt16 top, SInt16 left);

// What the reveal entry does with the item (the Finder actions'); by
// default nothing but a log line.
void SetRevealItemAction(void (*reveal)(const FSRef* item));
