// A scan run in the set-user-ID root helper for an unprivileged application:
// the same counts as the scan run as root in this process, and the helper's
// questions reach the application and steer the scan.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CheckFoldersRH.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "EngineGlobals.h"
#include "FolderPath.h"
#include "FolderScanContext.h"
#include "Gestalt.h"
#include "HelperSandbox.h"
#include "MacAcl.h"
#include "Metadata.h"

namespace fs = std::filesystem;

namespace {

// A stop is acted on and published within 100 ms; the sanitizers' builds
// run each step several times slower (the address sanitizer's debug build
// takes about 35 ms over one 10 MB read of the copy), so they are given more.
#if defined(__SANITIZE_THREAD__)
constexpr long kStopWithinMs = 500;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kStopWithinMs = 250;
#else
constexpr long kStopWithinMs = 100;
#endif

void WriteFile(const std::string& path, const std::string& text, mode_t mode, uid_t owner) {
  std::ofstream(path) << text;
  ASSERT_EQ(0, chmod(path.c_str(), mode));
  ASSERT_EQ(0, chown(path.c_str(), owner, owner));
}

class RemoteScan : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!HelperSandbox::CanRun(&why)) GTEST_SKIP() << why;
    box_ = std::make_unique<HelperSandbox>();
    a_ = box_->Sandbox().Path("/Data/A");
    b_ = box_->Sandbox().Path("/Data/B");
    fs::create_directories(a_ + "/sub");
    fs::create_directories(b_);
    for (const std::string& d : {box_->Sandbox().Path("/Data"), a_, a_ + "/sub", b_})
      ASSERT_EQ(0, chown(d.c_str(), kTestUser, kTestUser));
    WriteFile(a_ + "/open.txt", "for everyone", 0644, kTestUser);
    WriteFile(a_ + "/sub/inner.txt", "inner", 0644, kTestUser);
    // Only root may look into this folder and read its file.
    fs::create_directories(a_ + "/private");
    ASSERT_EQ(0, chmod((a_ + "/private").c_str(), 0700));
    WriteFile(a_ + "/private/secret", "root's own bytes", 0600, 0);
    WriteFile(b_ + "/old.txt", "left over", 0644, kTestUser);
  }
  void TearDown() override {
    if (box_) box_->KillHelpers();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    box_.reset();
  }

  // The line the client prints for the same scan run here, as root.
  std::string LocalScanLine() {
    InitEngineGlobals();
    DocWinInfo* doc = NewDocWinInfoRecord();
    static const UInt8 kA[] = "\x01" "A";
    static const UInt8 kB[] = "\x01" "B";
    EXPECT_EQ(noErr, InitNewDocWinInfo(doc, kSyncKindMasterCopy, 0, 0, NewDocumentTexts{kA, kB}));
    doc->runAsRoot = 1;
    SandboxFolder fa{}, fb{};
    EXPECT_EQ(noErr, LookUpSandboxFolder(a_, &fa));
    EXPECT_EQ(noErr, LookUpSandboxFolder(b_, &fb));
    auto c = std::make_unique<FolderScanContext>();
    c->copyOpenFiles = 1;
    c->sysVersion = kReportedSystemVersion;
    c->docWinInfo = doc;
    const Boolean ok = CheckFoldersRH(c.get(), &fa.ref, fa.vRefNum, fa.dirID, &fb.ref, fb.vRefNum, fb.dirID, doc);
    const ScanTotals& t = c->totals;
    char line[512];
    std::snprintf(line, sizeof line,
                  "scan %s errType=%d total=%d perms=%d,%d xattrs=%d acls=%d present=%d,%d bytes=%llu,%llu "
                  "folders=%d files=%d",
                  ok ? "ok" : "fail", int(c->errType), int(c->totalItems), int(c->folderPermsToCopy),
                  int(c->filePermsToCopy), int(c->extAttrsToCopy), int(c->aclsToCopy), int(t.filesPresentA),
                  int(t.filesPresentB), (unsigned long long)t.bytesPresentA, (unsigned long long)t.bytesPresentB,
                  c->folders ? int(FolderHeader(c->folders)->count) : -1,
                  c->files ? int(FileHeader(c->files)->filledFileEntries) : -1);
    if (c->folders) DisposeFolderArray(&c->folders);
    if (c->files) DisposeFileArray(&c->files);
    DisposeScanContextLists(c.get());
    DisposeDocHandles(doc);
    DisposeDocWinInfoRecord(doc);
    return line;
  }

  std::unique_ptr<HelperSandbox> box_;
  std::string a_, b_;
  std::string mounted_;  // a volume this test mounted
};

