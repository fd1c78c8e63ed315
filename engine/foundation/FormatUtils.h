// Text, number and time formatting: digit grouping, byte sizes, durations,
// localised dates and times, ^0..^3 substitution of byte strings, and a few
// small helpers. No state of their own: the separators and unit words are the
// engine globals (EngineGlobals.h). Every routine may run on any thread.
#pragma once

#include "MacTypes.h"

#include "CFDate.h"
#include "CFString.h"

// Blocks the calling thread or task for `ms` milliseconds.
void DelayMilliseconds(SInt32 ms);
// A new handle holding a copy of h's data; NULL for NULL or without memory.
[[nodiscard]] Handle DuplicateHandle(Handle h);

// Groups the digits of `digits` in place with gThousandsSeparator; an empty
// string becomes "0". A leading sign is kept in front and not grouped.
void AddThousandsSeparators(StringPtr digits);
// The byte-size text: "0" text, bytes, KB, MB or GB with two truncated
// decimals and the unit word.
void FormatByteSize(UInt64 bytes, StringPtr out);
// The byte-size text of `bytes` rounded up to whole kilobytes, as the sync
// log shows the sizes of items and of a verify pass.
void FormatKilobyteSize(UInt64 bytes, StringPtr out);
// hh:mm:ss with gTimeSeparator; more than two hour digits are kept.
void SecondsToHMSString(StringPtr out, SInt32 seconds);
// Replaces ^0..^3 in `text` by p0..p3 (each may be NULL), in place.
void SubstituteCaretParamsP(StringPtr text, ConstStr255Param p0, ConstStr255Param p1,
                            ConstStr255Param p2, ConstStr255Param p3);
// True while the Option key is held.
[[nodiscard]] Boolean IsOptionKeyDown();
// True when the two ranges are equal; true for length 0.
[[nodiscard]] Boolean EqualBytes(const void* a, const void* b, SInt32 length);
// Decimal digits of `value` as a C string in `size` bytes; a number with more
// digits keeps its lowest size - 1 digits.
void U64ToDecimalCString(UInt64 value, char* out, SInt32 size);
// Turns a Str255 into a C string in its own buffer and returns it.
char* PStringToCStringInPlace(StringPtr s);

// --- dates and times (current locale) --------------------------------------------
// "long if 1": long (or full) style when the selector is 1, else short.
// "medium if set": medium style when the selector is non-zero, else short.

void CFAbsTimeToUniDateTime(CFAbsoluteTime t, SInt16 dateSel, SInt16 timeSel, HFSUniStr255* out);
void CFAbsTimeToUniDate(CFAbsoluteTime t, SInt16 dateSel, HFSUniStr255* out);
void CFAbsTimeToUniTime(CFAbsoluteTime t, SInt16 timeSel, HFSUniStr255* out);
void UTCDateTimeToUniString(SInt16 timeSel, const UTCDateTime* date, HFSUniStr255* out);
// CFStrings the caller releases; NULL when no text could be made.
CFStringRef SecondsToDateTimeCFString(UInt32 seconds, SInt16 dateSel);
CFStringRef SecondsToDateCFString(UInt32 seconds, SInt16 dateSel);
CFStringRef SecondsToTimeCFString(UInt32 seconds, SInt16 timeSel);
void SecondsToUniDateTime(UInt32 seconds, SInt16 dateSel, HFSUniStr255* out);
// Str255 results in the application text encoding; "unknown date" or
// "unknown time" when the text has no byte-string form.
void SecondsToDatePString(UInt32 seconds, SInt16 dateSel, StringPtr out);
void SecondsToTimePString(UInt32 seconds, SInt16 timeSel, StringPtr out);
void SecondsToDateTimePString(UInt32 seconds, StringPtr out, Boolean fullDate);
