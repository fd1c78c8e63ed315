/*
 * Checks an array of folder records whose block is a header followed by fixed-size records, with
 * the names kept in a separate pool. Tests build small trees with Add, where the parent argument
 * is the index returned by an earlier call, and then read the records back to check flags, chains
 * and volumes. Pairing between the two sides goes through the counterpart field, which the tests
 * set by hand before they search. Lookups by directory ID are compared with a plain scan of the
 * records. The last test takes the block and the name pool apart and rebuilds a second array from
 * the copies, in the order that loading needs.
 */
#include "FolderArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "FileArray.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "TestText.h"

namespace {

// Owns both arrays for the length of one test and disposes them when it goes out of scope, also
// when an ASSERT leaves the test early. The file array takes part in an Add just when the test
// passes it as withFiles.
struct Folders {
  FolderArray* folders = NewFolderArray();
  FileArray* files = NewFileArray();
  ~Folders() {
    DisposeFolderArray(&folders);
    DisposeFileArray(&files);
  }
  // The low two bits of flags give the side: 1 | 4 makes a record of side 1, and 6 one of side 2.
  // The defaults let a test name just what it cares about, so records added without further
  // arguments share directory ID 50 and volume 3.
  SInt32 Add(const char* name, SInt32 parent, UInt32 flags = 1 | 4, UInt32 dirID = 50,
             FSVolumeRefNum v = 3, FileArray* withFiles = nullptr, SInt16 depth = 0) {
    HFSUniStr255 n = U(name);
    return AddNewFolder(folders, withFiles, nullptr, &n, v, dirID, depth, nullptr, parent, flags, 0);
  }
  // Looks the record up by index on each call, so the tests need not keep a record pointer across
  // an Add, which can grow the array.
  FolderRecord* R(SInt32 i) { return GetFolderRecord(folders, i, -1); }
};

TEST(FolderArray, NewArrayHasTheDocumentedHeader) {
  Folders f;
  const FolderArrayHeader* h = FolderHeader(f.folders);
  EXPECT_EQ(h->capacity, 1000);
  EXPECT_EQ(h->count, 0);
  EXPECT_EQ(h->headerSize, 1132);
  EXPECT_EQ(h->recordSize, 152);
  EXPECT_EQ(h->sides[0].archiveFolderIndex, -1);
  EXPECT_EQ(h->sides[1].archiveFolderIndex, -1);
  // 1132 header bytes plus 1000 records of 152 bytes make 153132.
  EXPECT_EQ(FolderArrayBlockSize(f.folders), 153132u);
  // The first side block has to end at byte 576, which is where sides[1] begins. A field added
  // before or inside it would move the later parts of the stored header.
  EXPECT_EQ(offsetof(FolderArrayHeader, sides) + sizeof(FolderSideBlock), 576u);
}

TEST(FolderArray, TheThousandAndFirstFolderGrowsTheArrayBy2000) {
  Folders f;
  // The thousand folders share name, directory ID and volume and still get the indexes 0 to 999 in
  // order, so adding does not merge duplicates.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(f.Add("x", -1), i);
  EXPECT_EQ(FolderHeader(f.folders)->capacity, 1000);
  EXPECT_EQ(f.Add("x", -1), 1000);
  EXPECT_EQ(FolderHeader(f.folders)->capacity, 3000);
}

TEST(FolderArray, ASizedArrayHasTheHeaderOfItsCapacityAndFallsBackWhenItCannotBeMade) {
  struct Case {
    SInt32 asked, capacity;
  };
  // Zero is a valid size and is kept as asked. A negative count falls back to 1000, and so does
  // 0x7FFFFFFF, whose records would need about 326 GB.
  for (const Case& c : {Case{5, 5}, Case{4000, 4000}, Case{0, 0}, Case{-1, 1000}, Case{0x7FFFFFFF, 1000}}) {
    FolderArray* folders = NewFolderArrayOfSize(c.asked);
    ASSERT_NE(folders, nullptr) << c.asked;
    const FolderArrayHeader* h = FolderHeader(folders);
    EXPECT_EQ(h->capacity, c.capacity) << c.asked;
    EXPECT_EQ(h->count, 0);
    EXPECT_EQ(h->headerSize, 1132);
    EXPECT_EQ(h->recordSize, 152);
    EXPECT_EQ(h->sides[0].archiveFolderIndex, -1);
    EXPECT_EQ(h->sides[1].archiveFolderIndex, -1);
    // The block is sized exactly: 5 records give 1132 + 760 = 1892 bytes, and 0 records give the
    // bare 1132-byte header. The size_t cast keeps the product out of 32-bit signed arithmetic.
    EXPECT_EQ(FolderArrayBlockSize(folders), 1132u + 152u * size_t(c.capacity)) << c.asked;
    DisposeFolderArray(&folders);
  }
  // A full sized array grows as the default one does.
  FolderArray* folders = NewFolderArrayOfSize(2);
  HFSUniStr255 n = U("x");
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(AddNewFolder(folders, nullptr, nullptr, &n, 3, 50, 0, nullptr, -1, 1 | 4, 0), i);
  // Growth adds 2000 to the present capacity instead of doubling it: the third folder takes 2 to
  // 2002.
  EXPECT_EQ(FolderHeader(folders)->capacity, 2002);
  DisposeFolderArray(&folders);
}

TEST(FolderArray, FlagsBecomeTheRecordsBytes) {
  Folders f;
  HFSUniStr255 n = U("pkg");
  FSPermissionInfo perms{501, 20, 0, 0, 040755, 0};
  // Side 2 is given without the bit 4 that the other tests pass, and the record then reads exists
  // as 0.
  SInt32 i = AddNewFolder(f.folders, nullptr, nullptr, &n, 9, 77, 2, &perms, -1,
                          2 | kAddFolderSkip | kAddFolderMarked | kAddFolderPackage |
                              kAddFolderArchiveEnabled | kAddFolderLocked,
                          0xFF);
  const FolderRecord* r = f.R(i);
  EXPECT_EQ(r->aORb, 2);
  EXPECT_EQ(r->exists, 0);
  EXPECT_EQ(r->skip, 1);
  // One marked flag in the call sets two marked bits here. Comparing the whole field also shows
  // that the skip and locked requests, which land in skip and flags1, leave no trace in flags2.
  EXPECT_EQ(r->flags2, kFolder2Marked | kFolder2Marked2 | kFolder2Package | kFolder2ArchiveEnabled);
  // The last argument has its low eight bits set, yet flags1 holds just the label mask and the
  // locked bit, so a large label value cannot spill into neighbouring flags.
  EXPECT_EQ(r->flags1, kFolder1LabelMask | kFolder1Locked);
  EXPECT_EQ(r->mode, 040755);
  EXPECT_EQ(r->ownerID, 501u);
  EXPECT_EQ(r->depth, 2);
  EXPECT_EQ(r->dirID, 77u);
  EXPECT_EQ(Utf8(*GetFolderName(f.folders, r)), "pkg");
}

TEST(FolderArray, AFolderAddedWithFlag0x80IsOnlyASubfolder) {
  Folders f;
  SInt32 top = f.Add("top", -1);
  SInt32 sub = f.Add("sub", top, 1 | 4 | kAddFolderNotInChildChain);
  // A parent keeps two chains: children, which mixes files and folders, and subfolders. With this
  // flag the new folder joins the second one, and the first stays empty at -1.
  EXPECT_EQ(f.R(top)->firstChild, -1);
  EXPECT_EQ(f.R(top)->firstSubfolder, sub);
  EXPECT_EQ(f.R(top)->lastSubfolder, sub);
}

TEST(FolderArray, AFolderAfterAFileIsLinkedThroughTheFile) {
  Folders f;
  SInt32 top = f.Add("top", -1, 5, 50, 3, f.files);
  HFSUniStr255 n = U("file");
  SInt32 file = AddNewFile(f.folders, f.files, &n, top, top, nullptr, 1);
  SInt32 sub = f.Add("sub", top, 5, 51, 3, f.files);
  // The child chain holds indexes into two different arrays. The tag marks an index as a folder's;
  // a file's index is stored plain, as lastChild shows further down.
  EXPECT_EQ(GetFileRecord(f.files, file, -1)->nextInChain, sub | kFolderChainTag);
  EXPECT_EQ(f.R(top)->lastChild, sub | kFolderChainTag);
  // Without the file array the folder would drop out of the chain: refused.
  SInt32 file2 = AddNewFile(f.folders, f.files, &n, top, top, nullptr, 1);
  // The last child is now a file, so linking a new folder means writing that file's nextInChain,
  // and this call passes no file array. The refusal leaves the tree as it was: lastChild is still
  // file2 and the count is still 2.
  EXPECT_EQ(f.Add("lost", top, 5, 52), -1);
  EXPECT_EQ(f.R(top)->lastChild, file2);
  EXPECT_EQ(FolderHeader(f.folders)->count, 2);
}

TEST(FolderArray, RecordsWithoutAVolumeTakeTheirSidesVolume) {
  Folders f;
  FolderHeader(f.folders)->sides[0].vRefNum = -100;
  FolderHeader(f.folders)->sides[1].vRefNum = -200;
  struct Case {
    UInt32 side;
    FSVolumeRefNum own;
    FSVolumeRefNum expected;
  } cases[] = {{1, 0, -100}, {2, 0, -200}, {3, 0, -100}, {2, 7, 7}};
  // A record's own volume wins, as 7 does in the last case. With 0, side 1 gives -100 and side 2
  // gives -200, while side 3, which is both, takes the volume of the first side.
  for (const Case& c : cases) {
    SInt32 i = f.Add("x", -1, c.side, 50, c.own);
    FSVolumeRefNum v = 0;
    GetFolderVRef(f.folders, i, &v);
    EXPECT_EQ(v, c.expected) << c.side << " " << c.own;
  }
}

TEST(FolderArray, CounterpartSubfolderUsesThePairedParent) {
  Folders f;
  SInt32 a = f.Add("A", -1, 5);
  SInt32 b = f.Add("B", -1, 6);
  f.R(a)->counterpart = b;
  f.R(b)->counterpart = a;
  SInt32 a1 = f.Add("one", a, 5), a2 = f.Add("two", a, 5);
  SInt32 b1 = f.Add("ONE", b, 6), b2 = f.Add("two", b, 6);
  // The reset takes no array, so the cache lives outside it and could still hold answers from
  // before these folders were added.
  ResetCounterpartCache();
  SInt32 out = -1;
  ASSERT_TRUE(FindCounterpartSubfolder(f.folders, a1, &out));
  // "one" pairs with "ONE", so the name match ignores case. The search starts at the parent's
  // counterpart, so both parents had to be linked first.
  EXPECT_EQ(out, b1);
  ASSERT_TRUE(FindCounterpartSubfolder(f.folders, a2, &out));
  EXPECT_EQ(out, b2);
  SInt32 orphan = f.Add("one", -1, 5);
  SInt32 child = f.Add("x", orphan, 5);
  // The parent has no counterpart, so there is no folder whose children could be searched.
  EXPECT_FALSE(FindCounterpartSubfolder(f.folders, child, &out));
}

TEST(FolderArray, FindSameFolderEntryWithAnEmptyRangeFails) {
  Folders f;
  SInt32 i = f.Add("x", -1);
  f.Add("y", -1);
  SInt32 out = 0;
  EXPECT_FALSE(FindSameFolderEntry(f.folders, i, 1, 0, &out));
  // A failed search still writes its result: last + 1, here 0 + 1.
  EXPECT_EQ(out, 1);
}

TEST(FolderArray, MatchingFolderInRangeNeedsTheSameDepthAndPairedParent) {
  Folders f;
  SInt32 a = f.Add("A", -1, 5);
  SInt32 b = f.Add("B", -1, 6);
  // The link from A to B is enough, because the search goes from the source folder's parent to
  // that parent's counterpart.
  f.R(a)->counterpart = b;
  SInt32 sa = f.Add("Sub", a, 5, 60, 3, nullptr, 1);
  SInt32 wrongDepth = f.Add("sub", b, 6, 61, 3, nullptr, 2);
  SInt32 right = f.Add("SUB", b, 6, 62, 3, nullptr, 1);
  SInt32 out = -1;
  // The range may run past the end: there are 5 records here, and 10 is accepted as last. Record 3
  // has the right name and parent but depth 2, so record 4 is the match.
  ASSERT_TRUE(FindMatchingFolderInRange(f.folders, sa, 0, 10, &out));
  EXPECT_EQ(out, right);
  EXPECT_NE(out, wrongDepth);
  // The last index is inclusive, so ending at right - 1 leaves the match just outside.
  EXPECT_FALSE(FindMatchingFolderInRange(f.folders, sa, 0, right - 1, &out));
}

// The dirID index answers exactly as a pass over the records would.
TEST(FolderArrayIndex, LookupsMatchALinearSearch) {
  Folders f;
  FolderHeader(f.folders)->sides[0].vRefNum = -10;
  FolderHeader(f.folders)->sides[1].vRefNum = -20;
  // A fixed seed gives the same records and queries on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    UInt32 side = 1 + rng() % 2;
    // About a third of the records have no volume and take -10 or -20 from their side. The product
    // is unsigned, and the cast brings it back to -10, -20 or -30.
    FSVolumeRefNum v = (rng() % 3 == 0) ? 0 : FSVolumeRefNum(-10 * (1 + rng() % 3));
    f.Add("n", -1, side, 2 + rng() % 200, v);
  }
  // Changes IDs of records that are already in the array, so the index has to drop the old ID and
  // find the record under the new one.
  for (int i = 0; i < 100; ++i) SetFolderDirID(f.folders, rng() % 3000, 2 + rng() % 200);
  // The reference answer: the lowest matching index in the range, with 0 for side or volume
  // meaning no restriction. Volumes are compared after the side's default has been filled in.
  auto linear = [&](UInt16 side, FSVolumeRefNum v, UInt32 dirID, SInt32 first, SInt32 last) {
    for (SInt32 i = first; i <= last; ++i) {
      FSVolumeRefNum w;
      GetFolderVRef(f.folders, i, &w);
      if (f.R(i)->dirID == dirID && (side == 0 || f.R(i)->aORb == side) && (v == 0 || w == v))
        return i;
    }
    return SInt32(-1);
  };
  for (int q = 0; q < 500; ++q) {
    // Stored IDs run from 2 to 201 and queries up to 211, so some queries are certain to miss.
    UInt32 dirID = 2 + rng() % 210;
    FSVolumeRefNum v = FSVolumeRefNum(-10 * (1 + rng() % 3));
    UInt16 side = UInt16(1 + rng() % 2);
    SInt32 out = -1;
    SInt32 expected = linear(0, v, dirID, 0, 2999);
    EXPECT_EQ(FolderAlreadyInArray(v, dirID, f.folders, &out), expected >= 0);
    if (expected >= 0) {
      EXPECT_EQ(out, expected);
    }
    expected = linear(side, 0, dirID, 0, 2999);
    EXPECT_EQ(FindFolderByDirID(side, 0, dirID, f.folders, &out), expected >= 0);
    if (expected >= 0) {
      EXPECT_EQ(out, expected);
    }
    // The bounds are drawn independently, so first is often above last and the range is empty.
    // When the range does include the record at, that record counts as its own match.
    SInt32 at = rng() % 3000, first = rng() % 3000, last = rng() % 3000;
    FSVolumeRefNum atV;
    GetFolderVRef(f.folders, at, &atV);
    expected = linear(0, atV, f.R(at)->dirID, first, last);
    EXPECT_EQ(FindSameFolderEntry(f.folders, at, first, last, &out), expected >= 0);
    EXPECT_EQ(out, expected >= 0 ? expected : last + 1);
  }
}

