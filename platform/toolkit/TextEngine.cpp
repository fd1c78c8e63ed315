// The text engine's start-up state.
#include "TextEngine.h"

#include <vector>

#include "MacErrors.h"

namespace {

// What the engine was last started with (main thread only).
struct TextEngineState {
  std::vector<TXNMacOSPreferredFontDescription> fonts;  // default fonts, in the caller's order
  TXNInitOptions options = 0;                           // usage options
  ItemCount starts = 0;                                 // successful starts
};

TextEngineState& State() {
  static TextEngineState state;
  return state;
}

}  // namespace

OSStatus TXNInitTextension(const TXNMacOSPreferredFontDescription* iDefaultFonts, ItemCount iCountDefaultFonts,
                           TXNInitOptions iUsageFlags) {
  if (iCountDefaultFonts > 0 && iDefaultFonts == nullptr) return paramErr;
  TextEngineState& state = State();
  state.fonts.assign(iDefaultFonts, iDefaultFonts + iCountDefaultFonts);
  state.options = iUsageFlags;
  state.starts += 1;
  return noErr;
}

ItemCount TXNInitTextensionCount() { return State().starts; }

ItemCount TXNGetTextensionDefaults(TXNMacOSPreferredFontDescription* fonts, ItemCount capacity,
                                   TXNInitOptions* options) {
  const TextEngineState& state = State();
  if (fonts != nullptr) {
    for (ItemCount i = 0; i < capacity && i < state.fonts.size(); ++i) fonts[i] = state.fonts[i];
  }
  if (options != nullptr) *options = state.options;
  return state.fonts.size();
}
