// The GTK 4 back end of the toolkit: shows the model's windows on the desktop.
//
// Each visible model window is one GTK window holding a drawing area of the
// window's content size, drawn from the model (DisplayRender.h); a press of
// the mouse or a key there goes into the model's event queue; the menu bar
// is a window of its own along the top of the screen, built from the model's
// menus; a Navigation chooser opens the desktop's file chooser; the model's
// clipboard and the desktop's follow each other. The model's event loop
// waits on the GLib main context, so GTK runs whenever the model waits, and
// the model's timers keep their times.
//
// A program that links this library gets the back end from its first
// window or menu on, unless its command line says --headless or there is no
// display; `--snapshot DIR` on the command line writes each window's drawing
// to DIR/<window name>.png whenever it changes. Main thread only.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "MacWindows.h"
#include "ToolkitDisplay.h"

struct GtkDisplayOptions {
  std::string snapshotFolder;  // where window pictures go ("" none)
};

// Starts the back end (once per process) and installs it in the toolkit;
// null when no display can be opened. A second call answers the first one's back end.
ToolkitDisplay* StartGtkDisplay(const GtkDisplayOptions& options);
// The starter the toolkit calls: reads the process's command line
// (--headless, --snapshot DIR) and the environment (DISPLAY, WAYLAND_DISPLAY).
ToolkitDisplay* StartGtkDisplayFromCommandLine();
// Whether the words of a command line leave the display on, and the
// snapshot folder they name.
bool DisplayWantedByArguments(const std::vector<std::string>& arguments, std::string* snapshotFolder);

// Brings the screen up to date with the model and runs GTK until the
// window is shown, placed and drawn (at most `seconds`); false when it
// did not happen. For tests and the snapshot command.
bool WaitUntilDisplayed(WindowRef window, double seconds);
// Where the window's content is on the screen (root coordinates, X11).
bool GetDisplayContentOrigin(WindowRef window, int* x, int* y);
// Where the menu bar's title of the menu at `index` (0-based) is, for a click (root coordinates).
bool GetDisplayMenuTitlePlace(size_t index, int* x, int* y);
// What the X server shows of the window's content now (its screenshot), as a
// new ARGB32 surface the caller destroys; null when it is not on an X screen.
cairo_surface_t* CaptureDisplayWindow(WindowRef window);
// The same of any part of the screen (root coordinates).
cairo_surface_t* CaptureScreenArea(int x, int y, int width, int height);
// Where item `item` of that menu is while the menu is open (root coordinates).
bool GetDisplayMenuItemPlace(size_t index, MenuItemIndex item, int* x, int* y);
// Where item `item` of the pop-up menu shown for a pop-up button is, while it is open.
bool GetDisplayPopUpItemPlace(SInt32 item, int* x, int* y);
// Writes the window's drawing as a PNG at `path`.
OSStatus WriteWindowSnapshot(WindowRef window, const std::string& path);
