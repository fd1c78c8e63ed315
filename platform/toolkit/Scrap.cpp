/*
 * Keeps one process-wide clipboard and a list of notification requests. A ScrapRef is the address
 * of that single scrap: callers fetch it with GetCurrentScrap and pass it to the put and read
 * calls, which search its flavors by type. Clearing empties the same object, so a reference
 * fetched earlier still points to it. Clearing and every successful put report the change through
 * ToolboxNoteScrapChanged. The notification list is separate and shares nothing with the scrap.
 */
#include "Scrap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "MacErrors.h"
#include "ToolboxInternals.h"

struct OpaqueScrapRef {
  std::vector<std::pair<ScrapFlavorType, std::vector<UInt8>>> flavors;  // in the order put
};

namespace {
OpaqueScrapRef gScrap;            // the one clipboard (main thread only)
std::vector<NMRecPtr> gNotices;   // installed notification requests
}  // namespace

OSStatus ClearCurrentScrap() {
  gScrap.flavors.clear();
  ToolboxNoteScrapChanged();
  return noErr;
}

OSStatus GetCurrentScrap(ScrapRef* scrap) {
  if (scrap == nullptr) return paramErr;
  *scrap = &gScrap;
  return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags, Size size,
                        const void* data) {
  if (scrap == nullptr || size < 0 || (data == nullptr && size > 0)) return paramErr;
  const auto* p = static_cast<const UInt8*>(data);
  // A type already present is overwritten where it stands, so a type occurs once and keeps its
  // place in the order.
  for (auto& [t, bytes] : scrap->flavors) {
    if (t == type) {
      bytes.assign(p, p + size);
      ToolboxNoteScrapChanged();
      return noErr;
    }
  }
  scrap->flavors.emplace_back(type, std::vector<UInt8>(p, p + size));
  ToolboxNoteScrapChanged();
  return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType type, Size* size) {
  if (scrap == nullptr || size == nullptr) return paramErr;
  for (auto& [t, bytes] : scrap->flavors) {
    if (t == type) {
      *size = Size(bytes.size());
      return noErr;
    }
  }
  return noTypeErr;
}

// On entry *size is the room in data, on return the bytes copied: a 10-byte flavor read with *size
// 4 gives its first 4 bytes and noErr.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType type, Size* size, void* data) {
  if (scrap == nullptr || size == nullptr || data == nullptr) return paramErr;
  for (auto& [t, bytes] : scrap->flavors) {
    if (t == type) {
      *size = std::min(*size, Size(bytes.size()));
      std::memcpy(data, bytes.data(), size_t(*size));
      return noErr;
    }
  }
  return noTypeErr;
}

std::vector<ScrapFlavorType> GetScrapFlavorTypes() {
  std::vector<ScrapFlavorType> out;
  for (auto& f : gScrap.flavors) out.push_back(f.first);
  return out;
}

OSErr NMInstall(NMRecPtr request) {
  if (request == nullptr) return paramErr;
  // Only the pointer is kept, so the record must outlive its installation; installed twice, it
  // needs two removals.
  gNotices.push_back(request);
  return noErr;
}

OSErr NMRemove(NMRecPtr request) {
  auto it = std::find(gNotices.begin(), gNotices.end(), request);
  if (it == gNotices.end()) return -299;  // nmTypErr
  gNotices.erase(it);
  return noErr;
}

std::vector<NMRecPtr> GetInstalledNotifications() { return gNotices; }
