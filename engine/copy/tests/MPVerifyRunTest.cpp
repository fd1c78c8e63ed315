// The verify engine on real trees in a sandbox: a queue built by hand, the
// task run to its end, and the sync-log lines read back with the texts of
// the foundation's resources.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DateTimeUtils.h"
#include "FolderArray.h"
#include "FolderPath.h"
#include "FolderRecordFixture.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "MacErrors.h"
#include "Metadata.h"
#include "SandboxRoot.h"
#include "VerifyFixture.h"

namespace {

// Added to kUnixToMac this gives 3782844800, which still fits the 32-bit seconds field that
// MacDate fills.
constexpr time_t kBaseTime = 1700000000;            // every pair's dates unless a case changes them
constexpr UInt32 kUnixToMac = 2082844800u;          // seconds from 1904 to 1970
constexpr uid_t kUnmappedUser = 4242;              // an ID no user or group of the host has
constexpr UInt32 kContentOnly = kVerifyOptionsSet | kVerifyCmpForks | kVerifyContinueItem;

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the data can be read back as soon as this returns. It also moves the modification
// date, so callers set dates afterwards.
void Write(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// lutimes changes a symbolic link itself and not its target, which the link test relies on because
// its target does not exist. A failed ASSERT leaves just this helper; the calling test runs on,
// marked as failed.
void SetMTime(const std::string& path, time_t seconds) {
  timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, lutimes(path.c_str(), tv));
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. The path must
// exist, or the test is marked as failed.
FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  return ref;
}

// The sum is made in time_t and then cut to 32 bits, so it holds for Unix times up to 2212122495.
// kBaseTime gives 1700000000 + 2082844800 = 3782844800.
UTCDateTime MacDate(time_t unixSeconds) { return UTCDateTime{0, UInt32(unixSeconds + kUnixToMac), 0}; }

void SetCreateDate(const std::string& path, time_t unixSeconds) {
  const FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  info.createDate = MacDate(unixSeconds);
  // The mask names the creation date alone, so the zeroed rest of info is not applied to the file.
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoCreateDate, &info));
}

void SetFinderInfo(const std::string& path, OSType type, OSType creator, UInt16 flags = 0) {
  const FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  FileInfo finder{};
  finder.fileType = type;
  finder.fileCreator = creator;
  // The alias-and-plain case passes kIsAlias here for side A. Type and creator then differ as
  // well, yet that case expects the alias line alone.
  finder.finderFlags = flags;
  // The whole Finder block is replaced, so the fields not set above become zero on disk.
  std::memcpy(info.finderInfo, &finder, sizeof finder);
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info));
}

std::string Text(const HFSUniStr255& s) {
  std::string out;
  // Each UTF-16 unit outside ASCII becomes one '?'. PathLines folds its characters the same way.
  for (UInt16 i = 0; i < s.length; ++i) out += char(s.unicode[i] < 0x80 ? s.unicode[i] : '?');
  return out;
}

