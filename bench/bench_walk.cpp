// One side of a scan (SearchFolder: catalog batches, inclusion rules, folder
// and file records) over 100,000 files in 10,000 folders, against
// `find -printf` over the same tree, side by side in one run.
//
// Usage: bench_walk [--files=N] [google benchmark options]
// The tree is made once in a sandbox machine root and removed at exit. After
// the benchmarks the program times both alternately and prints the ratio
// walk/find (the target is at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "FolderSearchRH.h"
#include "SandboxRoot.h"

namespace {

long gFileCount = 100000;
constexpr int kFilesPerFolder = 10;
constexpr int kFoldersPerGroup = 100;
std::string gTree;

// The baseline: find printing every item's path, size, date, mode and owner.
void FindPrintf() {
  const char* argv[] = {"find", gTree.c_str(), "-printf", "%p %s %T@ %m %U %G\\n", nullptr};
  (void)Spawn(argv);
}

// One side of a two-way scan of the tree.
long Walk() {
  FSRef top;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(gTree.c_str()), &top, nullptr) != noErr) return 0;
  FSCatalogInfo info;
  if (FSGetCatalogInfo(&top, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                       nullptr) != noErr)
    return 0;
  auto doc = std::make_unique<DocWinInfo>();
  auto context = std::make_unique<FolderScanContext>();
  context->docWinInfo = doc.get();
  context->sysVersion = 0x1068;
  context->noEAComparison = 1;
  FolderArray* folders = NewFolderArray();
  FileArray* files = NewFileArray();
  long n = 0;
  if (SearchFolder(context.get(), &top, info.volume, info.nodeID, folders, files, doc.get(), 1,
                   false, false))
    n = FileHeader(files)->filledFileEntries + FolderHeader(folders)->count;
  DisposeFolderArray(&folders);
  DisposeFileArray(&files);
  return n;
}

void BM_FindPrintf(benchmark::State& state) {
  for (auto _ : state) FindPrintf();
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SearchFolder(benchmark::State& state) {
  long n = 0;
  for (auto _ : state) n = Walk();
  state.counters["items"] = double(n);
}
BENCHMARK(BM_SearchFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) gFileCount = std::atol(argv[i] + 8);
  }
  SandboxRoot sandbox;
  gTree = sandbox.AddFolderVolume("Bench") + "/Tree";
  MakeTree(gTree, gFileCount, kFoldersPerGroup, kFilesPerFolder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double walk = 0, find = 0;
  for (int round = 0; round < 3; ++round) {
    find += Seconds(FindPrintf);
    walk += Seconds([] { (void)Walk(); });
  }
  std::printf("walk/find ratio: %.2f (walk %.3f s, find %.3f s per run; target <= 2)\n",
              walk / find, walk / 3, find / 3);
  benchmark::Shutdown();
  return 0;
}
