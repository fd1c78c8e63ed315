// The object model behind every CF type of the platform (not for use outside platform/core).
//
// Every CF object is a CFObject: an atomic retain count, its type and virtual equality,
// hashing and destruction. Constant objects (CFSTR strings, the booleans) ignore
// retain and release.
#pragma once

#include <atomic>
#include <cstdint>

#include "CFBase.h"

// Type IDs of the platform's CF types.
enum : CFTypeID {
  kCFTypeIDString = 7,
  kCFTypeIDData = 20,
  kCFTypeIDDate = 42,
  kCFTypeIDLocale = 43,
  kCFTypeIDDateFormatter = 44,
  kCFTypeIDNumber = 22,
  kCFTypeIDBoolean = 21,
  kCFTypeIDArray = 19,
  kCFTypeIDDictionary = 18,
  kCFTypeIDUUID = 33,
};

struct CFObject {
  constexpr explicit CFObject(CFTypeID type, bool constant = false) : typeID(type), isConstant(constant) {}
  virtual ~CFObject() = default;
  CFObject(const CFObject&) = delete;
  CFObject& operator=(const CFObject&) = delete;

  // Value equality with an object of the same type (identity by default).
  virtual bool Equals(const CFObject& other) const { return this == &other; }
  virtual CFHashCode Hash() const { return CFHashCode(reinterpret_cast<uintptr_t>(this)); }

  std::atomic<CFIndex> retainCount{1};  // references held; freed when it reaches 0
  const CFTypeID typeID;                // one of the kCFTypeID... values
  bool isConstant = false;              // never freed; retain and release do nothing
};

inline const CFObject* AsObject(CFTypeRef cf) { return static_cast<const CFObject*>(cf); }

// The object behind a reference of a given CF type, checked against its type ID.
template <class T>
T* CFCast(const void* ref, CFTypeID type) {
  auto* obj = const_cast<CFObject*>(static_cast<const CFObject*>(ref));
  return (obj != nullptr && obj->typeID == type) ? static_cast<T*>(obj) : nullptr;
}

// --- Strings and encodings (CFString.cpp, CFStringEncodings.cpp) -----------------

#include <string>

#include "CFString.h"

// A new immutable string holding `units`.
CFStringRef CFStringCreateFromUnits(std::u16string units);
// The units of a string (valid while it lives and is not changed).
const std::u16string& CFStringUnits(CFStringRef s);

// Whether the platform converts this encoding at all.
bool CFEncodingIsSupported(CFStringEncoding encoding);
// Appends the UTF-16 units of bytes in `encoding` to *out; false when they cannot be decoded
// (or the encoding is unknown). external: a UTF-16 byte-order mark chooses the order.
bool CFDecodeBytes(const UInt8* bytes, std::size_t n, CFStringEncoding encoding, bool external,
                   std::u16string* out);
// Appends the bytes of units[0..n) in `encoding` to *out, writing lossByte for a character
// with no bytes there (lossByte 0: stop before it), and stopping before a character whose
// bytes would take *out past maxBytes. external: kCFStringEncodingUnicode starts with a
// byte-order mark. Returns the number of units converted; -1 for an unknown encoding.
long CFEncodeUnits(const char16_t* units, std::size_t n, CFStringEncoding encoding, UInt8 lossByte,
                   bool external, std::size_t maxBytes, std::string* out);

// --- Locales (CFLocale.cpp) --------------------------------------------------------

#include "CFLocale.h"

// ICU's identifier of a locale (owned by the locale), or NULL.
const char* CFLocaleICUIdentifier(CFLocaleRef locale);
