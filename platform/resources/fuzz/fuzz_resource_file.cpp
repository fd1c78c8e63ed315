// Feeds arbitrary bytes to the resource-file parser. Whatever parses must
// serialise, and the serialised form must parse back to the same resources
// and serialise to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ResourceFile.h"

namespace {

bool SameEntries(const ResourceFileImage& a, const ResourceFileImage& b) {
  if (a.types.size() != b.types.size()) return false;
  for (size_t t = 0; t < a.types.size(); ++t) {
    const ResourceFileType& x = a.types[t];
    const ResourceFileType& y = b.types[t];
    if (x.type != y.type || x.entries.size() != y.entries.size()) return false;
    for (size_t i = 0; i < x.entries.size(); ++i) {
      const ResourceFileEntry& e = x.entries[i];
      const ResourceFileEntry& f = y.entries[i];
      if (e.id != f.id || e.hasName != f.hasName || e.name != f.name || e.data != f.data ||
          UInt8(e.attributes & ~resChanged) != f.attributes) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResourceFileImage image;
  if (ParseResourceFile(data, size, &image) != noErr) return 0;
  std::vector<UInt8> bytes;
  if (SerializeResourceFile(image, &bytes) != noErr) return 0;  // content beyond the format
  ResourceFileImage again;
  if (ParseResourceFile(bytes.data(), bytes.size(), &again) != noErr) std::abort();
  if (!SameEntries(image, again)) std::abort();
  std::vector<UInt8> twice;
  if (SerializeResourceFile(again, &twice) != noErr || twice != bytes) std::abort();
  return 0;
}
