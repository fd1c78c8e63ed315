// The sync database: building from a scan, the stored file's exact form,
// reading back, refusing damaged files and surviving failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <random>
#include <string>

#include "ByteOrder.h"
#include "DocResources.h"
#include "FileImage.h"
#include "HFSUniUtils.h"
#include "SyncDBTestUtil.h"
#include "SysCalls.h"
#include "TwoSidedScan.h"

namespace {

// A scan with: "same" on both sides, "onlyA" on side A, and in subfolder
// "sub" (both sides) "inner" on both sides.
struct SampleScan {
  TwoSidedScan scan;
  SInt32 same, onlyA, sub, inner;
  SampleScan() {
    // Sizes up the two sides by different dates, so that a mix-up of side A and side B shows in
    // the stored entries.
    same = scan.AddFilePair("same", scan.topA, true, 1000, true, 2000);
    onlyA = scan.AddFilePair("onlyA", scan.topA, true, 1500, false, 0);
    sub = scan.AddFolderPair("sub", scan.topA, true, true);
    // The parent is given by its index, so "sub" must have been added first.
    inner = scan.AddFilePair("inner", sub, true, 3000, true, 3100);
  }
};

struct Record {
  SInt16 index;
  OSType type;
  std::vector<UInt8> payload;
};

// Splits a stored file into its chunks. Each has a 12-byte big-endian header with the index at 0,
// the type at 4 and the data size at 8, and the next one follows directly without padding. It is
// meant for complete files such as a finished save leaves.
std::vector<Record> Records(const std::vector<UInt8>& file) {
  std::vector<Record> out;
  size_t p = 0;
  while (p + 12 <= file.size()) {
    Record r{SInt16(GetBE16(file.data(), p)), GetBE32(file.data(), p + 4), {}};
    UInt32 size = GetBE32(file.data(), p + 8);
    r.payload.assign(file.begin() + long(p + 12), file.begin() + long(p + 12 + size));
    out.push_back(r);
    p += 12 + size;
  }
  return out;
}

// Each 16-bit unit is narrowed to one char, which is enough for the ASCII names used here. An
// entry without a name gives an empty string.
std::string NameOf(SyncInfoArray* sync, SInt32 i) {
  const HFSUniStr255* n = GetSyncInfoName(sync, GetSyncInfo2Ptr(sync, i));
  std::string s;
  for (UInt16 u = 0; n && u < n->length; ++u) s += char(n->unicode[u]);
  return s;
}

}  // namespace

TEST_F(SyncDBTest, ScanWithFilesOnBothSidesWritesTheDatabaseFileInItsExactForm) {
  SampleScan s;
  FolderArray* folders = s.scan.folders;
  // Saving takes over the folder array and clears the pointer it is given, so the scan must no
  // longer refer to it. The tests below hand over their arrays in the same way.
  s.scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());
  EXPECT_EQ(folders, nullptr);  // consumed

  std::vector<UInt8> file = ReadBytes(DBPath());
  std::vector<Record> records = Records(file);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].type, FourCC("LFDR"));
  EXPECT_EQ(records[0].index, 128);
  EXPECT_EQ(records[1].type, FourCC("FLDN"));
  EXPECT_EQ(records[1].index, 128);
  EXPECT_EQ(records[2].type, FourCC("LFIL"));
  EXPECT_EQ(records[3].type, FourCC("POOL"));
  EXPECT_EQ(records[3].index, 128);
  EXPECT_EQ(records[4].type, FourCC("END."));
  EXPECT_EQ(records[4].index, 0);
  EXPECT_EQ(records[4].payload, (std::vector<UInt8>{0, 0}));

  // Payloads are in host order (little-endian here): header 36, record 28, version 3.
  const std::vector<UInt8>& lfil = records[2].payload;
  // Two records, not three: "onlyA" is missing on side B and is left out of the database. That
  // makes 36 + 2 * 28 = 92 bytes.
  ASSERT_EQ(lfil.size(), 36u + 2 * 28u);
  EXPECT_EQ(lfil[0], 36);
  EXPECT_EQ(lfil[1], 0);
  EXPECT_EQ(lfil[2], 28);
  EXPECT_EQ(lfil[4], 3);
  EXPECT_EQ(lfil[16], 2);   // number of records
  EXPECT_EQ(lfil[20], 2);   // records filled
  EXPECT_EQ(lfil[32], 0);   // names stored as offsets
  // The first entry's name is the offset of "same" in the pool, header included.
  UInt32 nameOffset;
  // Copied out bytewise because the payload is a plain byte vector with no promise of alignment
  // for a 32-bit read.
  std::memcpy(&nameOffset, lfil.data() + 36, 4);
  // The pool has a 12-byte header, so the first name starts at 12 with its two-byte count and its
  // letters start at 14.
  EXPECT_EQ(nameOffset, 12u);
  const std::vector<UInt8>& pool = records[3].payload;
  EXPECT_EQ(pool[12], 4);  // count of "same", host order
  EXPECT_EQ(pool[14], 's');
}

