// The multiple-items list in memory and its stored form.
#include "MultipleItems.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ByteOrder.h"
#include "MacMemory.h"

namespace {

// Offsets within a stored pair: the item ID takes 4 bytes and each folder spec 536, so side B
// starts at 4 + 536 = 540 and the flags at 540 + 536 = 1076. The bytes from 1080 to the end of the
// pair are not written and stay zero from the cleared allocation.
constexpr size_t kStoredSideA = 4, kStoredSideB = 540, kStoredFlags = 1076;

size_t ListBytes(UInt32 count) { return sizeof(MultipleItemsHeader) + sizeof(MultipleItemPair) * count; }

// Pair slots the handle really holds, whatever its header says.
UInt32 SlotsHeld(Handle list) {
  // A handle too small for the header counts as holding no slots, so the callers below can read
  // the header once this gives more than 0.
  if (!list || !*list || GetHandleSize(list) < Size(sizeof(MultipleItemsHeader))) return 0;
  // The division drops an incomplete slot at the end.
  return UInt32((size_t(GetHandleSize(list)) - sizeof(MultipleItemsHeader)) / sizeof(MultipleItemPair));
}

// Pairs in use, bounded by the slots held.
UInt32 PairCount(Handle list) {
  UInt32 held = SlotsHeld(list);
  if (held == 0) return 0;
  UInt32 count = MultipleItemsHead(list)->count;
  // A header that claims 10 pairs in a handle with room for 6 gives 6, which keeps loops over the
  // pairs inside the block.
  return count < held ? count : held;
}

// Slots written to the stored form: the capacity, bounded by the slots held
// and never below the pairs in use.
UInt32 StoredSlots(Handle list) {
  UInt32 held = SlotsHeld(list);
  if (held == 0) return 0;
  UInt32 capacity = MultipleItemsHead(list)->capacity;
  if (capacity > held) capacity = held;
  UInt32 count = PairCount(list);
  // With 8 slots held, a capacity of 5 and a count of 7, the result is 7, so no pair in use is
  // lost.
  return capacity < count ? count : capacity;
}

}  // namespace

MultipleItemsHeader* MultipleItemsHead(Handle list) {
  return reinterpret_cast<MultipleItemsHeader*>(*list);
}

// The index is not checked, and spare slots past the count can be reached, as packing and
// unpacking need. The pointer goes stale once the handle is resized or disposed of.
MultipleItemPair* MultipleItemsPair(Handle list, UInt32 index) {
  return reinterpret_cast<MultipleItemPair*>(*list + sizeof(MultipleItemsHeader)) + index;
}

UInt32 MultipleItemsPairCount(Handle list) { return PairCount(list); }

MultipleItemPair* GetMultipleItemPair(Handle list, UInt32 index) {
  return index < PairCount(list) ? MultipleItemsPair(list, index) : nullptr;
}

Handle NewMultipleItems(UInt32 count) {
  // Cleared memory gives every pair empty references and the list a next item ID of 0.
  Handle h = NewHandleClear(Size(ListBytes(count)));
  if (h) MultipleItemsHead(h)->capacity = MultipleItemsHead(h)->count = count;
  return h;
}

OSErr PackMultipleItems(Handle list, Handle* stored) {
  *stored = nullptr;
  // A list with a header and no pairs passes and gives a 12-byte record; only a missing or too
  // short handle is refused.
  if (!list || !*list || GetHandleSize(list) < Size(sizeof(MultipleItemsHeader))) return paramErr;
  UInt32 slots = StoredSlots(list);
  Handle h = NewHandleClear(Size(kMultipleItemsStoredHeaderSize + kMultipleItemPairStoredSize * size_t(slots)));
  if (!h) return memFullErr;
  auto* out = reinterpret_cast<UInt8*>(*h);
  const MultipleItemsHeader* head = MultipleItemsHead(list);
  PutBE32(out, 0, slots);
  PutBE32(out, 4, PairCount(list));
  PutBE32(out, 8, head->nextItemID);
  // Spare slots are written as well, so the record's length agrees with the capacity in its
  // header.
  for (UInt32 i = 0; i < slots; ++i) {
    const MultipleItemPair* pair = MultipleItemsPair(list, i);
    UInt8* p = out + kMultipleItemsStoredHeaderSize + kMultipleItemPairStoredSize * i;
    PutBE32(p, 0, pair->itemID);
    PackFolderSpec(pair->sideA, p + kStoredSideA, StoredOrder::kBigEndian);
    PackFolderSpec(pair->sideB, p + kStoredSideB, StoredOrder::kBigEndian);
    PutBE32(p, kStoredFlags, pair->pairFlags);
  }
  *stored = h;
  return noErr;
}

