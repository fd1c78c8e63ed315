/*
 * Checks how folders are told apart from packages. PackageTest makes one real item per table row,
 * sets the bundle flag if the row asks for it, and compares the flags from LSCopyItemInfoForRef;
 * the last test asks IsPackageExtension directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Files.h"
#include "LaunchServices.h"
#include "Metadata.h"
#include "SandboxRoot.h"

namespace {

struct PackageCase {
  const char* name;  // leaf name
  bool folder;       // a folder (else a file)
  bool bundleBit;    // kHasBundle set in its Finder info
  bool isPackage;    // expected answer
};

class PackageTest : public ::testing::TestWithParam<PackageCase> {
 protected:
  SandboxRoot sandbox_;
};

TEST_P(PackageTest, Table) {
  const PackageCase& c = GetParam();
  const std::string path = sandbox_.Home() + "/" + c.name;
  if (c.folder) {
    std::filesystem::create_directories(path);
  } else {
    // The stream is a temporary, so the file is closed and complete before its Finder info is set.
    std::ofstream(path) << "x";
  }
  if (c.bundleBit) {
    UInt8 finder[32] = {};
    finder[8] = 0x20;  // Finder flags word (bytes 8-9, big-endian): kHasBundle 0x2000
    ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), finder));
  }
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  LSItemInfoRecord info;
  ASSERT_EQ(noErr, LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info));
  EXPECT_EQ(c.isPackage, (info.flags & kLSItemInfoIsPackage) != 0) << c.name;
  // A package still counts as a container, and a file is plain even with the bundle flag set.
  EXPECT_EQ(c.folder, (info.flags & kLSItemInfoIsContainer) != 0) << c.name;
  EXPECT_EQ(!c.folder, (info.flags & kLSItemInfoIsPlainFile) != 0) << c.name;
}

// The rows cover case (Tool.APP), a bare name without a dot (app), a longer ending
// (Photos.application) and files, which are not packages by name or by flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageTest,
    ::testing::Values(PackageCase{"Mail.app", true, false, true},
                      PackageCase{"Tool.APP", true, false, true},
                      PackageCase{"Sync.talvane", true, false, true},
                      PackageCase{"Kit.framework", true, false, true},
                      PackageCase{"Driver.kext", true, false, true},
                      PackageCase{"Notes.rtfd", true, false, true},
                      PackageCase{"Installer.mpkg", true, false, true},
                      PackageCase{"Plain folder", true, false, false},
                      PackageCase{"Bundled folder", true, true, true},
                      PackageCase{"app", true, false, false},
                      PackageCase{"Photos.application", true, false, false},
                      PackageCase{"Readme.app", false, false, false},
                      PackageCase{"Flagged file", false, true, false}));

TEST(PackageExtensions, ListMatchesWholeEndingsOnly) {
  EXPECT_TRUE(IsPackageExtension("a.bundle"));
  EXPECT_TRUE(IsPackageExtension("b.Plugin"));
  EXPECT_TRUE(IsPackageExtension("c.pkg"));
  // Something must stand before the dot: a name that is only the extension does not count, nor
  // does the ending without its dot.
  EXPECT_FALSE(IsPackageExtension(".app"));
  EXPECT_FALSE(IsPackageExtension("x.apps"));
  EXPECT_FALSE(IsPackageExtension("xapp"));
  EXPECT_FALSE(IsPackageExtension(""));
}

}  // namespace
