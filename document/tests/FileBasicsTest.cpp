// The document data file, examined byte by byte and read back.
#include <openssl/hmac.h>

#include <functional>

#include "DocFileTestUtil.h"
#include "Metadata.h"
#include "PathSwap.h"

namespace {

// Builds documents in memory, turns them into file bytes, and checks both the layout and what the
// reader makes of it. A file is a 144-byte header followed by records, each with a 12-byte head;
// DATA comes first and a 14-byte 'END.' record closes the file. Image gives the bytes directly,
// WriteAppFileWErr and ReadAppFileWErr go through a real file, and ParseAppFileImage takes bytes
// that a test has cut, extended or patched. Passwords also depend on a key file, whose folder is a
// setting shared by writer and reader.
constexpr size_t kData = 144 + 12;  // offset of the DATA payload in the file

// The expected size is the sum of the parts: 144 for the header, 12 for the head of DATA, 9696 for
// its payload and 14 for the end record, which makes 9866. A field added to the record changes
// this number and moves whatever follows DATA.
TEST_F(DocFileTest, EmptyDocumentFileIsHeaderDataAndEnd) {
  DocPtr doc = NewDoc(kSyncKindNoMaster);
  std::vector<UInt8> f = Image(doc.get());
  ASSERT_EQ(f.size(), 9866u);
  EXPECT_EQ(GetBE32(f.data(), 0), FourCC("Krev"));
  EXPECT_EQ(GetBE16(f.data(), 4), 256);
  EXPECT_EQ(GetBE16(f.data(), 6), 256);
  EXPECT_EQ(GetBE32(f.data(), 8), 256u);
  EXPECT_EQ(GetBE16(f.data(), 12), 144);
  // The header's used fields end at byte 14. The rest up to 144 must be zero, so stray memory
  // never reaches the file.
  for (size_t i = 14; i < 144; ++i) ASSERT_EQ(f[i], 0) << i;
  std::vector<ChunkInfo> chunks = ListChunks(f, 144);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].type, FourCC("DATA"));
  EXPECT_EQ(chunks[0].index, 1);
  EXPECT_EQ(chunks[0].size, 9696);
  EXPECT_EQ(GetBE32(f.data(), kData), 9696u);  // packedSize
  EXPECT_EQ(chunks[1].type, kEndChunkType);
  EXPECT_EQ(chunks[1].index, 0);
  // The end record must be the last thing in the file: its start plus its 14 bytes is exactly the
  // file size.
  EXPECT_EQ(chunks[1].offset + 14, f.size());
}

// One row of expected defaults per document kind. Most fields are compared with bytes of the DATA
// payload, dropBoxB with the record in memory, and recordsBetween with the number of records found
// in the file.
struct KindCase {
  UInt16 kind;
  UInt16 masterSide;
  UInt8 noMaster, masterCopyFlag, dontCheckConflicts, syncDeletedFiles, runAsRoot, dropBoxB, preview;
  UInt16 permissionFlags;
  size_t recordsBetween;  // records between DATA and END.
};

