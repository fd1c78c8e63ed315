// The exchange files: the update files' exact layout and names, and the
// reading of config files, damaged ones included.
#include "CompanionFixture.h"

namespace {

// Compares written exchange files byte for byte with files put together record by record, and
// feeds hand-built images, some damaged, to the reader. The document notes write to disk, while
// BuildWendralInfoImage gives the same kind of bytes in memory. ReadWendralConfigImage turns an
// image into records on the global gWendralInfoList, where the tests look for them. Since that
// list outlives a read, a test whose earlier image left a record empties it before the next one.
TEST_F(CompanionTest, NeverSavedDocumentsCloseWritesARemoveUpdateInTheExactLayout) {
  DocWinInfo doc{};
  doc.uniqueID = 0x01020304;
  NoteWendralDocClosed(&doc);

  const std::string folder = prefs_ + "/Wendral Updates";
  struct stat st {};
  ASSERT_EQ(0, lstat(folder.c_str(), &st));
  // The mask keeps the set-ID and sticky bits as well, so none of those may be set either.
  EXPECT_EQ(0700u, st.st_mode & 07777) << "the exchange folder is the user's alone";
  const std::string name = std::to_string(Now());
  const std::vector<UInt8> bytes = ReadBytes(folder + "/" + name);

  // The whole vectors are compared, so the order of the records, their index words and their zero
  // padding are all part of the check.
  std::vector<UInt8> expected;
  Record(&expected, 1, "VRNT");
  // Four different bytes, so a swapped byte order would show.
  Record(&expected, 1, "UQID", BE32(0x01020304));
  // An empty name still has its length: a two-byte word here, a single byte in PNAM.
  Record(&expected, 1, "UNAM", {0, 0});
  Record(&expected, 1, "PNAM", {0});
  // The volume records keep their full 520 bytes even with nothing to store.
  Record(&expected, 1, "VOLA", std::vector<UInt8>(520));
  Record(&expected, 1, "VOLB", std::vector<UInt8>(520));
  Record(&expected, 1, "FLAG", Flag(0x40000));
  Record(&expected, 1, "MISC", std::vector<UInt8>(32));
  Record(&expected, 1, "NEXT", BE32(0));
  Record(&expected, 30, "AUTO", BE32(0x300));
  Record(&expected, 1, "DEND");
  Record(&expected, 0, "OPEN");
  Record(&expected, 1, "END.");
  EXPECT_EQ(expected, bytes);
}

TEST_F(CompanionTest, UpdatesInOneSecondGetConsecutiveNamesAndAFullRangeWritesNothing) {
  // Both notes fall in the same second, so the first takes the name t and the second moves on to t
  // + 1.
  NoteWendralDocRemoved(7);
  NoteWendralDocRemoved(8);
  const std::string folder = prefs_ + "/Wendral Updates/";
  const UInt32 t = Now();
  EXPECT_FALSE(ReadBytes(folder + std::to_string(t)).empty());
  EXPECT_FALSE(ReadBytes(folder + std::to_string(t + 1)).empty());

  ResetWendralLinkForTesting();
  AdvanceVirtualClock(1000);
  const UInt32 later = Now();
  // Occupies the names later to later + 99. The search for a free name must give up there, neither
  // overwriting the first file nor going on to later + 100.
  for (UInt32 i = 0; i < 100; ++i) WriteBytes(folder + std::to_string(later + i), {0});
  NoteWendralDocRemoved(9);
  EXPECT_EQ(std::vector<UInt8>{0}, ReadBytes(folder + std::to_string(later)));
  EXPECT_TRUE(ReadBytes(folder + std::to_string(later + 100)).empty());
}

TEST_F(CompanionTest, OpenFlagsFromThePreferencesGoIntoTheOpenRecordsIndex) {
  GetPrefsRecord()->pWendralOpenFlag1 = 1;
  GetPrefsRecord()->pWendralOpenFlag2 = 1;
  std::vector<UInt8> image;
  // Without a record the image is just the header, the open record and the end. The two
  // preferences combine to index 3, where the close update above, with neither set, has 0.
  ASSERT_EQ(noErr, BuildWendralInfoImage(GetWendralOpenFlags(), nullptr, &image));
  std::vector<UInt8> expected;
  Record(&expected, 1, "VRNT");
  Record(&expected, 3, "OPEN");
  Record(&expected, 1, "END.");
  EXPECT_EQ(expected, image);
}

TEST_F(CompanionTest, SavedDocumentsRecordCarriesItsScheduleAndAnAlias) {
  const std::string path = MakeDocument("Doc One");
  FSRef ref{};
  Boolean isDir = false;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDir));
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  // Volume, parent folder and name together are what the document record uses to say where its
  // file is.
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, &name, nullptr, nullptr));
  DocWinInfo doc{};
  doc.uniqueID = 5;
  doc.dataForkRef = 1;
  doc.docName = name;
  doc.docVRefNum = info.volume;
  doc.docDirID = SInt32(info.parentDirID);
  doc.startOptionFlags = 0x2 | 0x8;
  // The repeat unit comes out as 4, so the 0x100 bit must be kept apart from it.
  doc.startRepeat = 0x100 | 4;
  // Stored unsigned as 0xFFFE, this has to be widened with its sign to come out as -2 and not
  // 65534.
  doc.startWord3 = UInt16(-2);
  doc.startWord4 = 2;
  doc.nextStartTime = 1234;
  doc.startLong6 = 99;
  WendralInfo record{};
  SaveWendralInfo(&doc, &record);
  EXPECT_EQ(kWendralTimedStart | kWendralRepeating | kWendralKind2 | kWendralStartOption8, record.schedule.flags);
  EXPECT_EQ(4u, record.schedule.repeatUnit);
  EXPECT_EQ(-2, record.schedule.repeatCount);
  EXPECT_EQ(99u, record.misc.words[0]);
  // The short name is a Pascal string, with its length in byte 0 and no zero at the end, so the
  // length is passed on.
  EXPECT_EQ(std::string("Doc One"), std::string(reinterpret_cast<char*>(record.shortName + 1), record.shortName[0]));

  std::vector<UInt8> image;
  ASSERT_EQ(noErr, BuildWendralInfoImage(0, &record, &image));
  // The written file reads back into one record at the document's place.
  ReadWendralConfigImage(image.data(), UInt32(image.size()), false);
  ASSERT_NE(nullptr, gWendralInfoList.head);
  EXPECT_EQ(5u, gWendralInfoList.head->uniqueID);
  EXPECT_EQ(1234u, gWendralInfoList.head->nextStartTime);
  EXPECT_EQ(UInt32(doc.docDirID), gWendralInfoList.head->parentDirID);
  EXPECT_EQ(record.schedule.flags, gWendralInfoList.head->schedule.flags);
}

