// UTF-8 <-> UTF-16 with one lone surrogate per byte that is not well-formed UTF-8.
#include "TextUtils.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // escape of byte b is kEscapeBase + b (b >= 0x80)

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed sequence at p (at most `left` bytes) and its code point;
// 0 when the bytes there do not start one.
std::size_t DecodeOne(const unsigned char* p, std::size_t left, char32_t* cp) {
  // Read without a check, so `left` must be at least 1.
  unsigned char c = p[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  std::size_t n;
  char32_t min;
  // Leads C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, *cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, *cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, *cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!IsContinuation(p[i])) return 0;
    *cp = (*cp << 6) | (p[i] & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 AF decodes to 0x2F, below the three-byte
  // minimum; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return n;
}

// Does not check for surrogates; the caller has to filter them out first. U+00E9 becomes C3 A9.
void AppendUTF8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void UTF8ToUTF16Escaped(const char* bytes, std::size_t len, std::u16string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // Enough for any input, since no sequence yields more units than it has bytes.
  out->reserve(out->size() + len);
  std::size_t i = 0;
  while (i < len) {
    char32_t cp = 0;
    std::size_t n = DecodeOne(p + i, len - i, &cp);
    if (n == 0) {
      // Just one byte is consumed, so decoding resumes at the next one and a broken lead does not
      // swallow valid text: E2 41 gives U+DCE2, then 'A'. ASCII always decodes, so p[i] is at
      // least 0x80 here.
      out->push_back(char16_t(kEscapeBase + p[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += n;
  }
}

bool UTF16ToUTF8Escaped(const UniChar* units, std::size_t count, std::string* out) {
  out->reserve(out->size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t u = units[i];
    // Pairs are tested before escapes, because the low half of a real pair may itself lie in
    // U+DC80..U+DCFF.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUTF8(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out->push_back(char(u - kEscapeBase));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Also reached for U+DC00..U+DC7F, as bytes below 0x80 are never escaped.
      return false;
    } else {
      AppendUTF8(u, out);
    }
  }
  return true;
}
