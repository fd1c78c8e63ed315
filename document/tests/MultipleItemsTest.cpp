/*
 * Checks the list of folder pairs in its run-time form and in its big-endian stored form, and the
 * conversions between the two. Each test first calls MakeList, which makes real folders a0, b0,
 * a1, b1 and so on in a sandbox volume and fills the list kept by the fixture. TearDown disposes
 * that list, so a test releases just the handles it makes itself. The stored form is a 12-byte
 * header followed by 1248 bytes for each pair.
 */
#include "MultipleItems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileSupport.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "MultipleItemsFiles.h"
#include "PathSwap.h"
#include "SandboxRoot.h"

namespace {

class MultipleItemsTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string vol = sandbox.AddFolderVolume("Pairs");
  Handle list = nullptr;
  void TearDown() override { DisposeMultipleItems(&list); }
  // The folder must exist before this is called, since FSPathMakeRef looks up a real file system
  // object. The new handle belongs to the caller; MakeList puts it in a pair.
  Handle PathTo(const std::string& rel) {
    std::string host = vol + "/" + rel;
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(host.c_str()), &ref, nullptr), noErr);
    Handle h = nullptr;
    EXPECT_EQ(MakeFolderPathFSRef(&h, &ref), noErr);
    return h;
  }
  void MakeList(UInt32 pairs) {
    list = NewMultipleItems(pairs);
    MultipleItemsHead(list)->nextItemID = 40;
    for (UInt32 i = 0; i < pairs; ++i) {
      for (const char* side : {"a", "b"}) {
        std::string rel = std::string(side) + std::to_string(i);
        ASSERT_EQ(::mkdir((vol + "/" + rel).c_str(), 0755), 0);
        FolderSpec& spec = side[0] == 'a' ? MultipleItemsPair(list, i)->sideA : MultipleItemsPair(list, i)->sideB;
        spec.pathH = PathTo(rel);
        UTF8ToUniStr(rel.c_str(), &spec.Name);
        spec.VolumeCreateDate = 0;
      }
      MultipleItemsPair(list, i)->itemID = 100 + i;
      // The top and bottom bits are both set, so a value left in the wrong byte order reads
      // 0x01000080 and is noticed.
      MultipleItemsPair(list, i)->pairFlags = 0x80000001u;
      // Run-time fields get a nonzero value here so that the tests can see them come back as zero
      // from the stored form.
      MultipleItemsPair(list, i)->windowRef1 = 7;
    }
  }
};

TEST_F(MultipleItemsTest, ResolutionTriesEveryPairAndReportsAMissingItem) {
  MakeList(3);
  // The missing folder belongs to the middle pair, so pair 2 shows whether resolving goes on after
  // a failure.
  ASSERT_EQ(::rmdir((vol + "/b1").c_str()), 0);
  DocWinInfo* doc = new DocWinInfo{};
  doc->multItemsArrayH = list;
  EXPECT_FALSE(ResolveMultipleItemPairs(doc));
  FSRef zero{};
  for (UInt32 i = 0; i < 3; ++i) {
    const MultipleItemPair* pair = MultipleItemsPair(list, i);
    EXPECT_NE(std::memcmp(&pair->refA, &zero, sizeof zero), 0) << i;
    // refB may be all zero for pair 1 and for no other pair.
    EXPECT_EQ(std::memcmp(&pair->refB, &zero, sizeof zero) == 0, i == 1) << i;
    EXPECT_NE(pair->sideA.DirID, 0u);
  }
  // The fixture still owns the list, so the document lets go of it first. A document with no list
  // gives false as well.
  doc->multItemsArrayH = nullptr;
  EXPECT_FALSE(ResolveMultipleItemPairs(doc));
  delete doc;
}

TEST_F(MultipleItemsTest, StoredFormRoundTripsWithoutRunTimeFields) {
  MakeList(2);
  Handle stored = nullptr;
  ASSERT_EQ(PackMultipleItems(list, &stored), noErr);
  ASSERT_EQ(GetHandleSize(stored), Size(12 + 2 * 1248));
  const auto* b = reinterpret_cast<const UInt8*>(*stored);
  EXPECT_EQ(b[7], 2);     // count, big-endian
  EXPECT_EQ(b[11], 40);   // next item ID
  // Pair 0 starts at byte 12 with its item ID in four big-endian bytes, so the low byte, 100, is
  // at 15.
  EXPECT_EQ(b[12 + 3], 100);
  EXPECT_EQ(b[12 + 1076], 0x80);
  Handle back = nullptr;
  ASSERT_EQ(UnpackMultipleItems(b, size_t(GetHandleSize(stored)), &back), noErr);
  EXPECT_EQ(MultipleItemsHead(back)->count, 2u);
  EXPECT_EQ(MultipleItemsHead(back)->nextItemID, 40u);
  // Reading the second pair rather than the first also proves the 1248-byte step between pairs.
  const MultipleItemPair* pair = MultipleItemsPair(back, 1);
  EXPECT_EQ(pair->itemID, 101u);
  EXPECT_EQ(pair->pairFlags, 0x80000001u);
  EXPECT_EQ(pair->windowRef1, 0u);
  EXPECT_EQ(pair->sideA.pathH, nullptr);
  EXPECT_TRUE(EqualUniStr(&pair->sideB.Name, &MultipleItemsPair(list, 1)->sideB.Name, true));
  DisposeMultipleItems(&back);
  // A count of 2 needs 2508 bytes. With 2507 the whole list is refused and no handle comes back.
  EXPECT_EQ(UnpackMultipleItems(b, size_t(GetHandleSize(stored)) - 1, &back), paramErr);
  EXPECT_EQ(back, nullptr);
  DisposeHandle(stored);
}

