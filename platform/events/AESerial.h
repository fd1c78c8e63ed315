// Our own wire form of a descriptor, for Apple events between processes.
//
// All numbers big-endian. A descriptor is: type (4 bytes), form (1 byte:
// 0 data, 1 list, 2 record, 3 Apple event), then
//   data:   length (4) and the bytes;
//   list:   count (4) and the items;
//   record: count (4) and, per field, keyword (4) and the descriptor;
//   event:  attribute count (4) and keyed attributes, parameter count (4) and
//           keyed parameters.
// Plain data travels as the sender holds it in memory (host order, both
// processes run on the same machine). A frame is magic "TAE1", flags (4; bit 0
// the sender waits for a reply, bit 1 this is a reply) and length (4), then
// one descriptor. The reader trusts nothing: every count and length is
// checked against what is left, nesting is bounded, and a frame is at most
// kAEMaxFrameBytes.
#pragma once

#include <cstddef>
#include <vector>

#include "AppleEvents.h"

constexpr UInt32 kAEFrameMagic = FourCC("TAE1");
constexpr UInt32 kAEFrameWantsReply = 1;
constexpr UInt32 kAEFrameIsReply = 2;
constexpr size_t kAEMaxFrameBytes = 16u << 20;
constexpr int kAEMaxNesting = 32;

// Appends the wire form of `desc`.
void AEFlatten(const AEDesc& desc, std::vector<UInt8>* out);
// Reads one descriptor from [data, data + size); errAECorruptData unless the
// bytes are exactly one well-formed descriptor.
[[nodiscard]] OSErr AEUnflatten(const UInt8* data, size_t size, AEDesc* result);
// A whole frame around the wire form of `desc`.
std::vector<UInt8> AEMakeFrame(const AEDesc& desc, UInt32 flags);
