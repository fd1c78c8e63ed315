// Volumes: enumeration, vRefNums, facts, a real mount, a read-only volume, special folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "CFBase.h"
#include "Files.h"
#include "FilesClassic.h"
#include "FilesTestUtil.h"
#include "Folders.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"

namespace {

// The test framework builds a new fixture for each test, so volumes added in one test are not seen
// by the next.
class VolumeTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
};

// Walks the volumes by index from 1 until nsvErr marks the end. Any other error stops the test,
// which keeps the open-ended loop from running on.
TEST_F(VolumeTest, EnumerationStartsWithTheStartupVolumeAndNeverGivesZero) {
  sandbox.AddFolderVolume("Backup");
  sandbox.AddFolderVolume("Archive");
  std::vector<std::string> names;
  std::set<FSVolumeRefNum> refs;
  for (ItemCount i = 1;; ++i) {
    FSVolumeRefNum v = 0;
    HFSUniStr255 name;
    FSRef root;
    const OSErr err = FSGetVolumeInfo(0, i, &v, kFSVolInfoNone, nullptr, &name, &root);
    if (err == nsvErr) break;
    ASSERT_EQ(err, noErr);
    EXPECT_NE(v, 0);
    refs.insert(v);
    names.push_back(HostName(name));
    FSCatalogInfo info{};
    // Asks the root folder itself, to show that both ways of reaching a volume agree: the number
    // in the catalog information must equal the one the index gave.
    ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume, &info,
                               nullptr, nullptr, nullptr),
              noErr);
    EXPECT_EQ(info.nodeID, 2u);
    EXPECT_EQ(info.parentDirID, 1u);
    EXPECT_EQ(info.volume, v);
  }
  // Backup was added before Archive, so the expected order is not the order of adding. Three
  // different numbers in the set show that no two volumes share one.
  EXPECT_EQ(names, (std::vector<std::string>{"System", "Archive", "Backup"}));
  EXPECT_EQ(refs.size(), 3u);
}

TEST_F(VolumeTest, VRefNumDependsOnlyOnTheName) {
  sandbox.AddFolderVolume("Data");
  FSRef a = RefOf(sandbox.Path("/Volumes/Data"));
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&a, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
  const FSVolumeRefNum before = info.volume;
  sandbox.AddFolderVolume("Another");  // a new volume does not move the first
  SetMachineRoot(sandbox.Root());      // forget everything cached
  // The reference is made afresh after the reset, so the number compared below is worked out again
  // and not carried over from the first lookup.
  a = RefOf(sandbox.Path("/Volumes/Data"));
  ASSERT_EQ(FSGetCatalogInfo(&a, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(info.volume, before);
}

TEST_F(VolumeTest, MountedVolumeReportsItsFacts) {
  bool mounted = false;
  const std::string path = sandbox.AddMountedVolume("Mem", &mounted, 16);
  if (!mounted) GTEST_SKIP() << "mount not permitted here";
  const FSRef root = RefOf(path);
  FSCatalogInfo ci{};
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoVolume | kFSCatInfoNodeID, &ci, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(ci.nodeID, 2u);
  FSVolumeInfo vi{};
  HFSUniStr255 name;
  // With index 0 the volume is chosen by its number; the enumeration test does the reverse and
  // passes number 0 with an index.
  ASSERT_EQ(FSGetVolumeInfo(ci.volume, 0, nullptr, kFSVolInfoGettableInfo, &vi, &name, nullptr), noErr);
  EXPECT_EQ(HostName(name), "Mem");
  // The 16 given when mounting counts megabytes, so the total must be 16 × 1,048,576 = 16,777,216
  // bytes.
  EXPECT_EQ(vi.totalBytes, 16u << 20);
  EXPECT_GT(vi.blockSize, 0u);
  EXPECT_EQ(vi.signature, kHFSPlusSigWord);
  EXPECT_EQ(vi.filesystemID, kFSVolumeFilesystemID);
  EXPECT_FALSE(vi.flags & kFSVolFlagHardwareLockedMask);
  char dev[64];
  EXPECT_EQ(FSGetDiskIDForVolume(ci.volume, dev, sizeof dev), noErr);
  EXPECT_STREQ(dev, "tmpfs");
  CFStringRef diskID = nullptr;
  // By the Copy naming rule of Core Foundation the caller owns the string, hence the release
  // below.
  ASSERT_EQ(FSCopyDiskIDForVolume(ci.volume, &diskID), noErr);
  EXPECT_NE(diskID, nullptr);
  CFRelease(diskID);
  // Moves across volumes are refused.
  WriteFile(sandbox.Path("/f"), "x");
  FSRef f = RefOf(sandbox.Path("/f"));
  EXPECT_EQ(FSMoveObject(&f, &root, nullptr), diffVolErr);
  // Unmounted, the folder stays as a plain folder volume of the same name.
  SInt32 dissenter = -1;
  // The dissenter starts at -1, so finding 0 afterwards proves that the call wrote it.
  ASSERT_EQ(FSUnmountVolumeSync(ci.volume, 0, &dissenter), noErr);
  EXPECT_EQ(dissenter, 0);
  // The old volume number still works because it depends on the name, which the folder keeps. The
  // disk ID changes from the file system's "tmpfs" to the folder's own name.
  ASSERT_EQ(FSGetDiskIDForVolume(ci.volume, dev, sizeof dev), noErr);
  EXPECT_STREQ(dev, "Mem");
}

TEST_F(VolumeTest, ReadOnlyVolumeRefusesWritesWithWPrErr) {
  bool mounted = false;
  const std::string path = sandbox.AddMountedVolume("RO", &mounted, 4, true);
  if (!mounted) GTEST_SKIP() << "mount not permitted here";
  const FSRef root = RefOf(path);
  const HFSUniStr255 name = Uni("new");
  // Files and folders are made by separate calls, so each is tried. The flag read at the end lets
  // a program learn of the restriction without attempting a write.
  EXPECT_EQ(FSCreateFileUnicode(&root, name.length, name.unicode, 0, nullptr, nullptr, nullptr), wPrErr);
  EXPECT_EQ(FSCreateDirectoryUnicode(&root, name.length, name.unicode, 0, nullptr, nullptr, nullptr, nullptr),
            wPrErr);
  FSCatalogInfo ci{};
  ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoVolume, &ci, nullptr, nullptr, nullptr), noErr);
  FSVolumeInfo vi{};
  ASSERT_EQ(FSGetVolumeInfo(ci.volume, 0, nullptr, kFSVolInfoFlags, &vi, nullptr, nullptr), noErr);
  EXPECT_TRUE(vi.flags & kFSVolFlagHardwareLockedMask);
}

