/*
 * Tests the array of file records together with its name pools and its links to the folder array.
 * Records are reached by index, since growing can move the block, and their names live in two pool
 * chains, one for each side. For storage the name references become offsets that run through chain
 * A and then chain B; reading takes the array block first, then the pools in that order, and turns
 * the offsets back. Files and folders of one parent share a single child chain, which name
 * searches walk with the help of a cursor.
 */
#include "FileArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FolderArray.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "TestText.h"

namespace {

// Owns a file array and a folder array for one test and frees both at its end. The helpers return
// the index of the new record, and a parent or folder of -1 stands for none.
struct Arrays {
  FileArray* files = NewFileArray();
  FolderArray* folders = NewFolderArray();
  ~Arrays() {
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }
  SInt32 Folder(const char* name, SInt32 parent, UInt32 dirID = 100) {
    HFSUniStr255 n = U(name);
    // The 5 is the volume reference number, which GetFileVRefTakesTheFoldersVolume expects back.
    return AddNewFolder(folders, files, nullptr, &n, 5, dirID, 0, nullptr, parent, 1 | 4, 0);
  }
  SInt32 File(const char* name, SInt32 folder, UInt32 side = kFileSideA) {
    HFSUniStr255 n = U(name);
    // The folder is given twice: as the one that holds the file and as the one whose child chain
    // it joins.
    return AddNewFile(folders, files, &n, folder, folder, nullptr, side);
  }
  std::string Name(SInt32 i) { return Utf8(*GetFileName(files, GetFileRecord(files, i, -1))); }
};

TEST(FileArray, NewArrayHasTheDocumentedHeader) {
  Arrays a;
  ASSERT_NE(a.files, nullptr);
  const FileArrayHeader* h = FileHeader(a.files);
  EXPECT_EQ(h->totalFileArrayEntries, 100000);
  EXPECT_EQ(h->filledFileEntries, 0);
  EXPECT_EQ(h->headerSize, 60);
  EXPECT_EQ(h->recordSize, 76);
  // The 60-byte header and 100000 records of 76 bytes: 60 + 7600000.
  EXPECT_EQ(FileArrayBlockSize(a.files), 7600060u);
}

TEST(FileArray, RecordAccessorAnswersBadIndexesWithAZeroedDummy) {
  Arrays a;
  a.File("one", -1);
  FileRecord* first = GetFileRecord(a.files, 0, -1);
  FileRecord* end = GetFileRecord(a.files, 1, -1);
  // With one record filled, index 1 is still valid as the slot after the last. Index 2 and
  // negative indexes are out of range and get the shared dummy.
  EXPECT_EQ(end, first + 1);  // the end slot, not the dummy
  FileRecord* dummy = GetFileRecord(a.files, -1, -1);
  dummy->flags = 0xFFFF;      // a careless write through the dummy
  // The dummy is cleared again on each bad request, so what one caller writes into it does not
  // reach the next. A pointer to it keeps its contents only until then.
  FileRecord* bad = GetFileRecord(a.files, 2, -9);
  EXPECT_EQ(bad, dummy);
  EXPECT_EQ(bad->flags, 0u);  // answered zeroed again
  EXPECT_EQ(GetFileRecord(a.files, -5, -9), dummy);
}

TEST(FileArray, InitFileRecordMarksNoCatalogInformation) {
  FileRecord r;
  // A non-zero filling makes a field that InitFileRecord does not set stand out.
  std::memset(&r, 0x55, sizeof r);
  InitFileRecord(&r);
  EXPECT_EQ(r.creator, FourCC("xxxx"));
  EXPECT_EQ(r.fileType, FourCC("xxxx"));
  EXPECT_EQ(r.folder, -1);
  EXPECT_EQ(r.chainFolder, -1);
  EXPECT_EQ(r.nextInChain, -1);
  EXPECT_EQ(r.counterpart, -1);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(UInt64(r.dataSize), 0u);
}

TEST(FileArray, TheRecordAfterTheCapacityGrowsTheArrayBy200000Records) {
  FileArray* files = NewFileArrayOfSize(3);
  HFSUniStr255 n = U("f");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(AddNewFile(nullptr, files, &n, -1, -1, nullptr, 1), i);
  EXPECT_EQ(FileHeader(files)->totalFileArrayEntries, 3);
  // The fourth file finds all three slots taken. The array grows by 200000 records before the add,
  // so the new file still gets the next index.
  EXPECT_EQ(AddNewFile(nullptr, files, &n, -1, -1, nullptr, 1), 3);
  EXPECT_EQ(FileHeader(files)->totalFileArrayEntries, 200003);
  EXPECT_EQ(GetFileRecord(files, 3, -1)->folder, -1);
  DisposeFileArray(&files);
  EXPECT_EQ(files, nullptr);
}

TEST(FileArray, CatalogInformationFillsTheRecord) {
  Arrays a;
  FSCatalogInfo info{};
  info.contentModDate = UTCDateTime{1, 0x12345678, 9};
  auto* finder = reinterpret_cast<FileInfo*>(info.finderInfo);
  finder->fileType = FourCC("TEXT");
  finder->fileCreator = FourCC("ttxt");
  // The label sits in bits 1 to 3 of the Finder flags: 0x000C >> 1 is 6. The record keeps it from
  // bit 12 up, which gives the 0x6000 expected below.
  finder->finderFlags = kIsAlias | kIsInvisible | 0x000C;  // label 6
  info.nodeFlags = kFSNodeForkOpenMask | kFSNodeLockedMask;
  auto* perms = reinterpret_cast<FSPermissionInfo*>(info.permissions);
  perms->userID = 501;
  perms->groupID = 20;
  perms->mode = 0100000 | 04755;
  info.dataLogicalSize = 10;
  info.rsrcLogicalSize = 20;
  HFSUniStr255 n = U("doc");
  SInt32 i = AddNewFile(nullptr, a.files, &n, 7, 8, &info, kFileSideB | kFileArchive | kFileCopy);
  const FileRecord* r = GetFileRecord(a.files, i, -1);
  // The mode is kept without its file type, so 0100000 is gone and 04755 moves up by 16 bits.
  // kFilePresent is added by the call, while kFileCopy is passed in but not kept in the flags.
  EXPECT_EQ(r->flags, kFileAlias | kFileInvisible | kFileForkOpen | kFileLocked | (04755u << 16) |
                          0x6000u | kFilePresent | kFileSideB | kFileArchive);
  EXPECT_EQ(r->modDateHigh, 1);
  EXPECT_EQ(UInt32(r->modDateLow), 0x12345678u);
  EXPECT_EQ(r->modDateFraction, 9);
  EXPECT_EQ(r->creator, FourCC("ttxt"));
  EXPECT_EQ(r->fileType, FourCC("TEXT"));
  EXPECT_EQ(r->ownerID, 501u);
  EXPECT_EQ(r->groupID, 20u);
  EXPECT_EQ(UInt64(r->dataSize), 10u);
  EXPECT_EQ(UInt64(r->rsrcSize), 20u);
  EXPECT_EQ(r->folder, 7);
  EXPECT_EQ(r->chainFolder, 8);
  EXPECT_EQ(a.Name(i), "doc");
}

TEST(FileArray, ALongNameThatDoesNotFitStartsANewBlockAndTrimsTheOld) {
  Arrays a;
  HFSUniStr255 longName = URepeat('x', 255);  // 512 bytes stored
  // Fill the first block to within 100 bytes of its end.
  HFSUniStr255 small = URepeat('s', 19);      // 40 bytes stored
  // Starts at 12 for the block header. A stored name is a two-byte count and two bytes a
  // character, so 19 characters take 40. The loop stops with at least 100 and fewer than 140 bytes
  // left, too few for the 512 of the long name.
  SInt32 used = 12;
  while (used + 40 <= kFileNamePoolBlockSize - 100) {
    ASSERT_NE(AddFileNameToFileArrayPool(a.files, &small, kFileSideA), 0u);
    used += 40;
  }
  ASSERT_EQ(a.files->chainA.BlockCount(), 1u);
  NameRef ref = AddFileNameToFileArrayPool(a.files, &longName, kFileSideA);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(a.files->chainA.BlockCount(), 2u);
  EXPECT_EQ(a.files->chainA.BlockUsed(0), used);
  NamePoolBlockHeader h;
  std::memcpy(&h, a.files->chainA.Block(0), sizeof h);
  // The full block is cut to its used bytes once a new one follows, so its size and used size
  // agree.
  EXPECT_EQ(h.size, used);  // trimmed
  // The reference is resolved through the chain, which must find the name in the second block.
  EXPECT_TRUE(EqualUniStr(a.files->chainA.Resolve(ref), &longName, true));
}

TEST(FileArray, OffsetsOfChainBFollowEveryChainABlock) {
  Arrays a;
  SInt32 fa = a.File("alpha", -1, kFileSideA);
  SInt32 fb1 = a.File("b1", -1, kFileSideB);
  SInt32 fb2 = a.File("beta", -1, kFileSideB);
  ConvertFileNamePtrsToOffsets(a.files);
  EXPECT_EQ(FileHeader(a.files)->namesAsOffsets, 1);
  // The block header, the count and the five letters of "alpha" make 24 bytes. Chain B starts
  // there with its own header, so "b1" is at 24 + 12 = 36 and, being 6 bytes long, puts "beta" at
  // 42.
  UInt32 chainAUsed = 12 + 2 + 2 * 5;
  EXPECT_EQ(GetFileRecord(a.files, fa, -1)->name, 12u);
  EXPECT_EQ(GetFileRecord(a.files, fb1, -1)->name, chainAUsed + 12);
  EXPECT_EQ(GetFileRecord(a.files, fb2, -1)->name, chainAUsed + 12 + 6);
  // namesAsOffsets records the current form, so a second conversion changes nothing instead of
  // converting offsets as if they were references.
  ConvertFileNamePtrsToOffsets(a.files);  // already offsets: unchanged
  EXPECT_EQ(GetFileRecord(a.files, fa, -1)->name, 12u);
  ConvertFileNameOffsetsToPtrs(a.files);
  EXPECT_EQ(FileHeader(a.files)->namesAsOffsets, 0);
  EXPECT_EQ(a.Name(fa), "alpha");
  EXPECT_EQ(a.Name(fb1), "b1");
  EXPECT_EQ(a.Name(fb2), "beta");
}

// The stored form: the array block and each pool block, as the array files carry them.
struct Stored {
  std::vector<UInt8> block;
  std::vector<std::vector<UInt8>> poolsA, poolsB;
  // Takes the copy while the names are offsets, then converts back so that the source array stays
  // usable. From each pool block just the used bytes are copied.
  explicit Stored(FileArray* files) {
    ConvertFileNamePtrsToOffsets(files);
    block.assign(files->block, files->block + FileArrayBlockSize(files));
    for (size_t i = 0; i < files->chainA.BlockCount(); ++i)
      poolsA.emplace_back(files->chainA.Block(i), files->chainA.Block(i) + files->chainA.BlockUsed(i));
    for (size_t i = 0; i < files->chainB.BlockCount(); ++i)
      poolsB.emplace_back(files->chainB.Block(i), files->chainB.Block(i) + files->chainB.BlockUsed(i));
    ConvertFileNameOffsetsToPtrs(files);
  }
  // The order matters: the offsets count through chain A before chain B, and they can be turned
  // into references only when the blocks are in place. After an error *out may hold a partly built
  // array, which the caller disposes of.
  OSErr Read(FileArray** out) {
    OSErr err = NewFileArrayFromStored(block.data(), block.size(), out);
    if (err) return err;
    for (auto& p : poolsA)
      if ((err = AppendStoredFileNameBlock(*out, false, p.data(), p.size()))) return err;
    for (auto& p : poolsB)
      if ((err = AppendStoredFileNameBlock(*out, true, p.data(), p.size()))) return err;
    ConvertFileNameOffsetsToPtrs(*out);
    return noErr;
  }
};

TEST(FileArrayStored, RoundTripKeepsRecordsAndNames) {
  Arrays a;
  a.File("x", -1, kFileSideA);
  a.File("yy", -1, kFileSideB);
  // The counterpart is an index and not a pointer, so it must survive storing unchanged.
  GetFileRecord(a.files, 1, -1)->counterpart = 0;
  Stored s(a.files);
  FileArray* copy = nullptr;
  ASSERT_EQ(s.Read(&copy), noErr);
  EXPECT_EQ(FileHeader(copy)->filledFileEntries, 2);
  EXPECT_EQ(Utf8(*GetFileName(copy, GetFileRecord(copy, 0, -1))), "x");
  EXPECT_EQ(Utf8(*GetFileName(copy, GetFileRecord(copy, 1, -1))), "yy");
  EXPECT_EQ(GetFileRecord(copy, 1, -1)->counterpart, 0);
  DisposeFileArray(&copy);
}

TEST(FileArrayStored, DamagedFormsAreRefused) {
  Arrays a;
  a.File("name", -1, kFileSideA);
  // The damage functions patch fixed places: the filled count at byte 4, the record size at 12 and
  // the offsets flag at 59. In the pool block the first name's count is at 12; 200 characters
  // would need 402 bytes, where the block uses 22 in all.
  struct Case {
    const char* what;
    void (*damage)(Stored&);
  } cases[] = {
      {"truncated array block", [](Stored& s) { s.block.resize(s.block.size() - 1); }},
      {"short header", [](Stored& s) { s.block.resize(40); }},
      {"wrong record size", [](Stored& s) { s.block[12] = 80; }},
      {"count above capacity",
       [](Stored& s) { SInt32 v = 200000; std::memcpy(&s.block[4], &v, 4); }},
      {"names not offsets", [](Stored& s) { s.block[59] = 0; }},
      {"pool block shorter than its used size", [](Stored& s) { s.poolsA[0].resize(14); }},
      {"name running past the used size",
       [](Stored& s) { UInt16 n = 200; std::memcpy(&s.poolsA[0][12], &n, 2); }},
  };
  for (const Case& c : cases) {
    // A new stored form for each case, so that one damage does not carry over into the next.
    Stored s(a.files);
    c.damage(s);
    FileArray* copy = nullptr;
    EXPECT_EQ(s.Read(&copy), paramErr) << c.what;
    // Needed on the error path too, since some cases fail after the array itself was made.
    DisposeFileArray(&copy);
  }
}

TEST(FileArrayStored, AnOffsetOutsideThePoolsIsNotFollowed) {
  Arrays a;
  a.File("name", -1, kFileSideA);
  Stored s(a.files);
  UInt32 bad = 5000;
  // The first record follows the 60-byte header and begins with its name offset. 5000 lies far
  // beyond the 22 bytes in the pools.
  std::memcpy(&s.block[60], &bad, 4);
  FileArray* copy = nullptr;
  ASSERT_EQ(s.Read(&copy), noErr);
  // The array is still accepted. Just this name is given up: its reference becomes 0, which reads
  // as an empty name.
  EXPECT_EQ(GetFileRecord(copy, 0, -1)->name, 0u);
  EXPECT_EQ(GetFileName(copy, GetFileRecord(copy, 0, -1))->length, 0);
  DisposeFileArray(&copy);
}

TEST(FileArrayChains, FilesAndFoldersShareTheChildChain) {
  Arrays a;
  SInt32 top = a.Folder("top", -1);
  SInt32 f1 = a.File("f1", top);
  SInt32 sub = a.Folder("sub", top);
  SInt32 f2 = a.File("f2", top);  // linked through the folder's next-in-parent
  const FolderRecord* t = GetFolderRecord(a.folders, top, -1);
  EXPECT_EQ(t->firstChild, f1);
  // File and folder indexes come from separate arrays and can be equal, so the tag marks a link
  // that leads to a folder. The chain here runs f1, sub, f2, with the link to f2 kept in the
  // folder record.
  EXPECT_EQ(GetFileRecord(a.files, f1, -1)->nextInChain, sub | kFolderChainTag);
  EXPECT_EQ(GetFolderRecord(a.folders, sub, -1)->nextInParent, f2);
  EXPECT_EQ(t->lastChild, f2);
  EXPECT_EQ(GetFileRecord(a.files, f2, -1)->nextInChain, -1);
}

TEST(FileArrayChains, TheCursorFindsFilesInOrderWithoutWalking) {
  Arrays a;
  SInt32 fa = a.Folder("A", -1);
  SInt32 fb = a.Folder("B", -1);
  const char* names[] = {"a", "b", "c"};
  std::vector<SInt32> sideA, sideB;
  for (const char* n : names) sideA.push_back(a.File(n, fa));
  // A folder at the head of the chain, which the search for files has to pass over.
  a.Folder("between", fb);
  for (const char* n : names) sideB.push_back(a.File(n, fb, kFileSideB));
  FileSearchCursor cursor;
  for (int i = 0; i < 3; ++i) {
    HFSUniStr255 n = U(names[i]);
    SInt32 found = -1;
    // The names come in the order of the chain, so the cursor kept between the calls can go on
    // from the last hit.
    ASSERT_TRUE(FindFileInFolder(a.folders, a.files, fb, sideA[i], &n, &cursor, &found));
    EXPECT_EQ(found, sideB[i]);
    EXPECT_EQ(cursor.folder, fb);
  }
  HFSUniStr255 missing = U("zz");
  SInt32 found = 0;
  EXPECT_FALSE(FindFileInFolder(a.folders, a.files, fb, sideA[0], &missing, &cursor, &found));
  // "b" lies before the last hit, "c", so the search cannot just run forward from there.
  HFSUniStr255 upper = U("B");  // HFS+ equality ignores case
  EXPECT_TRUE(FindFileInFolder(a.folders, a.files, fb, sideA[1], &upper, &cursor, &found));
  EXPECT_EQ(found, sideB[1]);
}

TEST(FileArrayChains, ALoopingChainEndsTheSearch) {
  Arrays a;
  SInt32 top = a.Folder("top", -1);
  SInt32 f1 = a.File("one", top);
  SInt32 f2 = a.File("two", top);
  // The chain now has no end, and a walk that waits for -1 would not return. The search must
  // notice this and answer false.
  GetFileRecord(a.files, f2, -1)->nextInChain = f1;  // damaged: f1 -> f2 -> f1
  HFSUniStr255 n = U("absent");
  FileSearchCursor cursor;
  SInt32 found = 0;
  EXPECT_FALSE(FindFileInFolder(a.folders, a.files, top, 0, &n, &cursor, &found));
}

TEST(FileArrayChains, GetFileVRefTakesTheFoldersVolume) {
  Arrays a;
  SInt32 top = a.Folder("top", -1);
  SInt32 f = a.File("f", top);
  FSVolumeRefNum v = 0;
  // The file was added without a volume of its own; the number comes from the folder it belongs
  // to.
  GetFileVRef(a.files, a.folders, f, &v);
  EXPECT_EQ(v, 5);
}

}  // namespace
