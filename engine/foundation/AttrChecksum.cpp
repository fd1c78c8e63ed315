/*
 * Computes the checksums of attributes, ACL text and link data and stores them in file and folder
 * records. Each computation resets the shared register, feeds its bytes through UpdateCRC and
 * takes the result, so two computations must not overlap. The FSRef variants turn the reference
 * into a path and hand over to the path variants, and the Set functions put the answer into the
 * record. Failures are logged here and reach the caller only as a reserved value or as an
 * unchanged record.
 */
#include "AttrChecksum.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "MacAcl.h"
#include "Metadata.h"

UInt32 gCRCValue = 0;

namespace {

// Entry i is what remains of byte i, placed in the top eight bits, after eight shifts. For i = 1,
// seven shifts move the bit to 0x80000000, and the eighth pushes it out and leaves 0x04C11DB7.
constexpr std::array<UInt32, 256> MakeCRCTable() {
  std::array<UInt32, 256> table{};
  for (UInt32 i = 0; i < 256; ++i) {
    UInt32 r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
    table[i] = r;
  }
  return table;
}
constexpr std::array<UInt32, 256> kCRCTable = MakeCRCTable();

inline UInt32 Feed(UInt32 r, UInt8 b) { return (r << 8) ^ kCRCTable[(b ^ (r >> 24)) & 0xFF]; }

// A buffer of `size` bytes: the lent one when it is large enough, else one of its own.
struct WorkBuffer {
  // Points to the lent buffer or to `own`, and is null when the allocation failed, so users test
  // it before reading into it. The lent buffer must hold kAttrChecksumBufferSize bytes, because
  // only that constant is compared with the size.
  char* data;
  std::unique_ptr<char[]> own;
  WorkBuffer(char* lent, size_t size) : data(lent) {
    if (size > kAttrChecksumBufferSize) {
      own.reset(new (std::nothrow) char[size]);
      data = own.get();
    }
  }
};

constexpr size_t kPathSize = PATH_MAX;

}  // namespace

// The register is kept inverted between calls, so this seed makes the first UpdateCRC start from
// 1.
void ResetCRC() { gCRCValue = 0xFFFFFFFEu; }

UInt32 GetCRC() { return gCRCValue; }

UInt32 UpdateCRC(const void* bytes, ByteCount length) {
  UInt32 r = ~gCRCValue;
  const auto* p = static_cast<const UInt8*>(bytes);
  for (ByteCount i = 0; i < length; ++i) r = Feed(r, p[i]);
  // A length of 300 (0x12C) feeds 0x2C and then 0x01; a length of 0 feeds nothing. Because every
  // call adds its own length, feeding the same bytes in two calls is not equivalent to feeding
  // them in one.
  for (ByteCount n = length; n != 0; n >>= 8) r = Feed(r, UInt8(n & 0xFF));
  r = ~r;
  // Moves a result off the two reserved values, 0 to 1 and 0xFFFFFFFF to 0xFFFFFFFE. The adjusted
  // value is also the one the next call continues from.
  if (r == 0) r = 1;
  if (r == 0xFFFFFFFFu) r = 0xFFFFFFFEu;
  gCRCValue = r;
  return r;
}

