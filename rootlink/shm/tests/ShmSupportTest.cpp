// The parameter table, the parameter file and the array files, written and
// read by one process in a sandbox root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "SandboxRoot.h"
#include "SysCalls.h"
#include "ShmSupport.h"
#include "ShmTempFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr UInt32 kId = FourCC("Test");

// NewBlock allocates with the aligned operator new, so the memory must go back through the aligned
// delete with the same alignment; the default deleter would not match it.
struct BlockDeleter {
  void operator()(SharedMemBlock* b) const { ::operator delete(b, std::align_val_t(alignof(SharedMemBlock))); }
};
using BlockPtr = std::unique_ptr<SharedMemBlock, BlockDeleter>;

// No constructor runs on the raw memory: ZeroNewSharedMem must bring it to its starting state
// before a test touches it.
BlockPtr NewBlock() {
  auto* b = static_cast<SharedMemBlock*>(::operator new(sizeof(SharedMemBlock), std::align_val_t(alignof(SharedMemBlock))));
  ZeroNewSharedMem(b, kSharedMemLength);
  return BlockPtr(b);
}

// Widens each char to one UTF-16 unit, which is right for ASCII text only. The text must also fit
// the fixed unicode array, as nothing here checks its length.
HFSUniStr255 Name(const char* text) {
  HFSUniStr255 n{};
  n.length = UInt16(std::strlen(text));
  for (UInt16 i = 0; i < n.length; ++i) n.unicode[i] = UniChar(text[i]);
  return n;
}

// The parameter file's streams belong to the process and not to the block, so a new block alone
// does not isolate a test. They are reset before and after each one, or a descriptor left open by
// one test would be seen by the next.
class ShmSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShmStreams();
    // Opening refuses files of another owner, and the files made here belong to the user running
    // the tests.
    SetShmFileOwner(getuid());
    block_ = NewBlock();
  }
  void TearDown() override { ResetShmStreams(); }
  SInt32 Result() const { return block_->request.result; }
  // Counts regular files directly inside the folder. The iterator throws if the folder does not
  // exist, so the sandbox must already hold it.
  size_t TempFileCount() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(sandbox_.Path("/.talvane_tmp"))) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  SandboxRoot sandbox_;
  BlockPtr block_;
};

TEST_F(ShmSupport, ResetKeepsIdentityAndUserWordsAndEmptiesTheTable) {
  PublishHelperIdentity(block_.get(), "Talvane 6.8.2", 501, 0);
  block_->ownerUid = 501;
  // The table is filled to its last slot, so the count checked after the reset starts from its
  // largest value.
  for (UInt32 i = 0; i < kShmMaxParams; ++i) block_->params[i] = ShmParamEntry{kId, i, 35476, 0};
  block_->paramCount = kShmMaxParams;
  block_->systemVersion = 0x1068;
  ResetSharedMem(block_.get());
  EXPECT_EQ("Talvane 6.8.2", ShmIdentity(block_.get()));
  EXPECT_EQ(0u, block_->paramCount);
  EXPECT_EQ(kShmDataAreaStart, block_->dataOffset);
  EXPECT_EQ(kSharedMemLength, block_->memLength);
  EXPECT_EQ(1u, block_->ready);
  EXPECT_EQ(501u, block_->helperUid);
  EXPECT_EQ(501, block_->ownerUid);
  EXPECT_EQ(0u, block_->systemVersion);
}

// Putting the same id and index again adds a second entry and does not replace the first. Both
// values take 4 bytes, so the data offset moves on by 8 although only the 7 can be found.
TEST_F(ShmSupport, InMemoryValuesRoundTripAndTheFirstOfTwoIsFound) {
  const UInt32 a = 7, b = 8;
  ASSERT_TRUE(PutShmParamData(block_.get(), kId, 1, &a, 4));
  ASSERT_TRUE(PutShmParamData(block_.get(), kId, 1, &b, 4));
  UInt32 got = 0;
  ASSERT_TRUE(GetShmParamData(block_.get(), kId, 1, &got, 4));
  EXPECT_EQ(7u, got);
  // The length asked for must equal the stored one: 2 bytes of a 4-byte value is an error, not a
  // partial read.
  EXPECT_FALSE(GetShmParamData(block_.get(), kId, 1, &got, 2));
  EXPECT_EQ(kShmLengthMismatch, Result());
  EXPECT_EQ(kShmDataAreaStart + 8, block_->dataOffset);
}

