// The helper threads of the iterators' read-ahead (see ReadAhead.h).
//
// The helpers are started on first use and live as long as the process. One
// job at a time: a caller that finds the helpers taken runs its job alone.
//
// Ranges are taken from `state`, which packs the job's number (low 16 bits of
// `posted`), the next item nobody has taken and the job's item count, so that
// a helper waking late for a finished job can never take items of a newer one.
// The caller returns (and may post again) only once every item taken is
// handled, so a range once taken always belongs to the job its taker read.
#include "ReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Items a thread takes at a time: small, so that the caller's wait for the
// helper's last range stays short.
constexpr size_t kRangeItems = 4;
// Fewer items than this are not worth waking the helper for.
constexpr size_t kMinSharedItems = 8;
// Pauses the helper spends looking for the next job before it sleeps (some
// tens of microseconds).
constexpr unsigned kSpinsBeforeSleep = 2000;
// Helper threads at most: the system calls of a batch then run up to this
// many plus one at a time, on a machine with the cores for it.
constexpr unsigned kMaxHelpers = 3;
// Largest count `state` can hold.
constexpr size_t kMaxSharedItems = (size_t(1) << 24) - 1;

constexpr uint64_t Pack(uint64_t job, uint64_t next, uint64_t count) {
  return (job & 0xFFFF) << 48 | next << 24 | count;
}
constexpr uint64_t JobOf(uint64_t s) { return s >> 48; }
constexpr size_t NextOf(uint64_t s) { return size_t((s >> 24) & 0xFFFFFF); }
constexpr size_t CountOf(uint64_t s) { return size_t(s & 0xFFFFFF); }

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct Helper {
  std::mutex owner;                   // held by the one caller whose job is posted
  std::atomic<uint64_t> posted{0};    // number of the last job posted (the helpers wait on it)
  std::atomic<uint64_t> state{0};     // Pack(job, next item to take, count)
  std::atomic<size_t> finished{0};    // items of the posted job handled so far
  ReadAheadJob job{};                 // the posted job (written before `state` names it)
  unsigned started = 0;               // helper threads running (under `owner`)
  bool refused = false;               // a thread could not be started (under `owner`)
  std::atomic<bool> enabled{true};    // callers may use the helper
};

Helper& TheHelper() {
  static Helper* helper = new Helper;  // lives as long as the process (the thread uses it)
  return *helper;
}

// Takes the next range of job number `job` (low 16 bits): false when none is left.
bool TakeRange(Helper& h, uint64_t job, size_t* from, size_t* to) {
  uint64_t s = h.state.load(std::memory_order_acquire);
  for (;;) {
    if (JobOf(s) != (job & 0xFFFF) || NextOf(s) >= CountOf(s)) return false;
    const size_t end = std::min(NextOf(s) + kRangeItems, CountOf(s));
    if (h.state.compare_exchange_weak(s, Pack(job, end, CountOf(s)), std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      *from = NextOf(s);
      *to = end;
      return true;
    }
  }
}

// Runs the ranges of job `job` that are still free.
void TakeRanges(Helper& h, uint64_t job) {
  size_t from = 0, to = 0;
  while (TakeRange(h, job, &from, &to)) {
    h.job.run(h.job.context, from, to);
    h.finished.fetch_add(to - from, std::memory_order_release);
  }
}

void HelperLoop(Helper* h) {
  uint64_t seen = 0;
  for (;;) {
    // A walk posts its batches close together: look for the next one a
    // little while before sleeping, so that small batches need no wake-up.
    for (unsigned spins = 0;
         spins < kSpinsBeforeSleep && h->posted.load(std::memory_order_acquire) == seen; ++spins)
      CpuRelax();
    h->posted.wait(seen, std::memory_order_acquire);
    seen = h->posted.load(std::memory_order_acquire);
    TakeRanges(*h, seen);
  }
}

// How many helpers to run: one fewer than the cores, within [1, kMaxHelpers].
unsigned WantedHelpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxHelpers);
}

// Starts the helpers not running yet: true when at least one runs.
bool StartHelpers(Helper& h) {
  static const unsigned wanted = WantedHelpers();
  while (h.started < wanted && !h.refused) {
    std::thread t;
    try {
      t = std::thread(HelperLoop, &h);
    } catch (...) {
      h.refused = true;  // no more threads to be had: those running do the work
      break;
    }
    t.detach();
    ++h.started;
  }
  return h.started > 0;
}

void WaitForAll(Helper& h, size_t count) {
  for (unsigned spins = 0; h.finished.load(std::memory_order_acquire) != count; ++spins) {
    if (spins < 4096)
      CpuRelax();
    else
      std::this_thread::yield();
  }
}

}  // namespace

void RunReadAhead(const ReadAheadJob& job) {
  if (job.count == 0) return;
  Helper& h = TheHelper();
  if (job.count < kMinSharedItems || job.count > kMaxSharedItems ||
      !h.enabled.load(std::memory_order_relaxed) || !h.owner.try_lock()) {
    job.run(job.context, 0, job.count);
    return;
  }
  std::lock_guard<std::mutex> held(h.owner, std::adopt_lock);
  if (!StartHelpers(h)) {
    job.run(job.context, 0, job.count);
    return;
  }
  h.job = job;
  h.finished.store(0, std::memory_order_relaxed);
  const uint64_t number = h.posted.load(std::memory_order_relaxed) + 1;
  h.state.store(Pack(number, 0, job.count), std::memory_order_release);
  h.posted.store(number, std::memory_order_release);
  h.posted.notify_all();
  TakeRanges(h, number);
  WaitForAll(h, job.count);
}

void EnableReadAheadHelper(bool on) { TheHelper().enabled.store(on, std::memory_order_relaxed); }
