// Creation and backup dates, kept in bookkeeping attributes once set through
// the store: 8 bytes, big-endian, laid out as a UTCDateTime (high seconds 2,
// low seconds 4, fraction 2).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "MacErrors.h"
#include "Metadata.h"
#include "MetadataStore.h"
#include "ShortcutChecks.h"

namespace {

constexpr SInt64 kUnixToMacSeconds = 2082844800;  // 1904-01-01 to 1970-01-01
constexpr size_t kStoredDateSize = 8;

void PackDate(const UTCDateTime& d, UInt8 out[kStoredDateSize]) {
  out[0] = UInt8(d.highSeconds >> 8);
  out[1] = UInt8(d.highSeconds);
  out[2] = UInt8(d.lowSeconds >> 24);
  out[3] = UInt8(d.lowSeconds >> 16);
  out[4] = UInt8(d.lowSeconds >> 8);
  out[5] = UInt8(d.lowSeconds);
  out[6] = UInt8(d.fraction >> 8);
  out[7] = UInt8(d.fraction);
}

UTCDateTime UnpackDate(const UInt8 in[kStoredDateSize]) {
  UTCDateTime d;
  d.highSeconds = UInt16((in[0] << 8) | in[1]);
  d.lowSeconds = (UInt32(in[2]) << 24) | (UInt32(in[3]) << 16) | (UInt32(in[4]) << 8) | in[5];
  d.fraction = UInt16((in[6] << 8) | in[7]);
  return d;
}

// A Unix time as a UTCDateTime; times before 1904 become 0.
UTCDateTime FromUnix(SInt64 seconds, UInt32 nanos) {
  UTCDateTime d = {0, 0, 0};
  const SInt64 mac = seconds + kUnixToMacSeconds;
  if (mac < 0) return d;
  d.highSeconds = UInt16(UInt64(mac) >> 32);
  d.lowSeconds = UInt32(UInt64(mac));
  d.fraction = UInt16((UInt64(nanos) << 16) / 1000000000ull);
  return d;
}

// The stored date named `name`; ENODATA when none (or a malformed value).
int ReadStoredDate(const char* path, const char* name, UTCDateTime* out) {
  std::vector<UInt8> value;
  if (int err = StoreGetAttr(path, name, &value)) return err;
  if (value.size() != kStoredDateSize) return ENODATA;
  *out = UnpackDate(value.data());
  return 0;
}

// True for a symbolic link with no sidecar of ours: Linux keeps no user
// attributes on a link, so its dates could only go into a sidecar made for
// them alone. Such a link keeps the dates the file system gives it.
bool IsLinkWithoutSidecar(const char* path) {
  struct stat st;
  // An item reached through a descriptor (MetaThroughDescriptor) is a file
  // or folder its caller opened, never a link: nothing to look at.
  if (const int fd = ThroughDescriptor(path); fd >= 0) {
    if (ShortcutChecksOn() && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode))
      ShortcutBroken("MetaThroughDescriptor", "the descriptor is on a link", path);
    return false;
  }
  if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string sidecar = MetaSidecarPath(path);
  return sidecar.empty() || !HasSidecarHeaderAt(AT_FDCWD, sidecar.c_str());
}

OSErr WriteStoredDate(const char* path, const char* name, const UTCDateTime& date) {
  if (int err = CheckNotLocked(path)) return LockedOrMacError(err);
  if (IsLinkWithoutSidecar(path)) return noErr;  // accepted, not kept
  UInt8 bytes[kStoredDateSize];
  PackDate(date, bytes);
  const int err = StoreSetAttr(path, name, bytes, sizeof bytes);
  // An item that refuses attributes and whose name leaves no room for a
  // sidecar keeps the dates its file system gives it.
  if (err == ENAMETOOLONG && MetaSidecarPath(path).empty()) return noErr;
  return MacErrorFromErrno(err);
}

}  // namespace

OSErr MetaGetCreateDate(const char* path, UTCDateTime* out) {
  if (out == nullptr) return paramErr;
  *out = UTCDateTime{0, 0, 0};
  const int err = ReadStoredDate(path, kMetaCreateDateName, out);
  if (err != ENODATA) return MacErrorFromErrno(err);
  struct statx sx;
  if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) {
    return MacErrorFromErrno(errno);
  }
  if (sx.stx_mask & STATX_BTIME) {
    *out = FromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  } else {
    *out = FromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  }
  return noErr;
}

OSErr MetaGetStoredCreateDate(const char* path, UTCDateTime* out, bool* stored) {
  if (out == nullptr || stored == nullptr) return paramErr;
  *out = UTCDateTime{0, 0, 0};
  const int err = ReadStoredDate(path, kMetaCreateDateName, out);
  *stored = err == 0;
  return err == ENODATA ? OSErr(noErr) : MacErrorFromErrno(err);
}

OSErr MetaSetCreateDate(const char* path, const UTCDateTime& date) {
  return WriteStoredDate(path, kMetaCreateDateName, date);
}

OSErr MetaGetBackupDate(const char* path, UTCDateTime* out) {
  if (out == nullptr) return paramErr;
  *out = UTCDateTime{0, 0, 0};
  const int err = ReadStoredDate(path, kMetaBackupDateName, out);
  return err == ENODATA ? OSErr(noErr) : MacErrorFromErrno(err);
}

OSErr MetaSetBackupDate(const char* path, const UTCDateTime& date) {
  // An item that holds no backup date reads as never backed up already.
  if (date.highSeconds == 0 && date.lowSeconds == 0 && date.fraction == 0 &&
      IsAssumedAbsent(path, kMetaBackupDateName))
    return noErr;
  return WriteStoredDate(path, kMetaBackupDateName, date);
}
