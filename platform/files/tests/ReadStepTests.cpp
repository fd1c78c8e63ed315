// The calls a reader makes for one file in a row (iterate its forks, open
// the data fork, read it, ask for its date): each sees what was changed
// outside the layer before it, whatever the calls before it saw.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "KeptFolders.h"
#include "Metadata.h"
#include "SandboxRoot.h"

namespace {

class ReadStepTest : public ::testing::TestWithParam<bool> {
 protected:
  SandboxRoot sandbox;
  std::unique_ptr<FSKeepFolderDescriptors> keep;
  FSRef ref{};
  std::string File() { return sandbox.Path("/d/file"); }

  void SetUp() override {
    if (GetParam()) keep = std::make_unique<FSKeepFolderDescriptors>();
    ASSERT_EQ(mkdir(sandbox.Path("/d").c_str(), 0755), 0);
    WriteFile(File(), "0123456789");
    ref = RefOf(File());
  }

  // The data fork's size, as the first step of an iteration gives it.
  SInt64 IterateDataFork() {
    CatPositionRec pos{};
    HFSUniStr255 name;
    SInt64 size = -1;
    EXPECT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
    EXPECT_EQ(name.length, 0);
    return size;
  }

  OSErr OpenData(FSIORefNum* fork) {
    *fork = 0;
    return FSOpenFork(&ref, 0, nullptr, fsRdPerm, fork);
  }

  static std::string ReadAll(FSIORefNum fork) {
    char buf[64];
    ByteCount n = 0;
    const OSErr err = FSReadFork(fork, fsFromStart, 0, sizeof buf, buf, &n);
    EXPECT_TRUE(err == noErr || err == eofErr);
    return std::string(buf, n);
  }

  // Another file of other content put in place of the file under its name.
  void ReplaceOutside(const std::string& content) {
    const std::string other = sandbox.Path("/d/other");
    WriteFile(other, content);
    ASSERT_EQ(rename(other.c_str(), File().c_str()), 0);
  }
};

TEST_P(ReadStepTest, AFileReplacedAfterItsForksWereIteratedIsNotOpenedAsTheOld) {
  EXPECT_EQ(IterateDataFork(), 10);
  ReplaceOutside("another file");
  FSIORefNum fork = 0;
  EXPECT_EQ(OpenData(&fork), fnfErr);
  EXPECT_EQ(fork, 0);
}

TEST_P(ReadStepTest, AFileReplacedByALinkAfterItsForksWereIteratedIsNotFollowed) {
  const std::string target = sandbox.Path("/target");
  WriteFile(target, "outside");
  EXPECT_EQ(IterateDataFork(), 10);
  ASSERT_EQ(unlink(File().c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), File().c_str()), 0);
  FSIORefNum fork = 0;
  EXPECT_EQ(OpenData(&fork), fnfErr);
}

// A pipe put in the file's place is not opened as the file, nor does the
// open wait for a writer of it.
TEST_P(ReadStepTest, AFileReplacedByAPipeAfterItsForksWereIteratedIsNotOpened) {
  EXPECT_EQ(IterateDataFork(), 10);
  ASSERT_EQ(unlink(File().c_str()), 0);
  ASSERT_EQ(mkfifo(File().c_str(), 0644), 0);
  FSIORefNum fork = 0;
  EXPECT_EQ(OpenData(&fork), fnfErr);
}

