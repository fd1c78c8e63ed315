// The seam between the toolkit's model and a display back end that shows it.
//
// The model stays the one truth: a back end draws what the model holds (each
// window's display list and controls, the menu bar), and what a person does
// on the screen comes back into the model's event queue as input events,
// which the model turns into the same clicks, keys and menu choices the UI
// driver makes. Without a back end (no display, --headless, tests) nothing
// here changes what the toolkit does.
//
// A program that can show windows links a back end, which registers a
// starter at load time; the toolkit calls it the first time it has something
// to show, and the starter answers null when no display is to be had.
// Main thread only, except where said.
#pragma once

#include <string>
#include <vector>

#include "Menus.h"
#include "QuickDraw.h"

class ToolkitDisplay {
 public:
  virtual ~ToolkitDisplay() = default;
  // The window was made, shown, hidden, moved, resized, retitled or drawn into.
  virtual void WindowChanged(WindowRef window) = 0;
  // The window is about to go.
  virtual void WindowDisposed(WindowRef window) = 0;
  // A menu of the bar, or one of its items, changed.
  virtual void MenusChanged() = 0;
  // The clipboard's contents changed.
  virtual void ScrapChanged() = 0;
  // Width in pixels of `text` (UTF-8) in font number `font`, `size` and `face`, as drawn.
  virtual SInt16 MeasureText(SInt16 font, SInt16 size, Style face, const std::string& text) = 0;
  // Ascent, descent, widest character and leading of the font as drawn.
  virtual FontInfo MeasureFont(SInt16 font, SInt16 size, Style face) = 0;
};

using ToolkitDisplayStarter = ToolkitDisplay* (*)();
// Registers the back end's starter (called once, on first need).
void SetToolkitDisplayStarter(ToolkitDisplayStarter starter);
// The back end showing the model, started on the first call; null when headless.
ToolkitDisplay* ToolkitCurrentDisplay();
// Installs a back end directly (null: headless from now on).
void SetToolkitDisplay(ToolkitDisplay* display);

// ---- Input from the display ----
// Each call (main thread) queues one input event; the model acts on it from
// its event loop, inside whatever modal loop runs then.
//
// A press of the mouse button at `local` in the window's content: the window
// comes to the front, and the control there is clicked as the driver clicks it
// (a row of a Data Browser or a cell of a list under the point, an edit text
// takes the keyboard).
void PostDisplayMouseDown(WindowRef window, Point local, UInt32 modifiers);
// The pointer moved to `local` over the window's content: the model's mouse
// follows it (MoveMouseTo: tracking areas and help tags).
void PostDisplayMouseMoved(WindowRef window, Point local);
// The user chose item `item` (1-based) of the pop-up button `control` from
// the menu the display showed for it: the control is clicked with that item.
void PostDisplayPopUpChoice(ControlRef control, SInt32 item);
// A key typed in the window (`key` a Mac character code: '\r' Return, 27
// Escape, 8 Delete ...), with the modifiers held. Keys go to the front
// window: its key-focus field, else its modal dialog, else its handlers; with
// the Command key, a menu item's key equivalent first.
void PostDisplayKey(WindowRef window, char key, UInt32 modifiers);
// The user chose this item of the menu bar.
void PostDisplayMenuChoice(MenuID menu, MenuItemIndex item);
// The user clicked the window's close box.
void PostDisplayClose(WindowRef window);
// The user answered a file chooser shown for a Navigation chooser window:
// with `chosen` the host path is typed into it and Choose clicked, else Cancel.
void PostDisplayChooserAnswer(WindowRef chooser, bool chosen, const std::string& path);

// Files dropped from the desktop on the window at `local`: one drag item per
// file, each with its host path as typeFileURL data (UTF-8), dropped as
// DropOnWindow drops.
void PostDisplayDrop(WindowRef window, Point local, const std::vector<std::string>& paths);

// The edit text that takes typed keys in the window (null: none).
ControlRef GetDisplayKeyFocus(WindowRef window);