TEST_F(VolumeTest, UnknownVolumesAndZeroAreRefused) {
  FSVolumeInfo vi;
  // Number 0 with index 0 selects no volume at all, and -31999 is a number no volume here has.
  // Both must give nsvErr and not fall back to the startup volume.
  EXPECT_EQ(FSGetVolumeInfo(0, 0, nullptr, kFSVolInfoNone, &vi, nullptr, nullptr), nsvErr);
  EXPECT_EQ(FSGetVolumeInfo(-31999, 0, nullptr, kFSVolInfoNone, &vi, nullptr, nullptr), nsvErr);
  FSSpec spec;
  EXPECT_EQ(FSMakeFSSpec(0, 2, nullptr, &spec), nsvErr);
}

// One row of the special folder table: what is asked for and the Mac path it must lead to.
struct FolderCase {
  FSVolumeRefNum domain;  // where
  OSType type;            // which folder
  const char* macPath;    // expected place, "~" for the home folder
};

TEST_F(VolumeTest, SpecialFoldersLiveUnderTheMachineRoot) {
  const FolderCase cases[] = {
      {kOnSystemDisk, kPreferencesFolderType, "~/.config"},
      {kUserDomain, kApplicationSupportFolderType, "~/.local/share"},
      {kOnSystemDisk, kDesktopFolderType, "~/Desktop"},
      {kUserDomain, kTrashFolderType, "~/.local/share/Trash"},
      {kOnSystemDisk, kSystemFolderType, "/System"},
      {kLocalDomain, kApplicationsFolderType, "/Applications"},
      {kOnSystemDisk, kTemporaryFolderType, "/.talvane_tmp"},
      {kLocalDomain, kDomainLibraryFolderType, "/Library"},
  };
  const std::string home = MacPathFromHostPath(sandbox.Home());
  for (const FolderCase& c : cases) {
    std::string mac = c.macPath;
    // The first character is swapped for the home folder's Mac path, so "~/Desktop" becomes that
    // path followed by "/Desktop". MachinePath below then turns the result into a host path for
    // the comparison.
    if (mac[0] == '~') mac = home + mac.substr(1);
    FSRef ref;
    ASSERT_EQ(FSFindFolder(c.domain, c.type, kCreateFolder, &ref), noErr) << mac;
    EXPECT_EQ(PathOf(ref), MachinePath(mac.c_str())) << mac;
  }
  FSRef ref;
  EXPECT_EQ(FSFindFolder(kOnSystemDisk, FourCC("docs"), kDontCreateFolder, &ref), fnfErr);
  SInt16 v = 0;
  SInt32 dir = 0;
  ASSERT_EQ(FindFolder(kOnSystemDisk, kSystemFolderType, kDontCreateFolder, &v, &dir), noErr);
  EXPECT_NE(v, 0);
  // A folder ID of 16 or more is clear of the low values such as 2 for a volume's root and 1 for
  // the root's parent.
  EXPECT_GE(dir, 16);
}

