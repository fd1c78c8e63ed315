// Dialogs from our definitions, their items, parameter texts and ModalDialog.
#include <algorithm>
#include <cstring>
#include <deque>

#include "Dialogs.h"
#include "ToolboxInternals.h"
#include "ToolkitDefinitions.h"

namespace {

// Builds dialogs from window definitions and runs them modally, with a dialog's items being the
// controls of its window numbered from 1. GetNewDialog fills three parallel arrays, items, types
// and userProcs, which the item functions index with item - 1 once ValidItem has passed the
// number. ModalDialog pushes its dialog on gModalStack and loops until a click stored by
// HitDialogItem or a key taken by a filter names an item. Disposing a dialog nulls its slot on
// that stack, which is how a running loop learns that its pointer is dead. The queues and texts
// here are unlocked globals, so callers stay on the main thread.
Str255 gParams[4];                    // ParamText texts (main thread only)
std::vector<DialogRef> gModalStack;   // dialogs inside ModalDialog, innermost last
std::deque<char> gKeys;               // keys typed by the driver, not yet taken
constexpr Rect kWholeWindow{-32768, -32768, 32767, 32767};

// Starts from the general control type and narrows it by kind. The userItem flag is tested first,
// so it wins over the kind, and the disable bit is added to whichever type was chosen.
DialogItemType ItemTypeFor(const ControlDefinition& c) {
  DialogItemType t = kControlDialogItem | 3;
  if (c.userItem) t = kUserDialogItem;
  else if (c.kind == kControlKindPushButton) t = kButtonDialogItem;
  else if (c.kind == kControlKindCheckBox) t = kCheckBoxDialogItem;
  else if (c.kind == kControlKindRadioButton) t = kRadioButtonDialogItem;
  else if (c.kind == kControlKindStaticText) t = kStaticTextDialogItem;
  else if (c.kind == kControlKindEditText) t = kEditTextDialogItem;
  return DialogItemType(t | (c.disabled ? kItemDisableBit : 0));
}

// Item numbers start at 1, so 0, negative numbers and numbers past the last item fail, as does a
// null dialog. With 3 items, 1 to 3 pass.
bool ValidItem(DialogRef d, DialogItemIndex item) {
  return d != nullptr && item >= 1 && size_t(item) <= d->items.size();
}

}  // namespace

void ToolboxNoteKey(char key) { gKeys.push_back(key); }
// Takes keys in the order they were noted. When none waits it returns false and leaves *key
// untouched.
bool ToolboxTakeKey(char* key) {
  if (gKeys.empty()) return false;
  *key = gKeys.front();
  gKeys.pop_front();
  return true;
}

// The reverse of indexing items: gives the 1-based number, or 0 for a control that is null, has no
// owner or lies in a window without a dialog.
DialogItemIndex ToolboxDialogItemOf(ControlRef control) {
  if (control == nullptr || control->owner == nullptr || control->owner->dialog == nullptr) return 0;
  auto& items = control->owner->dialog->items;
  auto it = std::find(items.begin(), items.end(), control);
  return it == items.end() ? 0 : DialogItemIndex(it - items.begin() + 1);
}

// Deletes the record and clears the window's pointer to it, so a second call for the same window
// does nothing.
void ToolboxDisposeDialogRecord(WindowRef window) {
  if (window->dialog == nullptr) return;
  // The slot is nulled, not erased: running ModalDialog calls find their slots by depth, and
  // erasing one would shift those above it.
  auto it = std::find(gModalStack.begin(), gModalStack.end(), window->dialog);
  if (it != gModalStack.end()) *it = nullptr;  // its ModalDialog ends with no item
  delete window->dialog;
  window->dialog = nullptr;
}

// Returns null if the definition is unknown or the window cannot be made. The storage and
// behind-window arguments are ignored.
DialogRef GetNewDialog(SInt16 dialogID, void*, WindowRef) {
  WindowDefinition def;
  if (!FindDialogDefinition(dialogID, &def)) return nullptr;
  WindowRef w;
  if (CreateWindowFromDefinition(def, &w) != noErr) return nullptr;
  auto* d = new OpaqueDialogPtr;
  d->window = w;
  d->dialogID = dialogID;
  w->dialog = d;
  // The controls must come in the order of def.controls, because the loop below pairs types and
  // user procs with them by position.
  d->items = GetWindowControls(w);
  for (size_t i = 0; i < def.controls.size(); ++i) {
    d->types.push_back(ItemTypeFor(def.controls[i]));
    d->userProcs.push_back(nullptr);
    // The first control marked default wins, and later marks are ignored; the cancel item follows
    // the same rule.
    if (def.controls[i].isDefault && d->defaultItem == 0) d->defaultItem = DialogItemIndex(i + 1);
    if (def.controls[i].isCancel && d->cancelItem == 0) d->cancelItem = DialogItemIndex(i + 1);
  }
  return d;
}

