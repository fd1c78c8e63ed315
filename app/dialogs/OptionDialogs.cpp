// The conflict, alias and move dialogs.
#include "OptionDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CarbonEvents.h"
#include "DialogHelpers.h"
#include "DebugLog.h"
#include "Dialogs.h"
#include "FilterDialogUtils.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "NavDialogs.h"
#include "OptionSettings.h"
#include "QuickDraw.h"
#include "Utility.h"
#include "WindowPositions.h"

namespace option_dialogs {

// DLOG and DITL-style resource numbers go to OpenDialog or ModalDlog, help numbers to
// ShowHelpDialog and text-list numbers to IndString or ErrorDlog. The value 196 serves twice, as a
// dialog and as a string list; the two are different resource types, so they don't collide.
enum : SInt16 {
  kConflictDLOG = 165,
  kAliasDLOG = 177,
  kMoveDLOG = 186,
  kAliasHelp = 10520,
  kRetryDLOG = 501,
  kCompareDLOG = 195,
  kClockDLOG = 196,
  kLargeOffsetDLOG = 197,
  kClockTexts = 196,
  kCompletionDLOG = 153,
  kCompletionHelp = 10530,
  kAutoConnectTexts = 2210,
};

// Sets the arrow cursor, then loads the dialog in front of the other windows, which is what the
// window pointer -1 means. The result is null when the resource can't be loaded, so callers test
// it before touching an item or storing a value.
DialogRef OpenDialog(SInt16 id) {
  InitCursor();
  return GetNewDialog(id, nullptr, reinterpret_cast<WindowRef>(-1));
}

// Items 7 to 14 hold both conflict halves, each a checkbox followed by three radio buttons. Item 4
// lies outside the range, so the switch that governs the others stays usable. Call it after
// changing noConflictCheck, or the items keep their old state.
void ShowConflictEnabling(DialogRef d, const ConflictOptions& o) {
  for (DialogItemIndex i = 7; i <= 14; ++i) SetDialogItemEnabled(d, i, ConflictItemEnabled(o, SInt16(i)));
}

}  // namespace option_dialogs

// Works on the copy `o`: clicks change the copy and the controls together, and the document is
// written after the loop if OK ended it. Cancel therefore needs no undo, and a dialog that fails
// to open returns false with the document unchanged.
Boolean ShowConflictOptions(DocWinInfo* doc) {
  using namespace option_dialogs;
  ConflictOptions o = LoadConflictOptions(doc);
  DialogRef d = OpenDialog(kConflictDLOG);
  if (d == nullptr) return false;
  SetDialogItemCheck(d, 4, o.noConflictCheck);
  SetDialogItemCheck(d, 7, o.askEdit);
  SetDialogItemCheck(d, 11, o.askType);
  SetRadioGroup(d, 8, o.editChoice);
  SetRadioGroup(d, 12, o.typeChoice);
  ShowConflictEnabling(d, o);
  ShowDialogAtSavedPosition(d, FourCC("Conf"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) {
      ok = hit == 1;
      break;
    }
    if (hit == 4) {
      o.noConflictCheck = o.noConflictCheck ? 0 : 1;
      SetDialogItemCheck(d, 4, o.noConflictCheck);
      ShowConflictEnabling(d, o);
    } else if (hit == 7 || hit == 11) {
      // The reference picks the flag belonging to the clicked box, so one toggle serves both
      // halves: item 7 flips askEdit and item 11 flips askType.
      UInt8& flag = hit == 7 ? o.askEdit : o.askType;
      flag = flag ? 0 : 1;
      SetDialogItemCheck(d, hit, flag);
    } else if (hit >= 8 && hit <= 10) {
      // The first item of the group tells SelectRadioItem where the group starts. Items 8 to 10
      // feed editChoice and 12 to 14 feed typeChoice, so the two groups must keep separate bases.
      SelectRadioItem(d, 8, hit, &o.editChoice);
    } else if (hit >= 12 && hit <= 14) {
      SelectRadioItem(d, 12, hit, &o.typeChoice);
    }
  }
  SaveDialogPosition(d, FourCC("Conf"));
  DisposeDialog(d);
  if (ok) StoreConflictOptions(o, doc);
  return ok;
}

