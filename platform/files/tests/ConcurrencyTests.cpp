// Several threads using the File Manager at once: lookups, iteration, forks and renames.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "SandboxRoot.h"

namespace {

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
    threads.emplace_back([&, t] {
      const FSRef dir = RefOf(sandbox.Path("/t" + std::to_string(t)));
      FSIterator it;
      if (FSOpenIterator(&dir, kFSIterateFlat, &it) != noErr) {
        ++failures;
        return;
      }
      std::vector<FSRef> refs(kFiles);
      ItemCount n = 0;
      if (FSGetCatalogInfoBulk(it, kFiles, &n, nullptr, kFSCatInfoNone, nullptr, refs.data(), nullptr,
                               nullptr) != errFSNoMoreItems || n != kFiles)
        ++failures;
      (void)FSCloseIterator(it);
      for (ItemCount i = 0; i < n; ++i) {
        const HFSUniStr255 name = Uni("renamed" + std::to_string(i));
        if (FSRenameUnicode(&refs[i], name.length, name.unicode, 0, nullptr) != noErr) ++failures;
        FSIORefNum fork;
        if (FSOpenFork(&refs[i], 0, nullptr, fsRdPerm, &fork) != noErr) {
          ++failures;
          continue;
        }
        char buf[4];
        ByteCount got = 0;
        if (FSReadFork(fork, fsFromStart, 0, 4, buf, &got) != noErr || got != 4) ++failures;
        (void)FSCloseFork(fork);
        FSVolumeRefNum v;
        if (FSGetVolumeInfo(0, 2, &v, kFSVolInfoNone, nullptr, nullptr, nullptr) != noErr) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(Exists(sandbox.Path("/t3/renamed49")));
}

}  // namespace
