/*
 * Tests which files count as sync documents, how the file chosen for after a run is opened, and
 * the flag that marks a notification request as posted. The fixture puts hooks in place of the
 * real opening, and these append "start" or "finder" and the file's name to gOpened, so a test can
 * compare both the route and the order. Files are created in a sandbox and turned into aliases, as
 * the tested function takes an alias handle.
 */
#include "AfterRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Aliases.h"
#include "Files.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include "Scrap.h"

namespace {

std::vector<std::string> gOpened;

FSRef RefOf(const std::string& hostPath) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr), noErr)
      << hostPath;
  return ref;
}

FSSpec SpecOf(const std::string& hostPath) {
  FSRef ref = RefOf(hostPath);
  FSSpec spec{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
  return spec;
}

// Byte 0 of the name is its length; the characters follow without a terminator.
std::string NameOf(const FSSpec* spec) {
  return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

class AfterRunTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  // Initialised from sandbox_, which must therefore stay declared above it.
  std::string home_ = sandbox_.Home();
  void SetUp() override {
    gOpened.clear();
    InstallAfterRunFileHooks({[](const FSSpec* spec) { gOpened.push_back("start " + NameOf(spec)); },
                              [](const FSSpec* spec) {
                                gOpened.push_back("finder " + NameOf(spec));
                                return OSErr(noErr);
                              }});
  }
  // Takes the hooks out again so that later tests do not write to gOpened.
  void TearDown() override { InstallAfterRunFileHooks({}); }
  // The caller owns the handle and disposes of it.
  Handle AliasTo(const std::string& hostPath) {
    FSRef ref = RefOf(hostPath);
    AliasHandle alias = nullptr;
    EXPECT_EQ(FSNewAliasMinimal(&ref, &alias), noErr);
    return reinterpret_cast<Handle>(alias);
  }
};

// The match is case-sensitive: the same name with the ending in capitals is refused, and so is a
// plain file.
TEST_F(AfterRunTest, DocumentsAreFoldersEndingInDotTalvaneExactly) {
  std::filesystem::create_directories(home_ + "/Nightly.talvane");
  std::filesystem::create_directories(home_ + "/Nightly.TALVANE");
  std::ofstream(home_ + "/notes.txt") << "x";
  EXPECT_TRUE(IsSyncDocument(SpecOf(home_ + "/Nightly.talvane")));
  EXPECT_FALSE(IsSyncDocument(SpecOf(home_ + "/Nightly.TALVANE")));
  EXPECT_FALSE(IsSyncDocument(SpecOf(home_ + "/notes.txt")));
}

TEST_F(AfterRunTest, TheAfterRunFileIsStartedOrHandedToTheFinder) {
  std::filesystem::create_directories(home_ + "/Next.talvane");
  std::ofstream(home_ + "/report.txt") << "x";
  HFSUniStr255 name{};
  Handle document = AliasTo(home_ + "/Next.talvane");
  Handle file = AliasTo(home_ + "/report.txt");
  // With true a document is started, with false it goes to the Finder. The plain file goes to the
  // Finder even with true, and a null alias opens nothing.
  OpenFileByAlias(document, &name, true);
  OpenFileByAlias(document, &name, false);
  OpenFileByAlias(file, &name, true);
  OpenFileByAlias(nullptr, &name, true);
  std::filesystem::remove(home_ + "/report.txt");
  OpenFileByAlias(file, &name, true);  // gone: only the sync log hears of it
  EXPECT_EQ(gOpened, (std::vector<std::string>{"start Next.talvane", "finder Next.talvane",
                                                "finder report.txt"}));
  DisposeHandle(document);
  DisposeHandle(file);
}

TEST(NotificationRequestTest, PostingMarksTheRequestOnceAndReachesNoNotificationWhileTheGateIsShut) {
  // The request is global state, so it is reset first and again at the end.
  ResetNMRequest();
  const size_t before = GetInstalledNotifications().size();
  EXPECT_FALSE(NMRequestPosted());
  PostNMRequest();
  PostNMRequest();
  EXPECT_TRUE(NMRequestPosted());
  // Two posts left the list of installed notifications at its old length, though the request is
  // marked as posted.
  EXPECT_EQ(GetInstalledNotifications().size(), before);
  RemoveNMRequest();
  EXPECT_FALSE(NMRequestPosted());
  PostNMRequest();
  ResetNMRequest();
  EXPECT_FALSE(NMRequestPosted());
}

}  // namespace
