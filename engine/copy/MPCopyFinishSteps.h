// Steps of finishing a copied file that may be retried or worked around:
// setting its catalog information when the whole set is refused, making
// sure its modification date stuck, and a shorter name when the volume
// refuses the source's. Write task only.
#pragma once

#include "Files.h"
#include "MacTypes.h"

// Sets the catalog information again without the access and backup dates
// (0x300, dropped from *whichInfo); the result of that set.
[[nodiscard]] OSErr SetCatInfoWithoutAccessDate(const FSRef* ref, FSCatalogInfoBitmap* whichInfo,
                                                const FSCatalogInfo* info);
// Sets each remaining bit of `whichInfo` alone, in a fixed order, whether
// or not the others took; failures are only logged.
void TrySettingCatInfoBits(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                           const FSCatalogInfo* info);
// Reads the file's content modification date back and, while it differs
// from info's (within the date slack), sets it again with growing waits
// (5, 10, 15, 415 and 815 ms).
void CheckAndRetryModDate(const FSRef* ref, const FSCatalogInfo* info, const HFSUniStr255* name);

// "#" and `number` in upper-case hexadecimal (1 to 8 digits), cut before
// the length would pass `limit`.
void MakeHexSuffix(UInt32 number, HFSUniStr255* out, UInt16 limit);
// A name longer than 31 units becomes 31 units: its start, the suffix, and
// its extension when that is short enough to keep.
void ShortenNameWithSuffix(HFSUniStr255* name, const HFSUniStr255* suffix);
// Shortens `name` to 31 units with the temporary file's node ID (or the
// tick count) as suffix.
void GetTruncatedDestinationName(const FSRef* tempFile, HFSUniStr255* name);
