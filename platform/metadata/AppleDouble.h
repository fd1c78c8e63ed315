// The AppleDouble sidecar format ("._<name>"), parsed and written as a plain
// value. Not tied to any thread or file.
//
// Layout (every number big-endian):
//   0   magic 0x00051607 (4), version 0x00020000 (4), filler (16),
//       entry count (2)
//   26  entries: ID (4), file offset (4), length (4)
//   entry 9 (Finder info): the 32 Finder info bytes, 2 bytes of padding, then
//       the attribute header: "ATTR" (4), debug tag (4), total size (4) = file
//       offset of the end of the attribute data, data start (4), data length
//       (4), reserved (12), flags (2), attribute count (2); then one record per
//       attribute, each starting on a 4-byte boundary: data file offset (4),
//       data length (4), flags (2), name length with its NUL (1), the name and
//       its NUL; then the attribute data. The entry's length runs to the end of
//       the attribute data.
//   entry 2 (resource fork): the fork's bytes, placed last.
//   Entries with other IDs are kept as they were read and written back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "MacTypes.h"

inline constexpr UInt32 kAppleDoubleMagic = 0x00051607;
inline constexpr UInt32 kAppleDoubleVersion = 0x00020000;
inline constexpr UInt32 kAppleDoubleResourceForkID = 2;
inline constexpr UInt32 kAppleDoubleFinderInfoID = 9;
inline constexpr UInt32 kAppleDoubleAttrMagic = 0x41545452;  // 'ATTR'

// One attribute held in the sidecar, under its Mac name.
struct AppleDoubleAttr {
  std::string name;           // Mac name, 1..127 bytes, no NUL
  std::vector<UInt8> value;   // the value's bytes
};

// An entry the store does not interpret, kept byte for byte.
struct AppleDoubleOtherEntry {
  UInt32 id = 0;              // entry ID (neither 2 nor 9)
  std::vector<UInt8> data;    // the entry's bytes
};

// A whole sidecar in memory.
struct AppleDoubleImage {
  UInt8 finderInfo[32] = {};                 // all zero when none is kept here
  std::vector<AppleDoubleAttr> attrs;        // in file order, names unique
  std::vector<UInt8> resourceFork;           // empty when there is none
  std::vector<AppleDoubleOtherEntry> others; // other entries, in file order

  // True when the image holds nothing worth a file.
  bool IsEmpty() const;
  // The attribute named `name`, or nullptr.
  const AppleDoubleAttr* FindAttr(const std::string& name) const;
  // Sets (adds or replaces) an attribute.
  void SetAttr(const std::string& name, const void* value, size_t size);
  // Removes an attribute; false when it was not there.
  bool RemoveAttr(const std::string& name);
};

// Parses `bytes[0..length)`. Every offset and length is checked against the
// file before use; a bad magic or version, an entry outside the file, a
// repeated entry, an attribute table or value outside its bounds, a name
// without its NUL or a repeated name gives false and leaves `out` unchanged.
[[nodiscard]] bool ParseAppleDouble(const UInt8* bytes, size_t length, AppleDoubleImage* out);

// One entry of the table at the start of the file.
struct AppleDoubleEntry {
  UInt32 id = 0;      // entry ID
  UInt32 offset = 0;  // file offset of its bytes
  UInt32 length = 0;  // their count
};

// Reads only the header and entry table from `bytes[0..available)` of a file
// of `fileSize` bytes, checking magic, version and that every entry lies
// inside the file and no ID 2 or 9 repeats. False when damaged or when
// `available` does not cover the table.
[[nodiscard]] bool ParseAppleDoubleEntries(const UInt8* bytes, size_t available, UInt64 fileSize,
                                           std::vector<AppleDoubleEntry>* entries);

// Bytes needed to hold the header and an entry table of `count` entries.
inline constexpr size_t AppleDoubleTableSize(size_t count) { return 26 + 12 * count; }

// Serialises `image` in the layout above. Gives false when the result would
// not fit the format (an offset over 32 bits, a name over 254 bytes, more
// than 65535 attributes).
[[nodiscard]] bool BuildAppleDouble(const AppleDoubleImage& image, std::vector<UInt8>* out);
