/*
 * Makes sure the temporary folder exists as a real folder open to everyone, going through
 * gSysCalls for each change to the disk. MakeTempFolder looks at the path, then creates the
 * folder, replaces what is in its place, or accepts what it finds. It calls itself once after a
 * removal.
 */
#include "TempFolderRH.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DebugLog.h"
#include "ShmTempFiles.h"
#include "SysCalls.h"

namespace {

bool MakeTempFolder(bool mayReplace) {
  const std::string path = TempFolderHostPath();
  struct stat st;
  // lstat: a link at the path is never followed, it is no folder.
  if (lstat(path.c_str(), &st) != 0) {
    bool made = true;
    if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 01777) != 0) {
      LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR ^1 from 'mkdir' creating temp folder!", errno);
      made = false;
    }
    if (lstat(path.c_str(), &st) != 0)
      LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR ^1 from 'stat' after creating temp folder!",
                 errno);
    else if (S_ISDIR(st.st_mode) && gSysCalls.fchmodat(AT_FDCWD, path.c_str(), 01777, 0) != 0)
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR ^1 from 'chmod' after setting temp folder privs!", errno);
    return made;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (!mayReplace) return false;
    LogMessage(0, "TempFolder:CreateTempFolder: Talvane temp folder is a *file*, will remove it.");
    if (gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0) != 0) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: ERROR ^1 from 'remove' while removing file at temp folder path!",
                 errno);
      return false;
    }
    LogMessage(0, "TempFolder:CreateTempFolder: Removed *file* at temp folder path, now re-create the temp folder.");
    // Passing false limits the recursion: if something other than a folder turns up again, the
    // second call gives up instead of removing it.
    if (!MakeTempFolder(false)) {
      LogMessage(kLogClassError,
                 "TempFolder:CreateTempFolder: 'CreateTempFolder' called a SECOND time couldn't create the temp folder.");
      return false;
    }
    return true;
  }
  // The sticky bit is outside this test: 0755 is logged, 0777 is not.
  if ((st.st_mode & 0777) != 0777)
    LogMessage(kLogClassError, "TempFolder:CreateTempFolder: ERROR - temp folder privs are ^o1, s/be ^o2!",
               UInt32(st.st_mode & 07777), 01777);
  return true;
}

}  // namespace

bool CreateTempFolderRH() { return MakeTempFolder(true); }
