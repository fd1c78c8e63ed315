// The menu bar, its dispatch and its enabling rules.
#include "AppMenus.h"

#include <cstring>

#include "AppInterfaces.h"
#include "DialogHelpers.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "HFSUniUtils.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TalvaneMain.h"
#include "WindowsM.h"

namespace {

// Builds the menu bar from 'MENU' resources, sends a chosen item to the part that owns its menu,
// and keeps marks and enabling in step with the front window. SetUpMenuBar comes first, as it
// fills gBar, the state the other functions share. UpdateMenus then takes one snapshot through
// CurrentFacts and passes it to the functions for each menu, redrawing the bar only when the
// Options title changes. DoMenuCommand handles choices by menu ID, while command IDs go through
// the installed event handler.
struct MenuBarState {
  MenuRef apple = nullptr, file = nullptr, edit = nullptr, options = nullptr, window = nullptr, recent = nullptr;
  std::string recentEditItem;      // the recent menu's first item
  Boolean optionsEnabled = false;  // the Options menu's state as last drawn
  EventHandlerRef commandHandler = nullptr;
};
MenuBarState gBar;

constexpr UInt16 kShiftCommand = kMenuShiftModifier;  // Command is always part of a key

// The menu is named by a member pointer because these tables are constant while the menus
// themselves are loaded later, by SetUpMenuBar.
struct KeyedItem {
  MenuRef MenuBarState::*menu;
  MenuItemIndex item;
  MenuCommand command;  // 0: none
  char key;             // 0: none
  bool shift;           // Shift added to Command
};
// Only the command ID is applied from this table, so an item keeps whatever key its resource gave
// it.
const KeyedItem kCommandItems[] = {
    {&MenuBarState::file, 5, FourCC("clos"), 0, false},  {&MenuBarState::edit, 1, FourCC("undo"), 0, false},
    {&MenuBarState::edit, 3, FourCC("cut "), 0, false},  {&MenuBarState::edit, 4, FourCC("copy"), 0, false},
    {&MenuBarState::edit, 5, FourCC("past"), 0, false},  {&MenuBarState::edit, 6, FourCC("clea"), 0, false},
    {&MenuBarState::window, 4, FourCC("log "), 0, false}, {&MenuBarState::window, 2, FourCC("stat"), 0, false},
};
const KeyedItem kKeyedItems[] = {
    {&MenuBarState::file, 3, FourCC("Opnn"), 'O', true},
    {&MenuBarState::file, 11, 0, '/', false},
    {&MenuBarState::options, 2, FourCC("OACt"), 'A', true},
    {&MenuBarState::options, 3, FourCC("OStr"), 'S', true},
    {&MenuBarState::options, 4, FourCC("Cmpl"), 'C', true},
};

// Option groups of the Options items (OptionGroupsInUse masks).
struct GroupItem {
  MenuItemIndex item;
  UInt32 mask;
};
const GroupItem kOptionGroups[] = {
    {1, 0x1000000}, {2, 0x1},        {3, 0x2},        {4, 0x4},         {5, 0x10},       {7, 0x800},
    {8, 0x1000},    {10, 0x200},     {11, 0x400},     {13, 0x20000000}, {14, 0x40000},   {15, 0x100000},
    {16, 0x400000}, {21, 0x8000},    {22, 0x8000000}, {23, 0x800000},   {24, 0x10000000}, {25, 0x40000000},
    {27, 0x20},     {28, 0x10000},   {29, 0x2000000}, {31, 0x4000000},  {32, 0x2000},
};
// Answers 0 for an item with no entry, such as 17 to 20, whose marks come straight from fields of
// the record.
UInt32 GroupOf(MenuItemIndex item) {
  for (const GroupItem& g : kOptionGroups)
    if (g.item == item) return g.mask;
  return 0;
}

// Big-endian reader over a resource's bytes.
struct Bytes {
  const UInt8* p;
  Size size;
  Size at = 0;
  bool Take(Size n) { return (at += n) <= size; }
  UInt8 Byte() { return at < size ? p[at++] : (at++, 0); }
  SInt16 Word() { return SInt16(UInt16(Byte() << 8) | Byte()); }
  // Copies the length byte along with the text, so a three-character string uses four bytes. On
  // failure neither the position nor the output changes. A length of at most 255 always fits a
  // Str255.
  bool PString(Str255 out) {
    if (at >= size) return false;
    const UInt8 n = p[at];
    if (at + 1 + n > size) return false;
    std::memcpy(out, p + at, size_t(n) + 1);
    at += n + 1;
    return true;
  }
};

// Item 0 stands for the menu as a whole, which is how the Options title is switched.
void SetEnabled(MenuRef menu, MenuItemIndex item, bool enabled) {
  if (enabled) EnableMenuItem(menu, item);
  else DisableMenuItem(menu, item);
}

void DoAppleMenu(MenuItemIndex item) {
  if (item == 1 && SettingsDialogs().showAboutWindow) SettingsDialogs().showAboutWindow(0);
}

// What UpdateMenus reads of the front window and the current document.
struct MenuFacts {
  WindowRef front = nullptr;
  bool current = false, document = false, modified = false, hasFile = false, notVerify = true;
  bool system = false, editing = false;
  const DocWinInfo* doc = nullptr;
};

// The facts build on one another: document implies current, and doc is set only when document is
// true. With no front window all keep their defaults.
MenuFacts CurrentFacts() {
  MenuFacts f;
  f.front = FrontWindow();
  const DocWinInfo* doc = f.front ? static_cast<const DocWinInfo*>(GetWindowRefConPtr(f.front)) : nullptr;
  // A window's refcon need not be a document record, so the pointer is matched with gCurrentDoc
  // before its fields are read. The order of these tests matters.
  f.current = f.front != nullptr && doc != nullptr && doc == gCurrentDoc && gCurrentWindow != nullptr &&
              doc->windowKind != 0 && doc->recordSignature != FourCC("Pref");
  f.document = f.current && doc->recordSignature == FourCC("Main") && doc->windowKind == kDocumentWindowKind;
  if (f.document) {
    f.doc = doc;
    f.modified = doc->docModified != 0;
    f.hasFile = doc->dataForkRef != 0;
    f.notVerify = doc->syncKind != kSyncKindVerify;
  }
  // Negative window kinds belong to system windows, which get the editing commands whatever the
  // current document is.
  f.system = f.front != nullptr && GetWindowKind(f.front) < 0;
  f.editing = f.current && doc->kindWord1 != 0;
  return f;
}

// Items 7, 8 and 9 differ in what they need: a modified document without an open data fork gets 7
// and 8 but not 9, and an unmodified one gets only 8.
void UpdateFileMenu(const MenuFacts& f) {
  MenuRef m = gBar.file;
  SetEnabled(m, 1, true);
  SetEnabled(m, 5, f.front != nullptr);
  SetEnabled(m, 7, f.document && f.modified);
  SetEnabled(m, 8, f.document);
  SetEnabled(m, 9, f.document && f.hasFile && f.modified);
}

void UpdateEditMenu(const MenuFacts& f) {
  if (f.front == nullptr) return;  // left as it was
  MenuRef m = gBar.edit;
  const bool edits = f.system || f.editing;
  for (MenuItemIndex i : {1, 3, 5, 6}) SetEnabled(m, i, edits);
  // The front window is known to be non-null here, so a null answer from mainLogWindow cannot
  // match it.
  const bool mainLogInFront = DocumentWindows().mainLogWindow && f.front == DocumentWindows().mainLogWindow();
  SetEnabled(m, 4, edits || mainLogInFront);
  SetEnabled(m, 8, true);
}

void Mark(MenuItemIndex item, bool on, UInt16 mark) { SetItemMark(gBar.options, item, on ? mark : noMark); }

// Needs a non-null f.doc, so UpdateMenus calls it only when f.document is true. Where nv is passed
// as the last argument of CheckOptionsMenuItem, a verify document loses the mark; where true is
// passed, the mark shows for it as well.
void UpdateDocumentOptions(const MenuFacts& f) {
  MenuRef m = gBar.options;
  const DocWinInfo* d = f.doc;
  const bool nv = f.notVerify;
  for (MenuItemIndex i : {1, 2, 3, 4, 7, 8, 10, 11, 15, 16, 22, 28})
    CheckOptionsMenuItem(d, m, i, GroupOf(i), true);
  // The first version value that passes is 0x1050; for items 24 and 25 below it is 0x1040.
  SetEnabled(m, 13, gSystemInfo.systemVersion > 0x104F);
  CheckOptionsMenuItem(d, m, 13, GroupOf(13), true);
  SetEnabled(m, 14, nv);
  CheckOptionsMenuItem(d, m, 14, GroupOf(14), true);
  // Enabling and mark are decided separately: with the direction reversed the item is disabled but
  // still shows its mark if scanOption1 is set.
  SetEnabled(m, 17, !d->directionReversed && nv);
  Mark(17, d->scanOption1 && nv, checkMark);
  SetEnabled(m, 18, nv);
  Mark(18, d->scanOption2 && nv, checkMark);
  // Requires a non-zero masterSide while item 20 requires zero, so the two are never enabled
  // together.
  SetEnabled(m, 19, d->masterSide != 0 && d->masterCopyFlag && !d->noMaster && nv);
  Mark(19, d->scanOption3 && nv, checkMark);
  SetEnabled(m, 20, d->masterSide == 0 && nv);
  Mark(20, d->syncDeletedFiles && d->masterSide == 0 && nv, checkMark);
  SetEnabled(m, 21, nv);
  CheckOptionsMenuItem(d, m, 21, GroupOf(21), nv);
  for (MenuItemIndex i : {23, 32}) {
    SetEnabled(m, i, nv);
    CheckOptionsMenuItem(d, m, i, GroupOf(i), nv);
  }
  for (MenuItemIndex i : {24, 25}) {
    SetEnabled(m, i, nv && gSystemInfo.systemVersion > 0x103F);
    CheckOptionsMenuItem(d, m, i, GroupOf(i), nv);
  }
  SetEnabled(m, 27, nv);
  CheckOptionsMenuItem(d, m, 27, GroupOf(27), nv);
  SetEnabled(m, 29, nv);
  CheckOptionsMenuItem(d, m, 29, GroupOf(29), true);
  SetEnabled(m, 31, d->syncKind != kSyncKindBackup);
  CheckOptionsMenuItem(d, m, 31, GroupOf(31), true);
  SetEnabled(m, 5, d->masterSide == 0 && nv);
  CheckOptionsMenuItem(d, m, 5, GroupOf(5), nv);
}

// Used while the Options menu as a whole is disabled, so none of these items can be chosen. Marks
// are cleared just for the items in the first loop; others keep what the last document left.
void UpdateOtherWindowOptions() {
  MenuRef m = gBar.options;
  for (MenuItemIndex i : {2, 3, 4, 5, 7, 8, 10, 11}) SetItemMark(m, i, noMark);
  for (MenuItemIndex i : {14, 18, 23, 32, 27}) SetEnabled(m, i, true);
  for (MenuItemIndex i : {24, 25}) SetEnabled(m, i, gSystemInfo.systemVersion > 0x103F);
  SetEnabled(m, 21, false);
}

OSStatus HandleAppCommand(EventHandlerCallRef next, EventRef event, void* data) {
  return AppCommandHandler(next, event, data);
}

}  // namespace

