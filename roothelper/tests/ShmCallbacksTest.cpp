// The scan's questions in the root helper, asked through a block that this
// process also watches as the application (a thread of the test answers).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "MappedBlockFixture.h"
#include "ShmCallbacks.h"
#include "ShmSupport.h"

namespace {

// Puts asker and answerer into one process: a test calls the helper's code on its own thread
// through gSharedMemPtr, while answerer_ plays the application through view_. The answerer is
// started before the question is asked, because the asking call may block until an answer is
// stored, and it is joined before kind_ is read.
class ShmQuestions : public MappedBlockTest {
 protected:
  void SetUp() override { MapBlock("3900000001"); }
  void TearDown() override {
    // The thread reads the block through view_, so it has to end before the block is unmapped.
    if (answerer_.joinable()) answerer_.join();
    UnmapBlock();
  }
  // The application: waits for one question, notes its kind, answers `answer`.
  void AnswerOnce(UInt32 answer) {
    answerer_ = std::thread([this, answer] {
      while (ShmLoad(view_->request.userInteractionRequired) == 0) usleep(1000);
      // The kind is noted before the answer is stored, because the asker clears the field once it
      // has its answer and a later read could find 0.
      kind_ = ShmLoad(view_->request.userInteractionRequired);
      ShmStore(view_->request.userAnswer, answer);
    });
  }
  FSRef SomeItem() {
    FSRef ref;
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(sandbox_.Root().c_str()), &ref, nullptr));
    return ref;
  }

  std::thread answerer_;
  std::atomic<UInt32> kind_{0};
};

TEST_F(ShmQuestions, AnswersLowHalfIsTakenAndTheQuestionIsCleared) {
  const FSRef item = SomeItem();
  // The low 16 bits hold 3 and the high 16 bits hold 7; the call is expected to return 3, not the
  // whole number.
  AnswerOnce(0x00070003);
  EXPECT_EQ(3, HandleAliasWithinTopFolder(gSharedMemPtr, kAskAliasResolveError, &item, -43));
  answerer_.join();
  EXPECT_EQ(kAskAliasResolveError, kind_.load());
  EXPECT_EQ(0u, view_->request.userInteractionRequired);
}

TEST_F(ShmQuestions, FolderAlreadyScannedStopsOnlyForTwo) {
  const FSRef item = SomeItem();
  ShmScanCallbacks callbacks(gSharedMemPtr);
  for (UInt32 answer : {1u, 2u, 3u}) {
    AnswerOnce(answer);
    EXPECT_EQ(answer == 2, callbacks.AskFolderAlreadyScanned(&item) != 0) << answer;
    // Joined in each round, since the next AnswerOnce assigns to answerer_, and assigning to a
    // joinable std::thread terminates the program.
    answerer_.join();
    EXPECT_EQ(kAskFolderAlreadyScanned, kind_.load());
  }
}

struct CantFindCase {
  Boolean isCopyList;
  SInt16 listKind;
  UInt32 kind;
};

class ShmCantFind : public ShmQuestions, public ::testing::WithParamInterface<CantFindCase> {};

TEST_P(ShmCantFind, KindFollowsTheTwoFlagsAndTheResultIsOne) {
  ShmScanCallbacks callbacks(gSharedMemPtr);
  FolderSpec entry{};
  // The answer is 3 and the expected result is 1, so a result that merely passed the answer on
  // would fail here.
  AnswerOnce(3);
  EXPECT_EQ(1, callbacks.HandleCantFindFolder(GetParam().isCopyList, GetParam().listKind, &entry));
  answerer_.join();
  EXPECT_EQ(GetParam().kind, kind_.load());
}

INSTANTIATE_TEST_SUITE_P(Flags, ShmCantFind,
                         ::testing::Values(CantFindCase{true, kFolderListKind, kAskCantFindCopyFolder},
                                           CantFindCase{false, kFolderListKind, kAskCantFindFolder},
                                           CantFindCase{true, kFileListKind, kAskCantFindCopyFile},
                                           CantFindCase{false, kFileListKind, kAskCantFindFile}));

