// The Add Name window.
#include "AddName.h"

#include "CarbonEvents.h"
#include "Controls.h"
#include "DebugLog.h"
#include "FilterDialogUtils.h"
#include "IBCarbonRuntime.h"
#include "MacWindows.h"
#include "WindowPositions.h"

namespace add_name_window {

// Runs an application-modal window that edits the name rule in the caller's request. GetAddName
// builds the window, fills its controls from the request and waits in the modal loop.
// AddNameHandler only records the result and ends that loop, after which GetAddName reads the
// controls back if the result is 1. The handler points at a state on GetAddName's stack, so the
// window must be disposed of before that function returns.
constexpr OSType kAddNameSignature = FourCC("addd");

// Working record of one run.
struct AddNameState {
  WindowRef window = nullptr;
  ControlRef text = nullptr, popup = nullptr, name = nullptr, ok = nullptr, cancel = nullptr;
  AddNameRequest* request = nullptr;
};

// Leaves null for a control the nib lacks; GetAddName tests each control before using it.
ControlRef Find(WindowRef window, SInt32 id) {
  ControlID cid{kAddNameSignature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(window, &cid, &c);
  return c;
}

OSStatus AddNameHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* s = static_cast<AddNameState*>(data);
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose)
    return noErr;  // the close box does nothing: the window stays
  HICommand command{};
  (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command);
  if (command.commandID == kHICommandOK || command.commandID == kHICommandCancel) {
    // Stored before the loop is told to quit, since GetAddName looks at it as soon as the loop
    // returns.
    s->request->result = command.commandID == kHICommandOK ? 1 : 0;
    (void)QuitAppModalLoopForWindow(s->window);
    return noErr;
  }
  return eventNotHandledErr;
}

}  // namespace add_name_window

Boolean GetAddName(AddNameRequest* request) {
  using namespace add_name_window;
  // Cleared first, so that every early way out counts as Cancel.
  request->result = 0;
  IBNibRef nib = nullptr;
  AddNameState s;
  s.request = request;
  OSStatus err = CreateNibReference(CFSTR("SyncRsrc"), &nib);
  if (err == noErr) err = CreateWindowFromNib(nib, CFSTR("AddName"), &s.window);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "AddName:WaitUntil: ERROR ^1 from 'CreateWindowFromNib' trying to get 'Add Name' window.", err);
    if (nib != nullptr) DisposeNibReference(nib);
    return false;
  }
  s.popup = Find(s.window, 4);
  s.text = Find(s.window, 3);
  s.name = Find(s.window, 5);
  s.ok = Find(s.window, 1);
  s.cancel = Find(s.window, 2);
  if (request->textItem != 0 && s.text != nullptr) {
    std::string t = IndString(request->textList, request->textItem);
    // An empty list item leaves the text that the nib gave the control.
    if (!t.empty()) SetControlTextUTF8(s.text, t);
  }
  if (s.name != nullptr) {
    SetControlTextUTF8(s.name, UniToUTF8(request->name));
    // the whole name selected, ready to be typed over
    ControlEditTextSelectionRec all{0, 32767};
    (void)SetControlData(s.name, 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
  if (request->title[0] != 0) SetWTitle(s.window, request->title);
  const EventTypeSpec events[] = {{kEventClassCommand, kEventProcessCommand},
                                  {kEventClassWindow, kEventWindowClose}};
  err = InstallEventHandler(GetWindowEventTarget(s.window), AddNameHandler, 2, events, &s, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "AddName:GetAddName: ERROR ^1 from 'InstallWindowEventHandler' installing wait window handler.", err);
    DisposeNibReference(nib);
    DisposeWindow(s.window);
    return false;
  }
  if (request->positionKey != 0) PlaceWindowAtSavedPosition(s.window, request->positionKey);
  ShowWindow(s.window);
  SelectWindow(s.window);
  // A kind outside 1 to 4 opens as 1, for example the 0 of a freshly zeroed request.
  SInt16 kind = request->ruleKind >= 1 && request->ruleKind <= 4 ? request->ruleKind : 1;
  if (s.popup != nullptr) SetControl32BitValue(s.popup, kind);
  (void)RunAppModalLoopForWindow(s.window);
  // After Cancel the rule kind and name are left as the caller gave them.
  if (request->result == 1) {
    if (s.popup != nullptr) request->ruleKind = SInt16(GetControl32BitValue(s.popup));
    if (s.name != nullptr) UTF8ToUni(GetControlTextUTF8(s.name), &request->name);
  }
  // The centring key asks for a placement and names no stored position, so nothing is saved under
  // it.
  if (request->positionKey != 0 && request->positionKey != kCenterWindowKey)
    SaveWindowPosition(s.window, request->positionKey);
  DisposeNibReference(nib);
  DisposeWindow(s.window);
  return request->result;
}