// Reads the ID, eight skipped bytes, 32 enable bits, the title, and then items of a string and
// four bytes each, ended by an empty string. A resource cut short before the end of the title
// gives null and makes no menu; one cut short among the items keeps those already read.
MenuRef LoadMenuResource(MenuID id) {
  Handle h = GetResource(FourCC("MENU"), id);
  // A handle can exist while its data is purged, so both levels are tested.
  if (h == nullptr || *h == nullptr) return nullptr;
  Bytes b{reinterpret_cast<const UInt8*>(*h), GetHandleSize(h)};
  const MenuID menuID = b.Word();
  if (!b.Take(8)) return nullptr;  // width, height, definition, filler
  UInt32 enableFlags = UInt32(UInt16(b.Word())) << 16;
  enableFlags |= UInt16(b.Word());
  Str255 title;
  if (!b.PString(title)) return nullptr;
  MenuRef menu = NewMenu(menuID, title);
  for (MenuItemIndex item = 1;; ++item) {
    Str255 text;
    if (!b.PString(text)) break;
    if (text[0] == 0) break;  // the end of the items
    const UInt8 icon = b.Byte(), key = b.Byte(), mark = b.Byte(), style = b.Byte();
    (void)icon;
    (void)style;
    // The text is added as it stands, with none of the special characters that AppendMenu would
    // interpret. The item has to exist before its key, mark and state can be set.
    AppendMenuItemText(menu, text);
    if (key != 0) SetItemCmd(menu, item, key);
    if (mark != 0) SetItemMark(menu, item, mark);
    // Bit 0 enables the menu, bit n item n; items past 31 are enabled.
    if (item < 32 && (enableFlags & (1u << item)) == 0) DisableMenuItem(menu, item);
    // Separator lines are disabled whatever their enable bit says. For other items the bit
    // decides: flags of 0xFFFFFFFB have bit 2 clear, so item 2 starts disabled.
    if (std::string(reinterpret_cast<const char*>(text + 1), text[0]) == "-") DisableMenuItem(menu, item);
  }
  if ((enableFlags & 1u) == 0) DisableMenuItem(menu, 0);
  return menu;
}

