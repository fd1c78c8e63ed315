/*
 * Tests the 48-byte ID file at the top of a volume: its byte layout, how an ID is made, read, kept
 * unique and removed, and how a volume is found by it. The tests run on two folder volumes in a
 * sandbox, Alpha and Beta. MakeVolumeID writes the file on first use and afterwards reads it back,
 * while GetVolumeID just reads, with 0 for no ID. Copying Alpha's file to Beta stands for a cloned
 * disk, where two volumes carry the same ID.
 */
#include "VolumeID.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "FindVolumes.h"
#include "DateTimeUtils.h"
#include "VolumeIDTestSupport.h"

namespace {

std::vector<UInt8> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

// Does not check the length, so callers must first make sure that b holds four bytes from off.
UInt32 BE32(const std::vector<UInt8>& b, size_t off) {
  return UInt32(b[off]) << 24 | UInt32(b[off + 1]) << 16 | UInt32(b[off + 2]) << 8 | b[off + 3];
}

// The sandbox must stay declared before volA and volB, because members are initialized in order
// and both are made by it.
class VolumeIDTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string volA = sandbox.AddFolderVolume("Alpha");
  std::string volB = sandbox.AddFolderVolume("Beta");
  std::string IDPath(const std::string& vol) { return vol + "/Talvane Volume ID"; }
  void SetUp() override { SetVolumeIDGlobals(FourCC("Krev"), -3600); }
};

TEST_F(VolumeIDTest, FirstUseWritesTheBigEndianRecord) {
  FSVolumeRefNum v = VolumeNamed("Alpha");
  ASSERT_NE(v, 0);
  UInt32 before = 0;
  GetDateTime(&before);
  UInt32 id = MakeVolumeID(v);
  ASSERT_NE(id, 0u);
  // The ID is not below the clock read just before, which ties it to the time of its making.
  EXPECT_GE(id, before);
  std::vector<UInt8> bytes = ReadAll(IDPath(volA));
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(BE32(bytes, 0), 0u);                     // clock offset
  EXPECT_EQ(BE32(bytes, 8), id);                     // the ID
  EXPECT_EQ(SInt32(BE32(bytes, 12)), -3600);         // this machine's GMT offset
  for (size_t i = 16; i < 48; ++i) EXPECT_EQ(bytes[i], 0) << i;
  struct stat st;
  ASSERT_EQ(::stat(IDPath(volA).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);               // nobody else may rewrite it
  EXPECT_EQ(MakeVolumeID(v), id);                    // read back, not remade
  EXPECT_EQ(GetVolumeID(v), id);
  FSVolumeRefNum found = 0;
  EXPECT_TRUE(FindVolumeByID(id, &found));
  EXPECT_EQ(found, v);
}

TEST_F(VolumeIDTest, ThePartsOfTheRecordAreSwappedWordByWord) {
  VolumeIDRecord r{};
  r.volumeID = 1;
  r.gmtOffset = -1;
  SwapVolumeIDRecord(&r);
  // Points into r itself, so these reads see the bytes as swapped in place. The ID starts at byte
  // 8, and its 1 must land in the last of its four bytes. A second swap brings the value back.
  const auto* b = reinterpret_cast<const UInt8*>(&r);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[11], 1);
  EXPECT_EQ(b[12], 0xFF);
  SwapVolumeIDRecord(&r);
  EXPECT_EQ(r.volumeID, 1u);
}

TEST_F(VolumeIDTest, ClonedVolumesGetDistinctIDs) {
  FSVolumeRefNum a = VolumeNamed("Alpha"), b = VolumeNamed("Beta");
  UInt32 id = MakeVolumeID(a);
  ASSERT_NE(id, 0u);
  {
    std::vector<UInt8> bytes = ReadAll(IDPath(volA));
    std::ofstream(IDPath(volB), std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), 48);
  }
  ASSERT_EQ(GetVolumeID(b), id);
  SInt32 countA = 0;
  CountVolumesWithIDs(id, 0, &countA, nullptr);
  EXPECT_EQ(countA, 2);
  // Beta shares its ID with Alpha, so it gets a new one, written to its own file. When Alpha is
  // asked last, its ID is no longer shared and stays.
  UInt32 newID = MakeUniqueVolumeID(b);
  EXPECT_NE(newID, 0u);
  EXPECT_NE(newID, id);
  EXPECT_EQ(GetVolumeID(a), id);
  EXPECT_EQ(GetVolumeID(b), newID);
  EXPECT_EQ(MakeUniqueVolumeID(a), id);
}

