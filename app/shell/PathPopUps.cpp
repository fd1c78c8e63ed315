// Folder path pop-up menus.
#include "PathPopUps.h"

#include <cstring>
#include <string>

#include "CFString.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "Menus.h"
#include "FilesClassic.h"
#include "MacMemory.h"

namespace {

void LogReveal(const FSRef*) { LogMessage(kLogClassProgress, "PathMenu: no Finder to reveal the item in."); }
// Never null: it starts as LogReveal and SetRevealItemAction puts LogReveal back for null, so the
// menu code calls it without a test.
void (*gReveal)(const FSRef*) = LogReveal;

// AppendMenuItemText takes a Pascal string, which cannot carry a Unicode name. A placeholder item
// is therefore appended and its text replaced through a CFString; the new item is the last, so the
// item count is its index.
void AppendUniItem(MenuRef menu, const UniChar* units, UInt16 count) {
  static const unsigned char kTemp[] = "\x04temp";
  AppendMenuItemText(menu, kTemp);
  CFStringRef text = CFStringCreateWithCharacters(nullptr, units, count);
  if (text == nullptr) return;
  (void)SetMenuItemTextWithCFString(menu, CountMenuItems(menu), text);
  CFRelease(text);
}

// Shows the menu at (top, left) with item 1 under the point; the item chosen.
MenuItemIndex ShowPopUp(MenuRef menu, SInt16 top, SInt16 left) {
  // PopUpMenuSelect needs the menu in the menu list; -1 puts it in the part for submenus and
  // pop-ups, outside the menu bar. It is taken out again right after, before callers dispose of
  // it.
  InsertMenu(menu, -1);
  const SInt32 result = PopUpMenuSelect(menu, top, left, 1);
  DeleteMenu(GetMenuID(menu));
  // The high word of the result is the menu ID and the low word the item: 0x04570003 is item 3 of
  // menu 1111. Nothing chosen gives 0.
  return MenuItemIndex(result & 0xFFFF);
}

// Copied byte by byte because a field inside the packed reference need not be aligned; the value
// is read in the host's byte order.
SInt16 Read16(const UInt8* p) {
  SInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

void SetRevealItemAction(void (*reveal)(const FSRef*)) { gReveal = reveal != nullptr ? reveal : LogReveal; }

OSErr PopUpFolderPathMenu(const FSRef* item, SInt16 top, SInt16 left) {
  FSCatalogInfo info{};
  // This first lookup only checks that the item can be reached, so that its error is returned
  // before a menu exists.
  OSErr err = FSGetCatalogInfo(item, kFSCatInfoParentDirID, &info, nullptr, nullptr, nullptr);
  if (err != noErr) return err;
  MenuRef menu = NewMenu(kPathMenuID, reinterpret_cast<const unsigned char*>(""));
  if (menu == nullptr) return memFullErr;
  FSRef level = *item;
  for (int depth = 0; depth < 4096; ++depth) {
    HFSUniStr255 name;
    FSRef parent;
    if (FSGetCatalogInfo(&level, kFSCatInfoParentDirID, &info, &name, nullptr, &parent) != noErr) break;
    AppendUniItem(menu, name.unicode, name.length);
    if (info.parentDirID <= 1) break;  // the volume's root was added
    level = parent;
  }
  // Counted before the two fixed entries are added. With three levels the names are items 1 to 3,
  // the separator is 4 and the reveal entry is 5, which is levels + 2.
  const UInt16 levels = CountMenuItems(menu);
  AppendMenuItemText(menu, reinterpret_cast<const unsigned char*>("\x01-"));
  AppendMenuItemText(menu, reinterpret_cast<const unsigned char*>("\x0fShow in Folder"));
  const MenuItemIndex chosen = ShowPopUp(menu, top, left);
  DisposeMenu(menu);
  // The names above do nothing when chosen. The menu is already disposed of, so the action may
  // take its time or open menus of its own.
  if (chosen == levels + 2) gReveal(item);
  return noErr;
}

OSErr PopUpFolderPathMenuForFSSpec(const FSSpec* item, SInt16 top, SInt16 left) {
  FSRef ref;
  const OSErr err = FSpMakeFSRef(item, &ref);
  if (err != noErr) return err;
  return PopUpFolderPathMenu(&ref, top, left);
}

void PopUpStoredPathMenu(FolderPathHandle path, SInt16 top, SInt16 left, Boolean firstIsDocument) {
  // The chain is checked whole before a name is read: offsets that point
  // back or outside, or names that do not fit, show nothing.
  if (path == nullptr || !ValidFolderPath(path)) return;
  // `base` points straight into the handle's block, and building menu items can move memory, so
  // the block stays locked until the last name is read.
  HLock(path);
  const UInt8* base = reinterpret_cast<const UInt8*>(*path);
  const Size size = GetHandleSize(path);
  MenuRef menu = NewMenu(kPathMenuID, reinterpret_cast<const unsigned char*>(""));
  if (menu == nullptr) {
    HUnlock(path);
    return;
  }
  SInt32 offset = kFolderPathHeaderSize;
  for (int n = 0; n < 4096; ++n) {
    // An entry has 6 bytes before its name: the offset of the next entry at 2, the name's length
    // in units at 4. A name of 5 units makes the entry 16 bytes long.
    if (offset + 6 > size) break;
    const SInt16 forward = Read16(base + offset + 2);
    UInt16 count;
    std::memcpy(&count, base + offset + 4, 2);
    // Must come before the copy below: it keeps the name within both `units` and the handle.
    if (count > 255 || offset + 6 + SInt32(count) * 2 > size) break;
    UniChar units[255];
    std::memcpy(units, base + offset + 6, size_t(count) * 2);
    AppendUniItem(menu, units, count);
    (void)firstIsDocument;  // the item icons are the system's ('docu', 'fldr', 'hdsk')
    // Offset 0 ends the chain. The others must grow and stay inside the block, so the loop cannot
    // go round in circles.
    if (forward == 0 || forward <= offset || forward >= size) break;
    offset = forward;
  }
  // The menu holds the names by now and `base` is not used again, so the handle need not stay
  // locked while the user tracks the menu.
  HUnlock(path);
  (void)ShowPopUp(menu, top, left);
  DisposeMenu(menu);
}

void PopUpStoredFilePathMenu(FolderPathHandle path, SInt16 top, SInt16 left) {
  PopUpStoredPathMenu(path, top, left, true);
}

void PopUpStoredFolderPathMenu(FolderPathHandle path, SInt16 top, SInt16 left) {
  PopUpStoredPathMenu(path, top, left, false);
}

void PopUpCopyPathMenu(const FSRef* item, SInt16 top, SInt16 left) {
  // Made on first use and kept for later calls, unlike the path menus; if NewMenu fails it stays
  // null and the next call tries again.
  static MenuRef copyMenu = nullptr;
  if (copyMenu == nullptr) {
    copyMenu = NewMenu(kCopyPathMenuID, reinterpret_cast<const unsigned char*>(""));
    if (copyMenu == nullptr) return;
    // The length byte is a separate literal because the C of "Copy" is a hex digit and would be
    // read as part of the escape.
    AppendMenuItemText(copyMenu, reinterpret_cast<const unsigned char*>("\x18" "Copy Path for a Terminal"));
    AppendMenuItemText(copyMenu, reinterpret_cast<const unsigned char*>("\x09" "Copy Path"));
  }
  UInt8 path[4096];
  if (FSRefMakePath(item, path, sizeof path) != noErr) return;
  std::string text(reinterpret_cast<const char*>(path));
  const MenuItemIndex chosen = ShowPopUp(copyMenu, top, left);
  // Item 1 is escaped in place and then shares the clipboard call with item 2. With nothing chosen
  // (0) the clipboard is left alone.
  if (chosen == 1) EscapeShellChars(&text);
  if (chosen == 1 || chosen == 2) (void)PutClipboardData(FourCC("TEXT"), Size(text.size()), text.data());
}
