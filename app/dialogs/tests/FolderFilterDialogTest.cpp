// The folder-filter dialog driven through the UI driver.
#include "Appearance.h"
#include "FilterDialogsFixture.h"
#include "FolderFilter.h"
#include "Lists.h"

namespace folder_filter_test {

// Looks in the front modal dialog, so it works only from within a step; with no dialog open the
// result is null.
ControlRef DialogItem(DialogItemIndex item) {
  ControlRef c = nullptr;
  DialogRef d = GetCurrentModalDialog();
  if (d != nullptr) (void)GetDialogItemAsControl(d, item, &c);
  return c;
}

ListHandle ItemList(DialogItemIndex item) {
  ListHandle list = nullptr;
  Size got = 0;
  // The list behind a list-box control is fetched through the control's data. It belongs to the
  // dialog and is valid only while that is open, so it is looked up afresh for each use.
  if (ControlRef c = DialogItem(item)) (void)GetControlData(c, 0, kControlListBoxListHandleTag, sizeof list, &list, &got);
  return list;
}

SInt16 Top(DialogItemIndex item) {
  Rect r{};
  GetControlBounds(DialogItem(item), &r);
  return r.top;
}

// Measures the content region, which leaves out the title bar, so two windows differ only by what
// their contents need.
SInt16 WindowHeight() {
  Rect r{};
  (void)GetWindowBounds(GetDialogWindow(GetCurrentModalDialog()), kWindowContentRgn, &r);
  return SInt16(r.bottom - r.top);
}

// Builds n records with different names, ids and paths, so that a swapped or lost record shows in
// a byte comparison. With n of 0 the result is null. Each record has a path handle of its own.
Handle FolderList(int n) {
  Handle h = nullptr;
  for (int i = 0; i < n; ++i) {
    SInt32 at = AppendFolderSpec(&h);
    // Taken again in each round, because the append may have moved the block and made an older
    // reference invalid.
    FolderSpec& e = reinterpret_cast<FolderSpec*>(*h)[at];
    UTF8ToUni("Folder " + std::to_string(i), &e.Name);
    e.VolumeID = 0x1000u + UInt32(i);
    e.DirID = 100u + UInt32(i);
    e.pathH = NewHandleClear(24);
    (*e.pathH)[0] = char(i);
  }
  return h;
}

}  // namespace folder_filter_test
using namespace folder_filter_test;

// The copy-only set has no label choice: the boxes are hidden and the rest
// closes up; the don't-copy set shows them, enabled only with "any".
TEST_F(FilterDialogsTest, CopyOnlyModeHidesTheLabelChoiceAndShortensTheWindow) {
  // What one mode shows, kept past the closing of its window. The flag starts as true so that the
  // copy-only check can't pass unless the handler ran.
  struct Seen {
    bool labelsVisible = true;
    SInt16 radioTop = 0, okTop = 0, height = 0;
  } copyOnly, dontCopy;
  bool enabledWithAny = false, disabledWithAll = false;
  UIDriver driver;
  driver.When("Copy Only Folders", [&](UIDriver& d) {
    copyOnly.labelsVisible = IsControlVisible(DialogItem(19)) || IsControlVisible(DialogItem(27));
    copyOnly.radioTop = Top(17);
    copyOnly.okTop = Top(1);
    copyOnly.height = WindowHeight();
    EXPECT_EQ(noErr, d.ClickItem("Copy Only Folders", 2));
  });
  EXPECT_FALSE(EditDocumentFolderFilter(doc_, false));
  driver.When("Don't Copy Folders", [&](UIDriver& d) {
    dontCopy.labelsVisible = IsControlVisible(DialogItem(19)) && IsControlVisible(DialogItem(27));
    dontCopy.radioTop = Top(17);
    dontCopy.okTop = Top(1);
    dontCopy.height = WindowHeight();
    enabledWithAny = IsControlEnabled(DialogItem(20));
    // Item 17 is the "all" choice. Its effect is looked at in the next step, after the dialog has
    // handled the click.
    EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 17));
  });
  driver.When("Don't Copy Folders", [&](UIDriver& d) {
    disabledWithAll = !IsControlEnabled(DialogItem(20)) && !IsControlEnabled(DialogItem(19));
    EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 2));
  });
  EXPECT_FALSE(EditDocumentFolderFilter(doc_, true));
  EXPECT_FALSE(copyOnly.labelsVisible);
  EXPECT_TRUE(dontCopy.labelsVisible);
  EXPECT_TRUE(enabledWithAny);
  EXPECT_TRUE(disabledWithAll);
  // The distance is measured, not fixed: if the radio button sits 40 pixels lower with the labels
  // shown, OK has to sit 40 lower and the window be 40 taller.
  SInt16 gap = SInt16(dontCopy.radioTop - copyOnly.radioTop);
  EXPECT_GT(gap, 0);
  EXPECT_EQ(dontCopy.okTop - copyOnly.okTop, gap);
  EXPECT_EQ(dontCopy.height - copyOnly.height, gap);
}

