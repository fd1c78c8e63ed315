// The hand-over of a file's messages from the read task to the write task:
// held back and posted together, in order, never held while anything waits.
#include <string>
#include <vector>

#include "MPCopyEngineFixture.h"
#include "MPCopyInternal.h"

namespace {

struct HandOver : EngineFixture {
  // The codes waiting on the write queue, oldest first; the queue is emptied.
  std::vector<UInt32> TakeQueued() {
    std::vector<UInt32> codes;
    void* p1 = nullptr;
    while (MPWaitOnQueue(ctx->writeMessageQueue, &p1, nullptr, nullptr, kDurationImmediate) ==
           noErr)
      codes.push_back(FromParam(p1));
    return codes;
  }
};

TEST_F(HandOver, FileMessagesAreHeldAndLeaveInOrderBeforeAnyOther) {
  Init();
  ctx->holdWriteMessages = true;
  ASSERT_EQ(noErr, PostWriteMessage(ctx, START_WRITING_FILE_MSG, 0, kFileDescriptionSize));
  ASSERT_EQ(noErr, PostWriteMessage(ctx, OPEN_NEXT_FORK_MSG, 752, 520));
  ASSERT_EQ(noErr, PostWriteMessage(ctx, WRITE_FILE_DATA_MSG, 1272, 100));
  ASSERT_EQ(noErr, PostWriteMessage(ctx, FILE_IS_DONE_MSG, 0, 0));
  EXPECT_TRUE(TakeQueued().empty());
  EXPECT_EQ(4, ctx->writeMsgPending.load()) << "counted before they are posted";
  // A message that is not part of a file's stream leaves at once, after them.
  ASSERT_EQ(noErr, PostWriteMessage(ctx, STOP_WRITING_CURRENT_FILE_MSG, 0, 0));
  const std::vector<UInt32> expected = {START_WRITING_FILE_MSG, OPEN_NEXT_FORK_MSG,
                                        WRITE_FILE_DATA_MSG, FILE_IS_DONE_MSG,
                                        STOP_WRITING_CURRENT_FILE_MSG};
  EXPECT_EQ(expected, TakeQueued());
  EXPECT_EQ(5, ctx->writeMsgPending.load());
}

struct LimitCase {
  const char* what;
  bool holding;                 // holdWriteMessages
  std::vector<UInt32> thirds;   // WRITE_FILE_DATA_MSG lengths posted in turn
  size_t queuedAfterLast;       // messages on the queue after the last one
  size_t queuedBeforeLast;      // and just before it
};

TEST_F(HandOver, HeldMessagesLeaveWhenALimitIsReached) {
  std::vector<UInt32> manySmall(size_t(kHeldWriteMessages), 10);
  const LimitCase cases[] = {
      {"a full batch", true, manySmall, size_t(kHeldWriteMessages), 0},
      {"a large piece", true, {100, 600 * 1024}, 2, 0},
      {"pieces that add up", true, {300 * 1024, 300 * 1024}, 2, 0},
      {"not holding (outside the read task)", false, {10, 10}, 2, 1},
  };
  Init();
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->holdWriteMessages = c.holding;
    for (size_t i = 0; i + 1 < c.thirds.size(); ++i)
      ASSERT_EQ(noErr, PostWriteMessage(ctx, WRITE_FILE_DATA_MSG, 0, c.thirds[i]));
    std::vector<UInt32> before = TakeQueued();
    EXPECT_EQ(c.queuedBeforeLast, before.size());
    ASSERT_EQ(noErr, PostWriteMessage(ctx, WRITE_FILE_DATA_MSG, 0, c.thirds.back()));
    EXPECT_EQ(c.queuedAfterLast, before.size() + TakeQueued().size());
    FlushWriteMessages(ctx);
    EXPECT_TRUE(TakeQueued().empty()) << "nothing was left held";
  }
}

// A write task that finds no message takes what the read task holds, so a
// read task held up in a slow source call does not hold up the writing.
TEST_F(HandOver, AnIdleWriteTaskTakesTheHeldMessages) {
  Init();
  ctx->holdWriteMessages = true;
  ASSERT_EQ(noErr, PostWriteMessage(ctx, FILE_IS_DONE_MSG, 0, 0));
  ASSERT_EQ(noErr, PostWriteMessage(ctx, START_WRITING_FILE_XATTRS, 0, 0));
  WriteTaskStep(ctx);  // no message: waits, then takes the held ones
  const std::vector<UInt32> expected = {FILE_IS_DONE_MSG, START_WRITING_FILE_XATTRS};
  EXPECT_EQ(expected, TakeQueued());
}

// Many small files through a ring that the held messages alone would fill:
// the read task waiting for space has posted what it held, so the space
// comes back and the run ends.
TEST_F(HandOver, SmallFilesThroughASmallRingAllArrive) {
  Init(48 * 1024);
  constexpr int kFiles = 150;
  for (int i = 0; i < kFiles; ++i) {
    WriteFile(src + "/s" + std::to_string(i), Pattern(5000 + size_t(i), unsigned(i)));
    Queue(COPY_FILE, "s" + std::to_string(i));
  }
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);
  EXPECT_EQ(kFiles, ctx->itemsDone);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(Pattern(5000 + size_t(i), unsigned(i)), ReadFile(dst + "/s" + std::to_string(i))) << i;
  EXPECT_EQ(0, ctx->writeMsgPending.load());
}

}  // namespace
