// Bootable-copy steps on two sandbox volumes: the queue they make, the root
// and boot-folder attributes, and the bless commands as recorded.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "BootOps.h"
#include "CommandRunner.h"
#include "ItemOpsFixture.h"

namespace {

struct BootFixture : ItemOpsFixture {
  std::string srcVol, dstVol;
  FSVolumeRefNum srcRef = 0, dstRef = 0;
  std::vector<std::vector<std::string>> commands;
  // Read each time a command is recorded, so a test can still set it after SetUp, as the bless
  // cases do.
  int commandStatus = 0;
  CommandRecorder previous;

  void SetUp() override {
    ItemOpsFixture::SetUp();
    srcVol = sandbox.AddFolderVolume("Boot Src");
    // The quotes and the space in this name show that a label reaches the command as one argument,
    // with nothing escaped or split.
    dstVol = sandbox.AddFolderVolume("Boot \"Dst\"");
    srcRef = VolOf(srcVol);
    dstRef = VolOf(dstVol);
    // QueueCopyBootFolders refuses volume 0 and equal volumes, so the later tests mean something
    // only if these three checks hold.
    ASSERT_NE(0, srcRef);
    ASSERT_NE(0, dstRef);
    ASSERT_NE(srcRef, dstRef);
    previous = SetCommandRecorder([this](const std::vector<std::string>& argv, const CommandOptions&) {
      commands.push_back(argv);
      return commandStatus;
    });
  }
  void TearDown() override {
    // The recorder holds a pointer to this fixture, so it must be replaced before the fixture is
    // gone.
    SetCommandRecorder(previous);
    ItemOpsFixture::TearDown();
  }
  // Loads element `index` of the context's queue as the read task does.
  void LoadElement(SInt32 index) {
    QueueElement* e = GetNextFileToCopy(GetMPCopyQueue(ctx), index);
    ASSERT_NE(nullptr, e);
    GetQueueElementName(GetMPCopyQueue(ctx), e, false, &ctx->readFSSName);
    ctx->readFSSVRefNum = e->srcVRefNum;
    ctx->readFSSParID = e->srcDirID;
    // The element's destination directory ID travels in destFolderIndex.
    ctx->readFileDescription.destVRefNum = e->dstVRefNum;
    ctx->readFileDescription.destFolderIndex = e->dstDirID;
    ctx->opWord = e->opWord;
  }
  // The element must exist, so callers check it for null first. Each UTF-16 unit is cut to one
  // char, which is right for the ASCII names used here.
  std::string NameOf(SInt32 index) {
    QueueElement* e = GetNextFileToCopy(GetMPCopyQueue(ctx), index);
    HFSUniStr255 n{};
    GetQueueElementName(GetMPCopyQueue(ctx), e, false, &n);
    std::string s;
    for (UInt16 i = 0; i < n.length; ++i) s.push_back(char(n.unicode[i]));
    return s;
  }
};

// The source has four boot folders and the destination two of them, so just dev and automount are
// queued, after the root permissions.
TEST_F(BootFixture, QueueHoldsRootPermsThenOnlyTheMissingBootFolders) {
  for (const char* n : {"Volumes", "dev", ".vol", "automount"}) ASSERT_EQ(0, mkdir((srcVol + "/" + n).c_str(), 0755));
  for (const char* n : {"Volumes", ".vol"}) ASSERT_EQ(0, mkdir((dstVol + "/" + n).c_str(), 0755));
  HFSUniStr255 a = UniName("Boot Src"), b = UniName("Boot \"Dst\"");
  ASSERT_EQ(noErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), srcRef, dstRef, &a, &b));
  HFSUniStr255 top = UniName("Boot \"Dst\"");
  // Kind 4 adds the delete element at index 3. The same call with kind 1 also returns noErr, and
  // the null at index 4 shows that it added nothing.
  ASSERT_EQ(noErr, QueueFileRemoval(GetMPCopyQueue(ctx), 4, 1, &top));
  ASSERT_EQ(noErr, QueueFileRemoval(GetMPCopyQueue(ctx), 1, 1, &top));  // other kinds: nothing
  struct Want {
    SInt32 op;
    const char* name;
  };
  const Want want[] = {{COPY_BOOT_SRC_DISK_PERMS, "Boot Src"}, {COPY_BOOT_FOLDER, "dev"},
                       {COPY_BOOT_FOLDER, "automount"}, {DELETE_EXTRANEOUS_FILES, "Boot \"Dst\""}};
  for (SInt32 i = 0; i < 4; ++i) {
    QueueElement* e = GetNextFileToCopy(GetMPCopyQueue(ctx), i);
    ASSERT_NE(nullptr, e) << i;
    // The mask leaves only the operation code of opWord to compare.
    EXPECT_EQ(want[i].op, e->opWord & OP_CODE_MASK) << i;
    EXPECT_EQ(want[i].name, NameOf(i)) << i;
    if (want[i].op != DELETE_EXTRANEOUS_FILES) {
      EXPECT_EQ(srcRef, e->srcVRefNum);
      EXPECT_EQ(dstRef, e->dstVRefNum);
      // Directory ID 2 is the root folder of an HFS volume, so these steps work from root to root.
      EXPECT_EQ(2, e->srcDirID);
      EXPECT_EQ(2, e->dstDirID);
    }
  }
  EXPECT_EQ(nullptr, GetNextFileToCopy(GetMPCopyQueue(ctx), 4));
}

