// The copy-queue builders on hand-built arrays: the queue is read back element
// by element and compared with the operations expected, in order.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "ScanAttrCounts.h"
#include "SyncInfoArray.h"
#include "TestNames.h"

namespace {

// One element as read back: code, flags, names and indexes.
struct Op {
  // The operation code alone, cut out of the element's opWord with OP_CODE_MASK. The bits left
  // over go into flags, so a test can check the two apart.
  SInt32 code;
  std::string name;
  SInt32 src;
  SInt32 dst;
  UInt16 flags;
  std::string name2;
  // For a copy, the index of its sync entry, or 0xFFFFFFFF when it has none.
  UInt32 extra;
};

// Fixture with two empty top folders, paired with each other, and no scan behind them. A test adds
// folder and file records by hand, marks them as a scan would, runs a builder on ctx and reads the
// queue back.
struct Builder : ::testing::Test {
  SandboxRoot sandbox;
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();
  QueueBuildContext ctx{};

  // Tests that loop over cases call TearDown and then SetUp at the head of each case. That keeps
  // the calls balanced, because the framework's own SetUp comes before the first case and its
  // TearDown after the last.
  void SetUp() override {
    gConflictsFolderName = UniName("Conflicts");
    folders = NewFolderArray();
    files = NewFileArray();
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    ZeroMPQueue(queue.get());
    // ctx holds plain pointers to the queue, the job and both arrays, so it can be filled only
    // once they exist and must be filled again after they are replaced. The last value is the
    // effective user ID, here an ordinary user and not root.
    ctx = QueueBuildContext{queue.get(), job.get(), folders, files, nullptr, nullptr, 0x1068, 501};
    FolderHeader(folders)->sides[0].vRefNum = -100;
    FolderHeader(folders)->sides[1].vRefNum = -100;
    // The order matters: side A's top folder becomes folder 0 and side B's folder 1, and the tests
    // pass these indexes as plain numbers.
    SInt32 a = AddTop(1);
    SInt32 b = AddTop(2);
    Pair(a, b);
  }
  void TearDown() override {
    DeleteMPQueueFile(queue.get());
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }

  // Side is 1 for A and 2 for B. A top folder has parent -1 and depth 0. Its ID is 101 or 102,
  // which stays clear of the IDs from 1000 up that AddDir gives out.
  SInt32 AddTop(UInt32 side) {
    HFSUniStr255 n = UniName(side == 1 ? "A" : "B");
    SInt32 i = AddNewFolder(folders, files, nullptr, &n, 0, 100 + side, 0, nullptr, -1,
                            side | kAddFolderExists, 0);
    GetFolderRecord(folders, i, 0)->mode = 0755;
    return i;
  }
  // Side and depth come from the parent, so a folder always lands on its parent's side, one level
  // down. With exists false it becomes a placeholder: its ID is 0 and kAddFolderExists is left
  // out.
  SInt32 AddDir(SInt32 parent, const std::string& name, bool exists = true, UInt16 mode = 0755) {
    HFSUniStr255 n = UniName(name);
    FolderRecord* p = GetFolderRecord(folders, parent, 0);
    // Both values are copied out before the new folder is added, so the parent's pointer is not
    // used after the array has changed.
    UInt32 side = p->aORb;
    SInt16 depth = static_cast<SInt16>(p->depth + 1);
    SInt32 i = AddNewFolder(folders, files, nullptr, &n, 0, exists ? 1000 + FolderHeader(folders)->count : 0,
                            depth, nullptr, parent, side | (exists ? UInt32(kAddFolderExists) : 0u), 0);
    GetFolderRecord(folders, i, 0)->mode = mode;
    return i;
  }
  // The link has to be set in both directions, since the builders may start from either side.
  void Pair(SInt32 a, SInt32 b) {
    GetFolderRecord(folders, a, 0)->counterpart = b;
    GetFolderRecord(folders, b, 0)->counterpart = a;
  }
  // The flags are added to those AddNewFile set, and kFilePresent always goes with them; a test
  // that wants a placeholder must clear it afterwards. The upper 16 bits of the flags hold the
  // file's mode, so 0644u << 16 gives a file mode 0644.
  SInt32 AddFileIn(SInt32 folder, const std::string& name, UInt32 flags, UInt64 size = 100) {
    HFSUniStr255 n = UniName(name);
    UInt32 side = GetFolderRecord(folders, folder, 0)->aORb;
    SInt32 i = AddNewFile(folders, files, &n, folder, folder, nullptr, side);
    FileRecord* r = GetFileRecord(files, i, 0);
    r->flags |= flags | kFilePresent;
    r->dataSize = size;
    // The date follows from the index, so each file has its own: file 0 is dated 1000 and file 2
    // is dated 1002. The sync entry test relies on this.
    r->modDateLow = 1000 + static_cast<UInt32>(i);
    return i;
  }
  void PairFiles(SInt32 a, SInt32 b) {
    GetFileRecord(files, a, 0)->counterpart = b;
    GetFileRecord(files, b, 0)->counterpart = a;
  }

