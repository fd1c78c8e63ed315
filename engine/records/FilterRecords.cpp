// Stored forms of the filter records, the folder spec and the Wake-on-LAN record.
#include "FilterRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "StoredForm.h"

namespace {

// One field list serves both directions: with a FormWriter the fields of a const record go out to
// the buffer, with a FormReader they are filled from it, so an offset changed here changes for
// packing and unpacking together. The walks cover just the fields they name; bytes in between keep
// what the buffer held, which is why the caller zeroes it before packing.
template <class IO, class Rule>
void WalkFilterRule(IO& io, Rule& r) {
  // The choice has to be made at compile time: a const rule can't be unpacked into, and a reader's
  // buffer can't be written. Uni is not used because it drops the units past the count, which this
  // form keeps.
  if constexpr (std::is_same_v<IO, FormWriter>) {
    PackUniStr255AllWords(r.Pattern, io.At(0), io.Order());
  } else {
    UnpackUniStr255AllWords(io.At(0), r.Pattern, io.Order());
  }
  // The name takes 2 + 255 * 2 = 512 bytes, so the three words fill 512..523.
  io.S32(512, r.Kind);
  io.U32(516, r.FileType);
  io.U32(520, r.FileCreator);
}

// Nothing from 6 to 261 is visited, so the reserved block survives an unpack untouched.
template <class IO, class S>
void WalkFileFilterSettings(IO& io, S& s) {
  io.U8(0, s.AnyChecked);
  io.U8(1, s.NameRulesOn);
  io.S16(2, s.DefaultRuleKind);
  io.S16(4, s.DateKind);
  // DateValue at 262 (u16, u32, u16) is walked by the callers: its 32-bit
  // part is not naturally aligned in memory.
  io.U8(270, s.DateOn);
  io.U8(271, s.reserved2);
  io.U8(272, s.TypesOn);
  io.U8(273, s.ApplicationsOn);
}

// Bytes 2 and 3 are skipped here; the unpacking routine clears their memory counterpart itself.
template <class IO, class C>
void WalkFilterCriteria(IO& io, C& c) {
  io.U8(0, c.InvisibleOn);
  io.U8(1, c.reserved1);
  io.S32(4, c.AgeNumber);
  io.S16(8, c.AgeUnit);
  io.U8(10, c.CustomIconOn);
  io.U8(11, c.reserved2);
  io.U32(12, c.reserved3);
  io.U32(16, c.reserved4);
}

// The name at 4 occupies 512 bytes, up to 515, so the switches resume at 516. It goes through Uni,
// so units past its count are not kept.
template <class IO, class S>
void WalkFolderFilterSettings(IO& io, S& s) {
  io.U8(0, s.AnyChecked);
  io.U8(1, s.NameRulesOn);
  io.S16(2, s.DefaultRuleKind);
  io.Uni(4, s.reserved);
  io.U8(516, s.FolderListOn);
  io.U8(517, s.AllCriteria);
  io.U8(518, s.InvisibleOn);
  io.U8(519, s.LabelsOn);
  io.U16(520, s.LabelMask);
  io.U16(522, s.reserved2);
  // The offsets are 524, 528, 532 and 536, ending exactly at the stored size of 540.
  for (int i = 0; i < 4; ++i) io.U32(524 + 4 * i, s.reserved3[i]);
}

// The hardware address is copied as bytes and so reads the same in either order, while port and
// address are numbers and follow the chosen order.
template <class IO, class W>
void WalkWakeupInfo(IO& io, W& w) {
  io.U16(0, w.flags);
  io.U16(2, w.reserved);
  io.Bytes(4, w.macAddr, 6);
  io.U16(10, w.port);
  io.U32(12, w.address);
}

}  // namespace

void PackUniStr255(const HFSUniStr255& name, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  UInt16 count = name.length > 255 ? 255 : name.length;
  w.U16(0, count);
  for (UInt16 i = 0; i < count; ++i) w.U16(2 + 2 * i, name.unicode[i]);
  // Clears the unused tail so that no stale units reach the file. For a count of 3 the units sit
  // at 2, 4 and 6, and 2 * 252 = 504 bytes are cleared from 8 up to 511; for 255 nothing is left
  // to clear.
  std::memset(stored + 2 + 2 * count, 0, 2 * (255 - count));
}

void UnpackUniStr255(const UInt8* stored, HFSUniStr255& name, StoredOrder order) {
  FormReader r(stored, order);
  UInt16 count;
  r.U16(0, count);
  // The cut must come before the loop, which would otherwise write past the 255 units of the name.
  if (count > 255) count = 255;
  std::memset(&name, 0, sizeof name);
  name.length = count;
  for (UInt16 i = 0; i < count; ++i) r.U16(2 + 2 * i, name.unicode[i]);
}

// The count is stored as it stands, even above 255; the matching reader does the cutting.
void PackUniStr255AllWords(const HFSUniStr255& name, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  w.U16(0, name.length);
  for (int i = 0; i < 255; ++i) w.U16(2 + 2 * i, name.unicode[i]);
}

void UnpackUniStr255AllWords(const UInt8* stored, HFSUniStr255& name, StoredOrder order) {
  FormReader r(stored, order);
  r.U16(0, name.length);
  for (int i = 0; i < 255; ++i) r.U16(2 + 2 * i, name.unicode[i]);
  // A damaged count must never let a reader run past the 255 units.
  if (name.length > 255) name.length = 255;
}

