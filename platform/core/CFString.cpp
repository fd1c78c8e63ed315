// CFString: UTF-16 units with conversions to and from byte encodings.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "CFInternal.h"
#include "TextUtils.h"

// Stores text as UTF-16 units and provides creation, conversion, comparison and editing on top of
// them. Byte input is decoded by CFDecodeBytes and then goes through CFStringCreateFromUnits and
// Freeze, after which the text no longer changes. Mutable strings skip Freeze, and text added to
// them goes through AppendUnits, which applies the length limit. Output in a byte encoding goes
// through CFEncodeUnits. The public functions reach the object through Str, and when that gives
// null they return an empty or failed result or do nothing.
struct __CFString : CFObject {
  __CFString() : CFObject(kCFTypeIDString) {}

  // The cast is unchecked, so other must be a string. Mutability plays no part in equality, and
  // Hash uses the same units, so equal strings hash alike. Editing a mutable string changes its
  // hash.
  bool Equals(const CFObject& other) const override {
    return units == static_cast<const __CFString&>(other).units;
  }
  CFHashCode Hash() const override { return std::hash<std::u16string>()(units); }

  std::u16string units;   // the text
  bool isMutable = false; // made by CFStringCreateMutable...
  CFIndex maxLength = 0;  // mutable only: longest allowed length, 0 = unlimited
  std::string ascii;      // immutable all-ASCII strings: the bytes, for CFStringGetCStringPtr
  bool isAscii = false;   // `ascii` is valid
};

namespace {

__CFString* Str(CFStringRef s) { return CFCast<__CFString>(s, kCFTypeIDString); }

// Finishes an immutable string: records its ASCII form when it has one.
CFStringRef Freeze(__CFString* s) {
  // Also true for an empty string, so CFStringGetCStringPtr can return "" for it.
  s->isAscii = std::all_of(s->units.begin(), s->units.end(), [](char16_t u) { return u < 0x80; });
  if (s->isAscii) s->ascii.assign(s->units.begin(), s->units.end());
  return s;
}

CFStringRef CreateFromBytes(const UInt8* bytes, std::size_t n, CFStringEncoding enc, bool external) {
  std::u16string units;
  if (!CFDecodeBytes(bytes, n, enc, external, &units)) return nullptr;
  return CFStringCreateFromUnits(std::move(units));
}

// Compares with len - location instead of adding, so a huge length cannot overflow: with len 5 and
// location 3, at most 2 units fit. A null string counts as empty here and the range {0, 0} passes,
// which is why callers test Str as well.
bool InRange(CFStringRef s, CFRange r) {
  CFIndex len = CFIndex(CFStringUnits(s).size());
  return r.location >= 0 && r.length >= 0 && r.location <= len && r.length <= len - r.location;
}

// Text beyond maxLength is cut off silently: with a limit of 5 and 3 units present, appending 4
// adds 2. Immutable strings are left as they are.
void AppendUnits(__CFString* s, const char16_t* u, std::size_t n) {
  if (s == nullptr || !s->isMutable) return;
  if (s->maxLength > 0) {
    std::size_t room = std::size_t(s->maxLength) > s->units.size() ? s->maxLength - s->units.size() : 0;
    n = std::min(n, room);
  }
  s->units.append(u, n);
}

// Encodings that write ASCII characters as the same single bytes, so the stored ascii form can be
// handed out unchanged.
bool AsciiCompatible(CFStringEncoding e) {
  return e == kCFStringEncodingMacRoman || e == kCFStringEncodingASCII ||
         e == kCFStringEncodingISOLatin1 || e == kCFStringEncodingUTF8 ||
         e == kCFStringEncodingWindowsLatin1;
}

// The whole string in `enc` without loss; false when a character has no bytes there.
bool EncodeWhole(CFStringRef s, CFStringEncoding enc, std::string* out) {
  const std::u16string& u = CFStringUnits(s);
  return CFEncodeUnits(u.data(), u.size(), enc, 0, false, SIZE_MAX, out) == long(u.size());
}

}  // namespace

CFStringRef CFStringCreateFromUnits(std::u16string units) {
  auto* s = new __CFString;
  s->units = std::move(units);
  return Freeze(s);
}

// The reference points into the object, so it holds only while the string lives and is not edited.
// When Str gives null the result is a shared empty text, so comparisons treat such a string as
// empty.
const std::u16string& CFStringUnits(CFStringRef s) {
  static const std::u16string kEmpty;
  __CFString* str = Str(s);
  return str == nullptr ? kEmpty : str->units;
}

CFTypeID CFStringGetTypeID() { return kCFTypeIDString; }

