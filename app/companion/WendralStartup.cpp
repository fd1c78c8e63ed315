// The companion's installation, its versions, its process, its launch agent
// (a systemd user unit, or an XDG autostart entry where systemd is absent)
// and its older login items (autostart entries that start it directly).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CommandRunner.h"
#include "DebugLog.h"
#include "FileImage.h"
#include "Files.h"
#include "Folders.h"
#include "FormatUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MachineRoot.h"
#include "Processes.h"
#include "SysCalls.h"
#include "TalvaneMain.h"
#include "Wendral.h"

namespace {

// Hooks into the user interface, any of which may be null. A null alert or refresh hook is
// skipped, a null question hook counts as the answer no, and a null wait hook falls back to
// polling.
WendralPrompts gPrompts{};
// Anything but kAutomatic overrides the detection in CurrentWendralAgentKind.
WendralAgentKind gAgentKind = WendralAgentKind::kAutomatic;

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and a path that
// can't be examined counts as missing.
bool StartupExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// For steps where only success matters. Code that logs the exit status calls RunCommand directly.
bool Run(const std::vector<std::string>& argv) {
  const int status = RunCommand(argv);
  return status == 0;
}

void ErrorAlert(SInt16 list, SInt16 item, const std::string& param = std::string()) {
  if (gPrompts.errorAlert != nullptr) gPrompts.errorAlert(list, item, param);
}

void NoteAlert(SInt16 list, SInt16 item) {
  if (gPrompts.noteAlert != nullptr) gPrompts.noteAlert(list, item);
}

// Marks the preferences as changed and refreshes the page only when the flag was really set, so
// repeated calls cause no needless save.
void MarkWendralEnabled() {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs != nullptr && prefs->pWendralDisabled != 0) {
    prefs->pWendralDisabled = 0;
    gPrefsChanged = true;
    if (gPrompts.refreshPrefsPage != nullptr) gPrompts.refreshPrefsPage();
  }
}

// The value of `key` in a property list's text: the <string> after the key.
std::string PlistString(const std::string& plistPath, const std::string& key) {
  // This is a plain text search, not an XML parse: it takes the first <string> found anywhere
  // after the key and leaves entities undecoded. An unreadable file, a missing key and an empty
  // value all give an empty string.
  std::ifstream in(plistPath);
  if (!in) return std::string();
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t k = s.find("<key>" + key + "</key>");
  if (k == std::string::npos) return std::string();
  const size_t open = s.find("<string>", k);
  // When no opening tag was found, the search starts at npos and also gives npos, so the check
  // below covers both cases.
  const size_t close = s.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return std::string();
  // Both 8s are the length of "<string>": one skips the tag, the other takes it off the distance
  // between the two tags.
  return s.substr(open + 8, close - open - 8);
}

// An empty result means that the folder couldn't be found or its path didn't fit, so callers must
// test for it before appending anything.
std::string UserConfigFolder(Boolean create) {
  FSRef ref{};
  if (FSFindFolder(kUserDomain, kPreferencesFolderType, create, &ref) != noErr) return std::string();
  UInt8 path[4096];
  if (FSRefMakePath(&ref, path, sizeof path) != noErr) return std::string();
  return reinterpret_cast<char*>(path);
}

// Makes each missing folder of `path` below `base` with mode 0755.
int MakeFolders(const std::string& base, const std::string& relative) {
  // With the relative path "systemd/user" this makes base/systemd first and then
  // base/systemd/user. The result is 0 or the errno of the first step that failed; folders made
  // before that stay.
  std::string path = base;
  std::stringstream parts(relative);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += "/" + part;
    // A folder that is already there keeps its own mode; only new ones are set to 0755.
    if (StartupExists(path)) continue;
    if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 0755) != 0) return errno;
    // The umask can take bits away from the mode given to mkdirat, for example leaving 0700 under
    // a umask of 077, so the mode is set again explicitly.
    if (gSysCalls.fchmodat(AT_FDCWD, path.c_str(), 0755, 0) != 0) return errno;
  }
  return 0;
}

}  // namespace

void SetWendralPrompts(const WendralPrompts& prompts) { gPrompts = prompts; }
const WendralPrompts& GetWendralPrompts() { return gPrompts; }

// ---- versions ------------------------------------------------------------------------