// Offsets here count from the start of the DATA payload, not of the file, so offset 6200 is file
// byte 6356. They are written as plain numbers on purpose: a field that moves in the record fails
// here even if writer and reader still agree with each other.
TEST_F(DocFileTest, NewDocumentsOfEveryKindCarryTheirDefaults) {
  const KindCase cases[] = {
      {1, 0, 1, 0, 0, 1, 0, 0, 1, 8, 0}, {2, 1, 0, 1, 1, 0, 0, 0, 1, 8, 0}, {3, 0, 1, 0, 0, 1, 0, 0, 1, 8, 0},
      {4, 1, 0, 1, 1, 0, 1, 1, 0, 3, 3}, {5, 0, 1, 0, 0, 1, 0, 0, 1, 8, 0},
  };
  for (const KindCase& c : cases) {
    DocPtr doc = NewDoc(c.kind);
    std::vector<UInt8> f = Image(doc.get());
    const UInt8* d = f.data() + kData;
    // Adds the kind to any failure message below, since the same checks run for five kinds.
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(GetBE16(d, 6200), c.kind);
    EXPECT_EQ(GetBE16(d, 12), c.masterSide);
    EXPECT_EQ(d[2285], c.noMaster);
    EXPECT_EQ(d[1056], c.masterCopyFlag);
    EXPECT_EQ(d[2282], c.dontCheckConflicts);
    EXPECT_EQ(d[2212], c.syncDeletedFiles);
    EXPECT_EQ(d[4137], c.runAsRoot);
    EXPECT_EQ(d[1610], c.preview);
    EXPECT_EQ(doc->dropBoxB, c.dropBoxB);
    EXPECT_EQ(GetBE16(d, 6208), c.permissionFlags);
    // Settings every new document shares.
    EXPECT_EQ(GetBE16(d, 6210), 1);
    EXPECT_EQ(GetBE16(d, 6212), 420);
    EXPECT_EQ(GetBE16(d, 6216), 1);
    EXPECT_EQ(GetBE16(d, 6218), 420);
    EXPECT_EQ(GetBE64(d, 1048), kNow);
    EXPECT_EQ(GetBE32(d, 2204), UInt32(kNow));
    EXPECT_EQ(GetBE16(d, 1614), 1);      // afterRunAction
    // The bitwise AND gives 1 only when both bytes have their low bit set: 1 & 1 is 1, while 1 & 0
    // is 0. One comparison therefore covers both flags.
    EXPECT_EQ(d[2283] & d[2284], 1);      // ask about both conflict kinds
    EXPECT_EQ(GetBE16(d, 2286), 3);
    EXPECT_EQ(GetBE16(d, 2288), 3);
    EXPECT_EQ(d[3959], 1);               // scanOption4
    EXPECT_EQ(GetBE16(d, 3956), 14);     // countdown
    EXPECT_EQ(GetBE32(d, 6784), 64u);    // archiveFlags
    EXPECT_EQ(GetBE32(d, 6788), 5u);
    EXPECT_EQ(GetBE32(d, 8520), 30u);
    EXPECT_EQ(GetBE32(d, 8484), 100u);
    EXPECT_EQ(GetBE32(d, 8488), 600u);
    EXPECT_EQ(GetBE32(d, 8492), 100u);
    EXPECT_EQ(GetBE32(d, 8496), 600u);
    EXPECT_EQ(d[8518], 1);               // run-complete window: prefs flag 0x80 clear
    for (size_t off : {4140u, 4142u, 4144u, 4146u}) EXPECT_EQ(GetBE16(d, off), 2) << off;
    // Within a filter set the rule kind is the 16-bit word at +2 and the date kind the one at +4,
    // so the first set at 1060 has its rule kind at 1062.
    EXPECT_EQ(GetBE16(d, 1060 + 2), 2);  // file filter sets: rule kind 2, date kind 3
    EXPECT_EQ(GetBE16(d, 1334 + 4), 3);
    EXPECT_EQ(GetBE16(d, 1636 + 4), 3);
    EXPECT_EQ(GetBE16(d, 1914 + 4), 0);  // the fourth set is not initialised
    EXPECT_EQ(GetBE16(d, 2876 + 2), 2);
    EXPECT_EQ(GetBE16(d, 3416 + 2), c.kind == 4 ? 4 : 2);
    if (c.kind != 4) {  // kind 4 names the startup volume (DocDefaultsTest)
      EXPECT_EQ(d[24], 8);  // placeholder name of folder A
      EXPECT_EQ(GetBE16(d, 4148), 8);
    }
    std::vector<ChunkInfo> chunks = ListChunks(f, 144);
    // DATA and the end record make 2. Kind 4 adds three records, giving 5, so indexes 1 to 3 below
    // exist for that kind alone.
    ASSERT_EQ(chunks.size(), 2 + c.recordsBetween);
    if (c.kind == 4) {
      EXPECT_EQ(chunks[1].type, FourCC("PTHA"));  // the startup volume as folder A
      EXPECT_EQ(chunks[2].type, FourCC("NFDN"));
      EXPECT_EQ(chunks[2].size, 524);
      // The payload starts after the 12-byte record head with a 16-bit character count, followed
      // by 16-bit characters. That puts the count at +12 and the first letter at +14.
      EXPECT_EQ(GetBE16(f.data(), chunks[2].offset + 12), 16);  // "Mobile Documents"
      EXPECT_EQ(GetBE16(f.data(), chunks[2].offset + 14), 'M');
      EXPECT_EQ(chunks[3].type, FourCC("ALSA"));
      EXPECT_EQ(d[3416], 1);
      EXPECT_EQ(d[3417], 1);
    }
    EXPECT_EQ(chunks.back().type, kEndChunkType);
  }
}