TEST_P(ReadStepTest, AFileRenamedAfterItsForksWereIteratedIsOpenedAtItsNewName) {
  EXPECT_EQ(IterateDataFork(), 10);
  const std::string renamed = sandbox.Path("/d/renamed");
  ASSERT_EQ(rename(File().c_str(), renamed.c_str()), 0);
  WriteFile(File(), "a new file under the old name");
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  EXPECT_EQ(ReadAll(fork), "0123456789");
  EXPECT_EQ(PathOf(ref), renamed);
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

TEST_P(ReadStepTest, TheIterationOfAnotherFileOpensNothingOfIt) {
  const std::string otherPath = sandbox.Path("/d/second");
  WriteFile(otherPath, "second");
  const FSRef first = ref;
  ref = RefOf(otherPath);
  EXPECT_EQ(IterateDataFork(), 6);
  ref = first;
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  EXPECT_EQ(ReadAll(fork), "0123456789");
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

// The folder moved away and another made in its place with a file of the
// same name: the forks read are the file's, in the moved folder.
TEST_P(ReadStepTest, AFolderMovedAndReplacedBetweenTwoStepsLeavesTheFileItsOwn) {
  EXPECT_EQ(IterateDataFork(), 10);
  const std::string moved = sandbox.Path("/moved");
  ASSERT_EQ(rename(sandbox.Path("/d").c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(sandbox.Path("/d").c_str(), 0755), 0);
  WriteFile(File(), "the new folder's file");
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  EXPECT_EQ(ReadAll(fork), "0123456789");
  EXPECT_EQ(FSCloseFork(fork), noErr);
  EXPECT_EQ(PathOf(ref), moved + "/file");
  CatPositionRec pos{};
  HFSUniStr255 name;
  SInt64 size = -1;
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(size, 10);
}

// The date and size asked for while the fork is open are the file's now.
TEST_P(ReadStepTest, AChangeInPlaceWhileTheForkIsOpenIsSeen) {
  EXPECT_EQ(IterateDataFork(), 10);
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  FSCatalogInfo before{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod | kFSCatInfoDataSizes, &before, nullptr,
                             nullptr, nullptr),
            noErr);
  EXPECT_EQ(UInt64(before.dataLogicalSize), 10u);
  WriteFile(File(), "rewritten in place, longer");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
  FSCatalogInfo after{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod | kFSCatInfoDataSizes, &after, nullptr,
                             nullptr, nullptr),
            noErr);
  EXPECT_EQ(UInt64(after.dataLogicalSize), 26u);
  const UInt32 was = before.contentModDate.lowSeconds, now = after.contentModDate.lowSeconds;
  EXPECT_NE(now, was);
  EXPECT_EQ(now, UInt32(1000000000u + 2082844800u));
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

// The file the open fork reads is gone from the reference's place: asking
// for the reference's date says so, as it does with no fork open.
TEST_P(ReadStepTest, AFileReplacedWhileItsForkIsOpenIsReportedGone) {
  EXPECT_EQ(IterateDataFork(), 10);
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  ReplaceOutside("another file");
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr), fnfErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

TEST_P(ReadStepTest, AFileDeletedWhileItsForkIsOpenIsReportedGone) {
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  ASSERT_EQ(unlink(File().c_str()), 0);
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr), fnfErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

// Once the fork is closed, a date is the file's at its place again, not the
// closed descriptor's.
TEST_P(ReadStepTest, AfterTheForkClosesTheDateIsReadAtTheFilesPlace) {
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  EXPECT_EQ(FSCloseFork(fork), noErr);
  ReplaceOutside("another file");
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr), fnfErr);
}

// A fork this thread opened on another file answers nothing for this one.
TEST_P(ReadStepTest, AnOpenForkOfAnotherFileAnswersNothingForThisOne) {
  const std::string otherPath = sandbox.Path("/d/second");
  WriteFile(otherPath, "second file");
  FSRef other = RefOf(otherPath);
  FSIORefNum fork = 0;
  ASSERT_EQ(FSOpenFork(&other, 0, nullptr, fsRdPerm, &fork), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt64(info.dataLogicalSize), 10u);
  EXPECT_EQ(FSCloseFork(fork), noErr);
}

// A resource fork written through the layer on another file, whose sidecar
// is then moved beside this one from outside the layer.
void PlantResourceFork(SandboxRoot& sandbox, const std::string& file, const std::string& bytes) {
  const std::string donor = sandbox.Path("/d/donor");
  WriteFile(donor, "");
  FSRef donorRef = RefOf(donor);
  HFSUniStr255 rsrc;
  ASSERT_EQ(FSGetResourceForkName(&rsrc), noErr);
  FSIORefNum fork = 0;
  ASSERT_EQ(FSOpenFork(&donorRef, rsrc.length, rsrc.unicode, fsWrPerm, &fork), noErr);
  ByteCount n = 0;
  ASSERT_EQ(FSWriteFork(fork, fsFromStart, 0, bytes.size(), bytes.data(), &n), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);
  const std::string leaf = file.substr(file.rfind('/') + 1);
  ASSERT_EQ(rename(sandbox.Path("/d/._donor").c_str(), sandbox.Path("/d/._" + leaf).c_str()), 0);
}

// The forks' second step, after the first and a read of the data fork: a
// sidecar that came since is found.
TEST_P(ReadStepTest, ASidecarMadeOutsideAfterTheDataForkWasReadIsFound) {
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt64(info.rsrcLogicalSize), 0u);
  CatPositionRec pos{};
  HFSUniStr255 name;
  SInt64 size = -1;
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  FSIORefNum fork = 0;
  ASSERT_EQ(OpenData(&fork), noErr);
  EXPECT_EQ(ReadAll(fork), "0123456789");
  ASSERT_EQ(FSCloseFork(fork), noErr);
  PlantResourceFork(sandbox, File(), "rsrc");
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(HostName(name), "RESOURCE_FORK");
  EXPECT_EQ(size, 4);
  EXPECT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), errFSNoMoreItems);
}

