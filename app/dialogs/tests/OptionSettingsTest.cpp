// The Options menu's groups and items, and the option dialogs' working
// values: what they read from a document and what OK stores.
#include <gtest/gtest.h>

#include <cstring>

#include "DocDefaults.h"
#include "FileBasics.h"
#include "FilterDialogUtils.h"
#include "KPPrefs.h"
#include "OptionSettings.h"
#include "OptionsMenu.h"
#include "ScanAttrCounts.h"

namespace option_settings_test {

// Checks the option layer from both ends: what the load functions read from a document record and
// the store functions write back, and what the Options menu does with an item number. The fixture
// builds a new record for each test, fills it with defaults, turns it into a master copy without
// conflict checks and makes it the current document. Tests then set raw fields and load, or change
// a loaded working copy and store it, and compare the fields. Menu tests install stub services
// before calling DoOptionsMenu, which finds its document through gCurrentDoc. The stubs report
// back through static locals.
struct OptionSettingsTest : ::testing::Test {
  void SetUp() override {
    doc_ = NewDocWinInfoRecord();
    ASSERT_NE(doc_, nullptr);
    SetStoredSettingDefaults(doc_, 3'800'000'000ull);
    // These overrides follow the defaults so that they stand. The fast scan test relies on the
    // master copy kind, and several tests expect conflict checks and synced deletions to be off at
    // the start.
    doc_->syncKind = kSyncKindMasterCopy;
    doc_->masterSide = 1;
    doc_->noMaster = 0;
    doc_->dontCheckConflicts = 1;
    doc_->syncDeletedFiles = 0;
    // Cleared last, so that a 1 seen later comes from the code under test.
    doc_->docModified = 0;
    saved_ = gCurrentDoc;
    // DoOptionsMenu is given an item number and no document, so the record has to be the current
    // one before any menu test runs.
    gCurrentDoc = doc_;
  }
  void TearDown() override {
    // Empty services replace the stubs, which write to static locals of a finished test and would
    // otherwise still be installed for the next one.
    SetOptionsMenuServices(OptionsMenuServices{});
    // The global is put back before the record is freed, so it does not point at a disposed
    // document.
    gCurrentDoc = saved_;
    // The handles are reached through the record, so they go first.
    DisposeDocHandles(doc_);
    DisposeDocWinInfoRecord(doc_);
  }
  // The settings block as stored bytes, for "nothing else changed" checks.
  std::string Block() const {
    // Copies the bytes from packedSize up to, but not including, spareWord. This depends on the
    // settings lying between those two fields in the record, so a field moved outside them drops
    // out of the snapshot.
    return std::string(reinterpret_cast<const char*>(&doc_->packedSize),
                       reinterpret_cast<const char*>(&doc_->spareWord) - reinterpret_cast<const char*>(&doc_->packedSize));
  }
  DocWinInfo* doc_ = nullptr;
  DocWinInfo* saved_ = nullptr;
};

// The record is zeroed before the conversion, so whatever UTF8ToUni does not write is zero and not
// left over from the stack.
HFSUniStr255 OptUni(const char* s) {
  HFSUniStr255 u{};
  UTF8ToUni(s, &u);
  return u;
}

}  // namespace option_settings_test
using namespace option_settings_test;

// Each group's test against a document that sets only that group's option.
TEST_F(OptionSettingsTest, EachOptionGroupIsInUseForItsOwnSetting) {
  // A mask of 0 means that the setting alone must put no group in use. The setter is a plain
  // function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    UInt32 mask;
    void (*set)(DocWinInfo*);
  };
  // Three rows expect no group: a wake flag of 2 for B, a before-run file switched on without its
  // alias, and "only if mounted" without an eject bit. Each is a secondary setting that does not
  // count by itself.
  const Case cases[] = {
      {"wake A", kGroupWakeOnLAN, [](DocWinInfo* d) { d->wakeupA.flags = 1; }},
      {"wake B broadcast only", 0, [](DocWinInfo* d) { d->wakeupB.flags = 2; }},
      {"mount B", kGroupAutoConnect, [](DocWinInfo* d) { d->mountVolumeB = 1; }},
      {"start flags", kGroupStartOptions, [](DocWinInfo* d) { d->startOptionFlags = kStartAtTime; }},
      {"before-run without alias", 0, [](DocWinInfo* d) { d->openFileBeforeStart = 1; }},
      {"eject B", kGroupCompletion, [](DocWinInfo* d) { d->completionFlags = kEjectB; }},
      {"eject only-if-mounted", 0, [](DocWinInfo* d) { d->completionFlags = kEjectAIfMounted; }},
      {"conflicts checked", kGroupConflicts, [](DocWinInfo* d) { d->dontCheckConflicts = 0; }},
      {"file filter", kGroupFileFilterDontCopy, [](DocWinInfo* d) { d->fileFilterDontCopy.AnyChecked = 1; }},
      {"folder filter", kGroupFolderFilterCopy, [](DocWinInfo* d) { d->folderFilterCopyOnly.AnyChecked = 1; }},
      {"fast scan", kGroupFastScan, [](DocWinInfo* d) { d->fastScanFlags = kFastScanUse; }},
      {"compare", kGroupCompare, [](DocWinInfo* d) { d->compareByte7 = 1; }},
      {"run as root", kGroupRunAsRoot, [](DocWinInfo* d) { d->runAsRoot = 1; }},
      {"access", kGroupAccessCheck, [](DocWinInfo* d) { d->scanOption8 = 1; }},
      {"pc", kGroupPCCompat, [](DocWinInfo* d) { d->pcCompat2 = 1; }},
      {"perms set", kGroupPermissions, [](DocWinInfo* d) { d->permissionOptions[4] = 2; }},
      {"ext attrs", kGroupExtAttrs, [](DocWinInfo* d) { d->extAttrMode = 0; }},
      {"acls", kGroupACLs, [](DocWinInfo* d) { d->aclMode = 2; }},
      {"move", kGroupMove, [](DocWinInfo* d) { d->directionReversed = 1; }},
      {"verify after copy", kGroupVerify, [](DocWinInfo* d) { d->verifyFlags = 1; }},
      {"archive", kGroupArchive, [](DocWinInfo* d) { d->archiveByte3 = 1; }},
      {"multiple items", kGroupMultipleItems, [](DocWinInfo* d) { d->syncMultipleItems = 1; }},
      {"aliases", kGroupAliases, [](DocWinInfo* d) { d->multiItemsOption = 1; }},
  };
  // Bits 0 to 30, the same 31 masks that the loop below tries one at a time.
  const UInt32 all = 0x7FFFFFFF;
  // A new document shows the diamonds of the switches it starts with: the
  // run-complete window, the "no detailed permissions" flag (0x8 is one of
  // the flags that count) and the copy-permissions switch.
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupCompletion));
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupPermissions));
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupCopyPermsToggle));
  // Takes away the defaults that put groups in use. For the extended attributes 1 is the value
  // that does not count, which is why their row in the table sets 0.
  doc_->completionByte7 = 0;
  doc_->permissionOptions[0] = 0;
  doc_->scanOption4 = 0;
  doc_->extAttrMode = 1;
  // With no group in use at the start, a group that shows up in the loop must come from the row's
  // own setter.
  EXPECT_FALSE(OptionGroupsInUse(doc_, all));
  // Taken after the clearing, so each row starts from the quiet document and not from the
  // defaults.
  const std::string fresh = Block();
  for (const Case& c : cases) {
    c.set(doc_);
    // Tries every group for every row, so a setting that also lights a neighbour's group fails
    // too. The shift after 0x40000000 gives 0x80000000, which ends the loop. A row with mask 0
    // equals no bit and so expects false throughout.
    for (UInt32 bit = 1; bit != 0 && bit <= 0x40000000; bit <<= 1)
      EXPECT_EQ(bit == c.mask, bool(OptionGroupsInUse(doc_, bit))) << c.name << " mask " << std::hex << bit;
    // Undoes the row's setter. Without this the settings would pile up and later rows would see
    // the groups of earlier ones. A new setter must stay inside the block that was copied.
    std::memcpy(&doc_->packedSize, fresh.data(), fresh.size());
  }
}