// The three documents share one creation time, so the time alone cannot tell them apart. The
// declarators are initialised from left to right, which is why b must be one above a and c two
// above.
TEST_F(DocFileTest, NewDocumentsMadeInOneSecondGetDistinctIDs) {
  DocPtr a = NewDoc(1), b = NewDoc(1), c = NewDoc(1);
  EXPECT_EQ(b->uniqueID, a->uniqueID + 1);
  EXPECT_EQ(c->uniqueID, a->uniqueID + 2);
}

// Each kind goes through a real file into an empty record. Settings compares the fixed part; lists
// kept in handles are separate blocks and need their own checks.
TEST_F(DocFileTest, ReadingBackGivesTheSameRecordForEveryKind) {
  for (UInt16 kind = 1; kind <= 5; ++kind) {
    DocPtr doc = NewDoc(kind);
    // The literal is split because a hex escape takes as many hex digits as follow: "\x03bob"
    // would read the b as part of the number. The first byte is the length, so 4 bytes are copied
    // for 3 letters.
    std::memcpy(doc->serverUserB, "\x03" "bob", 4);
    doc->wakeupA.flags = 1;
    std::string path = folder_.File("doc.data");
    ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
    DocPtr back = EmptyDoc();
    ASSERT_EQ(ReadAppFileWErr(back.get(), path.c_str()), noErr);
    EXPECT_EQ(Settings(back.get()), Settings(doc.get())) << kind;
    EXPECT_EQ(CountFolderSpecs(back->copyFolders), 0);
    EXPECT_EQ(back->dontCopyFolderNames != nullptr, kind == 4);
    if (kind == 4) {
      EXPECT_EQ(HandleBytes(back->dontCopyFolderNames), HandleBytes(doc->dontCopyFolderNames));
    }
  }
}

// Sets several lists and paths at once to fix which record carries each and in what order they are
// written. Items left unset get no record, so there is none for the Unix path of side A.
TEST_F(DocFileTest, ListsAndReferencesTravelInTheirRecords) {
  DocPtr doc = NewDoc(1);
  doc->copyFolders = NewHandleClear(3 * sizeof(FolderSpec));
  // This is a plain pointer into the handle's block, and it is used again after the write. The
  // list must not be resized in between, because the block could move and leave specs dangling.
  FolderSpec* specs = reinterpret_cast<FolderSpec*>(*doc->copyFolders);
  specs[0].Name = Uni("one");
  specs[1].Name = Uni("two");
  specs[1].pathH = MakePath({"two", "Vol"});
  specs[2].Name = Uni("three");
  doc->folderPathA = MakePath({"A", "Vol"});
  doc->unixPathB = NewHandle(4);
  // The literal holds '/', 'b', the written zero and the implicit terminator, so copying 4 bytes
  // stays inside it and fills the handle.
  std::memcpy(*doc->unixPathB, "/b\0", 4);
  doc->fileNameList = NewHandleClear(2 * sizeof(FilterRule));
  reinterpret_cast<FilterRule*>(*doc->fileNameList)[1].Pattern = Uni(".DS_Store");
  std::vector<UInt8> f = Image(doc.get());
  std::vector<ChunkInfo> chunks = ListChunks(f, 144);
  std::vector<OSType> types;
  for (auto& c : chunks) types.push_back(c.type);
  std::vector<OSType> expected = {FourCC("DATA"), FourCC("NAME"), FourCC("PTHA"), FourCC("UPHB"),
                                  FourCC("FLDR"), FourCC("FPTH"), kEndChunkType};
  EXPECT_EQ(types, expected);
  // The record's index is the position in the list counted from 0, so the reader can attach the
  // path to entry 1 and leave entries 0 and 2 without one.
  EXPECT_EQ(chunks[5].index, 1);  // only the second entry has a reference
  EXPECT_EQ(chunks[4].size, 3 * 536);
  // In memory this word of the second entry holds a handle, which means nothing in another
  // process. The sum skips the record head (12) and the first entry (536) and lands at 520 inside
  // the second.
  EXPECT_EQ(GetBE32(f.data(), chunks[4].offset + 12 + 536 + 520), 0u);  // path word never stored
  EXPECT_EQ(GetBE32(f.data(), chunks[2].offset + 12 + 4), 2u);           // reference is big-endian

  std::string path = folder_.File("lists.data");
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ReadAppFileWErr(back.get(), path.c_str()), noErr);
  ASSERT_EQ(CountFolderSpecs(back->copyFolders), 3);
  FolderSpec* got = reinterpret_cast<FolderSpec*>(*back->copyFolders);
  // Entries without a path record must come back as null, not with whatever the file held in that
  // word.
  EXPECT_EQ(got[0].pathH, nullptr);
  ASSERT_NE(got[1].pathH, nullptr);
  EXPECT_EQ(HandleBytes(got[1].pathH), HandleBytes(specs[1].pathH));
  EXPECT_EQ(got[2].Name.length, 5);
  EXPECT_EQ(HandleBytes(back->folderPathA), HandleBytes(doc->folderPathA));
  EXPECT_EQ(HandleBytes(back->unixPathB), HandleBytes(doc->unixPathB));
  EXPECT_EQ(HandleBytes(back->fileNameList), HandleBytes(doc->fileNameList));
}

