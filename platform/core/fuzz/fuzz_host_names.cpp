// Any bytes: a name on disk that converts must convert back to the same bytes, and an HFS
// name that converts to disk bytes must come back as the same units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TextUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HFSUniStr255 name{};
  if (HostNameToHFSUniStr255(reinterpret_cast<const char*>(data), size, &name) == noErr) {
    std::string back;
    if (HFSUniStr255ToHostName(name, &back) == noErr &&
        (back.size() != size || std::memcmp(back.data(), data, size) != 0))
      std::abort();
  }
  // The same bytes read as UTF-16 units.
  HFSUniStr255 units{};
  units.length = UInt16(std::min<size_t>(size / 2, 255));
  std::memcpy(units.unicode, data, std::size_t(units.length) * 2);
  std::string host;
  if (HFSUniStr255ToHostName(units, &host) == noErr) {
    HFSUniStr255 again{};
    if (HostNameToHFSUniStr255(host.data(), host.size(), &again) != noErr || again.length != units.length ||
        std::memcmp(again.unicode, units.unicode, std::size_t(units.length) * 2) != 0)
      std::abort();
  }
  return 0;
}
