// Controls: creation, lookup by ID, values, states, data tags, drawing and clicks.
#include <algorithm>
#include <cstring>

#include "CFString.h"
#include "Controls.h"
#include "ToolboxInternals.h"

namespace {

// Searches the live windows on each call, so a null or stale reference is refused before anything
// is read through it.
bool Valid(ControlRef c) { return ToolboxControlExists(c); }

// These kinds keep their words in `text`; the other kinds use `title`. The text getters, setters
// and data tags depend on this split.
bool IsTextKind(ControlModelKind k) {
  return k == kControlKindEditText || k == kControlKindStaticText;
}

// Sends the control's command to its own event target first. The outcome is ignored, and a handler
// may dispose of the control, so c is not read after the send.
void SendCommand(ControlRef c) {
  EventRef e;
  if (CreateEvent(nullptr, kEventClassCommand, kEventProcessCommand, 0, 0, &e) != noErr) return;
  HICommand cmd{kHICommandFromControl, c->command, {nullptr, 0}};
  (void)SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
  (void)SendEventToEventTarget(e, c->target);
  ReleaseEvent(e);
}

// The parameter is the reference itself, hence the size of the pointer. A handler may dispose of
// the control, so callers must check it again before they use it.
void SendControlHit(ControlRef c, ControlPartCode part) {
  EventRef e;
  if (CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &e) != noErr) return;
  (void)SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  (void)SendEventToEventTarget(e, c->target);
  ReleaseEvent(e);
}

// The window sees a press before the control under it does, whether the
// control is enabled or not: a mouse-down event at the mouse when it is over
// the control, else at the control's centre (global), with the keys held.
// True when one of the window's handlers took it.
bool WindowTookMouseDown(ControlRef c) {
  WindowRef owner = c->owner;
  if (!owner->visible) return false;
  Rect content{};
  (void)GetWindowBounds(owner, kWindowContentRgn, &content);
  // Control bounds are local to the window's content, so the content's origin is added: a left
  // edge of 10 in content that starts at 100 becomes 110.
  const Rect b{SInt16(c->bounds.top + content.top), SInt16(c->bounds.left + content.left),
               SInt16(c->bounds.bottom + content.top), SInt16(c->bounds.right + content.left)};
  GrafPtr saved;
  GetPort(&saved);
  SetPort(nullptr);  // the mouse in global coordinates
  Point where;
  GetMouse(&where);
  SetPort(saved);
  // The right and bottom edges lie outside the control. When the mouse is elsewhere the midpoint
  // stands in for it: edges at 20 and 40 give 30.
  if (where.v < b.top || where.v >= b.bottom || where.h < b.left || where.h >= b.right)
    where = Point{SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)};
  EventRef e;
  if (CreateEvent(nullptr, kEventClassMouse, kEventMouseDown, 0, 0, &e) != noErr) return false;
  const UInt32 modifiers = GetCurrentKeyModifiers();
  (void)SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof where, &where);
  (void)SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  const OSStatus status = SendEventToEventTarget(e, GetWindowEventTarget(owner));
  ReleaseEvent(e);
  // Any status other than noErr, such as an event that no handler took, lets the press go on to
  // the control.
  return status == noErr;
}

}  // namespace

// Looks the pointer up without reading through it: a caller may still hold
// the ControlRef of a window that has gone.
bool ToolboxControlExists(ControlRef control) {
  if (control == nullptr) return false;
  for (WindowRef w : GetWindowList())
    for (const auto& c : w->controls)
      if (c.get() == control) return true;
  return false;
}

