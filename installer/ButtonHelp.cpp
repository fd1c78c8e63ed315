#include "ButtonHelp.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "CFData.h"
#include "CFDictionary.h"
#include "CFPropertyList.h"
#include "CFString.h"
#include "MessageLog.h"

namespace {

std::unique_ptr<ButtonHelp> gButtonHelp;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

// The CFBundleVersion of an Info.plist; false when the file does not read
// as a dictionary.
bool ReadBundleVersion(const std::string& path, std::string* version) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return false;
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
  if (data == nullptr) return false;
  CFPropertyListRef plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  if (plist == nullptr) return false;
  if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
    CFRelease(plist);
    return false;
  }
  version->clear();
  const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("CFBundleVersion"));
  char buf[256];
  if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
      CFStringGetCString(static_cast<CFStringRef>(value), buf, sizeof buf, kCFStringEncodingUTF8))
    *version = buf;
  CFRelease(plist);
  return true;
}

const std::map<std::string, std::string>& Strings() {
  static const std::map<std::string, std::string> strings = {
      {"OK", "OK"},
      {"kWaitingForTalvaneToQuit", "Waiting for ^0 to quit..."},
      {"kTLVDidntQuit", "^0 did not quit."},
      {"kPleaseQuitTLVAndTryAgain", "Please quit ^0 and try again."},
      {"kCantFindHelperAppInstall", "The install tool is missing from this installer."},
      {"kCantFindHelperAppUninstall", "The uninstall tool is missing from this installer."},
      {"kCouldntRunInstallHelper", "The install tool could not be started."},
      {"kCouldntRunInstallHelperExp", "Nothing was installed."},
      {"kCouldntRunUninstallHelper", "The uninstall tool could not be started."},
      {"kCouldntRunUninstallHelperExp", "Nothing was removed."},
      {"kBGInstallerError", "The installation reported an error."},
      {"kSendInstallerLog", "Please send the file \"^0\" from your Desktop to support."},
      {"kInstallHelperDidntFinish", "The install tool did not finish in time."},
      {"kInstallHelperDidntFinishExp", "Please try again."},
      {"kInstallationComplete", "Installation is complete."},
      {"kUninstallComplete", "Uninstall is complete."},
      {"kInstallLogEnabled", "Log enabled"},
      {"kUnknownVersionStr", "Version unknown"},
      {"kVersionStr", "Version ^0"},
      {"kInstallerVersion", "Installer ^0"},
      {"kWindowTitle", "^0 Installer"},
      {"kInstallButton", "Install"},
      {"kUninstallButton", "Uninstall"},
      {"kInstallButtonToolTip", "Installs ^0 in the Applications folder"},
      {"kUninstallButtonToolTip", "Removes ^0 from the Applications folder"},
      {"kEnableInstallLogToolTip", "Keeps a log of the installation on your Desktop"},
      {"kClickInstall", "Click Install to install ^0."},
      {"kClickUninstall", "Click Uninstall to remove ^0."},
      {"kVersionHistoryWindowTitle", "Version History"},
      {"kFileMenuTitle", "File"},
      {"kInstall", "Install"},
      {"kUninstall", "Uninstall"},
      {"kClose", "Close"},
      {"kVersionHistory", "Version History"},
      {"kEditMenuTitle", "Edit"},
      {"kUndo", "Undo"},
      {"kRedo", "Redo"},
      {"kCut", "Cut"},
      {"kCopy", "Copy"},
      {"kPaste", "Paste"},
      {"kSelectAll", "Select All"},
  };
  return strings;
}

}  // namespace

ButtonHelp& ButtonHelp::Instance(const std::string& sharedSupport) {
  if (gButtonHelp) return *gButtonHelp;
  gButtonHelp.reset(new ButtonHelp);
  if (IsFolder(sharedSupport + "/Talvane"))
    gButtonHelp->isTalvaneInstaller = true;
  else if (IsFolder(sharedSupport + "/Kestrane"))
    gButtonHelp->appName = "Kestrane";
  return *gButtonHelp;
}

void ButtonHelp::ResetForTesting() { gButtonHelp.reset(); }

