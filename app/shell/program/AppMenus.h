// The menu bar: the Apple, File, Edit, Options and Window menus and the
// recent-documents submenu, built from the application's 'MENU' resources;
// their command IDs and keys; the dispatch of a menu choice; and the enabling
// and marks computed before the menus are shown.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "Menus.h"

// Menu IDs.
enum : MenuID {
  kAppleMenuID = 1,
  kFileMenuID = 2,
  kWindowMenuID = 4,
  kEditMenuID = 23,
  kOptionsMenuID = 25,
  kRecentMenuID = 135,
};

// A menu made from the 'MENU' resource `id` (classic layout: ID, width,
// height, definition, filler, 32 enable bits, title, then each item's text,
// icon, key, mark and style, ended by an empty text); null when the
// resource is missing or damaged.
MenuRef LoadMenuResource(MenuID id);

// Builds the bar; false (after a beep) when the Apple menu is missing.
[[nodiscard]] Boolean SetUpMenuBar();
void InstallAppCommandHandler();
// menuResult: the menu ID in the high 16 bits, the item in the low 16.
void DoMenuCommand(SInt32 menuResult);
void UpdateMenus();
void EnableAllMenus();
void DisableAllMenus();
// The diamond when `applies` and the document uses the option groups of
// `groupMask`; no mark otherwise.
void CheckOptionsMenuItem(const DocWinInfo* doc, MenuRef menu, MenuItemIndex item, UInt32 groupMask, Boolean applies);
// The text of the Apple menu's first item.
void GetAboutItemText(HFSUniStr255* text);
// The recent menu's first item's text, kept at set-up (at most 31 characters).
const std::string& RecentMenuEditItemText();

// Removes the menus and the handler (tests).
void ResetMenuBar();