UInt32 PackVersionString(const std::string& text) {
  // Packs a version into one number that can be compared with < and >=: major in the top byte,
  // then four bits each for minor and revision, then a stage byte and a pre-release byte. "1.2.3"
  // gives 0x01238000, and "1.2b3" gives 0x01206003, which is below the 0x01208000 of "1.2".
  // Characters that match no branch are skipped without changing the state.
  enum { kMajor, kMinor, kRevision, kNonRelease } state = kMajor;
  // The stage starts at the release value, so text with no stage letter, or with an 'f', packs
  // above the d, a and b stages of the same version.
  UInt32 major = 0, minor = 0, revision = 0, stage = 0x80, nonRelease = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      const UInt32 d = UInt32(c - '0');
      switch (state) {
        // The major is kept as two decimal digits in hex form, so "10" becomes 0x10. With more
        // digits only the last two remain.
        case kMajor: major = ((major << 4) + d) & 0xFF; break;
        // A second digit is taken only while the value is 0 or 1, so "12" is read as 12. The
        // limits here and in the next cases also keep long digit runs from overflowing.
        case kMinor: if (minor <= 1) minor = minor * 10 + d; break;
        // The revision shifts by four bits instead of multiplying by ten, so "12" becomes 0x12, or
        // 18, and is then cut to 15 below.
        case kRevision: if (revision <= 1) revision = (revision << 4) + d; break;
        case kNonRelease: if (nonRelease <= 25) nonRelease = nonRelease * 10 + d; break;
      }
    } else if (c == '.') {
      state = state == kMajor ? kMinor : state == kMinor ? kRevision : kNonRelease;
    } else if (c == 'a' || c == 'b' || c == 'd' || c == 'f') {
      if (c == 'd') stage = 0x20;
      else if (c == 'a') stage = 0x40;
      else if (c == 'b') stage = 0x60;
      // A stage letter ends the dotted part at once, wherever it stands, so in "1.2b3" the
      // revision stays 0 and the 3 goes to the pre-release number.
      state = kNonRelease;
    }
  }
  // Two-digit minors and revisions saturate rather than wrap, so that a
  // newer companion never packs below an older one.
  minor = std::min<UInt32>(minor, 15);
  revision = std::min<UInt32>(revision, 15);
  // The digit check above lets this reach 259, which wouldn't fit the low byte and would spill
  // into the stage.
  nonRelease = std::min<UInt32>(nonRelease, 255);
  const UInt32 fields = (major << 24) | (minor << 20) | (revision << 16) | nonRelease;
  // Text without any non-zero number gives 0 rather than a bare stage byte, so 0 can stand for "no
  // version" and compares below every real one.
  if (fields == 0) return 0;
  return fields | (stage << 8);
}

UInt32 GetSupportWendralVersion() { return PackVersionString(kSupportWendralVersionText); }

// Returns 0 when the file can't be read, which makes the companion look older than any packed
// version. The text, if asked for, is then empty.
UInt32 ReadWendralVersionFile(std::string* text) {
  if (text != nullptr) text->clear();
  Handle image = nullptr;
  if (ReadFileImage(WendralExchangePath(kWendralVersionFileName).c_str(), 254, &image) != noErr) return 0;
  // The bytes must be copied before the handle is disposed of, and the size has to come from the
  // handle because the data isn't treated as null-terminated.
  const std::string value(*image, size_t(GetHandleSize(image)));
  DisposeHandle(image);
  if (text != nullptr) *text = value;
  return PackVersionString(value);
}

UInt32 GetWendralAppVersion(const std::string& bundlePath, std::string* text) {
  if (text != nullptr) text->clear();
  const std::string value = PlistString(bundlePath + "/Contents/Info.plist", "CFBundleShortVersionString");
  if (value.empty()) {
    LogMessage(256, "WendralStartup:GetWendralAppVersion: 'CFBundleGetValueForInfoDictionaryKey' returned a NULL CF string ref for the key 'CFBundleShortVersionString'.");
    return 0;
  }
  // The text handed back is cut to 31 characters, while the packed number is built from up to 255,
  // so the two can differ for a very long version string.
  if (text != nullptr) *text = value.substr(0, 31);
  return PackVersionString(value.substr(0, 255));
}

// ---- the process ---------------------------------------------------------------------

