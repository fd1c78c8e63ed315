// Feeds arbitrary bytes to the sidecar parser; whatever it accepts must
// serialise and parse back to the same content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AppleDouble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AppleDoubleImage image;
  if (!ParseAppleDouble(data, size, &image)) return 0;
  std::vector<UInt8> bytes;
  if (!BuildAppleDouble(image, &bytes)) return 0;
  AppleDoubleImage again;
  if (!ParseAppleDouble(bytes.data(), bytes.size(), &again)) abort();
  if (std::memcmp(image.finderInfo, again.finderInfo, 32) != 0) abort();
  if (image.resourceFork != again.resourceFork || image.attrs.size() != again.attrs.size()) abort();
  for (size_t i = 0; i < image.attrs.size(); ++i) {
    if (image.attrs[i].name != again.attrs[i].name || image.attrs[i].value != again.attrs[i].value) {
      abort();
    }
  }
  return 0;
}
