// The multiple-items start of the walk: temp folders, pair items, the skip array.
#include <algorithm>

#include "FolderPath.h"
#include "FolderSearchRHTestSupport.h"
#include "MachineRoot.h"
#include "MacMemory.h"
#include "MultipleItemsSearch.h"

namespace {

using Names = std::vector<std::string>;

// A test makes its pair list first and then walks side 1 and side 2 into the same arrays. Both
// walks read the one list in the document, so it must stay in place until the last of them is
// done.
class MultipleItemsSearchTest : public WalkFixture {
 protected:
  void SetUp() override {
    // The base must run first: it makes the volume that the folders go into and the document
    // changed below.
    WalkFixture::SetUp();
    gMultipleItemsFolderMade = false;
    Dir("SideA");
    Dir("SideB");
    Dir("SideA/dirA");
    Dir("SideB/dirB");
    File("SideA/dirA/inner.txt");
    File("SideA/dirA/other.txt");
    File("SideB/dirB/inner.txt");
    File("SideA/file1");
    File("SideB/file1");
    File("SideB/present");
    doc_->syncMultipleItems = 1;
  }
  void TearDown() override {
    // The pair list hangs on the document and the skip array on the context, so both are released
    // while the fixture still holds their owners.
    DisposeMultipleItems(&doc_->multItemsArrayH);
    DisposeMultItemsSkipArray(context_.get());
    WalkFixture::TearDown();
  }

  // Fills one side of a pair from a path in the volume (a missing item keeps
  // a reference to a name that is not there).
  void SetSide(FolderSpec* spec, FSRef* ref, const std::string& rel) {
    // For "SideA/dirA/inner.txt" the name is "inner.txt".
    spec->Name = Uni(rel.substr(rel.find_last_of('/') + 1).c_str());
    std::string parent = rel.substr(0, rel.find_last_of('/'));
    bool missing = access(P(rel).c_str(), F_OK) != 0;
    if (missing) {
      File(rel);  // make the reference, then take the item away
    }
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P(rel).c_str()), ref, nullptr), noErr);
    ASSERT_EQ(MakeFolderPathFSRef(&spec->pathH, ref), noErr);
    FSVolumeInfo vi;
    FSCatalogInfo ci;
    ASSERT_EQ(FSGetCatalogInfo(ref, kFSCatInfoVolume, &ci, nullptr, nullptr, nullptr), noErr);
    ASSERT_EQ(FSGetVolumeInfo(ci.volume, 0, nullptr, kFSVolInfoCreateDate, &vi, nullptr, nullptr),
              noErr);
    // The side records its volume by creation date as well as by reference number.
    spec->VolumeCreateDate = vi.createDate.lowSeconds;
    spec->VRefNum = ci.volume;
    // The placeholder may go only now, because the reference, the path and the catalog information
    // were all taken from an existing item.
    if (missing) {
      ASSERT_EQ(unlink(P(rel).c_str()), 0);
    }
  }
  void MakeList(const std::vector<std::pair<std::string, std::string>>& pairs) {
    doc_->multItemsArrayH = NewMultipleItems(UInt32(pairs.size()));
    // A list of no pairs must still yield a handle, which the empty-list test depends on.
    ASSERT_NE(doc_->multItemsArrayH, nullptr);
    for (UInt32 i = 0; i < pairs.size(); ++i) {
      MultipleItemPair* p = GetMultipleItemPair(doc_->multItemsArrayH, i);
      SetSide(&p->sideA, &p->refA, pairs[i].first);
      SetSide(&p->sideB, &p->refB, pairs[i].second);
    }
  }
  // The real side folder is passed as the top even though the walk records a substitute top folder
  // in its place. The result is only the walk's own success; the reason for a failure is in the
  // context.
  bool WalkSide(SInt16 side) {
    FSRef top;
    std::string rel = side == 1 ? "SideA" : "SideB";
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P(rel).c_str()), &top, nullptr), noErr);
    FSCatalogInfo info;
    EXPECT_EQ(FSGetCatalogInfo(&top, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    return SearchFolder(context_.get(), &top, info.volume, info.nodeID, folders_, files_,
                        doc_.get(), side, false, false);
  }
  // The temporary folders lie under the machine root, not in the sandbox volume, so P can't give
  // their host paths.
  std::string TempHost(const char* mac) { return MachinePath(mac); }
};