TEST_F(SyncDBTest, StoredDatabaseReadsBackToTheSameArrays) {
  SampleScan s;
  FolderArray* folders = s.scan.folders;
  s.scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());

  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  SyncInfoArray* sync = doc_->syncFileInfoH;
  FolderArray* stored = doc_->syncFolderInfoH;
  ASSERT_NE(sync, nullptr);
  ASSERT_NE(stored, nullptr);
  // The entries are numbered without the skipped file, so "same" is 0 and "inner" is 1.
  ASSERT_EQ(SyncHeader(sync)->eTotalRecordCount, 2);
  EXPECT_EQ(NameOf(sync, 0), "same");
  EXPECT_EQ(NameOf(sync, 1), "inner");
  SyncInfoEntry* e0 = GetSyncInfo2Ptr(sync, 0);
  EXPECT_EQ(e0->flags, kSyncInfoKnowsA | kSyncInfoKnowsB);
  // The cast makes a copy, because EXPECT_EQ takes its arguments by reference and a packed field
  // cannot be bound to one.
  EXPECT_EQ(UInt32(e0->modDateA.lowSeconds), 1000u);
  EXPECT_EQ(UInt32(e0->modDateB.lowSeconds), 2000u);
  // "same" is the only stored file in its folder, so its chain ends at once with -1.
  EXPECT_EQ(e0->next, -1);
  EXPECT_EQ(UInt32(GetSyncInfo2Ptr(sync, 1)->modDateB.lowSeconds), 3100u);
  // Folder links now name the entries of the files directly inside.
  EXPECT_EQ(GetFolderRecord(stored, 0, 0)->firstChild, 0);
  EXPECT_EQ(GetFolderRecord(stored, 0, 0)->lastChild, 0);
  // The folder keeps its index from the scan, while its link points into the new numbering of the
  // entries.
  EXPECT_EQ(GetFolderRecord(stored, s.sub, 0)->firstChild, 1);
  EXPECT_EQ(GetFolderRecord(stored, 1, 0)->firstChild, -1);  // side B: none
  const HFSUniStr255* subName = GetFolderName(stored, GetFolderRecord(stored, s.sub, 0));
  HFSUniStr255 expected = Uni("sub");
  EXPECT_TRUE(EqualUniStr(subName, &expected, true));
}

// Three files in one folder form a chain: the folder points to entry 0 as its first and entry 2 as
// its last, and the entries lead from 0 to 1 to 2 and end with -1.
TEST_F(SyncDBTest, ChainOfEntriesFollowsTheFilesOfOneFolder) {
  TwoSidedScan scan;
  for (const char* n : {"a", "b", "c"}) scan.AddFilePair(n, scan.topA, true, 10, true, 20);
  FolderArray* folders = scan.folders;
  scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, scan.files, doc_.get());
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  SyncInfoArray* sync = doc_->syncFileInfoH;
  EXPECT_EQ(GetFolderRecord(doc_->syncFolderInfoH, 0, 0)->firstChild, 0);
  EXPECT_EQ(GetFolderRecord(doc_->syncFolderInfoH, 0, 0)->lastChild, 2);
  EXPECT_EQ(GetSyncInfo2Ptr(sync, 0)->next, 1);
  EXPECT_EQ(GetSyncInfo2Ptr(sync, 1)->next, 2);
  EXPECT_EQ(GetSyncInfo2Ptr(sync, 2)->next, -1);
}