TEST_F(ShmSupport, FullTableAndFullDataAreaAreRefusedUnchanged) {
  // NULL values take no data room, so the table runs out first and the next put fails on the slot
  // count alone.
  for (UInt32 i = 0; i < kShmMaxParams; ++i) PutParamData(block_.get(), kId, i, nullptr, 0);
  ASSERT_EQ(0, Result());
  PutParamData(block_.get(), FourCC("More"), 0, nullptr, 0);
  EXPECT_EQ(kShmTableFull, Result());
  EXPECT_EQ(SInt32(FourCC("More")), block_->request.errNo);
  EXPECT_EQ(kShmMaxParams, block_->paramCount);

  auto fresh = NewBlock();
  // One byte more than the whole data area holds, so even an empty block has to refuse it and must
  // not leave an entry behind.
  std::vector<UInt8> big(kSharedMemLength - kShmDataAreaStart + 1);
  EXPECT_FALSE(PutShmParamData(fresh.get(), kId, 0, big.data(), UInt32(big.size())));
  EXPECT_EQ(kShmNoDataRoom, fresh->request.result);
  EXPECT_EQ(0u, fresh->paramCount);
}

struct BadEntryCase {
  const char* what;
  SInt32 offset;
  UInt32 length;
};

class ShmBadEntries : public ShmSupport, public ::testing::WithParamInterface<BadEntryCase> {};

TEST_P(ShmBadEntries, OffsetsOutsideTheDataAreaAreRefused) {
  // The entry is written straight into the table, as the other process could do, because the put
  // functions would choose the offset themselves.
  block_->params[0] = ShmParamEntry{kId, 0, GetParam().offset, GetParam().length};
  block_->paramCount = 1;
  // The check comes before any copy: the buffer is never written.
  UInt8 buf[64];
  EXPECT_FALSE(GetShmParamData(block_.get(), kId, 0, buf, GetParam().length));
  EXPECT_EQ(kShmBadOffset, Result());
  // Cleared so that the second check cannot pass on the code left by the first call.
  block_->request.result = 0;
  EXPECT_EQ(nullptr, GetShmParamPtr(block_.get(), kId, 0));
  EXPECT_EQ(kShmBadOffset, Result());
}

// Each case defeats a simpler check. 65530 + 16 ends at 65546, past the block. 40000 + 0xFFFFFF00
// wraps in 32 bits to 39744, which looks like a valid end, so a plain 32-bit sum is not enough.
// The negative offset needs a lower limit as well.
INSTANTIATE_TEST_SUITE_P(Cases, ShmBadEntries,
                         ::testing::Values(BadEntryCase{"in the table", 2708, 16},
                                           BadEntryCase{"before the block", -16, 4},
                                           BadEntryCase{"past the end", 65530, 16},
                                           BadEntryCase{"wrapping length", 40000, 0xFFFFFF00u},
                                           BadEntryCase{"memLength lie", 65536, 4}));

// The stored count and length are only claims of the other side. A search with a count of 100000
// has to stop at the real table, and the 4 bytes at 65534 end at 65538, which the forged memLength
// would allow, so the limit cannot come from that field.
TEST_F(ShmSupport, ForgedCountAndLengthStayWithinTheBlock) {
  block_->paramCount = 100000;
  block_->memLength = 0x7FFFFFFF;
  UInt32 v = 1;
  EXPECT_EQ(nullptr, FindParamEntry(block_.get(), FourCC("None"), 0));
  EXPECT_EQ(kShmParamNotFound, Result());
  // Slot 3 lies below the forged count, so the search does reach this entry and the refusal comes
  // from its offset.
  block_->params[3] = ShmParamEntry{kId, 0, 65534, 4};
  block_->request.result = 0;
  EXPECT_FALSE(GetShmParamData(block_.get(), kId, 0, &v, 4));
  EXPECT_EQ(kShmBadOffset, Result());
}

