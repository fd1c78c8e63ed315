// The helper's side of the block in one process: which requesters may hand
// it a block, the command poll, and its own temp-folder check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppleEvents.h"
#include "EngineGlobals.h"
#include "Files.h"
#include "LogRH.h"
#include "MappedBlockFixture.h"
#include "RHSupport.h"
#include "SandboxRoot.h"
#include "ShmTempFiles.h"
#include "TempFolderRH.h"

namespace fs = std::filesystem;

namespace {

// One pair of program paths and whether the requester counts as the application the helper belongs
// to.
struct BundleCase {
  const char* helper;
  const char* requester;
  bool allowed;
};

class BundlePrograms : public ::testing::TestWithParam<BundleCase> {};

// The helper's own path leads to the bundle around it, and the requester is then measured against
// that bundle, so no installed application is needed.
TEST_P(BundlePrograms, OnlyTheProgramOfTheEnclosingBundleIsTheApplication) {
  const BundleCase& c = GetParam();
  EXPECT_EQ(c.allowed, IsBundleProgram(EnclosingApplicationBundle(c.helper), c.requester))
      << c.helper << " / " << c.requester;
}

constexpr const char* kHelper = "/A/Talvane.app/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper";

// The accepted requester lies directly in Contents/MacOS of the bundle that encloses the helper's.
// The refused ones differ in one point each: another bundle, a subfolder, another folder of the
// same bundle, or an empty program name. In the last two cases the helper has no enclosing folder
// ending in ".app", so even a matching neighbour is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundlePrograms,
    ::testing::Values(BundleCase{kHelper, "/A/Talvane.app/Contents/MacOS/Talvane", true},
                      BundleCase{kHelper, "/A/Other.app/Contents/MacOS/Talvane", false},
                      BundleCase{kHelper, "/A/Talvane.app/Contents/MacOS/sub/Talvane", false},
                      BundleCase{kHelper, "/A/Talvane.app/Contents/SharedSupport/privset", false},
                      BundleCase{kHelper, "/A/Talvane.app/Contents/MacOS/", false},
                      BundleCase{"/usr/bin/TalvaneHelper", "/usr/bin/Talvane", false},
                      BundleCase{"/A/X/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper",
                                 "/A/X/Contents/MacOS/Talvane", false}));

// Makes the block but does not attach the helper, so a test can choose the requester's pid and uid
// or stay detached. What the helper wrote is read through view_, which remains mapped after the
// helper lets go.
class HelperPoll : public MappedBlockTest {
 protected:
  void SetUp() override { MakeBlock("3900000000"); }
  void TearDown() override { UnmapBlock(); }
};

TEST_F(HelperPoll, AttachWritesIdentityUsersAndReady) {
  AttachHelper();
  EXPECT_EQ(std::string(kTalvaneIdentity), ShmIdentity(view_));
  EXPECT_EQ(getuid(), view_->helperUid);
  EXPECT_EQ(geteuid(), view_->helperEuid);
  // Attaching does not claim the block for a user: the owner still reads -1.
  EXPECT_EQ(-1, view_->ownerUid);
  EXPECT_EQ(1u, view_->ready);
}

// While done is set, the last outcome has not been taken yet, so the poll must leave the new
// command alone. Once done is 0 the same command is served: the helper detaches, yet the poll
// returns true because the program goes on.
TEST_F(HelperPoll, CommandWaitsWhileDoneIsSet) {
  AttachHelper();
  view_->request.done = 1;
  view_->request.command = RH_CMD_DISCONNECT;
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_NE(nullptr, gSharedMemPtr);
  EXPECT_EQ(RH_CMD_DISCONNECT, view_->request.command);
  view_->request.done = 0;
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_EQ(nullptr, gSharedMemPtr);
  EXPECT_EQ(1u, view_->request.done);
  EXPECT_EQ(0u, view_->request.command);
}

