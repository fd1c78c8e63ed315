// The document window through the UI driver: a new document's defaults in
// its controls and boxes, the sync-kind pop-up with its saved master and the
// administrator rights it needs, the master boxes, Return and the drops.
#include "DocWindowFixture.h"
#include "AppMenus.h"
#include "Appearance.h"
#include "DateTimeUtils.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FilterRecords.h"
#include "Menus.h"
#include "PathPopUps.h"

#include <unistd.h>

namespace {

// One row of expected defaults. The pop-up's order is not the order of the kinds: kinds 1 to 5
// stand at items 1, 2, 5, 3 and 4, so tests below click item 3 to get kind 4.
struct KindCase {
  UInt16 kind;
  SInt32 popupItem;
  SInt32 masterA, masterB;
  SInt32 preview;
  bool previewEnabled;
  const char* startTitle;
  SInt16 arrowPicture;
};

TEST_F(DocWindowTest, NewDocumentOfEachKindShowsItsDefaults) {
  const KindCase cases[] = {
      {1, 1, 0, 0, 1, true, "Start", 257},   {2, 2, 1, 0, 1, true, "Copy...", 258},
      {3, 5, 0, 0, 1, true, "Start", 257},   {4, 3, 1, 0, 0, true, "Copy Now", 258},
      {5, 4, 0, 0, 1, false, "Verify", 257},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    DocWinInfo* doc = NewDocument(c.kind);
    ASSERT_NE(nullptr, GetMainWindowState(doc));
    const std::string title = Title(doc);
    ASSERT_NE(nullptr, UIDriver::FindWindowNamed(title)) << title;
    EXPECT_EQ(c.kind, doc->syncKind);
    EXPECT_EQ(c.popupItem, GetControl32BitValue(Control(doc, kSyncKindItem)));
    EXPECT_EQ(c.masterA, GetControl32BitValue(Control(doc, kMasterAItem)));
    EXPECT_EQ(c.masterB, GetControl32BitValue(Control(doc, kMasterBItem)));
    EXPECT_EQ(c.preview, GetControl32BitValue(Control(doc, kPreviewItem)));
    EXPECT_EQ(c.previewEnabled, bool(IsControlEnabled(Control(doc, kPreviewItem))));
    EXPECT_EQ(c.startTitle, GetControlTextUTF8(Control(doc, kStartItem)));
    EXPECT_EQ(c.arrowPicture, GetMainWindowState(doc)->arrowPicture);
    // Kinds 1 and 5 have no master, so their master boxes are disabled as well as unchecked; kind
    // 3 starts unchecked but can be given one.
    const bool masters = c.kind == 2 || c.kind == 3 || c.kind == 4;
    EXPECT_EQ(masters, bool(IsControlEnabled(Control(doc, kMasterAItem))));
    EXPECT_EQ(0, doc->docModified);
    // Folder B is unchosen in every kind; folder A too except in a backup,
    // whose side A is the startup volume when it can be found.
    EXPECT_EQ("Folder B", Text(GetMainWindowState(doc)->namesLinesB[0]));
    if (c.kind != 4) {
      EXPECT_EQ("Folder A", Text(GetMainWindowState(doc)->namesLinesA[0]));
    } else {
      // The startup volume's root, as a whole disk whose icon is made at the
      // next update.
      HFSUniStr255 startup{};
      FSVolumeRefNum vRef = 0;
      // Volume index 1 serves as the startup volume, the same entry the document is expected to
      // have chosen.
      ASSERT_EQ(noErr, FSGetVolumeInfo(0, 1, &vRef, kFSVolInfoNone, nullptr, &startup, nullptr));
      EXPECT_EQ(Utf8(startup), Utf8(doc->folderUniNameA));
      EXPECT_EQ(Utf8(startup), Text(GetMainWindowState(doc)->namesLinesA[0]));
      EXPECT_EQ(vRef, doc->vRefNumA);
      EXPECT_EQ(1, doc->folderAIsVolume);
      EXPECT_NE(nullptr, doc->folderPathA);
      EXPECT_TRUE(GetMainWindowState(doc)->refreshIconA);
      EXPECT_EQ(1, doc->folderFilterDontCopy.AnyChecked);
      EXPECT_EQ(1, doc->folderFilterDontCopy.NameRulesOn);
      EXPECT_EQ(4, doc->folderFilterDontCopy.DefaultRuleKind);
    }
    // dropBoxB tells which side the next drop outside the boxes fills. A backup already has its
    // folder A, so its first drop goes to B.
    EXPECT_EQ(c.kind == 4 ? 1 : 0, doc->dropBoxB);
    // The rules lie one after another in the handle, so its size gives their number; no handle
    // means no rules.
    const UInt32 rules = doc->dontCopyFolderNames ? UInt32(GetHandleSize(doc->dontCopyFolderNames) / sizeof(FilterRule)) : 0;
    if (c.kind == 4) {
      ASSERT_EQ(1u, rules);
      const FilterRule* rule = reinterpret_cast<const FilterRule*>(*doc->dontCopyFolderNames);
      EXPECT_EQ("Mobile Documents", Utf8(rule->Pattern));
    } else {
      EXPECT_EQ(0u, rules);
    }
  }
}

TEST_F(DocWindowTest, KindSwitchedAwayAndBackRestoresTheMasterSide) {
  DocWinInfo* doc = NewDocument(2);
  UIDriver driver;
  const std::string w = Title(doc);
  // The click runs the dialog and returns once it is closed, so the answer is queued before it.
  // HasPendingActions then shows that the dialog did appear: an answer still waiting would mean
  // that nothing was asked.
  driver.When("Change Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Change Master", 1)); });
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kMasterBItem}));
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(2, doc->masterSide);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterBItem)));
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kMasterAItem)));
  EXPECT_EQ(1, doc->docModified);
  // The arrow's picture number is 257 plus the master side: 257 for none, 258 for A, 259 for B.
  EXPECT_EQ(259, GetMainWindowState(doc)->arrowPicture);

  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kSyncKindItem}, 1));  // two-way
  EXPECT_EQ(1, doc->syncKind);
  // The two-way kind clears masterSide, yet going back to kind 2 brings the 2 again without a new
  // dialog, so the side is kept somewhere other than in this field.
  EXPECT_EQ(0, doc->masterSide);
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kMasterBItem)));
  EXPECT_EQ(257, GetMainWindowState(doc)->arrowPicture);

  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kSyncKindItem}, 2));  // back to one-way
  EXPECT_EQ(2, doc->syncKind);
  EXPECT_EQ(2, doc->masterSide);
  EXPECT_EQ(0, doc->noMaster);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterBItem)));
  EXPECT_EQ(259, GetMainWindowState(doc)->arrowPicture);
  EXPECT_EQ(0, DocWindowDoubles::authorityAsked);
}

