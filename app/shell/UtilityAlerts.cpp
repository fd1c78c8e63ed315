// Standard alerts built by the system (run with the system's own filter, so
// gModalDefaultDeadline does not answer them).
#include <cstdio>
#include <cstring>
#include <string>

#include "CFString.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "MacMemory.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "Utility.h"

namespace {

// Text beyond 255 bytes is cut, since the length must fit in byte 0.
void PFromC(const char* s, Str255 out) {
  size_t n = std::min<size_t>(std::strlen(s), 255);
  out[0] = UInt8(n);
  std::memcpy(out + 1, s, n);
}

void PNumber(long v, Str255 out) { PFromC(std::to_string(v).c_str(), out); }

// The message with ^0..^3 replaced by the current parameter texts.
void SubstituteParams(Str255 text) {
  Str255 p[4];
  for (int i = 0; i < 4; ++i) GetParamText(i, p[i]);
  SubstituteCaretParamsP(text, p[0], p[1], p[2], p[3]);
}

CFStringRef CFFromP(ConstStr255Param p) {
  // Null passes through as null, which the alert takes as having no explanation.
  return p ? CFStringCreateWithPascalString(nullptr, p, kCFStringEncodingMacRoman) : nullptr;
}

CFStringRef CFFromUni(const HFSUniStr255* u) {
  // A null or empty name gives null. The length is capped at 255, the size of the array in
  // HFSUniStr255, so a bad length cannot read past it.
  if (u == nullptr || u->length == 0) return nullptr;
  return CFStringCreateWithCharacters(nullptr, u->unicode, std::min<CFIndex>(u->length, 255));
}

// The key "cntr" asks for centring on the parent window. Any other key gives the default position;
// no saved position is looked up for these alerts.
UInt16 PositionFor(OSType key) {
  return key == FourCC("cntr") ? kWindowCenterParentWindow : kWindowDefaultPosition;
}

// Returns the number of the button hit, or 0 when the alert could not be made or run. Button
// numbers start at 1, so 0 is never an answer.
SInt16 RunAlert(AlertType type, CFStringRef message, CFStringRef explanation,
                AlertStdCFStringAlertParamRec* param) {
  DialogRef alert;
  DialogItemIndex item = 0;
  if (CreateStandardAlert(type, message, explanation, param, &alert) != noErr) return 0;
  if (RunStandardAlert(alert, nullptr, &item) != noErr) return 0;
  return item;
}

}  // namespace

// The shorter forms only fill in defaults: this one has no explanation, the next uses the error
// dialog key, and both end in ErrorDlogWPosition.
SInt16 ErrorDlog(SInt16 strID, SInt16 index) { return ErrorDlogWExplanation(strID, index, 0); }

SInt16 ErrorDlogWExplanation(SInt16 strID, SInt16 index, SInt16 explIndex) {
  return ErrorDlogWPosition(strID, index, explIndex, kErrorDialogKey);
}

SInt16 ErrorDlogWPosition(SInt16 strID, SInt16 index, SInt16 explIndex, OSType key) {
  Str255 message, explanation;
  GetIndString(message, strID, index);
  // GetIndString gives an empty string when the list or the index does not exist.
  if (message[0] == 0) {
    Str255 id, ix;
    PNumber(strID, id);
    PNumber(index, ix);
    // Replaces the caller's parameter texts, so an explanation below sees these numbers too. With
    // list 128 and index 3, SubstituteParams turns the fallback into "STR# resource = 128; string
    // = 3."
    ParamText(id, ix, reinterpret_cast<ConstStr255Param>("\0"), reinterpret_cast<ConstStr255Param>("\0"));
    PFromC("There was an error in reading this error message. STR# resource = ^0; string = ^1.", message);
  }
  SubstituteParams(message);
  bool haveExplanation = false;
  if (explIndex != 0) {
    GetIndString(explanation, strID, explIndex);
    SubstituteParams(explanation);
    // An explanation that turns out empty is passed as null, just as if none had been asked for.
    haveExplanation = explanation[0] != 0;
  }
  // The last argument, 0, is the stop alert type.
  return StdAlertWPosition(message, haveExplanation ? explanation : nullptr, key, 0);
}

