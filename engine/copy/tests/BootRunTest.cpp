// A bootable copy from start to end: two sandbox volumes are scanned, the
// builder queues the bootable-copy steps in their places, and the engine
// runs them with the commands recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BootOps.h"
#include "CheckFoldersRH.h"
#include "CommandRunner.h"
#include "DocWinInfo.h"
#include "EngineGlobals.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "MPCopy.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "ScanTreeFixture.h"
#include "TestNames.h"

namespace {

// Runs a bootable copy at two depths. MakeTrees writes both volumes and Scan fills the folder and
// file arrays and the job, in that order. A test then either builds the queue alone with
// BuildCopyQueue and lists it through Read, or starts the engine with QueueFilesToCopyLocal and
// waits in PollToEnd. The arrays, job and queue belong to the fixture, and TearDown disposes of a
// started run before the arrays it was given.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// One queue element as the tests compare it: the operation code without its other bits, and the
// name as plain text.
struct Op {
  SInt32 code;
  std::string name;
};

class BootRun : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string src, dst;
  std::unique_ptr<DocWinInfo> doc = std::make_unique<DocWinInfo>();
  std::unique_ptr<FolderScanContext> scan = std::make_unique<FolderScanContext>();
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();
  // Stays null until a test starts the engine, which is how TearDown knows whether there is a run
  // to dispose of.
  MPCopyContext* run = nullptr;
  UInt8 savedSkipSpace = 0;
  std::mutex commandsLock;  // the read and write tasks both run commands
  std::vector<std::vector<std::string>> commands;
  CommandRecorder previous;

  void SetUp() override {
    src = sandbox.AddFolderVolume("Boot Src");
    dst = sandbox.AddFolderVolume("Boot Dst");
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    ZeroMPQueue(queue.get());
    savedSkipSpace = gSkipSpaceCheck;
    // A global shared with other tests, so TearDown puts the old value back.
    gSkipSpaceCheck = 1;
    // Every command is answered with 0, so the engine goes on as if each had succeeded, and no
    // real tool is started.
    previous = SetCommandRecorder([this](const std::vector<std::string>& argv, const CommandOptions&) {
      std::lock_guard<std::mutex> hold(commandsLock);
      commands.push_back(argv);
      return 0;
    });
  }
  void TearDown() override {
    SetCommandRecorder(previous);
    if (run) {
      EXPECT_EQ(noErr, DisposeMPCopy(run));
    }
    DeleteMPQueueFile(queue.get());
    DisposeFolderArray(&scan->folders);
    DisposeFileArray(&scan->files);
    DisposeScanContextLists(scan.get());
    gSkipSpaceCheck = savedSkipSpace;
  }
  void MakeTrees() {
    const time_t base = 1700000000;
    for (const char* d : {"Volumes", "dev", ".vol", "automount"}) ASSERT_EQ(0, mkdir((src + "/" + d).c_str(), 0755));
    // The destination lacks dev and automount, so exactly these two must be queued as boot
    // folders.
    for (const char* d : {"Volumes", ".vol"}) ASSERT_EQ(0, mkdir((dst + "/" + d).c_str(), 0755));
    PutDatedFile(src, "System/Library/CoreServices/boot.efi", "boot", base);
    // The scan's ownership check reads the source's system extensions folder.
    ASSERT_EQ(0, mkdir((src + "/System/Library/Extensions").c_str(), 0755));
    // The source's cache is an hour newer than the destination's, so by date alone it would be
    // copied. That makes its absence from the queue a real check of the exclusion.
    PutDatedFile(src, "private/var/db/dyld/dyld_shared_cache_x86_64", "new cache", base + 3600);
    PutDatedFile(src, "private/var/db/dyld/shared_region_roots.txt", "roots", base + 3600);
    PutDatedFile(dst, "private/var/db/dyld/dyld_shared_cache_x86_64", "old cache", base);
  }
  // Scans the two volume roots as a bootable copy from the source.
  void Scan() {
    FSRef refs[2];
    FSCatalogInfo info[2]{};
    const std::string roots[2] = {src, dst};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(roots[i].c_str()), &refs[i], nullptr));
      ASSERT_EQ(noErr, FSGetCatalogInfo(&refs[i], kFSCatInfoVolume | kFSCatInfoNodeID, &info[i], nullptr, nullptr,
                                        nullptr));
    }
    // The scan is given these settings through doc and the queue builder through job, so the kind
    // and master side set here must match those set on job below.
    doc->syncKind = 4;
    doc->masterSide = 1;
    doc->masterCopyFlag = 1;
    scan->sysVersion = 0x1068;
    scan->copyOpenFiles = 1;
    ASSERT_TRUE(CheckFoldersRH(scan.get(), &refs[0], info[0].volume, info[0].nodeID, &refs[1], info[1].volume,
                               info[1].nodeID, doc.get()))
        << scan->errType << " " << scan->errNo;
    job->masterSide = 1;
    job->syncKind = 4;
    job->bootableCopy = 1;
    job->extAttrMode = 1;
    const HFSUniStr255 nameA = UniName("Boot Src"), nameB = UniName("Boot Dst");
    // The names go in as raw HFSUniStr255 records of 512 bytes, a 2-byte length and 255 two-byte
    // units. The first therefore ends at 1560 + 512 = 2072, just where the second starts.
    std::memcpy(job->head + 1560, &nameA, sizeof nameA);
    std::memcpy(job->head + 2072, &nameB, sizeof nameB);
  }
  // Walks the queue by index until the null that marks its end, without running anything.
  std::vector<Op> Read(MPQueue* q) {
    std::vector<Op> ops;
    for (SInt32 i = 0;; ++i) {
      QueueElement* e = GetNextFileToCopy(q, i);
      if (e == nullptr) break;
      HFSUniStr255 n{};
      GetQueueElementName(q, e, false, &n);
      ops.push_back({e->opWord & OP_CODE_MASK, UniText(n)});
    }
    return ops;
  }
  // Waits for the run to finish, stop or post an error, since a posted error would otherwise keep
  // the loop waiting. After 20000 rounds of at least 1 ms, some 20 seconds, it gives up and
  // returns 0, which no caller can take for a finished run.
  UInt32 PollToEnd() {
    CopyStatus status{};
    for (int i = 0; i < 20000; ++i) {
      const UInt32 flags = GetCopyStatus(run, &status);
      if (flags & (kCopyFinished | kCopyStopped | kCopyReadErrorPosted | kCopyWriteErrorPosted)) return flags;
      usleep(1000);
    }
    return 0;
  }
};

