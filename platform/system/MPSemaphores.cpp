// Counting semaphores and event flag words.
#include "MPInternal.h"
#include "Multiprocessing.h"

using namespace mp_detail;

namespace {

// Both kinds of object live in a registry and are reached by ID, and each call holds a shared_ptr
// while it works, so a deletion can't free an object in use. State changes under the object's own
// mutex, and the wake-up follows once that lock is dropped. Signalling raises a count that one
// wait lowers by one, while setting an event merges bits that one wait takes together. Deletion
// unregisters the object first, then marks it and wakes all its waiters.
struct Semaphore {
  std::mutex mutex;                 // guards everything below
  std::condition_variable changed;  // signalled on each signal and on deletion
  MPSemaphoreCount value = 0;       // current count
  MPSemaphoreCount maximum = 0;     // the count never exceeds this
  bool deleted = false;             // set once by MPDeleteSemaphore
};

struct Event {
  std::mutex mutex;                 // guards everything below
  std::condition_variable changed;  // signalled on each set and on deletion
  MPEventFlags flags = 0;           // flags set and not yet taken
  bool deleted = false;             // set once by MPDeleteEvent
};

// Marks a removed object deleted and wakes its waiters.
template <class T>
OSStatus DeleteObject(std::uintptr_t key) {
  // Removal comes first, so later lookups and a second delete get kMPInvalidIDErr; only calls that
  // already hold the object can see the flag set below.
  const std::shared_ptr<T> object = RegistryOf<T>().Remove(key);
  if (!object) return kMPInvalidIDErr;
  {
    std::lock_guard lock(object->mutex);
    object->deleted = true;
  }
  object->changed.notify_all();
  return noErr;
}

}  // namespace

OSStatus MPCreateSemaphore(MPSemaphoreCount maximumValue, MPSemaphoreCount initialValue,
                           MPSemaphoreID* semaphore) {
  if (semaphore == nullptr || initialValue > maximumValue) return paramErr;
  auto s = std::make_shared<Semaphore>();
  // Both fields are filled in before Add publishes the object, so no other thread meets a
  // half-made semaphore.
  s->value = initialValue;
  s->maximum = maximumValue;
  *semaphore = FromKey<MPSemaphoreID>(RegistryOf<Semaphore>().Add(std::move(s)));
  return noErr;
}

OSStatus MPDeleteSemaphore(MPSemaphoreID semaphore) { return DeleteObject<Semaphore>(ToKey(semaphore)); }

OSStatus MPSignalSemaphore(MPSemaphoreID semaphore) {
  const std::shared_ptr<Semaphore> s = RegistryOf<Semaphore>().Find(ToKey(semaphore));
  if (!s) return kMPInvalidIDErr;
  {
    std::lock_guard lock(s->mutex);
    if (s->value >= s->maximum) return kMPInsufficientResourcesErr;
    ++s->value;
  }
  s->changed.notify_one();
  return noErr;
}

OSStatus MPWaitOnSemaphore(MPSemaphoreID semaphore, Duration timeout) {
  const std::shared_ptr<Semaphore> s = RegistryOf<Semaphore>().Find(ToKey(semaphore));
  if (!s) return kMPInvalidIDErr;
  // Fixed before the lock is taken, so time spent getting the mutex counts against the timeout.
  const Deadline deadline = DeadlineFor(timeout);
  std::unique_lock lock(s->mutex);
  const bool ready = WaitUntil(s->changed, lock, deadline, [&] { return s->deleted || s->value > 0; });
  // Deletion is tested first and wins even when the count is above zero.
  if (s->deleted) return kMPDeletedErr;
  if (!ready) return kMPTimeoutErr;
  --s->value;
  return noErr;
}

OSStatus MPCreateEvent(MPEventID* event) {
  if (event == nullptr) return paramErr;
  *event = FromKey<MPEventID>(RegistryOf<Event>().Add(std::make_shared<Event>()));
  return noErr;
}

OSStatus MPDeleteEvent(MPEventID event) { return DeleteObject<Event>(ToKey(event)); }

OSStatus MPSetEvent(MPEventID event, MPEventFlags flags) {
  const std::shared_ptr<Event> e = RegistryOf<Event>().Find(ToKey(event));
  if (!e) return kMPInvalidIDErr;
  {
    std::lock_guard lock(e->mutex);
    // Sets made before a wait merge: 1 and then 4 leave 5, which a single wait takes whole.
    e->flags |= flags;
  }
  e->changed.notify_one();
  return noErr;
}

OSStatus MPWaitForEvent(MPEventID event, MPEventFlags* flags, Duration timeout) {
  const std::shared_ptr<Event> e = RegistryOf<Event>().Find(ToKey(event));
  if (!e) return kMPInvalidIDErr;
  const Deadline deadline = DeadlineFor(timeout);
  std::unique_lock lock(e->mutex);
  const bool ready = WaitUntil(e->changed, lock, deadline, [&] { return e->deleted || e->flags != 0; });
  if (e->deleted) return kMPDeletedErr;
  if (!ready) return kMPTimeoutErr;
  if (flags != nullptr) *flags = e->flags;
  e->flags = 0;
  return noErr;
}
