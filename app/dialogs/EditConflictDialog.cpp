// The conflict dialog (159, 160, 161).
#include "EditConflictDialog.h"

#include <cstring>

#include "ConflictRecords.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "Resources.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace {

// Asks how to handle the conflicts counted in a ConflictState and writes the answer back into it.
// EditConflictDialog gets the dialog ID from ConflictDialogID, fills the text parameters through
// SetDialogTexts, presets the radio group and runs a modal loop until item 1 or 2 is hit. Radio n,
// counted from 1, stands for handling n, so one number picks the text, the button and the stored
// value. The state changes only after item 1 with a radio checked.
constexpr OSType kConflictDialogKey = FourCC("Cfct");
constexpr SInt16 kCountTexts = 660;     // 1: "^0 files", 2: one type conflict, 3: "^0 type conflicts"
constexpr SInt16 kHandlingTexts = 2700;  // item n: what handling n does
// The three radios must have consecutive item numbers, 6, 7 and 8, because the loops and the hit
// test count up from here.
constexpr DialogItemIndex kFirstRadio = 6;

void NumberText(SInt32 n, Str255 out) {
  char digits[16];
  int len = std::snprintf(digits, sizeof digits, "%d", int(n));
  out[0] = UInt8(len);
  std::memcpy(out + 1, digits, size_t(len));
}

// Appends what still fits in a 255-byte Pascal string and drops the rest: with 250 bytes in place,
// a 10-byte addition contributes its first 5. `text` must be a full Str255 buffer.
void Append(StringPtr text, ConstStr255Param more) {
  UInt8 room = UInt8(255 - text[0]);
  UInt8 n = more[0] < room ? more[0] : room;
  std::memcpy(text + 1 + text[0], more + 1, n);
  text[0] = UInt8(text[0] + n);
}

// STR# 660 item 1 with the count, or empty for a count of 1.
void CountText(SInt32 count, Str255 out) {
  out[0] = 0;
  if (count <= 1) return;
  Str255 number;
  NumberText(count, number);
  GetIndString(out, kCountTexts, 1);
  SubstituteCaretParamsP(out, number, nullptr, nullptr, nullptr);
}

void AppendHandlingText(StringPtr text, UInt16 handling) {
  Str255 more;
  GetIndString(more, kHandlingTexts, SInt16(handling));
  Append(text, more);
}

void SetDialogTexts(ConflictState* s, SInt16 id) {
  Str255 p0, p1, p2, p3;
  UniStrToPString(&s->fileName, p0);
  UniStrToPString(&s->folderName, p1);
  p3[0] = 0;
  if (id == 159) {
    CountText(s->typeCount, p2);
  } else {
    CountText(s->editCount, p2);
  }
  // Dialog 161 covers both kinds: the third parameter gets the edit count and its current
  // handling, the fourth the type count and its own.
  if (id == 161) {
    AppendHandlingText(p2, s->editHandling);
    Str255 number;
    NumberText(s->typeCount, number);
    GetIndString(p3, kCountTexts, s->typeCount == 1 ? 2 : 3);
    SubstituteCaretParamsP(p3, number, nullptr, nullptr, nullptr);
    AppendHandlingText(p3, s->typeHandling);
  }
  ParamText(p0, p1, p2, p3);
}

// Checks radio item `value` of the group (none for 0 or less).
void SetRadios(DialogRef dialog, SInt16 value) {
  for (SInt16 i = 0; i < 3; ++i) {
    ControlRef control = nullptr;
    if (GetDialogItemAsControl(dialog, DialogItemIndex(kFirstRadio + i), &control) == noErr &&
        control != nullptr)
      SetControlValue(control, i + 1 == value ? 1 : 0);
  }
}

SInt16 CheckedRadio(DialogRef dialog) {
  for (SInt16 i = 0; i < 3; ++i) {
    ControlRef control = nullptr;
    if (GetDialogItemAsControl(dialog, DialogItemIndex(kFirstRadio + i), &control) == noErr &&
        control != nullptr && GetControlValue(control) != 0)
      return SInt16(i + 1);
  }
  return 0;
}

}  // namespace

Boolean EditConflictDialog(ConflictState* s) {
  SInt16 id = ConflictDialogID(s);
  if (id == 0) return true;
  SetDialogTexts(s, id);
  DialogRef dialog = GetNewDialog(id, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    LogMessage(kLogClassError,
               "EditConflict:EditConflictDialog: ERROR - dialog ^1 is missing; the document's "
               "handling applies.",
               id);
    return true;
  }
  // The position is packed as vertical in the high 16 bits and horizontal in the low 16; 0 means
  // none is saved.
  UInt32 saved = GetSavedWindowPosition(kConflictDialogKey);
  if (saved != 0) {
    MoveWindowToSavedTopLeft(GetDialogWindow(dialog),
                             Point{SInt16(saved >> 16), SInt16(saved & 0xFFFF)});
  }
  UInt16 preset = id == 159 ? s->typeHandling : s->editHandling;
  // A stored handling above 3 has no radio of its own and is shown as the third; 0 leaves the
  // group unchecked.
  SetRadios(dialog, preset > 3 ? 3 : SInt16(preset));
  ShowWindow(GetDialogWindow(dialog));
  DialogItemIndex hit = 0;
  do {
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 0) hit = 1;  // nothing left to wait for: the default button answers
    if (hit >= kFirstRadio && hit < kFirstRadio + 3) SetRadios(dialog, SInt16(hit - kFirstRadio + 1));
  } while (hit != 1 && hit != 2);
  // The radios must be read, and the window position saved, before DisposeDialog takes the
  // controls and the window away.
  SInt16 chosen = CheckedRadio(dialog);
  SaveWindowPosition(GetDialogWindow(dialog), kConflictDialogKey);
  DisposeDialog(dialog);
  if (hit != 1) return false;
  if (chosen > 0) {
    // In dialog 161 the one answer replaces both handlings, though only the edit handling was
    // preset.
    if (id == 161 || id == 160) s->editHandling = UInt16(chosen);
    if (id == 161 || id == 159) s->typeHandling = UInt16(chosen);
  }
  return true;
}

