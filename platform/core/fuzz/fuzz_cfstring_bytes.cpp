// Any bytes in any supported encoding: decoding never crashes, and what decodes from UTF-8
// or Mac OS Roman encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "CFString.h"

namespace {
// The first input byte modulo 10 picks an entry, so adding, removing or moving one changes what a
// saved input decodes as.
const CFStringEncoding kEncodings[] = {kCFStringEncodingMacRoman, kCFStringEncodingUTF8,
                                       kCFStringEncodingASCII, kCFStringEncodingISOLatin1,
                                       kCFStringEncodingWindowsLatin1, kCFStringEncodingMacJapanese,
                                       kCFStringEncodingMacChineseTrad, kCFStringEncodingUnicode,
                                       kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // One byte gives both choices: 0x83 is 131, so it picks index 1, UTF-8, and its top bit also
  // asks for byte order mark handling.
  CFStringEncoding enc = kEncodings[data[0] % (sizeof kEncodings / sizeof kEncodings[0])];
  const UInt8* bytes = data + 1;
  CFIndex n = CFIndex(size - 1);
  CFStringRef s = CFStringCreateWithBytes(nullptr, bytes, n, enc, (data[0] & 0x80) != 0);
  if (s == nullptr) return 0;
  if (enc == kCFStringEncodingUTF8 || enc == kCFStringEncodingMacRoman) {
    // With loss byte 0 nothing may be replaced, so text that decoded but cannot be encoded again
    // aborts just below.
    CFDataRef d = CFStringCreateExternalRepresentation(nullptr, s, enc, 0);
    if (d == nullptr) std::abort();
    const UInt8* out = CFDataGetBytePtr(d);
    CFIndex outLen = CFDataGetLength(d);
    // A leading EF BB BF is dropped on decoding when the flag is set, so EF BB BF 41 must come
    // back as the single byte 41.
    bool bom = enc == kCFStringEncodingUTF8 && (data[0] & 0x80) && n >= 3 && bytes[0] == 0xEF &&
               bytes[1] == 0xBB && bytes[2] == 0xBF;
    CFIndex skip = bom ? 3 : 0;
    if (outLen != n - skip || (outLen > 0 && std::memcmp(out, bytes + skip, std::size_t(outLen)) != 0))
      std::abort();
    CFRelease(d);
  }
  // Longer text must stop at these 64 bytes.
  UInt8 buf[64];
  CFIndex used = 0;
  (void)CFStringGetBytes(s, CFRangeMake(0, CFStringGetLength(s)), enc, '?', true, buf, sizeof buf, &used);
  if (used > CFIndex(sizeof buf)) std::abort();
  Str255 p;
  (void)CFStringGetPascalString(s, p, sizeof p, kCFStringEncodingMacRoman);
  CFRelease(s);
  return 0;
}
