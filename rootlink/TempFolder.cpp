/*
 * Makes or checks the temp folder and remembers its location in file-level variables, so that
 * later lookups need no disk access. CreateTempFolderOnce does the check, the creation and the
 * lookup; EnsureTempFolder runs it, turns to the privileged tool when it fails, and runs it again.
 * FindTempFolder and GetTempFolderPath go that way only while no volume is remembered.
 * ForgetTempFolderLocation returns to that state.
 */
#include "TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Authority.h"
#include "DebugLog.h"
#include "PrivsetUtils.h"
#include "ShmTempFiles.h"
#include "SysCalls.h"

namespace {

// Meaningful only while the two IDs below are not 0; ForgetTempFolderLocation leaves the old
// reference in place.
FSRef gTempRef;                 // the folder, once found
// Volume reference numbers of mounted volumes are negative, so 0 is free to mean not found.
FSVolumeRefNum gTempVRef = 0;   // its volume; 0 = not yet found
UInt32 gTempDirID = 0;          // its directory ID; 0 = not yet found
bool gLocationLogged = false;   // the location is logged once per process

// Uses lstat, so a link is judged as itself: even a link to a folder fails S_ISDIR and takes the
// replacement branch. `mayReplace` is false on the inner call, which limits the recursion to one
// level.
bool CreateTempFolderOnce(bool mayReplace) {
  const std::string path = TempFolderHostPath();
  struct stat st;
  bool result = true;
  if (lstat(path.c_str(), &st) != 0) {
    if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 01777) != 0) {
      LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR ^1 from 'mkdir' creating temp folder!", errno);
      result = false;
    }
    // The umask narrows the mode given to mkdir: with 022, 01777 becomes 01755. The chmod below
    // sets the full mode once lstat has shown a folder.
    if (lstat(path.c_str(), &st) != 0)
      LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR ^1 from 'stat' after creating temp folder!",
                 errno);
    else if (S_ISDIR(st.st_mode) && gSysCalls.fchmodat(AT_FDCWD, path.c_str(), 01777, 0) != 0)
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR ^1 from 'chmod' after setting temp folder privs!", errno);
  } else if (S_ISDIR(st.st_mode) && (st.st_mode & 0777) != 0777) {
    // An existing folder is not repaired here. Mode 01755 masked with 0777 gives 0755, so the call
    // returns false, which is what sends EnsureTempFolder to the privileged tool.
    LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR - temp folder privs are ^o1, s/be ^o2!",
               UInt32(st.st_mode & 07777), 01777);
    return false;
  } else if (!S_ISDIR(st.st_mode)) {
    // A file or a link where the folder belongs: removed, the folder made once more.
    if (!mayReplace) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR - Item at path '/.talvane_tmp' is  file, not a folder!");
      return false;
    }
    LogMessage(0, "TempFolder:CreateTempFolder: Talvane temp folder is a *file*, will remove it.");
    // With flags 0 this removes a file or the link itself, not the link's target.
    if (gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0) != 0) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR ^1 from 'remove' while removing file at temp folder path!", errno);
      return false;
    }
    LogMessage(0, "TempFolder:CreateTempFolder: Removed *file* at temp folder path, now re-create the temp folder.");
    // The inner call also looks up the location, so success can return at once.
    if (!CreateTempFolderOnce(false)) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: 'CreateTempFolder' called a SECOND time couldn't create the temp folder.");
      return false;
    }
    return true;
  }
  // A failed lookup is logged but does not change the result, which speaks only of the folder. The
  // IDs stay 0, so the next call tries the lookup again.
  if (result && gTempDirID == 0) {
    Boolean isDir = false;
    const OSErr e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &gTempRef, &isDir);
    if (e != noErr) {
      LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR ^1 from 'FSPathMakeRef' getting temp folder FSRef!",
                 e);
      return result;
    }
    FSCatalogInfo info;
    const OSErr c = FSGetCatalogInfo(&gTempRef, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    if (c != noErr) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR ^1 from 'FSGetCatalogInfo' getting temp folder vRef & dir ID!", c);
    } else {
      gTempVRef = info.volume;
      gTempDirID = info.nodeID;
      if (!gLocationLogged)
        LogMessage(0, "TempFolder:CreateTempFolder: Temp folder vRef = ^1, dir ID = ^2.", gTempVRef, gTempDirID);
      gLocationLogged = true;
    }
  }
  return result;
}

}  // namespace

bool CreateTempFolder() { return CreateTempFolderOnce(true); }

std::string GetTmpHelperPath() { return GetSharedSupportToolPath("Dovrel"); }

// Returns nothing: each failure is logged, and the caller learns the outcome by calling
// CreateTempFolder again. The rights have to be obtained before the tool is started.
void CreateTempFolderAsRoot() {
  Authority& authority = GetAuthority();
  const OSStatus rights = authority.CopyRights(true);
  if (rights != errAuthorizationSuccess) {
    LogMessage(kLogClassError,
               "TempFolder:CreateTempFolderAsRoot: 'AuthorizationCopyRights' returned ^1, authentication failed.",
               rights);
    return;
  }
  const std::string tool = GetTmpHelperPath();
  if (tool.empty()) {
    LogMessage(kLogClassError,
               "TempFolder:CreateTempFolderAsRoot: 'GetTmpHelperPath' returned no path, can't get path to 'Dovrel' helper tool.");
    return;
  }
  // The tool's own path is the first argument, as in argv; the machine root follows only when
  // there is one.
  std::vector<std::string> args{tool};
  if (const std::string root = MachineRootArgument(); !root.empty()) args.push_back(root);
  const OSStatus s = authority.ExecuteWithPrivileges(tool, args, nullptr);
  if (s != errAuthorizationSuccess)
    LogMessage(kLogClassError,
               "TempFolder:CreateTempFolderAsRoot: ERROR ^1 returned from AuthorizationExecuteWithPrivileges ('Dovrel').",
               s);
}

bool EnsureTempFolder() {
  if (CreateTempFolder()) return true;
  CreateTempFolderAsRoot();
  return CreateTempFolder();
}

bool FindTempFolder(FSRef* outRef, FSVolumeRefNum* outVRefNum, UInt32* outDirID) {
  // A remembered location is returned without looking at the disk.
  if (gTempVRef == 0 && !EnsureTempFolder()) return false;
  if (outRef) *outRef = gTempRef;
  if (outVRefNum) *outVRefNum = gTempVRef;
  if (outDirID) *outDirID = gTempDirID;
  return true;
}

bool GetTempFolderPath(char* outPath, size_t length) {
  const bool result = gTempVRef != 0 || EnsureTempFolder();
  if (outPath != nullptr) {
    const std::string path = TempFolderHostPath();
    // A length of 0 means no limit, so the caller's buffer must then be large enough.
    // "/.talvane_tmp" alone takes 13 characters and a zero: length 14 fits, 13 gives an empty
    // string. The path is written even when the result is false.
    if (length != 0 && length < path.size() + 1) outPath[0] = 0;
    else std::memcpy(outPath, path.c_str(), path.size() + 1);
  }
  return result;
}

void ForgetTempFolderLocation() {
  // Both IDs have to be cleared. With only the volume at 0, FindTempFolder would call
  // EnsureTempFolder, but the lookup would be skipped because gTempDirID is still set, and the
  // volume would stay 0.
  gTempVRef = 0;
  gTempDirID = 0;
  gLocationLogged = false;
}
