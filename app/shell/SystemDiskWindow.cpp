// The system disk window.
#include "SystemDiskWindow.h"

#include "CFString.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "DebugLog.h"
#include "DocWindows.h"
#include "HFSUniUtils.h"
#include "IBCarbonRuntime.h"
#include "KPPrefsCore.h"
#include "MachineRoot.h"
#include "WindowPositions.h"

namespace {

constexpr OSType kSystemDiskSignature = FourCC("sdsk");
constexpr SInt16 kSystemDiskWindowManagerKind = 19;
// The window-change attributes of a bounds change; bit value 8: the origin moved.
constexpr EventParamName kBoundsChangeAttributes = FourCC("attr");
constexpr UInt32 kOriginChanged = 8;

// Null until the window is first made and again after disposal; the functions here use it to tell
// whether the window exists.
WindowRef gSystemDiskWindow = nullptr;

// Every save also raises gPrefsChanged, so that a moved window counts as a change to the
// preferences.
void SavePosition(WindowRef window) {
  SaveWindowPosition(window, kSystemDiskPositionKey);
  gPrefsChanged = true;
}

OSStatus SystemDiskEvents(EventHandlerCallRef, EventRef event, void*) {
  // The null test matters during disposal: DisposeSystemDiskWindow clears the variable first, so
  // events sent while the window goes away are ignored here.
  if (GetEventClass(event) != kEventClassWindow || gSystemDiskWindow == nullptr) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventWindowDragCompleted:
      SavePosition(gSystemDiskWindow);
      // Reported as not handled although the position was saved, so that other handlers still see
      // the end of the drag.
      return eventNotHandledErr;
    case kEventWindowBoundsChanged: {
      // Without the attributes (the toolkit sends none) a move is assumed.
      UInt32 attributes = kOriginChanged;
      (void)GetEventParameter(event, kBoundsChangeAttributes, typeUInt32, nullptr, sizeof attributes, nullptr,
                              &attributes);
      // A change of size alone is not saved: attributes of 4 lack the origin bit, while 12 contain
      // it.
      if ((attributes & kOriginChanged) != 0) SavePosition(gSystemDiskWindow);
      return noErr;
    }
    case kEventWindowClose:
      // The window is only hidden, and noErr ends the event here; passed on, it would reach the
      // standard handler, which disposes of a closed window.
      HideWindow(gSystemDiskWindow);
      return noErr;
    default: return eventNotHandledErr;
  }
}

// The startup volume's name in the text control (the icon control is left
// as the nib has it: the toolkit draws volume icons by itself, and it keeps
// no font style per control, so the name is not set bold).
void FillControls(WindowRef window) {
  ControlRef name = nullptr;
  const ControlID nameID{kSystemDiskSignature, 2};
  // Each step that fails from here on returns quietly and leaves the text the nib supplied.
  if (GetControlByID(window, &nameID, &name) != noErr || name == nullptr) return;
  FSRef root;
  HFSUniStr255 volumeName;
  // The catalog name of a volume's root directory is the name of the volume.
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(GetMachineRoot().c_str()), &root, nullptr) != noErr ||
      FSGetCatalogInfo(&root, kFSCatInfoNone, nullptr, &volumeName, nullptr, nullptr) != noErr)
    return;
  CFStringRef text = nullptr;
  (void)UniStrToCFString(&volumeName, &text);
  // The control takes the string as a reference, so the data passed is the address of `text` and
  // the size is that of the reference, not of the characters.
  if (text == nullptr) return;
  (void)SetControlData(name, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  CFRelease(text);
}

}  // namespace

WindowRef GetSystemDiskWindow() { return gSystemDiskWindow; }

void ShowSystemDiskWindow() {
  // A window that was made before keeps its contents and place, so the volume name is not read
  // again.
  if (gSystemDiskWindow != nullptr) {
    ShowWindow(gSystemDiskWindow);
    SelectWindow(gSystemDiskWindow);
    return;
  }
  IBNibRef nib = nullptr;
  CFStringRef nibName = CFStringCreateWithCString(nullptr, "SystemDisk", kCFStringEncodingUTF8);
  CFStringRef windowName = CFStringCreateWithCString(nullptr, "SystemDiskWindow", kCFStringEncodingUTF8);
  OSStatus err = CreateNibReference(nibName, &nib);
  WindowRef window = nullptr;
  if (err == noErr) err = CreateWindowFromNib(nib, windowName, &window);
  // Both names were created here and are released on success and failure alike, before the error
  // test can return.
  CFRelease(nibName);
  CFRelease(windowName);
  if (err != noErr || window == nullptr) {
    LogMessage(kLogClassError,
               "SystemDisk:ShowSystemDiskWindow: ERROR ^1 from 'CreateWindowFromNib' trying to get 'System Disk' "
               "window.",
               err);
    // The nib may have opened even though the window could not be made.
    if (nib != nullptr) DisposeNibReference(nib);
    return;
  }
  // Has to be set before events arrive, because SystemDiskEvents ignores them while it is null.
  gSystemDiskWindow = window;
  FillControls(window);
  static const EventTypeSpec kEvents[] = {{kEventClassWindow, kEventWindowClose},
                                          {kEventClassWindow, kEventWindowBoundsChanged},
                                          {kEventClassWindow, kEventWindowDragCompleted}};
  err = InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(SystemDiskEvents), 3, kEvents,
                            nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "SystemDisk:ShowSystemDiskWindow: ERROR ^1 from 'InstallWindowEventHandler' installing 'SystemDisk' "
               "event handler.",
               err);
    DisposeNibReference(nib);
    return;
  }
  // The window is placed while still hidden, so that it first appears where the user left it.
  PlaceWindowAtSavedPosition(window, kSystemDiskPositionKey);
  DocWinInfo* doc = NewDocWinInfo(window);
  // The window is shown even when no record could be made; it then merely lacks the
  // document-window details.
  if (doc != nullptr) {
    doc->docWindow = window;
    doc->windowKind = kSystemDiskWindowKind;
    doc->recordSignature = kSystemDiskPositionKey;
  }
  SetWindowKind(window, kSystemDiskWindowManagerKind);
  ShowWindow(window);
  SelectWindow(window);
  // The window does not depend on the nib reference once it has been created.
  DisposeNibReference(nib);
}

void HideSystemDiskWindow() {
  if (gSystemDiskWindow != nullptr) HideWindow(gSystemDiskWindow);
}

void DisposeSystemDiskWindow() {
  if (gSystemDiskWindow == nullptr) return;
  WindowRef window = gSystemDiskWindow;
  // Cleared before the disposal so that the event handler stays out of it, and so that the next
  // ShowSystemDiskWindow makes a new window.
  gSystemDiskWindow = nullptr;
  // A reference constant means that a document record is attached, which has to go together with
  // the window; otherwise the window is disposed of alone.
  if (GetWindowRefConPtr(window) != nullptr) DisposeDocWinInfoWindow(window);
  else DisposeWindow(window);
}
