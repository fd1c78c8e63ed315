// Walking a tree of 100,000 files with catalog information (FSOpenIterator +
// FSGetCatalogInfoBulk, bitmap 0xCC5E, FSRefs for the folders) against a plain
// readdir + lstat walk of the same tree, side by side in one run.
//
// Usage: bench_catalog_walk [--files=N] [google benchmark options]
// The tree is made once in a sandbox machine root under $TMPDIR and removed at exit.
// After the benchmarks, the program times the walks alternately (best of 7
// rounds each) and prints the ratio catalog/plain (the target is at most 1.5),
// with the read-ahead helper thread and without it (one thread, like the
// plain walk).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "ReadAhead.h"
#include "SandboxRoot.h"

namespace {

long gFileCount = 100000;
constexpr int kFilesPerFolder = 500;
constexpr int kFoldersPerLevel = 10;
std::string gTree;

void MakeTree(const std::string& root, long files) {
  mkdir(root.c_str(), 0755);
  long made = 0;
  for (int a = 0; made < files; ++a) {
    const std::string top = root + "/group " + std::to_string(a);
    mkdir(top.c_str(), 0755);
    for (int b = 0; b < kFoldersPerLevel && made < files; ++b) {
      const std::string dir = top + "/Folder_" + std::to_string(b);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < kFilesPerFolder && made < files; ++f, ++made) {
        const std::string path = dir + "/Document " + std::to_string(f) + ".txt";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          if (f % 7 == 0) (void)!write(fd, "some content", 12);
          close(fd);
        }
      }
    }
  }
}

// The baseline: readdir + lstat of every entry, recursing into folders.
long PlainWalk(const std::string& dir) {
  long n = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> sub;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    ++n;
    if (S_ISDIR(st.st_mode)) sub.push_back(path);
  }
  closedir(d);
  for (const std::string& s : sub) n += PlainWalk(s);
  return n;
}

// The File Manager walk the folder scan makes: batches of 100 with 0xCC5E.
long CatalogWalk(const FSRef& folder) {
  constexpr ItemCount kBatch = 100;
  static thread_local std::vector<FSCatalogInfo> infos(kBatch);
  static thread_local std::vector<FSRef> refs(kBatch);
  static thread_local std::vector<HFSUniStr255> names(kBatch);
  FSIterator it;
  if (FSOpenIterator(&folder, kFSIterateFlat, &it) != noErr) return 0;
  long n = 0;
  std::vector<FSRef> sub;
  OSErr err;
  do {
    ItemCount count = 0;
    err = FSGetCatalogInfoBulk(it, kBatch, &count, nullptr, 0xCC5E, infos.data(), refs.data(), nullptr,
                               names.data());
    for (ItemCount i = 0; i < count; ++i) {
      ++n;
      if (infos[i].nodeFlags & kFSNodeIsDirectoryMask) sub.push_back(refs[i]);
    }
  } while (err == noErr);
  (void)FSCloseIterator(it);
  for (const FSRef& s : sub) n += CatalogWalk(s);
  return n;
}

FSRef TreeRef() {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(gTree.c_str()), &ref, nullptr) != noErr) std::abort();
  return ref;
}

void BM_PlainReaddirLstat(benchmark::State& state) {
  long n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = PlainWalk(gTree));
  state.counters["items"] = double(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainReaddirLstat)->Unit(benchmark::kMillisecond);

void BM_CatalogInfoBulk(benchmark::State& state) {
  const FSRef root = TreeRef();
  long n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = CatalogWalk(root));
  state.counters["items"] = double(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CatalogInfoBulk)->Unit(benchmark::kMillisecond);

double Seconds(const std::chrono::steady_clock::time_point& a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) gFileCount = std::atol(argv[i] + 8);
    else rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  SandboxRoot sandbox;
  gTree = sandbox.Path("/tree");
  MakeTree(gTree, gFileCount);
  (void)PlainWalk(gTree);  // warm the caches for both walks alike
  (void)CatalogWalk(TreeRef());
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  // Side by side: alternate the walks and compare the best of each.
  double plain = 1e9, catalog = 1e9, alone = 1e9;
  for (int round = 0; round < 7; ++round) {
    auto t = std::chrono::steady_clock::now();
    const long a = PlainWalk(gTree);
    plain = std::min(plain, Seconds(t));
    t = std::chrono::steady_clock::now();
    const long b = CatalogWalk(TreeRef());
    catalog = std::min(catalog, Seconds(t));
    EnableReadAheadHelper(false);
    t = std::chrono::steady_clock::now();
    const long c = CatalogWalk(TreeRef());
    alone = std::min(alone, Seconds(t));
    EnableReadAheadHelper(true);
    if (a != b || a != c) std::printf("item counts differ: plain %ld, catalog %ld, %ld\n", a, b, c);
  }
  std::printf("plain readdir+lstat: %.1f ms, catalog info walk: %.1f ms, ratio %.2f (target <= 1.50)\n",
              plain * 1e3, catalog * 1e3, catalog / plain);
  std::printf("one thread (no read-ahead helper): %.1f ms, ratio %.2f\n", alone * 1e3, alone / plain);
  benchmark::Shutdown();
  return 0;
}
