// The system version and feature flags: from the version file Kelvik writes,
// else from Gestalt.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommandRunner.h"
#include "DebugLog.h"
#include "Files.h"
#include "Folders.h"
#include "Gestalt.h"
#include "MachineRoot.h"
#include "SysCalls.h"
#include "TalvaneMain.h"

SystemInfo gSystemInfo{};
FeatureFlags gFeatures{};

namespace {

constexpr Size kMaxVersionFileSize = 127;
// Kelvik takes no arguments; it finds the machine root through this variable.
constexpr const char* kMachineRootVariable = "TALVANE_MACHINE_ROOT";

std::string gApplicationFolder;  // holds SharedSupport
// The version text once read; with it the answer it gave, so that a later
// call answers the same (a text that set nothing never counts as set).
bool gVersionRead = false;
bool gVersionAnswer = false;
std::string gSysVersionText;

bool Answered(OSType selector, SInt32* response) { return Gestalt(selector, response) == noErr; }
// A selector Gestalt does not answer counts as a clear bit.
bool BitSet(OSType selector, int bit) {
  SInt32 r = 0;
  return Answered(selector, &r) && (r & (1 << bit)) != 0;
}

// Major and minor from the text, with one accumulator: false when the minor
// is never known.
bool ParseVersion(const std::string& text, long* major, long* minor) {
  // For "10.15.7" the first dot stores major 10 and clears acc, and the second stores minor 15 and
  // returns, so the 7 is never read. A space also ends the minor. "10.15" with nothing after it
  // returns false, because the minor is stored only when something ends it.
  long acc = 0;
  bool haveMajor = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      acc = acc * 10 + (c - '0');
    } else if (c == '.') {
      if (!haveMajor) {
        *major = acc;
        haveMajor = true;
        acc = 0;
      } else {
        *minor = acc;
        return true;
      }
    } else if (c == ' ' && haveMajor) {
      *minor = acc;
      return true;
    }
  }
  return false;
}

// Runs Kelvik and reads its file; false when there is no usable text.
bool ReadVersionFile(std::string* text) {
  const std::string kelvik = GetKelvikPath();
  if (kelvik.empty()) return false;
  if (GetMachineRoot() != "/") setenv(kMachineRootVariable, GetMachineRoot().c_str(), 1);
  const int status = RunCommand({kelvik});
  if (status != 0) {
    LogMessage(kLogClassError, "GetGestalt:GetSysVersion2: Error ^1 from 'system' executing 'Kelvik'.", status);
    // Fills ^v1 for the message that follows.
    LogCStrings(kelvik.c_str(), nullptr, nullptr);
    LogMessage(kLogClassError, "cmd: '^v1'");
    return false;
  }
  FSRef documents;
  UInt8 folder[1024];
  OSErr err = FSFindFolder(kUserDomain, kDocumentsFolderType, false, &documents);
  if (err == noErr) err = FSRefMakePath(&documents, folder, sizeof folder);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "GetGestalt:GetSysVersion2: Error ^1 from 'FSFindFolder' getting path for Documents directory.", err);
    return false;
  }
  const std::string path = std::string(reinterpret_cast<const char*>(folder)) + "/.MacOSXVersion";
  struct stat st;
  // lstat describes a link itself and not its target, so a link fails the plain-file test below.
  if (lstat(path.c_str(), &st) != 0) {
    LogMessage(kLogClassError, "GetGestalt:GetSysVersion2: Error ^1 from 'stat' getting info for OSX version file.",
               errno);
    return false;
  }
  // Checked before the read, which takes st_size bytes into a buffer of 128: at most 127 bytes and
  // a closing zero.
  if (st.st_size > kMaxVersionFileSize) {
    LogMessage(kLogClassError,
               "GetGestalt:GetSysVersion2: Error: size of '.MacOSXVersion' file (^1) is TOO BIG (> ^2).",
               long(st.st_size), kMaxVersionFileSize);
    return false;
  }
  // Only a plain file is read: a link or a device in its place is never opened.
  const int fd = S_ISREG(st.st_mode) ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) {
    // For something other than a plain file open was never called and errno means nothing, so
    // EINVAL is logged instead.
    LogMessage(kLogClassError, "GetGestalt:GetSysVersion2: Error ^1 from 'fopen' opening '.MacOSXVersion' file.",
               S_ISREG(st.st_mode) ? errno : EINVAL);
    return false;
  }
  char buffer[kMaxVersionFileSize + 1] = {};
  const ssize_t n = read(fd, buffer, size_t(st.st_size));
  // Saved at once, because close may change errno.
  const int readErr = errno;
  close(fd);
  // A short read, as when the file shrank after lstat, is a failure and leaves the file in place.
  // After a full read the file is removed, and a failed removal is ignored. An empty file passes
  // here and is turned down later by ParseVersion.
  if (n != ssize_t(st.st_size)) {
    LogMessage(kLogClassError, "GetGestalt:GetSysVersion2: Error ^1 from 'fread' reading ^2 bytes from OSX version file.",
               readErr, long(st.st_size));
    return false;
  }
  (void)gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0);
  *text = std::string(buffer, size_t(n));
  return true;
}

}  // namespace

