// HFS+ equality and order of names.
#include <cstring>

#include "HFSUniUtils.h"
#include "UnicodeUtilities.h"

namespace {

// Compares names with the Unicode Utilities' HFS Plus collation, which ignores case, so that names
// match and sort as the file system treats them.
constexpr UCCollateOptions kHFSCollation = UCCollateOptions(kUCCollateTypeHFSExtended)
                                           << kUCCollateTypeShiftBits;

UInt16 Count(const HFSUniStr255* s) { return s->length > 255 ? 255 : s->length; }

}  // namespace

Boolean EqualUniStr(const HFSUniStr255* a, const HFSUniStr255* b, Boolean exact) {
  // Names of different length are unequal even in the inexact test, before any collation.
  if (a->length != b->length) return false;
  UInt16 n = Count(a);
  if (exact) return std::memcmp(a->unicode, b->unicode, n * sizeof(UniChar)) == 0;
  Boolean equivalent = false;
  OSStatus err =
      UCCompareTextNoLocale(kHFSCollation, a->unicode, n, b->unicode, n, &equivalent, nullptr);
  // A failed comparison counts as not equal.
  return err == noErr && equivalent;
}

SInt16 CompareUniStr(const HFSUniStr255* a, const HFSUniStr255* b) {
  Boolean equivalent = false;
  SInt32 order = 0;
  OSStatus err = UCCompareTextNoLocale(kHFSCollation, a->unicode, Count(a), b->unicode, Count(b),
                                       &equivalent, &order);
  // A failure reports "greater" whichever way round the names are given, so it is not a consistent
  // order.
  if (err != noErr) return 1;
  if (equivalent) return 0;
  return order > 0 ? 1 : -1;
}
