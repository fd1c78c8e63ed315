// The no-op run: a whole two-sided scan (both walks, the pairing, the passes
// and the totals) of two identical trees of 100,000 files each, against
// `rsync -a --delete -n` over the same trees, side by side in one run; and
// the memory of the two arrays per item, names left out.
//
// Usage: bench_pairing [--files=N] [--no-attrs] [google benchmark options]
// The trees are made once in a sandbox machine root and removed at exit.
// After the benchmarks the program times them alternately (best of 5 rounds
// each, warm caches, the same trees) and prints the ratio scan/rsync (the
// target is below 1), also for a scan without the read-ahead helper thread,
// and the bytes per item (the target is below 300).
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
#include "CheckFoldersRH.h"
#include "ReadAhead.h"
#include "SandboxRoot.h"

namespace {

long gFileCount = 100000;
bool gCompareAttributes = true;  // --no-attrs: a mirror that leaves extended attributes out
constexpr int kFilesPerFolder = 10;
constexpr int kFoldersPerGroup = 100;
std::string gTreeA, gTreeB;

// The baseline: rsync's dry run of a mirror over the same pair.
void RsyncDryRun() {
  const std::string a = gTreeA + "/", b = gTreeB + "/";
  const char* argv[] = {"rsync", "-a", "--delete", "-n", a.c_str(), b.c_str(), nullptr};
  Spawn(argv);
}

struct ScanResult {
  long items = 0;        // folder and file records
  long toDo = 0;         // totalItems (0 for identical trees)
  size_t arrayBytes = 0; // the two array blocks and the folder index, names left out
};

size_t FolderIndexBytes(const FolderArray* folders) {
  size_t n = folders->byDirID.bucket_count() * sizeof(void*);
  for (const auto& [id, v] : folders->byDirID)
    n += sizeof(id) + sizeof(v) + 2 * sizeof(void*) + v.capacity() * sizeof(SInt32);
  return n;
}

// A mirror of A onto B, as the Start path runs it.
ScanResult Scan() {
  ScanResult r;
  FSRef refA, refB;
  FSCatalogInfo infoA{}, infoB{};
  for (auto [path, ref, info] : {std::tuple{&gTreeA, &refA, &infoA}, std::tuple{&gTreeB, &refB, &infoB}}) {
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path->c_str()), ref, nullptr) != noErr ||
        FSGetCatalogInfo(ref, kFSCatInfoVolume | kFSCatInfoNodeID, info, nullptr, nullptr,
                         nullptr) != noErr)
      return r;
  }
  auto doc = std::make_unique<DocWinInfo>();
  doc->syncKind = 2;
  doc->masterSide = 1;
  doc->masterCopyFlag = 1;
  doc->extAttrMode = gCompareAttributes ? 0 : 1;
  auto context = std::make_unique<FolderScanContext>();
  context->sysVersion = 0x1068;
  context->copyOpenFiles = 1;
  if (CheckFoldersRH(context.get(), &refA, infoA.volume, infoA.nodeID, &refB, infoB.volume,
                     infoB.nodeID, doc.get())) {
    r.items = FileHeader(context->files)->filledFileEntries + FolderHeader(context->folders)->count;
    r.toDo = context->totalItems;
    r.arrayBytes = FileArrayBlockSize(context->files) + FolderArrayBlockSize(context->folders) +
                   FolderIndexBytes(context->folders);
  }
  DisposeFolderArray(&context->folders);
  DisposeFileArray(&context->files);
  DisposeScanContextLists(context.get());
  return r;
}

void BM_RsyncDryRun(benchmark::State& state) {
  for (auto _ : state) RsyncDryRun();
}
BENCHMARK(BM_RsyncDryRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CheckFoldersRH(benchmark::State& state) {
  ScanResult r;
  for (auto _ : state) r = Scan();
  state.counters["items"] = double(r.items);
  state.counters["toDo"] = double(r.toDo);
}
BENCHMARK(BM_CheckFoldersRH)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--files=", 8) == 0) gFileCount = std::atol(argv[i] + 8);
    else if (std::strcmp(argv[i], "--no-attrs") == 0) gCompareAttributes = false;
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Bench");
  gTreeA = volume + "/A";
  gTreeB = volume + "/B";
  MakeTree(gTreeA, gFileCount, kFoldersPerGroup, kFilesPerFolder);
  const char* copy[] = {"cp", "-a", gTreeA.c_str(), gTreeB.c_str(), nullptr};
  if (Spawn(copy) != 0) {
    std::fprintf(stderr, "could not copy the tree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double scan = 1e9, rsync = 1e9, alone = 1e9;
  ScanResult r;
  for (int round = 0; round < 5; ++round) {
    rsync = std::min(rsync, Seconds(RsyncDryRun));
    scan = std::min(scan, Seconds([] { (void)Scan(); }));
    EnableReadAheadHelper(false);
    alone = std::min(alone, Seconds([] { (void)Scan(); }));
    EnableReadAheadHelper(true);
  }
  r = Scan();
  std::printf("scan/rsync ratio: %.2f (scan %.3f s, rsync -a --delete -n %.3f s, best of 5; target < 1)\n",
              scan / rsync, scan, rsync);
  std::printf("one thread (no read-ahead helper): scan %.3f s, ratio %.2f\n", alone, alone / rsync);
  std::printf("arrays: %.1f bytes per item over %ld items, names left out (target < 300); "
              "items to do: %ld\n",
              r.items ? double(r.arrayBytes) / double(r.items) : 0.0, r.items, r.toDo);
  benchmark::Shutdown();
  return 0;
}
