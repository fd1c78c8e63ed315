// Theme drawing, help tags, fonts by name, copies and region insets.
#include "Appearance.h"

#include <algorithm>
#include <cstring>

#include "MacErrors.h"
#include "MacMemory.h"
#include "Resources.h"
#include "ToolboxInternals.h"
#include "ToolkitDisplay.h"

namespace {

struct HelpTag {
  bool shown = false;  // a tag is displayed
  std::string text;    // its text (UTF-8)
  Rect hotRect{};      // the area it describes
};
HelpTag gTag;  // the one tag on screen (main thread only)

struct FontName {
  const char* name;     // family name
  FMFontFamily family;  // its fixed ID
};
constexpr FontName kFonts[] = {{"Lucida Grande", 1024}, {"Monaco", 4}, {"Geneva", 3},
                               {"Helvetica", 21},       {"Times", 20}, {"Courier", 22}};

std::string RectText(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace

UInt32 GetDblTime() { return kDoubleClickTicks; }

OSStatus HMDisplayTag(HMHelpContentPtr inContent) {
  if (inContent == nullptr) return paramErr;
  const HMHelpContent& c = inContent->content[kHMMinimumContentIndex];
  if (c.contentType != kHMCFStringContent || c.tagCFString == nullptr) return paramErr;
  gTag = HelpTag{true, ToolboxCFToUTF8(c.tagCFString), inContent->absHotRect};
  return noErr;
}

OSStatus HMHideTag() {
  gTag = HelpTag{};
  return noErr;
}

bool GetCurrentHelpTag(std::string* text, Rect* hotRect) {
  if (!gTag.shown) return false;
  if (text) *text = gTag.text;
  if (hotRect) *hotRect = gTag.hotRect;
  return true;
}

FMFontFamily FMGetFontFamilyFromName(ConstStr255Param iName) {
  if (iName == nullptr) return kInvalidFontFamily;
  std::string name(reinterpret_cast<const char*>(iName + 1), iName[0]);
  for (const FontName& f : kFonts)
    if (name == f.name) return f.family;
  return kInvalidFontFamily;
}

std::vector<std::string> GetStandardFontNames() {
  std::vector<std::string> names;
  for (const FontName& f : kFonts) names.emplace_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* dstRect, SInt16 mode, RgnHandle maskRgn) {
  if (srcRect == nullptr || dstRect == nullptr) return;
  ToolboxRecordInPort(DrawOp::kCopyBits, *dstRect, "copy " + RectText(*srcRect), 0);
}

OSStatus DrawThemeButton(const Rect* inBounds, ThemeButtonKind inKind,
                         const ThemeButtonDrawInfo* inNewInfo, const ThemeButtonDrawInfo* inPrevInfo,
                         ThemeEraseUPP inEraseProc, ThemeButtonDrawUPP inLabelProc, UInt32 inUserData) {
  if (inBounds == nullptr || inNewInfo == nullptr) return paramErr;
  ToolboxRecordInPort(DrawOp::kThemeButton, *inBounds,
                      "state " + std::to_string(inNewInfo->state) + " value " + std::to_string(inNewInfo->value),
                      inKind);
  return noErr;
}

OSStatus SetThemeWindowBackground(WindowRef inWindow, ThemeBrush inBrush, Boolean inUpdate) {
  if (!ToolboxWindowExists(inWindow)) return paramErr;
  ToolboxRecord(inWindow, DrawOp{DrawOp::kBackground, inWindow->content, "", 0, 0, normal, {}, {}, inBrush});
  return noErr;
}

OSStatus TrackMouseLocationWithOptions(GrafPtr inPort, UInt32 inOptions, EventTimeout inTimeout,
                                       Point* outPt, UInt32* outModifiers, MouseTrackingResult* outResult) {
  if (outResult == nullptr) return paramErr;
  if (outModifiers) *outModifiers = GetCurrentKeyModifiers();
  if (ToolboxMouseSamplesAhead() == 0) {
    *outResult = kMouseTrackingTimedOut;
    return noErr;
  }
  (void)WaitMouseMoved(Point{0, 0});
  GrafPtr saved = nullptr;
  GetPort(&saved);
  if (inPort != nullptr) SetPort(inPort);
  Point at;
  GetMouse(&at);
  SetPort(saved);
  if (outPt) *outPt = at;
  *outResult = Button() ? kMouseTrackingMouseDragged : kMouseTrackingMouseReleased;
  return noErr;
}

OSStatus TruncateThemeText(CFMutableStringRef ioString, ThemeFontID inFontID, ThemeDrawState inState,
                           SInt16 inPixelWidthLimit, TruncCode inTruncWhere, Boolean* outTruncated) {
  if (ioString == nullptr) return paramErr;
  if (outTruncated) *outTruncated = false;
  CFIndex length = CFStringGetLength(ioString);
  std::vector<UniChar> chars(size_t(length) + 1);
  CFStringGetCharacters(ioString, CFRange{0, length}, chars.data());
  const UniChar kEllipsis = 0x2026;
  // The text kept beside the ellipsis when `keep` units stay.
  auto shorten = [&](CFIndex keep) {
    std::vector<UniChar> out;
    if (inTruncWhere == truncMiddle) {
      CFIndex head = (keep + 1) / 2, tail = keep - head;
      out.assign(chars.begin(), chars.begin() + head);
      out.push_back(kEllipsis);
      out.insert(out.end(), chars.begin() + (length - tail), chars.begin() + length);
    } else {
      out.assign(chars.begin(), chars.begin() + keep);
      out.push_back(kEllipsis);
    }
    return out;
  };
  // With a display the text is measured in the font it is drawn in; else
  // every unit has the fixed width.
  const bool measured = ToolkitCurrentDisplay() != nullptr;
  auto measure = [&](const UniChar* text, CFIndex units) {
    if (!measured) return SInt32(TextWidth(nullptr, 0, SInt16(std::min<CFIndex>(units, 32767))));
    CFStringRef s = CFStringCreateWithCharacters(nullptr, text, units);
    SInt32 w = ToolboxTextWidthUTF8(ToolboxCFToUTF8(s));
    if (s) CFRelease(s);
    return w;
  };
  if (measure(chars.data(), length) <= inPixelWidthLimit) return noErr;
  CFIndex keep = length;  // units kept beside the ellipsis
  for (; keep > 0; --keep) {
    std::vector<UniChar> candidate = shorten(keep);
    if (measure(candidate.data(), CFIndex(candidate.size())) <= inPixelWidthLimit) break;
  }
  std::vector<UniChar> out = shorten(keep);
  CFStringRef replacement = CFStringCreateWithCharacters(nullptr, out.data(), CFIndex(out.size()));
  if (replacement == nullptr) return memFullErr;
  CFStringReplaceAll(ioString, replacement);
  CFRelease(replacement);
  if (outTruncated) *outTruncated = true;
  return noErr;
}

namespace {
constexpr Size kPictureHeaderSize = 10;  // picSize + picFrame
SInt16 ReadBE16(const char* p) { return SInt16(UInt16(UInt8(p[0]) << 8 | UInt8(p[1]))); }
void WriteBE16(char* p, SInt16 v) {
  p[0] = char(UInt16(v) >> 8);
  p[1] = char(UInt16(v) & 0xFF);
}
}  // namespace

PicHandle OpenPicture(const Rect* picFrame) {
  if (picFrame == nullptr) return nullptr;
  Handle h = NewHandle(kPictureHeaderSize);
  if (h == nullptr) return nullptr;
  WriteBE16(*h, SInt16(kPictureHeaderSize));
  WriteBE16(*h + 2, picFrame->top);
  WriteBE16(*h + 4, picFrame->left);
  WriteBE16(*h + 6, picFrame->bottom);
  WriteBE16(*h + 8, picFrame->right);
  return reinterpret_cast<PicHandle>(h);
}

void ClosePicture() {}  // the model records nothing between open and close

void KillPicture(PicHandle pic) { DisposeHandle(reinterpret_cast<Handle>(pic)); }

bool GetPictureFrame(PicHandle pic, Rect* frame) {
  Handle h = reinterpret_cast<Handle>(pic);
  if (h == nullptr || *h == nullptr || GetHandleSize(h) < kPictureHeaderSize || frame == nullptr) return false;
  *frame = Rect{ReadBE16(*h + 2), ReadBE16(*h + 4), ReadBE16(*h + 6), ReadBE16(*h + 8)};
  return true;
}

void DrawPicture(PicHandle myPicture, const Rect* dstRect) {
  Rect frame{};
  if (dstRect == nullptr || !GetPictureFrame(myPicture, &frame)) return;
  ResID id = 0;
  ResType type = 0;
  Str255 name;
  GetResInfo(reinterpret_cast<Handle>(myPicture), &id, &type, name);
  SInt32 resID = ResError() == noErr && type == FourCC("PICT") ? id : 0;
  ToolboxRecordInPort(DrawOp::kPicture, *dstRect, "", resID);
}

OSStatus HIViewAddSubview(HIViewRef inParent, HIViewRef inNewChild) {
  if (!ToolboxControlExists(inParent) || !ToolboxControlExists(inNewChild) || inParent == inNewChild)
    return paramErr;
  WindowRef from = inNewChild->owner, to = inParent->owner;
  if (from == to) return noErr;
  auto& list = from->controls;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == inNewChild; });
  if (it == list.end()) return paramErr;
  ToolboxForgetControlDrawing(inNewChild);
  std::unique_ptr<OpaqueControlRef> moved = std::move(*it);
  list.erase(it);
  moved->owner = to;
  // Its events now go on to its new window, not to the one it left.
  SetEventTargetParent(moved->target, to->target);
  to->controls.push_back(std::move(moved));
  // It is drawn in the window it joined (when both are shown).
  Draw1Control(inNewChild);
  ToolboxNoteWindowChanged(to);
  return noErr;
}
