// What repeated runs leave in the layer's catalog store (".talvane_catalog" at
// the root of each volume): a tree on volume "Source" mirrored to volume
// "Dest" once, then run after run through the engine's own entry points
// (RunSync: scan, queue, copy), with a few files changed before each run.
// Every run starts with the layer's memory of the stores forgotten, as a new
// process of the application or the root helper does. After every `--every`
// runs the program prints the size of each volume's store, and at the end
// whether they stayed bounded: at most `--bound` bytes per item of the tree
// (or no store at all on a volume the runs only read).
//
// Usage: bench_catalog_store [--files=N] [--runs=N] [--every=N] [--change=N]
//                            [--bound=BYTES]
// Defaults: 2,000 files, 1,000 runs, 100, 5 files changed per run, 96 bytes
// per item (a few minutes). The full figures: --files=20000 (about ten
// minutes); --change=0 for runs that find nothing to do. The tree
// lives in a sandbox machine root under $TMPDIR and is removed at exit.
// Exits 1 when a store grew past its bound or a run failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"
#include "SyncRun.h"

namespace {

long gFiles = 2000;
long gRuns = 1000;
long gEvery = 100;
long gChange = 5;
long gBoundPerItem = 96;
constexpr int kFilesPerFolder = 10;
constexpr int kFoldersPerGroup = 100;

// Size of the store file at a volume root, -1 when there is none.
long long StoreSize(const std::string& volumeRoot) {
  struct stat st;
  return lstat((volumeRoot + "/.talvane_catalog").c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Rewrites the `n` files of the tree after the first `offset` (in making
// order) with new content and a new date, so that the next run copies them.
void ChangeFiles(const std::string& tree, long offset, long n, long run) {
  for (long i = 0; i < n; ++i) {
    const long k = (offset + i) % gFiles;
    const long folder = k / kFilesPerFolder;
    const std::string path = tree + "/group " + std::to_string(folder / kFoldersPerGroup) +
                             "/Folder_" + std::to_string(folder % kFoldersPerGroup) +
                             "/Document " + std::to_string(k % kFilesPerFolder) + ".txt";
    const std::string content = "run " + std::to_string(run) + std::string(size_t(run % 7), '+');
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) continue;
    (void)!write(fd, content.data(), content.size());
    // A date of its own, so that the change shows however fast the runs go.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + run * 10, 0}};
    futimens(fd, times);
    close(fd);
  }
}

bool Mirror(const std::string& a, const std::string& b, SyncPlan* plan) {
  SyncRunOptions options;
  options.listOperations = false;
  options.skipSpaceCheck = true;
  SyncResult result;
  const OSErr err = RunSync(a, b, options, plan, &result);
  if (err == noErr && result.finished && plan->foldersNotRead.empty()) return true;
  std::fprintf(stderr, "run: error %d, %s", int(err), FormatSyncResult(result).c_str());
  return false;
}

std::string Figure(long long size) { return size < 0 ? std::string("none") : std::to_string(size); }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "--files=", 8) == 0) gFiles = std::atol(a + 8);
    else if (std::strncmp(a, "--runs=", 7) == 0) gRuns = std::atol(a + 7);
    else if (std::strncmp(a, "--every=", 8) == 0) gEvery = std::atol(a + 8);
    else if (std::strncmp(a, "--change=", 9) == 0) gChange = std::atol(a + 9);
    else if (std::strncmp(a, "--bound=", 8) == 0) gBoundPerItem = std::atol(a + 8);
    else {
      std::fprintf(stderr, "usage: see the head of bench_catalog_store.cpp\n");
      return 2;
    }
  }
  if (gFiles < 1 || gRuns < 1 || gEvery < 1 || gChange < 0) return 2;
  SandboxRoot sandbox;
  const std::string source = sandbox.AddFolderVolume("Source");
  const std::string dest = sandbox.AddFolderVolume("Dest");
  const std::string tree = source + "/Tree", copy = dest + "/Tree";
  MakeTree(tree, gFiles, kFoldersPerGroup, kFilesPerFolder);
  mkdir(copy.c_str(), 0755);
  const long folders = (gFiles + kFilesPerFolder - 1) / kFilesPerFolder;
  const long items = gFiles + folders + (folders + kFoldersPerGroup - 1) / kFoldersPerGroup + 1;
  const long long bound = (long long)gBoundPerItem * items;

  SyncPlan plan;
  const auto start = std::chrono::steady_clock::now();
  if (!Mirror(tree, copy, &plan)) {
    std::fprintf(stderr, "the first run failed\n");
    return 1;
  }
  std::printf("tree: %ld files, %ld items; first run copied %d files in %.2f s\n", gFiles, items,
              int(plan.filesToCopy), Seconds(start));
  std::printf("store bytes after the first run: startup %s, source %s, dest %s\n",
              Figure(StoreSize(sandbox.Root())).c_str(), Figure(StoreSize(source)).c_str(),
              Figure(StoreSize(dest)).c_str());
  std::printf("%6s %10s %10s %10s %8s %10s\n", "runs", "startup", "source", "dest", "copied",
              "s/run");

  long long peakSource = StoreSize(source), peakDest = StoreSize(dest),
            peakStartup = StoreSize(sandbox.Root());
  long copied = 0;
  bool failed = false;
  auto lap = std::chrono::steady_clock::now();
  for (long run = 1; run <= gRuns; ++run) {
    ChangeFiles(tree, run * gChange, gChange, run);
    SetMachineRoot(sandbox.Root());  // a new process: nothing of the stores in memory
    plan = SyncPlan{};
    if (!Mirror(tree, copy, &plan)) {
      std::fprintf(stderr, "run %ld failed\n", run);
      failed = true;
      break;
    }
    copied += plan.filesToCopy;
    peakSource = std::max(peakSource, StoreSize(source));
    peakDest = std::max(peakDest, StoreSize(dest));
    peakStartup = std::max(peakStartup, StoreSize(sandbox.Root()));
    if (run % gEvery == 0 || run == gRuns) {
      std::printf("%6ld %10s %10s %10s %8ld %10.3f\n", run,
                  Figure(StoreSize(sandbox.Root())).c_str(), Figure(StoreSize(source)).c_str(),
                  Figure(StoreSize(dest)).c_str(), copied, Seconds(lap) / double(gEvery));
      std::fflush(stdout);
      copied = 0;
      lap = std::chrono::steady_clock::now();
    }
  }
  std::printf("peak store bytes: startup %s, source %s, dest %s; bound %lld (%ld per item)\n",
              Figure(peakStartup).c_str(), Figure(peakSource).c_str(), Figure(peakDest).c_str(),
              bound, gBoundPerItem);
  const bool bounded = peakSource < 0 && peakDest <= bound && peakStartup <= bound;
  std::printf("source store: %s; stores bounded: %s\n",
              peakSource < 0 ? "never written" : "written by runs that only read it",
              bounded ? "yes" : "no");
  return failed || !bounded ? 1 : 0;
}