// First stores a normal database, then saves a scan whose single file exists on side B alone.
// Nothing is left to record, so the old file has to disappear instead of describing a state that
// is over.
TEST_F(SyncDBTest, ScanWithoutFilesOnBothSidesRemovesTheStoredDatabase) {
  {
    SampleScan s;
    FolderArray* folders = s.scan.folders;
    s.scan.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());
  }
  ASSERT_TRUE(std::filesystem::exists(DBPath()));
  TwoSidedScan lone;
  lone.AddFilePair("onlyB", lone.topA, false, 0, true, 5);
  FolderArray* folders = lone.folders;
  lone.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, lone.files, doc_.get());
  EXPECT_FALSE(std::filesystem::exists(DBPath()));
  // The folder array is taken over even when no database is written, so the caller never has to
  // dispose it.
  EXPECT_EQ(folders, nullptr);
}

TEST_F(SyncDBTest, MasterSideDocumentKeepsNoDatabase) {
  // A document with a master side stores no database, even though this scan has files on both
  // sides.
  doc_->masterSide = 1;
  doc_->noMaster = 0;
  SampleScan s;
  FolderArray* folders = s.scan.folders;
  s.scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());
  EXPECT_FALSE(std::filesystem::exists(DBPath()));
}

// A document without a file has nowhere to write, so the arrays stay attached to the document
// itself.
TEST_F(SyncDBTest, UnsavedDocumentHoldsTheDatabaseUntilSaved) {
  SyncDocPtr untitled(NewDocWinInfoRecord());
  // Needed because a document with a master side would keep no database, as the test above shows.
  untitled->noMaster = 1;
  SampleScan s;
  FolderArray* folders = s.scan.folders;
  s.scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, s.scan.files, untitled.get());
  EXPECT_EQ(folders, nullptr);
  ASSERT_NE(untitled->syncFileInfoH, nullptr);
  ASSERT_NE(untitled->syncFolderInfoH, nullptr);
  EXPECT_EQ(SyncHeader(untitled->syncFileInfoH)->eTotalRecordCount, 2);
  EXPECT_TRUE(ReadLArrayHandles(untitled.get()));  // nothing to read, not a failure
  // Finding no file must not make the read throw away the arrays that are held in memory.
  EXPECT_NE(untitled->syncFileInfoH, nullptr);
}

// --- damaged files ---------------------------------------------------------------------

class SyncDBDamageTest : public SyncDBTest {
 protected:
  // Stores the sample scan through the fixture's document and returns the file's bytes, ready to
  // be damaged. The file has LFDR, FLDN, LFIL, POOL and the end record at positions 0 to 4.
  std::vector<UInt8> GoodFile() {
    SampleScan s;
    FolderArray* folders = s.scan.folders;
    s.scan.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());
    return ReadBytes(DBPath());
  }
  // Offset of the payload of the n-th record.
  static size_t PayloadAt(const std::vector<UInt8>& file, int n) {
    // Steps over n whole records, adding 12 and the stored data size for each, then skips the
    // header of the record reached.
    size_t p = 0;
    for (int i = 0; i < n; ++i) p += 12 + GetBE32(file.data(), p + 8);
    return p + 12;
  }
};

