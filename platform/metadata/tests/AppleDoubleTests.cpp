/*
 * Checks the AppleDouble sidecar format from both sides: what is built must parse back unchanged,
 * and the built bytes must lie at fixed big-endian offsets. One sample image feeds the round trip,
 * the layout test and the damage cases. The damage cases edit its serialised bytes at offsets that
 * the layout test pins down, so a change to the sample or the layout can make an edit hit
 * something else. A handmade file covers input that the builder does not produce from the sample.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AppleDouble.h"

namespace {

// Reads v[at] to v[at + 3] without a bounds check. The bytes are widened before shifting so that a
// high first byte does not land in the sign bit of an int.
UInt32 Be32(const std::vector<UInt8>& v, size_t at) {
  return (UInt32(v[at]) << 24) | (UInt32(v[at + 1]) << 16) | (UInt32(v[at + 2]) << 8) | v[at + 3];
}
void SetBe32(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 24);
  v[at + 1] = UInt8(x >> 16);
  v[at + 2] = UInt8(x >> 8);
  v[at + 3] = UInt8(x);
}

// The attributes cover a short value, one of 5000 bytes and an empty one. "com.example.small" has
// to stay the first record, since the layout test and several damage cases address it by offset.
AppleDoubleImage SampleImage() {
  AppleDoubleImage image;
  for (int i = 0; i < 32; ++i) image.finderInfo[i] = UInt8(i + 1);
  image.SetAttr("com.example.small", "abc", 3);
  std::vector<UInt8> big(5000);
  // The product wraps at 256 (i = 37 gives 259, stored as 3), and the pattern repeats only after
  // 256 bytes, so a value shifted by a few bytes would not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = UInt8(i * 7);
  image.SetAttr("com.example.big", big.data(), big.size());
  image.SetAttr("e", "", 0);
  image.resourceFork.assign(300, 0xAB);
  return image;
}

std::vector<UInt8> SampleBytes() {
  std::vector<UInt8> bytes;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
  EXPECT_TRUE(BuildAppleDouble(SampleImage(), &bytes));
  return bytes;
}

TEST(AppleDouble, RoundTripKeepsEverything) {
  const AppleDoubleImage in = SampleImage();
  std::vector<UInt8> bytes;
  ASSERT_TRUE(BuildAppleDouble(in, &bytes));
  AppleDoubleImage out;
  ASSERT_TRUE(ParseAppleDouble(bytes.data(), bytes.size(), &out));
  EXPECT_EQ(0, std::memcmp(in.finderInfo, out.finderInfo, 32));
  // Fatal on a mismatch, so the loop cannot index past the shorter list. Order counts as well, as
  // attributes are compared by position.
  ASSERT_EQ(in.attrs.size(), out.attrs.size());
  for (size_t i = 0; i < in.attrs.size(); ++i) {
    EXPECT_EQ(in.attrs[i].name, out.attrs[i].name);
    EXPECT_EQ(in.attrs[i].value, out.attrs[i].value);
  }
  EXPECT_EQ(in.resourceFork, out.resourceFork);
}

TEST(AppleDouble, LayoutIsTheStandardOne) {
  const std::vector<UInt8> v = SampleBytes();
  EXPECT_EQ(0x00051607u, Be32(v, 0));
  EXPECT_EQ(0x00020000u, Be32(v, 4));
  // Each entry takes 12 bytes for id, offset and length. Two of them from 26 end at 26 + 24 = 50,
  // which is 0x32, where the finder info starts. Its 32 bytes end at 82, two short of the
  // attribute header.
  EXPECT_EQ(2, (v[24] << 8) | v[25]);
  // Finder info entry first, at 0x32, followed by the attribute header at 84.
  EXPECT_EQ(9u, Be32(v, 26));
  EXPECT_EQ(0x32u, Be32(v, 30));
  EXPECT_EQ(1, v[0x32]);
  EXPECT_EQ(0x41545452u, Be32(v, 84));  // "ATTR"
  const UInt32 totalSize = Be32(v, 84 + 8);
  EXPECT_EQ(totalSize, 0x32 + Be32(v, 34));  // entry 9 ends where the attribute data ends
  EXPECT_EQ(3, (v[84 + 34] << 8) | v[84 + 35]);
  // First attribute record at 120: data offset, length, flags, name length, name.
  EXPECT_EQ(3u, Be32(v, 124));
  EXPECT_EQ(18, v[130]);  // "com.example.small" and its NUL
  EXPECT_EQ(0, std::memcmp(&v[131], "com.example.small", 18));
  // The record's data offset counts from the start of the file, not from the attribute header.
  EXPECT_EQ(0, std::memcmp(&v[Be32(v, 120)], "abc", 3));
  // Resource fork entry last, running to the end of the file.
  EXPECT_EQ(2u, Be32(v, 38));
  EXPECT_EQ(v.size(), size_t(Be32(v, 42)) + Be32(v, 46));
  EXPECT_EQ(300u, Be32(v, 46));
}

// The sample has no other entries and the general round trip does not compare them, so this test
// alone covers their id and data.
TEST(AppleDouble, KeepsUnknownEntries) {
  AppleDoubleImage in;
  in.others.push_back(AppleDoubleOtherEntry{3, {'n', 'a', 'm', 'e'}});
  in.resourceFork = {1, 2, 3};
  std::vector<UInt8> bytes;
  ASSERT_TRUE(BuildAppleDouble(in, &bytes));
  AppleDoubleImage out;
  ASSERT_TRUE(ParseAppleDouble(bytes.data(), bytes.size(), &out));
  ASSERT_EQ(1u, out.others.size());
  EXPECT_EQ(3u, out.others[0].id);
  EXPECT_EQ(in.others[0].data, out.others[0].data);
  EXPECT_EQ(in.resourceFork, out.resourceFork);
}

TEST(AppleDouble, AcceptsFinderInfoWithoutAttributeTable) {
  // As older writers leave it: entry 9 of exactly 32 bytes, no "ATTR".
  std::vector<UInt8> v(26 + 12 + 32, 0);
  SetBe32(v, 0, 0x00051607);
  SetBe32(v, 4, 0x00020000);
  v[25] = 1;
  SetBe32(v, 26, 9);
  // The only entry ends at 26 + 12 = 38, and 38 + 32 = 70 is the whole file, so the finder info
  // ends exactly at the last byte.
  SetBe32(v, 30, 38);
  SetBe32(v, 34, 32);
  std::memcpy(&v[38], "TEXTttxt", 8);
  AppleDoubleImage out;
  ASSERT_TRUE(ParseAppleDouble(v.data(), v.size(), &out));
  EXPECT_EQ(0, std::memcmp(out.finderInfo, "TEXTttxt", 8));
  EXPECT_TRUE(out.attrs.empty());
}

struct DamageCase {
  const char* what;
  std::function<void(std::vector<UInt8>&)> damage;
};

class AppleDoubleDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(AppleDoubleDamage, IsRefused) {
  std::vector<UInt8> v = SampleBytes();
  GetParam().damage(v);
  AppleDoubleImage out;
  // A marker that differs from the sample's fork, so that a parser filling the output before it
  // finds the damage is noticed.
  out.resourceFork = {42};
  EXPECT_FALSE(ParseAppleDouble(v.data(), v.size(), &out)) << GetParam().what;
  EXPECT_EQ(std::vector<UInt8>{42}, out.resourceFork) << "output untouched";
}

// Each case damages its own copy of the sample. A size of 20 cuts the 26-byte header and 40 cuts
// the second entry, which ends at 50. The wrapping fork offset matters because 0xFFFFFFF0 + 300 is
// 284 in 32 bits, which lies inside the file, so a bounds check must not add in that width.
// Writing 2 over the first entry's id leaves two fork entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppleDoubleDamage,
    ::testing::Values(
        DamageCase{"empty", [](std::vector<UInt8>& v) { v.clear(); }},
        DamageCase{"header cut", [](std::vector<UInt8>& v) { v.resize(20); }},
        DamageCase{"entry table cut", [](std::vector<UInt8>& v) { v.resize(40); }},
        DamageCase{"bad magic", [](std::vector<UInt8>& v) { v[3] = 0x00; }},
        DamageCase{"bad version", [](std::vector<UInt8>& v) { v[5] = 0x01; }},
        DamageCase{"too many entries", [](std::vector<UInt8>& v) { v[24] = 0xFF; }},
        DamageCase{"fork past the end", [](std::vector<UInt8>& v) { v.resize(v.size() - 1); }},
        DamageCase{"fork offset wraps",
                   [](std::vector<UInt8>& v) { SetBe32(v, 42, 0xFFFFFFF0u); }},
        DamageCase{"finder info length huge",
                   [](std::vector<UInt8>& v) { SetBe32(v, 34, 0x7FFFFFFFu); }},
        DamageCase{"attribute count beyond the table",
                   [](std::vector<UInt8>& v) { v[84 + 35] = 200; }},
        DamageCase{"attribute data outside the file",
                   [](std::vector<UInt8>& v) { SetBe32(v, 120, 0xFFFFFF00u); }},
        DamageCase{"attribute length outside the file",
                   [](std::vector<UInt8>& v) { SetBe32(v, 124, 0x7FFFFFFFu); }},
        DamageCase{"name without its NUL", [](std::vector<UInt8>& v) { v[131 + 17] = 'x'; }},
        DamageCase{"name length zero", [](std::vector<UInt8>& v) { v[130] = 0; }},
        DamageCase{"name length overrunning the name", [](std::vector<UInt8>& v) { v[130] = 255; }},
        DamageCase{"repeated fork entry", [](std::vector<UInt8>& v) { SetBe32(v, 26, 2); }}));

}  // namespace
