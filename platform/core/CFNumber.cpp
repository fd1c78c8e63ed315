// CFNumber (a 64-bit integer or a double) and the two CFBoolean constants.
#include "CFNumber.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "CFInternal.h"

// Stores a number as either a 64-bit integer or a double, with isFloat telling which field counts.
// CFNumberCreate reduces the requested type to a fixed-width one and widens the input;
// CFNumberGetValue narrows it again through StoreInt or StoreReal and reports whether the value
// survived. Equality goes through CFNumberCompare, so integer 1 equals floating 1.0. The two
// booleans are static constant objects that retain and release leave alone.
struct __CFNumber : CFObject {
  __CFNumber() : CFObject(kCFTypeIDNumber) {}
  bool Equals(const CFObject& other) const override {
    return CFNumberCompare(this, static_cast<const __CFNumber*>(&other), nullptr) == kCFCompareEqualTo;
  }
  CFHashCode Hash() const override {
    return isFloat ? std::hash<double>()(real) : std::hash<SInt64>()(integer);
  }

  bool isFloat = false;            // the value is `real`, else `integer`
  SInt64 integer = 0;              // integer value
  double real = 0;                 // floating value
  CFNumberType type = kCFNumberSInt64Type;  // canonical type it was made with
};

struct __CFBoolean : CFObject {
  constexpr explicit __CFBoolean(bool v) : CFObject(kCFTypeIDBoolean, true), value(v) {}
  bool value;  // the boolean
};

namespace {

// constinit makes these ready before any dynamic initialiser runs, so static objects elsewhere can
// already use them.
constinit __CFBoolean gTrue(true);
constinit __CFBoolean gFalse(false);

__CFNumber* Num(const void* n) { return CFCast<__CFNumber>(n, kCFTypeIDNumber); }

// Maps the C-named types to fixed-width ones, so later switches need only six cases. Other values
// pass through unchanged and land in those switches' defaults.
CFNumberType Canonical(CFNumberType t) {
  switch (t) {
    case kCFNumberCharType: return kCFNumberSInt8Type;
    case kCFNumberShortType: return kCFNumberSInt16Type;
    case kCFNumberIntType: return kCFNumberSInt32Type;
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType: return kCFNumberSInt64Type;
    case kCFNumberFloatType: return kCFNumberFloat32Type;
    case kCFNumberDoubleType: return kCFNumberFloat64Type;
    default: return t;
  }
}

// Copies the bytes instead of dereferencing, so p need not be aligned for T.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The converted value is written even when the result is false. Reading 300 as SInt8 stores 44 and
// returns false, because 44 widened again is not 300; reading 2.5 stores 2 and returns false.
template <class T>
Boolean StoreInt(const __CFNumber* n, void* out) {
  SInt64 v = n->isFloat ? SInt64(n->real) : n->integer;
  T t = static_cast<T>(v);
  std::memcpy(out, &t, sizeof t);
  bool exact = n->isFloat ? (std::trunc(n->real) == n->real && n->real >= double(std::numeric_limits<T>::min()) &&
                             n->real <= double(std::numeric_limits<T>::max()))
                          : SInt64(t) == v;
  return exact;
}

// Exactness is tested by converting back: integer 16777217 read as float stores 16777216 and
// returns false.
template <class T>
Boolean StoreReal(const __CFNumber* n, void* out) {
  T t = static_cast<T>(n->isFloat ? n->real : double(n->integer));
  std::memcpy(out, &t, sizeof t);
  // NaN differs from itself, so it needs its own test to count as exact.
  return n->isFloat ? (double(t) == n->real || std::isnan(n->real)) : SInt64(t) == n->integer;
}

}  // namespace

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;

CFTypeID CFBooleanGetTypeID() { return kCFTypeIDBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const auto* b = CFCast<__CFBoolean>(boolean, kCFTypeIDBoolean);
  return b != nullptr && b->value;
}

CFTypeID CFNumberGetTypeID() { return kCFTypeIDNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  if (valuePtr == nullptr) return nullptr;
  auto* n = new __CFNumber;
  // The canonical type is what CFNumberGetType reports: a number made with kCFNumberIntType
  // answers kCFNumberSInt32Type.
  n->type = Canonical(theType);
  switch (n->type) {
    case kCFNumberSInt8Type: n->integer = Load<SInt8>(valuePtr); break;
    case kCFNumberSInt16Type: n->integer = Load<SInt16>(valuePtr); break;
    case kCFNumberSInt32Type: n->integer = Load<SInt32>(valuePtr); break;
    case kCFNumberSInt64Type: n->integer = Load<SInt64>(valuePtr); break;
    case kCFNumberFloat32Type: n->isFloat = true, n->real = Load<float>(valuePtr); break;
    case kCFNumberFloat64Type: n->isFloat = true, n->real = Load<double>(valuePtr); break;
    default:
      // Deleted directly, since no reference to the object has been given out yet.
      delete n;
      return nullptr;
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  const __CFNumber* n = Num(number);
  return n == nullptr ? 0 : n->type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  const __CFNumber* n = Num(number);
  return n != nullptr && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const __CFNumber* n = Num(number);
  // Here, and for an unknown type, false means that nothing was written, unlike the false of an
  // inexact conversion.
  if (n == nullptr || valuePtr == nullptr) return false;
  switch (Canonical(theType)) {
    case kCFNumberSInt8Type: return StoreInt<SInt8>(n, valuePtr);
    case kCFNumberSInt16Type: return StoreInt<SInt16>(n, valuePtr);
    case kCFNumberSInt32Type: return StoreInt<SInt32>(n, valuePtr);
    case kCFNumberSInt64Type: return StoreInt<SInt64>(n, valuePtr);
    case kCFNumberFloat32Type: return StoreReal<float>(n, valuePtr);
    case kCFNumberFloat64Type: return StoreReal<double>(n, valuePtr);
    default: return false;
  }
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void*) {
  const __CFNumber* a = Num(number);
  const __CFNumber* b = Num(otherNumber);
  // Null or a non-number sorts before every number, and two such references are equal.
  if (a == nullptr || b == nullptr) return a == b ? kCFCompareEqualTo : (a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan);
  // Integer pairs are compared as integers because doubles lose units above 2^53: 9007199254740993
  // and 9007199254740992 would become the same double.
  if (!a->isFloat && !b->isFloat)
    return a->integer < b->integer ? kCFCompareLessThan : (a->integer > b->integer ? kCFCompareGreaterThan : kCFCompareEqualTo);
  // With a floating operand on either side, both are compared as doubles.
  double x = a->isFloat ? a->real : double(a->integer);
  double y = b->isFloat ? b->real : double(b->integer);
  return x < y ? kCFCompareLessThan : (x > y ? kCFCompareGreaterThan : kCFCompareEqualTo);
}
