// The archive options driven through the UI driver.
#include "ArchiveOptions.h"
#include "FilterDialogsFixture.h"
#include "FolderPath.h"
#include "SandboxRoot.h"

namespace archive_test {

// Runs the archive options on the fixture's document and answers the dialogs with scripts queued
// beforehand through UIDriver::When. GetArchiveOptions returns once a script has clicked OK or
// Cancel, so scripts come before the call and checks of the document after it. Where a click opens
// a sub-dialog, that script ends, the sub-dialog's scripts run, and the next script for
// "ArchiveDialog" carries on. Scripts note what the window shows in local variables, because its
// controls can't be asked once it has closed.
constexpr OSType kArch = FourCC("arch");
ControlID ArchId(SInt32 n) { return ControlID{kArch, n}; }

SInt16 TopOf(SInt32 id) {
  Rect r{};
  GetControlBounds(FilterDialogsTest::Control("ArchiveDialog", kArch, id), &r);
  return r.top;
}

// Height of the content area without the title bar, so it can be compared directly with distances
// between controls.
SInt16 Height() {
  Rect r{};
  (void)GetWindowBounds(UIDriver::FindWindowNamed("ArchiveDialog"), kWindowContentRgn, &r);
  return SInt16(r.bottom - r.top);
}

}  // namespace archive_test
using namespace archive_test;

// The master side never archives: its controls are not shown, the rest
// closes up, and OK never stores its archive bit.
TEST_F(FilterDialogsTest, ArchiveDialogOfMasterADocumentShowsNoSideAControls) {
  struct Seen {
    bool anyAVisible = false, bVisible = false;
    SInt16 boxBTop = 0, commonTop = 0, okTop = 0, height = 0;
  } masterA, noMaster;
  // Builds a script that records into the given Seen. The script keeps the pointer, so the record
  // has to live until the dialog has run.
  auto look = [](Seen* seen) {
    return [seen](UIDriver& d) {
      // One visible control from 3 to 13 is enough to set the flag, so false means that none of
      // them showed.
      for (SInt32 id = 3; id <= 13; ++id)
        seen->anyAVisible = seen->anyAVisible || IsControlVisible(Control("ArchiveDialog", kArch, id));
      seen->bVisible = IsControlVisible(Control("ArchiveDialog", kArch, 14));
      seen->boxBTop = TopOf(14);
      seen->commonTop = TopOf(25);
      seen->okTop = TopOf(1);
      seen->height = Height();
      EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(14)));  // archive on side B
      EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(1)));
    };
  };
  UIDriver driver;
  driver.When("ArchiveDialog", look(&noMaster));
  doc_->masterSide = 0;
  GetArchiveOptions(doc_);
  doc_->masterSide = 1;
  // Also clears bit 0x2, which the first run stored. Otherwise the click on control 14 would turn
  // the side B box off instead of on.
  doc_->archiveFlags = 0x41;  // a side-A bit stored by an older version
  driver.When("ArchiveDialog", look(&masterA));
  GetArchiveOptions(doc_);
  EXPECT_FALSE(masterA.anyAVisible);
  EXPECT_TRUE(masterA.bVisible);
  EXPECT_TRUE(noMaster.anyAVisible);
  // The distance by which the side B box moved up. The common controls, the OK button and the
  // window's height have to differ by the same amount, or a hole or an overlap would remain.
  SInt16 gap = SInt16(noMaster.boxBTop - masterA.boxBTop);
  EXPECT_GT(gap, 0);
  EXPECT_EQ(noMaster.commonTop - masterA.commonTop, gap);
  EXPECT_EQ(noMaster.okTop - masterA.okTop, gap);
  EXPECT_EQ(noMaster.height - masterA.height, gap);
  // Bit 0x1 was set in 0x41 before the run, so OK has to clear it and not merely leave it unset.
  EXPECT_EQ(doc_->archiveFlags & 0x1, 0u);
  EXPECT_EQ(doc_->archiveFlags & 0x2, 0x2u);
  EXPECT_EQ(doc_->archiveByte3, 1);
  EXPECT_EQ(doc_->docModified, 1);
}