// Records which block the scan service was called with; a test that expects no call sets it to
// null first.
SharedMemBlock* gServed = nullptr;
void CountScan(SharedMemBlock* block) {
  gServed = block;
  // The service reports its own completion; the test below expects to find this 1 after the poll.
  ShmStore(block->request.done, UInt32(1));
}

TEST_F(HelperPoll, ServiceRunsInsideThePollAndUnknownCommandsAreCleared) {
  AttachHelper();
  SetHelperCommandHandler(RH_CMD_FOLDER_SCAN, CountScan);
  AnnounceShmCommand(view_, RH_CMD_FOLDER_SCAN);
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_NE(nullptr, gServed);
  EXPECT_EQ(1u, view_->request.done);
  EXPECT_EQ(0u, view_->request.command);
  // No handler is set for 9. The command must still be cleared, or it would be met again at the
  // next poll, and done stays 0 because nothing was carried out.
  AnnounceShmCommand(view_, 9);
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_EQ(0u, view_->request.command);
  EXPECT_EQ(0u, view_->request.done);
}

// A false result ends the helper's loop. Both marks must be in the block before it is let go,
// since the helper cannot write them afterwards.
TEST_F(HelperPoll, QuitCommandMarksQuittingAndEndsThePoll) {
  AttachHelper();
  AnnounceShmCommand(view_, RH_CMD_QUIT);
  EXPECT_FALSE(PollSharedMemoryCommand());
  EXPECT_EQ(1u, view_->request.helperQuitting);
  EXPECT_EQ(1u, view_->request.done);
  EXPECT_EQ(nullptr, gSharedMemPtr);
}

// The event arrives with no block attached: it is remembered, the next poll returns false, and the
// block in the folder keeps its zeros.
TEST_F(HelperPoll, QuitEventWhileDetachedTouchesNoBlock) {
  EXPECT_EQ(noErr, HandleQuitEvent(nullptr, nullptr, nullptr));
  EXPECT_FALSE(PollSharedMemoryCommand());
  EXPECT_EQ(0u, view_->request.helperQuitting);
  EXPECT_EQ(0u, view_->request.done);
}

TEST_F(HelperPoll, BlockClaimedByAnotherUserIsLetGoUnserved) {
  AttachHelper();
  SetHelperCommandHandler(RH_CMD_FOLDER_SCAN, CountScan);
  // An earlier test in the same process may have left its pointer here, which would hide whether
  // the service ran.
  gServed = nullptr;
  // A uid one above the helper's real user stands for a foreign owner. The poll still returns
  // true: the block is dropped, the helper keeps running.
  view_->ownerUid = SInt32(getuid()) + 1;
  AnnounceShmCommand(view_, RH_CMD_FOLDER_SCAN);
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_EQ(nullptr, gServed);
  EXPECT_EQ(nullptr, gSharedMemPtr);
}

TEST_F(HelperPoll, DeathOfTheApplicationEndsWaitsAndDetaches) {
  // The child plays the application: it sleeps until killed, so its pid can be handed over as the
  // requester's.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_NE(nullptr, MapSharedMemoryFile(path_, child, getuid()));
  EXPECT_FALSE(HelperShouldStopWaiting());
  // A cancel alone also ends waits; it is taken back so that the later check depends on the death
  // alone.
  view_->request.cancel = 1;
  EXPECT_TRUE(HelperShouldStopWaiting());
  view_->request.cancel = 0;
  kill(child, SIGKILL);
  // A killed child keeps its pid as a zombie until its parent collects it, so it must be reaped
  // before the helper is asked whether it is gone.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(HelperShouldStopWaiting());
  EXPECT_TRUE(PollSharedMemoryCommand());
  EXPECT_EQ(nullptr, gSharedMemPtr);
}

