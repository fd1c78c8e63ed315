// The fast scan over a scripted change history, and the walk that follows its lists.
#include "ChangeHistory.h"
#include "FastScan.h"
#include "FastScanQueue.h"
#include "FolderSearchRHTestSupport.h"
#include "MacMemory.h"

namespace {

using Names = std::vector<std::string>;

// Each test starts from two identical folder trees and a saved state that is older than any event
// it adds, so every scripted event counts as a change since the last run. Prepare turns those
// events into the lists, and Walk then follows them or falls back to the whole tree.
class FastScanTest : public WalkFixture {
 protected:
  void SetUp() override {
    WalkFixture::SetUp();
    // The empty entry makes the side's top folder, and parents stand before their children. Seven
    // entries are also why a full walk of one side must count 7 folders further down.
    for (const char* side : {"SideA", "SideB"}) {
      std::string s = side;
      for (const char* d : {"", "/x", "/x/x1", "/y", "/y/y1", "/y/y1/y2", "/z"}) Dir(s + d);
      File(s + "/top.txt");
      File(s + "/x/x1/f");
      File(s + "/y/y1/y2/changed.txt");
      File(s + "/z/f");
    }
    struct stat st;
    ASSERT_EQ(stat(volume_.c_str(), &st), 0);
    const UInt8 uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    history_.AddDevice(UInt64(st.st_dev), volume_, uuid);
    SetChangeHistoryProvider(&history_);
    doc_->masterSide = 1;  // one-way A to B: only side A's history is read
    doc_->syncKind = 2;
    doc_->fastScanFlags = 1;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P("SideA").c_str()), &refA_, nullptr),
              noErr);
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P("SideB").c_str()), &refB_, nullptr),
              noErr);
    // The state of the last run: taken before the changes below.
    doc_->fastScanInfoH = MakeFastScanState(doc_.get(), &refA_, &refB_);
    ASSERT_NE(doc_->fastScanInfoH, nullptr);
  }
  void TearDown() override {
    // The lists and the state handle are reached through context_ and doc_, which come from the
    // base fixture, so the base TearDown has to run last.
    DisposeFastScanLists(context_.get());
    SetChangeHistoryProvider(nullptr);
    if (doc_->fastScanInfoH != nullptr) DisposeHandle(doc_->fastScanInfoH);
    WalkFixture::TearDown();
  }
  void Prepare() { BuildFastScanLists(context_.get(), doc_.get(), &refA_, &refB_); }

  ScriptedChangeHistory history_;
  FSRef refA_{};
  FSRef refB_{};
};

// The layout is a 4-byte entry count, then one 48-byte entry: the event ID in bytes 4 to 11, the
// 16 UUID bytes in 12 to 27, and the event ID again from byte 28. UUID bytes 1 and 16 are the
// first and last that SetUp registered, so they pin both ends of that field.
TEST_F(FastScanTest, TheStateHoldsTheEventIDAndTheDeviceUUIDBigEndian) {
  const UInt8* s = reinterpret_cast<const UInt8*>(*doc_->fastScanInfoH);
  EXPECT_EQ(GetHandleSize(doc_->fastScanInfoH), 4 + 48);
  EXPECT_EQ(s[3], 1);  // one entry
  EXPECT_EQ(GetU64BigEndian(s + 4), history_.CurrentEventId());
  EXPECT_EQ(s[4 + 8], 1);
  EXPECT_EQ(s[4 + 23], 16);
  EXPECT_EQ(GetU64BigEndian(s + 4 + 24), history_.CurrentEventId());
}

TEST_F(FastScanTest, OnlyTheTopFolderTheChangedFolderAndItsMissingParentsAreRecorded) {
  history_.AddEvent(P("SideA/y/y1/y2"));
  Prepare();
  ASSERT_EQ(context_->fastScanOK, 1);
  ASSERT_TRUE(Walk("SideA", 1));
  EXPECT_EQ(FolderNames(), (Names{"SideA@0", "y@1", "y1@2", "y2@3"}));
  // The top folder itself did not change: its files are not read.
  EXPECT_EQ(FileNames(), (Names{"y2/changed.txt"}));
  // The parents between the top folder and the changed folder are only parents.
  EXPECT_EQ(GetFolderRecord(folders_, FolderIndex("y"), -1)->skip, 1);
  EXPECT_EQ(GetFolderRecord(folders_, FolderIndex("y1"), -1)->skip, 1);
  EXPECT_EQ(GetFolderRecord(folders_, FolderIndex("y2"), -1)->skip, 0);
  // The other side follows the master's changes to the same folder.
  ASSERT_TRUE(Walk("SideB", 2));
  Names all = FolderNames();
  // The second walk appends to the same folder table, so side A's four records are stepped over to
  // see what side B added.
  EXPECT_EQ(Names(all.begin() + 4, all.end()), (Names{"SideB@0", "y@1", "y1@2", "y2@3"}));
}