// The arrow box shows the arrow's picture at its top-left; a move from the
// master carries the move label above it.
TEST_F(DocWindowTest, TheArrowBoxDrawsItsPictureAndTheMoveLabel) {
  DocWinInfo* doc = NewDocument(2);
  // The fields are set directly and the arrow box alone is redrawn after the list is cleared, so
  // the list holds just what that box draws.
  doc->masterSide = 1;
  doc->directionReversed = 1;
  MainWindowState* s = GetMainWindowState(doc);
  WindowRef w = WindowOf(doc);
  ClearWindowDisplayList(w);
  SetPort(w);
  RedrawSyncArrow(&s->arrow);
  const DrawOp* picture = nullptr;
  bool label = false;
  for (const DrawOp& op : GetWindowDisplayList(w)) {
    if (op.kind == DrawOp::kPicture) picture = &op;
    if (op.kind == DrawOp::kText && op.text == "Move") label = op.size == 9;
  }
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(258, picture->resourceID);
  EXPECT_EQ(s->arrow.top, picture->rect.top);
  EXPECT_EQ(s->arrow.left, picture->rect.left);
  EXPECT_TRUE(label);
  doc->directionReversed = 0;
  ClearWindowDisplayList(w);
  RedrawSyncArrow(&s->arrow);
  for (const DrawOp& op : GetWindowDisplayList(w)) EXPECT_NE("Move", op.text);
}

TEST_F(DocWindowTest, CheckedMasterBoxOfAOneWayCopyStaysChecked) {
  DocWinInfo* doc = NewDocument(2);
  UIDriver driver;
  // A one-way copy needs a master, so a click on the box already checked neither clears it nor
  // marks the document.
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kMasterAItem}));
  EXPECT_EQ(1, doc->masterSide);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterAItem)));
  EXPECT_EQ(0, doc->docModified);
}

TEST_F(DocWindowTest, BootableCopyNeedsAdministratorRights) {
  for (bool grant : {false, true}) {
    SCOPED_TRACE(grant);
    DocWinInfo* doc = NewDocument(1);
    DocWindowDoubles::grantAuthority = grant;
    DocWindowDoubles::authorityAsked = 0;
    UIDriver driver;
    // Item 3 is kind 4. If the rights are refused the pop-up must show item 1 again, to match the
    // unchanged kind; if they are granted, the kind, runAsRoot and the modified mark change
    // together.
    ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kSyncKindItem}, 3));
    EXPECT_EQ(1, DocWindowDoubles::authorityAsked);
    EXPECT_EQ(grant ? 4 : 1, doc->syncKind);
    EXPECT_EQ(grant ? 3 : 1, GetControl32BitValue(Control(doc, kSyncKindItem)));
    EXPECT_EQ(grant ? 1 : 0, doc->runAsRoot);
    EXPECT_EQ(grant ? 1 : 0, doc->docModified);
  }
}

TEST_F(DocWindowTest, RunningAsRootAsksRightsForEveryKindChange) {
  DocWinInfo* doc = NewDocument(4);
  // Kind 4 sets runAsRoot by itself. While it is set, even a change to a kind that needs no rights
  // asks first; once granted, leaving kind 4 also clears it.
  ASSERT_EQ(1, doc->runAsRoot);
  DocWindowDoubles::grantAuthority = false;
  UIDriver driver;
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kSyncKindItem}, 1));
  EXPECT_EQ(4, doc->syncKind);
  EXPECT_EQ(3, GetControl32BitValue(Control(doc, kSyncKindItem)));
  DocWindowDoubles::grantAuthority = true;
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kSyncKindItem}, 1));
  EXPECT_EQ(1, doc->syncKind);
  EXPECT_EQ(0, doc->runAsRoot);
}

TEST_F(DocWindowTest, ArrowOfMasterOptionalKindCyclesTheMaster) {
  DocWinInfo* doc = NewDocument(3);
  const Point arrow = Centre(GetMainWindowState(doc)->arrow);
  // A new document of kind 3 has master side 0, so the clicks lead from 0 to 1, 2, 0 and 1. The
  // fourth shows that the cycle starts over.
  const UInt16 expected[] = {1, 2, 0, 1};
  int confirmations = 0;
  for (UInt16 side : expected) {
    // A driver for each round keeps an answer that was queued but not needed from serving a later
    // click.
    UIDriver driver;
    driver.When("Change Master", [&](UIDriver& d) {
      ++confirmations;
      EXPECT_EQ(noErr, d.ClickItem("Change Master", 1));
    });
    MainWindowContentClick(arrow, 0);
    EXPECT_EQ(side == 2 ? 1 : 0, confirmations);  // only A to B asks
    confirmations = 0;
    EXPECT_EQ(side, doc->masterSide);
    EXPECT_EQ(side == 0 ? 1 : 0, doc->noMaster);
    EXPECT_EQ(SInt16(257 + side), GetMainWindowState(doc)->arrowPicture);
  }
}

