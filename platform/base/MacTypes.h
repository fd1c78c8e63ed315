// Basic Mac OS types as the engine uses them, mapped onto fixed-width C++ types.
//
// In memory every type is native (64-bit pointers, host byte order). Records
// that leave the process are packed field by field at the boundary by their
// owners; nothing here is a stored layout except where a comment says so.
#pragma once

#include <cstddef>
#include <cstdint>

using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;

using Boolean = unsigned char;  // 0 false, anything else true
using OSErr = SInt16;           // 0 noErr, failures negative
using OSStatus = SInt32;
using OSType = UInt32;          // four-character code
using ResType = OSType;
using FourCharCode = UInt32;
using ScriptCode = SInt16;
using TextEncoding = UInt32;

using Ptr = char*;
using Handle = char**;          // Memory Manager handle: pointer to a master pointer
using Size = long;              // byte count of a handle or pointer
using ByteCount = unsigned long;
using ItemCount = unsigned long;
using UniChar = UInt16;         // one UTF-16 code unit
using UniCharCount = unsigned long;
using ConstUniCharPtr = const UniChar*;

using Duration = SInt32;        // > 0 milliseconds, < 0 microseconds
using AbsoluteTime = UInt64;    // nanoseconds of the process clock since its start

constexpr Duration kDurationImmediate = 0;
constexpr Duration kDurationForever = 0x7FFFFFFF;
constexpr Duration kDurationMillisecond = 1;
constexpr Duration kDurationMicrosecond = -1;

// Length-prefixed byte strings: byte 0 is the length, bytes 1..length the text.
using Str255 = unsigned char[256];
using Str63 = unsigned char[64];
using Str32 = unsigned char[33];
using Str31 = unsigned char[32];
using Str27 = unsigned char[28];
using Str15 = unsigned char[16];
using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;
using ConstStr255Param = const unsigned char*;
using ConstStr63Param = const unsigned char*;
using ConstStr31Param = const unsigned char*;

constexpr Boolean kTrue = 1;
constexpr Boolean kFalse = 0;

// 'abcd' as a big-endian four-character code.
constexpr OSType FourCC(const char (&s)[5]) {
  return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
         OSType(UInt8(s[3]));
}

// A file, folder or volume name: a unit count and up to 255 UTF-16 units.
struct HFSUniStr255 {
  UInt16 length;         // number of units used
  UniChar unicode[255];  // the units, not terminated
};

using FSVolumeRefNum = SInt16;  // volume reference; never 0 for a real volume

// An opaque, process-independent reference to a file system object (volume
// and node ID, never a path), so it survives renames and moves and means the
// same in every process of the machine.
struct FSRef {
  UInt8 hidden[80];
};
static_assert(sizeof(FSRef) == 80);

// Classic file specification: volume, parent directory ID and a short name.
struct FSSpec {
  FSVolumeRefNum vRefNum;
  SInt32 parID;
  Str63 name;
};

// Seconds since 1904-01-01 00:00:00 UTC in 48 bits plus a 1/65536 fraction.
#pragma pack(push, 2)
struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
};
struct LocalDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
};
#pragma pack(pop)

struct Point {
  SInt16 v;
  SInt16 h;
};

struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};

struct RGBColor {
  UInt16 red;
  UInt16 green;
  UInt16 blue;
};

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};

// The product's one name and version, used by every deliverable.
inline constexpr const char* kTalvaneProductName = "Talvane";
inline constexpr const char* kTalvaneVersionString = "6.8.2";
inline constexpr const char* kTalvaneIdentity = "Talvane 6.8.2";
