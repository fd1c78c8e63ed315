/*
 * Checks the answers Gestalt gives for system version, processor and feature selectors, and the
 * host byte order. Selectors are four-character codes; the tests compare either the whole answer
 * or just the bits that matter. Refused calls must return an error and, for unknown selectors,
 * leave the response alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Gestalt.h"

namespace {

TEST(GestaltTest, AnswersTheSelectorsTheProgramAsks) {
  struct Case {
    OSType selector;
    SInt32 mask;      // bits that must be set (0: compare `value` whole)
    SInt32 value;     // the whole answer when mask is 0
  };
  const Case cases[] = {
      {FourCC("sysv"), 0, 0x1068},
      {FourCC("sys1"), 0, 10},
      {FourCC("sys2"), 0, 6},
      {FourCC("sys3"), 0, 8},
      {FourCC("alis"), 1 << 0, 0},   // Alias Manager present
      {FourCC("drag"), 1 << 0, 0},   // Drag Manager present
      {FourCC("powr"), 1 << 0, 0},   // Power Manager present
      {FourCC("menu"), 1 << 1, 0},   // the menu feature bit the save prompt tests
      {FourCC("appr"), 1 << 0, 0},   // Appearance Manager: start-up ends without it
      {FourCC("evnt"), 1 << 0, 0},   // Apple events
      {FourCC("cput"), 0, SInt32(FourCC("ixxx"))},
      {FourCC("cpuf"), 0, SInt32(FourCC("ixxx"))},
      {FourCC("sysa"), 0, 10},       // Intel
  };
  for (const Case& c : cases) {
    SInt32 response = -1;
    char name[5] = {};
    const OSType be = c.selector;
    // Unpacks the code from its high byte down, so failures show readable text; the fifth byte
    // stays zero as the terminator.
    for (int i = 0; i < 4; ++i) name[i] = char(be >> (24 - 8 * i));
    ASSERT_EQ(Gestalt(c.selector, &response), noErr) << name;
    // Extra feature bits in the answer are allowed, since a masked row looks at its own bit alone.
    if (c.mask != 0) {
      EXPECT_EQ(response & c.mask, c.mask) << name;
    } else {
      EXPECT_EQ(response, c.value) << name;
    }
  }
}

TEST(GestaltTest, AnswersForFeaturesOnlyMustBeAnswered) {
  for (OSType selector : {FourCC("qd  "), FourCC("edtn"), FourCC("fold"), FourCC("font"),
                          FourCC("help"), FourCC("strm")}) {
    SInt32 response = -1;
    EXPECT_EQ(Gestalt(selector, &response), noErr);
  }
  SInt32 qd = 0;
  ASSERT_EQ(Gestalt(FourCC("qd  "), &qd), noErr);
  EXPECT_NE(qd, 0) << "QuickDraw counts as present only when non-zero";
}

TEST(GestaltTest, VersionWordAgreesWithItsParts) {
  SInt32 v = 0, major = 0, minor = 0, fix = 0;
  ASSERT_EQ(Gestalt(gestaltSystemVersion, &v), noErr);
  ASSERT_EQ(Gestalt(gestaltSystemVersionMajor, &major), noErr);
  ASSERT_EQ(Gestalt(gestaltSystemVersionMinor, &minor), noErr);
  ASSERT_EQ(Gestalt(gestaltSystemVersionBugFix, &fix), noErr);
  // The word holds one decimal digit in each hex digit after a two-digit major: 10, 6 and 8 give
  // 0x1000 | 0x60 | 8 = 0x1068. Minor and fix must therefore stay below 10.
  EXPECT_EQ(v, ((major / 10) << 12) | ((major % 10) << 8) | (minor << 4) | fix);
  // 10.4 and 10.5 branches taken, 10.7 ones not.
  EXPECT_GE(v, 0x1050);
  EXPECT_LT(v, 0x1070);
}

TEST(GestaltTest, UnknownSelectorsAndNullResponsesAreRefused) {
  // A recognisable value, so that a write on the error path would show.
  SInt32 response = 1234;
  EXPECT_EQ(Gestalt(FourCC("zzzz"), &response), gestaltUndefSelectorErr);
  EXPECT_EQ(Gestalt(0, &response), gestaltUndefSelectorErr);
  EXPECT_EQ(response, 1234) << "left untouched";
  EXPECT_EQ(Gestalt(FourCC("sysv"), nullptr), paramErr);
}

TEST(GestaltTest, HostByteOrderIsLittleEndian) {
  const UInt32 word = 1;
  UInt8 first = 0;
  // Reads the byte at the lowest address, which holds the 1 exactly when the low byte comes first.
  std::memcpy(&first, &word, 1);
  EXPECT_EQ(HostIsLittleEndian(), first == 1);
  EXPECT_TRUE(HostIsLittleEndian());
}

}  // namespace
