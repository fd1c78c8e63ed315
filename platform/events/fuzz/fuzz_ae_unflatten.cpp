// Reads arbitrary bytes as the wire form of an Apple event, as the receiver
// does with what a peer sends; a descriptor that reads must write back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "AESerial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AEDesc desc;
  if (AEUnflatten(data, size, &desc) == noErr) {
    std::vector<UInt8> again;
    AEFlatten(desc, &again);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    long n = 0;
    (void)AECountItems(&desc, &n);
    AEDisposeDesc(&desc);
  }
  return 0;
}
