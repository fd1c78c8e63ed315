// The Unicode text box: measuring and drawing one line into the display list.
#include <algorithm>
#include <string>

#include "CFString.h"
#include "MacTextEditor.h"
#include "QuickDraw.h"
#include "ToolboxInternals.h"
#include "ToolkitDisplay.h"

namespace {

std::string UnitsToUTF8(const UniChar* text, UniCharCount length) {
  CFStringRef s = CFStringCreateWithCharacters(nullptr, text, CFIndex(length));
  std::string out = ToolboxCFToUTF8(s);
  if (s) CFRelease(s);
  return out;
}

}  // namespace

// Either measures or draws. With kTXNDontDrawTextMask it only sets the box's right and bottom
// edges to fit the whole text, and nothing is recorded.
OSStatus TXNDrawUnicodeTextBox(const UniChar* text, UniCharCount length, Rect* box, ATSUStyle style,
                               const TXNTextBoxOptionsData* options) {
  if (box == nullptr || (text == nullptr && length != 0) || length > 0x7FFF) return paramErr;
  OptionBits tags = options ? options->optionTags : 0;
  FontInfo fi;
  GetFontInfo(&fi);
  SInt32 unitWidth = fi.widMax;
  // With a display, widths are those of the font drawn; else a unit is widMax wide.
  const bool measured = ToolkitCurrentDisplay() != nullptr;
  auto widthOf = [&](UniCharCount units) {
    return measured ? SInt32(ToolboxTextWidthUTF8(UnitsToUTF8(text, units))) : SInt32(units) * unitWidth;
  };
  SInt32 width = widthOf(length);
  SInt16 lineHeight = SInt16(fi.ascent + fi.descent + fi.leading + 2);  // size + 4
  if ((tags & kTXNDontDrawTextMask) != 0) {
    box->right = SInt16(box->left + width);
    box->bottom = SInt16(box->top + lineHeight);
    return noErr;
  }
  SInt32 room = box->right - box->left;
  UniCharCount shown = length;
  if ((tags & kTXNDontWrapTextMask) == 0 && width > room) {
    // Text too wide is cut at the end, not carried to a second line. With units 6 wide, a room of
    // 50 shows 8; a negative room shows none.
    shown = UniCharCount(std::max<SInt32>(0, room / std::max<SInt32>(1, unitWidth)));
    // Real fonts have uneven widths, so the division cannot tell what fits; units are dropped from
    // the end until the rest does.
    if (measured) {
      shown = length;
      while (shown > 0 && widthOf(shown) > room) --shown;
    }
  }
  SInt32 shownWidth = widthOf(shown);
  SInt32 offset = 0;
  // Flushness is a fraction with 30 fractional bits, so 1 << 29 centres: 40 spare pixels give an
  // offset of 20. The product needs 64 bits.
  if ((tags & kTXNSetFlushnessMask) != 0 && options != nullptr && room > shownWidth)
    offset = SInt32((SInt64(room - shownWidth) * options->flushness) >> 30);
  Point savedPen;
  GetPen(&savedPen);
  MoveTo(SInt16(box->left + offset), SInt16(box->top + fi.ascent + 2));  // the text's top at the box's top
  if (shown > 0) DrawUTF8Text(UnitsToUTF8(text, shown));
  MoveTo(savedPen.h, savedPen.v);
  return noErr;
}