TEST_F(BootRun, QueueHoldsTheBootStepsInTheirPlaces) {
  // A failed ASSERT in a helper leaves only that helper. This wrapper ends the test as well, so
  // nothing goes on with half-made trees.
  ASSERT_NO_FATAL_FAILURE(MakeTrees());
  ASSERT_NO_FATAL_FAILURE(Scan());
  // Takes the two volume references from the scanned folders, so it must follow Scan. It has to
  // come before the queue is built, since a reference of 0 is refused for the boot folders.
  SetBootVolumeRefs(job.get(), scan->folders);
  ASSERT_NE(0, job->srcVRefNum);
  ASSERT_NE(0, job->destVRefNum);
  // The last value is the user ID: 0 builds the queue as for root, whoever runs the test.
  QueueBuildContext ctx{queue.get(), job.get(), scan->folders, scan->files, nullptr, nullptr, 0x1068, 0};
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  const std::vector<Op> ops = Read(queue.get());
  // With six elements the first three and last three do not overlap, and n - 3 cannot wrap below
  // zero.
  ASSERT_GE(ops.size(), 6u);
  // Root permissions and the missing boot folders come before any folder is made.
  EXPECT_EQ(COPY_BOOT_SRC_DISK_PERMS, ops[0].code);
  EXPECT_EQ("Boot Src", ops[0].name);
  EXPECT_EQ(COPY_BOOT_FOLDER, ops[1].code);
  EXPECT_EQ("dev", ops[1].name);
  EXPECT_EQ(COPY_BOOT_FOLDER, ops[2].code);
  EXPECT_EQ("automount", ops[2].name);
  // The last three kinds: cache update, bless, extraneous files.
  const size_t n = ops.size();
  EXPECT_EQ(UPDATE_DYLD_CACHE, ops[n - 3].code);
  EXPECT_EQ("Boot Dst", ops[n - 3].name);
  EXPECT_EQ(BLESS_OSX_FOLDER, ops[n - 2].code);
  EXPECT_EQ("CoreServices", ops[n - 2].name);
  EXPECT_EQ(DELETE_EXTRANEOUS_FILES, ops[n - 1].code);
  EXPECT_EQ("Boot Dst", ops[n - 1].name);
  // The master's cache is never copied; the rest of its folder is.
  bool copiesRoots = false;
  for (const Op& op : ops) {
    // rfind with start 0 matches only at the beginning, so this catches any cache file whatever
    // its architecture suffix.
    EXPECT_FALSE(op.code == COPY_FILE && op.name.rfind("dyld_shared_cache", 0) == 0) << op.name;
    copiesRoots |= op.code == COPY_FILE && op.name == "shared_region_roots.txt";
  }
  EXPECT_TRUE(copiesRoots);
  // Exactly one bless of either kind may be queued, since a second would bless another folder or
  // the same one again.
  EXPECT_EQ(1, std::count_if(ops.begin(), ops.end(), [](const Op& op) { return op.code == BLESS_OS9_FOLDER ||
                                                                                op.code == BLESS_OSX_FOLDER; }));
}

