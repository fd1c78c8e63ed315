// The verify-only queue: folders breadth first, files with their missing
// flags, archive-marked files left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileArray.h"
#include "FolderArray.h"
#include "MPVerify.h"
#include "MacErrors.h"
#include "VerifyFixture.h"
#include "VerifyQueue.h"
#include "CopyJob.h"
#include "EngineGlobals.h"

namespace {

// Marks a child link that names a folder. The links of a folder's child chain hold a record index,
// with this bit set for a folder and clear for a file, so 0x40000002 means folder 2 and plain 2
// means file 2. A negative link ends the chain.
constexpr SInt32 kTag = 0x40000000;

// Takes ASCII names of at most 255 characters. Where char is signed, a byte above 0x7F would be
// sign-extended into a wrong unit.
HFSUniStr255 Uni(const std::string& s) {
  HFSUniStr255 n{};
  n.length = UInt16(s.size());
  for (size_t i = 0; i < s.size(); ++i) n.unicode[i] = UniChar(s[i]);
  return n;
}

std::string Text(const HFSUniStr255& s) {
  std::string out;
  for (UInt16 i = 0; i < s.length; ++i) out += char(s.unicode[i]);
  return out;
}

// Builds the two-sided folder and file tree by hand, as linked records, so that a test decides the
// order of the child chains and which counterparts exist.
struct VerifyQueueBuild : ::testing::Test {
  FolderArray* folders = NewFolderArray();
  FileArray* files = NewFileArray();
  MPQueue queue{};

  void SetUp() override {
    ASSERT_NE(nullptr, folders);
    ASSERT_NE(nullptr, files);
    ZeroMPQueue(&queue);
  }
  void TearDown() override {
    DeleteMPQueueFile(&queue);
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }

  // Adds a folder and hangs it at the end of its parent's child chain; a parent of -1 makes a
  // root. The counterpart is stored unchecked, so it may name a folder that is added later.
  SInt32 Folder(const std::string& name, UInt16 side, SInt32 parent, SInt32 counterpart) {
    FolderRecord r;
    InitFolderRecord(&r);
    HFSUniStr255 n = Uni(name);
    r.aORb = side;
    r.exists = 1;
    r.parentIndex = parent;
    r.counterpart = counterpart;
    r.name = AddFolderNameToPool(folders, &n);
    const SInt32 index = AddFolder(folders, &r);
    if (parent >= 0) {
      FolderRecord* p = GetFolderRecord(folders, parent, 0);
      // The old last child decides where the new link goes: into the parent itself when it has no
      // children, else into the last folder's or last file's record, which keep the link in
      // different fields.
      if (p->lastChild < 0) {
        p->firstChild = index | kTag;
      } else if (p->lastChild & kTag) {
        GetFolderRecord(folders, p->lastChild & ~kTag, 0)->nextInParent = index | kTag;
      } else {
        GetFileRecord(files, p->lastChild, 0)->nextInChain = index | kTag;
      }
      p->lastChild = index | kTag;
    }
    return index;
  }

  // Every file gets 10 data and 2 resource bytes, even a placeholder without kFilePresent, so each
  // compare adds 12 bytes to the queue's total.
  SInt32 File(const std::string& name, SInt32 folder, UInt32 flags, SInt32 counterpart = -1) {
    FileRecord r;
    InitFileRecord(&r);
    HFSUniStr255 n = Uni(name);
    r.name = AddFileNameToFileArrayPool(files, &n, flags & kFileSideA ? 1 : 0);
    r.flags = flags;
    r.folder = folder;
    r.chainFolder = folder;
    r.counterpart = counterpart;
    r.dataSize = 10;
    r.rsrcSize = 2;
    return AddFile(folders, files, &r);
  }

