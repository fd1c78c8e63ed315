#include "RHLaunch.h"

#include "Gestalt.h"
#include "KPPrefsCore.h"

bool UseHelperDaemon() {
  SInt32 version = 0;
  if (Gestalt(gestaltSystemVersion, &version) != noErr || version <= 0x104F) return false;
  const PrefsRecord* prefs = GetPrefsRecord();
  return prefs != nullptr && prefs->pNoHelperDaemon == 0;
}

OSStatus LaunchTLVHelper(const std::string&, const std::string&) { return -1; }
