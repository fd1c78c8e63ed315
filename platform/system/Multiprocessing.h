// Multiprocessing Services on POSIX threads, and the atomic word operations.
//
// Tasks are detached threads; queues are blocking FIFOs of three
// pointer-sized words; critical regions are timed mutexes that the owning
// task may enter again (each enter needs its exit); semaphores and events are
// counters and flag words behind a condition variable.
//
// Timeouts are Durations: kDurationImmediate looks without waiting, > 0 is
// milliseconds, < 0 microseconds, kDurationForever waits without limit. A wait
// that runs out returns kMPTimeoutErr. Waits between threads use real time,
// never the virtual process clock, so a test that holds the virtual clock
// still can't hang a task.
//
// Object IDs are handles into a registry: an ID that was deleted (or never
// created) gives kMPInvalidIDErr, never a crash. Deleting a queue, region,
// semaphore or event wakes every task waiting on it with kMPDeletedErr.
// Every call may be made from any thread.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"
#include "ThreadSafety.h"

using MPTaskID = struct OpaqueMPTaskID*;
using MPQueueID = struct OpaqueMPQueueID*;
// A region is a lock to clang's thread-safety analysis: fields may be
// GUARDED_BY one.
struct CAPABILITY("critical region") OpaqueMPCriticalRegionID;
using MPCriticalRegionID = OpaqueMPCriticalRegionID*;
using MPSemaphoreID = struct OpaqueMPSemaphoreID*;
using MPEventID = struct OpaqueMPEventID*;

using MPSemaphoreCount = ItemCount;
using MPEventFlags = UInt32;
using MPTaskOptions = UInt32;

// A task's entry point; its result is the task's termination status.
using TaskProc = OSStatus (*)(void* parameter);

// The smallest stack a task gets, whatever it asks for: a request sized for
// the Mac (4, 16 or 32 KB) is too small here, since the thread's static TLS
// (large under the sanitizers) is carved out of the same allocation and the
// C library's formatting calls need more, so every task gets at least the
// usual Linux thread stack. Only the pages used are ever committed.
inline constexpr ByteCount kMPMinimumTaskStack = 8 * 1024 * 1024;

// ---- Library ----------------------------------------------------------------

// Always true: the services are part of the platform.
[[nodiscard]] Boolean MPLibraryIsLoaded();

// ---- Tasks ------------------------------------------------------------------

// Starts `entryPoint(parameter)` on a new thread with a stack of at least
// max(stackSize, kMPMinimumTaskStack) bytes (0 = the default). When the entry
// returns and `notifyQueue` is not null, the message (terminationParameter1,
// terminationParameter2, the entry's result) is posted to it. `options` is
// ignored. `task` receives the new task's ID (may be null).
// kMPInsufficientResourcesErr when no thread could be made; kMPInvalidIDErr
// for a notify queue that doesn't exist; paramErr for a null entry point.
[[nodiscard]] OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount stackSize,
                                    MPQueueID notifyQueue, void* terminationParameter1,
                                    void* terminationParameter2, MPTaskOptions options,
                                    MPTaskID* task);

// Threads cannot be stopped from outside safely, so a task ends only by
// returning from its entry point: unimpErr for a live task, kMPInvalidIDErr
// for an unknown or finished one.
[[nodiscard]] OSStatus MPTerminateTask(MPTaskID task, OSStatus terminationStatus);

// The calling task's ID; threads not started by MPCreateTask (the main
// thread) get a stable ID of their own on first call.
[[nodiscard]] MPTaskID MPCurrentTaskID();

void MPYield();

// Always true: every task is a preemptive thread.
[[nodiscard]] Boolean MPTaskIsPreemptive(MPTaskID task);

// ---- Queues -----------------------------------------------------------------

[[nodiscard]] OSStatus MPCreateQueue(MPQueueID* queue);
// Wakes every waiter with kMPDeletedErr; messages still queued are dropped.
[[nodiscard]] OSStatus MPDeleteQueue(MPQueueID queue);
// Appends the message (p1, p2, p3) at the tail.
[[nodiscard]] OSStatus MPNotifyQueue(MPQueueID queue, void* param1, void* param2, void* param3);
// Takes the message at the head (FIFO), waiting up to `timeout` for one. Each
// out pointer may be null to discard that word.
[[nodiscard]] OSStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3,
                                     Duration timeout);