// A file renamed with its sidecar between the two steps: the second finds
// both at the new name; one replaced there is not taken for it.
TEST_P(ReadStepTest, TheForksOfAFileRenamedOrReplacedBetweenTwoStepsAreItsOwn) {
  PlantResourceFork(sandbox, File(), "fork");
  CatPositionRec pos{};
  HFSUniStr255 name;
  SInt64 size = -1;
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(size, 10);
  const std::string renamed = sandbox.Path("/d/renamed");
  ASSERT_EQ(rename(File().c_str(), renamed.c_str()), 0);
  ASSERT_EQ(rename(sandbox.Path("/d/._file").c_str(), sandbox.Path("/d/._renamed").c_str()), 0);
  WriteFile(File(), "");  // another file under the old name, without a fork
  ASSERT_EQ(FSIterateForks(&ref, &pos, &name, &size, nullptr), noErr);
  EXPECT_EQ(HostName(name), "RESOURCE_FORK");
  EXPECT_EQ(size, 4);

  CatPositionRec again{};
  ASSERT_EQ(FSIterateForks(&ref, &again, &name, &size, nullptr), noErr);
  EXPECT_EQ(size, 10);
  ReplaceOutside("replaced");
  ASSERT_EQ(rename(File().c_str(), renamed.c_str()), 0);  // now over the file itself
  EXPECT_EQ(FSIterateForks(&ref, &again, &name, &size, nullptr), fnfErr);
}

// A file that grew outside between the catalog information and the forks'
// first step: the step gives its size now.
TEST_P(ReadStepTest, TheDataForkSizeIsTheFilesNowAfterItsCatalogInformation) {
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt64(info.dataLogicalSize), 10u);
  WriteFile(File(), "0123456789abcdef");
  EXPECT_EQ(IterateDataFork(), 16);
}

// Looking up a file in its folder by the folder's reference, after the
// folder was opened (and, with descriptors kept, its descriptor kept).
class FolderLookupTest : public ReadStepTest {
 protected:
  FSRef folder{};
  void SetUp() override {
    ReadStepTest::SetUp();
    folder = RefOf(sandbox.Path("/d"));
    FSIORefNum fork = 0;
    ASSERT_EQ(OpenData(&fork), noErr);
    ASSERT_EQ(FSCloseFork(fork), noErr);
  }
};

TEST_P(FolderLookupTest, AFileOfAFolderRenamedOutsideIsReportedAtItsNewPath) {
  const std::string moved = sandbox.Path("/moved");
  ASSERT_EQ(rename(sandbox.Path("/d").c_str(), moved.c_str()), 0);
  FSRef child{};
  ASSERT_EQ(Child(folder, "file", &child), noErr);
  EXPECT_EQ(PathOf(child), moved + "/file");
}

TEST_P(FolderLookupTest, AFolderDeletedOutsideFindsNothingInTheOneMadeInItsPlace) {
  const std::string d = sandbox.Path("/d");
  ASSERT_EQ(unlink(File().c_str()), 0);
  ASSERT_EQ(rmdir(d.c_str()), 0);
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  WriteFile(File(), "in the new folder");
  FSRef child{};
  EXPECT_EQ(Child(folder, "file", &child), fnfErr);
}

