// Message queues: FIFOs of three pointer-sized words with blocking waits.
#include <new>
#include <vector>

#include "MPInternal.h"
#include "Multiprocessing.h"

using namespace mp_detail;

namespace {

struct Message {
  void* p1;  // first word
  void* p2;  // second word
  void* p3;  // third word
};

// A FIFO in a circular buffer that grows only when full, so a reserve made
// up front means later posts never allocate.
class MessageRing {
 public:
  bool empty() const { return count_ == 0; }
  // Makes room for `total` messages at once; may throw std::bad_alloc.
  void Reserve(size_t total) {
    if (total <= slots_.size()) return;
    std::vector<Message> grown(total);
    for (size_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) % slots_.size()];
    slots_ = std::move(grown);
    head_ = 0;
  }
  // May throw std::bad_alloc when the ring is full and can't grow.
  void Push(const Message& m) {
    if (count_ == slots_.size()) Reserve(slots_.empty() ? 16 : slots_.size() * 2);
    slots_[(head_ + count_) % slots_.size()] = m;
    ++count_;
  }
  Message Pop() {
    const Message m = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return m;
  }
  size_t size() const { return count_; }
  void Clear() { head_ = count_ = 0; }

 private:
  std::vector<Message> slots_;  // capacity; slots_[head_] is the oldest message
  size_t head_ = 0;             // index of the oldest message
  size_t count_ = 0;            // messages held
};

struct Queue {
  std::mutex mutex;                 // guards everything below
  std::condition_variable arrived;  // signalled on each post and on deletion
  MessageRing messages;             // oldest first
  ItemCount waiters = 0;            // tasks blocked in MPWaitOnQueue
  bool deleted = false;             // set once by MPDeleteQueue
};

std::shared_ptr<Queue> FindQueue(MPQueueID id) { return RegistryOf<Queue>().Find(ToKey(id)); }

}  // namespace

namespace mp_detail {
bool QueueExists(MPQueueID queue) { return FindQueue(queue) != nullptr; }

ItemCount QueueWaiterCount(MPQueueID queue) {
  const std::shared_ptr<Queue> q = FindQueue(queue);
  if (!q) return 0;
  std::lock_guard lock(q->mutex);
  return q->waiters;
}
}  // namespace mp_detail

OSStatus MPCreateQueue(MPQueueID* queue) {
  if (queue == nullptr) return paramErr;
  try {
    *queue = FromKey<MPQueueID>(RegistryOf<Queue>().Add(std::make_shared<Queue>()));
  } catch (const std::bad_alloc&) {
    return kMPInsufficientResourcesErr;
  }
  return noErr;
}

OSStatus MPDeleteQueue(MPQueueID queue) {
  const std::shared_ptr<Queue> q = RegistryOf<Queue>().Remove(ToKey(queue));
  if (!q) return kMPInvalidIDErr;
  {
    std::lock_guard lock(q->mutex);
    q->deleted = true;
    q->messages.Clear();
  }
  q->arrived.notify_all();
  return noErr;
}

OSStatus MPNotifyQueue(MPQueueID queue, void* param1, void* param2, void* param3) {
  const std::shared_ptr<Queue> q = FindQueue(queue);
  if (!q) return kMPInvalidIDErr;
  {
    std::lock_guard lock(q->mutex);
    if (q->deleted) return kMPDeletedErr;
    try {
      q->messages.Push({param1, param2, param3});
    } catch (const std::bad_alloc&) {
      return kMPInsufficientResourcesErr;
    }
  }
  q->arrived.notify_one();
  return noErr;
}

OSStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3,
                       Duration timeout) {
  const std::shared_ptr<Queue> q = FindQueue(queue);
  if (!q) return kMPInvalidIDErr;
  const auto readyNow = [&] { return q->deleted || !q->messages.empty(); };
  std::unique_lock lock(q->mutex);
  bool ready = readyNow();
  // An immediate wait only looks: it never blocks, nor enters the kernel.
  if (!ready && timeout != kDurationImmediate) {
    const Deadline deadline = DeadlineFor(timeout);
    ++q->waiters;
    ready = WaitUntil(q->arrived, lock, deadline, readyNow);
    --q->waiters;
  }
  if (q->deleted) return kMPDeletedErr;
  if (!ready) return kMPTimeoutErr;
  const Message m = q->messages.Pop();
  if (param1 != nullptr) *param1 = m.p1;
  if (param2 != nullptr) *param2 = m.p2;
  if (param3 != nullptr) *param3 = m.p3;
  return noErr;
}

OSStatus MPSetQueueReserve(MPQueueID queue, ItemCount count) {
  const std::shared_ptr<Queue> q = FindQueue(queue);
  if (!q) return kMPInvalidIDErr;
  std::lock_guard lock(q->mutex);
  if (q->deleted) return kMPDeletedErr;
  // Room for `count` messages beyond those waiting now: posting them won't allocate.
  try {
    q->messages.Reserve(q->messages.size() + count);
  } catch (const std::bad_alloc&) {
    return kMPInsufficientResourcesErr;
  }
  return noErr;
}