TEST_F(DocFileTest, PasswordsAreNeverStoredInTheClearAndReadBack) {
  DocPtr doc = NewDoc(1);
  // The first byte counts the characters: 0x0b is 11 for this password and 0x1b is 27 for the
  // next. With its length byte the second takes 28 bytes, which is all that a 32-byte slot has
  // left after a 4-byte marker.
  std::memcpy(doc->serverPasswordA, "\x0b" "hunter2-pwd", 12);
  std::memcpy(doc->serverPasswordB, "\x1b" "abcdefghijklmnopqrstuvwxyz0", 28);
  std::string path = folder_.File("pw.data");
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  std::vector<UInt8> f = ReadBytes(path);
  std::string text(f.begin(), f.end());
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("abcdefghij"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(folder_.File("talvane_Key").c_str(), &st), 0);
  // The key file may be read and written by its owner alone, since whoever has the key and a
  // document can open the passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ReadAppFileWErr(back.get(), path.c_str()), noErr);
  // All 32 bytes are compared, so the bytes behind the text must come back as they were too.
  EXPECT_EQ(std::memcmp(back->serverPasswordA, doc->serverPasswordA, 32), 0);
  EXPECT_EQ(std::memcmp(back->serverPasswordB, doc->serverPasswordB, 32), 0);
  // Without the key (another user, key lost) the password reads as empty.
  SetPasswordKeyFolder(folder_.File("elsewhere").c_str());
  // Reading still succeeds without the key. A password that cannot be opened costs the user that
  // password, not the other settings of the document.
  DocPtr stranger = EmptyDoc();
  ASSERT_EQ(ReadAppFileWErr(stranger.get(), path.c_str()), noErr);
  EXPECT_EQ(stranger->serverPasswordA[0], 0);
}

