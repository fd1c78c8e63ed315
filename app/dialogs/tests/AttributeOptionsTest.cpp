// The extended-attribute, ACL and permission windows driven through the UI
// driver.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AttributeOptions.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "Dialogs.h"
#include "QuickDraw.h"
#include "FilterDialogUtils.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "OptionDialogs.h"
#include "OptionSettings.h"
#include "OptionsMenu.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "ScanAttrCounts.h"
#include "ScanOptions.h"
#include "KPPrefsCore.h"
#include "ToolkitDefinitions.h"
#include "UIDriver.h"
#include "VerifyOptions.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace attribute_options_test {

// Runs option dialogs with scripted users and checks what they leave in the document. A test
// queues handlers on a UIDriver by window name, then calls the function under test, which runs its
// dialog and returns once a handler has clicked a closing button. Handlers for one window take
// effect in the order they were queued, and between two of them the dialog gets to act on the last
// click. Values that exist only while a window is open are captured inside the handler and
// compared after the call. SetUp loads the resources and window definitions and makes a fresh
// doc_, and TearDown undoes this.
struct AttributeOptionsTest : ::testing::Test {
  void SetUp() override {
    // The clock is process-wide, so TearDown switches back to the real one; otherwise later tests
    // would go on running on virtual time.
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    ClearToolkitDefinitions();
    // A fatal assertion leaves SetUp at once and googletest then skips the test body, so no test
    // runs against half-loaded resources. TearDown still runs in that case.
    ASSERT_EQ(noErr, OpenApplicationResources(TALVANE_OPTIONS_TEST_RSRC));
    std::ifstream in(TALVANE_OPTIONS_NIB);
    std::stringstream text;
    text << in.rdbuf();
    std::string message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("SyncRsrc", text.str(), &message)) << message;
    std::ifstream dialogs(TALVANE_OPTION_DIALOGS);
    std::stringstream dialogText;
    dialogText << dialogs.rdbuf();
    ASSERT_EQ(noErr, AddToolkitDefinitions("", dialogText.str(), &message)) << message;
    // The two further nibs lie in the same folder as the options nib. Each name serves twice, as
    // the file name to read and as the name under which its definitions are registered.
    const std::filesystem::path nibs = std::filesystem::path(TALVANE_OPTIONS_NIB).parent_path();
    for (const char* nib : {"FastScan", "FFAlloc"}) {
      std::ifstream file(nibs / (std::string(nib) + ".nib"));
      std::stringstream nibText;
      nibText << file.rdbuf();
      ASSERT_EQ(noErr, AddToolkitDefinitions(nib, nibText.str(), &message)) << message;
    }
    InitStandardModalFilter();
    // This global outlives a single test, as do the window positions and the screen list set next,
    // so each setup puts them at known values.
    gModalDefaultDeadline = 0;
    SetWindowPositionsFromPrefs(nullptr);
    // Rect lists top, left, bottom, right, so this is one screen 1440 wide and 900 high.
    SetScreenRects({Rect{0, 0, 900, 1440}});
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
    SetStoredSettingDefaults(doc_, 3'800'000'000ull);
    // The baseline is a master copy with side 1 as the master. Tests that need another kind of
    // document overwrite these fields before they open a dialog.
    doc_->syncKind = kSyncKindMasterCopy;
    doc_->masterSide = 1;
    // Cleared after the defaults are in, so a 1 found by a test comes from the dialog it ran and
    // not from the setup.
    doc_->docModified = 0;
  }
  void TearDown() override {
    // A test that fails halfway may leave a window open. Disposing of it here keeps a later lookup
    // by window name from finding it.
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    SetWindowPositionsFromPrefs(nullptr);
    ResetEventLoopForTesting();
    CloseResFile(ApplicationResFile());
    ClearToolkitDefinitions();
    // This call still needs the record, so it has to come before the record itself is disposed of.
    DisposeDocHandles(doc_);
    DisposeDocWinInfoRecord(doc_);
    UseRealClock();
  }
  // Finds a control by window name, signature and number. The window must be open, so this belongs
  // inside a handler. The lookup status is dropped and c starts out null, which means a wrong
  // number is not reported here but shows in the caller's checks.
  static ControlRef Control(const char* window, OSType sig, SInt32 id) {
    ControlID cid{sig, id};
    ControlRef c = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed(window), &cid, &c);
    return c;
  }
  DocWinInfo* doc_ = nullptr;
};

constexpr OSType kPerm = FourCC("perm");
// Short form for the control IDs of the permissions window, which share one signature and differ
// only in their number.
ControlID Perm(SInt32 n) { return ControlID{kPerm, n}; }

}  // namespace attribute_options_test
using namespace attribute_options_test;

// A stored 7 has no choice of its own: the window opens on choice 3, and a plain OK writes back 0
// in place of the 7. Choice 3 is stored as 0 here, while in the ACL window choice 3 is stored as
// 2.
TEST_F(AttributeOptionsTest, AnExtAttrModeOfSevenOpensOnTheThirdChoiceAndIsStoredAsZero) {
  doc_->extAttrMode = 7;
  SInt32 shown = 0;
  std::string label, explanation;
  UIDriver driver;
  // The control values are copied out before the click on control 1, because that click ends the
  // dialog and the window can't be queried afterwards.
  driver.When("ExtAttr", [&](UIDriver& d) {
    shown = GetControl32BitValue(Control("ExtAttr", FourCC("xatr"), 3));
    label = GetControlTextUTF8(Control("ExtAttr", FourCC("xatr"), 5));
    explanation = GetControlTextUTF8(Control("ExtAttr", FourCC("xatr"), 6));
    EXPECT_EQ(noErr, d.Click("ExtAttr", ControlID{FourCC("xatr"), 1}));
  });
  EXPECT_TRUE(GetExtAttrOptions(doc_));
  EXPECT_EQ(3, shown);
  EXPECT_EQ("Compare and copy them", label);
  EXPECT_NE(std::string::npos, explanation.find("compares the extended attributes"));
  EXPECT_EQ(0u, doc_->extAttrMode);
}

