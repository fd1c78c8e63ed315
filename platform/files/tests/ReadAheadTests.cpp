// The iterators' shared read-ahead: every item handled once, the caller back
// only when all are done, and a large batch (shared with the helper thread)
// describing each item exactly as FSGetCatalogInfo does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FilesTestUtil.h"
#include "Metadata.h"
#include "ReadAhead.h"
#include "SandboxRoot.h"

namespace {

// A job that counts how often each item is handled.
struct CountingJob {
  std::unique_ptr<std::atomic<int>[]> seen;  // per item: times handled
  size_t count;                              // items

  explicit CountingJob(size_t n) : seen(new std::atomic<int>[n == 0 ? 1 : n]), count(n) {
    for (size_t i = 0; i < n; ++i) seen[i] = 0;
  }
  static void Run(void* context, size_t from, size_t to) {
    auto* job = static_cast<CountingJob*>(context);
    for (size_t i = from; i < to; ++i) job->seen[i].fetch_add(1);
  }
  // Runs the job and answers how many items were not handled exactly once.
  size_t RunAndCheck() {
    RunReadAhead(ReadAheadJob{Run, this, count});
    size_t wrong = 0;
    for (size_t i = 0; i < count; ++i) wrong += seen[i].load() != 1;
    return wrong;
  }
};

TEST(ReadAhead, EveryItemOnceBeforeTheCallReturns) {
  // Below, at and above the size worth sharing, and a batch of many ranges.
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(100), size_t(5000)}) {
    for (int round = 0; round < 20; ++round) {
      CountingJob job(n);
      EXPECT_EQ(job.RunAndCheck(), 0u) << n << " items, round " << round;
    }
  }
}

TEST(ReadAhead, CallersOnSeveralThreadsEachGetTheirWholeJob) {
  std::atomic<size_t> wrong{0};
  auto caller = [&wrong](size_t n) {
    for (int round = 0; round < 200; ++round) {
      CountingJob job(n + size_t(round % 7));
      wrong += job.RunAndCheck();
    }
  };
  std::vector<std::thread> threads;
  for (size_t n : {size_t(10), size_t(64), size_t(300)}) threads.emplace_back(caller, n);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);
}

// A batch whose items each take a while is shared by the caller and every
// helper: on a machine with four cores or more, at least three threads at
// once handle its items.
TEST(ReadAhead, ALargeBatchRunsOnSeveralHelpersAtOnce) {
  if (std::thread::hardware_concurrency() < 4) GTEST_SKIP() << "fewer than four cores";
  struct SlowJob {
    std::atomic<int> running{0};  // items being handled now
    std::atomic<int> most{0};     // the most handled at once
    static void Run(void* context, size_t from, size_t to) {
      auto* job = static_cast<SlowJob*>(context);
      for (size_t i = from; i < to; ++i) {
        const int now = job->running.fetch_add(1) + 1;
        for (int seen = job->most.load(); now > seen && !job->most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        job->running.fetch_sub(1);
      }
    }
  };
  int most = 0;
  for (int round = 0; round < 5 && most < 3; ++round) {
    SlowJob job;
    RunReadAhead(ReadAheadJob{SlowJob::Run, &job, 400});
    most = std::max(most, job.most.load());
  }
  EXPECT_GE(most, 3);
}

// An attribute in the user namespace other than the layer's own.
bool HasListedAttribute(const std::string& path) {
  char list[4096];
  const ssize_t n = llistxattr(path.c_str(), list, sizeof list);
  for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list + at)) + 1) {
    const std::string name(list + at);
    if (name.rfind("user.", 0) == 0 && name.rfind("user.talvane.", 0) != 0) return true;
  }
  return false;
}

class ReadAheadIteratorTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string Dir() { return sandbox.Path("/many"); }
  static constexpr int kItems = 240;  // more than a batch of 100, so batches are shared

  void SetUp() override {
    mkdir(Dir().c_str(), 0755);
    for (int i = 0; i < kItems; ++i) {
      const std::string path = Dir() + "/item " + std::to_string(i);
      if (i % 17 == 0) {
        mkdir(path.c_str(), 0755);
        continue;
      }
      if (i % 29 == 0) {
        ASSERT_EQ(symlink("item 1", path.c_str()), 0);
        continue;
      }
      WriteFile(path, std::string(size_t(i), 'x'));
      if (i % 5 == 0) {
        UInt8 finder[32] = {'T', 'E', 'X', 'T', 't', 'v', 'n', 'e'};
        finder[8] = UInt8(i);
        ASSERT_EQ(MetaSetFinderInfo(path.c_str(), finder), noErr);
      }
      if (i % 7 == 0) {
        ASSERT_EQ(MetaWriteWholeResourceFork(path.c_str(), "fork", 4), noErr);
      }
      if (i % 13 == 0) {
        ASSERT_EQ(setxattr(path.c_str(), "user.other", "v", 1, 0), 0);
      }
      if (i % 11 == 0) {  // last: a locked item takes no more changes
        ASSERT_EQ(MetaSetLocked(path.c_str(), true), noErr);
      }
    }
  }
  void TearDown() override {
    for (int i = 0; i < kItems; i += 11)
      (void)MetaSetLocked((Dir() + "/item " + std::to_string(i)).c_str(), false);
  }

  static constexpr FSCatalogInfoBitmap kBits = 0xCC5E | kFSCatInfoCreateDate | kFSCatInfoBackupDate;

  // Walks the folder in batches of 100 and compares every item with what
  // FSGetCatalogInfo says of it; answers the number of items seen. With
  // `aheadBits`, the iterator is first opened, and its first batch read
  // ahead with those bits, on another thread.
  int WalkAndCompare(std::optional<FSCatalogInfoBitmap> aheadBits = std::nullopt) {
    const FSRef dir = RefOf(Dir());
    FSIterator it = nullptr;
    OSErr openErr = noErr;
    auto open = [&] {
      openErr = FSOpenIterator(&dir, kFSIterateFlat, &it);
      if (openErr == noErr && aheadBits) openErr = FSReadIteratorAhead(it, 100, *aheadBits);
    };
    if (aheadBits) {
      std::thread(open).join();
    } else {
      open();
    }
    EXPECT_EQ(openErr, noErr);
    if (openErr != noErr) return -1;
    std::vector<FSCatalogInfo> infos(100);
    std::vector<FSRef> refs(100);
    std::vector<HFSUniStr255> names(100);
    int seen = 0;
    OSErr err;
    do {
      ItemCount n = 0;
      err = FSGetCatalogInfoBulk(it, 100, &n, nullptr, kBits, infos.data(), refs.data(), nullptr,
                                 names.data());
      for (ItemCount i = 0; i < n; ++i, ++seen) {
        const std::string name = HostName(names[i]);
        FSCatalogInfo one;
        EXPECT_EQ(FSGetCatalogInfo(&refs[i], kBits, &one, nullptr, nullptr, nullptr), noErr) << name;
        const FSCatalogInfo& bulk = infos[i];
        EXPECT_EQ(bulk.nodeFlags, one.nodeFlags) << name;
        EXPECT_EQ(bulk.nodeID, one.nodeID) << name;
        EXPECT_EQ(bulk.parentDirID, one.parentDirID) << name;
        EXPECT_EQ(bulk.dataLogicalSize, one.dataLogicalSize) << name;
        EXPECT_EQ(bulk.rsrcLogicalSize, one.rsrcLogicalSize) << name;
        EXPECT_EQ(std::memcmp(bulk.finderInfo, one.finderInfo, 16), 0) << name;
        EXPECT_EQ(std::memcmp(&bulk.createDate, &one.createDate, sizeof one.createDate), 0) << name;
        EXPECT_EQ(std::memcmp(&bulk.backupDate, &one.backupDate, sizeof one.backupDate), 0) << name;
        EXPECT_EQ(std::memcmp(&bulk.contentModDate, &one.contentModDate, sizeof one.contentModDate), 0)
            << name;
        EXPECT_EQ(std::memcmp(bulk.permissions, one.permissions, sizeof one.permissions), 0) << name;
        // "No attributes" exactly where the item has no attribute but the
        // layer's own and no sidecar (a lock may be the immutable flag, or the
        // layer's attribute).
        const std::string path = Dir() + "/" + name;
        const bool bare = !HasListedAttribute(path) && !Exists(Dir() + "/._" + name);
        EXPECT_EQ(FSIteratorItemHasNoAttributes(it, i) != 0, bare) << name;
      }
    } while (err == noErr);
    EXPECT_EQ(err, errFSNoMoreItems);
    EXPECT_EQ(FSCloseIterator(it), noErr);
    return seen;
  }
};

TEST_F(ReadAheadIteratorTest, SharedBatchesDescribeEveryItemAsFSGetCatalogInfo) {
  EXPECT_EQ(WalkAndCompare(), kItems);
}

// An iterator opened and read ahead on one thread, then handed to another,
// describes every item as FSGetCatalogInfo does: from the facts read ahead
// with the bits of the batch, and from facts read afresh where the bits read
// ahead left the attributes out.
TEST_F(ReadAheadIteratorTest, ABatchReadAheadOnAnotherThreadDescribesEveryItemAsFSGetCatalogInfo) {
  const FSCatalogInfoBitmap noAttributes = kFSCatInfoDataSizes | kFSCatInfoContentMod;
  for (FSCatalogInfoBitmap ahead : {kBits, noAttributes})
    EXPECT_EQ(WalkAndCompare(ahead), kItems) << std::hex << ahead;
}

TEST_F(ReadAheadIteratorTest, ReadingAheadRefusesNoIteratorAndNoItems) {
  EXPECT_EQ(FSReadIteratorAhead(nullptr, 100, kBits), paramErr);
  const FSRef dir = RefOf(Dir());
  FSIterator it = nullptr;
  ASSERT_EQ(FSOpenIterator(&dir, kFSIterateFlat, &it), noErr);
  EXPECT_EQ(FSReadIteratorAhead(it, 0, kBits), errFSBadItemCount);
  EXPECT_EQ(FSCloseIterator(it), noErr);
}

TEST_F(ReadAheadIteratorTest, TwoThreadsWalkingAtOnceSeeTheSame) {
  int counts[2] = {0, 0};
  std::thread a([&] { counts[0] = WalkAndCompare(); });
  std::thread b([&] { counts[1] = WalkAndCompare(); });
  a.join();
  b.join();
  EXPECT_EQ(counts[0], kItems);
  EXPECT_EQ(counts[1], kItems);
}

}  // namespace
