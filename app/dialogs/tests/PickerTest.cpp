// The type/creator picker, its summary and the Add Name window.
#include "AddName.h"
#include "FileFilter2.h"
#include "FilterDialogsFixture.h"
#include "TypeCreator.h"

namespace picker_test {

constexpr OSType kPick = FourCC("ftcr");
constexpr DataBrowserPropertyID kDesc = FourCC("desc"), kType = FourCC("type"), kCreator = FourCC("crea"),
                                kTypeBox = FourCC("tchk"), kCreatorBox = FourCC("cchk");

// The summary comes back as a Pascal string: the byte s[0] is the length and the text starts at s
// + 1 without a terminating zero. The length therefore has to be passed to std::string; a summary
// of length 0 gives an empty string.
std::string Summary(Handle list) {
  Str255 s;
  TypeCreatorSummary(list, s);
  return std::string(reinterpret_cast<char*>(s + 1), s[0]);
}

// Changes one cell the way a user would: open the cell for editing, set its text, then name no
// item, which ends the edit so that the new value can be read from the cell. The ASSERTs leave
// just this helper, so a calling handler goes on after a failure.
void EditCell(ControlRef browser, DataBrowserItemID row, DataBrowserPropertyID property, const char* text) {
  ASSERT_EQ(noErr, SetDataBrowserEditItem(browser, row, property));
  CFStringRef cf = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
  ASSERT_EQ(noErr, SetDataBrowserEditText(browser, cf));
  CFRelease(cf);
  ASSERT_EQ(noErr, SetDataBrowserEditItem(browser, kDataBrowserNoItem, kDataBrowserItemNoProperty));
}

}  // namespace picker_test
using namespace picker_test;

TEST_F(FilterDialogsTest, TypeCreatorSummaryCases) {
  struct Case {
    std::initializer_list<FilterRule> rules;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{Rule("", 1, FourCC("TEXT"), FourCC("ttxt"))}, "Type 'TEXT'"},
      {{Rule("", 0, FourCC("TEXT"), FourCC("ttxt"))}, "Type 'TEXT'"},
      {{Rule("", 3, FourCC("APPL"), FourCC("MSWD"))}, "Type 'APPL' and creator 'MSWD'"},
      // two entries, the first with the creator box only: item 2 with item 4's tail
      {{Rule("", 2, FourCC("PDF "), FourCC("prvw")), Rule("", 1, FourCC("JPEG"), 0)}, "Creator 'prvw' and others"},
  };
  for (const Case& c : cases) {
    // AppendFilterRule gets the address of h, so it can create the list with the first rule. The
    // case without rules keeps h null, which tests the summary of a missing list; the zero-length
    // handle after the loop tests the other form of an empty list.
    Handle h = nullptr;
    for (const FilterRule& r : c.rules) ASSERT_TRUE(AppendFilterRule(&h, r));
    EXPECT_EQ(Summary(h), c.expected);
    if (h) DisposeHandle(h);
  }
  Handle empty = NewHandle(0);
  EXPECT_EQ(Summary(empty), "");
  DisposeHandle(empty);
}

// Control 4 adds a row and 1 is OK. Codes are fitted to four characters: "ab" becomes 'ab  ' and
// "sixchr" becomes 'sixc'. Bit 0 of Kind stands for the type box and bit 1 for the creator box, so
// clearing the type box of row 1 turns its Kind 3 into 2, while the new row keeps both boxes and
// 3.
TEST_F(FilterDialogsTest, PickerNewRowEditingAndOkReplaceTheCallersList) {
  Handle list = RuleList({Rule("Old", 3, FourCC("WDBN"), FourCC("MSWD"))});
  Handle original = list;
  std::string newType, newCreator, emptyDesc;
  bool editingDescription = false;
  UIDriver driver;
  driver.When("GetTypeCreator", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{kPick, 4}));
    ControlRef b = Control("GetTypeCreator", kPick, 3);
    DataBrowserItemID item = 0;
    DataBrowserPropertyID property = 0;
    (void)GetDataBrowserEditItem(b, &item, &property);
    editingDescription = item == 2 && property == kDesc;
    newType = GetDataBrowserCellTextUTF8(b, 2, kType);
    newCreator = GetDataBrowserCellTextUTF8(b, 2, kCreator);
    EXPECT_EQ(GetDataBrowserCellTextUTF8(b, 2, kTypeBox), "1");
    EXPECT_EQ(GetDataBrowserCellTextUTF8(b, 2, kCreatorBox), "1");
    EditCell(b, 2, kDesc, "");
    emptyDesc = GetDataBrowserCellTextUTF8(b, 2, kDesc);
    EditCell(b, 2, kType, "ab");
    EditCell(b, 1, kCreator, "sixchr");
    EditCell(b, 1, kTypeBox, "0");
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{kPick, 1}));
  });
  EXPECT_TRUE(ShowTypeCreatorDialog(nullptr, &list, 1));
  EXPECT_TRUE(editingDescription);
  EXPECT_EQ(newType, "TEXT");
  EXPECT_EQ(newCreator, "ttxt");
  EXPECT_EQ(emptyDesc, "    ");
  EXPECT_NE(list, original);
  ASSERT_EQ(FilterRuleCount(list), 2);
  const FilterRule* r = reinterpret_cast<FilterRule*>(*list);
  EXPECT_EQ(r[0].FileCreator, FourCC("sixc"));
  EXPECT_EQ(r[0].Kind, 2);
  EXPECT_EQ(r[1].FileType, FourCC("ab  "));
  EXPECT_EQ(r[1].FileCreator, FourCC("ttxt"));
  EXPECT_EQ(r[1].Kind, 3);
  DisposeHandle(list);
}

