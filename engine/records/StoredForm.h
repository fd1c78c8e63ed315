// Writer and reader of one stored record form at fixed offsets, in big-endian
// or host order. The pack and unpack routines of every stored record are
// written once as a walk over the fields with a FormWriter or a FormReader, so
// both directions share one table of offsets.
#pragma once

#include <cstring>

#include "ByteOrder.h"
#include "FilterRecords.h"

class FormWriter {
 public:
  FormWriter(UInt8* base, StoredOrder order) : base_(base), order_(order) {}
  void U8(size_t off, const UInt8& v) { base_[off] = v; }
  void S8(size_t off, const SInt8& v) { base_[off] = UInt8(v); }
  void U16(size_t off, const UInt16& v) {
    if (order_ == StoredOrder::kBigEndian) PutBE16(base_, off, v); else std::memcpy(base_ + off, &v, 2);
  }
  void S16(size_t off, const SInt16& v) { U16(off, UInt16(v)); }
  void U32(size_t off, const UInt32& v) {
    if (order_ == StoredOrder::kBigEndian) PutBE32(base_, off, v); else std::memcpy(base_ + off, &v, 4);
  }
  void S32(size_t off, const SInt32& v) { U32(off, UInt32(v)); }
  void U64(size_t off, const UInt64& v) {
    if (order_ == StoredOrder::kBigEndian) PutBE64(base_, off, v); else std::memcpy(base_ + off, &v, 8);
  }
  void Bytes(size_t off, const void* v, size_t n) { std::memcpy(base_ + off, v, n); }
  // A length-prefixed string in a field of `width` bytes: at most width - 1
  // characters are stored, the rest of the field zero.
  void PStr(size_t off, const unsigned char* s, size_t width) {
    size_t len = s[0] < width - 1 ? s[0] : width - 1;
    base_[off] = UInt8(len);
    std::memcpy(base_ + off + 1, s + 1, len);
  }
  void Uni(size_t off, const HFSUniStr255& v) { PackUniStr255(v, base_ + off, order_); }
  UInt8* At(size_t off) { return base_ + off; }
  StoredOrder Order() const { return order_; }

 private:
  UInt8* base_;
  StoredOrder order_;
};

class FormReader {
 public:
  FormReader(const UInt8* base, StoredOrder order) : base_(base), order_(order) {}
  void U8(size_t off, UInt8& v) { v = base_[off]; }
  void S8(size_t off, SInt8& v) { v = SInt8(base_[off]); }
  void U16(size_t off, UInt16& v) {
    if (order_ == StoredOrder::kBigEndian) v = GetBE16(base_, off); else std::memcpy(&v, base_ + off, 2);
  }
  void S16(size_t off, SInt16& v) { UInt16 u; U16(off, u); v = SInt16(u); }
  void U32(size_t off, UInt32& v) {
    if (order_ == StoredOrder::kBigEndian) v = GetBE32(base_, off); else std::memcpy(&v, base_ + off, 4);
  }
  void S32(size_t off, SInt32& v) { UInt32 u; U32(off, u); v = SInt32(u); }
  void U64(size_t off, UInt64& v) {
    if (order_ == StoredOrder::kBigEndian) v = GetBE64(base_, off); else std::memcpy(&v, base_ + off, 8);
  }
  void Bytes(size_t off, void* v, size_t n) { std::memcpy(v, base_ + off, n); }
  // Reads at most width - 1 characters; the rest of the memory field is cleared.
  void PStr(size_t off, unsigned char* s, size_t width) {
    size_t len = base_[off] < width - 1 ? base_[off] : width - 1;
    std::memset(s, 0, width);
    s[0] = UInt8(len);
    std::memcpy(s + 1, base_ + off + 1, len);
  }
  void Uni(size_t off, HFSUniStr255& v) { UnpackUniStr255(base_ + off, v, order_); }
  const UInt8* At(size_t off) { return base_ + off; }
  StoredOrder Order() const { return order_; }

 private:
  const UInt8* base_;
  StoredOrder order_;
};