// Any damage has to make the read fail as a whole: it returns false and leaves neither array in
// the document, so a half-read database is never used.
TEST_F(SyncDBDamageTest, DamagedDatabaseCountsAsNoDatabase) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<UInt8>&);
  };
  // Payload numbers are little-endian, so the bytes F0 FF make the name offset 0xFFF0, far outside
  // the pool. A count of 50 would need 36 + 50 * 28 = 1436 bytes where there are 92. The size of a
  // record is the last four bytes of its header, hence the 4 taken off the payload position.
  const Case cases[] = {
      {"truncated inside the sync array",
       [](std::vector<UInt8>& f) { f.resize(PayloadAt(f, 2) + 40); }},
      {"truncated before the end record", [](std::vector<UInt8>& f) { f.resize(f.size() - 14); }},
      {"empty file", [](std::vector<UInt8>& f) { f.clear(); }},
      {"sync array of version 2", [](std::vector<UInt8>& f) { f[PayloadAt(f, 2) + 4] = 2; }},
      {"written in the other byte order",
       [](std::vector<UInt8>& f) {
         size_t p = PayloadAt(f, 2);
         std::swap(f[p], f[p + 1]);
         std::swap(f[p + 2], f[p + 3]);
       }},
      {"record count beyond the record",
       [](std::vector<UInt8>& f) { f[PayloadAt(f, 2) + 16] = 50; }},
      {"name offset outside the pool",
       [](std::vector<UInt8>& f) {
         size_t p = PayloadAt(f, 2) + 36;
         f[p] = 0xF0;
         f[p + 1] = 0xFF;
       }},
      {"folder array with a wrong record size",
       [](std::vector<UInt8>& f) { f[PayloadAt(f, 0) + 12] = 151; }},
      {"folder name block larger than its record",
       [](std::vector<UInt8>& f) { f[PayloadAt(f, 1) + 8] = 0xFF; }},
      {"record size running past the end",
       [](std::vector<UInt8>& f) { PutBE32(f.data(), PayloadAt(f, 3) - 4, 0x00FFFFFF); }},
  };
  std::vector<UInt8> good = GoodFile();
  for (const Case& c : cases) {
    // Each case starts from the undamaged bytes, so one kind of damage cannot hide behind another.
    std::vector<UInt8> bad = good;
    c.damage(bad);
    WriteBytes(DBPath(), bad);
    // Drops what is still attached from storing the good file, so the null checks below speak
    // about this read.
    ReleaseSyncDBResources(doc_.get());
    EXPECT_FALSE(ReadLArrayHandles(doc_.get())) << c.what;
    EXPECT_EQ(doc_->syncFileInfoH, nullptr) << c.what;
    EXPECT_EQ(doc_->syncFolderInfoH, nullptr) << c.what;
  }
  // The untouched bytes must still read, which shows that the refusals came from the damage.
  WriteBytes(DBPath(), good);
  EXPECT_TRUE(ReadLArrayHandles(doc_.get()));
}

TEST_F(SyncDBDamageTest, RecordsOfUnknownTypesAreSkipped) {
  std::vector<UInt8> file = GoodFile();
  // A complete record with index 1, type XTRA and three bytes of data. It is put in front, so the
  // reader has to step over 12 + 3 bytes to reach the first one it knows.
  std::vector<UInt8> extra = {0, 1, 0, 0, 'X', 'T', 'R', 'A', 0, 0, 0, 3, 9, 9, 9};
  file.insert(file.begin(), extra.begin(), extra.end());
  WriteBytes(DBPath(), file);
  EXPECT_TRUE(ReadLArrayHandles(doc_.get()));
  EXPECT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount, 2);
}

// --- failed writes ---------------------------------------------------------------------