TEST_F(CompanionTest, BlocksWithoutAutoArePre30AndOneAutoMakesLaterBlocksCount) {
  const std::string a = MakeDocument("A"), b = MakeDocument("B");
  std::vector<UInt8> file;
  Record(&file, 1, "VRNT");
  // Block 11 comes before any AUTO record and is dropped. Block 12 carries one, and from then on
  // block 13 counts without its own. Blocks 11 and 13 name the same file, so the place is not what
  // tells them apart.
  AliasBlock(&file, 1, 11, a, kWendralTimedStart, 100, false);
  AliasBlock(&file, 2, 12, b, kWendralTimedStart, 100, true);
  AliasBlock(&file, 3, 13, a, kWendralTimedStart, 100, false);
  Record(&file, 1, "END.");
  ReadWendralConfigImage(file.data(), UInt32(file.size()), false);
  std::vector<UInt32> ids;
  for (WendralInfo* i = gWendralInfoList.head; i != nullptr; i = i->next) ids.push_back(i->uniqueID);
  EXPECT_EQ((std::vector<UInt32>{12, 13}), ids);
}

TEST_F(CompanionTest, DamagedRecordsAreBoundedAndIgnored) {
  const std::string a = MakeDocument("A");
  struct Case {
    const char* type;
    std::vector<UInt8> payload;
  };
  // A name whose length word claims more than its payload holds, a 1-byte
  // name, a 35-byte schedule, an oversized volume.
  std::vector<UInt8> longName = {0x01, 0x00, 0, 'x'};
  // The long name claims 0x0100, or 256, characters and has two bytes after its length. PNAM
  // claims 200 and has one, and the volume is one byte over its 520. The 0xFF filling would show
  // up as flags or a name length if any of it were copied.
  const Case cases[] = {{"UNAM", longName}, {"UNAM", {7}}, {"FLAG", std::vector<UInt8>(35, 0xFF)},
                        {"VOLA", std::vector<UInt8>(521, 0xFF)}, {"PNAM", {200, 'a'}}};
  for (const Case& c : cases) {
    // Without this the head of the list could be the record of the case before.
    DisposeWendralInfoList();
    std::vector<UInt8> file;
    Record(&file, 1, "VRNT");
    Record(&file, 1, "UQID", BE32(1));
    FSRef ref{};
    Boolean isDir = false;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(a.c_str()), &ref, &isDir));
    AliasHandle alias = nullptr;
    ASSERT_EQ(noErr, FSNewAlias(nullptr, &ref, &alias));
    // This points into the handle's own block, so the bytes are copied out before the handle is
    // disposed of.
    const UInt8* p = reinterpret_cast<const UInt8*>(*alias);
    // The alias leads to an existing file, which leaves the record under test as the only damage
    // in the block.
    Record(&file, 1, "SDOC", std::vector<UInt8>(p, p + GetAliasSize(alias)));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    Record(&file, 1, c.type, c.payload);
    Record(&file, 30, "AUTO", BE32(0x300));
    Record(&file, 1, "DEND");
    ReadWendralConfigImage(file.data(), UInt32(file.size()), false);
    ASSERT_NE(nullptr, gWendralInfoList.head) << c.type;
    const WendralInfo* info = gWendralInfoList.head;
    EXPECT_EQ(0u, info->schedule.flags) << c.type;
    EXPECT_EQ(0u, info->volumeA.name.length) << c.type;
    // The PNAM payload has one character to give, so a length of 200 may come out as 1 or 0 but no
    // more.
    EXPECT_LE(info->shortName[0], 1) << c.type;
  }
}

