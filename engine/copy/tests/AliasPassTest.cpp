// The alias pass at the end of a copy run: an alias file copied by the
// engine points, once the run is finished, at the copy of its target.
#include <sys/stat.h>

#include <fstream>

#include "AliasFixup.h"
#include "AliasTestSupport.h"
#include "Aliases.h"
#include "FileArray.h"
#include "MPCopyEngineFixture.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"

namespace {

UInt32 ModDateOf(const std::string& path) {
  FSRef ref = RefOf(path);
  FSCatalogInfo info{};
  EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr));
  return info.contentModDate.lowSeconds;
}

struct AliasPass : EngineFixture {
  FileArray* files = NewFileArray();

  void SetUp() override {
    EngineFixture::SetUp();
    // src and dst are each other's counterparts, on sides A and B.
    GetFolderRecord(folders, 0, 0)->counterpart = 1;
    FolderRecord* d = GetFolderRecord(folders, 1, 0);
    d->aORb = 2;
    d->counterpart = 0;
    WriteFile(src + "/target.txt", "the target");
  }
  void TearDown() override {
    EngineFixture::TearDown();
    DisposeFileArray(&files);
  }

  // Queues the copy of the target, then of an alias to it recorded for
  // fix-up as the queue builder records it.
  void QueueTargetAndAlias() {
    MakeAliasFile(src + "/alias", RefOf(src + "/target.txt"));
    Queue(COPY_FILE, "target.txt");
    FileRecord r;
    InitFileRecord(&r);
    HFSUniStr255 n = UniName("alias");
    r.name = AddFileNameToFileArrayPool(files, &n, 1);
    r.flags = kFileSideA | kFilePresent;
    r.folder = 0;
    r.chainFolder = -1;
    r.modDateLow = ModDateOf(src + "/alias");
    const SInt32 index = AddFile(nullptr, files, &r);
    FileToCopy op = MakeFileToCopy(COPY_FILE, &n);
    (void)DoCopyAliasFile(GetMPCopyAliasList(ctx), index, 1, folders, files, &op);
    ASSERT_TRUE(op.opWord & OP_ALIAS_FIXUP);
    ASSERT_EQ(noErr, SaveFileToCopy(GetMPCopyQueue(ctx), &op));
  }

  // Polls until the tasks are stopped and the alias pass is next.
  void PollUntilAliasPassIsNext(bool* sawAliasAction) {
    for (int i = 0; i < 20000 && ctx->endPhase != 4; ++i) {
      (void)GetCopyStatus(ctx, &status);
      if (status.action == UPDATING_ALIASES_ACTION) *sawAliasAction = true;
      usleep(1000);
    }
    ASSERT_EQ(4, ctx->endPhase.load());
  }
};

TEST_F(AliasPass, CopiedAliasPointsAtTheCopyOfItsTarget) {
  Init();
  QueueTargetAndAlias();
  Start();
  bool sawAliasAction = false;
  PollUntilAliasPassIsNext(&sawAliasAction);
  EXPECT_TRUE(sawAliasAction);
  const UInt32 flags = GetCopyStatus(ctx, &status);
  EXPECT_EQ(kCopyFinished, flags & (kCopyFinished | kCopyStopped));
  EXPECT_EQ(nullptr, *GetMPCopyAliasList(ctx));
  EXPECT_EQ(dst + "/target.txt", TargetOf(dst + "/alias"));
  EXPECT_EQ(src + "/target.txt", TargetOf(src + "/alias"));
  // Written 2 s older than its source, the copy gets the source's date back.
  EXPECT_EQ(ModDateOf(src + "/alias"), ModDateOf(dst + "/alias"));
  EXPECT_EQ(1, ctx->aliasProgress);
}

TEST_F(AliasPass, NoPassWithoutResourceForks) {
  reinterpret_cast<UInt8*>(job.get())[4414] = 1;  // leave resource forks out
  Init();
  QueueTargetAndAlias();
  Start();
  bool sawAliasAction = false;
  PollUntilAliasPassIsNext(&sawAliasAction);
  EXPECT_TRUE(GetCopyStatus(ctx, &status) & kCopyFinished);
  EXPECT_FALSE(sawAliasAction);
  EXPECT_NE(nullptr, *GetMPCopyAliasList(ctx));  // freed with the context
}

TEST_F(AliasPass, FailedUpdateIsPutToTheUser) {
  const struct Case {
    bool install;   // a question is installed
    SInt32 answer;  // its answer
    UInt32 end;
  } cases[] = {
      {true, kAliasAnswerStop, kCopyStopped},
      {true, kAliasAnswerSkip, kCopyFinished},
      {false, 0, kCopyFinished},  // nobody to ask: skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_NO_FATAL_FAILURE(ResetRun());
    Init();
    struct Asked {
      SInt32 answer;
      int count = 0;
      OSErr err = 0;
    } asked{c.answer};
    if (c.install) {
      SetMPCopyAliasErrorProc(
          ctx,
          [](void* refCon, OSErr err, const FSRef*, const HFSUniStr255*) -> SInt32 {
            auto* a = static_cast<Asked*>(refCon);
            ++a->count;
            a->err = err;
            return a->answer;
          },
          &asked);
    }
    QueueTargetAndAlias();
    Start();
    bool sawAliasAction = false;
    PollUntilAliasPassIsNext(&sawAliasAction);
    // The copy lost its alias record before the pass.
    MakeAliasFile(dst + "/alias", RefOf(src + "/target.txt"), FourCC("icns"));
    const UInt32 flags = GetCopyStatus(ctx, &status);
    EXPECT_EQ(c.end, flags & (kCopyFinished | kCopyStopped));
    EXPECT_EQ(c.install ? 1 : 0, asked.count);
    EXPECT_EQ(c.install ? kAliasNoAliasResourceErr : 0, asked.err);
    EXPECT_EQ(c.end == kCopyStopped, *GetMPCopyAliasList(ctx) != nullptr);
    // Later polls keep the outcome.
    EXPECT_EQ(c.end, GetCopyStatus(ctx, &status) & (kCopyFinished | kCopyStopped));
    EXPECT_EQ(c.install ? 1 : 0, asked.count);
  }
}

}  // namespace
