// Menus and the menu bar.
#include <algorithm>
#include <memory>

#include "Menus.h"
#include "ToolboxInternals.h"

// One item as its menu stores it. Its 1-based number is not kept here but follows from its place
// in the items vector, so inserting or deleting an item renumbers those after it.
struct MenuItemRecord {
  std::string text;          // item text (UTF-8); "-" is a separator
  UInt32 command = 0;        // command ID
  bool enabled = true;       // EnableMenuItem state
  UInt16 mark = 0;           // mark character
  UInt16 key = 0;            // key equivalent
  UInt8 modifiers = 0;       // kMenu...Modifier bits
};

// The record behind a MenuRef. Its address is the handle callers hold, so it must not move while
// the menu exists; gMenus therefore keeps pointers to records, not the records themselves.
struct OpaqueMenuRef {
  MenuID id = 0;                      // menu ID
  std::string title;                  // title
  bool enabled = true;                // item 0: the whole menu
  std::vector<MenuItemRecord> items;  // items 1..n
};

namespace {

// Owns the menus; gBar and gHier only borrow pointers from it. GetMenuHandle and
// MenuKeyWithModifiers read the borrowed pointers without asking Exists, so a menu must leave both
// lists when it is freed.
std::vector<std::unique_ptr<OpaqueMenuRef>> gMenus;  // every menu made (main thread only)
std::vector<MenuRef> gBar;                           // menus in the bar, left to right
std::vector<MenuRef> gHier;                          // hierarchical menus

// Compares addresses without reading through m, so a null or already disposed menu can be tested
// and gives false.
bool Exists(MenuRef m) {
  return m != nullptr && std::any_of(gMenus.begin(), gMenus.end(), [&](auto& p) { return p.get() == m; });
}
// Turns a 1-based item number into its record; null for an unknown menu, item 0 or a number past
// the end. The pointer holds only until the items vector next grows or shrinks.
MenuItemRecord* Item(MenuRef m, MenuItemIndex i) {
  if (!Exists(m) || i < 1 || i > m->items.size()) return nullptr;
  return &m->items[i - 1];
}

// Sends the event before returning and drops the handlers' result. When the event cannot be
// created, nothing is sent and the caller is not told.
void SendMenuCommand(MenuRef m, MenuItemIndex i) {
  EventRef e;
  if (CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &e) != noErr) return;
  HICommand cmd{kHICommandFromMenu, m->items[i - 1].command, {m, i}};
  (void)SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
  // The application target is addressed directly only when there is no front window.
  WindowRef front = FrontWindow();
  (void)SendEventToEventTarget(e, front ? GetWindowEventTarget(front) : GetApplicationEventTarget());
  ReleaseEvent(e);
}

}  // namespace

MenuRef NewMenu(MenuID id, ConstStr255Param title) {
  auto m = std::make_unique<OpaqueMenuRef>();
  m->id = id;
  m->title = title ? ToolboxPToUTF8(title) : "";
  gMenus.push_back(std::move(m));
  return gMenus.back().get();
}

// Takes the borrowed pointers out of both lists before gMenus frees the record, so neither list is
// left with a dangling one. An unknown or already disposed menu is ignored.
void DisposeMenu(MenuRef menu) {
  if (!Exists(menu)) return;
  gBar.erase(std::remove(gBar.begin(), gBar.end(), menu), gBar.end());
  gHier.erase(std::remove(gHier.begin(), gHier.end(), menu), gHier.end());
  gMenus.erase(std::remove_if(gMenus.begin(), gMenus.end(), [&](auto& p) { return p.get() == menu; }),
               gMenus.end());
  ToolboxNoteMenusChanged();
}

void InsertMenu(MenuRef menu, MenuID beforeID) {
  if (!Exists(menu)) return;
  if (beforeID == -1) {
    gHier.push_back(menu);
    return;
  }
  // A menu already in the bar keeps its place, so a second insert neither moves nor doubles it.
  if (std::find(gBar.begin(), gBar.end(), menu) != gBar.end()) return;
  // With no match the iterator is the end, so the menu is appended. In a bar with IDs 1, 2, 3,
  // beforeID 2 puts it between 1 and 2, and beforeID 9 puts it last.
  auto it = std::find_if(gBar.begin(), gBar.end(), [&](MenuRef m) { return m->id == beforeID; });
  gBar.insert(it, menu);
  ToolboxNoteMenusChanged();
}

