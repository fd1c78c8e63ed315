// Byte-order conversion of stored names and stored folder references
// (FolderPathHandle) between host order and the big-endian form of the files.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

// Swaps the length word and `length` units of `name` between host and
// big-endian order; a negative length or one above 255 swaps all 256 words.
void SwapUniStr255(HFSUniStr255* name, SInt16 length);

// Swaps a FolderPathHandle in place: the four header words, then each
// element (walked from the leaf by forward offsets, as many as the element
// count) with its back and forward offsets and its name. With `toDisk` the
// handle is in host order and becomes big-endian; otherwise the reverse.
// The walk is checked first: kChunkDamagedErr (and the handle unchanged) when
// the total size, count or any offset or name leaves the block.
[[nodiscard]] OSErr SwapPathHandle(Handle path, Boolean toDisk);

// A new handle holding a big-endian copy of `path`; NULL when `path` is NULL,
// damaged or memory is short.
[[nodiscard]] Handle MakeStoredPathHandle(Handle path);
