/*
 * Keeps a list of item pairs, one item for side A and one for side B, in a single handle: a header
 * followed by the pairs. The stored form is big-endian and holds no paths; those travel as
 * separate chunks, numbered by pair and tagged by side. Loading therefore takes two steps:
 * UnpackMultipleItems builds the list with null paths, then SetMultItemPathHandle fills them in
 * one by one. ResolveMultipleItemPairs needs those paths to find the items again. A list owns its
 * path handles, which is why copying and disposing have functions of their own.
 */
#include "MultipleItems.h"

#include <cstring>
#include <initializer_list>

#include "ByteOrder.h"
#include "FileSupport.h"
#include "FolderPath.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "PathSwap.h"

namespace {

// Offsets within one stored pair: the item ID takes bytes 0 to 3, and each folder record has 536
// bytes, as 4 + 536 = 540 and 540 + 536 = 1076.
constexpr size_t kStoredSideA = 4, kStoredSideB = 540, kStoredFlags = 1076;

size_t ListBytes(UInt32 count) { return sizeof(MultipleItemsHeader) + sizeof(MultipleItemPair) * count; }

// Pairs the handle really holds, whatever its header says.
UInt32 PairCount(Handle list) {
  if (!list || GetHandleSize(list) < Size(sizeof(MultipleItemsHeader))) return 0;
  UInt32 held = UInt32((size_t(GetHandleSize(list)) - sizeof(MultipleItemsHeader)) / sizeof(MultipleItemPair));
  UInt32 count = MultipleItemsHead(list)->count;
  // The smaller number wins: a header claiming 10 pairs in a handle with room for 3 gives 3, so
  // loops stay inside the block.
  return count < held ? count : held;
}

// Logs a missing item: message 143 (A) or 144 (B), then 145 with its path.
void LogMissingItem(SInt16 message, UInt32 number, const FolderSpec& side) {
  LogMessageByNumber(message, number, 0, &side.Name, nullptr, nullptr);
  Handle text = MakeUniPathFromFolderPath(side.pathH);
  HFSUniStr255 path{};
  if (text) {
    UInt16 n;
    std::memcpy(&n, *text, 2);
    // The text starts with a 16-bit length, followed by its UTF-16 units. Longer paths are cut to
    // 255 units, all that the log's string type can hold.
    path.length = n > 255 ? 255 : n;
    std::memcpy(path.unicode, *text + 2, 2 * size_t(path.length));
    DisposeHandle(text);
  }
  LogMessageByNumber(145, 0, 0, &path, nullptr, nullptr);
}

bool ResolveSide(FolderSpec* side, FSRef* ref) {
  UInt32 dirID = 0;
  FSVolumeRefNum v = 0;
  Boolean found = FindUniDirectory(side->pathH, side->VolumeID, side->VolumeCreateDate, &dirID, &v, ref);
  // The ID and volume are stored whether or not the item was found, so the result must be checked
  // before they are used.
  side->DirID = dirID;
  side->VRefNum = v;
  return found;
}

}  // namespace

MultipleItemsHeader* MultipleItemsHead(Handle list) {
  return reinterpret_cast<MultipleItemsHeader*>(*list);
}

// The index starts at 0 and is not checked; callers keep it below PairCount.
MultipleItemPair* MultipleItemsPair(Handle list, UInt32 index) {
  return reinterpret_cast<MultipleItemPair*>(*list + sizeof(MultipleItemsHeader)) + index;
}

Handle NewMultipleItems(UInt32 count) {
  // Cleared memory makes every path handle start as null, so the new list can be disposed of at
  // once.
  Handle h = NewHandleClear(Size(ListBytes(count)));
  if (h) MultipleItemsHead(h)->capacity = MultipleItemsHead(h)->count = count;
  return h;
}

// Carries on after a missing item, so that each one gets logged with its pair number counted from
// 1. No list gives false, while a list without pairs gives true.
Boolean ResolveMultipleItemPairs(DocWinInfo* doc) {
  Handle list = doc ? doc->multItemsArrayH : nullptr;
  if (!list) return false;
  bool all = true;
  for (UInt32 i = 0; i < PairCount(list); ++i) {
    MultipleItemPair* pair = MultipleItemsPair(list, i);
    if (!ResolveSide(&pair->sideA, &pair->refA)) {
      all = false;
      LogMissingItem(143, i + 1, pair->sideA);
    }
    // Fetched again, because the lookup and logging for side A may have moved the block.
    pair = MultipleItemsPair(list, i);
    if (!ResolveSide(&pair->sideB, &pair->refB)) {
      all = false;
      LogMissingItem(144, i + 1, pair->sideB);
    }
  }
  return all;
}