TEST_F(AttributeOptionsTest, ACLChoiceFollowsItsExplanationAndCancelKeepsTheMode) {
  doc_->aclMode = 0;
  std::string explanation;
  UIDriver driver;
  driver.When("ACLs", [&](UIDriver& d) {
    // The last argument picks an entry of the pop-up, here the third.
    EXPECT_EQ(noErr, d.Click("ACLs", ControlID{FourCC("acls"), 3}, 3));
    // Read in the same handler as the click, so the explanation has to change while the click is
    // handled, not at some later event.
    explanation = GetControlTextUTF8(Control("ACLs", FourCC("acls"), 6));
    EXPECT_EQ(noErr, d.Click("ACLs", ControlID{FourCC("acls"), 2}));
  });
  EXPECT_FALSE(GetACLOptions(doc_));
  EXPECT_NE(std::string::npos, explanation.find("compares the access control lists"));
  EXPECT_EQ(0u, doc_->aclMode);
  // Queued only after the first dialog has ended. The same choice is made again but confirmed with
  // control 1, so the two runs differ only in the closing button: cancel leaves 0, OK stores 2.
  driver.When("ACLs", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("ACLs", ControlID{FourCC("acls"), 3}, 3));
    EXPECT_EQ(noErr, d.Click("ACLs", ControlID{FourCC("acls"), 1}));
  });
  EXPECT_TRUE(GetACLOptions(doc_));
  EXPECT_EQ(2u, doc_->aclMode);
}

// Detailed file settings of 0644 with execute bits cleared, as the person
// sets them; the engine then forces exactly those bits on files.
TEST_F(AttributeOptionsTest, PermissionsSetToSixFourFourReachFilesOnly) {
  // Both start at the opposite of what is expected, so the test fails if the handler doesn't run.
  bool popupsEnabledBefore = true, popupsEnabledAfter = false;
  UIDriver driver;
  driver.When("PermsDialog", [&](UIDriver& d) {
    popupsEnabledBefore = IsControlEnabled(Control("PermsDialog", kPerm, 16));
    // The order of these three clicks matters. The pop-ups are dimmed when the window opens and
    // are found enabled only after all three, so choosing a mode any earlier would act on dimmed
    // controls.
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(31)));  // detailed settings on
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(21)));  // files
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(14)));  // set the files' bits
    popupsEnabledAfter = IsControlEnabled(Control("PermsDialog", kPerm, 16));
    // Entry 1 stands for read and write (4 + 2 = 6) and entry 2 for read only (4). With the owner
    // on 1 and group and others on 2, the digits come out as 6, 4, 4.
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(16), 1));  // owner read and write
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(18), 2));  // group read only
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(20), 2));  // others read only
    EXPECT_EQ(noErr, d.Click("PermsDialog", Perm(1)));
  });
  GetPermissions(doc_);
  EXPECT_FALSE(popupsEnabledBefore);
  EXPECT_TRUE(popupsEnabledAfter);
  EXPECT_EQ(1, doc_->docModified);
  // The document keeps these settings as a block of bytes. Copying them into a typed struct avoids
  // reading the block through a pointer of another type.
  PermissionSettings engine{};
  std::memcpy(&engine, doc_->permissionOptions, sizeof engine);
  EXPECT_EQ(kPermCopyFilePerms, engine.flags);
  EXPECT_EQ(2, engine.fileModeRule);
  EXPECT_EQ(0644, engine.fileModeBits);
  EXPECT_EQ(1, engine.folderModeRule);  // folders untouched
  // 0100666 is a regular file with mode 0666. Its type bits pass through the engine as part of the
  // mode, so the mask 0777 removes them before the comparison with 0644.
  EXPECT_EQ(0644, EffectiveFileMode(0100666, &engine) & 0777);
  // 040755 is a directory with mode 0755. It must keep its execute bits: had the file setting of
  // 0644 reached folders, they could no longer be entered.
  EXPECT_EQ(0755, EffectiveFolderMode(040755, &engine) & 0777);
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupPermissions));
}

TEST_F(AttributeOptionsTest, ABootableCopyOpensWithTheOwnerBoxForcedOn) {
  // Replaces the master copy kind from SetUp. For this kind boxes 31 and 32 open dimmed, 31 is off
  // and 29 is already on.
  doc_->syncKind = kSyncKindBackup;
  bool box31Enabled = true, box32Enabled = true;
  SInt32 box29 = 0, box31 = 1;
  UIDriver driver;
  driver.When("PermsDialog", [&](UIDriver& d) {
    box31Enabled = IsControlEnabled(Control("PermsDialog", kPerm, 31));
    box32Enabled = IsControlEnabled(Control("PermsDialog", kPerm, 32));
    box29 = GetControl32BitValue(Control("PermsDialog", kPerm, 29));
    box31 = GetControl32BitValue(Control("PermsDialog", kPerm, 31));
    EXPECT_EQ(noErr, d.CloseWindow("PermsDialog"));  // a close cancels
  });
  // A snapshot of the whole block, taken before the dialog runs. The explicit length keeps zero
  // bytes in the string, so a change anywhere in the block is noticed, not only in the fields
  // behind the boxes.
  const std::string before(reinterpret_cast<const char*>(doc_->permissionOptions), sizeof doc_->permissionOptions);
  GetPermissions(doc_);
  EXPECT_FALSE(box31Enabled);
  EXPECT_FALSE(box32Enabled);
  EXPECT_EQ(1, box29);
  EXPECT_EQ(0, box31);
  EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(doc_->permissionOptions), sizeof doc_->permissionOptions));
  EXPECT_EQ(0, doc_->docModified);
}