TEST_F(DocWindowTest, ReturnStartsOnlyWhileStartIsEnabled) {
  DocWinInfo* doc = NewDocument(1);
  MainWindowKeyDown(13);
  EXPECT_EQ(1, DocWindowDoubles::starts);
  EXPECT_EQ(0, DocWindowDoubles::startOptions[0]);
  EXPECT_EQ(0, DocWindowDoubles::startOptions[1]);
  EnableDocStartButton(doc, false);
  // The count stays at 1: Return follows the button's state and does not start a run by itself.
  MainWindowKeyDown(13);
  EXPECT_EQ(1, DocWindowDoubles::starts);
}

TEST_F(DocWindowTest, TwoDropsOutsideTheBoxesFillBothSidesInTurn) {
  const std::string one = Folder("Disk/One"), two = Folder("Disk/Two");
  struct Case {
    UInt16 kind;
    const char* firstSide;
  };
  // A kind 1 document sends its first loose drop to A and the second to B; kind 4 starts with
  // dropBoxB set and goes the other way round. The point 5, 5 lies outside both boxes.
  for (Case c : {Case{1, "A"}, Case{4, "B"}}) {
    SCOPED_TRACE(c.kind);
    DocWinInfo* doc = NewDocument(c.kind);
    doc->runAsRoot = 0;  // no administrator prompt for this test
    const Point outside{5, 5};
    ASSERT_EQ(noErr, Drop(FinderDrag(one), doc, outside));
    ASSERT_EQ(noErr, Drop(FinderDrag(two), doc, outside));
    const bool aFirst = std::string(c.firstSide) == "A";
    EXPECT_EQ(aFirst ? "One" : "Two", Utf8(doc->folderUniNameA));
    EXPECT_EQ(aFirst ? "Two" : "One", Utf8(doc->folderUniNameB));
    EXPECT_NE(nullptr, doc->folderPathA);
    EXPECT_NE(nullptr, doc->folderPathB);
    EXPECT_EQ(1, doc->docModified);
    EXPECT_EQ(aFirst ? "Two" : "One", Text(GetMainWindowState(doc)->namesLinesB[0]));
  }
}

TEST_F(DocWindowTest, DropOnABoxChoosesThatSide) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  // In a new kind 1 document a loose drop would go to A, so finding the folder in B proves that
  // the box decides.
  ASSERT_EQ(noErr, Drop(FinderDrag(one), doc, Centre(GetMainWindowState(doc)->iconB)));
  EXPECT_EQ("One", Utf8(doc->folderUniNameB));
  EXPECT_EQ("Folder A", Utf8(doc->folderUniNameA));
  EXPECT_EQ(0, doc->dropBoxB);  // the next drop outside the boxes goes to A
}

TEST_F(DocWindowTest, FinderFileIsRefused) {
  Folder("Disk");
  const std::string file = sandbox_.Root() + "/Disk/note.txt";
  // The file is really made, so the refusal comes from its being a file and not from a missing
  // item.
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  DocWinInfo* doc = NewDocument(1);
  EXPECT_EQ(dragNotAcceptedErr, Drop(FinderDrag(file, FourCC("TEXT")), doc, Point{5, 5}));
  EXPECT_EQ("Folder A", Utf8(doc->folderUniNameA));
  EXPECT_EQ(0, doc->docModified);
}

TEST_F(DocWindowTest, RefusedRightsRefuseTheDropOfARootDocument) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  // No rights are granted here, so the authority double refuses, and the drop is turned down
  // before folder A or the modified mark changes.
  doc->runAsRoot = 1;
  EXPECT_EQ(dragNotAcceptedErr, Drop(FinderDrag(one), doc, Point{5, 5}));
  EXPECT_EQ("Folder A", Utf8(doc->folderUniNameA));
  EXPECT_EQ(0, doc->docModified);
}

TEST_F(DocWindowTest, FolderIconDraggedToAnotherWindowCopiesTheSide) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* source = NewDocument(1);
  ASSERT_EQ(noErr, Drop(FinderDrag(one), source, Point{5, 5}));
  ASSERT_EQ("One", Utf8(source->folderUniNameA));
  DocWinInfo* target = NewDocument(1);
  ASSERT_NE(source, target);

  // The drop point must be global, worked out from the target's window. The source is then made
  // current, because MainWindowContentClick takes a point without a window, and the newer document
  // would otherwise get the click.
  SetNextDragDestination(WindowOf(target), Global(target, Centre(GetMainWindowState(target)->iconB)));
  (void)SetCurrentDocument(WindowOf(source));
  MainWindowContentClick(Centre(GetMainWindowState(source)->iconA), 0);
  (void)RunCurrentEventLoop(0);
  EXPECT_EQ(0, DocWindowDoubles::folderDialogs);  // a drag is no click
  EXPECT_EQ("One", Utf8(target->folderUniNameB));
  EXPECT_EQ("Folder A", Utf8(target->folderUniNameA));
  EXPECT_EQ(source->volumeIDA, target->volumeIDB);
  ASSERT_NE(nullptr, target->folderPathB);
  // Two documents must not share a handle: disposing of the path in one would leave the other with
  // a dead handle.
  EXPECT_NE(source->folderPathA, target->folderPathB);  // a copy, not the same handle
  EXPECT_EQ(1, target->docModified);

  // A plain click (nowhere to drop) opens the folder dialog.
  (void)SetCurrentDocument(WindowOf(source));
  MainWindowContentClick(Centre(GetMainWindowState(source)->iconA), 0);
  EXPECT_EQ(1, DocWindowDoubles::folderDialogs);
}

TEST_F(DocWindowTest, OwnFolderIconGoesOnlyToTheOtherBox) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  ASSERT_EQ(noErr, Drop(FinderDrag(one), doc, Point{5, 5}));
  // The mark left by the drop above is cleared, so a 0 after each drag proves that letting go
  // beside the boxes or on the icon's own box changes nothing.
  doc->docModified = 0;
  MainWindowState* s = GetMainWindowState(doc);
  for (Point where : {Point{5, 5}, Centre(s->iconA)}) {
    SetNextDragDestination(WindowOf(doc), Global(doc, where));
    MainWindowContentClick(Centre(s->iconA), 0);
    EXPECT_EQ("Folder B", Utf8(doc->folderUniNameB));
    EXPECT_EQ(0, doc->docModified);
  }
  SetNextDragDestination(WindowOf(doc), Global(doc, Centre(s->iconB)));
  MainWindowContentClick(Centre(s->iconA), 0);
  EXPECT_EQ("One", Utf8(doc->folderUniNameB));
  EXPECT_EQ(1, doc->docModified);
}

