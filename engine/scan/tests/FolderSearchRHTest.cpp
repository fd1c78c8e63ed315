// The walk of one side over real trees in a sandbox volume.
#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "FolderSearchRHTestSupport.h"
#include "MacMemory.h"

namespace {

using Names = std::vector<std::string>;

class FolderSearchRHTest : public WalkFixture {
 protected:
  void MakeTree() {
    Dir("Top");
    Dir("Top/b");
    Dir("Top/b/deep");
    Dir("Top/a");
    Dir("Top/Conflicts");
    File("Top/a.txt");
    File("Top/c.txt");
    File("Top/.DS_Store");
    File("Top/a/y");
    File("Top/b/x.txt");
    File("Top/b/deep/z");
    File("Top/Conflicts/inside.txt");
    Fifo("Top/fifo");
    Socket("Top/sock");
    gConflictsFolderName = Uni("Conflicts");
  }
};

TEST_F(FolderSearchRHTest, TwoWayWalkGivesBreadthFirstArraysInCatalogOrder) {
  MakeTree();
  doc_->masterSide = 0;
  ASSERT_TRUE(Walk("Top"));
  EXPECT_EQ(context_->errType, 0);
  // The conflicts folder is recorded while its parent is read, and never read.
  EXPECT_EQ(FolderNames(), (Names{"Top@0", "Conflicts@1", "a@1", "b@1", "deep@2"}));
  // No socket, no FIFO, no .DS_Store in a two-way document.
  EXPECT_EQ(FileNames(), (Names{"Top/a.txt", "Top/c.txt", "a/y", "b/x.txt", "deep/z"}));
  FolderRecord* top = GetFolderRecord(folders_, 0, -1);
  EXPECT_EQ(top->skip, 1);
  EXPECT_EQ(top->exists, 1);
  EXPECT_EQ(top->aORb, 1);
  EXPECT_EQ(top->parentIndex, -1);
  FolderRecord* conflicts = GetFolderRecord(folders_, 1, -1);
  EXPECT_EQ(conflicts->skip, 1);
  EXPECT_EQ(conflicts->parentIndex, 0);
  FolderRecord* b = GetFolderRecord(folders_, FolderIndex("b"), -1);
  EXPECT_EQ(b->skip, 0);
  EXPECT_EQ(b->exists, 1);
  for (SInt32 i = 0; i < FileHeader(files_)->filledFileEntries; ++i) {
    FileRecord* f = GetFileRecord(files_, i, -1);
    EXPECT_EQ(f->flags & (kFileSideA | kFileSideB | kFilePresent), kFileSideA | kFilePresent);
  }
  // .DS_Store, a.txt, c.txt, y, x.txt, z: the FIFO, the socket and the
  // conflicts folder's contents are never met.
  EXPECT_EQ(callbacks_.scannedFiles, 6);
  EXPECT_EQ(callbacks_.scannedFolders, 4);  // a, b, Conflicts, deep
  // The special files are noted beside the arrays with their folder, and
  // every folder read is known to be listed to its end; the conflicts
  // folder, never read, is not.
  Names special;
  for (const SpecialFileFound& found : folders_->specialFiles) {
    EXPECT_EQ(found.folderIndex, 0);
    special.push_back(Utf8(&found.name) + (found.type == S_IFIFO ? "@fifo" : "@sock"));
  }
  std::sort(special.begin(), special.end());
  EXPECT_EQ(special, (Names{"fifo@fifo", "sock@sock"}));
  for (const char* read : {"a", "b", "deep"}) {
    const SInt32 i = FolderIndex(read);
    EXPECT_TRUE(size_t(i) < folders_->listedToEnd.size() && folders_->listedToEnd[size_t(i)]) << read;
  }
  EXPECT_TRUE(folders_->listedToEnd.at(0));
  EXPECT_FALSE(size_t(1) < folders_->listedToEnd.size() && folders_->listedToEnd[1]);  // Conflicts
}

TEST_F(FolderSearchRHTest, MirrorKeepsDSStoreAndReadsAFolderNamedLikeTheConflictsFolder) {
  MakeTree();
  doc_->masterSide = 1;
  doc_->masterCopyFlag = 1;  // delete extra items
  doc_->noMaster = 0;
  ASSERT_TRUE(Walk("Top", 1));
  EXPECT_EQ(FolderNames(), (Names{"Top@0", "a@1", "b@1", "Conflicts@1", "deep@2"}));
  EXPECT_EQ(FileNames(), (Names{"Top/.DS_Store", "Top/a.txt", "Top/c.txt", "a/y", "b/x.txt",
                                "Conflicts/inside.txt", "deep/z"}));
}

TEST_F(FolderSearchRHTest, DSStoreDependsOnTheSyncKind) {
  struct Case {
    UInt16 masterSide;
    UInt8 deleteExtras;
    UInt8 serverB;
    bool kept;
  };
  const Case cases[] = {
      {0, 1, 0, false},  // two-way
      {1, 0, 0, false},  // one-way without deleting extras
      {1, 1, 0, true},   // mirror
      {2, 1, 0, true},   // mirror B to A
      {1, 1, 1, false},  // mirror to a server volume
  };
  Dir("Top");
  File("Top/.DS_Store");
  for (const Case& c : cases) {
    DisposeFileArray(&files_);
    DisposeFolderArray(&folders_);
    files_ = NewFileArray();
    folders_ = NewFolderArray();
    doc_->masterSide = c.masterSide;
    doc_->masterCopyFlag = c.deleteExtras;
    doc_->serverVolumeB = c.serverB;
    ASSERT_TRUE(Walk("Top"));
    EXPECT_EQ(FileHeader(files_)->filledFileEntries, c.kept ? 1 : 0)
        << c.masterSide << " " << int(c.deleteExtras) << " " << int(c.serverB);
  }
}

TEST_F(FolderSearchRHTest, FixedExclusionsAtAVolumeRoot) {
  for (const char* d : {"VOLUMES", "dev", "DEV", "Network", "automount", ".Spotlight-V100",
                        ".fseventsd", "Backups.backupdb", ".vol", "Network Trash Folder",
                        ".FBCLockFolder", "keep"}) {
    Dir(d);
    File(std::string(d) + "/inner");
  }
  Dir("keep/dev");  // not at a root: scanned
  File(".journal");
  File("keep/.journal");
  ASSERT_TRUE(Walk(""));
  Names folders = FolderNames();
  folders.erase(folders.begin());  // the volume root
  EXPECT_EQ(folders, (Names{"DEV@1", "keep@1", "dev@2"}));
  Names files = FileNames();
  EXPECT_EQ(files, (Names{"DEV/inner", "keep/.journal", "keep/inner"}));
  EXPECT_EQ(GetFolderRecord(folders_, 0, -1)->depth, 0);
}

TEST_F(FolderSearchRHTest, NamesEqualUnderHFSPlusAreBothRecorded) {
  Dir("Top");
  File("Top/Same", "1");
  File("Top/same", "22");
  Dir("Top/Sub");
  Dir("Top/sub");
  ASSERT_TRUE(Walk("Top"));
  EXPECT_EQ(FileHeader(files_)->filledFileEntries, 2);
  EXPECT_EQ(FolderHeader(folders_)->count, 3);
}

// Runs `body` as an unprivileged user when the test runs as root, so that
// permissions are enforced.
template <typename Body>
void AsUnprivilegedUser(const std::string& root, Body body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  // Let the user reach the sandbox.
  for (std::string p = root; p.size() > 1; p = p.substr(0, p.find_last_of('/'))) {
    chmod(p.c_str(), 0755);
    if (p.find_last_of('/') == 0) break;
  }
  ASSERT_EQ(setegid(65534), 0);
  ASSERT_EQ(seteuid(65534), 0);
  body();
  ASSERT_EQ(seteuid(0), 0);
  ASSERT_EQ(setegid(0), 0);
}

TEST_F(FolderSearchRHTest, UnreadableFolderIsLoggedAndMarkedNotFullyRead) {
  Dir("Top");
  Dir("Top/locked");
  File("Top/locked/secret");
  Dir("Top/open");
  File("Top/open/f");
  ASSERT_EQ(chmod(P("Top/locked").c_str(), geteuid() == 0 ? 0700 : 0000), 0);
  StartLog(0);
  Boolean ok = false;
  AsUnprivilegedUser(sandbox_.Root(), [&] { ok = Walk("Top"); });
  chmod(P("Top/locked").c_str(), 0755);
  EXPECT_TRUE(ok);
  EXPECT_EQ(context_->errType, 0);
  EXPECT_EQ(context_->badItemPath, nullptr);
  SInt32 locked = FolderIndex("locked");
  ASSERT_GE(locked, 0);
  FolderRecord* r = GetFolderRecord(folders_, locked, -1);
  EXPECT_EQ(r->exists, 1);
  EXPECT_NE(r->flags2 & kFolder2NotFullyRead, 0);
  EXPECT_EQ(GetFolderRecord(folders_, FolderIndex("open"), -1)->flags2 & kFolder2NotFullyRead, 0);
  EXPECT_EQ(GetFolderRecord(folders_, 0, -1)->flags2 & kFolder2NotFullyRead, 0);
  EXPECT_EQ(FileNames(), (Names{"open/f"}));
  std::string expected = "FolderSearchRH:SearchFolder: Permissions-related iterator error 13, "
                         "skipping this folder (dir ID = " +
                         std::to_string(r->dirID) + ", vRef = " + std::to_string(r->vRefNum) +
                         ").";
  std::string log = LogText();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// Makes every new descriptor fail from the first cancel test on, so that the
// top folder's iterator cannot be opened. Never cancels, asks nothing.
class NoDescriptorsCallbacks : public ScanCallbacks {
 public:
  NoDescriptorsCallbacks() { InstallScanCallbacks(this); }
  ~NoDescriptorsCallbacks() override {
    if (limited_) setrlimit(RLIMIT_NOFILE, &saved_);
    InstallScanCallbacks(nullptr);
  }
  Boolean IsScanCancelled() override {
    if (!limited_) {
      limited_ = true;
      getrlimit(RLIMIT_NOFILE, &saved_);
      int probe = open("/dev/null", O_RDONLY);
      close(probe);
      rlimit tight = saved_;
      tight.rlim_cur = rlim_t(probe);
      setrlimit(RLIMIT_NOFILE, &tight);
    }
    return false;
  }
  void CountScannedFolder() override {}
  void CountScannedFile() override {}
  void CountMatchedFolder() override {}
  SInt16 AskAliasResolveError(const FSRef*, OSErr) override { return kAliasSkip; }
  SInt16 AskAliasWithinTopFolder(const FSRef*) override { return kAliasSkip; }
  Boolean AskFolderAlreadyScanned(const FSRef*) override { return false; }
  SInt16 HandleCantFindFolder(Boolean, SInt16, const FolderSpec*) override { return kCantFindStop; }
  bool limited_ = false;
  rlimit saved_{};
};

TEST_F(FolderSearchRHTest, IteratorErrorIsRetriedThenEndsTheWalk) {
  Dir("Top");
  File("Top/f");
  StartLog(0);
  Boolean ok;
  {
    NoDescriptorsCallbacks fail;
    ok = Walk("Top");
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(context_->errType, kScanIteratorError);
  EXPECT_NE(context_->errNo, 0);
  EXPECT_EQ(Utf8(&context_->errItemName), "Top");
  ASSERT_NE(context_->badItemPath, nullptr);
  std::string log = LogText();
  size_t attempts = 0;
  for (size_t at = log.find("from 'FSOpenIterator', msWaitTime"); at != std::string::npos;
       at = log.find("from 'FSOpenIterator', msWaitTime", at + 1))
    ++attempts;
  EXPECT_EQ(attempts, 5u);
  EXPECT_NE(log.find("Iterator still unopened with error"), std::string::npos);
  EXPECT_NE(log.find("There was an 'FSOpenIterator' error, skip = 0, cancelling folder search."),
            std::string::npos);
}

TEST_F(FolderSearchRHTest, SkippedIteratorErrorKeepsGoingAndMarksTheFolder) {
  Dir("Top");
  File("Top/f");
  gSkipFolderIteratorError = true;
  Boolean ok;
  {
    NoDescriptorsCallbacks fail;
    ok = Walk("Top");
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(context_->errType, 0);
  EXPECT_EQ(context_->badItemPath, nullptr);
  EXPECT_NE(GetFolderRecord(folders_, 0, -1)->flags2 & kFolder2NotFullyRead, 0);
}

TEST_F(FolderSearchRHTest, CancelEndsTheWalkWithErrorTypeOne) {
  MakeTree();
  callbacks_.cancelAtTest = 3;
  EXPECT_FALSE(Walk("Top"));
  EXPECT_EQ(context_->errType, kScanCancelled);
  EXPECT_TRUE(gScanCancelled);
}

TEST_F(FolderSearchRHTest, MissingTopFolderIsErrorTypeTen) {
  Dir("Top");
  FSRef top;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P("Top").c_str()), &top, nullptr), noErr);
  ASSERT_EQ(rmdir(P("Top").c_str()), 0);
  EXPECT_FALSE(SearchFolder(context_.get(), &top, 0, 99, folders_, files_, doc_.get(), 1, false,
                            false));
  EXPECT_EQ(context_->errType, kScanCantReadTopFolder);
  EXPECT_EQ(context_->errNo, fnfErr);
}

TEST_F(FolderSearchRHTest, SideBlockOfTheHeaderGetsTheVolumeFigures) {
  Dir("Top");
  ASSERT_TRUE(Walk("Top", 2));
  const FolderSideBlock& b = FolderHeader(folders_)->sides[1];
  EXPECT_NE(b.blockSize, 0u);
  EXPECT_GT(b.totalBlocks, 0u);
  EXPECT_EQ(GetFolderRecord(folders_, 0, -1)->aORb, 2);
}

}  // namespace

