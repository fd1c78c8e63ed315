/*
 * Examines the root helper's program and, when its owner or mode is wrong, runs privset on it and
 * looks again. VerifyRootHelperPerms wraps VerifyHelper in a re-entry flag, because VerifyHelper
 * may call AuthenticateUser, which can call VerifyRootHelperPerms in turn. InitAuthorization makes
 * the first rights request once, and AuthenticateUser runs it before its own request; both record
 * the outcome in gIsLocked, which UninstallTorvik consults before it runs its tool. The tool paths
 * are worked out from the location of the running program.
 */
#include "PrivsetUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "AppHooks.h"
#include "Authority.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "KPPrefsCore.h"

namespace {

bool gRepairRunning = false;  // guards VerifyRootHelperPerms against re-entry
bool gAuthMade = false;       // InitAuthorization has run
bool gIsLocked = true;        // the administrator right is not known to be held

// Both halves are needed: the set-user-ID bit on a file of another owner would run it as that
// owner, not as root.
bool IsSetUIDRoot(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & S_ISUID) != 0; }

// Looks up to six times, 200 ms apart, so a change that shows up late is still noticed within
// about 1.2 seconds. The result is that of the last try: a wrong owner on try 5 and a failed stat
// on try 6 give kHelperPermsNotSetUID.
int CheckAfterPrivset(const std::string& program) {
  int result = kHelperPermsNotSetUID;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    DelayMilliseconds(200);
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
      LogMessage(kLogClassError,
                 "PrivsetUtils:VerifyRootHelperPerms: ERROR ^1 (try ^2) from 'stat' on RootHelper executable!", errno,
                 attempt);
      result = kHelperPermsNotSetUID;
      continue;
    }
    if (IsSetUIDRoot(st)) return kHelperPermsOK;
    LogMessage(kLogClassError,
               "PrivsetUtils:VerifyRootHelperPerms: TalvaneHelper executable incorrect (try ^3) - mode after 'privset' is ^o1, uid = ^2",
               UInt32(st.st_mode & 07777), SInt32(st.st_uid), attempt);
    // The owner is judged first, so a file with both the wrong owner and no bit is reported as not
    // owned by root.
    result = st.st_uid != 0 ? kHelperPermsNotRoot : kHelperPermsNotSetUID;
  }
  return result;
}

int VerifyHelper(bool askFirst) {
  std::string helper, privset;
  GetRootHelperAndPrivsetPaths(&helper, &privset);
  if (helper.empty()) {
    LogMessage(kLogClassError, "PrivsetUtils:VerifyRootHelperPerms: Can't get location of RootHelper app!");
    return kHelperPermsNotFound;
  }
  const std::string program = helper + "/Contents/MacOS/TalvaneHelper";
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    LogMessage(kLogClassError, "PrivsetUtils:VerifyRootHelperPerms: ERROR ^1 from 'stat' on RootHelper executable!",
               errno);
    return kHelperPermsNotFound;
  }
  // Tested before the dialog, so a helper that is already in order causes no question.
  if (IsSetUIDRoot(st)) {
    LogMessage(0, "PrivsetUtils:VerifyRootHelperPerms: TalvaneHelper executable OK - mode is ^o1, uid = ^2",
               UInt32(st.st_mode & 07777), SInt32(st.st_uid));
    return kHelperPermsOK;
  }
  if (askFirst) {
    const PrefsRecord* prefs = GetPrefsRecord();
    // The deadline is in ticks of 1/60 second, so 3600 of them make a minute: a timeout of 5 puts
    // it 18000 ticks ahead. It is set back to 0 after the dialog, or later dialogs would inherit
    // it.
    if (prefs != nullptr && prefs->pCopyErrorMode == 2 && prefs->pCopyErrorTimeout != 0)
      gModalDefaultDeadline = TickCount() + UInt32(prefs->pCopyErrorTimeout) * 3600;
    const SInt16 item = GetAppHooks().modalDlog(210);
    gModalDefaultDeadline = 0;
    // Item 1 skips the authentication. Otherwise AuthenticateUser(true) comes back into
    // VerifyRootHelperPerms, which returns at once because gRepairRunning is set; the repair
    // itself is done below.
    if (item == 1 || !AuthenticateUser(true)) return kHelperPermsDeclined;
  }
  if (privset.empty()) return kHelperPermsNotSetUID;
  // The tool's own path comes first, as argv[0], and the program to repair second. The machine
  // root is passed just when there is one.
  std::vector<std::string> args{privset, program};
  if (const std::string root = MachineRootArgument(); !root.empty()) args.push_back(root);
  const OSStatus s = GetAuthority().ExecuteWithPrivileges(privset, args, nullptr);
  if (s != errAuthorizationSuccess) {
    LogMessage(kLogClassError,
               "PrivsetUtils:VerifyRootHelperPerms: ERROR ^1 returned from AuthorizationExecuteWithPrivileges (chown)", s);
    return kHelperPermsNotSetUID;
  }
  // A successful start of privset doesn't settle the result; the file is examined again.
  return CheckAfterPrivset(program);
}

}  // namespace