TEST_F(DocWindowTest, CommandClickOnAnIconNeverOpensTheFolderDialog) {
  DocWinInfo* doc = NewDocument(1);
  // The plain click after this one shows that the point does lie on the icon, so it is the command
  // key that keeps the dialog away.
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconA), cmdKey);
  EXPECT_EQ(0, DocWindowDoubles::folderDialogs);
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconA), 0);
  EXPECT_EQ(1, DocWindowDoubles::folderDialogs);
}

TEST_F(DocWindowTest, CommandClickOnAnIconShowsTheFoldersPathMenu) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  DocWindowDoubles::chosenFolder = one;
  const Rect box = GetMainWindowState(doc)->iconB;
  MainWindowContentClick(Centre(box), 0);
  ASSERT_EQ("One", Utf8(doc->folderUniNameB));
  auto lastMenu = [] {
    Point place{};
    SInt16 item = 0;
    GetLastPopUpMenuPlace(&place, &item);
    return place;
  };
  // The folder found: its menu ends with the entry that reveals it.
  static std::string revealed;
  // The action's lambda captures nothing, so it reports through a static string, which has to be
  // emptied by hand.
  revealed.clear();
  SetRevealItemAction([](const FSRef* item) {
    char path[1024] = {};
    if (FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path) == noErr) revealed = path;
  });
  // The click is off the box's corner by 3 and 4, and the later one by 5 and 6, so a menu placed
  // at the corner, or left over from the first click, would be noticed.
  const Point click{SInt16(box.top + 3), SInt16(box.left + 4)};
  // The position of the reveal entry depends on how deep the sandbox lies, so the items are tried
  // in turn until one fires the action. Item 39 is the last one tried.
  for (MenuItemIndex reveal = 2; reveal < 40 && revealed.empty(); ++reveal) {
    SetNextMenuChoice(kPathMenuID, reveal);
    MainWindowContentClick(click, cmdKey);
  }
  SetRevealItemAction(nullptr);
  // Both paths are resolved first, since one may go through a symbolic link that the other
  // doesn't.
  EXPECT_EQ(std::filesystem::canonical(one), std::filesystem::canonical(revealed));
  EXPECT_EQ(Global(doc, click).v, lastMenu().v);
  EXPECT_EQ(Global(doc, click).h, lastMenu().h);
  // Gone from the disk: the menu of the stored names, at the new click.
  std::filesystem::rename(one, one + " moved");
  const Point again{SInt16(box.top + 5), SInt16(box.left + 6)};
  MainWindowContentClick(again, cmdKey);
  EXPECT_EQ(Global(doc, again).v, lastMenu().v);
  EXPECT_EQ(Global(doc, again).h, lastMenu().h);
  EXPECT_EQ(1, DocWindowDoubles::folderDialogs);
  EXPECT_EQ(1, doc->docModified);  // only the choice marked it
}

TEST_F(DocWindowTest, DeclinedMasterChangeKeepsTheMasterAndDontShowAgainIsRemembered) {
  DocWinInfo* doc = NewDocument(2);
  const std::string w = Title(doc);
  {
    UIDriver driver;
    // Item 2 declines the change. The field has to keep its value and both boxes have to agree
    // with it again, though the click was on B.
    driver.When("Change Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Change Master", 2)); });
    ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kMasterBItem}));
  }
  EXPECT_EQ(1, doc->masterSide);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterAItem)));
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kMasterBItem)));
  EXPECT_EQ(0, doc->docModified);
  {
    UIDriver driver;
    // The two answers are used in order on the same dialog: item 4 ticks its box and leaves it
    // open, then item 1 confirms.
    driver.When("Change Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Change Master", 4)); });
    driver.When("Change Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Change Master", 1)); });
    ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kMasterBItem}));
  }
  EXPECT_EQ(2, doc->masterSide);
  EXPECT_EQ(1u, GetPrefsRecord()->pDontShowWarnings & 1);
  // Asked no more.
  ASSERT_EQ(noErr, UIDriver().Click(w, ControlID{kMainControlSignature, kMasterAItem}));
  // No answer was queued for this click, yet the master changed, so no confirmation was needed.
  EXPECT_EQ(1, doc->masterSide);
  EXPECT_EQ(nullptr, UIDriver::FindWindowNamed("Change Master"));
}

TEST_F(DocWindowTest, MasterBoxesOfMasterOptionalKindSetAndClearTheMaster) {
  DocWinInfo* doc = NewDocument(3);
  const std::string w = Title(doc);
  // One click and the state expected after it. The steps run on one document, so each starts from
  // the result of the one before.
  struct Step {
    SInt32 box;
    DialogItemIndex answer;  // 0: no dialog expected
    UInt16 masterSide;
    UInt8 noMaster;
  };
  const Step steps[] = {
      {kMasterAItem, 2, 0, 1},  // declined: as it was
      {kMasterAItem, 1, 1, 0},
      {kMasterBItem, 1, 2, 0},
      {kMasterBItem, 0, 2, 1},  // unchecked: the side stays, unchecked
  };
  for (const Step& step : steps) {
    UIDriver driver;
    bool asked = false;
    // The answer is queued only where a dialog is expected; asked then shows that it really came.
    if (step.answer)
      driver.When("Set Master", [&](UIDriver& d) {
        asked = true;
        EXPECT_EQ(noErr, d.ClickItem("Set Master", step.answer));
      });
    ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, step.box}));
    EXPECT_EQ(step.answer != 0, asked);
    EXPECT_EQ(step.masterSide, doc->masterSide);
    EXPECT_EQ(step.noMaster, doc->noMaster);
    // In the last step masterSide is still 2 while noMaster is 1, so masterSide alone doesn't say
    // whether a master is in force. The boxes go by both fields, and the delete switch by
    // noMaster.
    EXPECT_EQ(!step.noMaster && step.masterSide == 1, GetControl32BitValue(Control(doc, kMasterAItem)) == 1);
    EXPECT_EQ(!step.noMaster && step.masterSide == 2, GetControl32BitValue(Control(doc, kMasterBItem)) == 1);
    EXPECT_EQ(!step.noMaster, bool(IsControlEnabled(Control(doc, kDeleteExtraItem))));
  }
}

