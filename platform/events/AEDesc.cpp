// Descriptors, lists, records, Apple events and coercion.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <unistd.h>

#include "AEInternals.h"
#include "AppleEvents.h"

// Builds, copies, converts and takes apart typed descriptors that own heap storage: plain ones
// hold bytes, lists and records hold keyed child descriptors, and events keep attributes beside
// their items. The put calls first make a private copy of the caller's value, then hand it to
// PutItem or PutKeyed, which take it over. The get calls find a child and send it through
// AECoerceDesc, giving the caller either an independent descriptor to release with AEDisposeDesc
// or bytes in its own buffer. Reading an event parameter also records its key, and the
// missed-keyword attribute is worked out from that record. Result descriptors are overwritten
// without being disposed, so an old value must be released first.
void AEInitializeDesc(AEDesc* desc) {
  if (desc == nullptr) return;
  desc->descriptorType = typeNull;
  desc->dataHandle = nullptr;
}

// Shared builder for byte-holding descriptors. It does not refuse composite types; AECreateDesc
// does that before calling it.
OSErr AEMakePlain(DescType type, const void* data, Size size, AEDesc* out) {
  // Null data is accepted with size 0, which gives an empty value. On paramErr, out is left
  // untouched.
  if (out == nullptr || size < 0 || (data == nullptr && size > 0)) return paramErr;
  AEInitializeDesc(out);
  out->descriptorType = type;
  // A null descriptor has no storage, so any data passed with typeNull is ignored. Other types get
  // storage even for zero bytes, and AECoerceDesc relies on that to tell empty from absent.
  if (type == typeNull) return noErr;
  out->dataHandle = new AEDescStorage;
  const auto* p = static_cast<const UInt8*>(data);
  out->dataHandle->bytes.assign(p, p + size);
  return noErr;
}

OSErr AECreateDesc(DescType type, const void* data, Size size, AEDesc* result) {
  if (AEIsComposite(type)) return paramErr;
  return AEMakePlain(type, data, size, result);
}

// Releases the whole tree, children before the storage that holds them. The descriptor ends as
// typeNull with no handle, so disposing it a second time does nothing.
OSErr AEDisposeDesc(AEDesc* desc) {
  if (desc == nullptr) return noErr;
  if (desc->dataHandle != nullptr) {
    for (auto& [k, d] : desc->dataHandle->items) AEDisposeDesc(&d);
    for (auto& [k, d] : desc->dataHandle->attributes) AEDisposeDesc(&d);
    delete desc->dataHandle;
  }
  AEInitializeDesc(desc);
  return noErr;
}

// Deep copy: nested items and attributes are duplicated recursively, so either tree can be
// disposed without affecting the other. The set of read parameters is not copied. The two
// arguments must be different descriptors, because result is cleared before desc is read.
OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result) {
  if (desc == nullptr || result == nullptr) return paramErr;
  AEInitializeDesc(result);
  result->descriptorType = desc->descriptorType;
  if (desc->dataHandle == nullptr) return noErr;
  auto* s = new AEDescStorage;
  s->bytes = desc->dataHandle->bytes;
  for (const auto& [k, d] : desc->dataHandle->items) {
    AEDesc copy;
    (void)AEDuplicateDesc(&d, &copy);
    s->items.emplace_back(k, copy);
  }
  for (const auto& [k, d] : desc->dataHandle->attributes) {
    AEDesc copy;
    (void)AEDuplicateDesc(&d, &copy);
    s->attributes.emplace_back(k, copy);
  }
  result->dataHandle = s;
  return noErr;
}

// Counts only the descriptor's own bytes. A list made by AECreateList reports 0 however many items
// it has, since they live in a separate vector.
Size AEGetDescDataSize(const AEDesc* desc) {
  if (desc == nullptr || desc->dataHandle == nullptr) return 0;
  return Size(desc->dataHandle->bytes.size());
}

OSErr AEGetDescData(const AEDesc* desc, void* data, Size maximumSize) {
  if (desc == nullptr || data == nullptr || maximumSize < 0) return paramErr;
  if (AEIsComposite(desc->descriptorType)) return errAEWrongDataType;
  // A short buffer gets a truncated copy and still noErr; call AEGetDescDataSize first to learn
  // the full length.
  Size n = std::min(maximumSize, AEGetDescDataSize(desc));
  if (n > 0) std::memcpy(data, desc->dataHandle->bytes.data(), size_t(n));
  return noErr;
}