// The fast scan counts only where it can be used.
TEST_F(OptionSettingsTest, FastScanIsInUseOnlyWhereItIsPossible) {
  // This flag stays set to the end of the test; only the conditions around it change, so each
  // false result comes from the document's kind or its other options.
  doc_->fastScanFlags = kFastScanUse;
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupFastScan));
  doc_->syncKind = kSyncKindVerify;
  EXPECT_FALSE(OptionGroupsInUse(doc_, kGroupFastScan));
  doc_->syncKind = kSyncKindNoMaster;
  doc_->masterSide = 0;
  EXPECT_TRUE(FastScanPossible(doc_));  // no conflict check, no deletions synced
  doc_->syncDeletedFiles = 1;
  EXPECT_FALSE(OptionGroupsInUse(doc_, kGroupFastScan));
  // Put back before the conflict check is switched on, so that the last result depends on that one
  // condition.
  doc_->syncDeletedFiles = 0;
  doc_->dontCheckConflicts = 0;
  EXPECT_FALSE(FastScanPossible(doc_));
  // A verify-only document is always in the verify group.
  doc_->syncKind = kSyncKindVerify;
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupVerify));
}

TEST_F(OptionSettingsTest, PlainSwitchesFlipWithTheirCheckMarks) {
  // Static because the stub captures nothing and can reach it only that way. It is cleared first
  // since statics keep their contents if the test runs again in the same process.
  static std::vector<std::pair<MenuItemIndex, bool>> marks;
  marks.clear();
  static UInt32 busy = 0;
  static UInt32 busySeen = 0;
  OptionsMenuServices s;
  s.busyWord = &busy;
  // The check mark is set while the item is still being handled, so this is the moment to sample
  // the busy word. The samples are ORed together, and the word must be back at 0 after the last
  // item.
  s.setItemCheck = [](MenuItemIndex item, Boolean on) {
    marks.emplace_back(item, on != 0);
    busySeen |= busy;
  };
  SetOptionsMenuServices(s);
  DoOptionsMenu(17);
  DoOptionsMenu(18);
  DoOptionsMenu(20);
  // Item 17 is chosen twice: scanOption1 goes to 1 and back to 0, and the marks must show both
  // steps in order.
  DoOptionsMenu(17);
  EXPECT_EQ(0, doc_->scanOption1);
  EXPECT_EQ(1, doc_->scanOption2);
  EXPECT_EQ(1, doc_->syncDeletedFiles);
  EXPECT_EQ(1, doc_->docModified);
  EXPECT_EQ((std::vector<std::pair<MenuItemIndex, bool>>{{17, true}, {18, true}, {20, true}, {17, false}}), marks);
  EXPECT_EQ(0x10u, busySeen);  // busy while the item ran
  EXPECT_EQ(0u, busy);
}

