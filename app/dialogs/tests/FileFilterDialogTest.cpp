// The file-filter dialog driven as a person would: through the UI driver.
#include "FileFilter2.h"
#include "FilterDialogsFixture.h"
#include "TypeCreator.h"

namespace {

constexpr OSType kSig = FourCC("cpyf");

// Shortens the ids of this window's controls. Being at namespace scope, it can be used in handlers
// that capture nothing; controls of AddName and GetTypeCreator carry other signatures and are
// written out.
ControlID Id(SInt32 n) { return ControlID{kSig, n}; }

}  // namespace

TEST_F(FilterDialogsTest, NewDocumentSetOkWithoutChangesLeavesItOff) {
  UIDriver driver;
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1))); });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, 0);
  EXPECT_EQ(doc_->fileFilterCopy.DefaultRuleKind, 2);
  EXPECT_EQ(doc_->fileFilterCopy.DateKind, 3);
  EXPECT_EQ(doc_->scanWord3, 2);
  // OK marks the document as modified even when nothing was changed; Cancel, tested further down,
  // does not.
  EXPECT_EQ(doc_->docModified, 1);
}

// A size typed with a decimal comma keeps its digits: "12,5" is 125 KB.
TEST_F(FilterDialogsTest, SizeWithDecimalCommaAndLargerThanStoresItsDigits) {
  UIDriver driver;
  driver.When("CopyFiles", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(47)));
    // The third argument is the menu value to pick; 2 is "larger than".
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(48), 2));
    EXPECT_EQ(noErr, d.Type("CopyFiles", Id(49), "12,5"));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  // The box, the comparison and the number share one word: the top bit is the box, the next one
  // "larger than", and the lower 30 bits the size. Here that makes 0xC0000000 plus 125, or
  // 0xC000007D.
  EXPECT_EQ(doc_->scanLong1, 0x80000000u | 0x40000000u | 125u);
  EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, 1);
}

TEST_F(FilterDialogsTest, SizeFieldCases) {
  struct Case {
    const char* typed;
    bool boxOn;
    // The whole word expected after OK. The number has 30 bits, so the cap is 0x3FFFFFFF, or
    // 1073741823. 4294967296 is 2 to the 32nd and would become 0 if it were merely cut to 32 bits.
    // In "1 024 KB" the blanks and letters are skipped, which leaves 1024.
    UInt32 stored;
    UInt8 any;
  } cases[] = {
      {"", true, 0, 0},                             // empty: the criterion stays off
      {"0", true, 0, 0},                            // zero too
      {"2048", false, 2048, 0},                     // the number is kept with the box off
      {"4294967296", true, 0x80000000u | 0x3FFFFFFFu, 1},  // past 32 bits: capped, never wrapped
      {"99999999999999999999", true, 0x80000000u | 0x3FFFFFFFu, 1},
      {"1 024 KB", true, 0x80000000u | 1024u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // All rows share one document. The size is cleared so that the box opens off: the click on 47
    // toggles it, and a top bit left by the row before would make that click switch it off.
    doc_->scanLong1 = 0;
    doc_->fileFilterCopy.AnyChecked = 0;
    UIDriver driver;
    driver.When("CopyFiles", [&](UIDriver& d) {
      if (c.boxOn) {
        EXPECT_EQ(noErr, d.Click("CopyFiles", Id(47)));
      }
      EXPECT_EQ(noErr, d.Type("CopyFiles", Id(49), c.typed));
      EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
    });
    EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
    // Compares the full word, so a stray box or comparison bit fails too, not just a wrong number.
    EXPECT_EQ(doc_->scanLong1, c.stored);
    EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, c.any);
  }
}

