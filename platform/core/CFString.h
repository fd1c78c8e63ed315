// CFString: immutable and mutable Unicode strings held as UTF-16 units.
//
// Encodings: Mac OS Roman (0, the application encoding), Mac Japanese (1) and
// Mac Traditional Chinese (2) through ICU's converters, ASCII, ISO Latin 1,
// Windows Latin 1, UTF-16 (host order, or either order with a byte-order mark
// when decoding) and UTF-8. UTF-8 bytes that are not well formed decode with
// the lossless escape of TextUtils.h (one lone surrogate U+DC80..U+DCFF per
// byte) and encode back to the same bytes, so host names and paths survive a
// round trip through a CFString. Any other unmappable character makes a
// conversion fail (NULL or false) unless a loss byte is given.
#pragma once

#include <string>

#include "CFBase.h"
#include "CFData.h"

using CFStringEncoding = UInt32;

enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingMacJapanese = 1,
  kCFStringEncodingMacChineseTrad = 2,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingInvalidId = 0xFFFFFFFFu,
};

using CFStringCompareFlags = CFOptionFlags;
enum : CFStringCompareFlags {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,
  kCFCompareNumerically = 64,
};

[[nodiscard]] CFTypeID CFStringGetTypeID();

// A constant string for a literal: never freed; retain and release do nothing. Equal literals
// give the same object. Safe from any thread.
[[nodiscard]] CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// --- Creating ----------------------------------------------------------------

// From a Str255 in `encoding`; NULL when the bytes cannot be decoded.
[[nodiscard]] CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr,
                                                         CFStringEncoding encoding);
// From a NUL-terminated C string in `encoding`; NULL when it cannot be decoded or cStr is NULL.
[[nodiscard]] CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                    CFStringEncoding encoding);
// From numChars UTF-16 units (copied).
[[nodiscard]] CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars,
                                                       CFIndex numChars);
// From bytes in `encoding`. isExternalRepresentation: a UTF-16 byte-order mark at the start
// chooses the byte order and is dropped (else UTF-16 is big-endian in that case).
[[nodiscard]] CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes,
                                                  CFIndex numBytes, CFStringEncoding encoding,
                                                  Boolean isExternalRepresentation);
[[nodiscard]] CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str,
                                                      CFRange range);
[[nodiscard]] CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
// maxLength 0 means unlimited; appending past a limit is cut at the limit.
[[nodiscard]] CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
[[nodiscard]] CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                                           CFStringRef theString);
// The string in `encoding`, unmappable characters replaced by lossByte (0: fail, NULL), with
// a byte-order mark first for UTF-16.
[[nodiscard]] CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc,
                                                             CFStringRef theString,
                                                             CFStringEncoding encoding,
                                                             UInt8 lossByte);

// --- Reading ---------------------------------------------------------------

[[nodiscard]] CFIndex CFStringGetLength(CFStringRef theString);
[[nodiscard]] UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
// Copies the units of range (which must lie inside the string).
void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
// Pointer to the units of an immutable string, or NULL; valid while the string lives.
[[nodiscard]] const UniChar* CFStringGetCharactersPtr(CFStringRef theString);
// Pointer to the NUL-terminated bytes of an immutable all-ASCII string when `encoding` is
// ASCII-compatible (Mac OS Roman, ASCII, Latin 1, UTF-8); else NULL. Callers fall back to
// CFStringGetCString.
[[nodiscard]] const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
// The whole string as a NUL-terminated C string; false when it does not fit in bufferSize
// bytes (terminator included) or cannot be converted.
[[nodiscard]] Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                         CFStringEncoding encoding);
// The whole string as a Str255 in a buffer of bufferSize bytes (at most 256); false when it
// does not fit or cannot be converted.
[[nodiscard]] Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer,
                                              CFIndex bufferSize, CFStringEncoding encoding);
// Converts the characters of range to bytes. lossByte 0: stop at the first unmappable
// character; else write lossByte for it. isExternalRepresentation: UTF-16 gets a byte-order
// mark. buffer NULL: only count. Stops before a character whose bytes would pass maxBufLen.
// Returns the number of units converted; *usedBufLen (may be NULL) gets the byte count.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean isExternalRepresentation, UInt8* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen);
// Bytes that `length` units can need in `encoding`, without terminator.
[[nodiscard]] CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
[[nodiscard]] CFStringEncoding CFStringGetSystemEncoding();

// Order by UTF-16 unit value; kCFCompareCaseInsensitive compares the case-folded strings.
// Other flags are accepted and ignored.
[[nodiscard]] CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                                 CFStringCompareFlags compareOptions);
[[nodiscard]] Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix);
[[nodiscard]] Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix);

// --- Changing a mutable string --------------------------------------------

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars);
// Appends a C string in `encoding`; nothing when it cannot be decoded.
void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding);
void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr,
                                CFStringEncoding encoding);
void CFStringDelete(CFMutableStringRef theString, CFRange range);
void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement);

// --- Platform helpers (not Mac calls) ------------------------------------------

// The string as UTF-8 with the lossless escape; empty for NULL.
[[nodiscard]] std::string CFStringToStdString(CFStringRef theString);
// The units of the string.
[[nodiscard]] std::u16string CFStringToU16String(CFStringRef theString);
