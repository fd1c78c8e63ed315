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
//
// Helpers with nothing to do sleep in the kernel on `posted` (a futex word).
// A walk posts its batches close together, so one helper at a time, the
// spinner, looks for the next job for a short while after its last before it
// sleeps too: a batch right behind the last needs no wake-up, and helpers
// cost no processor time once the jobs stop. A thread that takes the first
// range of its job and finds more than one range left wakes one sleeping
// helper (the caller leaves that to the spinner when there is one), so a
// batch gathers as many helpers as it has work for, and a small one none.
// Whether a helper wakes in time never matters for the job's end: the caller
// takes every range nobody took.
#include "ReadAhead.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Items a thread takes at a time: small, so that the caller's wait for the
// helper's last range stays short.
constexpr size_t kRangeItems = 4;
// Fewer items than this are not worth waking the helper for.
constexpr size_t kMinSharedItems = 8;
// How long the spinner looks for the next job after its last before it
// sleeps: about the time a walk takes between two batches of a small folder.
constexpr auto kSpinTime = std::chrono::microseconds(60);
// Pauses between two looks at the clock while spinning.
constexpr unsigned kPausesPerClockLook = 32;
// Cores a machine needs for a helper to spin: with fewer, the threads that
// post (a walk, a copy's tasks) have the cores to themselves.
constexpr unsigned kMinCoresToSpin = 4;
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
  std::atomic<uint32_t> posted{0};    // number of the last job posted (the helpers sleep on it)
  std::atomic<uint32_t> sleepers{0};  // helpers asleep on `posted`, or about to be
  std::atomic<bool> spinning{false};  // a helper is looking for the next job without sleeping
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

// Sleeps while `word` holds `expected` (or until some wake-up).
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
                nullptr, 0);
}

// Wakes one thread asleep on `word`.
void FutexWakeOne(std::atomic<uint32_t>* word) {
  (void)syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                0);
}

// Wakes one sleeping helper, if there is one. The sleeper counts itself
// before it looks at `posted` a last time, and the poster stores `posted`
// before it reads the count (both sequentially consistent): either the
// sleeper sees the new job or the poster sees the sleeper; the kernel's own
// check of `posted` closes the rest of the window.
void WakeOneSleeper(Helper& h) {
  if (h.sleepers.load(std::memory_order_seq_cst) != 0) FutexWakeOne(&h.posted);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit word");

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

// True when job `job` still has more than one range nobody took.
bool ManyRangesLeft(const Helper& h, uint64_t job) {
  const uint64_t s = h.state.load(std::memory_order_acquire);
  return JobOf(s) == (job & 0xFFFF) && NextOf(s) + kRangeItems < CountOf(s);
}

// Runs the ranges of job `job` that are still free. `wakeNext`: after the
// first range taken, one sleeping helper is woken when the job has more than
// one range left for it.
void TakeRanges(Helper& h, uint64_t job, bool wakeNext) {
  size_t from = 0, to = 0;
  while (TakeRange(h, job, &from, &to)) {
    if (wakeNext) {
      wakeNext = false;
      if (ManyRangesLeft(h, job)) WakeOneSleeper(h);
    }
    h.job.run(h.job.context, from, to);
    h.finished.fetch_add(to - from, std::memory_order_release);
  }
}

// As the spinner, when no other helper is: looks for a job after `seen` for
// kSpinTime. The spinner lets go of the part before it counts itself a
// sleeper, and a poster that sees a spinner wakes nobody, so a job posted
// meanwhile is seen by the spinner's last look before it sleeps. On a
// machine of fewer than kMinCoresToSpin cores nobody spins: the time would
// be taken from the threads that post.
void SpinForNextJob(Helper* h, uint32_t seen) {
  static const bool spins = std::thread::hardware_concurrency() >= kMinCoresToSpin;
  if (!spins || h->spinning.load(std::memory_order_relaxed) ||
      h->spinning.exchange(true, std::memory_order_acquire))
    return;
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned pauses = 1; h->posted.load(std::memory_order_acquire) == seen; ++pauses) {
    if (pauses % kPausesPerClockLook == 0 && std::chrono::steady_clock::now() >= deadline) break;
    CpuRelax();
  }
  h->spinning.store(false, std::memory_order_seq_cst);
}

void HelperLoop(Helper* h) {
  uint32_t seen = 0;
  for (;;) {
    if (h->posted.load(std::memory_order_acquire) == seen) SpinForNextJob(h, seen);
    if (h->posted.load(std::memory_order_acquire) == seen) {
      h->sleepers.fetch_add(1, std::memory_order_seq_cst);
      if (h->posted.load(std::memory_order_seq_cst) == seen) FutexWait(&h->posted, seen);
      h->sleepers.fetch_sub(1, std::memory_order_relaxed);
      continue;  // woken, perhaps for nothing: look again
    }
    seen = h->posted.load(std::memory_order_acquire);
    TakeRanges(*h, seen, true);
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
  const uint32_t number = h.posted.load(std::memory_order_relaxed) + 1;
  h.state.store(Pack(number, 0, job.count), std::memory_order_release);
  h.posted.store(number, std::memory_order_seq_cst);
  // A spinner takes the job's second range soon and wakes more helpers
  // itself when the job needs them; without one, the caller wakes one.
  TakeRanges(h, number, !h.spinning.load(std::memory_order_seq_cst));
  WaitForAll(h, job.count);
}

void EnableReadAheadHelper(bool on) { TheHelper().enabled.store(on, std::memory_order_relaxed); }
