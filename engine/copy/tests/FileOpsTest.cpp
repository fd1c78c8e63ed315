// File handlers on real trees: deletion with locks and retries, case-only
// rename, moves into the conflicts folder and its numbered names.
#include <sys/stat.h>
#include <unistd.h>

#include "ItemOpsFixture.h"
#include "SysCalls.h"

namespace {

// Runs the file handlers and their helpers one at a time on real files, then checks both the disk
// and the state left in the context. A handler test prepares files, modes and locks, calls Load
// with a folder index, a name and sometimes a target folder index, runs the handler, and looks at
// readState and the posted error. Failing deletions are forced by a scoped fault on unlinkat.
// Locks and read-only folder modes still in place at the end of a test are undone there, so that
// the sandbox can be cleared.
struct DeleteCase {
  const char* label;
  bool fileExists;
  bool fileLocked;
  bool parentLocked;
};

class DeleteFileTest : public ItemOpsFixture, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteFileTest, RemovesTheFileAndKeepsTheParentLockState) {
  const DeleteCase& c = GetParam();
  if (c.fileExists) WriteFile(dst + "/gone.txt", "data");
  if (c.fileLocked) SetLocked(dst + "/gone.txt", true);
  WriteFile(dst + "/stays.txt", "other");
  // The folder is locked last, since its files have to be created and locked while it still
  // accepts changes.
  if (c.parentLocked) SetLocked(dst, true);
  Load(1, "gone.txt");
  DoStartDeletingFile(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_FALSE(ReadErrorPosted());
  // Holds for the AlreadyGone cases too: a file that is missing from the start counts as deleted,
  // with no error posted.
  EXPECT_FALSE(Exists(dst + "/gone.txt"));
  EXPECT_TRUE(Exists(dst + "/stays.txt"));
  EXPECT_EQ(c.parentLocked, IsLocked(dst));
  EXPECT_EQ(DELETING_FILES_ACTION, ctx->copyAction.load());
  if (c.parentLocked) SetLocked(dst, false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteFileTest,
                         ::testing::Values(DeleteCase{"Plain", true, false, false},
                                           DeleteCase{"LockedFile", true, true, false},
                                           DeleteCase{"LockedFileInLockedFolder", true, true, true},
                                           DeleteCase{"AlreadyGone", false, false, false},
                                           DeleteCase{"AlreadyGoneLockedFolder", false, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ItemOpsFixture, DeleteFileRetriesAfterATransientFailure) {
  WriteFile(dst + "/busy.txt", "data");
  Load(1, "busy.txt");
  {
    // Only the first unlinkat fails; the last argument, false, lets the later ones through, so a
    // single retry is enough.
    ScopedSysCallFault fault("unlinkat", EIO, 1, false);
    DoStartDeletingFile(ctx);
  }
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_FALSE(Exists(dst + "/busy.txt"));
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
}

TEST_F(ItemOpsFixture, DeleteFileThatNeverGoesReportsErrorTwoAndRelocksTheFolder) {
  WriteFile(dst + "/stuck.txt", "data");
  SetLocked(dst, true);
  Load(1, "stuck.txt");
  {
    // With true the fault stays on for each call from the first, so the retries run out. The block
    // ends the fault before the checks.
    ScopedSysCallFault fault("unlinkat", EIO, 1, true);
    DoStartDeletingFile(ctx);
    EXPECT_GE(fault.Calls(), 4);  // the first try and three retries
  }
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(2, ctx->readErrorType.load());
  // The EIO of the system call arrives in the context as the Mac error ioErr.
  EXPECT_EQ(ioErr, ctx->readErrorCode.load());
  EXPECT_TRUE(Exists(dst + "/stuck.txt"));
  // The folder's lock has to come back on the failure path as well, not just after a successful
  // delete.
  EXPECT_TRUE(IsLocked(dst));
  SetLocked(dst, false);
}

TEST_F(ItemOpsFixture, TryHarderRestoresTheFolderModeAndNeverTouchesALinkTarget) {
  const std::string outside = sandbox.Path("/secret");
  WriteFile(outside, "keep");
  // A chmod that followed the link would make this file writable, so its 0444 must still be there
  // at the end.
  ASSERT_EQ(0, chmod(outside.c_str(), 0444));
  ASSERT_EQ(0, symlink(outside.c_str(), (dst + "/link").c_str()));
  // Removing an entry needs write access to its folder, not to the entry, so an unprivileged task
  // has to open up dst for a moment and then restore 0555.
  ASSERT_EQ(0, chmod(dst.c_str(), 0555));
  FSRef link = RefOf(dst + "/link");
  HFSUniStr255 name = UniName("link");
  // The ioErr passed in is the error of the earlier attempt; success replaces it with noErr.
  EXPECT_EQ(noErr, TryHarderToDeleteFile(&link, &name, ioErr));
  EXPECT_FALSE(Exists(dst + "/link"));
  struct stat st{};
  ASSERT_EQ(0, stat(outside.c_str(), &st));
  EXPECT_EQ(0444u, st.st_mode & 07777);
  EXPECT_EQ("keep", ReadFile(outside));
  ASSERT_EQ(0, stat(dst.c_str(), &st));
  EXPECT_EQ(0555u, st.st_mode & 07777);
  ASSERT_EQ(0, chmod(dst.c_str(), 0755));
}

TEST_F(ItemOpsFixture, TryHarderMakesAReadOnlyFileWritableBeforeDeleting) {
  WriteFile(dst + "/ro.txt", "x");
  ASSERT_EQ(0, chmod((dst + "/ro.txt").c_str(), 0444));
  FSRef ref = RefOf(dst + "/ro.txt");
  HFSUniStr255 name = UniName("ro.txt");
  EXPECT_EQ(noErr, TryHarderToDeleteFile(&ref, &name, ioErr));
  EXPECT_FALSE(Exists(dst + "/ro.txt"));
}

TEST_F(ItemOpsFixture, TryHarderPutsTheFileModeBackWhenTheFileStays) {
  WriteFile(dst + "/ro.txt", "x");
  ASSERT_EQ(0, chmod((dst + "/ro.txt").c_str(), 0444));
  FSRef ref = RefOf(dst + "/ro.txt");
  HFSUniStr255 name = UniName("ro.txt");
  {
    ScopedSysCallFault fault("unlinkat", EIO, 1, true);
    // Goes in with fBsyErr and comes out with ioErr: what is returned is the failure of the new
    // attempt, not the one handed in.
    EXPECT_EQ(ioErr, TryHarderToDeleteFile(&ref, &name, fBsyErr));
  }
  struct stat st{};
  ASSERT_EQ(0, stat((dst + "/ro.txt").c_str(), &st));
  EXPECT_EQ(0444u, st.st_mode & 07777);
}

TEST_F(ItemOpsFixture, RenameToUniqueNameFailsWhenEveryNumberIsTaken) {
  WriteFile(dst + "/N", "in the way");
  // Takes N-1 up to N-999, so the search for a free number has to end with an error instead of
  // running on or overwriting a file.
  for (int n = 1; n <= 999; ++n) WriteFile(dst + "/N-" + std::to_string(n), "");
  FSRef item = RefOf(dst + "/N"), folder = RefOf(dst);
  HFSUniStr255 name = UniName("N");
  EXPECT_EQ(dupFNErr, RenameToUniqueName(&item, &folder, &name));
  EXPECT_EQ("in the way", ReadFile(dst + "/N"));
}

struct RenameCase {
  const char* label;
  bool fileLocked;
  bool folderLocked;
};

class RenameFileTest : public ItemOpsFixture, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameFileTest, CaseOnlyRenameKeepsInodeDataAndLocks) {
  const RenameCase& c = GetParam();
  WriteFile(dst + "/readme.txt", "contents");
  // The same inode afterwards proves a true rename; a copy followed by a delete would give a new
  // one.
  const ino_t before = Inode(dst + "/readme.txt");
  if (c.fileLocked) SetLocked(dst + "/readme.txt", true);
  if (c.folderLocked) SetLocked(dst, true);
  // The name loaded is the new spelling from the source side, and 1 is the destination folder in
  // which the old spelling is found.
  Load(0, "ReadMe.txt", 1);
  DoRenameFile(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_EQ(0u, ctx->copyErrorFlags.load());
  // Lists the folder instead of asking whether the name exists, because on a case-insensitive
  // volume both spellings would be found. The listing shows the stored spelling and that there is
  // a single entry.
  EXPECT_EQ(std::vector<std::string>{"ReadMe.txt"}, Entries(dst));
  EXPECT_EQ(before, Inode(dst + "/ReadMe.txt"));
  EXPECT_EQ("contents", ReadFile(dst + "/ReadMe.txt"));
  EXPECT_EQ(c.fileLocked, IsLocked(dst + "/ReadMe.txt"));
  EXPECT_EQ(c.folderLocked, IsLocked(dst));
  if (c.fileLocked) SetLocked(dst + "/ReadMe.txt", false);
  if (c.folderLocked) SetLocked(dst, false);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameFileTest,
                         ::testing::Values(RenameCase{"Plain", false, false},
                                           RenameCase{"LockedFile", true, false},
                                           RenameCase{"LockedFolder", false, true},
                                           RenameCase{"BothLocked", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ItemOpsFixture, RenameFileWithoutItsFolderRecordPostsWriteErrorX) {
  // 57 is an index with no folder record behind it, so the handler has to give up before it
  // touches the disk.
  Load(0, "ReadMe.txt", 57);
  DoRenameFile(ctx);
  EXPECT_TRUE(ctx->copyErrorFlags & kCopyErrorIsWrite);
  EXPECT_EQ(-3, ctx->writeErrorCode.load());
  // The type is a letter stored as a number here, unlike the small step numbers of the deletion
  // and move errors.
  EXPECT_EQ(SInt32('x'), ctx->writeErrorType.load());
}

std::string Narrow(const HFSUniStr255& n) {
  std::string s;
  // Keeps just the low byte of each UTF-16 unit, which is enough for the ASCII names used here and
  // wrong for others.
  for (UInt16 i = 0; i < n.length; ++i) s.push_back(char(n.unicode[i]));
  return s;
}

struct NumberedCase {
  std::string name;
  SInt32 n;
  std::string expected;
};

TEST(MakeNumberedName, BaseSuffixAndExtension) {
  const std::string base250(250, 'a');
  const std::string long255 = std::string(251, 'b') + ".txt";
  // The number goes before the last dot, even when that dot is the first character (".profile"
  // gives "-1.profile") or the last ("x." gives "x-3."). Where the result would pass 255 units,
  // the base is cut and the extension kept: 251 + 4 is full already, so "-1" leaves 249 + 2 + 4
  // and "-999" leaves 247 + 4 + 4. The 250-letter name needs no cut, as 250 + 2 is 252.
  const NumberedCase cases[] = {
      {"Report.txt", 1, "Report-1.txt"},
      {"Report.txt", 2, "Report-2.txt"},
      {"Notes", 1, "Notes-1"},
      {".profile", 1, "-1.profile"},
      {"a.b.c", 12, "a.b-12.c"},
      {"x.", 3, "x-3."},
      {long255, 1, std::string(249, 'b') + "-1.txt"},
      {long255, 999, std::string(247, 'b') + "-999.txt"},
      {base250, 7, base250 + "-7"},
  };
  for (const NumberedCase& c : cases) {
    HFSUniStr255 in = UniName(c.name), out{};
    MakeNumberedName(&in, c.n, &out);
    EXPECT_EQ(c.expected, Narrow(out)) << c.name << " " << c.n;
    EXPECT_LE(out.length, 255);
  }
  HFSUniStr255 in = UniName(long255), out{};
  MakeNumberedName(&in, 1, &out);
  // Exactly 255, so the base loses no more than the suffix needs.
  EXPECT_EQ(255, out.length);
}

struct ConflictsFixture : ItemOpsFixture {
  SInt32 conflicts = -1;
  std::string conflictsPath;
  void SetUp() override {
    // The base SetUp comes first, because dst and the records used below belong to it.
    ItemOpsFixture::SetUp();
    conflictsPath = dst + "/Conflicts";
    ASSERT_EQ(0, mkdir(conflictsPath.c_str(), 0755));
    conflicts = AddChildRecord(conflictsPath, "Conflicts", 1);
    ASSERT_GE(conflicts, 0);
  }
};

// The newcomer gets the plain name and the file already there moves aside. Report-1.txt is taken,
// so "oldest" becomes Report-2.txt and "older" is left alone.
TEST_F(ConflictsFixture, MovesTheFileAndNumbersTheOneInTheWay) {
  WriteFile(dst + "/Report.txt", "new");
  WriteFile(conflictsPath + "/Report.txt", "oldest");
  WriteFile(conflictsPath + "/Report-1.txt", "older");
  Load(1, "Report.txt", conflicts);
  DoMoveFileToConflictsFolder(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_FALSE(Exists(dst + "/Report.txt"));
  EXPECT_EQ("new", ReadFile(conflictsPath + "/Report.txt"));
  EXPECT_EQ("older", ReadFile(conflictsPath + "/Report-1.txt"));
  EXPECT_EQ("oldest", ReadFile(conflictsPath + "/Report-2.txt"));
}

// The lock keeps the old file from being renamed out of the way. The move then has to stop with
// both files where they were, not replace the old one.
TEST_F(ConflictsFixture, LockedItemInTheWayEndsWithErrorTwentySeven) {
  WriteFile(dst + "/Report.txt", "new");
  WriteFile(conflictsPath + "/Report.txt", "old");
  SetLocked(conflictsPath + "/Report.txt", true);
  Load(1, "Report.txt", conflicts);
  DoMoveFileToConflictsFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(27, ctx->readErrorType.load());
  EXPECT_EQ("new", ReadFile(dst + "/Report.txt"));
  EXPECT_EQ("old", ReadFile(conflictsPath + "/Report.txt"));
  SetLocked(conflictsPath + "/Report.txt", false);
}

// Unlike deletion, where a missing file is fine, a move with nothing to move is an error.
TEST_F(ConflictsFixture, MissingConflictingFileIsErrorTwentyEight) {
  Load(1, "Nothing.txt", conflicts);
  DoMoveFileToConflictsFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(28, ctx->readErrorType.load());
}

TEST(ItemOpHandlers, TableNamesEachBuiltHandler) {
  EXPECT_EQ(&DoStartDeletingFile, GetItemOpHandler(DELETE_FILE));
  EXPECT_EQ(&DoRenameFile, GetItemOpHandler(RENAME_FILE));
  EXPECT_EQ(&DoMoveFileToConflictsFolder, GetItemOpHandler(MOVE_FILE_TO_CONFLICTS));
  EXPECT_EQ(&DoStartDeletingFolder, GetItemOpHandler(DELETE_FOLDER));
  EXPECT_EQ(&DoRenameFolder, GetItemOpHandler(RENAME_FOLDER));
  EXPECT_EQ(&DoCopyFolderModTimes, GetItemOpHandler(COPY_FOLDER_MOD_TIMES));
  // An operation without an entry gives a null pointer, not a default handler, so a caller must
  // test the result before calling it.
  EXPECT_EQ(nullptr, GetItemOpHandler(COPY_FILE));
  EXPECT_EQ(nullptr, GetItemOpHandler(0));
}

TEST(IsZeroFSRef, AllZeroOnly) {
  FSRef ref{};
  EXPECT_TRUE(IsZeroFSRef(&ref));
  // Sets the last of the 80 bytes of an FSRef, so a check that stopped early would still call it
  // zero.
  reinterpret_cast<UInt8*>(&ref)[79] = 1;
  EXPECT_FALSE(IsZeroFSRef(&ref));
}

}  // namespace

namespace {

struct ArchiveFixture : ItemOpsFixture {
  SInt32 archive = -1;
  std::string archivePath;
  void SetUp() override {
    ItemOpsFixture::SetUp();
    archivePath = dst + "/Archive";
    ASSERT_EQ(0, mkdir(archivePath.c_str(), 0755));
    archive = AddChildRecord(archivePath, "Archive", 1);
  }
};

TEST_F(ArchiveFixture, MovesTheFileKeepsItsLockAndRecordsItsSizes) {
  WriteFile(dst + "/old.doc", std::string(1000, 'o'));
  SetLocked(dst + "/old.doc", true);
  const ino_t before = Inode(dst + "/old.doc");
  Load(1, "old.doc", archive);
  // The operation is combined with a group flag, and the queued record must carry the whole word,
  // not the bare operation.
  ctx->opWord = MOVE_FILE_TO_ARCHIVE | OP_GROUP_SIZE_A;
  // An arbitrary index, there to be recognised in the record below.
  ctx->readFileDescription.queueIndex = 7;
  // Taken before the call because only the difference matters: one move queues exactly one
  // message.
  const SInt32 pending = ctx->writeMsgPending;
  DoMoveFileToArchive(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_FALSE(Exists(dst + "/old.doc"));
  // An unchanged inode shows that the file was moved and not copied, and the next check that its
  // lock came along.
  EXPECT_EQ(before, Inode(archivePath + "/old.doc"));
  EXPECT_TRUE(IsLocked(archivePath + "/old.doc"));
  EXPECT_EQ(pending + 1, ctx->writeMsgPending.load());
  MoveToArchiveRecord r{};
  // The handler's record is the last thing in the used part of the buffer, so it starts sizeof r
  // before readBufEndOffset. Copying it out avoids relying on its alignment there.
  std::memcpy(&r, ctx->copyBuffer + ctx->readBufEndOffset - sizeof r, sizeof r);
  EXPECT_EQ(7, r.queueIndex);
  EXPECT_EQ(MOVE_FILE_TO_ARCHIVE | OP_GROUP_SIZE_A, r.opWord);
  EXPECT_EQ(1000u, r.dataSize);
  EXPECT_EQ(0u, r.rsrcSize);
  SetLocked(archivePath + "/old.doc", false);
}

TEST_F(ArchiveFixture, MissingArchiveFolderStopsTheElementInsteadOfLosingTheFile) {
  WriteFile(dst + "/old.doc", "keep");
  // No record has index 88, so there is no archive folder to move into; the file must stay in
  // place and error 37 be posted.
  Load(1, "old.doc", 88);
  DoMoveFileToArchive(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(37, ctx->readErrorType.load());
  EXPECT_EQ("keep", ReadFile(dst + "/old.doc"));
}

}  // namespace
