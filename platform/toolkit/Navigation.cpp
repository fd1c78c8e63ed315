/*
 * Runs file and folder choosers as ordinary modal windows whose path field is typed into. The
 * three creation calls share Create, which builds the window and its controls and installs
 * NavHandler with the dialog record as its data. NavDialogRun then shows the window and waits in a
 * modal loop until the handler has stored the action and path and ends the loop. After that the
 * action and reply are read from the record, not from the window. The record lives until
 * NavDialogDispose, and gChoosers lets it be found by its window.
 */
#include "Navigation.h"

#include <algorithm>
#include <vector>

#include "Controls.h"
#include "ToolboxInternals.h"

// The heap record behind a NavDialogRef. The event handler holds its address, so it must outlive
// the window.
struct OpaqueNavDialogRef {
  NavChooserKind kind;            // what it chooses
  WindowRef window;               // its window while it exists
  NavUserAction action;           // how it ended
  std::string chosen;             // the path typed when Choose was pressed
  std::string location;           // start location
};

namespace {

std::vector<NavDialogRef> gChoosers;  // choosers not yet disposed (main thread only)

constexpr OSType kNavSignature = FourCC("navs");

// Finds a control by the same signature and number that Create gave it.
ControlRef Item(WindowRef w, SInt32 id) {
  ControlID cid{kNavSignature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(w, &cid, &c);
  return c;
}

// Ends the modal loop on Choose or Cancel. Returning noErr marks the command as handled;
// eventNotHandledErr leaves it to other handlers.
OSStatus NavHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* nav = static_cast<OpaqueNavDialogRef*>(data);
  HICommand cmd;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd) != noErr)
    return eventNotHandledErr;
  if (cmd.commandID == kHICommandOK) {
    // The path is copied now, so the reply no longer depends on the window or its text field.
    nav->chosen = GetControlTextUTF8(Item(nav->window, 1));
    if (nav->chosen.empty()) return noErr;  // nothing chosen yet: Choose does nothing
    nav->action = kNavUserActionChoose;
  } else if (cmd.commandID == kHICommandCancel) {
    nav->action = kNavUserActionCancel;
  } else {
    return eventNotHandledErr;
  }
  (void)QuitAppModalLoopForWindow(nav->window);
  return noErr;
}

OSStatus Create(NavChooserKind kind, const NavDialogCreationOptions* options, NavDialogRef* out) {
  if (out == nullptr) return paramErr;
  Rect bounds{0, 0, 200, 460};
  WindowRef w;
  OSStatus s = CreateNewWindow(kMovableModalWindowClass, 0, &bounds, &w);
  if (s != noErr) return s;
  SetWindowNibName(w, "NavChooser");
  // Makes one control and tags it with its ID and command. The buttons carry the two commands
  // NavHandler acts on; the message and path field carry 0.
  auto add = [&](SInt32 id, ControlModelKind k, Rect r, const std::string& text, UInt32 command) {
    ControlRef c;
    if (CreateControl(w, &r, k, nullptr, 0, 0, 0, &c) != noErr) return;
    ControlID cid{kNavSignature, id};
    (void)SetControlID(c, &cid);
    SetControlTextUTF8(c, text);
    (void)SetControlCommandID(c, command);
  };
  // The caller's title wins; otherwise the kind decides, and kNavChooseObject falls through to
  // plain "Choose".
  std::string title = options && options->windowTitle ? ToolboxCFToUTF8(options->windowTitle)
                      : kind == kNavChooseFolder ? "Choose a Folder"
                      : kind == kNavChooseFile   ? "Choose a File"
                                                 : "Choose";
  w->title = title;
  add(4, kControlKindStaticText, Rect{12, 20, 44, 440}, options && options->message ? ToolboxCFToUTF8(options->message) : "", 0);
  add(1, kControlKindEditText, Rect{60, 20, 82, 440}, "", 0);
  add(3, kControlKindPushButton, Rect{160, 260, 180, 340},
      options && options->cancelButtonLabel ? ToolboxCFToUTF8(options->cancelButtonLabel) : "Cancel", kHICommandCancel);
  add(2, kControlKindPushButton, Rect{160, 360, 180, 440},
      options && options->actionButtonLabel ? ToolboxCFToUTF8(options->actionButtonLabel) : "Choose", kHICommandOK);
  Item(w, 2)->isDefault = true;
  auto* nav = new OpaqueNavDialogRef{kind, w, kNavUserActionNone, "", ""};
  gChoosers.push_back(nav);
  // Only command events reach the handler, and nav travels along as its data pointer.
  const EventTypeSpec spec{kEventClassCommand, kEventProcessCommand};
  (void)InstallEventHandler(GetWindowEventTarget(w), NavHandler, 1, &spec, nav, nullptr);
  (void)RepositionWindow(w, nullptr, kWindowAlertPositionOnMainScreen);
  *out = nav;
  return noErr;
}

}  // namespace

