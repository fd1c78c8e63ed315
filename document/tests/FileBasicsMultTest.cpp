// The multiple-items list in the document data file: 'MULT' with the list,
// then 'MULA'/'MULB' with each pair's references numbered by pair from 1.
#include <functional>

#include "DocFileTestUtil.h"
#include "FileSupport.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MultipleItems.h"
#include "MultipleItemsFiles.h"
#include "PathSwap.h"

namespace {

constexpr OSType kMULT = FourCC("MULT");
constexpr OSType kMULA = FourCC("MULA");
constexpr OSType kMULB = FourCC("MULB");
constexpr size_t kRecordsStart = 144 + 12 + 9696;  // after the header and DATA

class DocMultTest : public DocFileTest {
 protected:
  std::string vol_ = sandbox_.AddFolderVolume("Pairs");

  Handle PathTo(const std::string& name) {
    std::string host = vol_ + "/" + name;
    EXPECT_EQ(::mkdir(host.c_str(), 0755), 0);
    FSRef ref{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(host.c_str()), &ref, nullptr), noErr);
    Handle h = nullptr;
    EXPECT_EQ(MakeFolderPathFSRef(&h, &ref), noErr);
    return h;
  }

  // A list of `pairs` pairs of real folders "a<n>" and "b<n>"; the side A
  // reference of pair `withoutA` (from 1) is left out.
  Handle MakeList(UInt32 pairs, UInt32 withoutA = 0) {
    Handle list = NewMultipleItems(pairs);
    MultipleItemsHead(list)->nextItemID = 7 + pairs;
    for (UInt32 i = 0; i < pairs; ++i) {
      MultipleItemPair* pair = MultipleItemsPair(list, i);
      pair->itemID = 7 + i;
      pair->pairFlags = 0x01000000u | i;
      for (char side : {'a', 'b'}) {
        std::string name = side + std::to_string(i + 1);
        FolderSpec& spec = side == 'a' ? pair->sideA : pair->sideB;
        UTF8ToUniStr(name.c_str(), &spec.Name);
        Handle path = PathTo(name);
        if (side == 'a' && i + 1 == withoutA) DisposeHandle(path);
        else spec.pathH = path;
      }
    }
    return list;
  }

  // The header and DATA of a new document, `records`, then 'END.'.
  std::vector<UInt8> FileWith(const std::function<void(Handle)>& records) {
    DocPtr doc = NewDoc(kSyncKindNoMaster);
    std::vector<UInt8> base = Image(doc.get());
    std::vector<UInt8> f(base.begin(), base.begin() + kRecordsStart);
    Handle extra = NewHandle(0);
    records(extra);
    std::vector<UInt8> more = HandleBytes(extra);
    DisposeHandle(extra);
    f.insert(f.end(), more.begin(), more.end());
    f.insert(f.end(), base.end() - 14, base.end());
    return f;
  }

  // A stored (big-endian) 'MULT' payload of the list.
  static Handle Stored(Handle list) {
    Handle stored = nullptr;
    EXPECT_EQ(PackMultipleItems(list, &stored), noErr);
    return stored;
  }
};

