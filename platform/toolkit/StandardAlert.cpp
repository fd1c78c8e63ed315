// Standard alerts: a dialog made from the message, the explanation and the
// button texts, laid out with the fixed text metrics of the toolkit.
#include <algorithm>

#include "Dialogs.h"
#include "ToolboxInternals.h"

namespace {

constexpr SInt16 kAlertWidth = 420;
constexpr SInt16 kTextLeft = 74;
constexpr SInt16 kTextWidth = kAlertWidth - kTextLeft - 20;

// Estimates the wrapped height from the byte count, without looking at word breaks. The text width
// is 420 - 74 - 20 = 326, so 6-pixel characters fit 54 to a line and 100 bytes take 2 lines, 32
// pixels. At 5 pixels a line holds 65 bytes and is 14 high. Empty text still counts as one line.
SInt16 TextHeight(const std::string& text, SInt16 charWidth) {
  size_t perLine = size_t(std::max(1, kTextWidth / charWidth));
  size_t lines = std::max<size_t>(1, (text.size() + perLine - 1) / perLine);
  return SInt16(lines * size_t(charWidth == 6 ? 16 : 14));
}

// The default text is a marker recognised by its pointer, not by its characters. Null means no
// button at all, which the caller sorts out before coming here.
std::string ButtonText(CFStringRef given, const char* standard) {
  if (given == kAlertDefaultButtonText()) return standard;
  return ToolboxCFToUTF8(given);
}

// Appends to the three lists together so that they stay parallel: index n - 1 in each describes
// dialog item n. The order of the calls therefore fixes the item numbers.
ControlRef AddItem(OpaqueDialogPtr* d, const Rect& r, ControlModelKind kind, DialogItemType type,
                   const std::string& text) {
  ControlRef c;
  if (CreateControl(d->window, &r, kind, nullptr, 0, 0, 0, &c) != noErr) return nullptr;
  SetControlTextUTF8(c, text);
  d->items.push_back(c);
  d->types.push_back(type);
  d->userProcs.push_back(nullptr);
  return c;
}

}  // namespace

// The defaults give a fixed alert with a lone OK button: the cancel and other texts are null, and
// no button is named for cancel.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* p, UInt32 version) {
  if (p == nullptr || version != kStdCFStringAlertVersionOne) return paramErr;
  *p = AlertStdCFStringAlertParamRec{version, false, false, kAlertDefaultButtonText(), nullptr, nullptr,
                                     kAlertStdAlertOKButton, 0, kWindowDefaultPosition, 0};
  return noErr;
}

OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert) {
  if (outAlert == nullptr) return paramErr;
  *outAlert = nullptr;
  AlertStdCFStringAlertParamRec p;
  if (param != nullptr) p = *param;
  else (void)GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
  std::string message = ToolboxCFToUTF8(error), detail = ToolboxCFToUTF8(explanation);
  SInt16 msgH = TextHeight(message, 6), detH = explanation ? TextHeight(detail, 5) : 0;
  // Margin, message, gap of 8 and explanation if there is one, margin. With msgH 32 and detH 28
  // this is 20 + 32 + 36 + 20 = 108, and the alert is 148 high.
  SInt16 buttonsTop = SInt16(20 + msgH + (explanation ? 8 + detH : 0) + 20);
  SInt16 height = std::max<SInt16>(SInt16(buttonsTop + 40), 110);
  // Worked out again because the minimum height can push the buttons down: a one-line message
  // alone gives 56, but the height of 110 puts them at 70.
  buttonsTop = SInt16(height - 40);
  Rect bounds{0, 0, height, kAlertWidth};
  WindowRef w;
  OSStatus s = CreateNewWindow(p.movable ? kMovableAlertWindowClass : kAlertWindowClass, 0, &bounds, &w);
  if (s != noErr) return s;
  auto* d = new OpaqueDialogPtr;
  d->window = w;
  d->standardAlert = true;
  d->alertType = type;
  w->dialog = d;
  w->nibName = "StandardAlert";
  // Items 1 OK, 2 Cancel, 3 other, 4 help: present or hidden, so the numbers hold.
  struct { CFStringRef text; const char* standard; } buttons[3] = {
      {p.defaultText, "OK"}, {p.cancelText, "Cancel"}, {p.otherText, "Don't Save"}};
  SInt16 right = kAlertWidth - 20;
  for (int i = 0; i < 3; ++i) {
    // The first two buttons are laid from the right edge inwards, 80 wide with 12 between: OK at
    // 320 to 400, Cancel at 228 to 308. The third stands apart at the left, in line with the text.
    Rect r{buttonsTop, SInt16(right - 80), SInt16(buttonsTop + 20), right};
    if (i == 2) r = Rect{buttonsTop, kTextLeft, SInt16(buttonsTop + 20), SInt16(kTextLeft + 100)};
    ControlRef c = AddItem(d, r, kControlKindPushButton, kButtonDialogItem,
                           buttons[i].text ? ButtonText(buttons[i].text, buttons[i].standard) : "");
    // A hidden button does not move the edge, so without a default button Cancel takes the place
    // at the far right.
    if (buttons[i].text == nullptr) HideControl(c);
    else if (i < 2) right = SInt16(right - 92);
  }
  ControlRef help = AddItem(d, Rect{buttonsTop, 20, SInt16(buttonsTop + 20), 40}, kControlKindPushButton,
                            kButtonDialogItem, "?");
  if (!p.helpButton) HideControl(help);
  AddItem(d, Rect{20, kTextLeft, SInt16(20 + msgH), SInt16(kTextLeft + kTextWidth)}, kControlKindStaticText,
          kStaticTextDialogItem | kItemDisableBit, message);
  ControlRef ex = AddItem(d, Rect{SInt16(28 + msgH), kTextLeft, SInt16(28 + msgH + detH),
                                  SInt16(kTextLeft + kTextWidth)},
                          kControlKindStaticText, kStaticTextDialogItem | kItemDisableBit, detail);
  ControlFontStyleRec small{kControlUseFontMask, -2, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}};
  (void)SetControlData(ex, 0, kControlFontStyleTag, sizeof small, &small);
  if (explanation == nullptr) HideControl(ex);
  // Index 4 is the message, the fifth item after the three buttons and help.
  ControlFontStyleRec emphasized{kControlUseFaceMask, 0, 0, bold, 0, 0, {0, 0, 0}, {0, 0, 0}};
  (void)SetControlData(d->items[4], 0, kControlFontStyleTag, sizeof emphasized, &emphasized);
  // Only the three push buttons qualify, so 0 leaves the alert without a default item.
  if (p.defaultButton >= 1 && p.defaultButton <= 3) (void)SetDialogDefaultItem(d, p.defaultButton);
  d->cancelItem = p.cancelButton;
  // Looked up before RunStandardAlert shows and selects the alert. With no such window, the parent
  // positions fall back to the main screen.
  WindowRef parent = FrontNonFloatingWindow();
  if (p.position == kWindowCenterParentWindow && parent != nullptr)
    (void)RepositionWindow(w, parent, kWindowCenterOnParentWindow);
  else if (p.position == kWindowAlertPositionParentWindow && parent != nullptr)
    (void)RepositionWindow(w, parent, kWindowAlertPositionOnParentWindow);
  else
    (void)RepositionWindow(w, nullptr, kWindowAlertPositionOnMainScreen);
  *outAlert = d;
  return noErr;
}

// Disposes the alert once the modal loop ends, so the caller must not use the reference after
// noErr. When paramErr is returned the alert is left alone and still belongs to the caller.
OSStatus RunStandardAlert(DialogRef alert, ModalFilterUPP filter, DialogItemIndex* itemHit) {
  if (alert == nullptr || itemHit == nullptr) return paramErr;
  ShowWindow(alert->window);
  SelectWindow(alert->window);
  ModalDialog(filter != nullptr ? filter : StdFilterProc, itemHit);
  DisposeDialog(alert);
  return noErr;
}

AlertType GetStandardAlertType(DialogRef alert) { return alert ? alert->alertType : 0; }
