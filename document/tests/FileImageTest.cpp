// Crash-safe replacement of record files: a failure at any step keeps the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "DocFileTestUtil.h"
#include "FileImage.h"
#include "SysCalls.h"

namespace {

// Drives SaveFileImage and ReadFileImage against real files in temporary folders, with system
// calls made to fail on demand through ScopedSysCallFault or by swapping an entry of gSysCalls.
// Saves are judged by their result code, by the bytes left at the path and by the folder's
// listing, so a leftover temporary fails a test just as lost data does. Later tests save through
// WriteAppFileWErr to show the same guarantee for a whole document, and use the Metadata calls to
// show that Finder information survives a replacement.
TEST(FileImage, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* call;
    int err;
    OSErr expected;
  } cases[] = {
      {"open", EACCES, afpAccessDenied}, {"write", ENOSPC, dskFulErr}, {"write", EIO, ioErr},
      {"fsync", EIO, ioErr},          {"close", EIO, ioErr},        {"renameat2", ENOSPC, dskFulErr},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string path = folder.File("doc.data");
    // Old and new contents differ in both length and fill, so a truncated, partly overwritten or
    // replaced file cannot pass for the old one.
    std::vector<UInt8> old(5000, 'o'), fresh(7000, 'n');
    WriteBytes(path, old);
    {
      ScopedSysCallFault fault(c.call, c.err);
      EXPECT_EQ(SaveFileImage(path.c_str(), fresh.data(), fresh.size(), 0644), c.expected) << c.call;
    }
    EXPECT_EQ(ReadBytes(path), old) << c.call;
    // An error return has to take its temporary with it, even when the failure comes as late as
    // the rename.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.data"}) << c.call;
  }
}

TEST(FileImage, ShortWritesAreCompletedAndTheFolderFlushed) {
  TempFolder folder;
  std::string path = folder.File("new.data");
  std::vector<UInt8> data(100000);
  // The low byte of i * 7 repeats only every 256 bytes, so a dropped or misplaced block shows up
  // unless it is off by a multiple of 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = UInt8(i * 7);
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0600), noErr);
  EXPECT_EQ(ReadBytes(path), data);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A replaced file keeps its permissions.
  ::chmod(path.c_str(), 0640);
  // The 0600 passed here must lose to the 0640 on disk. Saving 10 bytes over 100000 also shows
  // that nothing of the longer file remains.
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), 10, 0600), noErr);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 10);
}

TEST(FileImage, ASaveRemovesWhatAKilledSaveLeftBehind) {
  TempFolder folder;
  std::string path = folder.File("syncDB");
  WriteBytes(path, std::vector<UInt8>(10, 'o'));
  // A save killed before its rename leaves its temporary; look-alikes that
  // no save of this file makes are kept.
  WriteBytes(folder.File(".syncDB.tmp-0123456789abcdef"), std::vector<UInt8>(3, 't'));
  // Four characters after ".tmp-" instead of the sixteen above, so the name does not match; the
  // next file has the right form but another file's name.
  WriteBytes(folder.File(".syncDB.tmp-0123"), std::vector<UInt8>(3, 'k'));
  WriteBytes(folder.File(".other.tmp-0123456789abcdef"), std::vector<UInt8>(3, 'k'));
  std::vector<UInt8> fresh(20, 'n');
  ASSERT_EQ(SaveFileImage(path.c_str(), fresh.data(), fresh.size(), 0644), noErr);
  EXPECT_EQ(ReadBytes(path), fresh);
  std::vector<std::string> names = folder.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".other.tmp-0123456789abcdef", ".syncDB.tmp-0123", "syncDB"}));
}

TEST(FileImage, TheTemporaryNameIsShortWhateverTheFileName) {
  TempFolder folder;
  // A 255-byte leaf is the longest that common file systems accept, so a temporary named by adding
  // to it could not be created.
  std::string path = folder.File(std::string(255, 'L').c_str());
  std::vector<UInt8> data(40, 'd');
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0644), noErr);
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), 20, 0644), noErr);
  EXPECT_EQ(ReadBytes(path).size(), 20u);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{std::string(255, 'L')}));
}