TEST_F(OptionSettingsTest, CheckBoxItemsStoreOnlyOnOK) {
  static Boolean answer = false;
  static std::vector<SInt16> dlogs;
  dlogs.clear();
  OptionsMenuServices s;
  // The stub flips the value even when it answers Cancel. That way the test shows that the menu
  // drops a changed value, not merely that nothing was changed.
  s.checkBox = [](SInt16 id, Boolean* value) -> Boolean {
    dlogs.push_back(id);
    *value = !*value;
    return answer;
  };
  SetOptionsMenuServices(s);
  answer = false;  // Cancel
  DoOptionsMenu(16);
  EXPECT_EQ(0, doc_->scanOption8);
  EXPECT_EQ(0, doc_->docModified);
  answer = true;
  DoOptionsMenu(16);
  DoOptionsMenu(19);
  DoOptionsMenu(21);
  EXPECT_EQ(1, doc_->scanOption8);
  EXPECT_EQ(1, doc_->scanOption3);
  // The stub inverts what it is given, so an option that starts on ends up off, while the two that
  // start off end up on.
  EXPECT_EQ(0, doc_->scanOption4);  // a new document has it on
  EXPECT_EQ(1, doc_->docModified);
  // Item 16 appears twice because the cancelled dialog was opened as well.
  EXPECT_EQ((std::vector<SInt16>{209, 209, 208, 191}), dlogs);
}

TEST_F(OptionSettingsTest, RunAsRootNeedsAuthenticationOnlyToSwitchOn) {
  // box is the state in which the stub dialog leaves its check box; authOK is the answer to the
  // authentication request.
  static Boolean box = true, authOK = false;
  static int asked = 0, notes = 0;
  asked = notes = 0;
  OptionsMenuServices s;
  s.checkBox = [](SInt16, Boolean* value) -> Boolean {
    *value = box;
    return true;
  };
  s.authenticate = []() -> Boolean {
    ++asked;
    return authOK;
  };
  s.runAsRootNote = []() { ++notes; };
  SetOptionsMenuServices(s);
  // Kept to show that a failed authentication leaves the hash alone as well as the switch.
  const UInt32 oldHash = doc_->settingsHash;
  DoOptionsMenu(15);  // checked, authentication fails
  EXPECT_EQ(0, doc_->runAsRoot);
  EXPECT_EQ(oldHash, doc_->settingsHash);
  EXPECT_EQ(0, doc_->docModified);
  authOK = true;
  DoOptionsMenu(15);
  EXPECT_EQ(1, doc_->runAsRoot);
  // Switching on stores the hash that DocSettingsHash gives for the document. After switching off,
  // the stored value must no longer match, so the hash and the switch have to be changed together.
  EXPECT_EQ(DocSettingsHash(doc_), doc_->settingsHash);
  // One note for two attempts: the failed one shows none.
  EXPECT_EQ(1, notes);
  box = false;
  DoOptionsMenu(15);
  EXPECT_EQ(0, doc_->runAsRoot);
  EXPECT_NE(DocSettingsHash(doc_), doc_->settingsHash);
  // One request failed and one succeeded; unchecking the box added none.
  EXPECT_EQ(2, asked);  // never asked to switch off
}

TEST_F(OptionSettingsTest, DialogItemsMarkTheDocumentOnlyAfterOK) {
  static Boolean ok = false;
  static int calls = 0;
  calls = 0;
  OptionsMenuServices s;
  auto dialog = [](DocWinInfo*) -> Boolean {
    ++calls;
    return ok;
  };
  // One stub serves all thirteen dialogs, so the test counts calls but does not tell which dialog
  // an item opened.
  s.wakeupOptions = s.autoConnect = s.startOptions = s.completion = s.conflicts = s.fastScan = s.compare =
      s.pcCompat = s.extAttrs = s.acls = s.move = s.multipleItems = s.aliases = dialog;
  SetOptionsMenuServices(s);
  const MenuItemIndex items[] = {1, 2, 3, 4, 5, 13, 14, 22, 24, 25, 27, 31, 32};
  for (MenuItemIndex i : items) DoOptionsMenu(i);
  for (MenuItemIndex i : {6, 9, 12, 26, 30}) DoOptionsMenu(i);  // separators
  // Thirteen items give thirteen calls. A separator that opened a dialog would raise the count.
  EXPECT_EQ(int(std::size(items)), calls);
  EXPECT_EQ(0, doc_->docModified);
  ok = true;
  DoOptionsMenu(14);
  EXPECT_EQ(1, doc_->docModified);
}

// --- compare, clock offsets and conflicts ---

