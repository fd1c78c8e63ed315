// Sync-log templates: expansion of their caret codes, the numbered messages,
// the log phrases and the run header line.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "CFDate.h"
#include "EngineGlobals.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "Resources.h"

UniLine* gLogTemplateBuffer;

namespace {

constexpr UniChar kCaret = 0x5E;

// Formatting into gLogTemplateBuffer and writing it, one task at a time.
std::mutex gLogTemplateLock;

// Every source is cut to 255 units before it gets here, so 300 is enough.
struct Piece {
  UniChar units[300];  // the expansion of one code
  UInt32 count;        // units used
};

// A NULL name gives an empty piece: its code then prints nothing, but is still consumed from the
// template.
void PieceFromUni(const HFSUniStr255* s, Piece* p) {
  p->count = 0;
  if (s == nullptr) return;
  p->count = s->length > 255 ? 255 : s->length;
  std::memcpy(p->units, s->unicode, p->count * sizeof(UniChar));
}

void PieceFromPStr(ConstStr255Param s, Piece* p) {
  HFSUniStr255 u;
  PStringToUniStr(s, &u);
  PieceFromUni(&u, p);
}

void PieceFromCString(const char* s, Piece* p) {
  Str255 ps;
  size_t n = std::strlen(s);
  ps[0] = UInt8(n > 255 ? 255 : n);
  std::memcpy(ps + 1, s, ps[0]);
  PieceFromPStr(ps, p);
}

// Prints the low 32 bits as a signed number, so 4,294,967,295 comes out as -1. This is how the
// negative numbers of LogMessageByNumberP survive their trip through UInt64.
void GroupedNumber(UInt64 number, Piece* p) {
  Str255 digits;
  digits[0] = UInt8(std::snprintf(reinterpret_cast<char*>(digits + 1), 32, "%d",
                                  int(SInt32(UInt32(number)))));
  AddThousandsSeparators(digits);
  PieceFromPStr(digits, p);
}

void SecondsText(UInt64 number, Piece* p) {
  Str255 date, time;
  SecondsToDatePString(UInt32(number), 0, date);
  SecondsToTimePString(UInt32(number), 1, time);
  // Lengthens the string by one and puts the space in the new last place: a 10-character date
  // becomes 11 long, and an 8-character time then makes it 19.
  date[++date[0]] = ' ';
  unsigned n = time[0];
  // The length byte holds at most 255, so the time is cut rather than the length allowed to wrap.
  if (date[0] + n > 255) n = 255 - date[0];
  std::memcpy(date + 1 + date[0], time + 1, n);
  date[0] = UInt8(date[0] + n);
  PieceFromPStr(date, p);
}

void ByteSizeText(UInt64 number, Piece* p) {
  Str255 text;
  FormatByteSize(number, text);
  PieceFromPStr(text, p);
}

// Everything a template's codes may print.
struct TemplateValues {
  UInt64 number1, number2;               // ^1 ^k ^f ^F ^s; ^2 ^K ^t
  const HFSUniStr255 *s1, *s2, *s3;      // ^A ^B ^C
  SInt16 messageNumber;                  // ^M
  CFAbsoluteTime now;                    // ^D ^L ^T, taken once per expansion
};

// The expansion of one code; false for a code that prints nothing.
bool ExpandCode(UniChar code, const TemplateValues& v, Piece* p) {
  p->count = 0;
  HFSUniStr255 u;
  // Case matters for f/F and k/K, which print different things, while d, l and m work in either
  // case.
  switch (code) {
    case '1': GroupedNumber(v.number1, p); return true;
    case '2': GroupedNumber(v.number2, p); return true;
    case 'A': PieceFromUni(v.s1, p); return true;
    case 'B': PieceFromUni(v.s2, p); return true;
    case 'C': PieceFromUni(v.s3, p); return true;
    case 'D': case 'd': CFAbsTimeToUniDate(v.now, 0, &u); PieceFromUni(&u, p); return true;
    case 'L': case 'l': CFAbsTimeToUniDate(v.now, 1, &u); PieceFromUni(&u, p); return true;
    case 'T': CFAbsTimeToUniTime(v.now, 0, &u); PieceFromUni(&u, p); return true;
    case 'f':
      // Exactly 1 takes the One text; 0 and 2 both take the Other text.
      PieceFromPStr(UInt32(v.number1) == 1 ? gFlagOneText : gFlagOtherText, p);
      return true;
    case 'F':
      PieceFromPStr(UInt32(v.number1) == 1 ? gCapFlagOneText : gCapFlagOtherText, p);
      return true;
    case 'k': ByteSizeText(v.number1, p); return true;
    case 'K': ByteSizeText(v.number2, p); return true;
    case 'M': case 'm': {
      char text[16];
      std::snprintf(text, sizeof text, "%d", int(v.messageNumber));
      PieceFromCString(text, p);
      return true;
    }
    case 's': SecondsText(v.number1, p); return true;
    case 't': SecondsText(v.number2, p); return true;
    // The caller drops both units of an unknown code. This includes a doubled caret: "a^^b"
    // expands to "ab", so a full expansion has no escape for a literal caret.
    default: return false;
  }
}

void AppendUnit(UniLine* out, UInt32 max, UniChar u) {
  if (out->count + 1u <= max) out->units[out->count++] = u;
}

void AppendPiece(UniLine* out, UInt32 max, const Piece& p) {
  // A piece that does not fit is skipped without ending the line: at 250 of 255 units a 10-unit
  // name is left out, yet 5 units of the text after it still go in.
  if (out->count + p.count > max) return;  // whole or not at all
  std::memcpy(out->units + out->count, p.units, p.count * sizeof(UniChar));
  out->count = UInt16(out->count + p.count);
}

// Expands the template; `headerOnly` keeps every code but ^A, ^B and ^C.
void Expand(const UniChar* t, UInt32 n, UniLine* out, UInt32 max, const TemplateValues& v,
            bool headerOnly) {
  // Keeps a larger `max` from running past the units array. The template must not lie in `out`,
  // which is overwritten while the template is being read.
  if (max > kUniLineCapacity) max = kUniLineCapacity;
  out->count = 0;
  for (UInt32 i = 0; i < n; ++i) {
    if (t[i] != kCaret) {
      AppendUnit(out, max, t[i]);
      continue;
    }
    if (i + 1 == n) break;  // a caret at the very end vanishes
    UniChar code = t[++i];
    Piece p;
    bool header = code == 'A' || code == 'B' || code == 'C';
    // Puts the code back as caret and letter for a later full expansion. With "Docs" for ^A, "^A
    // at ^T" becomes "Docs at ^T". Going through AppendPiece keeps the two units together even at
    // the limit.
    if (headerOnly && !header) {
      p.count = 2;
      p.units[0] = kCaret;
      p.units[1] = code;
      AppendPiece(out, max, p);
    } else if (ExpandCode(code, v, &p)) {
      AppendPiece(out, max, p);
    }
  }
}

UInt32 TemplateCount(const UniLine* t) {
  // The count word can say up to 65,535; the cut keeps Expand from reading past the array.
  return t->count > kUniLineCapacity ? kUniLineCapacity : t->count;
}

// The 'STR ' resource `id` of the current resource chain as a name; false
// when it is missing.
bool LoadString(SInt16 id, HFSUniStr255* out) {
  // Emptied first, so a missing string leaves an empty name; LoadLogPhrase ignores the result and
  // relies on this.
  out->length = 0;
  Handle h = GetResource(FourCC("STR "), id);
  if (h == nullptr || *h == nullptr) return false;
  // Converted into `out` before the release, after which the handle is no longer valid.
  PStringToUniStr(reinterpret_cast<const UInt8*>(*h), out);
  ReleaseResource(h);
  return true;
}

// Writes message n from gMessageResFile with the values, into gLogLineBuffer.
void WriteNumberedMessage(SInt16 n, bool alwaysOffsetNumber, TemplateValues v) {
  if (gLogLineBuffer == nullptr) InitLogBuffers();
  ResFileRefNum saved = CurResFile();
  // GetResource starts its search at the current resource file, so the message file is made
  // current for both lookups. The caller's file is restored before the early return for a missing
  // string.
  UseResFile(gMessageResFile);
  HFSUniStr255 tmpl;
  bool found = LoadString(SInt16(2000 + n), &tmpl);
  // Decides what ^M prints. For n = 7 the template is 'STR ' 2007, and ^M gives 7 from
  // LogMessageByNumber but 2007 from LogMessageByNumberP. When the fallback 'STR ' 2000 is used,
  // ^M gives 2007 from both, which tells the reader which message was missing.
  v.messageNumber = SInt16(alwaysOffsetNumber ? 2000 + n : n);
  if (!found) {
    found = LoadString(2000, &tmpl);
    v.messageNumber = SInt16(2000 + n);
  }
  UseResFile(saved);
  if (!found) return;
  Expand(tmpl.unicode, tmpl.length, gLogLineBuffer, kUniLineCapacity, v, false);
  UniPutLog(gLogLineBuffer, kUniLineCapacity);
}

}  // namespace

