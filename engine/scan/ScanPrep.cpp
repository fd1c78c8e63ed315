// The preparation checks of a scan.
#include "ScanPrep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "CommandRunner.h"
#include "DebugLog.h"
#include "FolderPath.h"
#include "ProcessClock.h"
#include "SysCalls.h"

namespace {

// Verifies ownership on the two volumes of a backup, moves a volume's revisions store aside and
// registers the archive folders, using File Manager calls for references and POSIX calls for
// owners and renames. CheckIgnoreOwnership reads the source first and then tries the destination
// with a temporary folder; both helpers report through FailOwnership, which leaves the error in
// the scan context. RenameDocumentRevisionsFolder stands apart and only logs its failures.
// FindArchiveFolders has to succeed before AddArchiveFolderToArray, which reads the folder
// references that the first one stored in the context.
constexpr UInt32 kOwnershipLogClass = 8;
constexpr UInt32 kRevisionsLogClass = 256;

// The result is false in every case, so a check can record its error and fail in one return
// statement.
Boolean FailOwnership(FolderScanContext* c, SInt16 type, const HFSUniStr255& volumeName) {
  c->errType = type;
  c->errItemName = volumeName;
  return false;
}

// "<source>/System/Library/Extensions" must belong to root (not to group 99).
Boolean CheckSourceOwnership(FolderScanContext* c, const FSRef* src, const HFSUniStr255& vol) {
  // A root path that does not fit in these 256 bytes makes FSRefMakePath return an error, which
  // counts as a failed check.
  char path[256];
  OSErr err = FSRefMakePath(src, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err != noErr) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: ERROR ^1 from 'FSRefMakePath' making path to "
               "root folder of source disk!",
               err);
    return FailOwnership(c, kScanIgnoresOwnership, vol);
  }
  // The path "/" is replaced by an empty string so that the suffix does not produce a double
  // slash: "/" gives "/System/Library/Extensions", and "/Volumes/Disk" gives
  // "/Volumes/Disk/System/Library/Extensions".
  std::string p = std::strcmp(path, "/") == 0 ? std::string() : std::string(path);
  p += "/System/Library/Extensions";
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: ERROR ^1 from 'stat' on "
               "<src_disk>/System/Library/Extensions, can't check ownership!",
               errno);
    return FailOwnership(c, kScanIgnoresOwnership, vol);
  }
  if (st.st_uid != 0) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: 'st_uid' returned from 'stat' on "
               "<src_disk>/System/Library/Extensions is ^1, 'ignore ownership' is set!",
               st.st_uid);
    return FailOwnership(c, kScanIgnoresOwnership, vol);
  }
  // The owner alone does not decide: a folder with owner 0 and group 99 passes the test above and
  // is still refused here.
  if (st.st_gid == 99) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: 'st_gid' returned from 'stat' on "
               "<src_disk>/System/Library/Extensions is ^1, 'ignore ownership' is set!",
               st.st_gid);
    return FailOwnership(c, kScanIgnoresOwnership, vol);
  }
  return true;
}

// Gives the opened test folder owner 0 and group 80 and reads them back.
// Every failure is a failure: a check that could not be made never passes.
Boolean TestFolderKeepsOwner(FolderScanContext* c, const char* path, const HFSUniStr255& vol) {
  // work on a descriptor of the folder itself, never through a swapped link
  int fd = gSysCalls.open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // The fchown runs only when the open succeeded, and whichever of the two failed has set the
  // errno that is logged. The descriptor is closed after the logging for that reason.
  if (fd < 0 || gSysCalls.fchown(fd, kOwnerCheckUID, kOwnerCheckGID) != 0) {
    LogMessage(kOwnershipLogClass, "FolderSearchRH:CheckIgnoreOwnership: 'chown' returned ERROR ^1",
               errno);
    if (fd >= 0) gSysCalls.close(fd);
    return FailOwnership(c, kScanCantSetOwnership, vol);
  }
  struct stat st{};
  int rc = fstat(fd, &st);
  // The errno of fstat is saved at once, because the close that follows may overwrite it.
  int statErrno = errno;
  gSysCalls.close(fd);
  if (rc != 0) {
    LogMessage(kOwnershipLogClass, "FolderSearchRH:CheckIgnoreOwnership: 'stat' returned ERROR ^1",
               statErrno);
    return FailOwnership(c, kScanCantSetOwnership, vol);
  }
  // A successful fchown is not taken as proof. The volume passes only if the values read back are
  // the ones that were set, owner 0 here and group 80 below.
  if (st.st_uid != kOwnerCheckUID) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: CAN'T SET OWNER - 'stat' returned owner = ^1, "
               "group = ^2.",
               st.st_uid, st.st_gid);
    return FailOwnership(c, kScanCantSetOwnership, vol);
  }
  if (st.st_gid != kOwnerCheckGID) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: CAN'T SET GROUP - 'stat' returned owner = ^1, "
               "group = ^2.",
               st.st_uid, st.st_gid);
    return FailOwnership(c, kScanCantSetOwnership, vol);
  }
  return true;
}