TEST_F(AttributeOptionsTest, WithoutTheirWindowsTheAttributeDialogsChangeNothing) {
  // Takes away the definitions that SetUp has just added, so the windows can't be built. No driver
  // is needed, since no dialog is expected to open.
  ClearToolkitDefinitions();
  // A value other than 0, so that a stray write of 0 by the failed dialog would be noticed.
  doc_->extAttrMode = 2;
  EXPECT_FALSE(GetExtAttrOptions(doc_));
  EXPECT_FALSE(GetACLOptions(doc_));
  GetPermissions(doc_);
  EXPECT_EQ(2u, doc_->extAttrMode);
  EXPECT_EQ(0, doc_->docModified);
}

constexpr OSType kVerf = FourCC("verf");

TEST_F(AttributeOptionsTest, ANeverSetVerifyDialogStoresItsDefaultsOnOK) {
  // Flags and number both at zero make up the document that was never set. The dialog then shows
  // its own defaults, such as 32 in field 14, and OK stores them although nothing was touched.
  doc_->verifyFlags = 0;
  doc_->verifyLong = 0;
  std::string number;
  bool moreVisible = true;
  UIDriver driver;
  driver.When("VerifyDialog", [&](UIDriver& d) {
    number = GetControlTextUTF8(Control("VerifyDialog", kVerf, 14));
    // Control 19 opens the further dialog. No key is held in this test, so it must stay hidden; a
    // later test holds Option to reach it.
    moreVisible = IsControlVisible(Control("VerifyDialog", kVerf, 19));
    EXPECT_EQ(noErr, d.Click("VerifyDialog", ControlID{kVerf, 1}));
  });
  GetVerifyMoreOptions(doc_);
  EXPECT_EQ("32", number);
  EXPECT_FALSE(moreVisible);  // only with the Option key down
  // Written out, the default has bits 2 to 9, 12, 13 and 28 set. The two lowest bits are clear.
  EXPECT_EQ(0x100033FCu, doc_->verifyFlags);
  EXPECT_EQ(32u, doc_->verifyLong);
  EXPECT_EQ(1, doc_->docModified);
}

TEST_F(AttributeOptionsTest, AVerifyOnlyDocumentHasNoFirstThreeControlsAndAShorterWindow) {
  // Looks the window up at each call, so it gives a height only while the dialog is open and has
  // to be called from a handler.
  auto height = [] {
    Rect r{};
    (void)GetWindowBounds(UIDriver::FindWindowNamed("VerifyDialog"), kWindowContentRgn, &r);
    return r.bottom - r.top;
  };
  int normal = 0, verifyOnly = 0;
  bool box3Visible = false;
  UIDriver driver;
  driver.When("VerifyDialog", [&](UIDriver& d) {
    normal = height();
    // Both runs end with Cancel, so they measure the window without storing defaults, and
    // docModified can still be checked for 0 at the end.
    EXPECT_EQ(noErr, d.Click("VerifyDialog", ControlID{kVerf, 2}));
  });
  GetVerifyMoreOptions(doc_);
  doc_->syncKind = kSyncKindVerify;
  driver.When("VerifyDialog", [&](UIDriver& d) {
    verifyOnly = height();
    box3Visible = IsControlVisible(Control("VerifyDialog", kVerf, 3));
    EXPECT_EQ(noErr, d.Click("VerifyDialog", ControlID{kVerf, 2}));
  });
  GetVerifyMoreOptions(doc_);
  EXPECT_FALSE(box3Visible);
  EXPECT_GT(normal, verifyOnly);
  EXPECT_EQ(0, doc_->docModified);
}

TEST_F(AttributeOptionsTest, TheSubDialogsChangesReachTheDocumentOnlyWithTheMainOK) {
  doc_->verifyFlags = 0x10000000 | 0x1 | 0x2;
  // The cancelled pass has to come first. After the confirmed pass the document holds 0x20000, and
  // a cancelled pass following it would no longer find the bits at zero.
  for (bool mainOK : {false, true}) {
    UIDriver driver;
    // Option is held before the dialog is built, since control 19 is shown only then. The first
    // handler lets go of it, so the clicks that follow come without a modifier.
    driver.Hold(optionKey);
    driver.When("VerifyDialog", [&](UIDriver& d) {
      d.Release();
      EXPECT_EQ(noErr, d.Click("VerifyDialog", ControlID{kVerf, 19}));
    });
    driver.When("VerifyMore", [&](UIDriver& d) {
      EXPECT_EQ(noErr, d.Click("VerifyMore", ControlID{kVerf, 22}));
      EXPECT_EQ(noErr, d.Click("VerifyMore", ControlID{kVerf, 1}));
    });
    // Runs when the sub-dialog has been confirmed and the main dialog is in front again. Its OK or
    // Cancel alone decides whether the sub-dialog's choice gets into the document.
    driver.When("VerifyDialog", [&, mainOK](UIDriver& d) {
      EXPECT_EQ(noErr, d.Click("VerifyDialog", ControlID{kVerf, mainOK ? 1 : 2}));
    });
    GetVerifyMoreOptions(doc_);
    // The mask covers bits 16 to 20. Choosing control 22 sets bit 17, which is 0x20000; the check
    // leaves the other flags out, as the main dialog's own OK may write them.
    EXPECT_EQ(mainOK ? 0x20000u : 0u, doc_->verifyFlags & 0x001F0000) << mainOK;
  }
}