// Equal literals share one object, which stays in the table for good. The lock is held until the
// new string is complete, so no other thread can receive a half-built one.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
  static std::mutex mutex;
  // Never destroyed: constant strings outlive every static destructor that might use them.
  static auto* table = new std::unordered_map<std::string, __CFString*>;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, fresh] = table->try_emplace(cStr, nullptr);
  if (fresh) {
    auto* s = new __CFString;
    UTF8ToUTF16Escaped(cStr, std::strlen(cStr), &s->units);
    s->isConstant = true;
    Freeze(s);
    it->second = s;
  }
  return it->second;
}

// The first byte of a Pascal string is its length, 0 to 255, and the text follows it.
CFStringRef CFStringCreateWithPascalString(CFAllocatorRef, ConstStr255Param pStr, CFStringEncoding encoding) {
  if (pStr == nullptr) return nullptr;
  return CreateFromBytes(pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  return CreateFromBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0 || (chars == nullptr && numChars > 0)) return nullptr;
  return CFStringCreateFromUnits(std::u16string(reinterpret_cast<const char16_t*>(chars), std::size_t(numChars)));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  if (numBytes < 0 || (bytes == nullptr && numBytes > 0)) return nullptr;
  return CreateFromBytes(bytes, std::size_t(numBytes), encoding, isExternalRepresentation != 0);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  if (Str(str) == nullptr || !InRange(str, range)) return nullptr;
  return CFStringCreateFromUnits(CFStringUnits(str).substr(std::size_t(range.location), std::size_t(range.length)));
}

// An immutable string is shared by adding a reference, since it cannot change; a mutable one is
// copied so that later edits do not show. The caller releases the result either way.
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  __CFString* s = Str(theString);
  if (s == nullptr) return nullptr;
  if (!s->isMutable) return static_cast<CFStringRef>(CFRetain(s));
  return CFStringCreateFromUnits(s->units);
}

// A negative limit becomes 0, meaning unlimited. isAscii stays false, so there are no stored bytes
// that an edit could leave out of date.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength) {
  auto* s = new __CFString;
  s->isMutable = true;
  s->maxLength = std::max<CFIndex>(maxLength, 0);
  return s;
}

// The limit applies to the copied text too, so a longer source is cut. A null source gives an
// empty mutable string, not nullptr.
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef theString) {
  CFMutableStringRef s = CFStringCreateMutable(alloc, maxLength);
  if (Str(theString) != nullptr) CFStringAppend(s, theString);
  return s;
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString,
                                               CFStringEncoding encoding, UInt8 lossByte) {
  if (Str(theString) == nullptr) return nullptr;
  const std::u16string& u = CFStringUnits(theString);
  std::string bytes;
  // Unless every unit was converted the result is nullptr, so a caller does not get data for part
  // of the string.
  if (CFEncodeUnits(u.data(), u.size(), encoding, lossByte, true, SIZE_MAX, &bytes) != long(u.size()))
    return nullptr;
  return CFDataCreate(alloc, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

// Counts UTF-16 units, so a character above U+FFFF counts as 2.
CFIndex CFStringGetLength(CFStringRef theString) {
  __CFString* s = Str(theString);
  return s == nullptr ? 0 : CFIndex(s->units.size());
}

// A bad index gives 0, which only a check against the length tells apart from a real U+0000.
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  __CFString* s = Str(theString);
  if (s == nullptr || idx < 0 || std::size_t(idx) >= s->units.size()) return 0;
  return s->units[std::size_t(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
  if (Str(theString) == nullptr || !InRange(theString, range) || range.length == 0) return;
  // Each unit takes two bytes. The buffer must hold range.length units and gets no terminator.
  std::memcpy(buffer, CFStringUnits(theString).data() + range.location, std::size_t(range.length) * 2);
}

// Mutable strings are refused because an edit may move their storage.
const UniChar* CFStringGetCharactersPtr(CFStringRef theString) {
  __CFString* s = Str(theString);
  if (s == nullptr || s->isMutable) return nullptr;
  return reinterpret_cast<const UniChar*>(s->units.data());
}

// nullptr is an ordinary answer here, for a mutable string, non-ASCII text or an encoding not
// listed in AsciiCompatible. Callers then need CFStringGetCString, which copies.
const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  __CFString* s = Str(theString);
  if (s == nullptr || s->isMutable || !s->isAscii || !AsciiCompatible(encoding)) return nullptr;
  return s->ascii.c_str();
}

// Delivers the whole text or fails: "abc" needs a bufferSize of 4 because of the terminator. A
// usable buffer is emptied first, so after a failure it holds an empty string.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize <= 0) return false;
  buffer[0] = '\0';
  std::string bytes;
  if (Str(theString) == nullptr || !EncodeWhole(theString, encoding, &bytes)) return false;
  if (CFIndex(bytes.size()) + 1 > bufferSize) return false;
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  return true;
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize <= 0) return false;
  buffer[0] = 0;
  std::string bytes;
  if (Str(theString) == nullptr || !EncodeWhole(theString, encoding, &bytes)) return false;
  // The length byte takes one place and cannot count past 255, so a 32-byte buffer holds up to 31
  // bytes of text.
  CFIndex limit = std::min<CFIndex>(bufferSize - 1, 255);
  if (CFIndex(bytes.size()) > limit) return false;
  std::memcpy(buffer + 1, bytes.data(), bytes.size());
  buffer[0] = UInt8(bytes.size());
  return true;
}

