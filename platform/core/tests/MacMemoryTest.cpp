/*
 * Exercises handle and pointer blocks through creation, resizing, locking, copying, appending and
 * searching, together with the error each call leaves behind. A Handle points to a master pointer,
 * so the tests read *h again after a call that may move the block. Some calls return their error
 * directly and others leave it for MemError(), which must be read before the next memory call
 * replaces it. Failed resizes are expected to leave the old size and bytes in place.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

#include "MacMemory.h"

namespace {

TEST(MacMemory, NewHandleClearIsZeroedAndSized) {
  Handle h = NewHandleClear(100);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(*h, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 100);
  std::vector<char> zeros(100, 0);
  EXPECT_EQ(std::memcmp(*h, zeros.data(), 100), 0);
  DisposeHandle(h);
}

// An empty block still has a non-null master pointer, so *h cannot be used to test for emptiness;
// the size can.
TEST(MacMemory, ZeroSizedHandleHasAMasterPointer) {
  Handle h = NewHandle(0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  DisposeHandle(h);
}

TEST(MacMemory, GrowthRecordByRecordKeepsContents) {
  Handle h = NewHandle(0);
  ASSERT_NE(h, nullptr);
  // 20000 appends of one int each force the block to grow many times, with plenty of chances to
  // move.
  const int kRecords = 20000;
  for (int i = 0; i < kRecords; ++i) {
    Size old = GetHandleSize(h);
    SetHandleSize(h, old + Size(sizeof(int)));
    ASSERT_EQ(MemError(), noErr);
    // *h is read after the resize because growth may have moved the block. The new record starts
    // at the old size.
    std::memcpy(*h + old, &i, sizeof i);
  }
  ASSERT_EQ(GetHandleSize(h), Size(kRecords * sizeof(int)));
  for (int i = 0; i < kRecords; ++i) {
    int v;
    std::memcpy(&v, *h + i * sizeof(int), sizeof v);
    ASSERT_EQ(v, i);
  }
  char* before = *h;
  SetHandleSize(h, 8);  // shrinking never moves the block, locked or not
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 8);
  // Eight bytes keep the first two records, so record 0 must still read as 0.
  int first;
  std::memcpy(&first, *h, sizeof first);
  EXPECT_EQ(first, 0);
  DisposeHandle(h);
}

struct ImpossibleSize {
  const char* what;
  Size size;
  friend void PrintTo(const ImpossibleSize& c, std::ostream* os) { *os << c.what; }
};

class MacMemoryImpossible : public ::testing::TestWithParam<ImpossibleSize> {};

// MemError() is read after each call, because each allocation sets it anew.
TEST_P(MacMemoryImpossible, NewHandleAndNewPtrAnswerMemFullErr) {
  Size n = GetParam().size;
  EXPECT_EQ(NewHandle(n), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(NewHandleClear(n), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(NewPtr(n), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
}

// A failed resize must not free or shorten the block: the four bytes stay readable through the
// same handle.
TEST_P(MacMemoryImpossible, SetHandleSizeFailsAndKeepsTheBlock) {
  Handle h = NewHandle(4);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "abcd", 4);
  SetHandleSize(h, GetParam().size);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 4);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  DisposeHandle(h);
}

// The sizes cover both ends of the signed range, one byte past the allocation limit, and a huge
// positive value that only a range check or the allocator can refuse.
INSTANTIATE_TEST_SUITE_P(Sizes, MacMemoryImpossible,
                         ::testing::Values(ImpossibleSize{"negative", -1},
                                           ImpossibleSize{"most negative", Size(1) << 63},
                                           ImpossibleSize{"beyond memory", MaxAllocationSize() + 1},
                                           ImpossibleSize{"2^62", Size(1) << 62}),
                         [](const auto& info) {
                           // Test names may not hold spaces or '^', so "2^62" becomes "2_62" and
                           // "most negative" becomes "most_negative".
                           std::string s = info.param.what;
                           for (char& c : s)
                             if (c == ' ' || c == '^') c = '_';
                           return s;
                         });

TEST(MacMemory, SizesAboveFourGigabytesAreAccepted) {
  // Only the bookkeeping is checked: the block is reserved lazily by the kernel.
  const Size kFiveGB = Size(5) << 30;
  if (MaxAllocationSize() < 2 * kFiveGB) GTEST_SKIP() << "machine too small";
  Handle h = NewHandle(16);
  ASSERT_NE(h, nullptr);
  SetHandleSize(h, kFiveGB);
  // A refusal by the kernel is a valid answer, so the test is skipped. The handle outlives the
  // failed resize and still has to be disposed of.
  if (MemError() == memFullErr) {
    DisposeHandle(h);
    GTEST_SKIP() << "the kernel refused the reservation";
  }
  // The last byte is then written and read back, which touches the far end without filling all 5
  // GiB.
  EXPECT_EQ(GetHandleSize(h), kFiveGB);
  (*h)[kFiveGB - 1] = 7;
  EXPECT_EQ((*h)[kFiveGB - 1], 7);
  DisposeHandle(h);
}

TEST(MacMemory, LockedHandleDoesNotMoveAndRefusesToGrowPastItsBlock) {
  Handle h = NewHandle(16);
  ASSERT_NE(h, nullptr);
  HLock(h);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, kHandleLockedMask);
  char* before = *h;
  // Growing to 64 MiB would need a move, which the lock forbids, so the call fails and both
  // address and size stay as they were.
  SetHandleSize(h, Size(64) << 20);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 16);
  SetHandleSize(h, 8);  // shrinking stays in place
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(*h, before);
  HUnlock(h);
  EXPECT_EQ(HGetState(h) & kHandleLockedMask, 0);
  // Once unlocked, the block may move again, and growth to 1 MiB succeeds.
  SetHandleSize(h, Size(1) << 20);
  EXPECT_EQ(MemError(), noErr);
  DisposeHandle(h);
}

TEST(MacMemory, HSetStateRestoresSavedFlags) {
  Handle h = NewHandle(1);
  ASSERT_NE(h, nullptr);
  // The state byte carries the lock and purge flags together, so one HSetState call undoes both
  // HLock and HPurge.
  SInt8 saved = HGetState(h);
  HLock(h);
  HPurge(h);
  EXPECT_NE(HGetState(h), saved);
  HSetState(h, saved);
  EXPECT_EQ(HGetState(h), saved);
  DisposeHandle(h);
}

// GetHandleSize answers 0 for a nil handle, which an empty block also gives; MemError() tells them
// apart.
TEST(MacMemory, NilHandleCallsReportNilHandleErr) {
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  SetHandleSize(nullptr, 10);
  EXPECT_EQ(MemError(), nilHandleErr);
  Handle none = nullptr;
  EXPECT_EQ(HandToHand(&none), nilHandleErr);
  EXPECT_EQ(none, nullptr);
}

TEST(MacMemory, HandToHandCopiesIntoANewHandle) {
  Handle h = nullptr;
  ASSERT_EQ(PtrToHand("hello", &h, 5), noErr);
  // HandToHand replaces the handle it is given with a new one, so copy starts as an alias of h and
  // ends up separate.
  Handle copy = h;
  ASSERT_EQ(HandToHand(&copy), noErr);
  ASSERT_NE(copy, h);
  EXPECT_EQ(GetHandleSize(copy), 5);
  (*h)[0] = 'J';
  // The write through h does not reach the copy, so the bytes are not shared.
  EXPECT_EQ(std::memcmp(*copy, "hello", 5), 0);
  DisposeHandle(h);
  DisposeHandle(copy);
}

TEST(MacMemory, AppendingHandlesAndPointers) {
  Handle a = nullptr, b = nullptr;
  ASSERT_EQ(PtrToHand("abc", &a, 3), noErr);
  ASSERT_EQ(PtrToHand("de", &b, 2), noErr);
  // The first handle is appended to the second: a becomes "abcde" and b stays "de".
  ASSERT_EQ(HandAndHand(b, a), noErr);
  ASSERT_EQ(PtrAndHand("f", a, 1), noErr);
  ASSERT_EQ(GetHandleSize(a), 6);
  EXPECT_EQ(std::memcmp(*a, "abcdef", 6), 0);
  // A handle appended to itself reads its bytes before it grows.
  ASSERT_EQ(HandAndHand(a, a), noErr);
  ASSERT_EQ(GetHandleSize(a), 12);
  EXPECT_EQ(std::memcmp(*a, "abcdefabcdef", 12), 0);
  // PtrToXHand replaces the contents of an existing handle instead of appending to them.
  ASSERT_EQ(PtrToXHand("xy", b, 2), noErr);
  EXPECT_EQ(std::memcmp(*b, "xy", 2), 0);
  EXPECT_EQ(PtrAndHand(nullptr, a, 3), paramErr);
  DisposeHandle(a);
  DisposeHandle(b);
}

struct MungerCase {
  const char* name;
  const char* start;
  long offset;
  const char* target;  // NULL: replace at offset
  // With a NULL target this is the number of bytes to replace, and -1 reaches to the end of the
  // block.
  long len1;
  const char* replacement;  // NULL: search only
  // Zero with a non-NULL replacement deletes the matched bytes.
  long len2;
  // The offset just past the replacement, the offset of the match when only searching, or -1 when
  // nothing is found.
  long result;
  const char* after;
  friend void PrintTo(const MungerCase& c, std::ostream* os) { *os << c.name; }
};

class MacMemoryMunger : public ::testing::TestWithParam<MungerCase> {};

TEST_P(MacMemoryMunger, EditsAsDescribed) {
  const MungerCase& c = GetParam();
  Handle h = nullptr;
  ASSERT_EQ(PtrToHand(c.start, &h, long(std::strlen(c.start))), noErr);
  EXPECT_EQ(Munger(h, c.offset, c.target, c.len1, c.replacement, c.len2), c.result);
  EXPECT_EQ(std::string(*h, std::size_t(GetHandleSize(h))), c.after);
  DisposeHandle(h);
}

// In "one two two" the first match is at 4, and a one-byte replacement gives 4 + 1 = 5. Starting
// at 6 finds the match at 8 and gives 9. In "insert" the empty target matches at the offset
// itself, so nothing is removed and the result is 1 + 1 = 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacMemoryMunger,
    ::testing::Values(MungerCase{"replace_found", "one two two", 0, "two", 3, "2", 1, 5, "one 2 two"},
                      MungerCase{"search_from_offset", "one two two", 6, "two", 3, "2", 1, 9, "one two 2"},
                      MungerCase{"not_found", "abc", 0, "x", 1, "y", 1, -1, "abc"},
                      MungerCase{"search_only", "abcabc", 1, "abc", 3, nullptr, 0, 3, "abcabc"},
                      MungerCase{"insert", "ac", 1, "", 0, "b", 1, 2, "abc"},
                      MungerCase{"replace_at_offset", "abcdef", 2, nullptr, 2, "XYZ", 3, 5, "abXYZef"},
                      MungerCase{"delete_to_end", "abcdef", 3, nullptr, -1, "", 0, 3, "abc"},
                      MungerCase{"grow_in_middle", "ab", 1, "b", 1, "bbbbbbbb", 8, 9, "abbbbbbbb"}),
    [](const auto& info) { return std::string(info.param.name); });

// A Ptr addresses its block directly, with no master pointer to update, so a resize has to work in
// place or fail with the old size kept.
TEST(MacMemory, PointersKeepTheirSizeAndDoNotMove) {
  Ptr p = NewPtrClear(40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPtrSize(p), 40);
  EXPECT_EQ(p[39], 0);
  SetPtrSize(p, 10);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetPtrSize(p), 10);
  SetPtrSize(p, Size(1) << 30);  // cannot grow where it is
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetPtrSize(p), 10);
  DisposePtr(p);
}

TEST(MacMemory, BlockMoveHandlesOverlap) {
  char buf[] = "abcdefgh";
  // The ranges overlap: a plain forward byte copy would reread bytes it had just written and give
  // "abababgh".
  BlockMove(buf, buf + 2, 4);
  EXPECT_STREQ(buf, "ababcdgh");
  BlockMoveData(buf + 2, buf, 4);
  EXPECT_STREQ(buf, "abcdcdgh");
  BlockZero(buf + 6, 2);
  EXPECT_EQ(buf[6], 0);
  // Zero and negative counts move nothing. Had one byte moved, buf[1] would be 'a'.
  BlockMove(buf, buf + 1, 0);
  BlockMove(buf, buf + 1, -5);
  EXPECT_EQ(buf[1], 'b');
}

}  // namespace
