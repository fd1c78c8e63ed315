// The Unicode text box of the text engine: measures and draws one line of
// UTF-16 text in the current port's font, size and face. A character is
// size / 2 pixels wide and a line size + 4 pixels high (QuickDraw.h).
// Main thread only.
#pragma once

#include "MacTypes.h"

using Fixed = SInt32;
using Fract = SInt32;
using OptionBits = UInt32;
using ATSUStyle = void*;

constexpr OptionBits kTXNSetFlushnessMask = 1u << 0;
constexpr OptionBits kTXNSetJustificationMask = 1u << 1;
constexpr OptionBits kTXNDontWrapTextMask = 1u << 2;
constexpr OptionBits kTXNDontDrawTextMask = 1u << 6;
constexpr OptionBits kTXNUseFontFallBackMask = 1u << 9;

constexpr Fract kATSUStartAlignment = 0;
constexpr Fract kATSUCenterAlignment = 0x20000000;  // 0.5
constexpr Fract kATSUEndAlignment = 0x40000000;     // 1.0

struct TXNTextBoxOptionsData {
  OptionBits optionTags;  // kTXN... masks
  Fract flushness;        // with kTXNSetFlushnessMask: 0 left, 0.5 centred, 1.0 right (2.30)
  Fract justification;    // not used by the model
  Fixed rotation;         // not used by the model
  void* options;          // not used by the model
};

// Draws `text` in `box` (the current port, local coordinates): the text's
// top is the box's top, its left the box's left moved by the flushness
// share of the room left over. With kTXNDontDrawTextMask nothing is drawn
// and `box` becomes the text's bounds (right = left + width, bottom = top +
// line height). Without kTXNDontWrapTextMask a text wider than the box is
// cut at the box's right edge. paramErr for a null box or text with a length.
[[nodiscard]] OSStatus TXNDrawUnicodeTextBox(const UniChar* text, UniCharCount length, Rect* box,
                                             ATSUStyle style, const TXNTextBoxOptionsData* options);
