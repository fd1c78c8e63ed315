// The multiple-items dialog through the UI driver: the checks of its list
// with their messages, and what OK stores in the document.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "DataBrowser.h"
#include "Dialogs.h"
#include "DocWindowFixture.h"
#include "FolderPath.h"
#include "GtkDisplay.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "MultipleItemsDialog.h"
#include "Menus.h"
#include "Navigation.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

// Tests here write a list straight into a document, queue answers on a UIDriver by window name,
// then open the dialog. The queued actions run while the dialog is up, and the test body checks
// the document once it has closed. The checks can also be run without the dialog, by calling
// CheckAllMultipleItems on a hand-filled state.
struct MultipleItemsTest : DocWindowTest {
  // Sets one side of a pair to the item at `path`.
  static void SetSpec(FolderSpec* spec, const std::string& path) {
    // The item must exist at this point, because its name, node ID and volume are read from the
    // catalog. A test that wants a missing side therefore deletes the item after the list is
    // built.
    FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    HFSUniStr255 name{};
    // ASSERT macros return from the function they stand in, so this helper has to return void. A
    // failure ends the helper, not the test that called it.
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, &name, nullptr, nullptr));
    FolderPathHandle stored = nullptr;
    ASSERT_EQ(noErr, MakeFolderPathFSRef(&stored, &ref));
    // The new path handle stays in the spec and is not disposed of here, so the list holds it from
    // now on.
    spec->pathH = reinterpret_cast<Handle>(stored);
    spec->Name = name;
    // The node ID goes into DirID for files as well as folders, since one helper serves both
    // kinds.
    spec->DirID = info.nodeID;
    spec->VRefNum = info.volume;
    spec->VolumeID = MakeUniqueVolumeID(info.volume);
    spec->VolumeCreateDate = GetVolumeCreationDate(info.volume);
  }
  // A list of pairs (A path, B path) for the document.
  static void SetList(DocWinInfo* doc, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // The old list goes first, because the next line overwrites the handle that leads to it. This
    // lets a test call SetList on a document that already has a list.
    DisposeMultipleItems(&doc->multItemsArrayH);
    doc->multItemsArrayH = NewMultipleItems(UInt32(pairs.size()));
    // The count is written here as well as passed to NewMultipleItems. It must match the number of
    // pairs filled in below, since readers of the list go by it.
    MultipleItemsHead(doc->multItemsArrayH)->count = UInt32(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      // Pairs are indexed from 0 here, while the alert texts and the rows of the list count from
      // 1. Index 1 is thus "pair 2" in a message and item 2 in the data browser.
      MultipleItemPair* pair = MultipleItemsPair(doc->multItemsArrayH, UInt32(i));
      SetSpec(&pair->sideA, pairs[i].first);
      SetSpec(&pair->sideB, pairs[i].second);
    }
  }
  struct Alert {
    std::string message, explanation;
  };
  // Reads the stop alert in front and dismisses it.
  static void ReadAlert(UIDriver& d, std::vector<Alert>* seen) {
    // The texts are read before OK is clicked, since the click dismisses the alert. This helper
    // expects a stop alert, so tests of caution alerts read theirs in their own action.
    DialogRef alert = GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"));
    ASSERT_NE(nullptr, alert);
    EXPECT_EQ(kAlertStopAlert, GetStandardAlertType(alert));
    ControlRef explanation = nullptr;
    (void)GetDialogItemAsControl(alert, 6, &explanation);
    // Item 5 holds the message and item 6 the explanation. An alert without a control for item 6
    // yields an empty explanation, so a test fails on the comparison instead of using a null
    // control.
    seen->push_back({GetDialogItemShownText(alert, 5), explanation ? GetControlTextUTF8(explanation) : ""});
    EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", "OK"));
  }
  static void MakeFile(const std::string& path) {
    // Opening for writing creates an empty file, or empties one that is there. It creates no
    // folders, so the parent folder has to be made first.
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
  }
  // Being a static constant, the ID can be used inside the lambdas without a capture.
  static constexpr ControlID kList{kMultipleItemsSignature, kMultipleItemsListID};
};

