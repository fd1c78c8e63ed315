// Filters set through the dialogs survive the document's stored form byte
// for byte, and a scan with the stored filters leaves out exactly what the
// dialogs said.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "CheckFoldersRH.h"
#include "FileArray.h"
#include "FileFilter2.h"
#include "FilterDialogsFixture.h"
#include "FolderArray.h"
#include "FolderFilter.h"
#include "FolderPath.h"
#include "FolderScanContext.h"
#include "SandboxRoot.h"
#include "ScriptedScanCallbacks.h"

namespace stored_filters_test {

// These signatures go with the control numbers below: kCpyf for the file filter window, kAddd for
// the name window opened from it.
constexpr OSType kCpyf = FourCC("cpyf"), kAddd = FourCC("addd");

// Edits the document's filters as a person would: the don't-copy file set
// leaves out names ending in ".log" and files larger than 100 KB, the
// don't-copy folder set every folder named "Cache".
void EditFilters(DocWinInfo* doc) {
  // Steps are registered before the Edit call that shows their window, because that call runs the
  // whole dialog and returns when it is finished. The file filter window has two steps: the first
  // opens "AddName", the second carries on after "AddName" has been answered.
  UIDriver driver;
  driver.When("Don't Copy Filter", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("Don't Copy Filter", ControlID{kCpyf, 11}));
  });
  driver.When("AddName", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{kAddd, 4}, 3));
    EXPECT_EQ(noErr, d.Type("AddName", ControlID{kAddd, 5}, ".log"));
    EXPECT_EQ(noErr, d.Click("AddName", ControlID{kAddd, 1}));
  });
  driver.When("Don't Copy Filter", [](UIDriver& d) {
    EXPECT_EQ(noErr, d.Click("Don't Copy Filter", ControlID{kCpyf, 47}));
    EXPECT_EQ(noErr, d.Click("Don't Copy Filter", ControlID{kCpyf, 48}, 2));
    // The limit typed here sits between the sizes the scan test writes: 200 KB for big.bin is over
    // it, 50 KB for small.bin is under it.
    EXPECT_EQ(noErr, d.Type("Don't Copy Filter", ControlID{kCpyf, 49}, "100"));
    EXPECT_EQ(noErr, d.Click("Don't Copy Filter", ControlID{kCpyf, 1}));
  });
  EXPECT_TRUE(EditDocumentFileFilter(doc, true));
  const char* w = "Don't Copy Folders";
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 14)); });
  // This dialog is driven by item number, so the text field has to be fetched as item 4 of the
  // front modal dialog. A failing ASSERT leaves just this lambda, before the click on item 1.
  driver.When("Folder Name", [](UIDriver& d) {
    ControlRef field = nullptr;
    ASSERT_EQ(noErr, GetDialogItemAsControl(GetCurrentModalDialog(), 4, &field));
    SetControlTextUTF8(field, "Cache");
    EXPECT_EQ(noErr, d.ClickItem("Folder Name", 1));
  });
  driver.When(w, [w](UIDriver& d) { EXPECT_EQ(noErr, d.ClickItem(w, 1)); });
  EXPECT_TRUE(EditDocumentFolderFilter(doc, true));
}

std::string Image(DocWinInfo* doc) {
  Handle image = nullptr;
  EXPECT_EQ(noErr, BuildAppFileImage(doc, &image));
  // The bytes are copied out first, since the handle is disposed of on the next line.
  std::string bytes = FilterDialogsTest::Bytes(image);
  if (image) DisposeHandle(image);
  return bytes;
}

std::string Str(const HFSUniStr255* n) { return UniToUTF8(*n); }

// Where two images first differ ("" when they are equal).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // If one image is a prefix of the other, the offset is the shorter one's length. For "abc" and
  // "abd" the text is "sizes 3/3, first difference at 2", which keeps a failure readable where
  // printing two binary images would not.
  return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", first difference at " +
         std::to_string(i);
}

}  // namespace stored_filters_test
using namespace stored_filters_test;

