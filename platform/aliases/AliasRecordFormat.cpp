/*
 * Turns AliasFields into the big-endian bytes of a record and back: a fixed 32-byte head, then
 * four length-prefixed fields. Packing appends values in order and patches in the total size last;
 * unpacking reads the head at fixed offsets, then walks the fields with a running position, so
 * both must keep the same order and widths. Unpacking also checks the kind and both paths. Either
 * direction fills its output only on success.
 */
#include "AliasRecordFormat.h"

#include <cstring>

namespace {

constexpr size_t kFixedSize = 32;  // up to the volume name's length

void Put16(std::vector<UInt8>& v, UInt16 x) {
  v.push_back(UInt8(x >> 8));
  v.push_back(UInt8(x));
}
void Put32(std::vector<UInt8>& v, UInt32 x) {
  Put16(v, UInt16(x >> 16));
  Put16(v, UInt16(x));
}
UInt16 Get16(const UInt8* p) { return UInt16((p[0] << 8) | p[1]); }
UInt32 Get32(const UInt8* p) { return (UInt32(Get16(p)) << 16) | Get16(p + 2); }

bool PutBytes(std::vector<UInt8>& v, const void* data, size_t n) {
  // The length prefix has 16 bits, so a longer field has no encoding.
  if (n > 0xFFFF) return false;
  Put16(v, UInt16(n));
  const UInt8* p = static_cast<const UInt8*>(data);
  v.insert(v.end(), p, p + n);
  return true;
}

// Reads a length-prefixed field at *at, staying inside `end`.
bool GetBytes(const UInt8* bytes, size_t end, size_t* at, std::string* out) {
  // The unsigned subtraction needs *at <= end. It holds because the walk starts at 32 in a record
  // of at least 32 bytes, and each advance is checked first.
  if (end - *at < 2) return false;
  const size_t n = Get16(bytes + *at);
  *at += 2;
  if (end - *at < n) return false;
  out->assign(reinterpret_cast<const char*>(bytes + *at), n);
  *at += n;
  return true;
}

// Accepts "..", unlike IsCleanPathInVolume, since a path from another folder may have to climb.
bool IsCleanRelativePath(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The <= catches a trailing slash: for "a/" start becomes 2, equal to the size, and the empty
  // last part is refused.
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == ".") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

bool IsCleanPathInVolume(const std::string& path) {
  if (!IsCleanRelativePath(path)) return false;
  size_t start = 0;
  while (start < path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    // Only a whole ".." component is refused; a name such as "a..b" passes.
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// The date's fraction and vRefNumHint do not count either, so a volume that comes back under
// another number leaves the record equal.
bool AliasFields::SameTarget(const AliasFields& o) const {
  return kind == o.kind && volumeCreateDate.highSeconds == o.volumeCreateDate.highSeconds &&
         volumeCreateDate.lowSeconds == o.volumeCreateDate.lowSeconds && nodeID == o.nodeID &&
         parentID == o.parentID && volumeName == o.volumeName && pathInVolume == o.pathInVolume &&
         relativePath == o.relativePath;
}

bool PackAliasRecord(const AliasFields& f, std::vector<UInt8>* out) {
  std::vector<UInt8> v;
  Put32(v, f.userType);
  Put16(v, 0);  // size, filled in below
  Put32(v, kAliasFormatSignature);
  Put16(v, kAliasFormatVersion);
  Put16(v, f.kind);
  Put16(v, f.volumeCreateDate.highSeconds);
  Put32(v, f.volumeCreateDate.lowSeconds);
  Put16(v, f.volumeCreateDate.fraction);
  Put16(v, UInt16(f.vRefNumHint));
  Put32(v, f.nodeID);
  Put32(v, f.parentID);
  if (!PutBytes(v, f.volumeName.data(), f.volumeName.size()) ||
      !PutBytes(v, f.pathInVolume.data(), f.pathInVolume.size()) ||
      !PutBytes(v, f.relativePath.data(), f.relativePath.size()) ||
      !PutBytes(v, f.refHint.data(), f.refHint.size())) {
    return false;
  }
  // Fields that each fit can still add up to more than the 16-bit total size can hold.
  if (v.size() > 0xFFFF) return false;
  // A 2-byte volume name, a 3-byte path, no relative path and an 80-byte hint give 32 + 4 + 5 + 2
  // + 82 = 125, stored as 0x00 0x7D.
  v[4] = UInt8(v.size() >> 8);
  v[5] = UInt8(v.size());
  *out = std::move(v);
  return true;
}

bool UnpackAliasRecord(const UInt8* bytes, size_t length, AliasFields* out) {
  if (bytes == nullptr || length < kFixedSize) return false;
  const size_t size = Get16(bytes + 4);
  // From here the claimed size bounds the reads, so bytes after it in a larger buffer are ignored.
  if (size < kFixedSize || size > length) return false;
  if (Get32(bytes + 6) != kAliasFormatSignature || Get16(bytes + 10) != kAliasFormatVersion) {
    return false;
  }
  AliasFields f;
  f.userType = Get32(bytes);
  f.kind = Get16(bytes + 12);
  if (f.kind != kAliasKindFile && f.kind != kAliasKindFolder) return false;
  f.volumeCreateDate.highSeconds = Get16(bytes + 14);
  f.volumeCreateDate.lowSeconds = Get32(bytes + 16);
  f.volumeCreateDate.fraction = Get16(bytes + 20);
  f.vRefNumHint = SInt16(Get16(bytes + 22));
  f.nodeID = Get32(bytes + 24);
  f.parentID = Get32(bytes + 28);
  size_t at = kFixedSize;
  std::string hint;
  if (!GetBytes(bytes, size, &at, &f.volumeName) || !GetBytes(bytes, size, &at, &f.pathInVolume) ||
      !GetBytes(bytes, size, &at, &f.relativePath) || !GetBytes(bytes, size, &at, &hint)) {
    return false;
  }
  if (!IsCleanPathInVolume(f.pathInVolume) || !IsCleanRelativePath(f.relativePath)) return false;
  f.refHint.assign(hint.begin(), hint.end());
  *out = std::move(f);
  return true;
}
