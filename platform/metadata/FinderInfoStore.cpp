// Finder info: the item's "user.com.apple.FinderInfo" attribute, or entry 9
// of its sidecar where the item can hold no attribute (a symbolic link).
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "MacErrors.h"
#include "Metadata.h"
#include "MetadataStore.h"
#include "SysCalls.h"

namespace {

bool AllZero(const UInt8* p, size_t n) {
  return std::all_of(p, p + n, [](UInt8 b) { return b == 0; });
}

const std::string& FinderInfoXattr() {
  static const std::string name = LinuxXattrName(kMetaFinderInfoName);
  return name;
}

// Clears Finder info kept in the sidecar, if any.
int ClearSidecarFinderInfo(const char* path) {
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(LocateItem(path), -1, &image, &exists)) return err;
  if (!exists || AllZero(image.finderInfo, kMetaFinderInfoSize)) return 0;
  return EditSidecar(path, [](AppleDoubleImage& img) {
    std::memset(img.finderInfo, 0, sizeof img.finderInfo);
    return 0;
  });
}

}  // namespace

// Reads the 32 bytes (zeros when absent), as an errno value.
int GetFinderInfoBytes(const char* path, UInt8 out[kMetaFinderInfoSize]) {
  std::memset(out, 0, kMetaFinderInfoSize);
  UInt8 buf[kMetaFinderInfoSize * 2];
  const ssize_t got = GetItemXattr(path, FinderInfoXattr().c_str(), buf, sizeof buf);
  if (got >= 0) {
    std::memcpy(out, buf, std::min<size_t>(size_t(got), kMetaFinderInfoSize));
    return 0;
  }
  if (errno == ERANGE) {
    // Longer than it should be: the first 32 bytes are the Finder info.
    std::vector<UInt8> value;
    if (int err = StoreGetAttr(path, kMetaFinderInfoName, &value)) return err;
    std::memcpy(out, value.data(), std::min(value.size(), kMetaFinderInfoSize));
    return 0;
  }
  if (errno != ENODATA && errno != ENOTSUP && errno != EPERM) return errno;
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(LocateItem(path), -1, &image, &exists)) return err;
  std::memcpy(out, image.finderInfo, kMetaFinderInfoSize);
  return 0;
}

// Stores the 32 bytes (all zero removes them), as an errno value.
int SetFinderInfoBytes(const char* path, const UInt8 in[kMetaFinderInfoSize]) {
  if (path == nullptr || *path == '\0') return ENOENT;
  const bool zero = AllZero(in, kMetaFinderInfoSize);
  if (zero && IsAssumedAbsent(path, kMetaFinderInfoName)) return 0;  // none there to remove
  NoteItemWrite(path, kMetaFinderInfoName);
  if (zero) {
    if (RemoveItemXattr(path, FinderInfoXattr().c_str()) != 0 && errno != ENODATA &&
        errno != ENOTSUP && errno != EPERM) {
      return errno;
    }
    return ClearSidecarFinderInfo(path);
  }
  if (SetItemXattr(path, FinderInfoXattr().c_str(), in, kMetaFinderInfoSize) == 0) {
    (void)ClearSidecarFinderInfo(path);  // the attribute, read first, is the one that counts
    return 0;
  }
  // The item's type matters only when the attribute is refused.
  const int err = errno;
  struct stat st;
  if (err == EPERM)
    if (int statErr = StatItem(path, &st)) return statErr;
  const bool noAttrHere = err == ENOTSUP || err == ENOSPC || err == E2BIG ||
                          (err == EPERM && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
  if (!noAttrHere) return err;
  if (int sideErr = EditSidecar(path, [&](AppleDoubleImage& image) {
        std::memcpy(image.finderInfo, in, kMetaFinderInfoSize);
        return 0;
      })) {
    return sideErr;
  }
  if (RemoveItemXattr(path, FinderInfoXattr().c_str()) != 0 && errno != ENODATA &&
      errno != ENOTSUP && errno != EPERM) {
    return errno;
  }
  return 0;
}

OSErr MetaGetFinderInfo(const char* path, UInt8 out[kMetaFinderInfoSize]) {
  if (out == nullptr) return paramErr;
  return MacErrorFromErrno(GetFinderInfoBytes(path, out));
}

OSErr MetaSetFinderInfo(const char* path, const UInt8 in[kMetaFinderInfoSize]) {
  if (in == nullptr) return paramErr;
  if (int err = CheckNotLocked(path)) return LockedOrMacError(err);
  return MacErrorFromErrno(SetFinderInfoBytes(path, in));
}