  // Copies the whole queue out, element by element. A null element ends the loop whether the queue
  // is at its end or could not be read, so queueError is checked afterwards; without that check a
  // failed read would look like a short queue.
  std::vector<Op> ReadBack() {
    std::vector<Op> out;
    for (SInt32 i = 0;; ++i) {
      QueueElement* e = GetNextFileToCopy(queue.get(), i);
      if (e == nullptr) break;
      HFSUniStr255 n, n2;
      GetQueueElementName(queue.get(), e, false, &n);
      GetQueueElementName(queue.get(), e, true, &n2);
      out.push_back({e->opWord & OP_CODE_MASK, UniText(n), e->srcDirID, e->dstDirID,
                     static_cast<UInt16>(e->opWord & ~OP_CODE_MASK), UniText(n2), e->extra});
    }
    EXPECT_EQ(noErr, queue->queueError);
    return out;
  }
  // Just the operation codes, for tests where the order or the absence of operations is all that
  // counts.
  std::vector<SInt32> Codes() {
    std::vector<SInt32> codes;
    for (const Op& op : ReadBack()) codes.push_back(op.code);
    return codes;
  }
};

// One record for each kind of work, so that a single build shows the order of the passes.
TEST_F(Builder, PassesComeInTheReadTasksOrder) {
  // Side B is the master: A-side items follow it.
  job->masterSide = 2;
  // Folder permissions are switched on, yet every folder here has mode 0755, so no permission copy
  // may turn up in the expected list.
  job->permissionOptions.flags = kPermCopyFolderPerms;
  job->extAttrMode = 1;
  SInt32 docsB = AddDir(1, "Docs");
  SInt32 docsA = AddDir(0, "docs", true);  // differs only in case: renamed on A? B is master
  Pair(docsA, docsB);
  SInt32 newB = AddDir(1, "New");
  SInt32 newA = AddDir(0, "New", false);  // a placeholder to create on A
  Pair(newA, newB);
  SInt32 goneA = AddDir(0, "Gone");
  // Only the mark on the record asks for the deletion; the folder has no counterpart.
  GetFolderRecord(folders, goneA, 0)->flags1 |= kFolder1Delete;
  SInt32 oldA = AddFileIn(0, "old.txt", kFileDelete);
  SInt32 srcB = AddFileIn(1, "report", kFileCopy, 300);
  SInt32 dstA = AddFileIn(0, "report", kFileEditConflict);
  PairFiles(srcB, dstA);
  (void)oldA;
  // dstA is edited too: the file about to be overwritten (dstA itself is the
  // counterpart of the conflict-marked record) is moved aside first.
  GetFileRecord(files, srcB, 0)->flags |= kFileEditConflict;
  GetFileRecord(files, dstA, 0)->flags &= ~kFileEditConflict;
  // No scan has filled in the header, so the count of marked files and the switch that allows
  // moving them are set by hand.
  FileHeader(files)->editConflictCount = 1;
  FileHeader(files)->moveEditConflicts = 1;

  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<Op> ops = ReadBack();
  std::vector<SInt32> codes;
  for (const Op& op : ops) codes.push_back(op.code);
  // The folder pass goes by folder index: Docs stands before New.
  const std::vector<SInt32> expected = {CREATE_FOLDER, MOVE_FILE_TO_CONFLICTS, DELETE_FILE,
                                        DELETE_FOLDER, RENAME_FOLDER, COPY_FOLDER, COPY_FILE};
  // The conflicts move stands before the copy, which would otherwise overwrite the file that is to
  // be kept.
  ASSERT_EQ(expected, codes);
  EXPECT_EQ("Conflicts", ops[0].name);
  // For CREATE_FOLDER the source index is the parent folder and the destination index is the new
  // folder's own record.
  EXPECT_EQ(0, ops[0].src);  // inside side A's top folder
  EXPECT_EQ("report", ops[1].name);
  // The move goes into the folder that the operation before it creates.
  EXPECT_EQ(ops[0].dst, ops[1].dst);
  EXPECT_EQ("old.txt", ops[2].name);
  EXPECT_EQ("Gone", ops[3].name);
  EXPECT_EQ(goneA, ops[3].src);
  EXPECT_EQ("New", ops[5].name);
  EXPECT_EQ(newB, ops[5].src);
  EXPECT_EQ(newA, ops[5].dst);
  EXPECT_EQ("Docs", ops[4].name);
  EXPECT_EQ(docsB, ops[4].src);
  EXPECT_EQ(docsA, ops[4].dst);
  // Only the copied file counts, with its 300 bytes; the 100 bytes each of the deleted file and of
  // the file moved aside are not added.
  EXPECT_EQ(300u, queue->bytesToCopy);
  // The build got no place to return sync information, so the copy names no entry.
  EXPECT_EQ(0xFFFFFFFFu, ops[6].extra);
}

// Without a master side there is nothing to follow. The folders differ in case and mode, the files
// are marked for attributes and access lists, and all the switches are on, yet the queue stays
// empty.
TEST_F(Builder, TwoWayJobQueuesNoRenamesPermissionsOrAttributes) {
  job->masterSide = 0;
  job->permissionOptions.flags = kPermCopyFilePerms | kPermCopyFolderPerms;
  job->scanOption4 = 1;
  job->aclMode = 2;
  SInt32 a = AddDir(0, "x", true, 0700);
  SInt32 b = AddDir(1, "X", true, 0755);
  Pair(a, b);
  GetFolderRecord(folders, a, 0)->flags1 |= kFolder1CopyEA | kFolder1CopyACL;
  SInt32 fa = AddFileIn(a, "f", kFileCopyEAOnly | kFileCopyACLOnly | kFileLocked);
  SInt32 fb = AddFileIn(b, "f", 0);
  PairFiles(fa, fb);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  EXPECT_TRUE(Codes().empty());
}

// In a job with multiple items, the folders at depth 1 are the items themselves and keep their own
// names on each side. Below them, and at any depth in an ordinary job, side B takes the master's
// spelling.
TEST_F(Builder, FolderRenameDependsOnDepthAndMultipleItems) {
  struct Case { UInt8 multipleItems; bool deeper; bool renamed; };
  const Case cases[] = {{0, false, true}, {1, false, false}, {1, true, true}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    job->masterSide = 1;
    job->syncMultipleItems = c.multipleItems;
    SInt32 a = AddDir(0, "Pair");
    SInt32 b = AddDir(1, "Pair");
    Pair(a, b);
    // The outer folders have the same name on both sides, so in the deeper case only the pair at
    // depth 2 can cause a rename.
    if (c.deeper) {
      a = AddDir(a, "Sub");
      b = AddDir(b, "SUB");
    } else {
      a = AddDir(0, "case");
      b = AddDir(1, "CASE");
    }
    Pair(a, b);
    ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
    std::vector<SInt32> codes = Codes();
    EXPECT_EQ(c.renamed ? std::vector<SInt32>{RENAME_FOLDER} : std::vector<SInt32>{}, codes)
        << int(c.multipleItems) << c.deeper;
  }
}

TEST_F(Builder, FolderPermissionRules) {
  // The master is side A, so modeA is the mode to reach and modeB the one found on the
  // counterpart. Under rule 2 the wanted mode is built from the forced bits and A's execute bits:
  // with 0600 forced, 0755 & 0111 | 0600 = 0711, which differs from B's 0755, so a copy is queued.
  struct Case { UInt16 flags; UInt8 locked; SInt16 rule; UInt16 forced; UInt16 modeA; UInt16 modeB;
                UInt8 lockA; bool queued; };
  const Case cases[] = {
      {kPermCopyFolderPerms, 0, 0, 0, 0700, 0755, 0, true},
      {kPermCopyFolderPerms, 0, 0, 0, 0755, 0755, 0, false},
      {kPermCopyFolderPerms | kPermCopyNone, 0, 0, 0, 0700, 0755, 0, false},
      // The locked state on, permissions off: a mode difference still counts.
      {0, 1, 0, 0, 0700, 0755, 0, true},
      {0, 1, 0, 0, 0755, 0755, kFolder1Locked, true},
      // Rule 2, forced 0644: 0755 & 0111 | 0644 = 0755.
      {kPermCopyFolderPerms, 0, 2, 0644, 0755, 0755, 0, false},
      {kPermCopyFolderPerms, 0, 2, 0600, 0755, 0755, 0, true},
      // The special bits travel with a folder's mode: dropped or added, they count.
      {kPermCopyFolderPerms, 0, 0, 0, 0755, 02755, 0, true},
      {kPermCopyFolderPerms, 0, 0, 0, 01755, 0755, 0, true},
      {kPermCopyFolderPerms, 0, 0, 0, 02755, 02755, 0, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    job->masterSide = 1;
    job->extAttrMode = 1;
    job->permissionOptions.flags = c.flags;
    job->permissionOptions.folderModeRule = c.rule;
    job->permissionOptions.folderModeBits = c.forced;
    job->scanOption4 = c.locked;
    SInt32 a = AddDir(0, "d", true, c.modeA);
    SInt32 b = AddDir(1, "d", true, c.modeB);
    GetFolderRecord(folders, a, 0)->flags1 |= c.lockA;
    Pair(a, b);
    ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
    bool queued = false;
    for (const Op& op : ReadBack()) {
      // Checking the name keeps the result to the pair under test, whatever the build queues for
      // the top folders.
      if (op.code == COPY_FOLDER_PERMS && op.name == "d") {
        queued = true;
        EXPECT_EQ(a, op.src);
        EXPECT_EQ(b, op.dst);
      }
    }
    EXPECT_EQ(c.queued, queued) << std::oct << c.modeA << " " << c.rule << " " << c.forced;
  }
}

// The mark sits on the side A record while the file to move is its counterpart on side B, so the
// new folder belongs in B's top folder.
TEST_F(Builder, ThreeConflictsOnOneSideShareOneConflictsFolder) {
  for (int i = 0; i < 3; ++i) {
    std::string n = "c" + std::to_string(i);
    SInt32 a = AddFileIn(0, n, kFileCopy | kFileEditConflict);
    SInt32 b = AddFileIn(1, n, kFileArchive);
    PairFiles(a, b);
  }
  // The first conflict-marked file's counterpart is copy-marked: it is skipped.
  SInt32 master = AddFileIn(0, "m", kFileEditConflict);
  // This file on B is itself the source of a copy, so moving it away would take the source from
  // under that copy.
  SInt32 masterB = AddFileIn(1, "m", kFileCopy);
  PairFiles(master, masterB);
  FileHeader(files)->editConflictCount = 4;
  FileHeader(files)->moveEditConflicts = 1;
  // The pass is called on its own, so the queue holds nothing from the others. Four files are
  // marked and one is skipped, which leaves one folder creation and three moves.
  ASSERT_EQ(noErr, MoveConflictsFiles(&ctx));
  std::vector<Op> ops = ReadBack();
  ASSERT_EQ(4u, ops.size());
  EXPECT_EQ(CREATE_FOLDER, ops[0].code);
  EXPECT_EQ(1, ops[0].src);  // side B's top folder
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(MOVE_FILE_TO_CONFLICTS, ops[i].code);
    EXPECT_EQ("c" + std::to_string(i - 1), ops[i].name);
    EXPECT_EQ(ops[0].dst, ops[i].dst);
    EXPECT_EQ(0xFFFFFFFFu, ops[i].extra);
  }
  // Moved aside, so not archived as well.
  for (SInt32 i = 0; i < FileHeader(files)->filledFileEntries; ++i)
    EXPECT_EQ(0u, GetFileRecord(files, i, 0)->flags & kFileArchive);
  // The folder to create has a record of its own in the folder array, and its name comes from
  // gConflictsFolderName, set in SetUp.
  EXPECT_STREQ("Conflicts", UniText(*GetFolderName(folders, GetFolderRecord(folders, ops[0].dst, 0))).c_str());
}

TEST_F(Builder, ExistingConflictsFolderIsReusedAndSwitchesOffMeanNoMoves) {
  // The name differs from "Conflicts" in case only and still counts as the same folder.
  SInt32 existing = AddDir(1, "CONFLICTS");
  SInt32 a = AddFileIn(0, "f", kFileCopy | kFileEditConflict);
  SInt32 b = AddFileIn(1, "f", 0);
  PairFiles(a, b);
  FileHeader(files)->editConflictCount = 1;
  FileHeader(files)->moveEditConflicts = 0;
  ASSERT_EQ(noErr, MoveConflictsFiles(&ctx));
  EXPECT_TRUE(Codes().empty());
  // Both calls add to the same queue. The first added nothing, so the single move read back, with
  // no folder creation before it, comes from the second.
  FileHeader(files)->moveEditConflicts = 1;
  ASSERT_EQ(noErr, MoveConflictsFiles(&ctx));
  std::vector<Op> ops = ReadBack();
  ASSERT_EQ(1u, ops.size());
  EXPECT_EQ(MOVE_FILE_TO_CONFLICTS, ops[0].code);
  EXPECT_EQ(existing, ops[0].dst);
}

// The conflicts folder goes into the item's own folder at depth 1, however deep the file lies: the
// file in Pair2/deep gets its folder in Pair2, not in deep.
TEST_F(Builder, MultipleItemsGetAConflictsFolderInEachPairFolder) {
  job->syncMultipleItems = 1;
  SInt32 p1 = AddDir(1, "Pair1");
  SInt32 p2 = AddDir(1, "Pair2");
  SInt32 deep = AddDir(p2, "deep");
  const SInt32 where[] = {p1, deep};
  for (SInt32 folder : where) {
    SInt32 b = AddFileIn(folder, "x", 0);
    SInt32 a = AddFileIn(0, "x", kFileCopy | kFileEditConflict);
    PairFiles(a, b);
  }
  FileHeader(files)->editConflictCount = 2;
  FileHeader(files)->moveEditConflicts = 1;
  ASSERT_EQ(noErr, MoveConflictsFiles(&ctx));
  std::vector<Op> ops = ReadBack();
  // Each item gives a folder creation followed by its move, so the creations are elements 0 and 2.
  ASSERT_EQ(4u, ops.size());
  EXPECT_EQ(CREATE_FOLDER, ops[0].code);
  EXPECT_EQ(p1, ops[0].src);
  EXPECT_EQ(CREATE_FOLDER, ops[2].code);
  EXPECT_EQ(p2, ops[2].src);
}

TEST_F(Builder, SyncEntriesForCopiesAndPresentPairs) {
  job->keepSyncInfo = 1;
  // With 0x1 copies are only marked for verification, as the next test shows. With 0x3 the files
  // that are not copied themselves are also queued for comparison.
  job->verifyFlags = 0x3;
  // The order of these calls fixes the file indexes 0 to 5, and with them the order of the
  // operations and the dates checked below.
  SInt32 sameA = AddFileIn(0, "same", 0);
  SInt32 copyA = AddFileIn(0, "abc", kFileCopy);
  SInt32 sameB = AddFileIn(1, "same", 0);
  SInt32 copyB = AddFileIn(1, "ABC", 0);  // replaced, same length: keeps A's exact name
  SInt32 fromB = AddFileIn(1, "new", kFileCopy);
  SInt32 placeholderA = AddFileIn(0, "NEW", 0);
  GetFileRecord(files, placeholderA, 0)->flags &= ~kFilePresent;
  PairFiles(sameA, sameB);
  PairFiles(copyA, copyB);
  PairFiles(fromB, placeholderA);
  SyncInfoArray* info = nullptr;
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, &info));
  ASSERT_NE(nullptr, info);
  SyncInfoHeader* h = SyncHeader(info);
  // The sizes and the version are written out as numbers, so a change to the layout of the sync
  // information shows up here.
  EXPECT_EQ(36, h->headerSize);
  EXPECT_EQ(28, h->recordSize);
  EXPECT_EQ(3, h->version);
  // Six file records make three pairs, and each pair gets one entry.
  ASSERT_EQ(3, h->eTotalArrayEntries);
  EXPECT_EQ(3, h->eTotalRecordCount);

  std::vector<Op> ops = ReadBack();
  // In index order: same, abc (copy), same B, ABC B, new (copy), the placeholder NEW.
  std::vector<SInt32> codes;
  for (const Op& op : ops) codes.push_back(op.code);
  const std::vector<SInt32> expected = {COMPARE_FILE, COPY_FILE, COMPARE_FILE,
                                        COMPARE_FILE, COPY_FILE, COMPARE_FILE};
  ASSERT_EQ(expected, codes);
  EXPECT_EQ(OP_VERIFY_AFTER_COPY, ops[1].flags);
  EXPECT_EQ("", ops[1].name2);  // a copy stores no second name

  // The present pair: flags 0x4 + 0x8 and both dates.
  SyncInfoEntry* same = GetSyncInfo2Ptr(info, 0);
  UInt32 sameFlags = same->flags;
  EXPECT_EQ(kSyncInfoKnowsA | kSyncInfoKnowsB, sameFlags);
  UInt32 dateA = same->modDateA.lowSeconds, dateB = same->modDateB.lowSeconds;
  // sameA is file 0 and sameB is file 2, so the dates are 1000 and 1002.
  EXPECT_EQ(1000u + sameA, dateA);
  EXPECT_EQ(1000u + sameB, dateB);
  EXPECT_EQ("same", UniText(*GetSyncInfoName(info, same)));
  // The copy from A: extra value is its entry.
  EXPECT_EQ(1u, ops[1].extra);
  EXPECT_EQ("abc", UniText(*GetSyncInfoName(info, GetSyncInfo2Ptr(info, 1))));
  // The copy from B onto a placeholder of the same length: the placeholder's
  // storage now holds B's exact name, and only B's side is present.
  SyncInfoEntry* fromBEntry = GetSyncInfo2Ptr(info, static_cast<SInt32>(ops[4].extra));
  ASSERT_NE(nullptr, fromBEntry);
  EXPECT_EQ("new", UniText(*GetSyncInfoName(info, fromBEntry)));
  UInt32 fromBFlags = fromBEntry->flags;
  EXPECT_EQ(kSyncInfoKnowsB, fromBFlags);
  // Entries of side A's top folder are chained through it.
  FolderRecord* top = GetFolderRecord(folders, 0, 0);
  // The chain starts at firstChild and follows next until a negative index. It holds the copy from
  // B as well, because entries hang on side A's folder whichever way the file goes.
  EXPECT_EQ(0, top->firstChild);
  SInt32 chained = 0;
  for (SInt32 i = top->firstChild; i >= 0; i = GetSyncInfo2Ptr(info, i)->next) ++chained;
  EXPECT_EQ(3, chained);
  // Offsets and back give every name its place again.
  ConvertSyncInfoNamePtrsToOffsets(info);
  ConvertSyncInfoNamePtrsToOffsets(info);  // a second call does nothing
  ConvertSyncInfoNameOffsetsToPtrs(info);
  EXPECT_EQ("same", UniText(*GetSyncInfoName(info, GetSyncInfo2Ptr(info, 0))));
  // Entries 0 to 2 exist; an index past the last one gives null.
  EXPECT_EQ(nullptr, GetSyncInfo2Ptr(info, 3));
  DisposeSyncInfo(&info);
  EXPECT_EQ(nullptr, info);
}

