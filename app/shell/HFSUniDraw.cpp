// Measuring and drawing names with the text engine's Unicode text box.
#include "HFSUniDraw.h"
#include "MacErrors.h"
#include "MacTextEditor.h"

namespace {

// Measures the first `n` units: the right edge of their bounds.
SInt16 Measure(const HFSUniStr255* name, UInt16 n, SInt16 maxWidth) {
  Rect box{0, 0, 14, maxWidth};
  // Without wrapping the text stays on one line, so its bounds can exceed maxWidth and reveal that
  // it is too long.
  TXNTextBoxOptionsData options{kTXNDontWrapTextMask | kTXNDontDrawTextMask | kTXNUseFontFallBackMask,
                                0, 0, 0, nullptr};
  // A failed measurement gives 0, which counts as fitting and ends the shortening.
  if (TXNDrawUnicodeTextBox(name->unicode, n, &box, nullptr, &options) != noErr) return 0;
  return box.right;
}

void Draw(const HFSUniStr255* name, const Rect* box, OptionBits extra, Fract flushness) {
  // A copy, because the box is moved and the caller's rectangle must stay unchanged.
  Rect r = *box;
  r.top = SInt16(r.top + 1);
  TXNTextBoxOptionsData options{kTXNDontWrapTextMask | kTXNUseFontFallBackMask | extra, flushness,
                                0, 0, nullptr};
  (void)TXNDrawUnicodeTextBox(name->unicode, name->length > 255 ? 255 : name->length, &r, nullptr,
                              &options);
}

}  // namespace

SInt16 TruncateUniStrToWidth(HFSUniStr255* name, SInt16 maxWidth, SInt16* width) {
  UInt16 n = name->length > 255 ? 255 : name->length;
  // Units are dropped from the end one at a time. If each is 7 pixels wide, 20 units in 100 pixels
  // shrink to 14, measuring 98. A single unit may remain wider than maxWidth, so callers can't
  // rely on the limit.
  SInt16 measured = Measure(name, n, maxWidth);
  while (measured > maxWidth && n > 1) measured = Measure(name, --n, maxWidth);
  name->length = n;
  if (width != nullptr) *width = measured;
  return measured;
}

void DrawUniText(const HFSUniStr255* name, const Rect* box) { Draw(name, box, 0, 0); }

void DrawUniTextCentered(const HFSUniStr255* name, const Rect* box) {
  Draw(name, box, kTXNSetFlushnessMask, kATSUCenterAlignment);
}

void DrawUniTextRight(const HFSUniStr255* name, const Rect* box) {
  Draw(name, box, kTXNSetFlushnessMask, kATSUEndAlignment);
}
