// The upkeep pass over the open documents, with the application's windows
// stood in for by hooks that note what they were asked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AppHooks.h"
#include "DocResources.h"
#include "DateTimeUtils.h"
#include "DocUpkeep.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "SyncDBTestUtil.h"

namespace fs = std::filesystem;

namespace {

// Runs CheckOpenDocuments over one document written to a sandbox and checks which window changes
// it asks for. The pass gets its documents from CopyUpkeepDocs, which copies gUpkeepDocs, and
// reports to NoteUpkeepChange, which appends to gUpkeepChanges for Count to total. SetUp writes
// the document and runs a first pass, so its place is already known when a test renames, moves or
// edits it. Tests then call Pass, which skips the wait between passes, or CheckOpenDocuments where
// the wait itself matters.
std::vector<DocWinInfo*> gUpkeepDocs;
std::vector<std::pair<DocWinInfo*, UInt32>> gUpkeepChanges;

Handle CopyUpkeepDocs() {
  if (gUpkeepDocs.empty()) return nullptr;
  // The list carries no count: its length is the handle's size divided by the size of a pointer.
  // An empty registry gives a null handle instead of one of size zero.
  Handle h = NewHandle(Size(gUpkeepDocs.size() * sizeof(DocWinInfo*)));
  std::memcpy(*h, gUpkeepDocs.data(), gUpkeepDocs.size() * sizeof(DocWinInfo*));
  return h;
}

// The window of a closed document leaves the registry.
void NoteUpkeepChange(DocWinInfo* doc, UInt32 change) {
  gUpkeepChanges.push_back({doc, change});
  // Only the pointer is dropped; the record still belongs to the fixture. The pass works on the
  // copy from CopyUpkeepDocs, so erasing here does not shift the list under it.
  if (change == kDocWindowClose) std::erase(gUpkeepDocs, doc);
}

std::string UpkeepName(const HFSUniStr255& s) {
  std::string out;
  // Each 16-bit unit is narrowed to one char, which is right only for ASCII names like those used
  // here.
  for (UInt16 i = 0; i < s.length; ++i) out += char(s.unicode[i]);
  return out;
}

class DocUpkeepTest : public SyncDBTest {
 protected:
  void SetUp() override {
    SyncDBTest::SetUp();
    doc_->uniqueID = 7;
    ASSERT_EQ(WriteAppFile(doc_.get()), noErr);
    gUpkeepDocs = {doc_.get()};
    gUpkeepChanges.clear();
    AppHooks hooks;
    hooks.copyDocumentList = CopyUpkeepDocs;
    hooks.documentWindowChange = NoteUpkeepChange;
    InstallAppHooks(hooks);
    // The upkeep's notes outlive a test, so they are cleared before the first pass takes its own.
    ResetDocumentUpkeep();
    Pass();  // the first pass notes the document's file
    // Whatever the first pass reported is dropped, so each test counts from zero.
    gUpkeepChanges.clear();
  }
  void TearDown() override {
    InstallAppHooks(AppHooks{});
    // The registry holds raw pointers to the fixture's document and must not keep them past the
    // test.
    gUpkeepDocs.clear();
    ResetDocumentUpkeep();
  }
  // One pass, however soon after the last.
  static void Pass() {
    ResetDocumentUpkeepTick();
    CheckOpenDocuments();
  }
  static void ResetDocumentUpkeepTick() {
    // The notes of the windows stay; only the wait is skipped.
    ForgetUpkeepWait();
  }
  // Totals one kind of change over all documents; each matching entry adds 1.
  static int Count(UInt32 change) {
    int n = 0;
    for (const auto& c : gUpkeepChanges) n += c.second == change;
    return n;
  }
};

TEST_F(DocUpkeepTest, ARenamedDocumentKeepsItsWindowUnderTheNewName) {
  // Only the outer folder is renamed. The data file inside still has its old name until the pass
  // renames it to match, which the check for data/Renamed proves.
  fs::rename(package_, sandbox_.Path("/Users/Renamed.talvane"));
  Pass();
  EXPECT_EQ(Count(kDocWindowRetitle), 1);
  EXPECT_EQ(Count(kDocWindowMenuRebuild), 1);
  EXPECT_EQ(Count(kDocWindowClose), 0);
  EXPECT_EQ(UpkeepName(doc_->docName), "Renamed");
  EXPECT_TRUE(fs::is_regular_file(sandbox_.Path("/Users/Renamed.talvane/data/Renamed")));
  // The document reads and saves at its new place.
  doc_->compareLong = 33;
  ASSERT_EQ(WriteAppFile(doc_.get()), noErr);
  // Dropping the handles and zeroing the field means the 33 checked below can only come from the
  // file.
  DisposeDocHandles(doc_.get());
  doc_->compareLong = 0;
  ASSERT_EQ(ReadAppFile(doc_.get()), noErr);
  EXPECT_EQ(doc_->compareLong, 33u);
  // Nothing changes again at the next pass.
  gUpkeepChanges.clear();
  Pass();
  EXPECT_TRUE(gUpkeepChanges.empty());
}

TEST_F(DocUpkeepTest, ADocumentMovedToTheTrashClosesItsWindow) {
  const std::string trash = sandbox_.Home() + "/.local/share/Trash/files";
  // fs::rename does not create missing parent folders, so the trash folder has to exist first.
  fs::create_directories(trash);
  fs::rename(package_, trash + "/Doc.talvane");
  Pass();
  EXPECT_EQ(Count(kDocWindowClose), 1);
  EXPECT_EQ(Count(kDocWindowMenuRebuild), 0);
  EXPECT_TRUE(gUpkeepDocs.empty());
}

TEST_F(DocUpkeepTest, ADocumentRenamedNextToTheTrashStaysOpen) {
  // The trash folder exists here too, so the window staying open depends on where the document
  // went, not on whether there is a trash.
  fs::create_directories(sandbox_.Home() + "/.local/share/Trash/files");
  fs::rename(package_, sandbox_.Path("/Users/Other.talvane"));
  Pass();
  EXPECT_EQ(Count(kDocWindowClose), 0);
  EXPECT_EQ(Count(kDocWindowRetitle), 1);
  std::string path;
  ASSERT_EQ(GetDocDataFilePath(doc_.get(), &path), noErr);
  // fs::canonical throws when the path does not exist, so this also proves that the data file now
  // bears the new name. It resolves symbolic links on both sides before comparing.
  EXPECT_EQ(fs::canonical(path), fs::canonical(sandbox_.Path("/Users/Other.talvane/data/Other")));
}

TEST_F(DocUpkeepTest, ADocumentMovedToAnotherFolderKeepsItsWindowAtTheNewPlace) {
  fs::create_directories(sandbox_.Path("/Users/Moved/Deeper"));
  fs::rename(package_, sandbox_.Path("/Users/Moved/Deeper/Doc.talvane"));
  Pass();
  EXPECT_EQ(Count(kDocWindowClose), 0);
  // The name is still Doc, yet a change of folder alone asks for one retitle.
  EXPECT_EQ(Count(kDocWindowRetitle), 1);
  std::string path;
  ASSERT_EQ(GetDocDataFilePath(doc_.get(), &path), noErr);
  EXPECT_EQ(fs::canonical(path),
            fs::canonical(sandbox_.Path("/Users/Moved/Deeper/Doc.talvane/data/Doc")));
  // The document saves and reads at its new place.
  doc_->compareLong = 41;
  ASSERT_EQ(WriteAppFile(doc_.get()), noErr);
  DisposeDocHandles(doc_.get());
  doc_->compareLong = 0;
  ASSERT_EQ(ReadAppFile(doc_.get()), noErr);
  EXPECT_EQ(doc_->compareLong, 41u);
}

// The mark is reported when the flag differs from the last pass, not whenever it is set: 0 to 1
// gives one report, an unchanged 1 gives none, and 1 to 0 gives the second.
TEST_F(DocUpkeepTest, TheModifiedMarkFollowsTheDocumentOnce) {
  doc_->docModified = 1;
  Pass();
  EXPECT_EQ(Count(kDocWindowModifiedMark), 1);
  Pass();
  EXPECT_EQ(Count(kDocWindowModifiedMark), 1);
  doc_->docModified = 0;
  Pass();
  EXPECT_EQ(Count(kDocWindowModifiedMark), 2);
}

TEST_F(DocUpkeepTest, APassSoonAfterTheLastDoesNothing) {
  CheckOpenDocuments();  // the wait starts
  doc_->docModified = 1;
  // Called directly because Pass would forget the wait. The changed flag goes unnoticed until the
  // wait is over.
  CheckOpenDocuments();
  EXPECT_EQ(Count(kDocWindowModifiedMark), 0);
}

TEST_F(DocUpkeepTest, ATimedStartIsMarkedOverdueOnlyWhenMoreThanTwoSecondsLate) {
  struct Case {
    UInt32 secondsLate;
    int marked;
  };
  // The cases keep clear of the limit: if the clock ticks between GetDateTime and the check, a
  // start 1 second late becomes 2 seconds late, which is still not more than two.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{30, 1}}) {
    SCOPED_TRACE(c.secondsLate);
    // A full reset, not just a skipped wait, so a mark made for one case does not carry over to
    // the next.
    ResetDocumentUpkeep();
    gUpkeepChanges.clear();
    UInt32 now = 0;
    GetDateTime(&now);
    doc_->startOptionFlags = 2;
    doc_->nextStartTime = now - c.secondsLate;
    CheckOpenDocuments();
    EXPECT_EQ(Count(kDocWindowDates), c.marked);
    Pass();
    EXPECT_EQ(Count(kDocWindowDates), c.marked) << "marked again";
  }
  // nextStartTime is still 30 seconds late from the last case, so only the cleared flag keeps the
  // mark away.
  doc_->startOptionFlags = 0;
  ResetDocumentUpkeep();
  gUpkeepChanges.clear();
  Pass();
  EXPECT_EQ(Count(kDocWindowDates), 0) << "no timed start";
}

