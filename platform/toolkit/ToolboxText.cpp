// Text conversions of the toolkit: Str255 texts are MacRoman, the model keeps UTF-8.
#include <cstring>
#include <vector>

#include "CFString.h"
#include "ToolboxInternals.h"

// Converts text between UTF-8, CFString and length-prefixed MacRoman strings, with a CFString as
// the middle step in both Pascal directions. Null input and failed conversions to UTF-8 come back
// as empty text. The CFString made from UTF-8 belongs to the caller, who releases it.
std::string ToolboxCFToUTF8(CFStringRef s) {
  if (s == nullptr) return "";
  CFIndex n = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
  std::vector<char> buf(size_t(n) + 1, 0);
  if (!CFStringGetCString(s, buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8)) return "";
  return std::string(buf.data());
}

CFStringRef ToolboxUTF8ToCF(const std::string& s) {
  CFStringRef r = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()),
                                          CFIndex(s.size()), kCFStringEncodingUTF8, false);
  // Bytes that are not valid UTF-8 give no string; an empty one stands in for it.
  return r != nullptr ? r : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
}

std::string ToolboxPToUTF8(ConstStr255Param p) {
  if (p == nullptr) return "";
  CFStringRef s = CFStringCreateWithPascalString(nullptr, p, kCFStringEncodingMacRoman);
  std::string out = ToolboxCFToUTF8(s);
  if (s) CFRelease(s);
  return out;
}

void ToolboxUTF8ToP(const std::string& s, Str255 out) {
  out[0] = 0;
  CFStringRef cf = ToolboxUTF8ToCF(s);
  if (cf == nullptr) return;
  // 256 is the whole Str255: one length byte and up to 255 characters.
  if (!CFStringGetPascalString(cf, out, 256, kCFStringEncodingMacRoman)) {
    // Characters MacRoman lacks: keep what fits of the bytes.
    size_t n = std::min<size_t>(s.size(), 255);
    out[0] = UInt8(n);
    std::memcpy(out + 1, s.data(), n);
  }
  CFRelease(cf);
}
