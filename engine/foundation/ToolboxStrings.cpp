// Byte-string, clearing and date-order helpers.
#include <cstring>

#include "ToolboxWrappers.h"

void ClearBytes(void* buffer, ByteCount length) { std::memset(buffer, 0, length); }

void AppendPStr(StringPtr destination, ConstStr255Param source) {
  unsigned dlen = destination[0];
  unsigned n = source[0];
  // The length byte can hold no more than 255: with 250 bytes present and 10 to add, n becomes 5.
  if (dlen + n >= 256) n = 255 - dlen;
  std::memmove(destination + 1 + dlen, source + 1, n);
  destination[0] = UInt8(dlen + n);
}

void CopyPStr(ConstStr255Param source, StringPtr destination, UInt8 maximum) {
  UInt8 len = source[0] > maximum ? maximum : source[0];
  // The copy may overlap its source, so a string can be cut in place.
  std::memmove(destination + 1, source + 1, len);
  destination[0] = len;
}

Boolean IsUTCDateTimeLater(const UTCDateTime* x, const UTCDateTime* y) {
  // The first unequal field decides; equal dates are not later.
  if (x->highSeconds != y->highSeconds) return x->highSeconds > y->highSeconds;
  if (x->lowSeconds != y->lowSeconds) return x->lowSeconds > y->lowSeconds;
  return x->fraction > y->fraction;
}