OSErr UnpackMultipleItems(const UInt8* stored, size_t length, Handle* list) {
  *list = nullptr;
  if (!stored || length < kMultipleItemsStoredHeaderSize) return paramErr;
  // Whole slots only: 3,856 bytes are 12 + 3 * 1,248 + 100, so 3 slots.
  size_t inRecord = (length - kMultipleItemsStoredHeaderSize) / kMultipleItemPairStoredSize;
  UInt32 count = GetBE32(stored, 4);
  if (inRecord < count) return paramErr;
  UInt32 capacity = GetBE32(stored, 0);
  if (capacity > inRecord) capacity = UInt32(inRecord);
  // The count is already known to fit the record, so raising the capacity to it can't take the
  // loop below past the stored bytes.
  if (capacity < count) capacity = count;
  Handle h = NewMultipleItems(capacity);
  if (!h) return memFullErr;
  // NewMultipleItems set the count to the capacity, which would turn spare slots into pairs.
  MultipleItemsHead(h)->count = count;
  MultipleItemsHead(h)->nextItemID = GetBE32(stored, 8);
  for (UInt32 i = 0; i < capacity; ++i) {
    MultipleItemPair* pair = MultipleItemsPair(h, i);
    const UInt8* p = stored + kMultipleItemsStoredHeaderSize + kMultipleItemPairStoredSize * i;
    pair->itemID = GetBE32(p, 0);
    UnpackFolderSpec(p + kStoredSideA, pair->sideA, StoredOrder::kBigEndian);
    UnpackFolderSpec(p + kStoredSideB, pair->sideB, StoredOrder::kBigEndian);
    pair->sideA.pathH = pair->sideB.pathH = nullptr;
    pair->pairFlags = GetBE32(p, kStoredFlags);
  }
  *list = h;
  return noErr;
}

void ClearMultItemPathHandles(Handle list) {
  // Goes over every slot held, not just the pairs in use, because the spare slots of a list read
  // from a file can hold meaningless words too.
  for (UInt32 i = 0; i < SlotsHeld(list); ++i)
    MultipleItemsPair(list, i)->sideA.pathH = MultipleItemsPair(list, i)->sideB.pathH = nullptr;
}

Handle DuplicateMultipleItems(Handle list) {
  if (!list) return nullptr;
  Handle copy = list;
  // This copies the bytes only, so until the loop has run the copy's pairs still name the
  // original's references.
  if (HandToHand(&copy) != noErr) return nullptr;
  for (UInt32 i = 0; i < PairCount(copy); ++i) {
    for (Handle* slot : {&MultipleItemsPair(copy, i)->sideA.pathH, &MultipleItemsPair(copy, i)->sideB.pathH}) {
      if (!*slot) continue;
      // A reference that can't be duplicated becomes none; keeping the old one would make two
      // lists own it and dispose of it twice. The copy is still returned in that case.
      Handle dup = *slot;
      *slot = HandToHand(&dup) == noErr ? dup : nullptr;
    }
  }
  return copy;
}

void DisposeMultipleItems(Handle* list) {
  if (!list || !*list) return;
  // The references go first, since they can be reached only through the list's own block.
  for (UInt32 i = 0; i < PairCount(*list); ++i) {
    DisposeHandle(MultipleItemsPair(*list, i)->sideA.pathH);
    DisposeHandle(MultipleItemsPair(*list, i)->sideB.pathH);
  }
  DisposeHandle(*list);
  *list = nullptr;
}

// The result is built in a handle of its own and copied back at the end, so the caller's handle
// stays the same and a failure on the way leaves its contents alone.
OSErr SwapMultipleItems(Handle list, Boolean toStored) {
  if (!list || !*list) return noErr;
  Handle converted = nullptr;
  OSErr err = toStored ? PackMultipleItems(list, &converted)
                       : UnpackMultipleItems(reinterpret_cast<const UInt8*>(*list),
                                             size_t(GetHandleSize(list)), &converted);
  if (err != noErr) return err;
  const Size size = GetHandleSize(converted);
  SetHandleSize(list, size);
  // MemError reports on the latest Memory Manager call, so it is read before anything is disposed
  // of.
  if ((err = MemError()) != noErr) {
    DisposeHandle(converted);
    return err;
  }
  // The list is dereferenced only now because resizing may have moved its block.
  std::memcpy(*list, *converted, size_t(size));
  DisposeHandle(converted);
  return noErr;
}