// The new control joins the end of the window's list, and the window owns it. Nothing is drawn
// here.
OSStatus CreateControl(WindowRef window, const Rect* bounds, ControlModelKind kind, CFStringRef title,
                       SInt32 value, SInt32 minimum, SInt32 maximum, ControlRef* outControl) {
  if (!ToolboxWindowExists(window) || bounds == nullptr || outControl == nullptr) return paramErr;
  auto c = std::make_unique<OpaqueControlRef>();
  c->owner = window;
  c->kind = kind;
  c->bounds = *bounds;
  c->title = title ? ToolboxCFToUTF8(title) : "";
  c->minimum = minimum;
  c->maximum = maximum;
  // The value is stored as given; the range is applied when the value or a limit is set later.
  c->value = value;
  c->font.size = 12;
  // The window's target is the parent, so an event the control does not handle can go on to the
  // window.
  c->target = NewEventTarget(window->target);
  *outControl = c.get();
  // The list holds pointers, so the control keeps its address when the list grows and the
  // reference handed out stays good.
  window->controls.push_back(std::move(c));
  return noErr;
}

// An unknown or already disposed reference is ignored. After this call the reference must not be
// read through.
void DisposeControl(ControlRef control) {
  if (!Valid(control)) return;
  auto& v = control->owner->controls;
  // The event target is disposed of first, because the erase below destroys the record that holds
  // it.
  DisposeEventTarget(control->target);
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& c) { return c.get() == control; }), v.end());
}

// The output is cleared before the checks, so a failed call leaves null in it. When two controls
// share an ID, the first in the window's list is returned.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  if (!ToolboxWindowExists(window) || id == nullptr || outControl == nullptr) return paramErr;
  for (auto& c : window->controls) {
    if (c->id.signature == id->signature && c->id.id == id->id) {
      *outControl = c.get();
      return noErr;
    }
  }
  return errControlNotFound;
}

OSStatus SetControlID(ControlRef control, const ControlID* id) {
  if (!Valid(control) || id == nullptr) return paramErr;
  control->id = *id;
  return noErr;
}
OSStatus GetControlID(ControlRef control, ControlID* id) {
  if (!Valid(control) || id == nullptr) return paramErr;
  *id = control->id;
  return noErr;
}
WindowRef GetControlOwner(ControlRef control) { return Valid(control) ? control->owner : nullptr; }
ControlModelKind GetControlModelKind(ControlRef control) {
  return Valid(control) ? control->kind : ControlModelKind(0);
}
ControlVariant GetControlVariant(ControlRef control) { return Valid(control) ? control->variant : 0; }
void SetControlVariantOf(ControlRef control, ControlVariant variant) {
  if (Valid(control)) control->variant = variant;
}
// Returns a copy of the list, so a caller can add or dispose of controls while it loops over the
// result.
std::vector<ControlRef> GetWindowControls(WindowRef window) {
  std::vector<ControlRef> out;
  if (ToolboxWindowExists(window))
    for (auto& c : window->controls) out.push_back(c.get());
  return out;
}
EventTargetRef GetControlEventTarget(ControlRef control) { return Valid(control) ? control->target : nullptr; }