TEST_F(FilterDialogsTest, AllCriteriaStoresTheLabelChoiceOff) {
  UIDriver driver;
  // label 2 turns the labels on; then "all"; then OK
  for (DialogItemIndex item : {22, 17, 1})
    driver.When("Don't Copy Folders", [item](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", item)); });
  EXPECT_TRUE(EditDocumentFolderFilter(doc_, true));
  EXPECT_EQ(doc_->folderFilterDontCopy.AllCriteria, 1);
  // Off although a label was clicked: labels can't be used when all criteria must match, so OK
  // stores the switch as off.
  EXPECT_EQ(doc_->folderFilterDontCopy.LabelsOn, 0);
  // The choice itself is kept. Item 22 is label 2, and 1 shifted left by two is 4.
  EXPECT_EQ(doc_->folderFilterDontCopy.LabelMask, 0x4);
  // The labels were the only criterion set, so with them off nothing is left to filter by.
  EXPECT_EQ(doc_->folderFilterDontCopy.AnyChecked, 0);
  EXPECT_EQ(doc_->docModified, 1);
}

TEST_F(FilterDialogsTest, NamesBoxWithoutRulesStaysOffAndOutOfRangeKindOpensAsContains) {
  // The word kinds run from 1 to 4, so 7 names none of them.
  doc_->folderFilterCopyOnly.DefaultRuleKind = 7;
  UIDriver driver;
  // Item 4 is the names box and 1 is OK. The set has no rules, so the box on its own is not enough
  // to switch the criterion on.
  for (DialogItemIndex item : {4, 1})
    driver.When("Copy Only Folders", [item](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Copy Only Folders", item)); });
  EXPECT_TRUE(EditDocumentFolderFilter(doc_, false));
  EXPECT_EQ(doc_->folderFilterCopyOnly.NameRulesOn, 0);
  EXPECT_EQ(doc_->folderFilterCopyOnly.AnyChecked, 0);
  // OK writes back the kind the dialog fell back to, so the 7 is gone from the document.
  EXPECT_EQ(doc_->folderFilterCopyOnly.DefaultRuleKind, 2);
}

TEST_F(FilterDialogsTest, FolderFilterCancelLeavesFiveRulesAndThreeFoldersAsTheyWere) {
  doc_->dontCopyFolderNames =
      RuleList({Rule("a", 1), Rule("b", 2), Rule("c", 3), Rule("d", 4), Rule("e", 0)});
  doc_->dontCopyFolders = FolderList(3);
  Handle rules = doc_->dontCopyFolderNames, folders = doc_->dontCopyFolders;
  std::string rulesBefore = Bytes(rules), foldersBefore = Bytes(folders);
  std::vector<Handle> paths;
  // The path handles are noted one by one, so that a path replaced by an equal copy would be
  // noticed.
  for (int i = 0; i < 3; ++i) paths.push_back(reinterpret_cast<FolderSpec*>(*folders)[i].pathH);
  UIDriver driver;
  std::vector<std::string> rows;
  const char* w = "Don't Copy Folders";
  // the first rule was selected on opening
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 8)); });
  driver.When(w, [w](UIDriver& d) {
    ASSERT_NE(ItemList(12), nullptr);
    // Setting the selection in the list does not tell the dialog; the click on item 12 that
    // follows does. Row 1 is the second folder.
    LSetSelect(true, Cell{1, 0}, ItemList(12));
    EXPECT_EQ(noErr, d.ClickItem(w, 12));
  });
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 13)); });
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 16)); });
  driver.When(w, [&](UIDriver& d) {
    ListHandle ruleList = ItemList(7);
    ASSERT_NE(ruleList, nullptr);
    // One of the five rules was removed, which leaves four rows.
    for (SInt16 r = 0; r < 4; ++r) {
      char text[300];
      // LGetCell takes the room available in len and gives back the length used. It is set anew
      // for each row, or a long text after a short one would be cut.
      SInt16 len = sizeof text;
      LGetCell(text, &len, Cell{r, 0}, ruleList);
      // The cell text has no closing zero, so the length says where it ends.
      rows.emplace_back(text, size_t(len));
    }
    EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 2));
  });
  EXPECT_FALSE(EditDocumentFolderFilter(doc_, true));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "contains \"b\"");
  EXPECT_EQ(rows[3], "contains \"e\"");  // kind 0 shows the set's default kind
  EXPECT_EQ(doc_->dontCopyFolderNames, rules);
  EXPECT_EQ(doc_->dontCopyFolders, folders);
  EXPECT_EQ(Bytes(doc_->dontCopyFolderNames), rulesBefore);
  // This covers the records and the addresses of their paths, not the bytes within the paths.
  EXPECT_EQ(Bytes(doc_->dontCopyFolders), foldersBefore);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reinterpret_cast<FolderSpec*>(*folders)[i].pathH, paths[size_t(i)]);
  EXPECT_EQ(doc_->folderFilterDontCopy.InvisibleOn, 0);
  EXPECT_EQ(doc_->docModified, 0);
}

