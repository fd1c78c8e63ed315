// Byte encodings of CFString: our own tables for Mac OS Roman, ASCII, Latin 1 and the
// Unicode forms; ICU's converters for the Windows and Asian Mac encodings.
#include <unicode/ucnv.h>

#include <memory>

#include "CFInternal.h"
#include "TextUtils.h"

namespace {

// ICU converter name for encodings the platform does not convert itself, or NULL.
// The Mac's Japanese and Traditional Chinese encodings are supersets of Shift-JIS and
// Big5; their Apple-specific extras are not mapped.
const char* ICUName(CFStringEncoding e) {
  // A null name means no ICU converter applies. CFEncodingIsSupported, CFDecodeBytes and
  // CFEncodeUnits all consult this switch, so a case added here enables the encoding in both
  // directions.
  switch (e) {
    case kCFStringEncodingMacJapanese: return "Shift_JIS";
    case kCFStringEncodingMacChineseTrad: return "Big5";
    case kCFStringEncodingWindowsLatin1: return "windows-1252";
    default: return nullptr;
  }
}

// Lets Converter close the ICU handle on every return path, early failures included.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first character it cannot convert.
Converter OpenStrict(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  // ICU's default callbacks substitute a character and report success. With the stop callbacks a
  // bad character surfaces as an error, which DecodeICU and EncodeChar turn into false.
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // ICU calls do nothing when err already holds a failure, so this one check covers both callback
  // settings.
  return U_FAILURE(err) ? nullptr : std::move(c);
}

bool IsUTF16(CFStringEncoding e) {
  return e == kCFStringEncodingUnicode || e == kCFStringEncodingUTF16BE || e == kCFStringEncodingUTF16LE;
}

bool DecodeUTF16(const UInt8* b, std::size_t n, CFStringEncoding e, bool external, std::u16string* out) {
  // An odd byte count cannot be whole units, so it fails before out is touched.
  if (n % 2 != 0) return false;
  bool big = e == kCFStringEncodingUTF16BE;
  if (e == kCFStringEncodingUnicode) {
    big = external;  // without a mark: big-endian when external, else host (little-endian)
    // Only the encoding without a fixed order looks for a mark, whether or not external is set: FE
    // FF 00 41 gives the single unit 0x0041. With UTF16BE or UTF16LE a leading mark stays in the
    // text as a unit.
    if (n >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
      big = b[0] == 0xFE;
      b += 2, n -= 2;
    }
  }
  for (std::size_t i = 0; i < n; i += 2)
    out->push_back(big ? char16_t((b[i] << 8) | b[i + 1]) : char16_t((b[i + 1] << 8) | b[i]));
  return true;
}

bool DecodeICU(const char* name, const UInt8* b, std::size_t n, std::u16string* out) {
  Converter c = OpenStrict(name);
  if (!c) return false;
  // Allows two units per input byte plus the terminator. A longer result would be reported as an
  // error rather than overrun the buffer.
  std::u16string buf(2 * n + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_toUChars(c.get(), buf.data(), int32_t(buf.size()), reinterpret_cast<const char*>(b),
                              int32_t(n), &err);
  if (U_FAILURE(err)) return false;
  // Appends only the converted units, without the terminator, and only after success, so a failed
  // decode leaves out as it was.
  out->append(buf.data(), std::size_t(len));
  return true;
}

// Bytes of one character (count units at u, 1 or 2); false when it has none in encoding e.
bool EncodeChar(const char16_t* u, std::size_t count, CFStringEncoding e, UConverter* icu,
                std::string* bytes) {
  char16_t c = u[0];
  bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  switch (e) {
    case kCFStringEncodingMacRoman: {
      UInt8 b;
      // A surrogate pair never has a Mac Roman byte, hence the count test before the table lookup.
      if (count != 1 || !UnicodeToMacRoman(c, &b)) return false;
      bytes->push_back(char(b));
      return true;
    }
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
      // Both sets are the first code points of Unicode, so the unit value is the byte: 0xE9 passes
      // for Latin 1 (below 0x100) but fails for ASCII (not below 0x80).
      if (count != 1 || c >= (e == kCFStringEncodingASCII ? 0x80 : 0x100)) return false;
      bytes->push_back(char(c));
      return true;
    case kCFStringEncodingUTF8:
      return UTF16ToUTF8Escaped(reinterpret_cast<const UniChar*>(u), count, bytes);
    case kCFStringEncodingUnicode:
    case kCFStringEncodingUTF16LE:
    case kCFStringEncodingUTF16BE:
      // Works unit by unit, so a lone surrogate is written unchanged. 0x0041 becomes 41 00, or 00
      // 41 for UTF16BE.
      for (std::size_t i = 0; i < count; ++i) {
        bool big = e == kCFStringEncodingUTF16BE;
        char hi = char(u[i] >> 8), lo = char(u[i] & 0xFF);
        bytes->push_back(big ? hi : lo);
        bytes->push_back(big ? lo : hi);
      }
      return true;
    default: {
      // A lone surrogate is no character, so it is refused before ICU sees it.
      if (icu == nullptr || (surrogate && count != 2)) return false;
      char buf[16];
      UErrorCode err = U_ZERO_ERROR;
      // The converter is shared by all characters of one CFEncodeUnits call; the reset keeps state
      // from an earlier, perhaps failed, character out of this one.
      ucnv_resetFromUnicode(icu);
      int32_t len = ucnv_fromUChars(icu, buf, sizeof buf, u, int32_t(count), &err);
      if (U_FAILURE(err) || len <= 0) return false;
      bytes->append(buf, std::size_t(len));
      return true;
    }
  }
}

}  // namespace

bool CFEncodingIsSupported(CFStringEncoding e) {
  switch (e) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingUnicode:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      return true;
    default:
      return ICUName(e) != nullptr;
  }
}

