// The ring buffer's arithmetic, on a context that has no tasks.
#include <gtest/gtest.h>

#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"

namespace {

struct RingCase {
  const char* what;
  SInt32 release;     // readBufStartOffset before
  SInt32 fill;        // readBufEndOffset before
  SInt32 chunks;      // pieces out
  UInt64 wanted;      // bytes asked for
  UInt64 minimum;     // smallest useful piece
  UInt64 available;   // expected answer
  SInt32 offset;      // expected offset (when available > 0)
  SInt32 fillAfter;   // expected fill offset after the call
};

class RingTest : public ::testing::TestWithParam<RingCase> {
 protected:
  void SetUp() override { ASSERT_EQ(noErr, InitMPCopy(&ctx, 1000, nullptr)); }
  void TearDown() override { (void)DisposeMPCopy(ctx); }
  MPCopyContext* ctx = nullptr;
};

TEST_P(RingTest, OffersTheRightSpace) {
  const RingCase& c = GetParam();
  ctx->readBufStartOffset = c.release;
  ctx->readBufEndOffset = c.fill;
  ctx->readBufChunks = c.chunks;
  SInt32 offset = -1;
  EXPECT_EQ(c.available, GetReadBufferBytesAvailable(ctx, c.wanted, c.minimum, &offset)) << c.what;
  if (c.available > 0) {
    EXPECT_EQ(c.offset, offset) << c.what;
  }
  EXPECT_EQ(c.fillAfter, ctx->readBufEndOffset) << c.what;
  EXPECT_EQ(0u, ctx->copyErrorFlags.load()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RingTest,
    ::testing::Values(
        RingCase{"empty ring gives half at 0", 0, 0, 0, 5000, 32, 500, 0, 0},
        RingCase{"record one byte longer than the tail wraps to 0", 300, 749, 1, 252, 0, 299, 0, 0},
        RingCase{"record too big for the tail wraps to 0", 400, 990, 1, 20, 0, 399, 0, 0},
        RingCase{"release at 0 and short tail: nothing, fill stays", 0, 990, 1, 20, 0, 0, 0, 990},
        RingCase{"after a wrap: release - fill - 1", 600, 100, 2, 5000, 10, 499, 100, 100},
        RingCase{"after a wrap below the minimum: nothing", 600, 590, 2, 5000, 32, 0, 0, 590},
        RingCase{"tail larger than half is cut to half", 10, 20, 1, 5000, 32, 500, 20, 20}));

TEST(RingRelease, LastReleaseEmptiesTheRing) {
  MPCopyContext* ctx = nullptr;
  ASSERT_EQ(noErr, InitMPCopy(&ctx, 1000, nullptr));
  const char data[100] = {1};
  ASSERT_EQ(noErr, SaveDataToBuffer(ctx, 0, data, 100));
  ASSERT_EQ(noErr, SaveDataToBuffer(ctx, 100, data, 50));
  EXPECT_EQ(150, ctx->readBufEndOffset);
  ReleaseBufferChunk(ctx, 0, 100);
  EXPECT_EQ(100, ctx->readBufStartOffset);
  EXPECT_EQ(1, ctx->readBufChunks);
  ReleaseBufferChunk(ctx, 100, 50);
  EXPECT_EQ(0, ctx->readBufStartOffset);
  EXPECT_EQ(0, ctx->readBufEndOffset);
  EXPECT_EQ(0, ctx->readBufChunks);
  (void)DisposeMPCopy(ctx);
}

TEST(RingRelease, DataThatDoesNotFitIsRefused) {
  MPCopyContext* ctx = nullptr;
  ASSERT_EQ(noErr, InitMPCopy(&ctx, 1000, nullptr));
  const char data[100] = {};
  EXPECT_NE(noErr, SaveDataToBuffer(ctx, 950, data, 100));
  EXPECT_NE(noErr, SaveDataToBuffer(ctx, 0, data, -1));
  EXPECT_NE(noErr, SaveDataToBuffer(ctx, 1001, data, 0));
  EXPECT_EQ(0, ctx->readBufChunks);
  (void)DisposeMPCopy(ctx);
}

TEST(ContextCalls, NullContextAnswersAtOnce) {
  CopyStatus s{};
  EXPECT_EQ(0u, GetCopyStatus(nullptr, &s));
  EXPECT_EQ(-1, StartMPCopy(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, GetMPCopyQueue(nullptr));
  SInt32 code = 1, number = 1;
  Handle path = reinterpret_cast<Handle>(1);
  GetMPCopyErrors(nullptr, &code, &number, &path, nullptr);
  EXPECT_EQ(0, code);
  EXPECT_EQ(0, number);
  EXPECT_EQ(nullptr, path);
  EXPECT_EQ(noErr, DisposeMPCopy(nullptr));
}

TEST(ContextCalls, InitMakesTheTemporaryNameAndSignature) {
  MPCopyContext* ctx = nullptr;
  AliasUpdateEntry** aliases = nullptr;
  ASSERT_EQ(noErr, InitMPCopy(&ctx, 4096, &aliases));
  EXPECT_EQ(kMPCopySignature, ctx->signature);
  EXPECT_EQ(&ctx->aliasUpdateList, aliases);
  EXPECT_EQ(4096, ctx->copyBufferSize);
  EXPECT_GT(ctx->tempFileName.length, 0);
  (void)DisposeMPCopy(ctx);
}

// The read task takes back a piece it read but never announced (its source
// changed): the pieces announced before it are still the write task's, and
// their space must not be offered again until they are released.
TEST_F(RingTest, TakingBackTheLastPieceKeepsTheOthersOut) {
  const char data[200] = {1};
  ASSERT_EQ(noErr, SaveDataToBuffer(ctx, 0, data, 200));  // announced
  SInt32 offset = -1;
  ASSERT_EQ(500u, GetReadBufferBytesAvailable(ctx, 300, 32, &offset));
  ASSERT_EQ(200, offset);
  CommitBufferData(ctx, offset, 300);  // read, then found changed
  UncommitBufferData(ctx, offset, 300);
  EXPECT_EQ(1, ctx->readBufChunks);
  EXPECT_EQ(0, ctx->readBufStartOffset);
  EXPECT_EQ(200, ctx->readBufEndOffset);
  // Only the space after the announced piece is offered, never its own.
  ASSERT_EQ(500u, GetReadBufferBytesAvailable(ctx, 5000, 32, &offset));
  EXPECT_EQ(200, offset);
  ReleaseBufferChunk(ctx, 0, 200);
  EXPECT_EQ(0, ctx->readBufChunks);
  EXPECT_EQ(0, ctx->readBufEndOffset);
}

// An error answered with skip at the last element restarts the read task at
// the end of the queue, never past it: a read past the end is itself an
// error, and skipping that one would ask for the next, for ever. And the end
// reached after an earlier failed read is the end, not that failure again.
TEST_F(RingTest, SkippingAnErrorAtTheEndRestartsAtTheEnd) {
  ctx->postedError = 2;
  ctx->readErrorIndex = ctx->copyQueue.elementsQueued;
  ctx->copyErrorFlags = kCopyErrorPosted | kCopyErrorIsRead;
  SkipMPCopy(ctx);
  void* p1 = nullptr;
  void* p2 = nullptr;
  ASSERT_EQ(noErr, MPWaitOnQueue(ctx->readControlQueue, &p1, &p2, nullptr, kDurationImmediate));
  EXPECT_EQ(kRestartCopyMessage, FromParam(p1));
  EXPECT_EQ(UInt32(ctx->copyQueue.elementsQueued), FromParam(p2));
  EXPECT_EQ(0u, ctx->copyErrorFlags.load());

  EXPECT_EQ(nullptr, GetNextFileToCopy(&ctx->copyQueue, ctx->copyQueue.elementsQueued + 1));
  EXPECT_EQ(paramErr, ctx->copyQueue.queueError);
  EXPECT_EQ(nullptr, GetNextFileToCopy(&ctx->copyQueue, ctx->copyQueue.elementsQueued));
  EXPECT_EQ(noErr, ctx->copyQueue.queueError);
}

}  // namespace
