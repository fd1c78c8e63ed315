// Access control lists with the Mac calls the engine makes, on POSIX ACLs.
//
// The Mac's ACL_TYPE_EXTENDED ACL holds only the entries beyond the
// permission bits. Here it maps onto the item's POSIX access ACL without its
// owner, group, other and mask entries, that is its named-user and
// named-group entries:
//   - get with ACL_TYPE_EXTENDED gives those entries, or NULL with errno
//     ENOENT when there are none (an item "without an ACL");
//   - set with ACL_TYPE_EXTENDED keeps the item's permission bits, replaces
//     its named entries with those of the ACL given and recomputes the mask;
//     an empty ACL (acl_init(0)) clears them.
// Symbolic links have no ACLs on Linux: acl_get_link_np on a link answers as
// for an item without an ACL, and acl_set_link_np on a link succeeds for an
// ACL without named entries and fails with EOPNOTSUPP otherwise.
//
// acl_get_file and acl_set_file are routed (by macro) through
// MacAclGetFile/MacAclSetFile so that ACL_TYPE_EXTENDED works with them; the
// other types (ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT) go to libacl unchanged.
// acl_to_text, acl_from_text, acl_init, acl_free and the rest are libacl's.
// An ACL returned here is freed with acl_free by the caller.
#pragma once

#include <sys/acl.h>
#include <acl/libacl.h>

// The Mac's extended ACL type.
#define ACL_TYPE_EXTENDED 0x00000100

// acl_get_file / acl_set_file with ACL_TYPE_EXTENDED understood; they follow
// a symbolic link in the last component, like their namesakes.
[[nodiscard]] acl_t MacAclGetFile(const char* path, acl_type_t type);
[[nodiscard]] int MacAclSetFile(const char* path, acl_type_t type, acl_t acl);

// The same, acting on a symbolic link itself rather than on what it names.
[[nodiscard]] acl_t acl_get_link_np(const char* path, acl_type_t type);
[[nodiscard]] int acl_set_link_np(const char* path, acl_type_t type, acl_t acl);

#define acl_get_file MacAclGetFile
#define acl_set_file MacAclSetFile
