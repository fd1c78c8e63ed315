// ScrambleWords and DocSettingsHash.
#include "KPPrefs.h"

#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "MacMemory.h"
#include "PathSwap.h"
#include "ProcessClock.h"
#include "Resources.h"

namespace {

constexpr UInt32 kScrambleKey = 0x5A3C96E1;     // combined with the seed word
constexpr UInt32 kFeedbackMask = 0xA3000001;    // the generator's feedback taps
constexpr UInt16 kFeedStart = 0xB5D3;           // feed value before the first group
constexpr UInt32 kDocSettingsSeed = 0x4B726576; // seed of DocSettingsHash
constexpr UInt32 kLanguageSeed = 0x4C616E67;    // seed of LanguageResourceHash

// The hashes of the 'DITL' 100 of each localisation shipped. No localisation
// ships a 'DITL' 100 yet (the main window's dialog items are not built), so
// none is recognised and French is assumed; each value is to be set from
// LanguageResourceHash of the resource when it ships.
constexpr LanguageHashes kShippedLanguageHashes = {0, 0, 0};

void AppendPath(std::vector<UInt8>& buffer, Handle path) {
  Handle stored = MakeStoredPathHandle(path);
  if (stored == nullptr) return;
  buffer.insert(buffer.end(), reinterpret_cast<UInt8*>(*stored),
                reinterpret_cast<UInt8*>(*stored) + GetHandleSize(stored));
  DisposeHandle(stored);
}

}  // namespace

void ScrambleWords(UInt8* buffer, size_t size) {
  if (size < 12) return;
  UInt32 seed = GetBE32(buffer, 0);
  if (seed == 0) {
    seed = UInt32(ProcessMonotonicNanos()) | 1;
    PutBE32(buffer, 0, seed ^ kScrambleKey);
  }
  UInt32 state = seed == kScrambleKey ? seed : seed ^ kScrambleKey;
  PutBE32(buffer, 8, UInt32(size - 12));
  UInt32 feed = kFeedStart;
  for (size_t off = 12; off + 4 <= size; off += 4) {
    UInt32 stream = 0;
    for (int step = 0; step < 32; ++step) {
      UInt32 bit = state & 1;
      stream = (stream << 1) | bit;
      if (bit) state ^= kFeedbackMask;
      state >>= 1;
      state |= ((feed & 1) ^ bit) << 31;
      feed >>= 1;
    }
    UInt32 group = GetBE32(buffer, off);
    feed = group;
    PutBE32(buffer, off, group ^ stream);
  }
  PutBE32(buffer, 4, state);
}

Boolean gFrenchVersion = false;
Boolean gJapaneseVersion = false;
Boolean gGermanVersion = false;
Boolean gNotEnglishVersion = true;

UInt32 LanguageResourceHash(Handle ditl) {
  size_t size = ditl != nullptr && *ditl != nullptr ? size_t(GetHandleSize(ditl)) : 0;
  std::vector<UInt8> buffer(12 + (size + 3) / 4 * 4, 0);
  if (size > 0) std::memcpy(buffer.data() + 12, *ditl, size);
  PutBE32(buffer.data(), 0, kLanguageSeed);
  ScrambleWords(buffer.data(), buffer.size());
  return GetBE32(buffer.data(), 4);
}

void CheckLanguageWithHashes(const LanguageHashes& expected) {
  gFrenchVersion = true;
  Handle ditl = GetResource(FourCC("DITL"), 100);
  if (ditl != nullptr) {
    UInt32 hash = LanguageResourceHash(ditl);
    if (hash == expected.english) {
      gFrenchVersion = false;
      gNotEnglishVersion = false;
      LogMessage(kLogClassProgress, "KPPrefs:CheckLanguage: English version detected.");
      return;
    }
    if (hash == expected.japanese) {
      gFrenchVersion = false;
      gJapaneseVersion = true;
      LogMessage(kLogClassProgress, "KPPrefs:CheckLanguage: Japanese version detected.");
      return;
    }
    if (hash == expected.german) {
      gFrenchVersion = false;
      gGermanVersion = true;
      LogMessage(kLogClassProgress, "KPPrefs:CheckLanguage: German version detected.");
      return;
    }
  }
  LogMessage(kLogClassProgress, "KPPrefs:CheckLanguage: Language of version is unknown, assuming French.");
}

void CheckLanguage() { CheckLanguageWithHashes(kShippedLanguageHashes); }

UInt32 DocSettingsHash(const DocWinInfo* doc) {
  std::vector<UInt8> buffer(12, 0);
  if (doc->folderPathA != nullptr) AppendPath(buffer, doc->folderPathA);
  if (doc->folderPathB != nullptr) AppendPath(buffer, doc->folderPathB);
  UInt8 tail[12];
  PutBE32(tail, 0, doc->volumeIDA);
  PutBE32(tail, 4, doc->volumeIDB);
  PutBE16(tail, 8, doc->syncKind);
  PutBE16(tail, 10, doc->masterSide);
  buffer.insert(buffer.end(), tail, tail + sizeof tail);
  buffer.resize((buffer.size() + 3) & ~size_t(3), 0);
  // A group only reaches the generator as the feed of the group after it, so
  // without one more group the last one (kind and master side) would never
  // change the result.
  buffer.resize(buffer.size() + 4, 0);
  PutBE32(buffer.data(), 0, kDocSettingsSeed);
  ScrambleWords(buffer.data(), buffer.size());
  return GetBE32(buffer.data(), 4);
}
