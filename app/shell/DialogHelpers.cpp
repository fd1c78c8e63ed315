/*
 * Wraps Control, Dialog and Scrap Manager calls for dialog code and edits Pascal strings in place.
 * Control text passes through GetPData and SetPData, which convert between a Str255 (length in
 * byte 0, at most 255 characters) and the control's raw bytes. Many of the item routines first
 * turn an item number into a control with ItemControl and quietly do nothing when there is none;
 * the two general text routines fall back to the item's handle instead. Nothing is kept between
 * calls, so order matters mainly for the clipboard, where PutClipboardData clears and
 * AddClipboardData adds.
 */
#include "DialogHelpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "EngineGlobals.h"
#include "FormatUtils.h"
#include "QuickDraw.h"
#include "Scrap.h"

namespace {

// The setter call is written as the `err` argument, so the data is stored before this runs, and a
// failed set draws nothing.
OSErr Redrawn(ControlRef control, OSErr err, Boolean redraw) {
  if (err == noErr && redraw) Draw1Control(control);
  return err;
}

// Asks for the size first, then reads into a buffer of that size, so text longer than a Str255 is
// cut here and can't overrun the caller's string.
OSErr GetPData(ControlRef control, OSType tag, Str255 text) {
  if (control == nullptr || text == nullptr) return paramErr;
  // Emptied early, so a failed read leaves an empty string and not old contents.
  text[0] = 0;
  Size size = 0;
  OSErr e = GetControlDataSize(control, 0, tag, &size);
  if (e != noErr) return e;
  std::string buf(size_t(std::max<Size>(size, 0)), '\0');
  e = GetControlData(control, 0, tag, size, buf.data(), &size);
  if (e != noErr) return e;
  // The length must fit one byte: 300 bytes of control text come back as the first 255.
  size_t n = std::min<size_t>(buf.size(), 255);
  text[0] = UInt8(n);
  std::memcpy(text + 1, buf.data(), n);
  return noErr;
}

// Passes the characters alone; the length byte serves as the size.
OSErr SetPData(ControlRef control, OSType tag, ConstStr255Param text, Boolean redraw) {
  if (control == nullptr || text == nullptr) return paramErr;
  return Redrawn(control, SetControlData(control, 0, tag, text[0], text + 1), redraw);
}

// Null means a null dialog or an item that has no control, and callers test for it.
ControlRef ItemControl(DialogRef dialog, DialogItemIndex item) {
  ControlRef c = nullptr;
  if (dialog == nullptr || GetDialogItemAsControl(dialog, item, &c) != noErr) return nullptr;
  return c;
}

// Bytes from 0x80 up pass unchanged, so multi-byte characters aren't split by backslashes. A zero
// byte would match the end of the list in strchr, but EscapeShellChars handles text with control
// bytes by quoting and doesn't ask here.
bool SafeShellByte(UInt8 b) {
  return std::isalnum(b) || b >= 0x80 || std::strchr("_./+,:@-", b) != nullptr;
}

}  // namespace

OSErr GetEditTextPStr(ControlRef control, Str255 text) { return GetPData(control, kControlEditTextTextTag, text); }
OSErr SetEditTextPStr(ControlRef control, ConstStr255Param text, Boolean redraw) {
  return SetPData(control, kControlEditTextTextTag, text, redraw);
}
OSErr SetStaticTextPStr(ControlRef control, ConstStr255Param text, Boolean redraw) {
  return SetPData(control, kControlStaticTextTextTag, text, redraw);
}

OSErr GetControlCFString(ControlRef control, CFStringRef* string) {
  // Cleared before the checks, so a null control also leaves a null string behind.
  if (string) *string = nullptr;
  if (control == nullptr || string == nullptr) return paramErr;
  return GetControlData(control, 0, kControlEditTextCFStringTag, sizeof(CFStringRef), string, nullptr);
}

OSErr SetControlCFString(ControlRef control, CFStringRef string, Boolean redraw) {
  if (control == nullptr) return paramErr;
  // The data is the reference itself, hence its address and the size of a pointer, not the text's
  // length.
  return Redrawn(control, SetControlData(control, 0, kControlEditTextCFStringTag, sizeof string, &string), redraw);
}

OSErr SetEditTextSelection(ControlRef control, SInt16 start, SInt16 end) {
  if (control == nullptr) return paramErr;
  ControlEditTextSelectionRec sel{start, end};
  return Redrawn(control, SetControlData(control, 0, kControlEditTextSelectionTag, sizeof sel, &sel), true);
}

