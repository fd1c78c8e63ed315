// Archive and group folders: the names, the group folder size record on disk,
// and the archive operations the builders queue.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileArray.h"
#include "Files.h"
#include "FolderArray.h"
#include "MPArchive.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "TextUtils.h"
#include "TestNames.h"

namespace {

// Three layers are tested: the name functions alone, the group size record as bytes on disk, and
// the operations that BuildCopyQueue makes out of marked records. GroupFile gives the record tests
// a real group folder, where ReadAll, which returns an empty string if a file can't be opened, and
// WriteAll get at the raw bytes. ArchiveQueue fills the folder and file tables by hand; its tests
// mark files, build the queue and read it back in order with Ops. No queued operation is carried
// out, so those tests compare codes, names and folder indices, and the fixed run start time makes
// the run folder's name predictable.
std::string ReadAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A failed ASSERT leaves only this helper, so the calling test goes on.
void WriteAll(const std::string& path, const void* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  ASSERT_EQ(n, std::fwrite(bytes, 1, n, f));
  std::fclose(f);
}

TEST(ArchiveNames, FolderNameStartsWithSecondsAndHasNoSeparators) {
  HFSUniStr255 name;
  BuildArchiveFolderName(3000000000u, &name);
  std::string text = UniText(name);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(0u, text.rfind("3000000000 ", 0)) << text;
  // The colon separates paths in HFS names and the slash in host paths, so a name with either
  // could not be used as a single folder name.
  EXPECT_EQ(std::string::npos, text.find(':'));
  EXPECT_EQ(std::string::npos, text.find('/'));
  // The number and its space take 11 characters, so more text has to follow them.
  EXPECT_GT(text.size(), 12u);
  // The time must be readable from the name again, because that is how an archive's age is found
  // later.
  EXPECT_EQ(3000000000u, ParseLeadingNumber(&name));
}

TEST(ArchiveNames, LeadingNumbersAndSuffixes) {
  struct Case { const char* name; UInt32 value; };
  // A name without leading digits gives 0, the same as an empty one, so 0 stands for "no date".
  // The digits may also end the name, as in "42".
  const Case cases[] = {{"123 abc", 123}, {"Current Group", 0}, {"", 0}, {"42", 42}};
  for (const Case& c : cases) {
    HFSUniStr255 n = UniName(c.name);
    EXPECT_EQ(c.value, ParseLeadingNumber(&n)) << c.name;
  }
  HFSUniStr255 n = UniName("3000 a"), out;
  NameWithNumber(&n, &out, 2);
  // The number is added at the end, so the name still begins with its time.
  EXPECT_EQ("3000 a #2", UniText(out));
}

struct GroupFile : ::testing::Test {
  SandboxRoot sandbox;
  std::string group;
  void SetUp() override {
    group = sandbox.Path("/Archive");
    mkdir(group.c_str(), 0755);
    group += "/Current Group";
    // The group starts out without a record file; each test puts there what it needs.
    mkdir(group.c_str(), 0755);
  }
};

TEST_F(GroupFile, RecordIsWrittenAsThirtyTwoHostOrderBytes) {
  GroupFolderSizeRecord r{};
  r.fileCount = 3;
  r.blockCount = 7;
  // Every byte of this value is different, so a swapped or shifted field can't pass unnoticed.
  r.byteCount = 0x0102030405060708ull;
  r.lastArchiveTime = 0xA1B2C3D4u;
  int fd = -1;
  ASSERT_EQ(noErr, WriteGroupFolderSize(group, &r, &fd));
  ASSERT_GE(fd, 0);
  // On success the writer hands over an open descriptor, which the caller has to close.
  close(fd);
  std::string bytes = ReadAll(group + "/GroupFolderSize");
  ASSERT_EQ(32u, bytes.size());
  SInt32 blockSize, count;
  UInt32 mask, blocks, time, reserved;
  UInt64 size;
  // The fields are picked out at fixed offsets, not through the structure, so a change in its
  // layout fails here even if writer and reader still agree.
  std::memcpy(&blockSize, bytes.data() + 0, 4);
  std::memcpy(&mask, bytes.data() + 4, 4);
  std::memcpy(&count, bytes.data() + 8, 4);
  std::memcpy(&blocks, bytes.data() + 12, 4);
  std::memcpy(&size, bytes.data() + 16, 8);
  std::memcpy(&time, bytes.data() + 24, 4);
  std::memcpy(&reserved, bytes.data() + 28, 4);
  EXPECT_GT(blockSize, 0);
  // The test left the block size at 0, so the writer filled it in. The mask is one less: a block
  // size of 4096 would give 4095.
  EXPECT_EQ(static_cast<UInt32>(blockSize - 1), mask);
  EXPECT_EQ(3, count);
  EXPECT_EQ(7u, blocks);
  EXPECT_EQ(0x0102030405060708ull, size);
  EXPECT_EQ(0xA1B2C3D4u, time);
  EXPECT_EQ(0u, reserved);
  struct stat st;
  ASSERT_EQ(0, stat((group + "/GroupFolderSize").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);  // never world-writable

  GroupFolderSizeRecord back{};
  ASSERT_EQ(noErr, ReadFolderGroupSize(group, &back, nullptr));
  EXPECT_EQ(3, back.fileCount);
  EXPECT_EQ(0x0102030405060708ull, back.byteCount);
  EXPECT_EQ(0xA1B2C3D4u, back.lastArchiveTime);
}

TEST_F(GroupFile, OlderFormsAreRead) {
  // This form ends after the byte count at offset 16 and has no room for the last archive time or
  // the reserved field.
  UInt8 bytes[24] = {};
  SInt32 count = 5;
  UInt64 size = 9000;
  std::memcpy(bytes + 8, &count, 4);
  std::memcpy(bytes + 16, &size, 8);
  // The older 24-byte file under the older dotted name.
  WriteAll(group + "/.GroupFolderSize", bytes, sizeof bytes);
  chmod((group + "/.GroupFolderSize").c_str(), 0666);
  GroupFolderSizeRecord r;
  // Filled with junk so that the fields missing from the short file must be set to 0 by the reader
  // and can't pass by chance.
  std::memset(&r, 0xEE, sizeof r);
  r.blockSize = 0;
  ASSERT_EQ(noErr, ReadFolderGroupSize(group, &r, nullptr));
  EXPECT_EQ(5, r.fileCount);
  EXPECT_EQ(9000u, r.byteCount);
  EXPECT_EQ(0u, r.lastArchiveTime);
  EXPECT_EQ(0u, r.reserved);
  struct stat st;
  // Reading also converts: the dotted file is gone, and the record lies under the present name,
  // with mode 0644 in place of 0666.
  EXPECT_NE(0, lstat((group + "/.GroupFolderSize").c_str(), &st));
  ASSERT_EQ(0, stat((group + "/GroupFolderSize").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(GroupFile, ShortFileIsAnError) {
  UInt8 bytes[10] = {};
  WriteAll(group + "/GroupFolderSize", bytes, sizeof bytes);
  GroupFolderSizeRecord r{};
  // Ten bytes are fewer than even the 24-byte form. Such a file is reported and not treated like a
  // missing one, which would be rebuilt.
  EXPECT_EQ(eofErr, ReadFolderGroupSize(group, &r, nullptr));
}

TEST_F(GroupFile, MissingRecordIsRebuiltFromTheGroup) {
  mkdir((group + "/3000 run").c_str(), 0755);
  std::string data(5000, 'x');
  WriteAll(group + "/3000 run/a", data.data(), data.size());
  WriteAll(group + "/3000 run/b", data.data(), 10);
  GroupFolderSizeRecord r{};
  ASSERT_EQ(noErr, ReadFolderGroupSize(group, &r, nullptr));
  EXPECT_EQ(2, r.fileCount);
  EXPECT_EQ(5010u, r.byteCount);
  UInt32 bs = static_cast<UInt32>(r.blockSize);
  // Each file is rounded up to whole blocks by itself. With blocks of 4096, 5000 bytes take 2 and
  // 10 bytes take 1, so 3 in all, whereas the sum of 5010 bytes would give only 2.
  EXPECT_EQ((5000 + bs - 1) / bs + 1, r.blockCount);
  // The rebuilt record is saved too, in the full 32-byte form, so the next read need not count the
  // files again.
  EXPECT_EQ(32u, ReadAll(group + "/GroupFolderSize").size());
}

TEST_F(GroupFile, LinkNamedLikeTheRecordIsNeverFollowed) {
  std::string target = sandbox.Path("/Library/victim");
  WriteAll(target, "keep", 4);
  chmod(target.c_str(), 0600);
  ASSERT_EQ(0, symlink(target.c_str(), (group + "/GroupFolderSize").c_str()));
  GroupFolderSizeRecord r{};
  r.fileCount = 1;
  int fd = -1;
  EXPECT_NE(noErr, WriteGroupFolderSize(group, &r, &fd));
  EXPECT_EQ(-1, fd);
  // The link must lead to an error here as well, and not to a rebuilt record written over it.
  EXPECT_NE(noErr, ReadFolderGroupSize(group, &r, nullptr));
  EXPECT_EQ("keep", ReadAll(target));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  // The mode is checked along with the contents, because setting 0644 through the link would
  // change the target without writing to it.
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST_F(GroupFile, ClosedGroupTakesItsNewestRunsNameOrTheNextFreeNumber) {
  HFSUniStr255 older, newer, out;
  BuildArchiveFolderName(3000000000u, &older);
  // One day, 86400 seconds, after the older run.
  BuildArchiveFolderName(3000086400u, &newer);
  std::string hostOlder, hostNewer;
  // The folders are made under host names, which can differ from the HFS form that the function
  // returns, so the names are converted first.
  ASSERT_EQ(noErr, HFSUniStr255ToHostName(older, &hostOlder));
  ASSERT_EQ(noErr, HFSUniStr255ToHostName(newer, &hostNewer));
  mkdir((group + "/" + hostOlder).c_str(), 0755);
  mkdir((group + "/" + hostNewer).c_str(), 0755);
  // The name is that of the run with the larger number. It has to be free beside the group, not
  // inside it, because that is where the closed group will lie.
  FindNewestArchiveFolderName(group, &out);
  EXPECT_EQ(UniText(newer), UniText(out));
  // The name is already taken beside the group: " #2".
  mkdir((sandbox.Path("/Archive") + "/" + hostNewer).c_str(), 0755);
  FindNewestArchiveFolderName(group, &out);
  EXPECT_EQ(UniText(newer) + " #2", UniText(out));
}

TEST_F(GroupFile, GroupWithoutDatedFoldersGivesNoName) {
  mkdir((group + "/misc").c_str(), 0755);
  // Starts out non-empty, so the length of 0 must come from the function.
  HFSUniStr255 out = UniName("x");
  FindNewestArchiveFolderName(group, &out);
  EXPECT_EQ(0, out.length);
}

// The archive operations of the builders, on an archive folder in a sandbox.
struct ArchiveQueue : ::testing::Test {
  SandboxRoot sandbox;
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();
  QueueBuildContext ctx{};
  std::string archivePath;
  SInt32 archive = -1;
  FSVolumeRefNum vol = 0;

  void SetUp() override {
    folders = NewFolderArray();
    files = NewFileArray();
    // The job is all zero bytes apart from the few fields set at the end of SetUp. The cast tells
    // the compiler that overwriting the object this way is intended.
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    ZeroMPQueue(queue.get());
    // The context copies the pointers, so the tables must exist by now and must not be replaced
    // later.
    ctx = QueueBuildContext{queue.get(), job.get(), folders, files, nullptr, nullptr, 0x1068, 501};
    archivePath = sandbox.Path("/Archive");
    mkdir(archivePath.c_str(), 0755);
    FSRef ref;
    Boolean isDir;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(archivePath.c_str()), &ref, &isDir));
    FSCatalogInfo info{};
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr));
    vol = info.volume;
    // Both sides are on the archive's volume, which lets a file be archived by a move. The test
    // for another volume changes this.
    FolderHeader(folders)->sides[0].vRefNum = vol;
    FolderHeader(folders)->sides[1].vRefNum = vol;
    HFSUniStr255 a = UniName("A"), b = UniName("B"), arch = UniName("Archive");
    // These are the first two records, so the tests can use 0 for folder A and 1 for folder B.
    // Adding anything before them would break that.
    SInt32 ta = AddNewFolder(folders, files, nullptr, &a, 0, 10, 0, nullptr, -1, 1 | kAddFolderExists, 0);
    SInt32 tb = AddNewFolder(folders, files, nullptr, &b, 0, 11, 0, nullptr, -1, 2 | kAddFolderExists, 0);
    GetFolderRecord(folders, ta, 0)->counterpart = tb;
    GetFolderRecord(folders, tb, 0)->counterpart = ta;
    // The archive gets a record of its own but no parent, and the skip and chain flags keep it
    // apart from the folders to be copied.
    archive = AddNewFolder(folders, files, &ref, &arch, vol, 12, 0, nullptr, -1,
                           1 | kAddFolderExists | kAddFolderSkip | kAddFolderNotInChildChain, 0);
    FolderHeader(folders)->sides[0].archiveFolderIndex = archive;
    job->archiveFlags = kArchiveSideA;
    job->runStartTime = 3000000000u;
  }
  void TearDown() override {
    DeleteMPQueueFile(queue.get());
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }
  SInt32 AddDir(SInt32 parent, const std::string& name) {
    HFSUniStr255 n = UniName(name);
    // The depth follows from the parent's, so parents have to be added before their children.
    SInt16 depth = static_cast<SInt16>(GetFolderRecord(folders, parent, 0)->depth + 1);
    return AddNewFolder(folders, files, nullptr, &n, 0, 20 + FolderHeader(folders)->count, depth,
                        nullptr, parent, 1 | kAddFolderExists, 0);
  }
  SInt32 AddFileIn(SInt32 folder, const std::string& name, UInt32 flags, UInt64 size) {
    HFSUniStr255 n = UniName(name);
    SInt32 i = AddNewFile(folders, files, &n, folder, folder, nullptr, 1);
    FileRecord* r = GetFileRecord(files, i, 0);
    // The file is always marked as present. A test that needs a record without a file must call
    // AddNewFile itself.
    r->flags |= flags | kFilePresent;
    r->dataSize = size;
    return i;
  }
  // Reads the queue up to the first null element. The elements are copied out whole for tests that
  // also check folder indices.
  std::vector<std::pair<SInt32, std::string>> Ops(std::vector<QueueElement>* elements = nullptr) {
    std::vector<std::pair<SInt32, std::string>> out;
    for (SInt32 i = 0;; ++i) {
      QueueElement* e = GetNextFileToCopy(queue.get(), i);
      if (!e) break;
      HFSUniStr255 n;
      GetQueueElementName(queue.get(), e, false, &n);
      // The operation word carries flags beside the code, for instance OP_ARCHIVE_A, and these are
      // masked off so that the codes can be compared directly.
      out.push_back({e->opWord & OP_CODE_MASK, UniText(n)});
      if (elements) elements->push_back(*e);
    }
    return out;
  }
  void WriteGroupRecord(UInt64 bytes) {
    std::string group = archivePath + "/Current Group";
    // With the folder and its record on disk, the builder goes on with this group and does not
    // begin by creating one.
    mkdir(group.c_str(), 0755);
    GroupFolderSizeRecord r{};
    r.fileCount = 1;
    r.byteCount = bytes;
    int fd = -1;
    ASSERT_EQ(noErr, WriteGroupFolderSize(group, &r, &fd));
    close(fd);
  }
};

TEST_F(ArchiveQueue, DeletedFileIsMovedIntoANewGroupRecreatingItsFolders) {
  SInt32 x = AddDir(0, "x");
  SInt32 y = AddDir(x, "y");
  SInt32 z = AddDir(y, "z");
  AddFileIn(z, "deep", kFileDelete | kFileArchive, 10);
  // A second file in the same folder, to show that the folder chain is queued once and then used
  // again.
  AddFileIn(z, "deep2", kFileDelete | kFileArchive, 10);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<QueueElement> elements;
  auto ops = Ops(&elements);
  HFSUniStr255 runName;
  BuildArchiveFolderName(3000000000u, &runName);
  // Each folder comes before anything placed in it: the group, the run folder, then A, x, y and z,
  // and only then the two moves.
  const std::vector<std::pair<SInt32, std::string>> expected = {
      {CREATE_GROUP_FOLDER, "Current Group"}, {CREATE_FOLDER, UniText(runName)},
      {CREATE_FOLDER, "A"}, {CREATE_FOLDER, "x"}, {CREATE_FOLDER, "y"}, {CREATE_FOLDER, "z"},
      {MOVE_FILE_TO_ARCHIVE, "deep"}, {MOVE_FILE_TO_ARCHIVE, "deep2"}};
  ASSERT_EQ(expected, ops);
  EXPECT_EQ(archive, elements[0].srcDirID);
  EXPECT_EQ(elements[0].dstDirID, elements[1].srcDirID);  // the run folder lies in the group
  // The top folder is re-created in the run folder, and x inside it: the
  // file keeps its whole folder chain.
  EXPECT_EQ(elements[1].dstDirID, elements[2].srcDirID);
  EXPECT_EQ(elements[2].dstDirID, elements[3].srcDirID);
  EXPECT_EQ(elements[5].dstDirID, elements[6].dstDirID);  // the file goes into z's copy
  EXPECT_EQ(z, elements[6].srcDirID);
  // The flags tell which side's archive is meant. The cast matches the signed 16-bit type of
  // opWord.
  EXPECT_EQ(static_cast<SInt16>(MOVE_FILE_TO_ARCHIVE | OP_ARCHIVE_A | OP_GROUP_SIZE_A),
            elements[6].opWord);
}

TEST_F(ArchiveQueue, FileOnAnotherVolumeIsCopiedThenDeleted) {
  // Any number other than the archive's volume will do. A file can't be moved across volumes, so
  // it has to be copied.
  FolderHeader(folders)->sides[0].vRefNum = static_cast<SInt16>(vol - 1);
  AddFileIn(0, "f", kFileDelete | kFileArchive, 10);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<QueueElement> elements;
  auto ops = Ops(&elements);
  ASSERT_EQ(5u, ops.size());  // group, run folder, top folder, copy, delete
  EXPECT_EQ(std::make_pair(SInt32(CREATE_FOLDER), std::string("A")), ops[2]);
  EXPECT_EQ(ARCHIVE_FILE, ops[3].first);
  // The delete has to follow the copy, or nothing would be left to archive.
  EXPECT_EQ(DELETE_FILE, ops[4].first);
  EXPECT_EQ(1, queue->filesToCopy);
}

TEST_F(ArchiveQueue, FullGroupIsRenamedAndANewOneBegins) {
  WriteGroupRecord(900000);
  job->archiveFlags |= kArchiveGroupLimitA;
  // The group holds 900000 bytes, and 200000 more would make 1100000, over the limit. The limit
  // counts only with the flag set above.
  job->groupByteLimitA = 1000000;
  AddFileIn(0, "big", kFileDelete | kFileArchive, 200000);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<QueueElement> elements;
  auto ops = Ops(&elements);
  HFSUniStr255 runName;
  BuildArchiveFolderName(3000000000u, &runName);
  ASSERT_EQ(5u, ops.size());
  EXPECT_EQ(std::make_pair(SInt32(RENAME_GROUP_FOLDER), UniText(runName)), ops[0]);
  EXPECT_EQ(job->firstGroupIndexA, elements[0].srcDirID);  // the group found on disk
  // The old group has to be renamed first, as its name must be free before a new current group can
  // be created.
  EXPECT_EQ(CREATE_GROUP_FOLDER, ops[1].first);
  EXPECT_EQ(CREATE_FOLDER, ops[2].first);
  EXPECT_EQ(std::make_pair(SInt32(CREATE_FOLDER), std::string("A")), ops[3]);
  EXPECT_EQ(MOVE_FILE_TO_ARCHIVE, ops[4].first);
  EXPECT_EQ(1, job->groupsClosedA);
  // The new group counts from zero: it holds the 200000 bytes of this file and none of the old
  // 900000.
  EXPECT_EQ(200000u, job->groupRecordA.byteCount);
}

TEST_F(ArchiveQueue, EmptyGroupTakesAnyItem) {
  WriteGroupRecord(0);
  job->archiveFlags |= kArchiveGroupLimitA;
  job->groupByteLimitA = 1000000;
  // Five times the limit, so this file would be too large for any group. An empty group must take
  // it, because closing that group and starting another would not help.
  AddFileIn(0, "huge", kFileDelete | kFileArchive, 5000000);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  auto ops = Ops();
  // The run folder in the existing group, the top folder in it, the move.
  ASSERT_EQ(3u, ops.size());
  EXPECT_EQ(CREATE_FOLDER, ops[0].first);
  EXPECT_EQ(std::make_pair(SInt32(CREATE_FOLDER), std::string("A")), ops[1]);
  EXPECT_EQ(MOVE_FILE_TO_ARCHIVE, ops[2].first);
  // The group stays open although it is now far over its limit.
  EXPECT_EQ(0, job->groupsClosedA);
}

TEST_F(ArchiveQueue, ReplacedFileIsArchivedBeforeItsCopy) {
  HFSUniStr255 n = UniName("f");
  SInt32 b = AddNewFile(folders, files, &n, 1, 1, nullptr, 2);
  GetFileRecord(files, b, 0)->flags |= kFileCopy | kFilePresent;
  // Marked for the archive but not for deletion: the copy from side B is going to replace it.
  SInt32 a = AddFileIn(0, "f", kFileArchive, 10);
  GetFileRecord(files, a, 0)->counterpart = b;
  GetFileRecord(files, b, 0)->counterpart = a;
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<QueueElement> elements;
  auto ops = Ops(&elements);
  ASSERT_EQ(5u, ops.size());
  EXPECT_EQ(MOVE_FILE_TO_ARCHIVE, ops[3].first);
  // The order protects the old contents: a copy that ran first would overwrite what was to be
  // archived.
  EXPECT_EQ(COPY_FILE, ops[4].first);
  EXPECT_EQ(static_cast<SInt16>(COPY_FILE | OP_ARCHIVE_A), elements[4].opWord);
}

// The scan's stand-in for a file the copy is to create carries no data: a
// mark asking to archive it moves nothing (at run time the move would find
// no file and post an error for it).
TEST_F(ArchiveQueue, CopyOntoAFileThatIsNotThereArchivesNothing) {
  HFSUniStr255 n = UniName("f");
  SInt32 b = AddNewFile(folders, files, &n, 1, 1, nullptr, 2);
  GetFileRecord(files, b, 0)->flags |= kFileCopy | kFilePresent;
  SInt32 a = AddNewFile(folders, files, &n, 0, 0, nullptr, 1);
  GetFileRecord(files, a, 0)->flags |= kFileArchive;  // not present
  GetFileRecord(files, a, 0)->counterpart = b;
  GetFileRecord(files, b, 0)->counterpart = a;
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  // Neither a group nor a run folder is queued: these are made only once there is something to put
  // into them.
  const std::vector<std::pair<SInt32, std::string>> expected = {{COPY_FILE, "f"}};
  EXPECT_EQ(expected, Ops());
}

TEST_F(ArchiveQueue, DeletedFileInsideAPackageArchivesTheWholePackage) {
  SInt32 app = AddDir(0, "App.app");
  // Both folders carry the package flag, but it is the outermost one, whose parent has no flag,
  // that is archived as a unit.
  GetFolderRecord(folders, app, 0)->flags2 |= kFolder2Package;
  SInt32 contents = AddDir(app, "Contents");
  GetFolderRecord(folders, contents, 0)->flags2 |= kFolder2Package;
  AddFileIn(contents, "Info.plist", kFileDelete | kFileArchive, 10);
  AddFileIn(contents, "bin", kFileDelete | kFileArchive, 20);
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  std::vector<QueueElement> elements;
  auto ops = Ops(&elements);
  HFSUniStr255 runName;
  BuildArchiveFolderName(3000000000u, &runName);
  // The package is re-created around its first deleted file. Its other file, bin, is copied, the
  // folder's dates follow, and Info.plist itself is moved. When bin's own turn comes it is already
  // in the archive, so only a delete remains.
  const std::vector<std::pair<SInt32, std::string>> expected = {
      {CREATE_GROUP_FOLDER, "Current Group"}, {CREATE_FOLDER, UniText(runName)},
      {CREATE_FOLDER, "A"},
      {CREATE_FOLDER, "App.app"},             {CREATE_FOLDER, "Contents"},
      {ARCHIVE_FILE, "bin"},                  {COPY_FOLDER_MOD_TIMES, "App.app"},
      {MOVE_FILE_TO_ARCHIVE, "Info.plist"},   {DELETE_FILE, "bin"}};
  ASSERT_EQ(expected, ops);
  EXPECT_EQ(app, elements[6].srcDirID);
  // The dates go to the folder created for App.app in the archive, the fourth element of the
  // queue.
  EXPECT_EQ(elements[3].dstDirID, elements[6].dstDirID);
}

TEST_F(ArchiveQueue, ArchivingWithoutAnArchiveFolderAbandonsTheRun) {
  FolderHeader(folders)->sides[0].archiveFolderIndex = -1;
  AddFileIn(0, "f", kFileDelete | kFileArchive, 10);
  // The file is marked for deletion as well, so going on without an archive would lose it. The
  // whole build has to fail instead.
  EXPECT_NE(noErr, BuildCopyQueue(&ctx, nullptr));
}

}  // namespace
