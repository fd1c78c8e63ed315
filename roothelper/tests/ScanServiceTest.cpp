// The helper's side of a scan request of a multiple-items document, and the
// file array it hands back trimmed to what the scan filled.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "FileArray.h"
#include "FolderPath.h"
#include "MacMemory.h"
#include "MappedBlockFixture.h"
#include "MultipleItems.h"
#include "ScanRequestParams.h"
#include "ScanService.h"

namespace {

class HelperScanRequest : public MappedBlockTest {
 protected:
  void SetUp() override {
    MapBlock("3900000002");
    block_ = gSharedMemPtr;
  }
  void TearDown() override {
    DisposeMultipleItems(&list_);
    UnmapBlock();
  }
  // A stored reference to a new file of the sandbox.
  Handle Reference(const std::string& name) {
    const std::string host = sandbox_.Path("/" + name);
    std::ofstream(host) << name;
    FSRef ref;
    Handle path = nullptr;
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(host.c_str()), &ref, nullptr));
    EXPECT_EQ(noErr, MakeFolderPathFSRef(&path, &ref));
    return path;
  }
  // The parameters the application writes: the list as it has it in memory
  // (its words are addresses of the application) and `pairs` references of
  // each side.
  void WriteRequest(UInt32 pairs, bool sideBOfLastPair) {
    list_ = NewMultipleItems(2);
    ASSERT_NE(nullptr, list_);
    Handle sent = list_;
    ASSERT_EQ(noErr, HandToHand(&sent));
    for (UInt32 i = 0; i < 2; ++i) {
      MultipleItemPair* pair = GetMultipleItemPair(sent, i);
      pair->sideA.pathH = reinterpret_cast<Handle>(uintptr_t(0x1000 + i));
      pair->sideB.pathH = reinterpret_cast<Handle>(uintptr_t(0x2000 + i));
      std::memset(&pair->refA, 0x5A, sizeof pair->refA);
    }
    OpenShmParamFileForWrite(block_, kShmParamFileId);
    PutShmParamFileHandle(block_, kShmParamFileId, MULT_ITEMS_ID, 1, sent);
    DisposeHandle(sent);
    for (UInt32 i = 0; i < pairs; ++i) {
      Handle a = Reference("a" + std::to_string(i)), b = Reference("b" + std::to_string(i));
      PutShmParamFileHandle(block_, kShmParamFileId, MULT_ITEMS_A_ID, i, a);
      if (i + 1 < pairs || sideBOfLastPair) PutShmParamFileHandle(block_, kShmParamFileId, MULT_ITEMS_B_ID, i, b);
      DisposeHandle(a);
      DisposeHandle(b);
    }
    CloseShmParamFileWrite(block_, kShmParamFileId);
    ASSERT_EQ(0, ShmLoad(block_->request.result));
    DisposeMultipleItems(&list_);
    ASSERT_TRUE(GetShmFileParamHandle(block_, kShmParamFileId, MULT_ITEMS_ID, 1, &list_));
  }

  SharedMemBlock* block_ = nullptr;
  Handle list_ = nullptr;
};

TEST_F(HelperScanRequest, EachPairGetsItsOwnReferencesAndFindsItsItems) {
  WriteRequest(2, true);
  ReadMultItemsFolderSpecs(block_, kShmParamFileId, list_);
  CloseShmParamFileRead(block_, kShmParamFileId);
  ASSERT_EQ(0, ShmLoad(block_->request.result));
  for (UInt32 i = 0; i < 2; ++i) {
    const MultipleItemPair* pair = GetMultipleItemPair(list_, i);
    ASSERT_NE(nullptr, pair->sideA.pathH);
    ASSERT_NE(nullptr, pair->sideB.pathH);
    EXPECT_NE(uintptr_t(0x1000 + i), reinterpret_cast<uintptr_t>(pair->sideA.pathH));
    const FSRef none{};
    EXPECT_EQ(0, std::memcmp(&none, &pair->refA, sizeof none));
  }
  EXPECT_TRUE(ResolveMultipleItemPairs(list_));
  // An item of the second pair is gone: the pairs cannot all be found.
  ASSERT_EQ(0, unlink(sandbox_.Path("/b1").c_str()));
  EXPECT_FALSE(ResolveMultipleItemPairs(list_));
}

TEST_F(HelperScanRequest, AMissingReferenceEndsTheReadingWithAnError) {
  WriteRequest(2, false);
  ReadMultItemsFolderSpecs(block_, kShmParamFileId, list_);
  CloseShmParamFileRead(block_, kShmParamFileId);
  EXPECT_NE(0, ShmLoad(block_->request.result));
  // The first pair was read; nothing of the application's words is left.
  EXPECT_NE(nullptr, GetMultipleItemPair(list_, 0)->sideB.pathH);
  EXPECT_EQ(nullptr, GetMultipleItemPair(list_, 1)->sideB.pathH);
}

TEST_F(HelperScanRequest, TrimmedFileArrayKeepsItsRecordsAndNames) {
  FileArray* files = NewFileArrayOfSize(1000);
  ASSERT_NE(nullptr, files);
  HFSUniStr255 name{};
  for (SInt32 i = 0; i < 3; ++i) {
    name.length = 2;
    name.unicode[0] = 'f';
    name.unicode[1] = UniChar('0' + i);
    ASSERT_EQ(i, AddNewFile(nullptr, files, &name, -1, -1, nullptr, 1));
  }
  TrimFileArray(files);
  EXPECT_EQ(3, FileHeader(files)->totalFileArrayEntries);
  EXPECT_EQ(3, FileHeader(files)->filledFileEntries);
  for (SInt32 i = 0; i < 3; ++i) {
    const HFSUniStr255* got = GetFileName(files, GetFileRecord(files, i, 0));
    ASSERT_EQ(2, got->length);
    EXPECT_EQ(UniChar('0' + i), got->unicode[1]);
  }
  // It still grows when a record is added.
  ASSERT_EQ(3, AddNewFile(nullptr, files, &name, -1, -1, nullptr, 1));
  TrimFileArray(nullptr);
  DisposeFileArray(&files);
}

}  // namespace
