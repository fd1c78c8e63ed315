// FSRef identity: survives the layer's renames and moves, notices replacement.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

// gtest builds a new fixture object for each test, so every test gets its own sandbox and a fresh
// ReadMe.txt and may rename or delete it freely.
class RefTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string Dir() { return sandbox.Path("/work"); }
  void SetUp() override {
    mkdir(Dir().c_str(), 0755);
    WriteFile(Dir() + "/ReadMe.txt", "hello");
  }
};

TEST_F(RefTest, PathRoundTripsThroughRef) {
  const FSRef ref = RefOf(Dir() + "/ReadMe.txt");
  EXPECT_EQ(PathOf(ref), Dir() + "/ReadMe.txt");
  Boolean isDir = 1;
  FSRef dirRef;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(Dir().c_str()), &dirRef, &isDir), noErr);
  EXPECT_TRUE(isDir);
}

TEST_F(RefTest, PathThatDoesNotExistIsFnfErr) {
  FSRef ref;
  const std::string p = Dir() + "/missing";
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &ref, nullptr), fnfErr);
}

TEST_F(RefTest, SmallPathBufferIsRefused) {
  const FSRef ref = RefOf(Dir() + "/ReadMe.txt");
  // The last component alone, "/ReadMe.txt", is 11 bytes, so 8 bytes can't hold the path wherever
  // the sandbox lies.
  UInt8 buf[8];
  EXPECT_EQ(FSRefMakePath(&ref, buf, sizeof buf), buffersTooSmall);
}

TEST_F(RefTest, GarbageRefIsRejected) {
  FSRef ref;
  std::memset(&ref, 0x5A, sizeof ref);
  UInt8 buf[256];
  EXPECT_EQ(FSRefMakePath(&ref, buf, sizeof buf), errFSBadFSRef);
}

TEST_F(RefTest, RefSurvivesRenameAndCaseOnlyRename) {
  FSRef ref = RefOf(Dir() + "/ReadMe.txt");
  const HFSUniStr255 other = Uni("Other.txt");
  FSRef renamed;
  ASSERT_EQ(FSRenameUnicode(&ref, other.length, other.unicode, 0, &renamed), noErr);
  EXPECT_EQ(PathOf(ref), Dir() + "/Other.txt");
  EXPECT_EQ(FSCompareFSRefs(&ref, &renamed), noErr);
  // This name differs from the file's present one only in case, so a folded lookup finds the file
  // itself. That match must not count as a name already taken.
  const HFSUniStr255 lower = Uni("other.txt");
  ASSERT_EQ(FSRenameUnicode(&ref, lower.length, lower.unicode, 0, nullptr), noErr);
  EXPECT_EQ(PathOf(ref), Dir() + "/other.txt");
  EXPECT_FALSE(Exists(Dir() + "/Other.txt"));
}

TEST_F(RefTest, RefSurvivesMoveAndRenameOfItsFolders) {
  mkdir((Dir() + "/a").c_str(), 0755);
  mkdir((Dir() + "/b").c_str(), 0755);
  WriteFile(Dir() + "/a/f", "x");
  FSRef file = RefOf(Dir() + "/a/f");
  FSRef a = RefOf(Dir() + "/a");
  FSRef b = RefOf(Dir() + "/b");
  ASSERT_EQ(FSMoveObject(&file, &b, nullptr), noErr);
  EXPECT_EQ(PathOf(file), Dir() + "/b/f");
  const HFSUniStr255 name = Uni("B2");
  ASSERT_EQ(FSRenameUnicode(&b, name.length, name.unicode, 0, nullptr), noErr);
  // The rename touched only the parent, so the file's path has to be built from the folder's
  // present name, not from one remembered at the move.
  EXPECT_EQ(PathOf(file), Dir() + "/B2/f");
  ASSERT_EQ(FSMoveObject(&a, &b, nullptr), noErr);
  EXPECT_EQ(PathOf(a), Dir() + "/B2/a");
}

TEST_F(RefTest, RenameOutsideTheLayerIsFoundByInode) {
  FSRef ref = RefOf(Dir() + "/ReadMe.txt");
  // The host's rename() bypasses the layer, which gets no notice of the new name. The inode stays
  // the same and is what still ties the reference to the file.
  ASSERT_EQ(rename((Dir() + "/ReadMe.txt").c_str(), (Dir() + "/elsewhere").c_str()), 0);
  EXPECT_EQ(PathOf(ref), Dir() + "/elsewhere");
}

TEST_F(RefTest, FileReplacedByLinkIsGone) {
  FSRef ref = RefOf(Dir() + "/ReadMe.txt");
  ASSERT_EQ(unlink((Dir() + "/ReadMe.txt").c_str()), 0);
  // The old path exists again but names another object, which may even get the freed inode.
  // Neither call below may accept the link or follow it to its target.
  ASSERT_EQ(symlink("/etc/passwd", (Dir() + "/ReadMe.txt").c_str()), 0);
  FSCatalogInfo info;
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr), fnfErr);
  FSIORefNum fork;
  EXPECT_EQ(FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork), fnfErr);
}

