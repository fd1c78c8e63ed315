// FolderReadAhead: the walk's queued folders opened and read on threads of
// their own (see FolderSearchRHWalk.h).
#include <algorithm>
#include <cstring>
#include <system_error>

#include "FolderSearchRHWalk.h"

namespace {

// One fewer than the cores, within [1, most].
size_t HelpersFor(size_t most) {
  const size_t cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, most);
}

}  // namespace

FolderReadAhead::FolderReadAhead(ItemCount batchItems) : batchItems_(batchItems) {}

bool FolderReadAhead::StartHelpers() {
  if (startTried_) return !helpers_.empty();
  startTried_ = true;
  const size_t wanted = HelpersFor(kMaxHelpers);
  helpers_.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    try {
      helpers_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those running do the work (with none, the walk)
    }
  }
  return !helpers_.empty();
}

FolderReadAhead::~FolderReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  for (const std::unique_ptr<Slot>& slot : slots_)
    if (slot->iterator != nullptr) (void)FSCloseIterator(slot->iterator);
}

void FolderReadAhead::AskAhead(ScanFolderQueue* queue) {
  // Started with the first folder there is to ask for: a walk of one folder
  // starts no thread.
  if (queue->head == nullptr || !StartHelpers()) return;
  size_t asked = 0;
  size_t idle = 0;
  {
    std::lock_guard lock(mutex_);
    // The entries asked for are always the first ones of the queue (the walk
    // takes entries from the head and adds them at the tail only).
    size_t ahead = 0;
    for (ScanFolderEntry* e = queue->head; e != nullptr && ahead < kFoldersAhead; e = e->next) {
      ++ahead;
      if (e->askedAhead) continue;
      if (slots_.size() >= kFoldersAhead) break;
      auto slot = std::make_unique<Slot>();
      slot->ref = e->ref;
      slots_.push_back(std::move(slot));
      e->askedAhead = 1;
      ++asked;
    }
    idle = helpersIdle_;
  }
  // Wakes only helpers that sleep (a busy one looks for more before it sleeps).
  if (asked > 0 && idle > 0) {
    if (asked > 1 && idle > 1)
      wake_.notify_all();
    else
      wake_.notify_one();
  }
}

bool FolderReadAhead::Take(const FSRef& ref, FSIterator* iterator) {
  *iterator = nullptr;
  std::unique_lock lock(mutex_);
  // Slots before the one of `ref` belong to entries the walk no longer
  // holds (never the case while the queue only grows at its tail): dropped.
  while (!slots_.empty()) {
    walkWaiting_ = true;
    doneCv_.wait(lock, [&] { return slots_.front()->done; });
    walkWaiting_ = false;
    std::unique_ptr<Slot> slot = std::move(slots_.front());
    slots_.pop_front();
    --started_;  // a slot done was taken up
    if (std::memcmp(&slot->ref, &ref, sizeof ref) == 0) {
      *iterator = slot->iterator;
      // The open failed (the folder gone or unreadable, or no descriptor
      // left): the walk opens it itself with no descriptor held ahead.
      if (*iterator == nullptr) DropSlots(lock);
      return *iterator != nullptr;
    }
    if (slot->iterator != nullptr) (void)FSCloseIterator(slot->iterator);
  }
  return false;
}

void FolderReadAhead::DropSlots(std::unique_lock<std::mutex>& lock) {
  // The slots taken up are the first `started_`: wait until they are done,
  // then none is touched by a helper any more.
  walkWaiting_ = true;
  doneCv_.wait(lock, [&] {
    return std::all_of(slots_.begin(), slots_.begin() + long(started_),
                       [](const std::unique_ptr<Slot>& slot) { return slot->done; });
  });
  walkWaiting_ = false;
  for (const std::unique_ptr<Slot>& slot : slots_)
    if (slot->iterator != nullptr) (void)FSCloseIterator(slot->iterator);
  slots_.clear();
  started_ = 0;
}

void FolderReadAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++helpersIdle_;
    wake_.wait(lock, [&] { return stop_ || started_ < slots_.size(); });
    --helpersIdle_;
    if (stop_) return;
    // Stays in slots_ until done: Take removes only a slot that is done.
    Slot* slot = slots_[started_++].get();
    lock.unlock();
    Open(slot);
    lock.lock();
    slot->done = true;
    if (walkWaiting_) doneCv_.notify_one();
  }
}

// Opens the slot's folder and reads its first batch; on any error the
// iterator stays null (the walk opens the folder itself and meets the error).
void FolderReadAhead::Open(Slot* slot) const {
  FSIterator iterator = nullptr;
  if (FSOpenIterator(&slot->ref, kFSIterateFlat, &iterator) != noErr) return;
  if (FSReadIteratorAhead(iterator, batchItems_, kWalkCatInfoBitmap) != noErr) {
    (void)FSCloseIterator(iterator);
    return;
  }
  slot->iterator = iterator;
}