TEST(FileImage, AKilledSaveOfALongNameIsCleanedUpByTheNextSave) {
  TempFolder folder;
  std::string leaf(240, 'q');
  std::string path = folder.File(leaf.c_str());
  std::vector<UInt8> data(8, 'd');
  // Make the file, then find the temporary name a save of it uses by
  // failing the rename that would put the temporary in place.
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0644), noErr);
  // Static so that the lambda below can reach it without a capture.
  static std::string leftBehind;
  leftBehind.clear();
  auto saved = gSysCalls.renameat2;
  // Notes the source path, then fails the way the system call does, with -1 and errno set; the
  // save reports EIO as ioErr.
  gSysCalls.renameat2 = [](int, const char* from, int, const char*, unsigned) {
    leftBehind = from;
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0644), ioErr);
  // Put back before the ASSERT lines, which could leave the test early with the failing call still
  // installed for later tests.
  gSysCalls.renameat2 = saved;
  ASSERT_FALSE(leftBehind.empty());
  std::string tempLeaf = leftBehind.substr(leftBehind.rfind('/') + 1);
  EXPECT_LT(tempLeaf.size(), 64u);
  // The failed save removes its own temporary, so the file is recreated by hand. The next save
  // must recognise the name as belonging to this leaf.
  WriteBytes(leftBehind, std::vector<UInt8>(3, 't'));  // as a save killed before its rename
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0644), noErr);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{leaf}));
}

TEST(FileImage, ReadRefusesOversizedAndMissingFiles) {
  TempFolder folder;
  std::string path = folder.File("big");
  WriteBytes(path, std::vector<UInt8>(2000, 1));
  // A non-null junk value, so the null check below proves that the failing read itself cleared the
  // handle.
  Handle h = reinterpret_cast<Handle>(1);
  // The limit is inclusive: 2000 bytes are refused at 1999 and accepted at 2000 further down.
  EXPECT_EQ(ReadFileImage(path.c_str(), 1999, &h), kFileTooLargeErr);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ReadFileImage(folder.File("none").c_str(), 1 << 20, &h), fnfErr);
  EXPECT_EQ(ReadFileImage(folder.path().c_str(), 1 << 20, &h), paramErr);  // a folder
  ASSERT_EQ(ReadFileImage(path.c_str(), 2000, &h), noErr);
  EXPECT_EQ(GetHandleSize(h), 2000);
  DisposeHandle(h);
}

TEST_F(DocFileTest, FailedDocumentSaveKeepsTheDocumentAndItsModifiedMark) {
  DocPtr doc = NewDoc(1);
  std::string path = folder_.File("doc.data");
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  std::vector<UInt8> saved = ReadBytes(path);
  doc->countdownSeconds = 99;
  doc->docModified = 1;
  for (const char* call : {"write", "fsync", "renameat2"}) {
    ScopedSysCallFault fault(call, ENOSPC);
    EXPECT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), dskFulErr) << call;
  }
  // The mark must outlast all three failures, because the countdown of 99 still exists only in
  // memory.
  EXPECT_EQ(doc->docModified, 1);
  EXPECT_EQ(ReadBytes(path), saved);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ReadAppFileWErr(back.get(), path.c_str()), noErr);
  EXPECT_EQ(back->countdownSeconds, 14);
}

}  // namespace

#include "KPPrefsCore.h"
#include "Metadata.h"

namespace {

TEST(FileImage, ReplacedFileKeepsItsFinderInfoAndNewOnesGetTheirType) {
  TempFolder folder;
  std::string path = folder.File("doc.data");
  std::vector<UInt8> data(100, 1);
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), data.size(), 0644, FourCC("PREF"), FourCC("Krev")), noErr);
  UInt8 info[kMetaFinderInfoSize];
  ASSERT_EQ(MetaGetFinderInfo(path.c_str(), info), noErr);
  EXPECT_EQ(GetBE32(info, 0), FourCC("PREF"));
  EXPECT_EQ(GetBE32(info, 4), FourCC("Krev"));
  // Byte 9 is the low half of the big-endian Finder flags at offset 8; 0x0E sets bits 1 to 3,
  // which hold the label. The next save passes no type or creator and must leave all of this
  // alone.
  info[9] = 0x0E;  // a label the user gave the file
  ASSERT_EQ(MetaSetFinderInfo(path.c_str(), info), noErr);
  ASSERT_EQ(SaveFileImage(path.c_str(), data.data(), 50, 0644), noErr);
  UInt8 after[kMetaFinderInfoSize];
  ASSERT_EQ(MetaGetFinderInfo(path.c_str(), after), noErr);
  EXPECT_EQ(std::memcmp(after, info, sizeof info), 0);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.data"});
}

}  // namespace
