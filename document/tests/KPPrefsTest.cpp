// The scramble-hash and the document-settings hash.
#include <gtest/gtest.h>

#include <functional>

#include "DocFileTestUtil.h"
#include "KPPrefs.h"

namespace {

// Checks ScrambleWords, which transforms a buffer in place, and DocSettingsHash, which relies on
// it. No fixed hash values are expected: results are compared with one another, so equal input
// must give equal output and a changed setting a different one.
TEST(ScrambleWords, ShortBuffersAreLeftAloneAndHeadersFilled) {
  std::vector<UInt8> tiny(11, 7);
  ScrambleWords(tiny.data(), tiny.size());
  EXPECT_EQ(tiny, std::vector<UInt8>(11, 7));
  std::vector<UInt8> b(24, 0);
  PutBE32(b.data(), 0, 0x01020304);
  std::vector<UInt8> c = b;
  ScrambleWords(b.data(), b.size());
  ScrambleWords(c.data(), c.size());
  EXPECT_EQ(b, c);  // the same seed and data give the same result
  // The word at 8 holds the number of bytes after the 12-byte header, here 24 - 12.
  EXPECT_EQ(GetBE32(b.data(), 8), 12u);
  EXPECT_NE(GetBE32(b.data(), 12), 0u);  // groups are combined with the keystream
  std::vector<UInt8> z(16, 0);
  ScrambleWords(z.data(), z.size());
  EXPECT_NE(GetBE32(z.data(), 0), 0u);  // a zero seed is replaced
}

TEST_F(DocFileTest, DocSettingsHashFollowsFoldersVolumesKindAndMasterSide) {
  DocPtr doc = NewDoc(2);
  doc->folderPathA = MakePath({"A", "Vol"});
  doc->folderPathB = MakePath({"B", "Vol"});
  doc->volumeIDA = 11;
  doc->volumeIDB = 12;
  UInt32 base = DocSettingsHash(doc.get());
  EXPECT_EQ(DocSettingsHash(doc.get()), base);
  struct Case {
    const char* what;
    std::function<void(DocWinInfo&)> change;
  } cases[] = {
      {"folder A", [](DocWinInfo& d) { DisposeHandle(d.folderPathA); d.folderPathA = MakePath({"C", "Vol"}); }},
      {"no folder B", [](DocWinInfo& d) { DisposeHandle(d.folderPathB); d.folderPathB = nullptr; }},
      {"volume A", [](DocWinInfo& d) { d.volumeIDA = 13; }},
      {"volume B", [](DocWinInfo& d) { d.volumeIDB = 13; }},
      {"kind", [](DocWinInfo& d) { d.syncKind = 3; }},
      {"master side", [](DocWinInfo& d) { d.masterSide = 2; }},
  };
  for (const Case& c : cases) {
    DocPtr other = NewDoc(2);
    other->folderPathA = MakePath({"A", "Vol"});
    other->folderPathB = MakePath({"B", "Vol"});
    other->volumeIDA = 11;
    other->volumeIDB = 12;
    // A separate document with its own handles must still give the base hash, so the folder paths
    // count by content, not by address. It also pins the difference below on the one change.
    EXPECT_EQ(DocSettingsHash(other.get()), base) << c.what;
    c.change(*other);
    EXPECT_NE(DocSettingsHash(other.get()), base) << c.what;
  }
}

}  // namespace

namespace {

TEST(ScrambleWords, OnlyGroupsBeforeTheLastReachTheResult) {
  // The reason DocSettingsHash ends its data with one more group.
  std::vector<UInt8> a(20, 0), b(20, 0);
  PutBE32(a.data(), 0, 0x77);
  PutBE32(b.data(), 0, 0x77);
  // Byte 19 is in the last 4-byte group (16 to 19), so the result word at 4 stays the same. Byte
  // 15, set further down, is in the group before it and does change that word.
  b[19] = 1;
  ScrambleWords(a.data(), a.size());
  ScrambleWords(b.data(), b.size());
  EXPECT_EQ(GetBE32(a.data(), 4), GetBE32(b.data(), 4));
  std::vector<UInt8> c(20, 0);
  PutBE32(c.data(), 0, 0x77);
  c[15] = 1;
  ScrambleWords(c.data(), c.size());
  EXPECT_NE(GetBE32(a.data(), 4), GetBE32(c.data(), 4));
}

}  // namespace
