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

// The localisation the application's resources are for, found at start-up
// by CheckLanguage; the main window and the About window read them. Main
// thread only.
extern Boolean gFrenchVersion;      // set unless another localisation was recognised
extern Boolean gJapaneseVersion;    // the Japanese localisation
extern Boolean gGermanVersion;      // the German localisation
extern Boolean gNotEnglishVersion;  // starts set; cleared for the English localisation

// The scramble-hash of each localisation's 'DITL' 100.
struct LanguageHashes {
  UInt32 english;   // hash of the English 'DITL' 100
  UInt32 japanese;  // hash of the Japanese one
  UInt32 german;    // hash of the German one
};

// The hash of a 'DITL' resource: its bytes behind a 12-byte header, padded
// with zeros to a multiple of 4, scrambled with the language seed; the
// result word. As in every use of ScrambleWords, the last group feeds no
// later step and so does not count.
[[nodiscard]] UInt32 LanguageResourceHash(Handle ditl);

// Assumes French, then, when resource 'DITL' 100 exists, compares its hash
// with the localisations' hashes: English clears gFrenchVersion and
// gNotEnglishVersion, Japanese clears gFrenchVersion and sets
// gJapaneseVersion, German clears gFrenchVersion and sets gGermanVersion;
// no match (or no resource) keeps French. Logs which it found.
void CheckLanguageWithHashes(const LanguageHashes& expected);
// CheckLanguageWithHashes with the hashes of the resources shipped.
void CheckLanguage();

// The hash of a document's folders and key settings: folder A's and B's
// stored references (when held), both volume IDs, the sync kind and the
// master side, and one zero group so that every one of them feeds the
// generator, scrambled with a fixed seed. Kept in settingsHash and
// compared before a run.
UInt32 DocSettingsHash(const DocWinInfo* doc);
