// Extended attributes under their Mac names, merged from the item and its
// sidecar, with the errno convention of the POSIX calls.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "Metadata.h"
#include "MetadataStore.h"
#include "ShortcutChecks.h"

namespace {

constexpr const char kUserPrefix[] = "user.";
constexpr size_t kUserPrefixLength = sizeof kUserPrefix - 1;

// 0 when `name` is a usable Mac name, else the errno to report.
int CheckName(const char* name) {
  if (name == nullptr || *name == '\0') return EINVAL;
  if (std::strlen(name) > kMetaMaxXattrNameLength) return ENAMETOOLONG;
  return 0;
}

bool AllZero(const UInt8* p, size_t n) {
  return std::all_of(p, p + n, [](UInt8 b) { return b == 0; });
}

// Adds the Mac names of the Linux attribute list buf[0, got) to *names,
// bookkeeping left out; *finderInfoOnItem tells whether the item holds the
// Finder info itself.
void AddListedNames(const char* buf, size_t got, std::vector<std::string>* names,
                    bool* finderInfoOnItem) {
  for (size_t at = 0; at < got;) {
    const char* entry = buf + at;
    const size_t len = strnlen(entry, got - at);
    const std::string linuxName(entry, len);
    at += len + 1;
    if (linuxName.compare(0, kUserPrefixLength, kUserPrefix) != 0) continue;
    std::string macName = linuxName.substr(kUserPrefixLength);
    // The resource fork is the sidecar's whatever the item holds, and Finder
    // info is listed only when it is not all zero (below).
    if (macName == kMetaFinderInfoName) *finderInfoOnItem = true;
    if (macName.empty() || IsBookkeepingName(macName) || macName == kMetaResourceForkName ||
        macName == kMetaFinderInfoName) {
      continue;
    }
    names->push_back(std::move(macName));
  }
}

// The last attribute list of an item this thread read or was handed
// (MetaNoteItemXattrList), kept with the item's identity and change time.
// Setting or removing an attribute moves the change time, so the list holds
// while the item's change time is the one it was read with. A change within
// the clock tick of an earlier one may keep the change time, so a list is
// kept only for an item whose change time was at least kSettledNs old when
// the listing began: any later change gets a later change time.
constexpr SInt64 kSettledNs = 100'000'000;

struct KeptList {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec ctime {};
  std::vector<char> bytes;  // the Linux list, each name NUL-terminated
};

thread_local KeptList tKeptList;
thread_local UInt64 tListReads = 0;

// The look at an item this thread's caller handed over (MetaNoteItemLook).
struct ItemLook {
  bool valid = false;
  std::string path;  // where the item was looked at
  struct stat st {};  // what was seen
};
thread_local ItemLook tItemLook;

SInt64 NanosOf(const struct timespec& t) { return SInt64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool Settled(const struct stat& st, const struct timespec& listingBegan) {
  return NanosOf(listingBegan) - NanosOf(st.st_ctim) >= kSettledNs;
}

bool SameItem(const KeptList& k, const struct stat& st) {
  return k.valid && k.dev == st.st_dev && k.ino == st.st_ino &&
         k.ctime.tv_sec == st.st_ctim.tv_sec && k.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

void KeepList(const struct stat& st, const struct timespec& listingBegan, const char* list,
              size_t length) {
  KeptList& k = tKeptList;
  k.valid = Settled(st, listingBegan);
  if (!k.valid) return;
  k.dev = st.st_dev;
  k.ino = st.st_ino;
  k.ctime = st.st_ctim;
  k.bytes.assign(list, list + length);
}

// The item's own "user." attribute names, as Mac names, bookkeeping left out.
// `st`: the item's lstat, read just before; the list kept for it is used
// when it still holds.
int ListItemNames(const char* path, const struct stat& st, std::vector<std::string>* names,
                  bool* finderInfoOnItem) {
  *finderInfoOnItem = false;
  if (SameItem(tKeptList, st)) {
    AddListedNames(tKeptList.bytes.data(), tKeptList.bytes.size(), names, finderInfoOnItem);
    return 0;
  }
  struct timespec began {};
  (void)clock_gettime(CLOCK_REALTIME, &began);
  ++tListReads;
  // Most lists fit the first buffer, which saves asking for the size.
  std::vector<char> buf(1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) {
      const ssize_t size = ::llistxattr(path, nullptr, 0);
      if (size < 0) return errno == ENOTSUP ? 0 : errno;
      if (size == 0) return 0;  // the names went meanwhile
      buf.resize(size_t(size));
    }
    const ssize_t got = ::llistxattr(path, buf.data(), buf.size());
    if (got < 0) {
      if (errno == ERANGE) continue;
      return errno == ENOTSUP ? 0 : errno;
    }
    AddListedNames(buf.data(), size_t(got), names, finderInfoOnItem);
    KeepList(st, began, buf.data(), size_t(got));
    return 0;
  }
  return EIO;
}

void AddUnique(std::vector<std::string>* names, const std::string& name) {
  if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// The value of `name` in full, special names included. ENODATA when absent.
int ReadValue(const char* path, const std::string& name, std::vector<UInt8>* value) {
  if (IsBookkeepingName(name)) return ENODATA;
  if (name == kMetaResourceForkName) {
    if (int err = ReadForkBytes(path, value)) return err;
    return value->empty() ? ENODATA : 0;
  }
  if (name == kMetaFinderInfoName) {
    value->assign(kMetaFinderInfoSize, 0);
    if (int err = GetFinderInfoBytes(path, value->data())) return err;
    return AllZero(value->data(), value->size()) ? ENODATA : 0;
  }
  return StoreGetAttr(path, name, value);
}

int Fail(int err) {
  errno = err;
  return -1;
}

}  // namespace

ssize_t MetaListXattrs(const char* path, char* nameBuf, size_t size) {
  struct stat st;
  if (TakeItemLook(path, &st)) {
    if (ShortcutChecksOn()) {
      struct stat now;
      if (StatItem(path, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
          now.st_ctim.tv_sec != st.st_ctim.tv_sec || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec)
        ShortcutBroken("item look", "the item changed since its caller looked at it", path);
    }
  } else if (int err = StatItem(path, &st)) {
    return Fail(err);
  }
  std::vector<std::string> names;
  bool finderInfoOnItem = false;
  if (int err = ListItemNames(path, st, &names, &finderInfoOnItem)) return Fail(err);
  AppleDoubleImage image;
  bool exists = false;
  if (int err = LoadSidecar(LocateItem(path), -1, &image, &exists)) return Fail(err);
  UInt8 finderInfo[kMetaFinderInfoSize];
  std::memcpy(finderInfo, image.finderInfo, sizeof finderInfo);
  if (finderInfoOnItem) {
    if (int err = GetFinderInfoBytes(path, finderInfo)) return Fail(err);
  }
  if (!AllZero(finderInfo, kMetaFinderInfoSize)) names.insert(names.begin(), kMetaFinderInfoName);
  for (const AppleDoubleAttr& a : image.attrs) {
    if (!IsBookkeepingName(a.name)) AddUnique(&names, a.name);
  }
  if (!image.resourceFork.empty()) AddUnique(&names, kMetaResourceForkName);

  size_t needed = 0;
  for (const std::string& n : names) needed += n.size() + 1;
  if (size == 0 || nameBuf == nullptr) return ssize_t(needed);
  if (size < needed) return Fail(ERANGE);
  char* out = nameBuf;
  for (const std::string& n : names) {
    std::memcpy(out, n.c_str(), n.size() + 1);
    out += n.size() + 1;
  }
  return ssize_t(needed);
}

ssize_t MetaGetXattr(const char* path, const char* name, void* value, size_t size) {
  if (int err = CheckName(name)) return Fail(err);
  std::vector<UInt8> bytes;
  if (int err = ReadValue(path, name, &bytes)) return Fail(err);
  if (size == 0 || value == nullptr) return ssize_t(bytes.size());
  if (size < bytes.size()) return Fail(ERANGE);
  if (!bytes.empty()) std::memcpy(value, bytes.data(), bytes.size());
  return ssize_t(bytes.size());
}

int MetaSetXattr(const char* path, const char* name, const void* value, size_t size,
                 int options) {
  if (int err = CheckName(name)) return Fail(err);
  if ((options & ~(XATTR_CREATE | XATTR_REPLACE)) != 0 ||
      options == (XATTR_CREATE | XATTR_REPLACE) || (value == nullptr && size != 0)) {
    return Fail(EINVAL);
  }
  const std::string macName = name;
  if (IsBookkeepingName(macName)) return Fail(EPERM);
  if (int err = CheckNotLocked(path)) return Fail(err);
  if (options != 0) {
    std::vector<UInt8> current;
    const int err = ReadValue(path, macName, &current);
    if (err != 0 && err != ENODATA) return Fail(err);
    if ((options & XATTR_CREATE) && err == 0) return Fail(EEXIST);
    if ((options & XATTR_REPLACE) && err == ENODATA) return Fail(ENODATA);
  }
  int err = 0;
  if (macName == kMetaResourceForkName) {
    err = WriteForkBytes(path, value, size);
  } else if (macName == kMetaFinderInfoName) {
    err = size == kMetaFinderInfoSize ? SetFinderInfoBytes(path, static_cast<const UInt8*>(value))
                                      : EINVAL;
  } else {
    struct stat st;
    err = StatItem(path, &st);
    if (err == 0) err = StoreSetAttr(path, macName, value, size);
  }
  return err == 0 ? 0 : Fail(err);
}

int MetaRemoveXattr(const char* path, const char* name) {
  if (int err = CheckName(name)) return Fail(err);
  const std::string macName = name;
  if (IsBookkeepingName(macName)) return Fail(ENODATA);
  if (int err = CheckNotLocked(path)) return Fail(err);
  std::vector<UInt8> current;
  int err = 0;
  if (macName == kMetaResourceForkName || macName == kMetaFinderInfoName) {
    err = ReadValue(path, macName, &current);
    if (err == 0) {
      static const UInt8 kZeros[kMetaFinderInfoSize] = {};
      err = macName == kMetaResourceForkName ? WriteForkBytes(path, nullptr, 0)
                                             : SetFinderInfoBytes(path, kZeros);
    }
  } else {
    err = StoreRemoveAttr(path, macName);
  }
  return err == 0 ? 0 : Fail(err);
}

void MetaNoteItemLook(const char* path, const struct stat& st) {
  ItemLook& look = tItemLook;
  look.valid = path != nullptr && *path != '\0';
  if (!look.valid) return;
  look.path = path;
  look.st = st;
}

bool TakeItemLook(const char* path, struct stat* st) {
  ItemLook& look = tItemLook;
  if (!look.valid) return false;
  look.valid = false;
  if (path == nullptr || look.path != path) return false;
  *st = look.st;
  return true;
}

void ForgetItemLook() { tItemLook.valid = false; }

void MetaNoteItemXattrList(const struct stat& st, const struct timespec& listingBegan,
                           const char* list, size_t length) {
  ForgetItemLook();
  KeepList(st, listingBegan, list, length);
}

UInt64 MetaXattrListReads() { return tListReads; }
