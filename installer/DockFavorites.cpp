/*
 * Keeps the edition's item in the favourites list and its desktop entry in step with an install or
 * uninstall. UpdateAppInDockFavorites reads the list into DockEntry values, changes at most one
 * and writes the list back, so lines it doesn't understand survive. The list and the desktop entry
 * are both written by WriteFileWhole, which leaves the old file in place until the new one is
 * complete.
 */
#include "DockFavorites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "MessageLog.h"

bool WriteFileWhole(const std::string& path, const std::string& bytes, unsigned mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone, so the wanted mode is set before the file takes
  // its final name.
  bool ok = fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    // write may take just part of the bytes, so the loop goes on from done; an interrupted call is
    // simply repeated.
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  // The data is forced to disk before the rename, so that a crash doesn't leave the final name on
  // a half-written file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  // rename replaces the name itself, so a link at path is replaced and its target stays untouched.
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ReadDockFavorites(const std::string& file, std::vector<DockEntry>* entries) {
  entries->clear();
  // A link in place of the list fails to open and counts as unreadable.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  char buf[4096];
  for (ssize_t r; (r = read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(r));
  close(fd);
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    DockEntry e;
    e.line = line;
    // The line is split at its first tab, so any later tab stays in the path. A line without a tab
    // keeps an empty label and is carried along in e.line alone.
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      e.label = line.substr(0, tab);
      e.path = line.substr(tab + 1);
    }
    entries->push_back(e);
  }
  return true;
}

bool WriteDockFavorites(const std::string& file, const std::vector<DockEntry>& entries) {
  std::string bytes;
  // A labelled entry is rebuilt from label and path, so edits to those take effect; the rest go
  // back as read. A last line that had no newline gets one.
  for (const DockEntry& e : entries) bytes += (e.label.empty() ? e.line : e.label + "\t" + e.path) + "\n";
  return WriteFileWhole(file, bytes, 0644);
}

void UpdateAppInDockFavorites(const std::string& preferencesFolder, const std::string& label, bool uninstall) {
  const std::string file = preferencesFolder + "/" + kDockFavoritesName;
  std::vector<DockEntry> entries;
  const bool read = ReadDockFavorites(file, &entries);
  // The list's size stands for "not found". Otherwise match is the first entry with this label,
  // and later duplicates are left alone.
  std::size_t match = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].label.empty() && entries[i].label == label) {
      match = i;
      break;
    }
  if (uninstall) {
    // Nothing to remove means the file isn't rewritten.
    if (match == entries.size()) return;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(match));
    AddToMessageLog(WriteDockFavorites(file, entries) ? "App was found in the dock prefs, so we removed it."
                                                      : "ERROR from 'writeToFile' of dock data!");
    return;
  }
  const std::string correct = "/Applications/" + label + "/" + label + ".app/";
  if (match < entries.size() && entries[match].path == correct) {
    AddToMessageLog("App was found in the dock prefs, no mods made.");
    return;
  }
  AddToMessageLog("App was not found in the dock prefs, adding app to dock prefs.");
  DockEntry entry{label, "/Applications/" + label + "/" + label + ".app", ""};
  if (match < entries.size()) {
    AddToMessageLog(
        "The path to the app was not what we wanted, so we replace the existing entry in the Dock prefs with our new "
        "one.");
    entries[match] = entry;
  } else {
    entries.push_back(entry);
  }
  // A missing list is made only where the preferences folder exists.
  struct stat st;
  if ((!read && stat(preferencesFolder.c_str(), &st) != 0) || !WriteDockFavorites(file, entries))
    AddToMessageLog("updateTLVInDockPrefs: 'writeToFile' of dockData didn't succeed, returned NO.");
}

namespace {

// A desktop entry's Exec argument, quoted so that no character of the path
// is read as a field code or a second argument.
std::string QuoteExecArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    // "%" begins a field code in Exec, so a folder named "50%f" is written as "50%%f" to keep its
    // meaning.
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool WriteDesktopEntry(const std::string& applicationsFolder, const std::string& label,
                       const std::string& programPath) {
  // The format has one key per line, so a line break in the path would end Exec early and start a
  // key of its own.
  for (char c : programPath)
    if (c == '\n' || c == '\r') return false;
  const std::string bytes = "[Desktop Entry]\nType=Application\nName=" + label + "\nExec=" +
                            QuoteExecArgument(programPath) + "\nTerminal=false\n";
  return WriteFileWhole(applicationsFolder + "/" + label + ".desktop", bytes, 0644);
}

void RemoveDesktopEntry(const std::string& applicationsFolder, const std::string& label) {
  unlink((applicationsFolder + "/" + label + ".desktop").c_str());
}