void SetApplicationFolder(const std::string& folder) { gApplicationFolder = folder; }
const std::string& GetApplicationFolder() { return gApplicationFolder; }

// Empty unless SharedSupport is a folder with a plain file Kelvik in it and the whole path is
// under 1024 bytes. stat follows links, so a link to either one will do.
std::string GetKelvikPath() {
  if (gApplicationFolder.empty()) return "";
  const std::string shared = gApplicationFolder + "/SharedSupport";
  struct stat st;
  if (stat(shared.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  const std::string kelvik = shared + "/Kelvik";
  if (stat(kelvik.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return kelvik.size() < 1024 ? kelvik : "";
}

// Only a text that was read is remembered, along with its answer, even when that answer is false.
// When reading fails nothing is kept, and the next call runs Kelvik again.
Boolean GetSysVersion2() {
  if (gVersionRead) return gVersionAnswer;
  std::string text;
  if (!ReadVersionFile(&text)) return false;
  gVersionRead = true;
  gSysVersionText = text;
  long major = 0, minor = 0;
  const bool parsed = ParseVersion(text, &major, &minor);
  LogCStrings(gSysVersionText.c_str(), nullptr, nullptr);
  LogMessage(kLogClassProgress, "Mac OS X ^v1, major = ^1, minor = ^2.", major, parsed ? minor : 0);
  // Only 10.10 and later 10.x versions are taken from the text. "10.9.5" and "11.2.1" both answer
  // false, which sends CheckSystemFeatures to Gestalt.
  if (!parsed || major != 10 || minor <= 9) return gVersionAnswer = false;
  // The minor fills one hex digit of the version: 10 gives 0x10A0 and 15 gives 0x10F0. Without the
  // cap, 16 would carry over into 0x1100.
  if (minor > 15) minor = 15;
  gSystemInfo = SystemInfo{};
  gSystemInfo.systemVersion = UInt32(0x1000 + 16 * minor);
  gSystemInfo.hasQuickDraw = gSystemInfo.hasAppleEvents = gSystemInfo.hasEditionMgr = true;
  gFeatures.menuFeature = gFeatures.folderMgr = gFeatures.helpMgr = gFeatures.aliasMgr = gFeatures.dragMgr = true;
  gFeatures.fontFeature = gFeatures.streams = false;
  return gVersionAnswer = true;
}

// Gestalt is asked only when the version file gave no usable answer; this path then sets every
// feature flag afresh except menuFeature, which is carried over.
void CheckSystemFeatures() {
  if (GetSysVersion2()) return;
  SInt32 version = 0;
  gSystemInfo.systemVersion = Answered(gestaltSystemVersion, &version) ? UInt32(version) : 0;
  SInt32 r = 0;
  // QuickDraw needs an answer that is not zero, while for the two below any answer is enough.
  gSystemInfo.hasQuickDraw = Answered(gestaltQuickdrawVersion, &r) && r != 0;
  gSystemInfo.hasAppleEvents = Answered(gestaltAppleEventsAttr, &r);
  gSystemInfo.hasEditionMgr = Answered(gestaltEditionMgrAttr, &r);
  const Boolean menu = gFeatures.menuFeature;  // starts clear and is only ever set
  // Clears all the flags, so the menu flag has to be saved above first.
  gFeatures = FeatureFlags{};
  gFeatures.aliasMgr = BitSet(gestaltAliasMgrAttr, gestaltAliasMgrPresent);
  gFeatures.dragMgr = BitSet(gestaltDragMgrAttr, gestaltDragMgrPresent);
  gFeatures.powerMgr = BitSet(gestaltPowerMgrAttr, gestaltPMgrExists);
  gFeatures.menuFeature = menu || BitSet(gestaltMenuMgrAttr, gestaltMenuMgrAquaLayout);
  gFeatures.folderMgr = Answered(gestaltFindFolderAttr, &r);
  gFeatures.fontFeature = BitSet(gestaltFontMgrAttr, 0);
  gFeatures.helpMgr = Answered(gestaltHelpMgrAttr, &r);
  gFeatures.streams = BitSet(gestaltSTREAMSAttr, 0);
}

// The next GetSysVersion2 runs Kelvik again. The application folder is kept.
void ResetSystemVersionCache() {
  gVersionRead = gVersionAnswer = false;
  gSysVersionText.clear();
  gSystemInfo = SystemInfo{};
  gFeatures = FeatureFlags{};
}
