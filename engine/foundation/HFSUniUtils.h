// Operations on HFSUniStr255 names: copy and append within their limits,
// conversions, HFS+ equality and order, substring tests and the "^0".."^3"
// substitution of Unicode templates.
//
// Every operation that creates or extends a name keeps its count at or below
// 255 (or the maximum it is given). Conversions never fail outward: they give
// an empty result (or leave the destination as it was, where said).
// Everything here is reentrant except the three calls that return the shared
// C-string buffer (UniStrToCString, UniStrToCStr, PStringToCString), which are
// for the scanning thread only.
#pragma once

#include "CFString.h"
#include "FilesClassic.h"
#include "MacTypes.h"

// --- copy, append, substrings ------------------------------------------------

// Copies src into dst; a source count above 255 is cut to 255.
void CopyUniStr(const HFSUniStr255* src, HFSUniStr255* dst);
// Appends as many units of src as keep dst at 255.
void AppendUniStr(HFSUniStr255* dst, const HFSUniStr255* src);
// Appends as many units of src as keep dst at `maximum` (at most 255). A dst
// already longer than the maximum is left as it is.
void AppendUniStrMax(HFSUniStr255* dst, const HFSUniStr255* src, UInt16 maximum);
// Copies `count` units of src from the 1-based `start`, clipped at the end of
// src; a start past the end gives an empty dst.
void CopyUniSubstring(HFSUniStr255* dst, const HFSUniStr255* src, UInt16 start, UInt16 count);
// Copy in which a..z become A..Z; every other unit is copied unchanged.
void UpperCaseASCIIUniStr(const HFSUniStr255* src, HFSUniStr255* dst);
// Swaps the two bytes of every 16-bit unit in place; a trailing odd byte stays.
void SwapUniBytes(void* buffer, ByteCount lengthInBytes);
UInt16 SwapUInt16(UInt16 value);

// --- comparison and search -----------------------------------------------------

// Names of different counts are never equal. Exact mode compares units; HFS+
// mode asks the HFS+ extended collation (case-insensitive); a failed
// collation call means unequal.
Boolean EqualUniStr(const HFSUniStr255* a, const HFSUniStr255* b, Boolean exact);
// -1, 0 or 1 in HFS+ order; 1 when the collation call fails.
SInt16 CompareUniStr(const HFSUniStr255* a, const HFSUniStr255* b);
// 1-based position of the first exact occurrence of `sought` in `searched`;
// 0 when sought is empty, longer than searched, or absent.
UInt16 FindUniSubstring(const HFSUniStr255* sought, const HFSUniStr255* searched);
// `part` inside `text`, ASCII letters compared without case; empty part: false.
Boolean UniStrContains(const HFSUniStr255* text, const HFSUniStr255* part);
// Exact prefix test; an empty prefix gives true.
Boolean UniStrBeginsWith(const HFSUniStr255* text, const HFSUniStr255* prefix);
// Exact suffix test; an empty suffix gives true.
Boolean UniStrEndsWith(const HFSUniStr255* text, const HFSUniStr255* suffix);

// --- parameter substitution ------------------------------------------------------

// Fills dst from `tmpl`, replacing ^0..^3 by p0..p3 (each may be NULL). A
// parameter that is NULL or does not fit whole leaves its two code units in
// place when they fit; other units are appended while there is room.
// `maximum` is at most 255.
void SubstituteCaretParams(const HFSUniStr255* tmpl, HFSUniStr255* dst, UInt16 maximum,
                           const HFSUniStr255* p0, const HFSUniStr255* p1,
                           const HFSUniStr255* p2, const HFSUniStr255* p3);
void SubstituteCaretParams255(const HFSUniStr255* tmpl, HFSUniStr255* dst,
                              const HFSUniStr255* p0, const HFSUniStr255* p1,
                              const HFSUniStr255* p2, const HFSUniStr255* p3);

// --- conversions to and from byte strings ------------------------------------

// The name in the application text encoding (Mac OS Roman) into a 256-byte
// Str255. NULL dst: nothing; NULL name: empty result.
void UniStrToPString(const HFSUniStr255* name, StringPtr dst);
// The name in UTF-8 into a 256-byte Str255, cut at a whole character.
void UniStrToUTF8PString(const HFSUniStr255* name, StringPtr dst);
// From the application text encoding; at most 255 units.
void PStringToUniStr(ConstStr255Param src, HFSUniStr255* dst);
// Pointer to the shared buffer holding the name in Mac OS Roman, NUL-ended, at
// most 1,023 bytes; NULL or a failed conversion gives "". Valid until the next
// call of any of the three shared-buffer calls.
const char* UniStrToCString(const HFSUniStr255* name);
const char* UniStrToCStr(const HFSUniStr255* name);
// Pointer to the shared buffer holding the string's bytes unchanged.
const char* PStringToCString(ConstStr255Param s);
// UTF-8 bytes of the name, '?' for what cannot be converted, not NUL-ended.
// Returns the byte count; NULL name: buffer[0] = 0 and 0 is returned.
ByteCount UniStrToUTF8Bytes(const HFSUniStr255* name, char* buffer, ByteCount maximum);

// Helpers of this module and its tests: a name from / to UTF-8 text.
void UTF8ToUniStr(const char* utf8, HFSUniStr255* dst);

// --- CFStrings ------------------------------------------------------------------


// First 255 units of the string; NULL gives an empty name.
void CFStringToUniStr(CFStringRef s, HFSUniStr255* dst);
// New CFStrings the caller releases, also stored at *out (may be NULL).
CFStringRef UniStrToCFString(const HFSUniStr255* name, CFStringRef* out);
CFStringRef PStringToCFString(ConstStr255Param s, CFStringRef* out);
CFStringRef UTF8CStringToCFString(const char* s, CFStringRef* out);
// UTF-8 C string; an empty string when it does not fit or cannot be made.
void CFStringToUTF8CString(CFStringRef s, char* buffer, CFIndex bufferSize);
// ^0..^3 substitution on CFStrings; a NULL parameter prints nothing. The
// template and parameters are cut to 255 units; the result (released by the
// caller) has at most 255 units.
CFStringRef SubstituteCaretParamsCF(CFStringRef tmpl, CFStringRef p0, CFStringRef p1,
                                    CFStringRef p2, CFStringRef p3);

// --- file system names -------------------------------------------------------------

[[nodiscard]] OSErr GetDirFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, FSRef* ref);
[[nodiscard]] Boolean GetDirUniName(FSVolumeRefNum vRefNum, SInt32 dirID, HFSUniStr255* name,
                                    FSRef* parentRef);
[[nodiscard]] OSErr GetFSRefUniName(const FSRef* ref, HFSUniStr255* name);
[[nodiscard]] OSErr GetFSSpecUniName(const FSSpec* spec, HFSUniStr255* name);
[[nodiscard]] OSErr GetFileFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, const HFSUniStr255* name,
                                 FSRef* ref);
[[nodiscard]] OSErr GetUniFileFSS(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID,
                                  FSSpec* spec);
[[nodiscard]] Boolean UniFileExists(const HFSUniStr255* name, FSVolumeRefNum vRefNum, SInt32 dirID);
[[nodiscard]] OSErr MakeUniFSRef(const HFSUniStr255* name, const FSRef* parent, FSRef* ref);
[[nodiscard]] Boolean UniItemExists(const HFSUniStr255* name, const FSRef* parent);
// isFile starts true; fnfErr for a NULL parent; an empty name asks about the
// parent itself. Returns the lookup's error.
[[nodiscard]] OSErr IsItemAFile(const FSRef* parent, const HFSUniStr255* name, Boolean* isFile);