// The caller owns *stored, which stays null on failure. The list itself must not be null, as its
// header is read even when there are no pairs.
OSErr PackMultipleItems(Handle list, Handle* stored) {
  *stored = nullptr;
  UInt32 count = PairCount(list);
  Handle h = NewHandleClear(Size(kMultipleItemsStoredHeaderSize + kMultipleItemPairStoredSize * count));
  if (!h) return memFullErr;
  auto* out = reinterpret_cast<UInt8*>(*h);
  const MultipleItemsHeader* head = MultipleItemsHead(list);
  PutBE32(out, 0, head->capacity);
  // The number of pairs actually held is written, not the header's, so it matches the data that
  // follows.
  PutBE32(out, 4, count);
  PutBE32(out, 8, head->nextItemID);
  for (UInt32 i = 0; i < count; ++i) {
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
  UInt32 count = GetBE32(stored, 4);
  // Dividing the length, not multiplying the count, keeps a huge count from overflowing its way
  // past this check.
  if ((length - kMultipleItemsStoredHeaderSize) / kMultipleItemPairStoredSize < count) return paramErr;
  Handle h = NewMultipleItems(count);
  if (!h) return memFullErr;
  MultipleItemsHead(h)->capacity = GetBE32(stored, 0);
  MultipleItemsHead(h)->nextItemID = GetBE32(stored, 8);
  for (UInt32 i = 0; i < count; ++i) {
    MultipleItemPair* pair = MultipleItemsPair(h, i);
    const UInt8* p = stored + kMultipleItemsStoredHeaderSize + kMultipleItemPairStoredSize * i;
    pair->itemID = GetBE32(p, 0);
    UnpackFolderSpec(p + kStoredSideA, pair->sideA, StoredOrder::kBigEndian);
    UnpackFolderSpec(p + kStoredSideB, pair->sideB, StoredOrder::kBigEndian);
    // A handle value means nothing once stored, so the paths stay null until SetMultItemPathHandle
    // supplies them.
    pair->sideA.pathH = pair->sideB.pathH = nullptr;
    pair->pairFlags = GetBE32(p, kStoredFlags);
  }
  *list = h;
  return noErr;
}

OSErr WriteMultItemsPathHandles(Handle image, OSType tagA, OSType tagB, Handle list) {
  for (UInt32 i = 0; i < PairCount(list); ++i) {
    for (int side = 0; side < 2; ++side) {
      MultipleItemPair* pair = MultipleItemsPair(list, i);
      Handle path = side == 0 ? pair->sideA.pathH : pair->sideB.pathH;
      // A side without a path writes no chunk and so keeps its null path when loaded.
      if (!path) continue;
      Handle storedPath = MakeStoredPathHandle(path);
      if (!storedPath) return memFullErr;
      // Chunk numbers start at 1, as SetMultItemPathHandle expects of its pairNumber.
      OSErr err = WriteFileChunk(image, SInt16(i + 1), side == 0 ? tagA : tagB, storedPath);
      DisposeHandle(storedPath);
      if (err) return err;
    }
  }
  return noErr;
}

OSErr SetMultItemPathHandle(Handle list, SInt32 pairNumber, Handle storedPath, SInt16 side) {
  if (!list || pairNumber < 1 || UInt32(pairNumber) > PairCount(list)) return paramErr;
  Handle path = storedPath;
  // HandToHand puts a new handle in `path`, so the caller's storedPath is neither changed nor
  // taken over.
  OSErr err = HandToHand(&path);
  if (err) return err;
  err = SwapPathHandle(path, false);
  // The check comes after the swap, since the path can be read only in native byte order. The pair
  // is untouched until it passes.
  if (err || !ValidFolderPath(path)) {
    DisposeHandle(path);
    return err ? err : OSErr(paramErr);
  }
  MultipleItemPair* pair = MultipleItemsPair(list, UInt32(pairNumber - 1));
  // Side 1 is A; any other value means B.
  Handle& slot = side == 1 ? pair->sideA.pathH : pair->sideB.pathH;
  DisposeHandle(slot);
  slot = path;
  return noErr;
}

// Forgets the paths without disposing of them, which is right only while something else owns them.
void ClearMultItemPathHandles(Handle list) {
  for (UInt32 i = 0; i < PairCount(list); ++i)
    MultipleItemsPair(list, i)->sideA.pathH = MultipleItemsPair(list, i)->sideB.pathH = nullptr;
}

Handle DuplicateMultipleItems(Handle list) {
  if (!list) return nullptr;
  Handle copy = list;
  // This copies the block alone, so for the moment both lists share the same path handles.
  if (HandToHand(&copy) != noErr) return nullptr;
  for (UInt32 i = 0; i < PairCount(copy); ++i) {
    for (Handle* slot : {&MultipleItemsPair(copy, i)->sideA.pathH, &MultipleItemsPair(copy, i)->sideB.pathH}) {
      if (!*slot) continue;
      // Each path gets its own copy. If that fails the slot becomes null and not the shared
      // handle, which would otherwise be disposed of twice.
      Handle dup = *slot;
      *slot = HandToHand(&dup) == noErr ? dup : nullptr;
    }
  }
  return copy;
}

void DisposeMultipleItems(Handle* list) {
  if (!list || !*list) return;
  // The paths go first, as they can be reached only through the list. The caller's handle is
  // nulled at the end, so a second call does nothing.
  for (UInt32 i = 0; i < PairCount(*list); ++i) {
    DisposeHandle(MultipleItemsPair(*list, i)->sideA.pathH);
    DisposeHandle(MultipleItemsPair(*list, i)->sideB.pathH);
  }
  DisposeHandle(*list);
  *list = nullptr;
}
