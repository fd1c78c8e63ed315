// The recent-documents list on real documents in a sandbox: adding and
// reusing entries, the menu, the stored records and their reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Aliases.h"
#include "AppHooks.h"
#include "CarbonEvents.h"
#include "DataBrowser.h"
#include "ByteOrder.h"
#include "DocTestUtil.h"
#include "FileSupport.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "Menus.h"
#include "PathSwap.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "RecentMenu.h"
#include "RecentRecords.h"
#include "Resources.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace {

constexpr UInt32 kRecentNow = 3800000000u;

// Works on real files below a sandbox home, with a menu of its own and a virtual clock. An index
// given by Add is the entry's place in the list, which is not its place in the menu: menuPosition
// counts menu items from 1, separators included.
class RecentMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtualClock(1.7e9);
    DisposeRecentList();
    ClearMenuBarForTesting();
    gRecentMenu = NewMenu(135, reinterpret_cast<const UInt8*>("\x0bOpen Recent"));
    // The literal is split because \x takes as many hex digits as follow, and the E of Edit is
    // one. The length 10 counts nine characters and the one-byte ellipsis 0xC9 of Mac Roman.
    AppendMenuItemText(gRecentMenu, reinterpret_cast<const UInt8*>("\x0a" "Edit List\xC9"));
    // As the menu bar does: the edit item's text is item 1 of MENU 135.
    Str255 edit;
    GetMenuItemText(gRecentMenu, 1, edit);
    std::memcpy(gRecentEditItemText, edit, size_t(edit[0]) + 1);
    docs_ = sandbox_.Home() + "/Documents";
    std::filesystem::create_directories(docs_);
    prefsFolder_ = sandbox_.Home() + "/Prefs";
    std::filesystem::create_directories(prefsFolder_);
    KeepRecentListInPrefs();
    InitPrefs(prefsFolder_.c_str(), prefsFolder_.c_str(), PrefsAppInfo{}, kRecentNow);
    gPrefsChanged = false;
  }
  void TearDown() override {
    // Saving comes first, while the list and its keeper are in place. The list and the menu are
    // global, so both are disposed here and gRecentMenu is cleared for the next test.
    SaveAndClosePrefs();
    SetRecentRecordsKeeper(nullptr);
    AdoptRecentRecords(nullptr);
    DisposeRecentList();
    DisposeMenu(gRecentMenu);
    gRecentMenu = nullptr;
    UseRealClock();
  }

  // A flat document file in the Documents folder.
  void MakeFile(const std::string& name) { std::ofstream(docs_ + "/" + name) << "doc"; }
  // A package "<name>.talvane" with its data file.
  void MakePackage(const std::string& name) {
    std::filesystem::create_directories(docs_ + "/" + name + ".talvane/data");
    std::ofstream(docs_ + "/" + name + ".talvane/data/" + name) << "doc";
  }
  // Looks the file up in the Documents folder and adds it by its FSSpec. The result is the index
  // of the entry that was added, reused or refreshed, or -1 when the list was left as it was.
  SInt32 Add(const std::string& name, Boolean rebuild = true, Boolean keepGroup = false) {
    SandboxFolder folder;
    EXPECT_EQ(noErr, LookUpSandboxFolder(docs_, &folder));
    FSSpec spec;
    HFSUniStr255 uni = Uni(name.c_str());
    EXPECT_EQ(noErr, GetUniFileFSS(&uni, folder.vRefNum, SInt32(folder.dirID), &spec));
    return AddRecentFile(&spec, rebuild, keepGroup);
  }
  static std::string NameOf(SInt32 index) {
    RecentEntry* e = GetRecentEntry(index);
    if (e == nullptr) return "<none>";
    char buffer[512];
    ByteCount n = UniStrToUTF8Bytes(&e->name, buffer, sizeof buffer);
    return std::string(buffer, n);
  }
  static std::vector<std::string> MenuItems() {
    std::vector<std::string> items;
    for (UInt16 i = 1; i <= CountMenuItems(gRecentMenu); ++i) items.push_back(GetMenuItemTextUTF8(gRecentMenu, i));
    return items;
  }
  std::string PrefsFile() const { return prefsFolder_ + "/Velmar/" + kPrefsFileName; }

  SandboxRoot sandbox_;
  std::string docs_, prefsFolder_;
};