// The first byte of a Pascal string is its length, so the characters start at s + 1 and no
// terminator is needed.
std::string PText(const Str255 s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The creation-date text the log shows for a date.
std::string CreateText(time_t unixSeconds) {
  // The expected text is made at run time, so the test holds no date string that would fit just
  // one host's settings.
  const UTCDateTime d = MacDate(unixSeconds);
  HFSUniStr255 t;
  UTCDateTimeToUniString(0, &d, &t);
  return Text(t);
}

// The modification-date text the log shows: local short date, a space, medium time.
std::string ModText(time_t unixSeconds) {
  // The local time depends on the host's time zone, so the expected line is worked out here and
  // not written as a constant.
  UInt32 local = 0;
  EXPECT_EQ(noErr, ConvertUTCToLocalTime(UInt32(unixSeconds + kUnixToMac), &local));
  Str255 date, time;
  SecondsToDatePString(local, 2, date);
  SecondsToTimePString(local, 1, time);
  return PText(date) + " " + PText(time);
}

std::string ByteSizeText(UInt64 bytes) {
  Str255 s;
  FormatByteSize(bytes, s);
  return PText(s);
}

// gtest builds a new fixture for each test, but several tests run many passes in one body. Such a
// loop has to call EndPass between passes, and empty the queue itself, or the next pass would meet
// the last one's context, log and elements. The folder table stays the same throughout.
struct VerifyRun : ::testing::Test {
  SandboxRoot sandbox;
  std::string src, dst;
  FolderArray* folders = nullptr;
  MPQueue queue{};
  // Set by Run and null between passes. The counters are read through it, so they have to be
  // checked before EndPass.
  MPVerifyContext* ctx = nullptr;
  // gLogFile is a global that outlives the fixture, so its old value is kept here and put back in
  // TearDown.
  FILE* savedLog = nullptr;
  FILE* log = nullptr;

  // When an ASSERT fails here gtest skips the test body but still calls TearDown, which is why the
  // pointers start as null.
  void SetUp() override {
    ASSERT_EQ(noErr, LoadVerifyPhrases());
    src = sandbox.Path("/src");
    dst = sandbox.Path("/dst");
    ASSERT_EQ(0, mkdir(src.c_str(), 0755));
    ASSERT_EQ(0, mkdir(dst.c_str(), 0755));
    // mkdir applies the umask, chmod does not. With a umask of 077 the folders would be 0700, and
    // the folder lines that expect 40755 would fail.
    ASSERT_EQ(0, chmod(src.c_str(), 0755));
    ASSERT_EQ(0, chmod(dst.c_str(), 0755));
    folders = NewFolderArray();
    ASSERT_NE(nullptr, folders);
    // The returned indexes are asserted because QueueFile and the folder tests write 0 for side A
    // and 1 for side B as plain numbers. The fourth argument is the side, 1 for A and 2 for B.
    ASSERT_EQ(0, AddFolderRecordAt(folders, src, "src", 1, 1));
    ASSERT_EQ(1, AddFolderRecordAt(folders, dst, "dst", 2, 0));
    ZeroMPQueue(&queue);
    savedLog = gLogFile;
    log = tmpfile();
    gLogFile = log;
  }

  void TearDown() override {
    // The context goes first, because its pass was started on the queue and the folder table
    // disposed of below.
    EndPass();
    DeleteMPQueueFile(&queue);
    DisposeFolderArray(&folders);
    // The global is put back before the stream is closed, so it does not keep pointing at a closed
    // file.
    gLogFile = savedLog;
    if (log) fclose(log);
  }

  // Disposes of the last pass's context and starts a fresh sync log.
  void EndPass() {
    if (ctx) {
      EXPECT_EQ(noErr, DisposeMPVerify(ctx));
    }
    // Nulling the pointer lets TearDown call EndPass again after a loop has already done so,
    // without disposing of the same context twice.
    ctx = nullptr;
    // Closing a tmpfile also deletes it, so lines from one case cannot show up among those of the
    // next.
    if (log) fclose(log);
    log = tmpfile();
    gLogFile = log;
  }

  // Two equal files named `name` on both sides: same bytes, mode 0644 and dates.
  void MakeEqualPair(const std::string& name, const std::string& data = "same data\n") {
    for (const std::string& dir : {src, dst}) {
      const std::string path = dir + "/" + name;
      Write(path, data);
      // Sets the mode whatever the umask is, so that the mode lines can expect 100644 on side A.
      ASSERT_EQ(0, chmod(path.c_str(), 0644));
      SetCreateDate(path, kBaseTime);
      // Set last, because the write above gives the file the current time.
      SetMTime(path, kBaseTime);
    }
  }

  // Queues a pair lying directly in the two top folders. The flags are ORed into the operation
  // word; OP_FIRST_MISSING is passed this way. Neither file has to exist, which the missing-file
  // test uses.
  void QueueFile(const std::string& name, SInt32 flags = 0) {
    HFSUniStr255 n = UniName(name);
    FileToCopy f{};
    f.opWord = COMPARE_FILE | flags;
    f.extra = 0xFFFFFFFFu;
    f.name = &n;
    // Despite the field names these are indexes into the folder table, as SetUp made them: 0 is
    // src and 1 is dst.
    f.srcDirID = 0;
    f.dstDirID = 1;
    ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  }

  // A folder element naming both folders by their indexes (vRefNum 1).
  void QueueFolder(const std::string& name, SInt32 srcIndex, SInt32 dstIndex) {
    HFSUniStr255 n = UniName(name);
    FileToCopy f{};
    // Unlike a file element, a folder element also carries a second name and both vRefNum fields.
    // An index of -1 for dstIndex stands for a folder without a counterpart.
    f.opWord = COMPARE_FOLDER;
    f.extra = 0xFFFFFFFFu;
    f.name = &n;
    f.name2 = &n;
    f.srcDirID = srcIndex;
    f.srcVRefNum = 1;
    f.dstDirID = dstIndex;
    f.dstVRefNum = 1;
    ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  }

  // Runs the pass to its end; the flags of the last poll.
  UInt32 Run(UInt32 options = 0, UInt32 dump = 16, UInt32 hours = 0, UInt32 seconds = 0) {
    // An options word of 0 does not switch the checks off: the cases that pass 0 still expect
    // mode, owner, date, fork and content lines. The return value may also be a posted verify
    // error and not the end, so callers test the flag they need.
    return RunVerifyPass(&ctx, &queue, folders, options, dump, hours, seconds);
  }

  std::vector<std::string> Lines() { return SyncLogLines(log); }

  // The lines that report differences: everything but the header and summary.
  std::vector<std::string> DifferenceLines() {
    std::vector<std::string> out;
    // What is left still includes the empty line and the two folder lines that PathLines predicts,
    // so tests compare against those as well.
    for (const std::string& l : Lines())
      if (l != "Verifying:" && l.rfind("Verified ", 0) != 0) out.push_back(l);
    return out;
  }

  // The folder-path lines written before the first difference of a pass;
  // `item`, when given, is the folder element's name after both folders.
  std::vector<std::string> PathLines(const std::string& item = "") {
    // The block opens with an empty line. PathLines("only-a") then gives the paths of src and dst,
    // each followed by ":only-a".
    std::vector<std::string> out = {""};
    const char* labels[2] = {"  Folder A: ", "  Folder B: "};
    const std::string* dirs[2] = {&src, &dst};
    for (int side = 0; side < 2; ++side) {
      // The reference is taken of the top folder and the item is added as text, so this works for
      // a subfolder that is missing on one side.
      const FSRef ref = RefOf(*dirs[side]);
      UInt16 buffer[2048];
      EXPECT_EQ(noErr, MakeUniPathToBuffer(&ref, buffer, 2048));
      std::string path;
      // Element 0 of the buffer holds the length, so the characters run from 1 up to and including
      // buffer[0].
      for (UInt16 i = 1; i <= buffer[0]; ++i) path += char(buffer[i] < 0x80 ? buffer[i] : '?');
      out.push_back(labels[side] + path + (item.empty() ? "" : ":" + item));
    }
    return out;
  }
};

// One file pair made different in one way, and the exact lines that reports.
struct PairCase {
  const char* name;                                                   // the file's name, and the case
  // Receives the full paths of side A and side B. An ASSERT that fails inside ends the lambda, not
  // the case.
  std::function<void(const std::string& a, const std::string& b)> change;  // applied after MakeEqualPair
  // 0 takes the default checks, under which the mode is compared through the 0x9FF mask: 02644 is
  // 0x5A4, and masked it leaves 0x1A4, which is 0644, so the setgid bit goes unreported.
  UInt32 options;                                                     // verify options word
  UInt32 dump;                                                        // bytes dumped per side
  std::vector<std::string> lines;                                     // after the folder paths; empty: no difference
  bool needsRoot;                                                     // the change needs root
};

// The table is built by a function because some lines hold date texts computed at run time. Each
// name is also the file's name and appears in the expected lines, so a renamed case needs its
// lines changed too.
std::vector<PairCase> PairCases() {
  return {
      {"byte",
       [](const std::string& a, const std::string& b) {
         // 'Y' is at index 17, hex 11, and just two bytes remain from there, so the dump is
         // shorter than the 16 bytes asked for. The word "byte" in the expected line is the file's
         // name.
         Write(a, "0123456789abcdefXYZ");
         Write(b, "0123456789abcdefXyZ");
       },
       0, 16,
       {"Contents differ: byte at offset 17 (0011 hex) in the DATA fork", "  A: 00000011 59 5A  YZ",
        "  B: 00000011 79 5A  yZ"},
       false},
      {"dump-over-two-lines",
       [](const std::string& a, const std::string& b) {
         // The dump starts at the difference, index 3, and puts 16 bytes on a line. Of the 20
         // bytes asked for, 4 go to a second line at 3 + 16 = 19, hex 13. All lines of side A come
         // before those of side B.
         Write(a, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
         Write(b, "abcDefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
       },
       0, 20,
       {"Contents differ: dump-over-two-lines at offset 3 (0003 hex) in the DATA fork",
        "  A: 00000003 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73  defghijklmnopqrs",
        "  A: 00000013 74 75 76 77  tuvw",
        "  B: 00000003 44 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73  Defghijklmnopqrs",
        "  B: 00000013 74 75 76 77  tuvw"},
       false},
      {"dump-length-past-i32",  // the job's u32 dump length: everything there is
       [](const std::string& a, const std::string& b) {
         // Read as a signed 32-bit number this dump length would be -1. The expected dump runs
         // from offset 1 to the end of the file, 9 bytes.
         Write(a, "0123456789");
         Write(b, "0X23456789");
       },
       0, 0xFFFFFFFFu,
       {"Contents differ: dump-length-past-i32 at offset 1 (0001 hex) in the DATA fork",
        "  A: 00000001 31 32 33 34 35 36 37 38 39  123456789", "  B: 00000001 58 32 33 34 35 36 37 38 39  X23456789"},
       false},
      {"longer",
       [](const std::string& a, const std::string& b) {
         // The three shared bytes are equal, so the difference is at offset 3, where A has ended.
         // A has nothing to dump there and gets no line.
         Write(a, "abc");
         Write(b, "abcd");
       },
       0, 16,
       {"Data fork size differs: longer", "  size A = 3 (0003 hex), size B = 4 (0004 hex)",
        "Contents differ: longer at offset 3 (0003 hex) in the DATA fork", "  B: 00000003 64  d"},
       false},
      {"mode",
       [](const std::string&, const std::string& b) { ASSERT_EQ(0, chmod(b.c_str(), 0600)); }, 0, 16,
       {"Mode differs: mode", "  mode A = rw-r--r-- (100644), mode B = rw------- (100600)"},
       false},
      {"setgid-masked",  // 0x400 is outside the 0x9FF mask
       [](const std::string&, const std::string& b) { ASSERT_EQ(0, chmod(b.c_str(), 02644)); }, 0, 16,
       {},
       false},
      {"setgid-all-bits",
       [](const std::string&, const std::string& b) { ASSERT_EQ(0, chmod(b.c_str(), 02644)); },
       kVerifyOptionsSet | kVerifyCmpModes | kVerifyCmpAllModeBits, 16,
       {"Mode differs (all bits): setgid-all-bits", "  mode A = rw-r--r-- (100644), mode B = rw-r-sr-- (102644)"},
       false},
      {"owner",
       [](const std::string&, const std::string& b) { ASSERT_EQ(0, chown(b.c_str(), kUnmappedUser, 0)); },
       0, 16,
       {"Owner differs: owner", "  owner A = 0 (root), owner B = 4,242 (unknown - error -43)"},
       true},
      {"group",
       [](const std::string&, const std::string& b) { ASSERT_EQ(0, chown(b.c_str(), 0, kUnmappedUser)); },
       0, 16,
       {"Group differs: group", "  group A = 0 (root), group B = 4,242 (unknown - error -43)"},
       true},
      {"owner-stops-item",  // without 0x2000 the item ends at its first difference
       [](const std::string&, const std::string& b) {
         // Owner, group and mode all differ, but just the owner line is expected, which shows both
         // that the item stops and that the owner is checked ahead of the others.
         ASSERT_EQ(0, chown(b.c_str(), kUnmappedUser, kUnmappedUser));
         ASSERT_EQ(0, chmod(b.c_str(), 0600));
       },
       kVerifyOptionsSet | kVerifyCmpOwners | kVerifyCmpModes, 16,
       {"Owner differs: owner-stops-item", "  owner A = 0 (root), owner B = 4,242 (unknown - error -43)"},
       true},
      {"creator",
       [](const std::string& a, const std::string& b) {
         // The type is the same on both sides, so that the creator line stands alone.
         SetFinderInfo(a, FourCC("TEXT"), FourCC("ttxt"));
         SetFinderInfo(b, FourCC("TEXT"), FourCC("R*ch"));
       },
       0, 16,
       {"Creator differs: creator", "  creator A = 'ttxt' (0x74747874), creator B = 'R*ch' (0x522A6368)"},
       false},
      {"type",
       [](const std::string& a, const std::string& b) {
         SetFinderInfo(a, FourCC("TEXT"), FourCC("ttxt"));
         SetFinderInfo(b, FourCC("BINA"), FourCC("ttxt"));
       },
       0, 16,
       {"Type differs: type", "  type A = 'TEXT' (0x54455854), type B = 'BINA' (0x42494E41)"},
       false},
      {"created",
       [](const std::string&, const std::string& b) { SetCreateDate(b, kBaseTime + 100); }, 0, 16,
       {"Creation date differs: created",
        "  created A = " + CreateText(kBaseTime) + ", created B = " + CreateText(kBaseTime + 100)},
       false},
      {"modified",
       [](const std::string&, const std::string& b) { SetMTime(b, kBaseTime + 10); }, 0, 16,
       {"Modification date differs: modified",
        "  modified A = " + ModText(kBaseTime) + ", modified B = " + ModText(kBaseTime + 10)},
       false},
      {"resource-only-on-a",
       [](const std::string& a, const std::string&) {
         // A fork that exists on one side gives a size line and the two fork lists, but no content
         // line.
         const std::string rsrc(100, 'r');
         ASSERT_EQ(noErr, MetaWriteWholeResourceFork(a.c_str(), rsrc.data(), rsrc.size()));
       },
       0, 16,
       {"Resource fork size differs: resource-only-on-a", "  size A = 100 (0064 hex), size B = 0 (0000 hex)",
        "Fork lists differ: resource-only-on-a", "  forks of A:", "    DATA_FORK", "    RESOURCE_FORK",
        "  forks of B:", "    DATA_FORK"},
       false},
      {"resource-byte",
       [](const std::string& a, const std::string& b) {
         std::string rsrc(3000, 'r');
         ASSERT_EQ(noErr, MetaWriteWholeResourceFork(a.c_str(), rsrc.data(), rsrc.size()));
         // Changes the last byte, offset 2999 or hex BB7. One byte is left there, so one is dumped
         // although 4 are allowed. Sizes and fork lists stay equal, and so do the data forks.
         rsrc[2999] = 's';
         ASSERT_EQ(noErr, MetaWriteWholeResourceFork(b.c_str(), rsrc.data(), rsrc.size()));
       },
       0, 4,
       {"Contents differ: resource-byte at offset 2999 (0BB7 hex) in the RESOURCE fork", "  A: 00000BB7 72  r",
        "  B: 00000BB7 73  s"},
       false},
      {"alias-and-plain",
       [](const std::string& a, const std::string&) { SetFinderInfo(a, FourCC("fapa"), FourCC("MACS"), kIsAlias); }, 0,
       16, {"Alias file paired with a plain file: alias-and-plain"}, false},
  };
}

// Runs each case as a pass of its own with one queued pair, and compares the full list of lines,
// so an extra difference fails the case as much as a lost one.
TEST_F(VerifyRun, EachDifferenceGivesItsLines) {
  for (const PairCase& c : PairCases()) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      // Prints and moves on because GTEST_SKIP would leave the whole test and drop the cases that
      // need no root.
      std::printf("[  SKIPPED ] %s: giving a file another owner needs root\n", c.name);
      continue;
    }
    MakeEqualPair(c.name);
    c.change(src + "/" + c.name, dst + "/" + c.name);
    // Writing a file again moves its modification date; put it back.
    for (const std::string& dir : {src, dst})
      if (std::string(c.name) != "modified") SetMTime(dir + "/" + c.name, kBaseTime);
    // Empties the queue so that the pair of the case before is not compared again.
    DeleteMPQueueFile(&queue);
    ZeroMPQueue(&queue);
    QueueFile(c.name);
    ASSERT_TRUE(Run(c.options, c.dump) & kCopyFinished);
    std::vector<std::string> expected;
    // The folder paths are written ahead of a first difference, so a case without differences
    // expects no lines whatever.
    if (!c.lines.empty()) {
      expected = PathLines();
      expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    }
    EXPECT_EQ(expected, DifferenceLines());
    // A file counts once however many differences it has: "longer" reports both a size and a
    // content difference and still gives 1.
    EXPECT_EQ(c.lines.empty() ? 0 : 1, ctx->filesMismatched);
    EndPass();
  }
}

TEST_F(VerifyRun, EqualTreeReportsNothingAndWritesTheSummary) {
  // Two files of 70,000 bytes make the 140,000 checked below, so the bytes of a pair are counted
  // once and not for each side. The empty pair adds a file but no bytes.
  const std::string data(70000, 'q');
  for (const char* name : {"a.txt", "b.bin"}) {
    MakeEqualPair(name, data);
    QueueFile(name);
  }
  MakeEqualPair("empty", "");
  QueueFile("empty");
  // The top folders are queued as an element too, which gives the one folder in the summary.
  QueueFolder("src", 0, 1);
  const UInt32 flags = Run();
  EXPECT_TRUE(flags & kCopyFinished);
  const std::vector<std::string> expected = {
      "Verifying:", "Verified 3 files and 1 folders (" + ByteSizeText(137 * 1024) + "); 0 files and 0 folders differ."};
  // The size is shown in whole kilobytes, rounded up: 140,000 bytes are 137 KB.
  EXPECT_EQ(expected, Lines());
  EXPECT_EQ(3, ctx->filesVerified);
  EXPECT_EQ(1, ctx->foldersVerified);
  EXPECT_EQ(140000u, ctx->bytesVerified);
  // A second poll after the end does not write the summary again.
  CopyStatus status{};
  (void)MPGetVerifyStatus(ctx, &status);
  EXPECT_EQ(expected, Lines());
}

struct LengthCase {
  // Names the case in a failure message; the file itself is called f0, f1 and so on.
  const char* what;
  size_t sizeA, sizeB;
  // The names f0 to f5 in these lines follow the order of the table, so inserting a case means
  // renumbering the ones after it.
  const char* line;
};

// All six pairs go through one pass. Where one side ends exactly on a piece boundary, the other
// side's extra bytes lie in the next piece, so the comparison has to go on past a full piece of
// equal data to find them.
TEST_F(VerifyRun, LengthDifferencesIncludingThePieceBoundary) {
  const LengthCase cases[] = {
      {"B longer by one", 100, 101, "Contents differ: f0 at offset 100 (0064 hex) in the DATA fork"},
      {"A ends on the piece boundary", size_t(kVerifyBufferSize), size_t(kVerifyBufferSize) + 1,
       "Contents differ: f1 at offset 10485760 (00A00000 hex) in the DATA fork"},
      {"B ends on the piece boundary", size_t(kVerifyBufferSize) + 5, size_t(kVerifyBufferSize),
       "Contents differ: f2 at offset 10485760 (00A00000 hex) in the DATA fork"},
      {"byte after the piece boundary", size_t(kVerifyBufferSize) + 5, size_t(kVerifyBufferSize) + 5,
       "Contents differ: f3 at offset 10485762 (00A00002 hex) in the DATA fork"},
      {"B empty", 5, 0, "Contents differ: f4 at offset 0 (0000 hex) in the DATA fork"},
      {"A empty", 0, 7, "Contents differ: f5 at offset 0 (0000 hex) in the DATA fork"},
  };
  int k = 0;
  for (const LengthCase& c : cases) {
    const std::string name = "f" + std::to_string(k++);
    // Both sides are cut from one run of the same letter, so with unequal sizes the first
    // difference is where the shorter side ends.
    const std::string big(std::max(c.sizeA, c.sizeB), 'z');
    Write(src + "/" + name, big.substr(0, c.sizeA));
    std::string b = big.substr(0, c.sizeB);
    // The one equal-sized case needs a changed byte. It sits two past the boundary, 10485760 + 2 =
    // 10485762, inside the five bytes of the second piece.
    if (c.sizeA == c.sizeB) b[size_t(kVerifyBufferSize) + 2] = 'y';
    Write(dst + "/" + name, b);
    QueueFile(name);
  }
  // Sizes are compared separately; this checks the content comparison alone.
  ASSERT_TRUE(Run(kContentOnly, 0) & kCopyFinished);
  // Keeps the content lines and drops the folder paths.
  std::vector<std::string> contents;
  for (const std::string& l : DifferenceLines())
    if (l.rfind("Contents differ", 0) == 0) contents.push_back(l);
  // Stops here on a wrong count, because the loop below indexes contents by case and would read
  // past its end.
  ASSERT_EQ(std::size(cases), contents.size());
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].line, contents[i]) << cases[i].what;
  EXPECT_EQ(SInt32(std::size(cases)), ctx->filesMismatched);
}

