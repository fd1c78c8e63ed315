// Finishing steps of a copied file: catalog information set bit by bit,
// the modification date checked and set again, and the 31-unit name.
#include "MPCopyFinishSteps.h"

#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "MPCopy.h"

namespace {

// Works on a file already written, through its FSRef, and keeps no state between calls. The
// catalog setters call FSSetCatalogInfo with ever smaller sets of bits, and the caller's bitmap
// carries what is left from one to the next. The date check reads back what the volume stored
// instead of relying on the result of the set. The name functions form a chain: a number becomes a
// hex suffix, which is then fitted into the name in memory; the file itself is not renamed here.
constexpr FSCatalogInfoBitmap kAccessAndBackupDates = kFSCatInfoAccessDate | kFSCatInfoBackupDate;

// failLine has to be a string literal, because the diagnostic ring keeps the template's address,
// not its text.
struct CatInfoBit {
  FSCatalogInfoBitmap bit;  // one bit of a whichInfo
  const char* failLine;     // logged when setting it alone fails
};
// The order in which TrySettingCatInfoBits sets the bits.
const CatInfoBit kCatInfoBits[] = {
    {kFSCatInfoTextEncoding, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoTextEncoding."},
    {kFSCatInfoNodeFlags, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoNodeFlags."},
    {kFSCatInfoCreateDate, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoCreateDate."},
    {kFSCatInfoContentMod, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoContentMod."},
    {kFSCatInfoAttrMod, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoAttrMod."},
    {kFSCatInfoAccessDate, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoAccessDate."},
    {kFSCatInfoBackupDate, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoBackupDate."},
    {kFSCatInfoPermissions, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoPermissions."},
    {kFSCatInfoFinderInfo, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoFinderInfo."},
    {kFSCatInfoFinderXInfo, "MPCopy:TrySettingCatInfoBits: ERROR ^1 setting kFSCatInfoFinderXInfo."},
};

constexpr UInt16 kShortNameUnits = 31;

// *date is written only on success, so test the result before using it.
OSErr ReadModDate(const FSRef* ref, UTCDateTime* date) {
  FSCatalogInfo now{};
  const OSErr err = FSGetCatalogInfo(ref, kFSCatInfoContentMod, &now, nullptr, nullptr, nullptr);
  if (err == noErr) *date = now.contentModDate;
  return err;
}

}  // namespace

// The caller's bitmap changes even when the set fails: 0x3E0 comes back as 0x0E0.
OSErr SetCatInfoWithoutAccessDate(const FSRef* ref, FSCatalogInfoBitmap* whichInfo,
                                  const FSCatalogInfo* info) {
  *whichInfo &= ~kAccessAndBackupDates;
  const OSErr err = FSSetCatalogInfo(ref, *whichInfo, info);
  if (err)
    LogMessage(kLogClassError, "MPCopy:SetCatInfoWithoutAccessDate: ERROR ^1 setting info = ^x2.", err,
               *whichInfo);
  return err;
}

void TrySettingCatInfoBits(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                           const FSCatalogInfo* info) {
  LogMessage(kLogClassError, "MPCopy:TrySettingCatInfoBits: 'whichInfo' bits = ^x1.", whichInfo);
  for (const CatInfoBit& b : kCatInfoBits) {
    if (!(whichInfo & b.bit)) continue;
    if (OSErr err = FSSetCatalogInfo(ref, b.bit, info)) LogMessage(kLogClassError, b.failLine, err);
    // Cleared after a failure too, so the last line logs just the bits that have no entry in the
    // table.
    whichInfo &= ~b.bit;
  }
  LogMessage(kLogClassError, "MPCopy:TrySettingCatInfoBits: Remaining 'whichInfo' bits = ^x1.", whichInfo);
}

// A failed first read counts as a mismatch and leads into the retries.
void CheckAndRetryModDate(const FSRef* ref, const FSCatalogInfo* info, const HFSUniStr255* name) {
  UTCDateTime now{};
  if (ReadModDate(ref, &now) == noErr && ModDatesMatch(now, info->contentModDate)) return;
  // Supplies the text for ^v1, so it must come before the message.
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "FolderSearch:CheckAndRetryModDate: Retrying setting mod date for file '^v1', ^k1",
             TickCount());
  DelayMilliseconds(5);
  SInt32 wait = 5;
  OSErr err = noErr;
  do {
    err = FSSetCatalogInfo(ref, kFSCatInfoContentMod, info);
    if (err) {
      LogMessage(kLogClassError, "MPCopy:CheckAndRetryModDate: 'FSSetCatalogInfo' ERROR ^3, msWaitTime = '^2', ^k1",
                 TickCount(), wait, err);
    } else {
      if (wait > 5) DelayMilliseconds(10);
      // Shares err with the set, so a failed read also ends the loop.
      err = ReadModDate(ref, &now);
      if (err == noErr && ModDatesMatch(now, info->contentModDate)) {
        LogMessage(kLogClassError, "MPCopy:CheckAndRetryModDate: file mod dates now equal, msWaitTime = '^2', ^k1",
                   TickCount(), wait);
        return;
      }
      if (err == noErr)
        LogMessage(kLogClassError, "MPCopy:CheckAndRetryModDate: file mod dates not equal, msWaitTime = '^2', ^k1",
                   TickCount(), wait);
    }
    // From 5 the wait goes to 10, 15, 415 and 815, which gives at most five sets; the next value,
    // 1215, ends the loop. A date that still differs then leaves err at noErr, and the caller is
    // not told.
    wait += wait > 14 ? 400 : 5;
    DelayMilliseconds(wait);
  } while (err == noErr && wait < 1000);
  if (err)
    LogMessage(kLogClassError, "MPCopy:CheckAndRetryModDate: file mod dates error ^3, msWaitTime = '^2', ^k1",
               TickCount(), wait, err);
}

void MakeHexSuffix(UInt32 number, HFSUniStr255* out, UInt16 limit) {
  static const char kDigits[] = "0123456789ABCDEF";
  char hex[9];
  int n = 0;
  // Digits come out lowest first and are written back in reverse: 0x1A2F is stored as F, 2, A, 1
  // and gives "#1A2F", or "#1A" with a limit of 3. Testing at the end lets 0 yield "#0".
  do {
    hex[n++] = kDigits[number & 0xF];
    number >>= 4;
  } while (number != 0 && n < 8);
  out->length = 0;
  if (limit < 1) return;
  out->unicode[out->length++] = '#';
  while (n > 0 && out->length < limit) out->unicode[out->length++] = UniChar(hex[--n]);
}

void ShortenNameWithSuffix(HFSUniStr255* name, const HFSUniStr255* suffix) {
  if (name->length <= kShortNameUnits) return;
  const UInt16 s = suffix->length > kShortNameUnits ? kShortNameUnits : suffix->length;
  UInt16 e = 0;  // units of the extension kept, its dot included
  // Only the last dot counts. With a suffix of 5 units an extension must be under 26 units, dot
  // included, so at least one unit of the start survives; a longer one is dropped whole.
  for (UInt16 i = name->length; i > 0; --i) {
    if (name->unicode[i - 1] == '.') {
      const UInt16 len = UInt16(name->length - (i - 1));
      if (len < kShortNameUnits - s) e = len;
      break;
    }
  }
  HFSUniStr255 out{};
  // The three parts always add up to 31: ".jpeg" and "#1A2F" leave 21 units for the start. As the
  // name is longer than 31, start and extension cannot overlap.
  const UInt16 keep = UInt16(kShortNameUnits - e - s);
  std::memcpy(out.unicode, name->unicode, keep * sizeof(UniChar));
  std::memcpy(out.unicode + keep, suffix->unicode, s * sizeof(UniChar));
  std::memcpy(out.unicode + keep + s, name->unicode + name->length - e, e * sizeof(UniChar));
  out.length = kShortNameUnits;
  *name = out;
}

void GetTruncatedDestinationName(const FSRef* tempFile, HFSUniStr255* name) {
  FSCatalogInfo info{};
  UInt32 number;
  if (OSErr err = FSGetCatalogInfo(tempFile, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr)) {
    LogMessage(kLogClassError, "MPCopy:GetTruncatedDestinationName: ERROR ^1 from FSGetCatalogInfo on temp file to be renamed.",
               err);
    number = TickCount();
  } else {
    // Files on one volume have different node IDs at any one time, which keeps names with the same
    // start apart.
    number = info.nodeID;
  }
  HFSUniStr255 suffix;
  // 9 units hold the "#" and all eight digits, so no number is cut.
  MakeHexSuffix(number, &suffix, 9);
  ShortenNameWithSuffix(name, &suffix);
}