// Creates an empty folder directly in the destination, lets TestFolderKeepsOwner try it and
// removes it again. Not being able to create it, or to get its path, is reported as a different
// error from a folder that does not keep its owner.
Boolean CheckDestinationOwnership(FolderScanContext* c, const FSRef* dst, const HFSUniStr255& vol) {
  std::string name = kOwnerCheckFolderPrefix + std::to_string(static_cast<long long>(ProcessWallSeconds()));
  HFSUniStr255 uni{};
  // The length always fits: the prefix has 17 characters and a long long prints as 20 at most, so
  // the name stays at 37 or fewer of the 255 allowed.
  uni.length = UInt16(name.size());
  // Prefix and digits are plain ASCII, so widening each char gives the correct UniChar.
  for (size_t i = 0; i < name.size(); ++i) uni.unicode[i] = UniChar(name[i]);
  FSRef testRef;
  // This fails if an item of that name already exists, so the folder tested and removed below is
  // one that this call has made.
  OSErr err = FSCreateDirectoryUnicode(dst, uni.length, uni.unicode, 0, nullptr, &testRef, nullptr,
                                       nullptr);
  if (err != noErr) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: ERROR ^1 from 'FSRefMakePath' creating "
               "ownership check folder!",
               err);
    return FailOwnership(c, kScanCantMakeOwnershipFolder, vol);
  }
  char path[1024];
  // The ownership test and the removal work on a POSIX path, so the new reference has to be turned
  // into one. If that fails, the folder can only be deleted through its reference.
  err = FSRefMakePath(&testRef, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err != noErr) {
    LogMessage(kOwnershipLogClass,
               "FolderSearchRH:CheckIgnoreOwnership: ERROR ^1 from 'FSRefMakePath' making path of "
               "ownership check folder!",
               err);
    (void)FSDeleteObject(&testRef);
    return FailOwnership(c, kScanCantMakeOwnershipFolder, vol);
  }
  // The result is kept rather than returned directly, so that the folder is removed before the
  // function ends.
  Boolean ok = TestFolderKeepsOwner(c, path, vol);
  (void)gSysCalls.unlinkat(AT_FDCWD, path, AT_REMOVEDIR);  // removed whatever the outcome
  return ok;
}

}  // namespace

// Documents of a kind other than backup pass untested. A masterSide of 2 makes B the source and
// any other value makes it A. The source is examined first, so a source that fails leaves the
// destination untouched. On success the error fields of the context are not written.
Boolean CheckIgnoreOwnership(FolderScanContext* c, DocWinInfo* d, const FSRef* refA,
                             const FSRef* refB) {
  if (d->syncKind != kSyncKindBackup) return true;
  Boolean fromB = d->masterSide == 2;
  const FSRef* src = fromB ? refB : refA;
  const FSRef* dst = fromB ? refA : refB;
  const HFSUniStr255& srcVol = fromB ? d->volumeUniNameB : d->volumeUniNameA;
  const HFSUniStr255& dstVol = fromB ? d->volumeUniNameA : d->volumeUniNameB;
  if (!CheckSourceOwnership(c, src, srcVol)) return false;
  return CheckDestinationOwnership(c, dst, dstVol);
}

