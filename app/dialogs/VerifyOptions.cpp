// The verify options window and its sub-dialog.
#include "VerifyOptions.h"

#include <cstdlib>
#include <string>

#include "CarbonEvents.h"
#include "Controls.h"
#include "MacWindows.h"
#include "OptionSettings.h"
#include "OptionWindow.h"
#include "Utility.h"

namespace verify_options {

// Shows a document's verify options, follows the user's clicks and writes the result back after
// OK. GetVerifyMoreOptions loads a VerifyState, fills the controls from it and runs the window,
// with VerifyCommand called for commands meanwhile. ReadControls brings the controls back into
// that copy, both when enabling may change and once more after OK. The sub-dialog writes to the
// same copy, so its OK reaches the document only if the verify window is confirmed too. Boxes are
// paired by position in this array, not by ID: control 20 belongs to boxes[1].
constexpr SInt32 kBoxIDs[6] = {7, 20, 8, 9, 10, 11};
// Moved up in a verify-only document, in this order.
constexpr SInt32 kMovedIDs[] = {6, 7, 20, 8, 9, 10, 11, 12, 13, 14, 17, 18, 15, 16, 1, 2, 19};

const char kNibLine[] = "GetVerifyOptions:GetVerifyMoreOptions: ERROR ^1 from 'CreateNibReference' trying to get 'SyncRsrc' file ref.";

struct VerifyState {
  VerifyOptions o;
  const DocWinInfo* doc = nullptr;
};

// The window's controls into the working copy.
void ReadControls(OptionWindow* w) {
  VerifyOptions& o = static_cast<VerifyState*>(w->state)->o;
  // CloseUpForVerifyOnly hides these two controls, so the copy keeps the values it was loaded
  // with.
  if (!o.verifyOnly) {
    o.box3 = OptionValue(w, 3) != 0;
    o.value4 = SInt16(OptionValue(w, 4));
  }
  o.value6 = SInt16(OptionValue(w, 6));
  for (int i = 0; i < 6; ++i) o.boxes[i] = OptionValue(w, kBoxIDs[i]) != 0;
  o.popup12 = SInt16(OptionValue(w, 12));
  o.box13 = OptionValue(w, 13) != 0;
  o.value17 = SInt16(OptionValue(w, 17));
  o.value18 = SInt16(OptionValue(w, 18));
}

// The controls are read first because VerifyControlEnabled decides from the copy and would
// otherwise answer for the state before the click.
void ShowEnabling(OptionWindow* w) {
  ReadControls(w);
  const VerifyOptions& o = static_cast<VerifyState*>(w->state)->o;
  for (SInt32 id : {4, 7, 20, 8, 9, 10, 11, 12}) SetOptionEnabled(w, id, VerifyControlEnabled(o, SInt16(id)));
}

// The sub-dialog's boxes don't depend on one another, so no command needs a reaction while it
// runs.
void MoreCommand(OptionWindow*, UInt32) {}

// The sub-dialog over the verify window; OK replaces bits 16-20 of the copy.
void RunMore(OptionWindow* parent) {
  auto* s = static_cast<VerifyState*>(parent->state);
  OptionWindow w;
  w.signature = FourCC("verf");
  w.onCommand = MoreCommand;
  const OpenFailureLines lines{
      kNibLine, "GetVerifyOptions:GetVerifyMoreOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get verify more dialog.",
      "GetVerifyOptions:GetVerifyMoreOptions: ERROR ^1 from 'InstallWindowEventHandler' installing verify more window "
      "handler."};
  if (!OpenOptionWindow(&w, "VerifyMore", lines)) return;
  // Bit 16 + i goes to control 21 + i: for i = 2, bit 18 sets control 23.
  for (int i = 0; i < 5; ++i) SetOptionValue(&w, 21 + i, (s->doc->verifyFlags >> (16 + i)) & 1);
  RunOptionWindow(&w, FourCC("Verf"), parent->window);
  // The boxes have to be read before DisposeWindow, which takes the controls with it.
  if (w.ok) {
    UInt8 boxes[5];
    for (int i = 0; i < 5; ++i) boxes[i] = OptionValue(&w, 21 + i) != 0;
    StoreVerifyMore(&s->o, boxes);
  }
  DisposeWindow(w.window);
}

void VerifyCommand(OptionWindow* w, UInt32 command) {
  // These three commands can change which other controls are usable.
  if (command == FourCC("ve03") || command == FourCC("ve06") || command == FourCC("ve11")) ShowEnabling(w);
  else if (command == FourCC("hlp5")) ShowHelpDialog(11210);
  else if (command == FourCC("more")) RunMore(w);
}

// A verify-only document: 3, 4 and 5 hidden, the rest moved up and the
// window shortened by the distance from the top of 6 to the top of 3.
void CloseUpForVerifyOnly(OptionWindow* w) {
  Rect r3{}, r6{};
  GetControlBounds(OptionControl(w, 3), &r3);
  GetControlBounds(OptionControl(w, 6), &r6);
  // Measured before the moves, since control 6 is itself moved. With tops at 40 and 120, dy is 80:
  // control 6 lands at 40 and the window loses 80 pixels of height.
  const SInt16 dy = SInt16(r6.top - r3.top);
  for (SInt32 id : {3, 4, 5}) HideControl(OptionControl(w, id));
  for (SInt32 id : kMovedIDs) {
    ControlRef c = OptionControl(w, id);
    // A control the window doesn't have is skipped.
    if (c == nullptr) continue;
    Rect r{};
    GetControlBounds(c, &r);
    MoveControl(c, r.left, SInt16(r.top - dy));
  }
  Rect content{};
  (void)GetWindowBounds(w->window, kWindowContentRgn, &content);
  SizeWindow(w->window, SInt16(content.right - content.left), SInt16(content.bottom - content.top - dy), true);
}

}  // namespace verify_options