Boolean IsWendralRunning(FSRef* appRef) {
  // The reference is cleared first, so a caller gets an empty one when nothing is running. It also
  // stays empty when the process is found but its program can't be located, and the result is
  // still true in that case.
  if (appRef != nullptr) *appRef = FSRef{};
  // Starting from kNoProcess makes GetNextProcess begin at the first process in the list.
  ProcessSerialNumber psn{0, kNoProcess};
  while (GetNextProcess(&psn) == noErr) {
    Str255 name{};
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    info.processName = name;
    if (GetProcessInformation(&psn, &info) != noErr) continue;
    if (info.processType != FourCC("APPL")) continue;
    // The name is a Pascal string: its first byte is the length and the characters follow.
    const std::string n(reinterpret_cast<char*>(name + 1), name[0]);
    // Either the signature or a name containing "Wendral" is enough to count as the companion.
    if (info.processSignature != kWendralSignature && n.find("Wendral") == std::string::npos) continue;
    if (appRef != nullptr) {
      std::string path;
      Boolean isDir = false;
      if (GetProcessProgramPath(&psn, &path) != noErr ||
          FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), appRef, &isDir) != noErr)
        *appRef = FSRef{};
    }
    return true;
  }
  return false;
}

// Only asks the process to quit and doesn't wait for it; callers follow it with
// WaitForWendralQuit.
OSErr SendQuitEvent(OSType signature) {
  ProcessSerialNumber psn{};
  const OSErr err = FindProcessBySignature(signature, &psn);
  if (err != noErr) return err;
  return QuitProcess(&psn);
}

// Returns true when the companion is still running, so true means that the wait failed. A
// waitForQuit hook replaces the loop below and must keep that meaning.
Boolean WaitForWendralQuit() {
  if (gPrompts.waitForQuit != nullptr) return gPrompts.waitForQuit();
  // 102 rounds of 100 ms give a little over ten seconds. Each round sleeps before it looks, so
  // even a process that is already gone costs 100 ms.
  for (int i = 0; i < 102; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!IsWendralRunning(nullptr)) return false;
  }
  return IsWendralRunning(nullptr);
}

// The alias in the exchange folder leads to the app. A missing alias gives fnfErr, and resolving
// one that exists is done without any user interface.
OSErr GetWendralAppLocation(FSRef* ref) {
  const std::string path = WendralExchangePath(kWendralAliasName);
  if (!StartupExists(path)) return fnfErr;
  Boolean isDir = false, targetIsFolder = false, wasAliased = false;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, &isDir);
  if (err == noErr) err = FSResolveAliasFileWithMountFlags(ref, true, &targetIsFolder, &wasAliased, kResolveAliasFileNoUI);
  return err;
}

// ---- installation ----------------------------------------------------------------------

std::string GetSupportWendralPath() {
  // An empty result means that the app has no bundled copy to install from, which
  // InstallWendralApp reports as a failed copy.
  const std::string path = GetApplicationFolder() + "/SharedSupport/Wendral.app";
  if (path.size() > 2048 || !StartupExists(path)) return std::string();
  return path;
}

Boolean WendralAlreadyAtDest(const std::string& source, const std::string& dest) {
  (void)source;
  if (!StartupExists(dest)) return false;
  // The versions must be equal, so an installed copy that is newer than the bundled one is
  // replaced as well. A copy whose version can't be read gives 0 and so doesn't match a real
  // version.
  if (GetWendralAppVersion(dest, nullptr) != GetSupportWendralVersion()) return false;
  LogMessage(0x80000000, "WendralStartup:WendralAlreadyAtDest: Wendral app already exists in Applications folder, version no (^x1) match, no need to copy Wendral.",
             GetSupportWendralVersion());
  return true;
}