namespace {

TEST_F(FolderSearchRHTest, PackagesAndLockedFoldersAreMarked) {
  Dir("Top");
  Dir("Top/Tool.app");
  Dir("Top/Plain");
  Dir("Top/Locked");
  FSRef locked;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P("Top/Locked").c_str()), &locked,
                          nullptr),
            noErr);
  FSCatalogInfo info{};
  info.nodeFlags = kFSNodeLockedMask;
  ASSERT_EQ(FSSetCatalogInfo(&locked, kFSCatInfoNodeFlags, &info), noErr);
  ASSERT_TRUE(Walk("Top"));
  info.nodeFlags = 0;
  ASSERT_EQ(FSSetCatalogInfo(&locked, kFSCatInfoNodeFlags, &info), noErr);
  struct Case {
    const char* name;
    bool package;
    bool locked;
  };
  for (const Case& c : {Case{"Tool.app", true, false}, Case{"Plain", false, false},
                        Case{"Locked", false, true}}) {
    FolderRecord* r = GetFolderRecord(folders_, FolderIndex(c.name), -1);
    EXPECT_EQ((r->flags2 & kFolder2Package) != 0, c.package) << c.name;
    EXPECT_EQ((r->flags1 & kFolder1Locked) != 0, c.locked) << c.name;
  }
}

