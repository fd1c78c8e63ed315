/*
 * Opens a nib window, runs it app-modally and reads or sets its controls by ID. A caller opens the
 * window, fills its controls, runs it, and then reads w->ok and the controls. The event handler
 * gets the OptionWindow itself as its data, so that struct must stay in place as long as the
 * window exists. Nothing here disposes of a window that opened well: it is still there when
 * RunOptionWindow returns.
 */
#include "OptionWindow.h"

#include "CarbonEvents.h"
#include "DebugLog.h"
#include "IBCarbonRuntime.h"
#include "WindowPositions.h"

namespace {

OSStatus OptionWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* w = static_cast<OptionWindow*>(data);
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    w->ok = false;  // closing the window cancels
    (void)QuitAppModalLoopForWindow(w->window);
    // noErr stops the event here; passed on, the standard handler would dispose of the window
    // while its controls are still to be read.
    return noErr;
  }
  // Zeroed, so a command that cannot be read is neither OK nor Cancel and reaches onCommand as 0.
  HICommand command{};
  (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command);
  if (command.commandID == kHICommandOK || command.commandID == kHICommandCancel) {
    w->ok = command.commandID == kHICommandOK;
    (void)QuitAppModalLoopForWindow(w->window);
    return noErr;
  }
  if (w->onCommand != nullptr) {
    w->onCommand(w, command.commandID);
    // Counts as handled whatever the callback did, since it returns nothing.
    return noErr;
  }
  return eventNotHandledErr;
}

}  // namespace

ControlRef OptionControl(const OptionWindow* w, SInt32 id) {
  // The signature must be set in the struct before the first lookup, or no control matches.
  ControlID cid{w->signature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(w->window, &cid, &c);
  return c;
}

SInt32 OptionValue(const OptionWindow* w, SInt32 id) {
  ControlRef c = OptionControl(w, id);
  // A missing control reads as 0, the same as an unchecked box.
  return c ? GetControl32BitValue(c) : 0;
}

void SetOptionValue(const OptionWindow* w, SInt32 id, SInt32 value) {
  if (ControlRef c = OptionControl(w, id)) SetControl32BitValue(c, value);
}

void SetOptionEnabled(const OptionWindow* w, SInt32 id, bool enabled) {
  if (ControlRef c = OptionControl(w, id)) (void)(enabled ? EnableControl(c) : DisableControl(c));
}

// Makes window `name` of "SyncRsrc"; false (logged) when the nib, the
// window or the handler cannot be had.
bool OpenOptionWindow(OptionWindow* w, const char* name, const OpenFailureLines& lines, const char* nibName) {
  IBNibRef nib = nullptr;
  CFStringRef nibString = CFStringCreateWithCString(nullptr, nibName, kCFStringEncodingUTF8);
  OSStatus err = CreateNibReference(nibString, &nib);
  if (nibString != nullptr) CFRelease(nibString);
  if (err != noErr) {
    if (lines.nib != nullptr) LogMessage(kLogClassError, lines.nib, err);
    return false;
  }
  CFStringRef windowName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
  err = CreateWindowFromNib(nib, windowName, &w->window);
  if (windowName != nullptr) CFRelease(windowName);
  // The window outlives its nib reference, which is released before the check so that both
  // outcomes free it.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassError, lines.window, err);
    return false;
  }
  const EventTypeSpec events[] = {{kEventClassCommand, kEventProcessCommand}, {kEventClassWindow, kEventWindowClose}};
  err = InstallEventHandler(GetWindowEventTarget(w->window), OptionWindowHandler, 2, events, w, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError, lines.handler, err);
    DisposeWindow(w->window);
    w->window = nullptr;
    return false;
  }
  return true;
}

// Shows the window at its saved position, runs it and stores the position.
void RunOptionWindow(OptionWindow* w, OSType key, WindowRef parent) {
  if (parent != nullptr) (void)RepositionWindow(w->window, parent, kWindowCenterOnParentWindow);
  else PlaceWindowAtSavedPosition(w->window, key);
  ShowWindow(w->window);
  SelectWindow(w->window);
  (void)RunAppModalLoopForWindow(w->window);
  // Stored after OK and Cancel alike.
  if (parent == nullptr) SaveWindowPosition(w->window, key);
}