struct DateCase {
  const char* what;
  // Counted in seconds; the cases use positive values, so side B is the later one.
  time_t later;           // side B's modification date minus side A's
  // 1 lets the dates differ by whole hours, with the tolerance in seconds applied around the hour.
  UInt32 hourTolerance;   // the hour-tolerance switch
  UInt32 seconds;         // tolerance in seconds
  bool differs;           // a modification-date difference is reported
};

// The tolerance includes its limit: 2 seconds pass with a tolerance of 2, and 3 do not. With the
// hour switch the distance to a whole hour counts, so 3602 and 3599 are 2 and 1 seconds off and
// pass, while 3605 is 5 off and is reported. A difference of 24 hours is still accepted, 25 hours
// is not.
TEST_F(VerifyRun, DateToleranceAndWholeHours) {
  const DateCase cases[] = {
      {"two seconds, tolerance two", 2, 0, 2, false},
      {"three seconds, tolerance two", 3, 0, 2, true},
      {"two seconds, no tolerance", 2, 0, 0, true},
      {"one hour, hour tolerance", 3600, 1, 2, false},
      {"one hour, no hour tolerance", 3600, 0, 2, true},
      {"one hour and two seconds", 3602, 1, 2, false},
      {"one hour less one second", 3599, 1, 2, false},
      {"one hour and five seconds", 3605, 1, 2, true},
      {"24 hours", 86400, 1, 0, false},
      {"25 hours", 90000, 1, 0, true},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name is used in each round, so this also undoes the date that the round before gave
    // to side B.
    MakeEqualPair("d");
    SetMTime(dst + "/d", kBaseTime + c.later);
    DeleteMPQueueFile(&queue);
    ZeroMPQueue(&queue);
    QueueFile("d");
    ASSERT_TRUE(Run(0, 0, c.hourTolerance, c.seconds) & kCopyFinished);
    // Stays empty for a tolerated difference, since the log then holds no folder paths either.
    std::vector<std::string> expected;
    if (c.differs) {
      expected = PathLines();
      expected.push_back("Modification date differs: d");
      expected.push_back("  modified A = " + ModText(kBaseTime) + ", modified B = " + ModText(kBaseTime + c.later));
    }
    EXPECT_EQ(expected, DifferenceLines());
    EndPass();
  }
}