// Three queued actions play the user: OK with the faulty list, the alert, then removal of row 2
// and OK again. Inner lies inside Top although the two belong to different pairs, so the first OK
// is refused and the dialog stays open. With pair 2 gone, the second OK stores a list of one pair.
TEST_F(MultipleItemsTest, NestedPairIsRefusedAndOkAfterFixingStoresTheList) {
  const std::string top = Folder("Disk/Top"), inner = Folder("Disk/Top/Inner");
  const std::string dest1 = Folder("Disk/Dest1"), dest2 = Folder("Disk/Dest2");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{top, dest1}, {inner, dest2}});
  doc->syncMultipleItems = 1;

  std::vector<Alert> alerts;
  bool failingRowSelected = false;
  UIDriver driver;
  driver.When("Multiple Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK")); });
  driver.When("StandardAlert", [&](UIDriver& d) {
    ControlRef list = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed("Multiple Items"), &kList, &list);
    // The selection is read while the alert is still in front, which shows that the dialog selects
    // the faulty row before it reports the fault. Checking row 1 as well rules out a selection of
    // both rows.
    failingRowSelected = IsDataBrowserItemSelected(list, 2) && !IsDataBrowserItemSelected(list, 1);
    ReadAlert(d, &alerts);
  });
  driver.When("Multiple Items", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.ClickRow("Multiple Items", kList, 2));
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Remove"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK"));
  });
  // The dialog opens from folder B's box of a document syncing its list.
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconB), 0);

  // The click on the icon returns after the dialog has closed, so the actions have already run and
  // the alert is recorded.
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("Item 'Inner' of pair 2 lies inside item 'Top' of pair 1.", alerts[0].message);
  EXPECT_EQ("A folder may not lie inside a folder of another pair.", alerts[0].explanation);
  EXPECT_TRUE(failingRowSelected);  // pair 2, whose folder lies inside pair 1's
  // The click led to the list dialog and not to the folder dialog that this double counts.
  EXPECT_EQ(0, DocWindowDoubles::folderDialogs);
  ASSERT_EQ(1u, MultipleItemsPairCount(doc->multItemsArrayH));
  EXPECT_EQ(1, doc->syncMultipleItems);
  EXPECT_EQ(1, doc->docModified);
  EXPECT_EQ(3, doc->multiItemsWord & 3);  // both sides on one volume
  // The document's own two folders are taken from the first pair of the accepted list, Top and
  // Dest1. The name boxes nevertheless show "Multiple Items" while the list is in use.
  EXPECT_EQ("Top", Utf8(doc->folderUniNameA));
  EXPECT_EQ("Dest1", Utf8(doc->folderUniNameB));
  EXPECT_EQ("Multiple Items", Text(GetMainWindowState(doc)->namesLinesA[0]));
  EXPECT_EQ("Multiple Items", Text(GetMainWindowState(doc)->namesLinesB[0]));
  // The current state is gone once the dialog closes. Code that needs it has to run inside an
  // action and copy out what it wants to check later.
  EXPECT_EQ(nullptr, CurrentMultipleItemsState());
}

// One faulty list with the alert it must raise. The name serves the trace, so that a failure tells
// which case it came from.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> pairs;  // relative to the sandbox's "Disk"
  const char* message;
  const char* explanation;
};

