// The source item's POSIX permissions and the copying of an ACL.
#include <sys/stat.h>

#include <cerrno>

#include "DebugLog.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MacAcl.h"

// Brings the permissions in a source item's catalog information into line with lstat, and copies
// an extended ACL from one item to another. GetSourcePermissions corrects the caller's catInfo in
// place unless it was just read. CopyObjectACLs reads the source ACL, lifts the lock flag from the
// destination and its parent folder through UnlockForACL, sets the ACL, and puts the saved flags
// back with Relock. Both functions use a caller-supplied path buffer as scratch space and return 0
// or an error number.
UInt16 GetSourcePermissions(MPCopyContext* ctx, const FSRef* ref, FSCatalogInfo* catInfo,
                            const HFSUniStr255* name, Boolean catInfoJustRead) {
  if (catInfoJustRead) {
    // The catalog information holds what lstat would report now.
    if (GetLoggingFlags() & kLogPermissions) {
      const auto* perm = reinterpret_cast<const FSPermissionInfo*>(catInfo->permissions);
      LogMessage(kLogPermissions, "MPCopy:GetSourcePermissions: mode = ^o1, uid = ^2, gid = ^3",
                 perm->mode, perm->userID, perm->groupID);
    }
    return 0;
  }
  if (OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:GetSourcePermissions: ERROR ^1 from 'FSRefMakePath' getting path for '^v1'!", err);
    // The cast wraps negative codes: -43 is returned as 65493. The errno of a failed lstat below
    // is returned as a small positive number, so the two kinds stay distinguishable.
    return UInt16(err);
  }
  struct stat st{};
  if (lstat(ctx->pathBuffer, &st) != 0) {
    // Saved first, because the logging calls may change errno.
    const int e = errno;
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:GetSourcePermissions: ERROR ^1 from 'stat' getting permissions for '^v1'!", e);
    return UInt16(e);
  }
  if (GetLoggingFlags() & kLogPermissions)
    LogMessage(kLogPermissions, "MPCopy:GetSourcePermissions: mode = ^o1, uid = ^2, gid = ^3",
               st.st_mode, st.st_uid, st.st_gid);
  // lstat doesn't follow a symbolic link, so links end here along with devices, sockets and FIFOs.
  // Their catInfo stays as it was and the result is still success.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return 0;
  auto* perm = reinterpret_cast<FSPermissionInfo*>(catInfo->permissions);
  // Mode, owner and group are compared one by one so that the log names each mismatch; the lstat
  // value wins every time.
  if (perm->mode != UInt16(st.st_mode)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:GetSourcePermissions: 'FSGetCatalogInfo' mode (^o1) <> 'stat' mode (^o2) for '^v1'!",
               perm->mode, st.st_mode);
    perm->mode = UInt16(st.st_mode);
  }
  if (perm->userID != st.st_uid) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:GetSourcePermissions: 'FSGetCatalogInfo' uid (^1) <> 'stat' uid (^2) for '^v1'!",
               perm->userID, st.st_uid);
    perm->userID = st.st_uid;
  }
  if (perm->groupID != st.st_gid) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:GetSourcePermissions: 'FSGetCatalogInfo' gid (^1) <> 'stat' gid (^2) for '^v1'!",
               perm->groupID, st.st_gid);
    perm->groupID = st.st_gid;
  }
  return 0;
}

namespace {

// Unlocks a locked item; true when it was locked (it counts as locked
// even when the unlock failed).
Boolean UnlockForACL(const FSRef* ref, UInt16* savedFlags, FSRef* parent, const char* failLine) {
  FSCatalogInfo info{};
  // The same call also fills in the parent's FSRef, which CopyObjectACLs needs for its second
  // unlock.
  if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, parent) != noErr) return false;
  *savedFlags = info.nodeFlags;
  if (!(info.nodeFlags & kFSNodeLockedMask)) return false;
  info.nodeFlags &= UInt16(~kFSNodeLockedMask);
  // A failure is only logged. Returning true all the same makes the caller write the saved flags
  // back afterwards.
  if (OSErr err = FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info)) LogMessage(0x80000000, failLine, err);
  return true;
}

void Relock(const FSRef* ref, UInt16 flags, const char* failLine) {
  FSCatalogInfo info{};
  // The whole saved flag word is written back, not just the lock bit.
  info.nodeFlags = flags;
  if (OSErr err = FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info)) LogMessage(kLogClassError, failLine, err, flags);
}

}  // namespace

int CopyObjectACLs(const FSRef* source, const FSRef* dest, char* pathBuffer, UInt32 pathSize,
                   Boolean isLink) {
  // The buffer holds the source path first and the destination path later, so the ACL has to be
  // read before the second FSRefMakePath. Failures up to that point return 0; only a failed set
  // reaches the caller as an error.
  if (OSErr err = FSRefMakePath(source, reinterpret_cast<UInt8*>(pathBuffer), pathSize)) {
    LogMessage(kLogFileCopyingDetails, "MPCopy:CopyObjectACLs: ERROR ^1 from 'FSRefMakePath' trying to make path for copied src folder!", err);
    return 0;
  }
  acl_t acl = acl_get_link_np(pathBuffer, ACL_TYPE_EXTENDED);
  if (!acl) {
    // ENOENT is the ordinary case of an item without an ACL, so it isn't logged. The destination
    // then keeps whatever ACL it has.
    if (errno != ENOENT) {
      LogCStrings(pathBuffer, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:CopyObjectACLs: ERROR ^1 getting ACL for path '^v1'.", errno);
    }
    return 0;
  }
  if (FSRefMakePath(dest, reinterpret_cast<UInt8*>(pathBuffer), pathSize) != noErr) {
    acl_free(acl);
    return 0;
  }
  UInt16 destFlags = 0, parentFlags = 0;
  FSRef parent{};
  const Boolean destLocked = UnlockForACL(dest, &destFlags, &parent,
      "MPCopy:CopyObjectACLs: ERROR ^1 from 'FSSetCatalogInfo' - trying to unlock dest file/folder '^v1' before setting ACLs!");
  FSRef grandparent{};
  // This must follow the destination's unlock, which supplies parent. The grandparent only
  // receives the helper's output and isn't used.
  const Boolean parentLocked = UnlockForACL(&parent, &parentFlags, &grandparent,
      "MPCopy:CopyObjectACLs: ERROR ^1 from 'FSSetCatalogInfo' - trying to unlock parent folder '^v1' before setting ACLs!");
  // For a link the ACL goes on the link itself; acl_set_file would follow it to its target.
  const int rc = isLink ? acl_set_link_np(pathBuffer, ACL_TYPE_EXTENDED, acl)
                        : acl_set_file(pathBuffer, ACL_TYPE_EXTENDED, acl);
  // Taken before relocking, whose calls could overwrite errno. The locks are restored whether or
  // not the set succeeded.
  const int setErr = rc == 0 ? 0 : errno;
  if (destLocked)
    Relock(dest, destFlags, "MPCopy:CopyObjectACLs: ERROR ^1 from FSSetCatalogInfo setting node flags with ^x2 - locking the dest file or folder!");
  if (parentLocked)
    Relock(&parent, parentFlags, "MPCopy:CopyObjectACLs: ERROR ^1 from FSSetCatalogInfo setting node flags with ^x2 - locking the parent folder!");
  acl_free(acl);
  if (setErr) {
    LogCStrings(pathBuffer, nullptr, nullptr);
    LogMessage(kLogFileCopyingDetails, "MPCopy:CopyObjectACLs: ERROR ^1 from 'acl_set_link_np' trying to set ACL for copied folder '^v1'!", setErr);
  }
  return setErr;
}