// A value beyond 16 bits is pinned, not wrapped: 40000 reads as 32767. The stored value keeps its
// full size.
SInt16 GetControlValue(ControlRef control) {
  return Valid(control) ? SInt16(std::clamp<SInt32>(control->value, -32768, 32767)) : 0;
}
void SetControlValue(ControlRef control, SInt16 value) { SetControl32BitValue(control, value); }
SInt32 GetControl32BitValue(ControlRef control) { return Valid(control) ? control->value : 0; }
void SetControl32BitValue(ControlRef control, SInt32 value) {
  if (!Valid(control)) return;
  // The upper limit is raised to the minimum if it lies below it, since std::clamp needs ordered
  // limits. With minimum 5 and maximum 3, any value becomes 5.
  control->value = std::clamp(value, control->minimum, std::max(control->minimum, control->maximum));
  // A radio button that is set clears the others of its group (same signature and group).
  if (control->kind == kControlKindRadioButton && control->value != 0) {
    // The others are written directly, so their own minimum is not applied. A button that is a
    // dialog item leaves its group alone, as the program sets those itself.
    for (auto& c : control->owner->controls)
      if (c.get() != control && c->kind == kControlKindRadioButton &&
          c->id.signature == control->id.signature && c->radioGroup == control->radioGroup &&
          ToolboxDialogItemOf(control) == 0)
        c->value = 0;
  }
}
SInt32 GetControl32BitMinimum(ControlRef control) { return Valid(control) ? control->minimum : 0; }
// Raising the minimum lifts a value that is now too small, so 3 becomes 5 under a minimum of 5.
// The maximum stays as it is.
void SetControl32BitMinimum(ControlRef control, SInt32 minimum) {
  if (!Valid(control)) return;
  control->minimum = minimum;
  control->value = std::max(control->value, minimum);
}
SInt32 GetControl32BitMaximum(ControlRef control) { return Valid(control) ? control->maximum : 0; }
void SetControl32BitMaximum(ControlRef control, SInt32 maximum) {
  if (!Valid(control)) return;
  control->maximum = maximum;
  // The value comes down to the new maximum, but not below the minimum when the two limits cross.
  control->value = std::min(control->value, std::max(control->minimum, maximum));
}
void SetControlMaximum(ControlRef control, SInt16 maximum) { SetControl32BitMaximum(control, maximum); }
void SetControlViewSize(ControlRef control, SInt32 size) {
  if (Valid(control)) control->viewSize = size;
}

// The comma expression sets the flag and then yields noErr. Enabled and active are separate flags,
// and ClickControl needs both before a control acts.
OSStatus EnableControl(ControlRef c) { return Valid(c) ? (c->enabled = true, noErr) : paramErr; }
OSStatus DisableControl(ControlRef c) { return Valid(c) ? (c->enabled = false, noErr) : paramErr; }
Boolean IsControlEnabled(ControlRef c) { return Valid(c) && c->enabled; }
OSStatus ActivateControl(ControlRef c) { return Valid(c) ? (c->active = true, noErr) : paramErr; }
OSStatus DeactivateControl(ControlRef c) { return Valid(c) ? (c->active = false, noErr) : paramErr; }
Boolean IsControlActive(ControlRef c) { return Valid(c) && c->active; }
// A control shown is drawn into its window at once; one hidden leaves no
// title, text or frame of its own behind in its window's drawing.
void ShowControl(ControlRef c) {
  // A control already shown is left alone; drawing it again would add its entries to the display
  // list twice.
  if (!Valid(c) || c->visible) return;
  // The flag is set before drawing because Draw1Control skips hidden controls.
  c->visible = true;
  Draw1Control(c);
  ToolboxNoteWindowChanged(c->owner);
}
void HideControl(ControlRef c) {
  if (!Valid(c) || !c->visible) return;
  c->visible = false;
  // Entries are matched by place, not by control, so this also removes the drawing of another
  // control at the same corner. The loop below draws such a control again.
  ToolboxForgetControlDrawing(c);
  // A shown control in the same place keeps its drawing.
  for (ControlRef other : GetWindowControls(c->owner))
    if (other != c && other->visible && other->bounds.left == c->bounds.left && other->bounds.top == c->bounds.top)
      Draw1Control(other);
}
Boolean IsControlVisible(ControlRef c) { return Valid(c) && c->visible; }
void HiliteControl(ControlRef c, ControlPartCode part) {
  if (Valid(c)) c->hilite = part;
}
ControlPartCode GetControlHilite(ControlRef c) { return Valid(c) ? c->hilite : 0; }

// Returns the pointer it was given. An unknown control gives an empty rectangle, not the buffer's
// old contents.
Rect* GetControlBounds(ControlRef c, Rect* bounds) {
  if (bounds) *bounds = Valid(c) ? c->bounds : Rect{0, 0, 0, 0};
  return bounds;
}
void SetControlBounds(ControlRef c, const Rect* bounds) {
  if (Valid(c) && bounds) c->bounds = *bounds;
}
// Keeps the size and sets only the top left corner: a control from 10 to 30 moved to v = 50 ends
// at 70. It does not redraw, and the old drawing can no longer be found from the new bounds.
void MoveControl(ControlRef c, SInt16 h, SInt16 v) {
  if (!Valid(c)) return;
  Rect& r = c->bounds;
  r = Rect{v, h, SInt16(v + r.bottom - r.top), SInt16(h + r.right - r.left)};
}
void SizeControl(ControlRef c, SInt16 width, SInt16 height) {
  if (!Valid(c)) return;
  c->bounds.right = SInt16(c->bounds.left + width);
  c->bounds.bottom = SInt16(c->bounds.top + height);
}