TEST(FolderArrayStored, RoundTripRebuildsNamesAndIndex) {
  Folders f;
  f.Add("alpha", -1, 5, 70);
  f.Add("beta", 0, 5, 71);
  // Trims the spare capacity, so the stored block is 1132 + 2 * 152 = 1436 bytes.
  CompactFolderArray(f.folders);
  EXPECT_EQ(FolderHeader(f.folders)->capacity, 2);
  // Must come before the block is copied: pointers into this pool would mean nothing in the
  // rebuilt array, while offsets stay valid.
  ConvertFolderNamePtrsToOffsets(f.folders);
  std::vector<UInt8> block(f.folders->block, f.folders->block + FolderArrayBlockSize(f.folders));
  std::vector<UInt8> pool(f.folders->pool.Block(0), f.folders->pool.Block(0) + f.folders->pool.BlockUsed(0));
  FolderArray* copy = nullptr;
  // One byte less than the header's capacity calls for is refused.
  ASSERT_EQ(NewFolderArrayFromStored(block.data(), block.size() - 1, &copy), paramErr);
  ASSERT_EQ(NewFolderArrayFromStored(block.data(), block.size(), &copy), noErr);
  ASSERT_EQ(AppendStoredFolderNameBlock(copy, pool.data(), pool.size()), noErr);
  // Comes last, since offsets can be turned into pointers only once the copied names are in the
  // new pool. Names are read after this step.
  ConvertFolderNameOffsetsToPtrs(copy);
  EXPECT_EQ(Utf8(*GetFolderName(copy, GetFolderRecord(copy, 1, -1))), "beta");
  SInt32 out = -1;
  // Volume 3 and directory ID 71 belong to the second record. Finding it shows that lookups work
  // in an array that was loaded and not filled by AddNewFolder.
  EXPECT_TRUE(FolderAlreadyInArray(3, 71, copy, &out));
  EXPECT_EQ(out, 1);
  DisposeFolderArray(&copy);
}

}  // namespace
