// The multiple-items pair list: instead of one folder A and one folder B, a
// document may synchronise a list of pairs, each an item on side A and its
// partner on side B. The list lives in the document (multItemsArrayH).
//
// In memory the list is a handle: a MultipleItemsHeader followed by `count`
// MultipleItemPair records, host order, each pair owning the two stored
// references in its FolderSpecs. In the document it is stored big-endian in
// the 12 + 1,248-byte-per-pair form ('MULT'), with the references as separate
// 'MULA' and 'MULB' records indexed by pair number from 1.
#pragma once

#include "DocWinInfo.h"
#include "FilterRecords.h"
#include "MacTypes.h"

inline constexpr size_t kMultipleItemsStoredHeaderSize = 12;
inline constexpr size_t kMultipleItemPairStoredSize = 1248;

struct alignas(8) MultipleItemsHeader {
  UInt32 capacity;    // capacity in pairs (kept by the editing window)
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
[[nodiscard]] MultipleItemPair* MultipleItemsPair(Handle list, UInt32 index);  // from 0
// A new list of `count` cleared pairs (capacity = count).
[[nodiscard]] Handle NewMultipleItems(UInt32 count);

// Finds every pair's A and B item again; false when one is missing (each
// missing item is named in the sync log) or the document has no list.
[[nodiscard]] Boolean ResolveMultipleItemPairs(DocWinInfo* doc);

// The stored big-endian form ('MULT'): references, window fields and FSRefs cleared.
[[nodiscard]] OSErr PackMultipleItems(Handle list, Handle* stored);
// A list from its stored form, with no references. paramErr when the count
// disagrees with the record's length.
[[nodiscard]] OSErr UnpackMultipleItems(const UInt8* stored, size_t length, Handle* list);

// Writes each pair's references as big-endian records under tagA and tagB,
// indexed by pair number from 1; the first failure, else 0.
[[nodiscard]] OSErr WriteMultItemsPathHandles(Handle image, OSType tagA, OSType tagB, Handle list);
// Stores a reference read from the document (big-endian) as pair n's side A
// (side 1) or B reference; the previous one is disposed of. Pair numbers
// outside 1..count and damaged references are refused with paramErr.
[[nodiscard]] OSErr SetMultItemPathHandle(Handle list, SInt32 pairNumber, Handle storedPath,
                                          SInt16 side);
void ClearMultItemPathHandles(Handle list);
// A copy of the list whose pairs hold copies of the references; NULL for NULL.
[[nodiscard]] Handle DuplicateMultipleItems(Handle list);
// Disposes of every reference and the list, and sets the variable to NULL.
void DisposeMultipleItems(Handle* list);