// The rename needs a free target name, so an "-old" folder left on the volume is deleted first.
// Each failure ends the function early with a log entry, and the caller learns nothing of it; a
// volume without a store is left as it is.
void RenameDocumentRevisionsFolder(FSVolumeRefNum vRefNum) {
  FSRef root;
  OSErr err = FSGetVolumeInfo(vRefNum, 0, nullptr, 0, nullptr, nullptr, &root);
  if (err != noErr) {
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: ERROR ^1 from FSGetVolumeInfo when "
               "trying to get parameters for volume with vRef = ^2.",
               err, vRefNum);
    return;
  }
  char path[1024];
  err = FSRefMakePath(&root, reinterpret_cast<UInt8*>(path), sizeof path);
  if (err != noErr) {
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: ERROR ^1 from FSRefMakePath when "
               "trying to get parameters make path to volume with vRef = ^2.",
               err, vRefNum);
    return;
  }
  std::string base(path);
  if (base.empty()) {
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: ERROR - zero-length path of root "
               "folder on volume with vRef = ^2.",
               0, vRefNum);
    return;
  }
  // The root path "/" already ends in a slash, while a path such as "/Volumes/Disk" needs one
  // before the folder name is added.
  if (base.back() != '/') base += '/';
  std::string store = base + ".DocumentRevisions-V100";
  std::string old = base + ".DocumentRevisions-V100-old";
  struct stat st{};
  // With lstat a symbolic link of this name is examined itself instead of its target.
  if (lstat(store.c_str(), &st) != 0) {
    LogCStrings(store.c_str(), nullptr, nullptr);
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: 'stat' returned ^1 for "
               "'.DocumentRevisions-V100' folder on volume with vRef = ^2, path = '^v1', it "
               "does't exist.",
               errno, vRefNum);
    return;
  }
  // Without an "-old" folder there is nothing to clear, and control goes straight to the rename.
  if (lstat(old.c_str(), &st) == 0) {
    // remove the database through opened folders, never following a link
    int rc = -1, e = ENOENT;
    int oldFd = gSysCalls.open(old.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (oldFd < 0) {
      e = errno;
    } else {
      // Looking up "db-V1" relative to the open descriptor ties it to the folder just opened, even
      // if the path is exchanged meanwhile.
      int dbFd = gSysCalls.openat(oldFd, "db-V1", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      if (dbFd < 0) {
        e = errno;
      } else {
        rc = gSysCalls.unlinkat(dbFd, "db.sqlite", 0);
        e = rc == 0 ? 0 : errno;
        gSysCalls.close(dbFd);
      }
      gSysCalls.close(oldFd);
    }
    // A database or folder that does not exist is accepted, since nothing stands in the way then.
    // With any other error the function stops before rm has touched the rest, so the "-old" folder
    // is not left half deleted.
    if (rc != 0 && e != ENOENT) {
      LogMessage(kRevisionsLogClass,
                 "FolderSearchRH:RenameDocumentRevisionsFolder: The 'db.sqlite' file in the "
                 "'.DocumentRevisions-V100-old/db-V1' folder can't be deleted, so we won't attempt "
                 "to delete the folder.");
      return;
    }
    LogCStrings(old.c_str(), nullptr, nullptr);
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: deleting '.DocumentRevisions-V100-old' "
               "folder on volume with vRef = ^2, path = '^v1', prior to rename.",
               0, vRefNum);
    // A failed rm may leave part of the folder behind, and a directory cannot be renamed onto one
    // that is not empty. The function therefore gives up here and the store keeps its name.
    int status = RunCommand({"rm", "-R", old});
    if (status != 0) {
      LogMessage(kLogClassProgress,
                 "FolderSearchRH:RenameDocumentRevisionsFolder: ERROR ^1 from 'system(rm -R)' "
                 "deleting '.DocumentRevisions-V100-old' folder on dest.",
                 status);
      return;
    }
  }
  if (gSysCalls.renameat2(AT_FDCWD, store.c_str(), AT_FDCWD, old.c_str(), 0) != 0) {
    LogCStrings(store.c_str(), nullptr, nullptr);
    LogMessage(kRevisionsLogClass,
               "FolderSearchRH:RenameDocumentRevisionsFolder: ERROR: errno = ^1 from 'rename' when "
               "trying to rename '.DocumentRevisions-V100' folder (to '-old') on volume with vRef "
               "= ^2, path = ^v1",
               errno, vRefNum);
  }
}