TEST_F(SyncDBDamageTest, FailedWriteAtAnyStepLeavesThePreviousDatabase) {
  std::vector<UInt8> old = GoodFile();
  // These are calls that replacing the file goes through, and each one is made to fail with a full
  // disk and with an I/O error.
  for (const char* call : {"write", "fsync", "renameat2", "open"}) {
    for (int err : {ENOSPC, EIO}) {
      TwoSidedScan scan;
      scan.AddFilePair("other", scan.topA, true, 7, true, 8);
      FolderArray* folders = scan.folders;
      scan.folders = nullptr;
      {
        // The fault ends with this block, before the file is read back for the checks.
        ScopedSysCallFault fault(call, err);
        SaveFileInfoFromFileArray(&folders, scan.files, doc_.get());
        // Proves that the save really reached the failing call; otherwise the unchanged file would
        // prove nothing.
        EXPECT_GT(fault.Calls(), 0) << call;
      }
      EXPECT_EQ(ReadBytes(DBPath()), old) << call << " " << err;
      EXPECT_EQ(std::filesystem::directory_iterator(package_ + "/db") ->path().filename(), "syncDB")
          << "no temporary left behind after " << call;
    }
  }
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  // Two entries are the sample scan's, where the scan that failed to save had one.
  EXPECT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount, 2);
}

TEST_F(SyncDBTest, NewDatabaseReplacesTheOldOneWhole) {
  {
    SampleScan s;
    FolderArray* folders = s.scan.folders;
    s.scan.folders = nullptr;
    SaveFileInfoFromFileArray(&folders, s.scan.files, doc_.get());
  }
  TwoSidedScan scan;
  scan.AddFilePair("x", scan.topA, true, 7, true, 8);
  FolderArray* folders = scan.folders;
  scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, scan.files, doc_.get());
  ASSERT_TRUE(ReadLArrayHandles(doc_.get()));
  // A count of 1 shows that the new database is not merged with the two entries stored before.
  ASSERT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount, 1);
  EXPECT_EQ(NameOf(doc_->syncFileInfoH, 0), "x");
}

// A file name holds at most 255 units and " DB" takes three of them, so a long document name is
// cut to 252. A short one is kept whole: "Backup" becomes "Backup DB".
TEST(SyncDBNames, FlatDocumentDatabaseNameIsCutTo252UnitsAndEndsInDB) {
  DocWinInfo* doc = NewDocWinInfoRecord();
  doc->docName.length = 255;
  for (UniChar& u : doc->docName.unicode) u = 'n';
  HFSUniStr255 name;
  MakeSyncDBFileName(doc, &name);
  EXPECT_EQ(name.length, 255);
  EXPECT_EQ(name.unicode[251], 'n');
  EXPECT_EQ(name.unicode[252], ' ');
  EXPECT_EQ(name.unicode[254], 'B');
  doc->docName = Uni("Backup");
  MakeSyncDBFileName(doc, &name);
  HFSUniStr255 expected = Uni("Backup DB");
  EXPECT_TRUE(EqualUniStr(&name, &expected, true));
  DisposeDocWinInfoRecord(doc);
}

// --- a process killed while it writes ----------------------------------------------------

namespace {

// Stand-ins a child process installs: each ends the process at one moment of
// the replacement, as a crash or a kill would.
ssize_t HalfWriteThenDie(int fd, const void* buf, size_t n) {
  // Leaves a file with half of the requested bytes, the state a crash in the middle of the write
  // would leave.
  ssize_t done = ::write(fd, buf, n / 2);
  (void)done;
  _exit(3);
}
// At this moment the new file is written in full but does not have its final name yet, so the old
// database must still be the one found.
int DieBeforeRename(int, const char*, int, const char*, unsigned int) { _exit(3); }
// Goes through kRealSysCalls because gSysCalls.renameat2 points to this very function in the
// child.
int RenameThenDie(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                  unsigned int flags) {
  (void)kRealSysCalls.renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
  _exit(3);
}

}  // namespace

