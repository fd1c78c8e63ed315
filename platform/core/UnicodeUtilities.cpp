// HFS+ name comparison: ignorable units skipped, case folded, no normalisation.
#include "UnicodeUtilities.h"

#include <unicode/uchar.h>

#include <cstring>
#include <vector>

namespace {

bool IsIgnorable(UniChar u) {
  return (u >= 0x200C && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x206A && u <= 0x206F) || u == 0xFEFF;
}

// Assigned by Unicode 2.0, the repertoire the HFS+ folding covers.
bool InUnicode2(UChar32 c) {
  UVersionInfo age;
  u_charAge(c, age);
  return age[0] != 0 && (age[0] < 2 || (age[0] == 2 && age[1] == 0));
}

// The blocks whose upper-case letters HFS+ folds with the plain lower-case mapping.
bool InFoldedPage(UniChar u) {
  unsigned page = u >> 8;
  return page == 0x00 || page == 0x01 || page == 0x03 || page == 0x04 || page == 0x05 ||
         page == 0xFF;
}

UniChar ComputeFold(UniChar u) {
  if (u == 0) return 0xFFFF;
  if (IsIgnorable(u)) return 0;
  // Georgian capitals fold onto the Mkhedruli letters, as Unicode 2.0 mapped them.
  if (u >= 0x10A0 && u <= 0x10C5) return UniChar(u + 0x30);
  // Roman numerals: the only letter-like symbols folded.
  if (u >= 0x2160 && u <= 0x216F) return UniChar(u + 0x10);
  if (!InFoldedPage(u) || !InUnicode2(u)) return u;
  UChar32 lower = u_tolower(u);
  if (lower == u || lower > 0xFFFF || !InUnicode2(lower)) return u;
  return UniChar(lower);
}

const std::vector<UniChar>& FoldTable() {
  static const std::vector<UniChar> table = [] {
    std::vector<UniChar> t(0x10000);
    for (UInt32 u = 0; u < 0x10000; ++u) t[u] = ComputeFold(UniChar(u));
    return t;
  }();
  return table;
}

// The next folded, non-ignorable unit of a text from *i on, or 0 at its end.
UniChar NextFolded(const std::vector<UniChar>& fold, const UniChar* text, UniCharCount n,
                   UniCharCount* i) {
  while (*i < n) {
    UniChar c = fold[text[(*i)++]];
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

UniChar HFSFoldUnit(UniChar unit) { return FoldTable()[unit]; }

OSStatus UCCompareTextNoLocale(UCCollateOptions options, const UniChar* text1Ptr,
                               UniCharCount text1Length, const UniChar* text2Ptr,
                               UniCharCount text2Length, Boolean* equivalent, SInt32* order) {
  if (options != (UCCollateOptions(kUCCollateTypeHFSExtended) << kUCCollateTypeShiftBits))
    return paramErr;
  if ((text1Ptr == nullptr && text1Length > 0) || (text2Ptr == nullptr && text2Length > 0))
    return paramErr;
  const std::vector<UniChar>& fold = FoldTable();
  UniCharCount i = 0, j = 0;
  SInt32 result = 0;
  for (;;) {
    UniChar c1 = NextFolded(fold, text1Ptr, text1Length, &i);
    UniChar c2 = NextFolded(fold, text2Ptr, text2Length, &j);
    if (c1 != c2) {
      result = c1 < c2 ? -1 : 1;
      break;
    }
    if (c1 == 0) break;
  }
  if (equivalent != nullptr) *equivalent = result == 0;
  if (order != nullptr) *order = result;
  return noErr;
}