TEST_F(DocWindowTest, ChosenFolderIsStoredAndForgetsTheFastScanState) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  DocWindowDoubles::chosenFolder = one;
  for (int round = 0; round < 2; ++round) {  // the same folder again too
    SCOPED_TRACE(round);
    doc->docModified = 0;
    doc->newFastScanInfoH = nullptr;
    // A state and a path are planted in each round, so that the null checks after the click can't
    // pass merely because nothing was there.
    Handle state = NewHandle(8);
    WriteFastScanState(doc, state);
    ASSERT_NE(nullptr, doc->fastScanInfoH);
    doc->unixPathB = NewHandle(4);
    MainWindowContentClick(Centre(GetMainWindowState(doc)->iconB), 0);
    EXPECT_EQ("One", Utf8(doc->folderUniNameB));
    EXPECT_EQ("One", Text(doc->folderNameB));
    EXPECT_EQ(0, doc->folderBIsVolume);
    EXPECT_EQ(nullptr, doc->fastScanInfoH);
    EXPECT_EQ(nullptr, doc->unixPathB);
    EXPECT_EQ(1, doc->docModified);
    EXPECT_EQ("One", Text(GetMainWindowState(doc)->namesLinesB[0]));
    // A folder that is not a volume's root shows its volume below its name.
    EXPECT_EQ("on " + Utf8(doc->volumeUniNameB), Text(GetMainWindowState(doc)->namesLinesB[1]));
    // The local volume's device name is kept as UTF-16 units.
    char device[256] = {};
    // The check goes both ways: a volume with a device name must have it stored, and one without
    // must have no handle at all.
    if (FSGetDiskIDForVolume(doc->vRefNumB, device, sizeof device) == noErr) {
      ASSERT_NE(nullptr, doc->DiskBLocalMountH);
      const Size n = GetHandleSize(doc->DiskBLocalMountH) / 2;
      std::string units;
      for (Size i = 0; i < n; ++i) units += char(reinterpret_cast<const UniChar*>(*doc->DiskBLocalMountH)[i]);
      EXPECT_EQ(std::string(device), units);
    } else {
      EXPECT_EQ(nullptr, doc->DiskBLocalMountH);
    }
  }
  Handle local = NewHandle(4);
  UpdateLocalVolumeMountInfo(true, doc->vRefNumB, &local);  // a server volume keeps none
  EXPECT_EQ(nullptr, local);
  EXPECT_EQ(2, DocWindowDoubles::folderDialogs);
}

TEST_F(DocWindowTest, NamesBoxOfAListShowsADiskLineOnlyForOneVolume) {
  DocWinInfo* doc = NewDocument(1);
  doc->syncMultipleItems = 1;
  // Both sides get a volume name, so the missing second line of B can come only from
  // multiItemsWord.
  UTF8ToUniStr("Disk", &doc->volumeUniNameA);
  UTF8ToUniStr("Disk", &doc->volumeUniNameB);
  doc->multiItemsWord = 1;  // all A items on one volume, B items not
  RedrawNamesBoxes(doc);
  MainWindowState* s = GetMainWindowState(doc);
  EXPECT_EQ("Multiple Items", Text(s->namesLinesA[0]));
  EXPECT_EQ("on Disk", Text(s->namesLinesA[1]));
  EXPECT_EQ("Multiple Items", Text(s->namesLinesB[0]));
  EXPECT_EQ("", Text(s->namesLinesB[1]));
}

TEST_F(DocWindowTest, DateBoxShowsTheLastRunAndAnOverdueTimedStart) {
  DocWinInfo* doc = NewDocument(1);
  MainWindowUpdate();
  MainWindowState* s = GetMainWindowState(doc);
  EXPECT_EQ("Last run: never", Text(s->datesLines[0]));
  EXPECT_EQ("", Text(s->datesLines[1]));
  UInt32 now = 0;
  GetDateTime(&now);
  // This flag turns the next-start line on; before it was set, the line was empty.
  doc->startOptionFlags = 0x2;
  struct Case {
    SInt32 offset;
    const char* prefix;
    bool overdue;
  };
  // Ten seconds late counts as overdue and two do not, so the limit lies between them. A start due
  // a moment ago is shown as still to come.
  for (Case c : {Case{-10, "Next start overdue: ", true}, Case{-2, "Next start: ", false}, Case{100, "Next start: ", false}}) {
    SCOPED_TRACE(c.offset);
    doc->nextStartTime = UInt32(SInt64(now) + c.offset);
    MainWindowUpdate();
    // rfind with position 0 can match only at the beginning, so this tests for a prefix. The size
    // check after it makes sure that a date follows.
    EXPECT_EQ(0u, Text(s->datesLines[1]).rfind(c.prefix, 0)) << Text(s->datesLines[1]);
    EXPECT_GT(Text(s->datesLines[1]).size(), std::string(c.prefix).size());
    EXPECT_EQ(c.overdue, bool(s->datesOverdue));
  }
  SetLastSyncTime(doc, now);
  MainWindowUpdate();
  EXPECT_NE("Last run: never", Text(s->datesLines[0]));
  EXPECT_EQ(0u, Text(s->datesLines[0]).rfind("Last run: ", 0));
}

