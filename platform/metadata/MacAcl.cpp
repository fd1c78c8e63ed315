// ACL_TYPE_EXTENDED on POSIX access ACLs: the extended ACL is the set of
// named-user and named-group entries; the owner, group and other entries stay
// those of the item's permission bits, and the mask is recomputed.
#include "MacAcl.h"
#include "SysCalls.h"

#include <sys/stat.h>

#include <cerrno>

#undef acl_get_file
#undef acl_set_file

namespace {

bool IsNamedEntry(acl_entry_t entry) {
  acl_tag_t tag = ACL_UNDEFINED_TAG;
  return acl_get_tag_type(entry, &tag) == 0 && (tag == ACL_USER || tag == ACL_GROUP);
}

// Copies every entry of `from` for which `keep` holds onto `*to`.
template <typename Keep>
bool CopyEntries(acl_t from, acl_t* to, Keep keep, int* copied) {
  *copied = 0;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(from, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    if (!keep(entry)) continue;
    acl_entry_t made;
    if (acl_create_entry(to, &made) != 0 || acl_copy_entry(made, entry) != 0) return false;
    ++*copied;
  }
  return true;
}

// The extended part of the access ACL of `path`; NULL with ENOENT when empty.
acl_t GetExtended(const char* path) {
  acl_t full = ::acl_get_file(path, ACL_TYPE_ACCESS);
  if (full == nullptr) {
    if (errno == ENOTSUP) errno = ENOENT;  // a file system without ACLs has none
    return nullptr;
  }
  acl_t extended = acl_init(0);
  int copied = 0;
  const bool ok = extended != nullptr && CopyEntries(full, &extended, IsNamedEntry, &copied);
  const int err = errno;
  acl_free(full);
  if (!ok) {
    if (extended != nullptr) acl_free(extended);
    errno = err;
    return nullptr;
  }
  if (copied == 0) {
    acl_free(extended);
    errno = ENOENT;
    return nullptr;
  }
  return extended;
}

// Counts the named entries of `acl`.
int CountNamed(acl_t acl) {
  int count = 0;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    if (IsNamedEntry(entry)) ++count;
  }
  return count;
}

// Replaces the named entries of `path`'s access ACL with those of `acl`.
int SetExtended(const char* path, acl_t acl) {
  if (acl == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int wanted = CountNamed(acl);
  acl_t current = ::acl_get_file(path, ACL_TYPE_ACCESS);
  if (current == nullptr) {
    if (errno == ENOTSUP && wanted == 0) return 0;  // nothing to clear, nothing to store
    return -1;
  }
  const bool hadNamed = CountNamed(current) > 0;
  if (!hadNamed && wanted == 0) {
    acl_free(current);
    return 0;
  }
  acl_t next = acl_init(0);
  int copied = 0;
  auto isBase = [](acl_entry_t e) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    return acl_get_tag_type(e, &tag) == 0 &&
           (tag == ACL_USER_OBJ || tag == ACL_GROUP_OBJ || tag == ACL_OTHER);
  };
  bool ok = next != nullptr && CopyEntries(current, &next, isBase, &copied) &&
            CopyEntries(acl, &next, IsNamedEntry, &copied);
  if (ok && wanted > 0) ok = acl_calc_mask(&next) == 0;
  if (ok && acl_valid(next) != 0) {
    errno = EINVAL;
    ok = false;
  }
  int result = ok ? gSysCalls.aclsetfile(path, ACL_TYPE_ACCESS, next) : -1;
  const int err = errno;
  acl_free(current);
  if (next != nullptr) acl_free(next);
  errno = err;
  return result;
}

bool IsSymlink(const char* path, int* err) {
  struct stat st;
  if (::lstat(path, &st) != 0) {
    *err = errno;
    return false;
  }
  *err = 0;
  return S_ISLNK(st.st_mode);
}

}  // namespace

acl_t MacAclGetFile(const char* path, acl_type_t type) {
  if (type != ACL_TYPE_EXTENDED) return ::acl_get_file(path, type);
  return GetExtended(path);
}

int MacAclSetFile(const char* path, acl_type_t type, acl_t acl) {
  if (type != ACL_TYPE_EXTENDED) return gSysCalls.aclsetfile(path, type, acl);
  return SetExtended(path, acl);
}

acl_t acl_get_link_np(const char* path, acl_type_t type) {
  int err = 0;
  if (IsSymlink(path, &err)) {
    errno = ENOENT;  // links carry no ACL here
    return nullptr;
  }
  if (err != 0) {
    errno = err;
    return nullptr;
  }
  return MacAclGetFile(path, type);
}

int acl_set_link_np(const char* path, acl_type_t type, acl_t acl) {
  int err = 0;
  if (IsSymlink(path, &err)) {
    if (acl != nullptr && CountNamed(acl) == 0) return 0;
    errno = EOPNOTSUPP;
    return -1;
  }
  if (err != 0) {
    errno = err;
    return -1;
  }
  return MacAclSetFile(path, type, acl);
}
