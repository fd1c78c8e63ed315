// Items chosen in the Navigation chooser: specific files and folders are
// each listed once, by their own stored reference.
#include <sys/stat.h>

#include <fstream>

#include "ArchiveOptions.h"
#include "FileFilter2.h"
#include "FilterChooser.h"
#include "FilterDialogsFixture.h"
#include "FolderFilter.h"
#include "FolderPath.h"
#include "Lists.h"
#include "SandboxRoot.h"
#include "TypeCreator.h"

namespace chooser_test {

// Signature shared by the CopyFiles controls used in these tests; the number paired with it picks
// the control, such as 44 for the button that opens the chooser and 12 for the list of files.
constexpr OSType kCpyf = FourCC("cpyf");

// Answers the next chooser with `path`.
void Choose(UIDriver& driver, const std::string& path) {
  // The handler runs later, once the chooser is open, so the path is captured by value. Callers
  // pass temporaries such as tree.volume + "/Docs/a.txt", which are gone by then and would leave a
  // reference dangling.
  driver.When("NavChooser", [path](UIDriver& d) {
    EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, path));
    EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
  });
}

// A disk volume named Work, holding Docs with a.txt, b.txt and an empty folder Sub. A test must
// keep the Tree alive while its dialog runs, because the chooser is answered with paths inside it.
struct Tree {
  SandboxRoot sandbox;
  // Members are initialized in the order they are declared, so sandbox has to stay above volume;
  // the constructor body then runs with both ready.
  std::string volume = sandbox.AddFolderVolume("Work");
  Tree() {
    // The single quotes keep a path with blanks together in the shell, and -p makes Docs on the
    // way to Sub. EXPECT is used because the fatal ASSERT forms return from the function, which a
    // constructor can't do with them.
    EXPECT_EQ(0, system(("mkdir -p '" + volume + "/Docs/Sub'").c_str()));
    // The temporary stream closes at the end of the statement, so the byte is in the file before a
    // test asks for it.
    std::ofstream(volume + "/Docs/a.txt") << "a";
    std::ofstream(volume + "/Docs/b.txt") << "b";
  }
};

}  // namespace chooser_test
using namespace chooser_test;

// The same file chosen twice is listed once: its row is selected instead.
TEST_F(FilterDialogsTest, ChoosingAListedFileAgainSelectsItsRowAndAddsNothing) {
  Tree tree;
  UIDriver driver;
  std::vector<std::string> rows;
  bool secondSelected = false;
  // Steps are queued before the dialog is started and are answered in turn. Each click on 44 is
  // followed by the answer for the chooser it opens, so the order here is a.txt, b.txt, a.txt, and
  // then the look at the result.
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 44})); });
  Choose(driver, tree.volume + "/Docs/a.txt");
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 44})); });
  Choose(driver, tree.volume + "/Docs/b.txt");
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 44})); });
  Choose(driver, tree.volume + "/Docs/a.txt");
  driver.When("CopyFiles", [&](UIDriver& d) {
    ControlRef list = Control("CopyFiles", kCpyf, 12);
    // Rows and selection are read inside the handler because the window is gone once the edit call
    // returns.
    rows = GetControlItemsUTF8(list);
    // Item ids count from 1 in list order: 1 is a.txt and 2 is b.txt. Asking that 2 is not
    // selected shows that the selection moved back to a.txt instead of growing.
    secondSelected = IsDataBrowserItemSelected(list, 1) && !IsDataBrowserItemSelected(list, 2);
    EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 1}));
  });
  // With false the call edits the copy set, so the checks below read copySpecificFiles and
  // fileFilterCopy.
  EXPECT_TRUE(EditDocumentFileFilter(doc_, false));
  EXPECT_EQ(rows, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(secondSelected);
  // A fatal check, since the next line reads the first record and needs one to be there.
  ASSERT_EQ(FolderSpecCount(doc_->copySpecificFiles), 2);
  const FolderSpec& a = *reinterpret_cast<FolderSpec*>(*doc_->copySpecificFiles);
  EXPECT_EQ(UniToUTF8(a.Name), "a.txt");
  EXPECT_TRUE(ValidFolderPath(a.pathH));
  HFSUniStr255 volume{}, leaf{};
  // The last name of the stored path is the file itself, not the folder Docs that holds it.
  GetFolderPathNames(a.pathH, &volume, &leaf);
  EXPECT_EQ(UniToUTF8(leaf), "a.txt");
  EXPECT_NE(a.VolumeID, 0u);
  // An entry chosen on disk has flags 0 along with a path and a volume; an entry known by name
  // alone has flags 4.
  EXPECT_EQ(a.SpecFlags, 0);
  // No step touched a criterion box, so adding the files is what switched this on, and with it
  // AnyChecked.
  EXPECT_EQ(doc_->specificFilesCopy, 1);
  EXPECT_EQ(doc_->fileFilterCopy.AnyChecked, 1);
}

