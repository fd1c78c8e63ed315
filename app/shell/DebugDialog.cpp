// The debug settings window and the debug-entry count dialog.
#include "DebugDialog.h"

#include <cstdlib>
#include <cstring>

#include "DebugLog.h"
#include "Dialogs.h"
#include "IBCarbonRuntime.h"
#include "TextUtils.h"
#include "WindowPositions.h"

namespace {

// This one signature serves twice: it picks out the window's controls in SetUpControls, and it is
// the key under which the window position is restored and saved.
constexpr OSType kDebugSignature = FourCC("dbug");
// Index i in `controls` and in kControlBits stands for control ID kFirstControl + i, so control 6
// is index 2. Both arrays must keep this order.
constexpr SInt32 kFirstControl = 4;
constexpr SInt32 kSinksUnitControl = 6;  // enabled only while a sink is on

// The LoggingFlags bit of each control 'dbug' 4..15 (0: no bit).
constexpr UInt32 kControlBits[kDebugDialogControlCount] = {
    kLogMemoryRing, kLogDebugFile,       0,
    kLogFindingADisk, kLogFolderScan,    kLogFilesDuringScan,
    kLogFileCopyingDetails, kLogPreviewMarks, kLogFolderIncludeExclude,
    kLogPermissions, kLogFSEvents,       kLogEmptyDebugFileEveryRun};

// Builds the word up from zero, so it holds just the bits whose control was found and is checked.
// With controls 4 and 8 checked (indexes 0 and 4) the result is kLogMemoryRing | kLogFolderScan.
UInt32 WordFromCheckBoxes(const DebugDialogState* s) {
  UInt32 word = 0;
  for (int i = 0; i < kDebugDialogControlCount; ++i)
    if (kControlBits[i] != 0 && s->controls[i] != nullptr &&
        GetControl32BitValue(s->controls[i]) != 0)
      word |= kControlBits[i];
  return word;
}

// Decides from workingFlags and not from the check boxes, so the command handler must refresh that
// word before calling this. Either sink bit is enough to enable the unit.
void EnableSinksUnit(const DebugDialogState* s) {
  ControlRef unit = s->controls[kSinksUnitControl - kFirstControl];
  if (unit == nullptr) return;
  if (s->workingFlags & (kLogMemoryRing | kLogDebugFile)) (void)EnableControl(unit);
  else (void)DisableControl(unit);
}

void SetUpControls(DebugDialogState* s) {
  for (int i = 0; i < kDebugDialogControlCount; ++i) {
    ControlID id{kDebugSignature, kFirstControl + i};
    // A control that can't be found is stored as null. The other routines test for that, so a nib
    // lacking one control still gives a working window.
    if (GetControlByID(s->window, &id, &s->controls[i]) != noErr) s->controls[i] = nullptr;
    if (kControlBits[i] != 0 && s->controls[i] != nullptr)
      SetControl32BitValue(s->controls[i], (s->workingFlags & kControlBits[i]) ? 1 : 0);
  }
  // Must follow the loop, which is what fills in the pointer of the unit control.
  EnableSinksUnit(s);
}

}  // namespace

OSStatus DebugDialogCommandHandler(EventHandlerCallRef next, EventRef event, void* userData) {
  auto* s = static_cast<DebugDialogState*>(userData);
  HICommand command;
  // Without a readable command, the event is left to other handlers.
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                        nullptr, &command) != noErr)
    return eventNotHandledErr;
  switch (command.commandID) {
    // These three commands are treated alike: all the check boxes are read again, then the unit
    // follows the new sink bits.
    case FourCC("dbon"):
    case FourCC("dbfl"):
    case FourCC("dbml"):
      s->workingFlags = WordFromCheckBoxes(s);
      EnableSinksUnit(s);
      return noErr;
    case FourCC("ok  "):
      // Reads the boxes once more, so a change that sent none of the three commands above still
      // counts.
      s->workingFlags = WordFromCheckBoxes(s);
      *s->callerFlags = s->workingFlags;
      // Must be set before the loop's caller resumes, because GetDebugLoggingSettings returns this
      // value.
      s->result = true;
      (void)QuitAppModalLoopForWindow(s->window);
      return noErr;
    // Leaves the caller's word and `result` untouched, so the caller sees false and its old flags.
    case FourCC("not!"):
      (void)QuitAppModalLoopForWindow(s->window);
      return noErr;
    default:
      return eventNotHandledErr;
  }
}

