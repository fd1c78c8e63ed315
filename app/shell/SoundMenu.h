// The sounds the application plays when a run ends or a start finds nothing
// to copy, and the menu the preferences pick them from: the ".aiff" files of
// the system's sound folder and of the user's "Sounds" folder (beside the
// user's Preferences folder), each listed by its name without the ending.
//
// A sound plays through the desktop's sound service (libcanberra), by the
// sound-theme name its system name maps to (Glass: "complete", Basso:
// "dialog-error" and so on; another name: "bell"), with the sound file
// itself as the fallback. Where no sound service or device can be opened,
// playing is silent and says so in the debug log.
//
// Main thread only.
#pragma once

#include <string>

#include "Files.h"
#include "MacTypes.h"
#include "Menus.h"

// The system's sound folder.
constexpr const char* kSystemSoundsFolder = "/System/Library/Sounds";

// Appends the sounds of the system folder, then of the user's folder (noted
// for the rest of the run) to the menu.
void BuildSoundMenu(MenuRef menu);
// Plays the sound `name` (a Pascal string): to its end when `playThrough`,
// otherwise until the mouse button is pressed.
void PlaySoundByName(ConstStr255Param name, Boolean playThrough);

void AddSoundsFromFolder(const FSRef* folder, MenuRef menu);
// True when the name has at least 5 units and ends exactly in ".aiff".
Boolean HasAiffSuffix(const HFSUniStr255* name);
// Removes a trailing ".aiff" from the Pascal string.
void StripAiffSuffix(Str255 name);
// Finds the sound file `fileName` (with its ending) in the system folder,
// then in the user's folder once the menu was built.
Boolean FindSoundFile(ConstStr255Param fileName, FSRef* file);
Boolean FindSoundInFolder(const FSRef* folder, ConstStr255Param fileName, FSRef* file);
void PlaySoundFile(const FSRef* file, Boolean playThrough);

// The sound-theme name of a system sound name.
std::string SoundThemeName(const std::string& soundName);

// What plays a found sound: (theme name, host path of the file, play
// through). The sound service by default; tests put their own.
using SoundPlayer = void (*)(const std::string& themeName, const std::string& path,
                             Boolean playThrough);
void SetSoundPlayer(SoundPlayer player);  // nullptr: the sound service again
// Forgets the user's sound folder (tests).
void ResetSoundFolders();
