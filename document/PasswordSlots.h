// The server-password slots of a document as they are stored in its data
// file: sealed with a per-user secret key, never in the clear.
//
// A stored slot (32 bytes) is a 4-byte marker followed by 28 bytes holding
// the length-prefixed password (at most 27 characters) combined with a
// keystream drawn from HMAC-SHA256 under the user's key, two 16-bit seed
// values taken from the settings record and the slot's number. The key is 32
// random bytes in a file of mode 0600 in the user's preferences folder, made
// on first use. In memory a slot always holds the plain length-prefixed
// text. Slots sealed by earlier versions (a 2-byte marker and a 2-byte seed)
// still open. Main thread only.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

#include <utility>

constexpr size_t kPasswordSlotSize = 32;
// The two 16-bit values of the settings record that seed a slot's keystream;
// the writer and the reader take the same ones.
using PasswordSeed = std::pair<UInt16, UInt16>;
// The seed of slot 0 (server A) or 1 (server B) in a packed, big-endian
// settings record: the two halves of that side's volume creation date
// (offsets 16 and 20), which the record stores beside the slots.
inline PasswordSeed PasswordSeedFromRecord(const UInt8* record, int slotNumber) {
  const UInt8* p = record + 16 + 4 * slotNumber;
  return {UInt16((p[0] << 8) | p[1]), UInt16((p[2] << 8) | p[3])};
}
constexpr UInt8 kMaxStoredPasswordLength = 27;
// A sealed slot that opened to an impossible length (damaged or another key).
constexpr OSErr kPasswordDamagedErr = 113;

// Folder (host path) that holds the key file; set by the preferences start-up
// once it has found its folder. Until then no password can be stored.
void SetPasswordKeyFolder(const char* folderPath);

// Seals an in-memory slot in place for writing. An empty slot stays all zero.
// When no key can be had the slot is cleared (the password is not stored)
// and the error returned; the caller logs it.
[[nodiscard]] OSErr SealPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber, PasswordSeed seed);

// Opens a stored slot in place after reading. A slot without the marker is
// left unchanged. A sealed slot that cannot be opened (no key, a different
// user's key, damaged) is cleared and the error returned.
[[nodiscard]] OSErr OpenPasswordSlot(UInt8 slot[kPasswordSlotSize], int slotNumber, PasswordSeed seed);