// A device node is no file: copying one would read the device, or leave an
// empty plain file in its place.
TEST_F(FolderSearchRHTest, DeviceNodesAreNeverRecorded) {
  Dir("Top");
  File("Top/plain");
  if (mknod(P("Top/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
    GTEST_SKIP() << "making a device node is refused here";
  doc_->masterSide = 0;
  ASSERT_TRUE(Walk("Top"));
  EXPECT_EQ(FileNames(), (Names{"Top/plain"}));
  EXPECT_EQ(callbacks_.scannedFiles, 1);
}

// The walk opens the folders at the head of its queue ahead of itself, on
// threads of their own: a tree of many more folders than are open ahead at
// once, two levels deep, one folder with more items than a batch, is still
// recorded breadth first in catalog order, every file under its own folder
// and every folder listed to its end.
TEST_F(FolderSearchRHTest, FoldersOpenedAheadKeepTheBreadthFirstArrays) {
  constexpr int kFolders = 40;
  constexpr int kBigFolder = 5;      // holds more files than one batch
  constexpr int kBigFolderFiles = 130;
  auto Two = [](int i) { return std::string(i < 10 ? "0" : "") + std::to_string(i); };
  auto Three = [&](int i) { return std::string(i < 100 ? "0" : "") + Two(i); };
  Dir("Top");
  File("Top/top.txt");
  Names folders{"Top@0"};
  Names files{"Top/top.txt"};
  Names inner;
  Names innerFiles;
  for (int i = 0; i < kFolders; ++i) {
    const std::string d = "d" + Two(i);
    Dir("Top/" + d);
    Dir("Top/" + d + "/in " + d);
    folders.push_back(d + "@1");
    inner.push_back("in " + d + "@2");
    const int count = i == kBigFolder ? kBigFolderFiles : 2;
    for (int f = 0; f < count; ++f) {
      File("Top/" + d + "/f" + Three(f));
      files.push_back(d + "/f" + Three(f));
    }
    File("Top/" + d + "/in " + d + "/deep");
    innerFiles.push_back("in " + d + "/deep");
  }
  folders.insert(folders.end(), inner.begin(), inner.end());
  files.insert(files.end(), innerFiles.begin(), innerFiles.end());
  doc_->masterSide = 0;
  ASSERT_TRUE(Walk("Top"));
  EXPECT_EQ(context_->errType, 0);
  EXPECT_EQ(FolderNames(), folders);
  EXPECT_EQ(FileNames(), files);
  for (SInt32 i = 0; i < FolderHeader(folders_)->count; ++i)
    EXPECT_TRUE(size_t(i) < folders_->listedToEnd.size() && folders_->listedToEnd[size_t(i)]) << i;
  EXPECT_EQ(callbacks_.scannedFolders, 2 * kFolders);
}

}  // namespace