void FormatLogTemplate(const UniLine* tmpl, UniLine* out, UInt32 max, UInt64 number1,
                       UInt64 number2, const HFSUniStr255* s1, const HFSUniStr255* s2,
                       const HFSUniStr255* s3, SInt16 messageNumber) {
  TemplateValues v{number1, number2, s1, s2, s3, messageNumber, CFAbsoluteTimeGetCurrent()};
  Expand(tmpl->units, TemplateCount(tmpl), out, max, v, false);
}

void FillHeaderTemplate(const UniLine* tmpl, UniLine* out, UInt32 max, const HFSUniStr255* a,
                        const HFSUniStr255* b, const HFSUniStr255* c) {
  // The zero numbers and time are not read: in header mode ExpandCode is reached for ^A, ^B and ^C
  // alone.
  TemplateValues v{0, 0, a, b, c, 0, 0};
  Expand(tmpl->units, TemplateCount(tmpl), out, max, v, true);
}

void LogTemplate(const UniLine* tmpl, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                 const HFSUniStr255* s2, const HFSUniStr255* s3) {
  if (gLogFile == nullptr) return;
  // Held through both the expansion and the write, since another task would otherwise refill the
  // shared buffer before this line is out.
  std::lock_guard<std::mutex> hold(gLogTemplateLock);
  if (gLogTemplateBuffer == nullptr) AllocLogTemplateBuffer();
  if (gLogTemplateBuffer == nullptr) return;
  // A NULL template still writes a line, an empty one.
  if (tmpl == nullptr) gLogTemplateBuffer->count = 0;
  else
    FormatLogTemplate(tmpl, gLogTemplateBuffer, kUniLineCapacity, number1, number2, s1, s2, s3, 0);
  UniPutLog(gLogTemplateBuffer, kUniLineCapacity);
}

