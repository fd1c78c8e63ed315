// String lists, single strings and the international resources.
#include <algorithm>

#include "MacMemory.h"
#include "ResourceChain.h"
#include "Resources.h"

namespace {

constexpr ResType kStrListType = FourCC("STR#");
constexpr ResType kStringType = FourCC("STR ");

}  // namespace

void GetIndString(Str255 theString, SInt16 strListID, SInt16 index) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());  // the list stays put while read
  theString[0] = 0;
  Handle list = GetResource(kStrListType, strListID);
  if (list == nullptr || index < 1) return;
  // The list: a big-endian item count, then that many Pascal strings. The
  // walk stops at the end of the handle, so a short list reads as empty items.
  const UInt8* p = reinterpret_cast<const UInt8*>(*list);
  size_t size = size_t(GetHandleSize(list));
  if (size < 2) return;
  size_t count = (size_t(p[0]) << 8) | p[1];
  if (size_t(index) > count) return;
  size_t at = 2;
  for (SInt16 i = 1; i < index; ++i) {
    if (at >= size) return;
    at += 1 + size_t(p[at]);
  }
  if (at >= size) return;
  size_t len = std::min(size_t(p[at]), size - at - 1);
  theString[0] = UInt8(len);
  std::copy(p + at + 1, p + at + 1 + len, theString + 1);
}

StringHandle GetString(SInt16 stringID) {
  return reinterpret_cast<StringHandle>(GetResource(kStringType, stringID));
}

Handle GetIntlResource(SInt16 theID) {
  std::lock_guard<std::recursive_mutex> guard(ResourceLock());
  static const ResType kTypes[] = {FourCC("itl0"), FourCC("itl1"), FourCC("itl2"), 0,
                                   FourCC("itl4")};
  if (theID < 0 || theID > 4 || kTypes[theID] == 0) {
    SetResError(paramErr);
    return nullptr;
  }
  OpenResFile* app = FindResFile(ApplicationResFile());
  if (app == nullptr) {
    SetResError(resNotFound);
    return nullptr;
  }
  for (LiveType& t : app->types) {
    if (t.type != kTypes[theID] || t.resources.empty()) continue;
    auto zero = std::find_if(t.resources.begin(), t.resources.end(),
                             [](const LiveResource& r) { return r.id == 0; });
    LiveResource& r = zero != t.resources.end() ? *zero : t.resources.front();
    return ResourceHandle(&r, true);
  }
  SetResError(resNotFound);
  return nullptr;
}