// Sets aside room for `count` messages so that posting them cannot fail for
// want of memory.
[[nodiscard]] OSStatus MPSetQueueReserve(MPQueueID queue, ItemCount count);

// ---- Critical regions -------------------------------------------------------

[[nodiscard]] OSStatus MPCreateCriticalRegion(MPCriticalRegionID* region);
[[nodiscard]] OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region);
// Enters the region, waiting up to `timeout` while another task holds it.
// The holder may enter again without waiting; it must exit as many times.
// For the analysis the region is held when the result is noErr (tested as
// `if (MPEnterCriticalRegion(...))` or against 0, the forms it follows).
[[nodiscard]] OSStatus MPEnterCriticalRegion(MPCriticalRegionID region, Duration timeout)
    TRY_ACQUIRE(false, region);
// kMPInsufficientResourcesErr when the caller does not hold the region.
[[nodiscard]] OSStatus MPExitCriticalRegion(MPCriticalRegionID region) RELEASE(region);

// ---- Semaphores -------------------------------------------------------------

[[nodiscard]] OSStatus MPCreateSemaphore(MPSemaphoreCount maximumValue,
                                         MPSemaphoreCount initialValue, MPSemaphoreID* semaphore);
[[nodiscard]] OSStatus MPDeleteSemaphore(MPSemaphoreID semaphore);
// kMPInsufficientResourcesErr when the count is already at its maximum.
[[nodiscard]] OSStatus MPSignalSemaphore(MPSemaphoreID semaphore);
[[nodiscard]] OSStatus MPWaitOnSemaphore(MPSemaphoreID semaphore, Duration timeout);

// ---- Events -----------------------------------------------------------------

[[nodiscard]] OSStatus MPCreateEvent(MPEventID* event);
[[nodiscard]] OSStatus MPDeleteEvent(MPEventID event);
// ORs `flags` into the event's flag word and wakes a waiter.
[[nodiscard]] OSStatus MPSetEvent(MPEventID event, MPEventFlags flags);
// Waits up to `timeout` for a non-zero flag word, then takes it (the word
// returns to 0). `flags` may be null.
[[nodiscard]] OSStatus MPWaitForEvent(MPEventID event, MPEventFlags* flags, Duration timeout);

// ---- Sleeping ---------------------------------------------------------------

// Blocks until UpTime() reaches *expirationTime. The distance from now is
// slept in real time, so a virtual clock standing still doesn't hang the
// caller. A time already past returns at once. paramErr for null.
[[nodiscard]] OSStatus MPDelayUntil(AbsoluteTime* expirationTime);

// Sleeps the calling thread for `nanoseconds` of real time.
void MPSleepNanoseconds(UInt64 nanoseconds);

// ---- Atomic word operations ---------------------------------------------------
//
// Each is one indivisible read-modify-write with full ordering, on a naturally
// aligned word that may also be shared between processes (shared memory); each
// returns the word's value from before the change, as on the Mac.

SInt32 AddAtomic(SInt32 amount, SInt32* address);
SInt32 IncrementAtomic(SInt32* address);
SInt32 DecrementAtomic(SInt32* address);
UInt32 BitAndAtomic(UInt32 mask, UInt32* address);
UInt32 BitOrAtomic(UInt32 mask, UInt32* address);
UInt32 BitXorAtomic(UInt32 mask, UInt32* address);

// Bit `bit` counts from the most significant bit of the byte at `address`
// (bit 0 is 0x80 of byte 0, bit 9 is 0x40 of byte 1). Sets (or clears) it and
// returns its previous state.
Boolean TestAndSet(UInt32 bit, void* address);
Boolean TestAndClear(UInt32 bit, void* address);

// Stores `newValue` when *address equals `oldValue`; true when it did.
Boolean CompareAndSwap(UInt32 oldValue, UInt32 newValue, UInt32* address);
