// The multiple-items list (MultipleItems.h) as the document reads and writes
// it: each pair's references in the data file, and each pair's items found
// again on the disk.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"
#include "MultipleItems.h"

// Finds every pair's A and B item again; false when one is missing (each
// missing item is named in the sync log) or the document has no list.
[[nodiscard]] Boolean ResolveMultipleItemPairs(DocWinInfo* doc);

// Appends to `image` each pair's references as big-endian tagged records,
// side A under tagA then side B under tagB, pair by pair, with the pair
// number (from 1) as table index; only references that exist are written.
// The first failure, else noErr; paramErr (nothing written) for a list of
// more pairs than a table index holds (32,767).
[[nodiscard]] OSErr WriteMultItemsPathHandles(Handle image, OSType tagA, OSType tagB, Handle list);
// Stores a copy of a reference read from the document (big-endian) as the
// side A (side 1) or side B (side 2) reference of pair `pairNumber` (from
// 1); the previous one is disposed of and `storedPath` stays the caller's.
// Pair numbers outside 1..count, other sides and damaged references are
// refused with paramErr (the list is then unchanged).
[[nodiscard]] OSErr SetMultItemPathHandle(Handle list, SInt32 pairNumber, Handle storedPath,
                                          SInt16 side);