UInt32 EA_crc(AttrChecksumBuffers* buffers, const char* path) {
  ResetCRC();
  ssize_t listSize = MetaListXattrs(path, nullptr, 0);
  if (listSize < 0) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError,
               "MPCopyEA:EA_crc: ERROR ^1 from 'listxattr' trying to get size of keys for item at "
               "path '^v1'.",
               errno);
    return 0xFFFFFFFFu;
  }
  if (listSize == 0) return 0;
  WorkBuffer list(buffers->names, size_t(listSize));
  // A failed allocation takes the same path as a failed listing and is logged as ENOMEM, since
  // errno would not describe it.
  ssize_t got = list.data ? MetaListXattrs(path, list.data, size_t(listSize)) : -1;
  if (got < 0) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError,
               "MPCopyEA:EA_crc: ERROR ^1 from 'listxattr' trying to get keys for item at path '^v1'.",
               list.data ? errno : ENOMEM);
    return 0xFFFFFFFFu;
  }
  UpdateCRC(list.data, ByteCount(got));
  // The names lie back to back, each ended by a NUL. A list of "a" and "bc" takes 5 bytes, and
  // `at` goes from 0 to 2 to 5.
  for (ssize_t at = 0; at < got;) {
    const char* name = list.data + at;
    size_t nameLength = strnlen(name, size_t(got - at));
    at += ssize_t(nameLength) + 1;
    // Only the value is left out; the name was already fed with the list, so gaining or losing a
    // resource fork still changes the checksum.
    if (std::strcmp(name, "com.apple.ResourceFork") == 0) continue;
    ssize_t expected = MetaGetXattr(path, name, nullptr, 0);
    if (expected < 0) {
      LogCStrings(path, name, nullptr);
      LogMessage(kLogClassError,
                 "MPCopyEA:EA_crc: ERROR ^1 from 'getxattr' getting attr size for key '^v2'", errno);
      LogCStrings(path, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopyEA:EA_crc: Path = '^v1'.");
      continue;
    }
    WorkBuffer value(buffers->values, size_t(expected));
    ssize_t read = value.data ? MetaGetXattr(path, name, value.data, size_t(expected)) : -1;
    // A length other than the one just asked for means that the attribute changed in between. Its
    // value is then left out and logged, and the remaining attributes are still fed.
    if (read == expected) {
      UpdateCRC(value.data, ByteCount(read));
      continue;
    }
    LogCStrings(path, name, nullptr);
    if (read < 0)
      LogMessage(kLogClassError, "MPCopyEA:EA_crc: ERROR ^1 from 'getxattr' getting attr for key '^v2'",
                 errno);
    else
      LogMessage(kLogClassError,
                 "MPCopyEA:EA_crc: ERROR ^1 from 'getxattr' length of attr was ^1, is now ^2 for key "
                 "'^v2'",
                 LogArg(SInt64(expected)), LogArg(SInt64(read)));
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:EA_crc: Path = '^v1'.");
  }
  return GetCRC();
}

UInt32 EA_CRC_FSRef(AttrChecksumBuffers* buffers, const FSRef* ref) {
  char path[kPathSize];
  OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err) {
    LogMessage(kLogClassError, "EAcrc:EA_CRC_FSRef: ERROR ^1 from 'FSRefMakePath' getting path.", err);
    return 0xFFFFFFFFu;
  }
  return EA_crc(buffers, path);
}

namespace {

// The text of an empty ACL, made once.
const char* EmptyAclText() {
  static const std::string text = [] {
    std::string t;
    acl_t empty = acl_init(0);
    if (empty) {
      if (char* s = acl_to_text(empty, nullptr)) {
        t = s;
        acl_free(s);
      }
      acl_free(empty);
    }
    return t;
  }();
  return text.c_str();
}

}  // namespace

UInt32 ACL_crc(AttrChecksumBuffers* buffers, const char* path) {
  ResetCRC();
  // Reads the ACL of a symbolic link itself, not of its target. ENOENT is the ordinary answer for
  // an item without an ACL and is not logged.
  acl_t acl = acl_get_link_np(path, ACL_TYPE_EXTENDED);
  if (!acl) {
    if (errno != ENOENT) {
      LogCStrings(path, nullptr, nullptr);
      LogMessage(kLogClassError, "EAcrc:ACL_crc: ERROR ^1 getting ACL for path '^v1'.", errno);
    }
    return 0;
  }
  ssize_t length = 0;
  char* text = acl_to_text(acl, &length);
  UInt32 result = 0;
  if (!text) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError,
               "EAcrc:ACL_crc: ERROR ^1 from 'acl_to_text' getting C string from ACL for path '^v1'.",
               errno);
  } else if (length > 0 && std::strcmp(text, EmptyAclText()) != 0) {
    result = UpdateCRC(text, ByteCount(length));
  }
  if (text) acl_free(text);
  acl_free(acl);
  return result;
}

