// Our own definitions of nib windows and dialogs, and where they live.
//
// Text format, one element a line, '#' starts a comment, texts in <angle
// brackets> (no '>' inside):
//   window <Name> class movableModal|modal|alert|movableAlert|document|utility|plain
//          bounds TOP LEFT BOTTOM RIGHT [title <Text>] [closebox]
//   dialog ID class ... bounds ... [title <Text>]
//   control KIND [id 'SIG' N] bounds TOP LEFT BOTTOM RIGHT [title <T>] [text <T>]
//          [command 'CMND'] [value N] [min N] [max N] [default] [cancel]
//          [disabled] [hidden] [group N] [items <a> <b> ...]
//   end
// Radio buttons of one signature and one group (0 unless given) exclude each other.
// KIND: button checkbox radio radiogroup popup edittext statictext userpane
// useritem progress tabs list databrowser clock icon picture group scrollbar.
// Window bounds are the content rectangle in global coordinates; control
// bounds are local to the window. A dialog's items are its controls in order.
//
// Nib windows are found in a 'tnib' resource named after the nib; dialogs in
// the 'DLOG' resource of their ID (its data is the same text). Definitions
// added with AddToolkitDefinitions are looked up first (tests, built-ins).
#pragma once

#include <string>
#include <vector>

#include "Controls.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct ControlDefinition {
  ControlModelKind kind;           // what it is
  ControlID id;                    // signature and number ({0,0} when none)
  Rect bounds;                     // local to the window
  std::string title;               // title (buttons, check boxes)
  std::string text;                // text (static and edit texts)
  UInt32 command = 0;              // command sent when clicked
  SInt32 value = 0, minimum = 0, maximum = 0;  // value and range
  bool isDefault = false;          // the default button
  bool isCancel = false;           // the cancel button
  bool disabled = false;           // starts disabled
  bool hidden = false;             // starts hidden
  bool userItem = false;           // a dialog user item (drawn by the program)
  std::vector<std::string> items;  // pop-up, tab or list items
  SInt32 radioGroup = 0;           // radio buttons: their group among those of one signature
  ControlVariant variant = 0;      // "date": a clock that shows the date, not the time
  std::string imageFile;           // an image view's picture file; a relative one lies beside the resource file
};

struct WindowDefinition {
  std::string name;                       // nib window name ("" for a dialog)
  SInt16 dialogID = 0;                    // dialog ID (0 for a nib window)
  WindowClass windowClass = kMovableModalWindowClass;  // kind of window
  WindowAttributes attributes = 0;        // close box ...
  Rect bounds;                            // content, global coordinates
  std::string title;                      // window title
  std::vector<ControlDefinition> controls;  // in order
};

// Parses definitions; on a mistake returns paramErr with "line N: what" in `*message`.
[[nodiscard]] OSErr ParseToolkitDefinitions(const std::string& text,
                                            std::vector<WindowDefinition>* out,
                                            std::string* message);
// Registers definitions under a nib name (windows) and by dialog ID (dialogs).
[[nodiscard]] OSErr AddToolkitDefinitions(const std::string& nibName, const std::string& text,
                                          std::string* message);
void ClearToolkitDefinitions();
// Looks a nib window up (registered first, then the 'tnib' resource named `nibName`).
bool FindNibWindowDefinition(const std::string& nibName, const std::string& windowName,
                             WindowDefinition* out, bool* nibExists);
bool FindDialogDefinition(SInt16 dialogID, WindowDefinition* out);
// Makes the window and its controls from a definition (hidden).
[[nodiscard]] OSStatus CreateWindowFromDefinition(const WindowDefinition& def, WindowRef* outWindow);