Boolean ShowAliasOptions(DocWinInfo* doc, void (*multipleItemsAlert)()) {
  using namespace option_dialogs;
  // This test comes before a dialog is opened, so a document with a multiple-items list returns
  // false without a window and with its alias choice unchanged, whether or not an alert was passed
  // in.
  if (doc->syncMultipleItems != 0) {
    if (multipleItemsAlert != nullptr) multipleItemsAlert();
    return false;
  }
  SInt16 choice = LoadAliasChoice(doc);
  DialogRef d = OpenDialog(kAliasDLOG);
  if (d == nullptr) return false;
  SetRadioGroup(d, 4, choice);
  HideDialogItem(d, 7);
  SetDialogItemHelpIcon(d, 8);
  // Reads the modifiers once, before the window is shown, so pressing Option later doesn't bring
  // item 5 back. A document already at choice 2 keeps the item visible, and its current setting
  // can still be seen and changed.
  if ((GetCurrentKeyModifiers() & optionKey) == 0 && choice != 2) {
    // Resolving everywhere is offered only with the Option key, or when in
    // use: without it the buttons close up to 38 pixels below item 6.
    HideDialogItem(d, 5);
    const Rect r6 = GetDialogItemRect(d, 6);
    const Rect r1 = GetDialogItemRect(d, 1);
    // dy is the surplus gap above the buttons. With item 6 at top 100 and item 1 at top 160, dy is
    // 160 - 138 = 22: items 1, 2 and 8 move up 22 pixels, and the window loses the same 22 in
    // height.
    const SInt16 dy = SInt16(r1.top - (r6.top + 38));
    for (DialogItemIndex i : {1, 2, 8}) {
      Rect r = GetDialogItemRect(d, i);
      r.top = SInt16(r.top - dy);
      r.bottom = SInt16(r.bottom - dy);
      SetDialogItemRect(d, i, &r);
    }
    // The resize happens before the dialog is shown at its saved position, so the user sees the
    // compact layout from the start. Width is kept; the height shrinks by the distance the buttons
    // moved.
    WindowRef w = GetDialogWindow(d);
    Rect content{};
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    SizeWindow(w, SInt16(content.right - content.left), SInt16(content.bottom - content.top - dy), true);
  }
  ShowDialogAtSavedPosition(d, FourCC("Alis"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) {
      ok = hit == 1;
      break;
    }
    if (hit >= 4 && hit <= 6) SelectRadioItem(d, 4, hit, &choice);
    else if (hit == 8) ShowHelpDialog(kAliasHelp);
  }
  SaveDialogPosition(d, FourCC("Alis"));
  DisposeDialog(d);
  if (ok) StoreAliasChoice(choice, doc);
  return ok;
}

Boolean ShowMoveOptions(DocWinInfo* doc, void (*windowUpdate)(DocWinInfo* doc)) {
  using namespace option_dialogs;
  MoveOptions o = LoadMoveOptions(doc);
  DialogRef d = OpenDialog(kMoveDLOG);
  if (d == nullptr) return false;
  SetDialogItemCheck(d, 4, o.moveMode);
  SetDialogItemCheck(d, 5, o.deleteEmptyFolders);
  // Item 5 depends on moving being switched on. The same line runs again after each click on item
  // 4; turning moving off disables the box but leaves deleteEmptyFolders as it was, so turning it
  // on again restores the earlier tick.
  SetDialogItemEnabled(d, 5, o.moveMode != 0);
  ShowDialogAtSavedPosition(d, FourCC("Move"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) {
      ok = hit == 1;
      break;
    }
    if (hit == 4) {
      o.moveMode = o.moveMode ? 0 : 1;
      SetDialogItemCheck(d, 4, o.moveMode);
      SetDialogItemEnabled(d, 5, o.moveMode != 0);
    } else if (hit == 5) {
      o.deleteEmptyFolders = o.deleteEmptyFolders ? 0 : 1;
      SetDialogItemCheck(d, 5, o.deleteEmptyFolders);
    }
  }
  SaveDialogPosition(d, FourCC("Move"));
  DisposeDialog(d);
  if (!ok) return false;
  StoreMoveOptions(o, doc);
  // Runs after the store, so the callback sees the new move values in the document. Cancel has
  // already returned above and causes no update.
  if (windowUpdate != nullptr) windowUpdate(doc);
  return true;
}

namespace option_dialogs {

// Parses the leading decimal number of an edit field. Empty text, text without a leading number
// and a missing control give 0, while "12abc" gives 12. Range checks are left to the caller.
SInt32 ReadNumber(DialogRef d, DialogItemIndex item) {
  ControlRef c = nullptr;
  if (GetDialogItemAsControl(d, item, &c) != noErr || c == nullptr) return 0;
  return SInt32(std::strtol(GetControlTextUTF8(c).c_str(), nullptr, 10));
}

// With `select` set, the range 0 to 32767 covers the whole text, so the user's next typing
// replaces the number just written.
void WriteNumber(DialogRef d, DialogItemIndex item, SInt32 value, bool select) {
  ControlRef c = nullptr;
  if (GetDialogItemAsControl(d, item, &c) != noErr || c == nullptr) return;
  SetControlTextUTF8(c, std::to_string(value));
  if (select) SelectDialogItemText(d, item, 0, 32767);
}

}  // namespace option_dialogs

