/*
 * Converts between the flat bytes of a resource file and a ResourceFileImage value, in both
 * directions and without shared state. Parsing checks the header, wraps the two areas in a
 * MapView, and lets ReadMap walk the types while ReadReference copies out each name and data
 * block; overlaps are judged once all spans are known. Serialising runs data first, because the
 * references in the map store the data offsets that WriteData collects, and fills in both header
 * copies last, when all lengths are known.
 */
#include "ResourceFile.h"

#include <algorithm>
#include <utility>

namespace {

// Fixed sizes of the format.
constexpr UInt64 kHeaderSize = 16;
constexpr UInt64 kMapHeaderSize = 28;   // header copy, next map, file ref, attributes, two offsets
constexpr UInt64 kTypeEntrySize = 8;
constexpr UInt64 kRefEntrySize = 12;

UInt16 Get16(const UInt8* p) { return UInt16((UInt16(p[0]) << 8) | p[1]); }
UInt32 Get24(const UInt8* p) { return (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2]; }
UInt32 Get32(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

void Put16(std::vector<UInt8>& v, UInt16 x) {
  v.push_back(UInt8(x >> 8));
  v.push_back(UInt8(x));
}
void Put24(std::vector<UInt8>& v, UInt32 x) {
  v.push_back(UInt8(x >> 16));
  v.push_back(UInt8(x >> 8));
  v.push_back(UInt8(x));
}
void Put32(std::vector<UInt8>& v, UInt32 x) {
  v.push_back(UInt8(x >> 24));
  v.push_back(UInt8(x >> 16));
  v.push_back(UInt8(x >> 8));
  v.push_back(UInt8(x));
}
// Overwrites four bytes that are already there, unlike Put32, which appends; the vector must reach
// at least to at + 4.
void Set32(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 24);
  v[at + 1] = UInt8(x >> 16);
  v[at + 2] = UInt8(x >> 8);
  v[at + 3] = UInt8(x);
}

// Half-open byte ranges that must not share a byte.
using Span = std::pair<UInt64, UInt64>;

// Sorts by start, so comparing neighbours is enough to prove that no two ranges overlap. Ranges
// that only touch pass: {0, 28} and {28, 38} share no byte because the end is exclusive. The
// caller's vector is left reordered.
bool Disjoint(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return false;
  }
  return true;
}

// The checked view of the map while it is read.
struct MapView {
  const UInt8* map;      // first byte of the map
  UInt64 mapLength;      // bytes of the map
  const UInt8* data;     // first byte of the data area
  UInt64 dataLength;     // bytes of the data area
  UInt64 typeList;       // type-list offset within the map
  UInt64 nameList;       // name-list offset within the map
};

// Reads one reference at `at` (map offset) into `entry`; false when any of
// its offsets leaves its area. Records the data span it covers.
bool ReadReference(const MapView& m, UInt64 at, ResourceFileEntry* entry,
                   std::vector<Span>* dataSpans) {
  const UInt8* r = m.map + at;
  entry->id = ResID(Get16(r));
  UInt16 nameOffset = Get16(r + 2);
  entry->attributes = r[4];
  UInt64 dataOffset = Get24(r + 5);
  // 0xFFFF means no name, which differs from a name of length zero: that one has an offset and a
  // zero length byte.
  if (nameOffset != 0xFFFF) {
    UInt64 pos = m.nameList + nameOffset;
    if (pos >= m.mapLength) return false;
    UInt64 len = m.map[pos];
    // The length byte itself takes one position: a name of 3 bytes at position 100 needs a map of
    // at least 104 bytes.
    if (pos + 1 + len > m.mapLength) return false;
    entry->hasName = true;
    entry->name.assign(m.map + pos + 1, m.map + pos + 1 + len);
  }
  // The four length bytes must lie inside the area before they are read. Offsets and lengths are
  // widened to 64 bits, so a 32-bit length near its maximum cannot wrap the sum back into range.
  if (dataOffset + 4 > m.dataLength) return false;
  UInt64 len = Get32(m.data + dataOffset);
  if (dataOffset + 4 + len > m.dataLength) return false;
  dataSpans->push_back({dataOffset, dataOffset + 4 + len});
  entry->data.assign(m.data + dataOffset + 4, m.data + dataOffset + 4 + len);
  return true;
}