TEST_F(RefTest, DifferentObjectsCompareDifferent) {
  WriteFile(Dir() + "/second", "2");
  const FSRef a = RefOf(Dir() + "/ReadMe.txt"), b = RefOf(Dir() + "/second");
  EXPECT_EQ(FSCompareFSRefs(&a, &b), errFSRefsDifferent);
  const FSRef a2 = RefOf(Dir() + "/ReadMe.txt");
  EXPECT_EQ(FSCompareFSRefs(&a, &a2), noErr);
}

// Lookup by name: exact first, then HFS+ case-insensitive.
struct LookupCase {
  const char* onDisk;  // names present
  const char* asked;   // name asked for
  OSErr expected;      // result
  // Compared only when the lookup succeeds, so the fnfErr rows leave it empty.
  const char* found;   // the name it must land on
};

TEST_F(RefTest, LookupFollowsHFSRules) {
  const LookupCase cases[] = {
      {"readme.txt", "ReadMe.txt", noErr, "ReadMe.txt"},  // exact wins over folded
      {"", "README.TXT", noErr, "ReadMe.txt"},            // folded match
      {"", "Read\xE2\x80\x8CMe.txt", noErr, "ReadMe.txt"},  // ignorable unit skipped
      {"", "ReadMe.tx", fnfErr, ""},
      {"", "._ReadMe.txt", fnfErr, ""},                 // sidecars are never items
      {"", "._Notes", noErr, "._Notes"},                // someone's own "._" file is one
  };
  // The two "._" files differ in both respects: this one holds AppleDouble data and sits beside
  // ReadMe.txt, while ._Notes holds plain text and has no Notes beside it.
  WriteFile(Dir() + "/._ReadMe.txt", EmptyAppleDouble());
  WriteFile(Dir() + "/._Notes", "plain text");
  const FSRef dir = RefOf(Dir());
  for (const LookupCase& c : cases) {
    // An empty onDisk adds nothing. Files stay for later rows, so on a case-sensitive host
    // readme.txt from the first row is still there when the folded rows must land on ReadMe.txt.
    if (*c.onDisk) WriteFile(Dir() + "/" + c.onDisk, "other");
    FSRef ref;
    const OSErr err = Child(dir, c.asked, &ref);
    EXPECT_EQ(err, c.expected) << c.asked;
    if (err == noErr) {
      EXPECT_EQ(PathOf(ref), Dir() + "/" + c.found) << c.asked;
    }
  }
}

struct BadNameCase {
  UniCharCount length;  // units
  UniChar fill;         // unit repeated
  OSErr expected;       // result
};

TEST_F(RefTest, BadNamesGetNameErrors) {
  // Units and bytes are separate limits: 200 units of 0x00E9 pass the 255-unit limit but take two
  // UTF-8 bytes each, so they fail with a different error from 256 units.
  const BadNameCase cases[] = {
      {0, 'a', bdNamErr},
      {256, 'a', errFSNameTooLong},   // more than 255 units
      {200, 0x00E9, bdNamErr},        // 400 bytes on disk: more than 255
      {3, 0xD800, bdNamErr},          // lone surrogate outside the escape range
  };
  const FSRef dir = RefOf(Dir());
  for (const BadNameCase& c : cases) {
    // The extra unit keeps data() pointing at a real element when length is 0. It holds fill too,
    // not a terminator, so only the length marks the end.
    std::vector<UniChar> units(c.length + 1, c.fill);
    FSRef ref;
    // No such names exist in the folder, so a lookup must judge the name before searching, or it
    // would answer fnfErr. Creation must give the same error.
    EXPECT_EQ(FSMakeFSRefUnicode(&dir, c.length, units.data(), 0, &ref), c.expected) << c.length;
    EXPECT_EQ(FSCreateFileUnicode(&dir, c.length, units.data(), 0, nullptr, nullptr, nullptr),
              c.expected)
        << c.length;
  }
}

TEST_F(RefTest, NonUTF8NameIsReachableAndRoundTrips) {
  const std::string odd = "caf\xE9-\xFF";  // Latin-1 bytes, not UTF-8
  WriteFile(Dir() + "/" + odd, "x");
  const FSRef dir = RefOf(Dir());
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&dir, kFSIterateFlat, &it), noErr);
  HFSUniStr255 names[4];
  FSRef refs[4];
  ItemCount n = 0;
  // Four slots are offered for two items, ReadMe.txt and the odd name. The end of the folder is
  // reported together with those items, so n, not the error, tells what was filled in.
  EXPECT_EQ(FSGetCatalogInfoBulk(it, 4, &n, nullptr, 0, nullptr, refs, nullptr, names), errFSNoMoreItems);
  (void)FSCloseIterator(it);
  ASSERT_EQ(n, 2u);
  bool seen = false;
  for (ItemCount i = 0; i < n; ++i) {
    if (HostName(names[i]) != odd) continue;
    seen = true;
    FSRef again;
    // The name goes back in exactly as the iterator gave it, so lookup must accept whatever units
    // stand for the undecodable bytes and reach the same object.
    EXPECT_EQ(FSMakeFSRefUnicode(&dir, names[i].length, names[i].unicode, 0, &again), noErr);
    EXPECT_EQ(FSCompareFSRefs(&again, &refs[i]), noErr);
  }
  // Without this flag the test would pass even if no listed name turned back into the original
  // bytes.
  EXPECT_TRUE(seen);
}

}  // namespace