TEST_F(OptionSettingsTest, ANegativeAllowanceIsStoredAsItsAbsoluteValue) {
  bool corrected = false;
  EXPECT_EQ(30, ReadAllowance("-30", &corrected));
  EXPECT_TRUE(corrected);
  // The flag was true from the call before, so this also shows that ReadAllowance resets it for
  // good input.
  EXPECT_EQ(45, ReadAllowance("45", &corrected));
  EXPECT_FALSE(corrected);
  EXPECT_EQ(0, ReadAllowance("abc", &corrected));
  CompareOptions o = LoadCompareOptions(doc_);
  o.allowDateDifference = 1;
  o.allowedSeconds = ReadAllowance("-30", &corrected);
  // The radio choice and the stored byte differ by one here: dateRule 2 becomes 1 in compareByte2.
  o.dateRule = 2;
  StoreCompareOptions(o, doc_);
  EXPECT_EQ(30u, doc_->compareLong);
  EXPECT_EQ(1, doc_->compareByte8);
  EXPECT_EQ(1, doc_->compareByte2);
  EXPECT_EQ(1, doc_->docModified);
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupCompare));
}

TEST_F(OptionSettingsTest, CompareItemsFollowTheAlternativeRuleAndTheMaster) {
  CompareOptions o = LoadCompareOptions(doc_);
  for (SInt16 i : {4, 5, 6, 9, 11, 20}) EXPECT_TRUE(CompareItemEnabled(o, doc_, i)) << i;
  o.altRule = 1;
  for (SInt16 i : {4, 5, 6}) EXPECT_FALSE(CompareItemEnabled(o, doc_, i)) << i;
  doc_->noMaster = 1;
  // Set before loading, so the working copy holds a value whose control is disabled. Storing must
  // write it back unchanged, not clear it.
  doc_->compareByte4 = 1;
  o = LoadCompareOptions(doc_);
  for (SInt16 i : {9, 11, 20}) EXPECT_FALSE(CompareItemEnabled(o, doc_, i)) << i;
  StoreCompareOptions(o, doc_);
  EXPECT_EQ(1, doc_->compareByte4);  // kept while disabled
}

TEST_F(OptionSettingsTest, ClockOffsetsOutsideADayAskAndANonZeroOffsetSwitchesThemOn) {
  // The first pair holds the old offsets for A and B, the second pair the new ones. 24 hours
  // either way is still accepted without asking, 25 is not, and an offset of 30 that was already
  // there raises no question.
  EXPECT_TRUE(ClockOffsetsNeedConfirmation(0, 0, 25, 0));
  EXPECT_TRUE(ClockOffsetsNeedConfirmation(0, 0, 0, -25));
  EXPECT_FALSE(ClockOffsetsNeedConfirmation(0, 0, 24, -24));
  EXPECT_FALSE(ClockOffsetsNeedConfirmation(30, 0, 30, 0));  // unchanged
  CompareOptions o = LoadCompareOptions(doc_);
  // The offsets go straight into the document, while the switch is set in the working copy, which
  // still has to be stored. Two zeros leave the switch as it was.
  StoreClockOffsets(0, 0, &o, doc_);
  EXPECT_EQ(0, o.useClockOffsets);
  StoreClockOffsets(-3, 0, &o, doc_);
  EXPECT_EQ(1, o.useClockOffsets);
  EXPECT_EQ(-3, SInt32(doc_->compareValue1));
}

TEST_F(OptionSettingsTest, ConflictOptionsReadOutOfRangeChoicesAsThree) {
  // One value below the choices and one above them; both load as 3.
  doc_->editConflictHandling = 0;
  doc_->typeConflictHandling = 7;
  ConflictOptions o = LoadConflictOptions(doc_);
  EXPECT_EQ(3, o.editChoice);
  EXPECT_EQ(3, o.typeChoice);
  EXPECT_EQ(1, o.noConflictCheck);
  // Items 7 to 14 are off while conflicts are not checked. They come on once checking is enabled
  // and the edit choice is 1.
  for (SInt16 i = 7; i <= 14; ++i) EXPECT_FALSE(ConflictItemEnabled(o, i)) << i;
  o.noConflictCheck = 0;
  o.editChoice = 1;
  for (SInt16 i = 7; i <= 14; ++i) EXPECT_TRUE(ConflictItemEnabled(o, i)) << i;
  StoreConflictOptions(o, doc_);
  EXPECT_EQ(0, doc_->dontCheckConflicts);
  EXPECT_EQ(1, doc_->editConflictHandling);
  // The document held 7. Storing writes the corrected working value, so OK also repairs a choice
  // that the user did not touch.
  EXPECT_EQ(3, doc_->typeConflictHandling);
}

// --- completion, aliases, move ---

TEST_F(OptionSettingsTest, CompletionOpensWithActionOneAndDropsEjectBOnOneVolume) {
  for (UInt16 action : {0, 5}) {
    doc_->afterRunAction = action;
    EXPECT_EQ(1, LoadCompletionOptions(doc_).action) << action;
  }
  // Equal, non-zero volume IDs are enough to count as one volume.
  doc_->volumeIDA = doc_->volumeIDB = 77;
  doc_->completionFlags = kEjectA | kEjectB | 0x10 | 0x20;
  CompletionOptions o = LoadCompletionOptions(doc_);
  EXPECT_TRUE(o.sameVolume);
  // Loading keeps kEjectA alone: eject B is dropped because both folders share a volume, and 0x10
  // and 0x20 do not come through either.
  EXPECT_EQ(kEjectA, o.ejectBits);
  o.ejectBits |= kForceUnmountA;
  StoreCompletionOptions(o, doc_);
  EXPECT_EQ(kEjectA | kForceUnmountA, doc_->completionFlags);  // rebuilt from the six bits
  doc_->volumeIDB = 78;
  EXPECT_FALSE(FoldersOnOneVolume(doc_));
  // With both IDs zero the comparison falls back on creation date and name. Equal dates are not
  // enough, as the renamed volume below shows.
  doc_->volumeIDA = doc_->volumeIDB = 0;
  doc_->volCreateDateA = doc_->volCreateDateB = 5;
  doc_->volumeUniNameA = OptUni("Disk");
  doc_->volumeUniNameB = OptUni("Disk");
  EXPECT_TRUE(FoldersOnOneVolume(doc_));
  doc_->volumeUniNameB = OptUni("Disk 2");
  EXPECT_FALSE(FoldersOnOneVolume(doc_));
}

