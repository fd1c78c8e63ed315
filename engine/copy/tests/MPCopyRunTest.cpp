// Whole runs of the engine on real files in a sandbox: the status
// transitions, what arrives on the other side, and the controls.
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MPCopyEngineFixture.h"
#include "MacAcl.h"
#include "MacMemory.h"
#include "ItemOps.h"
#include "SysCalls.h"

namespace {

using CopyRun = EngineFixture;

// Access and modification times are set to whole seconds with no microseconds, so a later
// comparison with st_mtime is exact. A failed assertion here leaves only this helper, and the
// calling test goes on.
void SetMTime(const std::string& path, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), tv));
}

// The item must already exist. A failure is recorded with EXPECT because gtest's fatal assertions
// need a function returning void, so the caller still gets a ref back and carries on with it.
FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  return ref;
}

// The data goes in from offset 0 and the fork's length is not set here. The tests call this on
// files they have just made, whose fork starts out empty.
void WriteResourceFork(const std::string& path, const std::string& data) {
  FSRef ref = RefOf(path);
  HFSUniStr255 rsrc;
  (void)FSGetResourceForkName(&rsrc);
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, rsrc.length, rsrc.unicode, fsWrPerm, &fork));
  ByteCount done = 0;
  ASSERT_EQ(noErr, FSWriteFork(fork, fsFromStart, 0, data.size(), data.data(), &done));
  ASSERT_EQ(noErr, FSCloseFork(fork));
}

// A fork that cannot be opened and a fork without data both give an empty string, so callers
// compare a missing fork with "". At most 65536 bytes are read, and a longer fork would come back
// cut.
std::string ReadResourceFork(const std::string& path) {
  FSRef ref = RefOf(path);
  HFSUniStr255 rsrc;
  (void)FSGetResourceForkName(&rsrc);
  FSIORefNum fork = 0;
  if (FSOpenFork(&ref, rsrc.length, rsrc.unicode, fsRdPerm, &fork) != noErr) return "";
  std::string out(1 << 16, '\0');
  ByteCount got = 0;
  (void)FSReadFork(fork, fsFromStart, 0, out.size(), out.data(), &got);
  (void)FSCloseFork(fork);
  // The read asks for the whole 64 KB buffer, which normally ends in an end-of-file result. That
  // result is ignored, and the count of bytes really read sets the length.
  out.resize(got);
  return out;
}

// The Finder info is read first and written back with two fields changed, so that the flags and
// the other values stored beside type and creator keep their values.
void SetFinderType(const std::string& path, OSType type, OSType creator) {
  FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr));
  auto* fi = reinterpret_cast<FileInfo*>(info.finderInfo);
  fi->fileType = type;
  fi->fileCreator = creator;
  ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info));
}

OSType FinderTypeOf(const std::string& path) {
  FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr));
  return reinterpret_cast<FileInfo*>(info.finderInfo)->fileType;
}

TEST_F(CopyRun, FilesArriveWithTheirContentsAndMetadata) {
  struct Item {
    std::string name;
    size_t size;
    mode_t mode;
  };
  // Sizes around the ring (256 KB, pieces of at most 128 KB): empty, small,
  // exactly one piece, several pieces with wraps.
  const std::vector<Item> items = {
      {"empty", 0, 0644}, {"small.txt", 17, 0600}, {"piece", 128 * 1024, 0640},
      {"big.bin", 3 * 1024 * 1024 + 123, 0755}, {"name with spaces", 4096, 0444}};
  Init();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string path = src + "/" + items[i].name;
    WriteFile(path, Pattern(items[i].size, unsigned(i)));
    // The mode and then the date are set after the contents. Writing later would move the date,
    // and the 0444 file could not be opened for writing by an ordinary user.
    ASSERT_EQ(0, chmod(path.c_str(), items[i].mode));
    SetMTime(path, 1'500'000'000 + time_t(i) * 1000);
    Queue(COPY_FILE, items[i].name);
  }
  Start();
  const UInt32 flags = RunToEnd();
  ASSERT_TRUE(flags & kCopyFinished) << std::hex << flags;
  EXPECT_EQ(SInt32(items.size()), ctx->itemsDone);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string path = dst + "/" + items[i].name;
    SCOPED_TRACE(items[i].name);
    // The index seeds the pattern on both sides, so data that went to the wrong file shows up as a
    // content mismatch. The dates differ in the same way: item 4 carries 1,500,004,000.
    EXPECT_EQ(Pattern(items[i].size, unsigned(i)), ReadFile(path));
    struct stat st{};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(items[i].mode, st.st_mode & 07777);
    EXPECT_EQ(1'500'000'000 + time_t(i) * 1000, st.st_mtime);
  }
  EXPECT_FALSE(HasTempFiles(dst));
  EXPECT_EQ(SInt32(items.size()), status.lastItemsDone);
}

