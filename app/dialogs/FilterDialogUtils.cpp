// Helpers of the filter dialogs.
#include "FilterDialogUtils.h"

#include <cstring>

#include "HFSUniUtils.h"
#include "Menus.h"
#include "Resources.h"

RuleWords GetRuleWords() {
  RuleWords words;
  MenuRef menu = GetMenuHandle(kRuleWordsMenu);
  for (int i = 0; i < 4; ++i) {
    std::string w;
    // A menu with fewer than four items is ignored as a whole; otherwise a single empty word is
    // replaced from the string list on its own.
    if (menu != nullptr && CountMenuItems(menu) >= 4) w = GetMenuItemTextUTF8(menu, MenuItemIndex(i + 1));
    if (w.empty()) w = IndString(kRuleWordTexts, SInt16(i + 1));
    if (w.size() > 31) w.resize(31);
    words[size_t(i)] = w;
  }
  return words;
}

std::string RuleRowText(const FilterRule& rule, SInt16 defaultKind, const RuleWords& words) {
  // The kind falls back twice, to the default and then to 2 if that is out of range too, so the
  // index kind - 1 stays within 0..3. Kind 0 with default 3 takes words[2].
  SInt32 kind = rule.Kind >= 1 && rule.Kind <= 4 ? rule.Kind : defaultKind;
  if (kind < 1 || kind > 4) kind = 2;
  HFSUniStr255 row{};
  UTF8ToUni(words[size_t(kind - 1)] + " \"", &row);
  AppendUniStrMax(&row, &rule.Pattern, 255);
  HFSUniStr255 quote{};
  UTF8ToUni("\"", &quote);
  AppendUniStrMax(&row, &quote, 255);
  return UniToUTF8(row);
}

std::string UniToUTF8(const HFSUniStr255& name) {
  // 255 units need at most 3 bytes each in UTF-8, 765 in all, so the buffer holds the longest
  // name.
  char buffer[1024];
  ByteCount n = UniStrToUTF8Bytes(&name, buffer, sizeof buffer - 1);
  return std::string(buffer, size_t(n));
}

void UTF8ToUni(const std::string& text, HFSUniStr255* out, UInt16 maximum) {
  HFSUniStr255 all{};
  UTF8ToUniStr(text.c_str(), &all);
  if (all.length > maximum) all.length = maximum;
  *out = HFSUniStr255{};
  out->length = all.length;
  std::memcpy(out->unicode, all.unicode, size_t(all.length) * 2);
}

std::string CodeToText(OSType code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = char((code >> (24 - 8 * i)) & 0xFF);
    // Zero bytes become blanks, so code 0 gives four blanks, which TextToCode turns into
    // 0x20202020 and not back into 0.
    s[size_t(i)] = c == 0 ? ' ' : c;
  }
  return s;
}

OSType TextToCode(const std::string& text) {
  OSType code = 0;
  for (size_t i = 0; i < 4; ++i) {
    UInt8 c = i < text.size() ? UInt8(text[i]) : UInt8(' ');
    code = (code << 8) | c;
  }
  return code;
}

std::string IndString(SInt16 list, SInt16 item) {
  Str255 s;
  // Starts as an empty Pascal string, so a look-up that leaves it alone yields empty text.
  s[0] = 0;
  GetIndString(s, list, item);
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

std::string IndStringOr(SInt16 list, SInt16 item, SInt16 fallbackItem) {
  std::string s = IndString(list, item);
  return s.empty() ? IndString(kFilterDialogTexts, fallbackItem) : s;
}

std::string LabelName(int n) { return IndString(kLabelNameTexts, SInt16(n + 1)); }

std::string NumberText(SInt64 n) { return std::to_string(n); }

SInt64 ReadDecimal(const std::string& text, bool* empty) {
  if (empty) *empty = text.empty();
  SInt64 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Further digits are ignored once the value exceeds 100000000000, so it cannot overflow; the
    // largest result is 1000000000009.
    v = v > 100000000000LL ? v : v * 10 + (c - '0');
  }
  return v;
}

std::string TruncateToWidth(const std::string& text, SInt32 width, SInt16 size) {
  HFSUniStr255 units{};
  UTF8ToUni(text, &units);
  // At 9 points a width of 100 gives 200 / 9 = 22 units; longer text keeps 19 of them plus the
  // three dots. When three or fewer fit, the dots stand alone.
  SInt32 fits = size > 0 ? (width * 2) / size : 0;
  if (SInt32(units.length) <= fits) return text;
  units.length = UInt16(fits > 3 ? fits - 3 : 0);
  return UniToUTF8(units) + "...";
}

void UseSmallSystemFont(ControlRef control, SInt16 size) {
  if (control == nullptr) return;
  ControlFontStyleRec style{};
  style.flags = kControlUseFontMask | kControlUseSizeMask;
  style.font = -2;  // the small system font
  style.size = size;
  (void)SetControlData(control, 0, kControlFontStyleTag, sizeof style, &style);
}
