// Tasks as detached POSIX threads, task IDs, sleeping and the ID sequence.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "DateTimeUtils.h"
#include "MPInternal.h"
#include "Multiprocessing.h"

namespace mp_detail {

std::uintptr_t NextID() {
  // Multiples of 16 starting well above 0, so no ID is null or looks small.
  static std::atomic<std::uintptr_t> next{0x10000};
  return next.fetch_add(16);
}

Deadline DeadlineFor(Duration timeout) {
  if (timeout == kDurationForever) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (timeout >= 0) return now + std::chrono::milliseconds(timeout);
  return now + std::chrono::microseconds(-std::int64_t(timeout));
}

}  // namespace mp_detail

using namespace mp_detail;

namespace {

// A live task; the registry holds it from creation until its entry returns.
struct TaskRecord {};

// Everything the new thread needs; owned by the thread once it starts.
struct TaskStart {
  TaskProc entry;           // the task's code
  void* parameter;          // its argument
  MPTaskID id;              // its ID
  MPQueueID notifyQueue;    // where the end is announced, or null
  void* termination1;       // first word of that message
  void* termination2;       // second word of that message
};

thread_local MPTaskID tCurrentTask = nullptr;

void* RunTask(void* arg) {
  std::unique_ptr<TaskStart> start(static_cast<TaskStart*>(arg));
  tCurrentTask = start->id;
  const OSStatus result = start->entry(start->parameter);
  RegistryOf<TaskRecord>().Remove(ToKey(start->id));
  if (start->notifyQueue != nullptr) {
    // The queue may be gone by now; nobody is left to tell then.
    (void)MPNotifyQueue(start->notifyQueue, start->termination1, start->termination2,
                        reinterpret_cast<void*>(std::intptr_t(result)));
  }
  return nullptr;
}

size_t StackSizeFor(ByteCount requested) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t size = requested > kMPMinimumTaskStack ? requested : kMPMinimumTaskStack;
  return (size + page - 1) / page * page;
}

}  // namespace

Boolean MPLibraryIsLoaded() { return kTrue; }

OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount stackSize,
                      MPQueueID notifyQueue, void* terminationParameter1,
                      void* terminationParameter2, MPTaskOptions options, MPTaskID* task) {
  if (entryPoint == nullptr) return paramErr;
  if (notifyQueue != nullptr && !QueueExists(notifyQueue)) return kMPInvalidIDErr;
  const MPTaskID id = FromKey<MPTaskID>(RegistryOf<TaskRecord>().Add(std::make_shared<TaskRecord>()));
  // The ID is stored before the thread starts: a task may clear the caller's
  // copy of its own ID as it ends, which must not be overwritten afterwards.
  if (task != nullptr) *task = id;
  auto start = std::make_unique<TaskStart>(TaskStart{entryPoint, parameter, id, notifyQueue,
                                                     terminationParameter1, terminationParameter2});
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return kMPInsufficientResourcesErr;
  int err = pthread_attr_setstacksize(&attr, StackSizeFor(stackSize));
  if (err == 0) err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  if (err == 0) err = pthread_create(&thread, &attr, RunTask, start.get());
  pthread_attr_destroy(&attr);
  if (err != 0) {
    RegistryOf<TaskRecord>().Remove(ToKey(id));
    if (task != nullptr) *task = nullptr;
    return kMPInsufficientResourcesErr;
  }
  start.release();  // the thread owns it now
  return noErr;
}

OSStatus MPTerminateTask(MPTaskID task, OSStatus terminationStatus) {
  return RegistryOf<TaskRecord>().Find(ToKey(task)) ? OSStatus(unimpErr) : OSStatus(kMPInvalidIDErr);
}

MPTaskID MPCurrentTaskID() {
  if (tCurrentTask == nullptr) tCurrentTask = FromKey<MPTaskID>(NextID());
  return tCurrentTask;
}

void MPYield() { sched_yield(); }

Boolean MPTaskIsPreemptive(MPTaskID task) { return kTrue; }

OSStatus MPDelayUntil(AbsoluteTime* expirationTime) {
  if (expirationTime == nullptr) return paramErr;
  const AbsoluteTime now = UpTime();
  if (*expirationTime > now) MPSleepNanoseconds(*expirationTime - now);
  return noErr;
}

void MPSleepNanoseconds(UInt64 nanoseconds) {
  constexpr UInt64 kNanosPerSecond = 1000000000u;
  timespec left{time_t(nanoseconds / kNanosPerSecond), long(nanoseconds % kNanosPerSecond)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