// The mode a file arrives with is the source's when it is read, not when it
// was queued.
TEST_F(CopyRun, ModeChangedAfterQueueingIsTheOneCopied) {
  Init();
  WriteFile(src + "/later", "data");
  ASSERT_EQ(0, chmod((src + "/later").c_str(), 0644));
  Queue(COPY_FILE, "later");
  // The change falls between queueing and starting. A mode remembered in the queue element would
  // arrive as 0644 and fail the check for 0604.
  ASSERT_EQ(0, chmod((src + "/later").c_str(), 0604));
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  struct stat st{};
  ASSERT_EQ(0, stat((dst + "/later").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
}

TEST_F(CopyRun, ReplacesTheOldVersionAndCarriesForksAndFinderInfo) {
  Init();
  WriteFile(src + "/doc", "new contents");
  WriteResourceFork(src + "/doc", "resource bytes");
  SetFinderType(src + "/doc", FourCC("TEXT"), FourCC("ttxt"));
  // The old version has 28 bytes and the new one 12. Overwriting in place without cutting the file
  // would leave 16 old bytes at the end, which the content check would catch.
  WriteFile(dst + "/doc", "old contents that are longer");
  Queue(COPY_FILE, "doc");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ("new contents", ReadFile(dst + "/doc"));
  EXPECT_EQ("resource bytes", ReadResourceFork(dst + "/doc"));
  EXPECT_EQ(FourCC("TEXT"), FinderTypeOf(dst + "/doc"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyRun, NewFilesCarryTheirOwnForksAndFinderInfoOnly) {
  // The temporary name is reused file after file: a fork written for one
  // must travel with it and never reach the next.
  Init();
  // Files with and without a fork alternate, so a fork left behind by "a" would show up on "b",
  // and one left by "c" on "d".
  const struct {
    const char* name;
    const char* fork;  // nullptr: none
  } files[] = {{"a", "fork of a"}, {"b", nullptr}, {"c", "fork of c"}, {"d", nullptr}};
  for (const auto& f : files) {
    WriteFile(src + "/" + f.name, std::string("data of ") + f.name);
    if (f.fork) WriteResourceFork(src + "/" + f.name, f.fork);
    SetFinderType(src + "/" + f.name, FourCC("TEXT"), FourCC("ttxt"));
    Queue(COPY_FILE, f.name);
  }
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::string("data of ") + f.name, ReadFile(dst + "/" + f.name));
    EXPECT_EQ(f.fork ? std::string(f.fork) : std::string(), ReadResourceFork(dst + "/" + f.name));
    EXPECT_EQ(FourCC("TEXT"), FinderTypeOf(dst + "/" + f.name));
  }
  EXPECT_FALSE(HasTempFiles(dst));
  // A name starting with "._" is an AppleDouble companion file, one way to store a fork beside its
  // file. Neither "b" nor "d" has a fork at the source, so neither may get such a companion.
  EXPECT_FALSE(std::filesystem::exists(dst + "/._b"));
  EXPECT_FALSE(std::filesystem::exists(dst + "/._d"));
}

TEST_F(CopyRun, SymbolicLinksArriveAsLinks) {
  Init();
  // The target does not exist, so a copy that followed the link would have nothing to read. Only
  // the link's own text can arrive.
  ASSERT_EQ(0, symlink("target/of/link", (src + "/link").c_str()));
  Queue(COPY_FILE, "link");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  char buf[256] = {};
  // readlink writes no terminating zero. Asking for one byte less than the zeroed buffer holds
  // keeps the string terminated for the comparison.
  ASSERT_GT(readlink((dst + "/link").c_str(), buf, sizeof buf - 1), 0);
  EXPECT_STREQ("target/of/link", buf);
}

TEST_F(CopyRun, AclArrivesWhenAsked) {
  WriteFile(src + "/acl", "x");
  // The entry for user 4242 is what the mode bits alone cannot express, so finding it at the
  // destination proves that the list itself was carried over. POSIX requires the mask entry as
  // soon as a named user is present.
  acl_t acl = acl_from_text("u::rw-,u:4242:r--,g::r--,m::r--,o::---");
  ASSERT_NE(nullptr, acl);
  const int set = acl_set_file((src + "/acl").c_str(), ACL_TYPE_ACCESS, acl);
  acl_free(acl);
  if (set != 0) GTEST_SKIP() << "the sandbox's file system has no ACLs";
  // Job options are set before Init here, as in the other tests that change them.
  job->aclMode = 2;
  Init();
  Queue(COPY_FILE, "acl");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  acl_t got = acl_get_file((dst + "/acl").c_str(), ACL_TYPE_EXTENDED);
  ASSERT_NE(nullptr, got);
  char* text = acl_to_text(got, nullptr);
  // Only the number is looked for, so the test does not depend on how the list is worded as text.
  EXPECT_NE(nullptr, std::strstr(text, "4242"));
  acl_free(text);
  acl_free(got);
}

TEST_F(CopyRun, VanishedSourceIsSkippedAndTheRunGoesOn) {
  Init();
  WriteFile(src + "/present", "here");
  // This name is queued but never created. It comes first, so that the arrival of "present" proves
  // the run went on, and the finished flag proves that no error was left waiting for an answer.
  Queue(COPY_FILE, "gone");
  Queue(COPY_FILE, "present");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_FALSE(Exists(dst + "/gone"));
  EXPECT_EQ("here", ReadFile(dst + "/present"));
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(CopyRun, StatusPassesThroughTheEndPhases) {
  Init();
  WriteFile(src + "/a", "a");
  Queue(COPY_FILE, "a");
  Start();
  UInt32 flags = 0;
  bool sawTotals = false;
  bool sawItem = false;
  // The loop polls by itself and collects the two flags from every answer, since they need not
  // still be set in the last one. With 1 ms between 20000 polls it gives up after roughly 20
  // seconds at the earliest.
  for (int i = 0; i < 20000 && !(flags & kCopyFinished); ++i) {
    flags = GetCopyStatus(ctx, &status);
    sawTotals |= (flags & kCopyTotalsSet) != 0;
    sawItem |= (flags & kCopyItemChanged) != 0;
    usleep(1000);
  }
  EXPECT_TRUE(flags & kCopyFinished);
  EXPECT_TRUE(sawTotals);
  EXPECT_TRUE(sawItem);
  EXPECT_EQ(COPYING_FILE_ACTION, status.action);
  EXPECT_EQ(1, status.itemNumber);
  EXPECT_EQ(1u, status.lastKBDone);  // 1 byte shows as 1 KB
  EXPECT_EQ(4, ctx->endPhase.load());
}

// An operation code no handler carries yet, or 0 when every code has one.
struct PostedOpCase {
  const char* what;
  SInt32 op;      // operation queued before a good file
  SInt32 code;    // read error code expected
  SInt32 number;  // message number expected
};

TEST_F(CopyRun, OperationsItCannotRunArePostedNotPassedOver) {
  // Every other code of a copy run has its handler.
  for (SInt32 op = 2; op <= 30; ++op) {
    if (op == COMPARE_FILE || op == COMPARE_FOLDER || op == ARCHIVE_FILE) continue;
    EXPECT_NE(nullptr, GetItemOpHandler(op)) << op;
  }
  const std::vector<PostedOpCase> cases = {{"compare folder in a copy run", COMPARE_FOLDER, 0, 63},
                                           {"code 31", 31, 0, 63}};
  Init();
  WriteFile(src + "/after", "after");
  // No item called "whatever" exists at the source. A vanished file is skipped silently when it is
  // to be copied, so the posted error must come from the operation code.
  for (const PostedOpCase& c : cases) Queue(c.op, "whatever");
  Queue(COPY_FILE, "after");
  Start();
  // Errors arrive one at a time in queue order. The run holds at each until SkipMPCopy answers it,
  // so two cases need two rounds here, and a third RunToEnd reaches the finish.
  for (const PostedOpCase& c : cases) {
    const UInt32 flags = RunToEnd();
    ASSERT_TRUE(flags & kCopyReadErrorPosted) << c.what << std::hex << " " << flags;
    SInt32 code = 0, number = 0;
    Handle path = nullptr;
    GetMPCopyErrors(ctx, &code, &number, &path, nullptr);
    EXPECT_EQ(c.code, code) << c.what;
    EXPECT_EQ(c.number, number) << c.what;
    // The path handle is disposed of here once the codes have been checked. It can be null, hence
    // the test.
    if (path) DisposeHandle(path);
    SkipMPCopy(ctx);
  }
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ("after", ReadFile(dst + "/after"));
}

TEST_F(CopyRun, PauseHoldsAndStopEndsTheRunCleanly) {
  Init();
  for (int i = 0; i < 20; ++i) {
    WriteFile(src + "/f" + std::to_string(i), Pattern(200 * 1024, unsigned(i)));
    Queue(COPY_FILE, "f" + std::to_string(i));
  }
  Start();
  PauseMPCopy(ctx);
  ContinueMPCopy(ctx);
  // Stop is called while the run is paused, so it has to get through to a run that is being held.
  // The 20 files of 200 KB are far more than the 256 KB ring can take in at once.
  PauseMPCopy(ctx);
  StopMPCopy(ctx);
  ASSERT_TRUE(PollUntil(kCopyStopped) & kCopyStopped);
  EXPECT_FALSE(HasTempFiles(dst));
  // Every file that arrived is complete.
  for (const std::string& name : Entries(dst)) {
    // The number after the "f" is the pattern's seed: "f7" is compared with Pattern(200 * 1024,
    // 7). How many files arrived depends on timing, so their count is not checked.
    const int i = std::stoi(name.substr(1));
    EXPECT_EQ(Pattern(200 * 1024, unsigned(i)), ReadFile(dst + "/" + name)) << name;
  }
}

}  // namespace

namespace {

TEST_F(CopyRun, WaitForEachWriteModeCopiesAndStops) {
  const UInt8 saved = gWaitForEachWrite;
  gWaitForEachWrite = 1;
  Init();
  for (int i = 0; i < 3; ++i) {
    // Each file of 700 KB is over two and a half times the ring's 256 KB and needs at least six
    // pieces of 128 KB, so the ring's space has to be reused while every write is waited for.
    WriteFile(src + "/w" + std::to_string(i), Pattern(700 * 1024, unsigned(i)));
    Queue(COPY_FILE, "w" + std::to_string(i));
  }
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  gWaitForEachWrite = saved;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Pattern(700 * 1024, unsigned(i)), ReadFile(dst + "/w" + std::to_string(i)));
}

TEST(ModDates, MatchWithinTheSlackOnly) {
  struct Case {
    UInt16 highA;
    UInt32 lowA;
    UInt16 highB;
    UInt32 lowB;
    bool match;
  };
  // Low seconds of 100 and 101 already count as different. In the last case the low parts are
  // equal and only the high parts differ, which a comparison of the low part alone would miss.
  const Case cases[] = {{0, 100, 0, 100, true}, {0, 100, 0, 101, false}, {1, 100, 0, 100, false}};
  for (const Case& c : cases) {
    UTCDateTime a{c.highA, c.lowA, 0}, b{c.highB, c.lowB, 0};
    EXPECT_EQ(c.match, bool(ModDatesMatch(a, b))) << c.lowA << " " << c.lowB;
  }
}

}  // namespace

namespace {

TEST_F(CopyRun, OwnersArriveWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "owners are set only by root";
  WriteFile(src + "/owned", "o");
  ASSERT_EQ(0, chown((src + "/owned").c_str(), 1234, 5678));
  // The mode is set after the owner, because changing the owner can clear the set-user-ID bit.
  ASSERT_EQ(0, chmod((src + "/owned").c_str(), 04755));
  job->permissionOptions.flags = 0x4;  // copy owners and groups
  Init();
  Queue(COPY_FILE, "owned");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  struct stat st{};
  ASSERT_EQ(0, stat((dst + "/owned").c_str(), &st));
  EXPECT_EQ(1234u, st.st_uid);
  EXPECT_EQ(5678u, st.st_gid);
  // The set-user-ID bit survives because the mode follows the chown.
  EXPECT_EQ(04755u, st.st_mode & 07777);
}

TEST_F(CopyRun, SetIdBitsAreDroppedWithoutOwners) {
  WriteFile(src + "/setid", "s");
  // 06755 has both the set-user-ID and the set-group-ID bit. They lend the identity of the file's
  // owner and group, which this copy does not take over, so just 0755 is expected.
  ASSERT_EQ(0, chmod((src + "/setid").c_str(), 06755));
  Init();
  Queue(COPY_FILE, "setid");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  struct stat st{};
  ASSERT_EQ(0, stat((dst + "/setid").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST_F(CopyRun, LockedSourceGivesALockedCopyWhenAsked) {
  WriteFile(src + "/locked", "new");
  WriteFile(dst + "/locked", "old");
  // Both sides are locked, so the run has to replace a locked old version as well as lock the new
  // one.
  for (const std::string& path : {src + "/locked", dst + "/locked"}) {
    FSRef ref{};
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    FSCatalogInfo info{};
    info.nodeFlags = kFSNodeLockedMask;
    ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info));
  }
  job->scanOption4 = 1;  // copy the locked state
  Init();
  Queue(COPY_FILE, "locked");
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ("new", ReadFile(dst + "/locked"));
  FSRef ref{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((dst + "/locked").c_str()), &ref, nullptr));
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr));
  EXPECT_TRUE(info.nodeFlags & kFSNodeLockedMask);
  EXPECT_FALSE(HasTempFiles(dst));
}

