// The extended-attribute, ACL and permission windows.
#include "AttributeOptions.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "Controls.h"
#include "DebugLog.h"
#include "IBCarbonRuntime.h"
#include "MacWindows.h"
#include "OptionSettings.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace attribute_options {

// One run of an option window: its window, its controls' signature, and
// what its commands do.
struct OptionWindow {
  WindowRef window = nullptr;
  OSType signature = 0;
  bool ok = false;
  void (*onCommand)(OptionWindow* w, UInt32 command) = nullptr;
  void* state = nullptr;
};

ControlRef Find(const OptionWindow* w, SInt32 id) {
  ControlID cid{w->signature, id};
  ControlRef c = nullptr;
  (void)GetControlByID(w->window, &cid, &c);
  return c;
}

SInt32 ValueOf(const OptionWindow* w, SInt32 id) {
  ControlRef c = Find(w, id);
  return c ? GetControl32BitValue(c) : 0;
}

void SetValue(const OptionWindow* w, SInt32 id, SInt32 value) {
  if (ControlRef c = Find(w, id)) SetControl32BitValue(c, value);
}

void SetEnabled(const OptionWindow* w, SInt32 id, bool enabled) {
  if (ControlRef c = Find(w, id)) (void)(enabled ? EnableControl(c) : DisableControl(c));
}

OSStatus OptionWindowHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* w = static_cast<OptionWindow*>(data);
  if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
    w->ok = false;  // closing the window cancels
    (void)QuitAppModalLoopForWindow(w->window);
    return noErr;
  }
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
    return noErr;
  }
  return eventNotHandledErr;
}

// The log lines of a window that cannot be had (null: not logged).
struct OpenFailureLines {
  const char* nib;
  const char* window;
  const char* handler;
};

// Makes window `name` of "SyncRsrc"; false (logged) when the nib, the
// window or the handler cannot be had.
bool OpenOptionWindow(OptionWindow* w, const char* name, const OpenFailureLines& lines) {
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(CFSTR("SyncRsrc"), &nib);
  if (err != noErr) {
    if (lines.nib != nullptr) LogMessage(kLogClassError, lines.nib, err);
    return false;
  }
  CFStringRef windowName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
  err = CreateWindowFromNib(nib, windowName, &w->window);
  if (windowName != nullptr) CFRelease(windowName);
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
void RunOptionWindow(OptionWindow* w, OSType key) {
  PlaceWindowAtSavedPosition(w->window, key);
  ShowWindow(w->window);
  SelectWindow(w->window);
  (void)RunAppModalLoopForWindow(w->window);
  SaveWindowPosition(w->window, key);
}

// --- extended attributes and ACLs ---

struct ChoiceState {
  SInt16 firstText = 0;  // TEXT of radio value 1; values 2 and 3 follow
};

std::string ResourceText(SInt16 id, bool* found) {
  Handle h = GetResource(FourCC("TEXT"), id);
  *found = h != nullptr && *h != nullptr;
  return *found ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
}

// The explanation (6) and the label (5) follow the chosen radio button.
void ShowChoice(OptionWindow* w) {
  const auto* s = static_cast<ChoiceState*>(w->state);
  const SInt32 value = ValueOf(w, 3);
  bool found = false;
  const std::string text = ResourceText(SInt16(s->firstText + value - 1), &found);
  std::string title;
  if (found) {
    const std::vector<std::string> items = GetControlItemsUTF8(Find(w, 3));
    if (value >= 1 && size_t(value) <= items.size()) title = items[size_t(value) - 1];
  }
  if (ControlRef c = Find(w, 6)) SetControlTextUTF8(c, text);
  if (ControlRef c = Find(w, 5)) SetControlTextUTF8(c, title);
}

void ChoiceCommand(OptionWindow* w, UInt32 command) {
  if (command == FourCC("chg3")) ShowChoice(w);
}

// Runs a three-way choice window; *radio in and out. True after OK.
bool RunChoiceWindow(const char* name, OSType signature, OSType key, SInt16 firstText,
                     const OpenFailureLines& lines, SInt16* radio) {
  ChoiceState state{firstText};
  OptionWindow w;
  w.signature = signature;
  w.state = &state;
  w.onCommand = ChoiceCommand;
  if (!OpenOptionWindow(&w, name, lines)) return false;
  SetValue(&w, 3, *radio);
  ShowChoice(&w);
  RunOptionWindow(&w, key);
  if (w.ok) *radio = SInt16(ValueOf(&w, 3));
  DisposeWindow(w.window);
  return w.ok;
}

// --- permissions ---

struct PermsState {
  PermissionOptions o;
};

constexpr SInt32 kFolderPopups[] = {7, 9, 11};
constexpr SInt32 kFilePopups[] = {16, 18, 20};
constexpr int kShifts[] = {6, 3, 0};

void ReadFlag(OptionWindow* w, SInt32 id, UInt16 bit) {
  auto* s = static_cast<PermsState*>(w->state);
  if (ValueOf(w, id) != 0) s->o.flags |= bit;
  else s->o.flags &= UInt16(~bit);
}

void ShowPermsEnabling(OptionWindow* w) {
  const auto* s = static_cast<PermsState*>(w->state);
  for (SInt32 id : {4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 27, 29, 31, 32})
    SetEnabled(w, id, PermissionControlEnabled(s->o, SInt16(id)));
}

void PermsCommand(OptionWindow* w, UInt32 command) {
  auto* s = static_cast<PermsState*>(w->state);
  if (command == FourCC("cfil")) {
    ReadFlag(w, 27, kPermDlgFolderBox);
    ReadFlag(w, 31, kPermDlgNone);
    ReadFlag(w, 32, kPermDlgBox32);
  } else if (command == FourCC("cfld") || command == FourCC("cpog")) {
    ReadFlag(w, 21, kPermDlgFileBox);
    ReadFlag(w, 29, kPermDlgOwner);
  } else if (command == FourCC("dset")) {
    ReadFlag(w, 27, kPermDlgFolderBox);
    ReadFlag(w, 31, kPermDlgNone);
    ReadFlag(w, 32, kPermDlgBox32);
    ReadFlag(w, 21, kPermDlgFileBox);
    ReadFlag(w, 29, kPermDlgOwner);
  } else if (command == FourCC("cpyf")) {
    s->o.folderMode = 1;
  } else if (command == FourCC("setf")) {
    s->o.folderMode = 2;
  } else if (command == FourCC("cpyl")) {
    s->o.fileMode = 1;
  } else if (command == FourCC("setl")) {
    s->o.fileMode = 2;
  } else if (command == FourCC("cpye")) {
    s->o.execMode = 0;
  } else if (command == FourCC("clre")) {
    s->o.execMode = 1;
  } else {
    return;
  }
  ShowPermsEnabling(w);
}

void ShowPermissions(OptionWindow* w) {
  const PermissionOptions& o = static_cast<PermsState*>(w->state)->o;
  SetValue(w, 4, o.folderMode == 1);
  SetValue(w, 5, o.folderMode == 2);
  SetValue(w, 13, o.fileMode == 1);
  SetValue(w, 14, o.fileMode == 2);
  SetValue(w, 24, o.execMode == 0);
  SetValue(w, 25, o.execMode == 1);
  for (int i = 0; i < 3; ++i) {
    SetValue(w, kFolderPopups[i], FolderClassPopup(o.folderBits, kShifts[i]));
    SetValue(w, kFilePopups[i], FileClassPopup(o.fileBits, kShifts[i]));
  }
  SetValue(w, 27, (o.flags & kPermDlgFolderBox) != 0);
  SetValue(w, 21, (o.flags & kPermDlgFileBox) != 0);
  SetValue(w, 29, (o.flags & kPermDlgOwner) != 0);
  SetValue(w, 31, (o.flags & kPermDlgNone) != 0);
  SetValue(w, 32, (o.flags & kPermDlgBox32) != 0);
  ShowPermsEnabling(w);
}

}  // namespace attribute_options

