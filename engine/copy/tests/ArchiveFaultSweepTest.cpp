// An archiving mirror run made again and again over the same small trees,
// each time with the Nth call through gSysCalls failing with EIO, for every
// N the run makes; every error the engine posts is skipped, as a headless
// run answers it. Whatever call fails, the source is untouched, and every
// file of the destination is there with its old or its new content, or,
// when it was replaced or deleted, its old content is in the archive. The
// archive is on the destination's volume (files are moved into it) or on
// another one (files are copied into it, then replaced or deleted).
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "MPArchive.h"
#include "ScanTreeFixture.h"
#include "SysCalls.h"

namespace fs = std::filesystem;

namespace {

constexpr UInt32 kRunTime = 3000000000u;  // the run's start, Mac seconds
constexpr time_t kBase = 1700000000;

using Files = std::map<std::string, std::string>;  // relative path -> content

Files FilesBelow(const std::string& root) {
  Files out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file() && !it->is_symlink())
      out[it->path().string().substr(root.size() + 1)] = CopyRunTest::Contents(it->path().string());
  }
  return out;
}

bool Holds(const Files& files, const std::string& content) {
  for (const auto& [rel, c] : files)
    if (c == content) return true;
  return false;
}

class ArchiveFaultSweep : public CopyRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string archive;

  void SetUp() override {
    CopyRunTest::SetUp();
    archive = (GetParam() ? sandbox.AddFolderVolume("Other") : volume) + "/Archive";
  }

  // The trees every run starts from.
  void MakeTrees() {
    fs::remove_all(volume + "/A");
    fs::remove_all(volume + "/B");
    fs::remove_all(archive);
    Put("A/changed.txt", "new content", kBase + 3600);
    Put("B/changed.txt", "old content", kBase);
    Put("B/extra.txt", "extra!", kBase);
    Put("A/sub/keep.txt", "k", kBase);
    Put("B/sub/keep.txt", "k", kBase);
    Put("B/sub/gone.txt", "deep old", kBase);
    Put("A/new.txt", "brand new", kBase);
    Put("B/gonefolder/inner.txt", "inner old", kBase);  // its folder goes too
    fs::create_directory(archive);
  }

  // A fresh scan of A and B as an archiving A-to-B mirror, as the archive
  // run tests make it.
  void Scan(UInt32 runTime = kRunTime) {
    DisposeScan();
    doc = std::make_unique<DocWinInfo>();
    scan = std::make_unique<FolderScanContext>();
    job = std::make_unique<CopyJob>();
    std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
    ASSERT_NO_FATAL_FAILURE(ScanMirrorAToB());
    FSRef ref;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(archive.c_str()), &ref, nullptr));
    FSCatalogInfo ai{};
    HFSUniStr255 name{};
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &ai, &name, nullptr, nullptr));
    const SInt32 index = AddNewFolder(scan->folders, scan->files, &ref, &name, ai.volume, ai.nodeID, 1,
                                      nullptr, -1, 2 | kAddFolderExists | kAddFolderSkip, 0);
    ASSERT_GE(index, 0);
    FolderHeader(scan->folders)->sides[1].archiveFolderIndex = index;
    const SInt32 n = FileHeader(scan->files)->filledFileEntries;
    for (SInt32 i = 0; i < n; ++i) {
      FileRecord* r = GetFileRecord(scan->files, i, 0);
      if (!(r->flags & kFileSideB)) continue;
      const bool replaced =
          r->counterpart >= 0 && (GetFileRecord(scan->files, r->counterpart, 0)->flags & kFileCopy);
      if ((r->flags & kFileDelete) || replaced) r->flags |= kFileArchive;
    }
    job->archiveFlags = kArchiveSideB;
    job->runStartTime = runTime;
  }

  std::string posted;  // the errors the last run posted, "code/number item; ..."

  // Runs the queue to its end, skipping every error posted; the number of
  // errors posted.
  int RunSkippingErrors() {
    posted.clear();
    run = QueueFilesToCopyLocal(scan->folders, scan->files, job.get(), nullptr, 0x1068);
    if (run == nullptr) return 1;  // the build failed: nothing ran
    int errors = 0;
    for (;;) {
      const UInt32 flags = PollToEnd();
      if (flags == 0) {
        ADD_FAILURE() << "the run never ended";
        StopMPCopy(run);
        break;
      }
      if (flags & (kCopyFinished | kCopyStopped)) break;
      ++errors;
      PostedCopyError e;
      Handle path = nullptr;
      Boolean isFile = false;
      GetMPCopyErrors(run, &e.code, &e.number, &path, &isFile);
      posted += std::to_string(e.code) + "/" + std::to_string(e.number);
      if (path != nullptr) {
        posted += " " + std::string(*path, size_t(GetHandleSize(path)));
        DisposeHandle(path);
      }
      posted += "; ";
      SkipMPCopy(run);
      usleep(2000);
    }
    EXPECT_EQ(noErr, DisposeMPCopy(run));
    run = nullptr;
    return errors;
  }
};

TEST_P(ArchiveFaultSweep, ArchivingMirrorLosesNothingWhicheverCallFails) {
  ASSERT_NO_FATAL_FAILURE(MakeTrees());
  const Files src = FilesBelow(volume + "/A");
  const Files dst = FilesBelow(volume + "/B");

  const auto check = [&](int errors) {
    EXPECT_EQ(src, FilesBelow(volume + "/A")) << "the source changed";
    const Files now = FilesBelow(volume + "/B");
    const Files kept = FilesBelow(archive);
    for (const auto& [rel, old] : dst) {
      const auto here = now.find(rel);
      if (here != now.end() && here->second == old) continue;
      const auto fresh = src.find(rel);
      if (here != now.end()) {
        EXPECT_TRUE(fresh != src.end() && here->second == fresh->second) << rel << " is torn";
      }
      EXPECT_TRUE(Holds(kept, old)) << rel << " went without its old content in the archive";
    }
    for (const auto& [rel, content] : now) {
      if (rel.find("SyncTemp") != std::string::npos || dst.count(rel)) continue;
      const auto fresh = src.find(rel);
      EXPECT_TRUE(fresh != src.end() && fresh->second == content) << rel << " appeared";
    }
    if (errors == 0) {
      for (const auto& [rel, content] : src) EXPECT_EQ(content, now.count(rel) ? now.at(rel) : "") << rel;
    }
  };

  int n = 1;
  for (;; ++n) {
    ASSERT_NO_FATAL_FAILURE(MakeTrees());
    ASSERT_NO_FATAL_FAILURE(Scan());
    std::string failed;
    int errors = 0;
    {
      ScopedSysCallFault fault("*", EIO, n, /*sticky=*/false);
      errors = RunSkippingErrors();
      failed = fault.Failed();
    }
    SCOPED_TRACE("call " + std::to_string(n) + " (" + failed + ") failed; " + std::to_string(errors) +
                 " errors posted");
    check(errors);
    // A run without a fault afterwards (an hour later) finishes the mirror
    // without an error.
    ASSERT_NO_FATAL_FAILURE(Scan(kRunTime + 3600));
    const int after = RunSkippingErrors();
    EXPECT_EQ(0, after) << "the run after: " << posted;
    check(0);
    if (HasFailure() || failed.empty()) break;
  }
  EXPECT_GT(n, 20);
}

INSTANTIATE_TEST_SUITE_P(ArchiveVolume, ArchiveFaultSweep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnAnotherVolume" : "OnTheSameVolume";
                         });

}  // namespace
