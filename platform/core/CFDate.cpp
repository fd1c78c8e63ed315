// CFDate and the current absolute time.
#include "CFDate.h"

#include <functional>

#include "CFInternal.h"
#include "ProcessClock.h"

// Holds one double per object, which equality and hashing both use; the current time is the
// process wall clock moved from the 1970 epoch to the 2001 one.
struct __CFDate : CFObject {
  __CFDate() : CFObject(kCFTypeIDDate) {}
  bool Equals(const CFObject& other) const override { return at == static_cast<const __CFDate&>(other).at; }
  CFHashCode Hash() const override { return std::hash<double>()(at); }

  CFAbsoluteTime at = 0;  // seconds since 2001-01-01 00:00:00 UTC
};

CFAbsoluteTime CFAbsoluteTimeGetCurrent() { return ProcessWallSeconds() - kCFAbsoluteTimeIntervalSince1970; }

CFTypeID CFDateGetTypeID() { return kCFTypeIDDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  auto* d = new __CFDate;
  d->at = at;
  return d;
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
  // Null or an object of another type reads as 0, the same value as 2001-01-01 00:00:00 UTC.
  const __CFDate* d = CFCast<__CFDate>(theDate, kCFTypeIDDate);
  return d == nullptr ? 0 : d->at;
}