Boolean GetExtAttrOptions(DocWinInfo* doc) {
  using namespace attribute_options;
  SInt16 radio = ExtAttrRadio(doc->extAttrMode);
  const OpenFailureLines lines{
      nullptr,
      "ExtAttr:GetExtAttrOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get extended attributes dialog.",
      "ExtAttr:GetExtAttrOptions: ERROR ^1 from 'InstallWindowEventHandler' installing extended attributes window "
      "handler."};
  if (!RunChoiceWindow("ExtAttr", FourCC("xatr"), FourCC("EAtt"), 921, lines, &radio)) return false;
  doc->extAttrMode = ExtAttrModeOf(radio);
  return true;
}

Boolean GetACLOptions(DocWinInfo* doc) {
  using namespace attribute_options;
  SInt16 radio = ACLRadio(doc->aclMode);
  const OpenFailureLines lines{
      nullptr, "ACLs:GetACLOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get ACL dialog.",
      "ACLs:GetACLOptions: ERROR ^1 from 'InstallWindowEventHandler' installing ACL window handler."};
  if (!RunChoiceWindow("ACLs", FourCC("acls"), FourCC("ACLp"), 931, lines, &radio)) return false;
  doc->aclMode = ACLModeOf(radio);
  return true;
}

void GetPermissions(DocWinInfo* doc) {
  using namespace attribute_options;
  PermsState state{LoadPermissions(doc, geteuid() == 0)};
  OptionWindow w;
  w.signature = FourCC("perm");
  w.state = &state;
  w.onCommand = PermsCommand;
  const OpenFailureLines lines{
      "Permissions:GetPermissions: ERROR ^1 from 'CreateNibReference' trying to get 'SyncRsrc' file ref.",
      "Permissions:GetPermissions: ERROR ^1 from 'CreateWindowFromNib' trying to get permissions dialog.",
      "Permissions:GetPermissions: ERROR ^1 from 'InstallWindowEventHandler' installing permissions window handler."};
  if (!OpenOptionWindow(&w, "PermsDialog", lines)) return;
  ShowPermissions(&w);
  RunOptionWindow(&w, FourCC("Perm"));
  if (w.ok) {
    PermissionOptions& o = state.o;
    o.folderBits = 0;
    o.fileBits = 0;
    for (int i = 0; i < 3; ++i) {
      o.folderBits |= UInt16(FolderClassBits(SInt16(ValueOf(&w, kFolderPopups[i]))) << kShifts[i]);
      o.fileBits |= UInt16(FileClassBits(SInt16(ValueOf(&w, kFilePopups[i]))) << kShifts[i]);
    }
    ReadFlag(&w, 27, kPermDlgFolderBox);
    ReadFlag(&w, 31, kPermDlgNone);
    ReadFlag(&w, 32, kPermDlgBox32);
    ReadFlag(&w, 21, kPermDlgFileBox);
    ReadFlag(&w, 29, kPermDlgOwner);
    StorePermissions(o, doc);
  }
  DisposeWindow(w.window);
}