TEST_F(OptionSettingsTest, AChosenFileNamedDotTalvaneIsADocument) {
  CompletionOptions o = LoadCompletionOptions(doc_);
  // The name decides here, since the type is that of a plain text file. In the next case the type
  // decides and the name has no extension.
  NoteChosenAfterRunFile(&o, FourCC("TEXT"), OptUni("Backup.talvane"));
  EXPECT_EQ(1, o.isDocument);
  EXPECT_EQ(1, o.startDocument);
  // Loaded afresh so that the marks set by the previous call cannot carry over into this one.
  o = LoadCompletionOptions(doc_);
  NoteChosenAfterRunFile(&o, FourCC("Tlvd"), OptUni("Backup"));
  EXPECT_EQ(1, o.isDocument);
  o = LoadCompletionOptions(doc_);
  // "talvane" without a dot is the whole name and not an extension, so this stays an application.
  NoteChosenAfterRunFile(&o, FourCC("APPL"), OptUni("talvane"));
  EXPECT_EQ(0, o.isDocument);
  EXPECT_EQ(0, o.startDocument);
}

TEST_F(OptionSettingsTest, AliasChoicesMapOntoTheTwoBytes) {
  struct Case {
    UInt8 resolve, topOnly;
    SInt16 choice;
  };
  // The second byte matters only when the first is set: 0/0 and 0/1 both read as choice 1, 1/0 as
  // 2 and 1/1 as 3.
  for (const Case& c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{1, 0, 2}, Case{1, 1, 3}}) {
    doc_->multiItemsOption = c.resolve;
    doc_->multiItemsByte = c.topOnly;
    EXPECT_EQ(c.choice, LoadAliasChoice(doc_));
  }
  StoreAliasChoice(3, doc_);
  EXPECT_EQ(1, doc_->multiItemsOption);
  EXPECT_EQ(1, doc_->multiItemsByte);
  // Choice 1 clears both bytes, so storing does not leave the 0/1 pair behind.
  StoreAliasChoice(1, doc_);
  EXPECT_EQ(0, doc_->multiItemsOption);
  EXPECT_EQ(0, doc_->multiItemsByte);
}

TEST_F(OptionSettingsTest, MoveModeWithoutAMasterPutsFolderAInForce) {
  doc_->syncKind = kSyncKindNoMaster;
  doc_->masterSide = 0;
  doc_->noMaster = 1;
  MoveOptions o = LoadMoveOptions(doc_);
  o.moveMode = 1;
  o.deleteEmptyFolders = 1;
  StoreMoveOptions(o, doc_);
  EXPECT_EQ(1, doc_->directionReversed);
  EXPECT_EQ(1, doc_->completionByte6);
  // Moving needs a side to move from, so storing move mode makes A the master and clears noMaster
  // in the same step.
  EXPECT_EQ(1, doc_->masterSide);
  EXPECT_EQ(0, doc_->noMaster);
}

// --- start options ---

TEST_F(OptionSettingsTest, ADocumentWithNoScheduleOpensWithTheDefaults) {
  // Repeat, count, weekdays and interval all at zero make up a document without a schedule. The 9
  // in startWord4 is no valid mode and must load as 1.
  doc_->startRepeat = 0;
  doc_->startWord3 = 0;
  doc_->startWeekdays = 0;
  doc_->startLong5 = 0;
  doc_->startWord4 = 9;
  StartOptions o = LoadStartOptions(doc_);
  EXPECT_EQ(3, o.repeatUnit);
  EXPECT_EQ(1, o.repeatCount);
  EXPECT_EQ(0xFE, o.weekdays);
  EXPECT_EQ(1, o.scheduleMode);
  EXPECT_EQ(2, o.changeUnit);  // 60 seconds shown as 1 minute
  EXPECT_EQ(1u, o.changeNumber);
  EXPECT_TRUE(o.countdownOn);  // new documents: 14, a 6-second countdown
  EXPECT_EQ(6, o.countdownSeconds);
  // The dialog shows the largest unit that divides the seconds evenly: 7200 is given in hours,
  // while 45 is not a whole minute and stays in seconds.
  doc_->startLong5 = 7200;
  EXPECT_EQ(3, LoadStartOptions(doc_).changeUnit);
  doc_->startLong5 = 45;
  EXPECT_EQ(1, LoadStartOptions(doc_).changeUnit);
}