TEST_F(Builder, WithoutSyncInformationCopiesCarryNoEntryAndChainsAreReset) {
  SInt32 a = AddFileIn(0, "f", kFileCopy);
  SInt32 b = AddFileIn(1, "f", 0);
  PairFiles(a, b);
  job->verifyFlags = 0x1;
  // A value that is not null, so the check below proves that the build clears the pointer even
  // when no sync information is kept.
  SyncInfoArray* info = reinterpret_cast<SyncInfoArray*>(1);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, &info));
  EXPECT_EQ(nullptr, info);
  std::vector<Op> ops = ReadBack();
  ASSERT_EQ(1u, ops.size());
  EXPECT_EQ(0xFFFFFFFFu, ops[0].extra);
  EXPECT_EQ(OP_VERIFY_AFTER_COPY, ops[0].flags);
  for (SInt32 i = 0; i < FolderHeader(folders)->count; ++i)
    EXPECT_EQ(-1, GetFolderRecord(folders, i, 0)->firstChild);
}

TEST_F(Builder, FilePermissionsLabelsAndAttributesOfTheMasterSide) {
  job->masterSide = 1;
  job->permissionOptions.flags = kPermCopyFilePerms;
  job->aclMode = 2;
  // Returns the index on side B, which is the record that the link case changes.
  auto addPair = [&](const std::string& n, UInt32 flagsA, UInt32 flagsB) {
    SInt32 a = AddFileIn(0, n, flagsA);
    SInt32 b = AddFileIn(1, n, flagsB);
    PairFiles(a, b);
    return b;
  };
  addPair("mode", 0644u << 16, 0600u << 16);
  addPair("same", 0644u << 16, 0644u << 16);
  // The modes differ just as in the first pair, but type slnk with creator rhap marks a symbolic
  // link, which gets no permission copy.
  SInt32 link = addPair("link", 0644u << 16, 0600u << 16);
  GetFileRecord(files, link, 0)->fileType = FourCC("slnk");
  GetFileRecord(files, link, 0)->creator = FourCC("rhap");
  addPair("ea", kFileCopyEAOnly, 0);
  addPair("acl", kFileCopyACLOnly, 0);
  addPair("label", 0x2000, 0x1000);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<Op> ops = ReadBack();
  std::vector<std::pair<SInt32, std::string>> got;
  for (const Op& op : ops) got.push_back({op.code, op.name});
  const std::vector<std::pair<SInt32, std::string>> expected = {
      {COPY_FILE_PERMS, "mode"}, {COPY_FILE_EXT_ATTRS, "ea"}, {COPY_FILE_ACLS, "acl"},
      {COPY_FILE_LABEL, "label"}};
  EXPECT_EQ(expected, got);
  EXPECT_EQ("mode", ops[0].name2);
  // The counting functions must agree with the queue: one permission copy, with the link left out,
  // and one label. Without a master side no label counts.
  EXPECT_EQ(1, CountFilePermsToCopy(files, 1, &job->permissionOptions, 0, false, 501));
  EXPECT_EQ(1, CountLabelsToCopy(folders, files, 1));
  EXPECT_EQ(0, CountLabelsToCopy(folders, files, 0));
}