// Every case takes the same path: OK, the alert, then Cancel. Were a faulty list accepted, OK
// would close the dialog and no alert would be recorded, so the check for one alert would fail.
TEST_F(MultipleItemsTest, EachFaultOfTheListIsRefusedWithItsMessage) {
  for (const char* f : {"Disk/A", "Disk/B", "Disk/C", "Disk/Files"}) Folder(f);
  MakeFile(sandbox_.Root() + "/Disk/Files/note.txt");
  MakeFile(sandbox_.Root() + "/Disk/B/NOTE.TXT");
  MakeFile(sandbox_.Root() + "/Disk/C/other.txt");
  // The second case shows the order of the pairs in a message: with (A, B) and (A, C) the fault is
  // reported on pair 2, and pair 1 is named as the one it collides with. In the last two cases the
  // paths contain a folder, but the texts give just the item's own name, as in 'note.txt' for
  // Files/note.txt.
  const RefusalCase cases[] = {
      {"same item on both sides", {{"A", "A"}}, "The two items of pair 1 ('A' and 'A') are the same.",
       "A pair must name two different items."},
      {"same folder in two pairs", {{"A", "B"}, {"A", "C"}}, "Item 'A' of pair 2 is the same as item 'A' of pair 1.",
       "An item may be used only once in the list."},
      {"folder paired with a file", {{"A", "Files/note.txt"}}, "Pair 1 pairs a folder 'A' with a file 'note.txt'.",
       "Both items of a pair must be folders or both files."},
      {"files of other names", {{"Files/note.txt", "C/other.txt"}},
       "The files 'note.txt' and 'other.txt' of pair 1 have different names.",
       "The two files of a pair must have the same name."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document per case gives the checks after Cancel a fresh start: the modified mark and
    // the switch are expected to be 0 there, whatever the case before did.
    DocWinInfo* doc = NewDocument(1);
    std::vector<std::pair<std::string, std::string>> pairs;
    // SetList needs full paths, so "A" becomes the sandbox root followed by /Disk/A.
    for (const auto& [a, b] : c.pairs) pairs.push_back({sandbox_.Root() + "/Disk/" + a, sandbox_.Root() + "/Disk/" + b});
    SetList(doc, pairs);
    std::vector<Alert> alerts;
    UIDriver driver;
    // Two actions wait for the same window. The first is used up by OK, and the one queued after
    // the alert cancels the dialog once the alert has been dismissed.
    driver.When("Multiple Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK")); });
    driver.When("StandardAlert", [&](UIDriver& d) { ReadAlert(d, &alerts); });
    driver.When("Multiple Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel")); });
    GetMultipleItems(doc);
    ASSERT_EQ(1u, alerts.size());
    // The expected text is a C string and the recorded one a std::string, so the comparison is by
    // content and not by pointer.
    EXPECT_EQ(c.message, alerts[0].message);
    EXPECT_EQ(c.explanation, alerts[0].explanation);
    // Cancel leaves the document as it was.
    EXPECT_EQ(0, doc->docModified);
    EXPECT_EQ(0, doc->syncMultipleItems);
    // The faulty list is still on the document with its original number of pairs. The refusal
    // neither removes nor repairs a pair.
    EXPECT_EQ(pairs.size(), MultipleItemsPairCount(doc->multItemsArrayH));
  }
}

// The names note.txt and NOTE.TXT count as equal, so the rule that paired files must share a name
// ignores case. The files lie in different folders, which keeps them two distinct items as a pair
// requires.
TEST_F(MultipleItemsTest, FilesOfOneNameButForCaseMakeAPair) {
  Folder("Disk/Files");
  Folder("Disk/B");
  MakeFile(sandbox_.Root() + "/Disk/Files/note.txt");
  MakeFile(sandbox_.Root() + "/Disk/B/NOTE.TXT");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{sandbox_.Root() + "/Disk/Files/note.txt", sandbox_.Root() + "/Disk/B/NOTE.TXT"}});
  // The check needs no window here: a state with the document and the list is enough. The list is
  // the document's own handle, not a copy.
  MultipleItemsState state;
  state.doc = doc;
  state.list = doc->multItemsArrayH;
  EXPECT_TRUE(CheckAllMultipleItems(&state));
}

// The message must still say "folder" and give the name B although nothing is left at that path.
// It also names the side, since the fault concerns one item and not the pair as a whole.
TEST_F(MultipleItemsTest, MissingSideIsNamedByItsKind) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  // The removal has to follow SetList, which reads the folder's catalog data and would fail on a
  // missing item.
  std::filesystem::remove_all(b);
  std::vector<Alert> alerts;
  UIDriver driver;
  // CheckAllMultipleItems puts up the alert itself, so the alert is the one window that needs an
  // answer here.
  driver.When("StandardAlert", [&](UIDriver& d) { ReadAlert(d, &alerts); });
  MultipleItemsState state;
  state.doc = doc;
  state.list = doc->multItemsArrayH;
  EXPECT_FALSE(CheckAllMultipleItems(&state));
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("The folder 'B' of pair 1 (side B) can't be found.", alerts[0].message);
}

