// Length-prefixed strings, number texts and Mac OS Roman comparison.
#include "TextUtils.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cstring>

TextEncoding GetApplicationTextEncoding() { return kTextEncodingMacRoman; }

void CopyCStringToPascal(const char* src, Str255 dst) {
  std::size_t n = src == nullptr ? 0 : std::min<std::size_t>(std::strlen(src), 255);
  // Copying before the length byte is stored lets src and dst be the same buffer: dst[0] still
  // holds the first character until memmove has shifted the text up by one.
  std::memmove(dst + 1, src == nullptr ? "" : src, n);
  dst[0] = UInt8(n);
}

void CopyPascalStringToC(ConstStr255Param src, char* dst) {
  // The length is read before the move, which overwrites it when both buffers are the same.
  std::size_t n = src[0];
  std::memmove(dst, src + 1, n);
  dst[n] = '\0';
}

void c2pstrcpy(Str255 dst, const char* src) { CopyCStringToPascal(src, dst); }
void p2cstrcpy(char* dst, ConstStr255Param src) { CopyPascalStringToC(src, dst); }

void PLstrcpy(StringPtr dst, ConstStr255Param src) { std::memmove(dst, src, std::size_t(src[0]) + 1); }

void NumToString(long theNum, Str255 theString) {
  // A 64-bit long needs at most 20 characters, sign included, so to_chars cannot run out of room
  // and its error code is not tested.
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, theNum);
  std::size_t n = std::size_t(res.ptr - buf);
  std::memcpy(theString + 1, buf, n);
  theString[0] = UInt8(n);
}

void StringToNum(ConstStr255Param theString, long* theNum) {
  std::size_t len = theString[0];
  std::size_t i = 1;
  bool negative = false;
  if (len > 0 && (theString[1] == '-' || theString[1] == '+')) {
    negative = theString[1] == '-';
    i = 2;
  }
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1, and
  // "-5" becomes 0xFFFFFFFB, which reads back as -5.
  UInt32 value = 0;
  for (; i <= len; ++i) value = value * 10u + (theString[i] & 0x0Fu);
  if (negative) value = 0u - value;
  *theNum = static_cast<SInt32>(value);
}

namespace {

// The comparison key of each Mac OS Roman byte, one table per (caseSens, diacSens) pair.
using KeyTable = std::array<UniChar, 256>;

// Takes the first code point of the full canonical decomposition, so symbols change as well as
// letters: U+2260 (not equal) becomes '='. If ICU fails, the character is kept.
UniChar StripDiacritic(UniChar u) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  if (U_FAILURE(err)) return u;
  icu::UnicodeString d;
  if (!nfd->getDecomposition(u, d) || d.length() == 0) return u;
  UChar32 base = d.char32At(0);
  return base <= 0xFFFF ? UniChar(base) : u;
}

KeyTable MakeKeys(bool caseSens, bool diacSens) {
  KeyTable t{};
  for (int b = 0; b < 256; ++b) {
    UniChar u = MacRomanToUnicode(UInt8(b));
    // Stripping comes before upper-casing, so with both flags off é goes to e and then to E.
    if (!diacSens) u = StripDiacritic(u);
    if (!caseSens) {
      UChar32 up = u_toupper(u);
      if (up <= 0xFFFF) u = UniChar(up);
    }
    t[b] = u;
  }
  return t;
}

const KeyTable& Keys(bool caseSens, bool diacSens) {
  // Built once, on the first call, with thread-safe initialisation. The order must match the index
  // below: caseSens adds 2 and diacSens adds 1.
  static const std::array<KeyTable, 4> tables = {MakeKeys(false, false), MakeKeys(false, true),
                                                 MakeKeys(true, false), MakeKeys(true, true)};
  return tables[(caseSens ? 2 : 0) + (diacSens ? 1 : 0)];
}

}  // namespace

SInt16 RelString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSens, Boolean diacSens) {
  if (str1 == nullptr || str2 == nullptr) return str1 == str2 ? 0 : (str1 == nullptr ? -1 : 1);
  const KeyTable& keys = Keys(caseSens != 0, diacSens != 0);
  std::size_t n1 = str1[0], n2 = str2[0];
  for (std::size_t i = 1; i <= n1 && i <= n2; ++i) {
    // Keys order by Unicode value, not by Mac byte. Ignoring case folds upwards, so '_' (0x5F)
    // sorts after 'a' (as 'A', 0x41) but before it when case counts (0x61).
    UniChar a = keys[str1[i]], b = keys[str2[i]];
    if (a != b) return a < b ? -1 : 1;
  }
  return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSens, Boolean diacSens) {
  return RelString(str1, str2, caseSens, diacSens) == 0;
}