bool GetAppNameAndVersion(ButtonHelp& help, const std::string& sharedSupport, std::string* versionLabel) {
  std::string version;
  std::string resources;
  if (ReadBundleVersion(sharedSupport + "/Talvane/Talvane.app/Contents/Info.plist", &version)) {
    help.isTalvaneInstaller = true;
    help.appName = "Talvane";
    help.appCreator = 0x4B726576;  // 'Krev'
    resources = sharedSupport + "/Talvane/Talvane.app/Contents/Resources";
  } else if (ReadBundleVersion(sharedSupport + "/Kestrane/Kestrane.app/Contents/Info.plist", &version)) {
    help.isTalvaneInstaller = false;
    help.appName = "Kestrane";
    help.appCreator = 0x4B766574;  // 'Kvet'
    resources = sharedSupport + "/Kestrane/Kestrane.app/Contents/Resources";
  } else {
    *versionLabel = InstallerText("kUnknownVersionStr");
    AddToMessageLog("Couldn't read the info for the app to be installed, can't install.");
    return false;
  }
  const std::string text = InstallerText("kVersionStr", version);
  struct Language {
    const char* folder;
    const char* suffix;
    bool ButtonHelp::*flag;
  };
  static const Language kLanguages[] = {{"English.lproj", " (EN)", &ButtonHelp::isEnglishVersion},
                                        {"German.lproj", " (DE)", &ButtonHelp::isGermanVersion},
                                        {"Japanese.lproj", " (J)", &ButtonHelp::isJapaneseVersion},
                                        {"French.lproj", " (FR)", &ButtonHelp::isFrenchVersion}};
  help.languageStr.clear();
  for (const Language& l : kLanguages)
    if (IsFolder(resources + "/" + l.folder)) {
      help.*(l.flag) = true;
      help.languageStr = l.suffix;
      break;
    }
  *versionLabel = text + help.languageStr;
  return true;
}

std::string InstallerVersionText(const std::string& infoPlist) {
  std::string version;
  (void)ReadBundleVersion(infoPlist, &version);
  return InstallerText("kInstallerVersion", version);
}

std::string InstallerText(const std::string& key, const std::string& caret0) {
  const auto it = Strings().find(key);
  if (it == Strings().end()) return "";
  std::string text = it->second;
  if (const std::size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, caret0);
  return text;
}

std::string ReadMePath(const ButtonHelp& help, const std::string& sharedSupport) {
  const char* file = help.isFrenchVersion     ? "Lisez-moi.rtf"
                     : help.isGermanVersion   ? "LiesMich.rtf"
                     : help.isJapaneseVersion ? "\xE3\x81\x8A\xE8\xAA\xAD\xE3\x81\xBF\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84.rtf"
                                              : "ReadMe.rtf";
  return sharedSupport + "/" + (help.isTalvaneInstaller ? "Talvane" : "Kestrane") + "/" + file;
}

bool LoadReadMe(const ButtonHelp& help, const std::string& sharedSupport, std::string* bytes) {
  if (ReadFile(ReadMePath(help, sharedSupport), bytes)) return true;
  LogLine("ERROR reading 'ReadMe.rtf' file: '%s'", std::strerror(errno == 0 ? ENOENT : errno));
  return false;
}

std::string RtfPlainText(const std::string& rtf) {
  std::string out;
  int depth = 0;
  int skipDepth = 0;  // depth of a group whose text is not shown; 0 none
  for (std::size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      ++i;
      continue;
    }
    if (c == '}') {
      if (skipDepth == depth) skipDepth = 0;
      --depth;
      ++i;
      continue;
    }
    if (c == '\\' && i + 1 < rtf.size()) {
      const char n = rtf[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (skipDepth == 0) out += n;
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      const std::string word = rtf.substr(i + 1, j - i - 1);
      if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
        ++j;
        while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;
      }
      if (j < rtf.size() && rtf[j] == ' ') ++j;
      if (word.empty()) j = i + 2;  // a control symbol such as "\~" or "\*"
      if (skipDepth == 0 && (word == "fonttbl" || word == "colortbl" || word == "info" || word == "stylesheet" ||
                             (word.empty() && rtf[i + 1] == '*')))
        skipDepth = depth;
      if (skipDepth == 0 && (word == "par" || word == "line")) out += '\n';
      if (skipDepth == 0 && word == "tab") out += '\t';
      i = j;
      continue;
    }
    if (c == '\\') {  // a lone backslash at the end
      ++i;
      continue;
    }
    if (c != '\r' && c != '\n' && skipDepth == 0) out += c;
    ++i;
  }
  return out;
}