// Two runs of the dialog on one document. The first adds a pair and cancels, which shows the
// switch changing in the window but not in the document. The second removes the last pair and
// accepts, which clears the switch in the document.
TEST_F(MultipleItemsTest, AddingAPairTurnsTheSwitchOnAndAnEmptyListTurnsItOff) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(1);
  UIDriver driver;
  // A document without a list shows one pair made from its folders.
  ASSERT_EQ(noErr, Drop(FinderDrag(a), doc, Point{5, 5}));
  ASSERT_EQ(noErr, Drop(FinderDrag(b), doc, Point{5, 5}));
  // The starting values 0 and -1 match neither expected result, so the test can't pass if the
  // action didn't run.
  UInt32 shownPairs = 0;
  SInt32 switchAfterAdd = -1;
  driver.When("Multiple Items", [&](UIDriver& d) {
    // The pairs are counted before Add is clicked, so the 1 expected below is the pair made from
    // the document's folders and not the added one.
    shownPairs = MultipleItemsPairCount(CurrentMultipleItemsState()->list);
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Add"));
    ControlRef box = nullptr;
    const ControlID id{kMultipleItemsSignature, kMultipleItemsSwitchID};
    (void)GetControlByID(UIDriver::FindWindowNamed("Multiple Items"), &id, &box);
    switchAfterAdd = GetControl32BitValue(box);
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ(1u, shownPairs);
  EXPECT_EQ(1, switchAfterAdd);
  EXPECT_EQ(0, doc->syncMultipleItems);  // cancelled

  // The switch is set by hand, so that the 0 found after the dialog can come only from accepting
  // the empty list.
  doc->syncMultipleItems = 1;
  SetList(doc, {{a, b}});
  UIDriver second;
  second.When("Multiple Items", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.ClickRow("Multiple Items", kList, 1));
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Remove"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ(0, doc->syncMultipleItems);
  EXPECT_EQ(0u, MultipleItemsPairCount(doc->multItemsArrayH));
}

// The drop has to happen inside the action, while the dialog is open. It replaces folder B by C on
// side B of the one pair, and OK then carries the change into the document.
TEST_F(MultipleItemsTest, FinderFolderDroppedOnAPairSideSetsThatSide) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B"), c = Folder("Disk/C");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  std::string nameB;
  UInt32 flags = 0;
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    MultipleItemsState* s = CurrentMultipleItemsState();
    WindowRef window = UIDriver::FindWindowNamed("Multiple Items");
    const ControlID id{kMultipleItemsSignature, kMultipleItemsListID};
    ControlRef list = nullptr;
    ASSERT_EQ(noErr, GetControlByID(window, &id, &list));
    Rect row{};
    ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(list, 1, 0, kDataBrowserPropertyEnclosingPart, &row));
    Rect content{};
    (void)GetWindowBounds(window, kWindowContentRgn, &content);
    // The row's bounds are relative to the window's content, while a drop needs a screen position,
    // hence the added content origin. A row from 20 to 60 gives content.top + 40. Thirty pixels in
    // from the right edge lies on B's icon.
    const Point rightHalf{SInt16(content.top + (row.top + row.bottom) / 2), SInt16(content.left + row.right - 30)};
    DragRef drag = FinderDrag(c);
    EXPECT_EQ(noErr, DropOnWindow(drag, window, rightHalf));
    (void)DisposeDrag(drag);
    // Name and flags are copied out here, because the dialog's state no longer exists when
    // GetMultipleItems returns.
    nameB = Utf8(GetMultipleItemPair(s->list, 0)->sideB.Name);
    flags = GetMultipleItemPair(s->list, 0)->pairFlags;
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ("C", nameB);
  // The whole low byte is compared, not just the two folder bits, so a bit left set by dragging
  // would fail the test.
  EXPECT_EQ(UInt32(kPairAFolder | kPairBFolder), flags & 0xFF);  // no highlight left after the drop
  EXPECT_EQ("C", Utf8(doc->folderUniNameB));
  EXPECT_EQ("A", Utf8(doc->folderUniNameA));
}

