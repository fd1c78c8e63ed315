// Several threads using the File Manager at once: lookups, iteration, forks and renames.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "KeptFolders.h"
#include "SandboxRoot.h"

namespace {

// Drives the File Manager from four threads and checks that no call fails and that the files end
// up as expected. In the first test each thread lists, renames and reads the files of its own
// folder while also querying volumes; in the second the threads create, write and delete files
// across folders they partly share. Workers only add to an atomic counter, and the main thread
// checks it and the disk after joining them.
TEST(Concurrency, ThreadsShareVolumesStoresAndForks) {
  SandboxRoot sandbox;
  sandbox.AddFolderVolume("Other");
  constexpr int kThreads = 4, kFiles = 50;
  for (int t = 0; t < kThreads; ++t) {
    const std::string dir = sandbox.Path("/t" + std::to_string(t));
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < kFiles; ++f) WriteFile(dir + "/f" + std::to_string(f), "data");
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The captures by
    // reference hold because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      const FSRef dir = RefOf(sandbox.Path("/t" + std::to_string(t)));
      FSIterator it;
      if (FSOpenIterator(&dir, kFSIterateFlat, &it) != noErr) {
        ++failures;
        return;
      }
      std::vector<FSRef> refs(kFiles);
      ItemCount n = 0;
      // Asking for exactly as many items as exist must return all 50 together with the end-of-list
      // error.
      if (FSGetCatalogInfoBulk(it, kFiles, &n, nullptr, kFSCatInfoNone, nullptr, refs.data(), nullptr,
                               nullptr) != errFSNoMoreItems || n != kFiles)
        ++failures;
      (void)FSCloseIterator(it);
      for (ItemCount i = 0; i < n; ++i) {
        const HFSUniStr255 name = Uni("renamed" + std::to_string(i));
        // No new reference is requested, so the open below relies on the old one still finding the
        // file after its rename.
        if (FSRenameUnicode(&refs[i], name.length, name.unicode, 0, nullptr) != noErr) ++failures;
        FSIORefNum fork;
        // A zero-length fork name selects the data fork.
        if (FSOpenFork(&refs[i], 0, nullptr, fsRdPerm, &fork) != noErr) {
          ++failures;
          continue;
        }
        char buf[4];
        ByteCount got = 0;
        if (FSReadFork(fork, fsFromStart, 0, 4, buf, &got) != noErr || got != 4) ++failures;
        (void)FSCloseFork(fork);
        FSVolumeRefNum v;
        // Index 2 exists because a second volume was added to the sandbox above.
        if (FSGetVolumeInfo(0, 2, &v, kFSVolInfoNone, nullptr, nullptr, nullptr) != noErr) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(Exists(sandbox.Path("/t3/renamed49")));
}

}  // namespace

namespace {

// More folders than the descriptor cache keeps, worked in by several threads
// at once: descriptors are dropped from the cache while other threads use
// them, and every file still arrives where its folder is.
TEST(Concurrency, ThreadsShareTheFolderDescriptorsWhileTheCacheEvicts) {
  SandboxRoot sandbox;
  // Declared after the sandbox, so it is destroyed before it.
  FSKeepFolderDescriptors keep;
  constexpr int kThreads = 4, kFolders = 120;
  for (int t = 0; t < kThreads; ++t)
    for (int d = 0; d < kFolders; ++d)
      ASSERT_EQ(0, mkdir(sandbox.Path("/c" + std::to_string(t * kFolders + d)).c_str(), 0755));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Round 0 covers the thread's own 120 folders. Round 1 takes every second folder and runs on
      // into the next thread's range: thread 0 visits 0, 2, up to 238, while thread 3 starts at
      // 360 and wraps from 478 to 0.
      for (int round = 0; round < 2; ++round)
        for (int d = 0; d < kFolders; ++d) {
          // Each thread also visits the others' folders.
          const int folder = (t * kFolders + d * (round + 1)) % (kThreads * kFolders);
          const FSRef dir = RefOf(sandbox.Path("/c" + std::to_string(folder)));
          // Thread, round and step together make the name unique, so two visits to one folder
          // cannot collide: folder 2 gets t0r0d2 and later t0r1d1.
          const HFSUniStr255 name = Uni("t" + std::to_string(t) + "r" + std::to_string(round) + "d" +
                                        std::to_string(d));
          FSRef file;
          if (FSCreateFileUnicode(&dir, name.length, name.unicode, kFSCatInfoNone, nullptr, &file, nullptr) !=
              noErr) {
            ++failures;
            continue;
          }
          HFSUniStr255 data;
          (void)FSGetDataForkName(&data);
          // Stays zero if the open fails, in which case the write is skipped and there is nothing
          // to close.
          FSIORefNum fork = 0;
          if (FSOpenFork(&file, data.length, data.unicode, fsRdWrPerm, &fork) != noErr ||
              FSWriteFork(fork, fsFromStart, 0, 2, "ok", nullptr) != noErr)
            ++failures;
          if (fork) (void)FSCloseFork(fork);
          // Deleting only in the second round leaves one file per folder, 480 in all, to be
          // counted below.
          if (round == 1 && FSDeleteObject(&file) != noErr) ++failures;
        }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  int left = 0;
  // Reads the folders through the standard library, so the check does not depend on the calls
  // under test.
  for (int f = 0; f < kThreads * kFolders; ++f)
    for (const auto& e : std::filesystem::directory_iterator(sandbox.Path("/c" + std::to_string(f)))) {
      EXPECT_EQ("ok", ReadFile(e.path().string())) << e.path();
      ++left;
    }
  EXPECT_EQ(kThreads * kFolders, left);  // the first round's files; the second's were deleted
}

}  // namespace
