// Feeds arbitrary bytes to the alias record reader; whatever it accepts must
// pack and read back to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AliasRecordFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AliasFields f;
  if (!UnpackAliasRecord(data, size, &f)) return 0;
  if (!IsCleanPathInVolume(f.pathInVolume)) abort();
  std::vector<UInt8> bytes;
  if (!PackAliasRecord(f, &bytes)) abort();
  AliasFields again;
  if (!UnpackAliasRecord(bytes.data(), bytes.size(), &again)) abort();
  if (!again.SameTarget(f) || again.refHint != f.refHint || again.userType != f.userType) abort();
  return 0;
}