OSErr GetPasswordPStr(ControlRef control, Str255 text) { return GetPData(control, kControlEditTextPasswordTag, text); }
OSErr SetPasswordPStr(ControlRef control, ConstStr255Param text, Boolean redraw) {
  return SetPData(control, kControlEditTextPasswordTag, text, redraw);
}

OSErr SetControlTextCentered(ControlRef control, Boolean redraw) {
  if (control == nullptr) return paramErr;
  ControlFontStyleRec style{};
  // The mask limits the change to justification, so the zeros in the other fields aren't applied.
  style.flags = kControlUseJustMask;
  style.just = 1;
  return Redrawn(control, SetControlData(control, 0, kControlFontStyleTag, sizeof style, &style), redraw);
}

OSErr SetControlSmallFont(ControlRef control, Boolean redraw) {
  if (control == nullptr) return paramErr;
  ControlFontStyleRec style{};
  // As with centering, the mask names the one field to apply; size, style and colors stay as they
  // are.
  style.flags = kControlUseFontMask;
  style.font = -2;
  return Redrawn(control, SetControlData(control, 0, kControlFontStyleTag, sizeof style, &style), redraw);
}

OSErr SetDefaultButton(ControlRef control, Boolean on) {
  if (control == nullptr) return paramErr;
  Boolean b = on ? 1 : 0;
  return SetControlData(control, 0, kControlPushButtonDefaultTag, 1, &b);
}

// Any value other than 1, including a mixed state, becomes 1. The new value is returned so the
// caller can store it.
SInt32 ToggleCheckBox(ControlRef control) {
  SInt32 v = GetControl32BitValue(control) != 1 ? 1 : 0;
  SetControl32BitValue(control, v);
  return v;
}

void SetPortToDialog(DialogRef dialog) {
  if (dialog) SetPort(GetDialogWindow(dialog));
}

Rect GetDialogItemRect(DialogRef dialog, DialogItemIndex item) {
  Rect r{};
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, item, &type, &h, &r);
  return r;
}

void SetDialogItemRect(DialogRef dialog, DialogItemIndex item, const Rect* rect) {
  DialogItemType type;
  Handle h;
  Rect old;
  // SetDialogItem replaces type, handle and rectangle together, so the current ones are fetched
  // first and handed back unchanged.
  GetDialogItem(dialog, item, &type, &h, &old);
  SetDialogItem(dialog, item, type, h, rect);
}

Handle GetDialogItemHandle(DialogRef dialog, DialogItemIndex item) {
  DialogItemType type;
  Handle h = nullptr;
  Rect r;
  GetDialogItem(dialog, item, &type, &h, &r);
  return h;
}

void SetDialogItemHandle(DialogRef dialog, DialogItemIndex item, Handle handle) {
  DialogItemType type;
  Handle old = nullptr;
  Rect r;
  GetDialogItem(dialog, item, &type, &old, &r);
  SetDialogItem(dialog, item, type, handle, &r);
}

// Updates both the item's disable bit, which governs whether the Dialog Manager reports hits, and
// the look of the control.
void SetDialogItemEnabled(DialogRef dialog, DialogItemIndex item, Boolean enable) {
  DialogItemType type;
  Handle h;
  Rect r;
  GetDialogItem(dialog, item, &type, &h, &r);
  type = DialogItemType(enable ? (type & ~kItemDisableBit) : (type | kItemDisableBit));
  SetDialogItem(dialog, item, type, h, &r);
  // The handle is a ControlRef just for control items; for other types the cast would be invalid.
  if ((type & kControlDialogItem) && h != nullptr)
    HiliteControl(reinterpret_cast<ControlRef>(h), enable ? 0 : kControlInactivePart);
}

// Changes the control alone; the item's disable bit stays as it was, unlike in
// SetDialogItemEnabled.
void EnableDialogItemControl(DialogRef dialog, DialogItemIndex item, Boolean enable) {
  if (ControlRef c = ItemControl(dialog, item)) (void)(enable ? EnableControl(c) : DisableControl(c));
}

void SetDialogItemPText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text) {
  ControlRef c = ItemControl(dialog, item);
  // Edit and static text controls keep their text as control data; other items are written through
  // their handle.
  if (c != nullptr && (GetControlModelKind(c) == kControlKindEditText ||
                       GetControlModelKind(c) == kControlKindStaticText))
    (void)SetEditTextPStr(c, text, true);
  else
    SetDialogItemText(GetDialogItemHandle(dialog, item), text);
}

