// Alias fix-up on real trees: aliases recorded while the queue is built,
// then the copies retargeted at the destination side.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AliasFixup.h"
#include "AliasTestSupport.h"
#include "Aliases.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderRecordFixture.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"
#include "SandboxRoot.h"

namespace {

// Runs the alias fix-up against real files in a sandbox. SetUp builds a source and a destination
// tree with paired folder records, RecordAlias makes a source alias and records it as the queue
// build would, and the tests then place copies in the destination and run UpdateAliasList over the
// recorded list. The folder indexes are shared knowledge: 0 and 1 are the two roots, 2 and 3 their
// sub folders, and 4 a source folder with no counterpart.
struct AliasFixup : ::testing::Test {
  SandboxRoot sandbox;
  std::string src, dst;
  FolderArray* folders = NewFolderArray();
  FileArray* files = NewFileArray();
  AliasUpdateEntry* list = nullptr;

  void SetUp() override {
    src = sandbox.Path("/src");
    dst = sandbox.Path("/dst");
    // Parents come before their subfolders, since mkdir creates only the last component of a path.
    for (const std::string& d : {src, dst, src + "/sub", dst + "/sub", src + "/lonely"})
      ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    std::ofstream(src + "/target.txt") << "a";
    std::ofstream(dst + "/target.txt") << "a";
    // Checking each returned index matters because counterparts are given as plain numbers, some
    // before their record exists: record 0 names 1 while 1 is still to be added.
    ASSERT_EQ(0, AddFolderRecord(src, "src", 1, 1));
    ASSERT_EQ(1, AddFolderRecord(dst, "dst", 2, 0));
    ASSERT_EQ(2, AddFolderRecord(src + "/sub", "sub", 1, 3));
    ASSERT_EQ(3, AddFolderRecord(dst + "/sub", "sub", 2, 2));
    ASSERT_EQ(4, AddFolderRecord(src + "/lonely", "lonely", 1, -1));
  }

  void TearDown() override {
    // Frees whatever entries a test left in the list, such as the one that remains after a stop
    // answer.
    DisposeAliasUpdateList(&list);
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }

  SInt32 AddFolderRecord(const std::string& path, const std::string& name, UInt16 side,
                         SInt32 counterpart) {
    return AddFolderRecordFor(folders, RefOf(path), name, side, counterpart);
  }

  // A source alias in folder 0 pointing at `target`, recorded for the copy into folder 1.
  SInt32 RecordAlias(const std::string& name, const std::string& target, FileToCopy* op) {
    MakeAliasFile(src + "/" + name, RefOf(target));
    FileRecord r;
    InitFileRecord(&r);
    HFSUniStr255 n = UniName(name);
    r.name = AddFileNameToFileArrayPool(files, &n, 1);
    r.flags = kFileSideA | kFilePresent;
    r.folder = 0;
    r.chainFolder = -1;
    // A fixed date far from the time of the test, so a copy that carries it can only have got it
    // from this record.
    r.modDateLow = 3000000000u;
    const SInt32 index = AddFile(nullptr, files, &r);
    // The operation keeps a pointer to the name after this function returns, so the name needs
    // static storage. Each call overwrites it, and only the latest operation's name is valid.
    static HFSUniStr255 opName;
    opName = n;
    *op = FileToCopy{};
    op->opWord = COPY_FILE;
    op->name = &opName;
    op->srcDirID = 0;
    op->dstDirID = 1;
    return DoCopyAliasFile(&list, index, 1, folders, files, op);
  }

