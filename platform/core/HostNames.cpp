// Names on disk (UTF-8 bytes) <-> HFS names (UTF-16 units).
#include <cstring>

#include "TextUtils.h"

namespace {

OSErr FailName(HFSUniStr255* name, OSErr err) {
  name->length = 0;
  return err;
}

bool IsDotName(const HFSUniStr255& name) {
  return (name.length == 1 && name.unicode[0] == u'.') ||
         (name.length == 2 && name.unicode[0] == u'.' && name.unicode[1] == u'.');
}

}  // namespace

OSErr HostNameToHFSUniStr255(const char* bytes, std::size_t len, HFSUniStr255* name) {
  if (len > 0 && (std::memchr(bytes, '/', len) != nullptr || std::memchr(bytes, 0, len) != nullptr))
    return FailName(name, bdNamErr);
  std::u16string units;
  UTF8ToUTF16Escaped(bytes, len, &units);
  if (units.size() > 255) return FailName(name, errFSNameTooLong);
  for (std::size_t i = 0; i < units.size(); ++i)
    name->unicode[i] = units[i] == u':' ? UniChar(u'/') : UniChar(units[i]);
  name->length = UInt16(units.size());
  return noErr;
}

OSErr HFSUniStr255ToHostName(const HFSUniStr255& name, std::string* bytes) {
  bytes->clear();
  if (name.length > 255 || IsDotName(name)) return bdNamErr;
  UniChar swapped[255];
  for (UInt16 i = 0; i < name.length; ++i) {
    UniChar u = name.unicode[i];
    // ':' would become '/' on disk, a path separator: no HFS name may hold it.
    if (u == u':' || u == 0) return bdNamErr;
    swapped[i] = u == u'/' ? UniChar(u':') : u;
  }
  std::string out;
  if (!UTF16ToUTF8Escaped(swapped, name.length, &out) || out.size() > kHostNameMaxBytes)
    return bdNamErr;
  // Escaped bytes that happen to spell a valid UTF-8 sequence would name the same file as
  // the decoded character: refuse them so that distinct HFS names stay distinct on disk.
  std::u16string back;
  UTF8ToUTF16Escaped(out.data(), out.size(), &back);
  if (back.size() != name.length || std::memcmp(back.data(), swapped, back.size() * 2) != 0)
    return bdNamErr;
  *bytes = std::move(out);
  return noErr;
}