TEST_F(FilterDialogsTest, TypedFolderNameBeepsAtThe32ndCharacterAndKeeps31) {
  UIDriver driver;
  int beeps = 0;
  driver.When("Don't Copy Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 14)); });
  driver.When("Folder Name", [&](UIDriver& d) {
    // Taken once the name window is open, so earlier beeps are left out.
    beeps = GetBeepCount();
    // All 40 characters arrive at once. The name is cut to 31 with a single beep, not one for each
    // of the nine that are too many.
    SetControlTextUTF8(DialogItem(4), std::string(40, 'x'));  // as typed
    EXPECT_EQ(noErr, d.ClickItem("Folder Name", 1));
  });
  driver.When("Don't Copy Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Don't Copy Folders", 1)); });
  EXPECT_TRUE(EditDocumentFolderFilter(doc_, true));
  EXPECT_EQ(GetBeepCount() - beeps, 1);
  ASSERT_EQ(FolderSpecCount(doc_->dontCopyFolders), 1);
  const FolderSpec& e = *reinterpret_cast<FolderSpec*>(*doc_->dontCopyFolders);
  EXPECT_EQ(UniToUTF8(e.Name), std::string(31, 'x'));
  // A typed name has no place on disk: flags 4 and no path mark an entry that stands for any
  // folder so named.
  EXPECT_EQ(e.SpecFlags, 4);
  EXPECT_EQ(e.pathH, nullptr);
  EXPECT_EQ(doc_->folderFilterDontCopy.FolderListOn, 1);
  EXPECT_EQ(doc_->folderFilterDontCopy.AnyChecked, 1);
}

