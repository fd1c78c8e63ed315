// Small builders of names and byte strings for the foundation tests.
#pragma once

#include <cstring>
#include <string>

#include "HFSUniUtils.h"
#include "MacTypes.h"

// A name from UTF-8 text.
inline HFSUniStr255 U(const char* utf8) {
  HFSUniStr255 s;
  UTF8ToUniStr(utf8, &s);
  return s;
}

// A name of `n` copies of one unit.
inline HFSUniStr255 URepeat(UniChar unit, int n) {
  HFSUniStr255 s;
  s.length = UInt16(n > 255 ? 255 : n);
  for (int i = 0; i < s.length; ++i) s.unicode[i] = unit;
  return s;
}

// The name as UTF-8 text.
inline std::string Utf8(const HFSUniStr255& s) {
  Str255 p;
  UniStrToUTF8PString(&s, p);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// A byte string holding `text` (cut at 255 bytes).
struct PStr {
  Str255 bytes;
  explicit PStr(const std::string& text) {
    size_t n = text.size() > 255 ? 255 : text.size();
    bytes[0] = UInt8(n);
    std::memcpy(bytes + 1, text.data(), n);
  }
  StringPtr p() { return bytes; }
  operator StringPtr() { return bytes; }
};

inline std::string Text(ConstStr255Param p) {
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