// The three elements share their folders, so the path lines are expected once, ahead of the first
// difference.
TEST_F(VerifyRun, MissingSidesAreLoggedAndCounted) {
  Write(src + "/only-a", "1");
  Write(dst + "/only-b", "2");
  QueueFile("only-a");
  QueueFile("only-b");
  // This file exists on neither side. The flag alone decides that it is reported as missing on
  // side A.
  QueueFile("flagged", OP_FIRST_MISSING);
  ASSERT_TRUE(Run() & kCopyFinished);
  std::vector<std::string> expected = PathLines();
  expected.push_back("File missing on side B: only-a");
  expected.push_back("File missing on side A: only-b");
  expected.push_back("File missing on side A: flagged");
  EXPECT_EQ(expected, DifferenceLines());
  EXPECT_EQ(3, ctx->filesMismatched);
}

TEST_F(VerifyRun, SymbolicLinkPairSkipsOwnerModeAndDates) {
  // The target does not exist on either side, so the pair has to be compared as links, without
  // opening what they point to.
  ASSERT_EQ(0, symlink("target", (src + "/link").c_str()));
  ASSERT_EQ(0, symlink("target", (dst + "/link").c_str()));
  SetMTime(src + "/link", kBaseTime);
  // A difference of 500 seconds with no tolerance would be reported for plain files, as the date
  // test shows.
  SetMTime(dst + "/link", kBaseTime + 500);
  QueueFile("link");
  ASSERT_TRUE(Run() & kCopyFinished);
  EXPECT_EQ(std::vector<std::string>{}, DifferenceLines());
  EXPECT_EQ(1, ctx->filesVerified);
}

