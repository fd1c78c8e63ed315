/*
 * Tests the checksums taken over an item's extended attributes, its ACL and the text of a symbolic
 * link. The CRC tests drive the register directly; it is global and continues from call to call,
 * so an expected value is computed right after ResetCRC. The fixture supplies a sandbox volume and
 * the work buffers, and its tests put real files and links there. They then compare two items with
 * each other, or a result with one rebuilt through UpdateCRC, and also check that the results
 * reach the file array's records.
 */
#include "AttrChecksum.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "FileArray.h"
#include "MacAcl.h"
#include "Metadata.h"
#include "VolumeIDTestSupport.h"

namespace {

TEST(CRC, RegisterRulesOfTheChecksumEngine) {
  ResetCRC();
  EXPECT_EQ(GetCRC(), 0xFFFFFFFEu);
  EXPECT_EQ(UpdateCRC("abc", 3), 0x4C6B6515u);
  EXPECT_EQ(GetCRC(), 0x4C6B6515u);
  // Each call continues from the last result and appends its own length.
  UInt32 twoCalls = UpdateCRC("def", 3);
  ResetCRC();
  // The same six bytes give another result when fed as three and three, because each call adds its
  // length. How data is divided is therefore part of the checksum.
  EXPECT_NE(UpdateCRC("abcdef", 6), twoCalls);
}

TEST(CRC, ReservedValuesNeverComeOut) {
  // Whatever the input, the register never ends at 0 or 0xFFFFFFFF.
  for (UInt32 start = 0; start < 2000; ++start) {
    // Multiplying by an odd constant is one-to-one in 32 bits, so this gives 2000 different
    // registers spread over the range, beginning with the reserved value 0 itself.
    gCRCValue = start * 2654435761u;
    UInt8 b = UInt8(start);
    UInt32 r = UpdateCRC(&b, 1);
    EXPECT_NE(r, 0u);
    EXPECT_NE(r, 0xFFFFFFFFu);
  }
}

class AttrChecksumTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  // Initialised from `sandbox`, so it has to be declared after it.
  std::string vol = sandbox.AddFolderVolume("Data");
  AttrChecksumBuffers buffers;
  std::string NewFile(const char* name) {
    std::string path = vol + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    return path;
  }
  void Set(const std::string& path, const char* name, const std::string& value) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(MetaSetXattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
  }
};

TEST_F(AttrChecksumTest, AnItemWithoutAttributesGetsZero) {
  std::string p = NewFile("plain");
  EXPECT_EQ(EA_crc(&buffers, p.c_str()), 0u);
}

TEST_F(AttrChecksumTest, ItemsDifferingInOneAttributeDiffer) {
  struct Case {
    const char* what;
    const char* name2;
    std::string value2;
    bool same;
  } cases[] = {
      {"identical", "org.test.b", "two", true},
      {"one value differs", "org.test.b", "twO", false},
      {"one value longer", "org.test.b", "two ", false},
      {"one name differs", "org.test.c", "two", false},
      {"a large value differs", "org.test.b", std::string(6000, 'x'), false},
  };
  std::string base = NewFile("base");
  Set(base, "org.test.a", "one");
  Set(base, "org.test.b", "two");
  UInt32 baseCRC = EA_crc(&buffers, base.c_str());
  EXPECT_NE(baseCRC, 0u);
  int n = 0;
  for (const Case& c : cases) {
    // A fresh file for each case keeps attributes of earlier cases from adding to the list.
    std::string other = NewFile(("other" + std::to_string(n++)).c_str());
    // The first attribute is the same as on the base file, so a difference can come only from the
    // second.
    Set(other, "org.test.a", "one");
    Set(other, c.name2, c.value2);
    EXPECT_EQ(EA_crc(&buffers, other.c_str()) == baseCRC, c.same) << c.what;
  }
}