TEST_F(FilterDialogsTest, PickerRemoveNeedsASelectionAndCancelKeepsTheList) {
  Handle list = RuleList({Rule("a", 3, FourCC("TEXT"), 0), Rule("b", 3, FourCC("PDF "), 0)});
  std::string before = Bytes(list);
  Handle original = list;
  bool disabledAtFirst = false;
  std::vector<std::string> rowsAfter;
  UIDriver driver;
  driver.When("GetTypeCreator", [&](UIDriver& d) {
    disabledAtFirst = !IsControlEnabled(Control("GetTypeCreator", kPick, 5));
    EXPECT_EQ(noErr, d.ClickRow("GetTypeCreator", ControlID{kPick, 3}, 1));
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{kPick, 5}));
    rowsAfter = GetControlItemsUTF8(Control("GetTypeCreator", kPick, 3));
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{kPick, 2}));
  });
  EXPECT_FALSE(ShowTypeCreatorDialog(nullptr, &list, 1));
  EXPECT_TRUE(disabledAtFirst);
  ASSERT_EQ(rowsAfter.size(), 1u);
  EXPECT_EQ(rowsAfter[0], "b");
  // The row was removed in the dialog, yet Cancel has to leave the caller's list alone. Comparing
  // the handle shows that it was not replaced, and comparing the bytes shows that it was not
  // edited in place; either check by itself would miss the other case.
  EXPECT_EQ(list, original);
  EXPECT_EQ(Bytes(list), before);
  DisposeHandle(list);
}

TEST_F(FilterDialogsTest, AddNameKindZeroShowsTheFirstKindCloseBoxStaysAndCancelChangesNothing) {
  AddNameRequest request{};
  request.textList = 996;
  request.textItem = 1;
  request.ruleKind = 0;
  UTF8ToUni("keep", &request.name);
  SInt32 shown = 0;
  std::string text;
  UIDriver driver;
  driver.When("AddName", [&](UIDriver& d) {
    shown = GetControl32BitValue(Control("AddName", FourCC("addd"), 4));
    text = GetControlTextUTF8(Control("AddName", FourCC("addd"), 3));
    // Starting at -1 makes an unanswered GetControlData fail the checks, since its result is
    // ignored. The expected selection runs from 0 to at least 4, the length of "keep", so typing
    // replaces the whole name.
    ControlEditTextSelectionRec selection{-1, -1};
    Size got = 0;
    (void)GetControlData(Control("AddName", FourCC("addd"), 5), 0, kControlEditTextSelectionTag, sizeof selection,
                         &selection, &got);
    EXPECT_EQ(selection.selStart, 0);
    EXPECT_GE(selection.selEnd, 4);
    EXPECT_EQ(noErr, d.CloseWindow("AddName"));
  });
  // This second handler answers the same dialog after the first one used the close box, which
  // works just because the window stays open. It changes kind and name and then cancels, so the
  // checks below would show an edit written to the request too early.
  driver.When("AddName", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 4}, 3));
    EXPECT_EQ(noErr, d.Type("AddName", ControlID{FourCC("addd"), 5}, "other"));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{FourCC("addd"), 2}));
  });
  EXPECT_FALSE(GetAddName(&request));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(text, "Copy files whose names:");
  EXPECT_EQ(request.result, 0);
  EXPECT_EQ(request.ruleKind, 0);
  EXPECT_EQ(UniToUTF8(request.name), "keep");
}

// Without their windows the dialogs change nothing and answer false.
TEST_F(FilterDialogsTest, MissingWindowsLeaveEverythingAsItWas) {
  // No handler is registered in this test, so each dialog call has to return by itself once its
  // window cannot be made.
  ClearToolkitDefinitions();
  AddNameRequest request{};
  request.ruleKind = 3;
  UTF8ToUni("keep", &request.name);
  EXPECT_FALSE(GetAddName(&request));
  EXPECT_EQ(request.ruleKind, 3);
  EXPECT_EQ(UniToUTF8(request.name), "keep");
  Handle list = RuleList({Rule("a", 3, FourCC("TEXT"), 0)});
  Handle original = list;
  EXPECT_FALSE(ShowTypeCreatorDialog(nullptr, &list, 1));
  EXPECT_EQ(list, original);
  DisposeHandle(list);
  doc_->fileNameList = RuleList({Rule("x", 1)});
  Handle names = doc_->fileNameList;
  EXPECT_FALSE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(doc_->fileNameList, names);
  EXPECT_EQ(doc_->docModified, 0);
  EXPECT_TRUE(GetWindowList().empty());
}