// Both directory IDs are cleared first, so a side that does not archive reads as 0 afterwards. The
// first side that fails ends the search; if that is B, the values already stored for A remain
// although the result is false.
Boolean FindArchiveFolders(FolderScanContext* c, DocWinInfo* d) {
  c->archiveDirA = 0;
  c->archiveDirB = 0;
  // Each row joins a side's document fields with the places in the context that receive its
  // results, so that one loop can serve both sides.
  struct Side {
    UInt32 bit;
    Handle path;
    UInt32 volumeID, createDate;
    UInt32* dirID;
    FSVolumeRefNum* vRef;
    FSRef* ref;
    const char* notFound;
    const char* noInfo;
  } sides[] = {
      {1, d->archiveFolderPathA, d->archiveVolumeIDA, d->archiveVolCreateDateA, &c->archiveDirA,
       &c->archiveVRefA, &c->archiveRefA,
       "FolderSearchRH:FindArchiveFolders: Couldn't find 'A' archive folder, cancelling operation.",
       "FolderSearchRH:FindArchiveFolders: Couldn't get cat info for 'A' archive folder, error ^1, "
       "cancelling operation."},
      {2, d->archiveFolderPathB, d->archiveVolumeIDB, d->archiveVolCreateDateB, &c->archiveDirB,
       &c->archiveVRefB, &c->archiveRefB,
       "FolderSearchRH:FindArchiveFolders: Couldn't find 'B' archive folder, cancelling operation.",
       "FolderSearchRH:FindArchiveFolders: Couldn't get cat info for 'B' archive folder, error ^1, "
       "cancelling operation."},
  };
  for (Side& s : sides) {
    // The bits select the sides independently: archiveFlags 3 handles both, 2 only B, and 0 skips
    // the loop body and returns true.
    if (!(d->archiveFlags & s.bit)) continue;
    UInt32 dirID = 0;
    FSVolumeRefNum vRef = 0;
    // The reference is written straight into the context, while the directory ID and volume go to
    // locals that are not used further.
    if (!s.path || !FindUniDirectory(s.path, s.volumeID, s.createDate, &dirID, &vRef, s.ref)) {
      LogMessage(kRevisionsLogClass, s.notFound);
      return false;
    }
    FSCatalogInfo info{};
    // Volume and node ID are read back from the reference, so the three values kept in the context
    // describe the same folder.
    OSErr err = FSGetCatalogInfo(s.ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                                 nullptr, nullptr);
    if (err != noErr) {
      LogMessage(kRevisionsLogClass, s.noInfo, err);
      return false;
    }
    *s.vRef = info.volume;
    *s.dirID = info.nodeID;
  }
  return true;
}

// A side that does not archive returns true without adding anything, so false always means a real
// failure. The reference in the context must have been filled by FindArchiveFolders.
Boolean AddArchiveFolderToArray(FolderScanContext* c, DocWinInfo* d, SInt16 side) {
  UInt32 bit = side == 1 ? 1 : 2;
  if (!(d->archiveFlags & bit)) return true;
  FSRef* ref = side == 1 ? &c->archiveRefA : &c->archiveRefB;
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  OSErr err = FSGetCatalogInfo(ref, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoPermissions,
                               &info, &name, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kRevisionsLogClass,
               side == 1 ? "FolderSearchRH:AddArchiveFolderToArray: Couldn't get cat info for 'A' "
                           "archive folder, error ^1, cancelling operation."
                         : "FolderSearchRH:AddArchiveFolderToArray: Couldn't get cat info for 'B' "
                           "archive folder, error ^1, cancelling operation.",
               err);
    return false;
  }
  const auto* perms = reinterpret_cast<const FSPermissionInfo*>(info.permissions);
  // The side number itself forms part of the flags argument, joined with the two option bits.
  SInt32 index = AddNewFolder(c->folders, c->files, ref, &name, info.volume, info.nodeID, 1, perms,
                              -1, UInt32(side) | kAddFolderExists | kAddFolderSkip, 0);
  // A negative index means that the folder was not added; the header then keeps its old archive
  // index.
  if (index < 0) return false;
  // Sides count from 1 and the array from 0, so side 2 uses sides[1]. Any other side number would
  // index outside the pair.
  FolderHeader(c->folders)->sides[side - 1].archiveFolderIndex = index;
  return true;
}
