// The attribute counters on hand-built arrays.
#include <gtest/gtest.h>

#include "FolderPairingTestUtil.h"
#include "ScanAttrCounts.h"

using namespace pairing_test;

namespace {

// One pair of present files with the given differences, A the master side.
struct AttrCase {
  const char* what;
  UInt16 aMode, bMode;
  UInt32 aOwner, bOwner;
  Boolean aLocked, bLocked;
  OSType bType;
  // As the rows show, 0x1 turns on file permissions, 0x4 the owner comparison, and 0x8 overrides
  // 0x1.
  UInt16 permFlags;
  UInt8 copyOwner, copyLocked;
  // The user ID is an argument of the counter, so the root rows work whoever runs the test.
  UInt32 uid;
  SInt32 expected;
};

// An owner difference counts only when flag 0x4, the copyOwner byte and user ID 0 come together;
// the rows take away one or another. For set-ID bits the direction matters without root: 0755 over
// 04755 counts, because the copy drops the bit, but 04755 over 0755 does not, because the copy
// cannot carry it.
TEST(ScanAttrCountsTest, FilePermissionsToCopy) {
  const OSType T = FourCC("TEXT"), L = FourCC("slnk");
  const AttrCase cases[] = {
      {"mode differs, file perms on", 0644, 0600, 0, 0, false, false, T, 0x1, 0, 0, 501, 1},
      {"mode differs, no permissions", 0644, 0600, 0, 0, false, false, T, 0x1 | 0x8, 0, 0, 501, 0},
      {"only the lock differs, lock on, perms off", 0644, 0644, 0, 0, true, false, T, 0x8, 0, 1, 501, 1},
      {"owner differs, not root", 0644, 0644, 1, 2, false, false, T, 0x5, 1, 0, 501, 0},
      {"owner differs, root with the owner switch", 0644, 0644, 1, 2, false, false, T, 0x4, 1, 0, 0, 1},
      {"owner differs, root without the job's owner byte", 0644, 0644, 1, 2, false, false, T, 0x4, 0, 0, 0, 0},
      {"symbolic-link counterpart never counts", 0644, 0600, 0, 0, false, false, L, 0x1, 0, 0, 501, 0},
      {"set-user-ID dropped, not root", 0755, 04755, 0, 0, false, false, T, 0x1, 0, 0, 501, 1},
      {"set-group-ID dropped, not root", 0755, 02755, 0, 0, false, false, T, 0x1, 0, 0, 501, 1},
      {"set-user-ID on both, not root", 04755, 04755, 0, 0, false, false, T, 0x1, 0, 0, 501, 0},
      {"set-user-ID the copy cannot carry, not root", 04755, 0755, 0, 0, false, false, T, 0x1, 0, 0, 501,
       0},
      {"set-user-ID dropped, root copying owners", 0755, 04755, 0, 0, false, false, T, 0x5, 1, 0, 0, 1},
      {"set-user-ID added, root copying owners", 04755, 0755, 0, 0, false, false, T, 0x5, 1, 0, 0, 1},
  };
  for (const AttrCase& k : cases) {
    SCOPED_TRACE(k.what);
    Arrays t;
    SInt32 topA = t.BeginSide(1);
    SInt32 a = t.AddFile("f", topA, {.mode = k.aMode, .owner = k.aOwner});
    SInt32 topB = t.BeginSide(2);
    SInt32 b = t.AddFile("f", topB, {.type = k.bType, .mode = k.bMode, .owner = k.bOwner});
    t.EndSides();
    t.File(a)->counterpart = b;
    t.File(b)->counterpart = a;
    if (k.aLocked) t.File(a)->flags |= kFileLocked;
    if (k.bLocked) t.File(b)->flags |= kFileLocked;
    // "slnk" with "rhap" is the Finder's type and creator pair for a symbolic link, so the record
    // needs both codes.
    if (k.bType == L) t.File(b)->creator = FourCC("rhap");
    // Zeroed settings leave the mode rule at 0, so no forced bits enter the comparison.
    PermissionSettings p{};
    p.flags = k.permFlags;
    EXPECT_EQ(CountFilePermsToCopy(t.ctx()->files, 1, &p, k.copyOwner, k.copyLocked, k.uid),
              k.expected);
    // a file that is copied takes its permissions along: not counted
    t.File(a)->flags |= kFileCopy;
    EXPECT_EQ(CountFilePermsToCopy(t.ctx()->files, 1, &p, k.copyOwner, k.copyLocked, k.uid), 0);
  }
}

// One folder pair and one file pair collect several differences, and each counter must pick out
// its own kind. The steps build on each other: flags set early stay set for the later counts.
TEST(ScanAttrCountsTest, FolderPermissionsLabelsAttributesAndACLs) {
  Arrays t;
  SInt32 topA = t.BeginSide(1);
  SInt32 subA = t.AddFolder("sub", topA);
  SInt32 fa = t.AddFile("f", topA);
  SInt32 topB = t.BeginSide(2);
  SInt32 subB = t.AddFolder("sub", topB);
  SInt32 fb = t.AddFile("f", topB);
  t.EndSides();
  // The top folders are paired too but get no differences, so a count of 1 means that "sub" alone
  // was counted.
  for (auto [x, y] : {std::pair{topA, topB}, std::pair{subA, subB}}) {
    t.Folder(x)->counterpart = y;
    t.Folder(y)->counterpart = x;
  }
  t.File(fa)->counterpart = fb;
  t.File(fb)->counterpart = fa;
  t.Folder(subA)->mode = 0700;
  t.Folder(subA)->flags1 |= 0x4;  // a label
  t.File(fa)->flags |= 0x3000;    // a label
  t.Folder(subA)->flags1 |= kFolder1CopyEA;
  t.File(fa)->flags |= kFileCopyEAOnly | kFileCopyACLOnly;
  PermissionSettings p{};
  p.flags = 0x2;
  EXPECT_EQ(CountFolderPermsToCopy(t.ctx()->folders, 1, &p, 0, 0, 501), 1);
  p.flags = 0x1;  // folder permissions off: a mode difference does not count
  EXPECT_EQ(CountFolderPermsToCopy(t.ctx()->folders, 1, &p, 0, 0, 501), 0);
  p.flags = 0x2;
  p.folderModeRule = 2;  // forced read/write bits make the modes equal
  // 0x1B6 is 0666 in octal, the read and write bits; masked with 0755 it leaves 0644.
  p.folderModeBits = 0x1B6 & 0755;
  // The rule takes the execute bits from the source. The earlier 0700 would give 0100 | 0644 =
  // 0744, while 0755 gives 0111 | 0644 = 0755.
  t.Folder(subA)->mode = 0755;
  EXPECT_EQ(CountFolderPermsToCopy(t.ctx()->folders, 1, &p, 0, 0, 501), 0);
  EXPECT_EQ(CountLabelsToCopy(t.ctx()->folders, t.ctx()->files, 1), 2);
  // With 0 as the last argument nothing is counted, though both label differences are still there.
  EXPECT_EQ(CountLabelsToCopy(t.ctx()->folders, t.ctx()->files, 0), 0);
  t.File(fa)->flags |= kFileCopy;  // a copied file's label travels with it
  EXPECT_EQ(CountLabelsToCopy(t.ctx()->folders, t.ctx()->files, 1), 1);
  // The file is flagged for copying by now, yet it still counts for extended attributes and ACLs,
  // unlike its label: folder plus file makes 2, and the file alone has the ACL flag.
  EXPECT_EQ(CountExtendedAttrsToCopy(t.ctx()->folders, t.ctx()->files), 2);
  EXPECT_EQ(CountACLsToCopy(t.ctx()->folders, t.ctx()->files), 1);
}

TEST(ScanAttrCountsTest, EffectiveModes) {
  PermissionSettings p{};
  // Without a rule a file mode comes back whole, type bits included; the folder function returns
  // 0755 for 040755, without the type.
  EXPECT_EQ(EffectiveFileMode(0100755, &p), 0100755);
  p.fileModeRule = 2;
  p.fileModeBits = 0666;
  // 0xFE49 keeps the type, set-ID, sticky and execute bits. 0100711 becomes 0100111, and with 0666
  // the result is 0100777.
  EXPECT_EQ(EffectiveFileMode(0100711, &p), (0100711 & 0xFE49) | 0666);
  p.fileModeOption = 1;
  // With the option set, the execute bits go as well: 0100000 | 0666 = 0100666.
  EXPECT_EQ(EffectiveFileMode(0100711, &p), (0100711 & 0xFE00) | 0666);
  EXPECT_EQ(EffectiveFolderMode(040755, &p), 0755);
  p.folderModeRule = 2;
  p.folderModeBits = 0600;
  // 0x49 is 0111 in octal, so the execute bits come from the folder and the read and write bits
  // from the setting: 0111 | 0600 = 0711.
  EXPECT_EQ(EffectiveFolderMode(040755, &p), (0755 & 0x49) | (0600 & 0x1B6));
}

// What a permission copy would change: files carry their set-ID and sticky
// bits only when owners are copied (as root); folders always carry them.
TEST(ScanAttrCountsTest, ModeDifferencesIncludeTheSpecialBits) {
  // For the forced rows, the execute bits stay and 0644 replaces the rest: 0600 becomes 0644, and
  // 01711 becomes 01755, equal to its counterpart. 0711 becomes 0755, which still differs from
  // 01755 by the sticky bit.
  struct Case {
    const char* what;
    bool folder;
    UInt16 mode, counterpartMode;
    // Passed only to the file comparison; folder rows leave it false.
    bool ownerCheck;
    SInt16 rule;      // file or folder mode rule
    UInt16 forced;    // forced bits
    bool differs;
  } cases[] = {
      {"file, equal", false, 0644, 0644, false, 0, 0, false},
      {"file, permission bits", false, 0600, 0644, false, 0, 0, true},
      {"file, set-user-ID dropped", false, 0755, 04755, false, 0, 0, true},
      {"file, sticky dropped", false, 0644, 01644, false, 0, 0, true},
      {"file, set-group-ID on both", false, 02755, 02755, false, 0, 0, false},
      {"file, set-user-ID the copy cannot carry", false, 04755, 0755, false, 0, 0, false},
      {"file with owners, set-user-ID added", false, 04755, 0755, true, 0, 0, true},
      {"file with owners, set-user-ID dropped", false, 0755, 04755, true, 0, 0, true},
      {"file, forced bits equal the counterpart's", false, 0600, 0644, false, 2, 0644, false},
      {"file, forced bits keep a set-ID bit the source has", false, 04600, 04644, false, 2, 0644, false},
      {"folder, equal", true, 0755, 0755, false, 0, 0, false},
      {"folder, set-group-ID dropped", true, 0755, 02755, false, 0, 0, true},
      {"folder, sticky added", true, 01777, 0777, false, 0, 0, true},
      {"folder, forced bits keep the sticky bit", true, 01711, 01755, false, 2, 0644, false},
      {"folder, forced bits and a dropped sticky bit", true, 0711, 01755, false, 2, 0644, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PermissionSettings p{};
    p.fileModeRule = p.folderModeRule = k.rule;
    p.fileModeBits = p.folderModeBits = k.forced;
    // Both modes get the same type bits, for a folder or a regular file, so a difference can only
    // come from the lower bits.
    const UInt16 type = k.folder ? 040000 : 0100000;
    const UInt16 mode = UInt16(type | k.mode), counterpart = UInt16(type | k.counterpartMode);
    EXPECT_EQ(k.differs, k.folder ? FolderModeDiffers(mode, counterpart, &p)
                                  : FileModeDiffers(mode, counterpart, &p, k.ownerCheck));
  }
}

}  // namespace
