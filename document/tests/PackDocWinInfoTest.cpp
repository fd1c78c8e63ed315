// The DATA record: every field at its offset, big-endian, and read back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DocTestUtil.h"
#include "PackDocWinInfo.h"

namespace {

// The settings block starts at byte 632 of the document record; the cross-piece
// name map gives record offsets, so a field's DATA offset is that minus 632.
constexpr size_t kSettingsStart = 632;

// One row of the offset table: a field's name for failure messages, its place in the document
// record, its stored width, and a function that gives it a test pattern. The width also selects
// which pattern the test expects to read back.
struct FieldCase {
  const char* name;
  size_t recordOffset;
  int width;  // 1, 2, 4 or 8 bytes
  std::function<void(DocWinInfo&)> set;
};

#define B(f, off) FieldCase{#f, off, 1, [](DocWinInfo& d) { d.f = 0xA5; }}
// The bytes of a pattern are nonzero and differ from each other, so a value written in the wrong
// order reads 0xB2A1 and fails. The macros also turn the field's name into the text of the failure
// message.
#define W(f, off) FieldCase{#f, off, 2, [](DocWinInfo& d) { d.f = 0xA1B2; }}
#define L(f, off) FieldCase{#f, off, 4, [](DocWinInfo& d) { d.f = 0xA1B2C3D4; }}

// The table is built once, on the first call, and shared afterwards. The offsets count from the
// start of the document record: masterSide at 644 is byte 644 - 632 = 12 of the DATA record.
const std::vector<FieldCase>& Cases() {
  static const std::vector<FieldCase> cases = {
      W(masterSide, 644), L(volCreateDateA, 648), L(volCreateDateB, 652),
      FieldCase{"lastRunTime", 1680, 8, [](DocWinInfo& d) { d.lastRunTime = 0x0102030405060708ULL; }},
      B(masterCopyFlag, 1688), B(optionBox2, 1689), B(openAtLaunch, 1690), B(previewBeforeCopy, 2242),
      B(startWhenOpened, 2243), B(startOptionListed1, 2244), B(afterRunEnabled, 2245), W(afterRunAction, 2246),
      W(completionFlags, 2250), B(multiItemsOption, 2252), B(directionReversed, 2253),
      B(startOptionListed2, 2255), B(folderAIsVolume, 2256), B(folderBIsVolume, 2257), B(ejectVolumeA, 2258),
      B(ejectVolumeB, 2259), B(serverVolumeA, 2260), B(serverVolumeB, 2261), B(scanByte1, 2262),
      B(scanByte2, 2263), W(scanWord1, 2264), W(scanWord2, 2266), B(scanOption1, 2825), B(scanOption2, 2826),
      B(scanOption3, 2827), W(startOptionFlags, 2828), W(startRepeat, 2830), W(startWord3, 2832),
      B(completionByte3, 2834), B(completionByte4, 2835), L(nextStartTime, 2836), B(syncDeletedFiles, 2844),
      B(scanByte3, 2845), B(autoConnectA, 2847), B(autoConnectB, 2848), B(dontCheckConflicts, 2914),
      B(askEditConflicts, 2915), B(askTypeConflicts, 2916), B(noMaster, 2917), W(editConflictHandling, 2918),
      W(typeConflictHandling, 2920), B(scanByte4, 2922), B(multiItemsByte, 2923), W(connectWord1A, 2932),
      W(connectWord2A, 2934), L(connectLongA, 2936), B(completionByte5, 2988), B(openFileAfterRun, 2989),
      B(completionByte6, 2991), W(startWeekdays, 3504), W(countdownSeconds, 4588), B(scanOption4, 4591),
      L(startWindow1, 4592), L(startWindow2, 4596), B(compareByte1, 4668), B(compareByte2, 4669),
      B(compareByte3, 4670), B(compareByte4, 4671), B(compareByte5, 4674), B(compareByte6, 4675),
      L(volumeIDA, 4676), L(volumeIDB, 4680), L(compareValue1, 4684), L(compareValue2, 4688),
      B(compareByte7, 4696), W(startWord4, 4698), L(lastSyncTime, 4700), B(compareByte8, 4768),
      B(runAsRoot, 4769), B(scanOption8, 4770), B(openFileBeforeStart, 4771), W(scanWord3, 4772),
      W(scanWord4, 4774), L(compareLong, 6828), W(syncKind, 6832), W(savedMasterSide, 6834),
      W(multiItemsWord, 6838), W(permissionOptions[0], 6840), W(permissionOptions[8], 6856),
      L(settingsHash, 6860), L(verifyFlags, 6864), L(verifyLong, 6868), L(archiveFlags, 7416),
      L(archiveLong2, 7420), B(archiveByte3, 9098), B(sameVolumeFlag, 9099), L(archiveVolumeIDA, 9100),
      L(archiveVolCreateDateA, 9104), L(archiveVolumeIDB, 9108), L(archiveVolCreateDateB, 9112),
      L(archiveLimit1, 9116), L(archiveLimit2, 9120), L(archiveLimit3, 9124), L(archiveLimit4, 9128),
      B(mountVolumeA, 9132), B(mountVolumeB, 9133), B(syncMultipleItems, 9140), B(pcCompat1, 9141),
      B(pcCompat2, 9142), B(pcCompat3, 9143), B(pcCompat4, 9144), B(specificFilesCopy, 9145),
      B(specificFilesDontCopy, 9146), B(fastScanFlags, 9147), B(specificByte3, 9148), B(specificByte4, 9149),
      B(completionByte7, 9150), L(archiveLong3, 9152), L(extAttrMode, 10180), L(scanLong1, 10184),
      L(scanLong2, 10188), L(aclMode, 10200), L(startLong1, 10204), L(startLong5, 10220),
      L(startLong6, 10224), B(spare24, 10240), W(spare25, 10242), L(spare31, 10272),
  };
  return cases;
}

#undef B
#undef W
#undef L

std::unique_ptr<DocWinInfo> ZeroDoc() {
  auto d = std::make_unique<DocWinInfo>();
  // Clearing the raw bytes also covers padding and members with default values, so after packing
  // just the fields a test sets can be nonzero. The cast to void pointer tells the compiler that
  // overwriting the whole object is meant.
  std::memset(static_cast<void*>(d.get()), 0, sizeof *d);
  return d;
}

// Sets one field at a time in an otherwise zero document, so that each nonzero byte of the packed
// record must come from that field. The record is then unpacked and packed again to test the
// reading side with the same row.
TEST(PackDocWinInfo, EveryFieldLandsAtItsOffsetBigEndian) {
  for (const FieldCase& c : Cases()) {
    auto doc = ZeroDoc();
    c.set(*doc);
    std::vector<UInt8> record(kDocSettingsSize, 0);
    PackDocWinInfo(doc.get(), record.data());
    // For lastRunTime this gives 1680 - 632 = 1048, where eight bytes are read.
    size_t off = c.recordOffset - kSettingsStart;
    UInt64 expected = c.width == 1 ? 0xA5 : c.width == 2 ? 0xA1B2 : c.width == 4 ? 0xA1B2C3D4 : 0x0102030405060708ULL;
    UInt64 got = c.width == 1 ? record[off] : c.width == 2 ? GetBE16(record.data(), off)
               : c.width == 4 ? GetBE32(record.data(), off) : GetBE64(record.data(), off);
    EXPECT_EQ(got, expected) << c.name << " at " << off;
    // Nothing else of the record is written.
    size_t nonzero = 0;
    for (UInt8 b : record) nonzero += b != 0;
    // Pattern bytes are nonzero, so a four-byte field accounts for four nonzero bytes; a fifth
    // would mean that packing wrote somewhere else too.
    EXPECT_LE(nonzero, size_t(c.width)) << c.name;
    auto back = ZeroDoc();
    UnpackDocWinInfo(record.data(), back.get(), record.size());
    std::vector<UInt8> again(kDocSettingsSize, 0);
    PackDocWinInfo(back.get(), again.data());
    // Comparing the two packed records instead of the two documents leaves out fields and padding
    // that the record does not carry.
    EXPECT_EQ(again, record) << c.name;
  }
}

TEST(PackDocWinInfo, StringsNamesAndSubRecordsAtTheirOffsets) {
  auto doc = ZeroDoc();
  // These are Pascal strings with the length in the first byte. The literal is split because a, b
  // and c are hex digits, which the escape would otherwise take in as part of the number.
  std::memcpy(doc->folderNameA, "\x03" "abc", 4);
  std::memcpy(doc->volumeNameB, "\x02" "vb", 3);
  std::memcpy(doc->serverUserA, "\x04" "user", 5);
  doc->folderUniNameA = Uni("Folder");
  doc->volumeUniNameB = Uni("Vol");
  doc->openFileName = Uni("after");
  doc->startVolumeName = Uni("start");
  doc->spare20 = Uni("z");
  doc->fileFilterDontCopy.DateKind = 6;
  doc->folderFilterDontCopy.DefaultRuleKind = 4;
  doc->copyCriteriaB.AgeNumber = 17;
  doc->wakeupB.port = 9;
  doc->archiveFolderFilterNot.LabelMask = 3;
  std::vector<UInt8> r(kDocSettingsSize, 0);
  PackDocWinInfo(doc.get(), r.data());
  EXPECT_EQ(r[656 - 632], 3);
  EXPECT_EQ(r[656 - 632 + 3], 'c');
  EXPECT_EQ(r[1424 - 632], 2);
  // Byte 0 is the length, so byte 4 of the field holds the fourth letter of the user name.
  EXPECT_EQ(r[4704 - 632 + 4], 'r');
  EXPECT_EQ(GetBE16(r.data(), 4780 - 632), 6);
  // Unicode names are stored as a 16-bit count followed by 16-bit units, so the first letter is 2
  // bytes into the field.
  EXPECT_EQ(GetBE16(r.data(), 4780 - 632 + 2), 'F');
  // The third unit of "Vol" lies after the count and two units, 2 + 2 * 2 = 6 bytes in.
  EXPECT_EQ(GetBE16(r.data(), 6316 - 632 + 6), 'l');
  EXPECT_EQ(GetBE16(r.data(), 2992 - 632), 5);
  EXPECT_EQ(GetBE16(r.data(), 6872 - 632), 5);
  // This offset already counts from the start of the DATA record, so 632 is not subtracted. The
  // same goes for 7924 below.
  EXPECT_EQ(GetBE16(r.data(), 9036), 1);
  // Inside a sub-record the position is the block's own offset plus that of the field, here 1966 -
  // 632 + 4 = 1338.
  EXPECT_EQ(GetBE16(r.data(), 1966 - 632 + 4), 6);
  EXPECT_EQ(GetBE16(r.data(), 4048 - 632 + 2), 4);
  EXPECT_EQ(GetBE32(r.data(), 2968 - 632 + 4), 17u);
  EXPECT_EQ(GetBE16(r.data(), 7400 - 632 + 10), 9);
  EXPECT_EQ(GetBE16(r.data(), 7924 + 520), 3);
  auto back = ZeroDoc();
  UnpackDocWinInfo(r.data(), back.get(), r.size());
  EXPECT_EQ(back->folderUniNameA.length, 6);
  // All 32 bytes are compared, so the unused tail of the string must come back as zero too.
  EXPECT_EQ(std::memcmp(back->serverUserA, doc->serverUserA, 32), 0);
  EXPECT_EQ(back->copyCriteriaB.AgeNumber, 17);
  EXPECT_EQ(back->archiveFolderFilterNot.LabelMask, 3);
}

TEST(PackDocWinInfo, SpareBytesAndUnstoredPartsAreNotCarried) {
  auto doc = ZeroDoc();
  doc->spare17 = 0xFFFF;
  // Both areas are filled with nonzero bytes, so a single byte of them that reached the record
  // would show in the loop below.
  std::memset(doc->fileFilterCopy.reserved, 0xEE, 256);
  std::vector<UInt8> r(kDocSettingsSize, 0);
  PackDocWinInfo(doc.get(), r.data());
  for (UInt8 b : r) ASSERT_EQ(b, 0);
}

TEST(PackDocWinInfo, LongStoredLengthsAreCutWhenRead) {
  std::vector<UInt8> r(kDocSettingsSize, 0);
  // The field has 32 bytes, one for the length and 31 for text, so a length of 40 cannot be true.
  r[4072] = 40;  // serverUserA, a 32-byte string
  for (int i = 1; i < 32; ++i) r[4072 + i] = UInt8('a' + i % 26);
  // A stored name has room for 255 units, which makes 300 too long.
  PutBE16(r.data(), 4148, 300);  // folderUniNameA
  auto doc = ZeroDoc();
  UnpackDocWinInfo(r.data(), doc.get(), r.size());
  EXPECT_EQ(doc->serverUserA[0], 31);
  // The cut must not lose text that does fit: the last of the 31 characters is still copied.
  EXPECT_EQ(doc->serverUserA[31], r[4072 + 31]);
  EXPECT_EQ(doc->folderUniNameA.length, 255);
}

TEST(PackDocWinInfo, EarlierShorterRecordReadsTrailingFieldsAsZero) {
  auto doc = ZeroDoc();
  doc->aclMode = 2;
  doc->spare24 = 1;
  doc->spare31 = 0x12345678;
  std::vector<UInt8> r(kDocSettingsSize, 0);
  PackDocWinInfo(doc.get(), r.data());
  auto back = ZeroDoc();
  // A value left from before shows whether a field beyond the end of the record is set to zero or
  // merely skipped.
  back->spare31 = 99;
  // With 9608 bytes, aclMode at 10200 - 632 = 9568 is still inside. The field spare24 at 10240 -
  // 632 = 9608 is the first one past the end, and spare31 lies further on.
  UnpackDocWinInfo(r.data(), back.get(), 9608);
  EXPECT_EQ(back->aclMode, 2u);
  EXPECT_EQ(back->spare24, 0);
  EXPECT_EQ(back->spare31, 0u);
}

}  // namespace
