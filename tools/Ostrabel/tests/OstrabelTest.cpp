/*
 * Runs MountWithFile and DoAEOpenDoc against real files in a sandbox folder, with a fake mounter
 * in place of gio. Write turns a block into a mount-description file at path_, the call under test
 * reads it, and Mounter keeps the block it is handed and counts the calls. Tests then compare the
 * result code, the captured block and what is left on disk. Event tests that name files wrap them
 * in an OpenEvent and replace the process-wide mounter, which TearDown puts back.
 */
#include "Ostrabel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "AppleEvents.h"
#include "Files.h"
#include "MountFile.h"
#include "Processes.h"
#include "SandboxRoot.h"

namespace {

// Stores a Pascal string: the length byte, then the characters without a terminator. The target
// needs size + 1 bytes and the length must fit in one byte; Write keeps to 31 characters, so at
// most 32 bytes are touched.
void SetP(UInt8* p, const std::string& s) {
  p[0] = static_cast<UInt8>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

// A mount block of `n` bytes: user name field at 40, password field at 80.
std::vector<UInt8> Block(size_t n = 100) {
  // Bytes not set below stay zero, so both name fields start as empty Pascal strings and the flags
  // start clear.
  std::vector<UInt8> b(n, 0);
  WriteHost16(b.data() + kAFPLengthOffset, static_cast<SInt16>(n));
  WriteHost16(b.data() + kAFPUserNameOffset, 40);
  WriteHost16(b.data() + kAFPUserPasswordOffset, 80);
  return b;
}

class OstrabelTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  std::string path_ = sandbox_.Path("/1-rmount");
  std::vector<UInt8> mounted_;
  int mounts_ = 0;

  void Write(const std::string& user, const std::string& password,
             const std::vector<UInt8>& block) {
    // ASSERT_TRUE returns from this helper only, so a test goes on after a failed write and
    // reports it as a failure.
    VolumeRecord r{};
    r.volumeID = 0x01020304;
    SetP(r.account, user.substr(0, 31));
    SetP(r.password, password.substr(0, 31));
    ASSERT_TRUE(WriteMountDescriptionFile(
        path_, BuildMountDescription(r, block.data(), static_cast<UInt32>(block.size()), 1)));
  }
  // The returned mounter holds this fixture's address, so it must not be called after the test
  // ends. It sets a volume reference only on success, following the VolumeMounter contract; -5
  // serves as the negative reference.
  VolumeMounter Mounter(OSErr result) {
    return [this, result](const std::vector<UInt8>& block, SInt16* vRefNum) {
      ++mounts_;
      mounted_ = block;
      if (result == noErr) *vRefNum = -5;
      return result;
    };
  }
  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Reads the Pascal string at an offset of the captured block: the length byte sits at offset,
  // the text one byte later. A mount must have been captured first.
  std::string At(size_t offset) const {
    return std::string(reinterpret_cast<const char*>(mounted_.data() + offset + 1),
                       mounted_[offset]);
  }
};

TEST_F(OstrabelTest, MountsWithTheCredentialsAndRemovesTheFile) {
  Write("alice", "12345678", Block());
  EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kMountedAndRemoved);
  ASSERT_EQ(mounts_, 1);
  EXPECT_EQ(mounted_.size(), 100u);
  EXPECT_EQ(At(40), "alice");
  EXPECT_EQ(At(80), "12345678");  // eight characters stay in the block's own field
  // Block left the flags at zero, so the low bit was set on the way to the mounter.
  EXPECT_EQ(ReadHost16(mounted_.data() + kAFPFlagsOffset) & 1, 1);
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

TEST_F(OstrabelTest, ALongPasswordGoesAfterTheBlock) {
  Write("bob", "123456789", Block());
  EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kMountedAndRemoved);
  // The password needs 10 bytes with its length byte, but the block grows by a whole 32-byte
  // field: 100 + 32 = 132. The length field must follow, and the password offset moves from 80 to
  // 100, the old end.
  ASSERT_EQ(mounted_.size(), 132u);
  EXPECT_EQ(ReadHost16(mounted_.data() + kAFPLengthOffset), 132);
  EXPECT_EQ(ReadHost16(mounted_.data() + kAFPUserPasswordOffset), 100);
  EXPECT_EQ(At(100), "123456789");
}