TEST_F(DocFileTest, SealedPasswordSlotStartsWithItsFourByteMarker) {
  DocPtr doc = NewDoc(1);
  // This value sits at payload offset 16 and feeds the seed. Fixing it here lets the test change
  // it in the image afterwards by exactly one bit.
  doc->volCreateDateA = 0x11223344;
  std::memcpy(doc->serverPasswordA, "\x06" "secret", 7);
  std::vector<UInt8> f = Image(doc.get());
  const UInt8* slot = f.data() + kData + 2218;
  EXPECT_EQ(std::vector<UInt8>(slot, slot + 4), (std::vector<UInt8>{0xD4, 'T', 'v', 'p'}));
  // The text is sealed right after the marker, nothing of it in the clear.
  std::string sealed(slot + 4, slot + 32);
  EXPECT_EQ(sealed.find("secret"), std::string::npos);
  // The length byte is sealed together with the text, so the slot does not show how long the
  // password is. An unsealed slot would have 6 here.
  EXPECT_NE(slot[4], 6);
  // An empty password is stored as 32 zero bytes without a marker, so the reader can tell an empty
  // slot from a sealed one.
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(f[kData + 2250 + i], 0) << i;  // empty slot B
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_EQ(std::memcmp(back->serverPasswordA, doc->serverPasswordA, 32), 0);
  // The seed comes from the record: a record whose seed values changed does
  // not open to the password.
  PutBE32(f.data(), kData + 16, 0x11223345);
  // The parse reports no error for the changed seed. What matters is that the slot, copied into a
  // record with other values, does not yield the password.
  DocPtr other = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(other.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_NE(std::memcmp(other->serverPasswordA, doc->serverPasswordA, 32), 0);
}

// Every save of a document seals its slot under the same seed: two
// passwords sealed in turn must not give away how they differ (as bytes
// XORed with one keystream would).
TEST_F(DocFileTest, TwoPasswordsSealedInOneSlotShowNotHowTheyDiffer) {
  DocPtr doc = NewDoc(1);
  doc->volCreateDateA = 0x11223344;
  std::memcpy(doc->serverPasswordA, "\x06" "secret", 7);
  const std::vector<UInt8> first = Image(doc.get());
  std::memcpy(doc->serverPasswordA, "\x06" "secreu", 7);  // one bit apart
  const std::vector<UInt8> second = Image(doc.get());
  const UInt8* a = first.data() + kData + 2218 + 4;
  const UInt8* b = second.data() + kData + 2218 + 4;
  // The letters t (0x74) and u (0x75) differ in one bit. A keystream repeated under the same seed
  // would leave 27 of the 28 bytes equal and give a count of 1; when each byte depends on the
  // whole text, nearly all differ.
  int differing = 0;
  for (int i = 0; i < 28; ++i) differing += a[i] != b[i];
  EXPECT_GT(differing, 20) << "the sealed slots differ only where the passwords do";
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), second.data(), UInt32(second.size())), noErr);
  EXPECT_EQ(std::memcmp(back->serverPasswordA, doc->serverPasswordA, 32), 0);
}

TEST_F(DocFileTest, PasswordSlotSealedByAnEarlierVersionStillOpens) {
  // Earlier versions wrote a 2-byte marker, a 2-byte seed and the text
  // combined with HMAC-SHA256(key, "Tpw1" seed slot).
  DocPtr doc = NewDoc(1);
  std::memcpy(doc->serverPasswordB, "\x04" "pass", 5);
  // The password "pass" is there just to make the writer create the key file. Its sealed slot is
  // overwritten below, and "old!" is what must come back.
  std::vector<UInt8> f = Image(doc.get());  // makes the key
  std::vector<UInt8> key = ReadBytes(folder_.File("talvane_Key"));
  ASSERT_EQ(key.size(), 32u);
  // The message is the 4-letter tag, the seed 0x1234 and the slot number 1 for side B, both high
  // byte first. The seed must equal the one put into slot[2] and slot[3], or the reader derives
  // another digest.
  const UInt8 message[8] = {'T', 'p', 'w', '1', 0x12, 0x34, 0, 1};
  UInt8 digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), message, sizeof message, digest, &length);
  UInt8* slot = f.data() + kData + 2250;
  const UInt8 plain[5] = {4, 'o', 'l', 'd', '!'};
  std::memset(slot, 0, 32);
  slot[0] = 0xF5;
  slot[1] = 0x54;
  slot[2] = 0x12;
  slot[3] = 0x34;
  // SHA-256 gives 32 bytes, of which 28 are used. The first sealed byte is 4 ^ digest[0]; from the
  // sixth on the text is zero, so the digest byte itself is stored and opens to zero again.
  for (size_t i = 0; i < 28; ++i) slot[4 + i] = UInt8((i < 5 ? plain[i] : 0) ^ digest[i]);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->serverPasswordB), 5), std::string("\x04old!"));
  EXPECT_EQ(back->serverPasswordB[5], 0);
}

// Finder info begins with the four-byte file type, followed by the four-byte creator. Both are
// metadata beside the file's contents, so Image cannot show them and a real file is written.
TEST_F(DocFileTest, DataFileIsOfTypeTlvdByKrev) {
  DocPtr doc = NewDoc(1);
  std::string path = folder_.File("typed.data");
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  UInt8 info[kMetaFinderInfoSize] = {};
  ASSERT_EQ(MetaGetFinderInfo(path.c_str(), info), noErr);
  EXPECT_EQ(GetBE32(info, 0), FourCC("Tlvd"));
  EXPECT_EQ(GetBE32(info, 4), FourCC("Krev"));
}