// Runs the save in a child process that ends at a chosen moment, then reads the database in the
// parent. Up to the rename the old two entries must be found, after it the single new one.
TEST_F(SyncDBDamageTest, ProcessKilledWhileWritingLeavesTheOldOrTheNewDatabase) {
  struct Case {
    const char* moment;
    void (*install)();
    SInt32 entriesAfter;  // 2 the old database, 1 the new one
  };
  const Case cases[] = {
      {"in the middle of the write", [] { gSysCalls.write = HalfWriteThenDie; }, 2},
      {"before the rename", [] { gSysCalls.renameat2 = DieBeforeRename; }, 2},
      {"right after the rename", [] { gSysCalls.renameat2 = RenameThenDie; }, 1},
  };
  for (const Case& c : cases) {
    // Puts the two-entry database back each round, because the last case leaves the new one in its
    // place.
    std::vector<UInt8> old = GoodFile();
    ReleaseSyncDBResources(doc_.get());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TwoSidedScan scan;
      scan.AddFilePair("new", scan.topA, true, 7, true, 8);
      FolderArray* folders = scan.folders;
      scan.folders = nullptr;
      c.install();
      SaveFileInfoFromFileArray(&folders, scan.files, doc_.get());
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3) << c.moment;
    ASSERT_TRUE(ReadLArrayHandles(doc_.get())) << c.moment;
    EXPECT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount, c.entriesAfter) << c.moment;
  }
}

namespace {

// Stores a database of `files` file pairs (names "f0", "f1", ...).
void StoreDatabaseOf(DocWinInfo* doc, int files) {
  TwoSidedScan scan;
  for (int i = 0; i < files; ++i) {
    std::string name = "f" + std::to_string(i);
    scan.AddFilePair(name.c_str(), scan.topA, true, UInt32(10 + i), true, UInt32(20 + i));
  }
  FolderArray* folders = scan.folders;
  scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, scan.files, doc);
}

}  // namespace

// A child stores databases of 300 and 301 entries in turn until it is killed
// with SIGKILL after a random delay; whatever moment the kill hits, the file
// left reads as one whole database. The seed is fixed, so a failure repeats.
TEST_F(SyncDBDamageTest, SigkillAtRandomMomentsLeavesAWholeDatabase) {
  constexpr int kRounds = 25;
  constexpr int kMaxDelayMicros = 40000;
  constexpr int kMaxStoresPerChild = 2000;  // a child never outlives its round by much
  // The starting count differs from both counts the child writes, so a kill before its first
  // finished store leaves 299, which is allowed too.
  StoreDatabaseOf(doc_.get(), 299);
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicros);
  for (int round = 0; round < kRounds; ++round) {
    // The parent lets go of its arrays so that the read after the kill has to come from the file.
    ReleaseSyncDBResources(doc_.get());
    int wait = delay(random);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Alternating between 300 and 301 entries makes successive files differ in size, so a
      // mixture of two of them would not fit together.
      for (int i = 0; i < kMaxStoresPerChild; ++i) StoreDatabaseOf(doc_.get(), 300 + (i & 1));
      _exit(0);
    }
    ::usleep(useconds_t(wait));
    ::kill(pid, SIGKILL);
    int status = 0;
    // The child must be gone before the file is read, or it could still be replacing it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(ReadLArrayHandles(doc_.get())) << "round " << round << ", " << wait << " us";
    ASSERT_NE(doc_->syncFileInfoH, nullptr) << "round " << round;
    SInt32 entries = SyncHeader(doc_->syncFileInfoH)->eTotalRecordCount;
    EXPECT_TRUE(entries >= 299 && entries <= 301) << "round " << round << ": " << entries;
    // The two counts in the header must agree with each other as well as lie in the expected
    // range.
    EXPECT_EQ(SyncHeader(doc_->syncFileInfoH)->eTotalArrayEntries, entries);
  }
  ReleaseSyncDBResources(doc_.get());
}

// --- the older flat form: resources of the document's resource fork ------------------------