// What holds the destination name when a copied file is put in place, and
// what the name holds afterwards: the new version, under the old item's name
// where HFS+ holds the two names equal, and nothing else left of the old item.
struct HeldName {
  const char* what;
  std::function<void(const std::string& dst)> before;  // before the run
  bool madeDuringRun;  // "doc" is made behind the layer's back just before the rename
  const char* nameAfter;  // where the new version is
};

// The destination the renaming hook makes "doc" in, just before the copy's
// rename to that name (within the clock tick of the temporary file's own
// change to the folder, as a rule), and whether it has.
std::string gMakeDocIn;
// Limits the hook to making the file once, and tells the test afterwards whether the rename came
// through the hook at all.
bool gDocMade = false;

// Stands in for the renameat2 entry of the system call table. Just before the first rename to
// "doc" it creates that file, then passes the arguments on unchanged, so the engine gets the
// kernel's real answer for a name that has just been taken. Renames to other names go straight
// through.
int RenameAfterMakingDoc(int od, const char* op, int nd, const char* np, unsigned flags) {
  if (!gDocMade && std::strcmp(np, "doc") == 0) {
    gDocMade = true;
    WriteFile(gMakeDocIn + "/doc", "made by another program");
  }
  return kRealSysCalls.renameat2(od, op, nd, np, flags);
}