TEST_F(CompanionTest, AFileWithAnotherHeaderOrTruncatedRecordsKeepsWhatWasRead) {
  std::vector<UInt8> file;
  // The block that follows is sound, so an empty list means the wrong header alone refused the
  // file.
  Record(&file, 1, "XXXX");
  AliasBlock(&file, 1, 1, MakeDocument("A"), 0, 0);
  ReadWendralConfigImage(file.data(), UInt32(file.size()), false);
  EXPECT_EQ(nullptr, gWendralInfoList.head);

  file.clear();
  Record(&file, 1, "VRNT");
  AliasBlock(&file, 1, 1, MakeDocument("B"), 0, 0);
  Record(&file, 2, "UQID", BE32(2));
  // The header still promises four payload bytes and two are left. The first block was complete by
  // then and stays, while the second must not leave a half-filled record behind it.
  file.resize(file.size() - 2);  // the second block's record is cut short
  ReadWendralConfigImage(file.data(), UInt32(file.size()), false);
  ASSERT_NE(nullptr, gWendralInfoList.head);
  EXPECT_EQ(1u, gWendralInfoList.head->uniqueID);
  EXPECT_EQ(nullptr, gWendralInfoList.head->next);
}

TEST_F(CompanionTest, PackedVersions) {
  // The major version fills the top byte, then come four bits each for the minor and the fix
  // number, then 0x80 for a release or 0x60 for a beta, then the beta number. So 5.5b3 is 05 50 60
  // 03 and sorts below 5.5, which is 05 50 80 00. A minor above 15 is held at F, as 16 does not
  // fit four bits.
  const std::pair<const char*, UInt32> cases[] = {
      {"5.5", 0x05508000}, {"5.5.1", 0x05518000}, {"5.10", 0x05A08000}, {"5.5b3", 0x05506003},
      {"", 0},             {"2.0.1", 0x02018000}, {"3.1b2", 0x03106002}, {"5.16", 0x05F08000}};
  for (const auto& [text, packed] : cases) EXPECT_EQ(packed, PackVersionString(text)) << text;
  // Cut to four bits, 16 would become 0 and make 5.16 look older than 5.5.
  EXPECT_GT(PackVersionString("5.16"), PackVersionString("5.5")) << "a two-digit minor never wraps below";
}

}  // namespace
