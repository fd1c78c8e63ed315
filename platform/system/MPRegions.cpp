// Critical regions: timed mutexes that the owning task may enter again.
#include "MPInternal.h"
#include "Multiprocessing.h"

using namespace mp_detail;

namespace {

struct Region {
  std::mutex mutex;                // guards everything below
  std::condition_variable freed;   // signalled when the region is left or deleted
  MPTaskID owner = nullptr;        // the task inside, or null
  UInt64 depth = 0;                // the owner's enters not yet matched by exits
  ItemCount waiters = 0;           // tasks blocked in MPEnterCriticalRegion
  bool deleted = false;            // set once by MPDeleteCriticalRegion
};

std::shared_ptr<Region> FindRegion(MPCriticalRegionID id) {
  return RegistryOf<Region>().Find(ToKey(id));
}

}  // namespace

namespace mp_detail {
ItemCount RegionWaiterCount(MPCriticalRegionID region) {
  const std::shared_ptr<Region> r = FindRegion(region);
  if (!r) return 0;
  std::lock_guard lock(r->mutex);
  return r->waiters;
}
}  // namespace mp_detail

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* region) {
  if (region == nullptr) return paramErr;
  *region = FromKey<MPCriticalRegionID>(RegistryOf<Region>().Add(std::make_shared<Region>()));
  return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID region) {
  const std::shared_ptr<Region> r = RegistryOf<Region>().Remove(ToKey(region));
  if (!r) return kMPInvalidIDErr;
  {
    std::lock_guard lock(r->mutex);
    r->deleted = true;
  }
  r->freed.notify_all();
  return noErr;
}

// The regions themselves are what the analysis checks others against.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID region, Duration timeout)
    NO_THREAD_SAFETY_ANALYSIS {
  const std::shared_ptr<Region> r = FindRegion(region);
  if (!r) return kMPInvalidIDErr;
  const MPTaskID me = MPCurrentTaskID();
  const Deadline deadline = DeadlineFor(timeout);
  std::unique_lock lock(r->mutex);
  if (r->deleted) return kMPDeletedErr;
  if (r->owner == me) {
    ++r->depth;
    return noErr;
  }
  ++r->waiters;
  const bool free = WaitUntil(r->freed, lock, deadline, [&] { return r->deleted || r->owner == nullptr; });
  --r->waiters;
  if (r->deleted) return kMPDeletedErr;
  if (!free) return kMPTimeoutErr;
  r->owner = me;
  r->depth = 1;
  return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID region) NO_THREAD_SAFETY_ANALYSIS {
  const std::shared_ptr<Region> r = FindRegion(region);
  if (!r) return kMPInvalidIDErr;
  const MPTaskID me = MPCurrentTaskID();
  {
    std::lock_guard lock(r->mutex);
    if (r->owner != me) return kMPInsufficientResourcesErr;
    if (--r->depth > 0) return noErr;
    r->owner = nullptr;
  }
  r->freed.notify_one();
  return noErr;
}