// Strips three components from the path of the running program. "/Apps/X.app/Contents/MacOS/X"
// loses "X" unchecked, then "MacOS" and "Contents", which must match, and leaves "/Apps/X.app". A
// mismatch or a missing ".app" gives "".
std::string GetMainBundlePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  // "<X>.app/Contents/MacOS/<name>"
  for (int i = 0; i < 3; ++i) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return {};
    const std::string part = path.substr(slash + 1);
    if ((i == 1 && part != "MacOS") || (i == 2 && part != "Contents")) return {};
    path.resize(slash);
  }
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".app") == 0 ? path : std::string();
}

std::string GetSharedSupportToolPath(const char* name) {
  const std::string bundle = GetMainBundlePath();
  if (bundle.empty()) return {};
  const std::string path = bundle + "/Contents/SharedSupport/" + name;
  struct stat st;
  // lstat doesn't follow a link, so a link whose target is gone still counts as present. A path of
  // 2048 bytes or more is treated as missing.
  return lstat(path.c_str(), &st) == 0 && path.size() < 2048 ? path : std::string();
}

void GetRootHelperAndPrivsetPaths(std::string* helperPath, std::string* privsetPath) {
  if (helperPath) *helperPath = GetSharedSupportToolPath("TalvaneHelper.app");
  if (privsetPath) *privsetPath = GetSharedSupportToolPath("privset");
}

int VerifyRootHelperPerms(bool askFirst) {
  if (gRepairRunning) return kHelperPermsOK;
  gRepairRunning = true;
  const int result = VerifyHelper(askFirst);
  gRepairRunning = false;
  return result;
}

void InitAuthorization() {
  if (gAuthMade) return;
  LogMessage(0, "Authorize:InitAuthorization: Initializing authentication.");
  // Set before the request, so a refusal isn't tried again here; from then on AuthenticateUser is
  // what unlocks.
  gAuthMade = true;
  const OSStatus s = GetAuthority().CopyRights(false);
  gIsLocked = s != errAuthorizationSuccess;
  if (gIsLocked)
    LogMessage(0, "Authorize:InitAuthorization: 'AuthorizationCopyRights' returned ERROR ^1, gIsLocked set to true.", s);
  else
    LogMessage(0,
               "Authorize:InitAuthorization: 'AuthorizationCopyRights' returned ^1 (errAuthorizationSuccess), gIsLocked set to false.",
               s);
}

bool AuthenticateUser(bool verifyHelper) {
  // Runs first so that a later first call of InitAuthorization can't overwrite the gIsLocked set
  // below.
  InitAuthorization();
  const OSStatus s = GetAuthority().CopyRights(true);
  if (s != errAuthorizationSuccess) {
    LogMessage(kLogClassError, "Authorize:AuthenticateUser: 'AuthorizationCopyRights' returned ^1, authentication failed.",
               s);
    return false;
  }
  LogMessage(0, "Authorize:AuthenticateUser: User successfully authenticated.");
  gIsLocked = false;
  // The result is dropped: the user counts as authenticated even when the helper could not be
  // repaired.
  if (verifyHelper) (void)VerifyRootHelperPerms(false);
  return true;
}

bool AuthorizationIsLocked() { return gIsLocked; }

bool UninstallTorvik() {
  LogMessage(0, "Authorize:UninstallTorvik: Uninstalling helper tool.");
  InitAuthorization();
  const std::string tool = GetSharedSupportToolPath("Orlick");
  if (tool.empty()) {
    LogMessage(kLogClassError, "Authorize:UninstallTorvik: Couldn't get path to helper tool 'Orlick'.");
    return true;
  }
  // A process with effective user 0 or an unlocked state goes on without asking. This is the one
  // exit with false; a missing tool or a failed start still returns true.
  if (geteuid() != 0 && gIsLocked && !AuthenticateUser(false)) return false;
  const OSStatus s = GetAuthority().ExecuteWithPrivileges(tool, {tool}, nullptr);
  if (s != errAuthorizationSuccess) {
    LogMessage(kLogClassError,
               "Authorize:UninstallTorvik: ERROR ^1 returned from AuthorizationExecuteWithPrivileges (chown)", s);
    (void)GetAppHooks().errorDlog(2602, 5);
  }
  return true;
}

// Resets just the three flags; the object behind GetAuthority() keeps its state.
void ResetAuthorizationForTesting() {
  gAuthMade = false;
  gIsLocked = true;
  gRepairRunning = false;
}
