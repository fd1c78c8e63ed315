// The registry of document windows keeps them in title order, and the
// Window menu lists them after its own items.
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

// Builds the menu bar for each test, then opens windows through Open, which sets the unique ID
// before registering the window's record. Registration decides a document's place in title order,
// and the same order gives its number in the registry and its item in the Window menu. A
// document's item index is therefore WindowMenuFixedCount plus its one-based number.
struct WindowRegistry : AppTest {
  void SetUp() override {
    AppTest::SetUp();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
  }
  WindowRef Open(const std::string& title, UInt32 uniqueID = 0) {
    WindowRef w = MakeWindow(kDocumentWindowKind, title);
    Record(w)->uniqueID = uniqueID;
    RegisterDocumentWindow(Record(w));
    return w;
  }
};

TEST_F(WindowRegistry, DocumentsAreListedInTitleOrderAfterTheMenusOwnItems) {
  EXPECT_EQ(6, WindowMenuFixedCount());
  Open("Gamma");
  Open("alpha");
  Open("Beta");
  // The order ignores case: by byte value "Beta" would come before "alpha".
  EXPECT_EQ((std::vector<std::string>{"alpha", "Beta", "Gamma"}), WindowMenuDocuments());
  EXPECT_EQ(3, CountDocumentWindows());
  EXPECT_EQ("alpha", GetWindowTitleUTF8(GetDocumentWindow(1)));
  // Numbers run from 1 to the count; both 0 and one past the end give null.
  EXPECT_EQ(nullptr, GetDocumentWindow(4));
  EXPECT_EQ(nullptr, GetDocumentWindow(0));
}

TEST_F(WindowRegistry, EqualTitlesKeepTheirOrderAndFindByIDAnswersTheFirstInTitleOrder) {
  WindowRef first = Open("Same", 7);
  Open("Other", 9);
  WindowRef second = Open("Same", 7);
  EXPECT_EQ(Record(first), FindDocumentByUniqueID(7));
  // "Other" sorts first, so the two equal titles take places 2 and 3 in the order they were
  // registered.
  EXPECT_EQ(first, GetDocumentWindow(2));
  EXPECT_EQ(second, GetDocumentWindow(3));
  EXPECT_EQ(nullptr, FindDocumentByUniqueID(8));
  EXPECT_TRUE(IsDocumentWindow(second));
}

TEST_F(WindowRegistry, UnregisteringTheOnlyDocumentLeavesTheMenusOwnItems) {
  WindowRef only = Open("Only");
  UnregisterDocumentWindow(Record(only));
  EXPECT_EQ(0, CountDocumentWindows());
  EXPECT_TRUE(WindowMenuDocuments().empty());
  EXPECT_EQ(6, CountMenuItems(GetMenuHandle(kWindowMenuID)));
  // With no documents the result is null, not an empty list.
  EXPECT_EQ(nullptr, CopyDocumentList());
  // A record that is not listed changes nothing.
  UnregisterDocumentWindow(Record(only));
  EXPECT_EQ(6, CountMenuItems(GetMenuHandle(kWindowMenuID)));
}

TEST_F(WindowRegistry, ChoosingADocumentItemSelectsItsWindowAndTheCheckMarkFollowsTheFront) {
  WindowRef b = Open("B");
  WindowRef a = Open("A");
  SelectWindow(a);
  // The titles sort to A, B, so with 6 own items B is item 8 although it was opened first.
  DoWindowMenu(MenuItemIndex(WindowMenuFixedCount() + 2));
  EXPECT_EQ(b, FrontWindow());
  CheckWindowMenuItem(FrontWindow());
  MenuRef menu = GetMenuHandle(kWindowMenuID);
  UInt16 mark = 0;
  GetItemMark(menu, MenuItemIndex(WindowMenuFixedCount() + 2), &mark);
  EXPECT_EQ(checkMark, mark);
  // Marking A must also clear B's mark, so one document at a time is checked.
  CheckWindowMenuItem(a);
  GetItemMark(menu, MenuItemIndex(WindowMenuFixedCount() + 2), &mark);
  EXPECT_EQ(noMark, mark);
  GetItemMark(menu, MenuItemIndex(WindowMenuFixedCount() + 1), &mark);
  EXPECT_EQ(checkMark, mark);
}

TEST_F(WindowRegistry, TheApplicationLogItemComesBeforeTheLastOwnItemOnlyWhenTheLogExists) {
  UInt32 now = 0;
  GetDateTime(&now);
  InitPrefs(sandbox.Path("/.talvane_tmp").c_str(), PrefsAppInfo{}, now);
  AddMainLogMenuItem();
  EXPECT_EQ(6, WindowMenuFixedCount());  // no talvane.log: no item
  std::FILE* log = std::fopen((GetPrefsFolderPath() + "/talvane.log").c_str(), "w");
  ASSERT_NE(nullptr, log);
  std::fclose(log);
  AddMainLogMenuItem();
  // The new item takes place 6 and pushes the last own item to 7. The fixed count grows with it,
  // so documents now start at item 8.
  EXPECT_EQ(7, WindowMenuFixedCount());
  EXPECT_EQ("Application Log", GetMenuItemTextUTF8(GetMenuHandle(kWindowMenuID), 6));
  Open("Doc");
  EXPECT_EQ(std::vector<std::string>{"Doc"}, WindowMenuDocuments());
  SaveAndClosePrefs();
}

}  // namespace