// Loads one side's retry values, lets the user edit them and stores them in the document as soon
// as OK passes the check. A caller that offers its own Cancel must save these fields beforehand
// and restore them, as GetAutoConnectInfo does.
Boolean GetRetrySettings(DocWinInfo* doc, SInt16 side, const HFSUniStr255& volumeName, WindowRef parent) {
  using namespace option_dialogs;
  RetrySettings r = LoadRetrySettings(doc, side);
  DialogRef d = OpenDialog(kRetryDLOG);
  if (d == nullptr) return false;
  WriteNumber(d, 5, r.retries, false);
  WriteNumber(d, 7, r.interval, false);
  SetRadioGroup(d, 10, r.mode);
  ControlRef name = nullptr;
  if (GetDialogItemAsControl(d, 13, &name) == noErr && name != nullptr)
    SetControlTextUTF8(name, UniToUTF8(volumeName));
  WindowRef w = GetDialogWindow(d);
  if (parent != nullptr) (void)RepositionWindow(w, parent, kWindowCenterOnParentWindow);
  ShowWindow(w);
  SelectWindow(w);
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 2) break;
    if (hit >= 10 && hit <= 12) {
      SelectRadioItem(d, 10, hit, &r.mode);
    } else if (hit == 1) {
      r.retries = ReadNumber(d, 5);
      r.interval = ReadNumber(d, 7);
      // CheckRetrySettings returns 0 when both numbers pass, otherwise the number of the refused
      // one, which is also its message in the string list; it clamps the value in `r`. With 25
      // retries it returns 1, item 5 is rewritten as 20 and selected, and the loop goes on. Fields
      // are read afresh at the next OK.
      const SInt16 refused = CheckRetrySettings(&r);
      if (refused == 0) {
        ok = true;
        break;
      }
      (void)ErrorDlog(kAutoConnectTexts, refused);
      WriteNumber(d, refused == 1 ? 5 : 7, refused == 1 ? r.retries : r.interval, true);
    }
  }
  DisposeDialog(d);
  if (ok) StoreRetrySettings(r, doc, side);
  return ok;
}

namespace option_dialogs {

// Substitutes the first occurrence of a key and returns the text unchanged when there is none. The
// replaced length is fixed at 2, so keys must be two bytes long, like "^0".
std::string Replace(std::string text, const char* key, const std::string& value) {
  const size_t at = text.find(key);
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// "Folder ... on the disk ..." for one side, from string list 196.
std::string DiskText(const HFSUniStr255& volume, const HFSUniStr255& folder, bool wholeDisk) {
  std::string text = IndString(kClockTexts, wholeDisk ? 2 : 1);
  text = Replace(text, "^0", UniToUTF8(volume));
  return Replace(text, "^1", UniToUTF8(folder));
}

// Does nothing when the item has no control, so a dialog resource lacking the item still runs.
void SetItemText(DialogRef d, DialogItemIndex item, const std::string& text) {
  ControlRef c = nullptr;
  if (GetDialogItemAsControl(d, item, &c) == noErr && c != nullptr) SetControlTextUTF8(c, text);
}

std::string ItemText(DialogRef d, DialogItemIndex item) {
  ControlRef c = nullptr;
  if (GetDialogItemAsControl(d, item, &c) != noErr || c == nullptr) return std::string();
  return GetControlTextUTF8(c);
}

// Asks CompareItemEnabled about the six items whose availability can vary with the options and the
// document. It changes no check marks, so a disabled box keeps its value in `o`.
void ShowCompareEnabling(DialogRef d, const CompareOptions& o, const DocWinInfo* doc) {
  for (DialogItemIndex i : {4, 5, 6, 9, 11, 20}) SetDialogItemEnabled(d, i, CompareItemEnabled(o, doc, SInt16(i)));
}

// Item 22's allowance; a negative one is rewritten positive with a beep.
SInt32 ReadAllowanceItem(DialogRef d) {
  bool corrected = false;
  const SInt32 value = ReadAllowance(ItemText(d, 22), &corrected);
  if (corrected) {
    SetItemText(d, 22, std::to_string(value));
    SysBeep(5);
  }
  return value;
}

}  // namespace option_dialogs

// Edits both offsets and, on OK, writes them straight into the document. A mode other than 1
// returns false without opening a window. ShowCompareOptions keeps its own copy of the old offsets
// because this dialog's OK comes before its own.
Boolean ShowClockOffsetsDialog(DialogRef parent, DocWinInfo* doc, SInt16 mode) {
  using namespace option_dialogs;
  if (mode != 1) return false;
  // The document holds the offsets unsigned, and the casts here and at the store carry the sign
  // through: -5 is kept as 4294967291 and reads back as -5.
  const SInt32 startA = SInt32(doc->compareValue1), startB = SInt32(doc->compareValue2);
  DialogRef d = OpenDialog(kClockDLOG);
  if (d == nullptr) return false;
  SetItemText(d, 4, DiskText(doc->volumeUniNameA, doc->folderUniNameA, doc->folderAIsVolume != 0));
  SetItemText(d, 10, DiskText(doc->volumeUniNameB, doc->folderUniNameB, doc->folderBIsVolume != 0));
  SetItemText(d, 6, std::to_string(startA));
  SetItemText(d, 12, std::to_string(startB));
  SelectDialogItemText(d, 6, 0, 32767);
  WindowRef w = GetDialogWindow(d);
  if (parent != nullptr) (void)RepositionWindow(w, GetDialogWindow(parent), kWindowCenterOnParentWindow);
  ShowWindow(w);
  SelectWindow(w);
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 2) break;
    if (hit != 1) continue;
    const SInt32 a = ReadNumber(d, 6), b = ReadNumber(d, 12);
    // The starting values go along so that the check can tell a changed offset from one left
    // alone. Changing 0 to 30 brings up the question; an answer other than button 1 returns to the
    // loop with the typed numbers still in place and nothing stored.
    if (ClockOffsetsNeedConfirmation(startA, startB, a, b) && ModalDlog(kLargeOffsetDLOG) != 1) continue;
    doc->compareValue1 = UInt32(a);
    doc->compareValue2 = UInt32(b);
    ok = true;
    break;
  }
  DisposeDialog(d);
  return ok;
}