// Edits a copy of *flags in a modal window. A failure at any step returns false, as cancelling
// does, and leaves *flags unchanged.
Boolean GetDebugLoggingSettings(UInt32* flags) {
  IBNibRef nib = nullptr;
  CFStringRef nibName = CFStringCreateWithCString(nullptr, "Debug", kCFStringEncodingUTF8);
  OSStatus err = CreateNibReference(nibName, &nib);
  CFRelease(nibName);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "DebugDialog:GetDebugLoggingSettings: ERROR ^1 from 'CreateNibReference'.", err);
    return false;
  }
  WindowRef window = nullptr;
  CFStringRef windowName = CFStringCreateWithCString(nullptr, "DebugDialog", kCFStringEncodingUTF8);
  err = CreateWindowFromNib(nib, windowName, &window);
  CFRelease(windowName);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "DebugDialog:GetDebugLoggingSettings: ERROR ^1 from 'CreateWindowFromNib' trying to "
               "get debug settings dialog.",
               err);
    // The nib is already open at this point and has to be closed on this way out too.
    DisposeNibReference(nib);
    return false;
  }
  // Zeroed memory makes `result` false until OK sets it, which also covers the path where the
  // handler can't be installed.
  auto* s = static_cast<DebugDialogState*>(std::calloc(1, sizeof(DebugDialogState)));
  s->window = window;
  s->callerFlags = flags;
  s->workingFlags = *flags;
  // Needs window and workingFlags, both set above, and runs while the window is still hidden, so
  // the boxes appear in their final state.
  SetUpControls(s);
  const EventTypeSpec commands[] = {{kEventClassCommand, kEventProcessCommand}};
  err = InstallEventHandler(GetWindowEventTarget(window), DebugDialogCommandHandler, 1, commands, s,
                            nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "DebugDialog:GetDebugLoggingSettings: ERROR ^1 from 'InstallWindowEventHandler' "
               "installing debug settings window handler.",
               err);
  } else {
    // Placed before it is shown, so the window doesn't visibly jump.
    PlaceWindowAtSavedPosition(window, kDebugSignature);
    ShowWindow(window);
    (void)RunAppModalLoopForWindow(window);
    // The position has to be read while the window still exists.
    SaveWindowPosition(window, kDebugSignature);
  }
  // Copied out because the record is freed before the return.
  Boolean result = s->result;
  DisposeNibReference(nib);
  // The window goes before the record, since its event handler holds a pointer to that record.
  DisposeWindow(window);
  std::free(s);
  return result;
}

void DoDebugSettingsDialog() {
  UInt32 flags = GetLoggingFlags();
  if (!GetDebugLoggingSettings(&flags)) return;
  gLoggingFlags.store(flags);
  SetLoggingFlags(flags);
}

// Runs the dialog until item 1 or 2 is hit, with item 4 as the number field. A dialog that can't
// be made gives 0, which both callers take as nothing to do.
SInt32 AskDebugEntryCount(Boolean toFile) {
  DialogRef dialog = GetNewDialog(toFile ? 1231 : 1230, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return 0;
  DialogItemType type;
  Handle item;
  Rect box;
  GetDialogItem(dialog, 4, &type, &item, &box);
  Str255 text;
  const char* defaultCount = toFile ? "1023" : "120";
  // A Str255 carries its length in byte 0: "1023" stores 4, followed by the four digits.
  text[0] = UInt8(std::strlen(defaultCount));
  std::memcpy(text + 1, defaultCount, text[0]);
  SetDialogItemText(item, text);
  // Selects the whole default, so typing replaces it.
  SelectDialogItemText(dialog, 4, 0, 32767);
  ShowWindow(GetDialogWindow(dialog));
  // Negative means unanswered; each answer below is zero or more and so ends the loop.
  SInt32 result = -1;
  while (result < 0) {
    DialogItemIndex hit = 0;
    ModalDialog(nullptr, &hit);
    // A hit in the field just rereads its text, and the dialog stays up.
    if (hit == 4) {
      GetDialogItemText(item, text);
    } else if (hit == 1) {
      GetDialogItemText(item, text);
      long n = 0;
      StringToNum(text, &n);
      // Zero or a negative number becomes 0 and so acts like Cancel, while 250 is returned as 250.
      result = n > 0 ? SInt32(n) : 0;
    } else if (hit == 2 || hit == 0) {
      result = 0;  // cancelled, or nothing more can happen: never spin
    }
  }
  DisposeDialog(dialog);
  return result;
}

void PrintDebugLogToSyncLog() {
  SInt32 count = AskDebugEntryCount(false);
  if (count > 0) DumpDebugLog(0, count, nullptr);
}

void SaveDebugLogEntries() {
  SInt32 count = AskDebugEntryCount(true);
  if (count > 0) (void)WriteSyncDebugLogFile(count);
}
