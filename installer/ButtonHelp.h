// What the installer knows of the edition it carries: which edition, its
// version text, its language, and the texts shown to the user.
#pragma once

#include <cstdint>
#include <string>

class ButtonHelp {
 public:
  // The one instance; the first call finds the edition folder in `sharedSupport`.
  static ButtonHelp& init(const std::string& sharedSupport);
  // Forgets the instance (tests).
  static void ResetForTesting();

  bool isTalvaneInstaller = false;
  bool isEnglishVersion = false;
  bool isGermanVersion = false;
  bool isFrenchVersion = false;
  bool isJapaneseVersion = false;
  std::string appName = "Talvane";
  std::string languageStr;
  std::uint32_t appCreator = 0;

 private:
  ButtonHelp() = default;
};

// Reads the carried application's Info.plist and settles the edition, its
// creator and language; `versionLabel` gets the text for the version field.
// False (with the log line written) when neither edition's Info.plist reads.
bool GetAppNameAndVersion(ButtonHelp& help, const std::string& sharedSupport, std::string* versionLabel);

// The installer's own version text from its Info.plist at `infoPlist`.
std::string InstallerVersionText(const std::string& infoPlist);

// The text of a key of the installer's strings (the 'STR ' resource named
// by the key in the open resource files; empty when there is none), "^0"
// replaced by `caret0`.
std::string InstallerText(const std::string& key, const std::string& caret0 = "");

// The read-me file of the carried edition, by the language flags.
std::string ReadMeFilePath(bool isTalvane, bool french, bool german, bool japanese, const std::string& sharedSupport);
std::string ReadMePath(const ButtonHelp& help, const std::string& sharedSupport);
// The read-me document's bytes; on failure the log names "ReadMe.rtf".
bool LoadReadMe(const ButtonHelp& help, const std::string& sharedSupport, std::string* bytes);
bool LoadReadMeFile(const std::string& path, std::string* bytes);