void SetControlTitle(ControlRef c, ConstStr255Param title) {
  if (Valid(c) && title) c->title = ToolboxPToUTF8(title);
}
// The title is emptied first, so an unknown control yields an empty string.
void GetControlTitle(ControlRef c, Str255 title) {
  if (title == nullptr) return;
  title[0] = 0;
  if (Valid(c)) ToolboxUTF8ToP(c->title, title);
}
OSStatus SetControlTitleWithCFString(ControlRef c, CFStringRef title) {
  if (!Valid(c)) return paramErr;
  c->title = ToolboxCFToUTF8(title);
  return noErr;
}
OSStatus SetControlCommandID(ControlRef c, UInt32 command) {
  return Valid(c) ? (c->command = command, noErr) : paramErr;
}
OSStatus GetControlCommandID(ControlRef c, UInt32* command) {
  if (!Valid(c) || command == nullptr) return paramErr;
  *command = c->command;
  return noErr;
}
SInt32 GetControlReference(ControlRef c) { return Valid(c) ? c->refCon : 0; }
void SetControlReference(ControlRef c, SInt32 data) {
  if (Valid(c)) c->refCon = data;
}

namespace {

// Answers a data request for a value of fixed size. The size is reported even when the buffer is
// null or too short; null makes it a size query, and a short buffer is refused with nothing
// written.
template <typename T>
OSErr Put(const T& v, Size bufferSize, void* buffer, Size* actualSize) {
  if (actualSize) *actualSize = sizeof(T);
  if (buffer == nullptr) return noErr;
  if (bufferSize < Size(sizeof(T))) return paramErr;
  std::memcpy(buffer, &v, sizeof(T));
  return noErr;
}

// Unlike Put, a short buffer is filled as far as it goes. The full length is still reported, so a
// 10-byte text read into 4 bytes copies 4 and reports 10, which shows the caller that it was cut.
OSErr PutBytes(const std::string& s, Size bufferSize, void* buffer, Size* actualSize) {
  if (actualSize) *actualSize = Size(s.size());
  if (buffer != nullptr) std::memcpy(buffer, s.data(), size_t(std::min<Size>(bufferSize, Size(s.size()))));
  return noErr;
}

// Copies only the bytes the type needs and ignores extra ones. On failure the target keeps its old
// value, so callers can read straight into a control's field.
template <typename T>
bool Take(Size size, const void* data, T* out) {
  if (data == nullptr || size < Size(sizeof(T))) return false;
  std::memcpy(out, data, sizeof(T));
  return true;
}

}  // namespace

