// What the companion's installation and the uninstall command ask and tell
// the user, with the application's alerts and texts.
#include "Dialogs.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "Resources.h"
#include "Utility.h"
#include "Wendral.h"

namespace {

constexpr SInt16 kWendralQuestions = 2802;
constexpr SInt16 kUninstallTexts = 771;

Boolean PromptAskInstall() {
  PrefsRecord* prefs = GetPrefsRecord();
  if (prefs != nullptr && prefs->pWendralNeverOffer != 0) return false;
  return YesNoDlogWPosition(kWendralQuestions, 1, FourCC("cntr")) == 1;
}

Boolean PromptAskUpdate(const std::string&, const std::string&) {
  const PrefsRecord* prefs = GetPrefsRecord();
  if (prefs != nullptr && prefs->pWendralNeverOffer != 0) return false;
  return YesNoDlogWPosition(kWendralQuestions, 2, FourCC("cntr")) == 1;
}

Boolean PromptConfirmRemove(Boolean* deleteFiles) {
  *deleteFiles = false;
  return YesNoDlogWPosition(kWendralQuestions, 3, FourCC("cntr")) == 1;
}

Boolean PromptConfirmRemoveOpen() { return YesNoDlogWPosition(kWendralQuestions, 4, FourCC("cntr")) == 1; }

void PromptErrorAlert(SInt16 list, SInt16 item, const std::string& param) {
  HFSUniStr255 p0{};
  UTF8ToUniStr(param.c_str(), &p0);
  ErrorDlog_w_UniParams(list, item, &p0, nullptr, nullptr, nullptr);
}

void PromptNoteAlert(SInt16 list, SInt16 item) { NoteDlog(list, item); }

Boolean ConfirmUninstall() {
  Str255 message;
  GetIndString(message, kUninstallTexts, 1);
  if (message[0] == 0) return false;
  return YesNoDlogWPosition(kUninstallTexts, 1, FourCC("cntr")) == 1;
}

// The closing note; what could not be removed is listed in its explanation.
void UninstallDone(const std::string& failures) {
  Str255 message, explanation;
  GetIndString(message, kUninstallTexts, 2);
  GetIndString(explanation, kUninstallTexts, 3);
  std::string text(reinterpret_cast<char*>(explanation + 1), explanation[0]);
  if (!failures.empty()) text = failures + text;
  if (text.size() > 255) text.resize(255);
  explanation[0] = UInt8(text.size());
  std::copy(text.begin(), text.end(), explanation + 1);
  (void)StdAlertWPosition(message, explanation, FourCC("cntr"), kAlertNoteAlert);
}

}  // namespace

// Fills the prompts the caller left unset.
void InstallCompanionPrompts() {
  WendralPrompts prompts = GetWendralPrompts();
  if (prompts.askInstall == nullptr) prompts.askInstall = PromptAskInstall;
  if (prompts.askUpdate == nullptr) prompts.askUpdate = PromptAskUpdate;
  if (prompts.errorAlert == nullptr) prompts.errorAlert = PromptErrorAlert;
  if (prompts.noteAlert == nullptr) prompts.noteAlert = PromptNoteAlert;
  if (prompts.confirmUninstall == nullptr) prompts.confirmUninstall = ConfirmUninstall;
  if (prompts.confirmRemove == nullptr) prompts.confirmRemove = PromptConfirmRemove;
  if (prompts.confirmRemoveOpen == nullptr) prompts.confirmRemoveOpen = PromptConfirmRemoveOpen;
  if (prompts.uninstallDone == nullptr) prompts.uninstallDone = UninstallDone;
  SetWendralPrompts(prompts);
}