// The name of the first pair's side A is noted after each key press and tells the order of the
// list. Starting from A1, A2 with row 2 selected, the first press changes nothing, the second
// gives A2, A1, and the third again changes nothing.
TEST_F(MultipleItemsTest, CommandArrowsMoveTheSelectedPairWithinTheList) {
  const std::string a1 = Folder("Disk/A1"), b1 = Folder("Disk/B1"), a2 = Folder("Disk/A2"), b2 = Folder("Disk/B2");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a1, b1}, {a2, b2}});
  std::vector<std::string> firstA;
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    MultipleItemsState* s = CurrentMultipleItemsState();
    EXPECT_EQ(noErr, d.ClickRow("Multiple Items", kList, 2));
    // The key stays down over the three presses and is released before OK is clicked, so that the
    // button gets a plain click.
    d.Hold(cmdKey);
    d.PressKey(31);  // down at the end: nothing
    firstA.push_back(Utf8(GetMultipleItemPair(s->list, 0)->sideA.Name));
    d.PressKey(30);  // up
    firstA.push_back(Utf8(GetMultipleItemPair(s->list, 0)->sideA.Name));
    d.PressKey(30);  // up at the top: nothing
    firstA.push_back(Utf8(GetMultipleItemPair(s->list, 0)->sideA.Name));
    d.Release();
    // Each row keeps its item ID; the selection follows the moved pair.
    EXPECT_EQ(1u, GetMultipleItemPair(s->list, 0)->itemID);
    const ControlID id{kMultipleItemsSignature, kMultipleItemsListID};
    ControlRef list = nullptr;
    (void)GetControlByID(UIDriver::FindWindowNamed("Multiple Items"), &id, &list);
    EXPECT_TRUE(IsDataBrowserItemSelected(list, 1));
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ((std::vector<std::string>{"A1", "A2", "A2"}), firstA);
  EXPECT_EQ("A2", Utf8(MultipleItemsPair(doc->multItemsArrayH, 0)->sideA.Name));
  EXPECT_EQ("A2", Utf8(doc->folderUniNameA));
}

// Choosing the bootable copy turns the list off for the document. The name box is checked before
// and after, since it shows "Multiple Items" just as long as the switch is on.
TEST_F(MultipleItemsTest, BootableCopyStopsSyncingTheList) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(2);
  SetList(doc, {{a, b}});
  doc->syncMultipleItems = 1;
  // Setting the field directly repaints nothing, so the boxes are redrawn by hand before their
  // text is checked.
  RedrawNamesBoxes(doc);
  EXPECT_EQ("Multiple Items", Text(GetMainWindowState(doc)->namesLinesA[0]));
  DocWindowDoubles::grantAuthority = true;
  // The 3 is the item chosen in the menu, while the sync kind stored for it is 4, as the next line
  // shows. The two numberings must not be mixed up.
  ASSERT_EQ(noErr, UIDriver().Click(Title(doc), ControlID{kMainControlSignature, kSyncKindItem}, 3));
  EXPECT_EQ(4, doc->syncKind);
  EXPECT_EQ(0, doc->syncMultipleItems);
  EXPECT_EQ(3, doc->permissionOptions[0]);
  EXPECT_NE("Multiple Items", Text(GetMainWindowState(doc)->namesLinesA[0]));
}

// The mouse routine is called directly with points relative to the window, unlike the drop tests,
// which need screen positions. The chosen file replaces folder B in the dialog's list alone,
// because the dialog is cancelled afterwards.
TEST_F(MultipleItemsTest, ClickOnASideIconChoosesItsItem) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  Folder("Disk/C");
  MakeFile(sandbox_.Root() + "/Disk/C/note.txt");
  MakeFile(sandbox_.Root() + "/Disk/A/note.txt");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  std::string chosenName;
  UInt32 flags = 0;
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver&) {
    MultipleItemsState* s = CurrentMultipleItemsState();
    const ControlID id{kMultipleItemsSignature, kMultipleItemsListID};
    ControlRef list = nullptr;
    ASSERT_EQ(noErr, GetControlByID(UIDriver::FindWindowNamed("Multiple Items"), &id, &list));
    Rect row{};
    ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(list, 1, 0, kDataBrowserPropertyEnclosingPart, &row));
    // A click between the icons does nothing; one on B's icon runs B's chooser.
    EXPECT_FALSE(MultipleItemsMouseDown(s, Point{SInt16(row.top + 4), SInt16((row.left + row.right) / 2)}, 0));
    // This call returns after the chooser has been answered by the next queued action. The name
    // and flags read below are therefore those of the chosen file.
    EXPECT_TRUE(MultipleItemsMouseDown(s, Point{SInt16(row.top + 4), SInt16(row.right - 30)}, 0));
    chosenName = Utf8(GetMultipleItemPair(s->list, 0)->sideB.Name);
    flags = GetMultipleItemPair(s->list, 0)->pairFlags;
  });
  driver.When("NavChooser", [&](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, sandbox_.Root() + "/Disk/C/note.txt"));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
  driver.When("Multiple Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel")); });
  GetMultipleItems(doc);
  EXPECT_EQ("note.txt", chosenName);
  // Masking with both of B's kind bits shows that the file bit was set and the folder bit cleared.
  // A folder paired with a file is thus possible while editing; it is OK that refuses such a pair.
  EXPECT_EQ(UInt32(kPairBFile), flags & (kPairBFile | kPairBFolder));
  // The dialog works on a list of its own: B became note.txt there, yet the document still has B
  // after Cancel.
  EXPECT_EQ("B", Utf8(MultipleItemsPair(doc->multItemsArrayH, 0)->sideB.Name));  // cancelled
}

