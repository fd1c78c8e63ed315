// The preparation checks on sandbox volumes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>

#include "FolderPairingTestUtil.h"
#include "SandboxRoot.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "ScanPrep.h"

using namespace pairing_test;

namespace {

// Gives each test two sandbox volumes and a backup document with side 1 as master. Document and
// context start zeroed, so errType is 0 until a check sets it.
class ScanPrepTest : public testing::Test {
 protected:
  void SetUp() override {
    src_ = sandbox_.AddFolderVolume("Source");
    dst_ = sandbox_.AddFolderVolume("Dest");
    doc_->syncKind = kSyncKindBackup;
    doc_->masterSide = 1;
    doc_->volumeUniNameA = Name("Source");
    doc_->volumeUniNameB = Name("Dest");
  }
  // The path must already exist, since FSPathMakeRef resolves a real item. EXPECT is used because
  // an ASSERT needs a function returning void; after a failure the caller still gets the zeroed
  // reference.
  FSRef Ref(const std::string& path) {
    FSRef r{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &r, nullptr), noErr);
    return r;
  }
  // Giving the folder to another owner needs root, so the tests that call this skip themselves
  // otherwise. An existing folder is accepted and simply gets the new owner and group.
  void MakeExtensions(uid_t owner, gid_t group) {
    ASSERT_EQ(system(("mkdir -p '" + src_ + "/System/Library/Extensions'").c_str()), 0);
    ASSERT_EQ(chown((src_ + "/System/Library/Extensions").c_str(), owner, group), 0);
  }
  // Entries of the destination whose names start with the test folder's prefix.
  int TestFoldersLeft() {
    int n = 0;
    DIR* d = opendir(dst_.c_str());
    while (dirent* e = readdir(d)) n += std::string(e->d_name).rfind(kOwnerCheckFolderPrefix, 0) == 0;
    closedir(d);
    return n;
  }
  // Resolves both references afresh on each call, so a test may rebuild the source between checks.
  Boolean Check() {
    FSRef a = Ref(src_), b = Ref(dst_);
    return CheckIgnoreOwnership(ctx_.get(), doc_.get(), &a, &b);
  }

  SandboxRoot sandbox_;
  std::string src_, dst_;
  std::unique_ptr<DocWinInfo> doc_ = std::make_unique<DocWinInfo>();
  std::unique_ptr<FolderScanContext> ctx_ = std::make_unique<FolderScanContext>();
};

