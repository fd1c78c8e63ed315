// Expansion of diagnostic templates into lines of at most 255 characters,
// and writing such lines to the debug file.
//
// gDebugLine is shared: it is used only inside the debug file's critical
// region (LogMessage) or by WriteDebugLine's callers that hold it. Dumps
// format into lines of their own.
#include <cstdio>
#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"

DebugLine gDebugLine;

namespace {

constexpr UInt32 kLineMax = 255;

void PutChar(DebugLine* line, char c) {
  if (line->position < kLineMax) line->text[1 + line->position++] = UInt8(c);
}

void PutText(DebugLine* line, const char* s, size_t n) {
  for (size_t i = 0; i < n && line->position < kLineMax; ++i) PutChar(line, s[i]);
}

void PutCString(DebugLine* line, const char* s) {
  if (s == nullptr) return;  // a NULL string prints nothing
  while (*s != 0 && line->position < kLineMax) PutChar(line, *s++);
}

void PutNumber(DebugLine* line, const char* fmt, unsigned long long v) {
  char scratch[32];
  int n = std::snprintf(scratch, sizeof scratch, fmt, v);
  PutText(line, scratch, size_t(n));
}

// The value as an unsigned word: a value that fits in 32 bits, signed or
// not, as its 32-bit pattern; anything wider as it stands.
unsigned long long UnsignedValue(intptr_t v) {
  if (v >= -2147483648LL && v <= 4294967295LL) return UInt32(v);
  return static_cast<unsigned long long>(v);
}

void PutHex(DebugLine* line, intptr_t value) {
  unsigned long long u = UnsignedValue(value);
  PutNumber(line, u > 0xFFFFFFFFULL ? "0x%016llX" : u > 0xFFFF ? "0x%08llX" : "0x%04llX", u);
}

void PutOctal(DebugLine* line, intptr_t value) {
  unsigned long long u = UnsignedValue(value);
  PutNumber(line, u > 0xFFFF ? "o%011llo" : "o%06llo", u);
}

void PutDate(DebugLine* line, intptr_t value) {
  DateTimeRec d;
  SecondsToDate(UInt32(value), &d);
  char scratch[48];
  int n = std::snprintf(scratch, sizeof scratch, "%d/%d/%d %d:%02d:%02d", d.month, d.day, d.year,
                        d.hour, d.minute, d.second);
  PutText(line, scratch, size_t(n));
}

void PutTicks(DebugLine* line, intptr_t value) {
  unsigned long long t = UnsignedValue(value);
  PutText(line, "ticks = ", 8);
  if (t >= 3600) PutNumber(line, "%llu.", t / 3600);
  PutNumber(line, "%02llu.", (t / 60) % 60);
  PutNumber(line, "%03llu", (t % 60) * 1000 / 60);
}

void PutBytes(DebugLine* line, intptr_t address, intptr_t count) {
  const auto* p = reinterpret_cast<const UInt8*>(address);
  if (p == nullptr) return;
  for (intptr_t i = 0; i < count && line->position < kLineMax; ++i)
    PutNumber(line, "%02llX", p[i]);
}

// The value a selector character names: '2' a2, '3' a3, anything else a1.
intptr_t Select(char selector, intptr_t a1, intptr_t a2, intptr_t a3) {
  return selector == '2' ? a2 : selector == '3' ? a3 : a1;
}

}  // namespace

void FormatDebugLineInto(DebugLine* line, const char* tmpl, LogArg la1, LogArg la2, LogArg la3,
                         const DebugLogParams* params) {
  if (tmpl == nullptr) return;
  intptr_t a1 = la1.value, a2 = la2.value, a3 = la3.value;
  const char* t = tmpl;
  while (line->position < kLineMax) {
    char c = *t++;
    if (c == 0) break;
    if (c != '^') {
      PutChar(line, c);
      continue;
    }
    char code = *t++;
    if (code == 0) break;  // a caret that ends the template ends the line
    // Codes that take a selector consume it, but never the template's end.
    auto selector = [&]() -> char { return *t != 0 ? *t++ : '1'; };
    switch (code) {
      case '1': PutNumber(line, "%lld", static_cast<unsigned long long>(a1)); break;
      case '2': PutNumber(line, "%lld", static_cast<unsigned long long>(a2)); break;
      case '3': PutNumber(line, "%lld", static_cast<unsigned long long>(a3)); break;
      case 'u': PutNumber(line, "%llu", UnsignedValue(Select(selector(), a1, a2, a3))); break;
      case 'x': PutHex(line, Select(selector(), a1, a2, a3)); break;
      case 'y': PutHex(line, a2); break;
      case 'z': PutHex(line, a3); break;
      case 'o': PutOctal(line, Select(selector(), a1, a2, a3)); break;
      case 'a': PutCString(line, reinterpret_cast<const char*>(a1)); break;
      case 'b': case 'B': PutCString(line, reinterpret_cast<const char*>(a2)); break;
      case 'c': case 'A': PutCString(line, reinterpret_cast<const char*>(a3)); break;
      case 's':
        PutCString(line, reinterpret_cast<const char*>(Select(selector(), a1, a2, a3)));
        break;
      case 'v': {
        char sel = selector();
        if (params == nullptr) {
          PutChar(line, sel);
          break;
        }
        const UInt8* p = (*params)[sel == '2' ? 1 : sel == '3' ? 2 : 0];
        PutText(line, reinterpret_cast<const char*>(p + 1), p[0]);
        break;
      }
      case 'T': PutDate(line, Select(selector(), a1, a2, a3)); break;
      case 'k': PutTicks(line, Select(selector(), a1, a2, a3)); break;
      case 'm': PutBytes(line, a2, a3); break;
      default: PutChar(line, code); break;
    }
  }
}

void FormatDebugLine(const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                     const DebugLogParams* params) {
  FormatDebugLineInto(&gDebugLine, tmpl, a1, a2, a3, params);
}

void WriteLineToFile(ConstStr255Param line, FILE* file) {
  if (file == nullptr) return;
  UInt8 buffer[256];
  std::memcpy(buffer, line + 1, line[0]);
  buffer[line[0]] = 0x0D;
  std::fwrite(buffer, 1, size_t(line[0]) + 1, file);
  std::fflush(file);
}

void WriteDebugLine(FILE* file, const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                    const DebugLogParams* params) {
  gDebugLine.position = 0;
  FormatDebugLine(tmpl, a1, a2, a3, params);
  gDebugLine.text[0] = UInt8(gDebugLine.position);
  WriteLineToFile(gDebugLine.text, file);
}
