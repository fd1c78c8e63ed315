// Localised date and time texts through CFDateFormatter (current locale).
#include <cstring>

#include "CFDateFormatter.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "TextUtils.h"
#include "UnicodeUtilities.h"

namespace {

// Each routine turns its selectors into formatter styles, has CreateText build a CFString in the
// current locale, and then either returns that string for the caller to release or passes it to
// TextToUniStr or TextToPString. Those two copy the text into the caller's buffer and release the
// string, so it must not be used after them. Times given in seconds go through FromSeconds first.
CFDateFormatterStyle LongIfOne(SInt16 sel) {
  return sel == 1 ? kCFDateFormatterLongStyle : kCFDateFormatterShortStyle;
}
CFDateFormatterStyle FullIfOne(SInt16 sel) {
  return sel == 1 ? kCFDateFormatterFullStyle : kCFDateFormatterShortStyle;
}
CFDateFormatterStyle MediumIfSet(SInt16 sel) {
  return sel != 0 ? kCFDateFormatterMediumStyle : kCFDateFormatterShortStyle;
}

// The text of `t` in the given styles; NULL on failure. The caller releases it.
CFStringRef CreateText(CFAbsoluteTime t, CFDateFormatterStyle date, CFDateFormatterStyle time) {
  // A Copy function returns an owned reference, so the locale is released below on the success and
  // failure paths alike.
  CFLocaleRef locale = CFLocaleCopyCurrent();
  CFDateFormatterRef fmt = CFDateFormatterCreate(nullptr, locale, date, time);
  CFStringRef text = nullptr;
  if (fmt != nullptr) {
    CFDateRef d = CFDateCreate(nullptr, t);
    if (d != nullptr) {
      text = CFDateFormatterCreateStringWithDate(nullptr, fmt, d);
      CFRelease(d);
    }
    CFRelease(fmt);
  }
  if (locale != nullptr) CFRelease(locale);
  return text;
}

// Takes over the caller's reference to the text and releases it. NULL, the result of a failed
// CreateText, gives an empty name.
void TextToUniStr(CFStringRef text, HFSUniStr255* out) {
  out->length = 0;
  if (text == nullptr) return;
  CFIndex n = CFStringGetLength(text);
  // The name holds 255 units, so a longer text loses its end.
  if (n > 255) n = 255;
  CFStringGetCharacters(text, CFRangeMake(0, n), out->unicode);
  out->length = UInt16(n);
  CFRelease(text);
}

// Also releases the text. The failure words are used both when there is no text and when it cannot
// be converted to the application encoding within 255 bytes.
void TextToPString(CFStringRef text, StringPtr out, const char* failure) {
  bool ok = text != nullptr &&
            CFStringGetPascalString(text, out, 256, GetApplicationTextEncoding());
  if (text != nullptr) CFRelease(text);
  if (!ok) {
    // The length byte is set first because the copy below uses it as its size; "unknown date"
    // gives 12.
    out[0] = UInt8(std::strlen(failure));
    std::memcpy(out + 1, failure, out[0]);
  }
}

CFAbsoluteTime FromSeconds(UInt32 seconds) {
  // If the conversion fails, the time stays at 0, the CFAbsoluteTime reference date, and is
  // formatted like any other.
  CFAbsoluteTime t = 0;
  (void)UCConvertSecondsToCFAbsoluteTime(seconds, &t);
  return t;
}

}  // namespace

void CFAbsTimeToUniDateTime(CFAbsoluteTime t, SInt16 dateSel, SInt16 timeSel, HFSUniStr255* out) {
  TextToUniStr(CreateText(t, LongIfOne(dateSel), MediumIfSet(timeSel)), out);
}

void CFAbsTimeToUniDate(CFAbsoluteTime t, SInt16 dateSel, HFSUniStr255* out) {
  TextToUniStr(CreateText(t, LongIfOne(dateSel), kCFDateFormatterNoStyle), out);
}

void CFAbsTimeToUniTime(CFAbsoluteTime t, SInt16 timeSel, HFSUniStr255* out) {
  TextToUniStr(CreateText(t, kCFDateFormatterNoStyle, MediumIfSet(timeSel)), out);
}

// Has no date selector: the date part is short in every case, and timeSel affects only the time.
void UTCDateTimeToUniString(SInt16 timeSel, const UTCDateTime* date, HFSUniStr255* out) {
  CFAbsoluteTime t = 0;
  (void)UCConvertUTCDateTimeToCFAbsoluteTime(date, &t);
  TextToUniStr(CreateText(t, kCFDateFormatterShortStyle, MediumIfSet(timeSel)), out);
}

// The time part is fixed at the short style, while CFAbsTimeToUniDateTime lets its caller choose
// medium.
CFStringRef SecondsToDateTimeCFString(UInt32 seconds, SInt16 dateSel) {
  return CreateText(FromSeconds(seconds), LongIfOne(dateSel), kCFDateFormatterShortStyle);
}

// Selector 1 means the full style here, not the long one that SecondsToDateTimeCFString uses for
// the same value.
CFStringRef SecondsToDateCFString(UInt32 seconds, SInt16 dateSel) {
  return CreateText(FromSeconds(seconds), FullIfOne(dateSel), kCFDateFormatterNoStyle);
}

CFStringRef SecondsToTimeCFString(UInt32 seconds, SInt16 timeSel) {
  return CreateText(FromSeconds(seconds), kCFDateFormatterNoStyle, MediumIfSet(timeSel));
}

// Ownership of the returned string passes straight to TextToUniStr, so there is nothing to release
// here.
void SecondsToUniDateTime(UInt32 seconds, SInt16 dateSel, HFSUniStr255* out) {
  TextToUniStr(SecondsToDateTimeCFString(seconds, dateSel), out);
}

void SecondsToDatePString(UInt32 seconds, SInt16 dateSel, StringPtr out) {
  TextToPString(CreateText(FromSeconds(seconds), FullIfOne(dateSel), kCFDateFormatterNoStyle), out,
                "unknown date");
}

void SecondsToTimePString(UInt32 seconds, SInt16 timeSel, StringPtr out) {
  TextToPString(CreateText(FromSeconds(seconds), kCFDateFormatterNoStyle, MediumIfSet(timeSel)),
                out, "unknown time");
}

// Formats date and time separately and joins them with a space. Each half has its own failure
// words, so one can be readable while the other says "unknown".
void SecondsToDateTimePString(UInt32 seconds, StringPtr out, Boolean fullDate) {
  Str255 time;
  TextToPString(CreateText(FromSeconds(seconds),
                           fullDate ? kCFDateFormatterFullStyle : kCFDateFormatterShortStyle,
                           kCFDateFormatterNoStyle),
                out, "unknown date");
  TextToPString(CreateText(FromSeconds(seconds), kCFDateFormatterNoStyle,
                           kCFDateFormatterMediumStyle),
                time, "unknown time");
  if (out[0] < 255) out[++out[0]] = ' ';
  unsigned n = time[0];
  // The time is cut to the room left: with 250 bytes in out, at most 5 more are copied.
  if (out[0] + n > 255) n = 255 - out[0];
  std::memcpy(out + 1 + out[0], time + 1, n);
  // The length byte is raised only after the copy, which uses its old value to find the end of the
  // text.
  out[0] = UInt8(out[0] + n);
}