TEST_F(BootFixture, VolumeZeroIsRefusedNotTakenAsTheStartupDisk) {
  HFSUniStr255 a = UniName("A");
  EXPECT_EQ(paramErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), srcRef, 0, &a, &a));
  EXPECT_EQ(paramErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), 0, dstRef, &a, &a));
  // One volume as both source and destination is refused as well. The null at index 0 then shows
  // that none of the three calls left a partial queue.
  EXPECT_EQ(paramErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), dstRef, dstRef, &a, &a));
  EXPECT_EQ(nullptr, GetNextFileToCopy(GetMPCopyQueue(ctx), 0));
  struct stat before{}, after{};
  ASSERT_EQ(0, stat(sandbox.Root().c_str(), &before));
  // With setOwners at 0 the step ends quietly without an error, so it must be on for the refusal
  // to show.
  ctx->setOwners = 1;
  ctx->readFSSVRefNum = srcRef;
  ctx->readFileDescription.destVRefNum = 0;
  DoCopyBootSrcDiskPerms(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(7, ctx->readErrorType.load());
  EXPECT_EQ(nsvErr, ctx->readErrorCode.load());
  // The refusal has to come before any change of mode or owner, so the sandbox root must look as
  // it did before the step.
  ASSERT_EQ(0, stat(sandbox.Root().c_str(), &after));
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_EQ(before.st_uid, after.st_uid);
}

