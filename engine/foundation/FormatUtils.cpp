// Digit grouping, byte sizes, durations, byte-string substitution and the
// small helpers.
#include "FormatUtils.h"

#include <cstdio>
#include <cstring>

#include "EngineGlobals.h"
#include "ToolboxWrappers.h"

namespace {

// Sets `out` to the C string `s` (at most 255 bytes).
void SetPStr(StringPtr out, const char* s) {
  size_t n = std::strlen(s);
  // The length byte of a Str255 cannot count past 255.
  if (n > 255) n = 255;
  std::memcpy(out + 1, s, n);
  out[0] = UInt8(n);
}

// Wraps the bytes in a temporary Str255, since AppendPStr takes a counted string; more than 255
// bytes are cut.
void AppendChars(StringPtr out, const char* s, size_t n) {
  Str255 piece;
  piece[0] = UInt8(n > 255 ? 255 : n);
  std::memcpy(piece + 1, s, piece[0]);
  AppendPStr(out, piece);
}

void AppendChar(StringPtr out, char c) { AppendChars(out, &c, 1); }

// The decimal text of h (the low 32 bits) with gDecimalSeparator before its
// last two digits; the whole part grouped when `group` is set.
void AppendHundredths(StringPtr out, UInt64 h, bool group) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", UInt32(h));
  size_t n = std::strlen(digits);
  // With a single digit the fraction keeps its leading zero: 5 becomes "0", the separator and
  // "05".
  char frac[3] = {'0', '0', 0};
  if (n >= 2) std::memcpy(frac, digits + n - 2, 2);
  else frac[1] = digits[0];
  Str255 whole;
  whole[0] = 0;
  if (n > 2) AppendChars(whole, digits, n - 2);
  // An empty whole part must still show as "0". AddThousandsSeparators does that itself, so only
  // the ungrouped case needs it here.
  if (group) AddThousandsSeparators(whole);
  else if (whole[0] == 0) SetPStr(whole, "0");
  AppendPStr(out, whole);
  AppendChar(out, gDecimalSeparator);
  AppendChars(out, frac, 2);
}

// Two-digit text of a clock field: a leading "0" for one digit; `cut` keeps
// only two characters of a longer text.
void AppendClockField(StringPtr out, SInt32 v, bool cut) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(v));
  size_t n = std::strlen(text);
  if (n == 1) {
    AppendChar(out, '0');
    AppendChars(out, text, 1);
  } else AppendChars(out, text, cut && n > 2 ? 2 : n);
}

}  // namespace

void AddThousandsSeparators(StringPtr s) {
  if (s[0] == 0) {
    SetPStr(s, "0");
    return;
  }
  Str255 out;
  out[0] = 0;
  size_t i = 1, end = size_t(s[0]) + 1;
  // A sign is not a digit: keep it in front and group only what follows.
  while (i < end && (s[i] == '-' || s[i] == '+')) AppendChar(out, char(s[i++]));
  size_t written = 0;
  for (; i < end; ++i) {
    size_t left = end - i;
    // left counts the digits from this one to the end, so a separator goes before each group of
    // three: in 1234567, before the 2 (6 left) and the 5 (3 left). The written test keeps one from
    // appearing before the first digit, also after a sign.
    if (left % 3 == 0 && written > 0) AppendChar(out, gThousandsSeparator);
    AppendChar(out, char(s[i]));
    ++written;
  }
  std::memcpy(s, out, size_t(out[0]) + 1);
}

void FormatKilobyteSize(UInt64 bytes, StringPtr out) {
  // Rounding by quotient and remainder avoids adding 1023 to bytes, which could overflow near the
  // top of the range. 1025 bytes become 2048 and show as 2.00; 0 stays 0 and gets the zero text.
  FormatByteSize((bytes / 1024 + (bytes % 1024 != 0)) * 1024, out);
}