TEST_F(ShmSupport, FileParametersRoundTripAndTheReaderLeavesTheFileEmpty) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  ASSERT_EQ(0, Result());
  const std::string path = block_->paramFile.path;
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(0u, path.rfind(sandbox_.Path("/.talvane_tmp/data"), 0)) << path;
  Handle h = NewHandle(5);
  std::memcpy(*h, "hello", 5);
  PutShmParamFileHandle(block_.get(), kShmParamFileId, FourCC("Path"), 1, h);
  PutShmParamFileHandle(block_.get(), kShmParamFileId, FourCC("Null"), 1, nullptr);
  DisposeHandle(h);
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  ASSERT_EQ(0, Result());

  Handle got = nullptr;
  ASSERT_TRUE(GetShmFileParamHandle(block_.get(), kShmParamFileId, FourCC("Path"), 1, &got));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(0, std::memcmp(*got, "hello", 5));
  DisposeHandle(got);
  // A NULL parameter is found and reads as success with a null handle, so callers must tell it
  // from a missing one by the return value. The variable still holds the disposed handle here, so
  // the null shows that the call wrote to it.
  ASSERT_TRUE(GetShmFileParamHandle(block_.get(), kShmParamFileId, FourCC("Null"), 1, &got));
  EXPECT_EQ(nullptr, got);
  CloseShmParamFileRead(block_.get(), kShmParamFileId);
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_EQ(0, st.st_size);
  EXPECT_EQ(0u, block_->paramCount);
  // Set by hand so that a second close which wrongly emptied the table would show.
  block_->paramCount = 1;
  CloseShmParamFileRead(block_.get(), kShmParamFileId);  // no read stream: nothing changes
  EXPECT_EQ(1u, block_->paramCount);
  DeleteShmParamFile(block_.get(), kShmParamFileId);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ShmSupport, FileEntryBeyondTheFileIsRefusedBeforeAnyAllocation) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  PutShmParamFileData(block_.get(), kShmParamFileId, kId, 1, "abcd", 4);
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  // The file holds 4 bytes. The forged length is still positive as a signed 32-bit number, so a
  // sign check would let it pass and the comparison with the file must catch it.
  block_->params[0].length = 0x7FFFFFF0;  // forged by the other side
  Handle got = nullptr;
  EXPECT_FALSE(GetShmFileParamHandle(block_.get(), kShmParamFileId, kId, 1, &got));
  EXPECT_EQ(kShmShortRead, Result());
  EXPECT_EQ(nullptr, got);
}

TEST_F(ShmSupport, ShortWriteClosesTheStreamAndLaterWritesAreRefused) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  ASSERT_EQ(0, Result());
  {
    // The fault lasts only for this scope. The later put runs with a working write call, so its
    // refusal comes from the closed stream and not from the fault.
    ScopedSysCallFault full("write", ENOSPC);
    PutShmParamFileData(block_.get(), kShmParamFileId, kId, 1, "abcd", 4);
  }
  EXPECT_EQ(kShmShortWrite, Result());
  EXPECT_EQ(ENOSPC, block_->request.errNo);
  EXPECT_FALSE(ShmParamFileWriteOpen());
  block_->request.result = 0;
  PutShmParamFileData(block_.get(), kShmParamFileId, kId, 2, "abcd", 4);
  EXPECT_EQ(kShmNoWriteStream, Result());
}

TEST_F(ShmSupport, DeleteWhileWritingKeepsTheFile) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  const std::string path = block_->paramFile.path;
  // With the write stream open the delete leaves both file and stream alone; the same call after
  // the close removes the file and clears the descriptor's id.
  DeleteShmParamFile(block_.get(), kShmParamFileId);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(ShmParamFileWriteOpen());
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  DeleteShmParamFile(block_.get(), kShmParamFileId);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(0u, block_->paramFile.fileId);
}

