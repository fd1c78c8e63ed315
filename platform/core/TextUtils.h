// Text utilities: length-prefixed strings, number texts, Mac OS Roman, UTF-8 and host names.
//
// Str255 strings are a length byte and up to 255 bytes in the application text
// encoding, which is always Mac OS Roman (0) here. Every routine is reentrant
// and may be called from any thread.
//
// Host names: a name on disk is UTF-8 bytes; an HFSUniStr255 holds UTF-16
// units, converted without normalisation. Bytes that are not well-formed
// UTF-8 map one by one to the lone surrogates U+DC80..U+DCFF and back, so the
// conversion is lossless both ways. ':' in a host name is '/' in an HFS name
// and '/' in an HFS name is ':' on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "MacErrors.h"
#include "MacTypes.h"

// Text encodings (TextEncoding values) the platform knows by name.
enum : TextEncoding {
  kTextEncodingMacRoman = 0,
  kTextEncodingMacJapanese = 1,
  kTextEncodingMacChineseTrad = 2,
  kTextEncodingUnicodeDefault = 0x0100,
  kTextEncodingISOLatin1 = 0x0201,
  kTextEncodingWindowsLatin1 = 0x0500,
  kTextEncodingUS_ASCII = 0x0600,
};

// The encoding of every Str255 of the application: Mac OS Roman (0).
[[nodiscard]] TextEncoding GetApplicationTextEncoding();

// --- Length-prefixed strings ---------------------------------------------

// Copies a C string into a Str255, cut to 255 bytes. src NULL gives an empty string.
void CopyCStringToPascal(const char* src, Str255 dst);
// Copies a Str255 into a C string buffer of at least src[0] + 1 bytes.
void CopyPascalStringToC(ConstStr255Param src, char* dst);
// Same conversions with the argument order of c2pstrcpy/p2cstrcpy.
void c2pstrcpy(Str255 dst, const char* src);
void p2cstrcpy(char* dst, ConstStr255Param src);
// Copies a Str255 (length byte and text).
void PLstrcpy(StringPtr dst, ConstStr255Param src);

// Equality of two Mac OS Roman strings. caseSens false: upper and lower case letters are
// the same. diacSens false: a letter with a diacritical mark equals its base letter
// (é = e, Å = A, ç = c: the first character of its canonical decomposition); letters
// without a decomposition (ø, æ, ß, ı) stay themselves. NULL equals only NULL.
[[nodiscard]] Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSens,
                                  Boolean diacSens);
// Order of two Mac OS Roman strings under the same rules: -1, 0 or 1.
[[nodiscard]] SInt16 RelString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSens,
                               Boolean diacSens);

// Decimal text of theNum, with a leading '-' when negative (every value of a 64-bit long).
void NumToString(long theNum, Str255 theString);
// The number a decimal text stands for, as the Mac computes it: an optional leading '-' or
// '+', then every further byte taken as the digit (byte & 0x0F) without checking that it is
// a digit ("2:" gives 30); the value wraps modulo 2^32 and is returned as a signed 32-bit
// number. An empty string gives 0.
void StringToNum(ConstStr255Param theString, long* theNum);

// --- Mac OS Roman ------------------------------------------------------------

// The Unicode character of a Mac OS Roman byte (all 256 are defined).
[[nodiscard]] UniChar MacRomanToUnicode(UInt8 byte);
// The Mac OS Roman byte of a Unicode character; false when it has none.
[[nodiscard]] bool UnicodeToMacRoman(UniChar ch, UInt8* byte);

// --- UTF-8 and UTF-16 with the lossless escape ------------------------------

// Appends the UTF-16 units of UTF-8 bytes to *out. Each byte of a sequence that is not
// well-formed UTF-8 (bad lead or continuation, overlong form, surrogate, above U+10FFFF,
// truncated) becomes the lone surrogate 0xDC00 + byte.
void UTF8ToUTF16Escaped(const char* bytes, std::size_t len, std::u16string* out);
// Appends the UTF-8 bytes of UTF-16 units to *out; a lone surrogate U+DC80..U+DCFF becomes
// its escaped byte. Returns false (with *out holding what was converted before) when the
// units hold any other lone surrogate, which has no UTF-8 form.
[[nodiscard]] bool UTF16ToUTF8Escaped(const UniChar* units, std::size_t count, std::string* out);

// --- Host names ------------------------------------------------------------

// Converts the bytes of a name on disk into an HFS name: UTF-8 decoded with the escape,
// ':' turned into '/'.
//   noErr            converted
//   bdNamErr         the bytes hold '/' or NUL, which no name on disk can hold
//   errFSNameTooLong more than 255 UTF-16 units (the name cannot be an HFSUniStr255)
// On failure *name is set to the empty name. An empty input gives the empty name.
[[nodiscard]] OSErr HostNameToHFSUniStr255(const char* bytes, std::size_t len, HFSUniStr255* name);
// Converts an HFS name into the bytes of a name on disk: '/' turned into ':', UTF-8 encoded
// with the escape.
//   noErr     converted
//   bdNamErr  the name holds ':' or U+0000, is "." or "..", holds a lone surrogate other than
//             U+DC80..U+DCFF, has a count above 255, or needs more than 255 bytes on disk
//             (the Linux name limit; ENAMETOOLONG maps to the same code)
// On failure *bytes is cleared. The empty name gives the empty string.
[[nodiscard]] OSErr HFSUniStr255ToHostName(const HFSUniStr255& name, std::string* bytes);

// Longest name on disk in bytes.
constexpr std::size_t kHostNameMaxBytes = 255;
