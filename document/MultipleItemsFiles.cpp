// The multiple-items list in the document's data file and on the disk: the
// pairs' references as tagged records, and finding every pair's items.
#include "MultipleItemsFiles.h"

#include <cstdint>
#include <cstring>

#include "FileSupport.h"
#include "FolderPath.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "PathSwap.h"

namespace {

// Logs a missing item: message 143 (A) or 144 (B), then 145 with its path.
void LogMissingItem(SInt16 message, UInt32 number, const FolderSpec& side) {
  LogMessageByNumber(message, number, 0, &side.Name, nullptr, nullptr);
  Handle text = MakeUniPathFromFolderPath(side.pathH);
  HFSUniStr255 path{};
  if (text) {
    UInt16 n;
    std::memcpy(&n, *text, 2);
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
  side->DirID = dirID;
  side->VRefNum = v;
  return found;
}

}  // namespace

Boolean ResolveMultipleItemPairs(DocWinInfo* doc) {
  Handle list = doc ? doc->multItemsArrayH : nullptr;
  if (!list) return false;
  bool all = true;
  for (UInt32 i = 0; i < MultipleItemsPairCount(list); ++i) {
    MultipleItemPair* pair = MultipleItemsPair(list, i);
    if (!ResolveSide(&pair->sideA, &pair->refA)) {
      all = false;
      LogMissingItem(143, i + 1, pair->sideA);
    }
    pair = MultipleItemsPair(list, i);
    if (!ResolveSide(&pair->sideB, &pair->refB)) {
      all = false;
      LogMissingItem(144, i + 1, pair->sideB);
    }
  }
  return all;
}

OSErr WriteMultItemsPathHandles(Handle image, OSType tagA, OSType tagB, Handle list) {
  // A pair number the 16-bit table index cannot hold would be read back as
  // no pair: refuse rather than lose the reference.
  if (MultipleItemsPairCount(list) > UInt32(INT16_MAX)) return paramErr;
  for (UInt32 i = 0; i < MultipleItemsPairCount(list); ++i) {
    for (int side = 0; side < 2; ++side) {
      MultipleItemPair* pair = MultipleItemsPair(list, i);
      Handle path = side == 0 ? pair->sideA.pathH : pair->sideB.pathH;
      if (!path) continue;
      Handle storedPath = MakeStoredPathHandle(path);
      if (!storedPath) return memFullErr;
      OSErr err = WriteFileChunk(image, SInt16(i + 1), side == 0 ? tagA : tagB, storedPath);
      DisposeHandle(storedPath);
      if (err) return err;
    }
  }
  return noErr;
}

OSErr SetMultItemPathHandle(Handle list, SInt32 pairNumber, Handle storedPath, SInt16 side) {
  if (!list || !storedPath || pairNumber < 1 || UInt32(pairNumber) > MultipleItemsPairCount(list))
    return paramErr;
  if (side != 1 && side != 2) return paramErr;
  Handle path = storedPath;
  OSErr err = HandToHand(&path);
  if (err) return err;
  err = SwapPathHandle(path, false);
  if (err || !ValidFolderPath(path)) {
    DisposeHandle(path);
    return err ? err : OSErr(paramErr);
  }
  MultipleItemPair* pair = MultipleItemsPair(list, UInt32(pairNumber - 1));
  Handle& slot = side == 1 ? pair->sideA.pathH : pair->sideB.pathH;
  DisposeHandle(slot);
  slot = path;
  return noErr;
}