// Edits a copy of the options, except for the clock offsets, which the nested dialog writes to the
// document itself. Those are the reason for the two saved values and for the restore on the Cancel
// path.
Boolean ShowCompareOptions(DocWinInfo* doc) {
  using namespace option_dialogs;
  static const SInt16 kHelpTexts[][2] = {{8, 11100}, {10, 11101}, {12, 11102}, {14, 11103},
                                         {16, 11104}, {19, 11107}, {21, 11108}};
  CompareOptions o = LoadCompareOptions(doc);
  // The clock-offset dialog stores its offsets at once; Cancel here puts
  // them back, so that Cancel leaves the document as it was.
  const UInt32 offsetA = doc->compareValue1, offsetB = doc->compareValue2;
  DialogRef d = OpenDialog(kCompareDLOG);
  if (d == nullptr) return false;
  for (const auto& help : kHelpTexts) SetDialogItemHelpIcon(d, DialogItemIndex(help[0]));
  SetRadioGroup(d, 4, o.dateRule);
  SetDialogItemCheck(d, 6, o.allowDateDifference);
  SetDialogItemCheck(d, 18, o.altRule);
  SetDialogItemCheck(d, 9, o.forkSizes);
  SetDialogItemCheck(d, 11, o.ckid);
  SetDialogItemCheck(d, 13, o.useClockOffsets);
  SetDialogItemCheck(d, 20, o.typeCreator);
  SetItemText(d, 22, std::to_string(o.allowedSeconds));
  ShowCompareEnabling(d, o, doc);
  ShowDialogAtSavedPosition(d, FourCC("Comp"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 2) break;
    if (hit == 1) {
      // The allowance is taken from the field here, at OK, because the handling of item 22
      // discards the value it reads. Text of -5 becomes 5 in both the field and the options. It
      // must be read before the dialog is disposed of.
      o.allowedSeconds = ReadAllowanceItem(d);
      ok = true;
      break;
    }
    switch (hit) {
      case 4:
      case 5: SelectRadioItem(d, 4, hit, &o.dateRule); break;
      case 6: o.allowDateDifference ^= 1; SetDialogItemCheck(d, 6, o.allowDateDifference); break;
      case 9: o.forkSizes ^= 1; SetDialogItemCheck(d, 9, o.forkSizes); break;
      case 11: o.ckid ^= 1; SetDialogItemCheck(d, 11, o.ckid); break;
      case 13: o.useClockOffsets ^= 1; SetDialogItemCheck(d, 13, o.useClockOffsets); break;
      case 20: o.typeCreator ^= 1; SetDialogItemCheck(d, 20, o.typeCreator); break;
      case 18:
        // This switch changes which other items apply, so their enabling is worked out again from
        // the updated `o`; calling it before the toggle would show the previous state.
        o.altRule ^= 1;
        SetDialogItemCheck(d, 18, o.altRule);
        ShowCompareEnabling(d, o, doc);
        break;
      case 15:
        if (ShowClockOffsetsDialog(d, doc, 1)) {
          // The nested dialog has put the new offsets in the document; this call brings the
          // working options in line with them. Item 13 is then redrawn, since useClockOffsets may
          // have changed without a click on its box.
          StoreClockOffsets(SInt32(doc->compareValue1), SInt32(doc->compareValue2), &o, doc);
          SetDialogItemCheck(d, 13, o.useClockOffsets);
        }
        break;
      case 22: (void)ReadAllowanceItem(d); break;
      default:
        for (const auto& help : kHelpTexts)
          if (help[0] == hit) ShowHelpDialog(help[1]);
        break;
    }
  }
  SaveDialogPosition(d, FourCC("Comp"));
  DisposeDialog(d);
  if (ok) {
    StoreCompareOptions(o, doc);
  } else {
    doc->compareValue1 = offsetA;
    doc->compareValue2 = offsetB;
  }
  return ok;
}