void GetDialogItemPText(DialogRef dialog, DialogItemIndex item, Str255 text) {
  ControlRef c = ItemControl(dialog, item);
  if (c != nullptr && (GetControlModelKind(c) == kControlKindEditText ||
                       GetControlModelKind(c) == kControlKindStaticText))
    (void)GetEditTextPStr(c, text);
  else
    GetDialogItemText(GetDialogItemHandle(dialog, item), text);
}

// Has no handle fallback: an item without a control is left unchanged.
void SetDialogItemStaticPText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text) {
  if (ControlRef c = ItemControl(dialog, item)) (void)SetStaticTextPStr(c, text, true);
}

void SetDialogItemCheck(DialogRef dialog, DialogItemIndex item, Boolean on) {
  if (ControlRef c = ItemControl(dialog, item)) {
    // The Control Manager holds a value within its maximum, so a control with maximum 0 would
    // refuse the 1.
    SetControl32BitMaximum(c, 1);
    SetControl32BitValue(c, on ? 1 : 0);
  }
}

Boolean GetDialogItemCheck(DialogRef dialog, DialogItemIndex item) {
  ControlRef c = ItemControl(dialog, item);
  return c != nullptr && GetControl32BitValue(c) != 0;
}

// The caller's flag decides, not the control: it is flipped even when the item has no control to
// show it.
void ToggleDialogItemCheck(DialogRef dialog, DialogItemIndex item, Boolean* flag) {
  if (flag == nullptr) return;
  *flag = *flag ? 0 : 1;
  SetDialogItemCheck(dialog, item, *flag);
}

// Checks the nth button, counting from 1: first 5 and n 3 check item 7. The others aren't cleared,
// so this suits a group with none set.
void SetRadioGroup(DialogRef dialog, DialogItemIndex first, SInt16 n) {
  if (n <= 0) return;
  SetDialogItemCheck(dialog, DialogItemIndex(first + n - 1), true);
}

void SelectRadioItem(DialogRef dialog, DialogItemIndex first, DialogItemIndex clicked, SInt16* current) {
  if (current == nullptr) return;
  // With first 5, *current 2 and item 7 clicked, item 6 is cleared, *current becomes 3 and item 7
  // is checked. A *current of 0 means nothing to clear. Clearing before setting keeps a second
  // click on the chosen button checked.
  if (*current > 0) SetDialogItemCheck(dialog, DialogItemIndex(first + *current - 1), false);
  *current = SInt16(clicked - first + 1);
  SetDialogItemCheck(dialog, clicked, true);
}

// Starts a new clipboard. To offer several types, call this for the first and AddClipboardData for
// the rest, since another clear would drop the earlier ones.
OSStatus PutClipboardData(OSType type, Size size, const void* data) {
  OSStatus e = ClearCurrentScrap();
  if (e != noErr) return e;
  return AddClipboardData(type, size, data);
}

OSStatus AddClipboardData(OSType type, Size size, const void* data) {
  ScrapRef scrap;
  // Fetched on each call, because clearing the scrap makes older references stale.
  OSStatus e = GetCurrentScrap(&scrap);
  if (e != noErr) return e;
  return PutScrapFlavor(scrap, type, kScrapFlavorMaskNone, size, data);
}

UInt8 PStrLength(ConstStr255Param text) { return text ? text[0] : 0; }

// Positions count from 1, so 0 can mean not found, or a null text.
SInt16 PStrFindChar(UInt8 ch, ConstStr255Param text) {
  for (int i = 1; text && i <= text[0]; ++i)
    if (text[i] == ch) return SInt16(i);
  return 0;
}

SInt16 PStrFindStr(ConstStr255Param pattern, ConstStr255Param text) {
  if (pattern == nullptr || text == nullptr || pattern[0] == 0 || pattern[0] > text[0]) return 0;
  // The last start is where the pattern still fits: length 3 in a text of 5 tries positions 1 to
  // 3.
  for (int i = 1; i + pattern[0] - 1 <= text[0]; ++i)
    if (std::memcmp(text + i, pattern + 1, pattern[0]) == 0) return SInt16(i);
  return 0;
}

void PStrCopyRange(ConstStr255Param source, Str255 destination, SInt16 position, SInt16 count) {
  if (source == nullptr || destination == nullptr) return;
  destination[0] = 0;
  if (position < 1 || count <= 0) return;
  // Keeps the copy inside a 255-character string: position 250 with count 20 copies 6, ending at
  // source[255].
  int n = std::min<int>(count, 256 - position);
  if (n <= 0) return;
  std::memcpy(destination + 1, source + position, size_t(n));
  destination[0] = UInt8(n);
}