TEST_F(VerifyRun, EndAtFirstMiscompareStopsThePass) {
  MakeEqualPair("m");
  ASSERT_EQ(0, chmod((dst + "/m").c_str(), 0600));
  // This file has no partner on side B, so a pass that went on to the second element would log it
  // as missing.
  Write(src + "/n", "x");
  QueueFile("m");
  QueueFile("n");
  ASSERT_TRUE(Run(kVerifyOptionsSet | kVerifyCmpModes | kVerifyEndAtFirstMiscompare) & kCopyFinished);
  for (const std::string& l : DifferenceLines()) EXPECT_EQ(std::string::npos, l.find("missing"));
  // The pair that stopped the pass is not counted as verified either.
  EXPECT_EQ(0, ctx->filesVerified);
}

// One folder pair made different in one way, and the exact lines.
struct FolderCase {
  const char* what;
  // Works on the sandbox's own src and dst, which all cases share, so the loop has to undo the
  // change.
  std::function<void(const std::string& a, const std::string& b)> change;  // on the two top folders
  std::vector<std::string> lines;                                        // after the folder paths
  bool needsRoot;                                                        // the change needs root
};

TEST_F(VerifyRun, FolderDifferencesGiveTheirLines) {
  const FolderCase cases[] = {
      {"mode", [](const std::string&, const std::string& b) { ASSERT_EQ(0, chmod(b.c_str(), 0700)); },
       {"Folder mode differs: mode A = rwxr-xr-x (40755), mode B = rwx------ (40700)"}, false},
      {"owner", [](const std::string&, const std::string& b) { ASSERT_EQ(0, chown(b.c_str(), kUnmappedUser, 0)); },
       {"Folder owner differs: owner A = 0 (root), owner B = 4,242 (unknown - error -43)"}, true},
      {"group", [](const std::string&, const std::string& b) { ASSERT_EQ(0, chown(b.c_str(), 0, kUnmappedUser)); },
       {"Folder group differs: group A = 0 (root), group B = 4,242 (unknown - error -43)"}, true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      std::printf("[  SKIPPED ] folder %s: giving a folder another owner needs root\n", c.what);
      continue;
    }
    // Mode and owner are put back before each case. Without this the 0700 left by the first case
    // would add a mode line to the owner case.
    ASSERT_EQ(0, chmod(dst.c_str(), 0755));
    ASSERT_EQ(0, chown(dst.c_str(), geteuid(), getegid()));
    c.change(src, dst);
    DeleteMPQueueFile(&queue);
    ZeroMPQueue(&queue);
    QueueFolder("src", 0, 1);
    ASSERT_TRUE(Run() & kCopyFinished);
    std::vector<std::string> expected = PathLines();
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(expected, DifferenceLines());
    // Read before EndPass disposes of the context.
    EXPECT_EQ(1, ctx->foldersMismatched);
    EndPass();
  }
  // When run as root the last case leaves dst with an unmapped group; this gives it back to the
  // running user.
  ASSERT_EQ(0, chown(dst.c_str(), geteuid(), getegid()));
}

