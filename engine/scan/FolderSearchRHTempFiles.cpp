// The names of the copy engine's temporary files, as the walk recognises them.
#include <cstring>
#include <iterator>

#include "FolderSearchRH.h"
#include "Resources.h"

namespace {

constexpr char kBuiltInTempBase[] = "SyncTemp";
// The same name as above in UTF-16 units. The assertion compares only the lengths, so a change of
// letters must be made in both.
constexpr UniChar kBuiltInTempUnits[] = {u'S', u'y', u'n', u'c', u'T', u'e', u'm', u'p'};
static_assert(std::size(kBuiltInTempUnits) == sizeof kBuiltInTempBase - 1);

// Whether `name` is `base` (given as units) followed by 1 to kTempFileNumbers.
bool IsNumberedName(const HFSUniStr255* name, const UniChar* base, UInt16 baseLength) {
  if (baseLength == 0 || name->length <= baseLength) return false;
  if (std::memcmp(name->unicode, base, baseLength * sizeof(UniChar)) != 0) return false;
  const UInt16 digits = UInt16(name->length - baseLength);
  // A leading zero is refused, so each number has one spelling: "SyncTemp7" can match,
  // "SyncTemp07" and "SyncTemp0" cannot.
  if (digits > 2 || name->unicode[baseLength] == u'0') return false;
  int n = 0;
  for (UInt16 i = baseLength; i < name->length; ++i) {
    const UniChar u = name->unicode[i];
    if (u < u'0' || u > u'9') return false;
    n = n * 10 + (u - u'0');
  }
  return n >= 1 && n <= kTempFileNumbers;
}

}  // namespace

static_assert(kTempFileNumbers < 100, "IsNumberedName reads at most two digits");

void GetTempFileBaseName(HFSUniStr255* base) {
  Str255 text{};
  GetIndString(text, 670, 2);
  // Without a resource string the built-in name stands in. Byte 0 of a Pascal string is its
  // length, so the characters start at 1.
  if (text[0] == 0) {
    text[0] = UInt8(std::strlen(kBuiltInTempBase));
    std::memcpy(text + 1, kBuiltInTempBase, text[0]);
  }
  base->length = text[0];
  for (int i = 0; i < text[0]; ++i) base->unicode[i] = text[i + 1];
}

// The built-in name is recognised whatever `base` holds, so files named either way are found; a
// null `base` leaves just the built-in test.
bool IsTempFileName(const HFSUniStr255* name, const HFSUniStr255* base) {
  return IsNumberedName(name, kBuiltInTempUnits, UInt16(std::size(kBuiltInTempUnits))) ||
         (base != nullptr && IsNumberedName(name, base->unicode, base->length));
}