TEST_F(DocUpkeepTest, ADocumentThatIsGoneKeepsItsWindow) {
  fs::remove_all(package_);
  Pass();
  // The second pass shows that a document still missing is not reported later either. Being gone
  // is not treated like being in the trash.
  Pass();
  EXPECT_TRUE(gUpkeepChanges.empty());
  EXPECT_EQ(gUpkeepDocs.size(), 1u);
}

TEST_F(DocUpkeepTest, ANewNextStartTimeIsStoredAndMayBeMarkedOverdueAgain) {
  UInt32 now = 0;
  GetDateTime(&now);
  doc_->startOptionFlags = 2;
  doc_->nextStartTime = now - 30;
  Pass();
  ASSERT_EQ(Count(kDocWindowDates), 1);
  // Storing the time reports a date change at once, without a pass, which takes the count from 1
  // to 2. The new time is 20 seconds past, so the next pass marks it overdue and makes it 3.
  TakeNextStartTime(doc_.get(), now - 20);
  EXPECT_EQ(Count(kDocWindowDates), 2) << "the dates are redrawn with the new time";
  Pass();
  EXPECT_EQ(Count(kDocWindowDates), 3) << "the new time is overdue too";
  // Zeroed so that the value checked below must have been read from the file.
  doc_->nextStartTime = 0;
  ReadNextStartTime(doc_.get());
  EXPECT_EQ(doc_->nextStartTime, now - 20) << "stored in the document's file";
}

