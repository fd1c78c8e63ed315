// The one driver of the headless toolkit, for tests and for the program's
// --ui-script mode: click a control, choose a menu item, type, hold
// modifiers, advance the clock, answer the next dialog, send an Apple event,
// print a snapshot of every window and its controls.
//
// Actions that name a window wait until it is shown: the driver is the event
// loop's idle source, so a waiting action runs from inside whatever modal
// loop is running when its window appears ("when window X appears, click Y").
// Windows are named by nib window name or title; "*" is the front window.
// Main thread only; one driver at a time.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "AppleEvents.h"
#include "Controls.h"
#include "Dialogs.h"
#include "MacWindows.h"
#include "Menus.h"

class UIDriver {
 public:
  UIDriver();
  ~UIDriver();
  UIDriver(const UIDriver&) = delete;
  UIDriver& operator=(const UIDriver&) = delete;

  // The visible window of that name (frontmost first), or null.
  static WindowRef FindWindowNamed(const std::string& name);

  // ---- Immediate actions (the window must be shown) ----
  OSStatus Click(const std::string& window, ControlID id, SInt32 popupItem = 0);
  OSStatus ClickItem(const std::string& window, DialogItemIndex item);
  OSStatus ClickButtonTitled(const std::string& window, const std::string& title);
  OSStatus Type(const std::string& window, ControlID id, const std::string& text);
  void PressKey(char key);  // '\r' Return, 27 Escape ...
  OSStatus ChooseMenu(MenuID menu, MenuItemIndex item);
  // Clicks row `item` of a data browser (with the modifiers held).
  OSStatus ClickRow(const std::string& window, ControlID id, UInt32 item);
  // The choice the next MenuSelect or PopUpMenuSelect answers.
  void PickMenuItem(MenuID menu, MenuItemIndex item);
  OSStatus ChooseCommand(MenuCommand command);
  void Hold(UInt32 modifiers);
  void Release();
  void Advance(double seconds);
  OSStatus CloseWindow(const std::string& window);
  // Moves the mouse over the middle of a control, or to a point of the
  // window's content (local coordinates); TrackingAreas.h.
  OSStatus Hover(const std::string& window, ControlID id);
  OSStatus HoverAt(const std::string& window, Point local);
  // Sends class/ID to this process with `text` as the UTF-8 direct object
  // (none when empty) and waits for the reply's direct object as text.
  OSErr SendAppleEvent(AEEventClass eventClass, AEEventID eventID, const std::string& text,
                       std::string* replyText);
  static std::string Snapshot();

  // ---- Deferred actions ----
  // Runs `action` once `window` is shown (any window when "*"), from the event loop.
  void When(const std::string& window, std::function<void(UIDriver&)> action);
  bool HasPendingActions() const { return !steps_.empty(); }

  // ---- Scripts ----
  // One command a line, texts in <angle brackets>, codes in 'quotes':
  //   click <W> 'SIG' N [item N] | clickitem <W> N | button <W> <Title>
  //   row <W> 'SIG' N ITEMID | pick MENUID ITEM
  //   type <W> 'SIG' N <text> | key return|escape|enter|X | menu MENUID ITEM
  //   command 'CMND' | hold cmd|option|shift|control ... | release
  //   advance SECONDS | close <W> | send 'CLSS' 'EVID' [<text>] | snapshot
  //   hover <W> 'SIG' N | hover <W> H V
  //   wait <W> | when <W> <one of the above naming W>
  // A hook sees every line first (the program adds its own commands, such
  // as opening a test window). Runs until every line has run; an action
  // whose window never appears fails the script.
  using CommandHook = std::function<bool(const std::vector<std::string>& words,
                                         std::string* output, std::string* error)>;
  void SetCommandHook(CommandHook hook) { hook_ = std::move(hook); }
  [[nodiscard]] OSErr RunScript(const std::string& script, std::string* output, std::string* error);

 private:
  struct Step {
    std::string window;                      // shown window it waits for ("" none)
    std::function<void(UIDriver&)> action;   // what it does
  };
  static bool IdleSource(void* self);
  bool Ready(const Step& step) const;
  bool RunReadyStep();
  bool ParseLine(const std::string& line, Step* step, std::string* error);

  std::deque<Step> steps_;   // in order
  CommandHook hook_;         // program commands
  std::string* output_ = nullptr;  // script output while a script runs
  std::string failure_;      // first failure of a running script
};

// Splits a script line into words: <texts> and 'codes' are one word each
// (brackets and quotes kept).
std::vector<std::string> SplitScriptLine(const std::string& line);
