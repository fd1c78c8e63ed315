// Big-endian reads and writes at byte offsets of a stored record.
//
// Every stored number of the document, the preferences and the tagged-record
// headers goes through these helpers, so no stored form depends on the host's
// byte order or on how a record is laid out in memory. The caller guarantees
// that `offset` + the width lies inside the buffer.
#pragma once

#include "MacTypes.h"

inline void PutBE16(UInt8* p, size_t offset, UInt16 v) {
  p[offset] = UInt8(v >> 8);
  p[offset + 1] = UInt8(v);
}
inline void PutBE32(UInt8* p, size_t offset, UInt32 v) {
  p[offset] = UInt8(v >> 24);
  p[offset + 1] = UInt8(v >> 16);
  p[offset + 2] = UInt8(v >> 8);
  p[offset + 3] = UInt8(v);
}
inline void PutBE64(UInt8* p, size_t offset, UInt64 v) {
  PutBE32(p, offset, UInt32(v >> 32));
  PutBE32(p, offset + 4, UInt32(v));
}
inline UInt16 GetBE16(const UInt8* p, size_t offset) {
  return UInt16((UInt16(p[offset]) << 8) | p[offset + 1]);
}
inline UInt32 GetBE32(const UInt8* p, size_t offset) {
  return (UInt32(p[offset]) << 24) | (UInt32(p[offset + 1]) << 16) | (UInt32(p[offset + 2]) << 8) |
         UInt32(p[offset + 3]);
}
inline UInt64 GetBE64(const UInt8* p, size_t offset) {
  return (UInt64(GetBE32(p, offset)) << 32) | GetBE32(p, offset + 4);
}

// Host order <-> big-endian for a value held in memory.
inline UInt16 SwapBE16(UInt16 v) {
  UInt8 b[2];
  PutBE16(b, 0, v);
  UInt16 r;
  __builtin_memcpy(&r, b, 2);
  return r;
}
inline UInt32 SwapBE32(UInt32 v) {
  UInt8 b[4];
  PutBE32(b, 0, v);
  UInt32 r;
  __builtin_memcpy(&r, b, 4);
  return r;
}
