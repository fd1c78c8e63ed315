// The multiple-items pair list: instead of one folder A and one folder B, a
// document may synchronise a list of pairs, each an item on side A and its
// partner on side B. The list lives in the document (multItemsArrayH).
//
// In memory the list is a handle: a MultipleItemsHeader followed by pair
// slots, host order, each pair owning the two stored references in its
// FolderSpecs. The handle holds at least `capacity` slots and `count` is
// never above `capacity`; only the first `count` are pairs, and the slots
// past them hold no references.
//
// In the document it is stored big-endian ('MULT'): a 12-byte header
// (capacity, count, next item ID) and `capacity` 1,248-byte pair slots, with
// the references as separate 'MULA' and 'MULB' records.
//
// Two ways of numbering pairs, never mixed:
// - the index, from 0: the position in the list (MultipleItemsPair, the
//   scan's loops over the pairs, the fast scan's pair records);
// - the pair number, from 1: SetMultItemPathHandle, the table index of the
//   'MULA' and 'MULB' records of the data file (WriteMultItemsPathHandles)
//   and the pair named in the sync log. Pair number n is index n - 1.
// (The root helper's parameter file carries the same references numbered
// by index; its reader and writer convert.)
#pragma once

#include "DocWinInfo.h"
#include "FilterRecords.h"
#include "MacTypes.h"

inline constexpr size_t kMultipleItemsStoredHeaderSize = 12;
inline constexpr size_t kMultipleItemPairStoredSize = 1248;

struct alignas(8) MultipleItemsHeader {
  UInt32 capacity;    // pair slots the list holds (at least count)
  UInt32 count;       // number of pairs
  UInt32 nextItemID;  // the item ID to give a new pair
  UInt32 padding;     // in memory only: keeps the pairs aligned
};

struct MultipleItemPair {
  UInt32 itemID;         // the pair's ID
  FolderSpec sideA;      // side A item (owns its pathH)
  FolderSpec sideB;      // side B item (owns its pathH)
  UInt32 pairFlags;      // kept by the editing window
  uintptr_t windowRef1;  // run-time reference of the editing window; not stored
  uintptr_t windowRef2;  // run-time reference of the editing window; not stored
  FSRef refA;            // side A item, set by ResolveMultipleItemPairs; not stored
  FSRef refB;            // side B item, likewise
};

// The list's header and pairs; the handle must hold at least the header.
[[nodiscard]] MultipleItemsHeader* MultipleItemsHead(Handle list);
[[nodiscard]] MultipleItemPair* MultipleItemsPair(Handle list, UInt32 index);  // index from 0
// Pairs in the list (bounded by the handle's size); 0 for NULL.
[[nodiscard]] UInt32 MultipleItemsPairCount(Handle list);
// Pair `index` (from 0); NULL past the pairs in use.
[[nodiscard]] MultipleItemPair* GetMultipleItemPair(Handle list, UInt32 index);
// A new list of `count` cleared pairs (capacity = count).
[[nodiscard]] Handle NewMultipleItems(UInt32 count);

// The stored big-endian form ('MULT') of every slot: references, window
// fields and FSRefs cleared. memFullErr when memory is short.
[[nodiscard]] OSErr PackMultipleItems(Handle list, Handle* stored);
// A list from its stored form, with no references. paramErr (and no list)
// when the record is shorter than its header or than its count of pairs; the
// capacity is cut to the slots the record holds and raised to the count.
[[nodiscard]] OSErr UnpackMultipleItems(const UInt8* stored, size_t length, Handle* list);

// Converts a list in place: to its stored big-endian form when `toStored`,
// else from that form back to the list. Either way the result holds no
// references, window fields or FSRefs: the list's references are dropped,
// not disposed of, so the caller hands in a byte copy (HandToHand) of a
// list whose references stay its own. paramErr for a stored form shorter
// than its header or its pairs, memFullErr when memory is short; the list
// is unchanged on failure. Nothing for NULL.
[[nodiscard]] OSErr SwapMultipleItems(Handle list, Boolean toStored);

// Sets both references of every pair to none without disposing of them:
// after a list was read from a file its reference words mean nothing.
void ClearMultItemPathHandles(Handle list);
// A copy of the list whose pairs hold copies of the references; NULL for NULL.
[[nodiscard]] Handle DuplicateMultipleItems(Handle list);
// Disposes of every reference and the list, and sets the variable to NULL.
void DisposeMultipleItems(Handle* list);