TEST_F(FilterDialogsTest, FilterSetGivenACriterionChecksItsBoxAndMarksItsButton) {
  UIDriver driver;
  std::string title, otherTitle;
  bool boxOn = false;
  driver.When("ArchiveDialog", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(14)));
    // Opens the filter dialog, so this script gives no OK; the later "ArchiveDialog" script
    // confirms the window.
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(29)));
  });
  driver.When("Don't Archive Filter", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("Don't Archive Filter", ControlID{FourCC("cpyf"), 26}));  // invisible files
    EXPECT_EQ(noErr, d.Click("Don't Archive Filter", ControlID{FourCC("cpyf"), 1}));
  });
  // Runs after the filter dialog has closed, when the button titles and the box show the outcome
  // of the edit.
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    title = GetControlTextUTF8(Control("ArchiveDialog", kArch, 29));
    otherTitle = GetControlTextUTF8(Control("ArchiveDialog", kArch, 27));
    boxOn = GetControl32BitValue(Control("ArchiveDialog", kArch, 28)) != 0;
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(1)));
  });
  GetArchiveOptions(doc_);
  // A set with a criterion has the character 0x12 in front of its title. Button 27 belongs to a
  // set nobody edited and keeps the plain title.
  EXPECT_EQ(title, std::string(1, char(0x12)) + " Filter...");
  EXPECT_EQ(otherTitle, "Filter...");
  EXPECT_TRUE(boxOn);
  EXPECT_EQ(doc_->archiveFlags & 0x8, 0x8u);
  EXPECT_EQ(doc_->archiveCriteriaB.InvisibleOn, 1);
  EXPECT_EQ(doc_->archiveFileFilterNot.AnyChecked, 1);
}

TEST_F(FilterDialogsTest, ArchiveCancelLeavesTheDocumentUntouchedAfterItsSetsWereEdited) {
  doc_->archiveFolderNames = RuleList({Rule("Cache", 4)});
  doc_->archiveFlags = 0x40 | 0x10;
  doc_->archiveLong2 = UInt32(-3);
  Handle names = doc_->archiveFolderNames;
  // The contents are kept besides the handle, because an edit made in place would leave the handle
  // equal.
  std::string before = Bytes(names);
  std::string lowerShown;
  UIDriver driver;
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    lowerShown = GetControlTextUTF8(Control("ArchiveDialog", kArch, 36));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(3)));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(31)));
  });
  // The folder dialog is answered by three scripts in turn, one click each, with item 1 as the
  // last. After that the archive window comes back and is cancelled.
  driver.When("Archive Only Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Archive Only Folders", 8)); });
  driver.When("Archive Only Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Archive Only Folders", 16)); });
  driver.When("Archive Only Folders", [](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem("Archive Only Folders", 1)); });
  driver.When("ArchiveDialog", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(2))); });
  GetArchiveOptions(doc_);
  // The window shows 5 although the document holds -3. After Cancel the -3 is still there, so the
  // shown value isn't written back.
  EXPECT_EQ(lowerShown, "5");
  EXPECT_EQ(doc_->archiveFolderNames, names);
  EXPECT_EQ(Bytes(doc_->archiveFolderNames), before);
  EXPECT_EQ(doc_->archiveFolderFilter.InvisibleOn, 0);
  // 0x40 and 0x10 together; the click on box 3 would have added 0x1.
  EXPECT_EQ(doc_->archiveFlags, 0x50u);
  EXPECT_EQ(doc_->archiveLong2, UInt32(-3));
  EXPECT_EQ(doc_->docModified, 0);
}

TEST_F(FilterDialogsTest, ArchiveOkStoresTheLimitsTyped) {
  UIDriver driver;
  driver.When("ArchiveDialog", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(3)));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(8)));
    EXPECT_EQ(noErr, d.Type("ArchiveDialog", ArchId(9), "250"));
    EXPECT_EQ(noErr, d.Type("ArchiveDialog", ArchId(39), "45"));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(38)));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(1)));
  });
  GetArchiveOptions(doc_);
  // Compared as a whole, 0x1141, so an extra bit set by mistake fails as well.
  EXPECT_EQ(doc_->archiveFlags, 0x1u | 0x40u | 0x100u | 0x1000u);
  EXPECT_EQ(doc_->archiveLimit1, 250u);
  EXPECT_EQ(doc_->archiveLong3, 45u);
  // No script types this limit; it has to come out as 600 although its field was left alone.
  EXPECT_EQ(doc_->archiveLimit2, 600u);
  EXPECT_EQ(doc_->archiveByte3, 1);
}

