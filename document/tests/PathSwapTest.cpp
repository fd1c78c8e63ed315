// Byte swapping of stored names and folder references, with damaged input.
#include <gtest/gtest.h>

#include "DocTestUtil.h"
#include "FileBasics.h"
#include "PathSwap.h"

namespace {

// The path is listed from the innermost folder up to the volume. Its block starts with four 32-bit
// words, the total size, the element count and the offsets of the leaf and the root, so the first
// element is at 16.
TEST(PathSwap, ReferenceBecomesBigEndianAndBack) {
  Handle path = MakePath({"leaf", "mid", "Volume"});
  std::vector<UInt8> host = HandleBytes(path);
  ASSERT_EQ(SwapPathHandle(path, true), noErr);
  std::vector<UInt8> disk = HandleBytes(path);
  EXPECT_EQ(GetBE32(disk.data(), 0), UInt32(host.size()));
  EXPECT_EQ(GetBE32(disk.data(), 4), 3u);
  EXPECT_EQ(GetBE32(disk.data(), 8), 16u);
  EXPECT_EQ(GetBE16(disk.data(), 16), 0);                // leaf back offset
  // An element has three 16-bit words, then its name: 16 + 6 bytes + 4 units of 2 bytes puts the
  // next element at 30.
  EXPECT_EQ(GetBE16(disk.data(), 18), 16 + 6 + 8);       // leaf forward offset
  EXPECT_EQ(GetBE16(disk.data(), 20), 4);                // leaf name length
  EXPECT_EQ(GetBE16(disk.data(), 22), 'l');
  ASSERT_EQ(SwapPathHandle(path, false), noErr);
  EXPECT_EQ(HandleBytes(path), host);
  DisposeHandle(path);
}

TEST(PathSwap, DamagedReferencesAreRefusedUnchanged) {
  // Each row overwrites one field of a valid two-element path. The leaf ends at 30, so a name of 5
  // units would reach 32 and overlap the next element, while a forward offset of 40 would leave
  // ten bytes unaccounted for.
  struct Case {
    const char* what;
    size_t offset;  // host-order word to damage
    int width;
    UInt32 value;
  } cases[] = {
      {"total size past the block", 0, 4, 1000},
      {"count too large", 4, 4, 50},
      {"count zero", 4, 4, 0},
      {"leaf offset not 16", 8, 4, 20},
      {"root offset wrong", 12, 4, 16},
      {"forward offset backwards", 18, 2, 8},
      {"name longer than the block", 20, 2, 200},
      {"name longer than 255", 20, 2, 300},
      {"name runs into the next element", 20, 2, 5},
      {"gap before the next element", 18, 2, 40},
  };
  for (const Case& c : cases) {
    Handle path = MakePath({"leaf", "Volume"});
    if (c.width == 4) {
      UInt32 v = c.value;
      std::memcpy(*path + c.offset, &v, 4);
    } else {
      UInt16 v = UInt16(c.value);
      std::memcpy(*path + c.offset, &v, 2);
    }
    std::vector<UInt8> before = HandleBytes(path);
    EXPECT_EQ(SwapPathHandle(path, true), kChunkDamagedErr) << c.what;
    // A refused block must match byte for byte, so no field may have been swapped by the time the
    // damage is found.
    EXPECT_EQ(HandleBytes(path), before) << c.what;
    DisposeHandle(path);
  }
  // Eight bytes cannot hold the 16-byte header, and this case also tests the direction back to
  // host order.
  Handle tiny = NewHandleClear(8);
  EXPECT_EQ(SwapPathHandle(tiny, false), kChunkDamagedErr);
  DisposeHandle(tiny);
}

TEST(PathSwap, UniStr255SwapsOnlyTheGivenUnitsUnlessTheLengthIsOutOfRange) {
  HFSUniStr255 name = Uni("ab");
  // This unit lies beyond the two that are asked for, so it has to keep its value.
  name.unicode[2] = 0x1234;
  SwapUniStr255(&name, 2);
  EXPECT_EQ(name.length, 0x0200);
  EXPECT_EQ(name.unicode[0], 0x6100);
  EXPECT_EQ(name.unicode[2], 0x1234);
  HFSUniStr255 all = Uni("ab");
  all.unicode[254] = 0x0102;
  // A count of -1 is out of range and makes the swap cover all 255 units, as the last one shows.
  SwapUniStr255(&all, -1);
  EXPECT_EQ(all.unicode[254], 0x0201);
}

}  // namespace
