// New documents: the startup volume preset of a bootable backup, and the
// one-time start of the text engine.
#include "DocDefaults.h"

#include <gtest/gtest.h>

#include "DocFileTestUtil.h"
#include "Files.h"
#include "FolderPath.h"
#include "TextEngine.h"
#include "TextUtils.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

TEST_F(DocFileTest, BackupKindPresetsTheStartupVolumeAsFolderA) {
  FSVolumeRefNum startup = 0;
  HFSUniStr255 volumeName{};
  FSRef root;
  ASSERT_EQ(FSGetVolumeInfo(0, 1, &startup, kFSVolInfoNone, nullptr, &volumeName, &root), noErr);

  DocPtr doc = NewDoc(kSyncKindBackup);
  ASSERT_NE(doc->folderPathA, nullptr);
  UInt32 dirID = 0;
  FSVolumeRefNum found = 0;
  FSRef resolved;
  ASSERT_TRUE(FindUniDirectory(doc->folderPathA, doc->volumeIDA, doc->volCreateDateA, &dirID, &found, &resolved));
  EXPECT_EQ(FSCompareFSRefs(&resolved, &root), noErr);
  EXPECT_EQ(found, startup);
  EXPECT_EQ(doc->vRefNumA, startup);
  EXPECT_EQ(doc->folderUniNameA.length, volumeName.length);
  EXPECT_EQ(std::memcmp(doc->folderUniNameA.unicode, volumeName.unicode, 2 * size_t(volumeName.length)), 0);
  EXPECT_EQ(doc->volumeUniNameA.length, volumeName.length);
  EXPECT_EQ(doc->folderNameA[0], volumeName.length > 31 ? 31 : volumeName.length);
  EXPECT_EQ(std::memcmp(doc->folderNameA, doc->volumeNameA, 32), 0);
  // The volume got its ID file, and the document carries that ID.
  EXPECT_NE(doc->volumeIDA, 0u);
  EXPECT_EQ(doc->volumeIDA, GetVolumeID(startup));
  EXPECT_EQ(doc->volCreateDateA, GetVolumeCreationDate(startup));
  EXPECT_EQ(doc->folderAIsVolume, 1);
  EXPECT_EQ(doc->ejectVolumeA, 0);  // the startup volume is never ejectable
  EXPECT_EQ(doc->autoConnectByte0, 1);
  EXPECT_NE(doc->folderAliasA, nullptr);
  EXPECT_EQ(doc->serverMountInfoA, nullptr);  // a local volume has none
  // Folder B stays unchosen.
  EXPECT_EQ(doc->folderPathB, nullptr);
  EXPECT_EQ(doc->folderNameB[0], 8);

  // The preset reads back from the data file.
  std::vector<UInt8> f = Image(doc.get());
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  ASSERT_NE(back->folderPathA, nullptr);
  EXPECT_TRUE(EqualFolderPaths(back->folderPathA, doc->folderPathA));
  EXPECT_EQ(back->volumeIDA, doc->volumeIDA);
  EXPECT_EQ(back->folderAIsVolume, 1);
}

TEST_F(DocFileTest, OtherKindsLeaveFolderAUnchosenAndHoldNoLists) {
  for (UInt16 kind : {kSyncKindNoMaster, kSyncKindMasterCopy, kSyncKindMaster, kSyncKindVerify}) {
    DocPtr doc = NewDoc(kind);
    SCOPED_TRACE(kind);
    EXPECT_EQ(doc->folderPathA, nullptr);
    EXPECT_EQ(doc->folderAliasA, nullptr);
    EXPECT_EQ(doc->dontCopyFolderNames, nullptr);
    EXPECT_EQ(doc->multItemsArrayH, nullptr);
    EXPECT_EQ(doc->folderAIsVolume, 0);
    EXPECT_EQ(doc->volumeIDA, 0u);
    EXPECT_EQ(doc->runAsRoot, 0);
  }
}

}  // namespace

namespace {

TEST(InitMLTE, StartsTheTextEngineOnceWithTheSystemFont) {
  // Nothing else in this program starts the engine.
  ItemCount before = TXNInitTextensionCount();
  InitMLTE();
  EXPECT_EQ(TXNInitTextensionCount(), before + 1);
  InitMLTE();
  EXPECT_EQ(TXNInitTextensionCount(), before + 1);
  TXNMacOSPreferredFontDescription font{99, 0, 99, 99};
  TXNInitOptions options = 1;
  ASSERT_EQ(TXNGetTextensionDefaults(&font, 1, &options), 1u);
  EXPECT_EQ(font.fontID, 0u);
  EXPECT_EQ(font.pointSize, 12 << 16);
  EXPECT_EQ(font.encoding, TextEncoding(kTextEncodingMacRoman));
  EXPECT_EQ(font.fontStyle, normal);
  EXPECT_EQ(options, 0u);
}

}  // namespace
