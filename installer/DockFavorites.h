// The Dock is the desktop's favourites: a list of favourite applications, one
// "label<TAB>path" line each, in the user's preferences folder, and for each
// application a desktop entry in the user's applications folder. Both files
// are written whole: a temporary file beside them, then a rename.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kDockFavoritesName = "dock-favorites";

struct DockEntry {
  std::string label;  // the item's label; empty for a line that is not an entry
  std::string path;   // the item's path
  std::string line;   // the line as read, written back unchanged when not edited
};

// The favourites in `file`; false when the file is missing or unreadable.
bool ReadDockFavorites(const std::string& file, std::vector<DockEntry>* entries);
// Writes the favourites whole; false on failure.
bool WriteDockFavorites(const std::string& file, const std::vector<DockEntry>& entries);

// Adds (install) or removes (uninstall) the edition's item in the favourites
// list in `preferencesFolder`, logging as it goes. `label` is the edition's
// name; the item's path is "/Applications/<label>/<label>.app".
void UpdateAppInDockFavorites(const std::string& preferencesFolder, const std::string& label, bool uninstall);

// The desktop entry "<applicationsFolder>/<label>.desktop" that starts the
// program at `programPath`; written whole. Removed by RemoveDesktopEntry.
bool WriteDesktopEntry(const std::string& applicationsFolder, const std::string& label,
                       const std::string& programPath);
void RemoveDesktopEntry(const std::string& applicationsFolder, const std::string& label);

// Writes `bytes` to `path` through a new temporary file in the same folder
// and a rename, never through a link.
bool WriteFileWhole(const std::string& path, const std::string& bytes, unsigned mode);