TEST_F(RecentMenuTest, EleventhDocumentReusesTheOldestAutomaticEntry) {
  ASSERT_EQ(10, GetPrefsRecord()->pRecentLimit);
  for (int i = 0; i < 11; ++i) {
    std::string name = "Doc" + std::to_string(i);
    MakeFile(name);
    // The minute between the documents gives them different dates, so Doc0 is clearly the oldest
    // when the list is full at ten, and Doc10 takes index 0.
    AdvanceVirtualClock(60);
    SInt32 index = Add(name);
    // The first ten are appended; the eleventh takes the slot of the oldest.
    EXPECT_EQ(i < 10 ? i : 0, index) << name;
  }
  ASSERT_EQ(10, CountRecentEntries());
  EXPECT_EQ("Doc10", NameOf(0));
  for (int i = 1; i < 10; ++i) EXPECT_EQ("Doc" + std::to_string(i), NameOf(i));
  EXPECT_TRUE(gPrefsChanged);
}

TEST_F(RecentMenuTest, TheOldestEntryIsReusedEvenWhenTheClockWentBack) {
  GetPrefsRecord()->pRecentLimit = 2;
  for (const char* name : {"One", "Two", "Three"}) MakeFile(name);
  ASSERT_EQ(0, Add("One"));
  AdvanceVirtualClock(60);
  ASSERT_EQ(1, Add("Two"));
  // The clock was set back: every entry is dated in the future.
  GetRecentEntry(0)->lastUsed += 86400;
  GetRecentEntry(1)->lastUsed += 86400;
  // Both dates now lie a day ahead, One at start + 86400 and Two 60 later, while Three is added at
  // start + 60. A search for entries older than now would find none; the smallest date in the list
  // still picks One, index 0.
  EXPECT_EQ(0, Add("Three"));
  EXPECT_EQ("Three", NameOf(0));
  EXPECT_EQ("Two", NameOf(1));
}

TEST_F(RecentMenuTest, ReopeningRefreshesAnAutomaticEntryAndLeavesARememberedOneAlone) {
  MakeFile("Report");
  ASSERT_EQ(0, Add("Report"));
  SInt64 first = GetRecentEntry(0)->lastUsed;
  AdvanceVirtualClock(120);
  MenuItemIndex itemsBefore = CountMenuItems(gRecentMenu);
  gPrefsChanged = false;
  EXPECT_EQ(0, Add("Report", /*rebuild=*/true));
  EXPECT_EQ(1, CountRecentEntries());
  EXPECT_GT(GetRecentEntry(0)->lastUsed, first);
  EXPECT_EQ(itemsBefore, CountMenuItems(gRecentMenu));
  EXPECT_TRUE(gPrefsChanged);

  GetRecentEntry(0)->groupFlags = kRecentRemembered;
  SInt64 remembered = GetRecentEntry(0)->lastUsed;
  AdvanceVirtualClock(120);
  gPrefsChanged = false;
  // A remembered entry answers -1 and keeps its date, and no change is noted. The call below
  // passes keepGroup, which refreshes the date and still leaves the group alone.
  EXPECT_EQ(-1, Add("Report"));
  EXPECT_EQ(remembered, GetRecentEntry(0)->lastUsed);
  EXPECT_EQ(UInt32(kRecentRemembered), GetRecentEntry(0)->groupFlags);
  EXPECT_FALSE(gPrefsChanged);
  // Added from the edit dialog, it keeps its group but is refreshed.
  EXPECT_EQ(0, Add("Report", false, /*keepGroup=*/true));
  EXPECT_EQ(UInt32(kRecentRemembered), GetRecentEntry(0)->groupFlags);
  EXPECT_GT(GetRecentEntry(0)->lastUsed, remembered);
}

// The package folder is what gets added, but the alias leads to the data file inside it and the
// name drops the .talvane ending. Adding the folder a second time has to arrive at the same file,
// or the list would hold the document twice.
TEST_F(RecentMenuTest, APackageIsListedByItsNameAndLocatedByItsDataFile) {
  MakePackage("Backup Plan");
  ASSERT_EQ(0, Add("Backup Plan.talvane"));
  EXPECT_EQ("Backup Plan", NameOf(0));
  FSRef target;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(GetRecentEntry(0)->alias), &target,
                                  &changed));
  UInt8 path[4096];
  ASSERT_EQ(noErr, FSRefMakePath(&target, path, sizeof path));
  EXPECT_NE(std::string(reinterpret_cast<char*>(path)).find("Backup Plan.talvane/data/Backup Plan"),
            std::string::npos)
      << path;
  // Opening it again finds the same entry.
  EXPECT_EQ(0, Add("Backup Plan.talvane"));
  EXPECT_EQ(1, CountRecentEntries());
}

