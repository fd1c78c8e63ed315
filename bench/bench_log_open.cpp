// Opening a sync log of 1,000,000 lines in the log viewer, against `wc -l`
// of the same file:
// - WithCache: the viewer opens with a valid line-start cache; the time to
//   know the line count and to read the last page of lines (the whole open
//   should stay within 100 ms);
// - WithoutCache: the cache is gone; the time the timer's ticks take to
//   index the whole log, 32 KB a tick, and the longest single tick (what one
//   tick keeps the event loop from doing);
// - WcLines: `wc -l` reading the whole file once.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CarbonEvents.h"
#include "Files.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "ProcessClock.h"
#include "SandboxRoot.h"
#include "ToolkitDefinitions.h"

namespace {

constexpr int kLines = 1000000;
constexpr SInt32 kPageLines = 40;

const char kLogWindowNib[] =
    "window <Log1> class document bounds 80 40 720 640 title <Sync Log> closebox\n"
    "control scrollbar id 'logg' 2 bounds -1 585 626 601 max 0\n"
    "control scrollbar id 'logg' 3 bounds 625 -1 641 586 max 2000\n"
    "end\n";

// The sandbox, the log folder and the 1,000,000-line log, made once.
struct LogFixture {
  SandboxRoot sandbox;
  std::string folder;
  std::string logPath;
  SInt32 key = 0;

  LogFixture() {
    UseVirtualClock(1.7e9);
    ResetEventLoopForTesting();
    std::string message;
    if (AddToolkitDefinitions("KestraneRsrc", kLogWindowNib, &message) != noErr) std::abort();
    folder = sandbox.Root() + "/Logs";
    mkdir(folder.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr)
      std::abort();
    gLogFolder = {info.volume, SInt32(info.nodeID)};
    logPath = folder + "/Sync Log";
    std::ofstream out(logPath, std::ios::binary);
    std::string line;
    for (int i = 0; i < kLines; ++i) {
      char text[96];
      int n = std::snprintf(text, sizeof text, "  Copied Projects:Site:page-%07d.html (12 KB, modified 3/4/26 10:15)", i);
      line.clear();
      for (int k = 0; k < n; ++k) {
        line += '\0';
        line += text[k];
      }
      line += std::string("\0\x0D", 2);
      out << line;
    }
  }

  LogWindowState* Open() {
    const UInt8 name[] = "\x08Sync Log";
    OpenLog(nullptr, name, ++key, false);
    return GetLogWindowState(FindLogWindowByKey(key));
  }
  void Close() { CloseLogWindow(FindLogWindowByKey(key)); }
  // Indexes the whole log through the timer's ticks; the longest tick in seconds.
  double IndexAll(LogWindowState* s) {
    struct stat st;
    stat(logPath.c_str(), &st);
    double longest = 0;
    while (s->indexedLength < st.st_size) {
      auto t0 = std::chrono::steady_clock::now();
      CheckLogFileChanges(s);
      longest = std::max(longest, Seconds(t0));
    }
    return longest;
  }
};

LogFixture& Fixture() {
  static LogFixture fixture;
  return fixture;
}

// Reads the last page of lines, as the window draws them at the end.
void ReadLastPage(LogWindowState* s) {
  for (SInt32 i = s->lineCount - kPageLines; i < s->lineCount; ++i) {
    const UniChar* units = nullptr;
    SInt32 count = 0;
    if (!GetLogLineUnits(s, i, &units, &count)) std::abort();
    benchmark::DoNotOptimize(units);
  }
}

void WithCache(benchmark::State& state) {
  LogFixture& f = Fixture();
  {  // a valid cache, written once
    LogWindowState* s = f.Open();
    f.IndexAll(s);
    SaveLogLineStarts(s);
    f.Close();
  }
  for (auto _ : state) {
    LogWindowState* s = f.Open();
    if (s == nullptr || s->lineCount != kLines) state.SkipWithError("the cache was not used");
    ReadLastPage(s);
    state.PauseTiming();
    f.Close();
    state.ResumeTiming();
  }
  state.counters["lines"] = kLines;
}

void WithoutCache(benchmark::State& state) {
  LogFixture& f = Fixture();
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove((f.logPath + " Cache").c_str());
    LogWindowState* s = f.Open();
    state.ResumeTiming();
    longest = std::max(longest, f.IndexAll(s));
    if (s->lineCount != kLines) state.SkipWithError("not every line was indexed");
    ReadLastPage(s);
    state.PauseTiming();
    f.Close();
    state.ResumeTiming();
  }
  state.counters["longest_tick_ms"] = longest * 1000;
  struct stat st;
  stat(f.logPath.c_str(), &st);
  state.counters["ticks"] = double((st.st_size + kLogBufferSize - 1) / kLogBufferSize);
}

void WcLines(benchmark::State& state) {
  LogFixture& f = Fixture();
  const char* argv[] = {"wc", "-l", f.logPath.c_str(), nullptr};
  for (auto _ : state) {
    if (Spawn(argv) != 0) state.SkipWithError("wc -l failed");
  }
}

BENCHMARK(WithCache)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WithoutCache)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(WcLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