void PStrDelete(Str255 text, SInt16 position, SInt16 count) {
  if (text == nullptr || count < 0 || position < 1 || position > text[0]) return;
  // The range reaches the end, so shortening is enough: length 10, position 4, count 7 leaves 3.
  if (position + count > text[0]) {
    text[0] = UInt8(position - 1);
    return;
  }
  // Length 10, position 4, count 3 moves the 4 bytes from 7 down to 4 and leaves length 7. The
  // areas can overlap, hence memmove.
  std::memmove(text + position, text + position + count, size_t(text[0] - (position + count) + 1));
  text[0] = UInt8(text[0] - count);
}

void CStrToPStr(const char* cText, Str255 text) {
  if (text == nullptr) return;
  size_t n = cText ? std::min<size_t>(std::strlen(cText), 255) : 0;
  text[0] = UInt8(n);
  if (n) std::memcpy(text + 1, cText, n);
}

// Packs the digits in place; `kept` can't pass `i`, so no unread byte is overwritten.
void KeepDigitsOnly(Str255 text) {
  if (text == nullptr) return;
  int kept = 0;
  for (int i = 1; i <= text[0]; ++i) {
    UInt8 c = text[i];
    // A line break ends the scan once at least 8 digits are kept; an earlier one is skipped. "12",
    // return, "34" gives "1234", but "12345678", return, "9" stops at "12345678".
    if ((c == '\r' || c == '\n') && kept > 7) break;
    if (c >= '0' && c <= '9') {
      text[++kept] = c;
      if (kept == 20) break;
    }
  }
  text[0] = UInt8(kept);
}

void EscapeShellChars(std::string* text) {
  if (text == nullptr) return;
  // A shell drops a backslash followed by a newline, so text with control characters can't be
  // escaped byte by byte.
  bool control = std::any_of(text->begin(), text->end(), [](char c) { return UInt8(c) < 0x20 || c == 0x7F; });
  std::string out;
  if (control) {
    out = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and reopens it.
    for (char c : *text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += "'";
  } else {
    for (char c : *text) {
      if (!SafeShellByte(UInt8(c))) out += '\\';
      out += c;
    }
  }
  *text = std::move(out);
}

// The highest byte is written first: 0x01020304 starts with 1 and ends with 4.
void FormatIPv4Address(UInt32 address, Str255 text) {
  std::string s = std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                  std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
  CStrToPStr(s.c_str(), text);
}

OSErr GetListBoxListHandle(ControlRef control, void** list) {
  if (control == nullptr || list == nullptr) return paramErr;
  return GetControlData(control, 0, kControlListBoxListHandleTag, sizeof *list, list, nullptr);
}

OSErr SetClockDate(ControlRef control, const void* date) {
  if (control == nullptr || date == nullptr) return paramErr;
  return SetControlData(control, 0, kControlClockLongDateTag, 28, date);
}

OSErr GetClockDate(ControlRef control, void* date) {
  if (control == nullptr || date == nullptr) return paramErr;
  // A failed read then leaves zeros in place of stray memory.
  std::memset(date, 0, 28);
  return GetControlData(control, 0, kControlClockLongDateTag, 28, date, nullptr);
}

SInt32 GetDialogRefCon(DialogRef dialog) { return GetWRefCon(GetDialogWindow(dialog)); }
void SetDialogRefCon(DialogRef dialog, SInt32 value) { SetWRefCon(GetDialogWindow(dialog), value); }
// The variant for a dialog that may be null; it then gives 0.
SInt32 GetDialogRefConIfAny(DialogRef dialog) {
  WindowRef w = dialog ? GetDialogWindow(dialog) : nullptr;
  return w ? GetWRefCon(w) : 0;
}

void SetDialogItemHelpIcon(DialogRef dialog, DialogItemIndex item) {
  ControlRef c = ItemControl(dialog, item);
  if (c == nullptr) return;
  // Content type 132 (an icon reference) and the system help icon's type and creator.
  const UInt8 content[10] = {0, 132, 'h', 'e', 'l', 'p', 'm', 'a', 'c', 's'};
  (void)SetControlData(c, 0, kControlContentTag, sizeof content, content);
}

void FormatByteCount(UInt64 bytes, Str255 text) {
  if (text == nullptr) return;
  if (bytes == 0) {
    // The extra byte is the length byte, copied with the characters.
    std::memcpy(text, gZeroSizeText, size_t(gZeroSizeText[0]) + 1);
  } else if (bytes < 1024) {
    std::memcpy(text, gUnderOneKBText, size_t(gUnderOneKBText[0]) + 1);
  } else {
    FormatByteSize(bytes, text);  // the count in bytes: dividing by 1024 here showed sizes 1024 times too small
  }
}
