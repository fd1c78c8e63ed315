// The localisation check: the hash of 'DITL' 100 picks the language flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocTestUtil.h"
#include "KPPrefs.h"
#include "MacErrors.h"
#include "ResourceFile.h"
#include "Resources.h"
#include "RezCompiler.h"

namespace {

// Writes a small resource file for each case, opens it and checks which language flags the hash of
// its dialog items sets. Open compiles a definition, serialises it and puts the file on the
// resource chain; HashOf runs the same hash function over given bytes, so the expected hashes need
// no fixed numbers. The flags are globals and the chain is shared, so both are reset between
// cases.
class CheckLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFrenchVersion = gJapaneseVersion = gGermanVersion = false;
    gNotEnglishVersion = true;
  }
  void TearDown() override {
    if (file_ > 0) CloseResFile(file_);
  }
  // Opens a resource file holding `defs` on top of the resource chain.
  void Open(const std::string& defs) {
    ResourceFileImage image;
    std::string message;
    ASSERT_EQ(CompileResourceDefinitions(defs, "test", &image, &message), noErr) << message;
    std::vector<UInt8> bytes;
    ASSERT_EQ(SerializeResourceFile(image, &bytes), noErr);
    std::string path = folder_.File("Lang.rsrc");
    WriteBytes(path, bytes);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &file_), noErr);
  }
  static UInt32 HashOf(const char* hex) {
    std::vector<UInt8> bytes;
    // Two digits make one byte, so "0001454E47" gives five; an odd last digit is dropped.
    for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(UInt8(std::stoi(std::string(p, 2), nullptr, 16)));
    Handle h = NewHandle(Size(bytes.size()));
    std::memcpy(*h, bytes.data(), bytes.size());
    UInt32 hash = LanguageResourceHash(h);
    DisposeHandle(h);
    return hash;
  }
  TempFolder folder_;
  ResFileRefNum file_ = -1;
};

TEST_F(CheckLanguageTest, TheDialogItemsPickTheLocalisation) {
  const LanguageHashes hashes = {HashOf("0001454E47"), HashOf("00014A504E"), HashOf("0001444555")};
  EXPECT_NE(hashes.english, hashes.japanese);
  EXPECT_EQ(HashOf("0001454E47"), hashes.english);  // the same bytes always hash alike
  struct Case {
    const char* what;
    const char* ditl;  // NULL: no 'DITL' 100
    bool french, japanese, german, notEnglish;
  } cases[] = {
      {"English", "0001454E47", false, false, false, false},
      {"Japanese", "00014A504E", false, true, false, true},
      {"German", "0001444555", false, false, true, true},
      {"another text", "0001465241", true, false, false, true},
      {"a longer list", "0001454E4700000001", true, false, false, true},
      {"no dialog items", nullptr, true, false, false, true},
  };
  // French is the result when no hash matches, whether the bytes differ, the list is longer or
  // there is no 'DITL' 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The previous case's file must leave the chain first, or the last case, which has no 'DITL'
    // 100, would find the one before it.
    if (file_ > 0) CloseResFile(file_);
    // The -1 keeps TearDown from closing the same file twice if Open fails.
    file_ = -1;
    std::string defs = "resource 'STR ' 1 { \"x\" }\n";
    if (c.ditl) defs += std::string("resource 'DITL' 100 { hex \"") + c.ditl + "\" }\n";
    Open(defs);
    CheckLanguageWithHashes(hashes);
    EXPECT_EQ(gFrenchVersion, c.french);
    EXPECT_EQ(gJapaneseVersion, c.japanese);
    EXPECT_EQ(gGermanVersion, c.german);
    EXPECT_EQ(gNotEnglishVersion, c.notEnglish);
  }
}

}  // namespace