TEST_F(OstrabelTest, AFailedMountLeavesOnlyThePid) {
  Write("carol", "pw", Block());
  EXPECT_EQ(MountWithFile(path_, Mounter(ioErr)), kNotMounted);
  const std::string bytes = FileBytes();
  // Must be an ASSERT: the memcmp below reads four bytes.
  ASSERT_EQ(bytes.size(), 4u);
  const UInt32 pid = static_cast<UInt32>(getpid());
  // Built by shifts, so the expected order is high byte first whatever the host's byte order:
  // process ID 0x1234 gives 00 00 12 34.
  const unsigned char expect[4] = {static_cast<unsigned char>(pid >> 24),
                                   static_cast<unsigned char>(pid >> 16),
                                   static_cast<unsigned char>(pid >> 8),
                                   static_cast<unsigned char>(pid)};
  EXPECT_EQ(std::memcmp(bytes.data(), expect, 4), 0);
}

TEST_F(OstrabelTest, FileOfExactly628BytesPassesTheSizeCheck) {
  // One byte of mount information cannot hold a block: refused after the size check.
  Write("u", "p", std::vector<UInt8>(1, 0));
  // The description adds 627 bytes to the block, so a one-byte block gives 628, the smallest size
  // accepted.
  EXPECT_EQ(FileBytes().size(), 628u);
  EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kBadMountInfo);
  EXPECT_EQ(mounts_, 0);
}

TEST_F(OstrabelTest, RefusesFilesItShouldNotTrust) {
  // Too short.
  {
    // Created with mode 0600, so the size alone is the reason for the refusal.
    const int fd = open(path_.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(fd, std::string(627, '\0').data(), 627), 627);
    close(fd);
    EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kFileTooShort);
    EXPECT_EQ(FileBytes().size(), 627u);  // untouched
    unlink(path_.c_str());
  }
  // Readable by others.
  Write("u", "p", Block());
  chmod(path_.c_str(), 0644);
  EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kNotOwnFile);
  EXPECT_EQ(FileBytes().size(), 100u + 627u);
  unlink(path_.c_str());
  // A link to another file.
  const std::string other = sandbox_.Path("/2-rmount");
  Write("u", "p", Block());
  // A valid file moves to the other name and a link takes its place, so only the link can cause
  // the refusal. The target must keep its full size afterwards.
  ASSERT_EQ(rename(path_.c_str(), other.c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), path_.c_str()), 0);
  EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kStatFailed);
  struct stat st {};
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100 + 627);
  EXPECT_EQ(mounts_, 0);
}

TEST_F(OstrabelTest, RefusesABlockWhoseFieldsLieOutside) {
  struct Case {
    // In order: a length past the 100 bytes present, a user field too near the end at 90, a
    // password field too near the end at 95, a negative offset, and a length of only 20.
    SInt16 length, user, password;
  } cases[] = {{2000, 40, 80}, {100, 90, 50}, {100, 40, 95}, {100, -4, 50}, {20, 4, 8}};
  for (const Case& c : cases) {
    auto block = Block();
    WriteHost16(block.data() + kAFPLengthOffset, c.length);
    WriteHost16(block.data() + kAFPUserNameOffset, c.user);
    WriteHost16(block.data() + kAFPUserPasswordOffset, c.password);
    Write("u", "p", block);
    EXPECT_EQ(MountWithFile(path_, Mounter(noErr)), kBadMountInfo) << c.length << " " << c.user;
    unlink(path_.c_str());
  }
  EXPECT_EQ(mounts_, 0);
}

// An 'odoc' event naming the files, as Launch Services sends it.
struct OpenEvent {
  AppleEvent event;
  // Builds the event for the given paths, which must exist for FSPathMakeRef to succeed. A null
  // senderUID adds no sender attribute. EXPECT is used because ASSERT returns from the function,
  // which a constructor does not allow.
  OpenEvent(const std::vector<std::string>& paths, const SInt32* senderUID) {
    AEInitializeDesc(&event);
    ProcessSerialNumber self{0, kCurrentProcess};
    AEAddressDesc target;
    EXPECT_EQ(noErr, AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target));
    EXPECT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target,
                                        kAutoGenerateReturnID, kAnyTransactionID, &event));
    AEDisposeDesc(&target);
    AEDescList files;
    EXPECT_EQ(noErr, AECreateList(nullptr, 0, false, &files));
    for (const std::string& path : paths) {
      FSRef ref;
      EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
      // Index 0 appends, so the list keeps the order of the paths.
      EXPECT_EQ(noErr, AEPutPtr(&files, 0, typeFSRef, &ref, sizeof ref));
    }
    EXPECT_EQ(noErr, AEPutParamDesc(&event, keyDirectObject, &files));
    AEDisposeDesc(&files);
    if (senderUID != nullptr) {
      EXPECT_EQ(noErr, AEPutAttributePtr(&event, keySenderUIDAttr, typeSInt32, senderUID, 4));
    }
  }
  ~OpenEvent() { AEDisposeDesc(&event); }
};

