// Opening and scrolling the preview of the files to copy for a scan of
// 100,000 items, against the time of that scan itself (the preview should
// add less than the scan took):
// - Scan: the two-sided scan of a mirror of tree A (100,000 files and
//   folders) onto an empty tree B, as a run makes it;
// - Open: the preview's change marks, skip marks, opening totals, row table
//   and visible index of that scan, and the first page of rows described;
// - Scroll: every page of the list described once, top to bottom.
// After the benchmarks the program times one scan, one open and one scroll
// and prints the ratio (open + scroll) / scan (the target is below 1).
//
// Usage: bench_preview [--items=N] [google benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "FilesToCopy2.h"
#include "SandboxRoot.h"
#include "SyncRunSteps.h"

namespace {

long gItems = 100000;
constexpr int kFilesPerFolder = 10;
constexpr SInt32 kPageRows = 40;

struct PreviewFixture {
  SandboxRoot sandbox;
  std::string a, b;

  PreviewFixture() {
    const std::string volume = sandbox.AddFolderVolume("Work");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(b);
    const long folders = gItems / (kFilesPerFolder + 1);
    for (long f = 0; f < folders; ++f) {
      char dir[64];
      std::snprintf(dir, sizeof dir, "/group-%03ld/folder-%05ld", f / 100, f);
      const std::string path = a + dir;
      std::filesystem::create_directories(path);
      for (int k = 0; k < kFilesPerFolder; ++k) WriteBytes(path + "/file-" + std::to_string(k) + ".txt", 16);
    }
  }
};

PreviewFixture& Fixture() {
  static PreviewFixture fixture;
  return fixture;
}

// One scan of the pair, held until released.
struct Scanned {
  RunState run;
  bool ok = false;
  Scanned() {
    PreviewFixture& f = Fixture();
    SyncRunOptions options;
    SyncResult result;
    ok = MakeRunDocument(options, &run) == noErr;
    if (ok) {
      MakeRunCopyJob(&run);
      ok = FindRunFolders(f.a, f.b, &run, &result) && ScanRunFolders(&run, &result);
    }
    if (!ok) std::abort();
  }
  ~Scanned() { ReleaseRun(&run); }
};

void DescribePage(FilesToCopyState* s, SInt32 top) {
  for (SInt32 v = top; v < top + kPageRows && v < SInt32(s->visible.size()); ++v)
    benchmark::DoNotOptimize(DescribeRow(s, *VisibleRow(s, v)));
}

void OpenPreview(Scanned* scan, FilesToCopyState* s) {
  OpenFilesToCopy(s, scan->run.doc.get(), scan->run.scan->files, scan->run.scan->folders, 1);
  DescribePage(s, 0);
}

void ScrollAll(FilesToCopyState* s) {
  for (SInt32 top = 0; top < SInt32(s->visible.size()); top += kPageRows) DescribePage(s, top);
}

void Scan(benchmark::State& state) {
  for (auto _ : state) Scanned scan;
}

void Open(benchmark::State& state) {
  Scanned scan;
  for (auto _ : state) {
    FilesToCopyState s;
    OpenPreview(&scan, &s);
    state.PauseTiming();
    CloseFilesToCopy(&s);
    state.ResumeTiming();
  }
}

void Scroll(benchmark::State& state) {
  Scanned scan;
  FilesToCopyState s;
  OpenPreview(&scan, &s);
  for (auto _ : state) ScrollAll(&s);
  state.counters["rows"] = double(s.visible.size());
  CloseFilesToCopy(&s);
}

BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Scroll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--items=", 8) == 0) gItems = std::atol(argv[i] + 8);
  benchmark::Initialize(&argc, argv);
  (void)InitSyncRunProcess();
  Fixture();
  benchmark::RunSpecifiedBenchmarks();
  auto t0 = std::chrono::steady_clock::now();
  double scanTime = 0, openTime = 0, scrollTime = 0;
  {
    Scanned scan;
    scanTime = Seconds(t0);
    FilesToCopyState s;
    t0 = std::chrono::steady_clock::now();
    OpenPreview(&scan, &s);
    openTime = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    ScrollAll(&s);
    scrollTime = Seconds(t0);
    std::printf("rows %zu, visible %zu\n", s.rows.size(), s.visible.size());
    CloseFilesToCopy(&s);
  }
  std::printf("scan %.3f s, open %.3f s, scroll %.3f s; (open + scroll) / scan = %.2f (target below 1)\n",
              scanTime, openTime, scrollTime, (openTime + scrollTime) / scanTime);
  benchmark::Shutdown();
  return 0;
}