// Writes the document, parses the image into a new record and writes that again. Equal images
// alone would not show a field that the writer leaves out, as it would be absent from both, so the
// records themselves are compared afterwards.
TEST_F(FilterDialogsTest, EveryFilterRecordSurvivesTheStoredFormByteForByte) {
  SandboxRoot sandbox;
  std::string volume = sandbox.AddFolderVolume("Work");
  ASSERT_EQ(0, mkdir((volume + "/Projects").c_str(), 0755));
  SandboxFolder projects{};
  ASSERT_EQ(noErr, LookUpSandboxFolder(volume + "/Projects", &projects));
  EditFilters(doc_);
  // a folder entry with a stored reference and a type rule too
  SInt32 at = AppendFolderSpec(&doc_->copyFolders);
  // The reference points into the block behind copyFolders, so finish with it before anything else
  // appends to that list.
  FolderSpec& e = reinterpret_cast<FolderSpec*>(*doc_->copyFolders)[at];
  UTF8ToUni("Projects", &e.Name);
  // The values are chosen to show damage: 0x12345678 has four different bytes, so a swapped order
  // would read 0x78563412, and the negative volume reference would show a lost sign.
  e.VolumeID = 0x12345678;
  e.DirID = 77;
  e.VolumeCreateDate = 0xCAFEBABE;
  e.VRefNum = -101;
  e.PathLevel = 3;
  ASSERT_EQ(noErr, MakeFolderPathFSRef(&e.pathH, &projects.ref));  // stored as a record of its own
  ASSERT_TRUE(AppendFilterRule(&doc_->typeCreatorList, Rule("Text", 2, FourCC("TEXT"), FourCC("ttxt"))));
  doc_->fileFilterCopy.TypesOn = 1;
  // Nonzero contents in the reserved field make the memcmp of folderFilterCopyOnly below fail if
  // storing or reading clears it.
  doc_->folderFilterCopyOnly.reserved.length = 2;
  doc_->folderFilterCopyOnly.reserved.unicode[0] = 'x';
  doc_->copyCriteriaA.reserved3 = 0xA5A5A5A5;

  // Left at 0, the kind could come back changed and make the second image differ although the
  // filters had survived.
  doc_->syncKind = 1;  // a stored kind of 0 is derived again when read
  doc_->noMaster = 1;
  std::string first = Image(doc_);
  ASSERT_FALSE(first.empty());
  DocWinInfo* back = NewDocWinInfoRecord();
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(noErr, ParseAppFileImage(back, reinterpret_cast<const UInt8*>(first.data()), UInt32(first.size())));
  EXPECT_EQ(FirstDifference(Image(back), first), "");

  for (auto set : {FileFilterSetKind::kCopy, FileFilterSetKind::kDontCopy, FileFilterSetKind::kArchive,
                   FileFilterSetKind::kDontArchive}) {
    FileFilterSetFields a = DocumentFileFilterSet(doc_, set), b = DocumentFileFilterSet(back, set);
    EXPECT_EQ(0, std::memcmp(a.settings, b.settings, sizeof *a.settings));
    EXPECT_EQ(0, std::memcmp(a.extras, b.extras, sizeof *a.extras));
    EXPECT_EQ(*a.matchMode, *b.matchMode);
    EXPECT_EQ(*a.sizeCriterion, *b.sizeCriterion);
    EXPECT_EQ(*a.labelMask, *b.labelMask);
    // The rule lists are handles, and the two documents hold different ones, so their contents are
    // compared and not their addresses.
    EXPECT_EQ(Bytes(*a.nameRules), Bytes(*b.nameRules));
    EXPECT_EQ(Bytes(*a.typeRules), Bytes(*b.typeRules));
  }
  EXPECT_EQ(0, std::memcmp(&doc_->folderFilterCopyOnly, &back->folderFilterCopyOnly, sizeof(FolderFilterSettings)));
  EXPECT_EQ(0, std::memcmp(&doc_->folderFilterDontCopy, &back->folderFilterDontCopy, sizeof(FolderFilterSettings)));
  EXPECT_EQ(Bytes(doc_->dontCopyFolderNames), Bytes(back->dontCopyFolderNames));
  for (auto field : {&DocWinInfo::copyFolders, &DocWinInfo::dontCopyFolders}) {
    Handle x = doc_->*field, y = back->*field;
    // Equal counts are asserted first because the loop indexes both lists with the count of the
    // first.
    ASSERT_EQ(FolderSpecCount(x), FolderSpecCount(y));
    for (SInt32 i = 0; i < FolderSpecCount(x); ++i) {
      FolderSpec p = reinterpret_cast<FolderSpec*>(*x)[i], q = reinterpret_cast<FolderSpec*>(*y)[i];
      EXPECT_EQ(Bytes(p.pathH), Bytes(q.pathH));
      // The path handles differ by address even when their contents match, so they are cleared
      // before the memcmp. p and q are copies; the documents keep their handles for disposal.
      p.pathH = q.pathH = nullptr;
      EXPECT_EQ(0, std::memcmp(&p, &q, sizeof p));
    }
  }
  // The handles go first, as they can be reached only through the record freed next.
  DisposeDocHandles(back);
  DisposeDocWinInfoRecord(back);
}

