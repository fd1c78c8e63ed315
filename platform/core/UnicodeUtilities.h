// Unicode utilities: HFS+ name comparison and conversions between Mac time formats.
//
// All routines are reentrant and may be called from any thread.
#pragma once

#include "CFDate.h"
#include "MacErrors.h"
#include "MacTypes.h"

using UCCollateOptions = UInt32;

enum : UCCollateOptions {
  kUCCollateTypeHFSExtended = 1,
  kUCCollateTypeShiftBits = 24,
  kUCCollateTypeMask = 0xFF000000u,
};


// Compares two UTF-16 texts. Only the HFS+ extended collation is provided: options must be
// kUCCollateTypeHFSExtended << kUCCollateTypeShiftBits (0x1000000), else paramErr.
//
// HFS+ order: each text is read unit by unit; ignorable units (U+200C..U+200F,
// U+202A..U+202E, U+206A..U+206F, U+FEFF) are skipped; every other unit is case-folded
// (upper case to lower case for the letters HFS+ folds: Latin, Greek, Cyrillic, Armenian,
// Georgian, Roman numerals and full-width Latin as assigned in Unicode 2.0) and U+0000
// sorts after everything. The first differing folded unit decides by value; when one text
// runs out first it is the lesser. No normalisation: a precomposed letter and its
// decomposed form compare different. Surrogates are compared as units.
//
// *equivalent (may be NULL) is true when the texts are equal in this order; *order (may be
// NULL) is negative, zero or positive. Either text may be NULL when its length is 0.
[[nodiscard]] OSStatus UCCompareTextNoLocale(UCCollateOptions options, const UniChar* text1Ptr,
                                             UniCharCount text1Length, const UniChar* text2Ptr,
                                             UniCharCount text2Length, Boolean* equivalent,
                                             SInt32* order);

// The HFS+ folded form of one unit: 0 for an ignorable unit, 0xFFFF for U+0000.
[[nodiscard]] UniChar HFSFoldUnit(UniChar unit);

// Mac seconds (since 1904-01-01 local time, as GetDateTime counts) to absolute time (UTC).
[[nodiscard]] OSStatus UCConvertSecondsToCFAbsoluteTime(UInt32 iSeconds, CFAbsoluteTime* oCFTime);
// Absolute time to Mac seconds in local time; kUTCUnderflowErr / kUTCOverflowErr outside
// 1904..2040.
[[nodiscard]] OSStatus UCConvertCFAbsoluteTimeToSeconds(CFAbsoluteTime iCFTime, UInt32* oSeconds);
// UTCDateTime (seconds since 1904 UTC and 1/65536 fractions) to absolute time.
[[nodiscard]] OSStatus UCConvertUTCDateTimeToCFAbsoluteTime(const UTCDateTime* iUTCDate,
                                                            CFAbsoluteTime* oCFTime);
// Absolute time to UTCDateTime; kUTCUnderflowErr before 1904, kUTCOverflowErr past 48 bits.
[[nodiscard]] OSStatus UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTime iCFTime,
                                                            UTCDateTime* oUTCDate);