// A subfolder's record under a top folder (index 0 side A, 1 side B), as the
// scan makes it; `onDisk` false makes a record of a folder that is not there.
SInt32 AddSubfolderRecord(FolderArray* folders, const std::string& path, const std::string& name, UInt16 side,
                          bool onDisk) {
  SInt32 index;
  if (onDisk) {
    index = AddFolderRecordAt(folders, path, name, side, -1);
  } else {
    // There is no folder on disk to take the data from, so the record is filled in by hand: side,
    // name and a cleared exists field.
    FolderRecord r;
    InitFolderRecord(&r);
    HFSUniStr255 n = UniName(name);
    r.aORb = side;
    r.exists = 0;
    // The record holds what the name pool returns and not the text, so the name has to be added to
    // the pool before the record goes into the table.
    r.name = AddFolderNameToPool(folders, &n);
    index = AddFolder(folders, &r);
  }
  // A negative index means that the record was not added. It is passed back for the caller to
  // check, and the parent is not set.
  if (index >= 0) GetFolderRecord(folders, index, 0)->parentIndex = side == 1 ? 0 : 1;
  return index;
}

TEST_F(VerifyRun, FolderMissingOnEitherSide) {
  // Each folder is made on one side only, but gets a record on both, the absent one with exists at
  // 0.
  ASSERT_EQ(0, mkdir((src + "/only-a").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dst + "/only-b").c_str(), 0755));
  const SInt32 a1 = AddSubfolderRecord(folders, src + "/only-a", "only-a", 1, true);
  const SInt32 b1 = AddSubfolderRecord(folders, dst + "/only-a", "only-a", 2, false);
  const SInt32 a2 = AddSubfolderRecord(folders, src + "/only-b", "only-b", 1, false);
  const SInt32 b2 = AddSubfolderRecord(folders, dst + "/only-b", "only-b", 2, true);
  ASSERT_TRUE(a1 >= 0 && b1 >= 0 && a2 >= 0 && b2 >= 0);
  QueueFolder("only-a", a1, b1);
  QueueFolder("only-b", a2, b2);
  ASSERT_TRUE(Run() & kCopyFinished);
  std::vector<std::string> expected = PathLines("only-a");
  expected.push_back("Folder missing on side B: only-a");
  // Unlike files in the same folders, each folder element brings its own path lines, as its name
  // is part of them.
  for (const std::string& l : PathLines("only-b")) expected.push_back(l);
  expected.push_back("Folder missing on side A: only-b");
  EXPECT_EQ(expected, DifferenceLines());
  EXPECT_EQ(2, ctx->foldersMismatched);
  // A folder missing on one side counts as verified as well as mismatched.
  EXPECT_EQ(2, ctx->foldersVerified);
}