TEST_F(DocWindowTest, DeleteExtraItemsBoxWorksOnlyWithACheckedOptionalMaster) {
  DocWinInfo* doc = NewDocument(3);
  const std::string w = Title(doc);
  UIDriver driver;
  EXPECT_FALSE(IsControlEnabled(Control(doc, kDeleteExtraItem)));
  // The driver refuses a disabled control with an error instead of clicking it, so the flag stays
  // 0.
  EXPECT_EQ(errControlNotFound, driver.Click(w, ControlID{kMainControlSignature, kDeleteExtraItem}));
  EXPECT_EQ(0, doc->masterCopyFlag);

  driver.When("Set Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Set Master", 1)); });
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kMasterAItem}));
  ASSERT_TRUE(IsControlEnabled(Control(doc, kDeleteExtraItem)));
  doc->docModified = 0;
  // Turning it on warns until the warning's box is ticked.
  driver.When("Delete Extra Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Delete Extra Items", 4)); });
  // The second answer for the same warning: the one above ticks its box, this one confirms. The
  // tick is kept in pDocWindowByte257, and turning the switch on later asks no more.
  driver.When("Delete Extra Items", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Delete Extra Items", 1)); });
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kDeleteExtraItem}));
  EXPECT_FALSE(driver.HasPendingActions());
  EXPECT_EQ(1, doc->masterCopyFlag);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kDeleteExtraItem)));
  EXPECT_EQ(1, doc->docModified);
  EXPECT_NE(0, GetPrefsRecord()->pDocWindowByte257);
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kDeleteExtraItem}));  // off: no warning
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kDeleteExtraItem}));  // on: not asked again
  EXPECT_EQ(1, doc->masterCopyFlag);
  EXPECT_EQ(nullptr, UIDriver::FindWindowNamed("Delete Extra Items"));
}

TEST_F(DocWindowTest, SwitchesToggleTheirFieldsAndMarkTheDocument) {
  DocWinInfo* doc = NewDocument(1);
  const std::string w = Title(doc);
  UIDriver driver;
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kStartListItem}));
  EXPECT_EQ(1, doc->openAtLaunch);
  EXPECT_EQ(1, doc->docModified);
  ASSERT_EQ(noErr, driver.Click(w, ControlID{kMainControlSignature, kPreviewItem}));
  // Preview is on by default in kind 1, so this click turns it off, and the button's title goes
  // from "Start" to "Start Now" with it.
  EXPECT_EQ(0, doc->previewBeforeCopy);
  EXPECT_EQ("Start Now", GetControlTextUTF8(Control(doc, kStartItem)));
  // The run option needs a master.
  EXPECT_FALSE(IsControlEnabled(Control(doc, kRunOptionItem)));
}

TEST_F(DocWindowTest, ClickInTheDatesAreaOpensTheStartOptions) {
  DocWinInfo* doc = NewDocument(1);
  const Rect dates = GetMainWindowState(doc)->dates;
  // Two pixels inside the area's corner count as a click in it; 40 above its top do not, and the
  // counter stays at 1.
  MainWindowContentClick(Point{SInt16(dates.top + 2), SInt16(dates.left + 2)}, 0);
  EXPECT_EQ(1, DocWindowDoubles::startOptionsShown);
  EXPECT_EQ(1, doc->docModified);
  MainWindowContentClick(Point{SInt16(dates.top - 40), SInt16(dates.left + 2)}, 0);
  EXPECT_EQ(1, DocWindowDoubles::startOptionsShown);
}

TEST_F(DocWindowTest, DragOverABoxHighlightsItUntilTheDragLeaves) {
  const std::string one = Folder("Disk/One");
  DocWinInfo* doc = NewDocument(1);
  MainWindowState* s = GetMainWindowState(doc);
  DragRef drag = FinderDrag(one);
  DragState* state = GetDragState();
  WindowRef window = WindowOf(doc);
  // The toolkit's drop sends every tracking message at the drop point; the
  // handler is driven here message by message with the drag's last point.
  ASSERT_EQ(noErr, DropOnWindow(drag, window, Global(doc, Centre(s->iconB))));
  EXPECT_FALSE(s->hiliteA);
  EXPECT_FALSE(s->hiliteB);
  EXPECT_FALSE(IsDragHiliteShown(drag));
  EXPECT_EQ("One", Utf8(doc->folderUniNameB));
  // The messages follow the order of a real drag: entering the handler decides canAccept, entering
  // the window records the document, moving inside lights the box under the point, and leaving
  // clears it.
  ASSERT_EQ(noErr, OurDragTrackingHandler(kDragTrackingEnterHandler, window, state, drag));
  EXPECT_EQ(1, state->canAccept);
  ASSERT_EQ(noErr, OurDragTrackingHandler(kDragTrackingEnterWindow, window, state, drag));
  EXPECT_EQ(doc, state->currentDoc);
  ASSERT_EQ(noErr, OurDragTrackingHandler(kDragTrackingInWindow, window, state, drag));
  EXPECT_FALSE(s->hiliteA);
  EXPECT_TRUE(s->hiliteB);
  EXPECT_EQ(1, doc->dropBoxB);
  EXPECT_TRUE(IsDragHiliteShown(drag));
  ASSERT_EQ(noErr, OurDragTrackingHandler(kDragTrackingLeaveWindow, window, state, drag));
  EXPECT_FALSE(s->hiliteB);
  EXPECT_FALSE(IsDragHiliteShown(drag));
  EXPECT_EQ(noErr, OurDragTrackingHandler(kDragTrackingInWindow, window, nullptr, drag));  // logged, nothing done
  (void)DisposeDrag(drag);
}