// Appends to out. ASCII can fail midway with units already appended, so the contents of out count
// only when the result is true.
bool CFDecodeBytes(const UInt8* b, std::size_t n, CFStringEncoding e, bool external, std::u16string* out) {
  switch (e) {
    case kCFStringEncodingMacRoman:
      for (std::size_t i = 0; i < n; ++i) out->push_back(char16_t(MacRomanToUnicode(b[i])));
      return true;
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
      for (std::size_t i = 0; i < n; ++i) {
        if (e == kCFStringEncodingASCII && b[i] >= 0x80) return false;
        out->push_back(char16_t(b[i]));
      }
      return true;
    case kCFStringEncodingUTF8:
      // The UTF-8 signature is dropped only for external data; otherwise its three bytes are
      // decoded like the rest of the text.
      if (external && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b += 3, n -= 3;
      UTF8ToUTF16Escaped(reinterpret_cast<const char*>(b), n, out);
      return true;
    default:
      if (IsUTF16(e)) return DecodeUTF16(b, n, e, external, out);
      if (const char* name = ICUName(e)) return DecodeICU(name, b, n, out);
      return false;
  }
}

// Returns the units consumed, or -1 when the encoding is unsupported or its converter cannot be
// opened. maxBytes limits the total size of out, including bytes it held before the call.
long CFEncodeUnits(const char16_t* units, std::size_t n, CFStringEncoding e, UInt8 lossByte,
                   bool external, std::size_t maxBytes, std::string* out) {
  if (!CFEncodingIsSupported(e)) return -1;
  Converter icu;
  if (const char* name = ICUName(e)) {
    icu = OpenStrict(name);
    if (!icu) return -1;
  }
  if (external && e == kCFStringEncodingUnicode) {
    // Without room for the whole mark nothing is written and no unit counts as converted.
    if (out->size() + 2 > maxBytes) return 0;
    out->push_back(char(0xFF));  // FEFF in host (little-endian) order
    out->push_back(char(0xFE));
  }
  std::size_t i = 0;
  std::string bytes;
  while (i < n) {
    std::size_t count = 1;
    // A high surrogate followed by a low one is taken as one character, so a pair is never split
    // by the limit or replaced by two loss bytes. D83D DE00 gives a count of 2.
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      count = 2;
    bytes.clear();
    if (!EncodeChar(units + i, count, e, icu.get(), &bytes)) {
      if (lossByte == 0) break;
      bytes.assign(1, char(lossByte));
    }
    // Stops before a character that would not fit whole. Two U+00E9 in UTF-8 need 4 bytes; with
    // maxBytes 3 the first is written and the result is 1.
    if (out->size() + bytes.size() > maxBytes) break;
    out->append(bytes);
    i += count;
  }
  // A result below n means either an unmappable character or a full buffer.
  return long(i);
}
