// 'WIND' and 'CNTL' resources and the named control constructors.
#include "WindowResources.h"

#include <cstring>
#include <string>
#include <vector>

#include "MacMemory.h"
#include "Resources.h"
#include "ToolboxInternals.h"

namespace {

// Reads big-endian fields from a resource, failing on a short one.
struct ResourceReader {
  const UInt8* p;  // resource bytes
  size_t size;     // their count
  size_t at = 0;   // next byte
  bool ok = true;  // nothing read past the end
  SInt16 I16() {
    if (at + 2 > size) {
      ok = false;
      return 0;
    }
    // The high byte comes first. Bytes 01 02 give 258, and FF FE give -2 through the cast to
    // SInt16.
    SInt16 v = SInt16(UInt16(p[at] << 8 | p[at + 1]));
    at += 2;
    return v;
  }
  // Two 16-bit reads, high half first. Both halves go through UInt16 so that a low half with its
  // top bit set does not sign-extend into the high one: 00 01 FF FF gives 131071.
  SInt32 I32() {
    UInt16 hi = UInt16(I16()), lo = UInt16(I16());
    return SInt32(UInt32(hi) << 16 | lo);
  }
  Rect R() {
    Rect r;
    r.top = I16();
    r.left = I16();
    r.bottom = I16();
    r.right = I16();
    return r;
  }
  // Copies a length byte and the text after it. `out` is made empty first, so a failed read still
  // leaves a valid string. With 30 bytes and `at` 25, a length of 4 just fits (25 + 1 + 4) and 5
  // fails.
  void P(Str255 out) {
    out[0] = 0;
    if (at >= size || at + 1 + p[at] > size) {
      ok = false;
      return;
    }
    std::memcpy(out, p + at, size_t(p[at]) + 1);
    at += size_t(p[at]) + 1;
  }
};

// Adds to `attributes` and never clears what the caller has set there, such as the close box.
WindowClass ClassOfProc(SInt16 procID, WindowAttributes* attributes) {
  switch (procID) {
    case dBoxProc: return kModalWindowClass;
    case plainDBox:
    case altDBoxProc: return kPlainWindowClass;
    case movableDBoxProc: return kMovableModalWindowClass;
    case documentProc:
    case zoomDocProc:
      *attributes |= kWindowResizableAttribute;
      return kDocumentWindowClass;
    default:
      // 1985 to 2000 are the floating variants. Kinds without a case of their own, such as
      // noGrowDocProc and zoomNoGrow, end as document windows without the resize attribute.
      if (procID >= floatProc && procID < floatProc + 16) return kFloatingWindowClass;
      return kDocumentWindowClass;
  }
}

ControlModelKind KindOfProc(SInt16 procID) {
  // The low four bits are a variant, the rest is the family: 401 is family 400, a pop-up button,
  // with variant 1. Only the push button family uses the variant to choose the kind. An unknown
  // family becomes a user pane.
  switch (procID & ~15) {
    case pushButProc: return (procID & 15) == checkBoxProc   ? kControlKindCheckBox
                             : (procID & 15) == radioButProc ? kControlKindRadioButton
                                                             : kControlKindPushButton;
    case scrollBarProc:
    case kControlScrollBarProc: return kControlKindScrollBar;
    case kControlBevelButtonSmallBevelProc: return kControlKindBevelButton;
    case kControlProgressBarProc: return kControlKindProgressBar;
    case kControlTabLargeProc: return kControlKindTabs;
    case kControlGroupBoxTextTitleProc: return kControlKindGroupBox;
    case kControlClockTimeProc: return kControlKindClock;
    case kControlEditTextProc: return kControlKindEditText;
    case kControlStaticTextProc: return kControlKindStaticText;
    case kControlIconProc: return kControlKindIcon;
    case kControlListBoxProc: return kControlKindListBox;
    case kControlPopupButtonProc: return kControlKindPopupButton;
    default: return kControlKindUserPane;
  }
}

}  // namespace

