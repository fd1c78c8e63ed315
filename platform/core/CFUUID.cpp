// CFUUID: 16 bytes; random ones from getrandom(2).
#include "CFUUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "CFInternal.h"

struct __CFUUID : CFObject {
  __CFUUID() : CFObject(kCFTypeIDUUID) {}
  bool Equals(const CFObject& other) const override {
    // The cast relies on the caller passing another CFUUID.
    return std::memcmp(bytes.byte, static_cast<const __CFUUID&>(other).bytes.byte, 16) == 0;
  }
  CFHashCode Hash() const override {
    CFHashCode h;
    // Uses just the leading bytes of the identifier, so equal UUIDs hash alike; memcpy avoids any
    // alignment demand on the byte array.
    std::memcpy(&h, bytes.byte, sizeof h);
    return h;
  }

  CFUUIDBytes bytes{};  // the identifier
};

namespace {

bool FillRandom(UInt8* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what it has.
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += std::size_t(r);
  }
  return true;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

CFTypeID CFUUIDGetTypeID() { return kCFTypeIDUUID; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc) {
  CFUUIDBytes b;
  if (!FillRandom(b.byte, 16)) return nullptr;
  // Replaces the high four bits and keeps the random low ones: 0xAB becomes 0x4B.
  b.byte[6] = UInt8((b.byte[6] & 0x0F) | 0x40);  // version 4: random
  // Replaces the top two bits: 0x12 becomes 0x92.
  b.byte[8] = UInt8((b.byte[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return CFUUIDCreateFromUUIDBytes(alloc, b);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  auto* u = new __CFUUID;
  // The bytes are stored as given; version and variant bits are neither checked nor set here.
  u->bytes = bytes;
  return u;
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef alloc, CFStringRef uuidStr) {
  std::u16string s = CFStringToU16String(uuidStr);
  if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
  // Exactly 32 digits and 4 dashes; this length keeps every s[pos + 1] below in bounds.
  if (s.size() != 36) return nullptr;
  CFUUIDBytes b{};
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // Dash positions count from the start of the string: four bytes use 8 digits, so the first
    // dash is at 8.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
      if (s[pos] != u'-') return nullptr;
      ++pos;
    }
    int hi = HexValue(s[pos]), lo = HexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return nullptr;
    b.byte[i] = UInt8(hi * 16 + lo);
    pos += 2;
  }
  return CFUUIDCreateFromUUIDBytes(alloc, b);
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  const __CFUUID* u = CFCast<__CFUUID>(uuid, kCFTypeIDUUID);
  return u == nullptr ? CFUUIDBytes{} : u->bytes;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  const __CFUUID* u = CFCast<__CFUUID>(uuid, kCFTypeIDUUID);
  if (u == nullptr) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string s;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 yield the 8-4-4-4-12 grouping that CFUUIDCreateFromString
    // reads back.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back(u'-');
    s.push_back(char16_t(kHex[u->bytes.byte[i] >> 4]));
    s.push_back(char16_t(kHex[u->bytes.byte[i] & 0x0F]));
  }
  return CFStringCreateFromUnits(std::move(s));
}
