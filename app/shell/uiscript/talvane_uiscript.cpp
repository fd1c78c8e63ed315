// Runs a UI script against a test window: the program's --ui-script mode
// until the application itself exists.
//
//   talvane_uiscript [--resources FILE] --ui-script SCRIPT
//
// Besides the driver's commands the script may say "open <nib> <window>".
// The test window's Greet button ('grt ') shows an alert and, when it is
// answered with OK, greets the name typed in field 3 with the colour chosen.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "CFString.h"
#include "DialogHelpers.h"
#include "IBCarbonRuntime.h"
#include "MacWindows.h"
#include "ProcessClock.h"
#include "Resources.h"
#include "UIDriver.h"
#include "Utility.h"

namespace {

// Runs one UI script from start to finish. main reads the script, opens the resources and gives
// the text to a UIDriver, which has OpenTestWindow as its command hook. That hook builds a window
// from a nib and attaches TestWindowHandler, which answers the Greet command by reading the
// window's controls through Control and writing the greeting back into one of them. The resources
// must be open before the script runs, and windows left over are disposed of before the resource
// file closes.
ControlRef Control(WindowRef w, SInt32 id) {
  ControlID cid{FourCC("test"), id};
  ControlRef c = nullptr;
  (void)GetControlByID(w, &cid, &c);
  return c;
}

// The window comes in as the user data given at installation. A command other than 'grt ' is
// answered with eventNotHandledErr, so that it passes on to the next handler.
OSStatus TestWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto w = static_cast<WindowRef>(data);
  HICommand command;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                        &command) != noErr || command.commandID != FourCC("grt "))
    return eventNotHandledErr;
  std::string name = GetControlTextUTF8(Control(w, 3));
  auto colours = GetControlItemsUTF8(Control(w, 4));
  SInt32 chosen = GetControl32BitValue(Control(w, 4));
  // The control's value counts from 1 and the vector from 0, so value 2 picks colours[1]. A value
  // of 0, or one past the end, gives an empty colour.
  std::string colour = chosen >= 1 && size_t(chosen) <= colours.size() ? colours[size_t(chosen) - 1] : "";
  Str255 message;
  CStrToPStr(("Greet " + name + "?").c_str(), message);
  if (StdAlertWPosition(message, nullptr, FourCC("cntr"), 1) == 1)
    SetControlTextUTF8(Control(w, 1), "Hello, " + name + " (" + colour + ")!");
  return noErr;
}

bool OpenTestWindow(const std::vector<std::string>& words, std::string*, std::string* error) {
  if (words.size() != 3 || words[0] != "open") {
    *error = "unknown command " + (words.empty() ? std::string() : words[0]);
    return false;
  }
  // Drops the first and last characters without looking at what they are: a word of eight
  // characters keeps its middle six. Shorter words than two characters pass unchanged.
  auto unwrap = [](const std::string& w) { return w.size() >= 2 ? w.substr(1, w.size() - 2) : w; };
  CFStringRef nibName = CFStringCreateWithCString(nullptr, unwrap(words[1]).c_str(), kCFStringEncodingUTF8);
  CFStringRef windowName = CFStringCreateWithCString(nullptr, unwrap(words[2]).c_str(), kCFStringEncodingUTF8);
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  OSStatus err = CreateNibReference(nibName, &nib);
  if (err == noErr) err = CreateWindowFromNib(nib, windowName, &window);
  // Released whether or not the window could be made; the window does not need it afterwards.
  if (nib) DisposeNibReference(nib);
  CFRelease(nibName);
  CFRelease(windowName);
  if (err != noErr) {
    *error = "can't open " + words[1] + " " + words[2] + " (" + std::to_string(err) + ")";
    return false;
  }
  const EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  (void)InstallEventHandler(GetWindowEventTarget(window), TestWindowHandler, 1, &spec, window, nullptr);
  ShowWindow(window);
  SelectWindow(window);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string resources = DefaultApplicationResourcesPath(), script;
  // Options come in pairs of name and value. With argc 4, i = 1 is read and i = 3 ends the loop,
  // so a last name without its value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--resources") resources = argv[i + 1];
    else if (a == "--ui-script") script = argv[i + 1];
  }
  if (script.empty()) {
    std::fprintf(stderr, "usage: talvane_uiscript [--resources FILE] --ui-script SCRIPT\n");
    return 2;
  }
  std::ifstream in(script);
  if (!in) {
    std::fprintf(stderr, "ERROR: can't read %s\n", script.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  UseVirtualClock(ProcessWallSeconds());
  if (OpenApplicationResources(resources.c_str()) != noErr) {
    std::fprintf(stderr, "ERROR: can't open the resources %s\n", resources.c_str());
    return 1;
  }
  InitStandardModalFilter();
  UIDriver driver;
  driver.SetCommandHook(OpenTestWindow);
  std::string output, error;
  OSErr err = driver.RunScript(text.str(), &output, &error);
  // Printed before the error is examined, so that what a failing script had put out still reaches
  // stdout.
  std::fputs(output.c_str(), stdout);
  // Close what the script left open, so that leak checking sees only real leaks.
  for (WindowRef window : GetWindowList()) DisposeWindow(window);
  CloseResFile(ApplicationResFile());
  if (err != noErr) {
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
