// The scramble-hash and the document-settings hash made with it.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// Scrambles `buffer` in place. The buffer starts with a 12-byte big-endian
// header (seed word, result word, length word) followed by 32-bit groups; a
// buffer shorter than 12 bytes is left alone. A zero seed is replaced by a
// value from the clock. The length word receives size - 12, each complete
// group after the header is combined with a keystream from a 32-bit
// shift-register generator fed by the group before it, and the final
// generator state is stored in the result word.
void ScrambleWords(UInt8* buffer, size_t size);

// The hash of a document's folders and key settings: folder A's and B's
// stored references (when held), both volume IDs, the sync kind and the
// master side, and one zero group so that every one of them feeds the
// generator, scrambled with a fixed seed. Kept in settingsHash and
// compared before a run.
UInt32 DocSettingsHash(const DocWinInfo* doc);
