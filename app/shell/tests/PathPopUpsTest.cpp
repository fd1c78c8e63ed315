// Path pop-up menus of live items, stored references and the copy menu.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MacMemory.h"
#include "Menus.h"
#include "PathPopUps.h"
#include "SandboxRoot.h"
#include "Scrap.h"
#include "ShellFixture.h"

namespace fs = std::filesystem;

namespace {

// Global because the reveal action is a plain function with no context argument.
std::vector<std::string> gRevealed;

// An item whose path cannot be made is not recorded, so the tests see it as a missing entry.
void NoteReveal(const FSRef* item) {
  UInt8 path[4096];
  if (FSRefMakePath(item, path, sizeof path) == noErr) gRevealed.push_back(reinterpret_cast<char*>(path));
}

struct PathPopUpsTest : ShellTest {
  SandboxRoot sandbox_;
  std::string volume;

  void SetUp() override {
    ShellTest::SetUp();
    // The space here and the ampersand in the file name below give the copy menu something to
    // escape.
    volume = sandbox_.AddFolderVolume("My Disk");
    fs::create_directories(volume + "/Folder");
    std::ofstream(volume + "/a&b") << "x";
    std::ofstream(volume + "/Folder/item") << "x";
    // The list outlives a single test, so entries from the one before are dropped.
    gRevealed.clear();
    SetRevealItemAction(NoteReveal);
  }
  void TearDown() override {
    // Removes the fixture's action so that later tests do not record into this list.
    SetRevealItemAction(nullptr);
    ShellTest::TearDown();
  }
  static FSRef Ref(const std::string& path) {
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    return ref;
  }
  static std::string Clipboard() {
    ScrapRef scrap = nullptr;
    Size size = 0;
    // A clipboard without text reads as an empty string. The size is asked for first, so the
    // buffer fits the data exactly.
    if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, FourCC("TEXT"), &size) != noErr) return "";
    std::string text(size_t(size), '\0');
    (void)GetScrapFlavorData(scrap, FourCC("TEXT"), &size, text.data());
    return text;
  }
  // The place changes only when a menu is shown, so an unchanged value tells that none came up.
  static Point LastPlace() {
    Point place{};
    SInt16 item = 0;
    GetLastPopUpMenuPlace(&place, &item);
    return place;
  }
};

TEST_F(PathPopUpsTest, OnlyTheRevealEntryActs) {
  // An item on the volume's root: the item, the volume, a separator, reveal.
  const FSRef item = Ref(volume + "/a&b");
  struct Case {
    MenuItemIndex choice;
    bool reveals;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.choice);
    gRevealed.clear();
    // The choice has to be set before the menu opens, because the pop-up call returns only after
    // an item is picked.
    SetNextMenuChoice(kPathMenuID, c.choice);
    EXPECT_EQ(PopUpFolderPathMenu(&item, 100, 200), noErr);
    ASSERT_EQ(gRevealed.size(), c.reveals ? 1u : 0u);
    if (c.reveals) {
      // Both paths are made canonical because the same file may be reached under two spellings,
      // such as through a symbolic link.
      EXPECT_EQ(fs::canonical(gRevealed[0]), fs::canonical(volume + "/a&b"));
    }
  }
  // One level deeper, the reveal entry moves down by one.
  const FSRef deeper = Ref(volume + "/Folder/item");
  gRevealed.clear();
  // Item, Folder, volume and separator take places 1 to 4, which puts reveal at 5.
  SetNextMenuChoice(kPathMenuID, 5);
  EXPECT_EQ(PopUpFolderPathMenu(&deeper, 100, 200), noErr);
  EXPECT_EQ(gRevealed.size(), 1u);
  EXPECT_EQ(LastPlace().v, 100);
  EXPECT_EQ(LastPlace().h, 200);
}

TEST_F(PathPopUpsTest, AStoredReferenceShowsItsNamesAndADamagedOneNothing) {
  FolderPathHandle path = nullptr;
  const FSRef folder = Ref(volume + "/Folder");
  ASSERT_EQ(MakeFolderPathFSRef(&path, &folder), noErr);
  PopUpStoredFolderPathMenu(path, 30, 40);
  EXPECT_EQ(LastPlace().v, 30);
  // The leaf's forward offset turned back onto itself: refused, not looped.
  SInt16 back = kFolderPathHeaderSize;
  // The two bytes at offset 2 of the first record are overwritten with that record's own position,
  // so following them would never get anywhere.
  std::memcpy(*path + kFolderPathHeaderSize + 2, &back, 2);
  PopUpStoredFilePathMenu(path, 70, 80);
  // The place is still 30 and not 70, so no menu was opened.
  EXPECT_EQ(LastPlace().v, 30) << "a damaged reference was shown";
  DisposeHandle(path);
  PopUpStoredFolderPathMenu(nullptr, 90, 90);
  EXPECT_EQ(LastPlace().v, 30);
}

TEST_F(PathPopUpsTest, TheCopyMenuPutsThePathEscapedOrAsItIs) {
  const FSRef item = Ref(volume + "/a&b");
  UInt8 raw[4096];
  ASSERT_EQ(FSRefMakePath(&item, raw, sizeof raw), noErr);
  const std::string path(reinterpret_cast<char*>(raw));
  // Entry 2 copies the path as it is and entry 1 the escaped form.
  SetNextMenuChoice(kCopyPathMenuID, 2);
  PopUpCopyPathMenu(&item, 10, 10);
  EXPECT_EQ(Clipboard(), path);
  SetNextMenuChoice(kCopyPathMenuID, 1);
  PopUpCopyPathMenu(&item, 10, 10);
  const std::string escaped = Clipboard();
  // Only the tail is compared, as the front depends on where the sandbox lies. "My Disk/a&b" gains
  // a backslash before the space and another before the ampersand.
  EXPECT_NE(escaped.find("My\\ Disk/a\\&b"), std::string::npos) << escaped;
}

}  // namespace