// The record is not deleted here; that happens in ToolboxDisposeDialogRecord, which works from the
// window.
void DisposeDialog(DialogRef dialog) {
  if (dialog != nullptr) DisposeWindow(dialog->window);
}

WindowRef GetDialogWindow(DialogRef dialog) { return dialog ? dialog->window : nullptr; }
DialogRef GetDialogFromWindow(WindowRef window) {
  return ToolboxWindowExists(window) ? window->dialog : nullptr;
}
Boolean IsDialogWindow(WindowRef window) { return GetDialogFromWindow(window) != nullptr; }
SInt16 GetDialogID(DialogRef dialog) { return dialog ? dialog->dialogID : 0; }
DialogItemIndex CountDITL(DialogRef dialog) { return dialog ? DialogItemIndex(dialog->items.size()) : 0; }

// For a user item the handle is its drawing proc; for other items it is the control itself, cast,
// and not a memory block. Each output may be null, and a bad item number gives zeros.
void GetDialogItem(DialogRef d, DialogItemIndex item, DialogItemType* type, Handle* handle, Rect* box) {
  if (!ValidItem(d, item)) {
    if (type) *type = 0;
    if (handle) *handle = nullptr;
    if (box) *box = Rect{0, 0, 0, 0};
    return;
  }
  size_t i = size_t(item) - 1;
  if (type) *type = d->types[i];
  if (handle) {
    bool user = (d->types[i] & 0x7F) == kUserDialogItem;
    *handle = user ? d->userProcs[i] : reinterpret_cast<Handle>(d->items[i]);
  }
  if (box) GetControlBounds(d->items[i], box);
}

// The handle is stored just for user items, since other items keep the control they were built
// with. A null box leaves the bounds alone.
void SetDialogItem(DialogRef d, DialogItemIndex item, DialogItemType type, Handle handle, const Rect* box) {
  if (!ValidItem(d, item)) return;
  size_t i = size_t(item) - 1;
  d->types[i] = type;
  if ((type & 0x7F) == kUserDialogItem) d->userProcs[i] = handle;
  if (box) SetControlBounds(d->items[i], box);
}

OSErr GetDialogItemAsControl(DialogRef d, DialogItemIndex item, ControlRef* control) {
  if (control) *control = nullptr;
  if (!ValidItem(d, item) || control == nullptr) return errControlNotFound;
  *control = d->items[size_t(item) - 1];
  return noErr;
}

void HideDialogItem(DialogRef d, DialogItemIndex item) {
  if (ValidItem(d, item)) HideControl(d->items[size_t(item) - 1]);
}
void ShowDialogItem(DialogRef d, DialogItemIndex item) {
  if (ValidItem(d, item)) ShowControl(d->items[size_t(item) - 1]);
}
void MoveDialogItem(DialogRef d, DialogItemIndex item, SInt16 h, SInt16 v) {
  if (ValidItem(d, item)) MoveControl(d->items[size_t(item) - 1], h, v);
}

// The handle is a control cast by GetDialogItem, so it is looked up before use; one that is no
// longer a control is ignored.
void SetDialogItemText(Handle item, ConstStr255Param text) {
  auto c = reinterpret_cast<ControlRef>(item);
  if (ToolboxControlExists(c) && text != nullptr) {
    // Read before the change so that the test below can tell whether the control's text really
    // became different.
    const std::string shown = GetControlTextUTF8(c);
    SetControlTextUTF8(c, ToolboxPToUTF8(text));
    // A static text whose text changed has drawn itself already.
    if (GetControlModelKind(c) != kControlKindStaticText || shown == GetControlTextUTF8(c)) Draw1Control(c);
  }
}

// The result is emptied first, so a handle that is no control yields an empty string.
void GetDialogItemText(Handle item, Str255 text) {
  if (text == nullptr) return;
  text[0] = 0;
  auto c = reinterpret_cast<ControlRef>(item);
  if (ToolboxControlExists(c)) ToolboxUTF8ToP(GetControlTextUTF8(c), text);
}

void SelectDialogItemText(DialogRef d, DialogItemIndex item, SInt16 start, SInt16 end) {
  if (!ValidItem(d, item)) return;
  ControlEditTextSelectionRec sel{start, end};
  (void)SetControlData(d->items[size_t(item) - 1], 0, kControlEditTextSelectionTag, sizeof sel, &sel);
}

