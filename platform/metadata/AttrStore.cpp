#include <sys/xattr.h>

#include <cerrno>

#include "MetadataStore.h"
#include "SysCalls.h"

namespace {

// True when a failed lsetxattr means "not here, but the sidecar can take it":
// the value is too big or there is no room for it in the item's attribute
// space, the file system has no user attributes, or the item is a kind
// (symbolic link, device) that Linux allows no user attributes on.
bool RefusedByFileSystem(int err, const char* path) {
  switch (err) {
    case E2BIG:
    case ENOSPC:
    case ERANGE:
    case ENOTSUP:
      return true;
    case EPERM: {
      struct stat st;
      return StatItem(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    }
    default:
      return false;
  }
}

// Errors of lgetxattr/lremovexattr that mean "not kept on the item".
bool NotOnItem(int err) { return err == ENODATA || err == ENOTSUP || err == EPERM; }

// Reads the item's own attribute; ENODATA-like errors pass through.
int ReadItemXattr(const char* path, const std::string& linuxName, std::vector<UInt8>* value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = GetItemXattr(path, linuxName.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value->resize(size_t(size));
    const ssize_t got = GetItemXattr(path, linuxName.c_str(), value->data(), value->size());
    if (got >= 0) {
      value->resize(size_t(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew in between; ask again
  }
  return EIO;
}

// Removes `macName` from the sidecar when it is there. A damaged sidecar is
// left alone: the item's own attribute, read first, is the one that counts.
int DropFromSidecar(const char* path, const std::string& macName, bool* dropped) {
  *dropped = false;
  AppleDoubleImage image;
  bool exists = false;
  const ItemLocation where = LocateItem(path);
  if (int err = LoadSidecar(where, -1, &image, &exists)) return err;
  if (!exists || image.FindAttr(macName) == nullptr) return 0;
  return EditSidecar(path, [&](AppleDoubleImage& img) {
    *dropped = img.RemoveAttr(macName);
    return 0;
  });
}

}  // namespace

int StoreGetAttr(const char* path, const std::string& macName, std::vector<UInt8>* value) {
  const int err = ReadItemXattr(path, LinuxXattrName(macName), value);
  if (err == 0 || !NotOnItem(err)) return err;
  AppleDoubleImage image;
  bool exists = false;
  if (int loadErr = LoadSidecar(LocateItem(path), -1, &image, &exists)) return loadErr;
  const AppleDoubleAttr* attr = image.FindAttr(macName);
  if (attr == nullptr) return ENODATA;
  *value = attr->value;
  return 0;
}

int StoreHasAttr(const char* path, const std::string& macName, bool* present) {
  std::vector<UInt8> value;
  const int err = StoreGetAttr(path, macName, &value);
  *present = err == 0;
  return err == ENODATA ? 0 : err;
}

int StoreSetAttr(const char* path, const std::string& macName, const void* value, size_t size) {
  NoteItemWrite(path, macName);
  const std::string linuxName = LinuxXattrName(macName);
  if (SetItemXattr(path, linuxName.c_str(), value, size) == 0) {
    bool dropped = false;
    (void)DropFromSidecar(path, macName, &dropped);
    return 0;
  }
  const int err = errno;
  if (!RefusedByFileSystem(err, path)) return err;
  const int sideErr = EditSidecar(path, [&](AppleDoubleImage& image) {
    image.SetAttr(macName, value, size);
    return 0;
  });
  if (sideErr != 0) return sideErr;
  // The new value is safe in the sidecar; an older one on the item would
  // shadow it, so it must go.
  if (RemoveItemXattr(path, linuxName.c_str()) != 0 && !NotOnItem(errno)) return errno;
  return 0;
}

int StoreRemoveAttr(const char* path, const std::string& macName) {
  if (IsAssumedAbsent(path, macName)) return ENODATA;
  NoteItemWrite(path, macName);
  bool removed = false;
  if (RemoveItemXattr(path, LinuxXattrName(macName).c_str()) == 0) {
    removed = true;
  } else if (!NotOnItem(errno)) {
    return errno;
  }
  bool dropped = false;
  if (int err = DropFromSidecar(path, macName, &dropped)) {
    if (!removed || err != kDamagedSidecarErrno) return err;
  }
  return removed || dropped ? 0 : ENODATA;
}