// Copies the bundled companion into the applications folder and reports its own failures through
// alerts, so callers only have to stop on false.
Boolean InstallWendralApp(std::string* destPath) {
  const std::string folder = MachinePath("/Applications");
  if (!StartupExists(folder)) {
    LogMessage(256, "WendralStartup:InstallWendralApp: Error ^1 from 'FSPathMakeRef' while getting '/Applications' FSRef.",
               SInt32(fnfErr));
    NoteAlert(2800, 1);
    return false;
  }
  const std::string source = GetSupportWendralPath();
  if (source.empty()) {
    LogMessage(256, "WendralStartup:InstallWendralApp: Error ^1 from 'system' call while copying Wendral app.", SInt32(fnfErr));
    ErrorAlert(2800, 4);
    return false;
  }
  const std::string last = source.substr(source.rfind('/') + 1);
  const std::string dest = folder + "/" + last;
  // Set before any copying, so the caller gets the intended path even when a later step fails.
  if (destPath != nullptr) *destPath = dest;
  if (WendralAlreadyAtDest(source, dest)) return true;
  // The new copy is made beside the old one and then put in its place, so
  // no stale file of an older version survives inside the bundle.
  const std::string fresh = folder + "/." + last + ".new";
  // Both working names lie in the same folder as the target, so the swap consists of renames
  // within one folder and not of a second copy.
  const std::string old = folder + "/." + last + ".old";
  (void)Run({"rm", "-rf", "--one-file-system", fresh});
  // The removal above matters for more than tidiness: if the folder were still there, cp -R would
  // put the bundle inside it instead of creating it under that name.
  if (!Run({"cp", "-R", "-p", source, fresh})) {
    LogMessage(256, "WendralStartup:InstallWendralApp: Error ^1 from 'system' call while copying Wendral app.", SInt32(ioErr));
    ErrorAlert(2800, 4);
    (void)Run({"rm", "-rf", "--one-file-system", fresh});
    return false;
  }
  // Folders 0755, files 0644, execute bits kept: nobody else may write.
  (void)Run({"chmod", "-R", "u=rwX,go=rX", fresh});
  // The installed bundle has to be moved aside first, because a rename can't replace a folder that
  // isn't empty. If that fails, the installed one is still in place and only the new copy is
  // deleted.
  if (StartupExists(dest) && gSysCalls.renameat2(AT_FDCWD, dest.c_str(), AT_FDCWD, old.c_str(), 0) != 0) {
    ErrorAlert(2800, 4);
    (void)Run({"rm", "-rf", "--one-file-system", fresh});
    return false;
  }
  // If the new bundle can't take its place, the old one is renamed back so that the user keeps a
  // working copy.
  if (gSysCalls.renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dest.c_str(), 0) != 0) {
    if (StartupExists(old)) (void)gSysCalls.renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, dest.c_str(), 0);
    ErrorAlert(2800, 4);
    return false;
  }
  // The old bundle is deleted only once the new one has its final name; until then it is the way
  // back.
  if (StartupExists(old)) (void)Run({"rm", "-rf", "--one-file-system", old});
  return true;
}

void InstallWendralAlways(Boolean explicitRequest, Boolean updateOnly) {
  const UInt32 support = GetSupportWendralVersion();
  const bool running = IsWendralRunning(nullptr);
  std::string runningText;
  // The version file is read only while the companion runs. Otherwise recorded is 0 and
  // runningText is empty, which the code below treats as a fresh install.
  const UInt32 recorded = running ? ReadWendralVersionFile(&runningText) : 0;
  // Example: with 1.2 bundled (0x01208000), a running 1.2b3 (0x01206003) goes on to be replaced,
  // while a running 1.2 or newer stops here.
  if (running && recorded >= support) {
    LogMessage(0x80000000, "WendralStartup:InstallWendralAlways: Running Wendral version is ^x1, stored version is ^x2 - no replacement needed.",
               recorded, support);
    // The Option key forces a reinstall over the same or a newer version, but only when the user
    // asked for the installation; an automatic check still ends quietly.
    if (IsOptionKeyDown()) {
      if (!explicitRequest) return;
      LogMessage(0x80000000, "WendralStartup:InstallWendralAlways: The Option key is down, installing anyway.");
    } else {
      if (explicitRequest) ErrorAlert(2801, 1, runningText);
      return;
    }
  }
  if (updateOnly) {
    if (recorded >= support) return;
    // Without an askUpdate hook nobody can agree, so nothing is replaced.
    const bool yes = gPrompts.askUpdate != nullptr && gPrompts.askUpdate(kSupportWendralVersionText, runningText);
    if (!yes) {
      PrefsRecord* prefs = GetPrefsRecord();
      if (prefs != nullptr) {
        prefs->pWendralDisabled = 0;
        gPrefsChanged = true;
      }
      if (gPrompts.refreshPrefsPage != nullptr) gPrompts.refreshPrefsPage();
      return;
    }
  }
  // Only an offer the user didn't ask for needs this permission. It is dropped when the
  // never-offer preference is set, when there is no hook to ask with, or when the answer is no.
  if (!updateOnly && !explicitRequest) {
    const PrefsRecord* prefs = GetPrefsRecord();
    if (prefs != nullptr && prefs->pWendralNeverOffer != 0) return;
    if (gPrompts.askInstall == nullptr || !gPrompts.askInstall()) return;
  }
  // Login items and the agent go before the quit request, so that neither can start the companion
  // again while its bundle is being swapped.
  RemoveWendralAsStartupItem();
  TurnOffWendralRelaunch(nullptr);
  // Checked afresh instead of reusing the earlier value, because disabling the systemd unit also
  // stops it and may already have ended the process.
  if (IsWendralRunning(nullptr)) {
    const OSErr sent = SendQuitEvent(kWendralSignature);
    // The wait decides whether to go on, not the result of the quit event, which is only logged. A
    // companion that still runs stops the installation before its bundle is touched.
    if (WaitForWendralQuit()) {
      LogMessage(256, "WendralStartup:InstallWendralAlways: Wendral wouldn't quit after 10 seconds.", SInt32(sent));
      ErrorAlert(2800, 7);
      return;
    }
  }
  std::string dest;
  // The order matters: under systemd, enabling the agent starts the companion at once, so the new
  // bundle has to be in place by then.
  if (!InstallWendralApp(&dest) || !SetWendralToStartupWithLaunchd()) return;
  if (runningText.empty()) {
    LogCStrings(kSupportWendralVersionText, nullptr, nullptr);
    LogMessage(0x80000000, "WendralStartup:InstallWendralAlways: installed Wendral ^v1.");
  } else {
    LogCStrings(runningText.c_str(), kSupportWendralVersionText, nullptr);
    LogMessage(0x80000000, "WendralStartup:InstallWendralAlways: updated Wendral ^v1 to ^v2.");
  }
  MarkWendralEnabled();
  NoteAlert(2801, 2);
}