TEST_F(DocWindowTest, MoveModeMarksTheOptionsMenuAndRenamesTheDirectionItems) {
  Str255 title;
  title[0] = 7;
  std::memcpy(title + 1, "Options", 7);
  MenuRef menu = NewMenu(kOptionsMenuID, title);
  // The menu needs 27 items because the mark goes on item 27; the names that change are those of
  // items 7 and 8.
  for (int i = 1; i <= 27; ++i) (void)AppendMenuItemTextUTF8(menu, "item", 0);
  InsertMenu(menu, 0);
  DocWinInfo* doc = NewDocument(2);
  // Move comes first and copy second, so the second round proves that the mark and the names are
  // taken back.
  for (UInt8 move : {1, 0}) {
    SCOPED_TRACE(int(move));
    doc->directionReversed = move;
    UpdateDirectionMenuItems(doc);
    UInt16 mark = 0;
    GetItemMark(menu, 27, &mark);
    EXPECT_EQ(move ? 0x13 : 0, mark);
    EXPECT_EQ(move ? "Files to Move..." : "Files to Copy...", GetMenuItemTextUTF8(menu, 7));
    EXPECT_EQ(move ? "Files Not to Move..." : "Files Not to Copy...", GetMenuItemTextUTF8(menu, 8));
  }
  // The menu is taken out of the menu list before its memory is freed, so the list doesn't hold a
  // dead menu.
  DeleteMenu(kOptionsMenuID);
  DisposeMenu(menu);
}

TEST_F(DocWindowTest, ControlClickThroughTheDispatcherActsOnceAsTheControlShowed) {
  // The dispatcher's path tracks the control without turning the box over.
  DocWinInfo* doc = NewDocument(3);
  UIDriver driver;
  driver.When("Set Master", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Set Master", 1)); });
  // This path leaves the box's value as it was, so the handler must work out the new state itself.
  // masterSide 2 after the first click and noMaster 1 after the second show one turn for each.
  MainDocumentWindowsUI().documentWindow.controlClick(WindowOf(doc), Control(doc, kMasterBItem), kControlCheckBoxPart,
                                                      Point{0, 0});
  EXPECT_EQ(2, doc->masterSide);
  EXPECT_EQ(0, doc->noMaster);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterBItem)));
  MainDocumentWindowsUI().documentWindow.controlClick(WindowOf(doc), Control(doc, kMasterBItem), kControlCheckBoxPart,
                                                      Point{0, 0});
  EXPECT_EQ(1, doc->noMaster);
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kMasterBItem)));
}

TEST_F(DocWindowTest, RefusedRightsSetTheMasterBoxesBack) {
  DocWinInfo* doc = NewDocument(2);
  doc->runAsRoot = 1;
  UIDriver driver;
  // No dialog answer is queued: the rights are asked for first, and their refusal ends the change.
  // Both boxes then have to match the unchanged field.
  ASSERT_EQ(noErr, driver.Click(Title(doc), ControlID{kMainControlSignature, kMasterBItem}));
  EXPECT_EQ(1, DocWindowDoubles::authorityAsked);
  EXPECT_EQ(1, doc->masterSide);
  EXPECT_EQ(1, GetControl32BitValue(Control(doc, kMasterAItem)));
  EXPECT_EQ(0, GetControl32BitValue(Control(doc, kMasterBItem)));
  EXPECT_EQ(0, doc->docModified);
}

TEST_F(DocWindowTest, FileURLOfADropWinsOverItsFinderSpec) {
  const std::string one = Folder("Disk/One"), two = Folder("Disk/Two Words");
  DocWinInfo* doc = NewDocument(1);
  DragRef drag = FinderDrag(one);
  // The URL names a different folder from the drag's own spec, so the result shows which one was
  // used. Its %20 has to be decoded to reach "Two Words".
  const std::string url = "file://" + sandbox_.Root() + "/Disk/Two%20Words/";
  ASSERT_EQ(noErr, AddDragItemFlavor(drag, 1, kFileURLFlavorType, url.data(), Size(url.size()), 0));
  ASSERT_EQ(noErr, Drop(drag, doc, Point{5, 5}));
  EXPECT_EQ("Two Words", Utf8(doc->folderUniNameA));
}

TEST_F(DocWindowTest, MovedWindowKeepsItsTopLeft) {
  DocWinInfo* doc = NewDocument(1);
  // MoveWindow takes the horizontal position first, so 300 is the left edge. MainWindowMoved then
  // copies the new place into the document.
  MoveWindow(WindowOf(doc), 300, 200, false);
  MainWindowMoved(WindowOf(doc), doc);
  Point topLeft;
  GetWindowTopLeft(WindowOf(doc), &topLeft);
  EXPECT_EQ(topLeft.v, doc->windowTop);
  EXPECT_EQ(topLeft.h, doc->windowLeft);
  EXPECT_EQ(300, doc->windowLeft);
}

TEST_F(DocWindowTest, FolderIconPicturesAreMadeForAChosenOrDroppedFolderAndTravelWithIt) {
  const std::string one = Folder("Disk/One"), two = Folder("Disk/Two");
  DocWinInfo* doc = NewDocument(1);
  auto frameOf = [](Handle h) {
    Rect frame{};
    EXPECT_TRUE(GetPictureFrame(reinterpret_cast<PicHandle>(h), &frame));
    return std::make_pair(frame.bottom - frame.top, frame.right - frame.left);
  };
  DocWindowDoubles::chosenFolder = one;
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconA), 0);
  ASSERT_NE(nullptr, doc->FolderAPictH);
  ASSERT_NE(nullptr, doc->selectedFolderAPictH);
  EXPECT_EQ(std::make_pair(32, 32), frameOf(doc->FolderAPictH));
  // A dropped folder's pictures are made at the window's next update.
  ASSERT_EQ(noErr, Drop(FinderDrag(two), doc, Centre(GetMainWindowState(doc)->iconB)));
  EXPECT_EQ(nullptr, doc->FolderBPictH);
  EXPECT_TRUE(GetMainWindowState(doc)->refreshIconB);
  MainWindowUpdate();
  EXPECT_FALSE(GetMainWindowState(doc)->refreshIconB);
  ASSERT_NE(nullptr, doc->FolderBPictH);
  ASSERT_NE(nullptr, doc->selectedFolderBPictH);
  // A folder icon dragged into another window brings copies of its pictures.
  DocWinInfo* other = NewDocument(1);
  SetNextDragDestination(WindowOf(other), Global(other, Centre(GetMainWindowState(other)->iconA)));
  (void)SetCurrentDocument(WindowOf(doc));
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconB), 0);
  ASSERT_NE(nullptr, other->FolderAPictH);
  // Separate handles of the same size: a copy that each document can dispose of on its own. As the
  // pictures came along, no refresh is due at the next update.
  EXPECT_NE(doc->FolderBPictH, other->FolderAPictH);
  EXPECT_EQ(GetHandleSize(doc->FolderBPictH), GetHandleSize(other->FolderAPictH));
  EXPECT_FALSE(GetMainWindowState(other)->refreshIconA);
}