// A set-ID or sticky bit the source dropped is cleared on the counterpart,
// also by a run that may not copy owners (and so never carries such bits).
TEST_F(Builder, SpecialBitsTheSourceDroppedGetAPermissionCopy) {
  struct Case {
    const char* what;
    UInt16 modeA, modeB;
    bool root;  // a root run that copies owners
    bool queued;
  } cases[] = {
      {"set-user-ID dropped", 0755, 04755, false, true},
      {"set-group-ID dropped", 0755, 02755, false, true},
      {"sticky bit dropped", 0644, 01644, false, true},
      {"set-user-ID on both", 04755, 04755, false, false},
      {"set-user-ID the copy cannot carry", 04755, 0755, false, false},
      {"set-user-ID dropped, as root", 0755, 04755, true, true},
      {"set-user-ID added, as root", 04755, 0755, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    job->masterSide = 1;
    job->extAttrMode = 1;
    // A root case needs three things together: the owner switch, runAsRoot and user ID 0. Then
    // 04755 against 0755 is a difference to copy; for user 501 the set-user-ID bit of the source
    // is left out and the modes count as equal.
    job->permissionOptions.flags = kPermCopyFilePerms | (c.root ? kPermCopyOwner : 0);
    job->runAsRoot = c.root;
    ctx.effectiveUID = c.root ? 0 : 501;
    SInt32 a = AddFileIn(0, "f", UInt32(c.modeA) << 16);
    SInt32 b = AddFileIn(1, "f", UInt32(c.modeB) << 16);
    PairFiles(a, b);
    ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
    EXPECT_EQ(c.queued ? std::vector<SInt32>{COPY_FILE_PERMS} : std::vector<SInt32>{}, Codes());
    // The count is taken with the same settings as the build, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(c.queued ? 1 : 0, CountFilePermsToCopy(files, 1, &job->permissionOptions, job->runAsRoot,
                                                      false, ctx.effectiveUID));
  }
}

