// Checked byte swapping of stored names and folder references.
#include "PathSwap.h"

#include <bit>
#include <cstring>
#include <utility>

#include "ByteOrder.h"
#include "FileBasics.h"
#include "MacMemory.h"

namespace {

UInt32 Read32(const UInt8* p, size_t off, bool bigEndian) {
  if (bigEndian) return GetBE32(p, off);
  UInt32 v;
  std::memcpy(&v, p + off, 4);
  return v;
}
UInt16 Read16(const UInt8* p, size_t off, bool bigEndian) {
  if (bigEndian) return GetBE16(p, off);
  UInt16 v;
  std::memcpy(&v, p + off, 2);
  return v;
}
void Swap16At(UInt8* p, size_t off) { std::swap(p[off], p[off + 1]); }
void Swap32At(UInt8* p, size_t off) {
  std::swap(p[off], p[off + 3]);
  std::swap(p[off + 1], p[off + 2]);
}

constexpr bool kHostIsBigEndian = std::endian::native == std::endian::big;

// Walks the reference as it is (host or big-endian) without changing it.
bool PathIsSound(const UInt8* p, Size size, bool bigEndian) {
  if (size < 16) return false;
  UInt32 total = Read32(p, 0, bigEndian);
  UInt32 count = Read32(p, 4, bigEndian);
  UInt32 leaf = Read32(p, 8, bigEndian);
  UInt32 root = Read32(p, 12, bigEndian);
  if (total < 16 || total > UInt64(size) || leaf != 16 || count == 0 || count > (total - 16) / 6) return false;
  UInt32 off = leaf;
  for (UInt32 i = 0; i < count; ++i) {
    if (UInt64(off) + 6 > total) return false;
    UInt16 forward = Read16(p, off + 2, bigEndian);
    UInt16 length = Read16(p, off + 4, bigEndian);
    if (length > 255 || UInt64(off) + 6 + 2 * UInt64(length) > total) return false;
    // Elements are packed without gaps: each starts where the one before ends,
    // and the root element ends the block. No element can overlap another, so
    // swapping one never changes the offsets that steer the walk.
    UInt64 end = UInt64(off) + 6 + 2 * UInt64(length);
    if (i + 1 == count) return forward == 0 && off == root && end == total;
    if (forward != end) return false;
    off = forward;
  }
  return false;
}

}  // namespace

void SwapUniStr255(HFSUniStr255* name, SInt16 length) {
  UInt8* p = reinterpret_cast<UInt8*>(name);
  int words = (length < 0 || length > 255) ? 256 : length + 1;
  for (int i = 0; i < words; ++i) Swap16At(p, 2 * size_t(i));
}

OSErr SwapPathHandle(Handle path, Boolean toDisk) {
  if (path == nullptr) return nilHandleErr;
  UInt8* p = reinterpret_cast<UInt8*>(*path);
  Size size = GetHandleSize(path);
  // Before the swap the reference is in host order when going to disk.
  bool sourceBigEndian = toDisk ? kHostIsBigEndian : true;
  if (!PathIsSound(p, size, sourceBigEndian)) return kChunkDamagedErr;
  if (kHostIsBigEndian) return noErr;
  UInt32 count = Read32(p, 4, sourceBigEndian);
  UInt32 off = Read32(p, 8, sourceBigEndian);
  for (int i = 0; i < 4; ++i) Swap32At(p, 4 * size_t(i));
  for (UInt32 i = 0; i < count; ++i) {
    UInt16 forward = Read16(p, off + 2, sourceBigEndian);
    UInt16 length = Read16(p, off + 4, sourceBigEndian);
    Swap16At(p, off);
    Swap16At(p, off + 2);
    Swap16At(p, off + 4);
    for (UInt16 u = 0; u < length; ++u) Swap16At(p, off + 6 + 2 * size_t(u));
    off = forward;
  }
  return noErr;
}

Handle MakeStoredPathHandle(Handle path) {
  if (path == nullptr) return nullptr;
  Handle copy = path;
  if (HandToHand(&copy) != noErr) return nullptr;
  if (SwapPathHandle(copy, true) != noErr) {
    DisposeHandle(copy);
    return nullptr;
  }
  return copy;
}
