// Calendar arithmetic on Mac seconds, and local time through the C library.
#include "DateTimeUtils.h"

#include <time.h>

#include <cmath>

#include "MacErrors.h"
#include "ProcessClock.h"

namespace {

constexpr SInt64 kSecondsPerDay = 86400;
constexpr SInt64 kMax48 = (SInt64(1) << 48) - 1;

SInt64 FloorDiv(SInt64 a, SInt64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
SInt64 FloorMod(SInt64 a, SInt64 b) { return a - FloorDiv(a, b) * b; }

// 0 = Sunday for a day counted from 1970-01-01, which was a Thursday.
SInt64 WeekdayOf(SInt64 days) { return FloorMod(days + 4, 7); }

// Days from 1970-01-01 to year/month/day of the proleptic Gregorian calendar
// (month 1..12, day 1..31).
SInt64 DaysFromCivil(SInt64 y, SInt64 m, SInt64 d) {
  y -= m <= 2;
  const SInt64 era = FloorDiv(y, 400);
  const SInt64 yoe = y - era * 400;
  const SInt64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const SInt64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  SInt64 year;   // full year
  SInt64 month;  // 1..12
  SInt64 day;    // 1..31
};

CivilDate CivilFromDays(SInt64 z) {
  z += 719468;
  const SInt64 era = FloorDiv(z, 146097);
  const SInt64 doe = z - era * 146097;
  const SInt64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const SInt64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const SInt64 mp = (5 * doy + 2) / 153;
  const SInt64 d = doy - (153 * mp + 2) / 5 + 1;
  const SInt64 m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Days from 1970-01-01 to the first day of the month, after moving months
// outside 1..12 into the neighbouring years.
SInt64 DaysToMonthStart(SInt64 year, SInt64 month) {
  const SInt64 m0 = month - 1;
  year += FloorDiv(m0, 12);
  return DaysFromCivil(year, FloorMod(m0, 12) + 1, 1);
}

// Beyond this many seconds either side of 1904 the year no longer fits the
// record's 16 bits anyway; clamping keeps the arithmetic from overflowing on
// a damaged stored date.
constexpr SInt64 kSplitLimit = SInt64(1) << 50;

// Fields of a count of local seconds since 1904.
LongDateRec SplitMacSeconds(SInt64 macSeconds) {
  if (macSeconds > kSplitLimit) macSeconds = kSplitLimit;
  if (macSeconds < -kSplitLimit) macSeconds = -kSplitLimit;
  const SInt64 unixSeconds = macSeconds - kMacEpochToUnixSeconds;
  const SInt64 days = FloorDiv(unixSeconds, kSecondsPerDay);
  const SInt64 secOfDay = unixSeconds - days * kSecondsPerDay;
  const CivilDate c = CivilFromDays(days);
  LongDateRec r{};
  r.ld.year = SInt16(c.year);
  r.ld.month = SInt16(c.month);
  r.ld.day = SInt16(c.day);
  r.ld.hour = SInt16(secOfDay / 3600);
  r.ld.minute = SInt16(secOfDay / 60 % 60);
  r.ld.second = SInt16(secOfDay % 60);
  r.ld.dayOfWeek = SInt16(WeekdayOf(days) + 1);
  const SInt64 jan1 = DaysFromCivil(c.year, 1, 1);
  r.ld.dayOfYear = SInt16(days - jan1 + 1);
  r.ld.weekOfYear = SInt16((r.ld.dayOfYear - 1 + WeekdayOf(jan1)) / 7 + 1);
  r.ld.pm = r.ld.hour >= 12 ? 1 : 0;
  return r;
}

SInt64 JoinMacSeconds(SInt64 year, SInt64 month, SInt64 day, SInt64 hour, SInt64 minute,
                      SInt64 second) {
  const SInt64 days = DaysToMonthStart(year, month) + day - 1;
  return days * kSecondsPerDay + hour * 3600 + minute * 60 + second + kMacEpochToUnixSeconds;
}

// The zone's offset east of UTC at a Unix instant, and whether it is summer time.
struct ZoneOffset {
  SInt64 seconds;  // offset east of UTC
  bool dst;        // daylight saving in effect
};

ZoneOffset OffsetAt(SInt64 unixSeconds) {
  const time_t t = time_t(unixSeconds);
  tm parts{};
  {
    std::lock_guard<std::mutex> zone(TimeZoneLock());
    tzset();  // follow TZ when it changes while the process runs
    if (localtime_r(&t, &parts) == nullptr) return {0, false};
  }
  return {SInt64(parts.tm_gmtoff), parts.tm_isdst > 0};
}

// Local Mac seconds -> UTC Mac seconds; see the header for the gap and
// overlap rules.
SInt64 LocalToUTC(SInt64 localMac) {
  const SInt64 local = localMac - kMacEpochToUnixSeconds;
  const SInt64 before = OffsetAt(local - kSecondsPerDay).seconds;
  const SInt64 after = OffsetAt(local + kSecondsPerDay).seconds;
  const bool beforeFits = OffsetAt(local - before).seconds == before;
  const bool afterFits = OffsetAt(local - after).seconds == after;
  SInt64 offset = before;  // a skipped local time reads as if the clock had not moved
  if (beforeFits && afterFits) {
    offset = before > after ? before : after;  // the earlier instant of a repeated time
  } else if (afterFits) {
    offset = after;
  }
  return localMac - offset;
}

SInt64 UTCToLocal(SInt64 utcMac) { return utcMac + OffsetAt(utcMac - kMacEpochToUnixSeconds).seconds; }

SInt64 Seconds48(UInt16 high, UInt32 low) { return (SInt64(high) << 32) | SInt64(low); }

template <class T>
T Make48(SInt64 seconds, UInt16 fraction) {
  T out{};
  out.highSeconds = UInt16(UInt64(seconds) >> 32);
  out.lowSeconds = UInt32(UInt64(seconds));
  out.fraction = fraction;
  return out;
}

// Clamps to 0..max and reports which way it had to go.
OSStatus Clamp(SInt64* seconds, SInt64 max) {
  if (*seconds < 0) {
    *seconds = 0;
    return kUTCUnderflowErr;
  }
  if (*seconds > max) {
    *seconds = max;
    return kUTCOverflowErr;
  }
  return noErr;
}

// Now, as Unix seconds and the fraction of the current second.
void WallNow(SInt64* seconds, double* fraction) {
  const double wall = ProcessWallSeconds();
  const double whole = std::floor(wall);
  *seconds = SInt64(whole);
  *fraction = wall - whole;
}

}  // namespace

SInt32 GMTDeltaSeconds(const MachineLocation& loc) {
  const UInt32 low24 = UInt32(loc.u.gmtDelta) & 0x00FFFFFFu;
  return (low24 & 0x00800000u) ? SInt32(low24 | 0xFF000000u) : SInt32(low24);
}

SInt8 DaylightSavingDelta(const MachineLocation& loc) { return SInt8(UInt32(loc.u.gmtDelta) >> 24); }

void ReadLocation(MachineLocation* loc) {
  if (loc == nullptr) return;
  SInt64 now = 0;
  double fraction = 0;
  WallNow(&now, &fraction);
  const ZoneOffset z = OffsetAt(now);
  loc->latitude = 0;
  loc->longitude = 0;
  loc->u.gmtDelta = SInt32((UInt32(z.seconds) & 0x00FFFFFFu) | (z.dst ? 0x80000000u : 0u));
}

void GetDateTime(UInt32* secs) {
  if (secs == nullptr) return;
  SInt64 now = 0;
  double fraction = 0;
  WallNow(&now, &fraction);
  *secs = UInt32(UInt64(UTCToLocal(now + kMacEpochToUnixSeconds)));
}

void GetTime(DateTimeRec* d) {
  UInt32 secs = 0;
  GetDateTime(&secs);
  SecondsToDate(secs, d);
}

void SecondsToDate(UInt32 secs, DateTimeRec* d) {
  if (d == nullptr) return;
  const LongDateRec r = SplitMacSeconds(SInt64(secs));
  *d = {r.ld.year, r.ld.month, r.ld.day, r.ld.hour, r.ld.minute, r.ld.second, r.ld.dayOfWeek};
}

void DateToSeconds(const DateTimeRec* d, UInt32* secs) {
  if (d == nullptr || secs == nullptr) return;
  *secs = UInt32(UInt64(JoinMacSeconds(d->year, d->month, d->day, d->hour, d->minute, d->second)));
}

void LongSecondsToDate(const LongDateTime* lSecs, LongDateRec* lDate) {
  if (lSecs == nullptr || lDate == nullptr) return;
  *lDate = SplitMacSeconds(*lSecs);
}

void LongDateToSeconds(const LongDateRec* lDate, LongDateTime* lSecs) {
  if (lDate == nullptr || lSecs == nullptr) return;
  *lSecs = JoinMacSeconds(lDate->ld.year, lDate->ld.month, lDate->ld.day, lDate->ld.hour,
                          lDate->ld.minute, lDate->ld.second);
}

OSStatus GetUTCDateTime(UTCDateTime* utc, UInt32 options) {
  if (utc == nullptr) return paramErr;
  SInt64 now = 0;
  double fraction = 0;
  WallNow(&now, &fraction);
  *utc = Make48<UTCDateTime>(now + kMacEpochToUnixSeconds, UInt16(fraction * 65536.0));
  return noErr;
}

OSStatus GetLocalDateTime(LocalDateTime* local, UInt32 options) {
  UTCDateTime utc{};
  const OSStatus err = GetUTCDateTime(&utc, options);
  if (err != noErr) return err;
  return ConvertUTCToLocalDateTime(&utc, local);
}

OSStatus ConvertUTCToLocalDateTime(const UTCDateTime* utc, LocalDateTime* local) {
  if (utc == nullptr || local == nullptr) return paramErr;
  SInt64 seconds = UTCToLocal(Seconds48(utc->highSeconds, utc->lowSeconds));
  const OSStatus err = Clamp(&seconds, kMax48);
  *local = Make48<LocalDateTime>(seconds, utc->fraction);
  return err;
}

OSStatus ConvertLocalToUTCDateTime(const LocalDateTime* local, UTCDateTime* utc) {
  if (utc == nullptr || local == nullptr) return paramErr;
  SInt64 seconds = LocalToUTC(Seconds48(local->highSeconds, local->lowSeconds));
  const OSStatus err = Clamp(&seconds, kMax48);
  *utc = Make48<UTCDateTime>(seconds, local->fraction);
  return err;
}

OSStatus ConvertUTCToLocalTime(UInt32 utcSeconds, UInt32* localSeconds) {
  if (localSeconds == nullptr) return paramErr;
  SInt64 seconds = UTCToLocal(SInt64(utcSeconds));
  const OSStatus err = Clamp(&seconds, SInt64(UINT32_MAX));
  *localSeconds = UInt32(seconds);
  return err;
}

OSStatus ConvertLocalTimeToUTC(UInt32 localSeconds, UInt32* utcSeconds) {
  if (utcSeconds == nullptr) return paramErr;
  SInt64 seconds = LocalToUTC(SInt64(localSeconds));
  const OSStatus err = Clamp(&seconds, SInt64(UINT32_MAX));
  *utcSeconds = UInt32(seconds);
  return err;
}