void InstallWendralIfAllowed(Boolean explicitRequest, Boolean updateOnly) {
  const PrefsRecord* prefs = GetPrefsRecord();
  // The preference holds back automatic attempts only. An explicit request passes, and so does a
  // missing preferences record.
  if (explicitRequest || prefs == nullptr || prefs->pWendralNoAutoInstall == 0)
    InstallWendralAlways(explicitRequest, updateOnly);
}

void DisableWendral() {
  // Taken before the agent is removed, since that step can itself stop the companion and hide that
  // it was running.
  const bool running = IsWendralRunning(nullptr);
  RemoveWendralAsStartupItem();
  UnloadAndRemoveWendralPlist();
  if (running) {
    (void)SendQuitEvent(kWendralSignature);
    if (WaitForWendralQuit()) {
      LogMessage(256, "WendralStartup:DisableWendral: Wendral wouldn't quit after 10 seconds.");
      ErrorAlert(2800, 7);
    }
  }
}

void EnableWendral() {
  FSRef app{};
  UInt8 path[1025];
  // An installed companion is simply started again if its alias resolves and its recorded version
  // is at least the bundled one. Anything else goes through a full installation as an explicit
  // request, which skips the offer question.
  if (GetWendralAppLocation(&app) == noErr && FSRefMakePath(&app, path, sizeof path) == noErr &&
      ReadWendralVersionFile(nullptr) >= GetSupportWendralVersion()) {
    (void)SetWendralToStartupWithLaunchd();
    return;
  }
  InstallWendralIfAllowed(true, false);
}

// ---- the launch agent ------------------------------------------------------------------------

void SetWendralAgentKind(WendralAgentKind kind) { gAgentKind = kind; }

// Worked out anew on each call and used for the folder, the file name and the commands alike, so
// the kind must not change in the middle of an operation.
WendralAgentKind CurrentWendralAgentKind() {
  if (gAgentKind != WendralAgentKind::kAutomatic) return gAgentKind;
  const bool systemd = HasCommandStandIn("systemctl") ||
                       (!ResolveCommandProgram("systemctl").empty() && StartupExists("/run/systemd/system"));
  return systemd ? WendralAgentKind::kSystemdUnit : WendralAgentKind::kXdgAutostart;
}

// The same name serves for the file in the app's Resources, for the installed copy and as the unit
// name given to systemctl, so all three have to stay in step.
std::string WendralAgentFileName() {
  const char* suffix = CurrentWendralAgentKind() == WendralAgentKind::kSystemdUnit ? ".service" : ".desktop";
  return std::string(kWendralAgentPrefix) + ".launchWendral" + suffix;
}

