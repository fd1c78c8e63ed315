// The menu bar: five menus with their command keys and commands, and what
// is enabled and marked for the front window.
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ProgramSupport.h"

namespace {

// Builds the real menu bar for each test and reads back its structure, command keys, enabled items
// and marks. State tests make a window, set fields of its document record and call UpdateMenus,
// which derives the items from the front window; a field changed later shows only after another
// call. Other tests pass packed menu choices to DoMenuCommand and watch which callback receives
// them, or switch the whole bar off and on.
struct MenuBar : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
  }
  // Item 0 asks about the menu as a whole, as the Menu Manager counts items from 1.
  static bool Enabled(MenuID menu, MenuItemIndex item) { return IsMenuItemEnabled(GetMenuHandle(menu), item); }
  static UInt16 MarkOf(MenuID menu, MenuItemIndex item) {
    UInt16 mark = 0;
    GetItemMark(GetMenuHandle(menu), item, &mark);
    return mark;
  }
};

TEST_F(MenuBar, TheFiveMenusComeInOrderWithTheRecentSubmenuApart) {
  std::vector<MenuID> ids;
  for (MenuRef m : GetMenuBarMenus()) ids.push_back(GetMenuID(m));
  EXPECT_EQ((std::vector<MenuID>{kAppleMenuID, kFileMenuID, kEditMenuID, kOptionsMenuID, kWindowMenuID}), ids);
  EXPECT_NE(nullptr, GetMenuHandle(kRecentMenuID));
  EXPECT_EQ("Edit List...", RecentMenuEditItemText());
  // The removed items are the last ones, 34 - 2 = 32, so the numbers used for the remaining items
  // do not shift.
  EXPECT_EQ(32, CountMenuItems(GetMenuHandle(kOptionsMenuID)));  // items 33 and 34 removed
}

TEST_F(MenuBar, CommandKeysAndCommandsAreSet) {
  // A key of 0 means that the row's key is not checked, and a null command that its command is not
  // checked.
  const struct {
    MenuID menu;
    MenuItemIndex item;
    char key;
    bool shift;
    const char* command;
  } cases[] = {
      {kFileMenuID, 3, 'O', true, "Opnn"},   {kFileMenuID, 11, '/', false, nullptr},
      {kOptionsMenuID, 2, 'A', true, "OACt"}, {kOptionsMenuID, 3, 'S', true, "OStr"},
      {kOptionsMenuID, 4, 'C', true, "Cmpl"}, {kFileMenuID, 5, 0, false, "clos"},
      {kEditMenuID, 1, 'Z', false, "undo"},   {kEditMenuID, 3, 'X', false, "cut "},
      {kEditMenuID, 4, 'C', false, "copy"},   {kEditMenuID, 5, 'V', false, "past"},
      {kEditMenuID, 6, 0, false, "clea"},     {kWindowMenuID, 2, 0, false, "stat"},
      {kWindowMenuID, 4, 0, false, "log "},
  };
  for (const auto& c : cases) {
    MenuRef menu = GetMenuHandle(c.menu);
    UInt16 key = 0;
    GetItemCmd(menu, c.item, &key);
    if (c.key != 0) {
      EXPECT_EQ(UInt16(c.key), key) << c.menu << "/" << c.item;
      const UInt32 modifiers = cmdKey | (c.shift ? shiftKey : 0);
      // A menu choice packs the menu ID in the high 16 bits and the item in the low 16: menu 3,
      // item 2 would be 0x00030002. Looking the key up with its modifiers must lead back to the
      // same row, which also catches two items sharing a key.
      EXPECT_EQ((SInt32(c.menu) << 16) | c.item, MenuKeyWithModifiers(UInt16(c.key), modifiers)) << c.menu << "/" << c.item;
    }
    MenuCommand command = 0;
    (void)GetMenuItemCommandID(menu, c.item, &command);
    if (c.command != nullptr) {
      EXPECT_EQ(FourCCFromText(c.command), command) << c.menu << "/" << c.item;
    }
  }
}

TEST_F(MenuBar, WithNoWindowTheDocumentItemsAndTheOptionsMenuAreDisabled) {
  UpdateMenus();
  EXPECT_TRUE(Enabled(kFileMenuID, 1));
  for (MenuItemIndex i : {5, 7, 8, 9}) EXPECT_FALSE(Enabled(kFileMenuID, i)) << i;
  EXPECT_FALSE(Enabled(kOptionsMenuID, 0));
  for (MenuItemIndex i : {2, 3, 4, 5, 7, 8, 10, 11}) EXPECT_EQ(noMark, MarkOf(kOptionsMenuID, i)) << i;
  // The Edit menu keeps its last state with no window.
  EXPECT_TRUE(Enabled(kEditMenuID, 1));
}