// A missing Apple menu is the one failure reported, and it leaves before anything is inserted in
// the bar.
Boolean SetUpMenuBar() {
  gBar.apple = LoadMenuResource(kAppleMenuID);
  if (gBar.apple == nullptr) {
    SysBeep(1);
    return false;
  }
  gBar.file = LoadMenuResource(kFileMenuID);
  gBar.edit = LoadMenuResource(kEditMenuID);
  gBar.options = LoadMenuResource(kOptionsMenuID);
  gBar.window = LoadMenuResource(kWindowMenuID);
  gBar.recent = LoadMenuResource(kRecentMenuID);
  // Read before setUpRecentMenu is handed the menu, so that it is the resource's own text; it is
  // cut to 31 bytes.
  gBar.recentEditItem = gBar.recent ? GetMenuItemTextUTF8(gBar.recent, 1).substr(0, 31) : std::string();
  // Inserting before ID 0 appends at the end, so the order of this list is the order on the bar.
  // The recent menu below goes in with -1, which makes it available as a submenu without a title
  // of its own.
  for (MenuRef m : {gBar.apple, gBar.file, gBar.edit, gBar.options, gBar.window})
    if (m != nullptr) InsertMenu(m, 0);
  if (gBar.recent != nullptr) InsertMenu(gBar.recent, -1);
  if (gBar.recent != nullptr && SettingsDialogs().setUpRecentMenu) SettingsDialogs().setUpRecentMenu(gBar.recent);
  // The higher item goes first: deleting 33 would move 34 down into its place.
  DeleteMenuItem(gBar.options, 34);
  DeleteMenuItem(gBar.options, 33);
  for (const KeyedItem& k : kCommandItems) (void)SetMenuItemCommandID(gBar.*k.menu, k.item, k.command);
  InstallAppCommandHandler();
  if (!gFeatures.aliasMgr) DisableMenuItem(gBar.options, 32);
  for (const KeyedItem& k : kKeyedItems) {
    SetItemCmd(gBar.*k.menu, k.item, UInt16(k.key));
    (void)SetMenuItemModifiers(gBar.*k.menu, k.item, k.shift ? UInt8(kShiftCommand) : UInt8(kMenuNoModifiers));
    if (k.command != 0) (void)SetMenuItemCommandID(gBar.*k.menu, k.item, k.command);
  }
  // The menu stays disabled until UpdateMenus finds a document in front. The field is set to
  // match, so that this first change is seen and the bar redrawn.
  DisableMenuItem(gBar.options, 0);
  gBar.optionsEnabled = false;
  DrawMenuBar();
  InitWindowMenu(gBar.window);
  return true;
}

