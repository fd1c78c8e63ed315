// The paged operation queue, read back element by element.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "SandboxRoot.h"
#include "SysCalls.h"
#include "TestNames.h"

namespace {

// Checks a queue that collects operations in a page of 8192 bytes in memory and moves full pages
// to a file. After an 8-byte header, elements of 32 bytes grow upward while their names grow down
// from the page's end; when the two would meet, the page is written out and a new one begins.
// Reading goes by element index and brings the page that holds it back into memory, first writing
// out a page not yet saved. The fixture zeroes the queue before its first use and deletes its file
// afterwards, and tests look straight into its fields and file.
struct QueueFixture : ::testing::Test {
  SandboxRoot sandbox;
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();
  void SetUp() override { ZeroMPQueue(queue.get()); }
  void TearDown() override { DeleteMPQueueFile(queue.get()); }

  // Builds one element and saves it. An empty string becomes a null name pointer, which is how an
  // operation without a name is queued. The names live on this stack frame, so they need to last
  // just until the save returns.
  OSErr Save(SInt32 op, const std::string& name, const std::string& name2, SInt32 src,
             SInt32 dst, UInt64 size = 0, UInt32 extra = 0) {
    HFSUniStr255 a = UniName(name), b = UniName(name2);
    FileToCopy f{};
    f.opWord = op;
    f.size = size;
    f.extra = extra;
    f.name = name.empty() ? nullptr : &a;
    f.name2 = name2.empty() ? nullptr : &b;
    f.srcDirID = src;
    f.dstDirID = dst;
    return SaveFileToCopy(queue.get(), &f);
  }

  // Lists what has a name in the temporary folder. The queue file is open but has no name there,
  // so an empty list is expected even while pages are on disk.
  std::vector<std::string> TempFolderEntries() {
    std::vector<std::string> out;
    DIR* d = opendir(sandbox.Path("/.talvane_tmp").c_str());
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        out.push_back(e->d_name);
    }
    closedir(d);
    return out;
  }
};

// A 20-unit name: each element then takes 32 + 40 = 72 bytes, 113 to a page.
std::string NameOf(SInt32 i) {
  // Fifteen digits hold any SInt32, so the name is 20 units long for each index. Page arithmetic
  // in the tests depends on this equal size.
  char buf[32];
  std::snprintf(buf, sizeof buf, "file-%015d", i);
  return buf;
}
// 8184 / 72 rounds down to 113. These take 8136 bytes and leave 48, too few for another element of
// 72.
constexpr SInt32 kPerPage = (8192 - 8) / 72;

TEST_F(QueueFixture, FewOperationsStayInMemoryWithoutAQueueFile) {
  ASSERT_EQ(noErr, Save(COPY_FOLDER, "Docs", "", 3, 7));
  ASSERT_EQ(noErr, Save(DELETE_FILE, "old.txt", "", 4, 0, 10));
  EXPECT_FALSE(queue->queueFileOpen);
  EXPECT_TRUE(TempFolderEntries().empty());
  QueueElement* e = GetNextFileToCopy(queue.get(), 1);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(DELETE_FILE, e->opWord);
  EXPECT_EQ(4, e->srcDirID);
  HFSUniStr255 n;
  GetQueueElementName(queue.get(), e, false, &n);
  EXPECT_EQ("old.txt", UniText(n));
  // Indexes start at 0, so 2 is one past the last element. That is the normal end: null, with no
  // error set.
  EXPECT_EQ(nullptr, GetNextFileToCopy(queue.get(), 2));
  EXPECT_EQ(noErr, queue->queueError);
}

TEST_F(QueueFixture, ElementFieldsAndNamesHaveThePageLayout) {
  ASSERT_EQ(noErr, Save(RENAME_FILE | OP_ARCHIVE_B, "ab", "xyz", 5, 9, 0, 0xFFFFFFFFu));
  const UInt8* page = queue->buffer;
  SInt32 first, count;
  std::memcpy(&first, page, 4);
  std::memcpy(&count, page + 4, 4);
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, count);
  QueueElement e;
  std::memcpy(&e, page + 8, 32);
  // The operation and its flags are stored in 16 bits, so the expected value is narrowed the same
  // way before comparing.
  EXPECT_EQ(static_cast<SInt16>(RENAME_FILE | OP_ARCHIVE_B), e.opWord);
  EXPECT_EQ(2, e.nameLength);
  EXPECT_EQ(3, e.name2Length);
  // Names fill the page from its end: "ab" takes 4 bytes and starts at 8188, "xyz" takes the 6
  // bytes below it and starts at 8182.
  EXPECT_EQ(8192 - 4, e.nameOffset);
  EXPECT_EQ(8192 - 4 - 6, e.name2Offset);
  EXPECT_EQ(5, e.srcDirID);
  EXPECT_EQ(9, e.dstDirID);
  EXPECT_EQ(0xFFFFFFFFu, e.extra);
  for (UInt8 b : e.reserved) EXPECT_EQ(0, b);
  UniChar u;
  std::memcpy(&u, page + 8192 - 4, 2);
  EXPECT_EQ('a', u);
}