TEST_F(MultipleItemsTest, SwappedToTheStoredFormAndBackInPlace) {
  MakeList(2);
  Handle copy = list;
  ASSERT_EQ(HandToHand(&copy), noErr);  // the references stay the list's
  ASSERT_EQ(SwapMultipleItems(copy, true), noErr);
  ASSERT_EQ(GetHandleSize(copy), Size(12 + 2 * 1248));
  const auto* b = reinterpret_cast<const UInt8*>(*copy);
  EXPECT_EQ(b[7], 2);     // count, big-endian
  EXPECT_EQ(b[11], 40);   // next item ID
  // The second pair starts at 12 + 1248 = 1260, which puts the low byte of its ID, 101, at 1263.
  EXPECT_EQ(b[12 + 1248 + 3], 101);
  ASSERT_EQ(SwapMultipleItems(copy, false), noErr);
  EXPECT_EQ(MultipleItemsHead(copy)->count, 2u);
  EXPECT_EQ(MultipleItemsHead(copy)->nextItemID, 40u);
  const FSRef zero{};
  for (UInt32 i = 0; i < 2; ++i) {
    const MultipleItemPair* pair = MultipleItemsPair(copy, i);
    EXPECT_EQ(pair->itemID, 100u + i);
    EXPECT_EQ(pair->pairFlags, 0x80000001u);
    EXPECT_EQ(pair->windowRef1, 0u);
    EXPECT_EQ(pair->sideA.pathH, nullptr);
    EXPECT_EQ(pair->sideB.pathH, nullptr);
    EXPECT_EQ(std::memcmp(&pair->refA, &zero, sizeof zero), 0);
    EXPECT_TRUE(EqualUniStr(&pair->sideA.Name, &MultipleItemsPair(list, i)->sideA.Name, true));
  }
  // A stored form cut short stays as it was, and so does NULL.
  ASSERT_EQ(SwapMultipleItems(copy, true), noErr);
  // The header still counts two pairs but there is room for one, 1260 bytes instead of 2508.
  SetHandleSize(copy, 12 + 1248);
  EXPECT_EQ(SwapMultipleItems(copy, false), paramErr);
  EXPECT_EQ(GetHandleSize(copy), Size(12 + 1248));
  EXPECT_EQ(SwapMultipleItems(nullptr, true), noErr);
  DisposeHandle(copy);
}

TEST_F(MultipleItemsTest, StoredReferencesGoToTheirPair) {
  MakeList(2);
  Handle stored = MakeStoredPathHandle(MultipleItemsPair(list, 0)->sideA.pathH);
  ASSERT_NE(stored, nullptr);
  // With two pairs, valid pair numbers are 1 and 2 and valid sides are 1 and 2, so only the last
  // row may succeed.
  struct Case {
    SInt32 pair;  // pair number, from 1
    SInt16 side;
    OSErr expected;
  } cases[] = {{0, 2, paramErr}, {-1, 2, paramErr}, {3, 2, paramErr}, {1, 0, paramErr}, {1, 3, paramErr}, {2, 2, noErr}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetMultItemPathHandle(list, c.pair, stored, c.side), c.expected) << c.pair << " " << c.side;
  }
  EXPECT_EQ(SetMultItemPathHandle(list, 1, nullptr, 1), paramErr);
  // Pair number 2 is index 1 and side 2 is side B, which now holds the path of a0.
  EXPECT_TRUE(EqualFolderPaths(MultipleItemsPair(list, 1)->sideB.pathH, MultipleItemsPair(list, 0)->sideA.pathH));
  (*stored)[3] = 0x7F;  // a damaged total size
  EXPECT_NE(SetMultItemPathHandle(list, 1, stored, 1), noErr);
  DisposeHandle(stored);
}

TEST_F(MultipleItemsTest, OnlyPresentReferencesAreWritten) {
  MakeList(1);
  DisposeHandle(MultipleItemsPair(list, 0)->sideA.pathH);
  // Clearing the field after the dispose keeps TearDown from meeting a stale handle.
  MultipleItemsPair(list, 0)->sideA.pathH = nullptr;
  Handle image = NewHandle(0);
  ASSERT_EQ(WriteMultItemsPathHandles(image, FourCC("MULA"), FourCC("MULB"), list), noErr);
  Handle expected = NewHandle(0);
  Handle storedB = MakeStoredPathHandle(MultipleItemsPair(list, 0)->sideB.pathH);
  // The expected image has the side B chunk alone, with index 1 for the first pair. Equal bytes
  // prove that the absent side A left no chunk behind.
  ASSERT_EQ(WriteFileChunk(expected, 1, FourCC("MULB"), storedB), noErr);
  ASSERT_EQ(GetHandleSize(image), GetHandleSize(expected));
  EXPECT_EQ(std::memcmp(*image, *expected, size_t(GetHandleSize(image))), 0);
  DisposeHandle(storedB);
  DisposeHandle(expected);
  DisposeHandle(image);
}

TEST_F(MultipleItemsTest, DuplicatesOwnTheirReferences) {
  MakeList(1);
  Handle copy = DuplicateMultipleItems(list);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(MultipleItemsPair(copy, 0)->sideA.pathH, MultipleItemsPair(list, 0)->sideA.pathH);
  EXPECT_TRUE(EqualFolderPaths(MultipleItemsPair(copy, 0)->sideA.pathH, MultipleItemsPair(list, 0)->sideA.pathH));
  DisposeMultipleItems(&copy);
  EXPECT_EQ(copy, nullptr);
  // A copy that shared its references would have taken the list's path with it when it was
  // disposed.
  EXPECT_TRUE(ValidFolderPath(MultipleItemsPair(list, 0)->sideA.pathH));
  EXPECT_EQ(DuplicateMultipleItems(nullptr), nullptr);
}

}  // namespace