// The data file's place of a package, and names that pass through.
TEST_F(DocUpkeepTest, GetDataFileLocationGivesThePackagesDataFolder) {
  // A plain file with a package's suffix, to show that the suffix alone does not lead into a data
  // folder.
  std::ofstream(sandbox_.Path("/Users/Flat.talvane")) << "x";
  FSRef users, data;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(sandbox_.Path("/Users").c_str()), &users, nullptr),
            noErr);
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((package_ + "/data").c_str()), &data, nullptr), noErr);
  FSCatalogInfo usersInfo{}, dataInfo{};
  ASSERT_EQ(FSGetCatalogInfo(&users, kFSCatInfoVolume | kFSCatInfoNodeID, &usersInfo, nullptr, nullptr, nullptr),
            noErr);
  ASSERT_EQ(FSGetCatalogInfo(&data, kFSCatInfoVolume | kFSCatInfoNodeID, &dataInfo, nullptr, nullptr, nullptr),
            noErr);
  struct Case {
    const char* name;
    const char* expectName;
    bool intoData;
  };
  // Only a real package is redirected, with its suffix dropped. A name without the suffix, a plain
  // file and a missing item keep their name, volume and folder.
  for (const Case c : {Case{"Doc.talvane", "Doc", true}, Case{"Doc", "Doc", false},
                       Case{"Flat.talvane", "Flat.talvane", false}, Case{"Gone.talvane", "Gone.talvane", false}}) {
    SCOPED_TRACE(c.name);
    HFSUniStr255 name{};
    ASSERT_EQ(HostNameToHFSUniStr255(c.name, std::strlen(c.name), &name), noErr);
    // GetDataFileLocation changes its arguments in place, so each case starts again from the users
    // folder.
    FSVolumeRefNum vRefNum = usersInfo.volume;
    SInt32 dirID = SInt32(usersInfo.nodeID);
    GetDataFileLocation(&name, &vRefNum, &dirID);
    EXPECT_EQ(UpkeepName(name), c.expectName);
    EXPECT_EQ(vRefNum, c.intoData ? dataInfo.volume : usersInfo.volume);
    EXPECT_EQ(dirID, SInt32(c.intoData ? dataInfo.nodeID : usersInfo.nodeID));
  }
}

}  // namespace