TEST_F(DocFileTest, PasswordIsNotStoredWhenNoKeyCanBeHad) {
  SetPasswordKeyFolder("");
  DocPtr doc = NewDoc(1);
  std::memcpy(doc->serverPasswordA, "\x04" "pass", 5);
  std::vector<UInt8> f = Image(doc.get());
  // Without a key the writer leaves the slot empty instead of falling back to plain text, and the
  // save itself goes on. The user loses the stored password but not the one in memory.
  for (size_t i = 0; i < 32; ++i) ASSERT_EQ(f[kData + 2218 + i], 0) << i;
  EXPECT_EQ(doc->serverPasswordA[0], 4);  // memory keeps it
}

TEST_F(DocFileTest, OlderShorterDataRecordReadsMissingFieldsAtTheirDefaults) {
  DocPtr doc = NewDoc(1);
  // The value differs from the default and its field lies past the cut. It shows that the reader
  // fills in a default; the archive limits alone could not, as the stored values were the defaults
  // already.
  doc->aclMode = 2;
  std::vector<UInt8> f = Image(doc.get());
  // Cut the DATA record to 8,000 bytes, as an earlier version wrote it.
  std::vector<UInt8> old(f.begin(), f.begin() + kData + 8000);
  // The size field must shrink with the payload. The reader finds the next record from it, and
  // with 9696 left here it would run past the end of the 8170-byte file.
  PutBE32(old.data(), 144 + 8, 8000);
  std::vector<UInt8> end(f.end() - 14, f.end());
  old.insert(old.end(), end.begin(), end.end());
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), old.data(), UInt32(old.size())), noErr);
  EXPECT_EQ(back->archiveLimit1, 100u);  // at 8484: past the record, default
  EXPECT_EQ(back->archiveLimit4, 600u);
  EXPECT_EQ(back->archiveLong3, 30u);
  EXPECT_EQ(back->aclMode, 0u);          // default of a new document
  EXPECT_EQ(back->countdownSeconds, 14); // inside the record: as stored
  EXPECT_EQ(back->syncKind, 1);
}

// With kind 0 in the file, the reader derives one from three other fields. Side 0 without a master
// gives 1, side 1 with the copy flag gives 2, and combinations that fit neither give 3, such as
// the last row, where both flags are set.
TEST_F(DocFileTest, RecordWithoutAKindTakesOneWhenRead) {
  struct Case { UInt16 masterSide; UInt8 noMaster, masterCopyFlag; UInt16 kind; } cases[] = {
      {0, 1, 0, 1}, {1, 0, 1, 2}, {2, 0, 0, 3}, {1, 1, 1, 3},
  };
  for (const Case& c : cases) {
    DocPtr doc = NewDoc(1);
    doc->syncKind = 0;
    doc->masterSide = c.masterSide;
    doc->noMaster = c.noMaster;
    doc->masterCopyFlag = c.masterCopyFlag;
    std::vector<UInt8> f = Image(doc.get());
    DocPtr back = EmptyDoc();
    ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
    EXPECT_EQ(back->syncKind, c.kind);
  }
}

// For kind 4 the flag does not survive the trip through the file, even if it was set in memory.
// Code that relies on it after reading must not expect the caller's value.
TEST_F(DocFileTest, BackupKindNeverSyncsTheMultipleItemsList) {
  DocPtr doc = NewDoc(4);
  doc->syncMultipleItems = 1;
  std::vector<UInt8> f = Image(doc.get());
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_EQ(back->syncMultipleItems, 0);
}

// Builds a file image: the document's header and DATA, then `extra` records, then 'END.'.
std::vector<UInt8> WithRecords(const std::vector<UInt8>& base, Handle extra) {
  // This takes the header and DATA by their fixed size and, below, the last 14 bytes, so records
  // that base has in between are lost. The handle is only copied from; the caller still has to
  // dispose of it.
  std::vector<UInt8> f(base.begin(), base.begin() + kData + 9696);
  std::vector<UInt8> more = HandleBytes(extra);
  f.insert(f.end(), more.begin(), more.end());
  f.insert(f.end(), base.end() - 14, base.end());
  return f;
}

