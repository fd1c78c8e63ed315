// The hidden Control-key switches of diagnostic settings: each shows a
// single-check alert with the switch's state and, on OK with a changed
// state, sets the engine's global and the matching preferences byte, so the
// value persists and the heartbeat saves it.
#include <cctype>

#include "AppInterfaces.h"
#include "DebugDialog.h"
#include "DebugLog.h"
#include "DocDefaults.h"
#include "EngineGlobals.h"
#include "KPPrefsCore.h"
#include "SingleCheck.h"
#include "TalvaneMain.h"

namespace {

// Shows alert `strID` with the box at `shown`; true with the new state when
// the user answered OK with the box changed.
bool SwitchChanged(SInt16 strID, bool shown, bool* now) {
  SingleCheckParams params{};
  params.checkIn = shown ? 1 : 0;
  params.strID = strID;
  if (!WaitUntil(&params) || params.result != 1) return false;
  *now = params.checkOut != 0;
  return *now != shown;
}

// A switch whose box shows `global` as it stands (1 checked, 0 not).
template <typename T>
bool Toggle(SInt16 strID, T* global, T* prefsByte) {
  bool now = false;
  if (!SwitchChanged(strID, *global != 0, &now)) return false;
  *global = now ? 1 : 0;
  if (prefsByte != nullptr) *prefsByte = *global;
  gPrefsChanged = true;
  return true;
}

void SkipFolderIteratorErrors() {
  PrefsRecord* prefs = GetPrefsRecord();
  bool now = false;
  if (SwitchChanged(803, gSkipFolderIteratorError, &now)) {
    gSkipFolderIteratorError = now;
    if (prefs != nullptr) prefs->pSkipFolderIteratorError = now ? 1 : 0;
    gPrefsChanged = true;
    LogMessage(kLogClassProgress,
               "TalvaneMain:SkipFolderIteratorErrors: 'gSkipFolderIteratorError' was changed, is now = ^1.",
               gSkipFolderIteratorError);
  } else {
    LogMessage(kLogClassProgress, "TalvaneMain:SkipFolderIteratorErrors: 'gSkipFolderIteratorError' is now = ^1.",
               gSkipFolderIteratorError);
  }
}

// The helper daemon's use, shown inverted: the box is on when the stored byte is 0.
void HelperDaemonSwitch() {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs == nullptr || gSystemInfo.systemVersion <= 0x104F) return;
  bool now = false;
  if (!SwitchChanged(809, prefs->pNoHelperDaemon == 0, &now)) return;
  prefs->pNoHelperDaemon = now ? 0 : 1;
  gPrefsChanged = true;
}

// Bit 0x10 of the warnings not to show again.
void WarningSwitch() {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs == nullptr) return;
  bool now = false;
  if (!SwitchChanged(810, (prefs->pDontShowWarnings & 0x10) != 0, &now)) return;
  prefs->pDontShowWarnings = now ? prefs->pDontShowWarnings | 0x10 : prefs->pDontShowWarnings & ~UInt32(0x10);
  gPrefsChanged = true;
}

}  // namespace

void DoControlKey(char character) {
  // With Control held the key may come as its control code.
  const char key = character > 0 && character < 0x20 ? char(character + 0x40) : char(std::toupper(UInt8(character)));
  PrefsRecord* prefs = GetPrefsRecord();
  switch (key) {
    case 'A':
      if (SettingsDialogs().showFileAllocOptions) SettingsDialogs().showFileAllocOptions(gCurrentDoc);
      break;
    case 'D': DoDebugSettingsDialog(); break;
    case 'F': SkipFolderIteratorErrors(); break;
    case 'G': (void)Toggle<UInt8>(801, &gAlwaysWriteDBFiles, prefs ? &prefs->pAlwaysWriteDBFiles : nullptr); break;
    case 'H': HelperDaemonSwitch(); break;
    // The byte says "skip the check": the box on means no check.
    case 'K': (void)Toggle<UInt8>(808, &gSkipSpaceCheck, prefs ? &prefs->pSkipDestSpaceCheck : nullptr); break;
    case 'O': PrintDebugLogToSyncLog(); break;
    case 'P': (void)Toggle<UInt32>(804, &gReadPermsWithStat, prefs ? &prefs->pReadPermsWithStat : nullptr); break;
    case 'Q': WarningSwitch(); break;
    case 'R': (void)Toggle<UInt8>(811, &gCheckAndRetryModDate, prefs ? &prefs->pCheckAndRetryModDate : nullptr); break;
    case 'W': (void)Toggle<UInt8>(800, &gWaitForEachWrite, prefs ? &prefs->pWaitForEachWrite : nullptr); break;
    default: break;
  }
}