// A folder chosen twice is listed once, and a folder inside a listed one
// selects that row and adds nothing.
TEST_F(FilterDialogsTest, ChoosingAListedFolderOrOneInsideItAddsNothing) {
  Tree tree;
  UIDriver driver;
  const char* w = "Don't Copy Folders";
  // Starts at -1, so that a list without a selection can't pass for row 0.
  SInt16 selected = -1;
  // The first round adds Docs, the second offers the same folder again, and the third offers Sub,
  // which lies inside it. Each round queues the click on item 15 and then the answer to the
  // chooser.
  for (const char* rel : {"/Docs", "/Docs", "/Docs/Sub"}) {
    driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 15)); });
    Choose(driver, tree.volume + rel);
  }
  driver.When(w, [&](UIDriver& d) {
    ControlRef item = nullptr;
    ASSERT_EQ(noErr, GetDialogItemAsControl(GetCurrentModalDialog(), 12, &item));
    ListHandle list = nullptr;
    Size got = 0;
    ASSERT_EQ(noErr, GetControlData(item, 0, kControlListBoxListHandleTag, sizeof list, &list, &got));
    Cell cell{0, 0};
    // With true, LGetSelect searches onward from the given cell and writes back the one it finds.
    // Starting at row 0 therefore gives the first selected row, and selected stays -1 if there is
    // none.
    if (LGetSelect(true, &cell, list)) selected = cell.v;
    EXPECT_EQ(noErr, d.ClickItem(w, 1));
  });
  EXPECT_TRUE(EditDocumentFolderFilter(doc_, true));
  ASSERT_EQ(FolderSpecCount(doc_->dontCopyFolders), 1);
  EXPECT_EQ(selected, 0);
  const FolderSpec& e = *reinterpret_cast<FolderSpec*>(*doc_->dontCopyFolders);
  EXPECT_EQ(UniToUTF8(e.Name), "Docs");
  EXPECT_TRUE(ValidFolderPath(e.pathH));
  EXPECT_EQ(doc_->folderFilterDontCopy.FolderListOn, 1);
  EXPECT_EQ(doc_->folderFilterDontCopy.AnyChecked, 1);
}

// Rows added from files take each file's type and creator, both boxes on,
// and its name as the description.
TEST_F(FilterDialogsTest, PickerRowsFromChosenFilesTakeTheirTypeAndCreator) {
  Tree tree;
  FSRef ref{};
  std::string path = tree.volume + "/Docs/a.txt";
  // The reference can be made only for a file that exists, so the tree has to be built first.
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  FileInfo finder{};
  finder.fileType = FourCC("TEXT");
  finder.fileCreator = FourCC("R*ch");
  // FSCatalogInfo holds the Finder information as plain bytes, so the typed record is filled
  // separately and copied in.
  std::memcpy(info.finderInfo, &finder, sizeof finder);
  // The mask names the Finder information alone; the zeroed rest of info is not written to the
  // file.
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info));
  // The dialog starts without a list and hands back a new one through this pointer.
  Handle list = nullptr;
  UIDriver driver;
  driver.When("GetTypeCreator", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{FourCC("ftcr"), 6}));
  });
  Choose(driver, path);
  driver.When("GetTypeCreator", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("GetTypeCreator", ControlID{FourCC("ftcr"), 1}));
  });
  EXPECT_TRUE(ShowTypeCreatorDialog(nullptr, &list, 1));
  ASSERT_EQ(FilterRuleCount(list), 1);
  const FilterRule& r = *reinterpret_cast<FilterRule*>(*list);
  EXPECT_EQ(r.FileType, FourCC("TEXT"));
  EXPECT_EQ(r.FileCreator, FourCC("R*ch"));
  EXPECT_EQ(r.Kind, 3);
  EXPECT_EQ(UniToUTF8(r.Pattern), "a.txt");
  // This list never becomes part of doc_, so the fixture's teardown would not release it.
  DisposeHandle(list);
}

// A chosen archive folder is shown by its name and icon, keeps its side's
// box on and is stored with its volume on OK. (The choose button is enabled
// only while the side's box is on.)
TEST_F(FilterDialogsTest, ChosenArchiveFolderIsShownAndStored) {
  Tree tree;
  // Tree makes Docs only; the archive folder has to exist before the chooser is answered with its
  // path.
  ASSERT_EQ(0, mkdir((tree.volume + "/Archive").c_str(), 0755));
  constexpr OSType kArch = FourCC("arch");
  UIDriver driver;
  bool boxOn = false, sideEnabled = false;
  std::string name, icon;
  bool chooseDisabled = false;
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    // The button's state is read before box 3 is clicked, as that click enables it. The click on 7
    // has to come last for the same reason.
    chooseDisabled = !IsControlEnabled(Control("ArchiveDialog", kArch, 7));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ControlID{kArch, 3}));
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ControlID{kArch, 7}));
  });
  Choose(driver, tree.volume + "/Archive");
  driver.When("ArchiveDialog", [&](UIDriver& d) {
    boxOn = GetControl32BitValue(Control("ArchiveDialog", kArch, 3)) != 0;
    sideEnabled = IsControlEnabled(Control("ArchiveDialog", kArch, 9));
    name = GetControlTextUTF8(Control("ArchiveDialog", kArch, 6));
    UInt8 content[10] = {};
    Size got = 0;
    (void)GetControlData(Control("ArchiveDialog", kArch, 5), 0, kControlContentTag, sizeof content, content, &got);
    // The content record opens with a two-byte content type, so the text starts at offset 2. The
    // eight bytes are two four-character codes, 'fldr' and 'macs', which together name the
    // system's folder icon.
    icon.assign(reinterpret_cast<char*>(content + 2), 8);
    EXPECT_EQ(noErr, d.Click("ArchiveDialog", ControlID{kArch, 1}));
  });
  // The call's outcome is judged by what the handlers saw and by the fields of doc_ afterwards.
  GetArchiveOptions(doc_);
  EXPECT_TRUE(chooseDisabled);
  EXPECT_TRUE(boxOn);
  EXPECT_TRUE(sideEnabled);
  EXPECT_EQ(name, "Archive");
  EXPECT_EQ(icon, "fldrmacs");
  // Bit 0 goes with the side whose fields end in A, the one switched on through box 3.
  EXPECT_EQ(doc_->archiveFlags & 0x1, 0x1u);
  EXPECT_TRUE(ValidFolderPath(doc_->archiveFolderPathA));
  EXPECT_NE(doc_->archiveVolumeIDA, 0u);
  EXPECT_EQ(doc_->archiveByte3, 1);
}

