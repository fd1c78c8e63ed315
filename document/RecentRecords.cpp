/*
 * Converts recent-list entries to and from their stored bytes, and routes the tagged records
 * between a preferences image and the registered keeper. Reading splits the image into chunks and
 * gives each payload to a callback chosen by its type; writing asks the keeper for the same pieces
 * and appends them as chunks. Both directions share one static state, which holds either a keeper
 * to call or a handle of unparsed records waiting for one.
 */
#include "RecentRecords.h"

#include <cstring>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "FileSupport.h"
#include "MacMemory.h"
#include "PathSwap.h"

namespace {

constexpr OSType kRCN2 = FourCC("RCN2");
constexpr OSType kRCNA = FourCC("RCNA");
constexpr OSType kRHFP = FourCC("RHFP");

// Who keeps the list, and the records carried while no one does.
struct RecentKeeperState {
  bool registered = false;
  RecentRecordsKeeper keeper{};
  Handle carried = nullptr;  // tagged records read before a keeper registered; owned here
};
RecentKeeperState gRecent;

// Hands the tagged records of one file to the keeper, in file order. A
// damaged tail ends the walk; what came before it stays handed over.
void HandToKeeper(Handle tagged) {
  const RecentRecordsKeeper& k = gRecent.keeper;
  bool sawList = false;
  if (tagged != nullptr) {
    UInt32 size = UInt32(GetHandleSize(tagged));
    UInt32 position = 0;
    while (position < size) {
      FileChunkHeader header;
      Handle payload = nullptr;
      if (ReadFileChunk(reinterpret_cast<UInt8*>(*tagged), &position, size, &header, &payload) != noErr) break;
      // Each payload has one owner from here: a keeper callback takes it, or this loop disposes of
      // it when its path is damaged or its type is unknown.
      if (header.fHandleType == kRCN2) {
        sawList = true;
        k.loadList(payload);
      } else if (header.fHandleType == kRCNA) {
        k.setAlias(header.fTableIndex, payload);
      } else if (header.fHandleType == kRHFP) {
        if (SwapPathHandle(payload, false) != noErr) {
          LogMessage(kLogClassError, "RecentRecords:AdoptRecentRecords: damaged stored path ^1 dropped.",
                     header.fTableIndex);
          DisposeHandle(payload);
        } else {
          k.setPath(header.fTableIndex, payload);
        }
      } else {
        DisposeHandle(payload);
      }
    }
  }
  // Without a list record the keeper is still told to drop its old entries, so a file lacking one
  // does not leave the previous list in place.
  if (!sawList) k.loadList(nullptr);
  k.loaded();
}

}  // namespace

void PackRecentEntry(const RecentStoredEntry& e, UInt8* out) {
  std::memset(out, 0, kRecentStoredSize);
  PutBE16(out, 0, e.name.length);
  // All 255 units are stored whatever the length, so the last sits at 2 + 2 * 254 = 510 and the
  // name ends at 512, where the flags begin.
  for (int i = 0; i < 255; ++i) PutBE16(out, 2 + 2 * size_t(i), e.name.unicode[i]);
  PutBE32(out, 512, e.groupFlags);
  PutBE32(out, 516, e.volumeID);
  PutBE16(out, 520, e.menuPosition);
  PutBE16(out, 522, e.listIndex);
  PutBE64(out, 524, UInt64(e.lastUsed));
}

void UnpackRecentEntry(const UInt8* in, RecentStoredEntry* e) {
  *e = RecentStoredEntry{};
  e->name.length = GetBE16(in, 0);
  for (int i = 0; i < 255; ++i) e->name.unicode[i] = GetBE16(in, 2 + 2 * size_t(i));
  e->groupFlags = GetBE32(in, 512);
  e->volumeID = GetBE32(in, 516);
  e->menuPosition = GetBE16(in, 520);
  e->listIndex = GetBE16(in, 522);
  e->lastUsed = SInt64(GetBE64(in, 524));
}

void SetRecentRecordsKeeper(const RecentRecordsKeeper* keeper) {
  gRecent.registered = keeper != nullptr;
  // The callbacks are copied, so the caller's struct need not outlive this call.
  gRecent.keeper = keeper != nullptr ? *keeper : RecentRecordsKeeper{};
  if (gRecent.registered && gRecent.carried != nullptr) {
    Handle h = gRecent.carried;
    // Detached before any callback runs, so a nested call cannot hand over or dispose of the same
    // handle again.
    gRecent.carried = nullptr;
    HandToKeeper(h);
    DisposeHandle(h);
  }
}

void AdoptRecentRecords(Handle tagged) {
  if (gRecent.registered) {
    HandToKeeper(tagged);
    DisposeHandle(tagged);
    return;
  }
  DisposeHandle(gRecent.carried);
  gRecent.carried = tagged;
}

OSErr WriteRecentRecords(Handle image) {
  // Carried records are appended, not given away, so they stay held for later writes or a later
  // keeper.
  if (!gRecent.registered) return gRecent.carried == nullptr ? OSErr(noErr) : HandAndHand(gRecent.carried, image);
  const RecentRecordsKeeper& k = gRecent.keeper;
  SInt16 count = 0;
  Handle list = k.listForSave(&count);
  if (list == nullptr) return noErr;
  // The list goes first because reading follows file order, and the keeper discards an alias or
  // path whose index is outside its list.
  OSErr err = WriteFileChunk(image, 1, kRCN2, list);
  DisposeHandle(list);
  for (SInt16 i = 0; i < count && err == noErr; ++i) {
    // The alias still belongs to the keeper and is not disposed of here, unlike the path copy
    // below.
    err = WriteFileChunk(image, i, kRCNA, k.alias(i));
    if (err != noErr) break;
    Handle path = k.copyPath(i);
    Handle stored = MakeStoredPathHandle(path);
    DisposeHandle(path);
    err = WriteFileChunk(image, i, kRHFP, stored);
    DisposeHandle(stored);
  }
  return err;
}