// The mouse resting over a folder row shows the row's path in a tag after
// about 2.2 seconds; moving off the tag hides it.
TEST_F(FilterDialogsTest, MouseRestingOverAFolderRowShowsItsTag) {
  doc_->dontCopyFolders = FolderList(1);
  // The path is released before the field is cleared, as the record holds the only handle to it.
  DisposeHandle(reinterpret_cast<FolderSpec*>(*doc_->dontCopyFolders)->pathH);
  reinterpret_cast<FolderSpec*>(*doc_->dontCopyFolders)->pathH = nullptr;  // a name-only entry
  UIDriver driver;
  const char* w = "Don't Copy Folders";
  bool shownEarly = true, hidden = false;
  std::string tag;
  // Turns an offset from the folder list's corner into screen coordinates. LocalToGlobal works
  // from the current port, so the dialog's window has to be made current first.
  auto global = [](SInt16 dv, SInt16 dh) {
    Rect r{};
    GetControlBounds(DialogItem(12), &r);
    SetPort(GetDialogWindow(GetCurrentModalDialog()));
    Point p{SInt16(r.top + dv), SInt16(r.left + dh)};
    LocalToGlobal(&p);
    return p;
  };
  // Eight pixels down lies within the first row. The mouse is placed in a step of its own, so the
  // dialog sees it there before time moves on.
  driver.When(w, [&](UIDriver&) { PushMouseSamples({{global(8, 30), false}}); });
  driver.When(w, [&](UIDriver& d) {
    // One second is short of the delay. With the 1.5 of the next step it comes to 2.5 seconds,
    // past the 2.2 needed.
    d.Advance(1.0);
    shownEarly = GetCurrentHelpTag(nullptr, nullptr);
  });
  driver.When(w, [&](UIDriver& d) { d.Advance(1.5); });
  driver.When(w, [&](UIDriver&) {
    (void)GetCurrentHelpTag(&tag, nullptr);
    // Forty pixels above the list is off the row. Whether the tag has gone is read in the next
    // step, after the dialog has seen the move.
    PushMouseSamples({{global(-40, 30), false}});
  });
  driver.When(w, [&](UIDriver& d) {
    hidden = !GetCurrentHelpTag(nullptr, nullptr);
    EXPECT_EQ(noErr, d.ClickItem(w, 2));
  });
  EXPECT_FALSE(EditDocumentFolderFilter(doc_, true));
  EXPECT_FALSE(shownEarly);
  EXPECT_EQ(tag, "Every folder named \"Folder 0\"");
  EXPECT_TRUE(hidden);
}

// A click selects a rule row; a double click opens it for changing.
TEST_F(FilterDialogsTest, DoubleClickOnARuleChangesIt) {
  doc_->copyFolderNames = RuleList({Rule("one", 1), Rule("two", 2)});
  UIDriver driver;
  const char* w = "Copy Only Folders";
  std::string nameShown;
  // Rows are 16 pixels tall and the extra 8 aims at the middle: row 1 is hit 24 pixels below the
  // top of the list.
  auto atRow = [](SInt16 row) {
    Rect r{};
    GetControlBounds(DialogItem(7), &r);
    SetPort(GetDialogWindow(GetCurrentModalDialog()));
    Point p{SInt16(r.top + 16 * row + 8), SInt16(r.left + 20)};
    LocalToGlobal(&p);
    return p;
  };
  driver.When(w, [&](UIDriver& d) {
    // The click on the list takes its row from where the mouse is, so the mouse has to be placed
    // first.
    PushMouseSamples({{atRow(1), false}});
    EXPECT_EQ(noErr, d.ClickItem(w, 7));
  });
  // No time is advanced between the two clicks, so on the virtual clock they fall close enough
  // together to count as a double click.
  driver.When(w, [&](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 7)); });
  driver.When("AddName", [&](UIDriver& d) {
    // Read before typing over it: the old pattern shows that the window opened for the row clicked
    // and not for a new rule.
    nameShown = GetControlTextUTF8(Control("AddName", FourCC("addd"), 5));
    EXPECT_EQ(noErr, d.Type("AddName", ControlID{FourCC("addd"), 5}, "three"));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 1}));
  });
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 1)); });
  EXPECT_TRUE(EditDocumentFolderFilter(doc_, false));
  EXPECT_EQ(nameShown, "two");
  // Still two rules, so the edit replaced the second one in place and did not append a third.
  ASSERT_EQ(FilterRuleCount(doc_->copyFolderNames), 2);
  EXPECT_EQ(UniToUTF8(reinterpret_cast<FilterRule*>(*doc_->copyFolderNames)[1].Pattern), "three");
}