void InstallAppCommandHandler() {
  // A second call does nothing, so a command is not handled twice.
  if (gBar.commandHandler != nullptr) return;
  const EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  (void)InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(HandleAppCommand), 1, &spec, nullptr,
                            &gBar.commandHandler);
  // The Preferences item of the application menu is disabled until its command is enabled; the
  // null menu makes the search start at the root.
  EnableMenuCommand(nullptr, FourCC("pref"));
}

void DoMenuCommand(SInt32 menuResult) {
  // The high 16 bits hold the menu ID and the low 16 the item: 0x00810003 is item 3 of menu 129.
  const MenuID menu = MenuID(menuResult >> 16);
  const MenuItemIndex item = MenuItemIndex(menuResult & 0xFFFF);
  switch (menu) {
    case kAppleMenuID: DoAppleMenu(item); break;
    case kFileMenuID:
      if (DocumentWindows().doFileMenu) DocumentWindows().doFileMenu(item);
      break;
    case kEditMenuID: DoEditMenu(SInt16(item)); break;
    case kOptionsMenuID:
      if (SettingsDialogs().doOptionsMenu) SettingsDialogs().doOptionsMenu(item);
      break;
    case kWindowMenuID: DoWindowMenu(item); break;
    case kRecentMenuID:
      if (SettingsDialogs().doRecentMenu) SettingsDialogs().doRecentMenu(item);
      break;
    default: break;
  }
  // The headless bar highlights no title, so there is nothing to unhighlight.
}