TEST_F(AttributeOptionsTest, CheckingNoConflictCheckDisablesTheRestWithoutChangingIt) {
  doc_->dontCheckConflicts = 0;
  doc_->askEditConflicts = 1;
  doc_->editConflictHandling = 9;  // shows as 3
  doc_->typeConflictHandling = 2;
  bool enabledBefore = false, enabledAfter = true;
  UIDriver driver;
  driver.When("Conflict Options", [&](UIDriver& d) {
    DialogRef dlg = GetCurrentModalDialog();
    ControlRef radio = nullptr;
    (void)GetDialogItemAsControl(dlg, 10, &radio);
    EXPECT_EQ(1, GetControl32BitValue(radio));
    // A dimmed control has the inactive part as its highlight, so any other value counts as
    // enabled.
    enabledBefore = GetControlHilite(radio) != kControlInactivePart;
    EXPECT_EQ(noErr, d.ClickItem("Conflict Options", 4));
  });
  // A second handler is used so that the dialog has acted on the click on item 4 before the state
  // of item 10 is read again.
  driver.When("Conflict Options", [&](UIDriver& d) {
    ControlRef radio = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 10, &radio);
    enabledAfter = GetControlHilite(radio) != kControlInactivePart;
    EXPECT_EQ(noErr, d.ClickItem("Conflict Options", 1));
  });
  EXPECT_TRUE(ShowConflictOptions(doc_));
  EXPECT_TRUE(enabledBefore);
  EXPECT_FALSE(enabledAfter);
  EXPECT_EQ(1, doc_->dontCheckConflicts);
  EXPECT_EQ(1, doc_->askEditConflicts);
  // Dimming doesn't stop the values from being stored: 1 and 2 come back unchanged, and the 9 is
  // written as the 3 it was shown as.
  EXPECT_EQ(3, doc_->editConflictHandling);
  EXPECT_EQ(2, doc_->typeConflictHandling);
  // Cancel leaves the document as it was.
  driver.When("Conflict Options", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Conflict Options", 4)); });
  // Item 4 was switched off in the handler before this one. Cancel must drop that, so
  // dontCheckConflicts keeps the 1 from the first run.
  driver.When("Conflict Options", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Conflict Options", 2)); });
  EXPECT_FALSE(ShowConflictOptions(doc_));
  EXPECT_EQ(1, doc_->dontCheckConflicts);
}

TEST_F(AttributeOptionsTest, MoveModeWithoutAMasterMakesFolderATheMaster) {
  doc_->syncKind = kSyncKindNoMaster;
  doc_->masterSide = 0;
  doc_->noMaster = 1;
  // The callback passed below is a lambda without captures, so it can only reach a static or
  // global counter. A static keeps its value when the test is repeated in one process, hence the
  // reset on the next line.
  static int updates = 0;
  updates = 0;
  bool box5EnabledBefore = true, box5EnabledAfter = false;
  UIDriver driver;
  driver.When("Move", [&](UIDriver& d) {
    ControlRef box5 = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 5, &box5);
    box5EnabledBefore = GetControlHilite(box5) != kControlInactivePart;
    // Box 5 depends on box 4. It is dimmed until 4 is on, and the next handler checks that it has
    // come alive before clicking it.
    EXPECT_EQ(noErr, d.ClickItem("Move", 4));
  });
  driver.When("Move", [&](UIDriver& d) {
    ControlRef box5 = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 5, &box5);
    box5EnabledAfter = GetControlHilite(box5) != kControlInactivePart;
    EXPECT_EQ(noErr, d.ClickItem("Move", 5));
  });
  driver.When("Move", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Move", 1)); });
  // The document starts with no master and masterSide 0. OK has to leave noMaster at 0 and
  // masterSide at 1, and must call the update function exactly once.
  EXPECT_TRUE(ShowMoveOptions(doc_, [](DocWinInfo*) { ++updates; }));
  EXPECT_FALSE(box5EnabledBefore);
  EXPECT_TRUE(box5EnabledAfter);
  EXPECT_EQ(1, doc_->directionReversed);
  EXPECT_EQ(1, doc_->completionByte6);
  EXPECT_EQ(1, doc_->masterSide);
  EXPECT_EQ(0, doc_->noMaster);
  EXPECT_EQ(1, updates);
}