namespace option_dialogs {

// Ties a checkbox to its bit in ejectBits. The table drives both the initial ticks and the click
// handling, so a further eject box needs one more row here and no new branch.
struct CompletionItem {
  DialogItemIndex item;
  UInt16 bit;
};
constexpr CompletionItem kEjectItems[] = {{9, kEjectA},          {10, kEjectB},          {16, kEjectAIfMounted},
                                          {17, kEjectBIfMounted}, {19, kForceUnmountA}, {20, kForceUnmountB}};

// The eject title of one disk: the box's own title when the disk said it
// is ejectable, else item 12's; "^A" becomes the volume's name.
void SetEjectTitle(DialogRef d, DialogItemIndex item, bool ejectable, ConstStr255Param volume) {
  // Both names here are Pascal strings: byte 0 is the length and the text starts at byte 1. The
  // title is rebuilt as a C++ string so that the volume name may be longer or shorter than the
  // two-byte marker.
  ControlRef box = nullptr;
  if (GetDialogItemAsControl(d, item, &box) != noErr || box == nullptr) return;
  std::string title;
  if (ejectable) {
    Str255 t;
    GetControlTitle(box, t);
    title.assign(reinterpret_cast<const char*>(t + 1), t[0]);
  } else {
    title = ItemText(d, 12);
  }
  const size_t at = title.find("^A");
  if (at != std::string::npos)
    title.replace(at, 2, std::string(reinterpret_cast<const char*>(volume + 1), volume[0]));
  SetControlTextUTF8(box, title);
}

// Refreshes the items that depend on actionOn, openAfterRun or the chosen file. Item 15 needs both
// opening switched on and a document rather than an application. With opening off, item 23 is
// blank, but the name stays in `o` and reappears when it is switched on again.
void ShowCompletion(DialogRef d, const CompletionOptions& o) {
  for (DialogItemIndex i = 5; i <= 8; ++i) SetDialogItemEnabled(d, i, o.actionOn != 0);
  SetDialogItemCheck(d, 13, o.openAfterRun);
  SetDialogItemCheck(d, 15, o.startDocument);
  SetDialogItemEnabled(d, 15, o.openAfterRun != 0 && o.isDocument != 0);
  SetItemText(d, 23, o.openAfterRun != 0 && o.fileName.length != 0 ? UniToUTF8(o.fileName) : std::string());
}

}  // namespace option_dialogs

// Replaces record->alias once the new file's name and type have been read, so a failure before
// that leaves the old handle valid. On success the old handle is disposed of: a caller holding its
// own copy of the pointer must take it again from the record.
Boolean DoChooseFile(DialogRef dialog, AfterRunChoice* record) {
  AliasHandle chosen = nullptr;
  FSRef ref{};
  if (UserChooseAnyDocOrApp(reinterpret_cast<AliasHandle>(record->alias), &chosen, 0, &ref) != 0 || chosen == nullptr) return false;
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  const OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, &name, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError, "OptionsM:DoChooseFile: ERROR ^1 from 'FSGetCatalogInfo' getting file name.", err);
    DisposeHandle(reinterpret_cast<Handle>(chosen));
    return false;
  }
  FileInfo finder{};
  // Guards the copy below at compile time: the catalog's raw Finder bytes must be at least as
  // large as the FileInfo structure filled from them.
  static_assert(sizeof finder <= sizeof info.finderInfo);
  std::memcpy(&finder, info.finderInfo, sizeof finder);
  if (record->alias != nullptr) DisposeHandle(record->alias);
  record->alias = reinterpret_cast<Handle>(chosen);
  // Must come before the test of isDocument, which depends on the type noted here.
  NoteChosenAfterRunFile(record->options, finder.fileType, name);
  if (dialog != nullptr && record->options->isDocument) SetDialogItemCheck(dialog, 15, true);
  return true;
}