// The option is accepted with its value as the next argument or after an equals sign. The count
// passed leaves out the closing null pointer.
TEST_F(VolumeTest, MachineRootConfigurationFromTheCommandLine) {
  const std::string other = sandbox.Path("/Library");
  const char* argv[] = {"prog", "--machine-root", other.c_str(), nullptr};
  ASSERT_EQ(ConfigureMachineRoot(3, argv), noErr);
  EXPECT_EQ(GetMachineRoot(), other);
  EXPECT_EQ(MachinePath("/x"), other + "/x");
  const char* bad[] = {"prog", "--machine-root=relative/path", nullptr};
  EXPECT_EQ(ConfigureMachineRoot(2, bad), paramErr);
  // A refused relative path must leave the root set before it in force.
  EXPECT_EQ(GetMachineRoot(), other);
  // The machine root is shared by the whole process, so it is pointed back at the sandbox before
  // the fixture goes away.
  SetMachineRoot(sandbox.Root());
}

// Index 1 is the startup volume. EXPECT is used because ASSERT can't stand in a function that
// returns a string.
std::string StartupName() {
  HFSUniStr255 name;
  FSVolumeRefNum v = 0;
  FSRef root;
  EXPECT_EQ(FSGetVolumeInfo(0, 1, &v, kFSVolInfoNone, nullptr, &name, &root), noErr);
  return HostName(name);
}

// Clears the startup volume's name setting when a test ends.
struct StartupNameReset {
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the name
  // can't leak into later tests.
  ~StartupNameReset() { SetStartupVolumeName(""); }
};

TEST_F(VolumeTest, StartupVolumeIsNamedByTheSettingElseSystem) {
  StartupNameReset reset;
  // A sandbox root is a folder, not a file system of its own: no label.
  EXPECT_EQ(StartupName(), "System");
  SetStartupVolumeName("Macintosh HD");
  EXPECT_EQ(StartupName(), "Macintosh HD");
  SetStartupVolumeName("bad\nname");  // unusable: the setting is cleared
  EXPECT_EQ(StartupName(), "System");
  const char* argv[] = {"prog", "--startup-volume-name=Work Disk", nullptr};
  ASSERT_EQ(ConfigureMachineRoot(2, argv), noErr);
  EXPECT_EQ(StartupName(), "Work Disk");
  // The name is 256 characters, one more than an HFSUniStr255 can hold. Unlike the unusable name
  // passed to the setter above, a refused command line keeps the earlier name.
  const std::string tooLong = "--startup-volume-name=" + std::string(256, 'n');
  const char* bad[] = {"prog", tooLong.c_str(), nullptr};
  EXPECT_EQ(ConfigureMachineRoot(2, bad), paramErr);
  EXPECT_EQ(StartupName(), "Work Disk");
  SetStartupVolumeName("");
  EXPECT_EQ(StartupName(), "System");
}

TEST(FileSystemLabelTest, TheLabelIsReadFromTheFileSystem) {
  // A writable array and not a string constant, because mkdtemp puts the real name in place of the
  // X characters.
  char folder[] = "/tmp/talvane-label-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string image = std::string(folder) + "/disk.img";
  // A small ext2 file system: its superblock at 1,024 with the magic, the
  // revision and the 16-byte volume name.
  std::vector<UInt8> bytes(64 * 1024, 0);
  // Stores a number with its lowest byte first, as ext2 does. The magic 0xEF53 goes in at 1024 +
  // 56 = 1080 as 0x53, then 0xEF at 1081.
  auto le = [&](size_t at, UInt32 value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = UInt8(value >> (8 * i));
  };
  le(1024 + 0x04, 64, 4);
  le(1024 + 0x38, 0xEF53, 2);
  le(1024 + 0x4C, 1, 4);
  // The ten letters fill part of the 16-byte field; the zeros after them end the name.
  std::memcpy(&bytes[1024 + 0x78], "Field Disk", 10);
  {
    // The stream lives in its own block so that it is closed, and its bytes are in the file,
    // before the label is read.
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  EXPECT_EQ(FileSystemLabel(image.c_str()), "Field Disk");
  std::memcpy(&bytes[1024 + 0x78], "\0\0\0\0\0\0\0\0\0\0", 10);
  {
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  EXPECT_EQ(FileSystemLabel(image.c_str()), "");
  const std::string plain = std::string(folder) + "/plain";
  std::ofstream(plain) << "no file system";
  // This file is 14 bytes long and ends well before offset 1,024, where a superblock would start.
  EXPECT_EQ(FileSystemLabel(plain.c_str()), "");
  EXPECT_EQ(FileSystemLabel((std::string(folder) + "/missing").c_str()), "");
  // rmdir removes only an empty folder, so both files go first.
  std::remove(image.c_str());
  std::remove(plain.c_str());
  rmdir(folder);
}

}  // namespace
