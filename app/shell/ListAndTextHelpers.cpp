// Date-time text, list selection and composite dialog item lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DialogHelpers.h"
#include "MacMemory.h"
#include "Resources.h"

namespace {

std::string PString(const UInt8* p, size_t max) {
  size_t n = std::min<size_t>(p[0], max - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

std::string Number(int n, bool leadingZero) {
  std::string s = std::to_string(n);
  return leadingZero && n < 10 ? "0" + s : s;
}

// The long date form by 'itl1': order (0: weekday, month, day, year; else
// weekday, day, month, year), names and the five separators; suppressDay bits
// 1 day, 2 weekday, 4 month, 8 year.
std::string LongDate(const LongDateRec& d, const UInt8* itl1) {
  const UInt8 suppress = itl1[304];
  const bool monthFirst = itl1[305] == 0;
  const bool dayZero = itl1[306] != 0;
  std::string sep[5];
  for (int i = 0; i < 5; ++i) sep[i] = std::string(reinterpret_cast<const char*>(itl1 + 308 + 4 * i),
                                                   strnlen(reinterpret_cast<const char*>(itl1 + 308 + 4 * i), 4));
  std::string weekday = (suppress & 2) ? "" : PString(itl1 + 16 * (d.ld.dayOfWeek - 1), 16);
  std::string month = (suppress & 4) ? "" : PString(itl1 + 112 + 16 * (d.ld.month - 1), 16);
  std::string day = (suppress & 1) ? "" : Number(d.ld.day, dayZero);
  std::string year = (suppress & 8) ? "" : std::to_string(d.ld.year);
  const std::string& second = monthFirst ? month : day;
  const std::string& third = monthFirst ? day : month;
  return sep[0] + weekday + sep[1] + second + sep[2] + third + sep[3] + year + sep[4];
}

// The time without seconds by 'itl0': cycle (255 12-hour), leading zeros
// (0x20 hours, 0x40 minutes), separator and the morning and evening texts.
std::string ShortTime(const LongDateRec& d, const UInt8* itl0) {
  const bool twelve = itl0[10] != 0;
  int hour = d.ld.hour;
  std::string suffix;
  if (twelve) {
    const char* words = reinterpret_cast<const char*>(itl0 + (hour < 12 ? 12 : 16));
    suffix.assign(words, strnlen(words, 4));
    hour %= 12;
    if (hour == 0 && itl0[10] == 255) hour = 12;
  }
  std::string text = Number(hour, (itl0[11] & 0x20) != 0) + char(itl0[20]) + Number(d.ld.minute, (itl0[11] & 0x40) != 0);
  if (!suffix.empty()) text += " " + suffix;
  return text;
}

}  // namespace

void DateTimeToPStr(LongDateTime dateTime, Str255 text) {
  text[0] = 0;
  Handle itl0 = GetIntlResource(0), itl1 = GetIntlResource(1);
  if (itl0 == nullptr || itl1 == nullptr || GetHandleSize(itl0) < 32 || GetHandleSize(itl1) < 330) return;
  LongDateRec d;
  LongSecondsToDate(&dateTime, &d);
  std::string s = LongDate(d, reinterpret_cast<const UInt8*>(*itl1)) + " " +
                  ShortTime(d, reinterpret_cast<const UInt8*>(*itl0));
  text[0] = UInt8(std::min<size_t>(s.size(), 255));
  std::memcpy(text + 1, s.data(), text[0]);
}

void DeselectAllCells(ListHandle list) {
  Cell c{0, 0};
  // Each search starts at the cell just deselected and finds the next one.
  while (LGetSelect(true, &c, list)) LSetSelect(false, c, list);
}

OSErr MakeCompositeDITL(SInt16 newID, SInt16 firstID, SInt16 lastID) {
  if (Get1Resource(FourCC("DITL"), newID) != nullptr) return noErr;
  Handle first = Get1Resource(FourCC("DITL"), firstID);
  if (first == nullptr || GetHandleSize(first) < 2) return resNotFound;
  std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*first), reinterpret_cast<UInt8*>(*first) + GetHandleSize(first));
  // The word holds the item count minus one.
  SInt32 count = SInt32(SInt16(UInt16(bytes[0] << 8 | bytes[1]))) + 1;
  for (SInt32 id = SInt32(firstID) + 1; id <= lastID; ++id) {
    Handle more = Get1Resource(FourCC("DITL"), SInt16(id));
    if (more == nullptr || GetHandleSize(more) < 2) continue;
    const auto* p = reinterpret_cast<const UInt8*>(*more);
    count += SInt32(SInt16(UInt16(p[0] << 8 | p[1]))) + 1;
    bytes.insert(bytes.end(), p + 2, p + GetHandleSize(more));
  }
  bytes[0] = UInt8(UInt16(count - 1) >> 8);
  bytes[1] = UInt8(UInt16(count - 1) & 0xFF);
  Handle h = NewHandle(Size(bytes.size()));
  if (h == nullptr) return MemError();
  std::memcpy(*h, bytes.data(), bytes.size());
  const UInt8 noName[1] = {0};
  AddResource(h, FourCC("DITL"), newID, noName);
  if (OSErr err = ResError(); err != noErr) {
    DisposeHandle(h);
    return err;
  }
  WriteResource(h);
  return ResError();
}
