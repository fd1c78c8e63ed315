// Volume paths and the document-revisions clean-up.
#include "VolumePaths.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "CFString.h"
#include "CommandRunner.h"
#include "DebugLog.h"
#include "Files.h"
#include "FolderArray.h"
#include "FormatUtils.h"

// Finds volume paths, unmounts and remounts volumes, and uses both to delete a renamed revisions
// store from a copy's destination. CleanupDocumentRevisions drives the rest: it checks both
// volumes through MakeVolumePath, force-unmounts the destination, mounts it again by the
// identifier the unmount returned, and deletes the old store only after finding the same folder
// again. Each step depends on the one before, and any doubt ends the clean-up with the store left
// in place.
Boolean MakeVolumePath(FSVolumeRefNum vRefNum, char* path) {
  path[0] = '\0';
  FSRef root;
  HFSUniStr255 name{};
  OSErr err = vRefNum == 0 ? OSErr(nsvErr)
                           : FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, &name, &root);
  if (err) {
    LogMessage(0x100, "MPCopy:MakeVolumePath: ERROR ^1 from FSGetVolumeInfo for vRef = ^2", err, vRefNum);
    return false;
  }
  err = FSRefMakePath(&root, reinterpret_cast<UInt8*>(path), kVolumePathSize);
  if (err) {
    // The failed call may have left something in the buffer, and callers are promised an empty
    // path on failure.
    path[0] = '\0';
    LogUniStrings(&name, nullptr, nullptr);
    LogMessage(0x100, "MPCopy:MakeVolumePath: ERROR ^1 from FSRefMakePath for volume named '^v1', vRef = ^2", err,
               vRefNum);
    return false;
  }
  const size_t len = std::strlen(path);
  if (len == 0 || path[len - 1] != '/') {
    // The slash and the terminator both have to fit: a path of 1,022 characters just does, one of
    // 1,023 is refused.
    if (len + 1 >= kVolumePathSize) {
      path[0] = '\0';
      return false;
    }
    path[len] = '/';
    path[len + 1] = '\0';
  }
  return true;
}

void UnmountDiskGetVolPath(FSVolumeRefNum vRefNum, char* identifier, Boolean force) {
  if (GetLoggingFlags() & kLogFileCopyingDetails)
    LogMessage(0x100, "MPCopy:UnmountDiskGetVolPath: Attempting to unmount disk with vRef = ^2, force unmount = ^1.",
               force, vRefNum);
  identifier[0] = '\0';
  CFStringRef id = nullptr;
  if (FSCopyDiskIDForVolume(vRefNum, &id) == noErr && id) {
    // A conversion that fails may leave part of the text behind, so the identifier is emptied and
    // reads as unknown.
    if (!CFStringGetCString(id, identifier, CFIndex(kVolumePathSize), kCFStringEncodingUTF8)) identifier[0] = '\0';
    CFRelease(id);
  }
  // A disk identifier such as disk2s1 is appended to /dev/ for diskutil; text beginning with a
  // slash cannot be used that way.
  const Boolean isPath = identifier[0] == '/';
  std::vector<std::string> argv;
  if (force && !isPath) {
    argv = {"diskutil", "unmount", "force", std::string("/dev/") + identifier};
  } else if (!force && isPath) {
    SInt32 dissenter = 0;
    (void)FSUnmountVolumeSync(vRefNum, 0, &dissenter);
  } else if (!force) {
    argv = {"diskutil", "unmount", std::string("/dev/") + identifier};
  }
  // No command line was built, so nothing is left to run; the File Manager unmount above ends here
  // too.
  if (argv.empty()) return;
  const std::string text = CommandLineText(argv);
  LogCStrings(text.c_str(), nullptr, nullptr);
  if (GetLoggingFlags() & kLogFileCopyingDetails)
    LogMessage(0x100, "MPCopy:UnmountDiskGetVolPath: executing system('^v1')");
  if (const int status = RunCommand(argv)) {
    LogCStrings(text.c_str(), nullptr, nullptr);
    LogMessage(0x100, "MPCopy:UnmountDiskGetVolPath: ERROR ^1 from system('^v1')", status);
  }
}

void MountDiskWithVolumePath(const char* identifier) {
  const std::vector<std::string> argv{"diskutil", "mount", std::string("/dev/") + identifier};
  if (const int status = RunCommand(argv)) {
    const std::string text = CommandLineText(argv);
    LogCStrings(text.c_str(), nullptr, nullptr);
    LogMessage(0x100, "MPCopy:MountDiskWithVolumePath: ERROR ^1 from system('^v1')", status);
  }
}

Boolean ShouldCleanupDocumentRevisions(SInt32 sysVersionNo, SInt32 syncKind) {
  return sysVersionNo >= 0x1070 && syncKind == 4;
}

void CleanupDocumentRevisions(FolderArray* folders, SInt32 masterSide) {
  const FolderArrayHeader* h = FolderHeader(folders);
  // Master side 1 makes sides[0] the source and sides[1] the destination; any other value swaps
  // them.
  const FSVolumeRefNum source = h->sides[masterSide == 1 ? 0 : 1].vRefNum;
  const FSVolumeRefNum dest = h->sides[masterSide == 1 ? 1 : 0].vRefNum;
  char path[kVolumePathSize];
  struct stat st;
  if (!MakeVolumePath(source, path)) return;
  if (stat((std::string(path) + kRevisionsStore).c_str(), &st) != 0) {
    LogMessage(0x80000000, "MPCopy:CleanupDocumentRevisions: no '.DocumentRevisions-V100' folder exists on src, returning.");
    return;
  }
  if (!MakeVolumePath(dest, path)) return;
  const std::string old = std::string(path) + kOldRevisionsStore;
  // lstat does not follow a symbolic link, so a link with the store's name is not taken for the
  // store. From here st holds the old store's device and inode, which are compared after the
  // remount.
  if (lstat(old.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    LogMessage(0x80000000, "MPCopy:CleanupDocumentRevisions: no '.DocumentRevisions-V100-old' folder exists on dest, returning.");
    return;
  }
  char identifier[kVolumePathSize];
  UnmountDiskGetVolPath(dest, identifier, true);
  // Without an identifier the volume can't be mounted back by it.
  if (identifier[0] == '\0') return;
  struct stat after;
  // If the store can still be reached at the old path, the unmount did not take effect, and the
  // clean-up stops before mounting anything.
  if (lstat(old.c_str(), &after) == 0) {
    LogMessage(0x80000000, "MPCopy:CleanupDocumentRevisions: the '.DocumentRevisions-V100-old' folder on the destination disk was found after the disk *should* be unmounted, returning.");
    return;
  }
  DelayMilliseconds(200);
  MountDiskWithVolumePath(identifier);
  // The path made before the unmount is used only when the same store is
  // back at it: another volume mounted there is never touched.
  if (lstat(old.c_str(), &after) != 0 || !S_ISDIR(after.st_mode) || after.st_dev != st.st_dev ||
      after.st_ino != st.st_ino)
    return;
  // The path is passed as one argument, so a volume name with spaces needs no quoting.
  if (const int status = RunCommand({"rm", "-R", old}))
    LogMessage(0x80000000, "MPCopy:CleanupDocumentRevisions: ERROR ^1 from 'system(rm -R)' deleting '.DocumentRevisions-V100-old' folder on dest, after unmount.",
               status);
}