UInt32 ACL_CRC_FSRef(AttrChecksumBuffers* buffers, const FSRef* ref) {
  char path[kPathSize];
  OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err) {
    LogMessage(kLogClassError, "EAcrc:ACL_CRC_FSRef: ERROR ^1 from 'FSRefMakePath' getting path.", err);
    return 0;
  }
  return ACL_crc(buffers, path);
}

// Reads the link's data fork in pieces of at most 4096 bytes. A fork of 5000 bytes is fed as 4096
// and 904, each followed by its own length, so the buffer size is part of the result for longer
// data.
void MakeSymLinkCRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index, const FSRef* link,
                    const FSCatalogInfo* info) {
  HFSUniStr255 dataFork;
  (void)FSGetDataForkName(&dataFork);
  FSIORefNum fork = 0;
  OSErr err = FSOpenFork(link, dataFork.length, dataFork.unicode, fsRdPerm, &fork);
  if (err) {
    LogMessage(8, "MPCopy:MakeSymLinkCRC: ERROR ^1 from 'FSOpenFork' opening data fork for sym link!",
               err);
    return;
  }
  ResetCRC();
  UInt64 remaining = info->dataLogicalSize;
  while (remaining > 0) {
    ByteCount piece = remaining > kAttrChecksumBufferSize ? kAttrChecksumBufferSize : ByteCount(remaining);
    ByteCount actual = 0;
    err = FSReadFork(fork, fsAtMark | noCacheMask, 0, piece, buffers->names, &actual);
    // Reaching the end of the fork together with the last requested byte is a complete read, not a
    // failure.
    if (err == eofErr && actual == piece) err = noErr;
    if (err || actual != piece) {
      LogMessage(8, "MPCopy:MakeSymLinkCRC: ERROR ^1 from 'FSReadFork' reading ^2 bytes from sym link!",
                 err ? err : OSErr(eofErr), LogArg(SInt64(piece)));
      (void)FSCloseFork(fork);
      return;
    }
    UpdateCRC(buffers->names, piece);
    remaining -= piece;
  }
  // Reached only after all the data was read, so an error leaves the record's earlier value. Empty
  // data stores the seed 0xFFFFFFFE, not 0.
  GetFileRecord(files, index, -3002)->linkChecksum = GetCRC();
  (void)FSCloseFork(fork);
}

// A failure is recorded too, as 0xFFFFFFFF, and so stays distinct from the 0 of a file without
// attributes.
void SetFileEACRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index, const FSRef* ref) {
  UInt32 crc = EA_CRC_FSRef(buffers, ref);
  GetFileRecord(files, index, -3001)->eaChecksum = crc;
}

void SetFileEACRCNone(FileArray* files, SInt32 index) {
  ResetCRC();  // the register as EA_crc leaves it for an item without attributes
  GetFileRecord(files, index, -3001)->eaChecksum = 0;
}

void SetFolderEACRC(AttrChecksumBuffers* buffers, FolderArray* folders, SInt32 index,
                    const FSRef* ref) {
  UInt32 crc = EA_CRC_FSRef(buffers, ref);
  GetFolderRecord(folders, index, -301)->eaChecksum = crc;
}

// An ACL that cannot be read is recorded as 0, the same as none; only the log tells them apart.
void SetFileACLCRC(AttrChecksumBuffers* buffers, FileArray* files, SInt32 index, const FSRef* ref) {
  UInt32 crc = ACL_CRC_FSRef(buffers, ref);
  GetFileRecord(files, index, -3003)->aclChecksum = crc;
}

void SetFolderACLCRC(AttrChecksumBuffers* buffers, FolderArray* folders, SInt32 index,
                     const FSRef* ref) {
  UInt32 crc = ACL_CRC_FSRef(buffers, ref);
  GetFolderRecord(folders, index, -302)->aclChecksum = crc;
}