TEST_F(RecentMenuTest, TheMenuListsRememberedThenAutomaticNamesInHFSOrderThenTheEditItem) {
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) MakeFile(name);
  for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) ASSERT_GE(Add(name), 0);
  GetRecentEntry(2)->groupFlags = kRecentRemembered;  // gamma
  GetRecentEntry(3)->groupFlags = kRecentRemembered;  // Delta
  // The groups were written straight into the entries, so the positions have to be worked out
  // again before the menu is built. The order ignores case: Delta 1, gamma 2, separator 3, Alpha
  // 4, beta 5, separator 6, edit item 7.
  AssignRecentMenuPositions(true);
  RebuildRecentMenu();
  EXPECT_EQ((std::vector<std::string>{"Delta", "gamma", "-", "Alpha", "beta", "-", "Edit List\xE2\x80\xA6"}),
            MenuItems());
  EXPECT_EQ(7, gRecentEditItem);
  EXPECT_EQ(1, GetRecentEntry(3)->menuPosition);  // Delta
  EXPECT_EQ(4, GetRecentEntry(1)->menuPosition);  // Alpha, after the separator's item
}

TEST_F(RecentMenuTest, TheMenuBarsRecentMenuTakesItsEditTextAndTheList) {
  MakeFile("Zed");
  ASSERT_EQ(0, Add("Zed"));
  MenuRef fresh = NewMenu(135, reinterpret_cast<const UInt8*>("\x0bOpen Recent"));
  AppendMenuItemText(fresh, reinterpret_cast<const UInt8*>("\x28" "Edit the List of Recent Documents, Please"));
  // SetUpRecentMenu makes fresh the current menu, which TearDown disposes; the menu from SetUp
  // would then have no owner, so it is kept here and disposed below. The long item text is cut to
  // 31 characters.
  MenuRef old = gRecentMenu;
  SetUpRecentMenu(fresh);
  EXPECT_EQ(31, gRecentEditItemText[0]);
  EXPECT_EQ((std::vector<std::string>{"Zed", "-", "Edit the List of Recent Documen"}), MenuItems());
  DisposeMenu(old);
}

TEST_F(RecentMenuTest, ASavedOrOpenedDocumentEntersTheListThroughTheHook) {
  MakeFile("Hooked");
  SandboxFolder folder;
  ASSERT_EQ(noErr, LookUpSandboxFolder(docs_, &folder));
  HFSUniStr255 name = Uni("Hooked");
  NoteRecentDocument(&name, folder.vRefNum, folder.dirID);
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ("Hooked", NameOf(0));
  EXPECT_EQ((std::vector<std::string>{"Hooked", "-", "Edit List\xE2\x80\xA6"}), MenuItems());
}

TEST_F(RecentMenuTest, WithoutEntriesTheMenuHoldsOnlyTheEditItem) {
  LoadRecentList(nullptr);
  RebuildRecentMenu();
  EXPECT_EQ((std::vector<std::string>{"Edit List\xE2\x80\xA6"}), MenuItems());
  EXPECT_EQ(1, gRecentEditItem);
}

TEST_F(RecentMenuTest, ALoadedListTakesTheEditTextFromTheMenuWhenTheMenuBarGaveNone) {
  // A length byte of 0 makes the stored text empty, so loading has to take it from item 1 of the
  // menu. It comes back with length 10, because the ellipsis is one byte there and three in the
  // UTF-8 that the menu check compares.
  gRecentEditItemText[0] = 0;
  LoadRecentList(NewHandleClear(0));
  EXPECT_EQ((std::vector<std::string>{"Edit List\xE2\x80\xA6"}), MenuItems());
  EXPECT_EQ(10, gRecentEditItemText[0]);
}