class OstrabelEventTest : public OstrabelTest {
 protected:
  // The replaced mounter outlives a test unless reset, and the lambdas here refer to the fixture
  // or to locals of the test.
  void TearDown() override { SetOstrabelMounter(nullptr); }
  bool Exists(const std::string& path) const {
    struct stat st {};
    // Uses lstat so that a dangling link still counts as present.
    return lstat(path.c_str(), &st) == 0;
  }
};

TEST_F(OstrabelEventTest, AnOpenEventNamingTwoFilesMountsBothInOrder) {
  const std::string second = sandbox_.Path("/2-rmount");
  Write("first", "p", Block());
  // Write has a single target, path_, so the first file is moved away before the second is
  // written.
  ASSERT_EQ(rename(path_.c_str(), second.c_str()), 0);
  Write("second", "p", Block());
  std::vector<std::string> users;
  SetOstrabelMounter([&users](const std::vector<UInt8>& block, SInt16* vRefNum) {
    // The user name field is at 40: its length byte is block[40] and its text starts at 41.
    users.emplace_back(reinterpret_cast<const char*>(block.data() + 41), block[40]);
    *vRefNum = -5;
    return noErr;
  });
  const SInt32 me = static_cast<SInt32>(getuid());
  // The file named 2 is listed before the file named 1, so the expected order proves that the list
  // decides, not the names.
  OpenEvent open({second, path_}, &me);
  AppleEvent reply;
  AEInitializeDesc(&reply);
  EXPECT_EQ(noErr, DoAEOpenDoc(&open.event, &reply, nullptr));
  EXPECT_EQ(users, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(Exists(second));
  EXPECT_FALSE(Exists(path_));
}

TEST_F(OstrabelEventTest, AnEventFromAnotherUserIsNotHandled) {
  Write("u", "p", Block());
  SetOstrabelMounter(Mounter(noErr));
  const SInt32 other = static_cast<SInt32>(getuid()) + 1;
  OpenEvent open({path_}, &other);
  AppleEvent reply;
  AEInitializeDesc(&reply);
  EXPECT_EQ(errAEEventNotHandled, DoAEOpenDoc(&open.event, &reply, nullptr));
  EXPECT_EQ(mounts_, 0);
  EXPECT_EQ(FileBytes().size(), 100u + 627u);  // not even read
}

TEST_F(OstrabelEventTest, AnEventWithAParameterLeftUnreadIsRefused) {
  Write("u", "p", Block());
  SetOstrabelMounter(Mounter(noErr));
  OpenEvent open({path_}, nullptr);
  const SInt32 extra = 1;
  // This parameter is one the handler does not read; the refusal must come before the mounter is
  // called.
  ASSERT_EQ(noErr, AEPutParamPtr(&open.event, FourCC("xtra"), typeSInt32, &extra, 4));
  AppleEvent reply;
  AEInitializeDesc(&reply);
  EXPECT_EQ(errAEParamMissed, DoAEOpenDoc(&open.event, &reply, nullptr));
  EXPECT_EQ(mounts_, 0);
}

TEST_F(OstrabelEventTest, AnEventWithoutFilesReturnsTheParameterError) {
  ProcessSerialNumber self{0, kCurrentProcess};
  AEAddressDesc target;
  ASSERT_EQ(noErr, AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target));
  AppleEvent event, reply;
  AEInitializeDesc(&reply);
  // The event gets no direct object, so the handler's lookup of the file list is what fails, and
  // its error is returned unchanged.
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target,
                                      kAutoGenerateReturnID, kAnyTransactionID, &event));
  EXPECT_EQ(errAEDescNotFound, DoAEOpenDoc(&event, &reply, nullptr));
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
}

}  // namespace