TEST_F(AttributeOptionsTest, TheAliasDialogHidesResolvingEverywhereUnlessInUse) {
  auto height = [] {
    Rect r{};
    (void)GetWindowBounds(UIDriver::FindWindowNamed("Aliases"), kWindowContentRgn, &r);
    return r.bottom - r.top;
  };
  int shortHeight = 0, fullHeight = 0;
  bool item5Visible = true;
  UIDriver driver;
  driver.When("Aliases", [&](UIDriver& d) {
    // Taken before any click, while item 5 is hidden and the window is at its short size. The
    // second run compares its height with this one.
    shortHeight = height();
    ControlRef item5 = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 5, &item5);
    item5Visible = IsControlVisible(item5);
    EXPECT_EQ(noErr, d.ClickItem("Aliases", 6));
  });
  driver.When("Aliases", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Aliases", 1)); });
  EXPECT_TRUE(ShowAliasOptions(doc_));
  EXPECT_FALSE(item5Visible);
  EXPECT_EQ(1, doc_->multiItemsOption);
  EXPECT_EQ(1, doc_->multiItemsByte);
  doc_->multiItemsByte = 0;  // resolving everywhere: in use, so shown
  driver.When("Aliases", [&](UIDriver& d) {
    fullHeight = height();
    EXPECT_EQ(noErr, d.ClickItem("Aliases", 2));
  });
  EXPECT_FALSE(ShowAliasOptions(doc_));
  EXPECT_GT(fullHeight, shortHeight);
  static int alerts = 0;
  // With this field set the call returns false and reports through the function passed in. No
  // handler is queued, as no dialog is expected.
  doc_->syncMultipleItems = 1;
  EXPECT_FALSE(ShowAliasOptions(doc_, [] { ++alerts; }));
  EXPECT_EQ(1, alerts);
}

// Without an installed dialog the menu runs this library's own.
TEST_F(AttributeOptionsTest, TheOptionsMenuRunsItsOwnDialogsWhenNoneIsInstalled) {
  // The menu works on the global current document and not on a parameter. The old value is put
  // back at the end, because TearDown disposes of doc_ and the global must not go on pointing to
  // it.
  DocWinInfo* saved = gCurrentDoc;
  gCurrentDoc = doc_;
  // Empty services mean that no dialog is installed for any menu item, which makes the menu fall
  // back on the library's own.
  SetOptionsMenuServices(OptionsMenuServices{});
  // Starts at 1 because choice 3 is stored as 0; from a 0 the test couldn't tell a stored choice
  // from no change.
  doc_->extAttrMode = 1;
  UIDriver driver;
  driver.When("ExtAttr", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("ExtAttr", ControlID{FourCC("xatr"), 3}, 3)); });
  driver.When("ExtAttr", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("ExtAttr", ControlID{FourCC("xatr"), 1})); });
  DoOptionsMenu(24);
  EXPECT_EQ(0u, doc_->extAttrMode);
  EXPECT_EQ(1, doc_->docModified);
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupExtAttrs));
  gCurrentDoc = saved;
}

TEST_F(AttributeOptionsTest, FastScanOptionsKeepTheSkipBitWhenConfirmedUnchanged) {
  // The 0x80 bit is set beside the skip bit so that the test shows both surviving: switching on
  // box 3 may only add kFastScanUse to what is there.
  doc_->fastScanFlags = kFastScanSkipLimits | 0x80;
  UIDriver driver;
  driver.When("FastScan", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("FastScan", ControlID{FourCC("fscn"), 3})); });
  // In this window control 9 confirms and 8 cancels, unlike the 1 and 2 of the other windows.
  driver.When("FastScan", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("FastScan", ControlID{FourCC("fscn"), 9})); });
  EXPECT_TRUE(ShowFastScanOptions(doc_));
  EXPECT_EQ(kFastScanUse | kFastScanSkipLimits | 0x80, doc_->fastScanFlags);
  // Where the fast scan is impossible, nothing can be switched.
  doc_->syncKind = kSyncKindVerify;
  bool boxEnabled = true;
  driver.When("FastScan", [&](UIDriver& d) {
    boxEnabled = IsControlEnabled(Control("FastScan", FourCC("fscn"), 3));
    EXPECT_EQ(noErr, d.Click("FastScan", ControlID{FourCC("fscn"), 8}));
  });
  EXPECT_FALSE(ShowFastScanOptions(doc_));
  EXPECT_FALSE(boxEnabled);
}

TEST_F(AttributeOptionsTest, FileAllocationTakesTypedCountsAndKeepsAnEmptyOne) {
  // (no resource file: the stored counts read as zero)
  doc_->windowKind = kDocumentWindowKind;
  // These two values are deliberately unlike the 0 that the resources yield. If the dialog read
  // them, field 6 would show 40 and the emptied field would leave 40 behind.
  doc_->lastFileArrayAllocSize = 500;
  doc_->lastFolderArrayAllocSize = 40;
  std::string shown;
  UIDriver driver;
  driver.When("FFAlloc", [&](UIDriver& d) {
    shown = GetControlTextUTF8(Control("FFAlloc", FourCC("allc"), 6));
    EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 4}, "12000"));
  });
  driver.When("FFAlloc", [](UIDriver& d) { EXPECT_EQ(noErr, d.Type("FFAlloc", ControlID{FourCC("allc"), 6}, "")); });
  driver.When("FFAlloc", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("FFAlloc", ControlID{FourCC("allc"), 1})); });
  ShowFileAllocOptions(doc_);
  EXPECT_EQ(12000u, doc_->lastFileArrayAllocSize);
  // The counts come from the document's resources: none here, so 0; the
  // emptied field keeps that.
  EXPECT_EQ("0", shown);
  EXPECT_EQ(0u, doc_->lastFolderArrayAllocSize);
  // Any other window kind: nothing happens.
  doc_->windowKind = kLogWindowKind;
  // Returns without opening a window, so no handler is queued, and the 12000 from the first run
  // stays.
  ShowFileAllocOptions(doc_);
  EXPECT_EQ(12000u, doc_->lastFileArrayAllocSize);
}

