// Classic (FSSpec / parameter block) naming over the FSRef layer. File
// Manager sources only.
#pragma once

#include <string>

#include "FilesClassic.h"
#include "FilesInternal.h"

// Longest classic name handed out; longer or non-MacRoman names are shortened
// and given a "#<hex node ID>" suffix, which lookups understand.
inline constexpr size_t kClassicNameMax = 31;

// The folder (vRefNum, dirID): dirID 0 is the volume root. nsvErr for vRefNum
// 0 or an unknown volume, dirNFErr for an unknown folder.
[[nodiscard]] OSErr ResolveClassicFolder(FSVolumeRefNum vRefNum, SInt32 dirID, ResolvedItem* out);

// The item a classic name (a plain name or a ':'-separated partial path)
// names in (vRefNum, dirID); an empty or null name is the folder itself.
// When only the last element is missing, *parent holds its folder, *leaf its
// host name and the result is fnfErr.
[[nodiscard]] OSErr ResolveClassicItem(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param name,
                                       ResolvedItem* out, ResolvedItem* parent, std::string* leaf);

// A classic name of an item: MacRoman, at most kClassicNameMax bytes.
void ClassicNameForItem(const ResolvedItem& item, Str63 out);

// Seconds since 1904 in local time, from and to UTCDateTime.
UInt32 LocalSecondsFromUTC(const UTCDateTime& d);
UTCDateTime UTCFromLocalSeconds(UInt32 secs);
