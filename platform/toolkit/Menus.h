// The Menu Manager of the headless toolkit: menus with items, command IDs,
// marks, enabled states, key equivalents and modifiers, and the menu bar.
// Choosing an item sends its command (kEventCommandProcess, from a menu) to
// the front window, then the application. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "CFString.h"
#include "CarbonEvents.h"
#include "MacTypes.h"

using MenuID = SInt16;
constexpr UInt8 checkMark = 0x12;
constexpr UInt8 diamondMark = 0x13;
constexpr UInt8 noMark = 0;
constexpr UInt8 kMenuNoModifiers = 0;
constexpr UInt8 kMenuShiftModifier = 1;
constexpr UInt8 kMenuOptionModifier = 2;
constexpr UInt8 kMenuControlModifier = 4;
constexpr UInt8 kMenuNoCommandModifier = 8;

MenuRef NewMenu(MenuID id, ConstStr255Param title);
void DisposeMenu(MenuRef menu);
// beforeID 0 appends to the bar; -1 makes a hierarchical (sub)menu.
void InsertMenu(MenuRef menu, MenuID beforeID);
void DeleteMenu(MenuID id);
MenuRef GetMenuHandle(MenuID id);
MenuID GetMenuID(MenuRef menu);
std::string GetMenuTitleUTF8(MenuRef menu);
std::vector<MenuRef> GetMenuBarMenus();
void DrawMenuBar();

// Appends one item (no metacharacter parsing); "-" is a separator.
OSStatus AppendMenuItemTextUTF8(MenuRef menu, const std::string& text, UInt32 commandID);
void AppendMenuItemText(MenuRef menu, ConstStr255Param text);
void InsertMenuItemText(MenuRef menu, ConstStr255Param text, MenuItemIndex after);
void DeleteMenuItem(MenuRef menu, MenuItemIndex item);
UInt16 CountMenuItems(MenuRef menu);
void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStr255Param text);
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 text);
OSStatus SetMenuItemTextWithCFString(MenuRef menu, MenuItemIndex item, CFStringRef text);
std::string GetMenuItemTextUTF8(MenuRef menu, MenuItemIndex item);
// Item 0 is the whole menu.
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
void DisableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked);
void SetItemMark(MenuRef menu, MenuItemIndex item, UInt16 mark);
void GetItemMark(MenuRef menu, MenuItemIndex item, UInt16* mark);
OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand command);
OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* command);
void SetItemCmd(MenuRef menu, MenuItemIndex item, UInt16 key);
void GetItemCmd(MenuRef menu, MenuItemIndex item, UInt16* key);
OSStatus SetMenuItemModifiers(MenuRef menu, MenuItemIndex item, UInt8 modifiers);
void EnableMenuCommand(MenuRef menu, MenuCommand command);
void DisableMenuCommand(MenuRef menu, MenuCommand command);
// Finds the item with `command` in `menu` (or, with a null menu, the bar).
OSStatus GetIndMenuItemWithCommandID(MenuRef menu, MenuCommand command, UInt32 index,
                                     MenuRef* outMenu, MenuItemIndex* outIndex);

// Chooses an item as the user does: nothing (returns false) when the item or
// its menu is disabled; else sends its command. (MenuSelect's result.)
Boolean ChooseMenuItem(MenuRef menu, MenuItemIndex item);
// The item whose key equivalent and modifiers match, as MenuKey would ((menu << 16) | item, 0 none).
SInt32 MenuKeyWithModifiers(UInt16 key, UInt32 modifiers);
void ClearMenuBarForTesting();

// ---- Menu tracking ----
// The choice the user will make in the next MenuSelect or PopUpMenuSelect
// (the driver sets it; a pop-up takes it only when `menu` is its ID).
void SetNextMenuChoice(MenuID menu, MenuItemIndex item);
// The pending choice as (menu << 16) | item; 0 when none was set or the item
// or its menu is disabled. The choice is used up; no command is sent.
SInt32 MenuSelect(Point startPt);
// The same for a pop-up menu shown with `popUpItem` at (top, left), global.
SInt32 PopUpMenuSelect(MenuRef menu, SInt16 top, SInt16 left, SInt16 popUpItem);
// Where the last pop-up menu was shown (top, left) and its item under the point.
void GetLastPopUpMenuPlace(Point* topLeft, SInt16* popUpItem);