// ---- Coercion -------------------------------------------------------------------

namespace {

bool IsNumeric(DescType t) {
  return t == typeSInt16 || t == typeSInt32 || t == typeUInt32 || t == typeSInt64 ||
         t == typeBoolean || t == typeTrue || t == typeFalse;
}

// Widens a stored number to 64 bits so that one range check in WriteNumber serves every source
// type. The byte count must match the type exactly, so a typeSInt32 holding 2 bytes fails. For
// typeTrue and typeFalse the type itself is the value and the bytes are not looked at.
bool ReadNumber(DescType t, const std::vector<UInt8>& b, SInt64* v) {
  auto need = [&](size_t n) { return b.size() == n; };
  if (t == typeTrue) return (*v = 1, true);
  if (t == typeFalse) return (*v = 0, true);
  if (t == typeBoolean && need(1)) return (*v = b[0] != 0, true);
  if (t == typeSInt16 && need(2)) { SInt16 x; std::memcpy(&x, b.data(), 2); return (*v = x, true); }
  if (t == typeSInt32 && need(4)) { SInt32 x; std::memcpy(&x, b.data(), 4); return (*v = x, true); }
  if (t == typeUInt32 && need(4)) { UInt32 x; std::memcpy(&x, b.data(), 4); return (*v = x, true); }
  if (t == typeSInt64 && need(8)) { SInt64 x; std::memcpy(&x, b.data(), 8); return (*v = x, true); }
  return false;
}

// Narrows with a range check instead of wrapping: 40000 to typeSInt16 and -1 to typeUInt32 both
// give errAECoercionFail. Any nonzero value becomes a Boolean 1. typeTrue and typeFalse count as
// numeric sources but have no branch here, so converting to them from another type fails.
OSErr WriteNumber(DescType to, SInt64 v, AEDesc* out) {
  if (to == typeBoolean) { Boolean x = v != 0; return AEMakePlain(to, &x, 1, out); }
  if (to == typeSInt16) {
    if (v < -32768 || v > 32767) return errAECoercionFail;
    SInt16 x = SInt16(v);
    return AEMakePlain(to, &x, 2, out);
  }
  if (to == typeSInt32) {
    if (v < INT32_MIN || v > INT32_MAX) return errAECoercionFail;
    SInt32 x = SInt32(v);
    return AEMakePlain(to, &x, 4, out);
  }
  if (to == typeUInt32) {
    if (v < 0 || v > SInt64(UINT32_MAX)) return errAECoercionFail;
    UInt32 x = UInt32(v);
    return AEMakePlain(to, &x, 4, out);
  }
  if (to == typeSInt64) return AEMakePlain(to, &v, 8, out);
  return errAECoercionFail;
}

bool IsText(DescType t) { return t == typeChar || t == typeUTF8Text; }

// UTF-16 (host order) <-> UTF-8 for 'utxt'; unpaired surrogates become U+FFFD.
std::vector<UInt8> Utf16ToUtf8(const std::vector<UInt8>& b) {
  std::vector<UInt8> out;
  // An odd trailing byte is dropped by this division.
  size_t n = b.size() / 2;
  std::vector<UInt16> u(n);
  if (n) std::memcpy(u.data(), b.data(), n * 2);
  for (size_t i = 0; i < n; ++i) {
    UInt32 c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      // Joins a high and a low surrogate, with the increment consuming the second unit. For D83D
      // DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600, written
      // below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(UInt8(c));
    } else if (c < 0x800) {
      out.push_back(UInt8(0xC0 | (c >> 6)));
      out.push_back(UInt8(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(UInt8(0xE0 | (c >> 12)));
      out.push_back(UInt8(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(UInt8(0x80 | (c & 0x3F)));
    } else {
      out.push_back(UInt8(0xF0 | (c >> 18)));
      out.push_back(UInt8(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(UInt8(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(UInt8(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Turns UTF-8 bytes into host-order UTF-16 units, returned as raw bytes with no byte order mark
// added.
std::vector<UInt8> Utf8ToUtf16(const std::vector<UInt8>& b) {
  std::vector<UInt16> u;
  for (size_t i = 0; i < b.size();) {
    UInt32 c = b[i];
    // The high bits of the lead byte give the sequence length: 110 means 2, 1110 means 3, 11110
    // means 4. A stray continuation byte matches none of these and gets 0, which marks it as
    // malformed.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test must come before the continuation loop, which would otherwise read past the
    // end on a sequence cut short.
    bool ok = len > 0 && i + len <= b.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (b[i + k] & 0xC0) == 0x80;
    // Only one byte is skipped after an error, so decoding picks up again at the next possible
    // lead byte. E2 28 A1 becomes U+FFFD, an opening parenthesis, U+FFFD.
    if (!ok) { u.push_back(0xFFFD); ++i; continue; }
    if (len == 2) c = ((c & 0x1F) << 6) | (b[i + 1] & 0x3F);
    if (len == 3) c = ((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F);
    if (len == 4)
      c = ((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) | (b[i + 3] & 0x3F);
    i += len;
    if (c >= 0x10000) {
      // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose top bits
      // 0x3D give D83D and whose low ten bits 0x200 give DE00.
      c -= 0x10000;
      u.push_back(UInt16(0xD800 + (c >> 10)));
      u.push_back(UInt16(0xDC00 + (c & 0x3FF)));
    } else {
      u.push_back(UInt16(c));
    }
  }
  std::vector<UInt8> out(u.size() * 2);
  if (!u.empty()) std::memcpy(out.data(), u.data(), out.size());
  return out;
}

}  // namespace

// Tries the conversions in order, from plain copy to text re-encoding. Since result is reset
// first, a failed conversion leaves a null descriptor and the caller has nothing to release.
OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result) {
  if (desc == nullptr || result == nullptr) return paramErr;
  AEInitializeDesc(result);
  DescType from = desc->descriptorType;
  if (toType == typeWildCard || toType == from) return AEDuplicateDesc(desc, result);
  // A list of exactly one item stands for that item, so a list holding the number 5 can be read
  // directly as typeSInt32. This has to precede the composite test below, which refuses lists of
  // any other length.
  if (from == typeAEList && desc->dataHandle && desc->dataHandle->items.size() == 1)
    return AECoerceDesc(&desc->dataHandle->items[0].second, toType, result);
  // The reverse case: a single value is wrapped as a one-item list. A null descriptor is wrapped
  // too, because its missing storage is tested only afterwards.
  if (toType == typeAEList && !AEIsComposite(from)) {
    OSErr e = AECreateList(nullptr, 0, false, result);
    if (e == noErr) e = AEPutDesc(result, 0, desc);
    return e;
  }
  // From here on the source is known to have bytes, so the conversions below can use them without
  // a null test.
  if (AEIsComposite(from) || desc->dataHandle == nullptr) return errAECoercionFail;
  const auto& b = desc->dataHandle->bytes;
  if (IsNumeric(from) && IsNumeric(toType)) {
    SInt64 v;
    if (!ReadNumber(from, b, &v)) return errAECoercionFail;
    return WriteNumber(toType, v, result);
  }
  // Four-byte codes are relabelled with their bytes unchanged. Going to typeUInt32 works in this
  // direction only; a typeUInt32 source is not accepted for the code types.
  if ((from == typeEnumerated || from == typeType || from == typeKeyword) &&
      (toType == typeEnumerated || toType == typeType || toType == typeKeyword || toType == typeUInt32) &&
      b.size() == 4)
    return AEMakePlain(toType, b.data(), 4, result);
  // Both text types are treated as UTF-8, so changing between them copies the bytes without
  // validating them.
  if (IsText(from) && IsText(toType)) return AEMakePlain(toType, b.data(), Size(b.size()), result);
  if (from == typeUnicodeText && IsText(toType)) {
    auto u8 = Utf16ToUtf8(b);
    return AEMakePlain(toType, u8.data(), Size(u8.size()), result);
  }
  if (IsText(from) && toType == typeUnicodeText) {
    auto u16 = Utf8ToUtf16(b);
    return AEMakePlain(toType, u16.data(), Size(u16.size()), result);
  }
  return errAECoercionFail;
}

// Coerces raw bytes through a temporary descriptor, which is released whether or not the coercion
// works.
OSErr AECoercePtr(DescType type, const void* data, Size size, DescType toType, AEDesc* result) {
  AEDesc tmp;
  OSErr e = AEMakePlain(type, data, size, &tmp);
  if (e != noErr) return e;
  e = AECoerceDesc(&tmp, toType, result);
  AEDisposeDesc(&tmp);
  return e;
}

// ---- Lists and records --------------------------------------------------------

OSErr AECreateList(const void*, Size, Boolean isRecord, AEDescList* result) {
  // The first two arguments are ignored. Lists and records share the same storage and differ here
  // only in their type code.
  if (result == nullptr) return paramErr;
  result->descriptorType = isRecord ? typeAERecord : typeAEList;
  result->dataHandle = new AEDescStorage;
  return noErr;
}

OSErr AECountItems(const AEDescList* list, long* count) {
  if (list == nullptr || count == nullptr) return paramErr;
  if (!AEIsComposite(list->descriptorType) || list->dataHandle == nullptr) return errAEWrongDataType;
  *count = long(list->dataHandle->items.size());
  return noErr;
}

namespace {

// Takes ownership of the descriptor, on failure as well, so callers must not dispose it
// afterwards. Indexes are 1-based, and zero or a negative one appends. With 3 items, index 4 also
// appends, 2 replaces the second, and 5 gives errAEIllegalIndex.
OSErr PutItem(AEDescList* list, long index, AEKeyword key, AEDesc* owned) {
  auto& items = list->dataHandle->items;
  if (index <= 0 || size_t(index) == items.size() + 1) {
    items.emplace_back(key, *owned);
  } else if (size_t(index) <= items.size()) {
    // The old child is disposed before its slot is overwritten, as its storage would otherwise be
    // lost. The incoming value is already a separate copy, so putting an item of this same list
    // back into it works.
    AEDisposeDesc(&items[size_t(index) - 1].second);
    items[size_t(index) - 1] = {key, *owned};
  } else {
    AEDisposeDesc(owned);
    return errAEIllegalIndex;
  }
  return noErr;
}

// Keeps one entry per key: an existing value is replaced in place, so its position is unchanged,
// and a new key goes at the end. It takes ownership as PutItem does.
OSErr PutKeyed(std::vector<std::pair<AEKeyword, AEDesc>>& v, AEKeyword key, AEDesc* owned) {
  for (auto& [k, d] : v) {
    if (k == key) {
      AEDisposeDesc(&d);
      d = *owned;
      return noErr;
    }
  }
  v.emplace_back(key, *owned);
  return noErr;
}

// The returned pointer looks into the vector and still belongs to it. Use it before anything is
// added to that vector.
const AEDesc* FindKeyed(const std::vector<std::pair<AEKeyword, AEDesc>>& v, AEKeyword key) {
  for (const auto& [k, d] : v)
    if (k == key) return &d;
  return nullptr;
}

// Copies `desc` coerced to `desired` into a caller buffer.
OSErr CopyOut(const AEDesc* desc, DescType desired, DescType* typeCode, void* data, Size maximumSize,
              Size* actualSize) {
  AEDesc c;
  OSErr e = AECoerceDesc(desc, desired, &c);
  // Nothing needs disposing here, because a failed coercion leaves the temporary without storage.
  if (e != noErr) return e;
  // A composite value keeps its content in child items, so there are no bytes to put in a caller's
  // buffer.
  if (AEIsComposite(c.descriptorType)) {
    AEDisposeDesc(&c);
    return errAEWrongDataType;
  }
  if (typeCode) *typeCode = c.descriptorType;
  Size n = AEGetDescDataSize(&c);
  // Reports the full size even when the copy below is cut. Ten bytes read into a 4-byte buffer
  // copy 4, report 10 and return noErr, so callers compare the two to notice truncation. Null data
  // with a size pointer simply asks for the length.
  if (actualSize) *actualSize = n;
  if (data != nullptr && maximumSize > 0 && n > 0)
    std::memcpy(data, c.dataHandle->bytes.data(), size_t(std::min(n, maximumSize)));
  AEDisposeDesc(&c);
  return noErr;
}

// Guards access to the items vector. Events pass as well, which lets the parameter calls reuse the
// record functions.
bool IsListLike(const AEDesc* d) {
  return d != nullptr && d->dataHandle != nullptr &&
         (d->descriptorType == typeAEList || d->descriptorType == typeAERecord ||
          d->descriptorType == typeAppleEvent);
}

}  // namespace

OSErr AEPutPtr(AEDescList* list, long index, DescType type, const void* data, Size size) {
  if (!IsListLike(list)) return errAEWrongDataType;
  AEDesc d;
  OSErr e = AEMakePlain(type, data, size, &d);
  return e != noErr ? e : PutItem(list, index, 0, &d);
}

// Stores a deep copy, so the caller still owns desc and must dispose it.
OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc) {
  if (!IsListLike(list) || desc == nullptr) return errAEWrongDataType;
  AEDesc d;
  OSErr e = AEDuplicateDesc(desc, &d);
  return e != noErr ? e : PutItem(list, index, 0, &d);
}

OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                   AEDesc* result) {
  if (!IsListLike(list) || result == nullptr) return errAEWrongDataType;
  auto& items = list->dataHandle->items;
  if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
  // The keyword is written before the coercion, so it may be set even when the call returns an
  // error.
  if (keyword) *keyword = items[size_t(index) - 1].first;
  return AECoerceDesc(&items[size_t(index) - 1].second, desiredType, result);
}

OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                  DescType* typeCode, void* data, Size maximumSize, Size* actualSize) {
  if (!IsListLike(list)) return errAEWrongDataType;
  auto& items = list->dataHandle->items;
  if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
  if (keyword) *keyword = items[size_t(index) - 1].first;
  return CopyOut(&items[size_t(index) - 1].second, desiredType, typeCode, data, maximumSize,
                 actualSize);
}

OSErr AEPutKeyPtr(AERecord* record, AEKeyword key, DescType type, const void* data, Size size) {
  if (!IsListLike(record)) return errAEWrongDataType;
  AEDesc d;
  OSErr e = AEMakePlain(type, data, size, &d);
  return e != noErr ? e : PutKeyed(record->dataHandle->items, key, &d);
}

OSErr AEPutKeyDesc(AERecord* record, AEKeyword key, const AEDesc* desc) {
  if (!IsListLike(record) || desc == nullptr) return errAEWrongDataType;
  AEDesc d;
  OSErr e = AEDuplicateDesc(desc, &d);
  return e != noErr ? e : PutKeyed(record->dataHandle->items, key, &d);
}

// On an event this reads a parameter without marking it as read; AEGetParamPtr adds the marking.
OSErr AEGetKeyPtr(const AERecord* record, AEKeyword key, DescType desiredType, DescType* typeCode,
                  void* data, Size maximumSize, Size* actualSize) {
  if (!IsListLike(record)) return errAEWrongDataType;
  const AEDesc* d = FindKeyed(record->dataHandle->items, key);
  if (d == nullptr) return errAEDescNotFound;
  return CopyOut(d, desiredType, typeCode, data, maximumSize, actualSize);
}

OSErr AEGetKeyDesc(const AERecord* record, AEKeyword key, DescType desiredType, AEDesc* result) {
  if (!IsListLike(record) || result == nullptr) return errAEWrongDataType;
  const AEDesc* d = FindKeyed(record->dataHandle->items, key);
  if (d == nullptr) return errAEDescNotFound;
  return AECoerceDesc(d, desiredType, result);
}

// ---- Apple events ------------------------------------------------------------------

OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result) {
  if (result == nullptr) return paramErr;
  static std::atomic<SInt32> nextReturnID{1};
  result->descriptorType = typeAppleEvent;
  result->dataHandle = new AEDescStorage;
  // Atomic, so threads can create events at the same time. The mask and the low bit keep a
  // generated id odd and between 1 and 32767, so it is never zero or negative.
  if (returnID == kAutoGenerateReturnID) returnID = AEReturnID((nextReturnID++ & 0x7FFF) | 1);
  // Widened to 32 bits because the attribute is stored as typeSInt32 with 4 bytes, the exact size
  // ReadNumber demands.
  SInt32 rid = returnID;
  (void)AEPutAttributePtr(result, keyEventClassAttr, typeType, &eventClass, 4);
  (void)AEPutAttributePtr(result, keyEventIDAttr, typeType, &eventID, 4);
  (void)AEPutAttributePtr(result, keyReturnIDAttr, typeSInt32, &rid, 4);
  (void)AEPutAttributePtr(result, keyTransactionIDAttr, typeSInt32, &transactionID, 4);
  SInt32 pid = SInt32(getpid());
  (void)AEPutAttributePtr(result, keySenderPIDAttr, typeSInt32, &pid, 4);
  // Without a real target the address attribute is left out, and asking for it returns
  // errAEDescNotFound.
  if (target != nullptr && target->descriptorType != typeNull)
    (void)AEPutAttributeDesc(result, keyAddressAttr, target);
  return noErr;
}

namespace {
bool IsEvent(const AppleEvent* e) {
  return e != nullptr && e->descriptorType == typeAppleEvent && e->dataHandle != nullptr;
}
}  // namespace

OSErr AEPutParamPtr(AppleEvent* event, AEKeyword key, DescType type, const void* data, Size size) {
  if (!IsEvent(event)) return errAENotAEDesc;
  return AEPutKeyPtr(event, key, type, data, size);
}

OSErr AEPutParamDesc(AppleEvent* event, AEKeyword key, const AEDesc* desc) {
  if (!IsEvent(event)) return errAENotAEDesc;
  return AEPutKeyDesc(event, key, desc);
}

OSErr AEGetParamPtr(const AppleEvent* event, AEKeyword key, DescType desiredType,
                    DescType* typeCode, void* data, Size maximumSize, Size* actualSize) {
  if (!IsEvent(event)) return errAENotAEDesc;
  // Marked before the lookup, so the key counts as read even if the parameter is absent or cannot
  // be coerced. The storage changes although the event is passed as const.
  event->dataHandle->readParams.insert(key);
  return AEGetKeyPtr(event, key, desiredType, typeCode, data, maximumSize, actualSize);
}

OSErr AEGetParamDesc(const AppleEvent* event, AEKeyword key, DescType desiredType, AEDesc* result) {
  if (!IsEvent(event)) return errAENotAEDesc;
  event->dataHandle->readParams.insert(key);
  return AEGetKeyDesc(event, key, desiredType, result);
}

// Reports the stored type and size before any coercion, and does not mark the parameter as read.
OSErr AESizeOfParam(const AppleEvent* event, AEKeyword key, DescType* typeCode, Size* dataSize) {
  if (!IsEvent(event)) return errAENotAEDesc;
  const AEDesc* d = FindKeyed(event->dataHandle->items, key);
  if (d == nullptr) return errAEDescNotFound;
  if (typeCode) *typeCode = d->descriptorType;
  if (dataSize) *dataSize = AEGetDescDataSize(d);
  return noErr;
}

OSErr AEPutAttributePtr(AppleEvent* event, AEKeyword key, DescType type, const void* data,
                        Size size) {
  if (!IsEvent(event)) return errAENotAEDesc;
  AEDesc d;
  OSErr e = AEMakePlain(type, data, size, &d);
  return e != noErr ? e : PutKeyed(event->dataHandle->attributes, key, &d);
}

OSErr AEPutAttributeDesc(AppleEvent* event, AEKeyword key, const AEDesc* desc) {
  if (!IsEvent(event) || desc == nullptr) return errAENotAEDesc;
  AEDesc d;
  OSErr e = AEDuplicateDesc(desc, &d);
  return e != noErr ? e : PutKeyed(event->dataHandle->attributes, key, &d);
}

OSErr AEGetAttributeDesc(const AppleEvent* event, AEKeyword key, DescType desiredType,
                         AEDesc* result) {
  if (!IsEvent(event) || result == nullptr) return errAENotAEDesc;
  // This attribute is computed rather than looked up: it yields the key of the first parameter not
  // yet read. With parameters A and B and only A read, it returns B; once both are read it returns
  // errAEDescNotFound, which tells a handler that nothing was missed.
  if (key == keyMissedKeywordAttr) {
    for (const auto& [k, d] : event->dataHandle->items) {
      if (!event->dataHandle->readParams.count(k)) return AECoercePtr(typeKeyword, &k, 4, desiredType, result);
    }
    return errAEDescNotFound;
  }
  const AEDesc* d = FindKeyed(event->dataHandle->attributes, key);
  if (d == nullptr) return errAEDescNotFound;
  return AECoerceDesc(d, desiredType, result);
}

OSErr AEGetAttributePtr(const AppleEvent* event, AEKeyword key, DescType desiredType,
                        DescType* typeCode, void* data, Size maximumSize, Size* actualSize) {
  AEDesc d;
  // Fetches with the wildcard type to get an unconverted copy, then lets CopyOut do the coercion.
  // Going through AEGetAttributeDesc makes the computed missed-keyword attribute work here too.
  OSErr e = AEGetAttributeDesc(event, key, typeWildCard, &d);
  if (e != noErr) return e;
  e = CopyOut(&d, desiredType, typeCode, data, maximumSize, actualSize);
  AEDisposeDesc(&d);
  return e;
}
