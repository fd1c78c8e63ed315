// The edition, version and language the installer finds at start-up, and the
// read-me document it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ButtonHelp.h"
#include "MessageLog.h"
#include "ReadMeText.h"
#include "Resources.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Builds small application bundles in a sandbox and checks what the installer concludes from them.
// ButtonHelp::init picks the edition from the support folder, GetAppNameAndVersion reads the
// version and language for the label, and the read-me functions choose a file from the language
// flags. ButtonHelp is one shared instance, so the fixture resets it, along with the message log,
// before and after each test. The RTF stripping test at the end needs no fixture.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
    ASSERT_EQ(noErr, OpenApplicationResources(INSTALLER_RSRC));
    support_ = sandbox_.Path("/Installer/SharedSupport");
    fs::create_directories(support_);
  }
  void TearDown() override {
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
    CloseResFile(ApplicationResFile());
  }
  // The bundle goes two levels down, so Kestrane lands in Kestrane/Kestrane.app under the support
  // folder. The lproj folders are left empty: their names alone must give the language.
  void MakeApp(const std::string& app, const std::string& version, const std::vector<std::string>& lprojs) {
    const std::string contents = support_ + "/" + app + "/" + app + ".app/Contents";
    fs::create_directories(contents + "/Resources");
    for (const std::string& l : lprojs) fs::create_directories(contents + "/Resources/" + l);
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleVersion</key>\n<string>" << version << "</string>\n</dict>\n</plist>\n";
  }
  SandboxRoot sandbox_;
  std::string support_;
};

TEST_F(StartUp, KestraneOnlyInstallerNamesKestraneAndItsCreator) {
  MakeApp("Kestrane", "6.8.2", {"French.lproj"});
  ButtonHelp& help = ButtonHelp::init(support_);
  EXPECT_FALSE(help.isTalvaneInstaller);
  EXPECT_EQ(help.appName, "Kestrane");
  std::string label;
  ASSERT_TRUE(GetAppNameAndVersion(help, support_, &label));
  EXPECT_EQ(label, "Version 6.8.2 (FR)");
  EXPECT_EQ(help.appCreator, 0x4B766574u);
  EXPECT_TRUE(help.isFrenchVersion);
  EXPECT_EQ(InstallerText("kWindowTitle", help.appName), "Kestrane Installer");
  // A later init returns the existing instance even for another path, so without the reset in
  // SetUp a test would see the edition found by the one before it.
  EXPECT_EQ(&ButtonHelp::init("/elsewhere"), &help);  // one instance
}

TEST_F(StartUp, EnglishWinsOverGermanAndTalvaneOverKestrane) {
  MakeApp("Talvane", "6.8.2", {"German.lproj", "English.lproj"});
  // Kestrane gets a different version, 1.0, so the label's 6.8.2 proves that the version too was
  // read from Talvane.
  MakeApp("Kestrane", "1.0", {});
  ButtonHelp& help = ButtonHelp::init(support_);
  std::string label;
  ASSERT_TRUE(GetAppNameAndVersion(help, support_, &label));
  EXPECT_EQ(label, "Version 6.8.2 (EN)");
  EXPECT_TRUE(help.isEnglishVersion);
  EXPECT_FALSE(help.isGermanVersion);
  EXPECT_EQ(help.appName, "Talvane");
  EXPECT_EQ(help.appCreator, 0x4B726576u);
}

TEST_F(StartUp, UnreadableInfoKeepsTheEditionFoundAndLogs) {
  fs::create_directories(support_ + "/Kestrane/Kestrane.app/Contents");
  std::ofstream(support_ + "/Kestrane/Kestrane.app/Contents/Info.plist") << "not a plist";
  ButtonHelp& help = ButtonHelp::init(support_);
  std::string label;
  EXPECT_FALSE(GetAppNameAndVersion(help, support_, &label));
  EXPECT_EQ(label, "Version unknown");
  EXPECT_EQ(help.appName, "Kestrane");
  EXPECT_EQ(MessageLogBytes(), "Couldn't read the info for the app to be installed, can't install.\r");
}

TEST_F(StartUp, ReadMeFollowsFrenchGermanJapaneseAndAMissingOneIsLoggedAsReadMe) {
  MakeApp("Talvane", "6.8.2", {});
  ButtonHelp& help = ButtonHelp::init(support_);
  struct Case {
    bool fr, de, ja;
    const char* file;
  };
  // The flags overlap to pin the precedence: with German and Japanese both set, the second row
  // must give LiesMich.rtf, and Japanese counts only when the other two are off.
  const Case cases[] = {{true, true, true, "Lisez-moi.rtf"},
                        {false, true, true, "LiesMich.rtf"},
                        {false, false, true, "\xE3\x81\x8A\xE8\xAA\xAD\xE3\x81\xBF\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84.rtf"},
                        {false, false, false, "ReadMe.rtf"}};
  for (const Case& c : cases) {
    help.isFrenchVersion = c.fr;
    help.isGermanVersion = c.de;
    help.isJapaneseVersion = c.ja;
    EXPECT_EQ(ReadMePath(help, support_), support_ + "/Talvane/" + c.file);
  }
  // The last row left the three flags false, so this one alone selects LiesMich.rtf, which doesn't
  // exist until it is written below.
  help.isGermanVersion = true;
  std::string bytes;
  EXPECT_FALSE(LoadReadMe(help, support_, &bytes));
  // rfind from position 0 can match only at the start, which leaves the error text after the quote
  // open.
  EXPECT_EQ(MessageLogBytes().rfind("ERROR reading 'ReadMe.rtf' file: '", 0), 0u);
  std::ofstream(support_ + "/Talvane/LiesMich.rtf") << "{\\rtf1 Hallo}";
  ASSERT_TRUE(LoadReadMe(help, support_, &bytes));
  EXPECT_EQ(bytes, "{\\rtf1 Hallo}");
}

}  // namespace

namespace {

TEST(ReadMeText, RtfControlWordsAndTablesGoAndParagraphsBreak) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  // The blank that ends a control word is swallowed, a raw newline in the source adds nothing
  // after \par, and a lone backslash at the end is dropped.
  const Case cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 Version 6.8.2\\par\nFixed a bug.}",
       "Version 6.8.2\nFixed a bug."},
      {"{\\rtf1 a\\\\b \\{c\\} {\\*\\generator x;}d\\tab e}", "a\\b {c} d\te"},
      {"{\\rtf1 {\\colortbl;\\red0\\green0\\blue0;}x\\line y}", "x\ny"},
      {"plain", "plain"},
      {"{\\rtf1 unterminated \\", "unterminated "},
  };
  for (const Case& c : cases) EXPECT_EQ(RtfPlainText(c.rtf), c.text) << c.rtf;
}

}  // namespace
