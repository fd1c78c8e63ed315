/*
 * Checks how a mount description is built, scrambled and written. The helpers make a volume record
 * and a 64-byte block, BuildMountDescription joins them into an image, and the tests unscramble
 * the two credential slots with the record's volume ID to read them back. The fixture tests pass
 * images to WriteMountDescriptionFile and look at what is left on disk. The scramble key and the
 * system call table are shared by the whole process, so a test that changes one puts it back
 * before it ends.
 */
#include "MountFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

// Writes a length byte and then the characters, with no terminator. The caller must have s.size()
// + 1 bytes at p, and s may hold 255 characters at most, since the length is cut to one byte while
// the copy is not.
void SetP(UInt8* p, const std::string& s) {
  p[0] = static_cast<UInt8>(s.size());
  std::memcpy(p + 1, s.data(), s.size());
}

VolumeRecord ServerRecord(const std::string& user, const std::string& password) {
  VolumeRecord r{};
  r.name.length = 3;
  r.name.unicode[0] = 'S';
  r.name.unicode[1] = 'r';
  r.name.unicode[2] = 'v';
  r.createDate = 12345;
  r.volumeID = 0xCAFEBABE;
  SetP(r.account, user);
  SetP(r.password, password);
  return r;
}

// A 64-byte mount block with its password field at 40 holding "secret".
std::vector<UInt8> Block() {
  std::vector<UInt8> b(64, 0);
  WriteHost16(b.data() + kAFPLengthOffset, 64);
  WriteHost16(b.data() + kAFPUserPasswordOffset, 40);
  SetP(b.data() + 40, "secret");
  return b;
}

TEST(MountFile, NameIsHexSecondsThenRmount) {
  // 789000000 is 0x2f072f40; zero gives one digit, so the number is not padded.
  EXPECT_EQ(MountFileName(789000000), "2f072f40-rmount");
  EXPECT_EQ(MountFileName(0), "0-rmount");
}

TEST(MountFile, ImageIsNPlus627WithSlotsScrambledAndNoPasswordInTheBlock) {
  const auto block = Block();
  const VolumeRecord r = ServerRecord(std::string(30, 'u'), "pw");
  const auto image = BuildMountDescription(r, block.data(), 64, 789000000);
  ASSERT_EQ(image.size(), 64u + 627u);
  for (size_t i = image.size() - 3; i < image.size(); ++i) EXPECT_EQ(image[i], 0);
  UInt32 n;
  std::memcpy(&n, image.data() + 4, 4);
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(std::memcmp(image.data(), "\0\0\0\0", 4), 0);
  // The password travels only scrambled: neither in the block nor in the slot.
  const std::string all(image.begin(), image.end());
  EXPECT_EQ(all.find("secret"), std::string::npos);
  EXPECT_EQ(all.find(std::string(10, 'u')), std::string::npos);
  // The slot is copied out first because UnscrambleCredentialSlot works in place.
  std::vector<UInt8> user(image.begin() + kMountFileUserSlotOffset,
                          image.begin() + kMountFileUserSlotOffset + 32);
  UnscrambleCredentialSlot(user.data(), 0xCAFEBABE);
  EXPECT_EQ(user[0], 27);  // cut to 27 characters
  EXPECT_EQ(std::string(reinterpret_cast<char*>(user.data() + 1), 27), std::string(27, 'u'));
  std::vector<UInt8> pw(image.begin() + kMountFilePasswordSlotOffset,
                        image.begin() + kMountFilePasswordSlotOffset + 32);
  UnscrambleCredentialSlot(pw.data(), 0xCAFEBABE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pw.data() + 1), pw[0]), "pw");
}

TEST(MountFile, SlotWithoutMarkerStaysAsItIs) {
  UInt8 slot[32] = {};
  SetP(slot, "plain");
  UInt8 copy[32];
  std::memcpy(copy, slot, 32);
  UnscrambleCredentialSlot(slot, 7);
  EXPECT_EQ(std::memcmp(slot, copy, 32), 0);
}

TEST(MountFile, TheScrambleKeyIsASetting) {
  UInt8 slot[32] = {};
  SetP(slot, "name");
  ScrambleCredentialSlot(slot, 7);
  SetMountScrambleKey({0x11111111, 0x22222222});
  UInt8 other[32];
  std::memcpy(other, slot, 32);
  UnscrambleCredentialSlot(other, 7);  // another marker: read as plain
  EXPECT_NE(std::memcmp(other + 1, "name", 4), 0);
  // The slot was scrambled under the default key, so that key must be back before it can be read.
  SetMountScrambleKey(kDefaultMountScrambleKey);
  UnscrambleCredentialSlot(slot, 7);
  EXPECT_EQ(std::memcmp(slot, "\x04name", 5), 0);
}

class MountFileWrite : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  std::string Path() const { return sandbox_.Path("/7-rmount"); }
};

TEST_F(MountFileWrite, CreatesTheFileNewWithMode0600) {
  const auto block = Block();
  const auto image = BuildMountDescription(ServerRecord("u", "p"), block.data(), 64, 1);
  // With no mask, the mode read back is the mode asked for; a mask of 077 would turn even 0666
  // into 0600.
  const mode_t old = umask(0);
  ASSERT_TRUE(WriteMountDescriptionFile(Path(), image));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 64 + 627);
  EXPECT_FALSE(WriteMountDescriptionFile(Path(), image));  // never over an existing one
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(MountFileWrite, NeverWritesThroughALink) {
  const std::string target = sandbox_.Path("/victim");
  ASSERT_EQ(symlink(target.c_str(), Path().c_str()), 0);
  // The link's target does not exist, so an open that followed the link would create it.
  EXPECT_FALSE(WriteMountDescriptionFile(Path(), std::vector<UInt8>(628, 1)));
  EXPECT_NE(access(target.c_str(), F_OK), 0);
}

TEST_F(MountFileWrite, AFailedOrShortWriteLeavesNoFile) {
  {
    ScopedSysCallFault fault("write", ENOSPC);
    EXPECT_FALSE(WriteMountDescriptionFile(Path(), std::vector<UInt8>(700, 1)));
    EXPECT_EQ(errno, ENOSPC);
  }
  EXPECT_NE(access(Path().c_str(), F_OK), 0);
  // A short write: the real call with one byte fewer.
  static SysCallTable saved;
  // A lambda without captures is needed for the function pointer, so the real table is kept in a
  // static.
  saved = gSysCalls;
  gSysCalls.write = [](int fd, const void* buf, size_t n) { return saved.write(fd, buf, n - 1); };
  ssize_t written = 0;
  EXPECT_FALSE(WriteMountDescriptionFile(Path(), std::vector<UInt8>(700, 1), &written));
  gSysCalls = saved;
  EXPECT_EQ(written, 699);
  EXPECT_NE(access(Path().c_str(), F_OK), 0);
}

}  // namespace
