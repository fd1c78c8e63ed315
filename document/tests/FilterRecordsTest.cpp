// Stored forms of the filter records, folder specs and Wake-on-LAN records.
#include <gtest/gtest.h>

#include "DocTestUtil.h"
#include "FilterRecords.h"

namespace {

// Checks the functions that pack in-memory records into fixed-size stored blocks, in big-endian or
// host order, and unpack them again. Tests typically fill a record with distinct values, pack it,
// look at chosen offsets with GetBE16 and GetBE32, then unpack into a second record and compare. A
// path handle and a reserved block get junk values to show that packing leaves them out.
// SwapFolderSpec needs no record in between: it turns a stored folder entry from one order to the
// other in place.
TEST(FilterRecords, FolderSpecStoredFieldsAreBigEndianAtTheirOffsets) {
  FolderSpec spec{};
  spec.VolumeID = 0x01020304;
  spec.Name = Uni("Docs");
  spec.DirID = 0x11121314;
  spec.pathH = reinterpret_cast<Handle>(0x1234);  // never stored
  spec.VolumeCreateDate = 0x21222324;
  spec.VRefNum = -2;
  spec.SpecFlags = 4;
  spec.PathLevel = 7;
  spec.reserved[0] = 0xAB;
  spec.reserved[1] = 0xCD;
  UInt8 stored[kFolderSpecStoredSize] = {};
  PackFolderSpec(spec, stored, StoredOrder::kBigEndian);
  // The name at offset 4 is a 2-byte count plus 255 two-byte units, 512 bytes in all, which puts
  // DirID at 516. Unit n lies at 6 + 2n, so the 's' of "Docs" (n = 3) is at 12.
  struct { size_t offset; UInt32 value; int width; } cases[] = {
      {0, 0x01020304, 4}, {4, 4, 2}, {6, 'D', 2}, {12, 's', 2}, {516, 0x11121314, 4},
      {520, 0, 4},        {524, 0x21222324, 4}, {528, 0xFFFE, 2}, {530, 4, 2}, {532, 7, 2},
      {534, 0xABCD, 2},
  };
  for (auto& c : cases) {
    UInt32 got = c.width == 4 ? GetBE32(stored, c.offset) : GetBE16(stored, c.offset);
    EXPECT_EQ(got, c.value) << "offset " << c.offset;
  }
  FolderSpec back{};
  // Starts non-null so that the check below shows unpacking clears the path instead of leaving it
  // as it was.
  back.pathH = reinterpret_cast<Handle>(0x99);
  UnpackFolderSpec(stored, back, StoredOrder::kBigEndian);
  EXPECT_EQ(back.pathH, nullptr);
  EXPECT_EQ(back.VolumeID, spec.VolumeID);
  EXPECT_EQ(back.Name.length, 4);
  EXPECT_EQ(back.Name.unicode[3], 's');
  EXPECT_EQ(back.VRefNum, -2);
  EXPECT_EQ(back.PathLevel, 7);
  EXPECT_EQ(back.reserved[1], 0xCD);
}

TEST(FilterRecords, SwapFolderSpecConvertsAStoredEntryInPlaceAndIsItsOwnInverse) {
  FolderSpec spec{};
  spec.VolumeID = 0x01020304;
  spec.Name = Uni("Ab");
  spec.Name.unicode[200] = 0x3132;  // units past the count are converted too
  spec.DirID = 0x11121314;
  spec.VolumeCreateDate = 0x21222324;
  spec.VRefNum = -2;
  spec.SpecFlags = 1;
  spec.PathLevel = 0x0102;
  spec.reserved[0] = 0xAB;
  spec.reserved[1] = 0xCD;
  UInt8 host[kFolderSpecStoredSize] = {};
  PackFolderSpec(spec, host, StoredOrder::kHost);
  // Packing stores zero here, so junk is put in to see that the swap clears the word and does not
  // merely reverse its bytes.
  std::memset(host + 520, 0x5A, 4);  // a stale path word
  UInt8 big[kFolderSpecStoredSize] = {};
  PackFolderSpec(spec, big, StoredOrder::kBigEndian);
  UInt8 swapped[kFolderSpecStoredSize];
  std::memcpy(swapped, host, sizeof swapped);
  SwapFolderSpec(swapped);
  EXPECT_EQ(0, std::memcmp(swapped, big, sizeof big));
  // The name's offset 4, its count of 2 bytes and 200 units of 2 bytes give 406, far beyond the
  // two units "Ab" uses.
  EXPECT_EQ(GetBE16(swapped, 4 + 2 + 2 * 200), 0x3132);
  EXPECT_EQ(GetBE32(swapped, 520), 0u);
  EXPECT_EQ(swapped[534], 0xAB);  // bytes, not a word
  SwapFolderSpec(swapped);
  // The first swap cleared the path word for good, so it is zeroed in the original before the two
  // are compared.
  std::memset(host + 520, 0, 4);
  EXPECT_EQ(0, std::memcmp(swapped, host, sizeof host));
}

TEST(FilterRecords, FilterRuleKeepsItsStoredSizeAndWordOrder) {
  FilterRule rule{};
  rule.Pattern = Uni("tmp");
  rule.Kind = -1;
  rule.FileType = FourCC("TEXT");
  rule.FileCreator = FourCC("ttxt");
  UInt8 stored[kFilterRuleStoredSize] = {};
  PackFilterRule(rule, stored, StoredOrder::kBigEndian);
  EXPECT_EQ(GetBE16(stored, 0), 3);
  EXPECT_EQ(GetBE16(stored, 2), 't');
  // Pattern takes 2 + 2 * 255 = 512 bytes, so Kind follows directly; -1 in four bytes is all ones.
  EXPECT_EQ(GetBE32(stored, 512), 0xFFFFFFFFu);
  EXPECT_EQ(GetBE32(stored, 516), FourCC("TEXT"));
  EXPECT_EQ(GetBE32(stored, 520), FourCC("ttxt"));
  FilterRule back{};
  UnpackFilterRule(stored, back, StoredOrder::kBigEndian);
  EXPECT_EQ(std::memcmp(&back, &rule, sizeof rule), 0);
}

TEST(FilterRecords, DamagedNameCountIsCutTo255WhenRead) {
  UInt8 stored[kFilterRuleStoredSize] = {};
  // A name has room for 255 units. Without the cut, code trusting a count of 300 would run past
  // the array.
  PutBE16(stored, 0, 300);
  FilterRule rule{};
  UnpackFilterRule(stored, rule, StoredOrder::kBigEndian);
  EXPECT_EQ(rule.Pattern.length, 255);
  HFSUniStr255 name{};
  UnpackUniStr255(stored, name, StoredOrder::kBigEndian);
  EXPECT_EQ(name.length, 255);
}

TEST(FilterRecords, FileFilterSettingsSkipsTheReservedBytes) {
  FileFilterSettings s{};
  s.AnyChecked = 1;
  s.NameRulesOn = 1;
  s.DefaultRuleKind = 2;
  s.DateKind = 3;
  std::memset(s.reserved, 0x77, sizeof s.reserved);
  s.DateValue.highSeconds = 0x0102;
  s.DateValue.lowSeconds = 0x03040506;
  s.DateValue.fraction = 0x0708;
  s.DateOn = 1;
  s.reserved2 = 9;
  s.TypesOn = 1;
  s.ApplicationsOn = 1;
  UInt8 stored[kFileFilterSettingsStoredSize] = {};
  PackFileFilterSettings(s, stored, StoredOrder::kBigEndian);
  // Bytes 6 to 261 are the 256 reserved ones. They stay zero although the record holds 0x77 there,
  // so leftover memory does not reach the stored form.
  for (size_t i = 6; i < 262; ++i) ASSERT_EQ(stored[i], 0) << i;
  EXPECT_EQ(GetBE16(stored, 2), 2);
  EXPECT_EQ(GetBE16(stored, 4), 3);
  EXPECT_EQ(GetBE16(stored, 262), 0x0102);
  EXPECT_EQ(GetBE32(stored, 264), 0x03040506u);
  EXPECT_EQ(GetBE16(stored, 268), 0x0708);
  // Unlike the large reserved block, this single reserved byte is stored and must be carried
  // along.
  EXPECT_EQ(stored[271], 9);
  FileFilterSettings back{};
  // 0x55 differs from the 0x77 packed from and from the stored zeros, so finding it again means
  // unpacking did not touch the block.
  std::memset(back.reserved, 0x55, sizeof back.reserved);
  UnpackFileFilterSettings(stored, back, StoredOrder::kBigEndian);
  EXPECT_EQ(back.reserved[0], 0x55);  // left as it was in memory
  EXPECT_EQ(back.DateValue.lowSeconds, 0x03040506u);
  EXPECT_EQ(back.ApplicationsOn, 1);
}

TEST(FilterRecords, FolderFilterCriteriaAndWakeupRoundTripInBothOrders) {
  FolderFilterSettings f{};
  f.AnyChecked = 1;
  f.DefaultRuleKind = 4;
  f.reserved = Uni("x");
  f.LabelsOn = 1;
  f.LabelMask = 0x81;
  f.reserved3[3] = 0xDEADBEEF;
  FilterCriteria c{};
  c.InvisibleOn = 1;
  c.AgeNumber = 999;
  c.AgeUnit = 6;
  c.reserved4 = 5;
  WakeupInfo w{1, 2, {0, 1, 2, 3, 4, 5}, 9, 0xC0A80001};
  // Host order is checked by the round trip alone, since its bytes depend on the machine; fixed
  // offsets are tested for big-endian only.
  for (StoredOrder order : {StoredOrder::kBigEndian, StoredOrder::kHost}) {
    UInt8 ff[kFolderFilterSettingsStoredSize] = {}, cc[kFilterCriteriaStoredSize] = {},
          ww[kWakeupInfoStoredSize] = {};
    PackFolderFilterSettings(f, ff, order);
    PackFilterCriteria(c, cc, order);
    PackWakeupInfo(w, ww, order);
    FolderFilterSettings f2{};
    FilterCriteria c2{};
    WakeupInfo w2{};
    UnpackFolderFilterSettings(ff, f2, order);
    UnpackFilterCriteria(cc, c2, order);
    UnpackWakeupInfo(ww, w2, order);
    // Comparing whole records covers reserved, reserved3 and reserved4 too: these are stored, so
    // their values must survive a read and a rewrite.
    EXPECT_EQ(std::memcmp(&f, &f2, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&c, &c2, sizeof c), 0);
    EXPECT_EQ(std::memcmp(&w, &w2, sizeof w), 0);
    if (order == StoredOrder::kBigEndian) {
      EXPECT_EQ(GetBE16(ff, 520), 0x81);
      EXPECT_EQ(GetBE32(ff, 536), 0xDEADBEEFu);
      EXPECT_EQ(GetBE32(cc, 4), 999u);
      EXPECT_EQ(GetBE16(cc, 8), 6);
      EXPECT_EQ(ww[4], 0);  // the hardware address keeps its natural order
      EXPECT_EQ(ww[9], 5);
      EXPECT_EQ(GetBE32(ww, 12), 0xC0A80001u);
    }
  }
}

}  // namespace