TEST_F(RemoteScan, HelperScanCountsEqualALocalScanAsRoot) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "scan=" + a_ + "," + b_, "quit"});
  const std::string remote = StepLine(lines, "scan");
  ASSERT_EQ(0u, remote.rfind("scan ok errType=0", 0)) << remote;
  const std::string local = LocalScanLine();
  ASSERT_EQ(0u, local.rfind("scan ok errType=0", 0)) << local;
  EXPECT_EQ(local, remote);
  // The root-only folder was read: three files to copy, one to delete, two
  // folders to create.
  EXPECT_NE(std::string::npos, remote.find(" total=6 ")) << remote;
  EXPECT_TRUE(box_->WaitForNoHelper(5));
  EXPECT_TRUE(box_->BlockFiles().empty());
}

// The helper's scan hands back the counts of its arrays with the results;
// the document keeps them for the next scan, whatever it held before, and a
// damaged count in the document leaves the helper's scan as it was.
TEST_F(RemoteScan, TheHelperHandsBackItsArraysCountsForTheNextScan) {
  for (const char* preset : {"arry=0,0", "arry=4294967295,4294967295", "arry=250000,3000"}) {
    SCOPED_TRACE(preset);
    const auto lines = box_->RunClient(kTestUser, {"alias", preset, "scan=" + a_ + "," + b_, "quit"});
    const std::string scan = StepLine(lines, "scan");
    ASSERT_EQ(0u, scan.rfind("scan ok errType=0", 0)) << scan;
    int folders = -1, files = -1;
    ASSERT_EQ(2, std::sscanf(scan.c_str() + scan.find(" folders="), " folders=%d files=%d", &folders, &files)) << scan;
    EXPECT_EQ(LocalScanLine(), scan);
    EXPECT_EQ("arry " + std::to_string(files) + " " + std::to_string(folders), StepLine(lines, "arry"));
    EXPECT_TRUE(box_->WaitForNoHelper(5));
  }
}

}  // namespace

namespace {

// An alias file on side A whose target cannot be found.
void MakeBrokenAlias(const std::string& path) {
  WriteFile(path, "", 0644, kTestUser);
  UInt8 finder[32] = {'a', 'l', 'i', 's', 'M', 'A', 'C', 'S', 0x80, 0x00};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), finder));
  // A resource fork without an alias record in it.
  const UInt8 fork[16] = {0, 0, 1, 0};
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), fork, sizeof fork));
}

struct AliasAnswerCase {
  const char* answer;  // the application's answer
  const char* scan;    // how the helper's scan then ends
};

class RemoteScanAlias : public RemoteScan, public ::testing::WithParamInterface<AliasAnswerCase> {};

TEST_P(RemoteScanAlias, TheApplicationsAnswerSteersTheHelpersScan) {
  MakeBrokenAlias(a_ + "/broken alias");
  const auto lines =
      box_->RunClient(kTestUser, {"alias", "scan=" + a_ + "," + b_ + "," + GetParam().answer + ",aliases", "quit"});
  // Kind 1, the resolver's error, and the colon path of the alias.
  const std::string question = StepLine(lines, "question");
  EXPECT_EQ(0u, question.rfind("question 1 ", 0)) << question;
  EXPECT_NE(std::string::npos, question.find(":Data:A:broken alias")) << question;
  const std::string scan = StepLine(lines, "scan");
  EXPECT_EQ(0u, scan.rfind(GetParam().scan, 0)) << scan;
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

INSTANTIATE_TEST_SUITE_P(Answers, RemoteScanAlias,
                         ::testing::Values(AliasAnswerCase{"3", "scan ok errType=0"},
                                           AliasAnswerCase{"2", "scan fail errType=1"}));

}  // namespace

