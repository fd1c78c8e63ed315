/*
 * Exercises tasks, queues, critical regions, semaphores, events, delays and atomic operations,
 * mostly with real concurrent tasks. A test wraps its code in a Job, StartJob runs it as a task,
 * and the task's end arrives on the fixture's queue, where AwaitEnd picks up the result. Jobs
 * capture locals by reference, so a test has to receive the end of its tasks before those locals
 * go away. Where a test needs a task to be blocked first, it polls the waiter count instead of
 * guessing a delay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "DateTimeUtils.h"
#include "MPInternal.h"
#include "Multiprocessing.h"
#include "ProcessClock.h"

namespace {

// A task body; lives until the task's end has been received.
struct Job {
  std::function<OSStatus()> body;  // what the task runs
};

// The task works on the caller's Job itself, not a copy, so the Job must stay at the same address
// while the task runs.
OSStatus RunJob(void* job) { return static_cast<Job*>(job)->body(); }

// Starts `job` as a task whose end is posted to `done` as (&job, tag, result).
MPTaskID StartJob(Job& job, MPQueueID done, void* tag = nullptr, ByteCount stack = 0x8000) {
  MPTaskID id = nullptr;
  // Not an ASSERT, because that returns without a value and this helper returns the ID.
  EXPECT_EQ(MPCreateTask(RunJob, &job, stack, done, &job, tag, 0, &id), noErr);
  return id;
}

// Waits for one task end on `done`; returns the task's result.
OSStatus AwaitEnd(MPQueueID done) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  void* p3 = nullptr;
  EXPECT_EQ(MPWaitOnQueue(done, &p1, &p2, &p3, kDurationForever), noErr);
  // The third word carries the status as a pointer-sized integer; going through intptr_t before
  // narrowing keeps negative error codes intact.
  return OSStatus(reinterpret_cast<std::intptr_t>(p3));
}

// Spins until `count()` reaches n (bounded, so a fault fails instead of hanging).
template <class F>
void AwaitCount(F count, ItemCount n) {
  // 20000 sleeps of half a millisecond give the count about ten seconds to arrive.
  for (int i = 0; i < 20000 && count() < n; ++i) MPSleepNanoseconds(500000);
  ASSERT_EQ(count(), n);
}

class MPTest : public ::testing::Test {
 protected:
  // A fresh queue for each test keeps an end message left by one test from being taken for
  // another's.
  void SetUp() override { ASSERT_EQ(MPCreateQueue(&done_), noErr); }
  void TearDown() override { EXPECT_EQ(MPDeleteQueue(done_), noErr); }
  MPQueueID done_ = nullptr;  // task ends arrive here
};

TEST_F(MPTest, LibraryIsAlwaysLoaded) {
  EXPECT_TRUE(MPLibraryIsLoaded());
  EXPECT_TRUE(MPTaskIsPreemptive(MPCurrentTaskID()));
}

TEST_F(MPTest, QueueDeliversMessagesInOrderAcrossTasks) {
  MPQueueID q = nullptr;
  ASSERT_EQ(MPCreateQueue(&q), noErr);
  // The reserve is far below the 1000 messages sent, so the producer may run ahead of it and its
  // sends must still succeed.
  ASSERT_EQ(MPSetQueueReserve(q, 100), noErr);
  constexpr std::intptr_t kCount = 1000;
  Job producer{[&] {
    for (std::intptr_t i = 0; i < kCount; ++i) {
      // The three words differ for nonzero i, so swapped words would be noticed. For i = 0 all are
      // null, which must still count as a message.
      if (MPNotifyQueue(q, reinterpret_cast<void*>(i), reinterpret_cast<void*>(i * 2),
                        reinterpret_cast<void*>(-i)) != noErr) {
        return OSStatus(-1);
      }
    }
    return OSStatus(noErr);
  }};
  StartJob(producer, done_);
  for (std::intptr_t i = 0; i < kCount; ++i) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    void* p3 = nullptr;
    ASSERT_EQ(MPWaitOnQueue(q, &p1, &p2, &p3, kDurationForever), noErr);
    ASSERT_EQ(reinterpret_cast<std::intptr_t>(p1), i);
    ASSERT_EQ(reinterpret_cast<std::intptr_t>(p2), i * 2);
    ASSERT_EQ(reinterpret_cast<std::intptr_t>(p3), -i);
  }
  // The producer uses q, so its end is received before the queue is deleted.
  EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(MPDeleteQueue(q), noErr);
}

TEST_F(MPTest, EmptyQueueTimesOutForEveryFiniteLimit) {
  MPQueueID q = nullptr;
  ASSERT_EQ(MPCreateQueue(&q), noErr);
  // Positive durations are milliseconds and negative ones microseconds, so -500 is half a
  // millisecond and must not be taken for an endless wait.
  for (Duration limit : {kDurationImmediate, Duration(20), Duration(-500)}) {
    void* p1 = reinterpret_cast<void*>(7);
    EXPECT_EQ(MPWaitOnQueue(q, &p1, nullptr, nullptr, limit), kMPTimeoutErr) << limit;
    EXPECT_EQ(p1, reinterpret_cast<void*>(7)) << "a timeout leaves the outputs alone";
  }
  // Look-only wait takes a message that is there, and null outputs discard words.
  ASSERT_EQ(MPNotifyQueue(q, nullptr, reinterpret_cast<void*>(5), nullptr), noErr);
  void* p2 = nullptr;
  EXPECT_EQ(MPWaitOnQueue(q, nullptr, &p2, nullptr, kDurationImmediate), noErr);
  EXPECT_EQ(p2, reinterpret_cast<void*>(5));
  EXPECT_EQ(MPDeleteQueue(q), noErr);
}

TEST_F(MPTest, DeletingAQueueWakesItsWaiterWithDeletedErr) {
  MPQueueID q = nullptr;
  ASSERT_EQ(MPCreateQueue(&q), noErr);
  Job waiter{[&] { return MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationForever); }};
  StartJob(waiter, done_);
  // The task has to be blocked in the queue before the delete. If the delete came first, the wait
  // would start on a dead ID and return kMPInvalidIDErr instead.
  AwaitCount([&] { return mp_detail::QueueWaiterCount(q); }, 1);
  EXPECT_EQ(MPDeleteQueue(q), noErr);
  EXPECT_EQ(AwaitEnd(done_), kMPDeletedErr);
  // The ID is dead from then on.
  EXPECT_EQ(MPNotifyQueue(q, nullptr, nullptr, nullptr), kMPInvalidIDErr);
  EXPECT_EQ(MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationImmediate), kMPInvalidIDErr);
  EXPECT_EQ(MPDeleteQueue(q), kMPInvalidIDErr);
}

TEST_F(MPTest, IDsOfOneKindAreRejectedAsAnother) {
  MPCriticalRegionID region = nullptr;
  ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
  // The casts silence the compiler's type check, so the kind of object has to be recognised at run
  // time.
  EXPECT_EQ(MPNotifyQueue(reinterpret_cast<MPQueueID>(region), nullptr, nullptr, nullptr), kMPInvalidIDErr);
  EXPECT_EQ(MPEnterCriticalRegion(reinterpret_cast<MPCriticalRegionID>(done_), 0), kMPInvalidIDErr);
  EXPECT_EQ(MPNotifyQueue(nullptr, nullptr, nullptr, nullptr), kMPInvalidIDErr);
  EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
}

// A task asking for a Mac-sized 32 KB stack must still run code with a
// large frame; a literal 32 KB stack would overflow here.
OSStatus UseLargeStack(void*) {
  // volatile keeps the compiler from removing the array and the writes to it.
  volatile char frame[256 * 1024];
  // One write in every 4096 bytes touches the whole frame. Each index is a multiple of 4096, so
  // its low byte is 0 and the function returns 0 + 100.
  for (size_t i = 0; i < sizeof frame; i += 4096) frame[i] = char(i);
  return OSStatus(frame[4096] + 100);
}

TEST_F(MPTest, TaskRunsWithAUsableStackAndReportsItsEnd) {
  int tag = 0;
  MPTaskID id = nullptr;
  // The addresses of tag and id serve as recognisable words for the end message; id is also where
  // the new task's ID is stored.
  ASSERT_EQ(MPCreateTask(UseLargeStack, nullptr, 0x8000, done_, &tag, &id, 0, &id), noErr);
  void* p1 = nullptr;
  void* p2 = nullptr;
  void* p3 = nullptr;
  ASSERT_EQ(MPWaitOnQueue(done_, &p1, &p2, &p3, kDurationForever), noErr);
  EXPECT_EQ(p1, &tag);
  EXPECT_EQ(p2, &id);
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(p3), 100);
  EXPECT_EQ(MPTerminateTask(id, 0), kMPInvalidIDErr) << "a finished task is gone";
}

TEST_F(MPTest, TaskClearingItsOwnIDIsNotOverwrittenByTheCreator) {
  // An owner record's task field: set through MPCreateTask, cleared by the
  // task itself just before it ends. The creator must not store it later.
  struct Owner {
    MPTaskID task;  // the running task, 0 once it has ended
  };
  // The outcome depends on how the two threads interleave, so one round could pass by luck.
  for (int round = 0; round < 50; ++round) {
    Owner owner{nullptr};
    MPTaskID seenInside = nullptr;
    Job job{[&] {
      seenInside = MPCurrentTaskID();
      // The ID must already be stored when the task's code begins, so the creator has to write it
      // before letting the task run.
      EXPECT_EQ(owner.task, seenInside);
      owner.task = nullptr;
      return OSStatus(noErr);
    }};
    ASSERT_EQ(MPCreateTask(RunJob, &job, 0x4000, done_, nullptr, nullptr, 0, &owner.task), noErr);
    (void)AwaitEnd(done_);
    EXPECT_NE(seenInside, nullptr);
    EXPECT_NE(seenInside, MPCurrentTaskID());
    EXPECT_EQ(owner.task, nullptr);
  }
  EXPECT_EQ(MPCurrentTaskID(), MPCurrentTaskID());
}

TEST_F(MPTest, BadTaskArgumentsAreRefused) {
  MPTaskID id = nullptr;
  EXPECT_EQ(MPCreateTask(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, &id), paramErr);
  MPQueueID gone = nullptr;
  ASSERT_EQ(MPCreateQueue(&gone), noErr);
  ASSERT_EQ(MPDeleteQueue(gone), noErr);
  // A dead notification queue is refused at creation, so no task starts whose end could not be
  // delivered.
  EXPECT_EQ(MPCreateTask(UseLargeStack, nullptr, 0, gone, nullptr, nullptr, 0, &id), kMPInvalidIDErr);
}

TEST_F(MPTest, CriticalRegionIsRecursiveForItsOwnerAndTimesOutForOthers) {
  MPCriticalRegionID region = nullptr;
  ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
  ASSERT_EQ(MPEnterCriticalRegion(region, kDurationImmediate), noErr);
  // Entering twice means two exits are needed before the region is free.
  ASSERT_EQ(MPEnterCriticalRegion(region, kDurationImmediate), noErr);  // the owner again

  for (Duration limit : {kDurationImmediate, Duration(20), Duration(-1000)}) {
    Job other{[&] { return MPEnterCriticalRegion(region, limit); }};
    StartJob(other, done_);
    EXPECT_EQ(AwaitEnd(done_), kMPTimeoutErr) << limit;
  }
  Job stranger{[&] { return MPExitCriticalRegion(region); }};
  StartJob(stranger, done_);
  EXPECT_EQ(AwaitEnd(done_), kMPInsufficientResourcesErr) << "only the owner may leave";

  ASSERT_EQ(MPExitCriticalRegion(region), noErr);
  Job stillHeld{[&] { return MPEnterCriticalRegion(region, kDurationImmediate); }};
  StartJob(stillHeld, done_);
  EXPECT_EQ(AwaitEnd(done_), kMPTimeoutErr) << "one exit of two leaves it held";

  ASSERT_EQ(MPExitCriticalRegion(region), noErr);
  EXPECT_EQ(MPExitCriticalRegion(region), kMPInsufficientResourcesErr);
  // Both calls run in one task, because a region can be left only by the task that entered it.
  Job enterAndLeave{[&] {
    const OSStatus err = MPEnterCriticalRegion(region, kDurationImmediate);
    return err != noErr ? err : MPExitCriticalRegion(region);
  }};
  StartJob(enterAndLeave, done_);
  EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
}

TEST_F(MPTest, CriticalRegionExcludesTasksAndWakesWaitersOnDelete) {
  MPCriticalRegionID region = nullptr;
  ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
  // A plain long on purpose: without exclusion, increments from different tasks would overwrite
  // each other and the total would fall short of 4 * 5000 = 20000.
  long counter = 0;  // guarded by the region only
  constexpr int kTasks = 4;
  constexpr int kRounds = 5000;
  Job worker{[&] {
    for (int i = 0; i < kRounds; ++i) {
      if (MPEnterCriticalRegion(region, kDurationForever) != noErr) return OSStatus(-1);
      ++counter;
      if (MPExitCriticalRegion(region) != noErr) return OSStatus(-2);
    }
    return OSStatus(noErr);
  }};
  // All four tasks share one Job. That works because the body changes nothing of its own but the
  // local i.
  for (int t = 0; t < kTasks; ++t) StartJob(worker, done_);
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(counter, long(kTasks) * kRounds);

  // Held here so that the waiter blocks; the region is then deleted while still owned, which must
  // succeed and wake the waiter.
  ASSERT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
  Job waiter{[&] { return MPEnterCriticalRegion(region, kDurationForever); }};
  StartJob(waiter, done_);
  AwaitCount([&] { return mp_detail::RegionWaiterCount(region); }, 1);
  EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
  EXPECT_EQ(AwaitEnd(done_), kMPDeletedErr);
}

TEST_F(MPTest, SemaphoreCountsUpToItsMaximum) {
  MPSemaphoreID s = nullptr;
  // The maximum comes first, so this asks for an initial count of 2 with a maximum of 1.
  EXPECT_EQ(MPCreateSemaphore(1, 2, &s), paramErr);
  ASSERT_EQ(MPCreateSemaphore(2, 0, &s), noErr);
  EXPECT_EQ(MPWaitOnSemaphore(s, kDurationImmediate), kMPTimeoutErr);
  EXPECT_EQ(MPSignalSemaphore(s), noErr);
  EXPECT_EQ(MPSignalSemaphore(s), noErr);
  // A signal at the maximum is refused and adds nothing, so exactly two of the following waits
  // succeed and the third times out.
  EXPECT_EQ(MPSignalSemaphore(s), kMPInsufficientResourcesErr);
  EXPECT_EQ(MPWaitOnSemaphore(s, kDurationImmediate), noErr);
  EXPECT_EQ(MPWaitOnSemaphore(s, 10), noErr);
  EXPECT_EQ(MPWaitOnSemaphore(s, 10), kMPTimeoutErr);

  Job signaller{[&] { return MPSignalSemaphore(s); }};
  StartJob(signaller, done_);
  // Holds whichever comes first: a signal sent before the wait stays counted.
  EXPECT_EQ(MPWaitOnSemaphore(s, kDurationForever), noErr);
  EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(MPDeleteSemaphore(s), noErr);
  EXPECT_EQ(MPSignalSemaphore(s), kMPInvalidIDErr);
}

TEST_F(MPTest, EventHandsOverAccumulatedFlagsOnce) {
  MPEventID e = nullptr;
  ASSERT_EQ(MPCreateEvent(&e), noErr);
  MPEventFlags flags = 0;
  EXPECT_EQ(MPWaitForEvent(e, &flags, kDurationImmediate), kMPTimeoutErr);
  ASSERT_EQ(MPSetEvent(e, 0x1), noErr);
  // Flags gather by OR, 0x1 | 0x4 = 0x5, and the successful wait clears them, so the next wait
  // times out.
  ASSERT_EQ(MPSetEvent(e, 0x4), noErr);
  EXPECT_EQ(MPWaitForEvent(e, &flags, kDurationImmediate), noErr);
  EXPECT_EQ(flags, 0x5u);
  EXPECT_EQ(MPWaitForEvent(e, &flags, 5), kMPTimeoutErr);

  Job setter{[&] { return MPSetEvent(e, 0x80); }};
  StartJob(setter, done_);
  EXPECT_EQ(MPWaitForEvent(e, &flags, kDurationForever), noErr);
  EXPECT_EQ(flags, 0x80u);
  EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(MPDeleteEvent(e), noErr);
}

TEST_F(MPTest, DelayUntilSleepsInRealTimeWhileTheVirtualClockStandsStill) {
  UseVirtualClock(1600000000.0);
  // Under the virtual clock UpTime stays at 0 until it is advanced, so this deadline is five
  // milliseconds ahead of a clock that does not move.
  AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), DurationToAbsolute(5));
  EXPECT_EQ(MPDelayUntil(&until), noErr);  // would never return if it waited for UpTime
  EXPECT_EQ(UpTime(), 0u);
  AbsoluteTime past = 0;
  // Moves UpTime to one second, which puts the deadline of 0 in the past.
  AdvanceVirtualClock(1.0);
  EXPECT_EQ(MPDelayUntil(&past), noErr);
  EXPECT_EQ(MPDelayUntil(nullptr), paramErr);
  // MPTest does not restore the clock, so the test has to do it itself.
  UseRealClock();
}

// ---- Atomics -------------------------------------------------------------------

TEST(AtomicTest, ArithmeticAndBitOperationsReturnTheOldValue) {
  struct Case {
    const char* name;
    UInt32 start;
    std::function<UInt32(UInt32*)> op;
    // The old word, except for CompareAndSwap, which reports 1 when it swapped and 0 when it did
    // not.
    UInt32 returned;
    UInt32 after;
  };
  // In the ring index row 1030 & 1023 leaves 6 in memory, yet the caller gets 1030 back and must
  // mask it again to obtain the index.
  const Case cases[] = {
      {"add", 10, [](UInt32* w) { return UInt32(AddAtomic(5, reinterpret_cast<SInt32*>(w))); }, 10, 15},
      {"add negative", 10, [](UInt32* w) { return UInt32(AddAtomic(-12, reinterpret_cast<SInt32*>(w))); }, 10, UInt32(-2)},
      {"add wraps", 0x7FFFFFFF, [](UInt32* w) { return UInt32(AddAtomic(1, reinterpret_cast<SInt32*>(w))); }, 0x7FFFFFFF, 0x80000000},
      {"increment", 41, [](UInt32* w) { return UInt32(IncrementAtomic(reinterpret_cast<SInt32*>(w))); }, 41, 42},
      {"decrement", 0, [](UInt32* w) { return UInt32(DecrementAtomic(reinterpret_cast<SInt32*>(w))); }, 0, 0xFFFFFFFF},
      {"and (ring index)", 1030, [](UInt32* w) { return BitAndAtomic(1023, w); }, 1030, 6},
      {"and (fetch and clear)", 0x93, [](UInt32* w) { return BitAndAtomic(0, w); }, 0x93, 0},
      {"and (bit clear)", 0x93, [](UInt32* w) { return BitAndAtomic(~0x80u, w); }, 0x93, 0x13},
      {"or", 0x1, [](UInt32* w) { return BitOrAtomic(0x6, w); }, 0x1, 0x7},
      {"xor", 0xF0F0, [](UInt32* w) { return BitXorAtomic(0xFF00, w); }, 0xF0F0, 0x0FF0},
      {"swap when equal", 5, [](UInt32* w) { return UInt32(CompareAndSwap(5, 9, w)); }, 1, 9},
      {"no swap when different", 6, [](UInt32* w) { return UInt32(CompareAndSwap(5, 9, w)); }, 0, 6},
  };
  for (const Case& c : cases) {
    UInt32 word = c.start;
    EXPECT_EQ(c.op(&word), c.returned) << c.name;
    EXPECT_EQ(word, c.after) << c.name;
  }
}

TEST(AtomicTest, TestAndSetCountsBitsFromTheHighBitOfEachByte) {
  struct Case {
    UInt32 bit;
    size_t byte;
    UInt8 mask;
  };
  // Bit n lives in byte n / 8 under the mask 0x80 >> (n % 8): bit 9 is in byte 1 with 0x80 >> 1 =
  // 0x40.
  const Case cases[] = {{0, 0, 0x80}, {7, 0, 0x01}, {9, 1, 0x40}, {31, 3, 0x01}};
  for (const Case& c : cases) {
    alignas(4) UInt8 bytes[4] = {};
    EXPECT_FALSE(TestAndSet(c.bit, bytes)) << c.bit;
    EXPECT_EQ(bytes[c.byte], c.mask) << c.bit;
    EXPECT_TRUE(TestAndSet(c.bit, bytes)) << c.bit;
    EXPECT_TRUE(TestAndClear(c.bit, bytes)) << c.bit;
    EXPECT_EQ(bytes[c.byte], 0) << c.bit;
    EXPECT_FALSE(TestAndClear(c.bit, bytes)) << c.bit;
  }
}

TEST_F(MPTest, AtomicAddHandsEveryTaskDistinctOldValuesUnderContention) {
  constexpr int kTasks = 8;
  constexpr int kAdds = 20000;
  SInt32 shared = 0;
  UInt32 bits = 0;
  std::vector<std::vector<SInt32>> seen(kTasks);
  std::vector<UInt32> orSeen(kTasks);
  std::vector<Job> jobs;
  jobs.reserve(kTasks);
  for (int t = 0; t < kTasks; ++t) {
    // t is captured by value because the loop variable has changed or gone by the time the task
    // runs. Each task writes only its own slots of seen and orSeen, so these need no lock.
    jobs.push_back(Job{[&, t] {
      seen[t].reserve(kAdds);
      for (int i = 0; i < kAdds; ++i) seen[t].push_back(AddAtomic(1, &shared));
      orSeen[t] = BitOrAtomic(1u << t, &bits);
      return OSStatus(noErr);
    }});
  }
  // Tasks start once the vector is complete, since their Jobs must not move afterwards.
  for (Job& j : jobs) StartJob(j, done_);
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(AwaitEnd(done_), noErr);
  EXPECT_EQ(shared, kTasks * kAdds);
  std::vector<SInt32> all;
  for (const auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // 8 * 20000 adds must hand out 0 to 159999 without gaps or repeats; two tasks reading the same
  // old value would leave a duplicate.
  for (SInt32 i = 0; i < SInt32(all.size()); ++i) ASSERT_EQ(all[size_t(i)], i) << "each old value once";
  EXPECT_EQ(bits, (1u << kTasks) - 1);
  // Only the task's own bit is certain to be clear; the others depend on which tasks came before.
  for (int t = 0; t < kTasks; ++t) EXPECT_EQ(orSeen[t] & (1u << t), 0u) << "old value is from before";
}

}  // namespace
