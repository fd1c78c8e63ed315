/*
 * Turns sidecar bytes into an AppleDoubleImage and back. Reading checks the header, walks the
 * entry table and passes the Finder info entry on to the attribute table reader; the caller's
 * object is filled in once everything has passed. Writing works out every size and offset first,
 * refuses what can't be stored, then fills a zeroed buffer in one go. A second, lighter reader
 * handles just the table, for callers that have loaded only the start of a file. No state is kept
 * between calls, but reader and writer must agree on the record sizes and rounding they share.
 */
#include "AppleDouble.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 26;             // magic, version, filler, count
constexpr size_t kEntrySize = 12;              // ID, offset, length
constexpr size_t kFinderInfoSize = 32;
// With the two standard entries the Finder info starts at 26 + 24 = 50, so the attribute header
// falls at 50 + 32 + 2 = 84, a multiple of 4. Each further entry adds 12 and keeps it so.
constexpr size_t kFinderInfoPad = 2;           // aligns the attribute header
constexpr size_t kAttrHeaderSize = 36;
constexpr size_t kAttrRecordFixed = 11;        // offset, length, flags, name length
constexpr size_t kMaxNameLength = 254;         // without the NUL (length byte 255)
constexpr char kFiller[17] = "Mac OS X        ";

// Works byte by byte, so neither the host's byte order nor the pointer's alignment matters. The
// cast comes before the shift because a top byte of 0x80 or more would not fit a signed int once
// shifted by 24.
UInt32 Get32(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}
UInt16 Get16(const UInt8* p) { return UInt16((p[0] << 8) | p[1]); }

// Writes over existing bytes and does not grow the vector: the caller must have sized it to at
// least `at` + 4.
void Put32(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 24);
  v[at + 1] = UInt8(x >> 16);
  v[at + 2] = UInt8(x >> 8);
  v[at + 3] = UInt8(x);
}
void Put16(std::vector<UInt8>& v, size_t at, UInt16 x) {
  v[at] = UInt8(x >> 8);
  v[at + 1] = UInt8(x);
}

// Rounds a record up to the next multiple of 4. A two-letter name is 3 bytes with its NUL, so 11 +
// 3 = 14 becomes 16; a name of 13 bytes with its NUL gives exactly 24 and needs no padding.
size_t AttrRecordSize(size_t nameLenWithNul) {
  return (kAttrRecordFixed + nameLenWithNul + 3) & ~size_t(3);
}

// True when [offset, offset + length) lies inside [0, limit).
bool InBounds(UInt64 offset, UInt64 length, UInt64 limit) {
  // Subtracts instead of adding, since offset + length could wrap round. With limit 100, offset 90
  // and length 20, only 10 bytes remain and the test fails. The first comparison keeps the
  // subtraction from going below zero.
  return offset <= limit && length <= limit - offset;
}

// Reads the attribute table that follows the Finder info inside entry 9,
// which spans file bytes [start, end). A table that is absent (no "ATTR"
// magic, or too short to hold one) is not an error: Finder info alone is a
// valid entry.
bool ParseAttrTable(const UInt8* bytes, size_t length, size_t start, size_t end,
                    std::vector<AppleDoubleAttr>* attrs) {
  const size_t header = start + kFinderInfoSize + kFinderInfoPad;
  // The order matters: `end - header` is unsigned and would become huge if the entry stopped
  // before the header.
  if (end < header || end - header < kAttrHeaderSize) return true;
  if (Get32(bytes + header) != kAppleDoubleAttrMagic) return true;
  const UInt16 count = Get16(bytes + header + 34);
  size_t at = header + kAttrHeaderSize;
  for (UInt16 i = 0; i < count; ++i) {
    if (!InBounds(at, kAttrRecordFixed, end)) return false;
    // Counts from the start of the file, not of the entry, so the value is checked against the
    // whole file below, while records and names must stay inside the entry.
    const UInt32 dataOffset = Get32(bytes + at);
    const UInt32 dataLength = Get32(bytes + at + 4);
    const size_t nameLen = bytes[at + 10];
    // The length includes the NUL, so 2 is the least a name of one character can have.
    if (nameLen < 2 || !InBounds(at + kAttrRecordFixed, nameLen, end)) return false;
    const char* name = reinterpret_cast<const char*>(bytes + at + kAttrRecordFixed);
    // The NUL must be the last byte and have none before it; otherwise the stored length and the C
    // string would disagree.
    if (name[nameLen - 1] != '\0' || std::memchr(name, '\0', nameLen - 1) != nullptr) return false;
    if (!InBounds(dataOffset, dataLength, length)) return false;
    AppleDoubleAttr attr;
    attr.name.assign(name, nameLen - 1);
    // Lookup and removal stop at the first match, so a second attribute of the same name would be
    // out of reach.
    for (const AppleDoubleAttr& seen : *attrs) {
      if (seen.name == attr.name) return false;
    }
    attr.value.assign(bytes + dataOffset, bytes + dataOffset + dataLength);
    attrs->push_back(std::move(attr));
    at += AttrRecordSize(nameLen);
  }
  return true;
}

}  // namespace

