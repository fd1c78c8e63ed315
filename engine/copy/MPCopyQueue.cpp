// Appending to and reading from the paged operation queue.
#include "MPCopyQueue.h"

#include <cstring>

#include "DebugLog.h"
#include "MacErrors.h"

namespace {

// Packs operations into a fixed-size page and serves them back by index. SaveFileToCopy places a
// record at the growing front of the page and its names at the shrinking back; when the two would
// meet, it writes the page to the queue file and starts another. GetNextFileToCopy returns a
// pointer into the page in memory, loading a different page first if the index lies outside it,
// and GetQueueElementName copies a name from that same page. Appending relies on the last page
// being the one in memory.
SInt32 ReadWord(const MPQueue* queue, SInt32 offset) {
  SInt32 v;
  std::memcpy(&v, queue->buffer + offset, sizeof v);
  return v;
}

void WriteWord(MPQueue* queue, SInt32 offset, SInt32 v) {
  std::memcpy(queue->buffer + offset, &v, sizeof v);
}

// Element 3, for example, starts at 8 + 3 * 32 = 104. The index isn't checked here, so callers
// must keep it within the page.
QueueElement* ElementAt(MPQueue* queue, SInt32 n) {
  return reinterpret_cast<QueueElement*>(queue->buffer + kQueuePageHeaderSize +
                                         n * kQueueElementSize);
}

// The lowest name offset of the page: taken from its last element.
SInt32 LowestNameOffset(MPQueue* queue) {
  SInt32 n = QueuePageCount(queue);
  if (n <= 0) return kQueuePageSize;
  // Names are stored downward in element order, the second after the first, so the last element's
  // final name is the lowest. An element without names records the current low mark, which keeps
  // this true for it too.
  const QueueElement* last = ElementAt(queue, n - 1);
  return last->name2Offset != 0 ? last->name2Offset : last->nameOffset;
}

void StartNewPage(MPQueue* queue) {
  // Must be read before the buffer is cleared. A page with first index 100 and 90 elements is
  // followed by one that starts at 190.
  SInt32 first = QueuePageFirstIndex(queue) + QueuePageCount(queue);
  std::memset(queue->buffer, 0, sizeof queue->buffer);
  WriteWord(queue, 0, first);
  WriteWord(queue, 4, 0);
  queue->pageOnDisk = 0;
  queue->pageInMemory += 1;
}

// Stores `name` below `low` and returns the new low.
SInt32 StoreName(MPQueue* queue, SInt32 low, const HFSUniStr255* name) {
  low -= 2 * name->length;
  std::memcpy(queue->buffer + low, name->unicode, 2 * static_cast<size_t>(name->length));
  return low;
}

SInt32 NameLength(const HFSUniStr255* name) {
  if (name == nullptr) return 0;
  return name->length > 255 ? 255 : name->length;
}

}  // namespace

SInt32 QueuePageFirstIndex(const MPQueue* queue) { return ReadWord(queue, 0); }
SInt32 QueuePageCount(const MPQueue* queue) { return ReadWord(queue, 4); }

void ZeroMPQueue(MPQueue* queue) { std::memset(static_cast<void*>(queue), 0, sizeof *queue); }

void MoveMPQueue(MPQueue* from, MPQueue* to) {
  std::memcpy(static_cast<void*>(to), from, sizeof *to);
  ZeroMPQueue(from);
}