// gtest finds this by argument type and prints the case's description instead of the raw bytes of
// the struct.
void PrintTo(const HeldName& c, std::ostream* os) { *os << c.what; }

class CopyRunHeldName : public EngineFixture, public ::testing::WithParamInterface<HeldName> {
 protected:
  // The fixture goes first, so the hook and the globals it reads stay in place until the engine's
  // teardown is done. The reset runs for every case, including those that installed no hook.
  void TearDown() override {
    EngineFixture::TearDown();
    gSysCalls.renameat2 = kRealSysCalls.renameat2;
    gMakeDocIn.clear();
    gDocMade = false;
  }
};

TEST_P(CopyRunHeldName, TheNewVersionTakesTheNameAndNothingElseStays) {
  const HeldName& c = GetParam();
  WriteFile(src + "/doc", "new version");
  if (c.before) c.before(dst);
  Init();
  Queue(COPY_FILE, "doc");
  if (c.madeDuringRun) {
    gMakeDocIn = dst;
    gSysCalls.renameat2 = RenameAfterMakingDoc;
  }
  Start();
  const UInt32 flags = RunToEnd();
  const PostedCopyError posted = GetPostedCopyError(ctx);
  ASSERT_TRUE(flags & kCopyFinished) << "error " << posted.code << " at step " << posted.number;
  // If the rename had not gone through the hook, the last case would pass without testing
  // anything.
  EXPECT_EQ(c.madeDuringRun, gDocMade);
  // The folder must hold exactly this one name. A temporary file left over, or "doc" standing
  // beside "DOC", fails here.
  EXPECT_EQ(std::vector<std::string>{c.nameAfter}, Entries(dst));
  struct stat st {};
  // lstat does not follow links, so an old link still standing under the name would be seen as a
  // link and not as a regular file.
  ASSERT_EQ(0, lstat((dst + "/" + c.nameAfter).c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("new version", ReadFile(dst + "/" + c.nameAfter));
}

const HeldName kHeldNames[] = {
    {"nothing", nullptr, false, "doc"},
    {"the old version", [](const std::string& d) { WriteFile(d + "/doc", "old version"); }, false, "doc"},
    {"a name differing in case", [](const std::string& d) { WriteFile(d + "/DOC", "old version"); }, false, "DOC"},
    {"a link", [](const std::string& d) { ASSERT_EQ(0, symlink("elsewhere", (d + "/doc").c_str())); }, false, "doc"},
    {"a file made after the temporary file", nullptr, true, "doc"},
};

INSTANTIATE_TEST_SUITE_P(Holders, CopyRunHeldName, ::testing::ValuesIn(kHeldNames),
                         [](const ::testing::TestParamInfo<HeldName>& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // "a link" becomes "a_link".
                           std::string name = info.param.what;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
