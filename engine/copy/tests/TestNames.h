// Names for tests: an ASCII string as an HFSUniStr255 (one unit per byte)
// and back.
#pragma once

#include <string>

#include "MacTypes.h"

inline HFSUniStr255 UniName(const std::string& s) {
  HFSUniStr255 n{};
  n.length = static_cast<UInt16>(s.size());
  for (size_t i = 0; i < s.size(); ++i) n.unicode[i] = static_cast<UniChar>(static_cast<UInt8>(s[i]));
  return n;
}

inline std::string UniText(const HFSUniStr255& n) {
  std::string s;
  for (UInt16 i = 0; i < n.length; ++i) s.push_back(static_cast<char>(n.unicode[i]));
  return s;
}
