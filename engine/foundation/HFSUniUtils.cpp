// Copy, append, search and substitution on HFSUniStr255 names.
#include "HFSUniUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Edits and searches counted UTF-16 names in place, without allocating. Source counts go through
// ClampedCount, so a damaged length cannot make a read run past the 255-unit array. Searching
// compares units exactly; UniStrContains adds ASCII case folding by searching upper-cased copies.
// Caret substitution builds its result in a local name and copies it out at the end.
constexpr UInt16 kMaxUnits = 255;
constexpr UniChar kCaret = 0x5E;

UInt16 ClampedCount(const HFSUniStr255* s) { return std::min<UInt16>(s->length, kMaxUnits); }

// Appends one unit when the destination has room below `maximum`.
void AppendUnit(HFSUniStr255* dst, UniChar u, UInt16 maximum) {
  if (dst->length + 1 <= maximum) dst->unicode[dst->length++] = u;
}

// Appends the whole name when it fits below `maximum`; true when appended.
bool AppendWhole(HFSUniStr255* dst, const HFSUniStr255* p, UInt16 maximum) {
  // Checks the room before copying, so a name that does not fit leaves dst unchanged and the
  // caller can fall back to something else.
  UInt16 n = ClampedCount(p);
  if (dst->length + n > maximum) return false;
  std::memcpy(dst->unicode + dst->length, p->unicode, n * sizeof(UniChar));
  dst->length = UInt16(dst->length + n);
  return true;
}

UniChar UpperASCII(UniChar u) { return (u >= 0x61 && u <= 0x7A) ? UniChar(u - 0x20) : u; }

}  // namespace

// Copying a name onto itself moves nothing, but still brings its length down to 255 if it was
// larger.
void CopyUniStr(const HFSUniStr255* src, HFSUniStr255* dst) {
  UInt16 n = ClampedCount(src);
  if (src != dst) std::memmove(dst->unicode, src->unicode, n * sizeof(UniChar));
  dst->length = n;
}

void AppendUniStr(HFSUniStr255* dst, const HFSUniStr255* src) {
  AppendUniStrMax(dst, src, kMaxUnits);
}

void AppendUniStrMax(HFSUniStr255* dst, const HFSUniStr255* src, UInt16 maximum) {
  maximum = std::min(maximum, kMaxUnits);
  // Must come before the subtraction below, which would go negative for a name already past the
  // maximum and wrap to a huge count.
  if (dst->length >= maximum) return;
  // Appends as much as fits: with 250 units in dst, a maximum of 255 and a source of 10, the first
  // 5 are added.
  UInt16 n = std::min<UInt16>(ClampedCount(src), UInt16(maximum - dst->length));
  std::memmove(dst->unicode + dst->length, src->unicode, n * sizeof(UniChar));
  dst->length = UInt16(dst->length + n);
}

// start is 1-based: start 3 and count 2 of "Folder" give "ld". A start of 0 or past the end gives
// an empty name, and a count that is too large stops at the end.
void CopyUniSubstring(HFSUniStr255* dst, const HFSUniStr255* src, UInt16 start, UInt16 count) {
  UInt16 len = ClampedCount(src);
  if (start < 1 || start > len) {
    dst->length = 0;
    return;
  }
  UInt16 n = std::min<UInt16>(count, UInt16(len - start + 1));
  std::memmove(dst->unicode, src->unicode + start - 1, n * sizeof(UniChar));
  dst->length = n;
}

// Only a to z change; accented and other letters stay as they are. Each unit is read before it is
// written, so dst may be src.
void UpperCaseASCIIUniStr(const HFSUniStr255* src, HFSUniStr255* dst) {
  UInt16 n = ClampedCount(src);
  for (UInt16 i = 0; i < n; ++i) dst->unicode[i] = UpperASCII(src->unicode[i]);
  dst->length = n;
}

void SwapUniBytes(void* buffer, ByteCount lengthInBytes) {
  auto* p = static_cast<UInt8*>(buffer);
  // Swaps within each pair, so a last odd byte is left alone.
  for (ByteCount i = 0; i + 1 < lengthInBytes; i += 2) std::swap(p[i], p[i + 1]);
}

