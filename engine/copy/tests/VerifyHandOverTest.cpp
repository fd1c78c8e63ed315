// The end of a copy run that asks for a verify pass: the copy engine hands
// its queue to the verify engine, and from then on its status polls, error
// reports, answers and buttons are the verify engine's.
#include <cstdio>

#include "LogRH.h"
#include "MPCopyEngineFixture.h"
#include "MPVerify.h"
#include "Metadata.h"
#include "VerifyFixture.h"

namespace {

struct VerifyHandOver : EngineFixture {
  CapturedSyncLog syncLog;  // put back after TearDown disposed of the verify pass with the copy
  FILE* log = syncLog.file;

  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(noErr, LoadVerifyPhrases());
    job->verifyFlags = 0x1;  // verify after copying, default comparisons
  }
};

TEST_F(VerifyHandOver, CopyThenVerifyReportsNothing) {
  const std::vector<std::string> names = {"small.txt", "big.bin", "empty", "attrs", "rsrc"};
  WriteFile(src + "/small.txt", "hello");
  WriteFile(src + "/big.bin", Pattern(600 * 1024 + 5, 1));  // several ring pieces
  WriteFile(src + "/empty", "");
  WriteFile(src + "/attrs", "a");
  ASSERT_EQ(0, MetaSetXattr((src + "/attrs").c_str(), "org.test.k", "v", 1, 0));
  WriteFile(src + "/rsrc", "r");
  const std::string fork = Pattern(3000, 2);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork((src + "/rsrc").c_str(), fork.data(), fork.size()));
  Init();
  SetMPCopySysVersion(ctx, 0x1070);
  for (const std::string& n : names) Queue(COPY_FILE | OP_VERIFY_AFTER_COPY, n);
  Start();
  ASSERT_EQ(kCopyFinished, RunToEnd() & (kCopyFinished | kCopyStopped | kCopyReadErrorPosted |
                                         kCopyWriteErrorPosted | kCopyVerifyErrorPosted));
  ASSERT_NE(nullptr, ctx->verifyPtr);
  EXPECT_EQ(5, ctx->verifyPtr->filesVerified);
  EXPECT_EQ(0, ctx->verifyPtr->filesMismatched);
  for (const std::string& l : SyncLogLines(log))
    EXPECT_TRUE(l == "Verifying:" || l.rfind("Verified ", 0) == 0) << l;
  // The status went on from the copy's counts.
  EXPECT_EQ(status.totalItems, status.itemsShownDone);
  EXPECT_EQ(0, status.itemsLeft);
}

TEST_F(VerifyHandOver, VerifyErrorsAndAnswersGoToTheVerifyEngine) {
  // The first element names a destination folder the run does not have: the
  // copy passes over it, the verify pass posts error 201 for it.
  const struct Case {
    bool skip;
    UInt32 end;
  } cases[] = {{true, kCopyFinished}, {false, kCopyStopped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    ASSERT_NO_FATAL_FAILURE(ResetRun());
    WriteFile(src + "/a", "a");
    WriteFile(src + "/b", "b");
    Init();
    Queue(COPY_FILE | OP_VERIFY_AFTER_COPY, "a", 0, 7);
    Queue(COPY_FILE | OP_VERIFY_AFTER_COPY, "b");
    Start();
    const UInt32 ends = kCopyFinished | kCopyStopped | kCopyVerifyErrorPosted;
    ASSERT_TRUE(PollUntil(ends) & kCopyVerifyErrorPosted);
    ASSERT_NE(nullptr, ctx->verifyPtr);
    SInt32 code = 0, number = 0;
    GetMPCopyErrors(ctx, &code, &number, nullptr, nullptr);
    EXPECT_EQ(-3, code);
    EXPECT_EQ(kVerifyErrFolderMissing, number);
    // The verify task waits for the answer: pause and continue reach it too.
    PauseMPCopy(ctx);
    ContinueMPCopy(ctx);
    if (c.skip) SkipMPCopy(ctx);
    else StopMPCopy(ctx);
    const UInt32 done = kCopyFinished | kCopyStopped;
    EXPECT_EQ(c.end, PollUntil(done) & done);
    EXPECT_EQ("b", ReadFile(dst + "/b"));
    EXPECT_FALSE(Exists(dst + "/a"));
    EXPECT_EQ(c.skip ? 1 : 0, ctx->verifyPtr->filesVerified);
  }
}

}  // namespace