// Adding asks for several items, replacing for one; folders always show
// packages; the Option key adds invisible items and, for files, the inside
// of packages.
TEST(FilterChooser, FollowTheKindTheCountAndTheOptionKey) {
  constexpr UInt32 kMany = kChooserAllowMultiple, kHidden = kChooserAllowInvisible;
  constexpr UInt32 kPackages = kChooserSupportPackages | kChooserOpenPackages;
  // One row gives the three inputs and the exact flags expected, so an extra flag fails as surely
  // as a lacking one.
  struct Case {
    ChooserKind kind;
    bool several;
    UInt32 modifiers;
    UInt32 flags;
  };
  // Shift and Command add nothing: Option with Shift on a single file gives the hidden and package
  // flags, just as Option would alone. For folders the package flags are there already, so Option
  // adds just the hidden one.
  const Case cases[] = {
      {ChooserKind::kFiles, true, 0, kMany},
      {ChooserKind::kFiles, false, 0, 0},
      {ChooserKind::kFiles, true, optionKey, kMany | kHidden | kPackages},
      {ChooserKind::kFiles, false, optionKey | shiftKey, kHidden | kPackages},
      {ChooserKind::kFiles, true, cmdKey, kMany},
      {ChooserKind::kFolders, true, 0, kMany | kPackages},
      {ChooserKind::kFolders, false, 0, kPackages},
      {ChooserKind::kFolders, true, optionKey, kMany | kPackages | kHidden},
  };
  for (const Case& c : cases) {
    // The inputs are printed on failure to tell which row it was; the kind is cast because a
    // scoped enum can't be streamed as it is.
    EXPECT_EQ(c.flags, FilterChooserFlags(c.kind, c.several, c.modifiers))
        << int(c.kind) << " " << c.several << " " << c.modifiers;
  }
}

// Resting on a specific file's row shows its stored reference as a
// colon-separated path; a name-only entry has no tag.
TEST_F(FilterDialogsTest, ASpecificFileRowsHelpTagShowsItsStoredPath) {
  Tree tree;
  // Gives the index of the new record, or a negative number if it could not be added, which the
  // next line rules out before the index is used.
  const SInt32 at = AppendFolderSpec(&doc_->copySpecificFiles);
  ASSERT_GE(at, 0);
  // The reference is taken after the append, which may move the block, and is not used again once
  // the dialog can add a record.
  FolderSpec& nameOnly = reinterpret_cast<FolderSpec*>(*doc_->copySpecificFiles)[at];
  UTF8ToUni("loose.txt", &nameOnly.Name);
  nameOnly.SpecFlags = 4;
  std::string added, loose;
  // Both flags start at the wrong answer, so the test fails if the handler below never runs.
  bool addedShown = false, looseShown = true;
  UIDriver driver;
  driver.When("CopyFiles", [](UIDriver& d) { EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 44})); });
  Choose(driver, tree.volume + "/Docs/a.txt");
  driver.When("CopyFiles", [&](UIDriver& d) {
    ControlRef list = Control("CopyFiles", kCpyf, 12);
    // The chosen file was appended after loose.txt, so it is item 2. It is hovered first: the look
    // at item 1 then also shows that the earlier tag has gone.
    EXPECT_EQ(noErr, HoverDataBrowserItem(list, 2));
    addedShown = GetCurrentHelpTag(&added, nullptr);
    EXPECT_EQ(noErr, HoverDataBrowserItem(list, 1));
    looseShown = GetCurrentHelpTag(&loose, nullptr);
    EXPECT_EQ(noErr, d.Click("CopyFiles", ControlID{kCpyf, 2}));
  });
  EXPECT_FALSE(EditDocumentFileFilter(doc_, false));
  EXPECT_TRUE(addedShown);
  EXPECT_EQ("Work:Docs:a.txt:", added);  // every name followed by a colon
  EXPECT_FALSE(looseShown) << loose;
}
