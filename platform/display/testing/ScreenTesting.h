// What the screen tests share: an X server of their own (Xvfb) on a display
// number nobody uses, with the GTK back end started on it once per test
// program and its settings kept in a folder of the test's, and the checks
// that a window on the screen is the model's drawing. Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "MacWindows.h"

// Whether something is at `path` (stat).
bool Exists(const std::string& path);
// Starts a program found on the PATH; with `outPath`, its standard output
// and error go to that file. Its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath = "");

struct XvfbScreen {
  bool installed = false;  // Xvfb is there
  bool up = false;         // and GTK runs on it
  pid_t server = -1;
  std::string folder;      // everything the tests leave
  std::string snapshots;   // the window pictures
  // Display numbers are tried from `firstDisplay` (plus a share of the pid,
  // so that test programs run side by side take different ones).
  XvfbScreen(int firstDisplay, const std::string& folderPrefix);
  ~XvfbScreen();
  XvfbScreen(const XvfbScreen&) = delete;
  XvfbScreen& operator=(const XvfbScreen&) = delete;
};
// The program's one screen, made on the first call with these arguments.
XvfbScreen& TheScreen(int firstDisplay = 140, const std::string& folderPrefix = "talvane-screen");

// Share of the window's pixels on the screen that differ from its drawing
// by more than anti-aliasing does (1 when the screen can't be read).
double ScreenDifference(WindowRef w);
// The window is on the screen as drawn, and its picture, of its size, is in
// the screen's snapshot folder under `name`; with TALVANE_SCREENSHOTS set, the
// picture is also copied there as `keepAs` (or `name`). Test assertions.
void ExpectOnScreenAndSnapshot(WindowRef w, const std::string& name, const std::string& keepAs = "");
// The file name the display gives a window's snapshots: its nib name, or its
// title, with spaces as dashes and other signs left out.
std::string SnapshotNameOf(WindowRef w);
