// Shared machinery of the Multiprocessing Services implementation: the ID
// registry and timeout deadlines. Internal to platform/system.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "MacTypes.h"
#include "Multiprocessing.h"

namespace mp_detail {

// A fresh ID value, never handed out before in this process (IDs of every
// kind share one sequence, so an ID of one kind is never valid as another).
std::uintptr_t NextID();

// The live objects of one kind by ID. Lookups hand out shared ownership, so
// an object stays valid for a task still waiting on it after its deletion.
// Entries are never destroyed at exit, since detached tasks may outlive main.
template <class T>
class Registry {
 public:
  std::uintptr_t Add(std::shared_ptr<T> object) {
    const std::uintptr_t id = NextID();
    std::lock_guard lock(mutex_);
    objects_.emplace(id, std::move(object));
    return id;
  }
  std::shared_ptr<T> Find(std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
  }
  // Takes the object out of the registry; null when the ID is unknown.
  std::shared_ptr<T> Remove(std::uintptr_t id) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(id);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;  // guards objects_
  std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

// The registry of one kind, created on first use and never destroyed.
template <class T>
Registry<T>& RegistryOf() {
  static auto* registry = new Registry<T>;
  return *registry;
}

template <class ID>
std::uintptr_t ToKey(ID id) { return reinterpret_cast<std::uintptr_t>(id); }

template <class ID>
ID FromKey(std::uintptr_t key) { return reinterpret_cast<ID>(key); }

// Whether `queue` names a live queue.
bool QueueExists(MPQueueID queue);

// Tasks blocked in MPWaitOnQueue / MPEnterCriticalRegion right now (0 for an
// unknown ID); lets tests wait until a task is really blocked.
ItemCount QueueWaiterCount(MPQueueID queue);
ItemCount RegionWaiterCount(MPCriticalRegionID region);

// When a wait with `timeout` gives up (real time); none for kDurationForever.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
Deadline DeadlineFor(Duration timeout);

// Waits on `cv` until `ready()` or the deadline; true when ready.
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               const Deadline& deadline, Pred ready) {
  if (!deadline) {
    cv.wait(lock, ready);
    return true;
  }
  // A deadline already past (an immediate wait) only looks: it must not
  // enter the kernel, as a wait on an expired time still would.
  if (ready()) return true;
  if (std::chrono::steady_clock::now() >= *deadline) return false;
  return cv.wait_until(lock, *deadline, ready);
}

}  // namespace mp_detail