namespace archive_test {

// Sends a mouse-down at the centre of `id` (global coordinates) with the
// given modifiers to the archive window.
void MouseDownOn(SInt32 id, UInt32 modifiers, Point* at) {
  // The place is returned through `at` and not as a result, because ASSERT_EQ can be used only in
  // functions returning void.
  WindowRef w = UIDriver::FindWindowNamed("ArchiveDialog");
  Rect r{}, content{};
  // Control bounds are relative to the window, while the event needs a global point, so the
  // content origin is added. With the content's top at 100 and a control from 20 to 40, v becomes
  // 100 + 30 = 130.
  GetControlBounds(FilterDialogsTest::Control("ArchiveDialog", kArch, id), &r);
  (void)GetWindowBounds(w, kWindowContentRgn, &content);
  *at = Point{SInt16(content.top + (r.top + r.bottom) / 2), SInt16(content.left + (r.left + r.right) / 2)};
  EventRef event = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kEventClassMouse, kEventMouseDown, 0, 0, &event));
  (void)SetEventParameter(event, kEventParamMouseLocation, typeQDPoint, sizeof *at, at);
  (void)SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  (void)SendEventToEventTarget(event, GetWindowEventTarget(w));
  ReleaseEvent(event);
}

// The place of the latest pop-up menu stays until another one opens, so an unchanged place before
// and after a click means that no menu came up.
Point LastPopUpPlace() {
  Point place{};
  SInt16 item = 0;
  GetLastPopUpMenuPlace(&place, &item);
  return place;
}

}  // namespace archive_test

// A Command-click on the icon of a side that may archive shows its archive
// folder's stored path at the click; a plain click, or a Command-click where
// the master side's hidden icon lies, shows nothing.
TEST_F(FilterDialogsTest, CommandClickOnAnArchiveIconShowsTheStoredFolderPath) {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  // The folder has to exist on disk, since FSPathMakeRef fails for a path that leads nowhere.
  ASSERT_EQ(0, system(("mkdir -p '" + volume + "/Archive'").c_str()));
  FSRef folder;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((volume + "/Archive").c_str()), &folder, nullptr));
  ASSERT_EQ(noErr, MakeFolderPathFSRef(&doc_->archiveFolderPathB, &folder));
  // With side A as master, side B may archive and its icon, control 16, is shown.
  doc_->masterSide = 1;
  Point at{}, plainBefore{}, afterPlain{}, afterCommand{}, hiddenBefore{}, afterHidden{};
  UIDriver driver;
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    plainBefore = LastPopUpPlace();
    // The plain click comes first. Both clicks hit the same point, so after the Command-click a
    // menu wrongly opened by a plain one would leave the place unchanged and go unnoticed.
    MouseDownOn(16, 0, &at);
    afterPlain = LastPopUpPlace();
    MouseDownOn(16, cmdKey, &at);
    afterCommand = LastPopUpPlace();
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(2)));
  });
  GetArchiveOptions(doc_);
  EXPECT_EQ(plainBefore.v, afterPlain.v);
  EXPECT_EQ(plainBefore.h, afterPlain.h);
  EXPECT_EQ(at.v, afterCommand.v);
  EXPECT_EQ(at.h, afterCommand.h);
  // B is the master: its icon is hidden and never shows its path.
  doc_->masterSide = 2;
  Point hiddenAt{};
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    // Taken anew, because the first run's Command-click has already left a place behind.
    hiddenBefore = LastPopUpPlace();
    MouseDownOn(16, cmdKey, &hiddenAt);
    afterHidden = LastPopUpPlace();
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ArchId(2)));
  });
  GetArchiveOptions(doc_);
  EXPECT_EQ(hiddenBefore.v, afterHidden.v);
  EXPECT_EQ(hiddenBefore.h, afterHidden.h);
}