  size_t ListLength() const {
    size_t n = 0;
    for (const AliasUpdateEntry* e = list; e; e = e->next) ++n;
    return n;
  }
};

TEST_F(AliasFixup, RecordsTargetsInsideTheRun) {
  struct Case {
    const char* name;
    std::string target;
    bool recorded;
    SInt32 kind, targetFolder;
  } cases[] = {
      {"to-file", src + "/target.txt", true, kAliasTargetFileInFolder, 1},
      {"to-folder", src + "/sub", true, kAliasTargetFolder, 3},
      {"to-lonely", src + "/lonely", false, 0, 0},  // its folder has no counterpart
  };
  for (const Case& c : cases) {
    FileToCopy op;
    (void)RecordAlias(c.name, c.target, &op);
    // The fix-up bit in the operation word is how the queue build marks an alias whose target lies
    // inside the run.
    EXPECT_EQ(c.recorded, (op.opWord & OP_ALIAS_FIXUP) != 0) << c.name;
  }
  ASSERT_EQ(2u, ListLength());
  // Entries are kept in the order they were recorded, so the file alias comes first and the folder
  // alias second.
  EXPECT_EQ(kAliasTargetFileInFolder, list->aliasTargetFlags);
  EXPECT_EQ(1, list->targetFolderIndex);
  // The alias was copied into folder 1, the destination root, and its target's copy lies there
  // too, so both indexes are 1.
  EXPECT_EQ(1, list->aliasFolderIndex);
  EXPECT_EQ(kAliasTargetFolder, list->next->aliasTargetFlags);
  EXPECT_EQ(3, list->next->targetFolderIndex);
}

TEST_F(AliasFixup, CopiedAliasesPointAtTheCopyAfterThePass) {
  FileToCopy op;
  (void)RecordAlias("to-file", src + "/target.txt", &op);
  (void)RecordAlias("to-folder", src + "/sub", &op);
  (void)RecordAlias("gone", src + "/target.txt", &op);
  ASSERT_EQ(3u, ListLength());
  // The copies still point at the source side; "gone" was never copied.
  MakeAliasFile(dst + "/to-file", RefOf(src + "/target.txt"));
  MakeAliasFile(dst + "/to-folder", RefOf(src + "/sub"));
  // A locked copy ends locked.
  FSRef locked = RefOf(dst + "/to-file");
  FSCatalogInfo info{};
  // The lock is set after the alias has been written, because a locked file would refuse the
  // writes that make it.
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&locked, kFSCatInfoNodeFlags, &info));

  int questions = 0;
  auto ask = [](void* refCon, OSErr, const FSRef*, const HFSUniStr255*) -> SInt32 {
    ++*static_cast<int*>(refCon);
    // Answering stop makes an unexpected question show twice, in the counter and in the pass's
    // result, which would no longer be 0.
    return kAliasAnswerStop;
  };
  EXPECT_EQ(0, UpdateAliasList(&list, folders, ask, nullptr, &questions));
  EXPECT_EQ(0, questions);  // a copy deleted before the pass is no error
  // The pass removes entries as it finishes them, including the one whose copy is gone.
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(dst + "/target.txt", TargetOf(dst + "/to-file"));
  EXPECT_EQ(dst + "/sub", TargetOf(dst + "/to-folder"));
  EXPECT_EQ(src + "/target.txt", TargetOf(src + "/to-file"));  // the source is untouched

  FSCatalogInfo after{};
  FSRef ref = RefOf(dst + "/to-file");
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags | kFSCatInfoContentMod, &after,
                                    nullptr, nullptr, nullptr));
  // The update has to unlock the file to write its resource fork, so the lock must be put back
  // afterwards.
  EXPECT_TRUE(after.nodeFlags & kFSNodeLockedMask);
  const UInt32 modDate = after.contentModDate.lowSeconds;
  // This is the date RecordAlias stored, not the source file's own, which is the time of the test.
  EXPECT_EQ(3000000000u, modDate);
}

// Two copies that cannot be updated are put through a script of answers. The first fails, is
// retried, fails again and is skipped; the second fails and is stopped. That makes three
// questions, one progress call and one entry left in the list.
TEST_F(AliasFixup, AnswersSkipRetryAndStop) {
  FileToCopy op;
  (void)RecordAlias("a1", src + "/target.txt", &op);
  (void)RecordAlias("a2", src + "/target.txt", &op);
  // Copies whose resource fork holds no alias record fail with -2333.
  MakeAliasFile(dst + "/a1", RefOf(src + "/target.txt"), FourCC("icns"));
  MakeAliasFile(dst + "/a2", RefOf(src + "/target.txt"), FourCC("icns"));
  // A locked copy is locked again after the failed update.
  FSRef lockedRef = RefOf(dst + "/a1");
  FSCatalogInfo lock{};
  lock.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&lockedRef, kFSCatInfoNodeFlags, &lock));
  struct Script {
    std::vector<SInt32> answers;
    size_t next = 0;
    std::vector<SInt32> progress;
  };
  auto ask = [](void* refCon, OSErr err, const FSRef*, const HFSUniStr255*) -> SInt32 {
    Script* s = static_cast<Script*>(refCon);
    // Every question in this test must carry the missing-record error; any other code means the
    // update failed for a different reason.
    EXPECT_EQ(kAliasNoAliasResourceErr, err);
    return s->answers[s->next++];
  };
  auto progress = [](void* refCon, SInt32 count) { static_cast<Script*>(refCon)->progress.push_back(count); };
  Script s;
  s.answers = {kAliasAnswerRetry, kAliasAnswerSkip, kAliasAnswerStop};
  // The pass returns the answer that ended it, so a caller can tell a stop from a completed pass,
  // which returns 0.
  EXPECT_EQ(kAliasAnswerStop, UpdateAliasList(&list, folders, ask, progress, &s));
  EXPECT_EQ(3u, s.next);
  EXPECT_EQ(std::vector<SInt32>{1}, s.progress);  // retry is not counted, skip is
  ASSERT_EQ(1u, ListLength());                    // stop leaves the rest
  EXPECT_EQ(UniName("a2").length, list->aliasName.length);
  FSCatalogInfo after{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&lockedRef, kFSCatInfoNodeFlags, &after, nullptr, nullptr, nullptr));
  EXPECT_TRUE(after.nodeFlags & kFSNodeLockedMask);
  EXPECT_FALSE(HasAliasesToUpdate(nullptr));
  EXPECT_TRUE(HasAliasesToUpdate(&list));
}

TEST_F(AliasFixup, EmptyListAndUnknownKind) {
  EXPECT_FALSE(HasAliasesToUpdate(&list));
  EXPECT_EQ(0, UpdateAliasList(&list, folders, nullptr, nullptr, nullptr));
  HFSUniStr255 name = UniName("x");
  AliasUpdateEntry* e = NewAliasUpdateEntry(&name, nullptr, nullptr);
  ASSERT_NE(nullptr, e);
  // A kind the update does not know, which must be refused with paramErr.
  e->aliasTargetFlags = 7;
  // The file exists in folder 1, so a missing copy cannot be the cause of the error.
  std::ofstream(dst + "/x") << "";
  EXPECT_EQ(paramErr, UpdateAnAlias(e, folders, GetFolderRecord(folders, 1, 0)));
  // This entry was never linked into the list, so TearDown would not free it.
  std::free(e);
}

}  // namespace
