// The verify engine's pure pieces: the date tolerance, the search for the
// first difference, and the texts of the sync-log lines.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "EngineGlobals.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "SysCalls.h"

namespace {

// Compares verify data and turns the results into log text. Text is built in fixed strings of at
// most 255 units, and the append helpers drop what does not fit. A log line goes from a numbered
// phrase through LogVerifyPhrase to LogTemplate, together with the strings that belong to it; hex
// dump lines are formatted first and then take the same path. DropCachedPages stands apart and
// acts on a file's cached data.
void AsciiToUni(const char* text, HFSUniStr255* out) {
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  out->length = UInt16(n);
  for (size_t i = 0; i < n; ++i) out->unicode[i] = UniChar(UInt8(text[i]));
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendAscii(HFSUniStr255* out, const char* text) {
  for (; *text && out->length < 255; ++text) out->unicode[out->length++] = UniChar(UInt8(*text));
}

// Writes a fixed number of digits, highest first, so 0x1F with 4 digits gives 001F.
void AppendHex(HFSUniStr255* out, UInt64 n, int digits) {
  for (int i = digits - 1; i >= 0; --i)
    if (out->length < 255) out->unicode[out->length++] = UniChar(kHex[(n >> (4 * i)) & 0xF]);
}

}  // namespace

Boolean DatesEqual(const MPVerifyContext* context, const UTCDateTime* a, const UTCDateTime* b) {
  const SInt64 tolerance = context->dateToleranceSecs;
  if (tolerance == 0 && a->highSeconds == b->highSeconds && a->lowSeconds == b->lowSeconds)
    return true;
  if (a->highSeconds != b->highSeconds) return false;
  // Subtracting the smaller from the larger in 64 bits keeps the unsigned seconds from wrapping.
  const SInt64 d = a->lowSeconds > b->lowSeconds ? SInt64(a->lowSeconds) - b->lowSeconds
                                                 : SInt64(b->lowSeconds) - a->lowSeconds;
  if (!context->hourTolerance) return d <= tolerance;
  if (d > 86400) return false;
  // With hourTolerance, differences near a whole number of hours also pass, up to one day. With a
  // tolerance of 2, 3601 leaves 1 and passes, 7199 leaves 3599 and passes, and 1800 fails.
  const SInt64 rest = d % 3600;
  return rest == 0 || rest <= tolerance || rest > 3600 - tolerance;
}

// Returns -1 for equal data. If one side is merely shorter, the result is the common length: 10
// bytes against 12 with the same start give 10.
SInt64 FindFirstDifference(const UInt8* pa, SInt64 a, const UInt8* pb, SInt64 b) {
  const SInt64 common = a < b ? a : b;
  // memcmp finds a differing block fast; the byte loop then pins it down.
  constexpr SInt64 kStep = 4096;
  for (SInt64 at = 0; at < common; at += kStep) {
    const SInt64 n = common - at < kStep ? common - at : kStep;
    if (std::memcmp(pa + at, pb + at, size_t(n)) != 0) {
      for (SInt64 i = at; i < at + n; ++i)
        if (pa[i] != pb[i]) return i;
    }
  }
  return a != b ? common : -1;
}

void FormatSizeWithHex(UInt64 n, HFSUniStr255* out) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu (", static_cast<unsigned long long>(n));
  AsciiToUni(text, out);
  // The hex width grows with the value: 300 gives "300 (012C hex)" and 65536 gives "65536
  // (00010000 hex)".
  AppendHex(out, n, n <= 0xFFFF ? 4 : n <= 0xFFFFFFFFull ? 8 : 16);
  AppendAscii(out, " hex)");
}

void FormatModeText(UInt16 mode, HFSUniStr255* out) {
  char text[32];
  int k = 0;
  for (int who = 0; who < 3; ++who) {
    const int shift = 6 - 3 * who;
    text[k++] = (mode >> (shift + 2)) & 1 ? 'r' : '-';
    text[k++] = (mode >> (shift + 1)) & 1 ? 'w' : '-';
    // The set-ID bits show as s in place of the owner's or group's x, so octal 4755 reads
    // "rwsr-xr-x (4755)".
    const bool setID = (who == 0 && (mode & 0x800)) || (who == 1 && (mode & 0x400));
    text[k++] = setID ? 's' : (mode >> shift) & 1 ? 'x' : '-';
  }
  std::snprintf(text + k, sizeof text - size_t(k), " (%03o)", unsigned(mode));
  AsciiToUni(text, out);
}

void FormatFinderCodeText(OSType code, HFSUniStr255* out) {
  out->length = 0;
  AppendAscii(out, "'");
  for (int i = 3; i >= 0; --i) out->unicode[out->length++] = UniChar((code >> (8 * i)) & 0xFF);
  AppendAscii(out, "' (0x");
  AppendHex(out, code, 8);
  AppendAscii(out, ")");
}

void FormatHexDumpLine(UInt64 position, const UInt8* bytes, SInt32 count, HFSUniStr255* hex,
                       HFSUniStr255* chars) {
  // At 64 bytes the hex text needs at most 16 + 1 + 64 * 3 = 209 units, which fits in 255.
  if (count > 64) count = 64;
  hex->length = 0;
  AppendHex(hex, position, position > 0xFFFFFFFFull ? 16 : 8);
  AppendAscii(hex, " ");
  chars->length = 0;
  for (SInt32 i = 0; i < count; ++i) {
    AppendHex(hex, bytes[i], 2);
    AppendAscii(hex, " ");
    chars->unicode[chars->length++] =
        bytes[i] >= 32 && bytes[i] <= 126 ? UniChar(bytes[i]) : UniChar('.');
  }
}

void GetVerifyPhrase(SInt16 n, HFSUniStr255* out) {
  // A phrase that is not loaded yields an empty string, so callers need no null check.
  const HFSUniStr255* loaded = LogPhrase(n);
  if (loaded != nullptr) *out = *loaded;
  else out->length = 0;
}

void LogVerifyPhrase(SInt16 n, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                     const HFSUniStr255* s2, const HFSUniStr255* s3) {
  HFSUniStr255 phrase;
  GetVerifyPhrase(n, &phrase);
  UniLine line;
  line.count = phrase.length;
  std::memcpy(line.units, phrase.unicode, phrase.length * sizeof(UniChar));
  LogTemplate(&line, number1, number2, s1, s2, s3);
}

void LogHexDumpLine(SInt16 phrase, UInt64 position, const UInt8* bytes, SInt32 count) {
  HFSUniStr255 hex, chars;
  FormatHexDumpLine(position, bytes, count, &hex, &chars);
  LogVerifyPhrase(phrase, 0, 0, &hex, &chars, nullptr);
}

void DropCachedPages(const FSRef* ref) {
  char path[4096];
  if (FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return;
  // O_NOFOLLOW refuses a symbolic link at the end of the path, and O_NONBLOCK keeps the open from
  // waiting on a named pipe. A failure just ends the attempt; the caller is not told.
  const int fd = gSysCalls.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return;
  // Dirty pages cannot be dropped: write them out first.
  (void)gSysCalls.fdatasync(fd);
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  gSysCalls.close(fd);
}