// Takes another user's effective rights for the scope (the real user stays).
struct EffectiveUser {
  explicit EffectiveUser(uid_t uid) : taken(seteuid(uid) == 0) {}
  // Goes back to user 0, which works because the caller was root before. Without this the rest of
  // the process would run with the other user's rights.
  ~EffectiveUser() {
    if (taken) {
      EXPECT_EQ(0, seteuid(0));
    }
  }
  // A copy would restore the rights early, when the first of the two objects goes out of scope.
  EffectiveUser(const EffectiveUser&) = delete;
  EffectiveUser& operator=(const EffectiveUser&) = delete;
  bool taken;
};

TEST_F(DocWindowTest, ChosenFolderTheProgramsRightsCantReadSwitchesRunAsRootOff) {
  // The effective user must be root to be changed, and the real one must be root so that the two
  // differ once another user's rights are taken.
  if (geteuid() != 0 || getuid() != 0) {
    GTEST_SKIP() << "taking another user's rights needs root";
  }
  constexpr uid_t kNobody = 65534;
  // The sandbox is open to all but for the folder that only its owner reads.
  for (const std::string& path : {sandbox_.Root(), Folder("Disk"), Folder("Disk/Open")}) {
    // Reaching a folder takes search rights on its parents as well, so they are opened too.
    // Otherwise the other user could read Disk/Open no better than Disk/Locked.
    ASSERT_EQ(0, chmod(path.c_str(), 0755)) << path;
  }
  const std::string locked = Folder("Disk/Locked");
  ASSERT_EQ(0, chmod(locked.c_str(), 0700));
  DocWinInfo* doc = NewDocument(1);
  doc->runAsRoot = 1;
  DocWindowDoubles::grantAuthority = true;
  // Program and user with the same rights: nothing is checked.
  DocWindowDoubles::chosenFolder = locked;
  MainWindowContentClick(Centre(GetMainWindowState(doc)->iconB), 0);
  EXPECT_EQ("Locked", Utf8(doc->folderUniNameB));
  EXPECT_EQ(1, doc->runAsRoot);

  auto nodeOf = [](const std::string& path) {
    FSRef ref = RefOf(path);
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
    return std::pair<FSVolumeRefNum, SInt32>(info.volume, SInt32(info.nodeID));
  };
  // The volume and node numbers are taken while the program still has root's rights, so that the
  // lookup can't be what fails later.
  const auto open = nodeOf(Folder("Disk/Open"));
  const auto closed = nodeOf(locked);
  {
    // The inner block ends the other user's rights before the last checks and the teardown.
    EffectiveUser other(kNobody);
    ASSERT_TRUE(other.taken);
    // A folder the rights can list: no dialog, run as root stays on.
    CheckAccessibilityOfData(doc, open.first, open.second);
    EXPECT_EQ(1, doc->runAsRoot);
    // One they can't: the dialog shows the switch off, and it is switched off.
    Boolean shownValue = true, shownEnabled = true;
    UIDriver driver;
    // The box is read while the dialog is up, inside the queued answer. Both flags start as true,
    // so a dialog that did not come would fail the checks below.
    driver.When("Folder Not Readable", [&](UIDriver& d) {
      DialogRef dialog = GetDialogFromWindow(UIDriver::FindWindowNamed("Folder Not Readable"));
      ASSERT_NE(nullptr, dialog);
      ControlRef box = nullptr;
      ASSERT_EQ(noErr, GetDialogItemAsControl(dialog, 4, &box));
      shownValue = GetControl32BitValue(box) != 0;
      shownEnabled = GetControlHilite(box) != kControlInactivePart;
      EXPECT_EQ(noErr, d.ClickItem("Folder Not Readable", 1));
    });
    CheckAccessibilityOfData(doc, closed.first, closed.second);
    EXPECT_FALSE(driver.HasPendingActions());
    EXPECT_FALSE(shownValue);
    EXPECT_FALSE(shownEnabled);
  }
  EXPECT_EQ(0, doc->runAsRoot);
  EXPECT_EQ(0u, geteuid());
}

}  // namespace

namespace {

TEST_F(DocWindowTest, TheStartupVolumeBecomesFolderAOnlyWhileAIsTheMaster) {
  DocWinInfo* doc = NewDocument(4);
  HFSUniStr255 startup{};
  ASSERT_EQ(noErr, FSGetVolumeInfo(0, 1, nullptr, kFSVolInfoNone, nullptr, &startup, nullptr));
  struct Case {
    SInt16 master;
    bool chosen;
  };
  for (const Case c : {Case{2, false}, Case{1, true}}) {
    SCOPED_TRACE(c.master);
    // Each round starts from an unchosen folder A: the handle is disposed of and set to null, so
    // that neither the new document's own startup volume nor the round before can pass for the
    // result.
    DisposeHandle(doc->folderPathA);
    doc->folderPathA = nullptr;
    UTF8ToUniStr("Folder A", &doc->folderUniNameA);
    GetMainWindowState(doc)->refreshIconA = false;
    doc->masterSide = c.master;
    SelectStartupVolumeAsFolderA(doc);
    EXPECT_EQ(c.chosen, doc->folderPathA != nullptr);
    EXPECT_EQ(c.chosen ? Utf8(startup) : std::string("Folder A"), Utf8(doc->folderUniNameA));
    EXPECT_EQ(c.chosen, bool(GetMainWindowState(doc)->refreshIconA));
  }
}

}  // namespace