bool AppleDoubleImage::IsEmpty() const {
  const bool noFinderInfo =
      std::all_of(std::begin(finderInfo), std::end(finderInfo), [](UInt8 b) { return b == 0; });
  return noFinderInfo && attrs.empty() && resourceFork.empty() && others.empty();
}

// The pointer leads into `attrs`, so adding or removing an attribute can leave it dangling.
const AppleDoubleAttr* AppleDoubleImage::FindAttr(const std::string& name) const {
  for (const AppleDoubleAttr& a : attrs) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Replacing keeps the attribute's place in the order; a new one goes to the end. `value` must not
// point into the value being replaced, which the vector's assign does not allow.
void AppleDoubleImage::SetAttr(const std::string& name, const void* value, size_t size) {
  const UInt8* p = static_cast<const UInt8*>(value);
  for (AppleDoubleAttr& a : attrs) {
    if (a.name == name) {
      a.value.assign(p, p + size);
      return;
    }
  }
  attrs.push_back(AppleDoubleAttr{name, std::vector<UInt8>(p, p + size)});
}

bool AppleDoubleImage::RemoveAttr(const std::string& name) {
  for (auto it = attrs.begin(); it != attrs.end(); ++it) {
    if (it->name == name) {
      attrs.erase(it);
      return true;
    }
  }
  return false;
}

// Two limits apply: the table must lie within the bytes at hand, but the entries it describes may
// reach to the end of the file. For two entries 50 bytes are enough, even if the fork behind them
// is megabytes long.
bool ParseAppleDoubleEntries(const UInt8* bytes, size_t available, UInt64 fileSize,
                             std::vector<AppleDoubleEntry>* entries) {
  if (available < kHeaderSize || available > fileSize) return false;
  if (Get32(bytes) != kAppleDoubleMagic || Get32(bytes + 4) != kAppleDoubleVersion) return false;
  const UInt16 count = Get16(bytes + 24);
  if (!InBounds(kHeaderSize, UInt64(count) * kEntrySize, available)) return false;
  std::vector<AppleDoubleEntry> table;
  bool sawFinderInfo = false;
  bool sawFork = false;
  for (UInt16 i = 0; i < count; ++i) {
    const UInt8* e = bytes + kHeaderSize + size_t(i) * kEntrySize;
    AppleDoubleEntry entry{Get32(e), Get32(e + 4), Get32(e + 8)};
    if (!InBounds(entry.offset, entry.length, fileSize)) return false;
    // For other IDs this refers to `sawFork`, but the flag is read and set only inside the check
    // for the two known IDs.
    bool& seen = entry.id == kAppleDoubleFinderInfoID ? sawFinderInfo : sawFork;
    if (entry.id == kAppleDoubleFinderInfoID || entry.id == kAppleDoubleResourceForkID) {
      if (seen) return false;
      seen = true;
    }
    table.push_back(entry);
  }
  *entries = std::move(table);
  return true;
}

bool ParseAppleDouble(const UInt8* bytes, size_t length, AppleDoubleImage* out) {
  if (length < kHeaderSize) return false;
  if (Get32(bytes) != kAppleDoubleMagic || Get32(bytes + 4) != kAppleDoubleVersion) return false;
  const UInt16 count = Get16(bytes + 24);
  if (!InBounds(kHeaderSize, UInt64(count) * kEntrySize, length)) return false;

  // Filled in locally, so a failure halfway through, even inside the attribute table, leaves the
  // caller's image as it was.
  AppleDoubleImage image;
  bool sawFinderInfo = false;
  bool sawFork = false;
  for (UInt16 i = 0; i < count; ++i) {
    const UInt8* e = bytes + kHeaderSize + size_t(i) * kEntrySize;
    const UInt32 id = Get32(e);
    const UInt32 offset = Get32(e + 4);
    const UInt32 len = Get32(e + 8);
    if (!InBounds(offset, len, length)) return false;
    if (id == kAppleDoubleFinderInfoID) {
      if (sawFinderInfo) return false;
      sawFinderInfo = true;
      // An entry shorter than 32 bytes fills the front and leaves the rest zero; anything longer
      // is left to the attribute table reader.
      std::memcpy(image.finderInfo, bytes + offset, std::min<size_t>(len, kFinderInfoSize));
      if (!ParseAttrTable(bytes, length, offset, size_t(offset) + len, &image.attrs)) return false;
    } else if (id == kAppleDoubleResourceForkID) {
      if (sawFork) return false;
      sawFork = true;
      image.resourceFork.assign(bytes + offset, bytes + offset + len);
    } else {
      image.others.push_back(
          AppleDoubleOtherEntry{id, std::vector<UInt8>(bytes + offset, bytes + offset + len)});
    }
  }
  *out = std::move(image);
  return true;
}

bool BuildAppleDouble(const AppleDoubleImage& image, std::vector<UInt8>* out) {
  // Both counts are stored in 16 bits. The 2 is taken off because the Finder info and resource
  // fork entries are written in every file, even when empty.
  if (image.attrs.size() > 0xFFFF || image.others.size() > 0xFFFF - 2) return false;
  const size_t entryCount = 2 + image.others.size();
  const size_t finderInfoStart = kHeaderSize + entryCount * kEntrySize;
  const size_t attrHeader = finderInfoStart + kFinderInfoSize + kFinderInfoPad;

  UInt64 recordsSize = 0;
  UInt64 dataSize = 0;
  for (const AppleDoubleAttr& a : image.attrs) {
    if (a.name.empty() || a.name.size() > kMaxNameLength) return false;
    if (a.name.find('\0') != std::string::npos) return false;
    recordsSize += AttrRecordSize(a.name.size() + 1);
    dataSize += a.value.size();
  }
  // For one attribute "org.test.big" of 5 bytes and no other entries, the data starts at 84 + 36 +
  // 24 = 144 and ends at 149, where the fork begins.
  const UInt64 dataStart = attrHeader + kAttrHeaderSize + recordsSize;
  const UInt64 attrEnd = dataStart + dataSize;
  UInt64 total = attrEnd;
  for (const AppleDoubleOtherEntry& o : image.others) total += o.data.size();
  const UInt64 forkStart = total;
  total += image.resourceFork.size();
  // This is the last check before `out` is touched, so a refusal leaves it unchanged. It also
  // means that none of the offsets and lengths cut to 32 bits below can lose anything.
  if (total > 0xFFFFFFFFull) return false;

  std::vector<UInt8>& v = *out;
  // The zeros are relied on: padding, debug tag, reserved bytes, flags and the NUL after each name
  // are not written separately.
  v.assign(size_t(total), 0);
  Put32(v, 0, kAppleDoubleMagic);
  Put32(v, 4, kAppleDoubleVersion);
  std::memcpy(v.data() + 8, kFiller, 16);
  Put16(v, 24, UInt16(entryCount));

  size_t entry = kHeaderSize;
  Put32(v, entry, kAppleDoubleFinderInfoID);
  Put32(v, entry + 4, UInt32(finderInfoStart));
  Put32(v, entry + 8, UInt32(attrEnd - finderInfoStart));
  entry += kEntrySize;
  UInt64 otherAt = attrEnd;
  for (const AppleDoubleOtherEntry& o : image.others) {
    Put32(v, entry, o.id);
    Put32(v, entry + 4, UInt32(otherAt));
    Put32(v, entry + 8, UInt32(o.data.size()));
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!o.data.empty()) std::memcpy(v.data() + otherAt, o.data.data(), o.data.size());
    otherAt += o.data.size();
    entry += kEntrySize;
  }
  Put32(v, entry, kAppleDoubleResourceForkID);
  Put32(v, entry + 4, UInt32(forkStart));
  Put32(v, entry + 8, UInt32(image.resourceFork.size()));
  if (!image.resourceFork.empty()) {
    std::memcpy(v.data() + forkStart, image.resourceFork.data(), image.resourceFork.size());
  }

  std::memcpy(v.data() + finderInfoStart, image.finderInfo, kFinderInfoSize);
  Put32(v, attrHeader, kAppleDoubleAttrMagic);
  Put32(v, attrHeader + 8, UInt32(attrEnd));
  Put32(v, attrHeader + 12, UInt32(dataStart));
  Put32(v, attrHeader + 16, UInt32(dataSize));
  Put16(v, attrHeader + 34, UInt16(image.attrs.size()));

  size_t record = attrHeader + kAttrHeaderSize;
  UInt64 dataAt = dataStart;
  for (const AppleDoubleAttr& a : image.attrs) {
    Put32(v, record, UInt32(dataAt));
    Put32(v, record + 4, UInt32(a.value.size()));
    // Counts the NUL as well; the 254-byte limit checked earlier keeps the sum within one byte.
    v[record + 10] = UInt8(a.name.size() + 1);
    std::memcpy(v.data() + record + kAttrRecordFixed, a.name.data(), a.name.size());
    if (!a.value.empty()) std::memcpy(v.data() + dataAt, a.value.data(), a.value.size());
    // Values are packed with no gaps, while records advance by their rounded size, the same step
    // the reader takes.
    dataAt += a.value.size();
    record += AttrRecordSize(a.name.size() + 1);
  }
  return true;
}