TEST_F(RecentMenuTest, StoredEntryLayoutIsBigEndianWithAZeroAliasSlot) {
  RecentStoredEntry e{};
  e.name = Uni("Ab");
  e.groupFlags = kRecentRemembered;
  e.volumeID = 0x11223344;
  e.menuPosition = 3;
  e.listIndex = 7;
  e.lastUsed = 0x0000000102030405LL;
  UInt8 bytes[kRecentStoredSize];
  // The 0xEE filling shows up in a checked field if PackRecentEntry leaves it unwritten, such as
  // the unused end of the name. The name takes a 2-byte length and 255 units of 2 bytes, so the
  // flags start at 512; the 4-byte slot at 532 brings the entry to 536 bytes.
  std::memset(bytes, 0xEE, sizeof bytes);
  PackRecentEntry(e, bytes);
  struct Field {
    size_t offset;
    std::vector<UInt8> expected;
  };
  const Field fields[] = {
      {0, {0x00, 0x02, 0x00, 'A', 0x00, 'b', 0x00, 0x00}},
      {510, {0x00, 0x00}},
      {512, {0x00, 0x00, 0x00, 0x02}},
      {516, {0x11, 0x22, 0x33, 0x44}},
      {520, {0x00, 0x03}},
      {522, {0x00, 0x07}},
      {524, {0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}},
      {532, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Field& f : fields)
    EXPECT_EQ(f.expected, std::vector<UInt8>(bytes + f.offset, bytes + f.offset + f.expected.size())) << f.offset;
  RecentStoredEntry back;
  UnpackRecentEntry(bytes, &back);
  EXPECT_EQ(0x11223344u, back.volumeID);
  EXPECT_EQ(0x0000000102030405LL, back.lastUsed);
  EXPECT_TRUE(EqualUniStr(&back.name, &e.name, true));
}

TEST_F(RecentMenuTest, ARecordThatIsNotAMultipleOfTheEntrySizeLoadsItsWholeEntries) {
  // The block is 2 * 536 + 100 = 1172 bytes, which holds two whole entries; the 100 bytes left
  // over must not become a third.
  Handle stored = NewHandleClear(Size(kRecentStoredSize) * 2 + 100);
  RecentStoredEntry e{};
  e.name = Uni("Kept");
  e.groupFlags = kRecentAutomatic;
  PackRecentEntry(e, reinterpret_cast<UInt8*>(*stored));
  e.name = Uni("Also");
  PackRecentEntry(e, reinterpret_cast<UInt8*>(*stored) + kRecentStoredSize);
  LoadRecentList(stored);
  ASSERT_EQ(2, CountRecentEntries());
  EXPECT_EQ("Kept", NameOf(0));
  EXPECT_EQ("Also", NameOf(1));
}

TEST_F(RecentMenuTest, SavedPreferencesHoldTheRecordsAndSurviveAReload) {
  MakeFile("Plain");
  MakePackage("Mirror");
  ASSERT_EQ(0, Add("Plain"));
  AdvanceVirtualClock(60);
  ASSERT_EQ(1, Add("Mirror.talvane"));
  GetRecentEntry(1)->groupFlags = kRecentRemembered;
  const SInt64 plainDate = GetRecentEntry(0)->lastUsed;
  gPrefsChanged = true;
  SavePrefs();

  // The file holds 'RCN2' (index 1, two 536-byte entries), then 'RCNA' and
  // 'RHFP' for entries 0 and 1.
  std::vector<UInt8> file = ReadBytes(PrefsFile());
  ASSERT_FALSE(file.empty());
  std::vector<std::pair<OSType, SInt16>> records;
  std::vector<UInt8> rcn2;
  UInt32 position = 0;
  // ReadFileChunk moves position on and hands out a handle for each chunk, which the loop
  // disposes, that of the end chunk included. The end chunk is the normal way out; a failed read
  // ends the test through ASSERT, so a cut-off file cannot keep the loop going.
  for (;;) {
    FileChunkHeader header;
    Handle payload;
    ASSERT_EQ(noErr, ReadFileChunk(file.data(), &position, UInt32(file.size()), &header, &payload));
    if (header.fHandleType == kEndChunkType) {
      DisposeHandle(payload);
      break;
    }
    if (header.fHandleType == FourCC("RCN2")) rcn2 = HandleBytes(payload);
    if (header.fHandleType == FourCC("RCN2") || header.fHandleType == FourCC("RCNA") ||
        header.fHandleType == FourCC("RHFP"))
      records.emplace_back(header.fHandleType, header.fTableIndex);
    DisposeHandle(payload);
  }
  EXPECT_EQ((std::vector<std::pair<OSType, SInt16>>{{FourCC("RCN2"), 1},
                                                    {FourCC("RCNA"), 0},
                                                    {FourCC("RHFP"), 0},
                                                    {FourCC("RCNA"), 1},
                                                    {FourCC("RHFP"), 1}}),
            records);
  // An entry is read back by its offsets: name length at 0, group at 512, date at 524, alias slot
  // at 532. The slot is zero because a handle means nothing in a file; the aliases are in the
  // 'RCNA' records.
  ASSERT_EQ(2 * kRecentStoredSize, rcn2.size());
  EXPECT_EQ(5, GetBE16(rcn2.data(), 0));  // "Plain"
  EXPECT_EQ(UInt32(kRecentAutomatic), GetBE32(rcn2.data(), 512));
  EXPECT_EQ(UInt64(plainDate), GetBE64(rcn2.data(), 524));
  EXPECT_EQ(0u, GetBE32(rcn2.data(), 532));
  EXPECT_EQ(UInt32(kRecentRemembered), GetBE32(rcn2.data(), kRecentStoredSize + 512));

  // With the list emptied first, what is found after LoadPrefs can come just from the file.
  DisposeRecentList();
  ASSERT_TRUE(LoadPrefs());
  ASSERT_EQ(2, CountRecentEntries());
  EXPECT_EQ("Plain", NameOf(0));
  EXPECT_EQ("Mirror", NameOf(1));
  EXPECT_EQ(plainDate, GetRecentEntry(0)->lastUsed);
  EXPECT_EQ(UInt32(kRecentRemembered), GetRecentEntry(1)->groupFlags);
  for (SInt32 i = 0; i < 2; ++i) {
    ASSERT_NE(nullptr, GetRecentEntry(i)->alias) << i;
    ASSERT_NE(nullptr, GetRecentEntry(i)->path) << i;
    FSRef target;
    Boolean changed = false;
    EXPECT_EQ(noErr, FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(GetRecentEntry(i)->alias), &target,
                                    &changed));
  }
  EXPECT_EQ((std::vector<std::string>{"Mirror", "-", "Plain", "-", "Edit List\xE2\x80\xA6"}), MenuItems());
}