void GetVerifyMoreOptions(DocWinInfo* doc) {
  using namespace verify_options;
  VerifyState state{LoadVerifyOptions(doc), doc};
  OptionWindow w;
  w.signature = FourCC("verf");
  w.state = &state;
  w.onCommand = VerifyCommand;
  const OpenFailureLines lines{
      kNibLine, "GetVerifyOptions:GetVerifyMoreOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get verify dialog.",
      "GetVerifyOptions:GetVerifyMoreOptions: ERROR ^1 from 'InstallWindowEventHandler' installing verify window handler."};
  // Nothing has been changed yet, so a window that fails to open leaves the document alone.
  if (!OpenOptionWindow(&w, "VerifyDialog", lines)) return;
  const VerifyOptions& o = state.o;
  SetOptionValue(&w, 3, o.box3);
  SetOptionValue(&w, 4, o.value4);
  SetOptionValue(&w, 6, o.value6);
  for (int i = 0; i < 6; ++i) SetOptionValue(&w, kBoxIDs[i], o.boxes[i]);
  SetOptionValue(&w, 12, o.popup12);
  SetOptionValue(&w, 13, o.box13);
  SetOptionValue(&w, 17, o.value17);
  SetOptionValue(&w, 18, o.value18);
  // This number goes through neither ReadControls nor the enabling; its text is parsed once, after
  // OK.
  if (ControlRef field = OptionControl(&w, 14)) SetControlTextUTF8(field, std::to_string(o.number));
  // The key is looked at this one time, so pressing it later doesn't bring the button up.
  if ((GetCurrentKeyModifiers() & optionKey) != 0) ShowControl(OptionControl(&w, 19));
  if (o.verifyOnly) CloseUpForVerifyOnly(&w);
  // Applies the enabling for the loaded values, before the first command arrives.
  ShowEnabling(&w);
  RunOptionWindow(&w, FourCC("Verf"));
  if (w.ok) {
    // Picks up controls whose commands don't lead to ShowEnabling, such as a value changed just
    // before OK.
    ReadControls(&w);
    // strtol stops at the first character that isn't part of a number: "12abc" gives 12, and empty
    // text gives 0.
    if (ControlRef field = OptionControl(&w, 14))
      state.o.number = SInt32(std::strtol(GetControlTextUTF8(field).c_str(), nullptr, 10));
    StoreVerifyOptions(state.o, doc);
  }
  DisposeWindow(w.window);
}
