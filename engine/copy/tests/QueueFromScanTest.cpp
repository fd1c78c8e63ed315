// A copy queue built from a real scan of two trees in a sandbox root, read
// back element by element.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CheckFoldersRH.h"
#include "DocWinInfo.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "Files.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "QueueFiles.h"
#include "SandboxRoot.h"
#include "ScanTreeFixture.h"
#include "SyncInfoArray.h"
#include "TestNames.h"

namespace {

// Adds a queue to the scanned trees. The base fixture does not free what the scan made, so
// TearDown has to call DisposeScan here.
class QueueFromScan : public ScanTreeTest {
 protected:
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();

  void SetUp() override {
    ScanTreeTest::SetUp();
    ZeroMPQueue(queue.get());
  }
  void TearDown() override {
    DeleteMPQueueFile(queue.get());
    DisposeScan();
  }
};

TEST_F(QueueFromScan, MirrorOfTwoTreesQueuesDeletionsFoldersThenCopies) {
  const time_t base = 1700000000;
  Put("A/same.txt", "same", base);
  Put("B/same.txt", "same", base);
  // An hour newer than B's file, so it counts as changed; same.txt has equal content and date on
  // both sides and must queue nothing.
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old", base);
  Put("A/only-a.txt", "a", base);
  Put("A/sub/inner.txt", "inner", base);
  Put("B/extra.txt", "extra", base);
  Put("B/gone/g.txt", "g", base);
  ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
  // The context takes the array pointers from the scan, so it can be filled only after the scan
  // has succeeded.
  QueueBuildContext ctx{queue.get(), job.get(), scan->folders, scan->files, nullptr, nullptr,
                        0x1068, geteuid()};
  ASSERT_EQ(noErr, BuildCopyQueue(&ctx, nullptr));

  struct Seen { SInt32 code; std::string name; SInt32 src; SInt32 dst; };
  std::vector<Seen> ops;
  for (SInt32 i = 0;; ++i) {
    QueueElement* e = GetNextFileToCopy(queue.get(), i);
    if (e == nullptr) break;
    HFSUniStr255 n;
    GetQueueElementName(queue.get(), e, false, &n);
    ops.push_back({e->opWord & OP_CODE_MASK, UniText(n), e->srcDirID, e->dstDirID});
  }
  // A failed read also ends the loop above with null, so the error is checked before the
  // operations are.
  ASSERT_EQ(noErr, queue->queueError);
  // Deletions, then the folder to create, then the copies.
  std::vector<SInt32> codes;
  for (const Seen& s : ops) codes.push_back(s.code);
  const std::vector<SInt32> expected = {DELETE_FILE, DELETE_FILE, DELETE_FOLDER, COPY_FOLDER,
                                        COPY_FILE,   COPY_FILE,   COPY_FILE};
  ASSERT_EQ(expected, codes);
  // Names are compared as sets, so the test does not depend on the order in which the scan met the
  // files.
  EXPECT_EQ((std::set<std::string>{"extra.txt", "g.txt"}),
            (std::set<std::string>{ops[0].name, ops[1].name}));
  // The folder goes after the files, since g.txt has to be out of it first.
  EXPECT_EQ("gone", ops[2].name);
  EXPECT_EQ("sub", ops[3].name);
  EXPECT_EQ((std::set<std::string>{"changed.txt", "only-a.txt", "inner.txt"}),
            (std::set<std::string>{ops[4].name, ops[5].name, ops[6].name}));
  // Each copy goes from a side-A folder to the side-B folder standing for it;
  // inner.txt goes into the folder the COPY_FOLDER creates.
  for (size_t i = 4; i < ops.size(); ++i) {
    EXPECT_EQ(1, GetFolderRecord(scan->folders, ops[i].src, 0)->aORb) << ops[i].name;
    EXPECT_EQ(2, GetFolderRecord(scan->folders, ops[i].dst, 0)->aORb) << ops[i].name;
    if (ops[i].name == "inner.txt") {
      EXPECT_EQ(ops[3].dst, ops[i].dst);
    }
  }
  // Only the three file copies count, not the deletions or the new folder. Seven elements are few
  // enough to stay in memory, so no queue file is opened.
  EXPECT_EQ(3, queue->filesToCopy);
  EXPECT_FALSE(queue->queueFileOpen);
}

}  // namespace