void LogMessageByNumber(SInt16 n, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                        const HFSUniStr255* s2, const HFSUniStr255* s3) {
  WriteNumberedMessage(n, false,
                       TemplateValues{number1, number2, s1, s2, s3, 0, CFAbsoluteTimeGetCurrent()});
}

void LogMessageByNumberP(SInt16 n, SInt32 number1, SInt32 number2, ConstStr255Param s1,
                         ConstStr255Param s2, ConstStr255Param s3) {
  HFSUniStr255 u[3];
  ConstStr255Param p[3] = {s1, s2, s3};
  // An entry of u whose string is NULL stays unset, so the call below passes nullptr for it
  // instead of its address.
  for (int i = 0; i < 3; ++i)
    if (p[i] != nullptr) PStringToUniStr(p[i], &u[i]);
  WriteNumberedMessage(n, true,
                       TemplateValues{UInt64(SInt64(number1)), UInt64(SInt64(number2)),
                                      s1 ? &u[0] : nullptr, s2 ? &u[1] : nullptr,
                                      s3 ? &u[2] : nullptr, 0, CFAbsoluteTimeGetCurrent()});
}

void LogSyncCancelled(SInt16 syncKind) {
  // Kinds 2 and 4 share 'STR ' 2045, kind 5 has 2047 and kind 6 has 2140; the rest use 2007.
  SInt16 n = (syncKind == 2 || syncKind == 4) ? 45 : syncKind == 5 ? 47 : syncKind == 6 ? 140 : 7;
  LogMessageByNumber(n, 0, 0, nullptr, nullptr, nullptr);
}