// x1 has no event of its own and is reached only through the flag on x, while y and z stay out.
// Without the second event top.txt would not be listed, because an unchanged top folder does not
// have its files read.
TEST_F(FastScanTest, AMustScanSubDirsEventForASubfolderWalksItsSubtree) {
  history_.AddEvent(P("SideA/x"), kFSEventStreamEventFlagMustScanSubDirs);
  history_.AddEvent(P("SideA"));  // the top folder's own files changed
  Prepare();
  ASSERT_EQ(context_->fastScanOK, 1);
  ASSERT_TRUE(Walk("SideA", 1));
  EXPECT_EQ(FolderNames(), (Names{"SideA@0", "x@1", "x1@2"}));
  EXPECT_EQ(FileNames(), (Names{"SideA/top.txt", "x1/f"}));
}

// The event for y2 alone would allow a fast scan, as an earlier test shows. The flag on the top
// folder covers the whole side, so nothing is left to narrow down and all seven folders appear,
// level by level.
TEST_F(FastScanTest, AMustScanSubDirsEventForTheTopFolderFallsBackToAFullWalk) {
  history_.AddEvent(P("SideA/y/y1/y2"));
  history_.AddEvent(P("SideA"), kFSEventStreamEventFlagMustScanSubDirs);
  Prepare();
  EXPECT_EQ(context_->fastScanOK, 0);
  ASSERT_TRUE(Walk("SideA", 1));
  EXPECT_EQ(FolderNames(),
            (Names{"SideA@0", "x@1", "y@1", "z@1", "x1@2", "y1@2", "y2@3"}));
}

TEST_F(FastScanTest, ADifferentVolumeUUIDFallsBackToAFullWalk) {
  // The exclusive-or turns the first saved UUID byte from 1 into 254, so the state no longer
  // belongs to the registered device and its event ID means nothing there.
  reinterpret_cast<UInt8*>(*doc_->fastScanInfoH)[4 + 8] ^= 0xFF;
  history_.AddEvent(P("SideA/y/y1/y2"));
  Prepare();
  EXPECT_EQ(context_->fastScanOK, 0);
}

TEST_F(FastScanTest, WithoutHistoryEveryFastScanFallsBack) {
  SetChangeHistoryProvider(nullptr);  // the product's provider
  Prepare();
  EXPECT_EQ(context_->fastScanOK, 0);
  ASSERT_TRUE(Walk("SideA", 1));
  EXPECT_EQ(FolderHeader(folders_)->count, 7);
}

TEST_F(FastScanTest, RefusedForVerifyAndForTwoWayWithConflictChecks) {
  struct Case {
    UInt16 masterSide;
    UInt16 syncKind;
    UInt8 syncDeleted;
    UInt8 noConflictCheck;
  };
  // With masterSide 0 the fast scan is refused both with conflict checks on (second case) and with
  // them off while syncDeletedFiles is set (third case).
  const Case cases[] = {{1, 5, 0, 1}, {0, 1, 0, 0}, {0, 1, 1, 1}};
  for (const Case& c : cases) {
    doc_->masterSide = c.masterSide;
    doc_->syncKind = c.syncKind;
    doc_->syncDeletedFiles = c.syncDeleted;
    doc_->dontCheckConflicts = c.noConflictCheck;
    Prepare();
    EXPECT_EQ(context_->fastScanOK, 0) << c.masterSide << " " << c.syncKind;
    // Each round releases its lists before the next one calls Prepare on the same context.
    DisposeFastScanLists(context_.get());
  }
}

TEST_F(FastScanTest, TwoEventsForOneFolderMakeOneItemAndTheSecondAddsSubfolders) {
  FastScanList list{};
  FSRef top;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P("SideA").c_str()), &top, nullptr),
            noErr);
  // The count of 2 is the top folder plus y1. The second call for y1 only merges the subfolder
  // flag into the existing item, and that flag must be there before y2 is offered, since it is
  // what makes y2 redundant.
  AddTopFolderToQueueList(&list, &top, P("SideA").c_str());
  AddThisFolder(&list, P("SideA/y/y1").c_str(), false);
  AddThisFolder(&list, P("SideA/y/y1").c_str(), true);
  AddThisFolder(&list, P("SideA/y/y1/y2").c_str(), false);  // covered by y1's subtree
  AddThisFolder(&list, P("SideA/nothere").c_str(), false);  // gone: nothing
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(Utf8(&list.last->entry.name), "y1");
  EXPECT_EQ(list.last->entry.scanFlags, kScanFlagFolderChanged | SCAN_SUBFOLDERS);
  FreeFastScanList(&list);
  EXPECT_EQ(list.count, 0u);
}

}  // namespace