TEST_F(MenuBar, AVerifyDocumentInFrontDisablesTheOptionsThatDoNotApply) {
  WindowRef w = MakeWindow(kDocumentWindowKind, "Verify");
  DocWinInfo* doc = SetCurrentDocument(w);
  doc->syncKind = kSyncKindVerify;
  // Switched on beforehand, yet item 18 is expected without a mark below, so the missing mark is
  // not merely an option left off.
  doc->scanOption2 = 1;
  UpdateMenus();
  EXPECT_TRUE(Enabled(kOptionsMenuID, 0));
  for (MenuItemIndex i : {5, 14, 17, 18, 19, 20, 21, 23, 24, 25, 27, 29, 32})
    EXPECT_FALSE(Enabled(kOptionsMenuID, i)) << i;
  for (MenuItemIndex i : {1, 2, 3, 4, 7, 8, 10, 11, 13, 15, 16, 22, 28, 31}) EXPECT_TRUE(Enabled(kOptionsMenuID, i)) << i;
  EXPECT_EQ(noMark, MarkOf(kOptionsMenuID, 18));
  EXPECT_TRUE(Enabled(kFileMenuID, 5));
  EXPECT_TRUE(Enabled(kFileMenuID, 8));
  EXPECT_FALSE(Enabled(kFileMenuID, 7));  // not modified
}

TEST_F(MenuBar, AMasterSideDisablesDeletionsAndClearsTheSyncDeletedMark) {
  WindowRef w = MakeWindow(kDocumentWindowKind, "Master");
  DocWinInfo* doc = SetCurrentDocument(w);
  doc->syncKind = kSyncKindMasterCopy;
  doc->masterSide = 1;
  // The option is set in the record, but with a master side item 20 must be both disabled and
  // unmarked; the menu does not simply mirror the field.
  doc->syncDeletedFiles = 1;
  doc->directionReversed = 1;
  // Needed for File item 7, which stays disabled for an unmodified document, as the verify test
  // shows.
  doc->docModified = 1;
  doc->dataForkRef = 3;
  UpdateMenus();
  EXPECT_FALSE(Enabled(kOptionsMenuID, 5));
  EXPECT_FALSE(Enabled(kOptionsMenuID, 20));
  EXPECT_EQ(noMark, MarkOf(kOptionsMenuID, 20));
  EXPECT_FALSE(Enabled(kOptionsMenuID, 17));
  for (MenuItemIndex i : {7, 8, 9}) EXPECT_TRUE(Enabled(kFileMenuID, i)) << i;
  doc->dataForkRef = 0;  // not closed through the file: no fork to give back
}

TEST_F(MenuBar, TheOptionsDiamondShowsTheGroupsInUse) {
  SettingsDialogsUI dialogs{};
  // Answers yes for just two masks, so a diamond must appear on items 2 and 7, while item 3, asked
  // about with another mask, stays unmarked.
  dialogs.optionGroupsInUse = [](const DocWinInfo*, UInt32 mask) -> Boolean { return mask == 0x1 || mask == 0x800; };
  InstallSettingsDialogsUI(dialogs);
  WindowRef w = MakeWindow(kDocumentWindowKind, "Options");
  SetCurrentDocument(w)->syncKind = kSyncKindNoMaster;
  UpdateMenus();
  EXPECT_EQ(diamondMark, MarkOf(kOptionsMenuID, 2));
  EXPECT_EQ(diamondMark, MarkOf(kOptionsMenuID, 7));
  EXPECT_EQ(noMark, MarkOf(kOptionsMenuID, 3));
}

TEST_F(MenuBar, AChoiceReachesItsMenusHandler) {
  // Static so that the captureless callbacks can reach it; it outlives the test body and is
  // therefore cleared before use.
  static std::vector<MenuItemIndex> chosen;
  chosen.clear();
  SettingsDialogsUI dialogs{};
  dialogs.doOptionsMenu = [](MenuItemIndex item) { chosen.push_back(item); };
  // The offset of 100 keeps About calls apart from Options items in the one list: page 0 is
  // recorded as 100, the second expected value.
  dialogs.showAboutWindow = [](SInt16 page) { chosen.push_back(MenuItemIndex(100 + page)); };
  InstallSettingsDialogsUI(dialogs);
  DoMenuCommand((SInt32(kOptionsMenuID) << 16) | 7);
  DoMenuCommand((SInt32(kAppleMenuID) << 16) | 1);
  // An unknown menu ID must be ignored, leaving the list at two entries.
  DoMenuCommand((SInt32(99) << 16) | 1);  // no such menu
  EXPECT_EQ((std::vector<MenuItemIndex>{7, 100}), chosen);
}

}  // namespace

namespace {

TEST_F(MenuBar, AScanDisablesAndThenEnablesTheFiveMenusButNotTheSubmenu) {
  DisableAllMenus();
  for (MenuID id : {kAppleMenuID, kFileMenuID, kEditMenuID, kOptionsMenuID, kWindowMenuID})
    EXPECT_FALSE(Enabled(id, 0)) << id;
  // The Recent submenu is not one of the bar's own menus, so disabling the bar must leave it
  // enabled.
  EXPECT_TRUE(Enabled(kRecentMenuID, 0));
  EnableAllMenus();
  for (MenuID id : {kAppleMenuID, kFileMenuID, kEditMenuID, kOptionsMenuID, kWindowMenuID})
    EXPECT_TRUE(Enabled(id, 0)) << id;
  HFSUniStr255 about;
  GetAboutItemText(&about);
  // The length counts UTF-16 units: 5 for "About", 1 for the space, 7 for "Talvane" and 3 for the
  // separate dots, 16 together. A single ellipsis character would give 14.
  EXPECT_EQ(16, about.length);  // "About Talvane..."
}

}  // namespace