// With create false a missing folder gives fnfErr and nothing is made. Once the configuration
// folder is known, the path is filled in even if an error follows.
OSErr GetLaunchAgentsFolderPath(std::string* path, Boolean create) {
  const std::string config = UserConfigFolder(create);
  if (config.empty()) return fnfErr;
  const char* relative = CurrentWendralAgentKind() == WendralAgentKind::kSystemdUnit ? "systemd/user" : "autostart";
  *path = config + "/" + relative;
  if (StartupExists(*path)) return noErr;
  if (!create) {
    LogMessage(0x80000000, "WendralStartup:GetLaunchAgentsFolderPath: ERROR ^1 from 'stat', 'LaunchAgents' doesn't exist.",
               SInt32(ENOENT));
    return fnfErr;
  }
  if (const int err = MakeFolders(config, relative); err != 0) {
    LogMessage(0x80000000, "WendralStartup:GetLaunchAgentsFolderPath: ERROR ^1, couldn't create 'LaunchAgents' folder.", SInt32(err));
    return ioErr;
  }
  return noErr;
}

// Builds the path without checking that the file exists, and leaves it untouched on failure, which
// UnloadAndRemoveWendralPlist relies on.
OSErr GetWendralLaunchPlistFilePath(std::string* path, Boolean create) {
  std::string folder;
  const OSErr err = GetLaunchAgentsFolderPath(&folder, create);
  if (err != noErr) return err;
  *path = folder + "/" + WendralAgentFileName();
  return noErr;
}

void TurnOffWendralRelaunch(std::string* outPath) {
  std::string path;
  if (const OSErr err = GetWendralLaunchPlistFilePath(&path, false); err != noErr) {
    LogMessage(0x80000000, "WendralStartup:TurnOffWendralRelaunch: ERROR ^1 getting plist file path, can't turn off Wendral relaunch.",
               SInt32(err));
    return;
  }
  // Handed over before systemctl runs, so the caller can still delete the file when disabling
  // fails.
  if (outPath != nullptr) *outPath = path;
  // An autostart entry has nothing loaded: it only acts at the next login.
  if (CurrentWendralAgentKind() != WendralAgentKind::kSystemdUnit) return;
  // "--now" stops the running unit as well as disabling it for later logins.
  const int status = RunCommand({"systemctl", "--user", "disable", "--now", WendralAgentFileName()});
  if (status != 0)
    LogMessage(0x80000000, "WendralStartup:TurnOffWendralRelaunch: ERROR ^1 from 'system' when trying to turn off Wendral relaunch.",
               SInt32(status));
}

void UnloadAndRemoveWendralPlist() {
  std::string path;
  TurnOffWendralRelaunch(&path);
  // An empty path means that the agent's folder wasn't found, so there is no file to delete.
  if (path.empty()) return;
  // The file goes only after the unit was disabled, because systemctl needs it to know what to
  // disable. A file that is already missing is not an error.
  if (gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT)
    LogMessage(0x80000000, "WendralStartup:UnloadAndRemoveWendralPlist: ERROR ^1 from 'remove' trying to delete plist file.",
               SInt32(errno));
  // Makes systemd drop the definition it still holds of the deleted unit.
  if (CurrentWendralAgentKind() == WendralAgentKind::kSystemdUnit)
    (void)RunCommand({"systemctl", "--user", "daemon-reload"});
}