// A caution, unlike the stop alerts of the list checks, does not keep the dialog open. Once it is
// dismissed the list is accepted, as the folder name A in the document shows.
TEST_F(MultipleItemsTest, AcceptedListSwitchesAliasResolutionOffWithACaution) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  // Both fields start at 1 so that their clearing can be seen at the end.
  doc->multiItemsOption = 1;
  doc->multiItemsByte = 1;
  // The value -1 is no alert type, whereas 0 would already mean a stop alert.
  AlertType type = -1;
  std::string message;
  UIDriver driver;
  driver.When("Multiple Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "OK")); });
  driver.When("StandardAlert", [&](UIDriver& d) {
    DialogRef alert = GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"));
    type = GetStandardAlertType(alert);
    message = GetDialogItemShownText(alert, 5);
    EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", "OK"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ(kAlertCautionAlert, type);
  EXPECT_EQ("The document's aliases will no longer be resolved.", message);
  EXPECT_EQ(0, doc->multiItemsOption);
  EXPECT_EQ(0, doc->multiItemsByte);
  EXPECT_EQ("A", Utf8(doc->folderUniNameA));
}

// The order of the three drops matters. The first succeeds and makes B the side last highlighted;
// the next two must be refused instead of falling back on it. Folder E differs from C, so a
// wrongly accepted drop would show in the name of side B.
TEST_F(MultipleItemsTest, DropReleasedOverNoPairSideIsRefused) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B"), c = Folder("Disk/C"), e = Folder("Disk/E");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  // The value 1 is neither noErr nor dragNotAcceptedErr, so a drop that was not carried out can't
  // pass for either result.
  OSErr onB = 1, below = 1, between = 1;
  std::string nameB;
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    WindowRef window = UIDriver::FindWindowNamed("Multiple Items");
    ControlRef list = nullptr;
    ASSERT_EQ(noErr, GetControlByID(window, &kList, &list));
    Rect row{};
    ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(list, 1, 0, kDataBrowserPropertyEnclosingPart, &row));
    Rect content{};
    (void)GetWindowBounds(window, kWindowContentRgn, &content);
    const SInt16 v = SInt16(content.top + (row.top + row.bottom) / 2);
    // A new drag is made for each drop and disposed of afterwards. The result is kept in a
    // variable so that it outlives the disposal.
    auto drop = [&](const std::string& path, Point where) {
      DragRef drag = FinderDrag(path);
      const OSErr err = DropOnWindow(drag, window, where);
      (void)DisposeDrag(drag);
      return err;
    };
    // B's icon was the last side highlighted; later drops away from any side
    // must not land there.
    onB = drop(c, Point{v, SInt16(content.left + row.right - 30)});
    // The horizontal position is the same as for the successful drop, and just the height differs:
    // 200 pixels down is below the single row. The drop after it does the reverse, keeping the
    // row's height but landing midway between the icons.
    below = drop(e, Point{SInt16(content.top + 200), SInt16(content.left + row.right - 30)});
    between = drop(e, Point{v, SInt16(content.left + (row.left + row.right) / 2)});
    nameB = Utf8(GetMultipleItemPair(CurrentMultipleItemsState()->list, 0)->sideB.Name);
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel"));
  });
  GetMultipleItems(doc);
  EXPECT_EQ(noErr, onB);
  EXPECT_EQ(dragNotAcceptedErr, below);
  EXPECT_EQ(dragNotAcceptedErr, between);
  EXPECT_EQ("C", nameB);
}

}  // namespace

