// Finishing steps of a copied file: the 31-unit name, catalog information
// set one bit at a time, and the modification date set again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "DateTimeUtils.h"
#include "Files.h"
#include "MPCopyFinishSteps.h"
#include "MPCopyWriteSteps.h"
#include "SandboxRoot.h"
#include "TestNames.h"

namespace {

// Checks the last steps on a copied file: making a suffix, shortening a long name around it, and
// setting dates and permissions. The name tests need no disk: they pass tables of cases through
// the text helpers. The disk tests share a fixture that makes a new file in a sandbox for each
// test, apply one step through its FSRef, and read the result back with stat. A hex suffix is "#"
// and upper-case digits without leading zeros; the limit counts the "#" too, so extra digits are
// cut from the right.
TEST(FinishSteps, HexSuffix) {
  struct Case {
    UInt32 number;
    UInt16 limit;
    const char* text;
  };
  const Case cases[] = {
      {6699, 9, "#1A2B"}, {0, 9, "#0"}, {0xFFFFFFFFu, 9, "#FFFFFFFF"},
      {0xFFFFFFFFu, 4, "#FFF"}, {0x10, 9, "#10"}, {7, 1, "#"},
  };
  for (const Case& c : cases) {
    HFSUniStr255 out;
    MakeHexSuffix(c.number, &out, c.limit);
    EXPECT_EQ(c.text, UniText(out)) << c.number << " " << c.limit;
  }
}

// The temporary file's number, as the scan knows it: decimal, no leading zero.
TEST(FinishSteps, TemporaryNameNumber) {
  struct Case {
    UInt32 number;
    const char* text;
  };
  // Zero still gives one digit, and the largest 32-bit number gives all ten.
  const Case cases[] = {{1, "SyncTemp1"}, {9, "SyncTemp9"}, {10, "SyncTemp10"},
                        {50, "SyncTemp50"}, {0, "SyncTemp0"}, {4294967295u, "SyncTemp4294967295"}};
  for (const Case& c : cases) {
    HFSUniStr255 name = UniName("SyncTemp");
    AppendDecimal(c.number, &name);
    EXPECT_EQ(c.text, UniText(name)) << c.number;
  }
  // 254 units leave room for one more: "12" gives its '1' at index 254 and the '2' is dropped, so
  // the array of 255 units is never overrun.
  HFSUniStr255 full = UniName(std::string(254, 'x'));
  AppendDecimal(12, &full);  // no room past 255 units
  EXPECT_EQ(255, full.length);
  EXPECT_EQ('1', full.unicode[254]);
}

TEST(FinishSteps, NameShortenedToThirtyOneUnitsKeepingAShortExtension) {
  struct Case {
    std::string name;
    const char* result;
  };
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  // The base name gives way, not the suffix or a short extension: 31 - 5 - 4 leaves 22 units, "a"
  // to "v". Without an extension 31 - 5 leaves 26. An extension that is too long counts as part of
  // the base, so "x." and 24 letters stay before the suffix.
  const Case cases[] = {
      {"short name.txt", "short name.txt"},                   // 31 or fewer: left alone
      {forty.substr(0, 31), "abcdefghijklmnopqrstuvwxyz01234"},
      {forty + ".txt", "abcdefghijklmnopqrstuv#1A2B.txt"},    // 22 + 5 + 4 units
      {forty, "abcdefghijklmnopqrstuvwxyz#1A2B"},             // no extension
      // An extension of 26 units or more does not fit beside the suffix.
      {"x" + std::string(".") + forty, "x.abcdefghijklmnopqrstuvwx#1A2B"},
  };
  HFSUniStr255 suffix = UniName("#1A2B");
  for (const Case& c : cases) {
    // The name is shortened in place, so each case starts from a new copy.
    HFSUniStr255 name = UniName(c.name);
    ShortenNameWithSuffix(&name, &suffix);
    EXPECT_EQ(c.result, UniText(name)) << c.name;
    EXPECT_LE(name.length, 31);
  }
}

class FinishStepsOnDisk : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string path;
  FSRef ref{};

  void SetUp() override {
    // The file must exist before its FSRef can be made. The stream is a temporary, closed at the
    // end of its statement, so the data is written by then.
    path = sandbox.Root() + "/file.txt";
    std::ofstream(path) << "data";
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
  }
  time_t ModTime() {
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st));
    return st.st_mtim.tv_sec;
  }
  // Mac dates count seconds from 1904 and Unix dates from 1970, so the offset is added. The high
  // part stays 0, which is enough while the sum fits in 32 bits, until early 2040.
  static FSCatalogInfo Dated(time_t when) {
    FSCatalogInfo info{};
    info.contentModDate = UTCDateTime{0, UInt32(when + kMacEpochToUnixSeconds), 0};
    return info;
  }
};

TEST_F(FinishStepsOnDisk, TruncatedNameCarriesTheTemporaryFilesNodeID) {
  FSCatalogInfo info{};
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
  HFSUniStr255 suffix;
  // The node ID differs from run to run, so the expected name is built from it. A limit of 9 holds
  // "#" and all eight digits of a 32-bit ID.
  MakeHexSuffix(info.nodeID, &suffix, 9);
  HFSUniStr255 name = UniName(std::string(50, 'n') + ".doc");
  GetTruncatedDestinationName(&ref, &name);
  EXPECT_EQ(std::string(31 - 4 - suffix.length, 'n') + UniText(suffix) + ".doc", UniText(name));
}

TEST_F(FinishStepsOnDisk, EachBitIsSetAlone) {
  FSCatalogInfo info = Dated(1600000000);
  auto* perms = reinterpret_cast<FSPermissionInfo*>(info.permissions);
  // The file keeps its present owner and group, so setting the permissions should need no special
  // rights.
  perms->userID = getuid();
  perms->groupID = getgid();
  perms->mode = S_IFREG | 0640;
  TrySettingCatInfoBits(&ref, kFSCatInfoContentMod | kFSCatInfoPermissions, &info);
  EXPECT_EQ(1600000000, ModTime());
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(FinishStepsOnDisk, WithoutAccessDateDropsThoseBitsAndSetsTheRest) {
  FSCatalogInfo info = Dated(1500000000);
  // The bitmap goes in and comes out: on return it holds just the bits that were set, so the
  // caller can see what was left out.
  FSCatalogInfoBitmap which = kFSCatInfoContentMod | kFSCatInfoAccessDate | kFSCatInfoBackupDate;
  EXPECT_EQ(noErr, SetCatInfoWithoutAccessDate(&ref, &which, &info));
  EXPECT_EQ(kFSCatInfoContentMod, which);
  EXPECT_EQ(1500000000, ModTime());
}

TEST_F(FinishStepsOnDisk, ModificationDateThatDidNotStickIsSetAgain) {
  const FSCatalogInfo info = Dated(1400000000);
  // The file was made a moment ago and carries the present time, which stands for a date that did
  // not stick. Without this difference the check below would prove nothing.
  ASSERT_NE(1400000000, ModTime());
  HFSUniStr255 name = UniName("file.txt");
  CheckAndRetryModDate(&ref, &info, &name);
  EXPECT_EQ(1400000000, ModTime());
}

}  // namespace
