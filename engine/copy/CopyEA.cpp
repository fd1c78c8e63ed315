// Path-to-path extended-attribute copy and the packed attribute list.
#include "CopyEA.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "Metadata.h"

namespace {

// The NUL-separated name list of `path`; false (errno kept) on failure.
bool ListNames(const char* path, std::vector<char>* names) {
  // The first call asks for the size alone, the second fetches the names.
  const ssize_t size = MetaListXattrs(path, nullptr, 0);
  if (size < 0) return false;
  names->assign(size_t(size), '\0');
  if (size == 0) return true;
  const ssize_t got = MetaListXattrs(path, names->data(), names->size());
  if (got < 0) return false;
  // The list may have shrunk between the two calls, so it is cut to what was really read.
  names->resize(size_t(got));
  return true;
}

// Calls `fn` with each name of a list but the resource fork's.
template <typename Fn>
void ForEachName(const std::vector<char>& names, Fn fn) {
  // For the names "a" and "bc", each with its NUL, i goes 0, 2, 5 and stops at the size of 5.
  for (size_t i = 0; i < names.size();) {
    const char* name = names.data() + i;
    const size_t len = strnlen(name, names.size() - i);
    if (len > 0 && std::strcmp(name, kResourceForkXattrName) != 0) fn(name);
    i += len + 1;
  }
}

// The value of `name`, read into `fixed` when it fits, else into `big`;
// -1 (errno set) on failure, and then *sizeFailed tells whether the size
// query itself failed.
ssize_t ReadValue(const char* path, const char* name, UInt8* fixed, std::vector<UInt8>* big,
                  const UInt8** value, bool* sizeFailed = nullptr) {
  const ssize_t size = MetaGetXattr(path, name, nullptr, 0);
  if (sizeFailed) *sizeFailed = size < 0;
  if (size < 0) return -1;
  UInt8* buf = fixed;
  size_t cap = kXAttrFixedBufferSize;
  // The vector grows just for values over the fixed size. Either buffer is reused by the next
  // read, so *value holds good until then.
  if (size_t(size) > cap) {
    big->resize(size_t(size));
    buf = big->data();
    cap = big->size();
  }
  const ssize_t got = MetaGetXattr(path, name, buf, cap);
  *value = buf;
  return got;
}

// Fields in the packed list fall at any offset, so they are moved by memcpy rather than through a
// UInt32 pointer. The byte order is the machine's own.
void PutU32(UInt8* p, UInt32 v) { std::memcpy(p, &v, 4); }
UInt32 GetU32(const UInt8* p) {
  UInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void RemoveAllXAttrs(const char* path) {
  std::vector<char> names;
  if (!ListNames(path, &names)) {
    // Kept at once, since the logging calls may change errno.
    const int savedErrno = errno;
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:RemoveAllXAttrs: ERROR ^1 from 'listxattr' for item at path '^v1'", savedErrno);
    return;
  }
  // The names were all read beforehand, so removals don't disturb the walk. A failed removal is
  // ignored and the next name tried.
  ForEachName(names, [&](const char* name) { (void)MetaRemoveXattr(path, name); });
}

void CopyAllXAttrsTo(const char* source, const std::function<const char*()>& destPath) {
  std::vector<char> names;
  if (!ListNames(source, &names)) {
    const int savedErrno = errno;
    LogCStrings(source, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:CopyAllXAttrs: ERROR ^1 from 'listxattr' trying to get keys for item at path '^v1'.", savedErrno);
    return;
  }
  UInt8 fixed[kXAttrFixedBufferSize];
  std::vector<UInt8> big;
  bool asked = false;
  const char* dest = nullptr;
  ForEachName(names, [&](const char* name) {
    // The destination path is asked for once, at the first name to copy; a source with no
    // attribute but the resource fork never asks. A null answer skips all the names.
    if (!asked) {
      dest = destPath();
      asked = true;
    }
    if (!dest) return;
    const UInt8* value = nullptr;
    bool sizeFailed = false;
    const ssize_t got = ReadValue(source, name, fixed, &big, &value, &sizeFailed);
    if (got < 0) {
      if (sizeFailed) {  // a value that can't be read is skipped without a line
        const int savedErrno = errno;
        LogCStrings(source, name, nullptr);
        LogMessage(kLogClassError, "MPCopyEA:CopyAllXAttrs: ERROR ^1 from 'getxattr' getting size of key '^v2'", savedErrno);
        LogCStrings(source, name, nullptr);
        LogMessage(kLogClassError, "MPCopyEA:CopyAllXAttrs: Path = '^v1'.");
      }
      // Leaves this attribute out; the walk goes on with the next name.
      return;
    }
    if (MetaSetXattr(dest, name, value, size_t(got), 0) != 0) {
      const int savedErrno = errno;
      LogCStrings(dest, name, nullptr);
      LogMessage(kLogClassError, "MPCopyEA: CopyAllXAttrs: ERROR ^1 from 'setxattr' writing attribute '^v2'.", savedErrno);
      LogCStrings(dest, name, nullptr);
      LogMessage(kLogClassError, "MPCopyEA: CopyAllXAttrs: File path is '^v1', attribute size = ^2.", 0,
                 SInt64(got));
    }
  });
}

void CopyAllXAttrs(const char* source, const char* dest) {
  CopyAllXAttrsTo(source, [dest] { return dest; });
}

void CopyFolderXAttrs(const FSRef* source, const FSRef* dest, char* pathBuffer, UInt32 bufferSize,
                      Boolean keepExisting) {
  char own[PATH_MAX];
  // Without a buffer from the caller, one on the stack takes the source path.
  if (!pathBuffer) {
    pathBuffer = own;
    bufferSize = sizeof own;
  }
  if (OSErr err = FSRefMakePath(source, reinterpret_cast<UInt8*>(pathBuffer), bufferSize)) {
    LogMessage(kLogClassError, "MPCopyEA:CopyFolderXAttrs: ERROR ^1 from 'FSRefMakePath' trying to make path for copied src folder!", err);
    return;
  }
  char destPath[PATH_MAX];
  if (FSRefMakePath(dest, reinterpret_cast<UInt8*>(destPath), sizeof destPath) != noErr) return;
  // Done after both paths are made, so a path failure leaves the destination's attributes as they
  // were.
  if (!keepExisting) RemoveAllXAttrs(destPath);
  CopyAllXAttrs(pathBuffer, destPath);
}

// Layout: a 4-byte count, then for each attribute the name length with its NUL, the name, the
// value length and the value. Returns 0, the errno of a failed listing, or -1 when the list does
// not fit.
int PackXAttrList(const char* path, UInt8* out, size_t capacity, size_t* length) {
  *length = 0;
  std::vector<char> names;
  if (!ListNames(path, &names)) return errno;
  if (capacity < 4) return -1;
  // The first 4 bytes are kept for the count, written last because unreadable attributes are left
  // out of it.
  size_t used = 4;
  UInt32 count = 0;
  bool overflow = false;
  UInt8 fixed[kXAttrFixedBufferSize];
  std::vector<UInt8> big;
  ForEachName(names, [&](const char* name) {
    if (overflow) return;
    const UInt8* value = nullptr;
    const ssize_t got = ReadValue(path, name, fixed, &big, &value);
    if (got < 0) return;
    const size_t nameLen = std::strlen(name) + 1;
    // The name "ab" with a 5-byte value needs 4 + 3 + 4 + 5 = 16 bytes, taking `used` from 4 to
    // 20.
    const size_t need = 4 + nameLen + 4 + size_t(got);
    // `used` never exceeds the capacity, so the subtraction can't wrap.
    if (need > capacity - used) {
      overflow = true;
      return;
    }
    PutU32(out + used, UInt32(nameLen));
    std::memcpy(out + used + 4, name, nameLen);
    PutU32(out + used + 4 + nameLen, UInt32(got));
    std::memcpy(out + used + 8 + nameLen, value, size_t(got));
    used += need;
    ++count;
  });
  // The buffer may hold some entries by now, but *length stays 0.
  if (overflow) return -1;
  PutU32(out, count);
  *length = used;
  return 0;
}

// Reads the layout PackXAttrList writes and returns how many attributes were set. A malformed
// entry ends the walk; those set before it stay.
SInt32 WritePackedXAttrList(const char* path, const UInt8* list, size_t length) {
  if (length < 4) return 0;
  const UInt32 count = GetU32(list);
  size_t at = 4;
  SInt32 set = 0;
  for (UInt32 i = 0; i < count; ++i) {
    if (length - at < 4) break;
    const UInt32 nameLen = GetU32(list + at);
    // Each length is tested against the bytes left, by subtraction, so a huge value can't wrap a
    // sum. With length 20, `at` 4 and a name length of 3, 9 bytes remain after the name, and the
    // value may take up to 5.
    if (nameLen == 0 || nameLen > length - at - 4 || length - at - 4 - nameLen < 4) break;
    const char* name = reinterpret_cast<const char*>(list + at + 4);
    if (name[nameLen - 1] != '\0') break;  // a name must end in its NUL
    const UInt32 valueLen = GetU32(list + at + 4 + nameLen);
    if (valueLen > length - at - 8 - nameLen) break;
    const UInt8* value = list + at + 8 + nameLen;
    if (std::strcmp(name, kResourceForkXattrName) != 0) {
      if (MetaSetXattr(path, name, value, valueLen, 0) != 0) {
        const int savedErrno = errno;
        LogCStrings(path, name, nullptr);
        LogMessage(kLogClassError, "MPCopyEA: DoWriteXAttrList: ERROR ^1 from 'setxattr' writing attribute '^v2'.", savedErrno);
        LogCStrings(path, name, nullptr);
        LogMessage(kLogClassError, "MPCopyEA: DoWriteXAttrList: File path is '^v1', attribute size = ^2.", 0,
                   SInt64(valueLen));
      } else {
        ++set;
      }
    }
    // Moves on for a skipped resource fork or a failed write too, so one bad attribute doesn't
    // stop the rest.
    at += 8 + nameLen + valueLen;
  }
  return set;
}
