// CFLocale: ICU's default locale, with "C"/POSIX taken as en_US.
#include "CFLocale.h"

#include <unicode/uloc.h>

#include <string>

#include "CFInternal.h"

// Holds one locale ID in two forms, a std::string for ICU calls and a CFString for callers, both
// filled from ICU's default when CFLocaleCopyCurrent runs. Equality compares the std::string.
struct __CFLocale : CFObject {
  __CFLocale() : CFObject(kCFTypeIDLocale) {}
  ~__CFLocale() override {
    if (identifierString != nullptr) CFRelease(identifierString);
  }
  bool Equals(const CFObject& other) const override {
    return identifier == static_cast<const __CFLocale&>(other).identifier;
  }

  std::string identifier;                // ICU locale ID, such as "en_US"
  CFStringRef identifierString = nullptr;  // the same as a CFString, owned
};

namespace {

std::string CurrentLocaleID() {
  std::string id = uloc_getDefault();
  // A default of "C" therefore becomes "en_US", while "de_DE" passes unchanged.
  if (id.empty() || id == "c" || id == "C" || id == "en_US_POSIX" || id == "root") return "en_US";
  return id;
}

}  // namespace

const char* CFLocaleICUIdentifier(CFLocaleRef locale) {
  const __CFLocale* l = CFCast<__CFLocale>(locale, kCFTypeIDLocale);
  return l == nullptr ? nullptr : l->identifier.c_str();
}

CFTypeID CFLocaleGetTypeID() { return kCFTypeIDLocale; }

CFLocaleRef CFLocaleCopyCurrent() {
  auto* l = new __CFLocale;
  l->identifier = CurrentLocaleID();
  // The locale keeps the reference from this creation and releases it in its destructor, which is
  // why CFLocaleGetIdentifier can lend the string out.
  l->identifierString = CFStringCreateWithCString(nullptr, l->identifier.c_str(), kCFStringEncodingUTF8);
  return l;
}

CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale) {
  const __CFLocale* l = CFCast<__CFLocale>(locale, kCFTypeIDLocale);
  return l == nullptr ? nullptr : l->identifierString;
}