// Retries of 25 are refused with item 1 and become 20; then an interval of
// 0 with item 2 and becomes 1; only then are the three values stored.
TEST_F(AttributeOptionsTest, OutOfRangeRetrySettingsAreRefusedAndClamped) {
  std::vector<std::string> messages;
  std::vector<std::string> fields;
  auto field = [](DialogItemIndex item) {
    ControlRef c = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), item, &c);
    return GetControlTextUTF8(c);
  };
  // Notes the alert's text and dismisses it with Return. It is queued twice, once for each refused
  // value, so the order of the messages is tested too.
  auto readAlert = [&](UIDriver& d) {
    DialogRef alert = GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"));
    messages.push_back(GetDialogItemShownText(alert, 5));
    d.PressKey('\r');
  };
  HFSUniStr255 volume{};
  UTF8ToUni("Server Disk", &volume);
  UIDriver driver;
  // Fills in both bad values but clicks nothing; the next handler presses OK. Each OK reports one
  // fault only: the first corrects 25 to 20, the second 0 to 1, and the third is accepted.
  driver.When("Retries", [&](UIDriver&) {
    fields.push_back(field(7));  // a stored interval of 0 shows 5
    ControlRef c = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 5, &c);
    SetControlTextUTF8(c, "25");
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 7, &c);
    SetControlTextUTF8(c, "0");
  });
  driver.When("Retries", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Retries", 1)); });
  driver.When("StandardAlert", readAlert);
  driver.When("Retries", [&](UIDriver& d) {
    fields.push_back(field(5));
    EXPECT_EQ(noErr, d.ClickItem("Retries", 1));
  });
  driver.When("StandardAlert", readAlert);
  driver.When("Retries", [&](UIDriver& d) {
    fields.push_back(field(7));
    EXPECT_EQ(noErr, d.ClickItem("Retries", 1));
  });
  doc_->connectLongB = 0;
  // The 2 selects the second side, so the results are looked for in the fields ending in B.
  EXPECT_TRUE(GetRetrySettings(doc_, 2, volume));
  EXPECT_EQ((std::vector<std::string>{"The number of retries must lie between 0 and 20.",
                                      "The seconds between tries must lie between 1 and 3600."}),
            messages);
  // One reading per handler: 5 as the dialog opens, 20 after the first refusal, 1 after the
  // second.
  EXPECT_EQ((std::vector<std::string>{"5", "20", "1"}), fields);
  EXPECT_EQ(20, doc_->connectWord2B);
  EXPECT_EQ(1u, doc_->connectLongB);
  EXPECT_EQ(1, doc_->connectWord1B);
}

namespace attribute_options_test {
// Writes the text straight into the item without key events. It works on the current modal dialog,
// so it must be called from a handler, while that dialog is in front.
void SetItem(DialogItemIndex item, const std::string& text) {
  ControlRef c = nullptr;
  (void)GetDialogItemAsControl(GetCurrentModalDialog(), item, &c);
  SetControlTextUTF8(c, text);
}
bool ItemChecked(DialogItemIndex item) {
  ControlRef c = nullptr;
  (void)GetDialogItemAsControl(GetCurrentModalDialog(), item, &c);
  return GetControl32BitValue(c) != 0;
}
}  // namespace attribute_options_test

TEST_F(AttributeOptionsTest, ANegativeAllowanceIsStoredPositiveWithABeep) {
  int beeps = 0;
  UIDriver driver;
  driver.When("Compare Options", [&](UIDriver& d) {
    SetItem(22, "-30");
    // The count may already be above zero, so only the difference is tested. It is read just
    // before OK, which limits it to beeps made by the confirmation.
    beeps = GetBeepCount();
    EXPECT_EQ(noErr, d.ClickItem("Compare Options", 1));
  });
  EXPECT_TRUE(ShowCompareOptions(doc_));
  EXPECT_EQ(1, GetBeepCount() - beeps);
  EXPECT_EQ(30u, doc_->compareLong);
  EXPECT_EQ(1, doc_->docModified);
}