void LogSyncNotConfirmed(SInt16 syncKind) {
  // Kind 6 has no message of its own here and takes 158 with the remaining kinds.
  SInt16 n = (syncKind == 2 || syncKind == 4) ? 159 : syncKind == 5 ? 160 : 158;
  LogMessageByNumber(n, 0, 0, nullptr, nullptr, nullptr);
}

void GetSyncArrowText(SInt16 direction, SInt16 syncKind, HFSUniStr255* out, Boolean useResource) {
  if (useResource) {
    // Direction and kind play no part here. The string comes from whichever resource file is
    // current, and the visible marker stands in when it is missing.
    if (!LoadString(2163, out)) UTF8ToUniStr("***missing STR 163***", out);
    return;
  }
  // Kind 5 is tested first, so it shows the two-way arrow whatever the direction; so do directions
  // other than 1 and 2. The arrows carry their own spaces.
  const char* arrow = syncKind == 5 ? " <=> " : direction == 1 ? " => " : direction == 2 ? " <= "
                                                                                       : " <=> ";
  UTF8ToUniStr(arrow, out);
}

void BuildSyncHeaderLineFrom(SInt16 direction, SInt16 syncKind, Boolean multipleItems,
                             const HFSUniStr255* nameA, const HFSUniStr255* nameB) {
  // Cleared first, so a missing template leaves an empty header line, not that of an earlier run.
  gSyncHeaderLine.length = 0;
  SInt16 n = syncKind == 5 ? 49 : (syncKind == 2 || syncKind == 4) ? 43 : syncKind == 6 ? 139 : 2;
  HFSUniStr255 tmpl, arrow;
  if (!LoadString(SInt16(2000 + n), &tmpl)) return;
  GetSyncArrowText(direction, syncKind, &arrow, multipleItems);
  UniLine in, out;
  in.count = tmpl.length;
  std::memcpy(in.units, tmpl.unicode, tmpl.length * sizeof(UniChar));
  // The limit is 255 because the result goes into a name. A template "^A^B^C" with "Docs",
  // "Backup" and direction 1 gives "Docs => Backup". With multiple items both names are NULL and
  // print nothing, leaving just the resource text in ^B.
  FillHeaderTemplate(&in, &out, 255, multipleItems ? nullptr : nameA, &arrow,
                     multipleItems ? nullptr : nameB);
  gSyncHeaderLine.length = out.count;
  std::memcpy(gSyncHeaderLine.unicode, out.units, out.count * sizeof(UniChar));
}

void BuildSyncHeaderLine(const CopyJob* job) {
  const auto* bytes = reinterpret_cast<const UInt8*>(job);
  HFSUniStr255 nameA, nameB;
  SInt16 direction, syncKind;
  // The folder names (528, 1040), not the volume names that follow them.
  std::memcpy(&nameA, bytes + 528, sizeof nameA);
  // Each name takes 512 bytes, a count and 255 units, so the first ends at 1,040 where this one
  // begins.
  std::memcpy(&nameB, bytes + 1040, sizeof nameB);
  std::memcpy(&direction, bytes + 2620, 2);
  std::memcpy(&syncKind, bytes + 2622, 2);
  BuildSyncHeaderLineFrom(direction, syncKind, bytes[5164] != 0, &nameA, &nameB);
}

void InitLogBuffers() {
  // May be called again: the buffer is kept, while the phrases are reloaded each time from the
  // current resource file.
  if (gLogLineBuffer == nullptr) gLogLineBuffer = static_cast<UniLine*>(calloc(1, sizeof(UniLine)));
  LoadLogPhrases();
}

void AllocLogTemplateBuffer() {
  // When calloc fails the pointer stays NULL; LogTemplate then drops its line and tries again on
  // its next call.
  if (gLogTemplateBuffer == nullptr)
    gLogTemplateBuffer = static_cast<UniLine*>(calloc(1, sizeof(UniLine)));
}

void LoadLogPhrase(SInt16 n, HFSUniStr255* out) { LoadString(SInt16(2000 + n), out); }

void LoadLogPhrases() {
  // The two arrays run in parallel: the phrase numbered kLogPhraseNumbers[k] lands in
  // gLogPhrases[k], so their order must match.
  for (int k = 0; k < kLogPhraseCount; ++k) LoadLogPhrase(kLogPhraseNumbers[k], &gLogPhrases[k]);
}