TEST_F(ShmSupport, ParameterFileBehindALinkIsNotOpened) {
  const std::string target = sandbox_.Path("/Library/secret");
  { std::ofstream(target) << "secret"; }
  const std::string link = sandbox_.Path("/.talvane_tmp/data1");
  fs::create_symlink(target, link);
  ShmParamFileDesc* d = GetShmParamFileDesc(block_.get(), kShmParamFileId);
  std::strcpy(d->path, link.c_str());
  // Offset 0 and length 6 match the target's content exactly, so the entry itself is valid and
  // only the opening can fail.
  PutFileParamDesc(block_.get(), kId, 1, 0, 6);
  char buf[6];
  GetShmFileParamData(block_.get(), kShmParamFileId, kId, 1, buf, 6);
  EXPECT_EQ(kShmCantOpenRead, Result());
  // Nor is a path outside the temp folder.
  block_->request.result = 0;
  std::strcpy(d->path, target.c_str());
  GetShmFileParamData(block_.get(), kShmParamFileId, kId, 1, buf, 6);
  EXPECT_EQ(kShmCantOpenRead, Result());
  // The unchanged size shows that neither attempt truncated the target.
  EXPECT_EQ(6u, fs::file_size(target));
}

TEST_F(ShmSupport, ArraysRoundTripAndTheirFilesAreRemovedAfterReading) {
  FolderArray* folders = NewFolderArray();
  ASSERT_NE(nullptr, folders);
  const HFSUniStr255 n1 = Name("alpha"), n2 = Name("beta");
  ASSERT_NE(0u, AddFolderNameToPool(folders, &n1));
  ASSERT_NE(0u, AddFolderNameToPool(folders, &n2));
  FileArray* files = NewFileArrayOfSize(10);
  ASSERT_NE(nullptr, files);
  ASSERT_NE(0u, AddFileNameToFileArrayPool(files, &n1, 0x1));  // chain A only

  // The parameter file has to be open before the arrays are written, because closing an array file
  // stores its table there.
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  ASSERT_TRUE(WriteFolderArrayHandle(block_.get(), FourCC("Fdry"), folders));
  ASSERT_TRUE(WriteFileArrayHandle(block_.get(), FourCC("Fley"), files));
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  EXPECT_EQ(3u, TempFileCount());  // the parameter file and two array files

  FolderArray* gotFolders = nullptr;
  FileArray* gotFiles = nullptr;
  ASSERT_TRUE(ReadFolderArrayHandle(block_.get(), FourCC("Fdry"), &gotFolders)) << Result();
  ASSERT_TRUE(ReadFileArrayHandle(block_.get(), FourCC("Fley"), &gotFiles)) << Result();
  ASSERT_NE(nullptr, gotFolders);
  ASSERT_NE(nullptr, gotFiles);
  EXPECT_EQ(0, std::memcmp(folders->block, gotFolders->block, FolderArrayBlockSize(folders)));
  EXPECT_EQ(folders->pool.TotalUsed(), gotFolders->pool.TotalUsed());
  EXPECT_EQ(files->chainA.TotalUsed(), gotFiles->chainA.TotalUsed());
  EXPECT_EQ(0u, gotFiles->chainB.BlockCount());
  // This must follow both array reads: it empties the parameter table and the file that hold the
  // arrays' descriptors and tables.
  CloseShmParamFileRead(block_.get(), kShmParamFileId);
  EXPECT_EQ(1u, TempFileCount());  // only the emptied parameter file
  DisposeFolderArray(&folders);
  DisposeFolderArray(&gotFolders);
  DisposeFileArray(&files);
  DisposeFileArray(&gotFiles);
}