// Picks the unit by size and works in whole hundredths, so decimals are truncated, not rounded. A
// unit gives way before its number would need four digits: 1022975 bytes show as 998.99 in
// kilobytes, and one byte more as 0.97 in megabytes.
void FormatByteSize(UInt64 n, StringPtr out) {
  out[0] = 0;
  if (n == 0) {
    CopyPStr(gZeroSizeText, out, 255);
    return;
  }
  const UInt8* word;
  if (n < 1024) {
    char text[8];
    std::snprintf(text, sizeof text, "%u", unsigned(n));
    SetPStr(out, text);
    word = gBytesWord;
  } else if (n <= 1022975) {
    // 1536 bytes give 150 hundredths, shown as 1.50. The branch limit keeps the product small.
    AppendHundredths(out, n * 100 / 1024, false);
    word = gKilobytesWord;
  } else {
    UInt64 m;
    if (n <= 1047527424) {
      // Divides down to the unit below the one shown; the division by 1024 further down does the
      // last step and yields the hundredths.
      m = n / 1024;
      word = gMegabytesWord;
    } else {
      m = n / 1048576;
      word = gGigabytesWord;
    }
    AppendHundredths(out, m * 100 / 1024, true);
  }
  AppendChar(out, ' ');
  AppendPStr(out, word);
}

// 3725 seconds split into 1, 2 and 5 and give 01, 02 and 05 around the separators.
void SecondsToHMSString(StringPtr out, SInt32 s) {
  out[0] = 0;
  SInt32 hours = s / 3600;
  SInt32 minutes = (s - hours * 3600) / 60;
  SInt32 seconds = s - hours * 3600 - minutes * 60;
  AppendClockField(out, hours, false);
  AppendChar(out, gTimeSeparator);
  AppendClockField(out, minutes, true);
  AppendChar(out, gTimeSeparator);
  AppendClockField(out, seconds, true);
}

void SubstituteCaretParamsP(StringPtr text, ConstStr255Param p0, ConstStr255Param p1,
                            ConstStr255Param p2, ConstStr255Param p3) {
  Str255 out;
  out[0] = 0;
  unsigned len = text[0];
  for (unsigned i = 1; i <= len; ++i) {
    UInt8 c = text[i];
    // A caret in the last position has no code after it and is copied as an ordinary character.
    if (c != '^' || i == len) {
      if (out[0] < 255) out[++out[0]] = c;
      continue;
    }
    UInt8 code = text[++i];
    ConstStr255Param p = code == '0' ? p0 : code == '1' ? p1 : code == '2' ? p2
                                                        : code == '3' ? p3 : nullptr;
    // A parameter goes in whole or not at all; if it is NULL or too long for the room left, the
    // caret and its code stay in the text. Inserted text is not scanned again, so a "^1" inside p0
    // stays as it is.
    if (p != nullptr && out[0] + p[0] <= 255) {
      AppendPStr(out, p);
    } else if (out[0] + 2 <= 255) {
      out[++out[0]] = '^';
      out[++out[0]] = code;
    }
  }
  // The result is written back only now, because the loop was still reading the template from
  // text.
  std::memcpy(text, out, size_t(out[0]) + 1);
}

Boolean EqualBytes(const void* a, const void* b, SInt32 length) {
  // A zero or negative length counts as equal without reading either pointer.
  return length <= 0 || std::memcmp(a, b, size_t(length)) == 0;
}

void U64ToDecimalCString(UInt64 value, char* out, SInt32 size) {
  if (size <= 0) return;
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are reversed below. The body runs once even for 0, giving
  // "0"; 12345 with size 4 stops after three digits and gives "345".
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < size - 1);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

char* PStringToCStringInPlace(StringPtr s) {
  UInt8 len = s[0];
  if (len < 255) {
    s[len + 1] = 0;
    return reinterpret_cast<char*>(s + 1);
  }
  // A full 255-byte string has no room for the terminator, so the text moves down over the length
  // byte. The start of the C string thus depends on the length: callers must use the returned
  // pointer, not s + 1.
  std::memmove(s, s + 1, len);
  s[len] = 0;
  return reinterpret_cast<char*>(s);
}