// Unlists the menu without freeing it: the record stays in gMenus, so its MenuRef remains valid
// and can be inserted again. DisposeMenu is what frees it.
void DeleteMenu(MenuID id) {
  auto match = [&](MenuRef m) { return m->id == id; };
  gBar.erase(std::remove_if(gBar.begin(), gBar.end(), match), gBar.end());
  gHier.erase(std::remove_if(gHier.begin(), gHier.end(), match), gHier.end());
  ToolboxNoteMenusChanged();
}

MenuRef GetMenuHandle(MenuID id) {
  // The bar comes first, so it wins when a hierarchical menu has the same ID. A menu that was made
  // but never inserted is not found.
  for (auto* list : {&gBar, &gHier})
    for (MenuRef m : *list)
      if (m->id == id) return m;
  return nullptr;
}
MenuID GetMenuID(MenuRef menu) { return Exists(menu) ? menu->id : 0; }
std::string GetMenuTitleUTF8(MenuRef menu) { return Exists(menu) ? menu->title : ""; }
// Returns a copy, so the caller can loop over it while menus are inserted or deleted; the pointers
// in it still die with their menus.
std::vector<MenuRef> GetMenuBarMenus() { return gBar; }
void DrawMenuBar() { ToolboxNoteMenusChanged(); }

OSStatus AppendMenuItemTextUTF8(MenuRef menu, const std::string& text, UInt32 commandID) {
  if (!Exists(menu)) return paramErr;
  MenuItemRecord r;
  r.text = text;
  r.command = commandID;
  // A separator starts disabled, which makes ChooseMenuItem refuse it.
  r.enabled = text != "-";
  menu->items.push_back(r);
  ToolboxNoteMenusChanged();
  return noErr;
}
void AppendMenuItemText(MenuRef menu, ConstStr255Param text) {
  if (text) (void)AppendMenuItemTextUTF8(menu, ToolboxPToUTF8(text), 0);
}
void InsertMenuItemText(MenuRef menu, ConstStr255Param text, MenuItemIndex after) {
  if (!Exists(menu) || text == nullptr) return;
  MenuItemRecord r;
  r.text = ToolboxPToUTF8(text);
  // Clamps the position to the end. With 3 items, after 0 makes the new item number 1, after 1
  // makes it number 2, and after 9 makes it number 4.
  size_t at = std::min<size_t>(after, menu->items.size());
  menu->items.insert(menu->items.begin() + long(at), r);
  ToolboxNoteMenusChanged();
}
void DeleteMenuItem(MenuRef menu, MenuItemIndex item) {
  if (!Item(menu, item)) return;
  menu->items.erase(menu->items.begin() + (item - 1));
  ToolboxNoteMenusChanged();
}
UInt16 CountMenuItems(MenuRef menu) { return Exists(menu) ? UInt16(menu->items.size()) : 0; }
void SetMenuItemText(MenuRef menu, MenuItemIndex item, ConstStr255Param text) {
  if (auto* r = Item(menu, item); r && text) {
    r->text = ToolboxPToUTF8(text);
    ToolboxNoteMenusChanged();
  }
}
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 text) {
  if (text == nullptr) return;
  // The length byte is cleared first, so a missing item leaves an empty string and not the
  // buffer's old contents.
  text[0] = 0;
  if (auto* r = Item(menu, item)) ToolboxUTF8ToP(r->text, text);
}
OSStatus SetMenuItemTextWithCFString(MenuRef menu, MenuItemIndex item, CFStringRef text) {
  auto* r = Item(menu, item);
  if (r == nullptr) return paramErr;
  r->text = ToolboxCFToUTF8(text);
  ToolboxNoteMenusChanged();
  return noErr;
}
std::string GetMenuItemTextUTF8(MenuRef menu, MenuItemIndex item) {
  auto* r = Item(menu, item);
  return r ? r->text : "";
}
// Item 0 sets the menu's own flag and other numbers set the item's, since Item returns null for 0.
// The items' flags are left alone when the whole menu is switched, so they count again once it is
// re-enabled.
void EnableMenuItem(MenuRef menu, MenuItemIndex item) {
  if (item == 0 && Exists(menu)) menu->enabled = true;
  if (auto* r = Item(menu, item)) r->enabled = true;
  ToolboxNoteMenusChanged();
}
void DisableMenuItem(MenuRef menu, MenuItemIndex item) {
  if (item == 0 && Exists(menu)) menu->enabled = false;
  if (auto* r = Item(menu, item)) r->enabled = false;
  ToolboxNoteMenusChanged();
}
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
  // A disabled menu overrides its items, whatever their own flags say.
  if (!Exists(menu) || !menu->enabled) return false;
  if (item == 0) return true;
  auto* r = Item(menu, item);
  return r && r->enabled;
}
void CheckMenuItem(MenuRef menu, MenuItemIndex item, Boolean checked) {
  SetItemMark(menu, item, checked ? checkMark : noMark);
}
void SetItemMark(MenuRef menu, MenuItemIndex item, UInt16 mark) {
  if (auto* r = Item(menu, item)) r->mark = mark;
  ToolboxNoteMenusChanged();
}
void GetItemMark(MenuRef menu, MenuItemIndex item, UInt16* mark) {
  auto* r = Item(menu, item);
  if (mark) *mark = r ? r->mark : 0;
}
OSStatus SetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand command) {
  auto* r = Item(menu, item);
  // The comma expression stores the command first and then yields noErr.
  return r ? (r->command = command, noErr) : paramErr;
}
OSStatus GetMenuItemCommandID(MenuRef menu, MenuItemIndex item, MenuCommand* command) {
  auto* r = Item(menu, item);
  if (r == nullptr || command == nullptr) return paramErr;
  *command = r->command;
  return noErr;
}
void SetItemCmd(MenuRef menu, MenuItemIndex item, UInt16 key) {
  if (auto* r = Item(menu, item)) r->key = key;
}
void GetItemCmd(MenuRef menu, MenuItemIndex item, UInt16* key) {
  auto* r = Item(menu, item);
  if (key) *key = r ? r->key : 0;
}
OSStatus SetMenuItemModifiers(MenuRef menu, MenuItemIndex item, UInt8 modifiers) {
  auto* r = Item(menu, item);
  return r ? (r->modifiers = modifiers, noErr) : paramErr;
}
// Changes the first match only; further items with the same command keep their state. A null menu
// searches the bar and then the hierarchical menus.
void EnableMenuCommand(MenuRef menu, MenuCommand command) {
  MenuRef m;
  MenuItemIndex i;
  if (GetIndMenuItemWithCommandID(menu, command, 1, &m, &i) == noErr) EnableMenuItem(m, i);
}
void DisableMenuCommand(MenuRef menu, MenuCommand command) {
  MenuRef m;
  MenuItemIndex i;
  if (GetIndMenuItemWithCommandID(menu, command, 1, &m, &i) == noErr) DisableMenuItem(m, i);
}
OSStatus GetIndMenuItemWithCommandID(MenuRef menu, MenuCommand command, UInt32 index,
                                     MenuRef* outMenu, MenuItemIndex* outIndex) {
  std::vector<MenuRef> search = menu ? std::vector<MenuRef>{menu} : gBar;
  if (!menu) search.insert(search.end(), gHier.begin(), gHier.end());
  UInt32 seen = 0;
  for (MenuRef m : search) {
    if (!Exists(m)) continue;
    for (size_t i = 0; i < m->items.size(); ++i) {
      // seen goes up only on a match and runs on across menus. If items 2 and 4 carry the command,
      // index 2 gives item 4; index 0 counts as 1.
      if (m->items[i].command == command && ++seen == std::max<UInt32>(index, 1)) {
        if (outMenu) *outMenu = m;
        if (outIndex) *outIndex = MenuItemIndex(i + 1);
        return noErr;
      }
    }
  }
  return -5620;  // menuItemNotFoundErr
}