Boolean GetCompletionOptions(DocWinInfo* doc, ChooseAfterRunFileProc choose) {
  using namespace option_dialogs;
  CompletionOptions o = LoadCompletionOptions(doc);
  Handle alias = doc->openFileAlias;
  // HandToHand replaces the handle with a duplicate, so the dialog can dispose of its working
  // alias without touching the document's. Every exit below must either dispose of the duplicate
  // or hand it to the document.
  if (alias != nullptr && HandToHand(&alias) != noErr) alias = nullptr;
  DialogRef d = OpenDialog(kCompletionDLOG);
  if (d == nullptr) {
    if (alias != nullptr) DisposeHandle(alias);
    return false;
  }
  HideDialogItem(d, 8);
  SetEjectTitle(d, 9, doc->ejectVolumeA != 0, doc->volumeNameA);
  SetEjectTitle(d, 10, doc->ejectVolumeB != 0, doc->volumeNameB);
  // These are the second disk's items. They are hidden before the window appears, and hidden items
  // receive no clicks, so the loop needs no separate case for a single volume.
  if (o.sameVolume)
    for (DialogItemIndex i : {10, 17, 20, 22}) HideDialogItem(d, i);
  for (DialogItemIndex i : {21, 22}) SetDialogItemHelpIcon(d, i);
  SetDialogItemCheck(d, 4, o.actionOn);
  SetRadioGroup(d, 5, o.action);
  for (const CompletionItem& e : kEjectItems) SetDialogItemCheck(d, e.item, (o.ejectBits & e.bit) != 0);
  SetDialogItemCheck(d, 18, o.showRunComplete);
  ShowCompletion(d, o);
  ShowDialogAtSavedPosition(d, FourCC("Comp"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) {
      ok = hit == 1;
      break;
    }
    if (hit == 4) {
      o.actionOn ^= 1;
      SetDialogItemCheck(d, 4, o.actionOn);
      ShowCompletion(d, o);
    } else if (hit >= 5 && hit <= 8) {
      SelectRadioItem(d, 5, hit, &o.action);
    } else if (hit == 13) {
      o.openAfterRun ^= 1;
      ShowCompletion(d, o);
    } else if (hit == 15) {
      o.startDocument ^= 1;
      SetDialogItemCheck(d, 15, o.startDocument);
    } else if (hit == 18) {
      o.showRunComplete ^= 1;
      SetDialogItemCheck(d, 18, o.showRunComplete);
    } else if (hit == 14) {
      OSType type = 0;
      HFSUniStr255 name{};
      Handle chosen = nullptr;
      // A supplied chooser passes ownership of its alias to this dialog, so the previous working
      // alias is disposed of once the choice succeeds. If it returns false, the alias, name and
      // switches stay as they were, and DoChooseFile isn't tried instead.
      if (choose != nullptr && choose(&type, &name, &chosen)) {
        if (alias != nullptr) DisposeHandle(alias);
        alias = chosen;
        NoteChosenAfterRunFile(&o, type, name);
        o.openAfterRun = 1;
        ShowCompletion(d, o);
      } else if (choose == nullptr) {
        AfterRunChoice record{&o, alias};
        if (DoChooseFile(d, &record)) {
          o.openAfterRun = 1;
          ShowCompletion(d, o);
        }
        // Needed on success, where DoChooseFile has disposed of the old handle and `alias` would
        // dangle. On failure the record still holds the same handle, so the assignment changes
        // nothing.
        alias = record.alias;
      }
    } else if (hit == 21 || hit == 22) {
      ShowHelpDialog(kCompletionHelp);
    } else {
      for (const CompletionItem& e : kEjectItems)
        if (e.item == hit) {
          // XOR flips this box's bit and leaves the other five alone. With bits 0x01 and 0x04 set,
          // clicking the box for 0x04 leaves 0x01, and the test on the next line then clears the
          // tick.
          o.ejectBits ^= e.bit;
          SetDialogItemCheck(d, hit, (o.ejectBits & e.bit) != 0);
        }
    }
  }
  SaveDialogPosition(d, FourCC("Comp"));
  DisposeDialog(d);
  if (!ok) {
    if (alias != nullptr) DisposeHandle(alias);
    return false;
  }
  StoreCompletionOptions(o, doc);
  // Ownership of the working alias passes to the document here. The old handle is released first,
  // and the comparison keeps a handle that is about to be stored from being disposed of.
  if (doc->openFileAlias != nullptr && doc->openFileAlias != alias) DisposeHandle(doc->openFileAlias);
  doc->openFileAlias = alias;
  return true;
}