TEST_F(BootRun, NotRootOrNotBootableQueuesNoBootSteps) {
  ASSERT_NO_FATAL_FAILURE(MakeTrees());
  ASSERT_NO_FATAL_FAILURE(Scan());
  SetBootVolumeRefs(job.get(), scan->folders);
  // A non-root run queues no bless; another kind queues no boot step at all.
  QueueBuildContext ctx{queue.get(), job.get(), scan->folders, scan->files, nullptr, nullptr, 0x1068, 501};
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));
  for (const Op& op : Read(queue.get())) EXPECT_NE(BLESS_OSX_FOLDER, op.code);
  // The first queue is deleted and zeroed before the second build, or its elements would be read
  // again below.
  DeleteMPQueueFile(queue.get());
  ZeroMPQueue(queue.get());
  job->syncKind = 2;
  job->bootableCopy = 0;
  // Built as root this time, so the missing boot steps come from the kind of copy and not from the
  // user.
  QueueBuildContext other{queue.get(), job.get(), scan->folders, scan->files, nullptr, nullptr, 0x1068, 0};
  ASSERT_EQ(noErr, BuildCopyQueue(&other, nullptr));
  for (const Op& op : Read(queue.get())) {
    EXPECT_NE(COPY_BOOT_SRC_DISK_PERMS, op.code);
    EXPECT_NE(COPY_BOOT_FOLDER, op.code);
    EXPECT_NE(UPDATE_DYLD_CACHE, op.code);
    EXPECT_NE(BLESS_OSX_FOLDER, op.code);
    EXPECT_NE(DELETE_EXTRANEOUS_FILES, op.code);
  }
}

TEST_F(BootRun, RunCarriesTheStepsOutAndRecordsTheirCommands) {
  if (geteuid() != 0) GTEST_SKIP() << "the bless step is queued for root runs only";
  ASSERT_NO_FATAL_FAILURE(MakeTrees());
  ASSERT_NO_FATAL_FAILURE(Scan());
  // This call builds the queue and starts the engine on it. Unlike QueueBuildContext it takes no
  // user ID, hence the check for a root run above.
  run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
  ASSERT_NE(nullptr, run);
  const UInt32 flags = PollToEnd();
  // PollToEnd also returns on an error or a stop, so the finished flag is tested by itself and the
  // others are printed in hex.
  ASSERT_TRUE(flags & kCopyFinished) << std::hex << flags;
  EXPECT_TRUE(Exists(dst + "/dev"));
  EXPECT_TRUE(Exists(dst + "/automount"));
  EXPECT_TRUE(Exists(dst + "/System/Library/CoreServices/boot.efi"));
  // Only the running system's tools, with the destination's paths. The
  // read task blesses while the write task updates the cache: either may
  // come first.
  std::sort(commands.begin(), commands.end());
  // Listed in sorted order to match: "/usr/bin" comes before "/usr/sbin". Comparing whole lists
  // also fails on an extra command or argument.
  const std::vector<std::vector<std::string>> want = {
      {"/usr/bin/update_dyld_shared_cache", "-force", "-root", dst},
      {"/usr/sbin/bless", "--folder", dst + "/System/Library/CoreServices", "--label", "Boot Dst"},
  };
  EXPECT_EQ(want, commands);
  // The engine's stand-ins take these programs where no recorder does.
  EXPECT_TRUE(HasCommandStandIn(kBlessProgram));
}

}  // namespace