namespace {

// Stores a scan's database in a flat document's resource fork, as older
// versions did ('LFDR', 'FLDN', 'LFIL', 'POOL' from 128), with the given version.
void StoreAsResources(DocWinInfo* doc, SInt16 version) {
  // Builds the arrays by a normal save while the document has no name, so that they stay in
  // memory. They are turned into the same image a database file holds, and each record's data then
  // becomes one resource of the document.
  TwoSidedScan scan;
  scan.AddFilePair("old", scan.topA, true, 10, true, 20);
  FolderArray* folders = scan.folders;
  scan.folders = nullptr;
  SaveFileInfoFromFileArray(&folders, scan.files, doc);  // held: the document has no file yet
  Handle image;
  ASSERT_EQ(BuildSyncInfoDataImage(doc->syncFolderInfoH, doc->syncFileInfoH, &image), noErr);
  std::vector<UInt8> bytes = HandleBytes(image);
  DisposeHandle(image);
  // The arrays are released so that a later read has to find the resources.
  ReleaseSyncDBResources(doc);
  doc->docName = Uni("Flat");
  ASSERT_TRUE(OpenDocResourceFork(doc, true));
  std::map<OSType, SInt16> next;
  for (const Record& r : Records(bytes)) {
    // The end record closes a file and has no counterpart among resources.
    if (r.type == kEndChunkType) continue;
    Handle h = NewHandle(Size(r.payload.size()));
    std::memcpy(*h, r.payload.data(), r.payload.size());
    // The version is the 16-bit number at byte 4 of the LFIL data, in host order, and is
    // overwritten with the one asked for.
    if (r.type == FourCC("LFIL")) std::memcpy(*h + 4, &version, 2);
    // IDs count up from 128 separately for each type, so a second record of one type would get
    // 129.
    SInt16 id = next.count(r.type) ? next[r.type] : 128;
    next[r.type] = SInt16(id + 1);
    ASSERT_TRUE(PutDocResource(doc, r.type, id, h));
  }
  CloseDocResourceFile(doc);
}

}  // namespace

TEST_F(SyncDBTest, FlatDocumentDatabaseInResourcesIsReadAndAnObsoleteOneRemoved) {
  // Version 3 is the one that files are written with and must be read. Version 2 must be refused,
  // and its resources must be removed along the way.
  for (SInt16 version : {3, 2}) {
    SyncDocPtr flat(NewDocWinInfoRecord());
    flat->noMaster = 1;
    flat->docVRefNum = doc_->docVRefNum;
    flat->docDirID = doc_->docDirID;  // a flat file "Flat" in some folder
    // The empty name makes the first save keep the arrays in memory. StoreAsResources sets the
    // name "Flat" afterwards.
    flat->docName.length = 0;
    WriteBytes(package_ + "/data/Flat", {1, 2, 3});
    StoreAsResources(flat.get(), version);
    if (version == 3) {
      ASSERT_TRUE(ReadLArrayHandles(flat.get()));
      ASSERT_NE(flat->syncFileInfoH, nullptr);
      EXPECT_EQ(NameOf(flat->syncFileInfoH, 0), "old");
      EXPECT_EQ(UInt32(GetSyncInfo2Ptr(flat->syncFileInfoH, 0)->modDateB.lowSeconds), 20u);
    } else {
      EXPECT_FALSE(ReadLArrayHandles(flat.get()));
      EXPECT_EQ(flat->syncFileInfoH, nullptr);
      ASSERT_TRUE(OpenDocResourceFork(flat.get(), false));
      ResFileRefNum previous = CurResFile();
      // Get1Resource searches the current resource file only, so the document's fork is made
      // current for the checks and the previous one is restored after them.
      UseResFile(flat->resRefNum);
      EXPECT_EQ(Get1Resource(FourCC("LFIL"), 128), nullptr);  // removed
      EXPECT_EQ(Get1Resource(FourCC("FLDN"), 128), nullptr);
      UseResFile(previous);
      CloseDocResourceFile(flat.get());
    }
    std::filesystem::remove(package_ + "/data/Flat");
    // The resource fork is kept in the "._Flat" file beside the document, so both are deleted to
    // give the next version a clean start.
    std::filesystem::remove(package_ + "/data/._Flat");
  }
}

