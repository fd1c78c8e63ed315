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
// Both the lookup by name and the list of names read this table, so a new row shows up in both.
// Its order does not matter to callers, since the list is sorted before it is returned.
constexpr FontName kFonts[] = {{"Lucida Grande", 1024}, {"Monaco", 4}, {"Geneva", 3},
                               {"Helvetica", 21},       {"Times", 20}, {"Courier", 22}};

std::string RectText(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace

UInt32 GetDblTime() { return kDoubleClickTicks; }

// Only the minimum content is read. The text is converted into the tag's own string, so the tag
// does not depend on the caller's CFString afterwards. A new tag replaces the old one, and a
// refused call leaves the old one shown.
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
  // A Pascal string has its length in the first byte and no terminator, so the length is passed
  // on. The match below is exact, including case.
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

// Neither bitmap, the mode nor the mask has an effect here; the two rectangles are all that is
// recorded.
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
  // This goes to the given window's list, whichever port is current, and covers the whole content
  // area. The brush travels in the resource ID field.
  ToolboxRecord(inWindow, DrawOp{DrawOp::kBackground, inWindow->content, "", 0, 0, normal, {}, {}, inBrush});
  return noErr;
}

OSStatus TrackMouseLocationWithOptions(GrafPtr inPort, UInt32 inOptions, EventTimeout inTimeout,
                                       Point* outPt, UInt32* outModifiers, MouseTrackingResult* outResult) {
  if (outResult == nullptr) return paramErr;
  // The modifiers are filled in even when the call then times out; outPt is not.
  if (outModifiers) *outModifiers = GetCurrentKeyModifiers();
  if (ToolboxMouseSamplesAhead() == 0) {
    *outResult = kMouseTrackingTimedOut;
    return noErr;
  }
  (void)WaitMouseMoved(Point{0, 0});
  GrafPtr saved = nullptr;
  GetPort(&saved);
  // GetMouse answers in the coordinates of the current port, so inPort is made current just for
  // that call and the caller's port is put back straight after.
  if (inPort != nullptr) SetPort(inPort);
  Point at;
  GetMouse(&at);
  SetPort(saved);
  if (outPt) *outPt = at;
  *outResult = Button() ? kMouseTrackingMouseDragged : kMouseTrackingMouseReleased;
  return noErr;
}