TEST_F(QueueFixture, ElementWithoutNameTakesTheLowestOffset) {
  ASSERT_EQ(noErr, Save(COPY_FOLDER, "abc", "", 1, 2));
  ASSERT_EQ(noErr, Save(PRUNE_OLD_ARCHIVES, "", "", 0, 0));
  QueueElement* e = GetNextFileToCopy(queue.get(), 1);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, e->nameLength);
  // "abc" takes 6 bytes and starts at 8186. The nameless element stores the same offset, so the
  // last element still tells where the names begin and how much room is left.
  EXPECT_EQ(8192 - 6, e->nameOffset);
}

TEST_F(QueueFixture, CopyAndArchiveElementsStoreNoSecondName) {
  struct Case { SInt32 op; UInt8 name2Length; };
  const Case cases[] = {{COPY_FILE, 0}, {ARCHIVE_FILE, 0}, {COMPARE_FILE, 4},
                        {COPY_FILE_PERMS, 4}};
  for (const Case& c : cases) {
    // All four are given a second name, so a stored length of 0 shows that the save dropped it.
    ASSERT_EQ(noErr, Save(c.op, "name", "peer", 1, 2, 100));
  }
  for (SInt32 i = 0; i < 4; ++i) {
    QueueElement* e = GetNextFileToCopy(queue.get(), i);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(cases[i].name2Length, e->name2Length) << i;
    if (e->name2Length == 0) {
      EXPECT_EQ(0, e->name2Offset);
    }
  }
  // Of four saves of 100 bytes each, two count as files to copy, which gives 200 bytes, and one
  // counts as a compare.
  EXPECT_EQ(2, queue->filesToCopy);
  EXPECT_EQ(200u, queue->bytesToCopy);
  EXPECT_EQ(1, queue->compareElements);
}

TEST_F(QueueFixture, VerifyAfterCopyCountsAsACompare) {
  ASSERT_EQ(noErr, Save(COPY_FILE | OP_VERIFY_AFTER_COPY, "f", "", 1, 2, 40));
  // The file is counted in both sets of totals, since its 40 bytes are copied and then read again
  // to compare.
  EXPECT_EQ(1, queue->compareElements);
  EXPECT_EQ(40u, queue->compareBytes);
  EXPECT_EQ(1, queue->filesToCopy);
}

TEST_F(QueueFixture, ElementThatExactlyFillsAPageStaysInIt) {
  // Elements of 32 + 2 x 4 = 40 bytes; 8184 / 40 = 204 fit with 24 bytes left.
  for (SInt32 i = 0; i < 204; ++i) ASSERT_EQ(noErr, Save(DELETE_FILE, "abcd", "", i, 0));
  // 24 bytes remain: a nameless 32-byte element does not fit.
  EXPECT_EQ(204, QueuePageCount(queue.get()));
  // The queue file is opened when the first page has to leave memory, not when the page becomes
  // full.
  EXPECT_FALSE(queue->queueFileOpen);
  ASSERT_EQ(noErr, Save(DELETE_FILE, "", "", 999, 0));  // 32 > 24: new page
  EXPECT_TRUE(queue->queueFileOpen);
  EXPECT_EQ(1, queue->pageInMemory);
  // The new page's header continues the numbering: page 0 holds elements 0 to 203, so page 1
  // starts at 204.
  EXPECT_EQ(204, QueuePageFirstIndex(queue.get()));
  EXPECT_EQ(1, QueuePageCount(queue.get()));
}

TEST_F(QueueFixture, ExactFitStaysOnThePage) {
  // 203 elements of 40 bytes leave 64 bytes: an element of 32 + 2 x 16 fits exactly.
  for (SInt32 i = 0; i < 203; ++i) ASSERT_EQ(noErr, Save(DELETE_FILE, "abcd", "", i, 0));
  // 203 x 40 = 8120 bytes are used, and 8184 - 8120 = 64 is just what this element needs. A test
  // for room that asked for one byte more would start a new page here.
  ASSERT_EQ(noErr, Save(DELETE_FILE, std::string(16, 'z'), "", 203, 0));
  EXPECT_EQ(204, QueuePageCount(queue.get()));
  EXPECT_FALSE(queue->queueFileOpen);
  // No bytes are left now, so even the smallest element of 32 bytes opens page 1.
  ASSERT_EQ(noErr, Save(DELETE_FILE, "", "", 204, 0));
  EXPECT_EQ(1, queue->pageInMemory);
  EXPECT_EQ(204, QueuePageFirstIndex(queue.get()));
}