// Reads the type list and every reference list of the map.
bool ReadMap(const MapView& m, ResourceFileImage* out) {
  if (m.typeList < kMapHeaderSize || m.typeList + 2 > m.mapLength) return false;
  if (m.nameList < kMapHeaderSize || m.nameList > m.mapLength) return false;
  // The file stores the count minus one, and the cast back to 16 bits is deliberate arithmetic: a
  // stored 0 gives 1 type, while a stored 0xFFFF wraps to 0, the form of a file without types.
  UInt64 typeCount = UInt16(Get16(m.map + m.typeList) + 1);
  UInt64 typeListEnd = m.typeList + 2 + typeCount * kTypeEntrySize;
  if (typeListEnd > m.mapLength) return false;

  // The fixed map header and the type list count as occupied from the start, so a reference list
  // that reaches into either fails the final overlap check.
  std::vector<Span> mapSpans{{0, kMapHeaderSize}, {m.typeList, typeListEnd}};
  std::vector<Span> dataSpans;
  for (UInt64 t = 0; t < typeCount; ++t) {
    const UInt8* e = m.map + m.typeList + 2 + t * kTypeEntrySize;
    ResourceFileType type;
    type.type = Get32(e);
    UInt16 countMinusOne = Get16(e + 4);
    // Within a type, unlike in the type count, 0xFFFF is refused, so a parsed type has at least
    // one entry.
    if (countMinusOne == 0xFFFF) return false;
    UInt64 count = UInt64(countMinusOne) + 1;
    UInt64 refs = m.typeList + Get16(e + 6);
    // This check also bounds the resize below: the count can be no larger than the number of
    // 12-byte references that fit in the map.
    if (refs + count * kRefEntrySize > m.mapLength) return false;
    mapSpans.push_back({refs, refs + count * kRefEntrySize});
    // A type code may occur only once; a second list for the same code makes the whole map
    // invalid.
    for (const ResourceFileType& seen : out->types) {
      if (seen.type == type.type) return false;
    }
    type.entries.resize(count);
    for (UInt64 i = 0; i < count; ++i) {
      if (!ReadReference(m, refs + i * kRefEntrySize, &type.entries[i], &dataSpans)) return false;
    }
    out->types.push_back(std::move(type));
  }
  return Disjoint(mapSpans) && Disjoint(dataSpans);
}

}  // namespace

OSErr ParseResourceFile(const UInt8* bytes, size_t length, ResourceFileImage* out) {
  *out = ResourceFileImage{};
  if (length == 0) return eofErr;
  if (length < kHeaderSize) return mapReadErr;
  UInt64 dataOffset = Get32(bytes);
  UInt64 mapOffset = Get32(bytes + 4);
  UInt64 dataLength = Get32(bytes + 8);
  UInt64 mapLength = Get32(bytes + 12);
  // The map must hold its 28 fixed bytes and the 2-byte type count, since the offsets at 24 and 26
  // are read before ReadMap does its own checks.
  bool fits = dataOffset >= kHeaderSize && mapOffset >= kHeaderSize &&
              dataOffset + dataLength <= length && mapOffset + mapLength <= length &&
              mapLength >= kMapHeaderSize + 2;
  // The data and the map may come in either order as long as they do not overlap.
  bool apart = mapOffset >= dataOffset + dataLength || mapOffset + mapLength <= dataOffset;
  if (!fits || !apart) return mapReadErr;

  const UInt8* map = bytes + mapOffset;
  MapView view{map, mapLength, bytes + dataOffset, dataLength, Get16(map + 24), Get16(map + 26)};
  ResourceFileImage image;
  image.mapAttributes = Get16(map + 22);
  // The reserved area ends where the first of the two areas begins. With the data at 256 and the
  // map behind it, that is 240 bytes; both offsets are at least 16, so the range cannot be
  // negative.
  UInt64 reservedEnd = std::min(dataOffset, mapOffset);
  image.reservedArea.assign(bytes + kHeaderSize, bytes + reservedEnd);
  if (!ReadMap(view, &image)) return mapReadErr;
  *out = std::move(image);
  return noErr;
}

