// Conversions between HFSUniStr255 names, Mac OS Roman byte strings, UTF-8
// and C strings. Mac OS Roman is the application text encoding.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

#include "HFSUniUtils.h"

namespace {

constexpr size_t kSharedBufferSize = 1024;
// The one shared C-string buffer; scanning thread only.
char gCStringBuffer[kSharedBufferSize];

// Mac OS Roman to Unicode; Mac OS Roman maps every byte, so this never fails.
int32_t RomanToUnits(const char* src, int32_t srcLen, UniChar* dst, int32_t capacity) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macintosh", &status);
  if (U_FAILURE(status)) return -1;
  int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(dst), capacity, src, srcLen, &status);
  ucnv_close(conv);
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING)
    return std::min(n, capacity);
  return U_FAILURE(status) ? -1 : n;
}

// Unicode to Mac OS Roman; -1 when a unit has no Mac OS Roman form or the
// result does not fit in `capacity` bytes.
int32_t UnitsToRoman(const UniChar* src, int32_t srcLen, char* dst, int32_t capacity) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("macintosh", &status);
  if (U_FAILURE(status)) return -1;
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  int32_t n = ucnv_fromUChars(conv, dst, capacity, reinterpret_cast<const UChar*>(src), srcLen,
                              &status);
  ucnv_close(conv);
  if (U_FAILURE(status) || n > capacity) return -1;
  return n;
}

// Length in UTF-8 bytes of the code point starting at units[i], and how many
// units it takes (a lone surrogate counts as one unit of 3 bytes).
void CodePointAt(const UniChar* units, int32_t count, int32_t i, int32_t* unitLen,
                 int32_t* byteLen) {
  UniChar u = units[i];
  *unitLen = 1;
  if (u < 0x80) *byteLen = 1;
  else if (u < 0x800) *byteLen = 2;
  else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
           units[i + 1] <= 0xDFFF) {
    *unitLen = 2;
    *byteLen = 4;
  } else *byteLen = 3;
}

// UTF-8 of the first units of the name that fit whole in `capacity` bytes.
// Lone surrogates become '?' when `lossByte` is set, else they end the text.
int32_t UnitsToUTF8(const UniChar* units, int32_t count, char* dst, int32_t capacity,
                    bool questionForLoss) {
  int32_t out = 0;
  for (int32_t i = 0; i < count;) {
    int32_t unitLen, byteLen;
    CodePointAt(units, count, i, &unitLen, &byteLen);
    UInt32 cp = units[i];
    bool lone = unitLen == 1 && cp >= 0xD800 && cp <= 0xDFFF;
    if (lone) {
      if (!questionForLoss) return out;
      byteLen = 1;
    }
    if (out + byteLen > capacity) break;
    if (lone) dst[out++] = '?';
    else {
      if (unitLen == 2) cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      if (byteLen == 1) dst[out++] = char(cp);
      else if (byteLen == 2) {
        dst[out++] = char(0xC0 | (cp >> 6));
        dst[out++] = char(0x80 | (cp & 0x3F));
      } else if (byteLen == 3) {
        dst[out++] = char(0xE0 | (cp >> 12));
        dst[out++] = char(0x80 | ((cp >> 6) & 0x3F));
        dst[out++] = char(0x80 | (cp & 0x3F));
      } else {
        dst[out++] = char(0xF0 | (cp >> 18));
        dst[out++] = char(0x80 | ((cp >> 12) & 0x3F));
        dst[out++] = char(0x80 | ((cp >> 6) & 0x3F));
        dst[out++] = char(0x80 | (cp & 0x3F));
      }
    }
    i += unitLen;
  }
  return out;
}

}  // namespace

void UniStrToPString(const HFSUniStr255* name, StringPtr dst) {
  if (dst == nullptr) return;
  if (name == nullptr) {
    dst[0] = 0;
    return;
  }
  char bytes[255];
  int32_t n = UnitsToRoman(name->unicode, std::min<UInt16>(name->length, 255), bytes, 255);
  if (n < 0) return;  // no byte-string form: the destination stays as it was
  dst[0] = UInt8(n);
  std::memcpy(dst + 1, bytes, size_t(n));
}

void UniStrToUTF8PString(const HFSUniStr255* name, StringPtr dst) {
  if (dst == nullptr) return;
  if (name == nullptr) {
    dst[0] = 0;
    return;
  }
  int32_t n = UnitsToUTF8(name->unicode, std::min<UInt16>(name->length, 255),
                          reinterpret_cast<char*>(dst + 1), 255, true);
  dst[0] = UInt8(n);
}

void PStringToUniStr(ConstStr255Param src, HFSUniStr255* dst) {
  int32_t n = RomanToUnits(reinterpret_cast<const char*>(src + 1), src[0], dst->unicode, 255);
  dst->length = n < 0 ? 0 : UInt16(n);
}

const char* UniStrToCString(const HFSUniStr255* name) {
  gCStringBuffer[0] = 0;
  if (name == nullptr) return gCStringBuffer;
  int32_t n = UnitsToRoman(name->unicode, std::min<UInt16>(name->length, 255), gCStringBuffer,
                           kSharedBufferSize - 1);
  gCStringBuffer[n < 0 ? 0 : n] = 0;
  return gCStringBuffer;
}

const char* UniStrToCStr(const HFSUniStr255* name) { return UniStrToCString(name); }

const char* PStringToCString(ConstStr255Param s) {
  std::memcpy(gCStringBuffer, s + 1, s[0]);
  gCStringBuffer[s[0]] = 0;
  return gCStringBuffer;
}

ByteCount UniStrToUTF8Bytes(const HFSUniStr255* name, char* buffer, ByteCount maximum) {
  if (name == nullptr) {
    if (maximum > 0) buffer[0] = 0;
    return 0;
  }
  return ByteCount(UnitsToUTF8(name->unicode, std::min<UInt16>(name->length, 255), buffer,
                               int32_t(std::min<ByteCount>(maximum, 0x7FFFFFFF)), true));
}

void UTF8ToUniStr(const char* utf8, HFSUniStr255* dst) {
  dst->length = 0;
  if (utf8 == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(dst->unicode), 255, &n, utf8, -1, 0xFFFD,
                       nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
      U_SUCCESS(status))
    dst->length = UInt16(std::min(n, 255));
}
