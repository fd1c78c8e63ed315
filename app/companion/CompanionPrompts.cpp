// What the companion's installation and the uninstall command ask and tell
// the user, with the application's alerts and texts.
#include <algorithm>
#include <string>

#include "CFString.h"
#include "CarbonEvents.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "PrivsetUtils.h"
#include "Resources.h"
#include "Utility.h"
#include "Wendral.h"

namespace {

constexpr SInt16 kUninstallTexts = 771;

constexpr SInt16 kWendralQuitDLOG = 149;
constexpr SInt16 kInstallWendralDLOG = 202;
constexpr SInt16 kRemoveSchedulesDLOG = 203;
constexpr SInt16 kRemoveOpenScheduleDLOG = 204;
constexpr SInt16 kUpdateWendralDLOG = 212;

// A missing preferences record counts as no refusal, so the offer is still made.
Boolean NeverOffer() {
  const PrefsRecord* prefs = GetPrefsRecord();
  return prefs != nullptr && prefs->pWendralNeverOffer != 0;
}

// The flag is cleared before the dialog, so the check box starts off and the caller has a defined
// value even when the user cancels.
Boolean PromptConfirmRemove(Boolean* deleteFiles) {
  *deleteFiles = false;
  Boolean dimmed = false;
  return CheckBoxDlogWPosition(kRemoveSchedulesDLOG, deleteFiles, &dimmed, FourCC("cntr")) == 1;
}

Boolean PromptConfirmRemoveOpen() { return ModalDlogWPosition(kRemoveOpenScheduleDLOG, FourCC("cntr")) == 1; }

// The reference record of the quit-wait dialog.
struct WendralQuitCountdown {
  // Ticks run at 60 to the second, so a deadline one second away is the current count plus 60.
  UInt32 nextTick;      // when the next second is counted
  SInt32 secondsLeft;   // shown in item 4, from 10
  SInt32 secondsCounted;
};
WendralQuitCountdown gCountdown;

// Builds a Pascal string by hand, with the length byte first and the digits after it: 10 becomes
// the bytes 2, '1', '0'.
void SetItemNumber(DialogRef dialog, DialogItemIndex item, SInt32 number) {
  Str255 text;
  const std::string digits = std::to_string(number);
  text[0] = UInt8(digits.size());
  std::copy(digits.begin(), digits.end(), text + 1);
  SetDialogItemPText(dialog, item, text);
}

// Counts the seconds down in item 4; OK as soon as the companion is gone,
// Cancel (flashed) once ten seconds were counted.
Boolean WendralQuitFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* item) {
  // Called over and over by ModalDialog while the dialog is up, so both the clock and the
  // companion are polled here; true ends the ModalDialog call with the item set.
  const UInt32 now = EventTickCount();
  if (now >= gCountdown.nextTick) {
    // The next second is measured from now, not from the missed deadline, so a filter call that
    // comes three seconds late counts one second and does not catch up.
    gCountdown.nextTick = now + 60;
    --gCountdown.secondsLeft;
    ++gCountdown.secondsCounted;
    // The count starts at 10 left and 0 counted; the tenth pass reaches 0 left and 10 counted, and
    // Cancel is chosen.
    if (gCountdown.secondsLeft <= 0 && gCountdown.secondsCounted > 1) {
      FlashDialogButton(dialog, 2);
      *item = 2;
      return true;
    }
    if (gCountdown.secondsLeft >= 0) SetItemNumber(dialog, 4, gCountdown.secondsLeft);
  }
  // Asked at each call, not once a second, so the dialog closes soon after the companion quits.
  if (!IsWendralRunning(nullptr)) {
    *item = 1;
    return true;
  }
  return StandardModalFilter(dialog, event, item);
}

// True when the companion still runs after the wait.
Boolean PromptWaitForQuit() {
  // Two short looks of a tenth of a second each, with the event loop running, let a quick quit
  // pass without showing the dialog.
  for (int look = 0; look < 2; ++look) {
    (void)RunCurrentEventLoop(0.1);
    if (!IsWendralRunning(nullptr)) return false;
  }
  GrafPtr saved;
  GetPort(&saved);
  DialogRef dialog = GetNewDialog(kWendralQuitDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  // Without the dialog there is nothing to wait in, so the present state is the answer.
  if (dialog == nullptr) return IsWendralRunning(nullptr);
  // Must be set before ModalDialog starts, since the filter reads it at its first call; values
  // left from an earlier wait would end this one early.
  gCountdown = WendralQuitCountdown{EventTickCount() + 60, 10, 0};
  SetItemNumber(dialog, 4, 10);
  (void)SetDialogDefaultItem(dialog, 1);
  (void)SetDialogCancelItem(dialog, 2);
  CenterAndShowDialog(dialog);
  InitCursor();
  DialogItemIndex item = 0;
  // ModalDialog also returns for other items, so the wait goes on until OK or Cancel is hit or the
  // filter sets one of them.
  do {
    ModalDialog(WendralQuitFilter, &item);
  } while (item != 1 && item != 2);
  DisposeDialog(dialog);
  SetPort(saved);
  // The button does not decide the result: a companion that quits just as time runs out still
  // counts as gone.
  return IsWendralRunning(nullptr);
}

// The parameter arrives as UTF-8 and fills the first placeholder of the alert's text; the other
// three stay unused.
void PromptErrorAlert(SInt16 list, SInt16 item, const std::string& param) {
  HFSUniStr255 p0{};
  UTF8ToUniStr(param.c_str(), &p0);
  ErrorDlog_w_UniParams(list, item, &p0, nullptr, nullptr, nullptr);
}

void PromptNoteAlert(SInt16 list, SInt16 item) { NoteDlog(list, item); }

Boolean ConfirmUninstall() {
  Str255 message;
  GetIndString(message, kUninstallTexts, 1);
  // When the question's text cannot be loaded the answer is no, so nothing is uninstalled without
  // the user having been asked.
  if (message[0] == 0) return false;
  return YesNoDlogWPosition(kUninstallTexts, 1, FourCC("cntr")) == 1;
}

// The privileged helper daemon goes through its own uninstall tool, run
// with administrator rights; false only when authentication was refused.
Boolean RemovePrivilegedHelper() { return UninstallTorvik(); }

}  // namespace