TEST_F(RecentMenuTest, DuplicatesOfOnePackageAreReducedToTheRememberedOneOnReload) {
  MakePackage("Photos");
  ASSERT_EQ(0, Add("Photos.talvane"));
  AdvanceVirtualClock(600);
  MakeFile("Other");
  ASSERT_EQ(1, Add("Other"));
  // A second entry of the same package, newer but remembered... and the
  // automatic one newer still: the remembered one stays whatever the dates.
  RecentEntry copy = *GetRecentEntry(0);
  copy.groupFlags = kRecentRemembered;
  copy.lastUsed -= 1000;
  copy.alias = GetRecentEntry(0)->alias;
  copy.path = GetRecentEntry(0)->path;
  // The assignment above copied the struct with its handles. HandToHand replaces them in copy by
  // duplicates, since two entries sharing a handle would have it disposed twice. PtrAndHand then
  // appends the bytes of the struct to the list, going round AddRecentFile, which would have found
  // the existing entry.
  ASSERT_EQ(noErr, HandToHand(&copy.alias));
  ASSERT_EQ(noErr, HandToHand(&copy.path));
  ASSERT_EQ(noErr, PtrAndHand(&copy, gRecentList, sizeof copy));
  ASSERT_EQ(3, CountRecentEntries());
  gPrefsChanged = true;
  SavePrefs();

  DisposeRecentList();
  gPrefsChanged = false;
  ASSERT_TRUE(LoadPrefs());
  ASSERT_EQ(2, CountRecentEntries());
  // The automatic Photos entry at index 0 was dropped, so Other moves down to 0 and the remembered
  // copy to 1. The removal changed the list, so loading has to mark the preferences changed.
  EXPECT_EQ("Other", NameOf(0));
  EXPECT_EQ("Photos", NameOf(1));
  EXPECT_EQ(UInt32(kRecentRemembered), GetRecentEntry(1)->groupFlags);
  EXPECT_TRUE(gPrefsChanged);
}

TEST_F(RecentMenuTest, OfTwoAutomaticDuplicatesTheOlderGoes) {
  MakePackage("Music");
  ASSERT_EQ(0, Add("Music.talvane"));
  RecentEntry copy = *GetRecentEntry(0);
  copy.lastUsed += 500;  // the newer one
  // 99 marks the copy, so that the surviving entry can be recognised. It also shows that the two
  // count as duplicates although their volumeID differs.
  copy.volumeID = 99;
  ASSERT_EQ(noErr, HandToHand(&copy.alias));
  ASSERT_EQ(noErr, HandToHand(&copy.path));
  ASSERT_EQ(noErr, PtrAndHand(&copy, gRecentList, sizeof copy));
  RemoveDuplicateRecents();
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ(99u, GetRecentEntry(0)->volumeID);
}

TEST_F(RecentMenuTest, RecordsReadBeforeTheListIsKeptAreHandedOverLater) {
  MakeFile("Early");
  ASSERT_EQ(0, Add("Early"));
  gPrefsChanged = true;
  SavePrefs();
  DisposeRecentList();
  // Without a keeper, LoadPrefs reads the records but the list stays empty. KeepRecentListInPrefs
  // then has to fill the list from them, aliases included, without a second LoadPrefs.
  SetRecentRecordsKeeper(nullptr);
  ASSERT_TRUE(LoadPrefs());  // carried as read
  EXPECT_EQ(0, CountRecentEntries());
  KeepRecentListInPrefs();
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ("Early", NameOf(0));
  EXPECT_NE(nullptr, GetRecentEntry(0)->alias);
}

}  // namespace