UInt16 SwapUInt16(UInt16 value) { return UInt16((value >> 8) | (value << 8)); }

// Returns the 1-based position of the first match. That leaves 0 free for "not found", which is
// also the answer for an empty sought name.
UInt16 FindUniSubstring(const HFSUniStr255* sought, const HFSUniStr255* searched) {
  UInt16 n = ClampedCount(sought);
  UInt16 len = ClampedCount(searched);
  if (n == 0 || n > len) return 0;
  for (UInt16 i = 0; i + n <= len; ++i) {
    if (std::memcmp(searched->unicode + i, sought->unicode, n * sizeof(UniChar)) == 0)
      return UInt16(i + 1);
  }
  return 0;
}

// Ignores case for ASCII letters only. An empty part is not contained in anything, whereas
// UniStrBeginsWith and UniStrEndsWith accept an empty name.
Boolean UniStrContains(const HFSUniStr255* text, const HFSUniStr255* part) {
  if (part->length == 0) return false;
  HFSUniStr255 upperText, upperPart;
  UpperCaseASCIIUniStr(text, &upperText);
  UpperCaseASCIIUniStr(part, &upperPart);
  return FindUniSubstring(&upperPart, &upperText) != 0;
}

Boolean UniStrBeginsWith(const HFSUniStr255* text, const HFSUniStr255* prefix) {
  UInt16 n = ClampedCount(prefix);
  if (n > ClampedCount(text)) return false;
  return std::memcmp(text->unicode, prefix->unicode, n * sizeof(UniChar)) == 0;
}

Boolean UniStrEndsWith(const HFSUniStr255* text, const HFSUniStr255* suffix) {
  UInt16 n = ClampedCount(suffix);
  UInt16 len = ClampedCount(text);
  // Also keeps len - n below from going negative.
  if (n > len) return false;
  return std::memcmp(text->unicode + (len - n), suffix->unicode, n * sizeof(UniChar)) == 0;
}

void SubstituteCaretParams(const HFSUniStr255* tmpl, HFSUniStr255* dst, UInt16 maximum,
                           const HFSUniStr255* p0, const HFSUniStr255* p1,
                           const HFSUniStr255* p2, const HFSUniStr255* p3) {
  maximum = std::min(maximum, kMaxUnits);
  HFSUniStr255 out;  // built apart so that dst may be the template
  out.length = 0;
  UInt16 len = ClampedCount(tmpl);
  for (UInt16 i = 0; i < len; ++i) {
    UniChar u = tmpl->unicode[i];
    // A caret that ends the template is plain text, since no code follows it.
    if (u != kCaret || i + 1 == len) {
      AppendUnit(&out, u, maximum);
      continue;
    }
    // The code unit is consumed with its caret, so in "^^0" the first two units form an unknown
    // code and are kept, and the 0 is then plain text.
    UniChar code = tmpl->unicode[++i];
    const HFSUniStr255* p = code == '0' ? p0 : code == '1' ? p1 : code == '2' ? p2
                                                           : code == '3' ? p3 : nullptr;
    // Falls through to keep the placeholder when the code is unknown, the parameter is NULL or its
    // name does not fit whole.
    if (p != nullptr && AppendWhole(&out, p, maximum)) continue;
    // Caret and code are kept together or dropped together; with room for one unit, neither is
    // written.
    if (out.length + 2 <= maximum) {
      out.unicode[out.length++] = kCaret;
      out.unicode[out.length++] = code;
    }
  }
  CopyUniStr(&out, dst);
}

void SubstituteCaretParams255(const HFSUniStr255* tmpl, HFSUniStr255* dst,
                              const HFSUniStr255* p0, const HFSUniStr255* p1,
                              const HFSUniStr255* p2, const HFSUniStr255* p3) {
  SubstituteCaretParams(tmpl, dst, kMaxUnits, p0, p1, p2, p3);
}
