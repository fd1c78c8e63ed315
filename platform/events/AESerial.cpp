/*
 * Turns a descriptor tree into bytes and back, and wraps those bytes in a frame for the socket.
 * AEFlatten walks the tree recursively, while ReadDesc and ReadKeyed call each other to rebuild
 * it, sharing one Reader whose position moves forward through the buffer. The two directions must
 * stay in step: a change to the order or width of what is written needs the same change in the
 * reading code. A failure at any depth ends the whole read.
 */
#include "AESerial.h"

#include "AEInternals.h"

namespace {

void Put32(std::vector<UInt8>* out, UInt32 v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(UInt8(v >> s));
}

void PutKeyed(const std::vector<std::pair<AEKeyword, AEDesc>>& v, std::vector<UInt8>* out) {
  Put32(out, UInt32(v.size()));
  for (const auto& [k, d] : v) {
    Put32(out, k);
    AEFlatten(d, out);
  }
}

// A failed read consumes nothing and leaves *v unset, so callers must stop on false.
struct Reader {
  const UInt8* p;  // next byte
  size_t left;     // bytes left
  bool Get32(UInt32* v) {
    if (left < 4) return false;
    *v = (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
    p += 4;
    left -= 4;
    return true;
  }
  bool Get8(UInt8* v) {
    if (left < 1) return false;
    *v = *p++;
    --left;
    return true;
  }
};

OSErr ReadDesc(Reader& r, int depth, AEDesc* out);

// Reads `count` keyed descriptors into `v`; each descriptor needs at least 9
// bytes, so a count larger than the rest allows is refused before allocating.
OSErr ReadKeyed(Reader& r, int depth, std::vector<std::pair<AEKeyword, AEDesc>>* v, bool keyed) {
  UInt32 count;
  if (!r.Get32(&count)) return errAECorruptData;
  // The minimum is type 4, form 1 and a length or count 4, which makes 9, plus 4 for a keyword.
  // With 26 bytes left, two keyed entries can fit and a count of 3 is refused.
  if (count > r.left / (keyed ? 13 : 9)) return errAECorruptData;
  for (UInt32 i = 0; i < count; ++i) {
    UInt32 key = 0;
    if (keyed && !r.Get32(&key)) return errAECorruptData;
    AEDesc d;
    OSErr e = ReadDesc(r, depth + 1, &d);
    // Entries read so far stay in v; the ReadDesc that owns the storage disposes of them.
    if (e != noErr) return e;
    // Only the struct is copied, so v now owns the storage of d.
    v->emplace_back(key, d);
  }
  return noErr;
}

OSErr ReadDesc(Reader& r, int depth, AEDesc* out) {
  // Comes first so that the early error returns leave an empty descriptor.
  AEInitializeDesc(out);
  // The outermost descriptor has depth 0, so one at depth 32 is still read and one at 33 is
  // refused. This bounds the recursion on the stack.
  if (depth > kAEMaxNesting) return errAECorruptData;
  UInt32 type;
  UInt8 form;
  if (!r.Get32(&type) || !r.Get8(&form)) return errAECorruptData;
  if (form == 0) {
    UInt32 len;
    // typeNull carries no data; a list, record or event never travels as bytes.
    if (!r.Get32(&len) || len > r.left || AEIsComposite(type) || (type == typeNull && len != 0))
      return errAECorruptData;
    OSErr e = AEMakePlain(type, r.p, Size(len), out);
    r.p += len;
    r.left -= len;
    return e;
  }
  bool formOk = (form == 1 && type == typeAEList) || (form == 2 && type == typeAERecord) ||
                (form == 3 && type == typeAppleEvent);
  if (!formOk) return errAECorruptData;
  out->descriptorType = type;
  out->dataHandle = new AEDescStorage;
  OSErr e = noErr;
  if (form == 3) e = ReadKeyed(r, depth, &out->dataHandle->attributes, true);
  // List items have no keyword on the wire and are stored with key 0.
  if (e == noErr) e = ReadKeyed(r, depth, &out->dataHandle->items, form != 1);
  if (e != noErr) AEDisposeDesc(out);
  return e;
}

}  // namespace

void AEFlatten(const AEDesc& desc, std::vector<UInt8>* out) {
  Put32(out, desc.descriptorType);
  const AEDescStorage* s = desc.dataHandle;
  if (!AEIsComposite(desc.descriptorType) || s == nullptr) {
    out->push_back(0);
    // A typeNull descriptor has no storage and comes out as 9 bytes: type, form 0 and length 0.
    size_t n = s ? s->bytes.size() : 0;
    Put32(out, UInt32(n));
    if (n) out->insert(out->end(), s->bytes.begin(), s->bytes.end());
    return;
  }
  if (desc.descriptorType == typeAEList) {
    out->push_back(1);
    Put32(out, UInt32(s->items.size()));
    for (const auto& [k, d] : s->items) AEFlatten(d, out);
    return;
  }
  if (desc.descriptorType == typeAERecord) {
    out->push_back(2);
    PutKeyed(s->items, out);
    return;
  }
  // Attributes go before parameters because ReadDesc reads them in that order.
  out->push_back(3);
  PutKeyed(s->attributes, out);
  PutKeyed(s->items, out);
}

OSErr AEUnflatten(const UInt8* data, size_t size, AEDesc* result) {
  if (result == nullptr || (data == nullptr && size > 0)) return paramErr;
  Reader r{data, size};
  OSErr e = ReadDesc(r, 0, result);
  // Bytes left over after a complete descriptor make the whole input invalid.
  if (e == noErr && r.left != 0) {
    AEDisposeDesc(result);
    e = errAECorruptData;
  }
  return e;
}

std::vector<UInt8> AEMakeFrame(const AEDesc& desc, UInt32 flags) {
  std::vector<UInt8> body;
  // The body is built first because its length goes into the header before it.
  AEFlatten(desc, &body);
  std::vector<UInt8> frame;
  Put32(&frame, kAEFrameMagic);
  Put32(&frame, flags);
  Put32(&frame, UInt32(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}
