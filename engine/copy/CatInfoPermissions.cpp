// Catalog permissions from lstat.
#include "CatInfoPermissions.h"

#include <sys/stat.h>

#include <cstring>

#include "DebugLog.h"

// Makes the item's path, looks at it with lstat and overwrites three fields of the permissions in
// `info`.
void FSGetCatInfoPermissions(MPCopyContext* context, const FSRef* ref, FSCatalogInfo* info,
                             const HFSUniStr255* name, bool catInfoJustRead) {
  if (catInfoJustRead) return;
  char path[4096];
  OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "FolderSearchRH:FSGetCatInfoPermissions: ERROR ^1 from 'FSRefMakePath' trying to "
               "get the path for the item '^v1'.",
               err);
    return;
  }
  struct stat st;
  if (lstat(path, &st) != 0) return;
  FSPermissionInfo perms;
  // Copied out and back whole, so the fields not set here keep their values.
  std::memcpy(&perms, info->permissions, sizeof perms);
  perms.userID = st.st_uid;
  perms.groupID = st.st_gid;
  // The file type bits of st_mode come along with the access bits.
  perms.mode = UInt16(st.st_mode);
  std::memcpy(info->permissions, &perms, sizeof perms);
}