// Installs the agent by copying the file kept in the app over any existing one, so calling it
// again refreshes the agent. A false result means that some step failed, and the steps before it
// aren't undone.
Boolean SetWendralToStartupWithLaunchd() {
  std::string path;
  if (const OSErr err = GetWendralLaunchPlistFilePath(&path, true); err != noErr) {
    LogMessage(0x80000000, "WendralStartup:SetWendralToStartupWithLaunchd: ERROR ^1 getting plist file path, can't enable Wendral relaunch.",
               SInt32(err));
    return false;
  }
  const std::string source = GetApplicationFolder() + "/Resources/" + WendralAgentFileName();
  if (!StartupExists(source)) {
    LogMessage(0x80000000, "WendralStartup:SetWendralToStartupWithLaunchd: ERROR ^1, couldn't get path of stored 'launchWendral' plist file in the app.",
               SInt32(fnfErr));
    return false;
  }
  if (int s = RunCommand({"cp", "-p", source, path}); s != 0) {
    LogMessage(0x80000000, "WendralStartup:SetWendralToStartupWithLaunchd: ERROR ^1, couldn't copy plist file to 'LaunchAgents' folder.", SInt32(s));
    return false;
  }
  // cp -p carries over the mode of the stored file, so the wanted mode is set explicitly.
  if (int s = RunCommand({"chmod", "644", path}); s != 0) {
    LogMessage(0x80000000, "WendralStartup:SetWendralToStartupWithLaunchd: ERROR ^1, couldn't set plist file in 'LaunchAgents' folder to 644.", SInt32(s));
    return false;
  }
  // An autostart entry is complete once the file is there and acts at the next login; a systemd
  // unit still has to be loaded and started.
  if (CurrentWendralAgentKind() != WendralAgentKind::kSystemdUnit) return true;
  // systemd must read the new file before the unit is enabled, or it could act on an older
  // definition it has in memory.
  int s = RunCommand({"systemctl", "--user", "daemon-reload"});
  if (s == 0) s = RunCommand({"systemctl", "--user", "enable", "--now", WendralAgentFileName()});
  if (s != 0) {
    LogMessage(0x80000000, "WendralStartup:SetWendralToStartupWithLaunchd: ERROR ^1 from 'system' when trying to enable Wendral to run from launchd.",
               SInt32(s));
    return false;
  }
  return true;
}

// ---- login items -------------------------------------------------------------------------

namespace {

// The folder of a domain's autostart entries: the user's, or every user's
// under the machine root; none for any other domain.
std::string LoginItemsFolder(LoginItemDomain domain) {
  if (domain == LoginItemDomain::kAnyUser) return MachinePath("/etc/xdg/autostart");
  if (domain != LoginItemDomain::kCurrentUser) return std::string();
  // Asks for the folder without creating it, so merely listing login items leaves the disk
  // unchanged.
  const std::string config = UserConfigFolder(false);
  return config.empty() ? std::string() : config + "/autostart";
}

// The autostart entries that start a program directly, in name order: the
// older login items. The launch agent's own entry is not one of them.
std::vector<std::string> LoginItemFiles(LoginItemDomain domain) {
  std::vector<std::string> items;
  const std::string folder = LoginItemsFolder(domain);
  if (folder.empty()) return items;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return items;
  const std::string agent = std::string(kWendralAgentPrefix) + ".launchWendral.desktop";
  while (dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    // The length test leaves out a file named just ".desktop", which has no name before the
    // ending.
    if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0 && n != agent) items.push_back(folder + "/" + n);
  }
  closedir(dir);
  // readdir promises no order, so sorting is what gives an index the same meaning from one call to
  // the next, as long as the folder doesn't change.
  std::sort(items.begin(), items.end());
  return items;
}

// The value of `key` in an entry ("" when missing; *found tells).
std::string EntryValue(const std::string& file, const std::string& key, bool* found) {
  *found = false;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line and be followed directly by "=". The first match in the file
    // wins, whichever group it stands in.
    if (line.rfind(key + "=", 0) != 0) continue;
    *found = true;
    return line.substr(key.size() + 1);
  }
  return std::string();
}

// The program an entry starts (its Exec line's first word, quoted or not).
bool LoginItemPath(const std::string& file, std::string* path) {
  bool found = false;
  const std::string value = EntryValue(file, "Exec", &found);
  if (!found || value.empty()) return false;
  // For "/opt/a b" in quotes the closing quote is at index 9, so 8 characters are taken from index
  // 1 and the space survives. An unquoted value ends at its first space, or runs to the end if it
  // has none.
  if (value[0] == '"') *path = value.substr(1, value.find('"', 1) - 1);
  else *path = value.substr(0, value.find(' '));
  return true;
}

bool LastPathPartContains(const std::string& path, const char* text) {
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text is searched.
  // Folder names further up the path don't count.
  return path.substr(path.rfind('/') + 1).find(text) != std::string::npos;
}

}  // namespace

SInt32 CountLoginItems(LoginItemDomain domain) { return SInt32(LoginItemFiles(domain).size()); }

