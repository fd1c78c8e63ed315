// The preferences window: one modeless window with nine pages in which the
// user edits the application-wide settings of the PrefsRecord. Every edit
// is written into the record at once and marks the preferences changed
// (gPrefsChanged); the periodic upkeep saves the file. There is no OK or
// Cancel; closing the window only hides it. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"

// What the window asks of the rest of the application: the log window, the
// scheduling companion and the sounds. Each may be null (nothing happens;
// isWendralRunning then answers false; a null sound list leaves the sound
// pop-up as its nib has it).
struct PrefsWindowServices {
  void (*selectMainLogWindow)() = nullptr;  // shows and selects the main log window
  void (*setLogWindowFont)() = nullptr;     // the main log window takes pLogFontName/pLogFontSize
  void (*enableWendral)() = nullptr;
  void (*disableWendral)() = nullptr;
  Boolean (*isWendralRunning)() = nullptr;
  void (*installWendralIfAllowed)(Boolean explicitRequest) = nullptr;
  // The names of the sounds of the system and the user's Sounds folders, extension removed.
  void (*buildSoundMenu)(std::vector<std::string>* names) = nullptr;
  // Plays the sound named by a length-prefixed string.
  void (*playSoundByName)(ConstStr255Param name) = nullptr;
};
void SetPrefsWindowServices(const PrefsWindowServices& services);

// Builds the window on first use, then shows and selects it.
void ShowPrefsWindow();
// Hides the window when it exists.
void HidePrefsWindow();
// Sets the Warnings page's older-replaces-newer box from the preference
// (when that page has been loaded).
void UpdatePrefsWarningsCheckbox();
// Refreshes the companion page after the companion was installed or updated.
void RefreshWendralPrefsPage();
// Builds the window; 0 or the error of the failing step.
[[nodiscard]] OSStatus InstallPrefsWindow();

// Disposes of the window and its state (tests start each case afresh).
void ResetPrefsWindowForTesting();