TEST_F(DocFileTest, StrayRecordsAreDroppedAndUnknownOnesSkipped) {
  DocPtr doc = NewDoc(1);
  std::vector<UInt8> base = Image(doc.get());
  Handle extra = NewHandle(0);
  Handle link = NewHandleClear(8);
  Handle path = MakePath({"x", "Vol"});
  // The record is assembled by hand, so the path must be brought into file byte order first.
  // Otherwise the test would feed the reader a damaged path instead of a well-formed one without
  // an owner.
  ASSERT_EQ(SwapPathHandle(path, true), noErr);
  ASSERT_EQ(WriteFileChunk(extra, 1, FourCC("CNFN"), link), noErr);  // before any 'CNFH'
  ASSERT_EQ(WriteFileChunk(extra, 5, FourCC("FPTH"), path), noErr);  // no such list entry
  // A type the reader does not know has to be stepped over by its size. If that went wrong, the
  // end record behind it would not be found and the parse would fail.
  ASSERT_EQ(WriteFileChunkBytes(extra, 1, FourCC("ZZZZ"), "later", 5), noErr);
  std::vector<UInt8> f = WithRecords(base, extra);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  EXPECT_EQ(back->conflictFolderChainH, nullptr);
  EXPECT_EQ(back->copyFolders, nullptr);
  DisposeHandle(extra);
  DisposeHandle(link);
  DisposeHandle(path);
}

TEST_F(DocFileTest, ConflictRecordsAreCarriedWithTheirChains) {
  DocPtr doc = NewDoc(1);
  std::vector<UInt8> base = Image(doc.get());
  Handle extra = NewHandle(0);
  Handle head = NewHandleClear(24);
  (*head)[16] = 0x55;  // a link word: meaningless in the file
  Handle link1 = NewHandleClear(8), link2 = NewHandleClear(12);
  (*link1)[0] = 1;
  (*link1)[4] = 'a';
  (*link2)[4] = 'b';
  // These are two 32-bit words with the low byte first, unlike the big-endian paths. The second
  // must read as 2; taken in the other order it would be 0x02000000.
  UInt8 values[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  ASSERT_EQ(WriteFileChunk(extra, 1, FourCC("CNFH"), head), noErr);
  ASSERT_EQ(WriteFileChunk(extra, 1, FourCC("CNFN"), link1), noErr);
  ASSERT_EQ(WriteFileChunk(extra, 2, FourCC("CNFN"), link2), noErr);
  ASSERT_EQ(WriteFileChunkBytes(extra, 1, FourCC("cnfD"), values, 8), noErr);
  std::vector<UInt8> f = WithRecords(base, extra);
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), noErr);
  ASSERT_NE(back->conflictFolderArrayH, nullptr);
  // The link word was 0x55 in the file and must be cleared on reading, since a handle stored by an
  // earlier process would be followed into unrelated memory.
  EXPECT_EQ((*back->conflictFolderArrayH)[16], 0);
  std::vector<UInt8> again = Image(back.get());
  std::vector<ChunkInfo> chunks = ListChunks(again, 144);
  // Written again, the document has DATA, the head, two links, the values and the end record. The
  // links are numbered from 1 in the order of the chain.
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_EQ(chunks[1].type, FourCC("CNFH"));
  EXPECT_EQ(chunks[2].type, FourCC("CNFN"));
  EXPECT_EQ(chunks[2].index, 1);
  EXPECT_EQ(again[chunks[2].offset + 12], 0);  // link word cleared
  EXPECT_EQ(again[chunks[2].offset + 16], 'a');
  EXPECT_EQ(chunks[3].index, 2);
  EXPECT_EQ(chunks[4].type, FourCC("cnfD"));
  EXPECT_EQ(back->conflictValue2, 2u);
  for (Handle h : {extra, head, link1, link2}) DisposeHandle(h);
}