// Property 1 is the program's path, 2 its last part and 3 the hide flag. On false, which covers a
// bad index, an unknown property and a missing value, the text is left untouched.
Boolean GetLoginItemProperty(LoginItemDomain domain, SInt16 which, SInt32 index, std::string* text) {
  const std::vector<std::string> items = LoginItemFiles(domain);
  if (index < 0 || size_t(index) >= items.size()) return false;
  const std::string& file = items[size_t(index)];
  std::string path;
  switch (which) {
    case 1:
      if (!LoginItemPath(file, &path)) return false;
      *text = path;
      return true;
    case 2:
      if (!LoginItemPath(file, &path)) return false;
      *text = path.substr(path.rfind('/') + 1);
      return true;
    case 3: {
      bool found = false;
      const std::string hide = EntryValue(file, "X-Talvane-Hide", &found);
      // Only the exact words "true" and "false" are accepted; other values count as missing.
      if (!found || (hide != "true" && hide != "false")) return false;
      *text = hide;
      return true;
    }
    default: return false;
  }
}

// The index refers to a list read afresh here, so it is valid only until an entry is added or
// removed; later entries then move down or up.
Boolean RemoveLoginItem(LoginItemDomain domain, SInt32 index) {
  const std::vector<std::string> items = LoginItemFiles(domain);
  if (index < 0 || size_t(index) >= items.size()) return false;
  return gSysCalls.unlinkat(AT_FDCWD, items[size_t(index)].c_str(), 0) == 0;
}

Boolean AddLoginItem(LoginItemDomain domain, const std::string& path, Boolean hide) {
  const std::string folder = LoginItemsFolder(domain);
  // The path is written between quotes on a single line, so a quote in it would end the value
  // early and a newline would start another key.
  if (folder.empty() || path.empty() || path.find_first_of("\"\n") != std::string::npos) return false;
  std::error_code ec;
  // An error here isn't checked, because saving the file below then fails and gives the result.
  std::filesystem::create_directories(folder, ec);
  std::string base = path.substr(path.rfind('/') + 1);
  for (char& c : base)
    if (c == ' ' || c == '/') c = '-';
  // Reached when the path ends in a slash and so has no last part.
  if (base.empty()) base = "login-item";
  std::string file = folder + "/" + base + ".desktop";
  // Keeps existing entries from being overwritten: a second "My App" becomes My-App-2.desktop, the
  // next My-App-3.desktop.
  for (int n = 2; std::filesystem::exists(file, ec); ++n) file = folder + "/" + base + "-" + std::to_string(n) + ".desktop";
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + base + "\nExec=\"" + path + "\"\nX-Talvane-Hide=" +
                           (hide ? "true" : "false") + "\n";
  return SaveFileImage(file.c_str(), text.data(), text.size(), 0644) == noErr;
}

// Returns 0 for no match, 1 for a companion entry with another path and 2 for one with exactly
// this path. The index is -1 unless a match was found, and only the current user's entries are
// searched.
SInt16 FindWendralApp(const std::string& path, SInt32* index) {
  *index = -1;
  const std::vector<std::string> items = LoginItemFiles(LoginItemDomain::kCurrentUser);
  for (size_t i = 0; i < items.size(); ++i) {
    std::string itemPath;
    if (!LoginItemPath(items[i], &itemPath)) return 0;
    if (!LastPathPartContains(itemPath, "Wendral")) continue;
    *index = SInt32(i);
    LogMessage(256, "WendralStartup:FindWendralApp: Found 'Wendral' in the path of the Login Item at index = ^1.", *index);
    if (itemPath == path) {
      LogMessage(256, "WendralStartup:FindWendralApp: The saved path to Wendral is identical to the new path.");
      return 2;
    }
    return 1;
  }
  return 0;
}

void RemoveWendralAsStartupItem() {
  SInt32 index = -1;
  // The search starts over after each removal because the remaining entries shift. The empty path
  // can't equal a matching entry's path, so every hit gives 1.
  while (FindWendralApp(std::string(), &index) != 0) {
    if (!RemoveLoginItem(LoginItemDomain::kCurrentUser, index)) {
      LogMessage(256, "WendralStartup:RemoveWendralAsStartupItem: There was an error in removing Wendral from the Login Items at index = ^1.",
                 index);
      // Giving up here is needed to end the loop: the entry is still there, and the next search
      // would find it again.
      return;
    }
    LogMessage(256, "WendralStartup:RemoveWendralAsStartupItem: Successfully removed Wendral from the Login Items at index = ^1.",
               index);
  }
}