TEST_F(MultipleItemsSearchTest, PairsAreRecordedUnderTheTempFoldersAndRemovedAtTheEnd) {
  // The third pair lies inside the first, so inner.txt can be reached both as a pair item and by
  // reading dirA or dirB.
  MakeList({{"SideA/dirA", "SideB/dirB"},
            {"SideA/file1", "SideB/file1"},
            {"SideA/dirA/inner.txt", "SideB/dirB/inner.txt"}});
  // This must come before the first walk, which needs to know the overlapping items while it reads
  // the pair folders.
  BuildMultItemsSkipArray(doc_.get(), context_.get(), 3);
  ASSERT_TRUE(WalkSide(1));
  ASSERT_TRUE(WalkSide(2));
  struct stat st;
  // lstat doesn't follow links, so a link to a folder would not pass the check below.
  ASSERT_EQ(lstat(TempHost(kMultipleItemsFolderA).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat(TempHost(kMultipleItemsFolderB).c_str(), &st), 0);
  EXPECT_TRUE(gMultipleItemsFolderMade);
  // Each side's substitute top folder is its first record; it exists and is not skipped.
  FolderRecord* rootA = GetFolderRecord(folders_, 0, -1);
  EXPECT_EQ(Utf8(GetFolderName(folders_, rootA)), "Multiple Items");
  EXPECT_EQ(rootA->exists, 1);
  EXPECT_EQ(rootA->skip, 0);
  // The position of side B's top folder depends on how many folders the first walk recorded, so it
  // is looked up by name. That name differs from side A's only by its trailing space. The search
  // starts at 1 because record 0 is side A's.
  SInt32 rootBIndex = -1;
  for (SInt32 i = 1; i < FolderHeader(folders_)->count; ++i)
    if (Utf8(GetFolderName(folders_, GetFolderRecord(folders_, i, -1))) == "Multiple Items ")
      rootBIndex = i;
  ASSERT_GT(rootBIndex, 0);
  EXPECT_EQ(GetFolderRecord(folders_, rootBIndex, -1)->aORb, 2);
  // The pair file inside the pair folder is recorded once, as a pair item.
  Names files = FileNames();
  EXPECT_EQ(std::count(files.begin(), files.end(), "dirA/inner.txt"), 1);
  // A neighbour that is in no pair of its own is still recorded, through the walk of its pair
  // folder.
  EXPECT_EQ(std::count(files.begin(), files.end(), "dirA/other.txt"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "dirB/inner.txt"), 1);
  // The file's own folder stays its real parent, SideA, although it is chained elsewhere.
  EXPECT_EQ(std::count(files.begin(), files.end(), "SideA/file1"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "SideB/file1"), 1);
  // Pair items are listed in the substitute top folder's child chain.
  for (SInt32 i = 0; i < FileHeader(files_)->filledFileEntries; ++i) {
    FileRecord* f = GetFileRecord(files_, i, -1);
    std::string name = Utf8(GetFileName(files_, f));
    if (name == "file1") {
      // The chain folder is separate from the file's own folder: side A's file1 is chained to
      // record 0 and side B's to the second substitute top folder.
      EXPECT_EQ(f->chainFolder, (f->flags & kFileSideA) ? 0 : rootBIndex);
    }
  }
  RemoveMultipleItemsTempFiles();
  // A failing lstat is the proof here that nothing is left under the name, not even a link.
  EXPECT_NE(lstat(TempHost(kMultipleItemsFolderA).c_str(), &st), 0);
  EXPECT_NE(lstat(TempHost(kMultipleItemsFolderB).c_str(), &st), 0);
  EXPECT_FALSE(gMultipleItemsFolderMade);
}

TEST_F(MultipleItemsSearchTest, APairWithAMissingItemIsLeftOutOnBothSides) {
  MakeList({{"SideA/gone", "SideB/present"}, {"SideA/dirA", "SideB/dirB"}});
  ASSERT_TRUE(WalkSide(1));
  ASSERT_TRUE(WalkSide(2));
  Names files = FileNames();
  // The file does exist on side B, so only its missing partner on side A can keep it out.
  EXPECT_EQ(std::count(files.begin(), files.end(), "SideB/present"), 0);
  // The other pair is still walked, so one incomplete pair doesn't end the search.
  EXPECT_EQ(std::count(files.begin(), files.end(), "dirB/inner.txt"), 1);
}

TEST_F(MultipleItemsSearchTest, AnEmptyListStopsWithErrorType22) {
  MakeList({});
  EXPECT_FALSE(WalkSide(1));
  EXPECT_EQ(context_->errType, kScanMultipleItemsFailed);
  // The zero tells this stop apart from a refused temporary folder, which has the same error type
  // but gives -1.
  EXPECT_EQ(context_->errNo, 0);
}

TEST_F(MultipleItemsSearchTest, ALinkPlantedAsTheTempFolderIsRefused) {
  MakeList({{"SideA/dirA", "SideB/dirB"}});
  std::string target = P("SideA");
  // The link must be in place before the walk, which would otherwise make a real folder under that
  // name.
  ASSERT_EQ(symlink(target.c_str(), TempHost(kMultipleItemsFolderA).c_str()), 0);
  EXPECT_FALSE(WalkSide(1));
  EXPECT_EQ(context_->errType, kScanMultipleItemsFailed);
  EXPECT_EQ(context_->errNo, -1);
  // The error names the temporary folder itself, not the folder the link leads to.
  EXPECT_EQ(Utf8(&context_->errItemName), kMultipleItemsFolderA);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // SideA was made with mode 0755, so any other value would mean the walk changed the folder
  // through the link.
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // the link's target was not opened up
  // unlink removes the link itself and leaves SideA alone. The link is outside the sandbox volume,
  // so it is taken away here.
  unlink(TempHost(kMultipleItemsFolderA).c_str());
}

}  // namespace
