// The scan's settings: each option byte of the document lands in its switch.
#include "ScanSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FolderScanContext.h"

namespace {

// Each case sets one option in a zeroed document and then looks at all the switches, so a byte
// that lands in the wrong switch, or in two, is caught.
TEST(ScanSettings, EachOptionByteSetsItsSwitchAlone) {
  struct Case {
    const char* what;
    std::function<void(DocWinInfo&)> set;
    // A pointer to member, so that the loop can tell the expected switch from the others by
    // comparing pointers.
    Boolean ScanSettings::*field;
  };
  const Case cases[] = {
      {"scanOption1", [](DocWinInfo& d) { d.scanOption1 = 1; }, &ScanSettings::existingItemsOnly},
      {"scanOption2", [](DocWinInfo& d) { d.scanOption2 = 1; }, &ScanSettings::skipEmptyFolders},
      {"scanOption3", [](DocWinInfo& d) { d.scanOption3 = 1; }, &ScanSettings::keepDestinationFolders},
      {"scanOption4", [](DocWinInfo& d) { d.scanOption4 = 1; }, &ScanSettings::copyLockedState},
      {"scanOption8", [](DocWinInfo& d) { d.scanOption8 = 1; }, &ScanSettings::checkAccess},
      {"compareByte2", [](DocWinInfo& d) { d.compareByte2 = 1; }, &ScanSettings::ignoreWholeHours},
      {"compareByte4", [](DocWinInfo& d) { d.compareByte4 = 1; }, &ScanSettings::compareCkid},
      {"compareByte5", [](DocWinInfo& d) { d.compareByte5 = 1; }, &ScanSettings::timeOffsetOn},
      {"compareByte6", [](DocWinInfo& d) { d.compareByte6 = 1; }, &ScanSettings::addOnly},
      {"pcCompat2", [](DocWinInfo& d) { d.pcCompat2 = 1; }, &ScanSettings::excludeRsrcForkFiles},
      {"pcCompat3", [](DocWinInfo& d) { d.pcCompat3 = 1; }, &ScanSettings::excludeRsrcSources},
      {"pcCompat4", [](DocWinInfo& d) { d.pcCompat4 = 1; }, &ScanSettings::excludeRsrcTargets},
      {"multiItemsOption", [](DocWinInfo& d) { d.multiItemsOption = 1; }, &ScanSettings::resolveAliases},
      {"multiItemsByte", [](DocWinInfo& d) { d.multiItemsByte = 1; },
       &ScanSettings::resolveTopAliasesOnly},
      {"fastScanFlags bit 0", [](DocWinInfo& d) { d.fastScanFlags = 0x1; }, &ScanSettings::fastScan},
      {"fastScanFlags bit 1", [](DocWinInfo& d) { d.fastScanFlags = 0x2; },
       &ScanSettings::fastScanBothSides},
  };
  // Holds the same 16 switches as the cases. A new switch belongs in both lists: if it is missing
  // here, neither its own case nor a stray setting by another option would be noticed.
  const Boolean ScanSettings::*all[] = {
      &ScanSettings::existingItemsOnly, &ScanSettings::skipEmptyFolders,
      &ScanSettings::keepDestinationFolders, &ScanSettings::addOnly, &ScanSettings::checkAccess,
      &ScanSettings::copyLockedState, &ScanSettings::compareCkid, &ScanSettings::ignoreWholeHours,
      &ScanSettings::timeOffsetOn, &ScanSettings::excludeRsrcForkFiles,
      &ScanSettings::excludeRsrcSources, &ScanSettings::excludeRsrcTargets,
      &ScanSettings::resolveAliases, &ScanSettings::resolveTopAliasesOnly, &ScanSettings::fastScan,
      &ScanSettings::fastScanBothSides};
  for (const Case& c : cases) {
    DocWinInfo doc{};
    c.set(doc);
    ScanSettings s = ScanSettingsFromDocument(doc);
    // The comparison works both ways: the case's own switch must be true and the other 15 false.
    for (auto field : all) EXPECT_EQ(s.*field, field == c.field) << c.what;
  }
}

// The stored slack of 7 seconds reads as 0 until compareByte8 is on; the number itself stays in
// the document.
TEST(ScanSettings, DateSlackCountsOnlyWhenAllowed) {
  DocWinInfo doc{};
  doc.compareLong = 7;
  EXPECT_EQ(ScanSettingsFromDocument(doc).dateSlackSeconds, 0u);
  doc.compareByte8 = 1;
  EXPECT_EQ(ScanSettingsFromDocument(doc).dateSlackSeconds, 7u);
}

TEST(ScanSettings, ClockOffsetsKeepTheirSign) {
  DocWinInfo doc{};
  doc.compareByte5 = 1;
  // The field is unsigned, so -3 is stored as 4294967293 and must be read back as a signed number.
  doc.compareValue1 = UInt32(-3);
  doc.compareValue2 = 5;
  ScanSettings s = ScanSettingsFromDocument(doc);
  EXPECT_EQ(s.timeOffsetHoursA, -3);
  EXPECT_EQ(s.timeOffsetHoursB, 5);
}

// The settings are read when the scan is given its document; a later change
// of the record does not reach a scan already under way.
TEST(ScanSettings, ReadOnceWhenTheScanIsGivenItsDocument) {
  DocWinInfo doc{};
  doc.scanOption2 = 1;
  FolderScanContext context{};
  SetScanDocument(&context, &doc);
  // The context keeps the document's pointer next to the settings taken from it, so only the
  // settings are a snapshot.
  EXPECT_EQ(context.docWinInfo, &doc);
  EXPECT_TRUE(context.settings.skipEmptyFolders);
  // Changes the document without calling SetScanDocument again; the switch must hold its earlier
  // value.
  doc.scanOption2 = 0;
  EXPECT_TRUE(context.settings.skipEmptyFolders);
  // A null document is accepted and puts the switch back to off, so settings of the previous
  // document do not linger.
  SetScanDocument(&context, nullptr);
  EXPECT_FALSE(context.settings.skipEmptyFolders);
}

}  // namespace