namespace {

TEST_F(RemoteScan, ApplicationDyingAtAQuestionLeavesTheHelperFreeAndNoTempFiles) {
  MakeBrokenAlias(a_ + "/broken alias");
  const auto lines = box_->RunClient(kTestUser, {"alias", "scan=" + a_ + "," + b_ + ",99,aliases"});
  ASSERT_EQ(0u, StepLine(lines, "question").rfind("question 1 ", 0));
  ASSERT_EQ("", StepLine(lines, "scan"));
  // The helper stops waiting, drops the request and detaches: within a few
  // seconds only the dead application's block file is left.
  std::vector<std::string> left;
  for (int i = 0; i < 50; ++i) {
    left.clear();
    for (const auto& e : fs::directory_iterator(box_->TempFolder())) {
      const std::string name = e.path().filename();
      for (const char* prefix : {"data", "Fdry", "Fley", "Siny"})
        if (name.rfind(prefix, 0) == 0) left.push_back(name);
    }
    if (left.empty()) break;
    usleep(100000);
  }
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(1u, box_->BlockFiles().size());
  ASSERT_EQ(1u, box_->HelperPids().size());
  // Free again: the same helper attaches to the next block of the user.
  const auto again = box_->RunClient(kTestUser, {"connect", "show", "quit"});
  EXPECT_EQ(0u, StepLine(again, "connect").rfind("connect ok", 0)) << StepLine(again, "connect");
  EXPECT_NE(std::string::npos, StepLine(again, "show").find("ready=1"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

// The extended ACL of `path` as text ("none" without one).
std::string AclText(const std::string& path) {
  acl_t acl = acl_get_link_np(path.c_str(), ACL_TYPE_EXTENDED);
  if (acl == nullptr) return "none";
  char* text = acl_to_text(acl, nullptr);
  std::string out = text != nullptr ? text : "error";
  acl_free(text);
  acl_free(acl);
  return out;
}

TEST_F(RemoteScan, CopyInTheHelperKeepsTheRootFilesOwnerModeXattrsAndAcl) {
  const std::string secret = a_ + "/private/secret";
  ASSERT_EQ(0, setxattr(secret.c_str(), "user.note", "kept", 4, 0));
  acl_t acl = acl_from_text("user:65533:r--");
  ASSERT_NE(nullptr, acl);
  const int aclSet = acl_set_file(secret.c_str(), ACL_TYPE_EXTENDED, acl);
  acl_free(acl);
  const std::string aclBefore = aclSet == 0 ? AclText(secret) : "none";
  struct stat source {};
  ASSERT_EQ(0, lstat(secret.c_str(), &source));
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_, "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  EXPECT_EQ(0u, StepLine(lines, "copy").rfind("copy finished errors=0 stopms=-1 siny=no seq=", 0))
      << StepLine(lines, "copy");
  const std::string copied = b_ + "/private/secret";
  struct stat st {};
  ASSERT_EQ(0, lstat(copied.c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(source.st_mode & 07777, st.st_mode & 07777);
  char value[16] = {};
  EXPECT_EQ(4, getxattr(copied.c_str(), "user.note", value, sizeof value));
  EXPECT_STREQ("kept", value);
  if (aclSet == 0) {
    EXPECT_EQ(aclBefore, AclText(copied));
  }
  std::ifstream in(copied);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("root's own bytes", text);
  EXPECT_FALSE(fs::exists(b_ + "/old.txt"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

TEST_F(RemoteScan, StopFromTheApplicationEndsTheHelpersCopyRun) {
  // Big enough that the run is still copying when the stop arrives.
  const std::string big = a_ + "/big";
  WriteFile(big, "", 0644, kTestUser);
  ASSERT_EQ(0, truncate(big.c_str(), off_t(4) << 30));
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",stop", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  const std::string copy = StepLine(lines, "copy");
  EXPECT_EQ(0u, copy.rfind("copy stopped errors=0 stopms=", 0)) << copy;
  EXPECT_NE(std::string::npos, copy.find(" siny=no")) << copy;
  // The stop is acted on and its outcome published within 100 ms.
  const size_t at = copy.find("stopms=");
  ASSERT_NE(std::string::npos, at);
  EXPECT_LT(std::stol(copy.substr(at + 7)), kStopWithinMs) << copy;
  struct stat st {};
  EXPECT_TRUE(lstat((b_ + "/big").c_str(), &st) != 0 || st.st_size < (off_t(4) << 30));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

TEST_F(RemoteScan, WriteErrorReachesTheApplicationAndSkipResumesTheRun) {
  const std::string volume = box_->Sandbox().Path("/Volumes/Small");
  fs::create_directories(volume);
  if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no small volume can be mounted here";
  mounted_ = volume;
  const std::string smallB = volume + "/B";
  fs::create_directories(smallB);
  ASSERT_EQ(0, chown(volume.c_str(), kTestUser, kTestUser));
  ASSERT_EQ(0, chown(smallB.c_str(), kTestUser, kTestUser));
  // More than the volume holds.
  WriteFile(a_ + "/huge", std::string(3 << 20, 'x'), 0644, kTestUser);
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + smallB + ",skip", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  const std::string error = StepLine(lines, "copyerror");
  ASSERT_FALSE(error.empty());
  const std::string copy = StepLine(lines, "copy");
  EXPECT_EQ(0u, copy.rfind("copy finished errors=", 0)) << copy;
  // Publications went on after the answer, with new sequence numbers.
  const auto seqOf = [](const std::string& line) { return std::stoul(line.substr(line.rfind("seq=") + 4)); };
  EXPECT_GT(seqOf(copy), seqOf(error)) << error << " / " << copy;
  // The other files arrived after the skip.
  EXPECT_TRUE(fs::exists(smallB + "/open.txt"));
  EXPECT_TRUE(fs::exists(smallB + "/sub/inner.txt"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

TEST_F(RemoteScan, FinishedTwoWayRunBringsBackItsSyncInformation) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",skip,twoway", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  const std::string copy = StepLine(lines, "copy");
  EXPECT_EQ(0u, copy.rfind("copy finished errors=0 stopms=-1 siny=yes", 0)) << copy;
  // Both sides have both sides' files.
  EXPECT_TRUE(fs::exists(b_ + "/private/secret"));
  EXPECT_TRUE(fs::exists(a_ + "/old.txt"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

TEST_F(RemoteScan, CopyRequestTheHelperCannotStartEndsAsAFailedStart) {
  // A request without its parameters ends without a run.
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",nojob", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  const std::string copy = StepLine(lines, "copy");
  EXPECT_EQ(0u, copy.rfind("copy failedstart ", 0)) << copy;
  EXPECT_NE("copy failedstart 0", copy);
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

TEST_F(RemoteScan, VerifyOnlyRunInTheHelperReadsTheRootFilesOnBothSides) {
  // A copy first, then a verify-only run over the same trees: the root-only
  // file is read on both sides without an error, as only root can.
  const auto copied = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",skip", "quit"});
  ASSERT_EQ(0u, StepLine(copied, "copy").rfind("copy finished errors=0", 0)) << StepLine(copied, "copy");
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",skip,verify", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "scan").rfind("scan ok errType=0", 0)) << StepLine(lines, "scan");
  EXPECT_EQ(0u, StepLine(lines, "copy").rfind("copy finished errors=0 stopms=-1 siny=no", 0))
      << StepLine(lines, "copy");
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

TEST_F(RemoteScan, FrontEndScansInTheHelperOnlyWhenTheDocumentAsksForRoot) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "front=" + a_ + "," + b_ + ",on", "quit"});
  EXPECT_EQ("front remote ok total=6", StepLine(lines, "front"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
  // Here the user's own scan cannot read the root-only folder.
  const std::string local = StepLine(box_->RunClient(kTestUser, {"front=" + a_ + "," + b_ + ",off"}), "front");
  EXPECT_EQ(0u, local.rfind("front local ", 0)) << local;
  EXPECT_NE("front local ok total=6", local);
  EXPECT_TRUE(box_->HelperPids().empty());
}

}  // namespace

namespace {

// A document of multiple items: each pair's stored references travel with
// the request and the helper finds both items of the pair again.
TEST_F(RemoteScan, MultipleItemsDocumentScansItsPairsInTheHelper) {
  fs::create_directories(b_ + "/sub");
  ASSERT_EQ(0, chown((b_ + "/sub").c_str(), kTestUser, kTestUser));
  const auto lines = box_->RunClient(kTestUser, {"alias", "scan=" + a_ + "," + b_ + ",2,mult", "quit"});
  const std::string scan = StepLine(lines, "scan");
  EXPECT_EQ(0u, scan.rfind("scan ok errType=0", 0)) << scan;
  // inner.txt of the pair is to be copied; nothing outside the pair is.
  EXPECT_NE(std::string::npos, scan.find(" total=1 ")) << scan;
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

// The copy front end: a job that asks for root copies in the helper for an
// unprivileged user, and here without root's rights otherwise.
TEST_F(RemoteScan, CopyFrontEndRunsTheJobInTheHelperOnlyWhenItAsksForRoot) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "frontcopy=" + a_ + "," + b_ + ",on", "quit"});
  // The helper stays connected with an empty parameter table afterwards.
  EXPECT_EQ("frontcopy remote finished errors=0 stopms=-1 siny=no params=0", StepLine(lines, "frontcopy"));
  struct stat st {};
  ASSERT_EQ(0, lstat((b_ + "/private/secret").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_TRUE(box_->WaitForNoHelper(5));
  fs::remove_all(b_ + "/private");
  const auto local = box_->RunClient(kTestUser, {"frontcopy=" + a_ + "," + b_ + ",off"});
  EXPECT_EQ(0u, StepLine(local, "frontcopy").rfind("frontcopy local ", 0)) << StepLine(local, "frontcopy");
  EXPECT_FALSE(fs::exists(b_ + "/private/secret"));
  EXPECT_TRUE(box_->HelperPids().empty());
}

TEST_F(RemoteScan, CopyFrontEndStopsTheHelpersRunWithin100ms) {
  const std::string big = a_ + "/big";
  WriteFile(big, "", 0644, kTestUser);
  ASSERT_EQ(0, truncate(big.c_str(), off_t(4) << 30));
  const auto lines = box_->RunClient(kTestUser, {"alias", "frontcopy=" + a_ + "," + b_ + ",on,stop", "quit"});
  const std::string copy = StepLine(lines, "frontcopy");
  ASSERT_EQ(0u, copy.rfind("frontcopy remote stopped errors=0 stopms=", 0)) << copy;
  EXPECT_LT(std::stol(copy.substr(copy.find("stopms=") + 7)), kStopWithinMs) << copy;
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace

namespace {

TEST_F(RemoteScan, ApplicationDyingMidCopyStopsTheHelpersRunAndLeavesNoTempFiles) {
  const std::string big = a_ + "/big";
  WriteFile(big, "", 0644, kTestUser);
  ASSERT_EQ(0, truncate(big.c_str(), off_t(4) << 30));
  const auto lines = box_->RunClient(kTestUser, {"alias", "copy=" + a_ + "," + b_ + ",die"});
  ASSERT_EQ("copy dying", StepLine(lines, "copy"));
  // Within a few seconds the run has stopped, its request files are gone and
  // the helper has let the dead application's block go.
  std::vector<std::string> left;
  for (int i = 0; i < 50; ++i) {
    left.clear();
    for (const auto& e : fs::directory_iterator(box_->TempFolder())) {
      const std::string name = e.path().filename();
      for (const char* prefix : {"data", "Fdry", "Fley", "Siny"})
        if (name.rfind(prefix, 0) == 0) left.push_back(name);
    }
    if (left.empty()) break;
    usleep(100000);
  }
  EXPECT_TRUE(left.empty()) << left.front();
  struct stat st {};
  EXPECT_TRUE(lstat((b_ + "/big").c_str(), &st) != 0 || st.st_size < (off_t(4) << 30));
  // Free again: the same helper attaches to the next block of the user.
  ASSERT_EQ(1u, box_->HelperPids().size());
  const auto again = box_->RunClient(kTestUser, {"connect", "show", "quit"});
  EXPECT_EQ(0u, StepLine(again, "connect").rfind("connect ok", 0)) << StepLine(again, "connect");
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

}  // namespace