namespace {

// The edit dialog, answered through the UI driver.
class EditRecentDialogTest : public RecentMenuTest {
 protected:
  // The base part comes first, because Add needs its menu and folders. The three files are added a
  // minute apart, which leaves Ant, Bee and Cat at 0, 1 and 2 with Ant the oldest. In the dialog,
  // 1 is OK, 2 Cancel, 3 the list, 4 Remove, 5 Add, 7 the remembered box and 9 the limit.
  void SetUp() override {
    RecentMenuTest::SetUp();
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_CONFLICT_TEST_RSRC));
    InitStandardModalFilter();
    SetWindowPositionsFromPrefs(nullptr);
    SetScreenRects({Rect{0, 0, 900, 1440}});
    for (const char* name : {"Ant", "Bee", "Cat"}) {
      MakeFile(name);
      AdvanceVirtualClock(60);
      ASSERT_GE(Add(name), 0);
    }
  }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    RecentMenuTest::TearDown();
  }
  static ControlRef DialogControl(SInt32 id) {
    WindowRef w = UIDriver::FindWindowNamed("EditRecent");
    ControlID cid{FourCC("rcnt"), id};
    ControlRef c = nullptr;
    if (w == nullptr || GetControlByID(w, &cid, &c) != noErr) return nullptr;
    return c;
  }
  // Row items are numbered from 1 by list index, so index 1, Bee, is item 2; the separator has the
  // item number 9999.
  static OSStatus ClickRow(UIDriver& d, UInt32 item) {
    return d.ClickRow("EditRecent", {FourCC("rcnt"), 3}, item);
  }
  static OSStatus ClickButton(UIDriver& d, SInt32 id, SInt32 item = 0) {
    return d.Click("EditRecent", {FourCC("rcnt"), id}, item);
  }
};

TEST_F(EditRecentDialogTest, CancelRestoresTheListAsItWasWithHandlesOfItsOwn) {
  UIDriver driver;
  bool removeEnabledBefore = true;
  driver.When("EditRecent", [&](UIDriver& d) {
    removeEnabledBefore = IsControlEnabled(DialogControl(4));
    EXPECT_EQ(noErr, ClickRow(d, 1));  // Ant
    EXPECT_TRUE(IsControlEnabled(DialogControl(4)));
    EXPECT_EQ(noErr, ClickButton(d, 4));  // Remove
    EXPECT_EQ(2, CountRecentEntries());
    EXPECT_EQ(noErr, ClickButton(d, 2));  // Cancel
  });
  EXPECT_FALSE(EditRecentDialog());
  EXPECT_FALSE(removeEnabledBefore);
  ASSERT_EQ(3, CountRecentEntries());
  EXPECT_EQ("Ant", NameOf(0));
  // Ant was removed in the dialog and is back, so its alias must still resolve. That can fail if
  // the restored entries share handles with the ones that were removed.
  for (SInt32 i = 0; i < 3; ++i) {
    FSRef target;
    Boolean changed = false;
    EXPECT_EQ(noErr, FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(GetRecentEntry(i)->alias), &target,
                                    &changed))
        << i;
  }
}

TEST_F(EditRecentDialogTest, LoweringTheLimitRemovesTheOldestAutomaticEntriesOnOK) {
  UIDriver driver;
  driver.When("EditRecent", [](UIDriver& d) {
    EXPECT_EQ("10", GetControlTextUTF8(DialogControl(9)));
    // The limit falls from 10 to 1 while three automatic entries exist. OK then removes the two
    // oldest, Ant and Bee, and Cat moves to index 0.
    EXPECT_EQ(noErr, d.Type("EditRecent", {FourCC("rcnt"), 9}, "1"));
    EXPECT_EQ(noErr, ClickButton(d, 1));
  });
  EXPECT_TRUE(EditRecentDialog());
  EXPECT_EQ(1, GetPrefsRecord()->pRecentLimit);
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ("Cat", NameOf(0));
  EXPECT_TRUE(gPrefsChanged);
}

TEST_F(EditRecentDialogTest, RememberingAnEntryMovesItAboveTheSeparatorAndItsRowCannotBeChosen) {
  UIDriver driver;
  driver.When("EditRecent", [](UIDriver& d) {
    EXPECT_EQ(noErr, ClickRow(d, 2));  // Bee
    EXPECT_EQ(0, GetControl32BitValue(DialogControl(7)));
    EXPECT_EQ(noErr, ClickButton(d, 7));  // Remembered
    EXPECT_EQ(1, GetControl32BitValue(DialogControl(7)));
    // The rows: Bee, the separator, Ant, Cat; the separator is never selected.
    ControlRef list = DialogControl(3);
    // Rows count from 0, so Bee is row 0 and the separator row 1. The 99 makes an unwritten result
    // visible.
    DataBrowserTableViewRowIndex row = 99;
    EXPECT_EQ(noErr, GetDataBrowserTableViewItemRow(list, 9999, &row));
    EXPECT_EQ(1u, row);
    (void)ClickRow(d, 9999);
    EXPECT_FALSE(IsDataBrowserItemSelected(list, 9999));
    // Document rows show the document icon; the separator shows none.
    for (UInt32 item : {1u, 2u, 3u})
      EXPECT_EQ(FourCC("Tlvd"), GetDataBrowserCellIconType(list, item, FourCC("col1"))) << item;
    EXPECT_EQ(0u, GetDataBrowserCellIconType(list, 9999, FourCC("col1")));
    EXPECT_EQ("Bee", GetDataBrowserCellTextUTF8(list, 2, FourCC("col1")));
    // The click on the separator has left no row selected, so Remove has nothing to act on.
    EXPECT_FALSE(IsControlEnabled(DialogControl(4)));
    EXPECT_EQ(noErr, ClickButton(d, 1));
  });
  EXPECT_TRUE(EditRecentDialog());
  EXPECT_EQ(UInt32(kRecentRemembered), GetRecentEntry(1)->groupFlags);
  EXPECT_EQ((std::vector<std::string>{"Bee", "-", "Ant", "Cat", "-", "Edit List\xE2\x80\xA6"}), MenuItems());
}