namespace {

// Appends the data area and fills each reference's data offset.
bool WriteData(const ResourceFileImage& image, std::vector<UInt8>& out,
               std::vector<UInt32>* dataOffsets) {
  // Offsets count from here, not from the start of the file. Entries of 10 and 5 bytes get offsets
  // 0 and 14, and the area is 23 bytes long, length words included.
  size_t start = out.size();
  for (const ResourceFileType& type : image.types) {
    for (const ResourceFileEntry& entry : type.entries) {
      UInt64 offset = out.size() - start;
      // A reference has 24 bits for the offset, so the limit applies to where an entry begins; the
      // last one may run past it.
      if (offset > 0xFFFFFF || entry.data.size() > 0xFFFFFFFFull) return false;
      dataOffsets->push_back(UInt32(offset));
      Put32(out, UInt32(entry.data.size()));
      out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
  }
  return UInt64(out.size() - start) <= 0xFFFFFFFFull;
}

// Appends the map (after its 16-byte header copy, which the caller patches).
bool WriteMap(const ResourceFileImage& image, const std::vector<UInt32>& dataOffsets,
              std::vector<UInt8>& out) {
  // Counts first, because the name-list offset is written ahead of the lists whose sizes determine
  // it. Empty types are skipped here and again below, so the count and the written list agree.
  UInt64 typeCount = 0, refCount = 0;
  for (const ResourceFileType& type : image.types) {
    if (type.entries.empty()) continue;
    if (type.entries.size() > 0x10000) return false;
    ++typeCount;
    refCount += type.entries.size();
  }
  if (typeCount > 0x10000) return false;
  UInt64 typeList = kMapHeaderSize;
  // One type with two references gives 28 + 2 + 8 + 24 = 62. As this must fit in 16 bits, a file
  // with a single type can hold at most 5458 references.
  UInt64 nameList = typeList + 2 + typeCount * kTypeEntrySize + refCount * kRefEntrySize;
  if (nameList > 0xFFFF) return false;

  Put32(out, 0);  // next-map handle slot
  Put16(out, 0);  // file ref slot
  Put16(out, UInt16(image.mapAttributes & ~(mapChanged | mapCompact)));
  Put16(out, UInt16(typeList));
  Put16(out, UInt16(nameList));
  // With no types this wraps to 0xFFFF, which ReadMap turns back into zero.
  Put16(out, UInt16(typeCount - 1));
  UInt64 refList = 2 + typeCount * kTypeEntrySize;  // from the type list
  for (const ResourceFileType& type : image.types) {
    if (type.entries.empty()) continue;
    if (refList > 0xFFFF) return false;
    Put32(out, type.type);
    Put16(out, UInt16(type.entries.size() - 1));
    Put16(out, UInt16(refList));
    refList += type.entries.size() * kRefEntrySize;
  }
  std::vector<UInt8> names;
  // Runs through the offsets in the order WriteData pushed them; both loops must visit types and
  // entries in the same order, or references would point at the wrong data.
  size_t dataIndex = 0;
  for (const ResourceFileType& type : image.types) {
    for (const ResourceFileEntry& entry : type.entries) {
      Put16(out, UInt16(entry.id));
      if (entry.hasName) {
        // The last usable name offset is 0xFFFE, because 0xFFFF already stands for no name.
        if (entry.name.size() > 255 || names.size() > 0xFFFE) return false;
        Put16(out, UInt16(names.size()));
        names.push_back(UInt8(entry.name.size()));
        names.insert(names.end(), entry.name.begin(), entry.name.end());
      } else {
        Put16(out, 0xFFFF);
      }
      out.push_back(UInt8(entry.attributes & ~resChanged));
      Put24(out, dataOffsets[dataIndex++]);
      Put32(out, 0);  // handle slot
    }
  }
  out.insert(out.end(), names.begin(), names.end());
  return true;
}

}  // namespace

OSErr SerializeResourceFile(const ResourceFileImage& image, std::vector<UInt8>* out) {
  std::vector<UInt8> bytes(kHeaderSize, 0);
  bytes.insert(bytes.end(), image.reservedArea.begin(), image.reservedArea.end());
  UInt64 dataOffset = bytes.size();
  std::vector<UInt32> dataOffsets;
  if (!WriteData(image, bytes, &dataOffsets)) return addResFailed;
  UInt64 mapOffset = bytes.size();
  if (mapOffset > 0xFFFFFFFFull) return addResFailed;
  bytes.resize(bytes.size() + kHeaderSize, 0);  // header copy, patched below
  if (!WriteMap(image, dataOffsets, bytes)) return addResFailed;
  UInt64 mapLength = bytes.size() - mapOffset;
  if (bytes.size() > 0xFFFFFFFFull) return addResFailed;
  // The same 16 bytes go to the start of the file and the start of the map.
  for (size_t at : {size_t(0), size_t(mapOffset)}) {
    Set32(bytes, at, UInt32(dataOffset));
    Set32(bytes, at + 4, UInt32(mapOffset));
    Set32(bytes, at + 8, UInt32(mapOffset - dataOffset));
    Set32(bytes, at + 12, UInt32(mapLength));
  }
  *out = std::move(bytes);
  return noErr;
}

std::vector<UInt8> EmptyResourceFileBytes() {
  // The result is 286 bytes: 256 up to the data start, no data, and a 30-byte map, the shortest
  // that ParseResourceFile accepts.
  ResourceFileImage image;  // reserved area of zeros, no types
  std::vector<UInt8> bytes;
  (void)SerializeResourceFile(image, &bytes);  // an empty image always fits
  return bytes;
}