// Moves the default mark from control to control as well as storing the number. A number outside
// the items, such as 0, leaves no control marked, and StdFilterProc then ignores Return.
OSErr SetDialogDefaultItem(DialogRef d, DialogItemIndex item) {
  if (d == nullptr) return paramErr;
  for (ControlRef c : d->items) c->isDefault = false;
  d->defaultItem = item;
  if (ValidItem(d, item)) d->items[size_t(item) - 1]->isDefault = true;
  return noErr;
}

OSErr SetDialogCancelItem(DialogRef d, DialogItemIndex item) {
  if (d == nullptr) return paramErr;
  d->cancelItem = item;
  return noErr;
}

DialogItemIndex GetDialogDefaultItem(DialogRef d) { return d ? d->defaultItem : 0; }
DialogItemIndex GetDialogCancelItem(DialogRef d) { return d ? d->cancelItem : 0; }

// A null argument empties its text and does not keep the earlier one. The copy takes the length
// byte plus the characters, so a 5-character text copies 6 bytes and the longest, 255, exactly
// fills a Str255.
void ParamText(ConstStr255Param p0, ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3) {
  ConstStr255Param in[4] = {p0, p1, p2, p3};
  for (int i = 0; i < 4; ++i) {
    if (in[i] == nullptr) gParams[i][0] = 0;
    else std::memcpy(gParams[i], in[i], size_t(in[i][0]) + 1);
  }
}

void GetParamText(int index, Str255 text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (index >= 0 && index < 4) std::memcpy(text, gParams[index], size_t(gParams[index][0]) + 1);
}

