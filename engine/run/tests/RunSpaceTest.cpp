// A destination that fills up: the run reports the write error, loses and
// truncates nothing, leaves no temporary file, and completes once space is
// freed. On a real small file system when the process may mount one, and
// with the disk-full error injected into the writes in every case.
#include <sys/statvfs.h>

#include <cerrno>

#include "MacErrors.h"
#include "RunTreeFixture.h"
#include "SysCalls.h"

namespace {

constexpr time_t kBase = 1700000000;

std::string Bytes(size_t size, char c) { return std::string(size, c); }

// A's new files and (with `replacing`) its newer version of B's old file;
// B's other file is the same on both sides.
void MakeTrees(const std::string& a, const std::string& b, bool replacing = true) {
  PutFile(a, "same.txt", "unchanged", kBase);
  PutFile(b, "same.txt", "unchanged", kBase);
  if (replacing) {
    PutFile(a, "replaced.bin", Bytes(1500 * 1024, 'N'), kBase + 600);
    PutFile(b, "replaced.bin", Bytes(500 * 1024, 'o'), kBase);
  }
  for (int i = 0; i < 3; ++i) PutFile(a, "new/" + std::to_string(i) + ".bin", Bytes(700 * 1024, char('0' + i)), kBase);
}

// B's files are each whole: the old or the new version, never a part.
void ExpectNothingLostOrTruncated(const TreeSnapshot& source, const TreeSnapshot& before,
                                  const std::string& b) {
  for (const auto& [rel, item] : Snapshot(b)) {
    if (item.kind != 'f') continue;
    const bool isOld = before.count(rel) && before.at(rel).content == item.content;
    const bool isNew = source.count(rel) && source.at(rel).content == item.content;
    EXPECT_TRUE(isOld || isNew) << rel << " is truncated or mixed (" << item.content.size() << " bytes)";
  }
  for (const auto& [rel, item] : before) EXPECT_TRUE(std::filesystem::exists(b + "/" + rel)) << "lost " << rel;
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(b));
}

bool ReportsDiskFull(const SyncResult& r) {
  if (r.issues.empty()) return false;
  for (const SyncIssue& i : r.issues)
    if (!i.isWrite || i.code != dskFulErr) return false;
  return true;
}

class RunSpaceTest : public RunTreeTest {};

TEST_F(RunSpaceTest, FullSmallVolumeIsReportedLosesNothingAndTheRunGoesOnOnceFreed) {
  bool mounted = false;
  const std::string small = sandbox.AddMountedVolume("Small", &mounted, 4);
  if (!mounted) GTEST_SKIP() << "mounting a tmpfs is refused here (not root, or no mount rights)";
  b = small + "/B";
  std::filesystem::create_directories(b);
  MakeTrees(a, b);
  // Leave about 300 KB free, in a file outside the destination.
  struct statvfs fs;
  ASSERT_EQ(0, statvfs(small.c_str(), &fs));
  const size_t free = size_t(fs.f_bavail) * fs.f_frsize;
  ASSERT_GT(free, size_t(400 * 1024));
  PutFile(small, "filler", Bytes(free - 300 * 1024, 'f'), kBase);
  const TreeSnapshot source = Snapshot(a);
  const TreeSnapshot before = Snapshot(b);

  const SyncResult full = Run(SyncRunKind::kMirror);
  EXPECT_TRUE(full.finished) << FormatSyncResult(full);
  EXPECT_TRUE(ReportsDiskFull(full)) << FormatSyncResult(full);
  EXPECT_EQ(dskFulErr, full.err);
  ExpectNothingLostOrTruncated(source, before, b);

  std::filesystem::remove(small + "/filler");
  const SyncResult freed = Run(SyncRunKind::kMirror);
  ASSERT_EQ(noErr, freed.err) << FormatSyncResult(freed);
  EXPECT_EQ(source, Snapshot(b));
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(small));
}

TEST_F(RunSpaceTest, InjectedDiskFullIsReportedLosesNothingAndTheRunGoesOnAfterwards) {
  MakeTrees(a, b, false);
  const TreeSnapshot source = Snapshot(a);
  const TreeSnapshot before = Snapshot(b);
  {
    ScopedSysCallFault full("pwrite", ENOSPC, 1, true);
    SyncRunOptions options;
    options.skipSpaceCheck = true;  // the free-space check would see the real disk
    const SyncResult r = Run(SyncRunKind::kMirror, nullptr, options);
    EXPECT_TRUE(r.finished) << FormatSyncResult(r);
    EXPECT_TRUE(ReportsDiskFull(r)) << FormatSyncResult(r);
    ExpectNothingLostOrTruncated(source, before, b);
  }
  const SyncResult freed = Run(SyncRunKind::kMirror);
  ASSERT_EQ(noErr, freed.err) << FormatSyncResult(freed);
  EXPECT_EQ(source, Snapshot(b));
  EXPECT_EQ(std::vector<std::string>{}, TempFiles(volume));
}

TEST_F(RunSpaceTest, StopOnErrorStopsAtTheFirstFullWriteAndLosesNothing) {
  MakeTrees(a, b, false);
  const TreeSnapshot source = Snapshot(a);
  const TreeSnapshot before = Snapshot(b);
  ScopedSysCallFault full("pwrite", ENOSPC, 1, true);
  SyncRunOptions options;
  options.skipSpaceCheck = true;
  options.onError = SyncErrorAnswer::kStop;
  const SyncResult r = Run(SyncRunKind::kMirror, nullptr, options);
  EXPECT_FALSE(r.finished) << FormatSyncResult(r);
  EXPECT_TRUE(r.stopped) << FormatSyncResult(r);
  ASSERT_FALSE(r.issues.empty());
  EXPECT_EQ(dskFulErr, r.err);
  ExpectNothingLostOrTruncated(source, before, b);
}

}  // namespace
