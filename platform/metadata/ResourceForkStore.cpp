// The resource fork, kept as entry 2 of the item's sidecar.
#include <cerrno>
#include <cstring>
#include <utility>

#include "MacErrors.h"
#include "Metadata.h"
#include "MetadataStore.h"

namespace {

// The fork as stored; an item that does not exist is fnfErr, not an empty fork.
int LoadFork(const char* path, AppleDoubleImage* image) {
  struct stat st;
  // LoadSidecar reports a missing sidecar as success with an empty image, so only this lstat tells
  // a missing item from one without a fork.
  if (int err = StatItem(path, &st)) return err;
  bool exists = false;
  // Reads without the folder lock: SaveSidecar renames a finished file into place, so an open
  // finds the old sidecar or the new one, not a half-written one.
  return LoadSidecar(LocateItem(path), -1, image, &exists);
}

}  // namespace

int ReadForkBytes(const char* path, std::vector<UInt8>* fork) {
  AppleDoubleImage image;
  if (int err = LoadFork(path, &image)) return err;
  *fork = std::move(image.resourceFork);
  return 0;
}

// Leaves the locked state unchecked, so callers test it first. The other entries loaded with the
// image are kept; a zero `len` empties the fork, and SaveSidecar then removes a sidecar left with
// nothing in it.
int WriteForkBytes(const char* path, const void* data, size_t len) {
  if (len > kMetaMaxSidecarSize) return ENOSPC;
  const UInt8* p = static_cast<const UInt8*>(data);
  return EditSidecar(path, [&](AppleDoubleImage& image) {
    image.resourceFork.assign(p, p + len);
    return 0;
  });
}

OSErr MetaGetResourceForkSize(const char* path, UInt64* size) {
  if (size == nullptr) return paramErr;
  *size = 0;
  struct stat st;
  if (int err = StatItem(path, &st)) return MacErrorFromErrno(err);
  return MacErrorFromErrno(ReadSidecarForkSize(LocateItem(path), size));
}

OSErr MetaGetFoundItemResourceForkSize(const char* path, UInt64* size) {
  return MetaGetFoundItemResourceForkSizeAt(-1, path, size);
}

// Skips the lstat because the caller has already found the item; one that has since vanished gives
// size 0 and noErr. With `dirFd` of 0 or more, only the leaf of `path` is looked up, in that
// folder.
OSErr MetaGetFoundItemResourceForkSizeAt(int dirFd, const char* path, UInt64* size) {
  if (size == nullptr || path == nullptr || *path == '\0') return paramErr;
  *size = 0;
  return MacErrorFromErrno(ReadSidecarForkSize(LocateItem(path), size, dirFd));
}

OSErr MetaReadResourceFork(const char* path, UInt64 offset, void* buf, ByteCount len,
                           ByteCount* actual) {
  if (actual != nullptr) *actual = 0;
  if (buf == nullptr && len != 0) return paramErr;
  AppleDoubleImage image;
  if (int err = LoadFork(path, &image)) return MacErrorFromErrno(err);
  const UInt64 size = image.resourceFork.size();
  // Testing `offset` first keeps the unsigned subtraction from wrapping. With a 10-byte fork,
  // offset 8 and len 5, avail is 2: two bytes are copied and eofErr is returned.
  const UInt64 avail = offset >= size ? 0 : size - offset;
  const ByteCount n = ByteCount(avail < len ? avail : len);
  if (n > 0) std::memcpy(buf, image.resourceFork.data() + offset, n);
  if (actual != nullptr) *actual = n;
  return n < len ? eofErr : noErr;
}

OSErr MetaWriteResourceFork(const char* path, UInt64 offset, const void* buf, ByteCount len) {
  if (buf == nullptr && len != 0) return paramErr;
  // Subtracting from the limit, rather than adding offset and len, avoids overflow; the first test
  // keeps that subtraction from wrapping.
  if (offset > kMetaMaxSidecarSize || len > kMetaMaxSidecarSize - offset) return dskFulErr;
  if (int err = CheckNotLocked(path)) return LockedOrMacError(err);
  const UInt8* p = static_cast<const UInt8*>(buf);
  return MacErrorFromErrno(EditSidecar(path, [&](AppleDoubleImage& image) {
    std::vector<UInt8>& fork = image.resourceFork;
    // Only grows the fork, filling any gap with zeros: writing 2 bytes at offset 6 of a 4-byte
    // fork makes it 8 long, with bytes 4 and 5 zero. A zero `len` past the end still extends it.
    if (fork.size() < offset + len) fork.resize(size_t(offset + len), 0);
    if (len > 0) std::memcpy(fork.data() + offset, p, len);
    return 0;
  }));
}

OSErr MetaSetResourceForkSize(const char* path, UInt64 size) {
  if (size > kMetaMaxSidecarSize) return dskFulErr;
  if (int err = CheckNotLocked(path)) return LockedOrMacError(err);
  return MacErrorFromErrno(EditSidecar(path, [&](AppleDoubleImage& image) {
    image.resourceFork.resize(size_t(size), 0);
    return 0;
  }));
}

OSErr MetaReadWholeResourceFork(const char* path, std::vector<UInt8>* out) {
  if (out == nullptr) return paramErr;
  out->clear();
  return MacErrorFromErrno(ReadForkBytes(path, out));
}

OSErr MetaReadFoundItemWholeResourceFork(const char* path, std::vector<UInt8>* out) {
  if (out == nullptr || path == nullptr || *path == '\0') return paramErr;
  out->clear();
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(LocateItem(path), -1, &image, &exists)) return MacErrorFromErrno(err);
  *out = std::move(image.resourceFork);
  return noErr;
}

OSErr MetaWriteWholeResourceFork(const char* path, const void* data, size_t len) {
  if (data == nullptr && len != 0) return paramErr;
  // Tested before the lock, so an oversized fork gives dskFulErr even on a locked item.
  if (len > kMetaMaxSidecarSize) return dskFulErr;
  if (int err = CheckNotLocked(path)) return LockedOrMacError(err);
  return MacErrorFromErrno(WriteForkBytes(path, data, len));
}