// A verify error holds the task until it is answered: a pause and a resume
// sent meanwhile do not move it on, a retry posts the error again, and a
// skip goes on with the next element without counting the failed one.
TEST_F(VerifyRun, VerifyErrorWaitsForItsAnswer) {
  // The good pair is queued after the failing element, so it is reached only if the skip really
  // moves the task on.
  MakeEqualPair("b");
  HFSUniStr255 n = UniName("a");
  FileToCopy f{};
  f.opWord = COMPARE_FILE;
  f.extra = 0xFFFFFFFFu;
  f.name = &n;
  f.srcDirID = 0;
  f.dstDirID = 7;  // no such folder record
  ASSERT_EQ(noErr, SaveFileToCopy(&queue, &f));
  QueueFile("b");
  // Run returns here with the error posted and the pass still unfinished, so the test has to
  // answer and poll by itself.
  ASSERT_TRUE(Run() & kCopyVerifyErrorPosted);
  SInt32 code = 0, number = 0;
  MPGetVerifyErrors(ctx, &code, &number, nullptr, nullptr);
  EXPECT_EQ(-3, code);
  EXPECT_EQ(kVerifyErrFolderMissing, number);

  // The cause is still there, since no record 7 was added, so the retry must lead to the same
  // error again.
  EXPECT_EQ(noErr, RetryMPVerify(ctx));
  CopyStatus status{};
  UInt32 flags = 0;
  // Polls once a millisecond, up to 20,000 times or about 20 seconds, so a task that hangs fails
  // the test and does not block it.
  for (int i = 0; i < 20000 && !(flags & kCopyVerifyErrorPosted); ++i, usleep(1000))
    flags = MPGetVerifyStatus(ctx, &status);
  ASSERT_TRUE(flags & kCopyVerifyErrorPosted);

  // Neither call answers the error. If either let the task go on by itself, the skip after them
  // would meet a different state.
  EXPECT_EQ(noErr, PauseMPVerify(ctx));
  EXPECT_EQ(noErr, ContinueMPVerify(ctx));
  EXPECT_EQ(noErr, SkipMPVerify(ctx));
  flags = 0;
  // A stopped task ends the wait as well, and the check below then fails at once without using up
  // the whole wait.
  for (int i = 0; i < 20000 && !(flags & (kCopyFinished | kCopyStopped)); ++i, usleep(1000))
    flags = MPGetVerifyStatus(ctx, &status);
  ASSERT_TRUE(flags & kCopyFinished);
  // Counts "b" alone; the skipped element is in neither counter.
  EXPECT_EQ(1, ctx->filesVerified);
  EXPECT_EQ(0, ctx->filesMismatched);
}

// A folder without a counterpart is reported as missing on side B; the pass
// goes on rather than stopping on a folder record that does not exist.
TEST_F(VerifyRun, FolderWithoutCounterpartIsMissingOnSideB) {
  QueueFolder("src", 0, -1);
  ASSERT_TRUE(Run() & kCopyFinished);
  // Looks for the one line and ignores the others, so the form of the path lines is left open for
  // a folder without a partner.
  bool found = false;
  for (const std::string& l : DifferenceLines()) found |= l == "Folder missing on side B: src";
  EXPECT_TRUE(found);
  EXPECT_EQ(1, ctx->foldersMismatched);
}

}  // namespace
