// The walk's queue of folders still to read.
#include <new>

#include "FolderSearchRH.h"

// A first-in, first-out linked list that owns its entries: enqueuing hands an entry over,
// dequeuing hands it back to the caller, who must dispose of it.
void InitScanFolderQueue(ScanFolderQueue* queue) {
  queue->head = nullptr;
  queue->tail = nullptr;
}

void EnqueueScanFolder(ScanFolderQueue* queue, ScanFolderEntry* entry) {
  entry->next = nullptr;
  if (queue->tail == nullptr) {
    queue->head = entry;
  } else {
    queue->tail->next = entry;
  }
  queue->tail = entry;
}

ScanFolderEntry* DequeueScanFolder(ScanFolderQueue* queue) {
  ScanFolderEntry* entry = queue->head;
  if (entry == nullptr) return nullptr;
  queue->head = entry->next;
  // Taking the last entry must clear tail as well, or the next enqueue would link onto an entry no
  // longer queued.
  if (queue->head == nullptr) queue->tail = nullptr;
  entry->next = nullptr;
  return entry;
}

void DisposeScanFolderQueue(ScanFolderQueue* queue) {
  while (ScanFolderEntry* entry = DequeueScanFolder(queue)) DisposeScanFolderEntry(&entry);
}

ScanFolderEntry* NewScanFolderEntry() { return new (std::nothrow) ScanFolderEntry{}; }

void DisposeScanFolderEntry(ScanFolderEntry** entry) {
  delete *entry;
  *entry = nullptr;
}
