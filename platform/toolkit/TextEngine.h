// Start-up of the text engine: the default font descriptions that text
// objects and text boxes fall back on. The engine is started once per
// process; the model keeps what it was started with so that programs and
// tests can see it. Main thread only.
#pragma once

#include "MacTextEditor.h"
#include "MacTypes.h"
#include "QuickDraw.h"

using TXNInitOptions = OptionBits;

// One default font: for the text encoding `encoding`, use font family
// `fontID` at `pointSize` in `fontStyle`.
struct TXNMacOSPreferredFontDescription {
  UInt32 fontID;          // font family number; 0 is the system font
  Fixed pointSize;        // size in points, 16.16 fixed point
  TextEncoding encoding;  // the text encoding the font is for
  Style fontStyle;        // QuickDraw style bits; normal is plain
};

// Starts the text engine with `iCountDefaultFonts` default fonts (copied;
// the caller keeps its array) and the usage options. paramErr when fonts are
// counted but none are given. A later call replaces the defaults.
[[nodiscard]] OSStatus TXNInitTextension(const TXNMacOSPreferredFontDescription* iDefaultFonts,
                                         ItemCount iCountDefaultFonts, TXNInitOptions iUsageFlags);

// --- the model's state ---------------------------------------------------------

// How many times TXNInitTextension succeeded in this process.
ItemCount TXNInitTextensionCount();
// The default fonts and options of the last successful start: the number of
// fonts, with up to `capacity` copied into `fonts` (which may be NULL);
// `options` may be NULL. 0 before the engine was started.
ItemCount TXNGetTextensionDefaults(TXNMacOSPreferredFontDescription* fonts, ItemCount capacity,
                                   TXNInitOptions* options);
