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
#include "SyncInfoArray.h"

namespace {

std::string Text(const HFSUniStr255& n) {
  std::string s;
  for (UInt16 i = 0; i < n.length; ++i) s.push_back(static_cast<char>(n.unicode[i]));
  return s;
}

class QueueFromScan : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string volume;
  std::unique_ptr<DocWinInfo> doc = std::make_unique<DocWinInfo>();
  std::unique_ptr<FolderScanContext> scan = std::make_unique<FolderScanContext>();
  std::unique_ptr<CopyJob> job = std::make_unique<CopyJob>();
  std::unique_ptr<MPQueue> queue = std::make_unique<MPQueue>();

  void SetUp() override {
    volume = sandbox.AddFolderVolume("Work");
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    ZeroMPQueue(queue.get());
  }
  void TearDown() override {
    DeleteMPQueueFile(queue.get());
    DisposeFolderArray(&scan->folders);
    DisposeFileArray(&scan->files);
    DisposeScanContextLists(scan.get());
  }
  void Put(const std::string& rel, const std::string& content, time_t when) {
    std::string p = volume + "/" + rel;
    for (size_t i = volume.size() + 1; (i = p.find('/', i)) != std::string::npos; ++i)
      mkdir(p.substr(0, i).c_str(), 0755);
    std::ofstream(p, std::ios::binary) << content;
    timespec ts[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW));
  }
  bool Scan() {
    FSRef refs[2];
    FSCatalogInfo info[2]{};
    const char* tops[2] = {"A", "B"};
    for (int i = 0; i < 2; ++i) {
      std::string p = volume + "/" + tops[i];
      EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(p.c_str()), &refs[i], nullptr));
      EXPECT_EQ(noErr, FSGetCatalogInfo(&refs[i], kFSCatInfoVolume | kFSCatInfoNodeID, &info[i],
                                        nullptr, nullptr, nullptr));
    }
    scan->sysVersion = 0x1068;
    scan->copyOpenFiles = 1;
    return CheckFoldersRH(scan.get(), &refs[0], info[0].volume, info[0].nodeID, &refs[1],
                          info[1].volume, info[1].nodeID, doc.get());
  }
};

TEST_F(QueueFromScan, MirrorOfTwoTreesQueuesDeletionsFoldersThenCopies) {
  const time_t base = 1700000000;
  Put("A/same.txt", "same", base);
  Put("B/same.txt", "same", base);
  Put("A/changed.txt", "new content", base + 3600);
  Put("B/changed.txt", "old", base);
  Put("A/only-a.txt", "a", base);
  Put("A/sub/inner.txt", "inner", base);
  Put("B/extra.txt", "extra", base);
  Put("B/gone/g.txt", "g", base);
  doc->syncKind = 2;  // A to B, master, delete extras
  doc->masterSide = 1;
  doc->masterCopyFlag = 1;
  ASSERT_TRUE(Scan()) << scan->errType << " " << scan->errNo;

  job->masterSide = 1;
  job->syncKind = 2;
  job->extAttrMode = 1;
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
    ops.push_back({e->opWord & OP_CODE_MASK, Text(n), e->srcDirID, e->dstDirID});
  }
  ASSERT_EQ(noErr, queue->queueError);
  // Deletions, then the folder to create, then the copies.
  std::vector<SInt32> codes;
  for (const Seen& s : ops) codes.push_back(s.code);
  const std::vector<SInt32> expected = {DELETE_FILE, DELETE_FILE, DELETE_FOLDER, COPY_FOLDER,
                                        COPY_FILE,   COPY_FILE,   COPY_FILE};
  ASSERT_EQ(expected, codes);
  EXPECT_EQ((std::set<std::string>{"extra.txt", "g.txt"}),
            (std::set<std::string>{ops[0].name, ops[1].name}));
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
  EXPECT_EQ(3, queue->filesToCopy);
  EXPECT_FALSE(queue->queueFileOpen);
}

}  // namespace