// An offset of 25 asks; "Change" keeps the clock dialog open with the typed
// values; a non-zero offset then checks box 13 at once. Cancel of the
// compare dialog puts the offsets back.
TEST_F(AttributeOptionsTest, ClockOffsetsAskOutsideADayAndSwitchTheCorrectionOn) {
  doc_->compareValue1 = doc_->compareValue2 = 0;
  doc_->compareByte5 = 0;
  std::string kept;
  bool box13 = false;
  int asked = 0;
  UIDriver driver;
  // Item 15 opens the clock dialog on top of this one. From here the handlers alternate between
  // the windows: clock, question, clock again, and back to the compare dialog.
  driver.When("Compare Options", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Compare Options", 15)); });
  driver.When("Clock Offsets", [](UIDriver& d) {
    SetItem(6, "25");
    EXPECT_EQ(noErr, d.ClickItem("Clock Offsets", 1));
  });
  driver.When("Large Clock Offset", [&](UIDriver& d) {
    ++asked;
    EXPECT_EQ(noErr, d.ClickItem("Large Clock Offset", 2));
  });
  driver.When("Clock Offsets", [&](UIDriver& d) {
    ControlRef c = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 6, &c);
    kept = GetControlTextUTF8(c);
    // An offset of -3 lies within a day, so it is taken without a question and asked stays at 1.
    SetItem(6, "-3");
    EXPECT_EQ(noErr, d.ClickItem("Clock Offsets", 1));
  });
  driver.When("Compare Options", [&](UIDriver& d) {
    box13 = ItemChecked(13);
    EXPECT_EQ(noErr, d.ClickItem("Compare Options", 2));
  });
  EXPECT_FALSE(ShowCompareOptions(doc_));
  EXPECT_EQ(1, asked);
  EXPECT_EQ("25", kept);
  EXPECT_TRUE(box13);
  EXPECT_EQ(0u, doc_->compareValue1);  // cancelled: put back
  EXPECT_EQ(0, doc_->compareByte5);
  // Offsets of 0 and 0 do not switch the correction on; OK keeps them.
  driver.When("Compare Options", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Compare Options", 15)); });
  // Confirms the clock dialog without typing. Both offsets are back at 0 after the earlier Cancel,
  // so box 13 has to stay off this time.
  driver.When("Clock Offsets", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Clock Offsets", 1)); });
  driver.When("Compare Options", [&](UIDriver& d) {
    box13 = ItemChecked(13);
    EXPECT_EQ(noErr, d.ClickItem("Compare Options", 1));
  });
  EXPECT_TRUE(ShowCompareOptions(doc_));
  EXPECT_FALSE(box13);
  EXPECT_EQ(0, doc_->compareByte5);
}

// A document never opened in the PC dialog shows off, on, on; the note shows
// only while box 4 is on and box 6 off; OK stores and marks them as set.
TEST_F(AttributeOptionsTest, ANeverSetPCDialogOpensOffOnOnAndStoresAsSet) {
  // Zero here marks a document whose settings were never stored. OK turns it into 1, so the next
  // opening can tell stored values from defaults.
  doc_->pcCompat1 = 0;
  SInt32 values[3] = {};
  bool box5Enabled = true, noteAfter = false;
  UIDriver driver;
  driver.When("PC_Compat", [&](UIDriver& d) {
    // Controls 4, 5 and 6 go into values 0, 1 and 2, read before the click on 4 changes them.
    for (int i = 0; i < 3; ++i) values[i] = GetControl32BitValue(Control("PC_Compat", FourCC("mchk"), 4 + i));
    box5Enabled = IsControlEnabled(Control("PC_Compat", FourCC("mchk"), 5));
    EXPECT_EQ(noErr, d.Click("PC_Compat", ControlID{FourCC("mchk"), 4}));
  });
  driver.When("PC_Compat", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("PC_Compat", ControlID{FourCC("mchk"), 6})); });
  driver.When("PC_Compat", [&](UIDriver& d) {
    noteAfter = IsControlVisible(Control("PC_Compat", FourCC("mchk"), 7));
    EXPECT_EQ(noErr, d.Click("PC_Compat", ControlID{FourCC("mchk"), 1}));
  });
  EXPECT_TRUE(EditPCCompatibility(doc_));
  EXPECT_EQ(0, values[0]);
  EXPECT_EQ(1, values[1]);
  EXPECT_EQ(1, values[2]);
  EXPECT_FALSE(box5Enabled);
  EXPECT_TRUE(noteAfter);
  EXPECT_EQ(1, doc_->pcCompat1);
  // The stored 1, 1, 0 follow from the boxes: 4 was switched on, 5 stayed on as it opened, and 6
  // was switched off.
  EXPECT_EQ(1, doc_->pcCompat2);
  EXPECT_EQ(1, doc_->pcCompat3);
  EXPECT_EQ(0, doc_->pcCompat4);
  EXPECT_EQ(1, doc_->docModified);
}

// Folders on one volume: the B column is hidden and OK clears the eject-B
// bit; a stored action of 5 opens as 1; the eject title names the volume.
TEST_F(AttributeOptionsTest, CompletionOnOneVolumeHidesTheBColumnAndDropsItsBit) {
  doc_->volumeIDA = doc_->volumeIDB = 42;
  doc_->completionFlags = kEjectA | kEjectB;
  doc_->afterRunAction = 5;
  doc_->ejectVolumeA = 1;
  // A Pascal string: the length byte 5 comes first, then the letters. The array has 7 bytes, as
  // the compiler adds a zero at the end, and all 7 are copied.
  static const UInt8 kName[] = "\x05" "Photo";
  std::memcpy(doc_->volumeNameA, kName, sizeof kName);
  bool bVisible = true;
  SInt32 radio1 = 0;
  std::string titleA;
  UIDriver driver;
  driver.When("When the Run Ends", [&](UIDriver& d) {
    ControlRef c = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 10, &c);
    bVisible = IsControlVisible(c);
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 5, &c);
    radio1 = GetControl32BitValue(c);
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 9, &c);
    titleA = GetControlTextUTF8(c);
    EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 18));
  });
  driver.When("When the Run Ends", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("When the Run Ends", 1)); });
  // The starting value comes from the defaults and isn't fixed here. The test notes it before the
  // dialog runs and then expects the click on item 18 to have flipped it.
  const UInt8 before = doc_->completionByte7;
  EXPECT_TRUE(GetCompletionOptions(doc_));
  EXPECT_FALSE(bVisible);
  EXPECT_EQ(1, radio1);
  EXPECT_EQ("Eject the disk Photo", titleA);
  EXPECT_EQ(kEjectA, doc_->completionFlags);
  EXPECT_EQ(1, doc_->afterRunAction);
  EXPECT_EQ(before ? 0 : 1, doc_->completionByte7);
}