// Reads a prepared file that the saving code had no part in. A round trip would still pass if
// writing and reading changed in the same way, while this fixed layout would not.
TEST(SyncDBLayout, FileBuiltByteByByteFromTheLayoutReads) {
  // One folder "A" and one entry "same" (A 1000, B 2000), every field at its
  // documented offset: the fuzzer's seed.
  std::vector<UInt8> file = ReadBytes(TALVANE_SYNCDB_SEED);
  ASSERT_EQ(file.size(), 1448u);
  FolderArray* folders = nullptr;
  SyncInfoArray* sync = nullptr;
  ASSERT_EQ(ParseSyncInfoDataImage(file.data(), UInt32(file.size()), &folders, &sync), noErr);
  ASSERT_EQ(SyncHeader(sync)->eTotalRecordCount, 1);
  EXPECT_EQ(NameOf(sync, 0), "same");
  EXPECT_EQ(UInt32(GetSyncInfo2Ptr(sync, 0)->modDateB.lowSeconds), 2000u);
  HFSUniStr255 a = Uni("A");
  EXPECT_TRUE(EqualUniStr(GetFolderName(folders, GetFolderRecord(folders, 0, 0)), &a, true));
  EXPECT_EQ(GetFolderRecord(folders, 0, 0)->firstChild, 0);
  // Parsing hands both arrays to the caller, so the test disposes them itself.
  DisposeFolderArray(&folders);
  DisposeSyncInfo(&sync);
}

// --- re-creating a scan's tree --------------------------------------------------------------

TEST_F(SyncDBTest, ArrayFilesAreRecreatedAsTheArraysDescribeThem) {
  namespace fs = std::filesystem;
  TwoSidedScan scan;
  // Both sides on the startup volume; the top folders' IDs are stale, so
  // they are found by name under its root.
  FolderHeader(scan.folders)->sides[0].vRefNum = -100;
  FolderHeader(scan.folders)->sides[1].vRefNum = -100;
  SInt32 sub = scan.AddFolderPair("sub", scan.topA, true, true);
  // The date is above 2147483647, so it comes through correctly only if it is treated as unsigned.
  SInt32 made = scan.AddFilePair("made", sub, true, 3000000000u, false, 0);
  // The scan knows sizes but not contents, so the file is expected with 5000 zero bytes of data
  // and a resource fork of 70 bytes.
  scan.File(made)->dataSize = 5000;
  scan.File(made)->rsrcSize = 70;
  SInt32 kept = scan.AddFilePair("kept", scan.topA, true, 3000000100u, false, 0);
  scan.File(kept)->dataSize = 4;  // shorter than the file already there
  scan.AddFilePair("absent", scan.topA, false, 0, false, 0);
  // Only the top folder of side A exists beforehand; "sub" has to be made along with the file in
  // it.
  fs::create_directories(sandbox_.Path("/A"));
  WriteBytes(sandbox_.Path("/A/kept"), std::vector<UInt8>(10, 7));

  WriteArrayFiles(doc_.get(), scan.folders, scan.files);

  std::string file = sandbox_.Path("/A/sub/made");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(ReadBytes(file), std::vector<UInt8>(5000, 0));
  FSRef ref;
  Boolean isDir = false;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(file.c_str()), &ref, &isDir), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod | kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes,
                             &info, nullptr, nullptr, nullptr),
            noErr);
  UInt32 modified = info.contentModDate.lowSeconds;  // packed: copied out first
  EXPECT_EQ(modified, 3000000000u);
  FileInfo finder;
  // The Finder data comes as plain bytes in the catalog record, so it is copied into the typed
  // structure before a field is read.
  std::memcpy(&finder, info.finderInfo, sizeof finder);
  EXPECT_EQ(finder.fileType, FourCC("TEXT"));
  EXPECT_EQ(info.rsrcLogicalSize, 70u);
  // A file already longer keeps its data; a file absent from the scan is not made.
  EXPECT_EQ(ReadBytes(sandbox_.Path("/A/kept")), std::vector<UInt8>(10, 7));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/A/absent")));
  // Side B's files were absent: nothing is made for them.
  EXPECT_FALSE(fs::exists(sandbox_.Path("/B/sub/made")));
}