// An out-of-range age beeps and reads "1" by the next idle, half a second
// on; a number other than 1 shows the plural units.
TEST_F(FilterDialogsTest, OutOfRangeAgeBeepsAndIsCorrectedWithinHalfASecond) {
  UIDriver driver;
  std::string corrected;
  // Starts at -1, a count that can't be right, in case the handler never runs.
  int beeps = -1;
  bool pluralShown = false, singularHidden = false;
  driver.When("CopyFiles", [&](UIDriver& d) {
    // The beep count is a running total for the process, so the difference is what counts.
    int before = GetBeepCount();
    EXPECT_EQ(noErr, d.Type("CopyFiles", Id(18), "1500"));
    // Moves the virtual clock on so that the dialog's idle work runs; the field is corrected there
    // and not while typing.
    d.Advance(0.5);
    beeps = GetBeepCount() - before;
    corrected = GetControlTextUTF8(Control("CopyFiles", kSig, 18));
    EXPECT_EQ(noErr, d.Type("CopyFiles", Id(18), "2"));
    // The change of units also waits for an idle, so visibility is read after another half second.
    d.Advance(0.5);
    pluralShown = IsControlVisible(Control("CopyFiles", kSig, 20));
    singularHidden = !IsControlVisible(Control("CopyFiles", kSig, 19));
    // Controls 19 and 20 are the singular and plural unit menus. The unit is picked from 20, the
    // one showing for the number 2.
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(20), 4));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(corrected, "1");
  EXPECT_TRUE(pluralShown);
  EXPECT_TRUE(singularHidden);
  EXPECT_EQ(doc_->copyCriteriaA.AgeNumber, 2);
  EXPECT_EQ(doc_->copyCriteriaA.AgeUnit, 4);
}

TEST_F(FilterDialogsTest, CancelLeavesEveryListAndSettingUntouched) {
  doc_->fileNameList = RuleList({Rule("a", 1), Rule("b", 2), Rule("c", 3), Rule("d", 4), Rule("e", 0)});
  doc_->typeCreatorList = RuleList({Rule("", 3, FourCC("TEXT"), FourCC("ttxt"))});
  doc_->fileFilterCopy.NameRulesOn = 1;
  doc_->fileFilterCopy.AnyChecked = 1;
  // The handles are kept as well as their bytes: equal handles show that the document still has
  // its own lists, equal bytes that these were not edited in place.
  Handle names = doc_->fileNameList, types = doc_->typeCreatorList;
  std::string namesBefore = Bytes(names), typesBefore = Bytes(types);
  FileFilterSettings settingsBefore = doc_->fileFilterCopy;
  UIDriver driver;
  driver.When("CopyFiles", [](UIDriver& d) {
    // A row has to be selected first, as the remove button acts on the selection.
    EXPECT_EQ(noErr, d.ClickRow("CopyFiles", Id(8), 1));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(9)));  // remove the first rule
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(11)));  // add one
  });
  // Answers the window opened by the click on 11 at the end of the step before, so it has to be
  // queued between the two CopyFiles steps.
  driver.When("AddName", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("AddName", ControlID{FourCC("addd"), 5}, "tmp"));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 1}));
  });
  // Changes a setting outside the lists as well, so that Cancel has more than rules to undo.
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", Id(26))); });
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", Id(2))); });
  EXPECT_FALSE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(doc_->fileNameList, names);
  EXPECT_EQ(doc_->typeCreatorList, types);
  EXPECT_EQ(Bytes(doc_->fileNameList), namesBefore);
  EXPECT_EQ(Bytes(doc_->typeCreatorList), typesBefore);
  // Compares the raw bytes of the settings, so a change in any field shows without naming it.
  EXPECT_EQ(0, std::memcmp(&doc_->fileFilterCopy, &settingsBefore, sizeof settingsBefore));
  EXPECT_EQ(doc_->copyCriteriaA.InvisibleOn, 0);
  EXPECT_EQ(doc_->docModified, 0);
}

// The rows follow the list; the kind last picked is the set's default rule
// kind after OK; OK hands over a list of its own.
TEST_F(FilterDialogsTest, RemovingAndAddingRulesShowsRowsAndKeepsTheLastKind) {
  doc_->fileNameList = RuleList({Rule("one", 1), Rule("two", 2), Rule("three", 4)});
  // Kept for comparing the handle only. After OK the document holds another list, so this one must
  // not be read.
  Handle old = doc_->fileNameList;
  UIDriver driver;
  std::vector<std::string> rows;
  SInt32 kindShown = 0;
  driver.When("CopyFiles", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.ClickRow("CopyFiles", Id(8), 1));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(9)));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(11)));
  });
  driver.When("AddName", [&](UIDriver& d) {
    // Read before the menu is changed below; afterwards it would show the 3 picked here.
    kindShown = GetControl32BitValue(Control("AddName", FourCC("addd"), 4));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 4}, 3));
    EXPECT_EQ(noErr, d.Type("AddName", ControlID{FourCC("addd"), 5}, ".log"));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 1}));
  });
  driver.When("CopyFiles", [&](UIDriver& d) {
    rows = GetControlItemsUTF8(Control("CopyFiles", kSig, 8));
    // Box 6 is the one for name rules, and no step clicks it.
    EXPECT_TRUE(GetControl32BitValue(Control("CopyFiles", kSig, 6)) != 0);
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(kindShown, 2);  // the set's default kind
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "contains \"two\"");
  EXPECT_EQ(rows[1], "is \"three\"");
  EXPECT_EQ(rows[2], "ends with \".log\"");
  // The kind began as 2, as kindShown found on opening, and follows the 3 picked for the last
  // rule.
  EXPECT_EQ(doc_->fileFilterCopy.DefaultRuleKind, 3);
  EXPECT_EQ(doc_->fileFilterCopy.NameRulesOn, 1);
  EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, 1);
  EXPECT_NE(doc_->fileNameList, old);
  // One of three rules was removed and one added, so the count is 3 again.
  ASSERT_EQ(FilterRuleCount(doc_->fileNameList), 3);
}