TEST_F(ShmQuestions, CancelledRequestIsAnsweredStopWithoutWaiting) {
  const FSRef item = SomeItem();
  // No answerer runs in this test, so a call that put the question and waited would have nobody to
  // answer it.
  view_->request.cancel = 1;
  EXPECT_EQ(kShmStopAnswer, HandleAliasWithinTopFolder(gSharedMemPtr, kAskAliasWithinTopFolder, &item, 0));
  EXPECT_EQ(0u, view_->request.userInteractionRequired);
}

TEST_F(ShmQuestions, QuestionThatCannotBeWrittenIsAnsweredStopAndNeverPut) {
  const FSRef item = SomeItem();
  // A full parameter table: the question's parameters find no entry.
  for (UInt32 i = 0; i < kShmMaxParams; ++i) view_->params[i] = ShmParamEntry{FourCC("full"), i + 10, -1, 0};
  view_->paramCount = kShmMaxParams;
  EXPECT_EQ(kShmStopAnswer, HandleAliasWithinTopFolder(gSharedMemPtr, kAskAliasResolveError, &item, -43));
  EXPECT_EQ(0u, view_->request.userInteractionRequired);
  EXPECT_EQ(0u, view_->request.userAnswer);
}

TEST_F(ShmQuestions, AliasCopyErrorIsPublishedAndItsAnswerReturned) {
  const FSRef folder = SomeItem();
  HFSUniStr255 name{};
  name.length = 1;
  name.unicode[0] = 'x';
  // Start and end differ while a publication is open. The call has to close number 4, which the
  // thread sees as start 4 and end 4, and then open number 5, which leaves start 5 and end 4.
  view_->statusSeqStart = 4;  // the copy loop's publication is open
  view_->statusSeqEnd = 3;
  answerer_ = std::thread([this] {
    // As the application reads the status: the question's flags are taken
    // once the publication that carries them is complete.
    while (ShmLoad(view_->copyControl) != 100 || (ShmLoad(view_->statusFlags) & 0x80) == 0 ||
           ShmLoad(view_->statusSeqStart) != ShmLoad(view_->statusSeqEnd))
      usleep(1000);
    // The publication it came in: new to the application.
    kind_ = ShmLoad(view_->statusSeqEnd);
    // Here the answer travels in copyControl itself: 6 replaces the 100 that marked the question,
    // and the field is expected to be 0 again after the call.
    ShmStore(view_->copyControl, UInt32(6));
  });
  EXPECT_EQ(6, ShowAliasCopyErrorRH(gSharedMemPtr, -43, &folder, &name));
  answerer_.join();
  EXPECT_EQ(4u, kind_.load());
  EXPECT_EQ(0u, view_->copyControl);
  EXPECT_EQ(-43, view_->copyError.code);
  EXPECT_EQ(1001, view_->copyError.messageId);
  EXPECT_EQ(1u, view_->copyError.isFile);
  // Open again for the copy loop.
  EXPECT_EQ(5u, view_->statusSeqStart);
  EXPECT_EQ(4u, view_->statusSeqEnd);
}

TEST_F(ShmQuestions, ProgressIsCountedInTheBlock) {
  ShmScanCallbacks callbacks(gSharedMemPtr);
  callbacks.CountScannedFolder();
  callbacks.CountScannedFile();
  callbacks.CountMatchedFolder();
  // The folder and the file share one counter, 1 + 1 = 2, while the matched folder goes to
  // comparedCount.
  EXPECT_EQ(2u, view_->scannedCount);
  EXPECT_EQ(1u, view_->comparedCount);
  EXPECT_FALSE(callbacks.IsScanCancelled());
  view_->request.cancel = 1;
  EXPECT_TRUE(callbacks.IsScanCancelled());
}

}  // namespace