TEST_F(VolumeIDTest, RemoveVolumeIDsKeepsTheNamedVolume) {
  FSVolumeRefNum a = VolumeNamed("Alpha"), b = VolumeNamed("Beta");
  UInt32 id = MakeVolumeID(a);
  std::vector<UInt8> bytes = ReadAll(IDPath(volA));
  std::ofstream(IDPath(volB), std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), 48);
  // Both volumes carry this ID at first; the one passed as second argument is spared.
  RemoveVolumeIDs(id, a);
  EXPECT_EQ(GetVolumeID(a), id);
  EXPECT_EQ(GetVolumeID(b), 0u);
}

TEST_F(VolumeIDTest, TimeOffsetIsKeptBesideTheID) {
  FSVolumeRefNum a = VolumeNamed("Alpha");
  UInt32 id = MakeVolumeID(a);
  // Setting the offset must leave the ID as it was, or the volume could no longer be recognized.
  ASSERT_EQ(SetVolumeTimeOffset(-5, a), noErr);
  SInt32 hours = 0;
  ASSERT_EQ(GetVolumeTimeOffset(&hours, a), noErr);
  EXPECT_EQ(hours, -5);
  EXPECT_EQ(GetVolumeID(a), id);
}

TEST_F(VolumeIDTest, AFileOfTheWrongSizeGivesNoID) {
  FSVolumeRefNum a = VolumeNamed("Alpha");
  struct Case {
    // A file shorter than 48 bytes gives eofErr and a longer one paramErr, tested one byte to
    // either side. The bytes are filled with 1, so an ID taken from such a file would not be 0.
    size_t size;
    OSErr expected;
  } cases[] = {{0, eofErr}, {47, eofErr}, {49, paramErr}, {4096, paramErr}};
  for (const Case& c : cases) {
    std::vector<char> bytes(c.size, 1);
    std::ofstream(IDPath(volA), std::ios::binary | std::ios::trunc).write(bytes.data(), long(c.size));
    VolumeIDRecord r;
    FSIORefNum refNum = 0;
    EXPECT_EQ(ReadVolumeIDRecord(&r, a, &refNum), c.expected) << c.size;
    // The file may still be open after a failed read, so a reference that is not 0 has to be
    // closed here.
    if (refNum) (void)FSClose(refNum);
    EXPECT_EQ(GetVolumeID(a), 0u) << c.size;
    EXPECT_EQ(MakeVolumeID(a), 0u) << c.size;  // a damaged file is not replaced
  }
}

TEST_F(VolumeIDTest, VolumesNamedHomeOrNetHaveNoID) {
  sandbox.AddFolderVolume("home");
  FSVolumeRefNum h = VolumeNamed("home");
  ASSERT_NE(h, 0);
  ASSERT_NE(MakeVolumeID(h), 0u);  // even with a file there
  EXPECT_EQ(GetVolumeID(h), 0u);
}

TEST_F(VolumeIDTest, GetVolumeIDFromPathNamesTheVolume) {
  FSVolumeRefNum a = VolumeNamed("Alpha");
  UInt32 id = MakeVolumeID(a);
  MakeDirs(volA, {"Docs"});
  FSVolumeRefNum v = 0;
  EXPECT_EQ(GetVolumeIDFromPath((volA + "/Docs").c_str(), &v), id);
  EXPECT_EQ(v, a);
  // A path that doesn't exist gives ID 0 and also resets v, which still held Alpha from the call
  // before.
  EXPECT_EQ(GetVolumeIDFromPath((volA + "/Missing").c_str(), &v), 0u);
  EXPECT_EQ(v, 0);
}

TEST_F(VolumeIDTest, AVolumeIDTakesPrecedenceOverNameAndDate) {
  FSVolumeRefNum b = VolumeNamed("Beta");
  UInt32 idB = MakeVolumeID(b);
  HFSUniStr255 alpha = U("Alpha");
  FSVolumeRefNum v = 0;
  // The name says Alpha but the ID belongs to Beta, and the ID wins. With ID 0 the name decides.
  EXPECT_TRUE(FindUniVolume(&alpha, 0, idB, &v));
  EXPECT_EQ(v, b);
  EXPECT_TRUE(FindUniVolume(&alpha, 0, 0, &v));
  EXPECT_EQ(v, VolumeNamed("Alpha"));
}

}  // namespace