TEST_F(DocMultTest, ListAndReferencesAreWrittenInOrderAndReadBack) {
  DocPtr doc = NewDoc(kSyncKindNoMaster);
  doc->syncMultipleItems = 1;
  doc->multItemsArrayH = MakeList(3, 3);
  std::vector<UInt8> f = Image(doc.get());

  std::vector<ChunkInfo> chunks = ListChunks(f, 144);
  const std::vector<std::pair<OSType, SInt16>> expected = {
      {FourCC("DATA"), 1}, {kMULT, 1}, {kMULA, 1}, {kMULB, 1}, {kMULA, 2}, {kMULB, 2}, {kMULB, 3}, {kEndChunkType, 0}};
  ASSERT_EQ(chunks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(chunks[i].type, expected[i].first) << i;
    EXPECT_EQ(chunks[i].index, expected[i].second) << i;
  }
  // 'MULT': capacity, count, next ID, then 1,248 bytes a pair, big-endian,
  // with the reference words and run-time fields zero.
  const UInt8* m = f.data() + chunks[1].offset + 12;
  ASSERT_EQ(chunks[1].size, 12 + 3 * 1248);
  EXPECT_EQ(GetBE32(m, 0), 3u);
  EXPECT_EQ(GetBE32(m, 4), 3u);
  EXPECT_EQ(GetBE32(m, 8), 10u);
  const UInt8* p2 = m + 12 + 1248;
  EXPECT_EQ(GetBE32(p2, 0), 8u);             // item ID
  EXPECT_EQ(GetBE16(p2, 4 + 4), 2);          // side A name "a2": its unit count
  EXPECT_EQ(GetBE16(p2, 4 + 6), 'a');
  EXPECT_EQ(GetBE32(p2, 524), 0u);           // side A reference word
  EXPECT_EQ(GetBE32(p2, 1060), 0u);          // side B reference word
  EXPECT_EQ(GetBE32(p2, 1076), 0x01000001u); // pair flags
  for (size_t i = 1080; i < 1248; ++i) ASSERT_EQ(p2[i], 0) << i;

  // Through a real file and back.
  std::string path = vol_ + "/Doc";
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ReadAppFileWErr(back.get(), path.c_str()), noErr);
  ASSERT_EQ(MultipleItemsPairCount(back->multItemsArrayH), 3u);
  EXPECT_EQ(MultipleItemsHead(back->multItemsArrayH)->nextItemID, 10u);
  for (UInt32 i = 0; i < 3; ++i) {
    const MultipleItemPair* was = MultipleItemsPair(doc->multItemsArrayH, i);
    const MultipleItemPair* now = MultipleItemsPair(back->multItemsArrayH, i);
    SCOPED_TRACE(i);
    EXPECT_EQ(now->itemID, was->itemID);
    EXPECT_EQ(now->pairFlags, was->pairFlags);
    EXPECT_TRUE(EqualUniStr(&now->sideA.Name, &was->sideA.Name, true));
    EXPECT_TRUE(EqualFolderPaths(now->sideB.pathH, was->sideB.pathH));
    if (i == 2) {
      EXPECT_EQ(now->sideA.pathH, nullptr);
    } else {
      EXPECT_TRUE(EqualFolderPaths(now->sideA.pathH, was->sideA.pathH));
    }
  }
  // Written again, the file is the same byte for byte.
  EXPECT_EQ(Image(back.get()), f);
  // The references read back find the folders; the missing one is reported.
  EXPECT_FALSE(ResolveMultipleItemPairs(back.get()));
  FSRef zero{};
  EXPECT_NE(std::memcmp(&MultipleItemsPair(back->multItemsArrayH, 1)->refA, &zero, sizeof zero), 0);
}

TEST_F(DocMultTest, SlotsBeyondTheCountTravelWithTheList) {
  Handle list = MakeList(2);
  MultipleItemsHead(list)->count = 1;  // the second slot is free again
  DisposeHandle(MultipleItemsPair(list, 1)->sideA.pathH);
  DisposeHandle(MultipleItemsPair(list, 1)->sideB.pathH);
  MultipleItemsPair(list, 1)->sideA.pathH = MultipleItemsPair(list, 1)->sideB.pathH = nullptr;
  DocPtr doc = NewDoc(kSyncKindNoMaster);
  doc->multItemsArrayH = list;
  std::vector<UInt8> f = Image(doc.get());
  std::vector<ChunkInfo> chunks = ListChunks(f, 144);
  ASSERT_EQ(chunks[1].type, kMULT);
  EXPECT_EQ(chunks[1].size, 12 + 2 * 1248);
  EXPECT_EQ(chunks.size(), 5u);  // DATA, MULT, MULA 1, MULB 1, END.
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_EQ(MultipleItemsHead(back->multItemsArrayH)->capacity, 2u);
  EXPECT_EQ(MultipleItemsPairCount(back->multItemsArrayH), 1u);
  EXPECT_EQ(Image(back.get()), f);
}

