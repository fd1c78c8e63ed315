// Conversions between names and CFStrings, and ^0..^3 on CFStrings.
#include <cstring>

#include "HFSUniUtils.h"
#include "TextUtils.h"

namespace {

// Converts between CFStrings and fixed 255-unit names, byte strings and UTF-8. The creating
// routines end in this helper, which gives the same string through out, if wanted, and as the
// result. That is one reference, not two, so the caller releases it once.
CFStringRef Store(CFStringRef s, CFStringRef* out) {
  if (out != nullptr) *out = s;
  return s;
}

}  // namespace

void CFStringToUniStr(CFStringRef s, HFSUniStr255* dst) {
  dst->length = 0;
  if (s == nullptr) return;
  CFIndex n = CFStringGetLength(s);
  if (n > 255) n = 255;
  CFStringGetCharacters(s, CFRangeMake(0, n), dst->unicode);
  dst->length = UInt16(n);
}

CFStringRef UniStrToCFString(const HFSUniStr255* name, CFStringRef* out) {
  return Store(CFStringCreateWithCharacters(nullptr, name->unicode, name->length > 255 ? 255 : name->length),
               out);
}

CFStringRef PStringToCFString(ConstStr255Param s, CFStringRef* out) {
  return Store(CFStringCreateWithPascalString(nullptr, s, GetApplicationTextEncoding()), out);
}

CFStringRef UTF8CStringToCFString(const char* s, CFStringRef* out) {
  return Store(CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8), out);
}

// The buffer gets the whole text or none: a string that does not fit with its terminator leaves it
// empty, not cut.
void CFStringToUTF8CString(CFStringRef s, char* buffer, CFIndex bufferSize) {
  if (bufferSize <= 0) return;
  if (s == nullptr || !CFStringGetCString(s, buffer, bufferSize, kCFStringEncodingUTF8))
    buffer[0] = 0;
}

// Works through 255-unit names, so the template, each parameter and the result are limited to 255
// units. The caller releases the new string.
CFStringRef SubstituteCaretParamsCF(CFStringRef tmpl, CFStringRef p0, CFStringRef p1,
                                    CFStringRef p2, CFStringRef p3) {
  HFSUniStr255 t, p[4], out;
  CFStringToUniStr(tmpl, &t);
  CFStringRef given[4] = {p0, p1, p2, p3};
  for (int i = 0; i < 4; ++i) CFStringToUniStr(given[i], &p[i]);  // NULL: an empty name
  SubstituteCaretParams255(&t, &out, &p[0], &p[1], &p[2], &p[3]);
  return UniStrToCFString(&out, nullptr);
}