TEST_F(OptionSettingsTest, ChangeIntervalAndCountdownOutOfRangeAreCorrected) {
  struct Case {
    SInt32 in;
    UInt16 unit;
    UInt32 out;
    bool corrected;
  };
  // The range is 1 to 999, except that unit 1 starts at 2. A number above the range goes back to
  // the minimum and not to 999: 1000 with unit 2 becomes 1.
  const Case cases[] = {{0, 2, 1, true}, {1000, 2, 1, true}, {1, 1, 2, true}, {0, 1, 2, true},
                        {5, 1, 5, false}, {999, 3, 999, false}};
  for (const Case& c : cases) {
    bool corrected = false;
    EXPECT_EQ(c.out, CheckChangeNumber(c.in, c.unit, &corrected)) << c.in;
    EXPECT_EQ(c.corrected, corrected) << c.in;
  }
  bool corrected = false;
  EXPECT_EQ(6, CheckCountdownSeconds(40000, &corrected));
  EXPECT_TRUE(corrected);
  // Only the low bit is checked for a countdown that is off with a negative number, as that bit
  // alone says "off".
  EXPECT_EQ(0x0001, EncodeCountdown(false, -1) & 1);
  // The word is twice the seconds plus one, with the low bit added when the countdown is off: 6 on
  // gives 2 * 7 = 14, and 9 off gives 2 * 10 + 1 = 21.
  EXPECT_EQ(14, EncodeCountdown(true, 6));
  EXPECT_EQ(21, EncodeCountdown(false, 9));
  // 40000 would encode as 80002, beyond the 65535 a 16-bit word holds, so the default of 6 seconds
  // is encoded instead.
  EXPECT_EQ(14, EncodeCountdown(true, 40000));  // would have overflowed the word
}