// The file gets its full size back before the owner is tested, so that the second refusal cannot
// come from the length. The third path lies outside the temporary folder. The ready field still
// being 0 shows that no refused attempt wrote to the block.
TEST_F(HelperPoll, BlockOfTheWrongSizeOrOwnerIsNotMapped) {
  ASSERT_EQ(0, truncate(path_.c_str(), 4096));
  EXPECT_EQ(nullptr, MapSharedMemoryFile(path_, getpid(), getuid()));
  ASSERT_EQ(0, truncate(path_.c_str(), kSharedMemLength));
  EXPECT_EQ(nullptr, MapSharedMemoryFile(path_, getpid(), getuid() + 1));
  EXPECT_EQ(nullptr, MapSharedMemoryFile(sandbox_.Path("/Library/3900000000"), getpid(), getuid()));
  EXPECT_EQ(0u, view_->ready);
}

// An 'odoc' naming `path`, as the transport hands it over from `pid` of `uid`.
void MakeOpenEvent(const std::string& path, SInt32 pid, SInt32 uid, AppleEvent* event) {
  AEInitializeDesc(event);
  FSRef ref;
  // The reference is made from an existing file, so the block file must be there before this is
  // called.
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  AEDescList list;
  ASSERT_EQ(noErr, AECreateList(nullptr, 0, false, &list));
  // Index 0 appends to the list.
  ASSERT_EQ(noErr, AEPutPtr(&list, 0, typeFSRef, &ref, sizeof ref));
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, kAutoGenerateReturnID,
                                      kAnyTransactionID, event));
  ASSERT_EQ(noErr, AEPutParamDesc(event, keyDirectObject, &list));
  // The event holds its own copy of the list, so this one can be disposed of now.
  AEDisposeDesc(&list);
  ASSERT_EQ(noErr, AEPutAttributePtr(event, keySenderPIDAttr, typeSInt32, &pid, 4));
  ASSERT_EQ(noErr, AEPutAttributePtr(event, keySenderUIDAttr, typeSInt32, &uid, 4));
}

TEST_F(HelperPoll, RefusedOpenDocumentsLeavesTheAttachedBlock) {
  AttachHelper();
  SharedMemBlock* attached = gSharedMemPtr;
  const std::string other = sandbox_.Path("/.talvane_tmp/3900000001");
  // The second block is a proper one, made in the right folder and at full length, so the refusal
  // can come from the sender alone.
  const int fd = CreateTempChild("3900000001");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ftruncate(fd, kSharedMemLength));
  close(fd);
  // From another user, and from a program outside the helper's bundle.
  for (SInt32 uid : {SInt32(getuid()) + 1, SInt32(getuid())}) {
    AppleEvent event;
    MakeOpenEvent(other, SInt32(getpid()), uid, &event);
    // The first round fails on the user. In the second the uid is right, but the test program is
    // not the application around the helper. Neither may disturb the block already attached.
    EXPECT_EQ(permErr, HandleOpenDocEvent(&event, nullptr, nullptr));
    AEDisposeDesc(&event);
    EXPECT_EQ(attached, gSharedMemPtr);
    EXPECT_EQ(0u, view_->request.done);
  }
}

TEST_F(HelperPoll, OpenDocumentsWithoutItsSenderIsRefused) {
  AppleEvent event;
  MakeOpenEvent(path_, 0, 0, &event);
  // Stripped of the sender the transport records: made in this process.
  AppleEvent bare;
  AEInitializeDesc(&bare);
  AEDescList list;
  // Just the document list is carried over to the bare event; the pid and uid attributes stay
  // behind.
  ASSERT_EQ(noErr, AEGetParamDesc(&event, keyDirectObject, typeAEList, &list));
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, kAutoGenerateReturnID,
                                      kAnyTransactionID, &bare));
  ASSERT_EQ(noErr, AEPutParamDesc(&bare, keyDirectObject, &list));
  EXPECT_NE(noErr, HandleOpenDocEvent(&bare, nullptr, nullptr));
  EXPECT_EQ(nullptr, gSharedMemPtr);
  EXPECT_EQ(0u, view_->ready);
  AEDisposeDesc(&list);
  AEDisposeDesc(&bare);
  AEDisposeDesc(&event);
}

