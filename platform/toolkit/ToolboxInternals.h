// Internal records of the headless toolkit; not for use outside platform/toolkit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "Dialogs.h"
#include "MacWindows.h"
#include "QuickDraw.h"

struct DataBrowserModel;  // DataBrowser.cpp

struct OpaqueControlRef {
  WindowRef owner = nullptr;                   // window holding it
  ControlModelKind kind = kControlKindUserPane;// what it is
  ControlID id{0, 0};                          // signature and number
  SInt32 radioGroup = 0;                       // radio buttons of one signature and group exclude each other
  ControlVariant variant = 0;                  // the low bits of its definition's procID (a clock: time or date)
  Rect bounds{};                               // local to the window
  std::string title;                           // title (UTF-8)
  std::string text;                            // text of a text control (UTF-8 or raw bytes)
  std::string password;                        // 'pass' data
  std::string imageFile;                       // an image view's picture file (host path)
  UInt32 command = 0;                          // command sent when clicked
  SInt32 value = 0, minimum = 0, maximum = 0;  // value and range
  SInt32 viewSize = 0;                         // scroll bar view size
  bool enabled = true;                         // EnableControl state
  bool active = true;                          // ActivateControl state
  bool visible = true;                         // ShowControl state
  ControlPartCode hilite = 0;                  // HiliteControl part
  bool isDefault = false;                      // 'dflt'
  bool isCancel = false;                       // 'cncl'
  bool indeterminate = false;                  // 'inde'
  std::vector<std::string> items;              // pop-up, tab or list items
  ControlFontStyleRec font{};                  // 'font'
  ControlEditTextSelectionRec selection{};     // 'sele'
  std::vector<UInt8> date = std::vector<UInt8>(28, 0);  // 'date'
  std::vector<UInt8> content;                  // 'cont'
  void* listHandle = nullptr;                  // 'lhan'
  ControlUserPaneDrawProcPtr drawProc = nullptr; // 'draw'
  SInt32 refCon = 0;                           // reference constant
  EventTargetRef target = nullptr;             // its event target
  std::shared_ptr<DataBrowserModel> browser;   // a data browser's rows and callbacks
};

struct OpaqueDialogPtr {
  WindowRef window = nullptr;       // the dialog's window
  SInt16 dialogID = 0;              // its definition
  std::vector<ControlRef> items;    // item i is items[i - 1] (a control for every item)
  std::vector<DialogItemType> types;// item types (disable bit included)
  std::vector<Handle> userProcs;    // user-item handles set by SetDialogItem
  DialogItemIndex defaultItem = 0;  // Return and Enter
  DialogItemIndex cancelItem = 0;   // Escape and Command-period
  DialogItemIndex hit = 0;          // item hit, waiting for ModalDialog
  bool standardAlert = false;       // made by CreateStandardAlert
  AlertType alertType = 0;          // its type
};

struct OpaqueWindowPtr {
  WindowClass windowClass = kDocumentWindowClass;  // kind of window
  WindowAttributes attributes = 0;                 // close box ...
  Rect content{};                                  // content, global coordinates
  bool visible = false;                            // shown
  std::string title;                               // title (UTF-8)
  OSType proxyCreator = 0, proxyType = 0;          // proxy icon of a kind of file
  bool hasProxyFile = false;                       // proxy icon of a file
  FSSpec proxyFile{};
  std::string nibName;                             // nib window name
  SInt32 refCon = 0;                               // GetWRefCon
  void* refConPtr = nullptr;                       // pointer reference constant
  SInt16 kind = 0;                                 // GetWindowKind
  EventTargetRef target = nullptr;                 // event target
  std::vector<std::unique_ptr<OpaqueControlRef>> controls;  // creation order
  std::vector<DrawOp> display;                     // display list
  DialogRef dialog = nullptr;                      // when a dialog
  Rect updateRect{};                               // pending update, local; empty = none
};

// Internal helpers shared between the toolkit's files.
bool ToolboxWindowExists(WindowRef window);
bool ToolboxControlExists(ControlRef control);
void ToolboxRecord(WindowRef window, DrawOp op);
// Takes an operation drawn in the port of the picture being recorded (true),
// so that it goes into the picture rather than onto the window.
bool ToolboxRecordIntoOpenPicture(WindowRef window, const DrawOp& op);
bool ToolboxPictureOpenFor(WindowRef window);
// Records an operation in the current port with its pen state (nothing without a port).
void ToolboxRecordInPort(DrawOp::Kind kind, const Rect& r, const std::string& text, SInt32 resID);
void ToolboxDisposeDialogRecord(WindowRef window);
// The dialog item index of a control, 0 when it is not an item.
DialogItemIndex ToolboxDialogItemOf(ControlRef control);
std::string ToolboxCFToUTF8(CFStringRef s);
CFStringRef ToolboxUTF8ToCF(const std::string& s);
std::string ToolboxPToUTF8(ConstStr255Param p);
void ToolboxUTF8ToP(const std::string& s, Str255 out);
void ToolboxNoteKey(char key);
bool ToolboxTakeKey(char* key);
// Tell the display back end (when one runs) what changed.
void ToolboxNoteWindowChanged(WindowRef window);
// Takes what Draw1Control drew for the control out of its window's drawing.
void ToolboxForgetControlDrawing(ControlRef control);
void ToolboxNoteWindowDisposed(WindowRef window);
void ToolboxNoteMenusChanged();
void ToolboxNoteScrapChanged();
// Width of UTF-8 text in the current port's font: the fixed metrics, or the
// display's font when a back end runs.
SInt16 ToolboxTextWidthUTF8(const std::string& text);
// How many of the driver's mouse samples follow the current one.
size_t ToolboxMouseSamplesAhead();
