// Growing the scan's file array record by record from its initial 100,000
// records up to N records (names in the pools, folders' child chains linked),
// and converting its names to the offset form of the array files and back,
// against a plain std::vector of 76-byte records with std::string names.
// The Complexity report (oN) shows the time per record staying flat from
// 100,000 to 3,000,000 records; the memory counter reports the array's bytes
// per record (76 plus the stored name).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FileArray.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"

namespace {

// A name like "file-0001234.txt", 16 units.
void NameFor(SInt64 i, HFSUniStr255* name) {
  char text[32];
  std::snprintf(text, sizeof text, "file-%07lld.txt", static_cast<long long>(i));
  name->length = 0;
  for (const char* p = text; *p; ++p) name->unicode[name->length++] = UniChar(*p);
}

FileArray* BuildArray(FolderArray* folders, SInt64 n) {
  FileArray* files = NewFileArray();
  HFSUniStr255 name;
  SInt32 folder = -1;
  for (SInt64 i = 0; i < n; ++i) {
    if (i % 1000 == 0) {
      NameFor(i, &name);
      folder = AddNewFolder(folders, files, nullptr, &name, 1, UInt32(100 + i), 1, nullptr, 0, 5, 0);
    }
    NameFor(i, &name);
    if (AddNewFile(folders, files, &name, folder, folder, nullptr, (i & 1) ? kFileSideA : kFileSideB) < 0)
      return files;
  }
  return files;
}

FolderArray* NewTop() {
  FolderArray* folders = NewFolderArray();
  HFSUniStr255 top;
  NameFor(0, &top);
  (void)AddNewFolder(folders, nullptr, nullptr, &top, 1, 2, 0, nullptr, -1, 5, 0);
  return folders;
}

void BM_GrowFileArray(benchmark::State& state) {
  SInt64 n = state.range(0);
  double bytesPerRecord = 0;
  for (auto _ : state) {
    FolderArray* folders = NewTop();
    FileArray* files = BuildArray(folders, n);
    benchmark::DoNotOptimize(files->block);
    UInt64 names = files->chainA.TotalUsed() + files->chainB.TotalUsed();
    bytesPerRecord = double(FileArrayBlockSize(files) + names) / double(n);
    DisposeFileArray(&files);
    DisposeFolderArray(&folders);
  }
  state.SetComplexityN(n);
  state.counters["bytes/record"] = bytesPerRecord;
}
BENCHMARK(BM_GrowFileArray)->Arg(100000)->Arg(300000)->Arg(1000000)->Arg(3000000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_OffsetFormRoundTrip(benchmark::State& state) {
  SInt64 n = state.range(0);
  FolderArray* folders = NewTop();
  FileArray* files = BuildArray(folders, n);
  for (auto _ : state) {
    ConvertFileNamePtrsToOffsets(files);
    ConvertFileNameOffsetsToPtrs(files);
    benchmark::DoNotOptimize(files->block);
  }
  state.SetComplexityN(n);
  DisposeFileArray(&files);
  DisposeFolderArray(&folders);
}
BENCHMARK(BM_OffsetFormRoundTrip)->Arg(100000)->Arg(300000)->Arg(1000000)->Arg(3000000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Baseline: the same records and names in standard containers.
struct PlainRecord {
  UInt8 bytes[76];  // a record's worth of fields
};

void BM_PlainVectorBaseline(benchmark::State& state) {
  SInt64 n = state.range(0);
  for (auto _ : state) {
    std::vector<PlainRecord> records;
    std::vector<std::string> names;
    records.reserve(100000);
    char text[32];
    for (SInt64 i = 0; i < n; ++i) {
      records.push_back(PlainRecord{});
      std::snprintf(text, sizeof text, "file-%07lld.txt", static_cast<long long>(i));
      names.emplace_back(text);
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_PlainVectorBaseline)->Arg(100000)->Arg(300000)->Arg(1000000)->Arg(3000000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
