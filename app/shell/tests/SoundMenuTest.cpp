// The sound menu and the choice of the sound file played, on sound folders
// in a sandbox root; the player is a stand-in that notes what it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Menus.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"
#include "SoundMenu.h"

namespace fs = std::filesystem;

namespace {

// Sets up a system and a user sound folder in a sandbox, builds the sound menu from them and
// checks which file a sound name leads to. PlaySoundByName hands its choice to the installed
// player, here NotePlayed, which appends it to gPlayed for the test to inspect. A name that leads
// to no file leaves gPlayed empty. The player, the known sound folders and gPlayed outlive a
// single test, so SetUp clears them, and TearDown takes back the player and the folders.
struct Played {
  std::string theme, path;
  bool playThrough;
};
std::vector<Played> gPlayed;

void NotePlayed(const std::string& theme, const std::string& path, Boolean playThrough) {
  gPlayed.push_back({theme, path, playThrough != 0});
}

struct SoundMenuTest : ShellTest {
  SandboxRoot sandbox_;
  std::string system, user;
  MenuRef menu = nullptr;

  void SetUp() override {
    ShellTest::SetUp();
    system = sandbox_.Path(kSystemSoundsFolder);
    user = sandbox_.Home() + "/Sounds";
    fs::create_directories(system);
    fs::create_directories(user);
    // Glass.aiff exists in both folders to show which one wins, while Tink.AIFF and the text file
    // must be left out of the menu.
    for (const char* name : {"Glass.aiff", "Basso.aiff", "Tink.AIFF", "read me.txt"})
      std::ofstream(system + "/" + name) << "x";
    for (const char* name : {"Mine.aiff", "Glass.aiff"}) std::ofstream(user + "/" + name) << "x";
    // Forgets the folders an earlier test made known; otherwise a user sound could be found before
    // this test has built its menu.
    ResetSoundFolders();
    gPlayed.clear();
    SetSoundPlayer(NotePlayed);
    // The leading \x05 is the length byte of the Pascal string, for the five letters of Sound.
    menu = NewMenu(702, reinterpret_cast<const unsigned char*>("\x05Sound"));
  }
  void TearDown() override {
    DisposeMenu(menu);
    SetSoundPlayer(nullptr);
    ResetSoundFolders();
    ShellTest::TearDown();
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    // Menu items are numbered from 1.
    for (UInt16 i = 1; i <= CountMenuItems(menu); ++i) items.push_back(GetMenuItemTextUTF8(menu, i));
    return items;
  }
  static void Play(const char* name, bool playThrough = true) {
    Str255 p;
    P(name, p);
    PlaySoundByName(p, playThrough);
  }
};

TEST_F(SoundMenuTest, TheMenuListsTheAiffSoundsOfTheSystemThenOfTheUser) {
  BuildSoundMenu(menu);
  const std::vector<std::string> items = Items();
  // Two sounds from each folder. Glass counts twice, since a name present in both is not merged.
  ASSERT_EQ(items.size(), 4u);
  // Each folder in its own order, the system's first.
  EXPECT_EQ(std::set<std::string>(items.begin(), items.begin() + 2),
            (std::set<std::string>{"Glass", "Basso"}));
  EXPECT_EQ(std::set<std::string>(items.begin() + 2, items.end()),
            (std::set<std::string>{"Mine", "Glass"}));
}

TEST_F(SoundMenuTest, UserSoundsPlayOnlyOnceTheMenuWasBuilt) {
  Play("Mine");
  EXPECT_TRUE(gPlayed.empty());
  BuildSoundMenu(menu);
  Play("Mine", false);
  ASSERT_EQ(gPlayed.size(), 1u);
  // Both sides are made canonical so that symbolic links or different spellings of the sandbox
  // path cannot make equal files look different.
  EXPECT_EQ(fs::canonical(gPlayed[0].path), fs::canonical(user + "/Mine.aiff"));
  EXPECT_FALSE(gPlayed[0].playThrough);
  // Mine has no theme sound of its own and gets the same fallback as an unknown name.
  EXPECT_EQ(gPlayed[0].theme, "bell");
}

TEST_F(SoundMenuTest, ASoundInBothFoldersPlaysTheSystemsFile) {
  BuildSoundMenu(menu);
  Play("Glass");
  ASSERT_EQ(gPlayed.size(), 1u);
  EXPECT_EQ(fs::canonical(gPlayed[0].path), fs::canonical(system + "/Glass.aiff"));
  EXPECT_EQ(gPlayed[0].theme, "complete");
  EXPECT_TRUE(gPlayed[0].playThrough);
}

TEST_F(SoundMenuTest, NamesMatchCaseSensitivelyAndOnlyWithTheLowerCaseEnding) {
  BuildSoundMenu(menu);
  // Each name fails for its own reason: glass differs in case, Tink exists only with the upper
  // case ending, and Gone has no file at all.
  for (const char* name : {"glass", "Tink", "Gone"}) {
    SCOPED_TRACE(name);
    gPlayed.clear();
    Play(name);
    EXPECT_TRUE(gPlayed.empty());
  }
}

TEST_F(SoundMenuTest, WithoutTheSystemFolderNothingIsListed) {
  fs::remove_all(system);
  BuildSoundMenu(menu);
  // The user folder still holds two sounds, yet they are not listed either: without the system
  // folder the menu stays empty.
  EXPECT_EQ(CountMenuItems(menu), 0);
}

TEST(SoundNames, AiffEndingsAndThemeNames) {
  struct Case {
    const char* name;
    bool aiff;
  };
  // The ending must match in case and include the dot; a name that is nothing but the ending still
  // counts.
  for (const Case c : {Case{"Glass.aiff", true}, Case{".aiff", true}, Case{"Glass.AIFF", false},
                       Case{"aiff", false}, Case{"Glass.aif", false}}) {
    HFSUniStr255 u{};
    // The length doubles as the write index, starting from 0. The names are plain ASCII, so each
    // char is one UTF-16 unit.
    for (const char* p = c.name; *p; ++p) u.unicode[u.length++] = UniChar(*p);
    EXPECT_EQ(HasAiffSuffix(&u), c.aiff) << c.name;
  }
  // Length byte 0x0a is 10, five letters and the five characters of the ending. Stripping must
  // bring it down to 5.
  Str255 name = "\x0aGlass.aiff";
  StripAiffSuffix(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Glass");
  EXPECT_EQ(SoundThemeName("Basso"), "dialog-error");
  EXPECT_EQ(SoundThemeName("Unknown"), "bell");
}

}  // namespace
