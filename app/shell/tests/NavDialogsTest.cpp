// The folder, document-or-application and file choosers answered through
// the UI driver, and the display path of a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MacMemory.h"
#include "NavDialogs.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"
#include "ToolboxFiles.h"

namespace fs = std::filesystem;

namespace {

// Each test queues a reply with Answer and then calls the chooser, in that order, because the
// chooser does not return until it has been answered. Expected volume and folder numbers come from
// Location, which asks the File Manager directly.
struct NavDialogsTest : ShellTest {
  SandboxRoot sandbox_;
  std::string volume;
  std::unique_ptr<UIDriver> driver;

  void SetUp() override {
    ShellTest::SetUp();
    // The driver is made after the base set-up and dropped before the base tear-down, so it lives
    // only while the shell is ready.
    driver = std::make_unique<UIDriver>();
    volume = sandbox_.AddFolderVolume("Work");
    fs::create_directories(volume + "/Docs/Sub");
    std::ofstream(volume + "/Docs/a.txt") << "a";
  }
  void TearDown() override {
    driver.reset();
    ShellTest::TearDown();
  }
  // The next chooser is answered with `path`, or cancelled when empty.
  void Answer(const std::string& path) {
    // The path is captured by value: the handler runs after Answer has returned, when a temporary
    // string passed by the caller is already gone.
    driver->When("NavChooser", [path](UIDriver& d) {
      if (path.empty()) {
        EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Cancel"));
        return;
      }
      EXPECT_EQ(noErr, d.Type("NavChooser", ControlID{FourCC("navs"), 1}, path));
      EXPECT_EQ(noErr, d.ClickButtonTitled("NavChooser", "Choose"));
    });
  }
  // A failed ASSERT leaves only this helper, and the caller carries on with the values it had set
  // before.
  static void Location(const std::string& path, FSVolumeRefNum* vRefNum, UInt32* nodeID) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    *vRefNum = info.volume;
    *nodeID = info.nodeID;
  }
  // The first byte is the length and the text has no terminating null, so the length must be
  // passed on.
  static std::string S(const Str255 p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
};

TEST_F(NavDialogsTest, SelectFolderCancelledChangesNothing) {
  // Each output starts with its own nonzero value, so a write of zero on cancel would show too.
  UInt32 dirID = 77, volumeID = 5, date = 6;
  FSVolumeRefNum vRefNum = 8;
  FolderPathHandle path = nullptr;
  Answer("");
  EXPECT_FALSE(SelectFolder(&path, &volumeID, &date, &dirID, &vRefNum, 1));
  EXPECT_EQ(dirID, 77u);
  EXPECT_EQ(vRefNum, 8);
  EXPECT_EQ(volumeID, 5u);
  EXPECT_EQ(date, 6u);
  EXPECT_EQ(path, nullptr);
}

TEST_F(NavDialogsTest, SelectFolderGivesTheFolderAndItsStoredReference) {
  UInt32 dirID = 0, volumeID = 0, date = 0;
  FSVolumeRefNum vRefNum = 0;
  FolderPathHandle path = nullptr;
  Answer(volume + "/Docs/Sub");
  // The reference starts as null, so the call has to create the handle; the test owns it
  // afterwards.
  ASSERT_TRUE(SelectFolder(&path, &volumeID, &date, &dirID, &vRefNum, 2));
  FSVolumeRefNum wantVolume = 0;
  UInt32 wantDir = 0;
  Location(volume + "/Docs/Sub", &wantVolume, &wantDir);
  EXPECT_EQ(dirID, wantDir);
  EXPECT_EQ(vRefNum, wantVolume);
  // A volume reference number holds only while the volume is mounted, so the stored form also
  // carries the creation date.
  EXPECT_EQ(date, GetVolumeCreationDate(wantVolume));
  ASSERT_NE(path, nullptr);
  UInt32 foundDir = 0;
  FSVolumeRefNum foundVolume = 0;
  // The stored reference is resolved from scratch, which proves that path, volume ID and date
  // belong together.
  EXPECT_TRUE(FindUniDirectory(path, volumeID, date, &foundDir, &foundVolume, nullptr));
  EXPECT_EQ(foundDir, wantDir);
  // Chosen again from there, the old reference is replaced.
  Answer(volume + "/Docs");
  // The same handle variable goes in again and is filled with the new reference, so one dispose
  // afterwards is enough.
  EXPECT_TRUE(SelectFolder(&path, &volumeID, &date, &dirID, &vRefNum, 1));
  DisposeHandle(path);
  // A file is not a folder.
  Answer(volume + "/Docs/a.txt");
  // The three outputs for the stored reference may be null when only the folder's numbers are
  // wanted.
  EXPECT_FALSE(SelectFolder(nullptr, nullptr, nullptr, &dirID, &vRefNum, 0));
}

TEST_F(NavDialogsTest, UserChooseAnyDocOrAppAnswersOneForCancelAndAnAliasForAChoice) {
  // A marker, not a real handle: it must never be followed, only found unchanged after the cancel.
  AliasHandle alias = reinterpret_cast<AliasHandle>(0x1);
  Answer("");
  EXPECT_EQ(UserChooseAnyDocOrApp(nullptr, &alias, 4131, nullptr), 1);
  EXPECT_EQ(alias, reinterpret_cast<AliasHandle>(0x1));
  FSRef chosen;
  Answer(volume + "/Docs/a.txt");
  // Here 0 means a choice was made and 1 a cancel, the reverse of the Boolean that SelectFolder
  // returns.
  ASSERT_EQ(UserChooseAnyDocOrApp(nullptr, &alias, 4133, &chosen), 0);
  FSRef target;
  Boolean changed = false;
  ASSERT_EQ(FSResolveAlias(nullptr, alias, &target, &changed), noErr);
  EXPECT_EQ(FSCompareFSRefs(&target, &chosen), noErr);
  // Starting from the alias's target.
  AliasHandle again = nullptr;
  Answer(volume + "/Docs");
  // A folder is accepted here as well, and the output for the chosen item may be null. The
  // starting alias is still the caller's, so both aliases are disposed of.
  EXPECT_EQ(UserChooseAnyDocOrApp(alias, &again, 0, nullptr), 0);
  DisposeHandle(reinterpret_cast<Handle>(alias));
  DisposeHandle(reinterpret_cast<Handle>(again));
}

// Kept outside the fixture because NoteChosen is a plain function and is given null as its
// context. The test clears it first.
std::vector<std::string> gChosenNames;
void NoteChosen(void*, const FSSpec* spec) {
  gChosenNames.emplace_back(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

TEST_F(NavDialogsTest, UserChooseFilesHandsEachFileOnOrFillsTheStartSpec) {
  gChosenNames.clear();
  Answer(volume + "/Docs/a.txt");
  EXPECT_TRUE(UserChooseFiles(NoteChosen, nullptr, nullptr, 129, 0));
  EXPECT_EQ(gChosenNames, std::vector<std::string>{"a.txt"});
  FSSpec spec{};
  Answer(volume + "/Docs/a.txt");
  // Without a callback, the chosen file is written to the start spec instead.
  EXPECT_TRUE(UserChooseFiles(nullptr, nullptr, &spec, 128, 0));
  EXPECT_EQ(S(spec.name), "a.txt");
  Answer("");
  EXPECT_FALSE(UserChooseFiles(NoteChosen, nullptr, nullptr, 128, 0));
  // Still one name: the cancelled chooser did not call the callback.
  EXPECT_EQ(gChosenNames.size(), 1u);
}

TEST_F(NavDialogsTest, ChooseAnyDocumentAnswersOnlyWhenAFileIsChosen) {
  std::ofstream(volume + "/Docs/Script.scpt") << "s";
  FSSpec spec{};
  // A one-letter Pascal string, length byte first, to tell an untouched spec from an emptied one.
  spec.name[0] = 1;
  spec.name[1] = 'x';
  Answer("");
  ChooseAnyDocument(&spec);
  EXPECT_EQ(S(spec.name), "x") << "a cancel changes nothing";
  Answer(volume + "/Docs/Script.scpt");
  ChooseAnyDocument(&spec);
  EXPECT_EQ(S(spec.name), "Script.scpt");
  FSVolumeRefNum vRefNum = 0;
  UInt32 dirID = 0;
  // The spec's parent is the folder that holds the file, so the location of Docs is what it must
  // match.
  Location(volume + "/Docs", &vRefNum, &dirID);
  EXPECT_EQ(spec.vRefNum, vRefNum);
  EXPECT_EQ(UInt32(spec.parID), dirID);
}

TEST_F(NavDialogsTest, GetFolderPathStringCutsALongPath) {
  FSVolumeRefNum vRefNum = 0;
  UInt32 dirID = 0;
  Location(volume + "/Docs/Sub", &vRefNum, &dirID);
  Str255 path, folder, vol;
  GetFolderPathString(vRefNum, dirID, path, folder, vol);
  EXPECT_EQ(S(path), "Work:Docs:Sub");
  EXPECT_EQ(S(folder), "Sub");
  EXPECT_EQ(S(vol), "Work");

  std::string deep = volume;
  // "Work" plus six names of 50 letters, each with a separator, makes 4 + 6 * 51 = 310 characters,
  // more than the 255 a Str255 can hold.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(50, char('a' + i));
  fs::create_directories(deep);
  Location(deep, &vRefNum, &dirID);
  GetFolderPathString(vRefNum, dirID, path, folder, vol);
  // The cut is made at the front and marked with dots.
  EXPECT_EQ(S(path).rfind("...", 0), 0u) << S(path);
  EXPECT_LE(path[0], 255);
  // The folder name is given whole even when the path is cut; the sixth folder is the one made of
  // the letter f.
  EXPECT_EQ(S(folder), std::string(50, 'f'));
  EXPECT_EQ(S(vol), "Work");
  // Both names still hold text from the call before, so length 0 shows that a null path clears
  // them.
  GetFolderPathString(vRefNum, dirID, nullptr, folder, vol);
  EXPECT_EQ(folder[0], 0);
  EXPECT_EQ(vol[0], 0);
}

}  // namespace