TEST_F(OptionSettingsTest, StartOptionsStoreACountdownAndAWindowAcrossMidnight) {
  StartOptions o = LoadStartOptions(doc_);
  o.flags = kStartAtTime | kStartOnChanges | kWatchFolderA;
  o.trigger2 = 1;
  o.repeatOn = true;
  o.repeatUnit = 4;
  o.repeatCount = 2;
  // Bits 2 to 6 are the five days and bit 0 restricts the schedule to them, which gives 0x7D. The
  // default 0xFE has all seven day bits and bit 0 clear.
  o.weekdays = 0x7C | 1;  // Monday to Friday, only those
  o.nextStartTime = 3'900'000'000u;
  o.countdownOn = true;
  o.countdownSeconds = 20;
  o.scheduleMode = 3;
  o.changeUnit = 2;
  o.changeNumber = 5;
  SetAvoidWindow(&o, 22 * 3600, 2 * 3600, true);
  // Storing has to merge its own bits into this field. A plain assignment would lose 0x0100.
  doc_->startOptionFlags = 0x0100;  // a bit the dialog does not own
  StoreStartOptions(o, doc_, 3'800'000'123u);
  EXPECT_EQ(0x0100 | kStartAtTime | kStartOnChanges | kWatchFolderA | kStartTrigger2Copy, doc_->startOptionFlags);
  EXPECT_EQ(1, doc_->startOptionListed1);
  // The low byte holds the repeat unit, 4, and 0x0100 says that repeating is on.
  EXPECT_EQ(0x0104, doc_->startRepeat);
  EXPECT_EQ(2, doc_->startWord3);
  EXPECT_EQ(0x7D, doc_->startWeekdays);
  EXPECT_EQ(3'900'000'000u, doc_->nextStartTime);
  // 20 seconds, switched on: 2 * (20 + 1) = 42.
  EXPECT_EQ(42, doc_->countdownSeconds);
  EXPECT_EQ(3, doc_->startWord4);
  // 5 in unit 2 is five minutes, stored as seconds.
  EXPECT_EQ(300u, doc_->startLong5);
  EXPECT_EQ(3'800'000'123u, doc_->startLong6);  // watching switched on
  // 22:00 is 79200 seconds after midnight and 2:00 is 7200. The flag for a window in effect is
  // kept in the first word only, and an end smaller than the start is how a window across midnight
  // is stored.
  EXPECT_EQ(kWindowDefined | kWindowInEffect | 79200u, doc_->startWindow1);
  EXPECT_EQ(kWindowDefined | 7200u, doc_->startWindow2);
  EXPECT_LT(doc_->startWindow2 & kWindowSecondsMask, doc_->startWindow1 & kWindowSecondsMask);
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupStartOptions));
  // Storing again unchanged keeps the watch time; without repeat mode 3 falls back.
  o.repeatOn = false;
  StoreStartOptions(o, doc_, 3'800'009'999u);
  EXPECT_EQ(3'800'000'123u, doc_->startLong6);
  EXPECT_EQ(1, doc_->startWord4);
}

// --- auto-connect retries ---

TEST_F(OptionSettingsTest, RetrySettingsOutOfRangeAreRefusedAndClamped) {
  doc_->connectWord1B = 9;
  doc_->connectWord2B = UInt16(-4);
  doc_->connectLongB = 0;
  // The 2 selects the fields ending in B. All three hold unusable values, and loading replaces
  // each with its own default.
  RetrySettings r = LoadRetrySettings(doc_, 2);
  EXPECT_EQ(1, r.mode);
  EXPECT_EQ(0, r.retries);
  EXPECT_EQ(5, r.interval);
  r.retries = 25;
  r.interval = 0;
  // Each call corrects at most one field and names it: 1 for the retries, 2 for the interval, 0
  // when nothing was wrong. Both fields are bad here, so it takes a third call to get 0.
  EXPECT_EQ(1, CheckRetrySettings(&r));
  EXPECT_EQ(20, r.retries);
  EXPECT_EQ(2, CheckRetrySettings(&r));
  // An interval of 0 is clamped to 1 here, although loading a stored 0 gives 5.
  EXPECT_EQ(1, r.interval);
  EXPECT_EQ(0, CheckRetrySettings(&r));
  r.interval = 4000;
  EXPECT_EQ(2, CheckRetrySettings(&r));
  EXPECT_EQ(3600, r.interval);
  StoreRetrySettings(r, doc_, 2);
  EXPECT_EQ(20, doc_->connectWord2B);
  EXPECT_EQ(3600u, doc_->connectLongB);
  // Storing for side 2 must leave the A fields alone.
  EXPECT_EQ(0, doc_->connectWord2A);
}

// --- attributes ---

TEST_F(OptionSettingsTest, ExtendedAttributeAndACLRadiosMapBothWays) {
  EXPECT_EQ(3, ExtAttrRadio(7));
  // An unknown mode shows as radio 3, and that radio stands for mode 0, so pressing OK turns 7
  // into 0.
  EXPECT_EQ(0u, ExtAttrModeOf(ExtAttrRadio(7)));
  for (UInt32 m : {0u, 1u, 2u}) {
    EXPECT_EQ(m, ExtAttrModeOf(ExtAttrRadio(m)));
    EXPECT_EQ(m, ACLModeOf(ACLRadio(m)));
  }
  EXPECT_EQ(1, ACLRadio(9));
}

TEST_F(OptionSettingsTest, ANeverSetPCDialogStartsOffOnOn) {
  // A zero here marks settings that were never stored, so loading ignores the other fields and
  // supplies the defaults.
  doc_->pcCompat1 = 0;
  PCCompatOptions o = LoadPCCompat(doc_);
  EXPECT_EQ(0, o.on);
  EXPECT_EQ(1, o.noResourceForkCopy);
  EXPECT_EQ(1, o.noResourceForkReplace);
  StorePCCompat(o, doc_);
  // Storing sets the mark even though the option itself is off. The next load therefore reads the
  // stored fields and not the defaults.
  EXPECT_EQ(1, doc_->pcCompat1);
  EXPECT_EQ(1, doc_->pcCompat3);
  EXPECT_EQ(1, LoadPCCompat(doc_).noResourceForkReplace);
}

// The dialog writes the engine's layout: a file setting reaches files and a
// folder setting folders, never the other way round.
TEST_F(OptionSettingsTest, PermissionsAreStoredInTheEnginesLayout) {
  PermissionOptions o = LoadPermissions(doc_, false);
  EXPECT_EQ(kPermDlgNone, o.flags);
  EXPECT_EQ(0644, o.fileBits);
  EXPECT_EQ(0644, o.folderBits);
  o.flags = kPermDlgFileBox;  // detailed settings on, file permissions copied
  o.fileMode = 2;
  // Builds 0644 from the popup choices: choice 1 gives read and write for the owner, choice 2 read
  // for group and others.
  o.fileBits = UInt16(FileClassBits(1) << 6 | FileClassBits(2) << 3 | FileClassBits(2));
  o.execMode = 1;
  o.folderMode = 2;
  o.folderBits = UInt16(FolderClassBits(1) << 6 | FolderClassBits(3) << 3 | FolderClassBits(3));
  doc_->permissionOptions[6] = 0xABCD;  // reserved: kept
  StorePermissions(o, doc_);
  EXPECT_EQ(0644, doc_->permissionOptions[2]);
  PermissionSettings engine{};
  // Copied, not cast, so the words are read through the engine's own struct without aliasing or
  // alignment trouble. Its field order must match the order in which the dialog writes the array.
  std::memcpy(&engine, doc_->permissionOptions, sizeof engine);
  EXPECT_EQ(kPermCopyFilePerms, engine.flags);
  EXPECT_EQ(2, engine.fileModeRule);
  EXPECT_EQ(0644, engine.fileModeBits);
  // 0x1B6 is octal 0666, so the comparison leaves out the execute bits.
  EXPECT_EQ(0700 & 0x1B6, engine.folderModeBits & 0x1B6);
  // execMode 1 clears the execute bits of files, so 0755 becomes 0644.
  EXPECT_EQ(0644, EffectiveFileMode(0100755, &engine) & 0777);
  // Read and write come from the dialog as 0600, and the folder's own 0111 is added, giving 0711.
  EXPECT_EQ(0711, EffectiveFolderMode(040755, &engine) & 0777);  // folders keep their x bits
  EXPECT_EQ(0xABCD, doc_->permissionOptions[6]);
  EXPECT_TRUE(OptionGroupsInUse(doc_, kGroupPermissions));
  PermissionOptions back = LoadPermissions(doc_, false);
  EXPECT_EQ(o.flags, back.flags);
  EXPECT_EQ(o.fileBits, back.fileBits);
  EXPECT_EQ(o.folderBits, back.folderBits);
  EXPECT_EQ(1, back.execMode);
}

TEST_F(OptionSettingsTest, PermissionControlsOfABootableCopyAndOfANonRootUser) {
  doc_->syncKind = kSyncKindBackup;
  // The same stored word is loaded for two document kinds. For the backup kind the "copy none"
  // flag is dropped on loading and controls 31 and 32 are locked; for the master copy the flag
  // counts and 31 can be used.
  doc_->permissionOptions[0] = kPermCopyNone | 0x10;
  PermissionOptions o = LoadPermissions(doc_, false);
  EXPECT_EQ(kPermDlgOwner, o.flags);
  EXPECT_FALSE(PermissionControlEnabled(o, 31));
  EXPECT_FALSE(PermissionControlEnabled(o, 32));
  doc_->syncKind = kSyncKindMasterCopy;
  o = LoadPermissions(doc_, false);
  EXPECT_TRUE(PermissionControlEnabled(o, 31));
  EXPECT_FALSE(PermissionControlEnabled(o, 29));  // detailed settings off
  o.flags = 0;
  EXPECT_TRUE(PermissionControlEnabled(o, 31));   // can be switched back on
  EXPECT_FALSE(PermissionControlEnabled(o, 29));  // not root, not run as root
  // The second argument of LoadPermissions says whether the user is root, which is what allows
  // copying the owner here.
  EXPECT_TRUE(LoadPermissions(doc_, true).mayCopyOwner);
  EXPECT_FALSE(PermissionControlEnabled(o, 16));  // file mode copied
  // Control 16 follows the file mode: it opens up at 2. Control 7 does not react to that change.
  o.fileMode = 2;
  EXPECT_TRUE(PermissionControlEnabled(o, 16));
  EXPECT_FALSE(PermissionControlEnabled(o, 7));
}

// --- verify, fast scan, file allocation ---

TEST_F(OptionSettingsTest, ANeverSetVerifyDialogStoresItsDefaults) {
  doc_->verifyFlags = 0x00050000;  // sub-dialog bits, options never set
  doc_->verifyLong = 0;
  VerifyOptions o = LoadVerifyOptions(doc_);
  EXPECT_EQ(32, o.number);
  // The defaults are added to the bits already there, so what a sub-dialog stored earlier survives
  // the first OK.
  EXPECT_EQ(kVerifyDefaultFlags | 0x00050000, VerifyFlagsOf(o));
  StoreVerifyOptions(o, doc_);
  EXPECT_EQ(kVerifyDefaultFlags | 0x00050000, doc_->verifyFlags);
  EXPECT_EQ(32u, doc_->verifyLong);
  EXPECT_EQ(1, doc_->docModified);
}

TEST_F(OptionSettingsTest, VerifyControlsRoundTripAndFollowTheirEnabling) {
  doc_->verifyFlags = kVerifySet | 0x1 | 0x2 | 0x20 | 0x800 | 0x4000;
  doc_->verifyLong = 9;
  VerifyOptions o = LoadVerifyOptions(doc_);
  // Loading spreads the flags over the controls and VerifyFlagsOf gathers them again; the word
  // must come back unchanged.
  EXPECT_EQ(doc_->verifyFlags, VerifyFlagsOf(o));
  EXPECT_EQ(3, o.popup12);
  EXPECT_TRUE(VerifyControlEnabled(o, 4));
  EXPECT_TRUE(VerifyControlEnabled(o, 7));
  EXPECT_FALSE(VerifyControlEnabled(o, 12));  // box 11 off
  o.value6 = 1;
  EXPECT_FALSE(VerifyControlEnabled(o, 7));
  // Byte i goes to bit 16 + i: the first and last bytes give 0x10000 and 0x100000, together
  // 0x00110000.
  const UInt8 more[5] = {1, 0, 0, 0, 1};
  StoreVerifyMore(&o, more);
  // The sub-dialog changes the working copy only, so cancelling the main dialog afterwards still
  // leaves the document as it was.
  EXPECT_EQ(doc_->verifyFlags & ~kVerifyMoreBits, doc_->verifyFlags);  // not yet stored
  StoreVerifyOptions(o, doc_);
  EXPECT_EQ(0x00110000u, doc_->verifyFlags & kVerifyMoreBits);
  EXPECT_EQ(0x8u, doc_->verifyFlags & 0x8);
  doc_->syncKind = kSyncKindVerify;
  EXPECT_FALSE(VerifyControlEnabled(LoadVerifyOptions(doc_), 4));
}

TEST_F(OptionSettingsTest, FastScanOKSetsAndClearsTheThreeBitsOnly) {
  // 0x80 is not one of the three bits and must survive both calls. The skip bit starts out set, so
  // the first call also shows that an unchecked box clears it.
  doc_->fastScanFlags = 0x80 | kFastScanSkipLimits;
  StoreFastScanOptions(doc_, true, false, false);
  EXPECT_EQ(0x80 | kFastScanUse, doc_->fastScanFlags);
  StoreFastScanOptions(doc_, false, true, true);
  EXPECT_EQ(0x80 | kFastScanBothHistories | kFastScanSkipLimits, doc_->fastScanFlags);
}

TEST_F(OptionSettingsTest, AllocationCountsKeepTheirValueForTextThatIsNoNumber) {
  struct Case {
    const char* text;
    UInt32 out;
  };
  for (const Case& c : {Case{"", 7}, Case{"abc", 7}, Case{"1200", 1200}, Case{" 15x", 15}}) {
    // A starting value that no text produces, so an untouched count can be told from one that was
    // read. In the last case the leading blank is skipped and reading stops at the x.
    UInt32 count = 7;
    ReadAllocCount(c.text, &count);
    EXPECT_EQ(c.out, count) << c.text;
  }
}