// The modes are equal and only the owners differ, 501 against 502. Taking away either the
// copyOwner argument or user ID 0 brings the count from 1 to 0.
TEST_F(Builder, OwnerDifferencesCountOnlyForRootWithBothSwitches) {
  SInt32 a = AddFileIn(0, "f", 0644u << 16);
  SInt32 b = AddFileIn(1, "f", 0644u << 16);
  PairFiles(a, b);
  GetFileRecord(files, a, 0)->ownerID = 501;
  GetFileRecord(files, b, 0)->ownerID = 502;
  PermissionSettings p{};
  p.flags = kPermCopyFilePerms | kPermCopyOwner;
  struct Case { UInt8 copyOwner; uid_t euid; SInt32 count; };
  const Case cases[] = {{1, 0, 1}, {0, 0, 0}, {1, 501, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.count, CountFilePermsToCopy(files, 1, &p, c.copyOwner, false, c.euid))
        << int(c.copyOwner) << " " << c.euid;
}

TEST_F(Builder, FailedSaveAbandonsTheBuildWithoutSyncInfo) {
  job->keepSyncInfo = 1;
  // Enough deletions to need a queue file, in a temp folder that is refused.
  for (int i = 0; i < 300; ++i) AddFileIn(0, "file-number-" + std::to_string(i), kFileDelete);
  // A temporary folder that everyone may write to is refused, so the build fails with permErr once
  // it needs its file.
  chmod(sandbox.Path("/.talvane_tmp").c_str(), 0777);
  SyncInfoArray* info = nullptr;
  EXPECT_EQ(permErr, BuildCopyQueue(&ctx, &info));
  EXPECT_EQ(nullptr, info);
}

}  // namespace
