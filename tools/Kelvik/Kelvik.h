// Kelvik: writes the operating system's version text into the version file
// ".MacOSXVersion" of the user's Documents folder, for the application to
// read and remove at start-up.
//
// The file holds the text in UTF-8, at most 63 bytes, with no terminating
// zero and no line end; a text that does not fit in 64 bytes leaves the file
// empty. It is made or emptied with mode 0666 less the process's mask and
// belongs to the user who runs the tool.
#pragma once

#include <string>

// Exit statuses of the tool.
inline constexpr int kKelvikWritten = 0;         // the file was written
inline constexpr int kKelvikNoDocuments = 1;     // the user has no Documents folder
inline constexpr int kKelvikCantOpen = 2;        // the file could not be opened for writing
inline constexpr int kKelvikShortWrite = 3;      // fewer bytes were written than the text holds

// The name of the version file inside the Documents folder.
inline constexpr const char* kSystemVersionFileName = ".MacOSXVersion";

// The version text the platform reports for its one system.
std::string KelvikVersionText();

// Writes `versionText` (cut to nothing when it does not fit in 64 bytes)
// into the version file of the user's Documents folder under the machine
// root; one of the statuses above.
[[nodiscard]] int WriteSystemVersionFile(const std::string& versionText);

// The variable through which a parent names the machine root to the tool
// when no option or configuration file does (the tool takes no arguments).
inline constexpr const char* kKelvikMachineRootVariable = "TALVANE_MACHINE_ROOT";