Boolean ChooseMenuItem(MenuRef menu, MenuItemIndex item) {
  if (!IsMenuItemEnabled(menu, item)) return false;
  SendMenuCommand(menu, item);
  return true;
}

SInt32 MenuKeyWithModifiers(UInt16 key, UInt32 modifiers) {
  // Maps the event's modifier bits to the bits stored in items: shift and option give 1 | 2 = 3.
  // The command key is not looked at.
  UInt8 want = UInt8(((modifiers & shiftKey) ? kMenuShiftModifier : 0) |
                     ((modifiers & optionKey) ? kMenuOptionModifier : 0) |
                     ((modifiers & controlKey) ? kMenuControlModifier : 0));
  for (MenuRef m : gBar) {
    for (size_t i = 0; i < m->items.size(); ++i) {
      const auto& r = m->items[i];
      // Setting bit 0x20 folds letter case: 'S' (0x53) and 's' (0x73) both become 0x73. Modifiers
      // must match exactly, and key 0 means no equivalent. Item 3 of menu 129 returns (129 << 16)
      // | 3 = 8454147.
      if (r.key != 0 && (r.key | 0x20) == (key | 0x20) && r.modifiers == want)
        return (SInt32(m->id) << 16) | SInt32(i + 1);
    }
  }
  return 0;
}

// Frees each menu, so MenuRefs obtained earlier are invalid afterwards.
void ClearMenuBarForTesting() {
  gBar.clear();
  gHier.clear();
  gMenus.clear();
  ToolboxNoteMenusChanged();
}