TEST_F(DocFileTest, DamagedFilesGiveClearErrors) {
  DocPtr doc = NewDoc(1);
  doc->folderPathA = MakePath({"A", "Vol"});
  std::vector<UInt8> good = Image(doc.get());
  std::vector<ChunkInfo> chunks = ListChunks(good, 144);
  // The document has one path record, so it stands between DATA and the end. The cases below patch
  // its size at +8 and a word of its payload.
  size_t ptha = chunks[1].offset;
  // Each row damages a fresh copy in one way. Header faults mean the file is no document, records
  // that do not reach a proper end count as truncated, and a path that contradicts its own record
  // counts as damaged. The size 0x7FFFFFF0 would overflow a signed 32-bit sum once the position is
  // added, so the bound must be checked without that sum. Removing 20 bytes takes the 14-byte end
  // record and 6 bytes of the path.
  struct Case {
    const char* what;
    std::function<void(std::vector<UInt8>&)> damage;
    OSErr expected;
  } cases[] = {
      {"wrong signature", [](auto& f) { f[0] = 'X'; }, kNotADocumentErr},
      {"wrong header size", [](auto& f) { PutBE16(f.data(), 12, 145); }, kNotADocumentErr},
      {"shorter than a header", [](auto& f) { f.erase(f.begin() + 100, f.end()); }, kNotADocumentErr},
      {"no END.", [](auto& f) { f.erase(f.end() - 14, f.end()); }, kChunkTruncatedErr},
      {"cut inside a record", [](auto& f) { f.erase(f.end() - 20, f.end()); }, kChunkTruncatedErr},
      {"size past the end", [=](auto& f) { PutBE32(f.data(), ptha + 8, 0x7FFFFFF0); }, kChunkTruncatedErr},
      {"negative size", [=](auto& f) { PutBE32(f.data(), ptha + 8, 0xFFFFFFFF); }, kChunkTruncatedErr},
      {"reference leaves its record", [=](auto& f) { PutBE32(f.data(), ptha + 12 + 4, 9); }, kChunkDamagedErr},
      {"no DATA", [](auto& f) { PutBE32(f.data(), 144 + 4, FourCC("DATX")); }, kChunkTruncatedErr},
  };
  for (const Case& c : cases) {
    std::vector<UInt8> f = good;
    c.damage(f);
    DocPtr back = EmptyDoc();
    EXPECT_EQ(ParseAppFileImage(back.get(), f.data(), UInt32(f.size())), c.expected) << c.what;
  }
}

TEST_F(DocFileTest, WrongHeaderLeavesTheRecordUnchanged) {
  DocPtr doc = NewDoc(2);
  std::vector<UInt8> before = Settings(doc.get());
  // At 200 bytes the junk is longer than a header, so it has to be refused for its contents and
  // not for its length.
  std::vector<UInt8> junk(200, 0x41);
  EXPECT_EQ(ParseAppFileImage(doc.get(), junk.data(), UInt32(junk.size())), kNotADocumentErr);
  // The header is judged before the record is touched. A failed read into an open document must
  // not leave it half replaced.
  EXPECT_EQ(Settings(doc.get()), before);
  std::string path = folder_.File("junk");
  WriteBytes(path, junk);
  EXPECT_FALSE(IsAppFile(path.c_str()));
  ASSERT_EQ(WriteAppFileWErr(doc.get(), path.c_str()), noErr);
  EXPECT_TRUE(IsAppFile(path.c_str()));
}

}  // namespace

namespace {

TEST_F(DocFileTest, LongerDataRecordOfALaterVersionReadsItsKnownPart) {
  DocPtr doc = NewDoc(3);
  doc->spare31 = 0x01020304;
  std::vector<UInt8> f = Image(doc.get());
  std::vector<UInt8> later(f.begin(), f.begin() + kData + 9696);
  // The filler is not zero, so reading it into the record would show up in the comparison. The
  // size becomes 9696 + 104 = 9800, and the reader must use it to find the end record while
  // copying just the 9696 bytes it knows.
  later.insert(later.end(), 104, 0xEE);  // fields this version does not know
  PutBE32(later.data(), 144 + 8, 9800);
  later.insert(later.end(), f.end() - 14, f.end());
  DocPtr back = EmptyDoc();
  ASSERT_EQ(ParseAppFileImage(back.get(), later.data(), UInt32(later.size())), noErr);
  EXPECT_EQ(Settings(back.get()), Settings(doc.get()));
}

}  // namespace