TEST_P(FolderLookupTest, AFileReplacedOutsideIsFoundAsTheNewOne) {
  ReplaceOutside("another file");
  FSRef child{};
  ASSERT_EQ(Child(folder, "file", &child), noErr);
  FSCatalogInfo byFolder{}, byPath{};
  ASSERT_EQ(FSGetCatalogInfo(&child, kFSCatInfoNodeID | kFSCatInfoDataSizes, &byFolder, nullptr,
                             nullptr, nullptr),
            noErr);
  const FSRef now = RefOf(File());
  ASSERT_EQ(FSGetCatalogInfo(&now, kFSCatInfoNodeID, &byPath, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(UInt32(byFolder.nodeID), UInt32(byPath.nodeID));
  EXPECT_EQ(UInt64(byFolder.dataLogicalSize), 12u);
}

// Names HFS+ holds equal, and sidecar names, are still answered as before.
TEST_P(FolderLookupTest, OtherCaseAndSidecarNamesAreAnsweredAsBefore) {
  FSRef child{};
  ASSERT_EQ(Child(folder, "FILE", &child), noErr);
  EXPECT_EQ(PathOf(child), File());
  PlantResourceFork(sandbox, File(), "rsrc");
  EXPECT_EQ(Child(folder, "._file", &child), fnfErr);
  EXPECT_EQ(Child(folder, "gone", &child), fnfErr);
}

// A folder of <root>/Volumes looked up there is the root of its own volume,
// and a folder below a folder of the startup volume's root is an ordinary one.
TEST_P(FolderLookupTest, AFolderOfTheVolumesFolderIsTheRootOfItsVolume) {
  const std::string inner = sandbox.AddFolderVolume("Inner");
  ASSERT_EQ(mkdir(sandbox.Path("/d/sub").c_str(), 0755), 0);
  const std::string loose = sandbox.Path("/Volumes/loose");
  WriteFile(loose, "a file among the volumes");
  FSRef volumes = RefOf(sandbox.Path("/Volumes"));
  FSRef looseRef = RefOf(loose);
  FSIORefNum fork = 0;  // keeps the descriptor of <root>/Volumes
  ASSERT_EQ(FSOpenFork(&looseRef, 0, nullptr, fsRdPerm, &fork), noErr);
  ASSERT_EQ(FSCloseFork(fork), noErr);
  FSRef child{};
  ASSERT_EQ(Child(volumes, "Inner", &child), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&child, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                             nullptr),
            noErr);
  EXPECT_EQ(UInt32(info.nodeID), UInt32(fsRtDirID));
  EXPECT_NE(SInt16(info.volume), SInt16(-100));
  EXPECT_EQ(PathOf(child), inner);
  ASSERT_EQ(Child(folder, "sub", &child), noErr);
  ASSERT_EQ(FSGetCatalogInfo(&child, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                             nullptr),
            noErr);
  EXPECT_EQ(SInt16(info.volume), SInt16(-100));
  EXPECT_EQ(PathOf(child), sandbox.Path("/d/sub"));
}

// The names of an attribute list of `n` bytes.
std::vector<std::string> NamesIn(const char* buf, ssize_t n) {
  std::vector<std::string> names;
  for (ssize_t at = 0; at < n;) {
    names.emplace_back(buf + at);
    at += ssize_t(names.back().size()) + 1;
  }
  return names;
}

// The engine's listing of a file's attributes: its path made, then listed.
std::vector<std::string> ListedThroughPath(const FSRef& ref, void (*between)(const std::string&)) {
  UInt8 path[4096];
  if (FSRefMakePath(&ref, path, sizeof path) != noErr) return {};
  const char* p = reinterpret_cast<const char*>(path);
  if (between) between(p);
  char buf[1024];
  const ssize_t n = MetaListXattrs(p, buf, sizeof buf);
  std::vector<std::string> names = NamesIn(buf, n);
  std::sort(names.begin(), names.end());
  return names;
}

// An attribute set outside the layer after the catalog information was read
// (which hands its listing on) and before the path is made is listed.
TEST_P(ReadStepTest, AnAttributeSetOutsideBeforeThePathIsMadeIsListed) {
  ASSERT_EQ(0, lsetxattr(File().c_str(), "user.first", "1", 1, 0));
  usleep(150'000);  // the change time settles: the listing is handed on
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  ASSERT_EQ(0, lsetxattr(File().c_str(), "user.second", "2", 1, 0));
  EXPECT_EQ(ListedThroughPath(ref, nullptr), (std::vector<std::string>{"first", "second"}));
}

// Another metadata call between the path and the listing ends the look the
// path handed on: a change after it is seen.
TEST_P(ReadStepTest, AMetadataCallBetweenThePathAndTheListingEndsTheLook) {
  ASSERT_EQ(0, lsetxattr(File().c_str(), "user.first", "1", 1, 0));
  usleep(150'000);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(ListedThroughPath(ref,
                              [](const std::string& p) {
                                UInt8 finder[32];
                                EXPECT_EQ(MetaGetFinderInfo(p.c_str(), finder), noErr);
                                EXPECT_EQ(0, lsetxattr(p.c_str(), "user.second", "2", 1, 0));
                              }),
            (std::vector<std::string>{"first", "second"}));
}

// The look a path hands on is of that item only.
TEST_P(ReadStepTest, TheLookAPathHandsOnIsOfThatItemOnly) {
  const std::string other = sandbox.Path("/d/other");
  WriteFile(other, "x");
  ASSERT_EQ(0, lsetxattr(other.c_str(), "user.other", "1", 1, 0));
  UInt8 path[4096];
  ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
  char buf[256];
  ASSERT_EQ(MetaListXattrs(other.c_str(), buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "other");
}

// A file read as the copy reads it: looked up in its folder, its catalog
// information read (which looks for its sidecar), its data fork iterated,
// opened, read and closed; then, after whatever changed outside, the forks'
// second step and the listing of its attributes.
class SidecarStepTest : public FolderLookupTest {
 protected:
  FSRef child{};
  CatPositionRec pos{};

  // Finds the file in its folder and reads its catalog information.
  void FindFile() {
    ASSERT_EQ(Child(folder, "file", &child), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&child, kFSCatInfoRsrcSizes | kFSCatInfoFinderInfo, &info, nullptr,
                               nullptr, nullptr),
              noErr);
  }

  void ReadDataFork() {
    ASSERT_NO_FATAL_FAILURE(FindFile());
    HFSUniStr255 name;
    SInt64 size = -1;
    ASSERT_EQ(FSIterateForks(&child, &pos, &name, &size, nullptr), noErr);
    EXPECT_EQ(size, 10);
    FSIORefNum fork = 0;
    ASSERT_EQ(FSOpenFork(&child, 0, nullptr, fsRdPerm, &fork), noErr);
    EXPECT_EQ(ReadAll(fork), "0123456789");
    ASSERT_EQ(FSCloseFork(fork), noErr);
  }

  // The folder back to the file alone, as a new file.
  void ResetFolder() {
    for (const char* leaf : {"file", "._file", "other", "._other", "renamed", "donor"})
      (void)unlink(sandbox.Path(std::string("/d/") + leaf).c_str());
    WriteFile(File(), "0123456789");
    pos = CatPositionRec{};
  }

  // The resource fork's size the forks' second step gives (0: none).
  SInt64 SecondStep() {
    HFSUniStr255 name;
    SInt64 size = -1;
    const OSErr err = FSIterateForks(&child, &pos, &name, &size, nullptr);
    if (err == errFSNoMoreItems) return 0;
    EXPECT_EQ(err, noErr);
    EXPECT_EQ(HostName(name), "RESOURCE_FORK");
    EXPECT_EQ(FSIterateForks(&child, &pos, &name, &size, nullptr), errFSNoMoreItems);
    return size;
  }

  // The attribute listing that follows, as the copy makes it: under the
  // vouch the layer gives when its second step saw no sidecar. *vouched
  // tells whether it gave one.
  std::vector<std::string> ListAfterSecondStep(bool* vouched) {
    UInt8 path[4096];
    if (FSRefMakePath(&child, path, sizeof path) != noErr) return {};
    const char* p = reinterpret_cast<const char*>(path);
    *vouched = FSFoundFileHasNoSidecar(&child, p);
    std::optional<MetaAssumeNoSidecar> noSidecar;
    if (*vouched) noSidecar.emplace(p);
    char buf[1024];
    const ssize_t n = MetaListXattrs(p, buf, sizeof buf);
    return NamesIn(buf, n);
  }
};

// With nothing changed, the second step and the listing take the answer the
// catalog information's look found (with the folder's descriptor kept), and
// the layer vouches for it once.
// A folder changed just before the look is looked at again.
TEST_P(SidecarStepTest, WithNothingChangedTheFirstLookAnswersOnce) {
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled folder" : "folder changed just before");
    ResetFolder();
    if (settled) usleep(150'000);  // the folder's change time settles
    ReadDataFork();
    EXPECT_EQ(SecondStep(), 0);
    bool vouched = false;
    EXPECT_TRUE(ListAfterSecondStep(&vouched).empty());
    EXPECT_EQ(vouched, settled && GetParam());
    EXPECT_FALSE(FSFoundFileHasNoSidecar(&child, File().c_str()));
  }
}

// Changes made outside between the read of the data fork and the second
// step: each is seen, and a sidecar is only ever taken for the file's own.
TEST_P(SidecarStepTest, AChangeInTheFolderBetweenTheStepsIsSeen) {
  struct Case {
    const char* what;
    void (*change)(SandboxRoot& sandbox, const std::string& file);
    SInt64 forkSize;  // the second step's resource fork
  };
  const Case cases[] = {
      {"a sidecar planted beside the file",
       [](SandboxRoot& sb, const std::string& file) { PlantResourceFork(sb, file, "rsrc"); }, 4},
      {"a sidecar planted beside another file",
       [](SandboxRoot& sb, const std::string&) {
         WriteFile(sb.Path("/d/other"), "other");
         PlantResourceFork(sb, sb.Path("/d/other"), "rsrc");
       },
       0},
      {"the file renamed, another with a sidecar put under its name",
       [](SandboxRoot& sb, const std::string& file) {
         ASSERT_EQ(rename(file.c_str(), sb.Path("/d/renamed").c_str()), 0);
         WriteFile(file, "");
         PlantResourceFork(sb, file, "rsrc");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFolder();
    usleep(150'000);  // the folder's change time settles: the first look is kept
    ReadDataFork();
    c.change(sandbox, File());
    EXPECT_EQ(SecondStep(), c.forkSize);
    bool vouched = true;
    const std::vector<std::string> names = ListAfterSecondStep(&vouched);
    EXPECT_FALSE(vouched);
    EXPECT_EQ(std::count(names.begin(), names.end(), kMetaResourceForkName), c.forkSize ? 1 : 0);
  }
}

// A sidecar there when the file was found is read at the second step, and
// one removed since is no longer.
TEST_P(SidecarStepTest, ASidecarFoundWithTheFileIsReadUnlessRemovedSince) {
  PlantResourceFork(sandbox, File(), "rsrc");
  usleep(150'000);  // the folder's change time settles: the first look is kept
  ReadDataFork();
  EXPECT_EQ(SecondStep(), 4);
  bool vouched = true;
  EXPECT_EQ(ListAfterSecondStep(&vouched), (std::vector<std::string>{kMetaResourceForkName}));
  EXPECT_FALSE(vouched);

  pos = CatPositionRec{};
  ReadDataFork();
  ASSERT_EQ(unlink(sandbox.Path("/d/._file").c_str()), 0);
  EXPECT_EQ(SecondStep(), 0);
  EXPECT_TRUE(ListAfterSecondStep(&vouched).empty());
  EXPECT_FALSE(vouched);
}

// The vouch is for the file's own path only.
TEST_P(SidecarStepTest, TheVouchIsForTheFilesPathOnly) {
  usleep(150'000);  // the folder's change time settles: the first look is kept
  ReadDataFork();
  EXPECT_EQ(SecondStep(), 0);
  EXPECT_FALSE(FSFoundFileHasNoSidecar(&child, sandbox.Path("/d/other").c_str()));
  EXPECT_FALSE(FSFoundFileHasNoSidecar(&child, File().c_str()));  // asked once already
}

// The data fork's step opening the fork as it gives it, right after the
// file was found by its catalog information, as the copy reads a file.
class OpeningStepTest : public SidecarStepTest {
 protected:
  // The data fork's step: its error, *size, and the fork it opened (0: none).
  OSErr DataStep(SInt64* size, FSIORefNum* fork) {
    HFSUniStr255 name;
    name.length = 99;
    *size = -1;
    const OSErr err = FSIterateForksOpeningData(&child, &pos, &name, size, fork);
    if (err == noErr) {
      EXPECT_EQ(name.length, 0);
    }
    return err;
  }

  // Reads the open fork to its end, then asks for its date as the copy's
  // watch does after each piece; closes it.
  std::string ReadToEndAndWatch(FSIORefNum fork) {
    std::string bytes = ReadAll(fork);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&child, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr),
              noErr);
    EXPECT_EQ(FSCloseFork(fork), noErr);
    return bytes;
  }

  // The file found, its data fork opened by its step and read to the end.
  void ReadDataAsTheCopyDoes() {
    FindFile();
    SInt64 size = -1;
    FSIORefNum fork = 0;
    ASSERT_EQ(DataStep(&size, &fork), noErr);
    ASSERT_NE(fork, 0);
    EXPECT_EQ(ReadToEndAndWatch(fork), "0123456789");
  }

  // The whole read of the file, its forks' last step included.
  void ReadFileAsTheCopyDoes() {
    ASSERT_NO_FATAL_FAILURE(ReadDataAsTheCopyDoes());
    EXPECT_EQ(SecondStep(), 0);
  }
};

TEST_P(OpeningStepTest, TheDataForkComesOpenFromItsStep) {
  FindFile();
  WriteFile(File(), "0123456789abcdef");  // grown in place since it was found
  SInt64 size = -1;
  FSIORefNum fork = 0;
  ASSERT_EQ(DataStep(&size, &fork), noErr);
  EXPECT_EQ(size, 16);
  ASSERT_NE(fork, 0);
  EXPECT_EQ(ReadToEndAndWatch(fork), "0123456789abcdef");
  EXPECT_EQ(SecondStep(), 0);
}

// What is put in the file's place between its finding and the data fork's
// step is never opened as it: the step then takes the ordinary way, which
// finds the file renamed, or says it is gone.
TEST_P(OpeningStepTest, WhatTakesTheFilesPlaceBeforeTheStepIsNotOpened) {
  struct Case {
    const char* what;
    void (*change)(SandboxRoot& sandbox, const std::string& file);
    OSErr err;          // the step's answer
    const char* bytes;  // what FSOpenFork then reads (null: it fails)
  };
  const Case cases[] = {
      {"another file",
       [](SandboxRoot& sb, const std::string& file) {
         WriteFile(sb.Path("/d/other"), "another file");
         ASSERT_EQ(rename(sb.Path("/d/other").c_str(), file.c_str()), 0);
       },
       fnfErr, nullptr},
      {"a link to a file outside",
       [](SandboxRoot& sb, const std::string& file) {
         WriteFile(sb.Path("/target"), "outside");
         ASSERT_EQ(unlink(file.c_str()), 0);
         ASSERT_EQ(symlink(sb.Path("/target").c_str(), file.c_str()), 0);
       },
       fnfErr, nullptr},
      {"a pipe",
       [](SandboxRoot&, const std::string& file) {
         ASSERT_EQ(unlink(file.c_str()), 0);
         ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
       },
       fnfErr, nullptr},
      {"a new file, the file renamed",
       [](SandboxRoot& sb, const std::string& file) {
         ASSERT_EQ(rename(file.c_str(), sb.Path("/d/renamed").c_str()), 0);
         WriteFile(file, "a new file under the old name");
       },
       noErr, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFolder();
    (void)unlink(sandbox.Path("/target").c_str());
    FindFile();
    c.change(sandbox, File());
    SInt64 size = -1;
    FSIORefNum fork = 0;
    EXPECT_EQ(DataStep(&size, &fork), c.err);
    EXPECT_EQ(fork, 0);
    if (!c.bytes) continue;
    EXPECT_EQ(size, 10);
    ASSERT_EQ(FSOpenFork(&child, 0, nullptr, fsRdPerm, &fork), noErr);
    EXPECT_EQ(ReadToEndAndWatch(fork), c.bytes);
    EXPECT_EQ(PathOf(child), sandbox.Path("/d/renamed"));
  }
}

// An empty data fork, and the resource fork, come from their steps unopened.
TEST_P(OpeningStepTest, OnlyADataForkWithBytesComesOpen) {
  PlantResourceFork(sandbox, File(), "rsrc");
  WriteFile(File(), "");
  FindFile();
  SInt64 size = -1;
  FSIORefNum fork = 1;
  ASSERT_EQ(DataStep(&size, &fork), noErr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(fork, 0);
  HFSUniStr255 name;
  fork = 1;
  ASSERT_EQ(FSIterateForksOpeningData(&child, &pos, &name, &size, &fork), noErr);
  EXPECT_EQ(HostName(name), "RESOURCE_FORK");
  EXPECT_EQ(size, 4);
  EXPECT_EQ(fork, 0);
  EXPECT_EQ(FSIterateForksOpeningData(&child, &pos, &name, &size, &fork), errFSNoMoreItems);

  // A file emptied after it was found is looked at through the open.
  ResetFolder();
  FindFile();
  WriteFile(File(), "");
  fork = 1;
  ASSERT_EQ(DataStep(&size, &fork), noErr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(fork, 0);
}

// A file whose catalog information listed no attribute, unchanged since up
// to the look after its read, with no sidecar at the forks' last step, is
// known to have none; the layer says so once.
TEST_P(OpeningStepTest, AFileWithNoAttributeIsKnownToHaveNoneOnce) {
  usleep(150'000);  // the file's and the folder's change times settle
  ReadFileAsTheCopyDoes();
  EXPECT_EQ(FSFoundFileHasNoAttributes(&child), GetParam());
  EXPECT_FALSE(FSFoundFileHasNoAttributes(&child));
  EXPECT_FALSE(FSFoundFileHasNoSidecar(&child, File().c_str()));  // taken with it
}

// Whatever leaves it unknown whether the file has attributes makes the
// layer say nothing, and leaves the sidecar's answer to the caller.
TEST_P(OpeningStepTest, AnAttributeOrAChangeNotProvedAbsentIsNeverAnsweredAway) {
  struct Case {
    const char* what;
    const char* own;   // an attribute the file has when it is found (null: none)
    bool settle;       // the file's change time settles before it is found
    const char* late;  // an attribute set after it was found, before its read
    bool watch;        // its date is asked after the read
  };
  const Case cases[] = {
      {"an attribute of its own", "user.own", true, nullptr, true},
      {"an attribute set after the listing", nullptr, true, "user.late", true},
      {"a change time too recent when listed", nullptr, false, nullptr, true},
      {"no look after the read", nullptr, true, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFolder();
    if (c.own) {
      ASSERT_EQ(0, lsetxattr(File().c_str(), c.own, "1", 1, 0));
    }
    if (c.settle) usleep(150'000);
    FindFile();
    if (c.late) {
      ASSERT_EQ(0, lsetxattr(File().c_str(), c.late, "1", 1, 0));
    }
    SInt64 size = -1;
    FSIORefNum fork = 0;
    ASSERT_EQ(DataStep(&size, &fork), noErr);
    ASSERT_NE(fork, 0);
    EXPECT_EQ(ReadAll(fork), "0123456789");
    if (c.watch) {
      FSCatalogInfo info{};
      EXPECT_EQ(FSGetCatalogInfo(&child, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr),
                noErr);
    }
    EXPECT_EQ(FSCloseFork(fork), noErr);
    EXPECT_EQ(SecondStep(), 0);
    EXPECT_FALSE(FSFoundFileHasNoAttributes(&child));
    EXPECT_EQ(FSFoundFileHasNoSidecar(&child, File().c_str()), c.settle && GetParam());
  }
}

// A sidecar made beside the file after its read is never answered away.
TEST_P(OpeningStepTest, ASidecarMadeAfterTheReadIsNeverAnsweredAway) {
  usleep(150'000);
  ASSERT_NO_FATAL_FAILURE(ReadDataAsTheCopyDoes());
  PlantResourceFork(sandbox, File(), "rsrc");
  EXPECT_EQ(SecondStep(), 4);
  EXPECT_FALSE(FSFoundFileHasNoAttributes(&child));
}

INSTANTIATE_TEST_SUITE_P(FolderDescriptors, OpeningStepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Kept") : std::string("NotKept");
                         });

// Two files of one folder read in a row, as the copy reads them: the look
// the first one's last step takes at the folder stands in for the second
// one's look at it before its lookup. What changed in the folder in between
// is seen all the same.
class NextFileTest : public OpeningStepTest {
 protected:
  std::string Second() { return sandbox.Path("/d/second"); }

  void SetUp() override {
    OpeningStepTest::SetUp();
    WriteFile(Second(), "second file");
  }

  // Reads `leaf` of the folder as the copy does, up to its last step; the
  // resource fork's size that step gives.
  SInt64 ReadInFolder(const std::string& leaf, std::string* bytes) {
    pos = CatPositionRec{};
    EXPECT_EQ(Child(folder, leaf, &child), noErr);
    FSCatalogInfo info{};
    EXPECT_EQ(FSGetCatalogInfo(&child, kFSCatInfoRsrcSizes | kFSCatInfoFinderInfo, &info, nullptr,
                               nullptr, nullptr),
              noErr);
    SInt64 size = -1;
    FSIORefNum fork = 0;
    EXPECT_EQ(DataStep(&size, &fork), noErr);
    if (fork == 0) {
      EXPECT_EQ(FSOpenFork(&child, 0, nullptr, fsRdPerm, &fork), noErr);
    }
    *bytes = ReadToEndAndWatch(fork);
    return SecondStep();
  }

  bool Vouched() { return FSFoundFileHasNoSidecar(&child, PathOf(child).c_str()); }
};

TEST_P(NextFileTest, AChangeBetweenTwoFilesOfAFolderIsSeen) {
  struct Case {
    const char* what;
    void (*change)(SandboxRoot& sandbox, const std::string& second);
    const char* bytes;  // what the second file's read gives
    SInt64 forkSize;    // its resource fork
  };
  const Case cases[] = {
      {"nothing", [](SandboxRoot&, const std::string&) {}, "second file", 0},
      {"a sidecar planted beside the second file",
       [](SandboxRoot& sb, const std::string& second) { PlantResourceFork(sb, second, "rsrc"); },
       "second file", 4},
      {"the second file replaced",
       [](SandboxRoot& sb, const std::string& second) {
         WriteFile(sb.Path("/d/other"), "another second");
         ASSERT_EQ(rename(sb.Path("/d/other").c_str(), second.c_str()), 0);
       },
       "another second", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFolder();
    (void)unlink(sandbox.Path("/d/._second").c_str());
    WriteFile(Second(), "second file");
    usleep(150'000);  // the folder's change time settles: the looks are kept
    std::string bytes;
    EXPECT_EQ(ReadInFolder("file", &bytes), 0);
    EXPECT_EQ(bytes, "0123456789");
    c.change(sandbox, Second());
    EXPECT_EQ(ReadInFolder("second", &bytes), c.forkSize);
    EXPECT_EQ(bytes, c.bytes);
    // A sidecar's answer is kept only when nothing changed in the folder.
    EXPECT_EQ(Vouched(), GetParam() && c.forkSize == 0 && std::string(c.what) == "nothing");
  }
}

// A folder changed just before the first file's last step: its look there
// is too recent for the second file's sidecar answer to be kept.
TEST_P(NextFileTest, AFolderChangedJustBeforeTheLookKeepsNoAnswer) {
  usleep(150'000);
  std::string bytes;
  pos = CatPositionRec{};
  ASSERT_EQ(Child(folder, "file", &child), noErr);
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&child, kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr), noErr);
  SInt64 size = -1;
  FSIORefNum fork = 0;
  ASSERT_EQ(DataStep(&size, &fork), noErr);
  ASSERT_NE(fork, 0);
  EXPECT_EQ(ReadToEndAndWatch(fork), "0123456789");
  WriteFile(sandbox.Path("/d/new"), "new");  // the folder changes
  EXPECT_EQ(SecondStep(), 0);
  EXPECT_FALSE(Vouched());
  EXPECT_EQ(ReadInFolder("second", &bytes), 0);
  EXPECT_EQ(bytes, "second file");
  EXPECT_FALSE(Vouched());
  usleep(150'000);
  EXPECT_EQ(ReadInFolder("file", &bytes), 0);
  EXPECT_EQ(ReadInFolder("second", &bytes), 0);
  EXPECT_EQ(Vouched(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(FolderDescriptors, NextFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Kept") : std::string("NotKept");
                         });

INSTANTIATE_TEST_SUITE_P(FolderDescriptors, SidecarStepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Kept") : std::string("NotKept");
                         });

INSTANTIATE_TEST_SUITE_P(FolderDescriptors, FolderLookupTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Kept") : std::string("NotKept");
                         });

INSTANTIATE_TEST_SUITE_P(FolderDescriptors, ReadStepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Kept") : std::string("NotKept");
                         });

}  // namespace