TEST_F(QueueFixture, PagesAreFlushedReadBackAndWalkedInOrder) {
  // 3 x 113 + 10 = 349 elements. The source ID is the index and the destination ID its negative,
  // so an element served from the wrong place shows at once.
  const SInt32 total = 3 * kPerPage + 10;  // three full pages, a fourth in memory
  for (SInt32 i = 0; i < total; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, -i));
  EXPECT_EQ(3, queue->pageInMemory);
  EXPECT_EQ(0, queue->pageOnDisk);
  // The queue file has no name in the temp folder.
  EXPECT_TRUE(TempFolderEntries().empty());
  struct stat st;
  ASSERT_EQ(0, fstat(queue->queueFileFD, &st));
  // The ten elements of page 3 are still in memory alone, so the file holds three pages, 24576
  // bytes.
  EXPECT_EQ(3 * 8192, st.st_size);
  EXPECT_EQ(0600u, st.st_mode & 07777);

  // Element 0 writes the fourth page as page 3 and reads page 0.
  QueueElement* e = GetNextFileToCopy(queue.get(), 0);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(0, fstat(queue->queueFileFD, &st));
  // Page 3 had to be saved before page 0 took its place in memory; without that its ten elements
  // would be lost.
  EXPECT_EQ(4 * 8192, st.st_size);
  EXPECT_EQ(0, queue->pageInMemory);
  for (SInt32 i = 0; i < total; ++i) {
    e = GetNextFileToCopy(queue.get(), i);
    ASSERT_NE(nullptr, e) << i;
    EXPECT_EQ(i, e->srcDirID);
    EXPECT_EQ(-i, e->dstDirID);
    HFSUniStr255 n;
    GetQueueElementName(queue.get(), e, false, &n);
    ASSERT_EQ(NameOf(i), UniText(n));
    // The page changes just where the index crosses a multiple of 113: element 112 is on page 0,
    // element 113 on page 1.
    EXPECT_EQ(i / kPerPage, queue->pageInMemory);
  }
  EXPECT_EQ(nullptr, GetNextFileToCopy(queue.get(), total));
  // Stepping back walks page by page.
  e = GetNextFileToCopy(queue.get(), 5);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(5, e->srcDirID);
  ASSERT_EQ(0, fstat(queue->queueFileFD, &st));
  EXPECT_EQ(4 * 8192, st.st_size);  // pages read back are never written again
}

TEST_F(QueueFixture, RequestsBeyondTheEndGiveNoElement) {
  ASSERT_EQ(noErr, Save(COPY_FOLDER, "a", "", 0, 0));
  // Index 1 is left out because it is the normal end of a queue with one element. These lie
  // outside the range and must set an error.
  const SInt32 bad[] = {-1, 2, 100};
  for (SInt32 i : bad) {
    // Cleared each time, so an error left by the previous index cannot pass for this one's.
    queue->queueError = noErr;
    EXPECT_EQ(nullptr, GetNextFileToCopy(queue.get(), i)) << i;
    EXPECT_NE(noErr, queue->queueError) << i;
  }
}