namespace {

TEST_F(MultipleItemsTest, OptionThatCantBeCombinedWithAListInUseShowsACautionAlert) {
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{Folder("A/One"), Folder("B/One")}});
  doc->syncMultipleItems = 1;
  std::string message, explanation;
  // The plain type is a deliberate start value, because the test expects a caution and would fail
  // if the alert were not read.
  AlertType type = kAlertPlainAlert;
  UIDriver driver;
  driver.When("StandardAlert", [&](UIDriver& d) {
    DialogRef alert = GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert"));
    ASSERT_NE(nullptr, alert);
    type = GetStandardAlertType(alert);
    ControlRef text = nullptr;
    (void)GetDialogItemAsControl(alert, 6, &text);
    message = GetDialogItemShownText(alert, 5);
    explanation = text ? GetControlTextUTF8(text) : "";
    EXPECT_EQ(noErr, d.ClickButtonTitled("StandardAlert", "OK"));
  });
  ShowMultipleItemsInUseAlert();
  // No action is left waiting, which proves that the alert really came up and was answered.
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(kAlertCautionAlert, type);
  EXPECT_EQ("This option can't be combined with multiple items.", message);
  EXPECT_EQ("Resolving aliases can't be combined with multiple items.", explanation);
  // The alert changes nothing of the document.
  EXPECT_EQ(1, doc->syncMultipleItems);
  EXPECT_EQ(1u, MultipleItemsPairCount(doc->multItemsArrayH));
}

}  // namespace

namespace {

TEST_F(MultipleItemsTest, TheWindowKeepsItsSmallestSizeAndTheListTakesTheRoom) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    WindowRef w = UIDriver::FindWindowNamed("Multiple Items");
    ControlRef list = nullptr, ok = nullptr;
    ASSERT_EQ(noErr, GetControlByID(w, &kList, &list));
    // Control 7 of the dialog is its OK button, looked up by ID because its bounds are needed.
    const ControlID okID{kMultipleItemsSignature, 7};
    ASSERT_EQ(noErr, GetControlByID(w, &okID, &ok));
    Rect content, listBefore, okBefore;
    GetWindowBounds(w, kWindowContentRgn, &content);
    GetControlBounds(list, &listBefore);
    GetControlBounds(ok, &okBefore);
    // Larger: the list grows by as much, OK follows the corner.
    Rect larger{content.top, content.left, SInt16(content.bottom + 40), SInt16(content.right + 60)};
    ASSERT_EQ(noErr, SetWindowBounds(w, kWindowContentRgn, &larger));
    Rect listAfter, okAfter;
    GetControlBounds(list, &listAfter);
    GetControlBounds(ok, &okAfter);
    // The list stretches: its right and bottom edges move by 60 and 40. The button moves without
    // being stretched, which is why its left and top edges are compared.
    EXPECT_EQ(listBefore.right + 60, listAfter.right);
    EXPECT_EQ(listBefore.bottom + 40, listAfter.bottom);
    EXPECT_EQ(okBefore.left + 60, okAfter.left);
    EXPECT_EQ(okBefore.top + 40, okAfter.top);
    // Smaller than the smallest: 520 by 300.
    Rect smaller{content.top, content.left, SInt16(content.top + 100), SInt16(content.left + 200)};
    ASSERT_EQ(noErr, SetWindowBounds(w, kWindowContentRgn, &smaller));
    // The bounds are read back because the window does not take the size it was given. Asked for
    // 200 by 100, it must come out as 520 by 300.
    GetWindowBounds(w, kWindowContentRgn, &content);
    EXPECT_EQ(520, content.right - content.left);
    EXPECT_EQ(300, content.bottom - content.top);
    GetControlBounds(ok, &okAfter);
    // Control bounds are relative to the window, so they can be compared with its width and height
    // directly. OK has to remain reachable at the smallest size.
    EXPECT_LE(okAfter.right, 520);
    EXPECT_LE(okAfter.bottom, 300);
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel"));
  });
  GetMultipleItems(doc);
}

