// The document package's stop alerts: a package that is locked or cannot be
// written. Their texts are the localized strings named by their keys, kept
// as 'STR ' resources of the application named after the key.
#include <algorithm>
#include <cstring>

#include "CFString.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "FileIO.h"
#include "PackageAlerts.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "Utility.h"

namespace {

// The localized text of `key`, or the key itself when the application has none.
void LocalizedText(const char* key, HFSUniStr255* text) {
  Str255 name;
  size_t n = std::min<size_t>(std::strlen(key), 255);
  name[0] = UInt8(n);
  std::memcpy(name + 1, key, n);
  Handle h = GetNamedResource(FourCC("STR "), name);
  if (h != nullptr && GetHandleSize(h) > 0) {
    Str255 p;
    Size size = std::min<Size>(GetHandleSize(h), 256);
    std::memcpy(p, *h, size_t(size));
    if (p[0] >= size) p[0] = UInt8(size - 1);
    PStringToUniStr(p, text);
  } else {
    LogCStrings(key, nullptr, nullptr);
    LogMessage(kLogClassError, "PackageAlerts:CantSaveDocumentAlert: no localized text for '^v1'.");
    PStringToUniStr(name, text);
  }
}

}  // namespace

void ShowCantSaveDocumentAlert(const char* key, const HFSUniStr255* docName) {
  HFSUniStr255 tmpl{}, message{};
  LocalizedText(key, &tmpl);
  SubstituteCaretParams(&tmpl, &message, 255, docName, nullptr, nullptr, nullptr);
  CFStringRef text = CFStringCreateWithCharacters(nullptr, message.unicode, message.length);
  if (text == nullptr) return;
  GrafPtr saved;
  GetPort(&saved);
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  param.defaultButton = kAlertStdAlertOKButton;
  param.position = kWindowAlertPositionMainScreen;
  DialogRef alert = nullptr;
  if (CreateStandardAlert(kAlertStopAlert, text, nullptr, &param, &alert) == noErr) {
    DialogItemIndex item = 0;
    (void)RunStandardAlert(alert, gStdFilterUPP, &item);
  }
  CFRelease(text);
  SetPort(saved);
}