TEST_F(AttrChecksumTest, TheResourceForkCountsByNameOnly) {
  std::string p = NewFile("forked");
  Set(p, "com.apple.ResourceFork", "fork bytes");
  char list[256];
  ssize_t n = MetaListXattrs(p.c_str(), list, sizeof list);
  ASSERT_GT(n, 0);
  ResetCRC();
  // The expected value covers the name list alone, fed in a single call; the fork's bytes do not
  // enter it, so the second file with other bytes must match too.
  UInt32 expected = UpdateCRC(list, ByteCount(n));
  EXPECT_EQ(EA_crc(&buffers, p.c_str()), expected);
  std::string q = NewFile("forked2");
  Set(q, "com.apple.ResourceFork", "other fork bytes");
  EXPECT_EQ(EA_crc(&buffers, q.c_str()), expected);
}

TEST_F(AttrChecksumTest, AMissingItemCannotBeListed) {
  // UpdateCRC never yields this value, so a failed listing cannot be mistaken for a real checksum.
  // The same holds for 0, which stands for no attributes.
  EXPECT_EQ(EA_crc(&buffers, (vol + "/absent").c_str()), 0xFFFFFFFFu);
}

TEST_F(AttrChecksumTest, AclChecksums) {
  std::string p = NewFile("acl");
  EXPECT_EQ(ACL_crc(&buffers, p.c_str()), 0u);  // no ACL
  acl_t acl = acl_from_text("u:0:r--");
  ASSERT_NE(acl, nullptr);
  int set = acl_set_file(p.c_str(), ACL_TYPE_EXTENDED, acl);
  acl_free(acl);
  // Support for ACLs depends on the file system, so a refusal skips the rest and does not fail the
  // test.
  if (set != 0) GTEST_SKIP() << "the sandbox's file system keeps no ACLs";
  UInt32 withEntry = ACL_crc(&buffers, p.c_str());
  EXPECT_NE(withEntry, 0u);
  acl_t empty = acl_init(0);
  ASSERT_EQ(acl_set_file(p.c_str(), ACL_TYPE_EXTENDED, empty), 0);
  acl_free(empty);
  EXPECT_EQ(ACL_crc(&buffers, p.c_str()), 0u);  // an empty ACL is no ACL
}

TEST_F(AttrChecksumTest, LinkTextIsChecksummedInPieces) {
  struct Case {
    size_t length;
  } cases[] = {{10}, {4095}};
  for (const Case& c : cases) {
    std::string target(c.length, 't');
    std::string link = vol + "/link" + std::to_string(c.length);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FSRef ref = RefOf(link);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr), noErr);
    ASSERT_EQ(info.dataLogicalSize, c.length);
    FileArray* files = NewFileArray();
    HFSUniStr255 n = U("link");
    SInt32 i = AddNewFile(nullptr, files, &n, -1, -1, nullptr, 1);
    MakeSymLinkCRC(&buffers, files, i, &ref, &info);
    ResetCRC();
    UInt32 expected = 0;
    // Each call adds its length, so the pieces here must be cut exactly as in MakeSymLinkCRC: 4096
    // bytes at most. A target of 4095 bytes still fits in one call.
    for (size_t at = 0; at < c.length; at += 4096)
      expected = UpdateCRC(target.data() + at, c.length - at > 4096 ? 4096 : c.length - at);
    EXPECT_EQ(GetFileRecord(files, i, -1)->linkChecksum, expected) << c.length;
    DisposeFileArray(&files);
  }
}

TEST_F(AttrChecksumTest, SettersStoreIntoTheRecords) {
  std::string p = NewFile("rec");
  Set(p, "org.test.a", "1");
  FSRef ref = RefOf(p);
  FileArray* files = NewFileArray();
  HFSUniStr255 n = U("rec");
  SInt32 i = AddNewFile(nullptr, files, &n, -1, -1, nullptr, 1);
  SetFileEACRC(&buffers, files, i, &ref);
  SetFileACLCRC(&buffers, files, i, &ref);
  EXPECT_EQ(GetFileRecord(files, i, -1)->eaChecksum, EA_crc(&buffers, p.c_str()));
  // No ACL was set on the file, and that is stored as 0.
  EXPECT_EQ(GetFileRecord(files, i, -1)->aclChecksum, 0u);
  DisposeFileArray(&files);
}

}  // namespace
