// The attribute checksums the walk records are those of the items' own
// attributes, whether the walk took them from the listing or looked again.
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

#include "AttrChecksum.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRHTestSupport.h"

namespace {

class WalkChecksumTest : public WalkFixture {};

// An AppleDouble file of ours (magic, version 2) whose entry count runs past
// its end.
const std::string kDamagedSidecar =
    std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') + std::string("\x40\x00", 2);

TEST_F(WalkChecksumTest, RecordedChecksumsMatchTheItemsAttributes) {
  context_->noEAComparison = 0;
  Dir("Top");
  Dir("Top/sub");
  // Enough files for a full batch before the last one.
  for (int i = 0; i < 130; ++i) File("Top/sub/plain " + std::to_string(i));
  struct Case {
    const char* name;   // file in Top
    const char* attr;   // an attribute set on it, or null
    bool sidecar;       // a "._" file beside it
  };
  const Case cases[] = {
      {"bare", nullptr, false},
      {"noted", "user.note", false},
      {"finder", "user.com.apple.FinderInfo", false},
      {"sided", nullptr, true},
  };
  for (const Case& k : cases) {
    File(std::string("Top/") + k.name);
    if (k.attr) {
      const char value[32] = {'T', 'E', 'X', 'T', 'a', 'b', 'c', 'd'};
      ASSERT_EQ(lsetxattr(P(std::string("Top/") + k.name).c_str(), k.attr, value, sizeof value, 0), 0);
    }
  }
  // A sidecar the store cannot read (ours by its header, its entry count
  // past its end): the checksum says so (never "none").
  File("Top/._sided", kDamagedSidecar);
  ASSERT_TRUE(Walk("Top"));
  AttrChecksumBuffers buffers;
  int withAttributes = 0;
  for (SInt32 i = 0; i < FileHeader(files_)->filledFileEntries; ++i) {
    FileRecord* f = GetFileRecord(files_, i, -1);
    FolderRecord* d = GetFolderRecord(folders_, f->folder, -1);
    const std::string folder = Utf8(GetFolderName(folders_, d));
    const std::string rel = (folder == "Top" ? "Top/" : "Top/sub/") + Utf8(GetFileName(files_, f));
    const UInt32 expected = EA_crc(&buffers, P(rel).c_str());
    EXPECT_EQ(f->eaChecksum, expected) << rel;
    if (expected != 0) ++withAttributes;
  }
  EXPECT_EQ(FileHeader(files_)->filledFileEntries, 134);
  EXPECT_EQ(withAttributes, 3);  // noted, finder, sided
}

}  // namespace

namespace {

// Folders too: one its parent's listing found bare takes its checksum from
// the listing; one with attributes or a sidecar is read again.
TEST_F(WalkChecksumTest, RecordedFolderChecksumsMatchTheFoldersAttributes) {
  context_->noEAComparison = 0;
  Dir("Top");
  for (const char* name : {"bare", "noted", "sided", "deep"}) Dir(std::string("Top/") + name);
  Dir("Top/deep/inner");
  // Enough folders for a batch shared with the read-ahead helper.
  for (int i = 0; i < 20; ++i) Dir("Top/deep/inner " + std::to_string(i));
  const char value[4] = {'n', 'o', 't', 'e'};
  ASSERT_EQ(lsetxattr(P("Top/noted").c_str(), "user.note", value, sizeof value, 0), 0);
  ASSERT_EQ(lsetxattr(P("Top/deep/inner 7").c_str(), "user.note", value, sizeof value, 0), 0);
  File("Top/._sided", kDamagedSidecar);
  ASSERT_TRUE(Walk("Top"));
  AttrChecksumBuffers buffers;
  int withAttributes = 0;
  const SInt32 count = FolderHeader(folders_)->count;
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* d = GetFolderRecord(folders_, i, -1);
    const std::string name = Utf8(GetFolderName(folders_, d));
    std::string rel = "Top";
    if (name == "inner") rel = "Top/deep/inner";
    else if (name.rfind("inner ", 0) == 0) rel = "Top/deep/" + name;
    else if (name != "Top") rel = "Top/" + name;
    const UInt32 expected = EA_crc(&buffers, P(rel).c_str());
    EXPECT_EQ(d->eaChecksum, expected) << rel;
    if (expected != 0) ++withAttributes;
  }
  EXPECT_EQ(count, 26);
  EXPECT_EQ(withAttributes, 3);  // noted, sided, inner 7
}

}  // namespace

namespace {

// Every link's text is checksummed, whatever the system: two links of one
// length to different targets are told apart, two to one target are not.
TEST_F(WalkChecksumTest, LinksCarryTheChecksumOfTheirText) {
  ASSERT_GE(context_->sysVersion, 0x1060);
  Dir("Top");
  File("Top/plain", "target-one");
  for (const auto& [name, target] : {std::pair{"one", "target-one"}, std::pair{"again", "target-one"},
                                     std::pair{"two", "target-two"}})
    ASSERT_EQ(symlink(target, P(std::string("Top/") + name).c_str()), 0) << name;
  ASSERT_TRUE(Walk("Top"));
  std::map<std::string, UInt32> checksums;
  for (SInt32 i = 0; i < FileHeader(files_)->filledFileEntries; ++i) {
    FileRecord* f = GetFileRecord(files_, i, -1);
    checksums[Utf8(GetFileName(files_, f))] = f->linkChecksum;
  }
  ASSERT_EQ(checksums.size(), 4u);
  EXPECT_EQ(checksums["plain"], 0u);  // not a link
  EXPECT_NE(checksums["one"], 0u);
  EXPECT_EQ(checksums["one"], checksums["again"]);
  EXPECT_NE(checksums["one"], checksums["two"]);
}

}  // namespace
