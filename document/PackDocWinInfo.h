// The DATA record: the settings block of a DocWinInfo as 9,696 big-endian
// bytes, every field at a fixed offset.
#pragma once

#include "DocWinInfo.h"

// Writes every settings field of `doc` into `record` (at least 9,696 bytes,
// zeroed by the caller). The password slots are copied as they are in memory;
// the data-file writer seals them in the packed copy.
void PackDocWinInfo(const DocWinInfo* doc, UInt8* record);

// Reads every settings field from a record of `size` bytes into `doc`. A
// record shorter than 9,696 bytes (an earlier version) reads its missing
// trailing fields as zero; a longer one is read up to 9,696 bytes. The
// unstored bytes 6..261 of each FileFilterSettings and spare17 are left as
// they are in memory. The password slots are copied as stored.
void UnpackDocWinInfo(const UInt8* record, DocWinInfo* doc, size_t size);