// Returns the number of units converted, while *usedBufLen gets the number of bytes. A null buffer
// lifts the limit, so a first call can measure the space needed.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  if (usedBufLen != nullptr) *usedBufLen = 0;
  if (Str(theString) == nullptr || !InRange(theString, range)) return 0;
  std::size_t limit = buffer == nullptr ? SIZE_MAX : std::size_t(std::max<CFIndex>(maxBufLen, 0));
  std::string bytes;
  long done = CFEncodeUnits(CFStringUnits(theString).data() + range.location, std::size_t(range.length),
                            encoding, lossByte, isExternalRepresentation != 0, limit, &bytes);
  if (done < 0) return 0;
  if (buffer != nullptr && !bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  if (usedBufLen != nullptr) *usedBufLen = CFIndex(bytes.size());
  return CFIndex(done);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  switch (encoding) {
    // Three bytes per unit are enough: characters above U+FFFF take four bytes but use two units.
    // A terminator is not included.
    case kCFStringEncodingUTF8: return length * 3;
    case kCFStringEncodingUnicode:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: return length * 2;
    case kCFStringEncodingMacJapanese:
    case kCFStringEncodingMacChineseTrad: return length * 2;
    default: return length;
  }
}

CFStringEncoding CFStringGetSystemEncoding() { return kCFStringEncodingMacRoman; }

// By default the order follows unit values, not a locale, so "Z" (0x5A) comes before "a" (0x61).
// The property-list writer sorts its keys this way. The case-insensitive option compares through
// ICU case folding.
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  const std::u16string& a = CFStringUnits(theString1);
  const std::u16string& b = CFStringUnits(theString2);
  int r;
  if (compareOptions & kCFCompareCaseInsensitive) {
    UErrorCode err = U_ZERO_ERROR;
    r = u_strCaseCompare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), U_FOLD_CASE_DEFAULT, &err);
  } else {
    r = a.compare(b);
  }
  return r < 0 ? kCFCompareLessThan : (r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

// An empty or null prefix matches every string.
Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
  const std::u16string& s = CFStringUnits(theString);
  const std::u16string& p = CFStringUnits(prefix);
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
  const std::u16string& s = CFStringUnits(theString);
  const std::u16string& p = CFStringUnits(suffix);
  // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
  // compare would throw.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  if (Str(appendedString) == nullptr) return;
  std::u16string copy = CFStringUnits(appendedString);  // the string may be appended to itself
  AppendUnits(Str(theString), copy.data(), copy.size());
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars) {
  if (chars == nullptr || numChars <= 0) return;
  AppendUnits(Str(theString), reinterpret_cast<const char16_t*>(chars), std::size_t(numChars));
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return;
  std::u16string units;
  // When decoding fails nothing is appended, not even the part already decoded.
  if (CFDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, false, &units))
    AppendUnits(Str(theString), units.data(), units.size());
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding) {
  if (pStr == nullptr) return;
  std::u16string units;
  if (CFDecodeBytes(pStr + 1, pStr[0], encoding, false, &units))
    AppendUnits(Str(theString), units.data(), units.size());
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
  __CFString* s = Str(theString);
  if (s == nullptr || !s->isMutable || !InRange(theString, range)) return;
  s->units.erase(std::size_t(range.location), std::size_t(range.length));
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
  __CFString* s = Str(theString);
  if (s == nullptr || !s->isMutable || Str(replacement) == nullptr) return;
  // Copied before the clear because replacement may be theString itself. The length limit then
  // applies to the new text alone.
  std::u16string copy = CFStringUnits(replacement);
  s->units.clear();
  AppendUnits(s, copy.data(), copy.size());
}

// Encodes to UTF-8 with '?' as the loss byte; null gives an empty string. The property-list writer
// takes its strings and keys from here.
std::string CFStringToStdString(CFStringRef theString) {
  std::string out;
  if (Str(theString) == nullptr) return out;
  const std::u16string& u = CFStringUnits(theString);
  CFEncodeUnits(u.data(), u.size(), kCFStringEncodingUTF8, '?', false, SIZE_MAX, &out);
  return out;
}

// Returns a copy, which stays usable after theString is edited or released, unlike the reference
// from CFStringUnits.
std::u16string CFStringToU16String(CFStringRef theString) {
  return Str(theString) == nullptr ? std::u16string() : CFStringUnits(theString);
}