TEST_F(BootFixture, RootPermsAndBootFoldersTakeTheSourcesOwnerAndMode) {
  // Owner and group differ, here and on dev, so swapped or default IDs would be noticed. Giving a
  // folder to another user normally needs root.
  ASSERT_EQ(0, chown(srcVol.c_str(), 321, 654));
  ASSERT_EQ(0, chmod(srcVol.c_str(), 01775));
  ASSERT_EQ(0, mkdir((srcVol + "/dev").c_str(), 0755));
  ASSERT_EQ(0, chown((srcVol + "/dev").c_str(), 11, 22));
  ASSERT_EQ(0, chmod((srcVol + "/dev").c_str(), 0555));
  // The step has to get past the lock to change the root's attributes, and must leave the volume
  // root unlocked.
  SetLocked(dstVol, true);
  HFSUniStr255 a = UniName("Boot Src"), b = UniName("Boot \"Dst\"");
  ASSERT_EQ(noErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), srcRef, dstRef, &a, &b));
  ctx->setOwners = 1;
  LoadElement(0);
  DoCopyBootSrcDiskPerms(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  struct stat st{};
  ASSERT_EQ(0, stat(dstVol.c_str(), &st));
  EXPECT_EQ(321u, st.st_uid);
  EXPECT_EQ(654u, st.st_gid);
  // The mask 07777 keeps the sticky bit in the comparison, so 01775 must arrive whole and not as
  // 0775.
  EXPECT_EQ(01775u, st.st_mode & 07777);
  EXPECT_FALSE(IsLocked(dstVol));
  LoadElement(1);
  DoCopyBootFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  // lstat looks at the entry itself, so a link to a folder would not pass as the folder.
  ASSERT_EQ(0, lstat((dstVol + "/dev").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(11u, st.st_uid);
  EXPECT_EQ(22u, st.st_gid);
  EXPECT_EQ(0555u, st.st_mode & 07777);
}

// The same two steps as above, but with setOwners at 0: each is passed over, the queue moves on to
// the next element, and the missing automount folder is not made.
TEST_F(BootFixture, WithoutRootRightsNothingChangesAndNoErrorIsPosted) {
  ASSERT_EQ(0, chmod(srcVol.c_str(), 0700));
  ASSERT_EQ(0, mkdir((srcVol + "/automount").c_str(), 0755));
  HFSUniStr255 a = UniName("Boot Src"), b = UniName("Boot \"Dst\"");
  ASSERT_EQ(noErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), srcRef, dstRef, &a, &b));
  struct stat before{}, after{};
  ASSERT_EQ(0, stat(dstVol.c_str(), &before));
  ctx->setOwners = 0;
  LoadElement(0);
  DoCopyBootSrcDiskPerms(ctx);
  LoadElement(1);
  DoCopyBootFolder(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  ASSERT_EQ(0, stat(dstVol.c_str(), &after));
  EXPECT_EQ(before.st_mode, after.st_mode);
  EXPECT_FALSE(Exists(dstVol + "/automount"));
}

TEST_F(BootFixture, BootFolderNeverFollowsALinkPlantedInItsPlace) {
  ASSERT_EQ(0, mkdir((srcVol + "/dev").c_str(), 0755));
  HFSUniStr255 a = UniName("Boot Src"), b = UniName("Boot \"Dst\"");
  ASSERT_EQ(noErr, QueueCopyBootFolders(GetMPCopyQueue(ctx), srcRef, dstRef, &a, &b));
  const std::string outside = sandbox.Path("/outside");
  ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
  // A boot folder is queued only while the destination lacks it, so the link has to appear after
  // queueing to reach the step.
  ASSERT_EQ(0, symlink(outside.c_str(), (dstVol + "/dev").c_str()));  // planted after queueing
  ctx->setOwners = 1;
  LoadElement(1);
  DoCopyBootFolder(ctx);
  EXPECT_TRUE(ReadErrorPosted());
  EXPECT_EQ(8, ctx->readErrorType.load());
  struct stat st{};
  ASSERT_EQ(0, stat(outside.c_str(), &st));
  // The source's dev is 0755 and this folder 0700, so a mode copied through the link would show
  // here.
  EXPECT_EQ(0700u, st.st_mode & 07777);
}

// One bless call: op, sysVersion and status go in, and the expected arguments are the program,
// options, path and tail in that order.
struct BlessCase {
  const char* label;
  SInt32 op;
  SInt32 sysVersion;
  int status;
  std::vector<std::string> options;  // argv between the program and the path
  std::vector<std::string> tail;     // argv after the path
};

class BlessTest : public BootFixture, public ::testing::WithParamInterface<BlessCase> {};

TEST_P(BlessTest, RecordsTheExactArgumentVectorAndDatesExtensions) {
  const BlessCase& c = GetParam();
  const std::string lib = dstVol + "/System/Library";
  const std::string target = lib + "/CoreServices";
  // The single quotes keep the shell from reading the space and double quotes in the volume's
  // name.
  ASSERT_EQ(0, system(("mkdir -p '" + target + "' '" + lib + "/Extensions'").c_str()));
  timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  // An old date on Extensions lets the last check see that the step dated the folder anew, even
  // when the command fails.
  ASSERT_EQ(0, utimes((lib + "/Extensions").c_str(), old));
  ctx->readFolderFSRef = RefOf(target);
  ctx->opWord = c.op;
  ctx->sysVersionNo = c.sysVersion;
  commandStatus = c.status;
  DoBlessSystemFolder(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  // A failing bless posts no read error: with status 256 the queue still moves on.
  EXPECT_FALSE(ReadErrorPosted());
  ASSERT_EQ(1u, commands.size());
  std::vector<std::string> want{"/usr/sbin/bless"};
  want.insert(want.end(), c.options.begin(), c.options.end());
  want.push_back(target);
  want.insert(want.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(want, commands[0]);
  struct stat st{};
  ASSERT_EQ(0, stat((lib + "/Extensions").c_str(), &st));
  EXPECT_GT(st.st_mtime, 1000000000);
}

// The system version picks the dashes: 0x1040 gives -folder and -label, 0x1060 gives --folder and
// --label. The OS 9 form at 0x1060 has single-dash options but still --label. The failing case
// expects the same arguments as the first, since the status comes back after they are built.
INSTANTIATE_TEST_SUITE_P(
    Forms, BlessTest,
    ::testing::Values(
        BlessCase{"OSX105", BLESS_OSX_FOLDER, 0x1060, 0, {"--folder"}, {"--label", "Boot \"Dst\""}},
        BlessCase{"OSX104", BLESS_OSX_FOLDER, 0x1040, 0, {"-folder"}, {"-label", "Boot \"Dst\""}},
        BlessCase{"OS9", BLESS_OS9_FOLDER, 0x1060, 0, {"-bootBlocks", "-folder9"}, {"--label", "Boot \"Dst\""}},
        BlessCase{"FailingBless", BLESS_OSX_FOLDER, 0x1060, 256, {"--folder"}, {"--label", "Boot \"Dst\""}}),
    [](const auto& info) { return std::string(info.param.label); });

// Three arguments mean the label was dropped, five that the label option and its text were added.
// With this 38-character path 600 characters still fit and 601 do not, while a 2000-character path
// leaves no room for even 100. An empty label is dropped too.
TEST(MakeBlessArgs, LabelLeftOffWhenTheCommandWouldBeTooLong) {
  const std::string path = "/Volumes/X/System/Library/CoreServices";
  EXPECT_EQ((std::vector<std::string>{"/usr/sbin/bless", "--folder", path}),
            MakeBlessArgs(false, 0x1060, path, ""));
  EXPECT_EQ((std::vector<std::string>{"/usr/sbin/bless", "--folder", path}),
            MakeBlessArgs(false, 0x1060, path, std::string(601, 'n')));
  const std::string longPath(2000, 'p');
  EXPECT_EQ(3u, MakeBlessArgs(false, 0x1060, longPath, std::string(100, 'n')).size());
  EXPECT_EQ(5u, MakeBlessArgs(false, 0x1060, path, std::string(600, 'n')).size());
}

TEST(BootStandIns, BlessStandInAcceptsTheCommand) {
  RegisterBootCommandStandIns();
  EXPECT_TRUE(HasCommandStandIn(kBlessProgram));
  EXPECT_EQ(0, RunCommand({kBlessProgram, "--folder", "/x"}));
  RegisterCommandStandIn(kBlessProgram, {});
}

TEST_F(BootFixture, PassedStepsPostTheirWriteMessages) {
  const SInt32 before = ctx->writeMsgPending;
  ctx->readFolderIndex = 1;
  DoPassDeleteCmd(ctx);
  ctx->readFileDescription.destFolderIndex = 1;
  DoPassUpdateDyldCmd(ctx);
  // Each of the two steps adds one pending write message, hence two more than before.
  EXPECT_EQ(before + 2, ctx->writeMsgPending.load());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
}

}  // namespace

namespace {

// A name that did not convert still leaves the separator behind, while a buffer that is too small
// leaves the path alone. In the third case 13 characters, a slash and 6 more make 20, and the
// ending null needs a 21st byte.
TEST(AppendPStrToPathTest, NameAfterASeparatorUnlessItDidNotFit) {
  struct Case {
    const char* path;
    std::string name;  // 255 characters stand for a conversion that did not fit
    size_t size;
    const char* result;
    bool appended;
  };
  const Case cases[] = {
      {"/Volumes/Disk", "System", 64, "/Volumes/Disk/System", true},
      {"/Volumes/Disk", std::string(255, 'x'), 64, "/Volumes/Disk/", false},
      {"/Volumes/Disk", "System", 20, "/Volumes/Disk", false},  // no room: unchanged
      {"", "a", 8, "/a", true},
  };
  for (const Case& c : cases) {
    char path[512];
    std::snprintf(path, sizeof path, "%s", c.path);
    Str255 name;
    // A Str255 keeps its length in the first byte and has no ending null, so 255 is the longest
    // name it can hold.
    name[0] = UInt8(c.name.size());
    std::memcpy(name + 1, c.name.data(), c.name.size());
    EXPECT_EQ(c.appended, bool(AppendPStrToPath(path, c.size, name))) << c.name.size();
    EXPECT_STREQ(c.result, path) << c.name.size();
  }
}

}  // namespace