std::string GetDialogItemShownText(DialogRef d, DialogItemIndex item) {
  if (!ValidItem(d, item)) return "";
  std::string text = GetControlTextUTF8(d->items[size_t(item) - 1]);
  // A standard alert shows its texts as given; a dialog's static texts show ^0..^3.
  if (d->standardAlert || (d->types[size_t(item) - 1] & 0x7F) != kStaticTextDialogItem) return text;
  std::string out;
  // One pass over the original text: with "Notes" as text 0, "Save ^0?" becomes "Save Notes?".
  // Inserted text is not scanned again, so a ^1 inside it stays, as do ^4 and a lone ^ at the end.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
      out += ToolboxPToUTF8(gParams[text[i + 1] - '0']);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void DrawDialog(DialogRef d) {
  if (d == nullptr) return;
  ClearWindowDisplayList(d->window);
  // The whole dialog is drawn again, so nothing of it is left to update.
  ValidWindowRect(d->window, &kWholeWindow);
  // Controls are drawn before the user item procs run, so what the procs draw comes later in the
  // window's display list.
  DrawControls(d->window);
  for (size_t i = 0; i < d->items.size(); ++i) {
    if ((d->types[i] & 0x7F) == kUserDialogItem && d->userProcs[i] != nullptr)
      reinterpret_cast<UserItemProcPtr>(d->userProcs[i])(d, DialogItemIndex(i + 1));
  }
}

// Just records the item; the dialog's ModalDialog loop picks it up on its next turn. Disabled
// items are ignored, and a newer hit replaces one not yet taken.
void HitDialogItem(DialogRef d, DialogItemIndex item) {
  if (!ValidItem(d, item) || (d->types[size_t(item) - 1] & kItemDisableBit)) return;
  d->hit = item;
}

// Searches from the innermost dialog outward, skipping slots whose dialog was disposed while its
// loop was still unwinding.
DialogRef GetCurrentModalDialog() {
  for (auto it = gModalStack.rbegin(); it != gModalStack.rend(); ++it)
    if (*it != nullptr) return *it;
  return nullptr;
}

// Maps Return and Enter (3) to the default item, and Escape (27) and Command-period to the cancel
// item. When the dialog has no such item it returns false and leaves *itemHit unchanged.
Boolean StdFilterProc(DialogRef d, EventRecord* event, DialogItemIndex* itemHit) {
  if (d == nullptr || event == nullptr || itemHit == nullptr || event->what != keyDown) return false;
  char key = char(event->message & 0xFF);
  DialogItemIndex item = 0;
  if (key == '\r' || key == 3) item = d->defaultItem;
  else if (key == 27 || (key == '.' && (event->modifiers & cmdKey))) item = d->cancelItem;
  if (!ValidItem(d, item)) return false;
  *itemHit = item;
  return true;
}

OSErr GetStdFilterProc(ModalFilterUPP* proc) {
  if (proc == nullptr) return paramErr;
  *proc = StdFilterProc;
  return noErr;
}

namespace {

// Update and activate events carry their window in the message. It is checked to exist before use
// because the window may have gone since.
WindowRef EventWindow(const EventRecord* event) {
  WindowRef w = reinterpret_cast<WindowRef>(event->message);
  return ToolboxWindowExists(w) ? w : nullptr;
}

}  // namespace

// Update and activate events are judged by the window they name, other events by the front window.
// Null and high-level events never count.
Boolean IsDialogEvent(const EventRecord* event) {
  if (event == nullptr) return false;
  switch (event->what) {
    case nullEvent:
    case kHighLevelEvent: return false;
    case updateEvt:
    case activateEvt: return GetDialogFromWindow(EventWindow(event)) != nullptr;
    default: return GetDialogFromWindow(FrontWindow()) != nullptr;
  }
}

// Reports the dialog concerned and closes a pending update without drawing. It never reports an
// item: the result is always false and *itemHit is 0.
Boolean DialogSelect(const EventRecord* event, DialogRef* dialog, DialogItemIndex* itemHit) {
  if (itemHit != nullptr) *itemHit = 0;
  if (event == nullptr) return false;
  WindowRef w = event->what == updateEvt || event->what == activateEvt ? EventWindow(event) : FrontWindow();
  DialogRef d = GetDialogFromWindow(w);
  if (dialog != nullptr) *dialog = d;
  if (d != nullptr && event->what == updateEvt) {
    BeginUpdate(w);
    EndUpdate(w);
  }
  return false;
}

// Runs the front window's dialog until an item is chosen. *itemHit stays 0 if the front window is
// no dialog, if the dialog is disposed during the loop, or if the event loop run times out.
void ModalDialog(ModalFilterUPP filter, DialogItemIndex* itemHit) {
  DialogItemIndex dummy;
  if (itemHit == nullptr) itemHit = &dummy;
  *itemHit = 0;
  WindowRef front = FrontWindow();
  DialogRef d = GetDialogFromWindow(front);
  if (d == nullptr) return;
  // A hit left from before this call must not end it at once.
  d->hit = 0;
  NoteEventLoopActivity();
  gModalStack.push_back(d);
  // The slot is remembered by its depth because a nested ModalDialog may grow the vector and move
  // its storage. The nested call shrinks the stack back before it returns.
  const size_t depth = gModalStack.size();
  for (;;) {
    // This test must precede any use of d, since a disposed dialog's record is already deleted.
    if (gModalStack[depth - 1] == nullptr) break;  // disposed meanwhile
    if (d->hit != 0) {
      *itemHit = d->hit;
      d->hit = 0;
      break;
    }
    EventRecord event{nullEvent, 0, EventTickCount(), {0, 0}, UInt16(GetCurrentKeyModifiers())};
    char key;
    WindowRef update = nullptr;
    if (ToolboxTakeKey(&key)) {
      event.what = keyDown;
      // Converted through UInt8 so that a character above 127 does not sign-extend into the higher
      // bits of the message.
      event.message = UInt8(key);
    } else if ((update = FindWindowNeedingUpdate()) != nullptr) {
      // Updates come once no key waits; the filter draws other windows.
      event.what = updateEvt;
      event.message = reinterpret_cast<uintptr_t>(update);
    }
    DialogItemIndex item = 0;
    bool handled = filter != nullptr && filter(d, &event, &item);
    // The standard keys still work when the caller's filter declines the event; a caller that
    // passed StdFilterProc itself does not have it run twice.
    if (!handled && filter != StdFilterProc) handled = StdFilterProc(d, &event, &item);
    // The filter may have disposed the dialog, in which case any item it reported is dropped.
    if (gModalStack[depth - 1] == nullptr) break;
    if (update != nullptr && IsWindowUpdatePending(update)) {
      // Not drawn by the filter: the update ends with the window as it is
      // (a dialog's items were drawn when it was shown), or it would come
      // back forever.
      BeginUpdate(update);
      EndUpdate(update);
    }
    // A filter that handles an event without naming an item keeps the dialog running.
    if (handled && item != 0) {
      *itemHit = item;
      break;
    }
    // After a key or an update the loop turns again at once, so waiting keys and updates are used
    // up before it waits for events.
    if (event.what != nullEvent) continue;
    // Null events arrive about twice a second while nothing else happens.
    if (RunCurrentEventLoop(0.5) == eventLoopTimedOutErr) break;
  }
  // Removes this call's slot, whether it still holds the dialog or was nulled.
  gModalStack.resize(depth - 1);
}