  // Links two files both ways once both indexes are known. Callers build both in one argument
  // list, whose evaluation order is open; that does no harm, as the two go into different folders'
  // chains.
  void Pair(SInt32 a, SInt32 b) {
    GetFileRecord(files, a, 0)->counterpart = b;
    GetFileRecord(files, b, 0)->counterpart = a;
  }
};

TEST_F(VerifyQueueBuild, BreadthFirstWithMissingFlagsAndArchiveMarks) {
  const UInt32 presentA = kFileSideA | kFilePresent, presentB = kFileSideB | kFilePresent;
  // Counterparts are given as plain numbers before their folders exist, so the asserts on the
  // returned indexes keep those numbers true.
  ASSERT_EQ(0, Folder("A", 1, -1, 1));
  ASSERT_EQ(1, Folder("B", 2, -1, 0));
  Pair(File("both", 0, presentA), File("both", 1, presentB));
  // Added between files on purpose: "sub" sits in the middle of A's chain, yet A's remaining files
  // must still be queued before it.
  ASSERT_EQ(2, Folder("sub", 1, 0, 3));
  File("only-a", 0, presentA);
  Pair(File("only-b", 0, kFileSideA), File("only-b", 1, presentB));  // placeholder on side A
  File("archived", 0, presentA | kFileArchive);
  // The archive mark is on the B side only, and that alone must keep the pair out of the queue.
  Pair(File("other-archived", 0, presentA), File("other-archived", 1, presentB | kFileArchive));
  ASSERT_EQ(3, Folder("sub", 2, 1, 2));
  ASSERT_EQ(4, Folder("alone", 1, 0, -1));
  ASSERT_EQ(5, Folder("deep", 1, 2, -1));
  File("in-sub", 2, presentA);

  ASSERT_EQ(noErr, QueueVerifyFiles(nullptr, &queue, nullptr, folders, files));

  // Folder elements carry 1 in both volume fields and files carry 0, while the directory fields
  // hold folder indexes of sides A and B, or -1 without a counterpart. "alone" comes before "deep"
  // although "deep" lies inside the earlier "sub": that is the breadth-first order.
  struct Expect {
    SInt32 op;
    const char* name;
    bool hasName2;
    SInt16 srcV, dstV;
    SInt32 src, dst;
  } expected[] = {
      {COMPARE_FOLDER, "A", true, 1, 1, 0, 1},
      {COMPARE_FILE, "both", false, 0, 0, 0, 1},
      {COMPARE_FILE | OP_SECOND_MISSING, "only-a", false, 0, 0, 0, 1},
      {COMPARE_FILE | OP_FIRST_MISSING, "only-b", false, 0, 0, 0, 1},
      {COMPARE_FOLDER, "sub", true, 1, 1, 2, 3},
      {COMPARE_FILE | OP_SECOND_MISSING, "in-sub", false, 0, 0, 2, 3},
      {COMPARE_FOLDER, "alone", false, 1, 1, 4, -1},
      {COMPARE_FOLDER, "deep", false, 1, 1, 5, -1},
  };
  SInt32 i = 0;
  for (const Expect& e : expected) {
    QueueElement* q = GetNextFileToCopy(&queue, i);
    ASSERT_NE(nullptr, q) << i;
    HFSUniStr255 name, name2;
    GetQueueElementName(&queue, q, false, &name);
    GetQueueElementName(&queue, q, true, &name2);
    EXPECT_EQ(e.op, q->opWord) << e.name;
    EXPECT_EQ(e.name, Text(name));
    EXPECT_EQ(e.hasName2, name2.length > 0) << e.name;
    EXPECT_EQ(e.srcV, q->srcVRefNum) << e.name;
    EXPECT_EQ(e.dstV, q->dstVRefNum) << e.name;
    EXPECT_EQ(e.src, q->srcDirID) << e.name;
    EXPECT_EQ(e.dst, q->dstDirID) << e.name;
    ++i;
  }
  EXPECT_EQ(nullptr, GetNextFileToCopy(&queue, i));
  // Only file compares count: both, only-a, only-b and in-sub, at 12 bytes each, make 48. A pair
  // counts one side's bytes, not both.
  EXPECT_EQ(4, queue.compareElements);
  EXPECT_EQ(48u, queue.compareBytes);
}

// A verify-only run begins its sync log with the run's header line, the
// compare count and kilobytes filled in, before the pass starts.
TEST_F(VerifyQueueBuild, VerifyOnlyRunWritesItsHeaderWithTheCompareTotals) {
  const UInt32 presentA = kFileSideA | kFilePresent, presentB = kFileSideB | kFilePresent;
  ASSERT_EQ(0, Folder("A", 1, -1, 1));
  ASSERT_EQ(1, Folder("B", 2, -1, 0));
  Pair(File("one", 0, presentA), File("one", 1, presentB));
  Pair(File("two", 0, presentA), File("two", 1, presentB));
  const HFSUniStr255 savedHeader = gSyncHeaderLine;
  gSyncHeaderLine = Uni("Verifying (^1 items, ^2 KB)");
  CapturedSyncLog log;
  // A job of zero bytes, declared before the context so that it outlives it.
  std::vector<UInt8> job(sizeof(CopyJob), 0);
  MPVerifyContext* context = QueueFilesToVerifyLocal(
      folders, files, reinterpret_cast<CopyJob*>(job.data()), 0, 0, 0x1068);
  ASSERT_NE(nullptr, context);
  (void)StopMPVerify(context);
  (void)DisposeMPVerify(context);
  // Put back only after the context is disposed of, so the pass never sees the header change.
  gSyncHeaderLine = savedHeader;
  const std::vector<std::string> lines = SyncLogLines(log.file);
  ASSERT_FALSE(lines.empty());
  // Two compares of 12 bytes each (10 data + 2 resource): 1 KB.
  EXPECT_EQ("Verifying (2 items, 1 KB)", lines[0]);
}

}  // namespace
