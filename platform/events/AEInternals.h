// Internal storage of Apple-event descriptors; not for use outside platform/events.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "AppleEvents.h"

struct AEDescStorage {
  std::vector<UInt8> bytes;                             // data of a plain descriptor
  std::vector<std::pair<AEKeyword, AEDesc>> items;      // list items (key 0), record fields, event parameters
  std::vector<std::pair<AEKeyword, AEDesc>> attributes; // attributes of an Apple event
  mutable std::set<AEKeyword> readParams;               // parameters a handler has read ('miss')
};

// True for the types whose storage holds items rather than bytes.
inline bool AEIsComposite(DescType t) {
  return t == typeAEList || t == typeAERecord || t == typeAppleEvent;
}
// A descriptor of `type` with `bytes` copied.
OSErr AEMakePlain(DescType type, const void* data, Size size, AEDesc* out);