OSErr SetControlData(ControlRef c, ControlPartCode, OSType tag, Size size, const void* data) {
  // Null data is accepted only with a size of zero, which is how a text or content can be emptied.
  if (!Valid(c) || size < 0 || (data == nullptr && size > 0)) return paramErr;
  const char* p = static_cast<const char*>(data);
  if (tag == kControlEditTextTextTag) {
    if (!IsTextKind(c->kind)) return errDataNotSupported;
    // Goes through the text setter instead of assigning the field, so a static text is redrawn
    // when it changes.
    SetControlTextUTF8(c, std::string(p, size_t(size)));
    return noErr;
  }
  if (tag == kControlEditTextCFStringTag) {
    CFStringRef s = nullptr;
    // Here the data holds a CFStringRef, not characters, so the reference is copied out before its
    // text is converted.
    if (!IsTextKind(c->kind) || !Take(size, data, &s)) return errDataNotSupported;
    SetControlTextUTF8(c, ToolboxCFToUTF8(s));
    return noErr;
  }
  if (tag == kControlEditTextPasswordTag) {
    c->password.assign(p, size_t(size));
    return noErr;
  }
  if (tag == kControlEditTextSelectionTag) return Take(size, data, &c->selection) ? noErr : paramErr;
  if (tag == kControlFontStyleTag) return Take(size, data, &c->font) ? noErr : paramErr;
  if (tag == kControlPushButtonDefaultTag || tag == kControlPushButtonCancelTag) {
    Boolean b = 0;
    if (!Take(size, data, &b)) return paramErr;
    (tag == kControlPushButtonDefaultTag ? c->isDefault : c->isCancel) = b != 0;
    return noErr;
  }
  if (tag == kControlListBoxListHandleTag) return Take(size, data, &c->listHandle) ? noErr : paramErr;
  if (tag == kControlClockLongDateTag) {
    // At least 28 bytes are needed and just the first 28 are kept, as raw bytes that are not
    // interpreted here.
    if (size < 28) return paramErr;
    c->date.assign(p, p + 28);
    return noErr;
  }
  if (tag == kControlContentTag) {
    c->content.assign(p, p + size);
    return noErr;
  }
  if (tag == kControlProgressBarIndeterminateTag) {
    Boolean b = 0;
    if (!Take(size, data, &b)) return paramErr;
    c->indeterminate = b != 0;
    return noErr;
  }
  if (tag == kControlUserPaneDrawProcTag) return Take(size, data, &c->drawProc) ? noErr : paramErr;
  return errDataNotSupported;
}

OSErr GetControlData(ControlRef c, ControlPartCode, OSType tag, Size bufferSize, void* buffer,
                     Size* actualSize) {
  if (!Valid(c)) return paramErr;
  if (tag == kControlEditTextTextTag)
    return IsTextKind(c->kind) ? PutBytes(c->text, bufferSize, buffer, actualSize) : OSErr(errDataNotSupported);
  if (tag == kControlEditTextCFStringTag) {
    if (!IsTextKind(c->kind)) return errDataNotSupported;
    // A size query reports the size of a reference and converts nothing, so no string is made that
    // nobody would receive.
    if (buffer == nullptr) return Put<CFStringRef>(nullptr, bufferSize, buffer, actualSize);
    return Put(ToolboxUTF8ToCF(c->text), bufferSize, buffer, actualSize);
  }
  if (tag == kControlEditTextPasswordTag) return PutBytes(c->password, bufferSize, buffer, actualSize);
  if (tag == kControlEditTextSelectionTag) return Put(c->selection, bufferSize, buffer, actualSize);
  if (tag == kControlFontStyleTag) return Put(c->font, bufferSize, buffer, actualSize);
  if (tag == kControlPushButtonDefaultTag) return Put(Boolean(c->isDefault), bufferSize, buffer, actualSize);
  if (tag == kControlPushButtonCancelTag) return Put(Boolean(c->isCancel), bufferSize, buffer, actualSize);
  if (tag == kControlListBoxListHandleTag) return Put(c->listHandle, bufferSize, buffer, actualSize);
  if (tag == kControlClockLongDateTag)
    return PutBytes(std::string(c->date.begin(), c->date.end()), bufferSize, buffer, actualSize);
  if (tag == kControlContentTag)
    return PutBytes(std::string(c->content.begin(), c->content.end()), bufferSize, buffer, actualSize);
  if (tag == kControlProgressBarIndeterminateTag)
    return Put(Boolean(c->indeterminate), bufferSize, buffer, actualSize);
  if (tag == kControlStaticTextTextHeightTag) {
    SInt16 lines = 1;
    // An estimate with 6 pixels a character and 16 a line, rounded up to whole lines. A width of
    // 100 holds 16 characters, so 40 bytes of text need 3 lines and report 48. Both counts are
    // kept at 1 or more, which avoids a division by zero in a very narrow control.
    int perLine = std::max(1, (c->bounds.right - c->bounds.left) / 6);
    lines = SInt16(std::max<size_t>(1, (c->text.size() + size_t(perLine) - 1) / size_t(perLine)));
    return Put(SInt16(lines * 16), bufferSize, buffer, actualSize);
  }
  if (tag == kControlUserPaneDrawProcTag) return Put(c->drawProc, bufferSize, buffer, actualSize);
  return errDataNotSupported;
}

