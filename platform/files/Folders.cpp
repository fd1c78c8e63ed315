// FindFolder and FSFindFolder under the machine root.
#include "Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FilesInternal.h"
#include "MachineRoot.h"
#include "SysCalls.h"

namespace {

// Mac path of the login's home ("/root" when the user database has none).
std::string HomeMacPath() {
  // getpwuid_r puts the strings that pw points to into buf, so the path is copied into the
  // returned string before buf goes away. A user without an entry yields 0 with found left null,
  // which is why both are tested; a relative home is refused too.
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
      pw.pw_dir[0] == '/')
    return pw.pw_dir;
  return "/root";
}

bool IsDomain(FSVolumeRefNum v) { return v >= kOnSystemDisk && v <= kClassicDomain; }

// Mac path of a folder type in the user's or the machine's domain; empty when unknown.
std::string FolderMacPath(FSVolumeRefNum vRefNum, OSType type) {
  // The system, local, network and classic domains leave this false and get the machine-wide
  // folders. Desktop, Trash, Documents and the home itself ignore it and lie in the login's home
  // for every vRefNum.
  const bool user = vRefNum == kUserDomain || vRefNum == kOnSystemDisk ||
                    vRefNum == kOnAppropriateDisk || vRefNum == kStartupVRefNum;
  const std::string home = HomeMacPath();
  switch (type) {
    case kSystemFolderType: return "/System";
    case kApplicationsFolderType: return "/Applications";
    case kTemporaryFolderType:
    case kChewableItemsFolderType: return "/.talvane_tmp";
    case kVolumeRootFolderType: return "/";
    // Narrower than the cases below: kOnSystemDisk counts as user for Preferences, yet gets
    // /Library here.
    case kDomainLibraryFolderType: return user && vRefNum == kUserDomain ? home + "/.local/share" : "/Library";
    case kPreferencesFolderType: return user ? home + "/.config" : "/Library/Preferences";
    case kApplicationSupportFolderType:
      return user ? home + "/.local/share" : "/Library/Application Support";
    case kDesktopFolderType: return home + "/Desktop";
    case kTrashFolderType:
    case kWhereToEmptyTrashFolderType: return home + "/.local/share/Trash";
    case kDocumentsFolderType: return home + "/Documents";
    case kCurrentUserFolderType: return home;
    default: return {};
  }
}

// Climbs until it meets an existing folder, then creates downwards as the recursion unwinds.
// `mode` applies to the last component only: with /a present, /a/b/c at 0700 makes b with 0755 and
// c with 0700, both less the umask. An existing link or file on the way gives dupFNErr.
OSErr MakeFolders(const std::string& hostPath, mode_t mode) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? OSErr(noErr) : OSErr(dupFNErr);
  const std::string parent = ParentPath(hostPath);
  if (parent != hostPath)
    if (OSErr err = MakeFolders(parent, 0755)) return err;
  // EEXIST means that another thread or process made the entry after the lstat above, so it counts
  // as success.
  if (gSysCalls.mkdirat(AT_FDCWD, hostPath.c_str(), mode) != 0 && errno != EEXIST) return LastErrno();
  return noErr;
}

}  // namespace

OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                   FSRef* foundRef) {
  if (!foundRef) return paramErr;
  std::string hostPath;
  if (IsDomain(vRefNum) || vRefNum == kStartupVRefNum) {
    const std::string mac = FolderMacPath(vRefNum, folderType);
    if (mac.empty()) return fnfErr;
    hostPath = MachinePath(mac.c_str());
  } else {
    auto vol = FindVolume(vRefNum);
    if (!vol) return nsvErr;
    if (folderType != kVolumeRootFolderType) return fnfErr;  // no per-volume special folders here
    hostPath = vol->hostPath;
  }
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) {
    // Only a missing entry leads to creation; a failure such as EACCES is returned even when
    // createFolder is set.
    if (errno != ENOENT || !createFolder) return LastErrno();
    const bool temp = folderType == kTemporaryFolderType || folderType == kChewableItemsFolderType;
    if (OSErr err = MakeFolders(hostPath, temp ? 01777 : 0700)) return err;
    // mkdirat's mode is cut by the umask (022 would leave 01755), so the full mode is set again
    // here. A folder that already existed keeps its mode.
    if (temp) (void)gSysCalls.fchmodat(AT_FDCWD, hostPath.c_str(), 01777, 0);  // sticky: nobody removes another's files
  } else if (!S_ISDIR(st.st_mode)) {
    return fnfErr;  // never a link or a file standing in for the folder
  }
  ResolvedItem item;
  if (OSErr err = ResolvePath(hostPath, &item)) return err;
  MakeRefForItem(item, foundRef);
  return noErr;
}

OSErr FindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                 FSVolumeRefNum* foundVRefNum, SInt32* foundDirID) {
  FSRef ref;
  if (OSErr err = FSFindFolder(vRefNum, folderType, createFolder, &ref)) return err;
  RefData d;
  if (!UnpackRef(&ref, &d)) return errFSBadFSRef;
  // The volume comes from the ref, so a caller that passed a domain gets the reference number of
  // the volume the folder was found on. Either output may be null.
  if (foundVRefNum) *foundVRefNum = d.vRefNum;
  if (foundDirID) *foundDirID = SInt32(d.nodeID);
  return noErr;
}