namespace option_dialogs {

// One side's half of the auto-connect dialog.
struct ConnectSide {
  DialogItemIndex box, name, userLabel, user, passwordLabel, password, retries, check;
  bool server = false, local = false;
  UInt8 connect = 0, mount = 0;
  std::string volume;  // the quoted name
};

// Takes the smaller of the length byte and `maximum`: a length byte of 40 with a maximum of 31
// yields 31 bytes, so a bad length can't read past a Str31 field.
std::string PToString(ConstStr255Param p, size_t maximum) {
  return std::string(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], maximum));
}

// `out` must have room for 32 bytes, the length and up to 31 of text. Text of 40 bytes is cut to
// 31; empty text sets the length to 0. Bytes beyond the new length are left as they were.
void StringToStr31(const std::string& text, UInt8* out) {
  const size_t n = std::min<size_t>(text.size(), 31);
  out[0] = UInt8(n);
  std::memcpy(out + 1, text.data(), n);
}

// DLOG 502 and then 503 or 504: the password typed again against `kept`.
void CheckPassword(DialogRef parent, const std::string& kept, const std::string& volume) {
  DialogRef d = OpenDialog(502);
  if (d == nullptr) return;
  SetItemText(d, 6, volume);
  WindowRef w = GetDialogWindow(d);
  (void)RepositionWindow(w, GetDialogWindow(parent), kWindowCenterOnParentWindow);
  ShowWindow(w);
  SelectWindow(w);
  DialogItemIndex hit = 0;
  do ModalDialog(StandardModalFilter, &hit);
  while (hit != 1 && hit != 2);
  // The text must be fetched before the dialog goes away, since the control goes with it. The
  // comparison is exact, including case, and nothing is stored.
  const std::string typed = ItemText(d, 5);
  DisposeDialog(d);
  if (hit != 1) return;
  Str255 name;
  name[0] = UInt8(std::min<size_t>(volume.size(), 255));
  std::memcpy(name + 1, volume.data(), name[0]);
  ParamText(name, nullptr, nullptr, nullptr);
  (void)ModalDlog(typed == kept ? 503 : 504);
}

}  // namespace option_dialogs