// Sends the dialog filters through the stored form, scans two real folders with the parsed record,
// and rebuilds the relative path of each file marked for copying to compare with the expected set.
TEST_F(FilterDialogsTest, ScanWithTheStoredFiltersLeavesOutWhatTheDialogsSaid) {
  SandboxRoot sandbox;
  std::string volume = sandbox.AddFolderVolume("Work");
  auto write = [&](const std::string& rel, size_t bytes) {
    std::string path = volume + "/A/" + rel;
    // Creates the missing parent folders by cutting the path at its last slash: for
    // "Docs/Cache/deep.txt" that makes A, Docs and Cache.
    ASSERT_EQ(0, system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()));
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  };
  write("keep.txt", 10);
  // The tree has a case for each rule: notes.log falls to the name rule, big.bin to the size rule,
  // and the two Cache folders, one at the top and one nested, to the folder rule.
  write("notes.log", 10);
  write("big.bin", 200 * 1024);
  write("small.bin", 50 * 1024);
  write("Cache/inside.txt", 10);
  write("Docs/d.txt", 10);
  write("Docs/Cache/deep.txt", 10);
  // B stays empty, so a file of A that passes the filters has no counterpart there and must be
  // copied.
  ASSERT_EQ(0, mkdir((volume + "/B").c_str(), 0755));

  EditFilters(doc_);
  std::string image = Image(doc_);
  DocWinInfo* stored = NewDocWinInfoRecord();
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(noErr, ParseAppFileImage(stored, reinterpret_cast<const UInt8*>(image.data()), UInt32(image.size())));
  // The direction is set on the parsed record, after reading, so the stored form has to deliver
  // nothing but the filters.
  stored->syncKind = 2;  // mirror A to B
  stored->masterSide = 1;
  stored->masterCopyFlag = 1;

  SandboxFolder a{}, b{};
  ASSERT_EQ(noErr, LookUpSandboxFolder(volume + "/A", &a));
  ASSERT_EQ(noErr, LookUpSandboxFolder(volume + "/B", &b));
  ScriptedScanCallbacks callbacks;
  auto context = std::make_unique<FolderScanContext>();
  context->sysVersion = 0x1068;
  context->copyOpenFiles = 1;
  ASSERT_TRUE(CheckFoldersRH(context.get(), &a.ref, a.vRefNum, a.dirID, &b.ref, b.vRefNum, b.dirID, stored));

  // A set makes the comparison independent of the order in which the scan met the files.
  std::set<std::string> copied;
  FolderScanContext* c = context.get();
  for (SInt32 i = 0; i < FileHeader(c->files)->filledFileEntries; ++i) {
    FileRecord* r = GetFileRecord(c->files, i, -1);
    if (!(r->flags & kFilePresent) || !(r->flags & kFileCopy)) continue;
    std::string path = Str(GetFileName(c->files, r));
    // Climbs from the file's folder to the top, putting each name in front. The record without a
    // parent is A itself and is left out: "d.txt" becomes "Docs/d.txt", and the next step up ends
    // the loop.
    for (SInt32 f = r->chainFolder; f >= 0;) {
      FolderRecord* d = GetFolderRecord(c->folders, f, -1);
      if (d->parentIndex < 0) break;
      path = Str(GetFolderName(c->folders, d)) + "/" + path;
      f = d->parentIndex;
    }
    copied.insert(path);
  }
  EXPECT_EQ(copied, (std::set<std::string>{"keep.txt", "small.bin", "Docs/d.txt"}));
  // The arrays and lists hanging off the context are freed by hand while it still exists; the
  // unique_ptr releases the context itself at the end of the test.
  DisposeFolderArray(&c->folders);
  DisposeFileArray(&c->files);
  DisposeScanContextLists(c);
  DisposeDocHandles(stored);
  DisposeDocWinInfoRecord(stored);
}