// Clearing the record makes its strings null, which Create reads as a request for the default
// title and button labels and an empty message.
OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options) {
  if (options == nullptr) return paramErr;
  *options = NavDialogCreationOptions{};
  options->location = Point{-1, -1};
  return noErr;
}

// The unnamed pointers are ignored: no callback is stored or called.
OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, void*, void*, void*,
                                     NavDialogRef* outDialog) {
  return Create(kNavChooseFolder, options, outDialog);
}

OSStatus NavCreateChooseObjectDialog(const NavDialogCreationOptions* options, void*, void*, void*, void*,
                                     NavDialogRef* outDialog) {
  return Create(kNavChooseObject, options, outDialog);
}

OSStatus NavCreateChooseFileDialog(const NavDialogCreationOptions* options, void*, void*, void*, void*, void*,
                                   NavDialogRef* outDialog) {
  return Create(kNavChooseFile, options, outDialog);
}

OSStatus NavDialogRun(NavDialogRef dialog) {
  if (dialog == nullptr || !ToolboxWindowExists(dialog->window)) return paramErr;
  // Forgets the result of an earlier run, so the same dialog can be run again and the test after
  // the loop sees only this run.
  dialog->action = kNavUserActionNone;
  ShowWindow(dialog->window);
  SelectWindow(dialog->window);
  (void)RunAppModalLoopForWindow(dialog->window);
  // The loop can end without NavHandler having decided; that counts as Cancel, so the action is
  // never None after a run.
  if (dialog->action == kNavUserActionNone) dialog->action = kNavUserActionCancel;
  // The window may have gone during the loop. Otherwise it is only hidden, which keeps it for
  // another run.
  if (ToolboxWindowExists(dialog->window)) HideWindow(dialog->window);
  return noErr;
}

NavUserAction NavDialogGetUserAction(NavDialogRef dialog) { return dialog ? dialog->action : kNavUserActionNone; }

// A cancelled dialog still returns noErr, with an empty list and validRecord false, so callers
// must test validRecord. After Choose the list has one entry: the path's bytes, without a
// terminating zero.
OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply) {
  if (dialog == nullptr || reply == nullptr) return paramErr;
  *reply = NavReplyRecord{};
  OSErr e = AECreateList(nullptr, 0, false, &reply->selection);
  if (e != noErr) return e;
  if (dialog->action == kNavUserActionChoose) {
    reply->validRecord = true;
    e = AEPutPtr(&reply->selection, 0, typeFileURL, dialog->chosen.data(), Size(dialog->chosen.size()));
  }
  return e;
}

OSStatus NavDisposeReply(NavReplyRecord* reply) {
  if (reply == nullptr) return paramErr;
  AEDisposeDesc(&reply->selection);
  reply->validRecord = false;
  return noErr;
}

void NavDialogDispose(NavDialogRef dialog) {
  if (dialog == nullptr) return;
  // The window goes first, while the record its handler points to is still alive; the record is
  // then unlisted and finally deleted.
  if (ToolboxWindowExists(dialog->window)) DisposeWindow(dialog->window);
  gChoosers.erase(std::remove(gChoosers.begin(), gChoosers.end(), dialog), gChoosers.end());
  delete dialog;
}

OSStatus NavCustomControl(NavDialogRef dialog, UInt32 selector, void* parms) {
  if (dialog == nullptr) return paramErr;
  if (selector != kNavCtlSetLocation || parms == nullptr) return paramErr;
  // Reads parms as a zero-terminated string and copies it, so the caller may free its buffer
  // afterwards.
  dialog->location = static_cast<const char*>(parms);
  return noErr;
}

std::string NavDialogGetStartLocation(NavDialogRef dialog) { return dialog ? dialog->location : ""; }

bool GetNavChooserOfWindow(WindowRef window, NavChooserKind* kind, std::string* location) {
  for (NavDialogRef nav : gChoosers) {
    // Skips records whose window no longer exists. Both outputs may be null, and they are left
    // untouched when the result is false.
    if (nav->window != window || !ToolboxWindowExists(window)) continue;
    if (kind) *kind = nav->kind;
    if (location) *location = nav->location;
    return true;
  }
  return false;
}
