// Conversions between Mac seconds, UTCDateTime and CFAbsoluteTime.
#include <cmath>
#include <ctime>

#include "ProcessClock.h"
#include "UnicodeUtilities.h"

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr double kUnixFrom1904 = 2082844800.0;

// UTC Unix seconds of a local wall-clock time given as Unix-style seconds.
double LocalToUTC(double localUnix) {
  // Floor, not truncation, keeps the remainder in 0..1 for times before 1970: -0.25 splits into -1
  // and 0.75.
  double whole = std::floor(localUnix);
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  // Only splits the seconds into calendar fields with no zone shift; mktime then reads those same
  // fields as local time.
  gmtime_r(&t, &tm);
  // gmtime_r leaves this at 0, which would make mktime treat summer times as standard time; -1 has
  // it work out daylight saving for that date.
  tm.tm_isdst = -1;
  std::time_t utc;
  {
    std::lock_guard<std::mutex> zone(TimeZoneLock());
    utc = mktime(&tm);
  }
  return double(utc) + (localUnix - whole);
}

// Local wall-clock time, as Unix-style seconds, of a UTC Unix time.
double UTCToLocal(double utcUnix) {
  double whole = std::floor(utcUnix);
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  localtime_r(&t, &tm);
  // timegm reads the local fields as if they were UTC, which adds the zone offset: one hour east
  // of UTC, 0 gives 3600.
  return double(timegm(&tm)) + (utcUnix - whole);
}

}  // namespace

OSStatus UCConvertSecondsToCFAbsoluteTime(UInt32 iSeconds, CFAbsoluteTime* oCFTime) {
  if (oCFTime == nullptr) return paramErr;
  double utc = LocalToUTC(double(iSeconds) - kUnixFrom1904);
  *oCFTime = utc - kCFAbsoluteTimeIntervalSince1970;
  return noErr;
}

OSStatus UCConvertCFAbsoluteTimeToSeconds(CFAbsoluteTime iCFTime, UInt32* oSeconds) {
  if (oSeconds == nullptr || std::isnan(iCFTime)) return paramErr;
  // Tested before any conversion, because casting a huge or infinite double to time_t is
  // undefined.
  if (std::fabs(iCFTime) > 1e12) return iCFTime < 0 ? kUTCUnderflowErr : kUTCOverflowErr;
  // The range checks below apply to local time, after the fraction is dropped.
  double local = std::floor(UTCToLocal(iCFTime + kCFAbsoluteTimeIntervalSince1970) + kUnixFrom1904);
  if (local < 0) return kUTCUnderflowErr;
  if (local > 4294967295.0) return kUTCOverflowErr;
  *oSeconds = UInt32(local);
  return noErr;
}

OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* iUTCDate, CFAbsoluteTime* oCFTime) {
  if (iUTCDate == nullptr || oCFTime == nullptr) return paramErr;
  // Widened before the shift so the high 16 bits survive: highSeconds 1 with lowSeconds 0 is
  // 4294967296. In the fraction, 32768 is half a second.
  double seconds = double((UInt64(iUTCDate->highSeconds) << 32) | iUTCDate->lowSeconds);
  *oCFTime = seconds + double(iUTCDate->fraction) / 65536.0 - kCFAbsoluteTimeIntervalSince1904;
  return noErr;
}

OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime, UTCDateTime* oUTCDate) {
  if (oUTCDate == nullptr || std::isnan(iCFTime)) return paramErr;
  double t = iCFTime + kCFAbsoluteTimeIntervalSince1904;
  if (t < 0) return kUTCUnderflowErr;
  // Below this limit secs >> 32 fits the 16-bit highSeconds.
  if (t >= 281474976710656.0) return kUTCOverflowErr;  // 2^48 seconds
  double whole = std::floor(t);
  UInt64 secs = UInt64(whole);
  oUTCDate->highSeconds = UInt16(secs >> 32);
  oUTCDate->lowSeconds = UInt32(secs);
  // Rounding down keeps the result at 65535 or less; rounding to nearest could reach 65536 and
  // wrap to 0.
  oUTCDate->fraction = UInt16(std::floor((t - whole) * 65536.0));
  return noErr;
}