// Keeps switches in two ConnectSide records and text in the controls until OK. The retry buttons
// are the exception, writing to the document during the dialog, so their six fields are saved here
// and put back on Cancel.
Boolean GetAutoConnectInfo(DocWinInfo* doc) {
  using namespace option_dialogs;
  ConnectSide a{3, 4, 5, 6, 7, 8, 15, 17};
  ConnectSide b{9, 10, 11, 12, 13, 14, 16, 18};
  a.server = doc->serverVolumeA != 0;
  b.server = doc->serverVolumeB != 0;
  a.local = !a.server;
  b.local = !b.server;
  a.connect = doc->autoConnectA;
  b.connect = doc->autoConnectB;
  // A local disk without mount information starts with `mount` at 0, whatever the document says.
  // Its box is disabled below, so OK then stores 0 in mountVolumeA.
  a.mount = doc->mountVolumeA != 0 && doc->DiskADiskArbMountH != nullptr;
  b.mount = doc->mountVolumeB != 0 && doc->DiskBDiskArbMountH != nullptr;
  a.volume = "\"" + UniToUTF8(doc->volumeUniNameA) + "\"";
  b.volume = "\"" + UniToUTF8(doc->volumeUniNameB) + "\"";
  // The retry dialogs store at once; Cancel here puts their fields back.
  const UInt16 savedRetry[4] = {doc->connectWord1A, doc->connectWord2A, doc->connectWord1B, doc->connectWord2B};
  const UInt32 savedInterval[2] = {doc->connectLongA, doc->connectLongB};
  DialogRef d = OpenDialog(500);
  if (d == nullptr) return false;
  const std::string userLabel = IndString(kAutoConnectTexts, 4), passwordLabel = IndString(kAutoConnectTexts, 5);
  // An ID of 0 doesn't count as a match, so two volumes that both have ID 0 keep separate halves.
  const bool sameVolume = doc->volumeIDA != 0 && doc->volumeIDA == doc->volumeIDB;
  for (ConnectSide* s : {&a, &b}) {
    const bool isA = s == &a;
    SetItemText(d, s->userLabel, userLabel);
    SetItemText(d, s->passwordLabel, passwordLabel);
    SetItemText(d, s->user, PToString(isA ? doc->serverUserA : doc->serverUserB, 31));
    SetItemText(d, s->password, PToString(isA ? doc->serverPasswordA : doc->serverPasswordB, 31));
    SetItemText(d, s->name, s->volume);
    if (s->server) {
      SetDialogItemCheck(d, s->box, s->connect);
      continue;
    }
    ControlRef box = nullptr;
    if (GetDialogItemAsControl(d, s->box, &box) == noErr && box != nullptr)
      SetControlTextUTF8(box, IndString(500, 1));
    SetDialogItemCheck(d, s->box, s->mount);
    LogMessage(kLogClassError, isA ? "AutoConnect:GetAutoConnectInfo: Disk A is local."
                                   : "AutoConnect:GetAutoConnectInfo: Disk B is local.");
    for (DialogItemIndex i : {s->userLabel, s->user, s->passwordLabel, s->password, s->retries, s->check})
      HideDialogItem(d, i);
    if ((isA ? doc->DiskADiskArbMountH : doc->DiskBDiskArbMountH) == nullptr) {
      SetDialogItemEnabled(d, s->box, false);
      LogMessage(kLogClassError,
                 isA ? "AutoConnect:GetAutoConnectInfo: 'Automatically mount disk A' is disabled because "
                       "'docWinInfo->DiskADiskArbMountH' is NULL."
                     : "AutoConnect:GetAutoConnectInfo: 'Automatically mount disk B' is disabled because "
                       "'docWinInfo->DiskBDiskArbMountH' is NULL.");
    }
  }
  if (sameVolume) {
    for (DialogItemIndex i : {9, 10, 11, 12, 13, 14, 16, 18}) HideDialogItem(d, i);
    // Finds the lowest item still visible in A's half: a local disk has items 5 to 8 hidden, which
    // leaves the name, item 4; a server ends with the password, item 8.
    const Rect above = GetDialogItemRect(d, a.local ? 4 : 8);
    // Taken before the buttons move, because the window's reduction is measured from the old top.
    // If the item above ends at 120 and OK was at 250, the new top is 136 and the window becomes
    // 114 pixels shorter.
    const Rect ok = GetDialogItemRect(d, 1);
    const SInt16 top = SInt16(above.bottom + 16);
    for (DialogItemIndex i : {1, 2}) {
      Rect r = GetDialogItemRect(d, i);
      const SInt16 h = SInt16(r.bottom - r.top);
      r.top = top;
      r.bottom = SInt16(top + h);
      SetDialogItemRect(d, i, &r);
    }
    WindowRef w = GetDialogWindow(d);
    Rect content{};
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    const SInt16 shorter = SInt16(ok.top - top);
    SizeWindow(w, SInt16(content.right - content.left), SInt16(content.bottom - content.top - shorter), true);
  }
  ShowDialogAtSavedPosition(d, FourCC("Auto"));
  bool ok = false;
  for (;;) {
    DialogItemIndex hit = 0;
    ModalDialog(StandardModalFilter, &hit);
    if (hit == 1 || hit == 2) {
      ok = hit == 1;
      break;
    }
    for (ConnectSide* s : {&a, &b}) {
      const bool isA = s == &a;
      HFSUniStr255 volume = isA ? doc->volumeUniNameA : doc->volumeUniNameB;
      if (hit == s->box) {
        // The same box means connecting or mounting depending on the volume, so the click must
        // flip the matching flag; the other one goes back to the document with its loaded value.
        UInt8& flag = s->server ? s->connect : s->mount;
        flag ^= 1;
        SetDialogItemCheck(d, hit, flag);
      } else if (hit == s->retries) {
        (void)GetRetrySettings(doc, isA ? 1 : 2, volume, GetDialogWindow(d));
      } else if (hit == s->check) {
        // Checks against the password now in the field, not the one in the document, so a newly
        // typed password can be verified before OK.
        CheckPassword(d, ItemText(d, s->password), s->volume);
      }
    }
  }
  // Read before the dialog is disposed of, because the controls hold the only copy of the edits.
  // Hidden fields are read as well: they were filled from the document, so a local disk or a
  // hidden B half gets its stored names back.
  std::string texts[4] = {ItemText(d, a.user), ItemText(d, a.password), ItemText(d, b.user), ItemText(d, b.password)};
  SaveDialogPosition(d, FourCC("Auto"));
  DisposeDialog(d);
  if (!ok) {
    doc->connectWord1A = savedRetry[0];
    doc->connectWord2A = savedRetry[1];
    doc->connectWord1B = savedRetry[2];
    doc->connectWord2B = savedRetry[3];
    doc->connectLongA = savedInterval[0];
    doc->connectLongB = savedInterval[1];
    return false;
  }
  doc->autoConnectA = a.connect;
  doc->autoConnectB = b.connect;
  doc->mountVolumeA = a.mount;
  doc->mountVolumeB = b.mount;
  StringToStr31(texts[0], doc->serverUserA);
  StringToStr31(texts[1], doc->serverPasswordA);
  StringToStr31(texts[2], doc->serverUserB);
  StringToStr31(texts[3], doc->serverPasswordB);
  return true;
}