OSErr GetControlDataSize(ControlRef c, ControlPartCode part, OSType tag, Size* size) {
  // The null buffer turns the read into a size query, so both calls accept the same tags and
  // report the same errors.
  return GetControlData(c, part, tag, 0, nullptr, size);
}

// Adds the control's present look to the display list without removing an earlier one. Code that
// redraws a changed control therefore calls ToolboxForgetControlDrawing first.
void Draw1Control(ControlRef c) {
  if (!Valid(c) || !c->visible || !c->owner->visible) return;
  GrafPtr saved;
  GetPort(&saved);
  SetPort(c->owner);
  // A user pane with a draw procedure draws everything itself, in its window's port. Without one
  // it falls through to the general drawing below.
  if (c->kind == kControlKindUserPane && c->drawProc != nullptr) {
    c->drawProc(c, 0);
  } else {
    TextFont(c->font.font);
    // An explicit size counts only when its flag is set and it is not zero. Otherwise font -2 gets
    // 10 and every other font 12.
    TextSize((c->font.flags & kControlUseSizeMask) && c->font.size ? c->font.size
             : c->font.font == -2                                  ? 10
                                                                   : 12);
    TextFace((c->font.flags & kControlUseFaceMask) ? Style(c->font.style) : normal);
    RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    // ToolboxForgetControlDrawing finds the text again by these offsets, so a change here has to
    // be made there too.
    MoveTo(SInt16(c->bounds.left + 2), SInt16(c->bounds.top + 14));
    if (c->kind == kControlKindStaticText) {
      std::string shown = c->text;
      DialogItemIndex item = ToolboxDialogItemOf(c);
      // For a dialog item the dialog is asked for the text to show, which may differ from the text
      // the control holds.
      if (item > 0) shown = GetDialogItemShownText(GetDialogFromWindow(c->owner), item);
      DrawUTF8Text(shown);
    } else if (c->kind == kControlKindEditText) {
      FrameRect(&c->bounds);
      DrawUTF8Text(c->text);
    } else if (c->kind == kControlKindImageView) {
      // The display back end draws the picture from the view's file.
    } else if (!c->title.empty()) {
      if (c->kind == kControlKindPushButton) FrameRect(&c->bounds);
      DrawUTF8Text(c->title);
    } else {
      FrameRect(&c->bounds);
    }
    // The port's font, size and face go back to plain settings, so later drawing in the window
    // does not inherit this control's style.
    TextFont(0);
    TextSize(12);
    TextFace(normal);
  }
  SetPort(saved);
}

void ToolboxForgetControlDrawing(ControlRef c) {
  if (!Valid(c)) return;
  // The entries are found from the bounds the control has now, so this must run before the control
  // is moved or resized. With top 20 and left 10, a text entry matches at left 12 and bottom 38.
  const Rect b = c->bounds;
  std::erase_if(c->owner->display, [&b](const DrawOp& op) {
    const Rect& r = op.rect;
    // Draw1Control draws a text from (left + 2, top + 14), its box 4 below.
    if (op.kind == DrawOp::kText) return r.left == b.left + 2 && r.bottom == b.top + 18;
    return op.kind == DrawOp::kFrameRect && r.top == b.top && r.left == b.left && r.bottom == b.bottom &&
           r.right == b.right;
  });
  ToolboxNoteWindowChanged(c->owner);
}