// A damaged or cut list or reference is refused with a clear error; a
// reference for a pair the list lacks is dropped.
TEST_F(DocMultTest, DamagedRecordsAreRefusedAndStrayReferencesDropped) {
  Handle list = MakeList(2);
  Handle stored = Stored(list);
  Handle path = MakeStoredPathHandle(MultipleItemsPair(list, 0)->sideA.pathH);
  auto withStored = [&](std::function<void(UInt8*)> change) {
    return [&, change](Handle image) {
      Handle copy = stored;
      ASSERT_EQ(HandToHand(&copy), noErr);
      change(reinterpret_cast<UInt8*>(*copy));
      ASSERT_EQ(WriteFileChunk(image, 1, kMULT, copy), noErr);
      DisposeHandle(copy);
    };
  };
  struct Case {
    const char* what;
    std::function<void(Handle)> records;
    OSErr expected;
    UInt32 pairs;  // pairs read when the file is accepted
  };
  const Case cases[] = {
      {"whole list", withStored([](UInt8*) {}), noErr, 2},
      {"shorter than its header",
       [&](Handle image) { ASSERT_EQ(WriteFileChunkBytes(image, 1, kMULT, *stored, 8), noErr); }, kChunkDamagedErr, 0},
      {"count above the pairs held", withStored([](UInt8* p) { PutBE32(p, 4, 3); }), kChunkDamagedErr, 0},
      {"count of 2^32-1", withStored([](UInt8* p) { PutBE32(p, 4, 0xFFFFFFFFu); }), kChunkDamagedErr, 0},
      {"capacity above the pairs held", withStored([](UInt8* p) { PutBE32(p, 0, 0x7FFFFFFFu); }), noErr, 2},
      {"one byte short of its last pair",
       [&](Handle image) { ASSERT_EQ(WriteFileChunkBytes(image, 1, kMULT, *stored, GetHandleSize(stored) - 1), noErr); },
       kChunkDamagedErr, 0},
      {"reference with a damaged size",
       [&](Handle image) {
         withStored([](UInt8*) {})(image);
         Handle bad = path;
         ASSERT_EQ(HandToHand(&bad), noErr);
         PutBE32(reinterpret_cast<UInt8*>(*bad), 0, 0x7FFFFFF0u);
         ASSERT_EQ(WriteFileChunk(image, 1, kMULA, bad), noErr);
         DisposeHandle(bad);
       },
       kChunkDamagedErr, 0},
      {"references for pairs 0, -1 and 3",
       [&](Handle image) {
         withStored([](UInt8*) {})(image);
         for (SInt16 n : {0, -1, 3}) ASSERT_EQ(WriteFileChunk(image, n, kMULB, path), noErr);
       },
       noErr, 2},
      {"reference before any list", [&](Handle image) { ASSERT_EQ(WriteFileChunk(image, 1, kMULA, path), noErr); },
       noErr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UInt8> f = FileWith(c.records);
    DocPtr back = EmptyDoc();
    EXPECT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), c.expected);
    if (c.expected == noErr) {
      EXPECT_EQ(MultipleItemsPairCount(back->multItemsArrayH), c.pairs);
    }
    if (c.expected == noErr && back->multItemsArrayH != nullptr) {
      // No stray reference found its way into the list.
      EXPECT_EQ(MultipleItemsPair(back->multItemsArrayH, 0)->sideB.pathH, nullptr);
      EXPECT_EQ(MultipleItemsPair(back->multItemsArrayH, 1)->sideB.pathH, nullptr);
    }
  }
  DisposeHandle(path);
  DisposeHandle(stored);
  DisposeMultipleItems(&list);
}

TEST_F(DocMultTest, AFileCutInsideTheListIsTruncated) {
  DocPtr doc = NewDoc(kSyncKindNoMaster);
  doc->multItemsArrayH = MakeList(2);
  std::vector<UInt8> f = Image(doc.get());
  std::vector<ChunkInfo> chunks = ListChunks(f, 144);
  ASSERT_EQ(chunks[1].type, kMULT);
  for (size_t cut : {chunks[1].offset + 6, chunks[1].offset + 12 + 100, chunks[2].offset + 20,
                     chunks[2].offset /* at a record boundary: no 'END.' */}) {
    SCOPED_TRACE(cut);
    std::vector<UInt8> shortFile(f.begin(), f.begin() + cut);
    DocPtr back = EmptyDoc();
    EXPECT_EQ(ParseAppFileImage(back.get(), shortFile.data(), UInt32(shortFile.size())), kChunkTruncatedErr);
  }
  // A size field that reaches past the end of the file.
  std::vector<UInt8> big = f;
  PutBE32(big.data(), chunks[1].offset + 8, 0x7FFFFFF0u);
  DocPtr back = EmptyDoc();
  EXPECT_EQ(ParseAppFileImage(back.get(), big.data(), UInt32(big.size())), kChunkTruncatedErr);
}

}  // namespace
