/*
 * Settles which edition the installer carries and supplies the texts that depend on it.
 * ButtonHelp::init makes a first guess from the folders present, then GetAppNameAndVersion decides
 * from the Info.plist that reads and sets the creator and a language flag. ReadMePath uses those
 * flags, so it needs GetAppNameAndVersion to have run first. User texts come from InstallerText,
 * which looks up named string resources.
 */
#include "ButtonHelp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "CFData.h"
#include "CFDictionary.h"
#include "CFPropertyList.h"
#include "CFString.h"
#include "MacMemory.h"
#include "MessageLog.h"
#include "Resources.h"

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
  // True means the file is a dictionary, not that a version was found: a missing, non-string or
  // overlong CFBundleVersion gives true with an empty version.
  std::string bytes;
  if (!ReadFile(path, &bytes)) return false;
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
  if (data == nullptr) return false;
  CFPropertyListRef plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  if (plist == nullptr) return false;
  // A property list's root may also be an array or a string, so the type is checked before the
  // cast below.
  if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
    CFRelease(plist);
    return false;
  }
  version->clear();
  // The value still belongs to the dictionary, so it has to be copied out before plist is
  // released.
  const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("CFBundleVersion"));
  char buf[256];
  if (value != nullptr && CFGetTypeID(value) == CFStringGetTypeID() &&
      CFStringGetCString(static_cast<CFStringRef>(value), buf, sizeof buf, kCFStringEncodingUTF8))
    *version = buf;
  CFRelease(plist);
  return true;
}

}  // namespace

// Later calls return the same object and ignore sharedSupport. With neither folder there, the name
// stays "Talvane" while isTalvaneInstaller is false; appCreator stays 0 until GetAppNameAndVersion
// sets it.
ButtonHelp& ButtonHelp::init(const std::string& sharedSupport) {
  if (gButtonHelp) return *gButtonHelp;
  gButtonHelp.reset(new ButtonHelp);
  if (IsFolder(sharedSupport + "/Talvane"))
    gButtonHelp->isTalvaneInstaller = true;
  else if (IsFolder(sharedSupport + "/Kestrane"))
    gButtonHelp->appName = "Kestrane";
  return *gButtonHelp;
}

// References handed out by init dangle after this.
void ButtonHelp::ResetForTesting() { gButtonHelp.reset(); }

bool GetAppNameAndVersion(ButtonHelp& help, const std::string& sharedSupport, std::string* versionLabel) {
  std::string version;
  std::string resources;
  // Talvane is tried first and so wins when both editions are present. If neither reads, help is
  // left as it was.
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
  // The order is the priority: the search stops at the first folder found, so an application with
  // both English.lproj and German.lproj is labelled " (EN)".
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

// An Info.plist that does not read leaves the version empty, and the text is then shown with
// nothing in place of "^0".
std::string InstallerVersionText(const std::string& infoPlist) {
  std::string version;
  (void)ReadBundleVersion(infoPlist, &version);
  return InstallerText("kInstallerVersion", version);
}

std::string InstallerText(const std::string& key, const std::string& caret0) {
  // The resource name carries its length in one byte, so a longer key could not be looked up.
  if (key.empty() || key.size() > 255) return "";
  Str255 name;
  name[0] = static_cast<unsigned char>(key.size());
  std::memcpy(name + 1, key.data(), key.size());
  Handle h = GetNamedResource(FourCC("STR "), name);
  if (h == nullptr || GetHandleSize(h) < 1) return "";
  const auto* bytes = reinterpret_cast<const unsigned char*>(*h);
  // The length byte is not taken at its word: a 10-byte resource claiming 20 characters gives the
  // 9 that are there.
  const std::size_t length = std::min<std::size_t>(bytes[0], std::size_t(GetHandleSize(h)) - 1);
  std::string text(reinterpret_cast<const char*>(bytes + 1), length);
  // Just the first "^0" is replaced.
  if (const std::size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, caret0);
  return text;
}

// When several flags are set, French goes before German and German before Japanese; with none set
// the English file is named.
std::string ReadMeFilePath(bool isTalvane, bool french, bool german, bool japanese, const std::string& sharedSupport) {
  const char* file = french     ? "Lisez-moi.rtf"
                     : german   ? "LiesMich.rtf"
                     : japanese ? "\xE3\x81\x8A\xE8\xAA\xAD\xE3\x81\xBF\xE3\x81\x8F\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84.rtf"
                                : "ReadMe.rtf";
  return sharedSupport + "/" + (isTalvane ? "Talvane" : "Kestrane") + "/" + file;
}

std::string ReadMePath(const ButtonHelp& help, const std::string& sharedSupport) {
  return ReadMeFilePath(help.isTalvaneInstaller, help.isFrenchVersion, help.isGermanVersion, help.isJapaneseVersion,
                        sharedSupport);
}

bool LoadReadMeFile(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is saved here and again after the read loop, because close may change it before the log
  // line is written.
  int err = errno;
  if (fd >= 0) {
    std::string read;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) read.append(buf, std::size_t(n));
    err = errno;
    close(fd);
    // Zero is the end of the file. After a read error the part already read is dropped and *bytes
    // keeps its old value.
    if (n == 0) {
      *bytes = std::move(read);
      return true;
    }
  }
  // The line names "ReadMe.rtf" whichever language's file was looked for.
  LogLine("ERROR reading 'ReadMe.rtf' file: '%s'", std::strerror(err));
  return false;
}

bool LoadReadMe(const ButtonHelp& help, const std::string& sharedSupport, std::string* bytes) {
  return LoadReadMeFile(ReadMePath(help, sharedSupport), bytes);
}