// Tries the whole text first, then ever shorter cuts with an ellipsis until one fits. The string
// is replaced only at the end, so an error leaves it as it was.
OSStatus TruncateThemeText(CFMutableStringRef ioString, ThemeFontID inFontID, ThemeDrawState inState,
                           SInt16 inPixelWidthLimit, TruncCode inTruncWhere, Boolean* outTruncated) {
  if (ioString == nullptr) return paramErr;
  if (outTruncated) *outTruncated = false;
  CFIndex length = CFStringGetLength(ioString);
  // The spare unit keeps the buffer from being empty when the string has no characters.
  std::vector<UniChar> chars(size_t(length) + 1);
  CFStringGetCharacters(ioString, CFRange{0, length}, chars.data());
  const UniChar kEllipsis = 0x2026;
  // The text kept beside the ellipsis when `keep` units stay.
  auto shorten = [&](CFIndex keep) {
    std::vector<UniChar> out;
    if (inTruncWhere == truncMiddle) {
      // The head gets the odd unit: keeping 5 of "abcdefgh" gives a head of 3 and a tail of 2, so
      // "abc", the ellipsis, then "gh".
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
    // TextWidth takes a 16-bit count, so a longer text is measured as 32767 units instead of
    // wrapping to a negative count.
    if (!measured) return SInt32(TextWidth(nullptr, 0, SInt16(std::min<CFIndex>(units, 32767))));
    CFStringRef s = CFStringCreateWithCharacters(nullptr, text, units);
    SInt32 w = ToolboxTextWidthUTF8(ToolboxCFToUTF8(s));
    if (s) CFRelease(s);
    return w;
  };
  if (measure(chars.data(), length) <= inPixelWidthLimit) return noErr;
  CFIndex keep = length;  // units kept beside the ellipsis
  // The ellipsis counts towards the width. With a fixed unit width and room for 5 units, an 8-unit
  // text goes down to keep = 4. If nothing fits, the loop ends at 0 and the ellipsis alone is
  // used, even when it is wider than the limit.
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
// The casts to UInt8 stop a byte above 0x7F from being sign-extended into the other half: FF FE
// reads as 0xFFFE, which is -2.
SInt16 ReadBE16(const char* p) { return SInt16(UInt16(UInt8(p[0]) << 8 | UInt8(p[1]))); }
void WriteBE16(char* p, SInt16 v) {
  p[0] = char(UInt16(v) >> 8);
  p[1] = char(UInt16(v) & 0xFF);
}

// The picture being recorded: what is drawn in its port goes into it, not
// onto the window (as OpenPicture hides the pen).
PicHandle gOpenPicture = nullptr;
// The port that was current when the picture was opened; drawing in other ports is not captured.
WindowRef gOpenPicturePort = nullptr;
std::vector<DrawOp> gPictureOps;

// After the header the model keeps the operations drawn, each as: kind (1
// byte), rectangle (4 x 16 bits), font, size (16 bits each), face (1 byte),
// pen and background colours (6 x 16 bits), resource ID (32 bits), text
// length (16 bits) and text; all big-endian.
void AppendBE(std::string* out, UInt32 v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(char((v >> (8 * i)) & 0xFF));
}
UInt32 ReadBE(const char* p, int bytes) {
  UInt32 v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | UInt8(p[i]);
  return v;
}
// Writes the operations one after another with no count in front, so the reader finds each one
// from the text length of the one before. The field order and widths must stay in step with
// DecodeOps and kOpFixedSize.
std::string EncodeOps(const std::vector<DrawOp>& ops) {
  std::string out;
  for (const DrawOp& op : ops) {
    AppendBE(&out, UInt32(op.kind), 1);
    for (SInt16 v : {op.rect.top, op.rect.left, op.rect.bottom, op.rect.right, op.font, op.size})
      AppendBE(&out, UInt16(v), 2);
    AppendBE(&out, op.face, 1);
    for (UInt16 v : {op.fore.red, op.fore.green, op.fore.blue, op.back.red, op.back.green, op.back.blue})
      AppendBE(&out, v, 2);
    AppendBE(&out, UInt32(op.resourceID), 4);
    // The length field has 16 bits, so a longer text is cut to 65535 bytes and the stored length
    // still matches what follows.
    const size_t n = std::min<size_t>(op.text.size(), 0xFFFF);
    AppendBE(&out, UInt32(n), 2);
    out.append(op.text, 0, n);
  }
  return out;
}
// Kind, then rectangle with font and size, face, colours, resource ID and text length: 32 bytes in
// all, with the length in the last two, at offset 30.
constexpr size_t kOpFixedSize = 1 + 12 + 1 + 12 + 4 + 2;
// The operations stored in a picture; stops at the first incomplete one.
std::vector<DrawOp> DecodeOps(const char* p, size_t size) {
  std::vector<DrawOp> ops;
  size_t at = 0;
  // Since `at` never passes size, the subtraction cannot wrap. Fewer than 32 bytes left means that
  // no whole operation can follow.
  while (size - at >= kOpFixedSize) {
    const char* q = p + at;
    const size_t n = ReadBE(q + kOpFixedSize - 2, 2);
    // The text must fit in what remains: with 40 bytes left it may have at most 8. A kind above
    // kBackground also ends the reading, so the cast below gets no larger value.
    if (size - at - kOpFixedSize < n || ReadBE(q, 1) > DrawOp::kBackground) break;
    DrawOp op{};
    op.kind = DrawOp::Kind(ReadBE(q, 1));
    op.rect = Rect{SInt16(ReadBE(q + 1, 2)), SInt16(ReadBE(q + 3, 2)), SInt16(ReadBE(q + 5, 2)),
                   SInt16(ReadBE(q + 7, 2))};
    op.font = SInt16(ReadBE(q + 9, 2));
    op.size = SInt16(ReadBE(q + 11, 2));
    op.face = Style(ReadBE(q + 13, 1));
    op.fore = RGBColor{UInt16(ReadBE(q + 14, 2)), UInt16(ReadBE(q + 16, 2)), UInt16(ReadBE(q + 18, 2))};
    op.back = RGBColor{UInt16(ReadBE(q + 20, 2)), UInt16(ReadBE(q + 22, 2)), UInt16(ReadBE(q + 24, 2))};
    op.resourceID = SInt32(ReadBE(q + 26, 4));
    op.text.assign(q + kOpFixedSize, n);
    ops.push_back(std::move(op));
    at += kOpFixedSize + n;
  }
  return ops;
}
}  // namespace

// The picture is tested as well as the port, because with no picture open the saved port is null
// and would match a null window.
bool ToolboxPictureOpenFor(WindowRef window) { return gOpenPicture != nullptr && window == gOpenPicturePort; }

// True means the operation was taken into the picture, so the caller can leave the window's
// display list alone.
bool ToolboxRecordIntoOpenPicture(WindowRef window, const DrawOp& op) {
  if (!ToolboxPictureOpenFor(window)) return false;
  gPictureOps.push_back(op);
  return true;
}

// One picture is recorded at a time: opening another drops the operations gathered so far. Until
// ClosePicture runs, the handle holds only the header with the frame.
PicHandle OpenPicture(const Rect* picFrame) {
  if (picFrame == nullptr) return nullptr;
  Handle h = NewHandle(kPictureHeaderSize);
  if (h == nullptr) return nullptr;
  WriteBE16(*h, SInt16(kPictureHeaderSize));
  WriteBE16(*h + 2, picFrame->top);
  WriteBE16(*h + 4, picFrame->left);
  WriteBE16(*h + 6, picFrame->bottom);
  WriteBE16(*h + 8, picFrame->right);
  gOpenPicture = reinterpret_cast<PicHandle>(h);
  GetPort(&gOpenPicturePort);
  gPictureOps.clear();
  return gOpenPicture;
}

void ClosePicture() {
  if (gOpenPicture == nullptr) return;
  Handle h = reinterpret_cast<Handle>(gOpenPicture);
  const std::string data = EncodeOps(gPictureOps);
  // The recording state is cleared before the handle is resized, so the picture counts as closed
  // even when memory runs out. The handle then still holds its header and frame.
  gOpenPicture = nullptr;
  gOpenPicturePort = nullptr;
  gPictureOps.clear();
  if (data.empty()) return;
  SetHandleSize(h, Size(kPictureHeaderSize + data.size()));
  if (MemError() != noErr) return;
  // The handle is dereferenced again here because SetHandleSize may have moved the block.
  std::memcpy(*h + kPictureHeaderSize, data.data(), data.size());
  // picSize keeps the low 16 bits of the size, as a version 1 picture does.
  WriteBE16(*h, SInt16(UInt16((kPictureHeaderSize + data.size()) & 0xFFFF)));
}

void KillPicture(PicHandle pic) { DisposeHandle(reinterpret_cast<Handle>(pic)); }

bool GetPictureFrame(PicHandle pic, Rect* frame) {
  Handle h = reinterpret_cast<Handle>(pic);
  // The size is checked before the frame is read, since the frame takes bytes 2 to 9 of the
  // header.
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
  // ResError must be read right after GetResInfo, before another Resource Manager call changes it.
  // A handle that is not a resource gives an error here and so counts as ID 0.
  SInt32 resID = ResError() == noErr && type == FourCC("PICT") ? id : 0;
  ToolboxRecordInPort(DrawOp::kPicture, *dstRect, "", resID);
  // What the picture holds, moved from its frame to the destination.
  Handle h = reinterpret_cast<Handle>(myPicture);
  const Size size = GetHandleSize(h);
  // A picture from a resource is recorded by its ID alone; only one recorded in memory has its
  // operations played back.
  if (resID != 0 || size <= kPictureHeaderSize) return;
  GrafPtr port = nullptr;
  GetPort(&port);
  if (port == nullptr) return;
  // The contents are moved, not scaled: a frame top of 10 and a destination top of 50 shift every
  // operation down by 40, whatever the size of dstRect.
  const SInt16 dv = SInt16(dstRect->top - frame.top), dh = SInt16(dstRect->left - frame.left);
  // The operations are decoded into a list of their own before the first is recorded, so the loop
  // does not read from the handle.
  for (DrawOp op : DecodeOps(*h + kPictureHeaderSize, size_t(size - kPictureHeaderSize))) {
    op.rect = Rect{SInt16(op.rect.top + dv), SInt16(op.rect.left + dh), SInt16(op.rect.bottom + dv),
                   SInt16(op.rect.right + dh)};
    ToolboxRecord(port, std::move(op));
  }
}

OSStatus HIViewAddSubview(HIViewRef inParent, HIViewRef inNewChild) {
  if (!ToolboxControlExists(inParent) || !ToolboxControlExists(inNewChild) || inParent == inNewChild)
    return paramErr;
  WindowRef from = inNewChild->owner, to = inParent->owner;
  if (from == to) return noErr;
  auto& list = from->controls;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == inNewChild; });
  if (it == list.end()) return paramErr;
  // The old drawing has to go while the control still belongs to the old window, because it is
  // looked for in the owner's display list.
  ToolboxForgetControlDrawing(inNewChild);
  // Ownership is taken out before the slot is erased; erasing first would destroy the control. The
  // object itself does not move, so ControlRefs to it stay good.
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
