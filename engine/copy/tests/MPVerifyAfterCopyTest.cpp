// A verify pass over what the copy engine just copied: the copy of a real
// set of files (contents, resource forks, modes, dates) compares equal, and
// a change made afterwards is found.
#include <sys/stat.h>
#include <sys/time.h>

#include "MPCopyEngineFixture.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "Metadata.h"
#include "VerifyFixture.h"

namespace {

struct VerifyAfterCopy : EngineFixture {
  MPVerifyContext* verify = nullptr;
  CapturedSyncLog syncLog;  // put back once the fixture is torn down
  FILE* log = syncLog.file;

  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(noErr, LoadVerifyPhrases());
  }
  void TearDown() override {
    if (verify) {
      EXPECT_EQ(noErr, DisposeMPVerify(verify));
    }
    EngineFixture::TearDown();
  }

  // Verifies the named files (as COPY_FILE elements, as after a copy run).
  UInt32 Verify(const std::vector<std::string>& names) {
    MPQueue queue;
    ZeroMPQueue(&queue);
    for (const std::string& name : names) {
      HFSUniStr255 n = UniName(name);
      FileToCopy f = MakeFileToCopy(COPY_FILE, &n);
      EXPECT_EQ(noErr, SaveFileToCopy(&queue, &f));
    }
    return RunVerifyPass(&verify, &queue, folders, 0, 16, 0, 0);
  }

  std::vector<std::string> Lines() { return SyncLogLines(log); }
};

TEST_F(VerifyAfterCopy, CopiedFilesCompareEqualAndLaterChangesAreFound) {
  const std::vector<std::string> names = {"small.txt", "big.bin", "empty", "with-rsrc"};
  WriteFile(src + "/small.txt", "hello");
  WriteFile(src + "/big.bin", Pattern(3 * 1024 * 1024 + 17, 3));
  WriteFile(src + "/empty", "");
  WriteFile(src + "/with-rsrc", "data");
  const std::string rsrc = Pattern(3000, 9);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork((src + "/with-rsrc").c_str(), rsrc.data(), rsrc.size()));
  ASSERT_EQ(0, chmod((src + "/small.txt").c_str(), 0640));
  Init();
  for (const std::string& n : names) Queue(COPY_FILE, n);
  Start();
  ASSERT_TRUE(RunToEnd() & kCopyFinished);

  ASSERT_TRUE(Verify(names) & kCopyFinished);
  for (const std::string& l : Lines())
    EXPECT_TRUE(l == "Verifying:" || l.rfind("Verified ", 0) == 0) << l;
  EXPECT_EQ(4, verify->filesVerified);
  EXPECT_EQ(0, verify->filesMismatched);
  EXPECT_EQ(0, DisposeMPVerify(verify));
  verify = nullptr;

  // A byte changed in the copy's resource fork is found there.
  std::string changed = rsrc;
  changed[2999] ^= 1;
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork((dst + "/with-rsrc").c_str(), changed.data(), changed.size()));
  rewind(log);
  ASSERT_TRUE(Verify({"with-rsrc"}) & kCopyFinished);
  bool found = false;
  for (const std::string& l : Lines())
    found |= l == "Contents differ: with-rsrc at offset 2999 (0BB7 hex) in the RESOURCE fork";
  EXPECT_TRUE(found);
}

}  // namespace