Boolean AskInstallWendral() {
  if (NeverOffer()) return false;
  Boolean neverAgain = false, dimmed = false;
  const Boolean install = CheckBoxDlog(kInstallWendralDLOG, &neverAgain, &dimmed) == 1;
  if (install && neverAgain) {
    GetPrefsRecord()->pWendralNeverOffer = 1;
    gPrefsChanged = true;
  }
  return install;
}

Boolean AskUpdateWendral(const std::string& supportText, const std::string& runningText) {
  if (NeverOffer()) return false;
  Str255 support, running;
  // A Pascal string holds at most 255 bytes because its length is one byte; a text of 300 bytes is
  // cut to its first 255.
  const auto toP = [](const std::string& text, Str255 p) {
    const size_t n = std::min<size_t>(text.size(), 255);
    p[0] = UInt8(n);
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), p + 1);
  };
  toP(supportText, support);
  toP(runningText, running);
  static const UInt8 kEmpty[1] = {0};
  // Sets what ^0 and ^1 stand for in the dialog's texts, so it must come before the dialog is
  // opened; ^2 and ^3 are emptied to keep older values from showing.
  ParamText(support, running, kEmpty, kEmpty);
  return ModalDlog(kUpdateWendralDLOG) == 1;
}

void UninstallDoneAlert(const std::string& failures) {
  Str255 message, explanation, button;
  GetIndString(message, kUninstallTexts, 2);
  GetIndString(explanation, kUninstallTexts, 3);
  GetIndString(button, kUninstallTexts, 5);
  // What could not be removed comes first in the explanation.
  std::string text(reinterpret_cast<char*>(explanation + 1), explanation[0]);
  if (!failures.empty()) text = failures + text;
  CFStringRef m = CFStringCreateWithPascalString(nullptr, message, kCFStringEncodingMacRoman);
  CFStringRef e = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  CFStringRef b = button[0] != 0 ? CFStringCreateWithPascalString(nullptr, button, kCFStringEncodingMacRoman)
                                 : nullptr;
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  param.helpButton = false;
  // The value -1 asks the system for its own OK title; it is used when the text list has no button
  // title.
  param.defaultText = b != nullptr ? b : reinterpret_cast<CFStringRef>(-1);
  param.cancelText = nullptr;
  param.defaultButton = kAlertStdAlertOKButton;
  param.cancelButton = 0;
  param.position = kWindowAlertPositionParentWindow;
  DialogRef alert = nullptr;
  // If the message or the alert cannot be made, nothing is shown, but the strings are still
  // released below.
  if (m != nullptr && CreateStandardAlert(kAlertNoteAlert, m, e, &param, &alert) == noErr) {
    DialogItemIndex item = 0;
    (void)RunStandardAlert(alert, nullptr, &item);
  }
  // These strings were created here and are released once the alert has closed; null ones are
  // skipped because CFRelease does not accept null.
  for (CFStringRef r : {m, e, b})
    if (r != nullptr) CFRelease(r);
}

// Fills the prompts the caller left unset.
void InstallCompanionPrompts() {
  // Works on a copy that takes effect when it is written back at the end. Prompts set earlier are
  // kept, so a second call changes nothing.
  WendralPrompts prompts = GetWendralPrompts();
  if (prompts.askInstall == nullptr) prompts.askInstall = AskInstallWendral;
  if (prompts.askUpdate == nullptr) prompts.askUpdate = AskUpdateWendral;
  if (prompts.waitForQuit == nullptr) prompts.waitForQuit = PromptWaitForQuit;
  if (prompts.errorAlert == nullptr) prompts.errorAlert = PromptErrorAlert;
  if (prompts.noteAlert == nullptr) prompts.noteAlert = PromptNoteAlert;
  if (prompts.confirmUninstall == nullptr) prompts.confirmUninstall = ConfirmUninstall;
  if (prompts.confirmRemove == nullptr) prompts.confirmRemove = PromptConfirmRemove;
  if (prompts.confirmRemoveOpen == nullptr) prompts.confirmRemoveOpen = PromptConfirmRemoveOpen;
  if (prompts.uninstallDone == nullptr) prompts.uninstallDone = UninstallDoneAlert;
  if (prompts.uninstallTorvik == nullptr) prompts.uninstallTorvik = RemovePrivilegedHelper;
  SetWendralPrompts(prompts);
}