// The phrases arrive with the copy request's globals block; the helper has no
// resources of its own, so a log line written afterwards must not reload them.
TEST(HelperLogBuffers, LineBufferIsMadeOnceAndThePhrasesOfTheRequestStay) {
  // The line buffer and phrases are globals shared by the whole process, so they are saved here
  // and put back at the end. A null buffer makes AllocLogBuffers allocate one.
  UniLine* const saved = gLogLineBuffer;
  gLogLineBuffer = nullptr;
  // The first and last phrases stand for the whole table: loading it again would overwrite both.
  const HFSUniStr255 keptFirst = gLogPhrases[0], keptLast = gLogPhrases[kLogPhraseCount - 1];
  for (HFSUniStr255* phrase : {&gLogPhrases[0], &gLogPhrases[kLogPhraseCount - 1]}) {
    phrase->length = 3;
    phrase->unicode[0] = 'c';
    phrase->unicode[1] = 'o';
    phrase->unicode[2] = 'p';
  }
  AllocLogBuffers();
  UniLine* const made = gLogLineBuffer;
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(0u, made->count);
  AllocLogBuffers();
  EXPECT_EQ(made, gLogLineBuffer);  // an existing buffer is kept
  // A Pascal string: the first byte, 4, is the length, and the same number is expected in the
  // buffer's count.
  const UInt8 line[] = {4, 'l', 'i', 'n', 'e'};
  PutLog(line);
  EXPECT_EQ(made, gLogLineBuffer);
  EXPECT_EQ(4u, gLogLineBuffer->count);
  for (const HFSUniStr255* phrase : {&gLogPhrases[0], &gLogPhrases[kLogPhraseCount - 1]}) {
    ASSERT_EQ(3u, phrase->length);
    EXPECT_EQ(UniChar('p'), phrase->unicode[2]);
  }
  std::free(made);
  gLogLineBuffer = saved;
  gLogPhrases[0] = keptFirst;
  gLogPhrases[kLogPhraseCount - 1] = keptLast;
}

// Needs no shared block: the sandbox supplies the temporary folder, and each test alters it before
// calling the check.
class HelperTempFolder : public ::testing::Test {
 protected:
  std::string Temp() const { return sandbox_.Path("/.talvane_tmp"); }
  SandboxRoot sandbox_;
};

TEST_F(HelperTempFolder, FolderOfOtherBitsIsStillUsed) {
  // 0755 takes away write permission for group and others, which the check reports in the log but
  // accepts.
  chmod(Temp().c_str(), 0755);
  EXPECT_TRUE(CreateTempFolderRH());
}

TEST_F(HelperTempFolder, MissingFolderIsMadeSticky) {
  fs::remove_all(Temp());
  EXPECT_TRUE(CreateTempFolderRH());
  struct stat st{};
  ASSERT_EQ(0, lstat(Temp().c_str(), &st));
  // Compared with the sticky bit included; a folder left as mkdir made it under a umask of 022
  // would show 01755.
  EXPECT_EQ(01777u, st.st_mode & 07777);
}

TEST_F(HelperTempFolder, FileOrLinkInItsPlaceIsReplacedOnce) {
  fs::remove_all(Temp());
  const std::string elsewhere = sandbox_.Path("/Library/elsewhere");
  fs::create_directory(elsewhere);
  // The link points to a real folder, so a check that followed links would accept it. It has to be
  // replaced by a folder of its own.
  fs::create_directory_symlink(elsewhere, Temp());
  EXPECT_TRUE(CreateTempFolderRH());
  EXPECT_FALSE(fs::is_symlink(Temp()));
  EXPECT_TRUE(fs::is_directory(Temp()));
  // Cleared again so that the second half starts with a plain file at the path.
  fs::remove_all(Temp());
  std::ofstream(Temp()) << "x";
  EXPECT_TRUE(CreateTempFolderRH());
  EXPECT_TRUE(fs::is_directory(Temp()));
}

}  // namespace