SInt16 StdAlertWPosition(ConstStr255Param message, ConstStr255Param explanation, OSType key,
                         SInt16 alertType) {
  GrafPtr saved;
  // Running the alert may change the current port, so the caller's port is kept and put back
  // before returning.
  GetPort(&saved);
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  param.defaultButton = kAlertStdAlertOKButton;
  // With a single button there is nothing for a cancel key to press.
  param.cancelButton = 0;
  param.position = PositionFor(key);
  CFStringRef m = CFFromP(message), e = CFFromP(explanation);
  // If the message cannot be converted, no alert appears and the result is 0.
  SInt16 item = m ? RunAlert(alertType, m, e, &param) : 0;
  if (m) CFRelease(m);
  if (e) CFRelease(e);
  SetPort(saved);
  return item;
}

// Returns the OK or Cancel button's number, or 0 if no alert could be shown, so callers should
// test for OK and not merely for "not Cancel". The message is shown as stored: parameter texts are
// not put in.
SInt16 YesNoDlogWPosition(SInt16 strID, SInt16 index, OSType key) {
  Str255 message;
  GetIndString(message, strID, index);
  if (message[0] == 0) {
    LogMessage(256, "Utility:YesNoDlogWPosition: Couldn't get error STR# with res id = ^1, string no = ^2!",
               strID, index);
    std::string text = "Couldn't get STR# " + std::to_string(strID) + ", string no " + std::to_string(index);
    PFromC(text.c_str(), message);
  }
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  // The default parameters have no cancel text, and without one the alert would show only the OK
  // button.
  param.cancelText = kAlertDefaultButtonText();
  param.defaultButton = kAlertStdAlertOKButton;
  param.cancelButton = kAlertStdAlertCancelButton;
  param.position = PositionFor(key);
  CFStringRef m = CFFromP(message);
  SInt16 item = m ? RunAlert(kAlertStopAlert, m, nullptr, &param) : 0;
  if (m) CFRelease(m);
  return item;
}

void ErrorDlog_w_HFSStr(const HFSUniStr255* message, const HFSUniStr255* explanation) {
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  CFStringRef m = CFFromUni(message), e = CFFromUni(explanation);
  // CFFromUni gives null for a null or empty message, but the alert needs a string, so a literal
  // takes its place.
  if (m == nullptr) m = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
  DialogRef alert = nullptr;
  if (m == nullptr || CreateStandardAlert(kAlertNoteAlert, m, e, &param, &alert) != noErr) {
    // A failure is only logged, and the button hit is not passed on, as the function returns
    // nothing.
    LogMessage(256, "Utility:ErrorDlog_w_HFSStr: Couldn't create Standard CF Alert!");
  } else {
    DialogItemIndex item;
    (void)RunStandardAlert(alert, nullptr, &item);
  }
  if (m) CFRelease(m);
  if (e) CFRelease(e);
}

void StdAlertFromTEXT(SInt16 textID, SInt16 explTextID, OSType key, SInt16 alertType) {
  Handle text = GetResource(FourCC("TEXT"), textID);
  if (text == nullptr) return;
  Handle expl = explTextID != 0 ? GetResource(FourCC("TEXT"), explTextID) : nullptr;
  // An explanation that was asked for but cannot be loaded suppresses the whole alert; it is not
  // shown with half its text.
  if (explTextID != 0 && expl == nullptr) return;
  // 'TEXT' data has no length byte, so the size of the handle is the length of the text, which may
  // exceed the 255 bytes of a Pascal string.
  CFStringRef m = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*text), GetHandleSize(text),
                                          kCFStringEncodingMacRoman, false);
  CFStringRef e = expl ? CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*expl),
                                                 GetHandleSize(expl), kCFStringEncodingMacRoman, false)
                       : nullptr;
  // Goes on only if each text that was loaded could also be converted.
  if (m != nullptr && (expl == nullptr || e != nullptr)) {
    AlertStdCFStringAlertParamRec param;
    (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
    // For other keys the position from the default parameters stays.
    if (key == FourCC("cntr")) param.position = kWindowCenterParentWindow;
    (void)RunAlert(alertType, m, e, &param);
  }
  if (m) CFRelease(m);
  if (e) CFRelease(e);
}
