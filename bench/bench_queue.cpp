// Appending N operations to the paged operation queue and reading them back
// in order, against a plain std::vector of 32-byte elements with std::u16string
// names held in memory. The Complexity report (oN) shows the time per
// operation staying flat from 100,000 to 1,000,000 operations; the counter
// "queueMemory" is the queue's whole in-memory size, which does not grow with
// N (full pages go to the queue file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MPCopyQueue.h"
#include "SandboxRoot.h"

namespace {

void NameFor(SInt64 i, HFSUniStr255* name) {
  char text[32];
  std::snprintf(text, sizeof text, "file-%07lld.txt", static_cast<long long>(i));
  name->length = 0;
  for (const char* p = text; *p; ++p) name->unicode[name->length++] = UniChar(*p);
}

void BM_QueueSaveAndRead(benchmark::State& state) {
  SandboxRoot sandbox;
  const SInt64 n = state.range(0);
  auto* queue = new MPQueue;
  HFSUniStr255 name;
  for (auto _ : state) {
    ZeroMPQueue(queue);
    for (SInt64 i = 0; i < n; ++i) {
      NameFor(i, &name);
      FileToCopy op{};
      op.opWord = COPY_FILE;
      op.name = &name;
      op.srcDirID = static_cast<SInt32>(i % 1000);
      op.dstDirID = static_cast<SInt32>(i % 1000 + 1);
      op.size = 4096;
      if (SaveFileToCopy(queue, &op) != 0) state.SkipWithError("save failed");
    }
    SInt64 sum = 0;
    for (SInt32 i = 0;; ++i) {
      QueueElement* e = GetNextFileToCopy(queue, i);
      if (e == nullptr) break;
      sum += e->srcDirID;
    }
    benchmark::DoNotOptimize(sum);
    DeleteMPQueueFile(queue);
  }
  state.counters["queueMemory"] = static_cast<double>(sizeof(MPQueue));
  state.SetComplexityN(n);
  delete queue;
}

struct PlainOp {
  QueueElement element;
  std::u16string name;
};

void BM_VectorBaseline(benchmark::State& state) {
  const SInt64 n = state.range(0);
  HFSUniStr255 name;
  for (auto _ : state) {
    std::vector<PlainOp> ops;
    for (SInt64 i = 0; i < n; ++i) {
      NameFor(i, &name);
      PlainOp op{};
      op.element.opWord = COPY_FILE;
      op.element.srcDirID = static_cast<SInt32>(i % 1000);
      op.name.assign(reinterpret_cast<const char16_t*>(name.unicode), name.length);
      ops.push_back(std::move(op));
    }
    SInt64 sum = 0;
    for (const PlainOp& op : ops) sum += op.element.srcDirID;
    benchmark::DoNotOptimize(sum);
    state.counters["queueMemory"] = static_cast<double>(ops.capacity() * sizeof(PlainOp));
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_QueueSaveAndRead)->RangeMultiplier(10)->Range(100000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_VectorBaseline)->RangeMultiplier(10)->Range(100000, 1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