void UpdateMenus() {
  if (gBar.file == nullptr || gBar.options == nullptr) return;
  const MenuFacts f = CurrentFacts();
  UpdateFileMenu(f);
  UpdateEditMenu(f);
  // Saved before the field is overwritten, for the comparison at the end. Changes to items inside
  // a menu do not show on the bar and need no redraw.
  const bool wasEnabled = gBar.optionsEnabled;
  SetEnabled(gBar.options, 0, f.document);
  gBar.optionsEnabled = f.document;
  if (f.document) UpdateDocumentOptions(f);
  else UpdateOtherWindowOptions();
  CheckWindowMenuItem(f.front);
  if (wasEnabled != gBar.optionsEnabled) DrawMenuBar();
}

void EnableAllMenus() {
  for (MenuRef m : {gBar.apple, gBar.file, gBar.edit, gBar.options, gBar.window})
    if (m != nullptr) EnableMenuItem(m, 0);
  DrawMenuBar();
}

// Disabling item 0 leaves the state of the individual items alone, so EnableAllMenus brings them
// back as they were.
void DisableAllMenus() {
  for (MenuRef m : {gBar.apple, gBar.file, gBar.edit, gBar.options, gBar.window})
    if (m != nullptr) DisableMenuItem(m, 0);
  DrawMenuBar();
}

// The diamond means that settings in the group differ from the defaults, unlike the check mark of
// a plain on/off item. A false applies, a null document or an unset function clears the mark.
void CheckOptionsMenuItem(const DocWinInfo* doc, MenuRef menu, MenuItemIndex item, UInt32 groupMask, Boolean applies) {
  const bool inUse = applies && doc != nullptr && SettingsDialogs().optionGroupsInUse &&
                     SettingsDialogs().optionGroupsInUse(doc, groupMask);
  SetItemMark(menu, item, inUse ? diamondMark : noMark);
}

void GetAboutItemText(HFSUniStr255* text) {
  Str255 p;
  // Leaves an empty string to convert when there is no Apple menu.
  p[0] = 0;
  if (gBar.apple != nullptr) GetMenuItemText(gBar.apple, 1, p);
  PStringToUniStr(p, text);
}

const std::string& RecentMenuEditItemText() { return gBar.recentEditItem; }

void ResetMenuBar() {
  // Must come before gBar is cleared, as the only reference to the handler is kept there; a later
  // InstallAppCommandHandler would otherwise add a second one.
  if (gBar.commandHandler != nullptr) (void)RemoveEventHandler(gBar.commandHandler);
  ClearMenuBarForTesting();
  ResetWindowRegistry();
  gBar = MenuBarState{};
}
