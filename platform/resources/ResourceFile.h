// Reader and writer of the classic resource-file format.
//
// Layout (every number big-endian):
//   0   header: data offset (4), map offset (4), data length (4), map length (4)
//   16  reserved system and application areas (zeros), up to the data offset
//   data: one entry per resource, a 4-byte length then the bytes
//   map:  header copy (16), next-map handle slot (4, zero), file ref slot (2, zero),
//         map attributes (2), type-list offset (2), name-list offset (2),
//         type list: count - 1 (2), then per type: code (4), count - 1 (2),
//                    reference-list offset from the type list (2)
//         reference lists: ID (2), name offset from the name list or -1 (2),
//                    attributes (1), data offset from the data start (3), handle slot (4, zero)
//         name list: Pascal strings
//
// The image is a plain value: the parser copies what it needs out of the
// caller's buffer and the writer returns fresh bytes. Not tied to any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "MacErrors.h"
#include "MacTypes.h"

// Resource attribute bits, as stored in a reference.
enum : UInt8 {
  resSysHeap = 64,
  resPurgeable = 32,
  resLocked = 16,
  resProtected = 8,
  resPreload = 4,
  resChanged = 2,
};

// Map attribute bits, as stored in the map.
enum : UInt16 {
  mapReadOnly = 128,
  mapCompact = 64,
  mapChanged = 32,
};

using ResID = SInt16;

// Where the data of a freshly written file starts: the header and the two
// reserved 112- and 128-byte areas come first.
inline constexpr UInt32 kResourceDataStart = 256;

// One resource of a file.
struct ResourceFileEntry {
  ResID id = 0;                   // resource ID
  bool hasName = false;           // false when the name offset is -1
  std::vector<UInt8> name;        // name bytes (MacRoman), at most 255
  UInt8 attributes = 0;           // resSysHeap... bits as stored
  std::vector<UInt8> data;        // the resource's bytes
};

// All resources of one type, in file order.
struct ResourceFileType {
  ResType type = 0;                        // four-character code
  std::vector<ResourceFileEntry> entries;  // at least one in a written file
};

// A whole resource file in memory.
struct ResourceFileImage {
  UInt16 mapAttributes = 0;              // mapReadOnly... bits as stored
  std::vector<UInt8> reservedArea =      // bytes 16 up to the data start (zeros when new)
      std::vector<UInt8>(kResourceDataStart - 16, 0);
  std::vector<ResourceFileType> types;   // in file order
};

// Parses a resource file held in `bytes[0..length)`. Every offset and length
// is checked against the file and the map: a short or damaged file, entries
// that leave their area or overlap, give mapReadErr and leave `out` empty.
// An empty buffer gives eofErr (a file without resources).
[[nodiscard]] OSErr ParseResourceFile(const UInt8* bytes, size_t length, ResourceFileImage* out);

// Serialises `image` as the Mac writes it: header, reserved area, data in
// type-then-reference order, map with the header copy, type list, reference
// lists and name list. Types without entries are left out. Gives addResFailed
// when the content does not fit the format (more than 16 MB of data, a map
// above 64 KB, a name over 255 bytes, more than 65536 types or references).
[[nodiscard]] OSErr SerializeResourceFile(const ResourceFileImage& image, std::vector<UInt8>* out);

// The bytes of a file without resources (what creating a resource file writes).
std::vector<UInt8> EmptyResourceFileBytes();