// Draws in list order from a copy of the list. Draw1Control checks each control again, so one that
// a draw procedure disposed of is skipped.
void DrawControls(WindowRef window) {
  for (ControlRef c : GetWindowControls(window)) Draw1Control(c);
}

// Plays a whole click: the window gets the press first, then the value changes, then the hit event
// goes out, and last the dialog item or command is told. Handlers run in between, so the control
// is checked again after each.
ControlPartCode ClickControl(ControlRef c, SInt32 popupItem) {
  if (!Valid(c) || !c->visible) return kControlNoPart;
  const bool usable = c->enabled && c->active;
  ControlPartCode part = c->kind == kControlKindCheckBox ? kControlCheckBoxPart : kControlButtonPart;
  // A window that handles the press itself keeps it from the control.
  if (WindowTookMouseDown(c)) return usable && Valid(c) ? part : kControlNoPart;
  // A handler of the mouse-down may have disposed of the control. A disabled or inactive control
  // stops here, after the window has seen the press.
  if (!Valid(c) || !usable) return kControlNoPart;
  // The owner and the item number are fetched before the hit event, since the control may be gone
  // after it.
  WindowRef owner = c->owner;
  DialogItemIndex item = ToolboxDialogItemOf(c);
  if (item == 0) {  // Carbon controls act by themselves; dialog items are the program's to change
    // The value changes before the hit event is sent, so a handler reads the new state. Any value
    // other than zero counts as checked and turns to 0.
    if (c->kind == kControlKindCheckBox) SetControl32BitValue(c, c->value ? 0 : 1);
    if (c->kind == kControlKindRadioButton) SetControl32BitValue(c, 1);
  }
  // Items count from 1, so a popupItem of 0 means that no choice was made and the value stays.
  // This applies to dialog items as well.
  if ((c->kind == kControlKindPopupButton || c->kind == kControlKindTabs ||
       c->kind == kControlKindRadioGroup) && popupItem > 0)
    SetControl32BitValue(c, popupItem);
  SendControlHit(c, part);
  // The click has taken place even if a handler closed the window or removed the control, so the
  // part is still returned, but nothing more is sent.
  if (!ToolboxWindowExists(owner) || !Valid(c)) return part;
  // A dialog item is reported to its dialog and sends no command, even when it has one.
  if (item > 0) {
    HitDialogItem(GetDialogFromWindow(owner), item);
  } else if (c->command != 0) {
    SendCommand(c);
  }
  return part;
}

std::string GetControlTextUTF8(ControlRef c) {
  if (!Valid(c)) return "";
  return IsTextKind(c->kind) ? c->text : c->title;
}

void SetControlTextUTF8(ControlRef c, const std::string& text) {
  if (!Valid(c)) return;
  std::string& held = IsTextKind(c->kind) ? c->text : c->title;
  // The same text again changes nothing, which saves a redraw.
  if (held == text) return;
  held = text;
  // A static text shows its new text in its window at once.
  if (c->kind == kControlKindStaticText && c->visible) {
    // The old text must leave the display list before the new one is drawn, or both would be
    // shown. Other kinds store the text without redrawing.
    ToolboxForgetControlDrawing(c);
    Draw1Control(c);
  }
}

std::vector<std::string> GetControlItemsUTF8(ControlRef c) {
  return Valid(c) ? c->items : std::vector<std::string>{};
}
// For pop-up buttons and tabs the range follows the list: the value is kept within 1 and the
// number of items, so 9 becomes 5 with five items. With an empty list the maximum is 0 but the
// value stays at 1. Other kinds keep their range.
void SetControlItemsUTF8(ControlRef c, const std::vector<std::string>& items) {
  if (!Valid(c)) return;
  c->items = items;
  if (c->kind == kControlKindPopupButton || c->kind == kControlKindTabs) {
    c->minimum = 1;
    c->maximum = SInt32(items.size());
    c->value = std::clamp(c->value, 1, std::max(1, c->maximum));
  }
}
Boolean IsDefaultButton(ControlRef c) { return Valid(c) && c->isDefault; }