// The source passes only with an Extensions folder owned by user 0 whose group is not 99. Every
// failure must name the source, not the destination.
TEST_F(ScanPrepTest, OwnershipOfTheSourceDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  struct Case {
    const char* what;
    bool make;
    uid_t owner;
    gid_t group;
    Boolean ok;
  } cases[] = {
      {"root-owned extensions", true, 0, 0, true},
      {"extensions of another user", true, 4242, 0, false},
      {"group 99 (ownership ignored)", true, 0, 99, false},
      {"no extensions folder", false, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the tree of the previous row; without this the last row would still find the folder
    // made for group 99.
    ASSERT_EQ(system(("rm -rf '" + src_ + "/System'").c_str()), 0);
    if (k.make) MakeExtensions(k.owner, k.group);
    // A fresh context keeps the error type and item name of a failed row out of the next one.
    ctx_ = std::make_unique<FolderScanContext>();
    EXPECT_EQ(Check(), k.ok);
    EXPECT_EQ(ctx_->errType, k.ok ? 0 : kScanIgnoresOwnership);
    if (!k.ok) {
      EXPECT_EQ(Str(&ctx_->errItemName), "Source");
    }
    // The folder the check may make on the destination must be gone after a pass and after a
    // failure alike.
    EXPECT_EQ(TestFoldersLeft(), 0);
  }
}

TEST_F(ScanPrepTest, OtherKindsAreNotChecked) {
  // With the backup kind, the same source without Extensions fails, as the last row above shows,
  // so a pass here means the kind decides.
  doc_->syncKind = 2;
  EXPECT_TRUE(Check());  // no Extensions folder at all, and no test folder made
  EXPECT_EQ(TestFoldersLeft(), 0);
}

// A user who cannot give the test folder to root: the check could not be made
// and must fail (type 20), never pass; the test folder is removed.
TEST_F(ScanPrepTest, DestinationThatCannotTakeOwnersFails) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  // The source has to satisfy its own part of the check, so that the failure comes from the
  // destination.
  MakeExtensions(0, 0);
  // Open to everyone, so the other user can create the test folder and fails only at changing its
  // owner.
  ASSERT_EQ(chmod(dst_.c_str(), 0777), 0);
  for (const std::string& p : {sandbox_.Root(), sandbox_.Path("/Volumes")})
    ASSERT_EQ(chmod(p.c_str(), 0755), 0);
  // References are made before the fork, while the process is still root.
  FSRef a = Ref(src_), b = Ref(dst_);
  // Only the child gives up its rights; the test process stays root for the cleanup.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the effective user is no longer root, changing to an arbitrary
    // group would be refused.
    if (setegid(65534) != 0 || seteuid(65534) != 0) _exit(100);
    Boolean ok = CheckIgnoreOwnership(ctx_.get(), doc_.get(), &a, &b);
    // The child reports through its exit code, since its assertions would not reach the parent: 0
    // for a pass, 1 for the expected error on "Dest", 2 for another failure, 100 if the switch
    // failed. _exit runs no destructors, so the sandbox stays for the parent.
    _exit(ok ? 0 : (ctx_->errType == kScanCantSetOwnership && Str(&ctx_->errItemName) == "Dest" ? 1 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(TestFoldersLeft(), 0);
}

class RevisionsTest : public ScanPrepTest {
 protected:
  // The function under test takes a volume number, which is read here from the destination's root.
  FSVolumeRefNum DestVolume() {
    FSRef r = Ref(dst_);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&r, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
    return info.volume;
  }
  // lstat does not follow links, so a link counts as present even if its target is gone.
  bool Exists(const std::string& rel) {
    struct stat st;
    return lstat((dst_ + "/" + rel).c_str(), &st) == 0;
  }
  // Creates no parent folders, so Dir has to come first.
  void Touch(const std::string& rel) { std::ofstream(dst_ + "/" + rel) << "x"; }
  void Dir(const std::string& rel) { ASSERT_EQ(system(("mkdir -p '" + dst_ + "/" + rel + "'").c_str()), 0); }
};

// Runs the rename twice, first with no store and then with both a current and an old one. Finding
// "new" but not "stale" afterwards shows that the old store was replaced, not merged.
TEST_F(RevisionsTest, StoreIsMovedAsideAndAnOldOneReplaced) {
  RenameDocumentRevisionsFolder(DestVolume());  // missing: only logged
  EXPECT_FALSE(Exists(".DocumentRevisions-V100-old"));
  Dir(".DocumentRevisions-V100/db-V1");
  Touch(".DocumentRevisions-V100/db-V1/new");
  Dir(".DocumentRevisions-V100-old/db-V1");
  Touch(".DocumentRevisions-V100-old/db-V1/db.sqlite");
  Touch(".DocumentRevisions-V100-old/db-V1/stale");
  RenameDocumentRevisionsFolder(DestVolume());
  EXPECT_FALSE(Exists(".DocumentRevisions-V100"));
  EXPECT_TRUE(Exists(".DocumentRevisions-V100-old/db-V1/new"));
  EXPECT_FALSE(Exists(".DocumentRevisions-V100-old/db-V1/stale"));
}

// Through the link, db-V1/db.sqlite leads to the file in "elsewhere". That file must survive, and
// since the old store then stays in place, the current one keeps its name.
TEST_F(RevisionsTest, DatabaseThatCannotBeRemovedKeepsBothFolders) {
  Dir(".DocumentRevisions-V100");
  Dir(".DocumentRevisions-V100-old");
  Dir("elsewhere");
  Touch("elsewhere/db.sqlite");
  // db-V1 is a link: the database is never removed through it
  ASSERT_EQ(symlink((dst_ + "/elsewhere").c_str(), (dst_ + "/.DocumentRevisions-V100-old/db-V1").c_str()), 0);
  RenameDocumentRevisionsFolder(DestVolume());
  EXPECT_TRUE(Exists("elsewhere/db.sqlite"));
  EXPECT_TRUE(Exists(".DocumentRevisions-V100"));
  EXPECT_TRUE(Exists(".DocumentRevisions-V100-old"));
}

}  // namespace

namespace {

// The paired items have different names, X with Y and fa with fb, so matching names cannot explain
// the links. Z and lone are in no pair and show what happens to the rest.
TEST(MatchMultipleItemsTest, PairsItemsByTheirReferences) {
  SandboxRoot sandbox;
  std::string vol = sandbox.AddFolderVolume("Items");
  for (const char* d : {"PA", "PA/X", "PA/Z", "PB", "PB/Y"})
    ASSERT_EQ(mkdir((vol + "/" + d).c_str(), 0755), 0);
  for (const char* f : {"PA/fa", "PB/fb", "PA/lone"}) std::ofstream(vol + "/" + f) << "x";
  auto ref = [&](const char* rel) {
    FSRef r{};
    std::string p = vol + "/" + rel;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &r, nullptr), noErr);
    return r;
  };
  Arrays t;
  SInt32 topA = t.BeginSide(1);
  t.Folder(topA)->ref = ref("PA");
  SInt32 x = t.AddFolder("X", topA);
  SInt32 z = t.AddFolder("Z", topA);
  SInt32 fa = t.AddFile("fa", topA);
  SInt32 lone = t.AddFile("lone", topA);
  SInt32 topB = t.BeginSide(2);
  t.Folder(topB)->ref = ref("PB");
  SInt32 y = t.AddFolder("Y", topB);
  SInt32 fb = t.AddFile("fb", topB);
  t.EndSides();
  // The source folder records get the references of the real folders, which are what the list
  // entries hold.
  t.Folder(x)->ref = ref("PA/X");
  t.Folder(z)->ref = ref("PA/Z");
  Handle list = NewMultipleItems(2);
  ASSERT_NE(list, nullptr);
  MultipleItemPair* p0 = MultipleItemsPair(list, 0);
  p0->refA = ref("PA/X");
  p0->refB = ref("PB/Y");
  p0->sideB.Name = Name("Y");
  // Volume and directory ID come from the hand-built record, not from disk, so the entry describes
  // exactly the record y.
  p0->sideB.VRefNum = t.Folder(y)->vRefNum;
  p0->sideB.DirID = t.Folder(y)->dirID;
  MultipleItemPair* p1 = MultipleItemsPair(list, 1);
  p1->refA = ref("PA/fa");
  p1->refB = ref("PB/fb");
  p1->sideB.Name = Name("fb");
  t.doc()->multItemsArrayH = list;
  MatchMultipleItems(t.doc(), t.ctx()->folders, t.ctx()->files, topA, topB);
  EXPECT_EQ(t.Folder(x)->counterpart, y);
  EXPECT_EQ(t.Folder(y)->counterpart, x);
  EXPECT_EQ(t.File(fa)->counterpart, fb);
  EXPECT_EQ(t.File(fb)->counterpart, fa);
  EXPECT_EQ(t.File(lone)->counterpart, -1);
  // A folder outside the list stays unpaired at -1 and is skipped as well, while the listed X
  // remains in the scan.
  EXPECT_EQ(t.Folder(z)->counterpart, -1);
  EXPECT_NE(t.Folder(z)->skip, 0);
  EXPECT_EQ(t.Folder(x)->skip, 0);
  // The test made the list and disposes of it, so the document lets go of the handle first.
  t.doc()->multItemsArrayH = nullptr;
  DisposeHandle(list);
}

}  // namespace