TEST_F(QueueFixture, DamagedPageIsRefusedNotServed) {
  const SInt32 total = 2 * kPerPage + 3;
  for (SInt32 i = 0; i < total; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  // Corrupt page 1's first index on disk.
  SInt32 bogus = 7;
  // Page 1 starts at byte 8192 of the file, and its first four bytes hold the index of its first
  // element, which should be 113.
  ASSERT_EQ(4, pwrite(queue->queueFileFD, &bogus, 4, 8192));
  // Page 0 is intact and is still served. Reading it also makes sure that page 1 has to come from
  // the file in the next call.
  ASSERT_NE(nullptr, GetNextFileToCopy(queue.get(), 0));
  EXPECT_EQ(nullptr, GetNextFileToCopy(queue.get(), kPerPage));
  EXPECT_EQ(ioErr, queue->queueError);
}

TEST_F(QueueFixture, DamagedNameOffsetIsRefused) {
  const SInt32 total = kPerPage + 3;
  for (SInt32 i = 0; i < total; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  // A name of 20 units takes 40 bytes, and 8190 + 40 = 8230 is past the page's 8192.
  SInt16 offset = 8190;  // a 20-unit name would run past the page
  // Skips the 8-byte header and the first 4 bytes of element 0 to reach its name offset. Page 0 is
  // already in the file, since the three extra elements began page 1.
  ASSERT_EQ(2, pwrite(queue->queueFileFD, &offset, 2, 8 + 4));
  EXPECT_EQ(nullptr, GetNextFileToCopy(queue.get(), 0));
  EXPECT_EQ(ioErr, queue->queueError);
}

TEST_F(QueueFixture, FailedPageWriteIsReturnedAndNothingQueued) {
  for (SInt32 i = 0; i < kPerPage; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  {
    // The page is full, so this save has to write it first. The fault lasts to the end of the
    // block, and the save after it meets a working pwrite.
    ScopedSysCallFault fault("pwrite", ENOSPC);
    EXPECT_EQ(dskFulErr, Save(COPY_FOLDER, NameOf(kPerPage), "", 0, 0));
  }
  // The failed element is not counted and the full page stays in memory, so the caller can make
  // the same save again without a gap or a duplicate.
  EXPECT_EQ(kPerPage, queue->elementsQueued);
  // The page goes out whole once the disk has room again.
  ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(kPerPage), "", kPerPage, 0));
  for (SInt32 i = 0; i <= kPerPage; ++i) {
    QueueElement* e = GetNextFileToCopy(queue.get(), i);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(i, e->srcDirID);
  }
}

TEST_F(QueueFixture, QueueMovesWholeIntoAnotherOwner) {
  // One element more than a page holds, so there is an open queue file to move as well as a page
  // in memory.
  for (SInt32 i = 0; i < kPerPage + 1; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  auto other = std::make_unique<MPQueue>();
  ZeroMPQueue(other.get());
  MoveMPQueue(queue.get(), other.get());
  // The old owner no longer holds the file, so deleting its queue in TearDown cannot close the
  // file under the new owner.
  EXPECT_FALSE(queue->queueFileOpen);
  EXPECT_EQ(0, queue->elementsQueued);
  QueueElement* e = GetNextFileToCopy(other.get(), 0);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, e->srcDirID);
  // TearDown handles just the fixture's own queue, so this one has to be deleted here.
  DeleteMPQueueFile(other.get());
}

TEST_F(QueueFixture, UntrustedTempFolderIsRefused) {
  chmod(sandbox.Path("/.talvane_tmp").c_str(), 0777);  // others may write, not sticky
  for (SInt32 i = 0; i < kPerPage; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  // The folder is not needed while everything fits in memory, so the first 113 saves succeed. The
  // next one needs a file, is refused with permErr, and leaves none open.
  EXPECT_EQ(permErr, Save(COPY_FOLDER, NameOf(kPerPage), "", 0, 0));
  EXPECT_FALSE(queue->queueFileOpen);
}

TEST_F(QueueFixture, MissingTempFolderIsMadeStickyAndOpenToAll) {
  const std::string tmp = sandbox.Path("/.talvane_tmp");
  // rmdir removes just an empty folder, so this also shows that nothing was left in it.
  ASSERT_EQ(0, rmdir(tmp.c_str()));
  for (SInt32 i = 0; i <= kPerPage; ++i)
    ASSERT_EQ(noErr, Save(COPY_FOLDER, NameOf(i), "", i, 0));
  EXPECT_TRUE(queue->queueFileOpen);
  struct stat st;
  // lstat does not follow links, so a link to a folder would fail the check below.
  ASSERT_EQ(0, lstat(tmp.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(01777u, st.st_mode & 07777);
}

TEST_F(QueueFixture, LeftoverQueueFileIsRemovedButALinkIsNot) {
  std::string tmp = sandbox.Path("/.talvane_tmp");
  std::string target = sandbox.Path("/Library/keep");
  FILE* f = std::fopen(target.c_str(), "w");
  std::fclose(f);
  ASSERT_EQ(0, symlink(target.c_str(), (tmp + "/Vizarezerid Files To Copy").c_str()));
  DeleteQueueFile();
  struct stat st;
  // lstat sees the link itself and stat sees what it points to: both must still be there after the
  // delete.
  EXPECT_EQ(0, lstat((tmp + "/Vizarezerid Files To Copy").c_str(), &st));
  EXPECT_EQ(0, stat(target.c_str(), &st));
  // The link has to go first: opening its path for writing would follow it and empty the target,
  // and no plain file would stand under the queue's name.
  unlink((tmp + "/Vizarezerid Files To Copy").c_str());
  f = std::fopen((tmp + "/Vizarezerid Files To Copy").c_str(), "w");
  std::fclose(f);
  DeleteQueueFile();
  EXPECT_NE(0, lstat((tmp + "/Vizarezerid Files To Copy").c_str(), &st));
}

TEST(QueueText, PascalStringIsWidenedByteForByte) {
  // The first byte is the length and is not copied to the result.
  const UInt8 text[] = {3, 'a', 0xE9, '~'};
  HFSUniStr255 out;
  WidenPStrToUniStr(text, &out);
  ASSERT_EQ(3, out.length);
  // The byte keeps its value as a 16-bit unit. It is neither sign-extended to 0xFFE9 nor converted
  // from a text encoding.
  EXPECT_EQ(0xE9, out.unicode[1]);
  EXPECT_TRUE(IsMPAvailable());
}

}  // namespace