TEST_F(EditRecentDialogTest, TheEditItemOfTheMenuOpensTheDialog) {
  UIDriver driver;
  bool shown = false;
  driver.When("EditRecent", [&](UIDriver& d) {
    shown = true;
    EXPECT_EQ(noErr, ClickButton(d, 2));
  });
  DoRecentMenu(gRecentEditItem);
  EXPECT_TRUE(shown);
}

}  // namespace

namespace {

struct OpenedDocument {
  std::string name;
  int calls = 0;
  int addedWhileOpening = 0;
};
// The open hook has no parameter for a test object, so it reports through this global. A test that
// uses it resets it first.
OpenedDocument gOpened;

// Opens as the application does: the open adds the document to the list.
OSErr OpenAndNote(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) {
  char buffer[512];
  gOpened.name.assign(buffer, UniStrToUTF8Bytes(name, buffer, sizeof buffer));
  ++gOpened.calls;
  FSSpec spec;
  if (GetUniFileFSS(name, vRefNum, SInt32(dirID), &spec) == noErr && AddRecentFile(&spec, true, false) >= 0)
    ++gOpened.addedWhileOpening;
  return noErr;
}

TEST_F(EditRecentDialogTest, ChoosingADocumentOpensItWithoutMovingOrRefreshingItsEntry) {
  gOpened = OpenedDocument{};
  AppHooks hooks;
  hooks.openListedDocument = OpenAndNote;
  InstallAppHooks(hooks);
  // The date is noted and the clock moved on by 300, so a refresh would show as a new lastUsed.
  // The hook's own AddRecentFile call has to be refused during the opening, and
  // gOpeningRecentDocument has to be false again afterwards.
  const SInt64 before = GetRecentEntry(1)->lastUsed;
  AdvanceVirtualClock(300);
  gPrefsChanged = false;
  DoRecentMenu(GetRecentEntry(1)->menuPosition);  // Bee
  // An entry without an alias opens nothing.
  DisposeHandle(GetRecentEntry(0)->alias);
  // Clearing the field keeps the disposed handle from being disposed again with the list.
  GetRecentEntry(0)->alias = nullptr;
  DoRecentMenu(GetRecentEntry(0)->menuPosition);
  InstallAppHooks(AppHooks{});
  EXPECT_EQ(1, gOpened.calls);
  EXPECT_EQ("Bee", gOpened.name);
  EXPECT_EQ(0, gOpened.addedWhileOpening);
  EXPECT_EQ(before, GetRecentEntry(1)->lastUsed);
  EXPECT_EQ("Bee", NameOf(1));
  EXPECT_FALSE(gOpeningRecentDocument);
}

TEST_F(EditRecentDialogTest, ADocumentThatIsGoneIsReportedByNameAndKeepsItsEntry) {
  gOpened = OpenedDocument{};
  AppHooks hooks;
  hooks.openListedDocument = OpenAndNote;
  InstallAppHooks(hooks);
  std::filesystem::remove(docs_ + "/Cat");
  UIDriver driver;
  std::string shown;
  driver.When("*", [&](UIDriver& d) {
    // The alert's text is gathered from what the front window has drawn, then Return closes it.
    // With the file gone the hook must not be called, and the entry stays.
    for (const DrawOp& op : GetWindowDisplayList(FrontWindow()))
      if (op.kind == DrawOp::kText) shown += op.text;
    d.PressKey('\r');
  });
  DoRecentMenu(GetRecentEntry(2)->menuPosition);
  InstallAppHooks(AppHooks{});
  EXPECT_NE(std::string::npos, shown.find("The document \"Cat\" can no longer be found.")) << shown;
  EXPECT_EQ(0, gOpened.calls);
  EXPECT_EQ(3, CountRecentEntries());
}

TEST_F(RecentMenuTest, StoredRecordsOutsideTheListOrDamagedAreDropped) {
  MakeFile("Solo");
  ASSERT_EQ(0, Add("Solo"));
  Handle list;
  SInt16 count = 0;
  list = GetRecentListForSave(&count);
  ASSERT_EQ(1, count);
  // A name that claims more than 255 units is cut to 255.
  PutBE16(reinterpret_cast<UInt8*>(*list), 0, 600);
  // The records are written one after another into a single handle: the list under index 1, a path
  // for entry 5, which does not exist, and 20 damaged bytes as the path of entry 0. The source
  // handles are disposed once written, as the chunks hold copies.
  Handle tagged = NewHandle(0);
  ASSERT_EQ(noErr, WriteFileChunk(tagged, 1, FourCC("RCN2"), list));
  DisposeHandle(list);
  Handle path = CopyRecentPath(0);
  Handle stored = MakeStoredPathHandle(path);
  DisposeHandle(path);
  ASSERT_NE(nullptr, stored);
  ASSERT_EQ(noErr, WriteFileChunk(tagged, 5, FourCC("RHFP"), stored));  // no entry 5
  UInt8 damaged[20] = {0, 0, 0x7F, 0xFF};
  ASSERT_EQ(noErr, WriteFileChunkBytes(tagged, 0, FourCC("RHFP"), damaged, sizeof damaged));
  DisposeHandle(stored);
  AdoptRecentRecords(tagged);
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ(255, GetRecentEntry(0)->name.length);
  // The damaged path is refused, not kept in part, and the alias is null because no 'RCNA' record
  // was written.
  EXPECT_EQ(nullptr, GetRecentEntry(0)->path);
  EXPECT_EQ(nullptr, GetRecentEntry(0)->alias);
}

TEST_F(EditRecentDialogTest, AddingWithTheChooserPutsTheDocumentOnTheListAndSelectsItsRow) {
  MakePackage("Chosen");
  GetPrefsRecord()->pRecentLimit = 3;  // the list is full of automatic entries
  const std::string chosen = docs_ + "/Chosen.talvane";
  UIDriver driver;
  // The handlers run in the order they were added: this one clicks Add, the second answers the
  // chooser that the click opens, and the third returns to the dialog with the new row.
  driver.When("EditRecent", [](UIDriver& d) { EXPECT_EQ(noErr, ClickButton(d, 5)); });
  driver.When("NavChooser", [chosen](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", {FourCC("navs"), 1}, chosen));
    EXPECT_EQ(noErr, d.Click("NavChooser", {FourCC("navs"), 2}));
  });
  std::vector<UInt32> selected;
  driver.When("EditRecent", [&selected](UIDriver& d) {
    ControlRef list = DialogControl(3);
    // Item 4 is looked at too, in case the document was appended instead of taking Ant's place at
    // index 0, which is item 1.
    for (UInt32 item = 1; item <= 4; ++item)
      if (IsDataBrowserItemSelected(list, item)) selected.push_back(item);
    EXPECT_EQ(noErr, ClickButton(d, 1));
  });
  EXPECT_TRUE(EditRecentDialog());
  ASSERT_EQ(3, CountRecentEntries());
  EXPECT_EQ("Chosen", NameOf(0));  // the oldest automatic entry was reused
  EXPECT_EQ((std::vector<UInt32>{1}), selected);
}

TEST_F(EditRecentDialogTest, TheRememberedBoxIsMixedForASelectionOfBothGroups) {
  GetRecentEntry(0)->groupFlags = kRecentRemembered;  // Ant
  UIDriver driver;
  std::vector<SInt32> values;
  driver.When("EditRecent", [&values](UIDriver& d) {
    values.push_back(GetControl32BitValue(DialogControl(7)));  // nothing selected
    values.push_back(IsControlEnabled(DialogControl(7)) ? 1 : 0);
    EXPECT_EQ(noErr, ClickRow(d, 1));
    values.push_back(GetControl32BitValue(DialogControl(7)));  // Ant alone
    // Command held down makes the second click add Bee to the selection instead of replacing Ant.
    // The box then reads 2, the mixed value, against 1 for Ant alone. The key is released before
    // Remove is clicked.
    d.Hold(cmdKey);
    EXPECT_EQ(noErr, ClickRow(d, 2));
    d.Release();
    values.push_back(GetControl32BitValue(DialogControl(7)));  // Ant and Bee
    EXPECT_EQ(noErr, ClickButton(d, 4));  // both go
    EXPECT_EQ(noErr, ClickButton(d, 1));
  });
  EXPECT_TRUE(EditRecentDialog());
  EXPECT_EQ((std::vector<SInt32>{0, 0, 1, 2}), values);
  ASSERT_EQ(1, CountRecentEntries());
  EXPECT_EQ("Cat", NameOf(0));
}

}  // namespace