TEST_F(MultipleItemsTest, CommandClickOnASideIconShowsItsPathMenuAndNoChooser) {
  const std::string a = Folder("Disk/A"), b = Folder("Disk/B");
  DocWinInfo* doc = NewDocument(1);
  SetList(doc, {{a, b}});
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    MultipleItemsState* s = CurrentMultipleItemsState();
    ControlRef list = nullptr;
    ASSERT_EQ(noErr, GetControlByID(UIDriver::FindWindowNamed("Multiple Items"), &kList, &list));
    Rect row{}, content{};
    ASSERT_EQ(noErr, GetDataBrowserItemPartBounds(list, 1, 0, kDataBrowserPropertyEnclosingPart, &row));
    GetWindowBounds(UIDriver::FindWindowNamed("Multiple Items"), kWindowContentRgn, &content);
    struct Case {
      Point where;
      bool handled;
    };
    // The two points differ both across and down, by one pixel in height, so the menu position
    // left over from the first click can't pass for that of the second.
    const Case cases[] = {{Point{SInt16(row.top + 4), SInt16(row.left + 8)}, true},
                          {Point{SInt16(row.top + 5), SInt16(row.right - 30)}, false}};
    for (const Case& c : cases) {
      EXPECT_EQ(c.handled, bool(MultipleItemsMouseDown(s, c.where, cmdKey)));
      Point place{};
      SInt16 item = 0;
      GetLastPopUpMenuPlace(&place, &item);
      // The menu's place is in screen coordinates and the click is relative to the window, hence
      // the added content origin.
      EXPECT_EQ(content.top + c.where.v, place.v);
      EXPECT_EQ(content.left + c.where.h, place.h);
    }
    // No chooser ran: the window in front is still the dialog.
    EXPECT_EQ(UIDriver::FindWindowNamed("Multiple Items"), FrontWindow());
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel"));
  });
  GetMultipleItems(doc);
}

// The display back end draws the dialog's rows as the dialog paints them:
// the test keeps its picture (in TALVANE_SNAPSHOT_DIR when set).
TEST_F(MultipleItemsTest, SnapshotShowsTheRowsAsTheDialogDrawsThem) {
  const std::string a = Folder("Disk/Photos"), b = Folder("Backup/Photos");
  const std::string c = Folder("Disk/Letters"), e = Folder("Backup/Letters");
  DocWinInfo* doc = NewDocument(2);
  SetList(doc, {{a, b}, {c, e}});
  std::vector<std::string> drawn;
  UIDriver driver;
  driver.When("Multiple Items", [&](UIDriver& d) {
    WindowRef w = UIDriver::FindWindowNamed("Multiple Items");
    ControlRef list = nullptr;
    ASSERT_EQ(noErr, GetControlByID(w, &kList, &list));
    const DataBrowserItemID second = 2;
    (void)SetDataBrowserSelectedItems(list, 1, &second, kDataBrowserItemsAssign);
    // The text is collected from the window's drawing operations, so the test sees what was
    // painted and not what the list stores.
    for (const DrawOp& op : GetWindowDisplayList(w))
      if (op.kind == DrawOp::kText) drawn.push_back(op.text);
    const std::string png = sandbox_.Root() + "/MultipleItems.png";
    ASSERT_EQ(noErr, WriteWindowSnapshot(w, png));
    // The limit of 1000 bytes is a rough check that the picture has some content; the pixels
    // themselves are not compared.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    if (const char* keep = std::getenv("TALVANE_SNAPSHOT_DIR")) {
      EXPECT_EQ(noErr, WriteWindowSnapshot(w, std::string(keep) + "/MultipleItems.png"));
    }
    EXPECT_EQ(noErr, d.ClickButtonTitled("Multiple Items", "Cancel"));
  });
  GetMultipleItems(doc);
  auto count = [&](const std::string& text) { return std::count(drawn.begin(), drawn.end(), text); };
  // Both sides of a pair have the same folder name, so each name must be drawn at least twice.
  // More is allowed, as the name may occur elsewhere in the window.
  EXPECT_GE(count("Photos"), 2);
  EXPECT_GE(count("Letters"), 2);
}

}  // namespace