void PackFilterRule(const FilterRule& rule, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  WalkFilterRule(w, rule);
}
void UnpackFilterRule(const UInt8* stored, FilterRule& rule, StoredOrder order) {
  FormReader r(stored, order);
  WalkFilterRule(r, rule);
}

void PackFileFilterSettings(const FileFilterSettings& s, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  WalkFileFilterSettings(w, s);
  w.U16(262, UInt16(s.DateValue.highSeconds));
  w.U32(264, UInt32(s.DateValue.lowSeconds));
  w.U16(268, UInt16(s.DateValue.fraction));
}
void UnpackFileFilterSettings(const UInt8* stored, FileFilterSettings& s, StoredOrder order) {
  FormReader r(stored, order);
  WalkFileFilterSettings(r, s);
  // The values pass through locals because the reader fills its targets by reference, and the
  // packed struct gives the 32-bit member only 2-byte alignment.
  UInt16 high, fraction;
  UInt32 low;
  r.U16(262, high);
  r.U32(264, low);
  r.U16(268, fraction);
  s.DateValue.highSeconds = high;
  s.DateValue.lowSeconds = low;
  s.DateValue.fraction = fraction;
}

void PackFilterCriteria(const FilterCriteria& c, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  WalkFilterCriteria(w, c);
}
void UnpackFilterCriteria(const UInt8* stored, FilterCriteria& c, StoredOrder order) {
  FormReader r(stored, order);
  WalkFilterCriteria(r, c);
  // The walk doesn't touch the padding, so it is cleared here to leave no undefined bytes in a
  // record that was not initialised.
  c.padding[0] = c.padding[1] = 0;
}

void PackFolderFilterSettings(const FolderFilterSettings& s, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  WalkFolderFilterSettings(w, s);
}
void UnpackFolderFilterSettings(const UInt8* stored, FolderFilterSettings& s, StoredOrder order) {
  FormReader r(stored, order);
  WalkFolderFilterSettings(r, s);
}

// Works on raw bytes, so the entry needs no alignment but must hold all 536 bytes. Bytes 534 and
// 535 are not a number and stay in place.
void SwapFolderSpec(UInt8* entry) {
  if (entry == nullptr) return;
  std::memset(entry + 520, 0, 4);  // the path travels in a record of its own
  // The path word is cleared before this test, so that happens on a big-endian host too, where
  // nothing else needs converting.
  if constexpr (std::endian::native == std::endian::big) return;
  // Reversing a field's bytes converts it either way: a VolumeID of 1 goes from 01 00 00 00 to 00
  // 00 00 01 and back.
  auto swap = [entry](size_t at, size_t width) { std::reverse(entry + at, entry + at + width); };
  swap(0, 4);
  for (size_t at = 4; at < 516; at += 2) swap(at, 2);  // the count and all 255 units
  swap(516, 4);
  swap(524, 4);
  swap(528, 2);
  swap(530, 2);
  swap(532, 2);
}

// A big-endian request calls this routine once more for the host's form and then swaps the result,
// so the writes below run in host order only.
void PackFolderSpec(const FolderSpec& spec, UInt8* stored, StoredOrder order) {
  if (order == StoredOrder::kBigEndian) {
    // The host's form, converted in place.
    PackFolderSpec(spec, stored, StoredOrder::kHost);
    SwapFolderSpec(stored);
    return;
  }
  FormWriter w(stored, order);
  w.U32(0, spec.VolumeID);
  PackUniStr255AllWords(spec.Name, stored + 4, order);
  w.U32(516, spec.DirID);
  w.U32(520, 0);  // the path travels in a record of its own
  w.U32(524, spec.VolumeCreateDate);
  w.S16(528, spec.VRefNum);
  w.U16(530, spec.SpecFlags);
  w.U16(532, spec.PathLevel);
  w.Bytes(534, spec.reserved, 2);
}

void UnpackFolderSpec(const UInt8* stored, FolderSpec& spec, StoredOrder order) {
  if (order == StoredOrder::kBigEndian) {
    // The stored bytes are const and may be read again by the caller, so the swap is done on a
    // local copy.
    UInt8 host[kFolderSpecStoredSize];
    std::memcpy(host, stored, sizeof host);
    SwapFolderSpec(host);
    UnpackFolderSpec(host, spec, StoredOrder::kHost);
    return;
  }
  FormReader r(stored, order);
  r.U32(0, spec.VolumeID);
  UnpackUniStr255AllWords(stored + 4, spec.Name, order);
  r.U32(516, spec.DirID);
  // The stored word is skipped, as a handle from another run means nothing. A reference the spec
  // held before is overwritten, not disposed of, so a caller reusing a spec must dispose of it
  // first.
  spec.pathH = nullptr;
  r.U32(524, spec.VolumeCreateDate);
  r.S16(528, spec.VRefNum);
  r.U16(530, spec.SpecFlags);
  r.U16(532, spec.PathLevel);
  r.Bytes(534, spec.reserved, 2);
}

void PackWakeupInfo(const WakeupInfo& wi, UInt8* stored, StoredOrder order) {
  FormWriter w(stored, order);
  WalkWakeupInfo(w, wi);
}
void UnpackWakeupInfo(const UInt8* stored, WakeupInfo& wi, StoredOrder order) {
  FormReader r(stored, order);
  WalkWakeupInfo(r, wi);
}