OSErr SaveFileToCopy(MPQueue* queue, const FileToCopy* op) {
  SInt32 n = QueuePageCount(queue);
  SInt32 low = LowestNameOffset(queue);
  // The gap between the last record and the lowest name; an empty page has 8192 - 0 - 8 = 8184
  // bytes.
  SInt32 available = low - kQueueElementSize * n - kQueuePageHeaderSize;
  if (available < 0) {
    LogMessage(kLogClassError,
               "MPCopy:SaveFileToCopy: ERROR -> bytes available in buffer is < ZERO, index = ^1, "
               "bytesAvailable = ^2",
               queue->elementsQueued, available);
  }
  SInt32 nameLen = NameLength(op->name);
  SInt32 name2Len = NameLength(op->name2);
  // The second name is counted even for the codes that don't store it below, so a page may be
  // turned early but not late. The most this can ask for is 32 + 510 + 510 = 1052 bytes, which an
  // empty page always has.
  SInt32 needed = kQueueElementSize + 2 * nameLen + 2 * name2Len;
  if (op->name != nullptr && nameLen == 0)
    LogMessage(kLogClassError, "MPCopy:SaveFileToCopy: source name length is ZERO!");

  if (available < needed) {
    // The file is made only when a page first overflows, so a short queue can be filled without
    // one. An error here or in the write returns before the page or the counters change.
    if (!queue->queueFileOpen) {
      OSErr err = CreateQueueFile(queue);
      if (err != noErr) return err;
    }
    OSErr err = WriteQueueBufferToDisk(queue);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "MPCopy:SaveFileToCopy: ERROR ^1 on write of queue file, ^2 ops queued", err,
                 queue->elementsQueued);
      return err;
    }
    StartNewPage(queue);
    n = 0;
    low = kQueuePageSize;
  }

  QueueElement* e = ElementAt(queue, n);
  std::memset(e, 0, sizeof *e);
  // Bit 15 becomes the sign: 0x8001 is stored as -32767. Masking with OP_CODE_MASK still yields 1.
  e->opWord = static_cast<SInt16>(op->opWord & 0xFFFF);
  e->srcVRefNum = op->srcVRefNum;
  e->dstVRefNum = op->dstVRefNum;
  e->srcDirID = op->srcDirID;
  e->dstDirID = op->dstDirID;
  e->extra = op->extra;

  e->nameLength = static_cast<UInt8>(nameLen);
  if (nameLen > 0) low = StoreName(queue, low, op->name);
  // Set even without a name, because LowestNameOffset reads it for the next append.
  e->nameOffset = static_cast<SInt16>(low);

  SInt32 code = op->opWord & OP_CODE_MASK;
  // Counted apart from the copy totals: a COPY_FILE with OP_VERIFY_AFTER_COPY adds its size to
  // both.
  if (code == COMPARE_FILE || (op->opWord & OP_VERIFY_AFTER_COPY) != 0) {
    queue->compareElements += 1;
    queue->compareBytes += op->size;
  }
  if (code == COPY_FILE || code == ARCHIVE_FILE) {
    queue->filesToCopy += 1;
    queue->bytesToCopy += op->size;
  } else if (name2Len > 0) {
    e->name2Length = static_cast<UInt8>(name2Len);
    low = StoreName(queue, low, op->name2);
    e->name2Offset = static_cast<SInt16>(low);
  }

  WriteWord(queue, 4, n + 1);
  queue->elementsQueued += 1;
  return noErr;
}

QueueElement* GetNextFileToCopy(MPQueue* queue, SInt32 index) {
  // The error tells of this read only: an earlier failure, answered, must
  // not make the end of the queue look like a failure too.
  queue->queueError = noErr;
  // One past the last element is the normal end, told from a failure by queueError staying noErr.
  if (index == queue->elementsQueued) return nullptr;
  if (index < 0 || index > queue->elementsQueued) {
    LogMessage(kLogClassError,
               "MPCopy:GetNextFileToCopy: ERROR - requested queue element w/ index = ^1, max = ^2",
               index, queue->elementsQueued);
    queue->queueError = paramErr;
    return nullptr;
  }
  SInt32 first = QueuePageFirstIndex(queue);
  if (index < first || index >= first + QueuePageCount(queue)) {
    OSErr err = FillQueueBufferFromDisk(queue, index);
    if (err != noErr) {
      queue->queueError = err;
      return nullptr;
    }
  }
  // The first index is read again because the fill may have replaced the page: index 250 in a page
  // starting at 200 is element 50.
  return ElementAt(queue, index - QueuePageFirstIndex(queue));
}

void GetQueueElementName(const MPQueue* queue, const QueueElement* element, Boolean second,
                         HFSUniStr255* out) {
  SInt32 length = second ? element->name2Length : element->nameLength;
  SInt32 offset = second ? element->name2Offset : element->nameOffset;
  out->length = 0;
  // A name may end exactly at 8192, the page's end. Offsets outside the page leave the output
  // empty.
  if (length == 0 || offset < kQueuePageHeaderSize || offset + 2 * length > kQueuePageSize) return;
  std::memcpy(out->unicode, queue->buffer + offset, 2 * static_cast<size_t>(length));
  out->length = static_cast<UInt16>(length);
}

void WidenPStrToUniStr(ConstStr255Param text, HFSUniStr255* out) {
  // The length byte is at most 255, which is also the capacity of the output.
  out->length = text[0];
  for (UInt16 i = 0; i < out->length; ++i) out->unicode[i] = text[i + 1];
}

Boolean IsMPAvailable() { return true; }
