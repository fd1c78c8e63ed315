// Navigation Services in the headless toolkit: a chooser is a modal window
// named "NavChooser" with the message (static text 'navs' 4), a path field
// (edit text 'navs' 1), Choose ('navs' 2, 'ok  ') and Cancel ('navs' 3,
// 'not!'). The UI driver answers it by typing a host path and clicking
// Choose. The reply's selection holds the chosen path as typeFileURL data
// (a UTF-8 POSIX path); callers turn it into an FSRef (FSPathMakeRef).
// Main thread only.
#pragma once

#include "AppleEvents.h"
#include "CFString.h"
#include "MacWindows.h"

struct OpaqueNavDialogRef;
using NavDialogRef = OpaqueNavDialogRef*;
using NavUserAction = UInt32;
constexpr NavUserAction kNavUserActionNone = 0;
constexpr NavUserAction kNavUserActionCancel = 1;
constexpr NavUserAction kNavUserActionChoose = 4;
constexpr OSStatus kNavMissingKindStringErr = -5699;

struct NavDialogCreationOptions {
  UInt16 version;             // 0
  UInt32 optionFlags;         // kNavDefaultNavDlogOptions ...
  Point location;             // -1, -1 = default
  CFStringRef clientName;     // shown in the title
  CFStringRef windowTitle;    // window title, or null
  CFStringRef actionButtonLabel;  // Choose button text, or null
  CFStringRef cancelButtonLabel;  // Cancel button text, or null
  CFStringRef saveFileName;   // unused
  CFStringRef message;        // the message above the list, or null
  UInt32 preferenceKey;       // key for saved chooser settings
  WindowRef parentWindow;     // sheet parent, or null
};

struct NavReplyRecord {
  UInt16 version;        // 0
  Boolean validRecord;   // the user chose something
  Boolean replacing;     // unused
  Boolean isStationery;  // unused
  Boolean translationNeeded;  // unused
  AEDescList selection;  // chosen items, typeFileURL (UTF-8 paths)
  ScriptCode keyScript;  // unused
  void* fileTranslation; // unused
};

enum NavChooserKind : UInt32 { kNavChooseFolder = 1, kNavChooseObject = 2, kNavChooseFile = 3 };

OSStatus NavGetDefaultDialogCreationOptions(NavDialogCreationOptions* options);
OSStatus NavCreateChooseFolderDialog(const NavDialogCreationOptions* options, void* eventProc,
                                     void* filterProc, void* userData, NavDialogRef* outDialog);
OSStatus NavCreateChooseObjectDialog(const NavDialogCreationOptions* options, void* eventProc,
                                     void* previewProc, void* filterProc, void* userData,
                                     NavDialogRef* outDialog);
OSStatus NavCreateChooseFileDialog(const NavDialogCreationOptions* options, void* typeList,
                                   void* eventProc, void* previewProc, void* filterProc,
                                   void* userData, NavDialogRef* outDialog);
// Runs the chooser modally (until Choose or Cancel).
OSStatus NavDialogRun(NavDialogRef dialog);
NavUserAction NavDialogGetUserAction(NavDialogRef dialog);
OSStatus NavDialogGetReply(NavDialogRef dialog, NavReplyRecord* reply);
OSStatus NavDisposeReply(NavReplyRecord* reply);
void NavDialogDispose(NavDialogRef dialog);
// kNavCtlSetLocation: the folder the chooser starts in (a UTF-8 host path here).
constexpr UInt32 kNavCtlSetLocation = 13;
OSStatus NavCustomControl(NavDialogRef dialog, UInt32 selector, void* parms);
// The start location set for the chooser ("" when none).
std::string NavDialogGetStartLocation(NavDialogRef dialog);
// The kind and start location of the chooser a "NavChooser" window belongs to
// (what a display shows in its place); false for other windows.
bool GetNavChooserOfWindow(WindowRef window, NavChooserKind* kind, std::string* location);