TEST_F(ShmSupport, SyncInfoArrayRoundTripsAndANullOneIsNotSent) {
  SyncInfoArray* sync = MakeSyncInfoArray(3, 3900000000ull);
  ASSERT_NE(nullptr, sync);
  const HFSUniStr255 n = Name("gamma");
  ASSERT_NE(0u, sync->pool.Add(&n));
  // Names cross as offsets, since pointers into this array's pool would mean nothing to the
  // reader.
  ConvertSyncInfoNamePtrsToOffsets(sync);
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  ASSERT_TRUE(WriteSyncInfoArrayHandle(block_.get(), FourCC("Siny"), sync));
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  SyncInfoArray* got = nullptr;
  ASSERT_TRUE(ReadSyncInfoArrayHandle(block_.get(), FourCC("Siny"), &got)) << Result();
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(0, std::memcmp(sync->block, got->block, SyncInfoBlockSize(sync)));
  EXPECT_EQ(sync->pool.TotalUsed(), got->pool.TotalUsed());
  DisposeSyncInfo(&sync);
  DisposeSyncInfo(&got);

  // The first block still lists the array just sent, so a new one is needed for the reader to find
  // nothing. Its false return then comes with result 0, so false alone does not mean an error.
  auto fresh = NewBlock();
  EXPECT_TRUE(WriteSyncInfoArrayHandle(fresh.get(), FourCC("Siny"), nullptr));
  EXPECT_EQ(0u, fresh->paramCount);
  EXPECT_FALSE(ReadSyncInfoArrayHandle(fresh.get(), FourCC("Siny"), &got));
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(0, fresh->request.result);
}

TEST_F(ShmSupport, NullArrayReadsBackAsNull) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  ASSERT_TRUE(WriteFolderArrayHandle(block_.get(), FourCC("Fdry"), nullptr));
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  // Starts as a non-null value, so the test passes only if the reader stores NULL. Unlike a NULL
  // sync-info array, a NULL folder array is recorded and reads back as success.
  FolderArray* got = reinterpret_cast<FolderArray*>(1);
  ASSERT_TRUE(ReadFolderArrayHandle(block_.get(), FourCC("Fdry"), &got));
  EXPECT_EQ(nullptr, got);
}

TEST_F(ShmSupport, ArrayTableWhoseCountDisagreesWithItsLengthIsRefused) {
  OpenShmParamFileForWrite(block_.get(), kShmParamFileId);
  FPFile fp;
  CreateFPFile(&fp, FourCC("Fdry"));
  ASSERT_EQ(0, fp.desc.result);
  // The descriptor and table are put by hand in the two places where the reader looks, indexes 1
  // and 2 of the array id, so that the table can lie.
  ASSERT_TRUE(PutShmParamData(block_.get(), FourCC("Fdry"), 1, &fp.desc, sizeof fp.desc));
  // An honest table with 5000 entries would take 8 + 5000 × 16 = 80008 bytes, but only the 8-byte
  // header is stored.
  const SInt32 table[2] = {1023, 5000};  // five thousand entries claimed, none stored
  PutShmParamFileData(block_.get(), kShmParamFileId, FourCC("Fdry"), 2, table, sizeof table);
  CloseShmParamFileWrite(block_.get(), kShmParamFileId);
  FolderArray* got = nullptr;
  EXPECT_FALSE(ReadFolderArrayHandle(block_.get(), FourCC("Fdry"), &got));
  EXPECT_EQ(kShmBadOffset, Result());
  EXPECT_EQ(nullptr, got);
}

TEST_F(ShmSupport, NewFPTableHoldsItsCapacityAndGrowsByOneThousandTwentyFour) {
  FPFile fp;
  NewFPTable(&fp);
  EXPECT_EQ(1023, fp.capacity);
  // The first 1023 entries fill the table and the 1024th makes it grow to 1023 + 1024 = 2047. The
  // stored form is 8 + 1024 × 16 = 16392 bytes, so it carries the entries in use and not the spare
  // capacity.
  for (UInt32 i = 0; i < 1024; ++i) PutFPData(&fp, kId, i, nullptr, 0);
  EXPECT_EQ(2047, fp.capacity);
  EXPECT_EQ(16392u, StoredFPTable(&fp).size());
}

}  // namespace