WindowRef GetNewCWindow(SInt16 windowID, void*, WindowRef behind) {
  Handle h = GetResource(FourCC("WIND"), windowID);
  if (h == nullptr) return nullptr;
  ResourceReader r{reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h))};
  Rect bounds = r.R();
  // The declarators are evaluated left to right, so their order must stay that of the resource
  // fields.
  SInt16 procID = r.I16(), visible = r.I16(), goAway = r.I16();
  SInt32 refCon = r.I32();
  Str255 title;
  r.P(title);
  // A failed read returns zero or an empty string and leaves ok false for good, so this one test
  // covers every field above. It comes before the window is made, so a bad resource leaves no
  // window behind.
  if (!r.ok || bounds.bottom <= bounds.top || bounds.right <= bounds.left) return nullptr;
  WindowAttributes attributes = goAway ? kWindowCloseBoxAttribute : kWindowNoAttributes;
  WindowClass windowClass = ClassOfProc(procID, &attributes);
  WindowRef w = nullptr;
  if (CreateNewWindow(windowClass, attributes, &bounds, &w) != noErr) return nullptr;
  SetWTitle(w, title);
  SetWRefCon(w, refCon);
  if (behind == nullptr) {
    // Behind every other window.
    std::vector<WindowRef> order = GetWindowList();
    // CreateNewWindow has put w in front. Raising the others from the back forward keeps their
    // order: w, A, B becomes B, w, A and then A, B, w. The loop walks a copy because BringToFront
    // changes the real list.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (*it != w) BringToFront(*it);
  }
  // Shown last, so that handlers of the shown event find the title, refCon and order already set.
  if (visible) ShowWindow(w);
  return w;
}

WindowRef GetNewWindow(SInt16 windowID, void* wStorage, WindowRef behind) {
  return GetNewCWindow(windowID, wStorage, behind);
}

ControlRef GetNewControl(SInt16 controlID, WindowRef owningWindow) {
  Handle h = GetResource(FourCC("CNTL"), controlID);
  if (h == nullptr) return nullptr;
  ResourceReader r{reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h))};
  Rect bounds = r.R();
  // The maximum is stored before the minimum, the reverse of the order CreateControl takes them
  // in.
  SInt16 value = r.I16(), visible = r.I16(), maximum = r.I16(), minimum = r.I16(), procID = r.I16();
  SInt32 refCon = r.I32();
  Str255 title;
  r.P(title);
  if (!r.ok) return nullptr;
  ControlRef c = nullptr;
  // Starts at the minimum; the stored value follows once the control exists. The title is set
  // later too, since the resource holds a Pascal string and not a CFString.
  if (CreateControl(owningWindow, &bounds, KindOfProc(procID), nullptr, minimum, minimum, maximum, &c) != noErr)
    return nullptr;
  SetControl32BitValue(c, value);
  SetControlTitle(c, title);
  SetControlReference(c, refCon);
  // KindOfProc drops most variants, so the four bits are kept on the control itself.
  SetControlVariantOf(c, ControlVariant(procID & 15));
  if (!visible) HideControl(c);
  return c;
}

OSStatus CreateRoundButtonControl(WindowRef window, const Rect* boundsRect, ControlRoundButtonSize,
                                  ControlButtonContentInfo* content, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  OSStatus err = CreateControl(window, boundsRect, kControlKindRoundButton, nullptr, 0, 0, 1, outControl);
  // A button without an icon is a success, not an error: err is noErr here when only the content
  // is missing or of another type.
  if (err != noErr || content == nullptr || content->contentType != kControlContentIconRef ||
      content->iconRef == nullptr)
    return err;
  // The 'cont' data: content type, then the icon's type and creator.
  OSType creator = 0, type = 0;
  (void)GetIconRefOwners(content->iconRef, &creator, &type);
  // Written out byte by byte so the layout is big-endian on any processor: 00 84 for the content
  // type 132, then four bytes of type and four of creator.
  const UInt8 data[10] = {0,
                          UInt8(kControlContentIconRef),
                          UInt8(type >> 24), UInt8(type >> 16), UInt8(type >> 8), UInt8(type),
                          UInt8(creator >> 24), UInt8(creator >> 16), UInt8(creator >> 8), UInt8(creator)};
  return SetControlData(*outControl, 0, kControlContentTag, sizeof data, data);
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl) {
  if (outControl) *outControl = nullptr;
  OSStatus err = CreateControl(window, boundsRect, kControlKindStaticText, nullptr, 0, 0, 0, outControl);
  if (err != noErr) return err;
  // The data is the reference itself, so its address and size are passed, not those of the
  // characters. Failing to set the text or the style does not fail the call; the control is
  // returned all the same.
  if (text != nullptr) (void)SetControlData(*outControl, 0, kControlStaticTextCFStringTag, sizeof text, &text);
  if (style != nullptr) (void)SetControlData(*outControl, 0, kControlFontStyleTag, sizeof *style, style);
  return noErr;
}

OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title,
                                 ControlRef* outControl) {
  // The range 0 to 1 with a start of 0 matches the round button's.
  return CreateControl(window, boundsRect, kControlKindPushButton, title, 0, 0, 1, outControl);
}
