// Uninstall: the companion, its launch agent and login items, and the
// preferences folder go; the application then quits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "AppInterfaces.h"
#include "CommandRunner.h"
#include "DebugLog.h"
#include "Files.h"
#include "FileM.h"
#include "Folders.h"
#include "KPPrefsCore.h"
#include "MachineRoot.h"
#include "ProgramSupport.h"
#include "TalvaneMain.h"
#include "Wendral.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Canonical(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// A companion bundle: a folder "Wendral.app" whose property list names the
// companion's signature.
bool IsWendralBundle(const std::string& path) {
  if (path.size() < 12 || path.compare(path.size() - 12, 12, "/Wendral.app") != 0) return false;
  if (!IsDirectory(path)) return false;
  std::ifstream in(path + "/Contents/Info.plist");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t k = s.find("<key>CFBundleSignature</key>");
  return k != std::string::npos && s.find("<string>Wndr</string>", k) != std::string::npos;
}

// Removes a folder and everything in it without following any symbolic link
// out of it; no shell is involved.
bool RemoveTree(const std::string& path) {
  return RunCommand({"rm", "-rf", "--one-file-system", "--", path}) == 0;
}

}  // namespace

OSErr DeleteWendral() {
  FSRef ref{};
  OSErr err = GetWendralAppLocation(&ref);
  if (err != noErr) {
    LogMessage(256, "Uninstall:DeleteWendral: ERROR ^1 getting Wendral's location.", SInt32(err));
    return err;
  }
  UInt8 path[1025];
  if ((err = FSRefMakePath(&ref, path, sizeof path)) != noErr) {
    LogMessage(256, "Uninstall:DeleteWendral: ERROR ^1 getting Wendral's path.", SInt32(err));
    return err;
  }
  // The alias is written by another program: only a companion bundle is
  // removed, never a folder that merely holds one or a system folder.
  const std::string target = Canonical(reinterpret_cast<char*>(path));
  const std::string root = Canonical(GetMachineRoot().empty() ? "/" : GetMachineRoot());
  const std::string applications = Canonical(MachinePath("/Applications"));
  FSRef home{};
  UInt8 homePath[4096] = {};
  if (FSFindFolder(kUserDomain, kCurrentUserFolderType, false, &home) == noErr)
    (void)FSRefMakePath(&home, homePath, sizeof homePath);
  if (target.empty() || target == root || target == applications ||
      target == Canonical(reinterpret_cast<char*>(homePath)) || !IsWendralBundle(target)) {
    LogMessage(256, "Uninstall:DeleteWendral: Wendral's alias doesn't point to a Wendral bundle; nothing removed.");
    return paramErr;
  }
  if (!RemoveTree(target)) {
    LogMessage(256, "Uninstall:DeleteWendral: ERROR ^1 removing Wendral.", SInt32(ioErr));
    return ioErr;
  }
  return noErr;
}

void RemoveVelmarPrefs() {
  SaveAndClosePrefs();
  const std::string folder = GetPrefsFolderPath();
  if (folder.empty() || !IsDirectory(folder)) {
    LogMessage(256, "Uninstall:RemoveVelmarPrefs: the preferences folder can't be found.");
    return;
  }
  if (!RemoveTree(folder)) LogMessage(256, "Uninstall:RemoveVelmarPrefs: ERROR ^1 removing the preferences folder.", SInt32(ioErr));
}

Boolean UninstallAll() {
  const WendralPrompts& prompts = GetWendralPrompts();
  if (prompts.confirmUninstall == nullptr || !prompts.confirmUninstall()) return false;
  if (prompts.uninstallTorvik != nullptr && !prompts.uninstallTorvik()) return false;
  // The documents listed to run at quit time run as at any quit.
  (void)OpenQuitTimeDocuments();
  if (RootHelperLink().quitRootHelper) RootHelperLink().quitRootHelper();
  if (IsWendralRunning(nullptr)) (void)SendQuitEvent(kWendralSignature);
  RemoveWendralAsStartupItem();
  UnloadAndRemoveWendralPlist();
  std::string failures;
  const OSErr err = DeleteWendral();
  if (err != noErr && err != fnfErr) failures += "Wendral could not be removed.\n";
  RemoveVelmarPrefs();
  if (IsDirectory(GetPrefsFolderPath())) failures += "The preferences folder could not be removed.\n";
  if (prompts.uninstallDone != nullptr) prompts.uninstallDone(failures);
  QuitPending = true;
  return true;
}