// The access-check item runs the shell's one-check-box dialog on DLOG 209.
TEST_F(AttributeOptionsTest, TheAccessCheckItemStoresItsBoxOnOK) {
  DocWinInfo* saved = gCurrentDoc;
  gCurrentDoc = doc_;
  SetOptionsMenuServices(OptionsMenuServices{});
  // Starts off, so that one click on item 4 turns the box on and the stored 1 can only come from
  // the OK.
  doc_->scanOption8 = 0;
  UIDriver driver;
  driver.When("Access Check", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Access Check", 4)); });
  driver.When("Access Check", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Access Check", 1)); });
  DoOptionsMenu(16);
  EXPECT_EQ(1, doc_->scanOption8);
  EXPECT_EQ(1, doc_->docModified);
  gCurrentDoc = saved;
}

namespace attribute_options_test {
// Measures the content area of the window, which must be open at the time of the call.
int AutoConnectHeight() {
  Rect r{};
  (void)GetWindowBounds(UIDriver::FindWindowNamed("Automatic Connection"), kWindowContentRgn, &r);
  return r.bottom - r.top;
}
bool ItemVisible(DialogItemIndex item) {
  ControlRef c = nullptr;
  (void)GetDialogItemAsControl(GetCurrentModalDialog(), item, &c);
  return IsControlVisible(c);
}
}  // namespace attribute_options_test

// Both disks on one volume: B's half is hidden and the window is shorter;
// a local disk without mount information has its box dimmed.
TEST_F(AttributeOptionsTest, AutoConnectShowsOneHalfForOneVolumeAndDimsAnUnmountableDisk) {
  doc_->serverVolumeA = doc_->serverVolumeB = 1;
  // Different IDs mean two volumes, so the first run must show B's half. The second run sets B's
  // ID to 7 as well, which makes both sides one volume.
  doc_->volumeIDA = 7;
  doc_->volumeIDB = 8;
  int twoVolumes = 0, oneVolume = 0;
  bool bVisible = false, bHidden = true, localDimmed = false;
  UIDriver driver;
  driver.When("Automatic Connection", [&](UIDriver& d) {
    twoVolumes = AutoConnectHeight();
    bVisible = ItemVisible(12);
    EXPECT_EQ(noErr, d.ClickItem("Automatic Connection", 2));
  });
  EXPECT_FALSE(GetAutoConnectInfo(doc_));
  doc_->volumeIDB = 7;
  doc_->serverVolumeA = 0;  // a local disk, without mount information
  driver.When("Automatic Connection", [&](UIDriver& d) {
    oneVolume = AutoConnectHeight();
    // One item from each of two places in B's half is checked, so hiding only part of it would
    // fail.
    bHidden = !ItemVisible(12) && !ItemVisible(9);
    ControlRef box = nullptr;
    (void)GetDialogItemAsControl(GetCurrentModalDialog(), 3, &box);
    localDimmed = GetControlHilite(box) == kControlInactivePart;
    EXPECT_EQ(noErr, d.ClickItem("Automatic Connection", 2));
  });
  EXPECT_FALSE(GetAutoConnectInfo(doc_));
  EXPECT_TRUE(bVisible);
  EXPECT_TRUE(bHidden);
  EXPECT_TRUE(localDimmed);
  EXPECT_GT(twoVolumes, oneVolume);
}

// The stored password typed with its last character changed shows DLOG
// 504; OK stores the switch, the user name and the password.
TEST_F(AttributeOptionsTest, AMistypedPasswordShowsTheDifferenceAndOKStoresTheSettings) {
  doc_->serverVolumeA = doc_->serverVolumeB = 1;
  std::vector<std::string> answers;
  UIDriver driver;
  driver.When("Automatic Connection", [](UIDriver&) {
    // The user name and password go in first, since the check opened by item 17 compares against
    // the password typed in this window.
    SetItem(6, "anna");
    SetItem(8, "secret");
  });
  driver.When("Automatic Connection", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Automatic Connection", 3)); });
  driver.When("Automatic Connection", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Automatic Connection", 17)); });
  driver.When("Check Password", [](UIDriver& d) {
    // Only the case of the last letter differs, so the comparison has to be case-sensitive for the
    // next dialog to appear.
    SetItem(5, "secreT");
    EXPECT_EQ(noErr, d.ClickItem("Check Password", 1));
  });
  driver.When("Password Differs", [&](UIDriver& d) {
    answers.push_back("differs");
    EXPECT_EQ(noErr, d.ClickItem("Password Differs", 1));
  });
  driver.When("Automatic Connection", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Automatic Connection", 1)); });
  EXPECT_TRUE(GetAutoConnectInfo(doc_));
  // One entry shows that the difference was reported exactly once.
  EXPECT_EQ(std::vector<std::string>{"differs"}, answers);
  EXPECT_EQ(1, doc_->autoConnectA);
  // Compares the length byte and 4 letters, 5 bytes in all. The literal is split because a hex
  // escape would otherwise swallow the letter a as another digit.
  EXPECT_EQ(std::string("\x04" "anna"), std::string(reinterpret_cast<const char*>(doc_->serverUserA), 5));
  // The length byte and 6 letters make 7 bytes. The password kept is the one from the main window;
  // the mistyped one from the check is not stored.
  EXPECT_EQ(std::string("\x06" "secret"), std::string(reinterpret_cast<const char*>(doc_->serverPasswordA), 7));
}