TEST_F(FilterDialogsTest, MatchModeAllDisablesTheLabelBoxesAtOnce) {
  UIDriver driver;
  bool enabledAtFirst = false, disabledAfterAll = false, enabledAgain = false;
  driver.When("CopyFiles", [&](UIDriver& d) {
    enabledAtFirst = IsControlEnabled(Control("CopyFiles", kSig, 35));
    // Menu 31 sets the match mode: 1 is "all" and 2 is "any". The boxes are read within the same
    // handler, so they have to change with the click and not at some later idle.
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(31), 1));
    disabledAfterAll = !IsControlEnabled(Control("CopyFiles", kSig, 35)) &&
                       !IsControlEnabled(Control("CopyFiles", kSig, 34));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(31), 2));
    enabledAgain = IsControlEnabled(Control("CopyFiles", kSig, 42));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(36)));  // label 1 switches the labels on
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_TRUE(enabledAtFirst);
  EXPECT_TRUE(disabledAfterAll);
  EXPECT_TRUE(enabledAgain);
  // Bit n stands for label n. Label 1 was clicked, so the mask is 1 shifted left by one, or 2.
  EXPECT_EQ(doc_->scanWord1, 0x2);
  // Box 34 was never clicked; picking a single label is what turned the labels on.
  EXPECT_EQ(doc_->scanByte1, 1);
  EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, 1);
}

TEST_F(FilterDialogsTest, DialogModeChoosesTitleAndDescription) {
  doc_->directionReversed = 1;
  UIDriver driver;
  std::string description;
  // The step is answered by the window of this title alone, so a wrong title would leave
  // description empty and fail the check below.
  driver.When("Don't Move Filter", [&](UIDriver& d) {
    description = GetControlTextUTF8(Control("Don't Move Filter", kSig, 3));
    EXPECT_EQ(noErr, d.Click("Don't Move Filter", Id(2)));
  });
  EXPECT_FALSE(EditDocumentFileFilter(doc_, true));
  EXPECT_EQ(description, "Don't move the files that match:");
}

TEST_F(FilterDialogsTest, PickedTypesSwitchTheCriterionOnAndShowTheirSummary) {
  UIDriver driver;
  std::string summary, buttonTitle;
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", Id(29))); });
  driver.When("GetTypeCreator", [](UIDriver& d) {
    // Adds a rule in the picker without typing codes, so the summary checked below shows the
    // values a new rule starts with.
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{FourCC("ftcr"), 4}));
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{FourCC("ftcr"), 1}));
  });
  driver.When("CopyFiles", [&](UIDriver& d) {
    // The summary and the button's title belong to the window behind the picker and are read in a
    // new step, after the picker's OK has updated them.
    summary = GetControlTextUTF8(Control("CopyFiles", kSig, 30));
    buttonTitle = GetControlTextUTF8(Control("CopyFiles", kSig, 29));
    EXPECT_EQ(noErr, d.Click("CopyFiles", Id(1)));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(summary, "Type 'TEXT' and creator 'ttxt'");
  EXPECT_EQ(buttonTitle, "\x13 Types...");
  EXPECT_EQ(doc_->fileFilterCopy.TypesOn, 1);
  // Fatal, because the next line reads the first rule through the handle.
  ASSERT_EQ(FilterRuleCount(doc_->typeCreatorList), 1);
  EXPECT_EQ(reinterpret_cast<FilterRule*>(*doc_->typeCreatorList)->FileType, FourCC("TEXT"));
}
